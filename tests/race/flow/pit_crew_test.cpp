// A team's pit box: the service planned from the car, the stop timed and
// played by the invisible crew (jacks), the gauge's result, the pit time a
// replay records and plays back, two cars of one box, and the release.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "ai/RE_AiStateSpace.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "game/RE_Time.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_Entrant.h"
#include "race/RE_ReplayRandom.h"
#include "race/flow/CO_GolfSwingController.h"
#include "race/flow/CO_PitHooks.h"
#include "race/flow/CO_PitManager.h"
#include "race/flow/CO_PitTeamCoordinator.h"
#include "race/flow/GX_PitHUD.h"
#include "racerender/RE_DisplayListManager.h"
#include "shell/SH_GameConfig.h"
#include "view/game/GX_View.h"
#include "z8_restore.h"

namespace {

const float c_crewDt = 0.02f;

class BaySpace : public reAiStateSpace {
 public:
  void CreateStates(reAiDriver*) override {}
  void Reset(reAiDriver*, ResetType) override {}
  bool IsStoppedInPitPosition() override { return stopped; }
  bool IsLeavingPits() override { return leaving; }
  bool stopped = false, leaving = false;
};

class Hooks : public coPitHooks {
 public:
  reAiStateSpace* GetAiStateSpace(const reCar* car) override {
    auto it = spaces.find(car);
    return it == spaces.end() ? nullptr : it->second;
  }
  bool IsReplayRecording() override { return recording; }
  bool IsReplayPlaying() override { return playing; }
  std::map<const reCar*, reAiStateSpace*> spaces;
  bool recording = false, playing = false;
};

struct Car {
  reCar car;
  reCarPhysicsWorkshop workshop;
  BaySpace space;
  reEntrant entrant;
};

class PitCrewTest : public testing::Test {
 protected:
  PitCrewTest() {
    std::memcpy(m_table, st_actorStateTable, sizeof m_table);
    m_restore(coRaceControlHooks::s_getEntrant)(coRaceControlHooks::s_setControllerType)(g_pitMenuExited_Player1)(
        g_pitMenuExited_Player2)(reCar::s_allocateAllMembersAtConstruction)(s_current)(s_controllerTypes);
    m_savedHooks = coPitHooks::Get();
    coPitHooks::Install(&m_hooks);
    reCar::s_allocateAllMembersAtConstruction = true;
    s_current = this;
    s_controllerTypes = 0;
    coRaceControlHooks::s_getEntrant = [](const reCar* c) -> reEntrant* {
      for (Car* car : s_current->m_cars)
        if (&car->car == c) return &car->entrant;
      return nullptr;
    };
    coRaceControlHooks::s_setControllerType = [](reCar*, int32_t type) { s_controllerTypes += type == 1; };
    m_random.SetSeed(4242);
  }
  ~PitCrewTest() override {
    for (Car* c : m_cars) delete c;
    coPitHooks::Install(m_savedHooks);
    std::memcpy(st_actorStateTable, m_table, sizeof m_table);
  }
  Car& AddCar(reEntrant::Type type, int port) {
    Car* c = new Car();
    c->car.GetPhysics()->m_workshop = &c->workshop;
    c->car.GetPhysics()->m_staticData = c->car.GetStaticData();
    c->entrant.SetType(type);
    c->entrant.SetInputPortID(port);
    m_hooks.spaces[&c->car] = &c->space;
    m_cars.push_back(c);
    m_box.SetupCarPointer(&c->car);
    return *c;
  }
  float Height(Car& c) { return c.car.GetPhysics()->GetParticle()->GetPosition().z; }
  // Frames of the box until the car's phase is reached, -1 if not within the limit.
  int Until(const Car& c, int phase, float limit = 60.0f) {
    for (int k = 1; k <= int(limit / c_crewDt); ++k) {
      m_box.Update(c_crewDt);
      if (m_box.Find(&c.car)->m_phase == phase) return k;
    }
    return -1;
  }

