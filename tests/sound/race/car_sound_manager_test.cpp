// The car sound manager over the real facade, library and module, with cars
// set by hand: the ranking by distance and its masks, the views' camera
// classes, split screen, how many cars are fed each kind of sound, one crash
// per car-to-car contact, the crowd's slide reaction, and the session calls.
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "environment/GX_Crowd.h"
#include "foundation/ML_Random.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNode.h"
#include "sound/SO_CollisionSound.h"
#include "sound/SO_EngineSound.h"
#include "sound/SO_EngineSoundImpl.h"
#include "sound/SO_SkidSound.h"
#include "sound/race/SO_CarSoundManager.h"
#include "sound/race/SO_RaceSoundHooks.h"
#include "sound/system_fixture.h"
#include "tests/z8_fatal.h"
#include "tests/z8_restore.h"

namespace uqtest {
namespace {

// The views, session and race state as the game above would give them.
class ViewsDouble : public soCarSoundHooks {
 public:
  int GetActiveViewCount() const override { return views; }
  bool IsViewInUse(int v) const override { return inUse[v]; }
  bool IsCameraModeActive(int v) const override { return modeActive[v]; }
  int GetCameraPositionKind(int v) const override { return kind[v]; }
  bool IsTrackIntroActive(int v) const override { return intro[v]; }
  qlSceneNode* GetCameraNode(int) const override { return camera; }
  bool IsSessionReplaying() const override { return replaying; }
  bool IsOutOfRace(const reCar* car) const override {
    for (const reCar* c : outOfRace)
      if (c == car) return true;
    return false;
  }

  int views = 1;
  bool inUse[2] = {true, false};
  bool modeActive[2] = {true, true};
  int kind[2] = {0, 0};
  bool intro[2] = {false, false};
  qlSceneNode* camera = nullptr;
  bool replaying = false;
  std::vector<const reCar*> outOfRace;
};

class CarSoundManagerTest : public SoundSystemTest {
 public:
  void SetUp() override {
    SoundSystemTest::SetUp();
    m_restore(reCar::s_allocateAllMembersAtConstruction)(mlRandom::s_instance)(reRegionAndBroadcast::s_instance)(
        coCrowdExcitementManager::s_instance);
    reCar::s_allocateAllMembersAtConstruction = true;
    reRegionAndBroadcast::s_instance = nullptr;
    coCrowdExcitementManager::s_instance = nullptr;
    m_random = new mlRandom();
    Config().m_engineSoundImplementation = 0;
    StartFacade();
    soSoundSystem::LoadGameToneLibrary("sounds/InGame");
    m_scene.reset(new qlScene());
    for (int i = 0; i < 2; ++i) {
      m_micNode[i] = new qlSceneNode();  // the scene's
      m_micNode[i]->SetParent(m_scene.get(), 0);
      soSoundSystem::CreateMicrophone(m_micNode[i], i);
      PlaceMicrophone(i, mlVector3D(0, 0, 0));
    }
    soCarSoundManager::SetHooks(&m_views);
    soCarSoundManager::Startup();
    GameFrame();
  }
  void TearDown() override {
    if (Manager().GetActiveSetCount()) Manager().UninitialiseRace();
    soCarSoundManager::Shutdown();
    soCarSoundManager::SetHooks(nullptr);
    soSoundSystem::Shutdown();
    m_cars.clear();
    m_scene.reset();
    delete m_random;
    delete coCrowdExcitementManager::s_instance;
    m_restore.Now();
    SoundSystemTest::TearDown();
  }
  static soCarSoundManager& Manager() { return *soCarSoundManager::s_instance; }

