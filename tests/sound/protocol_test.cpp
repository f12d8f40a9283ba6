// The link to the module: loading, start-up, the calls and their waits, the
// module's two commands, and the frame packet's encoding.
#include <cmath>
#include <set>

#include "sound_fixture.h"

namespace uqtest {
namespace {

TEST_F(SoundLibraryTest, FirstLinkLoadsTheModulesThenStartsItsClient) {
  Start();
  EXPECT_STREQ("RETAIL=1;HEAPSIZE=500;", sifModuleArguments("ulmaris3.irx"));
  EXPECT_TRUE(sifIsModuleLoaded("libsd.irx"));
  EXPECT_FALSE(sifIsModuleLoaded("modmidi.irx"));
  EXPECT_FALSE(sifIsModuleLoaded("modhsyn.irx"));
  const std::vector<std::string> log = Log();
  // The order is part of the link: load, then call 1, then the start-up calls. Only the start of
  // the log is compared, and ASSERT_GE makes sure there are five entries to compare.
  const std::vector<std::string> expected = {"load \"RETAIL=1;HEAPSIZE=500;\" heap 500 KB", "call 1 (0 bytes)",
                                             "call 16 (64 bytes)", "call 22 (192 bytes)", "call 23 (0 bytes)"};
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(expected, std::vector<std::string>(log.begin(), log.begin() + long(expected.size())));
  EXPECT_TRUE(g_isIrxLoaded);
  EXPECT_FALSE(g_zorUseFinalMedia);

  // A second link in the same run loads nothing again.
  uqAudioDeviceManager::DeleteDevice(m_device);
  m_device = nullptr;
  const size_t before = LogSize();
  Start();
  // The modules stay loaded after the device is gone, but the client's start-up, with call 16, is
  // done again.
  for (const std::string& l : Log(before)) EXPECT_EQ(std::string::npos, l.find("load")) << l;
  EXPECT_EQ(1, CountLog("call 16 (64 bytes)", before));
}

TEST_F(SoundLibraryTest, OptionsChooseTheCompanionModules) {
  struct Case {
    const char* text;
    bool loaded;
  } cases[] = {{"TRUE", true}, {"true", true}, {"1", false}, {"", false}};
  for (const Case& c : cases) {
    uqDebugOptions::ResetForTesting();
    uqDebugOptions::SetOptionForTesting("UseModMidi", c.text);
    EXPECT_EQ(c.loaded, uqDebugOptions::QueryBoolOption("UseModMidi", false)) << c.text;
  }
  EXPECT_TRUE(uqDebugOptions::QueryBoolOption("Absent", true));
  EXPECT_EQ("Ulmaris3.irx", uqDebugOptions::QueryStringOption("IrxFilename", "Ulmaris3.irx"));

  uqDebugOptions::ResetForTesting();
  uqDebugOptions::SetOptionForTesting("UseModHSyn", "True");
  // The MIDI module is asked for by the flag, the other by its option. Both have to be set before
  // Start, which loads the modules.
  g_uqUseModMidi = true;
  Start();
  EXPECT_TRUE(sifIsModuleLoaded("modmidi.irx"));
  EXPECT_TRUE(sifIsModuleLoaded("modhsyn.irx"));
}

TEST_F(SoundLibraryTest, VersionsAreWrittenInFourFields) {
  char text[24];
  // Two fields of 4 bits, one of 8 and one of 16, in decimal, the last padded to four digits:
  // 0x31120076 splits into 3, 1, 0x12 = 18 and 0x0076 = 118.
  uqIopVersionToString(text, 0x31120076);
  EXPECT_STREQ("3.1.18.0118", text);
  uqIopVersionToString(text, 0xF2FF0001);
  EXPECT_STREQ("15.2.255.0001", text);
  sndTestSetVersion(0x31120076);
  Start();  // the required version itself passes
}

TEST_F(SoundLibraryTest, OlderModuleAndCheckBuildVersionAreFatal) {
  sndTestSetVersion(0x31120075);
  EXPECT_FATAL(Start(),
              "Incompatible version of Ulmaris IOP module, required 3.1.18.0118, found 3.1.18.0117!");
  // The version and the configuration both have to match the library's, 31110019 and 6. The next
  // two lines change one each, and the message gives both sides.
  uqSystem::CheckVersion(0x31110019, 6);
  EXPECT_FATAL(uqSystem::CheckVersion(0x31110019, 5), "client:  version=31110019 configuration=00000005");
  EXPECT_FATAL(uqSystem::CheckVersion(0x31110018, 6), "library: version=31110019 configuration=00000006");
}

TEST_F(SoundLibraryTest, ModuleFatalErrorStopsTheNextWait) {
  uqAudioDevice_PlayStation2& d = Start();
  // Raised between calls: nothing waits until the next call.
  sndTestRaiseAtField(0, eeFieldCount() + 1, 0, "tone memory exhausted");
  eeFieldClockAdvance(1);
  EXPECT_TRUE(uqIOPCallbacks::g_hasFatalErrorOccurred);
  EXPECT_STREQ("tone memory exhausted", uqIOPCallbacks::g_fatalErrorMessage);
  EXPECT_FATAL(d.CreateVoice3D(60), "\\[IOP\\] tone memory exhausted");
}

TEST_F(SoundLibraryTest, FatalReportCopiesAtMost511CharactersFromOurBufferOnly) {
  Start();
  char* buffer = uqIOPCallbacks::GetFatalErrorBuffer();
  // All 512 bytes are filled without an end mark, so the copy has to stop by itself at 511 and add
  // the terminator.
  std::memset(buffer, 'x', 512);  // not terminated
  sifSendCmdToEE(0, uqIOPCallbacks::GetFatalErrorBufferAddress(), 0, nullptr, 0);
  EXPECT_EQ(511u, std::strlen(uqIOPCallbacks::g_fatalErrorMessage));
  // Another address is never followed.
  sifSendCmdToEE(0, 0x1234, 0, nullptr, 0);
  EXPECT_NE(nullptr, std::strstr(uqIOPCallbacks::g_fatalErrorMessage, "unknown address 0x1234"));
  sifSendCmdToEE(1, 0, 1, nullptr, 0);
  EXPECT_TRUE(uqIOPCallbacks::g_isCDTrayOpen);
  sifSendCmdToEE(1, 0, 7, nullptr, 0);
  EXPECT_FALSE(uqIOPCallbacks::g_isCDTrayOpen);
}

TEST_F(SoundLibraryTest, BusyPollsAreWaitedOutAndCounted) {
  uqAudioDevice_PlayStation2& d = Start();
  sifSetCompletionPolls(50);
  const uint32_t field = eeFieldCount();
  uqVoice3D* v = d.CreateVoice3D(60);
  EXPECT_GE(eeFieldCount() - field, 50u);  // each poll is one turn of the wait hook
  // The profile is indexed by call number, and 64 creates a voice. After the report the counts
  // start from zero, which is why 65 reads 0 although a voice was just deleted.
  EXPECT_EQ(1, d.GetModule().GetCommandProfile()[64].count);
  EXPECT_EQ(64, d.GetModule().GetLastCommand());
  d.DeleteVoice3D(v);
  d.Audit_ShowCommandQueueProfileReport();
  EXPECT_EQ(0, d.GetModule().GetCommandProfile()[65].count);
  EXPECT_EQ(size_t(c_uqCommandCount), d.GetModule().GetCommandProfile().size());
}

TEST_F(SoundLibraryTest, ACallThatNeverEndsTimesOutUnlessTheTrayIsOpen) {
  uqAudioDevice_PlayStation2& d = Start();
  sifSetCompletionPolls(200001);
  // The number in the message is hexadecimal: 40 is call 64, the create.
  EXPECT_FATAL(d.CreateVoice3D(60), "Ulmaris3 RPC timeout: last command = 40");
  // The tray open part of the way resets the count: 300,000 polls pass.
  sifSetCompletionPolls(300000);
  const uint32_t now = eeFieldCount();
  // The tray opens 150000 fields in and closes ten fields later. Neither the 150000 polls before
  // nor the 149990 after reach the limit, though 300000 in one run would.
  sndTestRaiseAtField(1, now + 150000, 1, "");
  sndTestRaiseAtField(1, now + 150010, 0, "");
  uqVoice3D* v = d.CreateVoice3D(60);
  EXPECT_FALSE(uqIOPCallbacks::g_isCDTrayOpen);
  sifSetCompletionPolls(0);
  d.DeleteVoice3D(v);
}

TEST_F(SoundLibraryTest, IdleFrameSendsTwentyOneAndOneInA64ByteCall) {
  Start();
  const size_t before = LogSize();
  Frame();
  EXPECT_EQ((std::vector<int32_t>{21, 1}), LastPacket());
  EXPECT_EQ(8u, m_device->GetLastPacketSize());
  EXPECT_EQ((std::vector<std::string>{"call 21 (64 bytes)", "item 21", "item 1"}), Log(before));
  EXPECT_EQ(0u, m_device->GetPacketPosition());
}

TEST_F(SoundLibraryTest, PacketStringsKeepAtMost250CharactersAndFillWholeWords) {
  uqAudioDevice_PlayStation2& d = Start();
  g_uqFastSetToneHack = true;
  uqVoice3D* v = d.CreateVoice3D(60);
  // A string is one length byte and its characters, filled up to a multiple of 4: 4 characters
  // need 5 bytes and take 8. 300 is cut to 250, so 251 bytes take 252.
  struct Case {
    size_t length;
    unsigned itemBytes;
  } cases[] = {{0, 4}, {3, 4}, {4, 8}, {250, 252}, {300, 252}};
  for (const Case& c : cases) {
    const unsigned start = d.GetPacketPosition();
    v->SetTone(zorString(c.length, 'a'));  // {19, handle, string}
    EXPECT_EQ(8 + c.itemBytes, d.GetPacketPosition() - start) << c.length;
    EXPECT_EQ(uint8_t(c.length > 250 ? 250 : c.length), d.GetPacketBuffer()[start + 8]) << c.length;
  }
  Frame();
  const size_t before = LogSize();
  v->SetTone(zorString(300, 'b'));
  Frame();
  const std::vector<int32_t> p = LastPacket();
  // Tag and handle, 252 / 4 = 63 words of string, then the closing 21 and 1, which is why those
  // stand at 65 and 66.
  ASSERT_EQ(2u + 63u + 2u, p.size());
  EXPECT_EQ(19, p[0]);
  EXPECT_EQ(1, p[1]);
  // Frame sets the position back but the bytes stay, so the packet just sent can still be read
  // here.
  EXPECT_EQ(250, d.GetPacketBuffer()[8]);
  EXPECT_EQ(0, std::memcmp(d.GetPacketBuffer() + 9, std::string(250, 'b').data(), 250));
  EXPECT_EQ(21, p[65]);
  EXPECT_EQ(1, p[66]);
  EXPECT_EQ(1, CountLog("item 19 voice 1 tone \"" + std::string(250, 'b') + "\"", before));
}

TEST_F(SoundLibraryTest, OverlongTextsAndAFullPacketAreFatalNamingThem) {
  uqAudioDevice_PlayStation2& d = Start();
  uqVoice3D* v = d.CreateVoice3D(60);
  v->SetTone(zorString(175, 't'));  // the most call 67 holds
  EXPECT_FATAL(v->SetTone(zorString(176, 't')), "String of 176 characters too long for call 67");
  g_uqFastSetToneHack = true;
  // Each item takes 8 + 252 = 260 bytes, so 70 of them, 18200 bytes, cannot fit. With the flag off
  // SetTone goes through call 67, whose own limit was checked first.
  EXPECT_FATAL(for (int i = 0; i < 70; ++i) v->SetTone(zorString(250, 't')), "frame packet full, no room for item 19");
}

TEST_F(SoundLibraryTest, VoiceUpdatesStopWhenThePacketIsFull) {
  // Play items of 8 bytes, tag 21, then as many 32-byte records as leave room
  // for tag 1. 503 voices end the last record 4 bytes short of the end, 2015
  // end the play items 8 bytes short: the closing tags fill it exactly.
  const struct {
    // The packet holds 16128 bytes. 500 voices: 4000 + 4 + 378 x 32 + 4 = 16104, and the 24 left
    // over are too few for another record. 503 voices: 4024 + 4 + 12096 + 4 = 16128, full. 2015
    // voices: 16120 + 8 = 16128 with no record.
    int voices;
    int records;
  } cases[] = {{500, 378}, {503, 378}, {2015, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voices);
    uqAudioDevice_PlayStation2& d = Start();
    std::vector<uqVoice3D*> voices;
    d.CreateMicrophone3D(60);
    for (int i = 0; i < c.voices; ++i) {
      voices.push_back(d.CreateVoice3D(60));
      voices.back()->Play();
    }
    testing::internal::CaptureStdout();
    Frame();
    const std::string traced = testing::internal::GetCapturedStdout();
    const std::vector<int32_t> p = LastPacket();
    const unsigned expectedBytes = unsigned(8 * c.voices + 4 + 32 * c.records + 4);
    EXPECT_EQ(expectedBytes, m_device->GetLastPacketSize());
    ASSERT_LE(m_device->GetLastPacketSize(), c_uqPacketBytes);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(21, p[size_t(2 * c.voices)]);
    EXPECT_EQ(1, p.back());
    std::set<int> written;
    // A record is 8 words, tag 18 first and the voice's handle second. The set drops duplicates,
    // so its size also shows that no voice was written twice.
    for (size_t i = size_t(2 * c.voices) + 1; i + 1 < p.size(); i += 8) {
      EXPECT_EQ(18, p[i]);
      written.insert(p[i + 1]);
    }
    EXPECT_EQ(size_t(c.records), written.size());
    // The first voice left out is named.
    const std::string prefix = "frame packet full, voice updates from voice ";
    const size_t at = traced.find(prefix);
    ASSERT_NE(std::string::npos, at) << traced;
    const int dropped = std::atoi(traced.c_str() + at + prefix.size());
    EXPECT_EQ(0u, written.count(dropped));
    // atoi gives 0 for text without a number, so the handle is also looked for among the voices
    // made here.
    bool known = false;
    for (uqVoice3D* v : voices) known |= static_cast<uqVoice3D_PlayStation2*>(v)->GetHandle() == dropped;
    EXPECT_TRUE(known) << dropped;
    // Voices go before their device, and the next case then links anew with an empty packet.
    for (uqVoice3D* v : voices) d.DeleteVoice3D(v);
    uqAudioDeviceManager::DeleteDevice(m_device);
    m_device = nullptr;
  }
}

}  // namespace
}  // namespace uqtest