  inline static PitCrewTest* s_current = nullptr;
  inline static int s_controllerTypes = 0;
  z8Restore m_restore;
  gxPitActorStateEntry m_table[PitActorState_Count];
  coPitHooks* m_savedHooks = nullptr;
  Hooks m_hooks;
  reReplayRandom m_random;
  std::vector<Car*> m_cars;
  coPitTeamCoordinator m_box;
};

TEST_F(PitCrewTest, TheServiceComesFromTheCarBeforeAndAfterTheMenu) {
  Car& c = AddCar(reEntrant::Type_AI, 0);
  coPitTeamCoordinator::CarState* s = m_box.Find(&c.car);
  reCarPhysics* p = c.car.GetPhysics();
  c.workshop.m_fuel.value = 10.0f;
  p->GetWheel(0)->m_damaged = true;
  p->GetWheel(1)->m_deterioration = 0.8f;
  p->GetWheel(2)->m_wear = 0.5f;
  p->GetWheel(3)->m_deterioration = 0.75f;  // not above the limit
  p->m_frontWingDamage.m_lost = true;
  p->m_rearWingDamage.m_deterioration = 0.5f;
  s->CapturePrePitSettings();
  c.workshop.m_fuel.value = 40.0f;
  p->GetWheel(2)->m_wear = 0.1f;  // fresh from the menu
  s->CapturePostPitSettings();
  EXPECT_FLOAT_EQ(s->GetFuelingTime(), 2.5f);  // 30 units at 12 a second
  EXPECT_EQ(s->GetPitTyreOption(0), PitTyre_Repair);
  EXPECT_EQ(s->GetPitTyreOption(1), PitTyre_Change);
  EXPECT_EQ(s->GetPitTyreOption(2), PitTyre_Change);
  EXPECT_EQ(s->GetPitTyreOption(3), PitTyre_None);
  EXPECT_TRUE(s->GetPitWingOption(0));
  EXPECT_FALSE(s->GetPitWingOption(1));
  // New tyres from the menu change every wheel, but a damaged one is repaired.
  c.workshop.m_newTyres = true;
  s->CapturePostPitSettings();
  EXPECT_EQ(s->GetPitTyreOption(0), PitTyre_Repair);
  EXPECT_EQ(s->GetPitTyreOption(3), PitTyre_Change);
  // Fuel taken out costs no time.
  c.workshop.m_fuel.value = 5.0f;
  s->CapturePostPitSettings();
  EXPECT_FLOAT_EQ(s->GetFuelingTime(), 0.0f);
}

TEST_F(PitCrewTest, AnAiStopLastsFourSecondsPlusItsScriptAndReleasesTheCar) {
  Car& c = AddCar(reEntrant::Type_AI, 0);
  c.workshop.m_fuel.value = 20.0f;
  c.space.m_pitRelease = false;
  m_box.CarEntersPit(&c.car, coPitTeamCoordinator::PitMode_Race, 0.0f);
  EXPECT_TRUE(m_box.IsActive());
  // Driving in: no service until the driver stands in the bay.
  for (int k = 0; k < 50; ++k) m_box.Update(c_crewDt);
  EXPECT_EQ(m_box.Find(&c.car)->m_phase, 1);
  c.space.stopped = true;
  c.workshop.m_fuel.value = 56.0f;  // the crew fills 36 units: 3 s
  ASSERT_GT(Until(c, 3), 0);
  EXPECT_FLOAT_EQ(m_box.GetTimeModifier(), 4.0f);
  // Fuel only: 3 + 0.9 s of work, 4 s on top.
  EXPECT_NEAR(m_box.GetStopDuration(), 3.0f + 0.9f + 4.0f, 1e-4f);
  EXPECT_FALSE(c.space.m_pitRelease);
  const int frames = Until(c, 4);
  EXPECT_NEAR(frames * c_crewDt, m_box.GetStopDuration(), 1.5f * c_crewDt);
  EXPECT_TRUE(c.space.m_pitRelease);
  EXPECT_EQ(s_controllerTypes, 1);
  // Leaving the box ends the coordinator's work.
  m_box.CarExitsPit(&c.car);
  EXPECT_FALSE(m_box.IsActive());
  EXPECT_EQ(m_box.Find(&c.car)->m_phase, 0);
}

TEST_F(PitCrewTest, TheJackLiftsTheCarInHalfASecond) {
  Car& c = AddCar(reEntrant::Type_AI, 0);
  coTelekineticPitTeam crew;
  gxPitScripterOptions o;
  for (int& t : o.m_tyreOption) t = PitTyre_Change;
  o.m_frameTime = c_crewDt;
  crew.CreateScript(o);
  const float ground = Height(c);
  // The jacking-up event: the jack team's third (after initial and approach).
  const gxPitScripter::Event& up = crew.GetScript().GetEvent(PitActor_JackTeam, 2);
  ASSERT_EQ(up.m_state, JTeam_JackingUp);
  float t = 0.0f;
  auto RunTo = [&](float end) {
    while (t < end - 1e-4f) {
      crew.Update(&c.car, t, c_crewDt);
      t += c_crewDt;
    }
  };
  RunTo(up.m_start);  // the frame before the event's start fires it
  EXPECT_FLOAT_EQ(Height(c), ground);
  RunTo(up.m_start + 0.25f);
  EXPECT_NEAR(Height(c) - ground, 0.1f, 0.01f);
  RunTo(up.m_start + 0.5f);
  EXPECT_NEAR(Height(c) - ground, 0.4f, 1e-4f);
  EXPECT_FLOAT_EQ(crew.GetJackLevel(), 1.0f);
  // Jacking down brings it back within a frame; the end of the pit puts it down.
  RunTo(crew.GetScript().GetTotalTime());
  EXPECT_LE(crew.GetJackLevel(), 2.0f * c_crewDt + 1e-4f);
  EXPECT_LT(Height(c) - ground, 0.01f);
  crew.ForceEndOfPit(&c.car);
  EXPECT_FLOAT_EQ(crew.GetJackLevel(), 0.0f);
}

TEST_F(PitCrewTest, TheGaugeResultIsClampedIntoTheModifier) {
  m_restore(shGameConfig::s_instance)(reSimulationTime::s_instance);
  shGameConfig config;
  reSimulationTime clock;
  reDisplayListManager lists(0, false);
  gxView view(nullptr, lists);
  struct Case {
    float result, modifier;
  } cases[] = {{-6.0f, 0.0f}, {6.0f, 8.0f}, {-2.5f, 1.5f}, {0.0f, 4.0f}};
  Car& c = AddCar(reEntrant::Type_Player, 1);
  for (const Case& k : cases) {
    coGolfSwingController gauge(&view, 0);
    gauge.SetPitTimeDifference(k.result);
    m_box.Reset();
    m_box.SetGolfSwingController(&c.car, &gauge);
    m_box.CarEntersPit(&c.car, coPitTeamCoordinator::PitMode_Race, 0.0f);
    c.space.stopped = true;
    // A human's service waits for the pit menu to be left.
    for (int i = 0; i < 20; ++i) m_box.Update(c_crewDt);
    EXPECT_EQ(m_box.Find(&c.car)->m_phase, 1);
    g_pitMenuExited_Player1 = true;
    ASSERT_GT(Until(c, 3), 0);
    EXPECT_FALSE(g_pitMenuExited_Player1);
    EXPECT_FLOAT_EQ(m_box.GetTimeModifier(), k.modifier) << k.result;
  }
}

TEST_F(PitCrewTest, AReplayRecordsThePitTimeAndPlaysItBack) {
  Car& c = AddCar(reEntrant::Type_Player, 1);
  c.space.stopped = true;
  auto Stop = [&] {
    m_box.Reset();
    m_box.CarEntersPit(&c.car, coPitTeamCoordinator::PitMode_Race, 0.0f);
    g_pitMenuExited_Player1 = true;
  };
  // Recording: the neutral 4 s stand as the car's pending pit time.
  m_hooks.recording = true;
  Stop();
  ASSERT_GT(Until(c, 3), 0);
  EXPECT_FLOAT_EQ(c.car.m_pitTime, 4.0f);
  m_hooks.recording = false;
  // Playing: the stop waits for the time the replay reads back.
  m_hooks.playing = true;
  c.car.m_pitTime = reCar::c_PitTime_NotSet;
  Stop();
  EXPECT_EQ(Until(c, 2, 1.0f), -1);
  EXPECT_EQ(m_box.Find(&c.car)->m_subPhase, 2);
  c.car.m_pitTime = 1.25f;
  ASSERT_GT(Until(c, 3), 0);
  EXPECT_FLOAT_EQ(m_box.GetTimeModifier(), 1.25f);
  EXPECT_EQ(c.car.m_pitTime, reCar::c_PitTime_NotSet);
  // The replay ends before the time comes: the stop goes on, neutral.
  Stop();
  EXPECT_EQ(Until(c, 2, 0.5f), -1);
  m_hooks.playing = false;
  ASSERT_GT(Until(c, 3), 0);
  EXPECT_FLOAT_EQ(m_box.GetTimeModifier(), 4.0f);
}

TEST_F(PitCrewTest, TwoCarsOfOneBoxAreServedApart) {
  Car& a = AddCar(reEntrant::Type_AI, 0);
  Car& b = AddCar(reEntrant::Type_AI, 0);
  Car& third = AddCar(reEntrant::Type_AI, 0);
  EXPECT_FALSE(m_box.Holds(&third.car));  // a box serves two cars
  m_box.CarEntersPit(&third.car, coPitTeamCoordinator::PitMode_Race, 0.0f);
  EXPECT_FALSE(m_box.IsActive());
  // The first car in service when its team mate arrives behind it.
  a.space.stopped = true;
  m_box.CarEntersPit(&a.car, coPitTeamCoordinator::PitMode_Race, 0.0f);
  ASSERT_GT(Until(a, 3), 0);
  m_box.CarEntersPit(&b.car, coPitTeamCoordinator::PitMode_Race, 0.0f);
  ASSERT_GT(Until(a, 4), 0);
  EXPECT_EQ(m_box.Find(&b.car)->m_phase, 1);  // still driving into the bay
  EXPECT_TRUE(a.space.m_pitRelease);
  m_box.CarExitsPit(&a.car);
  EXPECT_TRUE(m_box.IsActive());  // the second car still to serve
  b.space.m_pitRelease = false;
  b.space.stopped = true;
  ASSERT_GT(Until(b, 4), 0);
  EXPECT_TRUE(b.space.m_pitRelease);
  m_box.CarExitsPit(&b.car);
  EXPECT_FALSE(m_box.IsActive());
}

TEST_F(PitCrewTest, APitReturnRepairsAndReleasesWithoutAScript) {
  Car& c = AddCar(reEntrant::Type_AI, 0);
  c.space.m_pitRelease = false;
  m_box.CarEntersPit(&c.car, coPitTeamCoordinator::PitMode_ReturnQualifying, 0.0f);
  m_box.Update(c_crewDt);
  EXPECT_EQ(m_box.Find(&c.car)->m_phase, 1);
  c.space.stopped = true;
  for (int k = 0; k < 3; ++k) m_box.Update(c_crewDt);
  EXPECT_EQ(m_box.Find(&c.car)->m_phase, 4);
  EXPECT_TRUE(c.space.m_pitRelease);
  EXPECT_FLOAT_EQ(m_box.GetStopDuration(), coPitTeamCoordinator::c_defaultDuration);
}

}  // namespace