  // A car at (x, y) on road, its handling's engine running 4000 .. 18000.
  reCar* AddCar(float x, float y, int type = 1, int player = 0) {
    m_cars.emplace_back(new reCar());
    reCar* car = m_cars.back().get();
    car->GetStaticData()->engine.maxRPM = 18000.0f;
    car->GetStaticData()->engine.idleVel = 4000.0f / 18000.0f;
    reCarPhysics& p = *car->GetPhysics();
    Place(car, x, y);
    p.m_engineState.m_engineRPM = 12000.0f;
    p.m_engineState.m_gear = 4;
    p.m_localVelocity.x = 40.0f;
    for (int w = 0; w < 4; ++w) {
      reCarWheelState& ws = *p.GetWheel(w);
      ws.m_load = ws.m_staticLoad = 1.0f;
      ws.m_skid = 0.0f;
      ws.m_surfaceType = 8;
    }
    m_entrants.push_back(soCarSoundEntrant{car, type, int(m_entrants.size()) % 12, player});
    return car;
  }
  static void Place(reCar* car, float x, float y, float z = 0.5f) {
    car->GetPhysics()->GetParticle()->SetPosition(mlVector3D(x, y, z));
  }
  // A microphone hangs a metre behind its node: this puts the microphone at p.
  void PlaceMicrophone(int i, const mlVector3D& p) { m_micNode[i]->SetPosition(p + mlVector3D(1, 0, 0)); }
  void Start() {
    Manager().InitialiseRace(m_entrants.data(), int(m_entrants.size()));
    GameFrame();
  }
  // One race frame: a field, the microphones and the manager in the bracket;
  // what it sent is in the module's log on return.
  void RaceFrame() {
    eeFieldClockAdvance(1);
    soSoundSystem::AudioDeviceBeginFrame();
    for (int i = 0; i < 2; ++i) soSoundSystem::GetMicrophone(i)->Update();
    Manager().Update(0.02f);
    soSoundSystem::AudioDeviceEndFrame();
    soSoundSystem::AudioDeviceForceFlushState();
  }
  std::vector<const reCar*> Order() const {
    std::vector<const reCar*> out;
    for (int i = 0; i < Manager().GetActiveSetCount(); ++i) out.push_back(Manager().GetSet(i).car);
    return out;
  }
  const soCarSoundSet& SetOf(const reCar* car) const {
    for (int i = 0; i < Manager().GetActiveSetCount(); ++i)
      if (Manager().GetSet(i).car == car) return Manager().GetSet(i);
    return Manager().GetSet(0);
  }
  static bool EngineSounding(const soCarSoundSet& s) {
    return VoiceOf(s.engine->GetImplementation()->GetNode(soEngineSoundImpl::Node_Idle))->IsClientPlaying();
  }
  int Starts(const reSoundNode* n, size_t from) const {
    return CountLog("item 16 voice " + std::to_string(VoiceOf(n)->GetHandle()), from);
  }

  ViewsDouble m_views;
  z8Restore m_restore;
  mlRandom* m_random = nullptr;
  std::unique_ptr<qlScene> m_scene;
  qlSceneNode* m_micNode[2] = {};
  std::vector<std::unique_ptr<reCar>> m_cars;
  std::vector<soCarSoundEntrant> m_entrants;
};

TEST_F(CarSoundManagerTest, CarsRankByHorizontalDistanceStablyWithTheOutOfRaceBehind) {
  reCar* a = AddCar(50, 0);
  reCar* b = AddCar(0, 10);
  reCar* c = AddCar(-30, 0);
  reCar* d = AddCar(5, 0);  // out of the race, the nearest
  reCar* e = AddCar(20, 0);
  m_views.outOfRace.push_back(d);
  // Height does not count.
  Place(c, -30, 0, 200);
  Start();
  EXPECT_EQ((std::vector<const reCar*>{b, e, c, a, d}), Order());
  EXPECT_EQ(10025.0f, SetOf(d).distanceKey);
  EXPECT_EQ(900.0f, SetOf(c).distanceKey);
  EXPECT_EQ(900.0f, SetOf(c).engine->GetDistanceToMic());
  // Each set keeps the index of its entrant.
  EXPECT_EQ(3, SetOf(d).carIndex);
  EXPECT_EQ(4, SetOf(e).carIndex);

  // Equal keys keep the order of the frame before, whatever it was.
  Place(a, 15, 0);
  Place(b, 0, 15);
  RaceFrame();
  EXPECT_EQ(b, Order()[0]);
  EXPECT_EQ(a, Order()[1]);
  Place(a, 14, 0);
  RaceFrame();
  Place(a, 15, 0);
  RaceFrame();
  EXPECT_EQ(a, Order()[0]);
  EXPECT_EQ(b, Order()[1]);
  // The listener moves: the order follows its microphone.
  PlaceMicrophone(0, mlVector3D(-30, 0, 0));
  RaceFrame();
  EXPECT_EQ(c, Order()[0]);
}

TEST_F(CarSoundManagerTest, VoiceMasksFollowTheRankGhostsAreSilentAndReplaysMarked) {
  for (int i = 0; i < 9; ++i) AddCar(10.0f * float(i + 1), 0, i == 1 ? 3 : 1);
  Start();
  const uint16_t expected[] = {15, 0, 5, 1, 1, 1, 1, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], Manager().GetSet(i).voiceMask) << i;
  // The ghost holds its rank but has no tyre sounds either.
  const uint8_t priorities[] = {7, 0, 1, 1, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(priorities[i], Manager().GetSet(i).skidPriority) << i;
  m_views.replaying = true;
  RaceFrame();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i] | 32, Manager().GetSet(i).voiceMask) << i;
}

