// Sound nodes: the loudness mix per category, the play state the game reads
// at once, teleports, the sound-mix file and random tones.
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_Clock.h"
#include "platform/snd/snd_build.h"
#include "sound_fixture.h"

namespace uqtest {
namespace {

// Adds a running device and one microphone, so a node built in a test has a voice to act on.
class SoundNodeTest : public SoundLibraryTest {
 public:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    Start();
    m_device->CreateMicrophone3D(60);
    // In microseconds: about 1/6 s during which a started node counts as playing whatever the
    // module says. Set after the base SetUp, whose static reset would otherwise come later and
    // could replace it.
    reSoundNode::s_iopDelay = 166666;
  }
  // The downcast holds because the voices come from the PlayStation 2 device that Start created.
  // Tests use it to compare what the node stores with what its voice was given.
  static uqVoice3D_PlayStation2* VoiceOf(const reSoundNode& n) {
    return static_cast<uqVoice3D_PlayStation2*>(n.GetVoice());
  }
};

// The expected value is category scale x user setting x master. Engine at full settings gives 0.4,
// and Environment with the master at 0.5 gives 0.4 x 0.5 = 0.2. Collision and Interface take the
// effects setting, Radio takes the pit radio one; the unequal settings in a row show which of them
// was used.
TEST_F(SoundNodeTest, LoudnessIsScaledByCategoryUserSettingAndMaster) {
  struct Case {
    reSoundNode::ManagerType type;
    float master, pitRadioUser, effectsUser, expected, mix1;
  } cases[] = {
      {reSoundNode::ManagerType_Engine, 1, 1, 1, 0.4f, 1.0f},
      {reSoundNode::ManagerType_Environment, 0.5f, 1, 1, 0.2f, 1.0f},
      {reSoundNode::ManagerType_Collision, 1, 1, 0.5f, 0.5f, 1.0f},
      {reSoundNode::ManagerType_Interface, 1, 0.25f, 0.5f, 0.5f, 0.0f},
      {reSoundNode::ManagerType_Radio, 0.8f, 0.5f, 0.25f, 0.4f, 0.0f},  // 0.5 x radio 1 x master 0.8
      {reSoundNode::ManagerType_Theme, 0.5f, 0.25f, 0.25f, 0.5f, 0.0f},  // the master only
      {reSoundNode::ManagerType_5, 0.5f, 0.25f, 0.25f, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    // The settings are statics shared by all nodes, so they are set before the node is built and
    // scaled.
    reSoundNode::s_masterSoundVolume = c.master;
    reSoundNode::s_pitRadioUserVolumeScale = c.pitRadioUser;
    reSoundNode::s_soundEffectsUserVolumeScale = c.effectsUser;
    reSoundNode n(c.type);
    n.SetLoudnessScaled(1.0f);
    EXPECT_FLOAT_EQ(c.expected, VoiceOf(n)->GetLoudness()) << c.type;
    EXPECT_EQ(c.mix1, VoiceOf(n)->GetEffectsMixLevel1()) << c.type;
    EXPECT_FLOAT_EQ(c.expected, n.GetLoudnessField());
    // A new setting reaches the node when it rescales.
    reSoundNode::s_masterSoundVolume *= 0.5f;
    n.RescaleLoudness();
    EXPECT_FLOAT_EQ(c.expected * 0.5f, VoiceOf(n)->GetLoudness()) << c.type;
    // Restore has to bring back the rescaled loudness, not the first one: Engine goes 0.4, 0.2
    // after the halved master, 0 when muted, then 0.2 again.
    n.Mute();
    EXPECT_EQ(0.0f, VoiceOf(n)->GetLoudness());
    n.Restore();
    EXPECT_FLOAT_EQ(c.expected * 0.5f, VoiceOf(n)->GetLoudness());
  }
}

TEST_F(SoundNodeTest, CategoryScalesAndUnknownTypes) {
  EXPECT_EQ(0.4f, reSoundNode::GetLoudnessScale(reSoundNode::ManagerType_Skid));
  // Type 1 has no scale and answers -1, while Theme and values outside the enumeration are fatal.
  // A caller multiplying by the result has to expect the negative value.
  EXPECT_EQ(-1.0f, reSoundNode::GetLoudnessScale(reSoundNode::ManagerType_1));
  reSoundNode::SetLoudnessScale(reSoundNode::ManagerType_Pit, 0.3f);
  EXPECT_EQ(0.3f, reSoundNode::s_pitSoundLoudnessScale);
  reSoundNode::SetLoudnessScale(reSoundNode::ManagerType_5, 0.3f);  // ignored
  EXPECT_FATAL(reSoundNode::GetLoudnessScale(reSoundNode::ManagerType_Theme), "Unknown sound manager type");
  EXPECT_FATAL(reSoundNode::SetLoudnessScale(reSoundNode::ManagerType(10), 1.0f), "Unknown sound manager type");
}

TEST_F(SoundNodeTest, AStartedNodePlaysThroughTheGraceThenAsTheModuleSays) {
  WriteLibrary("fx.tlb", {Tone("Tick", 48000, 2400, false)});  // 50 ms
  uqToneLibrary* lib = m_device->CreateToneLibrary(0);
  lib->Load("fx.tlb");
  g_uqFastSetToneHack = true;
  reSoundNode n(reSoundNode::ManagerType_Collision);
  n.Open("Tick");
  EXPECT_FALSE(n.IsPlaying());
  n.Play();
  EXPECT_TRUE(n.IsPlaying());  // before the module has heard of it
  // Four frames are 80 ms: the 50 ms tone is over, but the grace of about 167 ms is not, so the
  // node still reports playing. The five frames after that bring it to 180 ms, past the grace.
  for (int f = 0; f < 4; ++f) {
    Frame();
    EXPECT_TRUE(n.IsPlaying()) << f;
  }
  // The one-shot has ended; once the grace of 1/6 s is over the node says so.
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_FALSE(VoiceOf(n)->IsDevicePlaying());
  EXPECT_FALSE(n.IsPlaying());

  // Mode 1 on a node marked playing does not restart the voice, only the grace.
  size_t before = LogSize();
  // The tone ended by itself and Stop was never called, so the node still carries its playing mark
  // and this mode leaves the voice alone.
  EXPECT_TRUE(n.Play(reSoundNode::PlayMode_IfStopped));
  EXPECT_TRUE(n.IsPlaying());
  // Voice starts and stops travel with the frame, so the log is counted after one has passed. Item
  // 16 starts the voice and item 17 stops it.
  Frame();
  EXPECT_EQ(0, CountLog("item 16 voice 1", before));
  // Counting from a new log position keeps the lines of earlier steps out of the result.
  before = LogSize();
  n.Play(reSoundNode::PlayMode_Restart);
  Frame();
  EXPECT_EQ(1, CountLog("item 16 voice 1", before));
  n.Stop();
  EXPECT_FALSE(n.IsPlaying());
  before = LogSize();
  Frame();
  EXPECT_EQ(1, CountLog("item 17 voice 1", before));
  m_device->DeleteToneLibrary(lib);
}

TEST_F(SoundNodeTest, PlayClockZeroAndDisabledSound) {
  reSoundNode n(reSoundNode::ManagerType_Pit);
  // Puts the clock at zero, the one reading that Play cannot store as it is.
  PS2ResetTimer();
  n.Play();
  EXPECT_EQ(1u, n.GetPlayStartTime());  // 0 would read as not started
  EXPECT_TRUE(n.IsPlaying());
  n.Stop();
  // From here Play must mark neither the node nor its voice as playing, and positions are dropped.
  reSoundNode::s_soundEnabled = false;
  n.Play();
  EXPECT_FALSE(n.IsPlaying());
  EXPECT_FALSE(VoiceOf(n)->IsClientPlaying());
  n.SetLoudness(0.7f);  // the field follows, the voice not
  EXPECT_EQ(0.7f, n.GetLoudnessField());
  EXPECT_EQ(1.0f, VoiceOf(n)->GetLoudness());
  n.SetPosition(mlVector3D(1, 2, 3));
  EXPECT_EQ(mlVector3D(), n.GetPosition());
}

TEST_F(SoundNodeTest, AVelocityRightAfterATeleportIsDropped) {
  reSoundNode n(reSoundNode::ManagerType_Engine);
  n.SetVelocity(mlVector3D(1, 0, 0));  // not playing: dropped
  EXPECT_EQ(mlVector3D(), VoiceOf(n)->GetVelocity());
  n.Play();
  // The mark swallows a single velocity: (2, 0, 0) is lost and clears it, then (3, 0, 0) goes
  // through. Without this, the jump itself would be heard as a burst of speed.
  n.SetTeleported();
  n.SetVelocity(mlVector3D(2, 0, 0));
  EXPECT_EQ(mlVector3D(), VoiceOf(n)->GetVelocity());
  n.SetVelocity(mlVector3D(3, 0, 0));
  EXPECT_EQ(mlVector3D(3, 0, 0), VoiceOf(n)->GetVelocity());
  n.SetMinimumDistance(12.0f);
  n.SetFrequencyMultiplier(1.5f);
  n.SetPriorityGroup(0);
  EXPECT_EQ(12.0f, VoiceOf(n)->GetMinDistance());
  EXPECT_EQ(1.5f, VoiceOf(n)->GetPitchBend());
  EXPECT_EQ(0, VoiceOf(n)->GetPriorityGroup());
}

std::string MixText(int version, float master) {
  std::string text = "version         " + std::to_string(version) + "\n";
  text += "s_masterSoundVolume " + std::to_string(master) + "\n";
  for (const char* l : {"s_envSoundLoudnessScale", "s_engineSoundLoudnessScale", "s_skidSoundLoudnessScale",
                        "s_collisionSoundLoudnessScale", "s_pitSoundLoudnessScale", "s_UISoundLoudnessScale",
                        "s_radioSoundLoudnessScale", "s_pitRadioUserVolumeScale", "s_soundEffectsUserVolumeScale"})
    text += std::string(l) + " 0.75\n";
  return text;
}

TEST_F(SoundNodeTest, SoundMixReadsItsTenValuesAndRefusesOtherVersions) {
  const std::string text = MixText(1, 0.5f);
  {
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    reSoundNode::SerialiseSoundMix(s);
    EXPECT_TRUE(s.Good());
  }
  EXPECT_EQ(0.5f, reSoundNode::s_masterSoundVolume);
  EXPECT_EQ(0.75f, reSoundNode::s_radioSoundLoudnessScale);
  EXPECT_EQ(0.75f, reSoundNode::s_soundEffectsUserVolumeScale);
  const std::string v2 = MixText(2, 0.5f);
  // The three statements pass through the macro as one argument because their commas all sit
  // inside parentheses.
  EXPECT_FATAL(
      bqTextMemoryInputStream in(v2.data(), int(v2.size())); bqSerialiser s(in); reSoundNode::SerialiseSoundMix(s),
      "Incorrect version of soundmix file. Found 2, expected 1.");
  // The shipped mix holds the built-in values.
  std::string shipped;
  ASSERT_TRUE(sndReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/sounds/soundMix.txt", &shipped, 4096));
  reSoundNode::ResetStaticsForTesting();
  // Differs from the built-in 0.4, so reading 0.4 back shows that the value came from the file.
  reSoundNode::s_engineSoundLoudnessScale = 0.1f;
  {
    bqTextMemoryInputStream in(shipped.data(), int(shipped.size()));
    bqSerialiser s(in);
    reSoundNode::SerialiseSoundMix(s);
  }
  EXPECT_EQ(0.4f, reSoundNode::s_engineSoundLoudnessScale);
  EXPECT_EQ(1.0f, reSoundNode::s_masterSoundVolume);
}

TEST_F(SoundNodeTest, AMissingMixKeepsTheValuesAndLeavesArchivesOnly) {
  // Matches neither the default nor the 0.75 in the loose file, so reading that file or resetting
  // the value would both show.
  reSoundNode::s_UISoundLoudnessScale = 0.6f;
  WriteFile("loose_mix.txt", MixText(1, 0.1f));  // loose files are not looked at
  reSoundNode::LoadSoundMix("loose_mix.txt");
  EXPECT_EQ(0.6f, reSoundNode::s_UISoundLoudnessScale);
  EXPECT_EQ(1.0f, reSoundNode::s_masterSoundVolume);
  // The fixture had set the sources to 2; TearDown sets them back, so the next test can open loose
  // files again.
  EXPECT_EQ(0, bqGetFileSources());
}

TEST_F(SoundNodeTest, RandomTonesShareTheRestAndTheTopDrawTakesTheLast) {
  g_uqFastSetToneHack = true;
  mlRandom random;
  reRandomSoundNode n(reSoundNode::ManagerType_Environment);
  // A negative percentage asks for an equal share of what the fixed ones leave: (100 - 30) / 2 =
  // 35 each for B and C.
  n.AddTone("A", 30.0f);
  n.AddTone("B", -1.0f);
  n.AddTone("C", -1.0f);
  n.RecalculatePercentages();
  EXPECT_EQ(35.0f, n.GetTones()[1].percentage);
  EXPECT_EQ(35.0f, n.GetTones()[2].percentage);
  struct Draw {
    uint32_t state;  // before the draw
    const char* tone;
  } draws[] = {{0, "A"}, {41412, "C"}};  // 13867 -> r 21.2; 65535 -> r 100
  for (const Draw& d : draws) {
    // The node is never handed this generator, yet its state decides the draw. It is set again
    // before each Play because drawing moves it on. With running sums of 30, 65 and 100, 21.2
    // falls to A and 100 to C.
    random.m_state = d.state;
    n.Play();
    EXPECT_EQ(d.tone, VoiceOf(n)->GetToneName()) << d.state;
    EXPECT_TRUE(VoiceOf(n)->IsClientPlaying());
  }
  // Three equal shares sum to just under 100 in floats: the top draw still plays.
  reRandomSoundNode thirds(reSoundNode::ManagerType_Environment);
  for (const char* t : {"X", "Y", "Z"}) thirds.AddTone(t, -1.0f);
  // Each share is 100 / 3, so the draw of 100 can lie beyond the float sum; the last tone has to
  // take it.
  thirds.RecalculatePercentages();
  random.m_state = 41412;
  thirds.Play();
  EXPECT_EQ("Z", VoiceOf(thirds)->GetToneName());
  reRandomSoundNode over(reSoundNode::ManagerType_Environment);
  over.AddTone("P", 60.0f);
  over.AddTone("Q", 50.0f);
  EXPECT_FATAL(over.RecalculatePercentages(), "Random sound node percentages too big : 110.000000 /%");
  reRandomSoundNode shortOfTones(reSoundNode::ManagerType_Environment);
  // The percentages are not recalculated, so the sum stays at 10 and a draw of 100 lies far beyond
  // it. That gap is fatal, unlike the rounding gap above.
  shortOfTones.AddTone("P", 10.0f);
  random.m_state = 41412;
  EXPECT_FATAL(shortOfTones.Play(), "Couldn't play random sound node");
}

}  // namespace
}  // namespace uqtest
