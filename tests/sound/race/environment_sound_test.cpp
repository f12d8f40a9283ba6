// The environmental sound manager over the real facade, library and sound
// module: placements written and read back, the crowd's levels and blend,
// the nearest stands, the gasp, rain, thunder and the pit at the listener,
// the session's end, and the facade's hook entries reaching the managers.
#include <string>
#include <vector>

#include "environment/GX_EnvironmentHooks.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "graphics/ps2/QLX_ConsoleText.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "view/TS_DebugText.h"
#include "sound/SO_SoundZones.h"
#include "sound/race/RE_DigitalFx.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"
#include "sound/race/SO_RaceSoundHooks.h"
#include "sound/system_fixture.h"
#include "tests/z8_restore.h"

namespace uqtest {
namespace {

// Drives the manager the way a race does and checks the outcome on the voices and in the sound
// module's log. A test calls StartRace, adds stands or sets the pit siren, calls InitialiseRace
// for the race's own nodes, then sets a crowd level and steps RaceFrames so that the update
// carries it to the voices. Hook functions supply what the game would: the listener, the rain, the
// number of views. The managers and hooks are static state shared between tests, so the race's
// hooks go in before the facade starts and come out after it has shut down, and the saved globals
// are put back last.
class EnvironmentSoundTest : public SoundSystemTest {
 public:
  void SetUp() override {
    SoundSystemTest::SetUp();
    // Remembers these three globals before the race's hooks go in, so that Now() in TearDown
    // brings back the values from before the test.
    m_restore(gxEnvironmentHooks::s_setCrowdSoundLevel)(gxEnvironmentHooks::s_playThunder)(mlRandom::s_instance);
    m_race.Install();
  }
  void TearDown() override {
    soSoundSystem::Shutdown();  // with the race's hooks: its managers go too
    m_race.Uninstall();
    // The tests store their own lambdas in these hooks. Without the reset the next test would
    // still see two views, or this test's listener and rain.
    soEnvironmentSoundHooks::Reset();
    // Null in the tests that made no generator, which delete accepts. It goes before m_restore
    // puts the old instance pointer back.
    delete m_random;
    m_restore.Now();
    SoundSystemTest::TearDown();
  }
  // The facade started for a race: the track's tones and the listener.
  soEnvironmentalSoundManager& StartRace() {
    // The manager is created by the facade's start through the hooks SetUp installed, so the
    // instance dereferenced below exists only from here on.
    StartFacade();
    soSoundSystem::LoadTrackToneLibrary("sounds/Tracklib/RSM");
    soSoundSystem::CreateMicrophone(nullptr, 0);
    return *soEnvironmentalSoundManager::s_instance;
  }
  // Builds a placement whose box is centred on the sound's own position, unscaled. The radii are
  // half sizes: a stand at x 100 with radius 20 reaches from 80 to 120.
  static soSoundZonePlace Place(const char* tone, const mlVector3D& at, const mlVector3D& radii,
                                const mlQuaternion& q = mlQuaternion(1, 0, 0, 0), float minDistance = 25.0f) {
    soSoundZonePlace p;
    p.tone = tone;
    p.position = at;
    p.minDistance = minDistance;
    p.box = mlTransform(q, at, 1.0f);
    p.radii = radii;
    return p;
  }
  // The test never deletes a stand. It hands each one to AddCrowdZone, and the manager's list is
  // empty again after UninitialiseRace.
  static soCrowdSound* Stand(const mlVector3D& at) {
    return soCrowdSound::Create(Place("env_CrowdMurmur_loop", at, mlVector3D(20, 5, 4)), "env_CrowdCheer_loop");
  }
  // One race frame of 20 ms: a field, the manager's update in the bracket.
  void RaceFrames(int n) {
    // The manager is fetched through its static instance each time, so this works between sessions
    // but not once the facade has shut down.
    for (int i = 0; i < n; ++i) {
      eeFieldClockAdvance(1);
      soSoundSystem::AudioDeviceBeginFrame();
      soEnvironmentalSoundManager::s_instance->Update(0.02f);
      soSoundSystem::AudioDeviceEndFrame();
    }
  }
  // Returns the placements in the chosen form, as bytes that Read accepts. The same Serialise call
  // serves both directions; the stream decides which.
  static std::string Write(soEnvironmentalSoundManager& m, bool binary) {
    if (binary) {
      bqBinaryGrowingOutputStream out;
      {
        bqSerialiser s(out);
        m.Serialise(s);
      }
      return out.Bytes();
    }
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      m.Serialise(s);
    }
    return out.Text();
  }
  static void Read(soEnvironmentalSoundManager& m, const std::string& bytes) {
    // The binary form is told by its first four bytes. Anything else, an empty string included,
    // goes to the text reader, so Read needs no flag to match the one given to Write.
    if (bytes.compare(0, 4, "BREM") == 0) {
      bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      m.Serialise(s);
    } else {
      bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      m.Serialise(s);
    }
  }
  // A text-form line: labels in their 16 columns, as the reader expects them.
  static std::string L(const std::string& label, const std::string& values) {
    std::string l = label;
    // The loop body runs before the test, so a label longer than the column still gets its one
    // space. "Position" (8 letters) is padded to 16, while "EnvironmentPlacements" (21 letters)
    // becomes 22 characters.
    do l += ' ';
    while (l.size() < 16);
    return l + values + "\n";
  }
  // Leaves the ~SoundPlacements block open after the two counts. The caller appends both placement
  // lists and the last closing brace, and may give counts that disagree with those lists.
  static std::string Head(int crowd, int ambient) {
    return "~SoundPlacements\n{\n~PitSiren\n{\n" + L("Position", "0 0 0") + L("MinDistance", "30") + "}\n" +
           L("CrowdPlacements", std::to_string(crowd)) + L("EnvironmentPlacements", std::to_string(ambient));
  }
  // Needs both the murmur and the cheer to be playing. Silent needs both to be stopped, so a stand
  // with just one voice running is neither, and a test can tell that state apart.
  static bool Sounding(const soCrowdSound* z) {
    return VoiceOf(z->GetPassiveNode())->IsClientPlaying() && VoiceOf(z->GetAggressiveNode())->IsClientPlaying();
  }
  static bool Silent(const soCrowdSound* z) {
    return !VoiceOf(z->GetPassiveNode())->IsClientPlaying() && !VoiceOf(z->GetAggressiveNode())->IsClientPlaying();
  }