TEST_F(CarSoundManagerTest, TheViewsCameraModeGivesTheSubjectCarItsClass) {
  reCar* near = AddCar(10, 0);
  reCar* subject = AddCar(20, 0, 0, 1);
  reCar* other = AddCar(30, 0);
  Start();
  Manager().SetSubjectCar(subject);  // as the view does once the engines are loaded
  const struct {
    bool active;
    int kind, cameraClass;
  } table[] = {{false, 2, 0}, {true, 0, 2}, {true, 1, 2}, {true, 2, 1}, {true, 3, 1}, {true, 4, 1}, {true, 5, 2}};
  for (const auto& t : table) {
    m_views.modeActive[0] = t.active;
    m_views.kind[0] = t.kind;
    RaceFrame();
    EXPECT_EQ(t.cameraClass, Manager().GetCameraClass()) << t.active << " " << t.kind;
    EXPECT_EQ(t.cameraClass, SetOf(subject).cameraPosition) << t.kind;
    EXPECT_EQ(0, SetOf(near).cameraPosition) << t.kind;
    EXPECT_EQ(0, SetOf(other).cameraPosition) << t.kind;
  }
  // A view that changes its car changes which engine is heard from the camera.
  Manager().SetSubjectCar(other);
  RaceFrame();
  EXPECT_TRUE(SetOf(other).engine->IsSubjectCar());
  EXPECT_FALSE(SetOf(subject).engine->IsSubjectCar());
  EXPECT_EQ(2, SetOf(other).cameraPosition);
  EXPECT_EQ(0, SetOf(subject).cameraPosition);
  Manager().SetSubjectCar(nullptr);
  EXPECT_TRUE(SetOf(other).engine->IsSubjectCar());
}

TEST_F(CarSoundManagerTest, OnlyTheNearestCarsAreFedEachKindOfSound) {
  for (int i = 0; i < 22; ++i) {
    reCar* car = AddCar(10.0f * float(22 - i), 0);  // entrant 21 the nearest
    reCarPhysics& p = *car->GetPhysics();
    for (int w = 0; w < 4; ++w) p.GetWheel(w)->m_skid = 1.0f;  // skidding on road
    p.GetWheel(0)->m_deterioration = 0.5f;                    // a damaged wheel
    p.m_collisionInfoCount = 1;                                // a wall, this frame
    p.m_collisionInfo[0].m_worldCollision = true;
    p.m_collisionInfo[0].m_impulse = 5000.0f;
    p.m_collisionInfo[0].m_position = mlVector3D(10.0f * float(22 - i), 3, 0);
    p.m_collisionInfo[0].m_surfaceType = 4096;
  }
  Start();
  const size_t before = LogSize();
  for (int f = 0; f < 6; ++f) RaceFrame();
  const auto count = [&](auto sounding) {
    std::vector<int> ranks;
    for (int i = 0; i < 22; ++i)
      if (sounding(Manager().GetSet(i))) ranks.push_back(i);
    return ranks;
  };
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), count(EngineSounding));
  EXPECT_EQ((std::vector<int>{0, 1, 2}),
            count([](const soCarSoundSet& s) { return VoiceOf(s.skid->GetRoadNode())->IsClientPlaying(); }));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}),
            count([&](const soCarSoundSet& s) { return Starts(s.collision->GetCrashNode(), before) > 0; }));
  EXPECT_EQ((std::vector<int>{0, 1, 2}),
            count([&](const soCarSoundSet& s) { return Starts(s.damage->GetLeftNode(), before) > 0; }));
  EXPECT_EQ(mlVector3D(10, 3, 0), VoiceOf(Manager().GetSet(0).collision->GetCrashNode())->GetPosition());
  // On board, five engines.
  m_views.kind[0] = 2;
  RaceFrame();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), count(EngineSounding));
}

