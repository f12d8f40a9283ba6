// The audio device: the status block's channel information, one packet's
// order, play and stop coalescing, the frame bracket and the transfer slots.
#include "sound_fixture.h"

namespace uqtest {
namespace {

TEST_F(SoundLibraryTest, StatusChannelCountsOutsideTheTableAreHeldToIt) {
  uqAudioDevice_PlayStation2& d = Start();
  Frame();
  Frame();  // the module now reports 48 free channels
  EXPECT_TRUE(d.GetPlayingVoices().empty());
  struct Case {
    int32_t count;
    std::vector<int32_t> channels;
    std::vector<int> playing;  // afterwards
  } cases[] = {
      {3, {7, -1, 0x10000}, {7, 0x10000}},              // reserved channels are listed too
      {-1, {9, 9, 9}, {7, 0x10000}},                    // no information: the last stays
      {4, {5, 2, 5, -1}, {2, 5, 5}},                    // a handle on two channels is there twice
      {0, {8}, {}},                                     // nothing recorded
      {64, {8}, {}},                                    // beyond 63: nothing recorded
      {63, std::vector<int32_t>(48, 3), std::vector<int>(48, 3)},  // only the 48 of the table
  };
  for (const Case& c : cases) {
    std::vector<int32_t> channels = c.channels;
    channels.resize(48, -1);
    if (c.count == 63) channels.resize(48, 3);
    OverrideStatus(c.count, channels);
    Frame();  // the override is written with the module's next status update
    Frame();
    EXPECT_EQ(c.playing, d.GetPlayingVoices()) << c.count;
  }
  EXPECT_EQ(48u, d.GetChannelTable().size());
  OverrideStatus(4, {5, 2, 5, -1});
  Frame();
  Frame();
  EXPECT_TRUE(d.IsDevicePlaying(5));
  EXPECT_TRUE(d.IsDevicePlaying(2));
  EXPECT_FALSE(d.IsDevicePlaying(3));
  EXPECT_EQ(-1, d.GetChannelTable()[3]);
}

TEST_F(SoundLibraryTest, OnePacketsOrderAndPlayStopCoalescing) {
  uqAudioDevice_PlayStation2& d = Start();
  g_uqFastSetToneHack = true;
  d.CreateMicrophone3D(60);
  uqVoice3D* a = d.CreateVoice3D(60);  // 1
  uqVoice3D* b = d.CreateVoice3D(60);  // 2
  uqVoice3D* c = d.CreateVoice3D(60);  // 3
  uqMusicStream* m = d.CreateMusicStream(0);
  uqDigitalFx* fx = d.CreateDigitalFx(0);
  const int sh = static_cast<uqMusicStream_PlayStation2*>(m)->GetHandle();
  Frame();
  // Queued items in call order, then each voice's state, tag 21, the records.
  fx->SetReturnLevel(0.5f);
  m->Open("Music/a.alb");
  a->Play();
  a->Stop();   // only the stop goes
  b->Stop();
  b->Play();   // only the play goes
  c->Play();
  static_cast<uqVoice3D_PlayStation2*>(c)->Rewind();
  m->Play();
  d.BeginFrame();
  const std::vector<int32_t> p = LastPacket();
  const std::vector<int32_t> expected = {
      32, Bits(0.5f), 49, sh, 0, 0, 0,  // "Music/a.alb": length byte and 11 characters
      51, sh, 17, 1, 16, 2, 20, 3, 16, 3, 21,
      18, 2, Bits(0.0f), Bits(1.0f), Bits(0.0f), 50000, Bits(0.0f), Bits(1.0f),
      18, 3, Bits(0.0f), Bits(1.0f), Bits(0.0f), 50000, Bits(0.0f), Bits(1.0f), 1};
  ASSERT_EQ(expected.size(), p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    if (i >= 4 && i <= 6) continue;  // the string's words, compared as bytes below
    EXPECT_EQ(expected[i], p[i]) << i;
  }
  EXPECT_EQ(0, std::memcmp(d.GetPacketBuffer() + 16, "\x0bMusic/a.alb", 12));
  d.EndFrame();
  // The pending flags went with the packet.
  Frame();
  EXPECT_EQ(21, LastPacket()[0]);
  d.DeleteDigitalFx(fx);
  d.DeleteMusicStream(m);
  d.DeleteVoice3D(a);
  d.DeleteVoice3D(b);
  d.DeleteVoice3D(c);
}

TEST_F(SoundLibraryTest, FlushStateSendsTwoPacketsAndLeavesTheFrame) {
  uqAudioDevice_PlayStation2& d = Start();
  const size_t before = LogSize();
  d.FlushState();
  EXPECT_EQ(2, CountLog("call 21 (64 bytes)", before));
  EXPECT_FALSE(d.IsInFrame());
  EXPECT_TRUE(d.IsRunning());
  d.BeginFrame();
  EXPECT_TRUE(d.IsInFrame());
  d.EndFrame();
  int a, b, c;
  d.QuerySpuMemory(a, b, c);
  EXPECT_EQ(int(c_sndToneMemoryBytes), a);
  d.QueryIopLocalMemory(a, b, c);
  EXPECT_EQ(500 * 1024, a);
  // The memory trace hook asks for both and keeps nothing.
  ASSERT_NE(nullptr, osIOPMemoryServices_PS2::GetAudioSubsystemMemoryTraceCallback());
  const size_t traced = LogSize();
  osIOPMemoryServices_PS2::GetAudioSubsystemMemoryTraceCallback()();
  EXPECT_EQ((std::vector<std::string>{"call 26 (0 bytes)", "call 25 (0 bytes)"}), Log(traced));
  // Archives on the module's side: one call each, not waited for.
  const size_t archives = LogSize();
  d.OpenZipArchive("sounds.zip", "sounds/");
  d.CloseZipArchive("sounds.zip", "sounds/");
  EXPECT_EQ(2, CountLog("call 513 (320 bytes)", archives));
  d.Shutdown();
  EXPECT_EQ(nullptr, osIOPMemoryServices_PS2::GetAudioSubsystemMemoryTraceCallback());
  EXPECT_FATAL(d.BeginFrame(), "RefreshDeviceStatus: m_statusBuffer is NULL");
}

TEST_F(SoundLibraryTest, CreationFailuresOfTheModuleAreFatal) {
  uqAudioDevice_PlayStation2& d = Start();
  sndTestFailCreations(80, 1);
  EXPECT_FATAL(d.CreateToneLibrary(0), "Create tone library failed!");
  sndTestFailCreations(80, 0);  // the failure was used up in the child only
  sndTestFailCreations(144, 1);
  EXPECT_FATAL(d.CreateMusicStream(1), "Create music stream failed!");
  sndTestFailCreations(144, 0);
  uqMusicStream* s = d.CreateMusicStream(1);
  sndTestFailCreations(146, 1);
  EXPECT_FATAL(s->OpenForStreamData(8192), "Create music stream failed!");
  sndTestFailCreations(146, 0);
  d.DeleteMusicStream(s);
}

TEST_F(SoundLibraryTest, StreamDataTransfersUseFourSlots) {
  uqAudioDevice_PlayStation2& d = Start();
  uqMusicStream_PlayStation2* s = static_cast<uqMusicStream_PlayStation2*>(d.CreateMusicStream(1));
  s->SetBufferOptions(24576, 2);
  s->OpenForStreamData(8192);
  std::vector<int16_t> block(4096, 1000);
  sifSetCompletionPolls(3);  // each DMA runs for three polls
  for (int i = 0; i < 4; ++i) s->SendStreamData(block.data(), 8192);
  EXPECT_FATAL(s->SendStreamData(block.data(), 8192),
               "No available EE-to-IOP transfer slots in audio device \\(all 4 in use\\)");
  EXPECT_FATAL(d.CancelAllEEToIOPTransfers(s->GetHandle() + 1), "No EE-to-IOP transfer slot matching handle");
  // Cancelling frees every slot of the handle.
  d.CancelAllEEToIOPTransfers(s->GetHandle());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(nullptr, d.GetTransferSlot(i).owner);
  sifSetCompletionPolls(0);
  s->SendStreamData(block.data(), 8192);
  Frame();
  std::vector<int32_t> p = LastPacket();
  EXPECT_EQ((std::vector<int32_t>{54, s->GetHandle(), 21, 1}), p);
  // The last block has arrived: stopping and deleting find no slot to cancel.
  EXPECT_TRUE(s->IsTransferPending());
  s->Stop();
  s->Stop();
  EXPECT_FALSE(s->IsTransferPending());
  s->SendStreamData(block.data(), 8192);
  Frame();
  const size_t before = LogSize();
  d.DeleteMusicStream(s);
  EXPECT_EQ(1, CountLog("call 145 (64 bytes)", before));
}

}  // namespace
}  // namespace uqtest
