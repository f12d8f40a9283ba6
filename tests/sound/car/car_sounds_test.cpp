// A car's tyre, crash, damage-knock and pit sounds over the real facade,
// library and sound module, with the game's own in-race tones.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/ML_Random.h"
#include "game/RE_RegionAndBroadcast.h"
#include "sound/SO_CollisionSound.h"
#include "sound/SO_PitSoundManager.h"
#include "sound/SO_SkidSound.h"
#include "sound/system_fixture.h"
#include "tests/z8_restore.h"

namespace uqtest {
namespace {

class CarSoundsTest : public SoundSystemTest {
 public:
  void SetUp() override {
    SoundSystemTest::SetUp();
    m_restore(mlRandom::s_instance)(reRegionAndBroadcast::s_instance);
    reRegionAndBroadcast::s_instance = nullptr;  // field rate 50
    m_random = new mlRandom();
    StartFacade();
    soSoundSystem::LoadGameToneLibrary("sounds/InGame");
    soSoundSystem::CreateMicrophone(nullptr, 0);
    GameFrame();
  }
  void TearDown() override {
    soSoundSystem::Shutdown();
    delete m_random;
    m_restore.Now();
    SoundSystemTest::TearDown();
  }
  // Each call inside one game frame's bracket, a field apart; what it
  // sent is in the module's log on return.
  template <typename F>
  void Frame(F f) {
    eeFieldClockAdvance(1);
    soSoundSystem::AudioDeviceBeginFrame();
    f();
    soSoundSystem::AudioDeviceEndFrame();
    soSoundSystem::AudioDeviceForceFlushState();
  }
  int Starts(const reSoundNode* n, size_t from) const {
    return CountLog("item 16 voice " + std::to_string(VoiceOf(n)->GetHandle()), from);
  }
  static bool Playing(const reSoundNode* n) { return VoiceOf(n)->IsClientPlaying(); }