TEST_F(CarSoundManagerTest, ACarToCarContactSoundsOnceForBothCars) {
  reCar* a = AddCar(10, 0);
  reCar* b = AddCar(12, 0);
  for (reCar* car : {a, b}) {
    reCarPhysics& p = *car->GetPhysics();
    p.m_collisionInfoCount = 1;
    p.m_collisionInfo[0].m_objectCollision = true;
    p.m_collisionInfo[0].m_impulse = 6000.0f;
    p.m_collisionInfo[0].m_headOnFactor = 0.4f;
    p.m_collisionInfo[0].m_position = mlVector3D(11, 0.5f, 0.3f);
  }
  Start();
  size_t before = LogSize();
  RaceFrame();
  const reSoundNode* crashA = SetOf(a).collision->GetCrashNode();
  const reSoundNode* crashB = SetOf(b).collision->GetCrashNode();
  EXPECT_EQ(1, Starts(crashA, before) + Starts(crashB, before));
  EXPECT_NEAR(1.18f, VoiceOf(crashA)->GetPitchBend(), 1e-5f);
  // The same contact reported again is the same crash.
  before = LogSize();
  RaceFrame();
  EXPECT_EQ(0, Starts(crashA, before) + Starts(crashB, before));
  // Another contact point is another crash.
  Manager().StopAll();
  for (reCar* car : {a, b}) car->GetPhysics()->m_collisionInfo[0].m_position = mlVector3D(11, 0.5f, 0.4f);
  before = LogSize();
  RaceFrame();
  EXPECT_EQ(1, Starts(crashA, before) + Starts(crashB, before));
  // A pile-up: a third car's own contact, ranked between the pair's, does
  // not make the pair's sound twice.
  reCar* c = AddCar(11, 0);
  Manager().UninitialiseRace();
  Start();
  for (reCar* car : {a, b}) car->GetPhysics()->m_collisionInfo[0].m_position = mlVector3D(11, 0.5f, 0.5f);
  reCarPhysics& p = *c->GetPhysics();
  p.m_collisionInfoCount = 1;
  p.m_collisionInfo[0] = a->GetPhysics()->m_collisionInfo[0];
  p.m_collisionInfo[0].m_position = mlVector3D(11, -0.5f, 0.5f);
  before = LogSize();
  RaceFrame();
  ASSERT_EQ((std::vector<const reCar*>{a, c, b}), Order());
  EXPECT_EQ(1, Starts(SetOf(a).collision->GetCrashNode(), before) + Starts(SetOf(b).collision->GetCrashNode(), before));
  EXPECT_EQ(1, Starts(SetOf(c).collision->GetCrashNode(), before));
}

TEST_F(CarSoundManagerTest, SplitScreenKeepsEachPlayerOnItsSetBesideItsMicrophone) {
  reCar* second = AddCar(300, 0, 0, 2);
  reCar* first = AddCar(200, 0, 0, 1);
  reCar* ai = AddCar(5, 0);
  m_views.views = 2;
  m_views.inUse[1] = true;
  m_views.kind[0] = 2;  // on board: outside in split screen
  m_views.intro[1] = true;
  PlaceMicrophone(1, mlVector3D(0, 100, 0));
  Start();
  for (int f = 0; f < 3; ++f) {
    RaceFrame();
    // Never sorted by distance: player 1's car is brought to set 0, player 2's follows.
    EXPECT_EQ((std::vector<const reCar*>{first, second, ai}), Order());
  }
  EXPECT_EQ(2, Manager().GetSet(0).cameraPosition);
  EXPECT_EQ(15 | 16, Manager().GetSet(0).voiceMask);
  EXPECT_EQ(5, Manager().GetSet(1).voiceMask);  // its view is in its intro
  for (int i = 0; i < 3; ++i) EXPECT_EQ(7, Manager().GetSet(i).skidPriority) << i;
  // Player 1 hears its engine beside its microphone, without Doppler.
  const uqVoice3D_PlayStation2* idle =
      VoiceOf(Manager().GetSet(0).engine->GetImplementation()->GetNode(soEngineSoundImpl::Node_Idle));
  EXPECT_EQ(mlVector3D(1, 1, 0), idle->GetPosition());
  EXPECT_FALSE(idle->GetDopplerState());
  EXPECT_EQ(mlVector3D(1, 1, 0), VoiceOf(Manager().GetSet(0).skid->GetRoadNode())->GetPosition());
  // Set 1's view on the race: beside microphone 1, on the other side.
  m_views.intro[1] = false;
  RaceFrame();
  EXPECT_EQ(5 | 16, Manager().GetSet(1).voiceMask);
  EXPECT_EQ(mlVector3D(1, 99, 0), VoiceOf(Manager().GetSet(1).skid->GetRoadNode())->GetPosition());
  EXPECT_EQ(mlVector3D(5, 0, 0.5f), VoiceOf(Manager().GetSet(2).skid->GetRoadNode())->GetPosition());
}

