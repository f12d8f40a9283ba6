// The debug snapshot of voices, channels and profile figures, and the
// performance counters' names.
#include "platform/snd/snd_build.h"
#include "sound_fixture.h"

namespace uqtest {
namespace {

TEST_F(SoundLibraryTest, DebugRefreshNamesEveryChannel) {
  uqAudioDevice_PlayStation2& d = Start();
  uqVoice3D* hum = d.CreateVoice3D(60);
  hum->SetTone("Hum");
  hum->Play();
  Frame();
  OverrideStatus(5, {1, 0x10000, -1, 99, 1});
  Frame();
  Frame();
  d.RefreshDebugManager();
  const uqDebugManager* m = uqDebugManager::GetInstance();
  ASSERT_EQ(48u, m->GetChannels().size());
  const char* names[] = {"Hum", "<reserved>", "", "<99>", "Hum"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(names[i], m->GetChannels()[size_t(i)].name) << i;
  EXPECT_EQ(-1, m->GetChannels()[5].handle);
  ASSERT_EQ(1u, m->GetVoices().size());
  const uqDebugVoiceInformation& v = m->GetVoices()[0];
  EXPECT_EQ(1, v.handle);
  EXPECT_EQ("Hum", v.toneName);
  EXPECT_TRUE(v.clientPlaying);
  EXPECT_TRUE(v.devicePlaying);
  EXPECT_EQ(5, v.priorityGroup);
  EXPECT_EQ(100, v.orderNumber);
  const uqDebugProfileInformation& p = m->GetProfile();
  EXPECT_EQ(1u, p.figures[2]);   // voices
  EXPECT_EQ(5u, p.figures[7]);   // the block's channel count
  EXPECT_EQ(1u, p.figures[8]);   // its first channel
  EXPECT_EQ(d.GetLastPacketSize(), p.figures[18]);
  EXPECT_EQ(40u, p.figures[18]);  // {21, one record, 1}
  d.DeleteVoice3D(hum);
}

TEST_F(SoundLibraryTest, PerformanceCountersLiveWithTheSystem) {
  uqSystem::StartupInternal();
  EXPECT_TRUE(uqSystem::IsRunning());
  ASSERT_NE(nullptr, uqPerformanceManager::s_instance);
  const std::vector<zorString> expected = {"BeginFrameTime",          "EndFrameTime",
                                           "IOPBeginFrameTime",       "IOPEndFrameTime",
                                           "FramePacketTransmitTime", "DeviceStatusRetrievalTime",
                                           "IOPProcessFramePacketTime"};
  EXPECT_EQ(expected, uqPerformanceManager::s_instance->GetNames());
  uqPerformanceManager::SetCounterValue(uqPerformanceCounter_EndFrameTime, 0.25f);
  EXPECT_EQ(0.25f, uqPerformanceManager::s_instance->GetValues()[1]);
  uqSystem::Shutdown();
  EXPECT_FALSE(uqSystem::IsRunning());
  EXPECT_EQ(nullptr, uqPerformanceManager::s_instance);
  uqPerformanceManager::SetCounterValue(uqPerformanceCounter_EndFrameTime, 1.0f);  // no manager: ignored
}

// z8tool sound-flyby, run as a program.
TEST_F(SoundLibraryTest, FlybyIsHeardRightAndHigherFirstThenLeftAndLower) {
  const std::string tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";
  if (access(tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  WriteFile("hum.txt", "tone wave=sine freq=440 rate=22050 seconds=1 gain=0.5\n");
  WriteFile("fly.list", "Hum hum.txt loop\n");
  const std::string lib = m_root + "/fly.tlb", wav = m_root + "/fly.wav";
  ASSERT_EQ(0, std::system(("'" + tool + "' tlb-build '" + m_root + "/fly.list' '" + lib + "' > /dev/null").c_str()));
  ASSERT_EQ(0, std::system(("'" + tool + "' sound-flyby '" + lib + "' Hum '" + wav +
                            "' --speed 30 --distance 5 --seconds 2 > '" + m_root + "/fly.out'")
                               .c_str()));
  std::string bytes, error;
  ASSERT_TRUE(sndReadHostFile(wav, &bytes, 64u << 20));
  sndPcm pcm;
  ASSERT_TRUE(sndReadWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &pcm, &error)) << error;
  ASSERT_EQ(2u, pcm.channels);
  const std::vector<std::vector<sndWindowStats>> w = sndAnalyse(pcm, 8);
  EXPECT_GT(w[1][1].rms, 4 * w[1][0].rms);   // coming from the right
  EXPECT_GT(w[6][0].rms, 4 * w[6][1].rms);   // going away on the left
  EXPECT_GT(w[1][1].zeroHz, 470.0);          // 440 Hz raised by the approach
  EXPECT_LT(w[6][0].zeroHz, 410.0);          // and lowered going away
  std::string printed;
  ASSERT_TRUE(sndReadHostFile(m_root + "/fly.out", &printed, 1u << 20));
  EXPECT_NE(std::string::npos, printed.find("   50   1.000     0.000   0.80000   1.00000   0.00000")) << printed;
}

}  // namespace
}  // namespace uqtest