  z8Restore m_restore;
  mlRandom* m_random = nullptr;
};

TEST_F(CarSoundsTest, RoadSkidIsAveragedOverFiveFramesGrassAndGravelAreNot) {
  soSkidSound s;
  // A one-frame spike averages 0.2: no squeal.
  s.SetRoadSkidForce(1.0f);
  EXPECT_FALSE(s.IsRoadOn());
  for (int i = 0; i < 3; ++i) s.SetRoadSkidForce(1.0f);
  EXPECT_TRUE(s.IsRoadOn());  // 0.8: the ramp's top
  EXPECT_NEAR(1.1f, s.GetRoadPitch(), 1e-5f);
  EXPECT_NEAR(1.0f, s.GetRoadLoudness(), 1e-5f);
  s.SetRoadSkidForce(1.0f);
  EXPECT_EQ(1.1f, s.GetRoadPitch());
  for (int i = 0; i < 5; ++i) s.SetRoadSkidForce(0.5f);
  EXPECT_NEAR(1.0f, s.GetRoadPitch(), 1e-5f);
  EXPECT_NEAR(0.675f, s.GetRoadLoudness(), 1e-5f);
  for (int i = 0; i < 5; ++i) s.SetRoadSkidForce(0.2f);
  EXPECT_FALSE(s.IsRoadOn());
  EXPECT_NEAR(0.415f, s.GetRoadLoudness(), 1e-5f);  // the last heard, at a mean of 0.26

  const struct {
    float f;
    bool grassOn;
    float grass;
    bool gravelOn;
    float gravel;
  } table[] = {
      {0.0f, false, 0, false, 0},    {0.05f, false, 0, false, 0}, {0.08f, true, 0.1f, true, 0.132f},
      {0.44f, true, 0.35f, true, 0.516f}, {0.8f, true, 0.6f, true, 0.9f},   {0.95f, true, 0.6f, true, 0.9f},
  };
  for (const auto& t : table) {
    s.SetGrassSkidForce(t.f);
    s.SetGravelSkidForce(t.f);
    EXPECT_EQ(t.grassOn, s.IsGrassOn()) << t.f;
    EXPECT_EQ(t.gravelOn, s.IsGravelOn()) << t.f;
    if (t.grassOn) {
      EXPECT_NEAR(t.grass, s.GetGrassLoudness(), 1e-4f) << t.f;
    }
    if (t.gravelOn) {
      EXPECT_NEAR(t.gravel, s.GetGravelLoudness(), 1e-4f) << t.f;
    }
  }
}

TEST_F(CarSoundsTest, PriorityChoosesWhichTyreSoundsPlay) {
  soSkidSound s;
  const struct {
    unsigned char priority;
    bool road, grass, gravel;
  } table[] = {{7, true, true, true}, {1, true, false, true}, {2, false, true, true}, {0, false, false, false},
               {7, true, true, true}};
  for (const auto& t : table) {
    Frame([&] {
      for (int i = 0; i < 5; ++i) s.SetRoadSkidForce(0.9f);
      s.SetGrassSkidForce(0.5f);
      s.SetGravelSkidForce(0.5f);
      s.Tick(t.priority);
    });
    EXPECT_EQ(t.road, Playing(s.GetRoadNode())) << int(t.priority);
    EXPECT_EQ(t.grass, Playing(s.GetGrassNode())) << int(t.priority);
    EXPECT_EQ(t.gravel, Playing(s.GetGravelNode())) << int(t.priority);
    EXPECT_EQ(t.priority == 0, s.IsStopped());
  }
  // Loudness through the skid mix (0.4), pitch as set; the loop is started once.
  EXPECT_FLOAT_EQ(0.4f, VoiceOf(s.GetRoadNode())->GetLoudness());
  EXPECT_FLOAT_EQ(1.1f, VoiceOf(s.GetRoadNode())->GetPitchBend());
  const size_t before = LogSize();
  Frame([&] { s.Tick(7); });
  EXPECT_EQ(0, Starts(s.GetRoadNode(), before));
  // A second stop stops nothing more.
  Frame([&] { s.Stop(); });
  const size_t stopped = LogSize();
  Frame([&] { s.Stop(); });
  EXPECT_EQ(0, CountLog("item 17 voice " + std::to_string(VoiceOf(s.GetRoadNode())->GetHandle()), stopped));
  EXPECT_EQ(10.0f, VoiceOf(s.GetRoadNode())->GetMinDistance());
  EXPECT_EQ(5.0f, VoiceOf(s.GetGrassNode())->GetMinDistance());
  EXPECT_EQ(8.0f, VoiceOf(s.GetGravelNode())->GetMinDistance());
}

TEST_F(CarSoundsTest, RippleBumpsComeOncePerSideAtTheDistanceTravelled) {
  // Ticks from the first to the next bump, at field rate 50.
  const struct {
    float speed;
    int every;
  } table[] = {{50.0f, 2}, {5.0f, 11}, {80.0f, 1}};
  for (const auto& t : table) {
    soSkidSound s;
    s.m_rippleFlags = 3;
    s.SetForwardVelocity(-t.speed);
    std::vector<int> left, right;
    for (int tick = 1; tick <= 3 * t.every; ++tick) {
      const size_t before = LogSize();
      Frame([&] { s.Tick(7); });
      if (Starts(s.GetLeftBumpNode(), before)) left.push_back(tick);
      if (Starts(s.GetRightBumpNode(), before)) right.push_back(tick);
    }
    EXPECT_EQ((std::vector<int>{t.every, 2 * t.every, 3 * t.every}), left) << t.speed;
    EXPECT_EQ(left, right) << t.speed;
    EXPECT_NEAR(0.9f + 0.6f * std::fmin(t.speed, 100.0f) / 100.0f, VoiceOf(s.GetLeftBumpNode())->GetPitchBend(), 1e-5f);
  }
  // Only a left wheel on the strip: only the left bump; priority 1 none at all.
  soSkidSound s;
  s.m_rippleFlags = 1;
  s.SetForwardVelocity(50.0f);
  size_t before = LogSize();
  for (int i = 0; i < 4; ++i) Frame([&] { s.Tick(7); });
  EXPECT_EQ(2, Starts(s.GetLeftBumpNode(), before));
  EXPECT_EQ(0, Starts(s.GetRightBumpNode(), before));
  before = LogSize();
  for (int i = 0; i < 4; ++i) Frame([&] { s.Tick(1); });
  EXPECT_EQ(0, Starts(s.GetLeftBumpNode(), before));
  // The bumps sit half a metre to each side of the car.
  mlMatrix3x4 m;
  m.SetIdentity();
  m.SetTranslation(mlVector3D(10, 20, 1));
  s.SetPosition(m);
  EXPECT_EQ(mlVector3D(10, 20.5f, 1), VoiceOf(s.GetLeftBumpNode())->GetPosition());
  EXPECT_EQ(mlVector3D(10, 19.5f, 1), VoiceOf(s.GetRightBumpNode())->GetPosition());
  EXPECT_EQ(mlVector3D(10, 20, 1), VoiceOf(s.GetRoadNode())->GetPosition());
}

TEST_F(CarSoundsTest, CrashToneFollowsTheSurfaceAndLoudnessTheImpulse) {
  soCollisionSound c;
  const struct {
    uint32_t surface;
    std::vector<std::string> tones;
  } table[] = {
      {8192, {"col_CrashSteelBarrier1"}},
      {4096, {"col_CrashCementWall1", "col_CrashCementWall2"}},
      {2048, {"col_CrashTyreBarrier"}},
      {8, {"col_CrashRoadImpact"}},
      {64, {"col_CrashEarthImpact"}},
      {32, {"col_CrashEarthImpact"}},
      {0, {"col_CrashCar1", "col_CrashCar2", "col_CrashCar3"}},
      {8 | 64, {"col_CrashCar1", "col_CrashCar2", "col_CrashCar3"}},
  };
  for (const auto& t : table) {
    std::vector<std::string> heard;
    for (int i = 0; i < 40; ++i) {
      Frame([&] { c.Stop(); });
      Frame([&] { c.Play(mlVector3D(1, 2, 3), 0.5f, 9000.0f, t.surface); });
      const std::string tone = VoiceOf(c.GetCrashNode())->GetToneName().c_str();
      if (std::find(heard.begin(), heard.end(), tone) == heard.end()) heard.push_back(tone);
    }
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(t.tones, heard) << t.surface;
    EXPECT_EQ(int(t.surface), c.GetLastSurfaceType());
  }
  // Loudness 0.3 + 0.7 impulse / 9000 within [0.3, 1] (collision mix 1.0);
  // pitch 1.38 - normal speed / 2; below 250 there is no crash.
  const struct {
    float impulse, loudness, normalSpeed;
  } loud[] = {{9000.0f, 1.0f, 0.0f}, {20000.0f, 1.0f, 0.76f}, {251.0f, 0.3195f, 0.2f}, {4500.0f, 0.65f, 1.0f}};
  for (const auto& l : loud) {
    Frame([&] { c.Stop(); });
    const size_t before = LogSize();
    Frame([&] { c.Play(mlVector3D(5, 0, 0), l.normalSpeed, l.impulse, 8); });
    EXPECT_EQ(1, Starts(c.GetCrashNode(), before)) << l.impulse;
    EXPECT_NEAR(l.loudness, VoiceOf(c.GetCrashNode())->GetLoudness(), 1e-4f) << l.impulse;
    EXPECT_NEAR(1.38f - l.normalSpeed / 2, VoiceOf(c.GetCrashNode())->GetPitchBend(), 1e-5f) << l.impulse;
  }
  Frame([&] { c.Stop(); });
  size_t before = LogSize();
  Frame([&] { c.Play(mlVector3D(7, 0, 0), 0.0f, 249.0f, 8); });
  EXPECT_EQ(0, Starts(c.GetCrashNode(), before));
  EXPECT_EQ(mlVector3D(5, 0, 0), VoiceOf(c.GetCrashNode())->GetPosition());
  // A second crash while the first sounds only moves it.
  before = LogSize();
  Frame([&] { c.Play(mlVector3D(7, 0, 0), 0.0f, 5000.0f, 4096); });
  Frame([&] { c.Play(mlVector3D(9, 0, 0), 0.0f, 5000.0f, 8192); });
  EXPECT_EQ(1, Starts(c.GetCrashNode(), before));
  EXPECT_EQ(4096, c.GetLastSurfaceType());
  EXPECT_EQ(mlVector3D(9, 0, 0), VoiceOf(c.GetCrashNode())->GetPosition());
  c.SetReplayVolumeMode(true);
  EXPECT_EQ(30.0f, VoiceOf(c.GetCrashNode())->GetMinDistance());
  c.SetReplayVolumeMode(false);
  EXPECT_EQ(16.0f, VoiceOf(c.GetCrashNode())->GetMinDistance());
}

TEST_F(CarSoundsTest, TheDetachNodeLivesUntilTheLastCollisionSoundGoes) {
  soCollisionSound::PlayWheelDetachSound(mlVector3D(1, 0, 0));  // no car yet: nothing
  EXPECT_EQ(nullptr, soCollisionSound::GetGeneralNode());
  soCollisionSound* first = nullptr;
  soCollisionSound* second = nullptr;
  Frame([&] {
    first = new soCollisionSound();
    second = new soCollisionSound();
  });
  reSoundNode* shared = soCollisionSound::GetGeneralNode();
  ASSERT_NE(nullptr, shared);
  Frame([&] { delete first; });  // the other car still needs the node
  EXPECT_EQ(shared, soCollisionSound::GetGeneralNode());
  size_t before = LogSize();
  Frame([&] { soCollisionSound::PlayWheelDetachSound(mlVector3D(3, 4, 0)); });
  EXPECT_EQ(1, Starts(shared, before));
  EXPECT_EQ(std::string("col_WheelDetach"), VoiceOf(shared)->GetToneName().c_str());
  EXPECT_EQ(mlVector3D(3, 4, 0), VoiceOf(shared)->GetPosition());
  EXPECT_EQ(16.0f, VoiceOf(shared)->GetMinDistance());
  Frame([&] { soCollisionSound::PlayWingDetachSound(mlVector3D(5, 4, 0)); });
  EXPECT_EQ(std::string("col_BodyPartDetach"), VoiceOf(shared)->GetToneName().c_str());
  Frame([&] { delete second; });
  EXPECT_EQ(nullptr, soCollisionSound::GetGeneralNode());
  Frame([&] { soCollisionSound::PlayWingDetachSound(mlVector3D(5, 4, 0)); });
  // A new race makes it again.
  Frame([&] { second = new soCollisionSound(); });
  EXPECT_NE(nullptr, soCollisionSound::GetGeneralNode());
  Frame([&] { delete second; });
}

TEST_F(CarSoundsTest, DamagedWheelsKnockAtTheirSpeedWreckedOnesDoNot) {
  // Ticks between knocks: 2 / (speed / 50) at up to a metre a field.
  const struct {
    float speed;
    int every;
  } table[] = {{25.0f, 5}, {10.0f, 11}, {50.0f, 3}};
  for (const auto& t : table) {
    soDamageSound d;
    std::vector<int> knocks;
    for (int tick = 1; tick <= 3 * t.every; ++tick) {
      const size_t before = LogSize();
      Frame([&] { d.Update(0.5f, 0.0f, t.speed); });
      if (Starts(d.GetLeftNode(), before)) knocks.push_back(tick);
      EXPECT_EQ(0, Starts(d.GetRightNode(), before));
    }
    EXPECT_EQ((std::vector<int>{t.every, 2 * t.every, 3 * t.every}), knocks) << t.speed;
    EXPECT_NEAR(0.5f, VoiceOf(d.GetLeftNode())->GetLoudness(), 1e-5f);
  }
  // Faster than a metre a field: a random beat of 1 to 8 ticks.
  soDamageSound d;
  Frame([&] {
    for (int i = 0; i < 60; ++i) {
      d.Update(0.3f, 0.3f, 80.0f);
      EXPECT_GE(d.GetInterval(), 1);
      EXPECT_LE(d.GetInterval(), 8);
    }
  });
  // A wheel gone (1.0) or barely touched (0.05) does not knock; standing still, nothing.
  size_t before = LogSize();
  for (int i = 0; i < 30; ++i) Frame([&] { d.Update(1.0f, 0.05f, 25.0f); });
  EXPECT_EQ(0, Starts(d.GetLeftNode(), before) + Starts(d.GetRightNode(), before));
  before = LogSize();
  for (int i = 0; i < 30; ++i) Frame([&] { d.Update(0.5f, 0.5f, 0.0f); });
  EXPECT_EQ(0, Starts(d.GetLeftNode(), before) + Starts(d.GetRightNode(), before));
}

TEST_F(CarSoundsTest, PitFuelRunsThroughItsStatesAndAFifthGunIsDropped) {
  soPitSoundManager& pit = *soPitSoundManager::s_instance;
  const int fuel = VoiceOf(pit.GetFuelNode())->GetHandle();
  size_t before = LogSize();
  Frame([&] { pit.PlayFuelOnSound(mlVector3D(1, 0, 0)); });
  EXPECT_EQ(soPitSoundManager::Fuel_On, pit.GetFuelState());
  EXPECT_EQ(std::string("pit_FuelPumpStart"), VoiceOf(pit.GetFuelNode())->GetToneName().c_str());
  for (int i = 0; i < 5; ++i) Frame([&] { pit.PlayFuelPumpingSound(mlVector3D(1, 0, 0)); });
  EXPECT_EQ(soPitSoundManager::Fuel_Pumping, pit.GetFuelState());
  EXPECT_EQ(std::string("pit_FuelPump_loop"), VoiceOf(pit.GetFuelNode())->GetToneName().c_str());
  EXPECT_EQ(2, CountLog("item 16 voice " + std::to_string(fuel), before));  // the start and one loop
  EXPECT_TRUE(Playing(pit.GetFuelNode()));
  Frame([&] { pit.PlayFuelOffSound(mlVector3D(2, 0, 0)); });
  EXPECT_EQ(soPitSoundManager::Fuel_Off, pit.GetFuelState());
  EXPECT_FALSE(Playing(pit.GetFuelNode()));
  EXPECT_EQ(mlVector3D(2, 0, 0), VoiceOf(pit.GetFuelNode())->GetPosition());
  EXPECT_FALSE(VoiceOf(pit.GetFuelNode())->GetDopplerState());

  before = LogSize();
  Frame([&] {
    for (int i = 0; i < 5; ++i) pit.PlayWheelGunSound(mlVector3D(float(i), 1, 0));
  });
  for (int i = 0; i < soPitSoundManager::c_wheelGuns; ++i) {
    EXPECT_EQ(1, Starts(pit.GetWheelGunNode(i), before)) << i;
    EXPECT_EQ(mlVector3D(float(i), 1, 0), VoiceOf(pit.GetWheelGunNode(i))->GetPosition()) << i;
    EXPECT_EQ(std::string("pit_TyreGunRemove1"), VoiceOf(pit.GetWheelGunNode(i))->GetToneName().c_str());
  }
  // Once a gun has finished it takes the next call.
  Frame([&] { pit.StopAll(); });
  before = LogSize();
  Frame([&] { pit.PlayWheelGunSound(mlVector3D(9, 9, 0)); });
  EXPECT_EQ(1, Starts(pit.GetWheelGunNode(0), before));
  EXPECT_EQ(0, Starts(pit.GetWheelGunNode(1), before));
}

}  // namespace
}  // namespace uqtest