  soRaceSoundHooks m_race;
  z8Restore m_restore;
  // Made only by the gasp test, which picks between two tones, and deleted in TearDown.
  mlRandom* m_random = nullptr;
};

TEST_F(EnvironmentSoundTest, PlacementsWriteAndReadBackTheSameInBothForms) {
  soEnvironmentalSoundManager& m = StartRace();
  m.SetPitSiren(mlVector3D(650, 21.5f, 7.5f), 30.0f);
  // A quaternion with two parts of sqrt(0.5) has length 1 (0.5 + 0.5) and is a quarter turn, so
  // the second stand's box carries a real rotation through both forms.
  const float s = std::sqrt(0.5f);
  m.AddCrowdZone(Stand(mlVector3D(400, -26, 10)));
  m.AddCrowdZone(soCrowdSound::Create(
      Place("env_CrowdMurmur_loop", mlVector3D(960, 20, 3), mlVector3D(50, 12, 4), mlQuaternion(s, 0, 0, s), 40.0f),
      "env_CrowdCheer_loop"));
  m.AddAmbientZone(soEnvironmentSound::Create(Place("env_River_loop", mlVector3D(3400, 80, 5), mlVector3D(200, 12, 5))));
  for (bool binary : {false, true}) {
    // The second form is written from what the first read back.
    const std::string first = Write(*soEnvironmentalSoundManager::s_instance, binary);
    // Replaces the manager, so nothing can survive from the old one and m must not be used after
    // this. That is why the loop goes through s_instance each time round.
    soEnvironmentalSoundManager::Shutdown();
    soEnvironmentalSoundManager::Startup();
    soEnvironmentalSoundManager& again = *soEnvironmentalSoundManager::s_instance;
    Read(again, first);
    ASSERT_EQ(2u, again.CrowdZones().size()) << binary;
    ASSERT_EQ(1u, again.AmbientZones().size()) << binary;
    // Writing again what was just read has to give the same bytes, which also covers fields that
    // have no check of their own below, such as the box's rotation and radii.
    EXPECT_EQ(first, Write(again, binary)) << binary;
    EXPECT_EQ(mlVector3D(650, 21.5f, 7.5f), again.GetPitSirenPosition());
    EXPECT_EQ(30.0f, again.GetPitSirenMinDistance());
    // The cheer shares the murmur's box and distance; only its tone differs.
    const soCrowdSound* z = again.CrowdZones()[1];
    // Compares pointers, not contents: both voices must hold the zone's one behaviour object, so
    // moving the box moves both sounds.
    EXPECT_EQ(z->GetPassiveNode()->GetVoice()->GetPositionBehaviour(), z->GetBehaviour());
    EXPECT_EQ(z->GetAggressiveNode()->GetVoice()->GetPositionBehaviour(), z->GetBehaviour());
    EXPECT_EQ(40.0f, VoiceOf(z->GetAggressiveNode())->GetMinDistance());
    EXPECT_EQ(zorString("env_CrowdMurmur_loop"), z->GetPassiveNode()->GetName());
    EXPECT_EQ(zorString("env_CrowdCheer_loop"), z->GetAggressiveNode()->GetName());
    EXPECT_EQ(zorString("env_River_loop"), again.AmbientZones()[0]->GetNode()->GetName());
    EXPECT_EQ(mlVector3D(960, 20, 3), z->GetReferencePosition());
  }
}

TEST_F(EnvironmentSoundTest, ARotationWrittenAsNoTurnIsTheIdentity) {
  soEnvironmentalSoundManager& m = StartRace();
  // The four closing braces end the box, the sound, the list and the block that Head left open.
  const std::string text = Head(0, 1) + "~CrowdPlacements\n{\n}\n~EnvironmentPlacements\n{\n~EnvironmentSound\n{\n" +
                           L("ToneName", "\"env_Wind_loop\"") + L("Position", "100 0 0") + L("MinDistance", "12") +
                           "~BoxTransform\n{\n" + L("BoxRotation", "0 0 0 1") + L("BoxTranslation", "100 0 0") +
                           L("BoxRadii", "10 5 3") + "}\n}\n}\n}\n";
  Read(m, text);
  ASSERT_EQ(1u, m.AmbientZones().size());
  const mlTransform& box = m.AmbientZones()[0]->GetBehaviour()->GetBoxTransform();
  // With no turn the point is only shifted by the translation: (1, 2, 3) + (100, 0, 0). Were the
  // first of the four numbers taken as the scalar part, 0 0 0 1 would be a half turn about z and
  // give (99, -2, 3).
  EXPECT_EQ(mlVector3D(101, 2, 3), box.TransformPoint(mlVector3D(1, 2, 3)));
  EXPECT_EQ(12.0f, VoiceOf(m.AmbientZones()[0]->GetNode())->GetMinDistance());
}

TEST_F(EnvironmentSoundTest, PlacementCountsOutOfRangeOrPastTheFileAreFatal) {
  soEnvironmentalSoundManager& m = StartRace();
  // Two empty lists and the brace that closes Head's block. The counts put in front of it decide
  // which check is met.
  const std::string empty = "~CrowdPlacements\n{\n}\n~EnvironmentPlacements\n{\n}\n}\n";
  // 31 is the first count above the limit. The message names both counts, whichever of them is
  // wrong.
  EXPECT_FATAL(Read(m, Head(31, 0) + empty), "31 crowd and 0 environment placements \\(0-30 each\\)");
  EXPECT_FATAL(Read(m, Head(0, -1) + empty), "0 crowd and -1 environment placements");
  // Two stands are promised but the list is empty, so the failure comes at index 0 rather than
  // after a partial load.
  EXPECT_FATAL(Read(m, Head(2, 0) + empty), "crowd placement 0 of 2 cannot be read");
  EXPECT_FATAL(Read(m, Head(0, 1) + empty), "environment placement 0 of 1 cannot be read");
  Read(m, Head(0, 0) + empty);  // none is a track without zones
  EXPECT_TRUE(m.CrowdZones().empty());
}

TEST_F(EnvironmentSoundTest, CrowdLevelsSetTheTargetsAndBlendOverTheirTime) {
  soEnvironmentalSoundManager& m = StartRace();
  const struct {
    int level;
    float passive, aggressive;
  } table[] = {{0, 0, 0}, {1, 0.4f, 0}, {2, 0.4f, 0.3f}, {3, 0.4f, 0.8f}, {4, 0.6f, 1.0f}, {7, 0.6f, 1.0f}};
  // No frame runs in this loop, so the targets and the time left are exactly what SetCrowdLevel
  // stored. Level 7 is past the table's end and has to act as level 4.
  for (const auto& t : table) {
    m.SetCrowdLevel(t.level, 0.5f);
    EXPECT_EQ(t.passive, m.GetPassiveTarget()) << t.level;
    EXPECT_EQ(t.aggressive, m.GetAggressiveTarget()) << t.level;
    EXPECT_EQ(0.5f, m.GetBlendTimeLeft()) << t.level;
  }
  m.InitialiseRace();  // level 1 over 2 s from silence
  EXPECT_EQ(0.0f, m.GetPassiveCurrent());
  // 50 frames of 0.02 s are 1 s, half of the 2 s blend, so the passive level is half way from 0 to
  // 0.4.
  RaceFrames(50);
  EXPECT_NEAR(0.2f, m.GetPassiveCurrent(), 1e-4f);
  // A change half way starts a new blend from where the crowd is.
  m.SetCrowdLevel(4, 2.0f);
  // The new blend runs from 0.2 to 0.6 and from 0 to 1.0, so after 1 s of its 2 s the levels are
  // 0.4 and 0.5. Starting again from silence would give a passive level of 0.3.
  RaceFrames(50);
  EXPECT_NEAR(0.4f, m.GetPassiveCurrent(), 1e-4f);
  EXPECT_NEAR(0.5f, m.GetAggressiveCurrent(), 1e-4f);
  RaceFrames(50);
  EXPECT_NEAR(0.6f, m.GetPassiveCurrent(), 1e-5f);
  EXPECT_NEAR(1.0f, m.GetAggressiveCurrent(), 1e-5f);
  RaceFrames(10);  // and stays there
  EXPECT_NEAR(0.6f, m.GetPassiveCurrent(), 1e-5f);
}

TEST_F(EnvironmentSoundTest, OnlyTheFiveNearestStandsSoundInOneView) {
  soEnvironmentalSoundManager& m = StartRace();
  // Added out of order on purpose, so that neither the first five added nor the last five are the
  // nearest.
  for (float x : {800.0f, 100.0f, 700.0f, 200.0f, 600.0f, 300.0f, 500.0f, 400.0f}) m.AddCrowdZone(Stand(mlVector3D(x, 0, 0)));
  m.InitialiseRace();
  // A blend of one frame's length, so the levels are at their targets before the voices are looked
  // at.
  m.SetCrowdLevel(3, 0.02f);
  RaceFrames(2);
  std::vector<float> heard;
  for (const soCrowdSound* z : m.CrowdZones()) {
    if (Sounding(z)) heard.push_back(z->GetReferencePosition().x);
    // A stand that is not fully sounding must be fully silent; one voice left running would fail
    // here.
    if (!Sounding(z)) EXPECT_TRUE(Silent(z));
  }
  // The distances come out ascending although the stands were added shuffled, so the manager must
  // keep its list in order of distance. The next line relies on it to take entry 0 as the nearest.
  EXPECT_EQ((std::vector<float>{100, 200, 300, 400, 500}), heard);
  const soCrowdSound* nearest = m.CrowdZones()[0];
  // A voice's loudness is the crowd's current level times the common scale for environment sounds:
  // 0.4 for the murmur and 0.8 for the cheer at level 3.
  EXPECT_NEAR(0.4f * reSoundNode::s_envSoundLoudnessScale, VoiceOf(nearest->GetPassiveNode())->GetLoudness(), 1e-6f);
  EXPECT_NEAR(0.8f * reSoundNode::s_envSoundLoudnessScale, VoiceOf(nearest->GetAggressiveNode())->GetLoudness(), 1e-6f);
  // Two views: every stand.
  soEnvironmentSoundHooks::s_twoViewsActive = [] { return true; };
  RaceFrames(1);
  for (const soCrowdSound* z : m.CrowdZones()) EXPECT_TRUE(Sounding(z)) << z->GetReferencePosition().x;
  // Back to the calm level: no cheer, and the stands fall silent altogether.
  for (int level : {1, 0}) {
    // Starts the stands again before each drop, so that the silence checked below comes from the
    // change of level and is not left over from the round before.
    m.SetCrowdLevel(3, 0.02f);
    RaceFrames(1);
    m.SetCrowdLevel(level, 0.02f);
    RaceFrames(1);
    // At level 1 the passive target is still 0.4, yet the murmur has to stop as well: once the
    // aggressive level is 0, both voices of a stand are off.
    for (const soCrowdSound* z : m.CrowdZones()) EXPECT_TRUE(Silent(z)) << level;
  }
}

// What the debug text shows of the crowd, when the configuration asks.
std::vector<std::string> g_debugLines;
class CrowdConsole : public qlxConsoleText {
 public:
  void SetColor(uint32_t) override {}
  // Formats the text as a console would and keeps it with its column and row in front, so one
  // string comparison covers both place and wording. Text beyond 255 characters is cut.
  void Print(int column, int row, const char* format, ...) override {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_debugLines.push_back(std::to_string(column) + "," + std::to_string(row) + " " + text);
  }
  void PrintAtPixel(int, int, const char*, ...) override {}
  void GetFontInfo(int* w, int* h) override { *w = *h = 8; }
};
class CrowdConsoleDevice : public qlRenderDeviceBase {
 public:
  qlRenderDeviceExtension* CreateExtension(const char* id) override {
    // Creates a new console for the text extension and gives null for any other id. The caller
    // receives the object; the device keeps no pointer to it.
    return qlRenderDeviceExtension::CompareExtensionID(id, qlxConsoleTextExtensionID) ? new CrowdConsole : nullptr;
  }
  void SetRenderState(qlRenderState, int) override {}
};

TEST_F(EnvironmentSoundTest, TheDebugTextShowsTheCrowdsLevelsWhenAsked) {
  soEnvironmentalSoundManager& m = StartRace();
  // Declared before the debug text, so it is also destroyed after it.
  CrowdConsoleDevice device;
  tsDebugText text;
  g_debugLines.clear();
  m.InitialiseRace();
  // With the setting still off, a frame must print nothing. The same frame with it on gives the
  // two lines below.
  RaceFrames(1);
  EXPECT_TRUE(g_debugLines.empty());
  Config().m_enableCrowdExcitementLevelRender = true;
  m.SetCrowdLevel(4, 0.02f);
  RaceFrames(1);
  EXPECT_EQ((std::vector<std::string>{"5,22 Passive Level:    0.600000", "5,23 Aggressive Level: 1.000000"}),
            g_debugLines);
}

TEST_F(EnvironmentSoundTest, OneGaspAtATimeFromTheNearestStand) {
  soEnvironmentalSoundManager& m = StartRace();
  // The gasp's tone is one of two, so a generator has to exist before the first gasp that can
  // sound.
  m_random = new mlRandom();
  m.PlayCrowdSound_Ooh();  // before the race's nodes: nothing to play
  m.AddCrowdZone(Stand(mlVector3D(500, 0, 0)));
  m.AddCrowdZone(Stand(mlVector3D(100, 50, 0)));
  m.InitialiseRace();
  m.SetCrowdLevel(3, 0.02f);
  RaceFrames(2);
  const int gasp = VoiceOf(m.GetGaspNode())->GetHandle();
  const size_t before = LogSize();
  // Two requests before a single frame must lead to one start in the log, counted from `before` so
  // that the crowd's own starts stay out.
  m.PlayCrowdSound_Ooh();
  m.PlayCrowdSound_Ooh();
  RaceFrames(1);
  EXPECT_EQ(1, CountLog("item 16 voice " + std::to_string(gasp), before));
  const std::string tone = VoiceOf(m.GetGaspNode())->GetToneName().c_str();
  EXPECT_TRUE(tone == "env_CrowdOoh1" || tone == "env_CrowdOoh2") << tone;
  // At the near stand's box point nearest the listener at the origin.
  EXPECT_EQ(mlVector3D(80, 45, 0), VoiceOf(m.GetGaspNode())->GetPosition());
}

TEST_F(EnvironmentSoundTest, RainThunderAndThePitAreHeardAtTheListener) {
  soEnvironmentalSoundManager& m = StartRace();
  m.SetPitSiren(mlVector3D(650, 20, 7), 30.0f);
  m.InitialiseRace();
  // Before any alarm the pit node stands at the siren's placement. PlayEnterPitAlarm then brings
  // it to the listener, as checked after the frame.
  EXPECT_EQ(mlVector3D(650, 20, 7), VoiceOf(m.GetPitNode())->GetPosition());
  EXPECT_EQ(30.0f, VoiceOf(m.GetPitNode())->GetMinDistance());
  // Static because the hooks are plain function pointers: a lambda given to one cannot capture,
  // but it can use a static local.
  static mlVector3D s_listener;
  static float s_rain;
  s_listener = mlVector3D(120, -40, 6);
  s_rain = 0.5f;
  soEnvironmentSoundHooks::s_getListenerPosition = [](mlVector3D* p) {
    *p = s_listener;
    return true;
  };
  soEnvironmentSoundHooks::s_getRainIntensity = [] { return s_rain; };
  m.PlayThunder();
  m.PlayEnterPitAlarm();
  RaceFrames(1);
  const uqVoice3D_PlayStation2* rain = VoiceOf(m.GetRainNode());
  EXPECT_TRUE(rain->IsClientPlaying());
  EXPECT_EQ(s_listener, rain->GetPosition());
  EXPECT_NEAR(0.5f * reSoundNode::s_envSoundLoudnessScale, rain->GetLoudness(), 1e-6f);
  EXPECT_EQ(s_listener, VoiceOf(m.GetThunderNode())->GetPosition());
  EXPECT_EQ(s_listener, VoiceOf(m.GetPitNode())->GetPosition());
  EXPECT_EQ(zorString("pit_Ring"), VoiceOf(m.GetPitNode())->GetToneName());
  m.PlayPitKlaxon();
  EXPECT_EQ(zorString("pit_StartKlaxon1"), VoiceOf(m.GetPitNode())->GetToneName());
  // No rain must stop the voice, not just turn it down to zero.
  s_rain = 0.0f;
  RaceFrames(1);
  EXPECT_FALSE(rain->IsClientPlaying());
}

TEST_F(EnvironmentSoundTest, TheSessionsEndLeavesNoNodeToReach) {
  soEnvironmentalSoundManager& m = StartRace();
  static reSoundNode* s_attached;
  s_attached = nullptr;
  // The manager passes its helicopter node out through this hook and passes null at the session's
  // end, so the receiver is not left with a pointer to a node that is gone.
  soEnvironmentSoundHooks::s_attachHelicopterSound = [](reSoundNode* n) { s_attached = n; };
  m.AddCrowdZone(Stand(mlVector3D(100, 0, 0)));
  m.InitialiseRace();
  EXPECT_EQ(m.GetHelicopterNode(), s_attached);
  EXPECT_EQ(12.0f, VoiceOf(s_attached)->GetMinDistance());
  EXPECT_TRUE(VoiceOf(s_attached)->GetDopplerState());
  m.UninitialiseRace();
  EXPECT_EQ(nullptr, s_attached);
  for (reSoundNode* n : {m.GetGaspNode(), m.GetRainNode(), m.GetThunderNode(), m.GetHelicopterNode(), m.GetPitNode()})
    EXPECT_EQ(nullptr, n);
  EXPECT_TRUE(m.CrowdZones().empty());
  EXPECT_EQ(nullptr, soSoundSystem::GetTrackToneLibrary());
  // What still reaches the manager between sessions does nothing.
  RaceFrames(1);
  m.PlayCrowdSound_Ooh();
  m.PlayThunder();
  m.PlayPitKlaxon();
  soSoundSystem::MuteAll();
  soSoundSystem::RestoreAll();
  soSoundSystem::RescaleAll();
  soSoundSystem::StopAllSounds();
  EXPECT_EQ(nullptr, m.GetThunderNode());
}

TEST_F(EnvironmentSoundTest, TheFacadesHookEntriesReachTheRealManagers) {
  // Installing the race's hooks creates nothing by itself; the effect appears when StartRace
  // starts the facade.
  EXPECT_EQ(nullptr, reDigitalFx::s_instance);
  soEnvironmentalSoundManager& m = StartRace();
  ASSERT_NE(nullptr, reDigitalFx::s_instance);
  ASSERT_NE(nullptr, reDigitalFx::s_digitalEffects);
  EXPECT_EQ(1, CountLog("call 129 (192 bytes)"));  // "Studio C" chosen once
  // Both settings are made before StartupInGame, and the check after it expects the effect to be
  // on.
  Config().m_enableReverb = true;
  Config().m_enableSound = true;
  soSoundSystem::StartupInGame();
  EXPECT_TRUE(reDigitalFx::s_enabled);
  // A single point gives its level at any distance, so the 10 m used below returns 0.75 wherever
  // the point lies.
  const reDigitalFx::EffectPoint one = {0.0f, 0.75f, mlVector3D()};
  reDigitalFx::SetEffectPoints(&one, 1);
  // Counts from here, so the return level is looked for only among the items of this frame.
  size_t before = LogSize();
  soSoundSystem::AudioDeviceBeginFrame();
  reDigitalFx::UpdateAtDistance(10.0f);
  soSoundSystem::AudioDeviceEndFrame();
  GameFrame();
  EXPECT_EQ(1, CountLog("item 32 return 0.75", before));

  m.AddCrowdZone(Stand(mlVector3D(100, 0, 0)));
  m.InitialiseRace();
  m.SetCrowdLevel(4, 0.02f);
  RaceFrames(2);
  const uqVoice3D_PlayStation2* cheer = VoiceOf(m.CrowdZones()[0]->GetAggressiveNode());
  ASSERT_TRUE(cheer->IsClientPlaying());
  // Kept to compare exactly after the mute: RestoreAll has to bring back the same value, not one
  // near it.
  const float loud = cheer->GetLoudness();
  EXPECT_NEAR(1.0f * reSoundNode::s_envSoundLoudnessScale, loud, 1e-6f);
  soSoundSystem::MuteAll();
  EXPECT_EQ(0.0f, cheer->GetLoudness());
  soSoundSystem::RestoreAll();
  EXPECT_EQ(loud, cheer->GetLoudness());
  soSoundSystem::SetSoundEffectsLoudness(0.5f);  // rescales every manager
  // The general loudness multiplies what the crowd's level gave, so half of it halves the voice at
  // once, with no frame in between.
  EXPECT_NEAR(0.5f * loud, cheer->GetLoudness(), 1e-6f);
  soSoundSystem::StopAllSounds();
  EXPECT_FALSE(cheer->IsClientPlaying());
  // The world environment's crowd and thunder reach the manager.
  gxEnvironmentHooks::s_setCrowdSoundLevel(2, 1.5f);
  EXPECT_EQ(0.3f, m.GetAggressiveTarget());
  EXPECT_EQ(1.5f, m.GetBlendTimeLeft());
  before = LogSize();
  gxEnvironmentHooks::s_playThunder();
  GameFrame();
  EXPECT_EQ(1, CountLog("item 16 voice " + std::to_string(VoiceOf(m.GetThunderNode())->GetHandle()), before));
  // TearDown shuts the facade down once more after this, so a second Shutdown has to be accepted.
  soSoundSystem::Shutdown();
  EXPECT_EQ(nullptr, reDigitalFx::s_instance);
  EXPECT_EQ(nullptr, soEnvironmentalSoundManager::s_instance);
}

}  // namespace
}  // namespace uqtest