TEST_F(CarSoundManagerTest, ALongSlideOfTheFirstCarExcitesACalmCrowd) {
  reCar* car = AddCar(10, 0);
  Start();
  coCrowdExcitementManager::s_instance = new coCrowdExcitementManager();
  coCrowdExcitementManager& crowd = *coCrowdExcitementManager::s_instance;
  car->GetPhysics()->GetWheel(3)->m_skid = 0.8f;  // a rate of 0.67
  for (int f = 0; f < 123; ++f) RaceFrame();
  EXPECT_EQ(1, crowd.GetCrowdLevel());
  RaceFrame();
  RaceFrame();
  RaceFrame();  // 2.5 s, give or take the sum's rounding
  EXPECT_EQ(4, crowd.GetCrowdLevel());
  EXPECT_EQ(6.0f, crowd.GetCrowdBoredomTimeout());
  // The timer holds at its top and winds down as the slide ends.
  for (int f = 0; f < 10; ++f) RaceFrame();
  EXPECT_NEAR(2.5f, Manager().GetSlideTimer(), 0.021f);
  car->GetPhysics()->GetWheel(3)->m_skid = 0.0f;
  for (int f = 0; f < 50; ++f) RaceFrame();
  EXPECT_NEAR(1.5f, Manager().GetSlideTimer(), 0.021f);
}

TEST_F(CarSoundManagerTest, SessionsMakeAndEndTheCarsSoundsAndATwentyThirdEntrantIsFatal) {
  m_views.camera = m_micNode[1];
  AddCar(10, 0);
  Start();
  const soCarSoundSet& s = Manager().GetSet(0);
  ASSERT_TRUE(s.engine && s.skid && s.collision && s.damage && s.voiceNodeGroup);
  EXPECT_STREQ("CarVoiceNodeGroup", s.voiceNodeGroup->GetName());
  EXPECT_FALSE(s.voiceNodeGroup->HasAttributes(2));
  EXPECT_EQ(m_micNode[1], soSoundSystem::GetMicrophone(0)->GetParent());
  EXPECT_NE(nullptr, soCollisionSound::GetGeneralNode());
  Manager().SetReplayVolumeMode(true);
  EXPECT_EQ(30.0f, VoiceOf(s.collision->GetCrashNode())->GetMinDistance());
  Manager().SetReplayVolumeMode(false);
  EXPECT_EQ(16.0f, VoiceOf(s.collision->GetCrashNode())->GetMinDistance());
  RaceFrame();
  EXPECT_TRUE(EngineSounding(s));
  Manager().UninitialiseRace();
  EXPECT_EQ(0, Manager().GetActiveSetCount());
  EXPECT_EQ(nullptr, soCollisionSound::GetGeneralNode());
  EXPECT_EQ(nullptr, soSoundSystem::GetMicrophone(0)->GetParent());

  m_entrants.assign(23, m_entrants[0]);
  EXPECT_FATAL(Manager().InitialiseRace(m_entrants.data(), 23), "23 entrants, at most 22");
}

TEST_F(CarSoundManagerTest, AFullFieldOfTheDefaultEnginesStartsWithinTheModulesPackets) {
  // The rev-layer engines' twenty voices a car, and the tyres', crashes' and knocks'.
  Config().m_engineSoundImplementation = 2;
  for (int i = 0; i < 22; ++i) AddCar(20.0f * float(i + 1), 0);
  Start();
  RaceFrame();
  EXPECT_EQ(22, Manager().GetActiveSetCount());
  EXPECT_EQ(m_cars[0].get(), Manager().GetSet(0).car);
}


TEST_F(CarSoundManagerTest, PartsComingOffSoundWhileTheCarsHaveSounds) {
  soCollisionSound::PlayWheelDetachSound(mlVector3D(5, 0, 0));  // no session: nothing to sound
  AddCar(10, 0);
  Start();
  const struct {
    void (*play)(const mlVector3D&);
    const char* tone;
  } parts[] = {{&soCollisionSound::PlayWingDetachSound, "col_BodyPartDetach"},
               {&soCollisionSound::PlayWheelDetachSound, "col_WheelDetach"}};
  for (const auto& part : parts) {
    const size_t before = LogSize();
    soSoundSystem::AudioDeviceBeginFrame();
    part.play(mlVector3D(12, 3, 0));
    soSoundSystem::AudioDeviceEndFrame();
    GameFrame();
    const uqVoice3D_PlayStation2* v = VoiceOf(soCollisionSound::GetGeneralNode());
    EXPECT_EQ(part.tone, std::string(v->GetToneName().c_str()));
    EXPECT_TRUE(v->IsClientPlaying()) << part.tone;
    EXPECT_EQ(1, CountLog("item 16 voice " + std::to_string(v->GetHandle()), before)) << part.tone;
  }
  Manager().UninitialiseRace();
  EXPECT_EQ(nullptr, soCollisionSound::GetGeneralNode()) << "the node went with the session";
  soCollisionSound::PlayWingDetachSound(mlVector3D(5, 0, 0));
}

}  // namespace
}  // namespace uqtest
