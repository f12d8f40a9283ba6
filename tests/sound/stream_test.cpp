// Music streams as the module receives them, and the microphone node that
// carries the listener.
#include <cmath>

#include "foundation/ML_Quaternion.h"
#include "graphics/scene/QL_Scene.h"
#include "sound/UQX_MicrophoneNode.h"
#include "sound_fixture.h"

namespace uqtest {
namespace {

// Separates what a stream sends at once from what waits for the frame. Looping and buffer options
// are calls of their own and come first in the log; open, loudness, tune, play, stop and close are
// items in the frame's packet.
TEST_F(SoundLibraryTest, AlbumStreamItemsAndCalls) {
  uqAudioDevice_PlayStation2& d = Start();
  uqMusicStream_PlayStation2* s = static_cast<uqMusicStream_PlayStation2*>(d.CreateMusicStream(0));
  const int h = s->GetHandle();
  const std::string hs = std::to_string(h);
  // Lets a frame carry off anything left from creating the device and the stream, so the log from
  // here on belongs to the steps below.
  Frame();
  const size_t before = LogSize();
  s->SetLooping(true);
  s->SetBufferOptions(65536, 1);
  s->Open("Music/none.alb");
  s->SetLoudness(0.5f);
  s->SwitchTune("Intro", true);
  s->Play();
  s->Stop();
  s->Stop();
  s->Close();
  Frame();
  const std::vector<std::string> log = Log(before);
  const std::vector<std::string> expected = {"call 147 (64 bytes)",
                                             "call 147 stream " + hs + " command 7 ints 1 0 floats 0 0",
                                             "call 147 (64 bytes)",
                                             "call 147 stream " + hs + " command 8 ints 65536 1 floats 0 0",
                                             "call 21 (128 bytes)",
                                             "item 49 stream " + hs + " open \"Music/none.alb\""};
  // Checked first because the comparison below builds a range of that length from the log, which
  // would run past the end of a shorter one.
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(expected, std::vector<std::string>(log.begin(), log.begin() + long(expected.size())));
  EXPECT_EQ(1, CountLog("item 48 stream " + hs + " loud 0.5", before));
  EXPECT_EQ(1, CountLog("item 53 stream " + hs + " flag 1 tune \"Intro\"", before));
  EXPECT_EQ(1, CountLog("item 51 stream " + hs, before));
  EXPECT_EQ(2, CountLog("item 52 stream " + hs, before));  // stopped twice, sent twice
  EXPECT_EQ(1, CountLog("item 50 stream " + hs, before));
  // No frame follows: these four reach the module as they are made. The query is call 148 and gets
  // a reply; the others are call 147. The pitch command carries 0.5 beside the 1.5, matching the
  // loudness set earlier.
  const size_t calls = LogSize();
  s->GetNextTunePartIndex();
  s->SetCurrentTunePartIndex(0);
  s->WaitUntilSynchronised();
  s->SetPitchBend(1.5f);
  EXPECT_EQ((std::vector<std::string>{"call 148 (64 bytes)", "call 148 stream " + hs + " query 11", "call 148 reply 0",
                                      "call 147 (64 bytes)", "call 147 stream " + hs + " command 10 ints 0 0 floats 0 0",
                                      "call 147 (64 bytes)", "call 147 stream " + hs + " command 9 ints 0 0 floats 0 0",
                                      "call 147 (64 bytes)",
                                      "call 147 stream " + hs + " command 5 ints 0 0 floats 1.5 0.5"}),
            Log(calls));
  d.DeleteMusicStream(s);
}

TEST_F(SoundLibraryTest, FedStreamStopsByCallAndItsBlocksReachTheModule) {
  uqAudioDevice_PlayStation2& d = Start();
  uqMusicStream_PlayStation2* s = static_cast<uqMusicStream_PlayStation2*>(d.CreateMusicStream(1));
  s->SetBufferOptions(24576, 2);
  s->SetLooping(false);
  s->OpenForStreamData(8192);
  EXPECT_NE(0u, s->GetReceiveBuffer());
  // 4096 samples of two bytes fill the 8192 bytes the stream was opened for. Neighbouring samples
  // are equal, and the sign flips every 32 samples, giving a square wave.
  std::vector<int16_t> block(4096);
  for (size_t i = 0; i < block.size(); i += 2) block[i] = block[i + 1] = int16_t(i % 64 < 32 ? 8000 : -8000);
  s->Play();
  s->SendStreamData(block.data(), 8192);
  s->FlushStreamData();
  Frame();
  // Play, data and flush keep the order in which they were called, each as an item number followed
  // by the handle. The samples themselves are not in the packet.
  EXPECT_EQ((std::vector<int32_t>{51, s->GetHandle(), 55, s->GetHandle(), 54, s->GetHandle(), 21, 1}), LastPacket());
  const size_t before = LogSize();
  s->Stop();
  s->Stop();
  // Counted without a frame in between: a fed stream stops by direct call, where the album stream
  // sends item 52 with the packet. Repeated stops are not merged here either.
  EXPECT_EQ(2, CountLog("call 147 (64 bytes)", before));
  d.DeleteMusicStream(s);
}

TEST_F(SoundLibraryTest, MicrophoneNodeFollowsItsNodeWithALimitedVelocity) {
  Start();
  uqxUtility::SetFrameRate(60.0f);
  qlScene world;  // the scene root is the world frame
  uqxMicrophoneNode node;
  node.SetParent(&world, 0);
  const uqMicrophone3D_PlayStation2* m = static_cast<const uqMicrophone3D_PlayStation2*>(node.GetMicrophone());
  ASSERT_EQ(1u, m_device->GetMicrophones().size());
  node.SetPosition(mlVector3D(5, 0, 0));
  node.Update();  // teleported at construction: no velocity from the jump
  EXPECT_EQ(mlVector3D(5, 0, 0), m->GetPosition());
  EXPECT_EQ(mlVector3D(), m->GetVelocity());
  // Velocity is the step times the frame rate: (6 - 5) x 60 = 60. The step of 10 would give 600
  // and is refused, but its position is kept, so the last row measures from x = 16 and gets 2 x 60
  // = 120 along y alone.
  struct Step {
    mlVector3D to, velocity;
  } steps[] = {
      {{6, 0, 0}, {60, 0, 0}},   // one unit a frame
      {{16, 0, 0}, {60, 0, 0}},  // 600 a second is a cut: the last velocity stays
      {{16, 2, 0}, {0, 120, 0}},
  };
  for (const Step& s : steps) {
    node.SetPosition(s.to);
    node.Update();
    EXPECT_EQ(s.velocity, m->GetVelocity()) << s.to.x << "," << s.to.y;
  }
  EXPECT_EQ(mlVector3D(16, 2, 0), node.GetGlobalPosition());
  // The move to x = 17 would read as 60 a second; after a teleport the velocity keeps its old
  // value instead. The half turn about z flips the first axis to -x and leaves the second along z.
  node.SetTeleported();
  node.SetOrientation(mlQuaternion(mlVector3D(0, 0, 1), float(M_PI)));
  node.SetPosition(mlVector3D(17, 2, 0));
  node.Update();
  EXPECT_EQ(mlVector3D(0, 120, 0), m->GetVelocity());
  EXPECT_NEAR(-1.0f, m->GetFirstAxis().x, 1e-3f);
  EXPECT_NEAR(1.0f, m->GetSecondAxis().z, 1e-3f);
  // With no frame rate the position still moves, the velocity not.
  uqxUtility::SetFrameRate(0.0f);
  node.SetPosition(mlVector3D(18, 2, 0));
  node.Update();
  EXPECT_EQ(mlVector3D(18, 2, 0), m->GetPosition());
  EXPECT_EQ(mlVector3D(0, 120, 0), m->GetVelocity());
  // The frame rate is global, so it is put back for the tests that follow.
  uqxUtility::SetFrameRate(60.0f);
  // Detaches the node while the scene still exists.
  node.SetParent(nullptr, 0);
}

}  // namespace
}  // namespace uqtest
