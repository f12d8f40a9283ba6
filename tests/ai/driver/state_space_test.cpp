// The game's state space on the ring: session starts, the query groups,
// crash detection, the end of the race, pit strategy, fuel and tyres, and
// the racing, pit, grid and recovery states frame by frame.
#include <cmath>
#include <map>

#include "ai/AI_GridAndCrashStates.h"
#include "ai/AI_PittingStates.h"
#include "ai/AI_RacingStates.h"
#include "ai/AI_StateSpace.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneDatabase.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "driver_fixture.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_ReplayRandom.h"
#include "z8_fatal.h"
#include "z8_restore.h"

// The race, the session and the meta-game as the hooks answer them.
struct StateTestWorld {
  int32_t laps = -1, session = 20, game = 4;
  int32_t fuel = 0, tyreWear = 0, damage = 0, weather = 0, team = 1, place = 0;
  float wetness = 0.0f, oneLap = 2.5f, rest = 50.0f, timeLimit = 600.0f, remaining = 600.0f;
  std::map<const reCar*, reCar*> mates;
  std::map<const reCar*, bool> garage;
};
static StateTestWorld* g_stw = nullptr;
static int* g_stwChanges = nullptr;

class AiStateSpaceTest : public AiDriverTest {
 protected:
  reAiStateSpace* MakeStateSpace() override { return new aiStateSpace(); }
  void SetUp() override {
    AiDriverTest::SetUp();
    m_world = StateTestWorld();
    g_stw = &m_world;
    m_savedLapLimit = coRaceControlHooks::s_getLapLimit;
    m_savedSession = coRaceControlHooks::s_getSessionID;
    m_savedGame = coRaceControlHooks::s_getGameType;
    m_savedRemaining = coRaceControlHooks::s_getRemainingTime;
    coRaceControlHooks::s_getLapLimit = [] { return g_stw->laps; };
    coRaceControlHooks::s_getSessionID = [] { return g_stw->session; };
    coRaceControlHooks::s_getGameType = [] { return g_stw->game; };
    coRaceControlHooks::s_getRemainingTime = [] { return g_stw->remaining; };
    aiRaceHooks::s_getFuelOption = [] { return g_stw->fuel; };
    aiRaceHooks::s_getTyreWearOption = [] { return g_stw->tyreWear; };
    aiRaceHooks::s_getDamageOption = [] { return g_stw->damage; };
    aiRaceHooks::s_getWeatherType = [] { return g_stw->weather; };
    aiRaceHooks::s_getTeamID = [](const reCar*) { return g_stw->team; };
    aiRaceHooks::s_getPlace = [](const reCar*) { return g_stw->place; };
    aiRaceHooks::s_getTimeLimit = [] { return g_stw->timeLimit; };
    aiRaceHooks::s_getTeamMateCar = [](const reCar* c) -> reCar* {
      auto i = g_stw->mates.find(c);
      return i == g_stw->mates.end() ? nullptr : i->second;
    };
    aiRaceHooks::s_isCarInGarage = [](const reCar* c) { return g_stw->garage[c]; };
    aiRaceHooks::s_setCarInGarage = [](reCar* c, bool on) { g_stw->garage[c] = on; };
    aiRaceHooks::s_placeCarInGarage = [](reCar* c, bool) { g_stw->garage[c] = true; };
    aiFuelHooks::s_getFuelForOneLap = [](const reCar*) { return g_stw->oneLap; };
    aiFuelHooks::s_getFuelForRaceRemainder = [](const reCar*) { return g_stw->rest; };
    aiWorldWetnessHooks::s_getGroundWetness = [] { return g_stw->wetness; };
  }
  void TearDown() override {
    for (reCar* c : m_raceCars) c->m_raceStatus = nullptr;
    m_statuses.clear();
    aiRaceHooks::Reset();
    aiFuelHooks::Reset();
    aiWorldWetnessHooks::Reset();
    coRaceControlHooks::s_getLapLimit = m_savedLapLimit;
    coRaceControlHooks::s_getSessionID = m_savedSession;
    coRaceControlHooks::s_getGameType = m_savedGame;
    coRaceControlHooks::s_getRemainingTime = m_savedRemaining;
    g_stw = nullptr;
    AiDriverTest::TearDown();
  }
  // A car with its race status and a tank of 100.
  reAiDriver* Car(float angle, reEntrant::Type type = reEntrant::Type_AI) {
    reAiDriver* d = AddCar(angle, 0.0f, type);
    m_statuses.emplace_back(new coCarRaceStatus());
    coAttachCarRaceStatus(d->GetCar(), m_statuses.back().get());
    d->GetCar()->GetPhysics()->m_workshop->m_fuelTankCapacity = 100.0f;
    return d;
  }
  static aiStateSpace* S(reAiDriver* d) { return static_cast<aiStateSpace*>(d->GetStateSpace()); }
  static int Now(reAiDriver* d) { return S(d)->GetCurrentStateIndex(); }
  static void Enter(reAiDriver* d, int state) { S(d)->SetCurrentState(S(d)->GetState(state)); }
  static void SetSpeed(reAiDriver* d, float forward) {
    d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(aiStateUtility::CarForward(d->GetCar()) * forward);
  }
  static coCarRaceStatus* Status(reAiDriver* d) { return coGetCarRaceStatus(d->GetCar()); }
  static float Fuel(reAiDriver* d) { return aiStateUtility::FuelRemaining(d->GetCar()); }
  static void Contact(reAiDriver* d, bool world, float ahead, plCollisionEntity* other = nullptr) {
    reCarPhysics* p = d->GetCar()->GetPhysics();
    p->m_collisionInfoCount = 1;
    p->m_collisionInfo[0].SetZero();
    p->m_collisionInfo[0].m_worldCollision = world;
    p->m_collisionInfo[0].m_objectCollision = !world;
    p->m_collisionInfo[0].m_otherEntity = other;
    p->m_collisionInfo[0].m_position = d->GetCar()->GetPosition() + aiStateUtility::CarForward(d->GetCar()) * ahead;
  }

  StateTestWorld m_world;
  std::vector<std::unique_ptr<coCarRaceStatus>> m_statuses;
  reReplayRandom m_random;
  int32_t (*m_savedLapLimit)() = nullptr;
  int32_t (*m_savedSession)() = nullptr;
  int32_t (*m_savedGame)() = nullptr;
  float (*m_savedRemaining)() = nullptr;
};

TEST_F(AiStateSpaceTest, SessionResetsChooseTheFirstStateAndWhereThePitStopEnds) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  EXPECT_EQ(Now(d), 0);  // made current at creation
  struct Case {
    reAiStateSpace::ResetType type;
    int first, after9, after10;
  } cases[] = {{reAiStateSpace::ResetType_Race, 0, -1, 0},
               {reAiStateSpace::ResetType_WarmUp, 3, 3, 4},
               {reAiStateSpace::ResetType_Qualifying, 1, 1, 2},
               {reAiStateSpace::ResetType_Practice, 3, 3, 4},
               {reAiStateSpace::ResetType_Race, 0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    s->Reset(d, c.type);
    EXPECT_EQ(Now(d), c.first);
    EXPECT_EQ(s->IndexOf(static_cast<aiDriverStateStoppedInPitBay*>(s->GetState(9))->m_nextState), c.after9);
    EXPECT_EQ(s->IndexOf(static_cast<aiDriverStateDrivingAwayFromPitLane*>(s->GetState(10))->m_nextState), c.after10);
    EXPECT_FALSE(s->m_go);
    EXPECT_FALSE(s->m_pitRelease);
  }
  s->Reset(d, reAiStateSpace::ResetType_ParadeLap);
  EXPECT_EQ(Now(d), 11);
  s->Reset(d, reAiStateSpace::ResetType(7));  // changes no state
  EXPECT_EQ(Now(d), 11);

  // Query groups, state by state.
  const char* groups[14] = {"", "PS", "", "PS", "", "T", "P", "P", "P", "PS", "PL", "", "C", "C"};
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    s->m_currentState = s->GetState(i);
    const std::string g = groups[i];
    EXPECT_EQ(s->IsInAPitState(), g.find('P') != std::string::npos);
    EXPECT_EQ(s->IsStoppedInPitPosition(), g.find('S') != std::string::npos);
    EXPECT_EQ(s->IsLeavingPits(), g.find('L') != std::string::npos);
    EXPECT_EQ(s->IsPittingThisLap(), g.find('T') != std::string::npos);
    EXPECT_EQ(s->IsHandlingCarCrash(), g.find('C') != std::string::npos);
  }
}

TEST_F(AiStateSpaceTest, AStillCarThatWantsToMoveReversesAfter76UpdatesButNeverInItsBay) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  s->Reset(d, reAiStateSpace::ResetType_Race);
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  // Holding on the grid (target speed 0) counts nothing.
  for (int i = 0; i < 200; ++i) m->RunDriverLogic();
  EXPECT_EQ(Now(d), 0);
  EXPECT_EQ(s->m_stationaryCounter, 0);
  m->TellAllDriversToGo();
  m->RunDriverLogic();
  ASSERT_GT(d->GetCurrentTargetSpeed(), 0.0f);
  int updates = 1;
  while (Now(d) == 0 && updates < 200) {
    m->RunDriverLogic();
    ++updates;
  }
  EXPECT_EQ(updates, 76);
  EXPECT_EQ(Now(d), 12);
  EXPECT_EQ(static_cast<aiDriverStateReverseFromCrash*>(s->GetState(12))->GetStateToReturnTo(), s->GetState(0));

  s->StopAndWaitInPits();
  for (int i = 0; i < 300; ++i) s->Update();
  EXPECT_EQ(Now(d), 9);
}

// Off the end of a recovery the car rolls back for a while, then pulls
// away slowly: the still count starts only where it stops going backwards.
TEST_F(AiStateSpaceTest, ACarRollingBackIsNotCountedStillUntilItStops) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  s->Reset(d, reAiStateSpace::ResetType_Race);
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  m->TellAllDriversToGo();
  d->GetCar()->GetPhysics()->m_engineState.m_gear = 1;
  for (int i = 0; i < 60; ++i) {
    SetSpeed(d, -2.0f);
    m->RunDriverLogic();
  }
  ASSERT_GT(d->GetCurrentTargetSpeed(), 0.0f);
  int updates = 0;
  while (Now(d) == 0 && updates < 200) {
    SetSpeed(d, 0.3f);
    m->RunDriverLogic();
    ++updates;
  }
  EXPECT_EQ(updates, 76) << "a full count from where it stopped going back";
  EXPECT_EQ(Now(d), 12);
}

TEST_F(AiStateSpaceTest, WorldCarAndStuckContactsStartTheRecovery) {
  reAiDriver* a = Car(0.0f);
  reAiDriver* b = Car(1.0f);
  plCollisionEntity* other = b->GetCar()->GetPhysics()->GetCollisionEntity();
  struct Case {
    bool world;
    float ahead;
    bool otherFacesUs;  // turn b round before the contact
    int gear;
    float speed;
    bool crash;
  } cases[] = {{true, 2.0f, false, 0, 0.0f, true},     // wall ahead at rest
               {true, -2.0f, false, 0, 0.0f, false},   // wall behind
               {true, 2.0f, false, 0, 1.5f, false},    // still moving
               {false, 2.0f, true, 0, 0.0f, true},     // nose to nose with a car
               {false, 2.0f, false, 0, 0.0f, false},   // a car the same way ahead
               {false, -2.0f, false, 1, 0.1f, true},   // stuck in a forward gear
               {false, -2.0f, false, 0, 0.1f, false}}; // ... in neutral
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    S(a)->Reset(a, reAiStateSpace::ResetType_Race);
    const float heading = c.otherFacesUs ? 1.0f - 1.5707964f : 1.0f + 1.5707964f;
    b->GetCar()->TeleportCar(b->GetCar()->GetPosition(), mlQuaternion(mlAxis_Z, heading));
    a->GetCar()->GetPhysics()->m_engineState.m_gear = c.gear;
    SetSpeed(a, c.speed);
    Contact(a, c.world, c.ahead, c.world ? nullptr : other);
    S(a)->Update();
    EXPECT_EQ(Now(a), c.crash ? 12 : 0);
  }
}

// A car with a player's physics is left to the player at a wall, unless its
// AI driver drives it (the time trial's car): that one backs away, and still
// takes none of an AI car's race rules (here the flag and the pit call).
TEST_F(AiStateSpaceTest, ACarWithoutTheAidsRecoversOnlyWhenItsAiDriverDrivesIt) {
  reAiDriver* d = Car(0.0f);
  m_world.laps = 3;
  d->GetCar()->GetPhysics()->EnableAIDrivingAids(false);
  for (const bool drivenByAi : {false, true}) {
    SCOPED_TRACE(drivenByAi);
    S(d)->Reset(d, reAiStateSpace::ResetType_Race);
    S(d)->m_recoversWithoutAids = drivenByAi;
    d->GetCar()->m_lapDistance = 3.06f;
    SetSpeed(d, 0.0f);
    Contact(d, true, 2.0f, nullptr);
    S(d)->Update();
    EXPECT_EQ(Now(d), drivenByAi ? 12 : 0);
    EXPECT_FALSE(d->m_finished);
  }
  S(d)->m_recoversWithoutAids = false;
  d->GetCar()->GetPhysics()->EnableAIDrivingAids(true);
  m_world.laps = -1;
}

TEST_F(AiStateSpaceTest, ACarPastTheLapCountByMoreThanAHundredthFinishesAndPits) {
  reAiDriver* d = Car(0.0f);
  m_world.laps = 3;
  S(d)->Reset(d, reAiStateSpace::ResetType_Race);
  d->GetCar()->m_lapDistance = 3.04f;
  S(d)->Update();
  EXPECT_FALSE(d->m_finished);
  EXPECT_EQ(Now(d), 0);
  d->GetCar()->m_lapDistance = 3.06f;
  S(d)->Update();
  EXPECT_TRUE(d->m_finished);
  EXPECT_EQ(Now(d), 5);
  // Stopped in a bay just past the line after the flag: still finished,
  // so the crew keeps it in.
  S(d)->StopAndWaitInPits();
  d->GetCar()->m_lapDistance = 3.01f;
  Status(d)->SetFinishedRace();
  S(d)->Update();
  EXPECT_TRUE(d->m_finished);
  m_world.laps = -1;  // no lap limit: never finished
  S(d)->Update();
  EXPECT_FALSE(d->m_finished);
}

TEST_F(AiStateSpaceTest, DamageSlowsALostWingCarAndCallsItIn) {
  reAiDriver* d = Car(0.0f);
  reCarPhysics* p = d->GetCar()->GetPhysics();
  S(d)->Reset(d, reAiStateSpace::ResetType_Race);
  m_world.damage = 1;
  p->GetWheel(2)->m_deterioration = 0.95f;  // damaged, nothing lost: factor kept
  d->m_speedMultiplier = 0.5f;
  S(d)->Update();
  EXPECT_TRUE(S(d)->IsDamaged());
  EXPECT_EQ(d->m_speedMultiplier, 0.5f);
  EXPECT_EQ(Now(d), 5);  // entrant 0 runs the strategy on frame 0
  Enter(d, 0);
  p->GetWheel(2)->m_deterioration = 0.0f;
  p->m_rearWingDamage.m_lost = true;
  p->m_rearWingDamage.m_deterioration = 1.0f;
  S(d)->Update();
  EXPECT_FLOAT_EQ(d->m_speedMultiplier, 1.0f);  // at rest nothing skids
  // Wheels knocked off: one slows the car to 0.3 and calls it in, two stop it.
  p->m_rearWingDamage.m_lost = false;
  p->m_rearWingDamage.m_deterioration = 0.0f;
  for (int lost : {1, 2}) {
    SCOPED_TRACE(lost);
    for (int w = 0; w < 4; ++w) p->GetWheel(w)->m_damaged = w < lost;
    Enter(d, 0);
    d->m_speedMultiplier = 1.0f;
    S(d)->Update();
    EXPECT_TRUE(S(d)->IsDamaged());
    EXPECT_FLOAT_EQ(d->m_speedMultiplier, lost == 1 ? 0.3f : 0.0f);
    Enter(d, 0);
    S(d)->DoPitStrategy();
    EXPECT_EQ(Now(d), 5);
  }
  for (int w = 0; w < 4; ++w) p->GetWheel(w)->m_damaged = false;
  m_world.damage = 0;  // option off: no damage rules
  d->m_speedMultiplier = 0.5f;
  Enter(d, 0);
  S(d)->DoPitStrategy();
  EXPECT_EQ(Now(d), 0);
}

TEST_F(AiStateSpaceTest, PitStrategyByGameSessionOptionsTeamAndDraw) {
  reAiDriver* d = Car(0.0f);
  reAiDriver* human = Car(1.0f, reEntrant::Type_Player);
  struct Case {
    int game, laps, fuel, tyres, team;
    unsigned seed;
    reAiStateSpace::ResetType type;
    int strategy;
  } cases[] = {
      {1, 20, 1, 1, 1, 10, reAiStateSpace::ResetType_Race, 0},        // quick race
      {15, 20, 1, 1, 1, 10, reAiStateSpace::ResetType_Race, 0},       // two-player grand prix
      {4, 7, 1, 1, 1, 10, reAiStateSpace::ResetType_Race, 0},         // under 8 laps
      {4, 20, 0, 0, 1, 10, reAiStateSpace::ResetType_Race, 0},        // neither option
      {4, 20, 1, 1, 1, 10, reAiStateSpace::ResetType_Qualifying, 0},  // not the race
      {4, 10, 1, 1, 1, 10, reAiStateSpace::ResetType_Race, 1},        // exactly 10 laps
      {4, 20, 1, 0, 1, 10, reAiStateSpace::ResetType_Race, 1},        // tyre wear off
      {4, 20, 1, 1, 6, 10, reAiStateSpace::ResetType_Race, 1},        // a one-stop team
      {4, 20, 1, 1, 1, 0, reAiStateSpace::ResetType_Race, 1},         // draw 0.21
      {4, 20, 1, 1, 1, 10, reAiStateSpace::ResetType_Race, 2},        // draw 0.69
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    m_world.game = c.game;
    m_world.laps = c.laps;
    m_world.fuel = c.fuel;
    m_world.tyreWear = c.tyres;
    m_world.team = c.team;
    m_random.SetSeed(c.seed);
    S(d)->SetRaceStrategy(7);
    S(d)->Reset(d, c.type);
    EXPECT_EQ(S(d)->GetRaceStrategy(), c.strategy);
    S(human)->SetRaceStrategy(7);
    S(human)->Reset(human, c.type);
    EXPECT_EQ(S(human)->GetRaceStrategy(), 7);  // a human entrant has no strategy
  }
}

TEST_F(AiStateSpaceTest, StartingFuelFollowsTheStrategy) {
  reAiDriver* d = Car(0.0f);
  m_world.fuel = 1;
  m_world.tyreWear = 1;
  struct Case {
    int laps;
    unsigned seed;
    float rest;
    reAiStateSpace::ResetType type;
    int fuelOption;
    float lo, hi;
  } cases[] = {
      {7, 0, 33.0f, reAiStateSpace::ResetType_Race, 1, 33.0f, 33.0f},      // no stop: the race's fuel
      {7, 0, 150.0f, reAiStateSpace::ResetType_Race, 1, 100.0f, 100.0f},   // ... capped at the tank
      {12, 0, 50.0f, reAiStateSpace::ResetType_Race, 1, 55.0f, 95.0f},     // one stop, short race
      {20, 0, 50.0f, reAiStateSpace::ResetType_Race, 1, 40.0f, 70.0f},     // one stop
      {20, 10, 50.0f, reAiStateSpace::ResetType_Race, 1, 30.0f, 45.0f},    // two stops
      {20, 10, 50.0f, reAiStateSpace::ResetType_Race, 2, 100.0f, 100.0f},  // option not exactly 1
      {20, 10, 50.0f, reAiStateSpace::ResetType_Practice, 1, 15.0f, 15.0f},  // six laps' worth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    m_world.laps = c.laps;
    m_world.rest = c.rest;
    m_world.fuel = c.fuelOption;
    m_random.SetSeed(c.seed);
    S(d)->Reset(d, c.type);
    EXPECT_GE(Fuel(d), c.lo - 1e-3f);
    EXPECT_LE(Fuel(d), c.hi + 1e-3f);
    EXPECT_EQ(S(d)->m_plannedFuel, Fuel(d));
    EXPECT_NEAR(d->GetCar()->GetPhysics()->m_tripComputer->m_range,
                Fuel(d) * d->GetCar()->GetPhysics()->m_tripComputer->m_fuelEfficiency, 1e-2f);
  }
  // Two cars of one seed draw different loads from one stream.
  m_world.laps = 20;
  m_random.SetSeed(10);
  S(d)->Reset(d, reAiStateSpace::ResetType_Race);
  const float first = Fuel(d);
  S(d)->Reset(d, reAiStateSpace::ResetType_Race);
  EXPECT_NE(Fuel(d), first);
}

TEST_F(AiStateSpaceTest, TheCrewRefuelsByStrategyAndNeverTakesFuelOut) {
  reAiDriver* d = Car(0.0f);
  m_world.fuel = 1;
  m_world.laps = 20;
  struct Case {
    int session, strategy, lap;
    float remaining, rest, planned, expected;
  } cases[] = {
      {20, 0, 5, 10.0f, 50.0f, 40.0f, 40.0f},   // the planned load
      {20, 0, 5, 10.0f, 50.0f, 5.0f, 10.0f},    // never less than in the tank
      {20, 1, 5, 10.0f, 120.0f, 40.0f, 100.0f}, // the rest, capped
      {20, 1, 5, 10.0f, 50.0f, 40.0f, 50.0f},
      {20, 2, 5, 10.0f, 50.0f, 40.0f, 40.0f},   // first half: planned
      {20, 2, 5, 10.0f, 90.0f, 40.0f, 65.0f},   // ... or the mean when far short
      {20, 2, 12, 10.0f, 50.0f, 40.0f, 50.0f},  // second half: the rest
      {20, 1, 5, 60.0f, 50.0f, 40.0f, 60.0f},   // enough already
      {4, 1, 5, 10.0f, 50.0f, 40.0f, 40.0f},    // practice: planned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    m_world.session = c.session;
    m_world.rest = c.rest;
    S(d)->SetRaceStrategy(c.strategy);
    S(d)->m_plannedFuel = c.planned;
    Status(d)->m_lapCount = c.lap;
    d->GetCar()->GetPhysics()->m_workshop->SetFuelRemaining(c.remaining);
    S(d)->FixTheCar();
    EXPECT_FLOAT_EQ(Fuel(d), c.expected);
  }
}

TEST_F(AiStateSpaceTest, TyresByWeatherWetnessAndStrategy) {
  reAiDriver* d = Car(0.0f);
  reCarPhysicsWorkshop* w = d->GetCar()->GetPhysics()->m_workshop;
  // Dynamic weather: a session starting damp fits intermediates; the same
  // wetness at a stop is dry enough for slicks.
  m_world.weather = 2;
  m_world.wetness = 0.4f;
  S(d)->Reset(d, reAiStateSpace::ResetType_Race);
  EXPECT_EQ(w->m_tyreType, 3);
  S(d)->FixTheCar();
  EXPECT_EQ(w->m_tyreType, 0);
  m_world.wetness = 0.8f;
  S(d)->FixTheCar();
  EXPECT_EQ(w->m_tyreType, 2);
  m_world.weather = 1;
  m_world.wetness = 0.0f;
  S(d)->FixTheCar();
  EXPECT_EQ(w->m_tyreType, 2);
  // Dry, one stop, tyre wear on: hard tyres on a heavy tank.
  m_world.weather = 0;
  m_world.tyreWear = 1;
  S(d)->SetRaceStrategy(1);
  struct Case {
    int laps;
    float fraction;
    int tyre;
  } cases[] = {{10, 0.8f, 1}, {10, 0.7f, 0}, {12, 0.6f, 1}, {12, 0.4f, 0}, {9, 0.9f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    m_world.laps = c.laps;
    w->SetFuelRemaining(100.0f * c.fraction);
    S(d)->FixTheCar();
    EXPECT_EQ(w->m_tyreType, c.tyre);
  }
  // The weather calls dry tyres in when it is wet and wet ones when it dries.
  m_world.weather = 2;
  m_world.tyreWear = 0;
  m_world.laps = 20;
  struct Call {
    int tyre;
    float wetness;
    bool pits;
  } calls[] = {{0, 0.75f, true}, {1, 0.75f, true}, {3, 0.75f, false}, {2, 0.4f, true}, {2, 0.5f, false}, {0, 0.5f, false}};
  for (const Call& c : calls) {
    SCOPED_TRACE(&c - calls);
    Enter(d, 0);
    w->SetTyreType(c.tyre);
    m_world.wetness = c.wetness;
    S(d)->DoPitStrategy();
    EXPECT_EQ(Now(d), c.pits ? 5 : 0);
  }
}

TEST_F(AiStateSpaceTest, FuelCallsAndThePitEveryLapSwitch) {
  reAiDriver* d = Car(0.0f);
  reAiDriver* human = Car(1.0f, reEntrant::Type_Player);
  m_world.fuel = 1;
  m_world.laps = 20;
  reAiDriverManager::GetInstance()->m_sessionLapCount = 20;
  reCarPhysicsTripComputer* trip = d->GetCar()->GetPhysics()->m_tripComputer;
  aiRaceHooks::s_getTrackLengthKm = [] { return 2.0f; };
  d->m_rawTraits.m_fuelReserveLaps = 2;
  struct Case {
    int session, lap;
    float rangeLaps;
    bool pits;
  } cases[] = {{20, 5, 1.5f, true},  {20, 2, 1.5f, false}, {20, 5, 2.5f, false},
               {20, 19, 1.5f, false},  // the fuel lasts to the flag
               {4, 1, 1.0f, true},   {4, 1, 1.2f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    Enter(d, 0);
    m_world.session = c.session;
    Status(d)->m_lapCount = c.lap;
    d->GetCar()->m_lapDistance = float(c.lap - 1);
    trip->m_range = c.rangeLaps * 2000.0f;
    S(d)->DoPitStrategy();
    EXPECT_EQ(Now(d), c.pits ? 5 : 0);
  }
  aiRaceHooks::s_pitEveryLap = true;
  Enter(d, 0);
  Enter(human, 0);
  S(d)->DoPitStrategy();
  S(human)->DoPitStrategy();
  EXPECT_EQ(Now(d), 5);
  EXPECT_EQ(Now(human), 0);
}

TEST_F(AiStateSpaceTest, GridThrottleByIdThenFullAfter146Updates) {
  std::vector<reAiDriver*> cars;
  for (int i = 0; i < 6; ++i) cars.push_back(Car(0.3f * float(i)));
  reAiDriver* human = Car(2.0f, reEntrant::Type_Player);
  const float levels[6] = {1.0f, 0.95f, 0.9f, 0.85f, 0.8f, 1.0f};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    reAiDriver* d = cars[size_t(i)];
    reCarPhysics* p = d->GetCar()->GetPhysics();
    S(d)->Reset(d, reAiStateSpace::ResetType_Race);
    aiDriverStateRacing* racing = static_cast<aiDriverStateRacing*>(S(d)->GetState(0));
    p->m_engineState.m_normalisedRPM = 0.0f;  // below the ramp, foot off: blip
    p->m_accelPosition = 0.0f;
    racing->Update();
    EXPECT_FLOAT_EQ(d->m_accelerator, levels[i]);
    EXPECT_TRUE(d->m_overrideFlag);
    EXPECT_EQ(d->m_overrideSpeed, 0.0f);
    p->m_engineState.m_normalisedRPM = 0.5f;  // above the ramp: off
    racing->Update();
    EXPECT_EQ(d->m_accelerator, 0.0f);
    p->m_accelPosition = 0.5f;  // foot down below the limiter: hold
    racing->Update();
    EXPECT_FLOAT_EQ(d->m_accelerator, levels[i]);
    p->m_engineState.m_normalisedRPM = 0.99f;
    for (int k = 3; k < 145; ++k) racing->Update();
    EXPECT_EQ(d->m_accelerator, 0.0f);
    racing->Update();  // the 146th
    EXPECT_EQ(d->m_accelerator, 1.0f);
  }
  S(human)->Reset(human, reAiStateSpace::ResetType_Race);
  human->GetCar()->GetPhysics()->m_engineState.m_normalisedRPM = 0.99f;
  S(human)->GetState(0)->Update();
  EXPECT_EQ(human->m_accelerator, 1.0f);
}

TEST_F(AiStateSpaceTest, StartPhaseExitsAndBlueFlagSpeeds) {
  reAiDriver* d = Car(0.0f);
  reAiDriver* passing = Car(1.0f);
  aiDriverStateRacing* racing = static_cast<aiDriverStateRacing*>(S(d)->GetState(0));
  struct Case {
    bool trackFlag, overtaking;
    float speed;
    int phase;
  } cases[] = {{false, false, 29.0f, 0}, {false, false, 31.0f, 1}, {false, true, 0.0f, 1},
               {true, false, 31.0f, 0},  {true, true, 31.0f, 0},   {true, false, 61.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    S(d)->Reset(d, reAiStateSpace::ResetType_Race);
    S(d)->m_go = true;
    d->m_trackFlag = c.trackFlag;
    d->m_overtaking = c.overtaking;
    SetSpeed(d, c.speed);
    racing->Update();
    EXPECT_EQ(racing->m_phase, c.phase);
    EXPECT_EQ(d->m_lateralWidthOverride, c.trackFlag);
  }
  // Racing with a car to let by.
  racing->m_phase = 1;
  d->m_trackFlag = false;
  d->m_nearestLineIndex = 0;
  d->m_telemetrySpeed = 80.0f;
  d->m_frameSpeedMultiplier = 1.0f;
  d->m_distanceToRaceline = 0.0f;
  d->m_speedMultiplier = 1.0f;
  d->GetCar()->GetPhysics()->m_accelPosition = 0.5f;
  Status(d)->m_blueFlagCar = passing->GetCar();
  struct Blue {
    float passingSpeed, override;
  } blues[] = {{50.0f, 49.0f}, {5.0f, 10.0f}};
  d->DisableOverridingTargetSpeed();
  const float own = d->GetCurrentTargetSpeed();
  ASSERT_GT(own, 60.0f);
  for (const Blue& b : blues) {
    SetSpeed(passing, b.passingSpeed);
    racing->Update();
    EXPECT_TRUE(d->m_overrideFlag);
    EXPECT_FLOAT_EQ(d->m_overrideSpeed, b.override);
    EXPECT_EQ(racing->GetPreferredGraphKey(), 2);
  }
  d->GetCar()->GetPhysics()->m_accelPosition = 0.0f;  // coasting already: no override
  racing->Update();
  EXPECT_FALSE(d->m_overrideFlag);
  Status(d)->m_blueFlagCar = nullptr;
  EXPECT_EQ(racing->GetPreferredGraphKey(), 0);
}

TEST_F(AiStateSpaceTest, PracticeCarsWaitForAFullPitLaneAndQualifyingCarsForTheirTime) {
  reAiDriver* d = Car(0.0f);
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  m_random.SetSeed(3);
  S(d)->Reset(d, reAiStateSpace::ResetType_Practice);
  ASSERT_EQ(Now(d), 3);
  m->m_pitCounters[reAiDriverManager::PitCounter_Stopped] = 19;
  for (int i = 0; i < 3000; ++i) S(d)->GetState(3)->Update();
  EXPECT_EQ(Now(d), 3);
  m->m_pitCounters[reAiDriverManager::PitCounter_Stopped] = 20;
  int updates = 0;
  while (Now(d) == 3 && updates < 3000) {
    S(d)->GetState(3)->Update();
    ++updates;
  }
  EXPECT_EQ(Now(d), 10);
  EXPECT_GT(updates, 1);  // a chance, not at once

  // Qualifying: a time limit of 600 s.
  struct Case {
    int expectation;
    bool hasRun;
    int place;
    float remaining;
    bool goes;
  } cases[] = {{1, false, 0, 250.0f, false}, {1, false, 0, 190.0f, true}, {3, false, 0, 179.0f, true},
               {3, true, 5, 179.0f, true},   {3, true, 2, 179.0f, false}, {3, true, 5, 181.0f, false},
               {9, false, 0, 595.0f, false}, {9, false, 0, 594.0f, true}, {9, false, 0, 20.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    S(d)->Reset(d, reAiStateSpace::ResetType_Qualifying);
    m->m_pitCounters[reAiDriverManager::PitCounter_DrivingAway] = 0;
    d->m_rawTraits.m_racePositionExpectation = c.expectation;
    static_cast<aiDriverStateQualifyingSittingInPit*>(S(d)->GetState(1))->m_hasRun = c.hasRun;
    m_world.place = c.place;
    m_world.remaining = c.remaining;
    S(d)->GetState(1)->Update();
    EXPECT_EQ(Now(d), c.goes ? 10 : 1);
  }
  // The qualifying stint ends by lap 13 at the latest.
  S(d)->Reset(d, reAiStateSpace::ResetType_Qualifying);
  Status(d)->m_lapCount = 11;
  Enter(d, 2);
  Status(d)->m_lapCount = 12;
  S(d)->GetState(2)->Update();
  EXPECT_EQ(Now(d), 2);
  Status(d)->m_lapCount = 13;
  S(d)->GetState(2)->Update();
  EXPECT_EQ(Now(d), 5);
}

TEST_F(AiStateSpaceTest, TheBayApproachTakes48UpdatesAndTheCarWaitsForTheCrew) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  s->Reset(d, reAiStateSpace::ResetType_Race);
  s->m_firstPlacePosition = d->GetCar()->GetPosition() + mlVector3D(0.0f, 20.0f, 0.0f);
  s->m_firstPlaceOrientation = mlQuaternion(mlAxis_Z, 1.5707964f);
  Enter(d, 7);
  EXPECT_EQ(d->GetCar()->GetDriveMode(), reCar::DriveMode_Slave);
  const auto* approach = static_cast<aiDriverStateDrivingDirectlyTowardPitBay*>(s->GetState(7));
  int updates = 0;
  while (Now(d) == 7 && updates < 100) {
    const float t = approach->m_target;
    mlVector3D expected = approach->m_curve.CalculatePoint(t);
    d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(mlVector3D());
    s->GetState(7)->Update();
    ++updates;
    const mlVector3D placed = d->GetCar()->GetPhysics()->GetParticle()->GetPosition();
    EXPECT_NEAR(placed.x, expected.x, 1e-3f);
    EXPECT_NEAR(placed.y, expected.y, 1e-3f);
    if (updates == 1) {
      EXPECT_FLOAT_EQ(t, 0.05f);
    }
    if (updates == 2) {
      EXPECT_FLOAT_EQ(t, 0.07f);
    }
  }
  EXPECT_EQ(updates, 48);
  EXPECT_EQ(Now(d), 8);
  d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(mlVector3D(2.0f, 0.0f, 0.0f));
  s->GetState(8)->Update();  // still rolling
  EXPECT_EQ(Now(d), 8);
  d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(mlVector3D(0.0f, 0.5f, 0.0f));
  s->GetState(8)->Update();  // placed at the pit place, all but at rest
  EXPECT_NEAR(d->GetCar()->GetPhysics()->GetParticle()->GetPosition().y, s->m_firstPlacePosition.y, 1e-3f);
  EXPECT_EQ(Now(d), 9);
  // Standing in the bay, still enough for the crew to start (below 0.2 m/s).
  EXPECT_LT(d->GetCar()->GetPhysics()->GetParticle()->GetSpeed(), 0.2f);
  EXPECT_FALSE(s->m_pitRelease);
  for (int i = 0; i < 500; ++i) s->Update();
  EXPECT_EQ(Now(d), 9);
  s->m_pitRelease = true;
  s->GetState(9)->Update();
  EXPECT_EQ(Now(d), 10);
}

// Race control hands a car to its crew at the pit entry line. A car that came
// down the pit lane without that crossing being seen is taken in as it turns
// into its bay (else no crew comes and it waits there for ever); one seen at
// the line, or one the race placed in its bay, is not taken in again.
TEST_F(AiStateSpaceTest, ACarStoppingInItsBayUnseenByTheEntryLineIsTakenInThere) {
  static std::vector<int32_t>* s_entries = nullptr;
  std::vector<int32_t> entries;
  z8Restore restore;
  restore(coRaceControlHooks::s_carEntersPit)(s_entries);
  s_entries = &entries;
  coRaceControlHooks::s_carEntersPit = [](reCar*, int32_t mode, float) { s_entries->push_back(mode); };
  reCheckpointManager lines;
  reCheckpoint* entry = new reCheckpoint();
  entry->m_observerWord = 2;  // the pit observer's, value 0
  reCheckpoint* exit = new reCheckpoint();
  exit->m_observerWord = 2 | (1 << 11);
  lines.AddCheckpoint(exit, 0);
  lines.AddCheckpoint(entry, 0);
  coCPPitObserver pits(&lines);
  lines.RegisterObserver(&pits);
  lines.InitialiseObservers();
  const struct {
    const char* how;
    bool inPitLane, droveIn, takenIn;
  } cases[] = {{"drove in unseen", false, true, true},
               {"seen at the line", true, true, false},
               {"placed in the bay", false, false, false}};
  for (const auto& c : cases) {
    entries.clear();
    reAiDriver* d = Car(0.0f);
    aiStateSpace* s = S(d);
    s->Reset(d, reAiStateSpace::ResetType_Race);
    s->m_firstPlacePosition = d->GetCar()->GetPosition() + mlVector3D(0.0f, 20.0f, 0.0f);
    s->m_firstPlaceOrientation = mlQuaternion(mlAxis_Z, 1.5707964f);
    Status(d)->m_inPitLane = c.inPitLane;
    if (c.droveIn) {
      Enter(d, 7);
      EXPECT_EQ(entries.size(), c.takenIn ? 1u : 0u) << c.how << ": at the bay's entry";
      for (int i = 0; i < 60 && Now(d) != 9; ++i) {
        d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(mlVector3D());
        s->Update();
      }
    } else {
      s->StopAndWaitInPits();
    }
    ASSERT_EQ(Now(d), 9) << c.how;
    EXPECT_EQ(entries, c.takenIn ? std::vector<int32_t>{1} : std::vector<int32_t>{}) << c.how;
    EXPECT_EQ(Status(d)->m_inPitLane, c.inPitLane || c.takenIn) << c.how;
    // Taken in as at the line: the exit line is the one looked for next.
    if (c.takenIn) {
      EXPECT_EQ(Status(d)->m_checkpointStatus.m_current, entry) << c.how;
      EXPECT_TRUE(d->GetCar()->GetPhysics()->m_inPitLane) << c.how;
    }
    EXPECT_FALSE(s->m_pitRelease) << c.how;
  }
}

TEST_F(AiStateSpaceTest, LeavingTheBayFullThrottleForFiveMetresThenAFifth) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  s->Reset(d, reAiStateSpace::ResetType_Race);
  s->m_firstPlacePosition = d->GetCar()->GetPosition();
  auto* away = static_cast<aiDriverStateDrivingAwayFromPitLane*>(s->GetState(10));
  away->m_nextState = s->GetState(10);  // stay, so the outputs can be read
  Enter(d, 10);
  d->m_nearestLineIndex = 0;  // a target speed of 20 from the ring's telemetry
  d->m_telemetrySpeed = 20.0f;
  d->m_frameSpeedMultiplier = 1.0f;
  d->m_distanceToRaceline = 0.0f;
  ASSERT_GT(d->GetCurrentTargetSpeed(), 1.0f);
  struct Case {
    float out, speed, accel;
  } cases[] = {{0.0f, 0.0f, 1.0f}, {4.9f, 0.0f, 1.0f}, {5.1f, 0.0f, 0.2f}, {20.0f, 0.0f, 0.2f}, {0.0f, 200.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    s->m_firstPlacePosition = d->GetCar()->GetPosition() - mlVector3D(c.out, 0.0f, 0.0f);
    SetSpeed(d, c.speed);
    d->m_accelerator = 0.9f;
    d->m_brake = 0.3f;
    away->Update();
    EXPECT_FLOAT_EQ(d->m_accelerator, c.accel);
    EXPECT_EQ(d->m_brake, 0.0f);
  }
  away->m_nextState = nullptr;
  away->Update();  // the ring is racing line: back to racing
  EXPECT_EQ(Now(d), 0);
}

TEST_F(AiStateSpaceTest, TeamMatesShareTheBay) {
  reAiDriver* a = Car(0.0f);
  reAiDriver* mate = Car(1.0f);
  reAiDriver* player = Car(2.0f, reEntrant::Type_Player);
  m_world.mates[a->GetCar()] = mate->GetCar();
  m_world.mates[player->GetCar()] = mate->GetCar();
  for (reAiDriver* d : {a, mate, player}) S(d)->Reset(d, reAiStateSpace::ResetType_Race);
  ASSERT_EQ(S(a)->GetTeamMate(), mate);
  // The pit place 10 m on along the pit forward (+X): the car is in the box.
  for (reAiDriver* d : {a, player}) S(d)->m_firstPlacePosition = d->GetCar()->GetPosition() + mlVector3D(10.0f, 0.0f, 0.0f);
  struct Case {
    reAiDriver* car;
    int mateState;
    bool mateInGarage;
    int next;
  } cases[] = {{a, 9, false, 10}, {a, 0, false, 7}, {a, 9, true, 7}, {a, 5, false, 7}, {player, 9, false, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    Enter(c.car, 6);
    S(mate)->m_currentState = S(mate)->GetState(c.mateState);
    m_world.garage[mate->GetCar()] = c.mateInGarage;
    S(c.car)->GetState(6)->Update();
    EXPECT_EQ(Now(c.car), c.next);
  }
  // The player's car arriving sends the computer team mate out.
  m_world.garage[mate->GetCar()] = false;
  S(mate)->m_currentState = S(mate)->GetState(9);
  Enter(player, 7);
  S(player)->GetState(7)->Update();
  EXPECT_EQ(Now(mate), 10);
  // An AI car's arrival does not.
  S(mate)->m_currentState = S(mate)->GetState(9);
  Enter(a, 7);
  S(a)->GetState(7)->Update();
  EXPECT_EQ(Now(mate), 9);
}

TEST_F(AiStateSpaceTest, OnlyACarComingOffTheTrackTheWrongWayIsDisqualified) {
  reAiDriver* d = Car(0.0f);
  S(d)->Reset(d, reAiStateSpace::ResetType_Race);
  d->m_targetDirection = -aiStateUtility::CarForward(d->GetCar());  // facing against the line
  // Out of crash recovery, facing backwards: not disqualified.
  S(d)->m_currentState = S(d)->GetState(12);
  Enter(d, 6);
  EXPECT_FALSE(Status(d)->IsDisqualified());
  // Recovery that hands back to the pit-lane entry: not disqualified either.
  Enter(d, 5);
  S(d)->DoCarCrashHandling();
  ASSERT_EQ(Now(d), 12);
  Enter(d, 5);
  Enter(d, 6);
  EXPECT_FALSE(Status(d)->IsDisqualified());
  // Called in from racing, facing against the line: only a car going forwards
  // against it is driving the wrong way; one hit under braking for the lane
  // spins into it and stands, slides along or sideways, or skids backwards.
  const mlVector3D f = aiStateUtility::CarForward(d->GetCar());
  const mlVector3D left(-f.y, f.x, 0.0f);
  struct Case {
    const char* what;
    mlVector3D velocity;
    bool out;
  } cases[] = {
      {"standing", mlVector3D(), false},
      {"sliding tail first along the line", f * -15.0f, false},
      {"sliding sideways", left * 9.0f, false},
      {"spinning, against the line but not the way it faces", f * 4.0f + left * 8.0f, false},
      {"creeping forwards against the line", f * 1.5f, false},
      {"driving forwards against the line", f * 10.0f, true},
      {"driving against the line, a little sideways", f * 10.0f + left * 3.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status(d)->m_disqualifications.clear();
    d->m_targetDirection = -f;
    d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(c.velocity);
    Enter(d, 0);
    Enter(d, 5);
    Enter(d, 6);
    EXPECT_EQ(Status(d)->IsDisqualified(), c.out);
  }
  // Driving along the line, the way it faces: never.
  Status(d)->m_disqualifications.clear();
  d->m_targetDirection = f;
  SetSpeed(d, 10.0f);
  Enter(d, 0);
  Enter(d, 5);
  Enter(d, 6);
  EXPECT_FALSE(Status(d)->IsDisqualified());
}

TEST_F(AiStateSpaceTest, ParadeThrottleApproachAndTheWaitOnTheGrid) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  s->m_secondPlacePosition = d->GetCar()->GetPosition() + mlVector3D(0.0f, 60.0f, 0.0f);
  s->m_secondPlaceOrientation = mlQuaternion(mlAxis_Z, 1.5707964f);
  s->Reset(d, reAiStateSpace::ResetType_ParadeLap);
  ASSERT_EQ(Now(d), 11);
  EXPECT_EQ(d->m_speedMultiplier, 0.7f);
  auto* grid = static_cast<aiDriverStateDriveToGridPosition*>(s->GetState(11));
  grid->m_paradeThrottle = 0.3f;
  grid->Update();  // slow and not speeding up: open
  EXPECT_FLOAT_EQ(grid->m_paradeThrottle, 0.31f);
  EXPECT_FLOAT_EQ(d->m_accelerator, 0.31f);
  EXPECT_EQ(d->m_overrideSpeed, 20.0f);
  grid->m_paradeThrottle = 0.5f;
  grid->Update();
  EXPECT_FLOAT_EQ(grid->m_paradeThrottle, 0.5f);  // at most 0.5
  SetSpeed(d, 25.0f);
  grid->Update();  // fast and speeding up: close
  EXPECT_FLOAT_EQ(grid->m_paradeThrottle, 0.49f);
  SetSpeed(d, 0.0f);

  // The approach: the target runs ahead along the curve.
  const mlVector3D car = d->GetCar()->GetPosition();
  grid->m_phase = aiDriverStateDriveToGridPosition::Phase_Approach;
  grid->m_curve.Clear();
  const mlVector3D forward(0.0f, 1.0f, 0.0f);
  grid->m_curve.GetPoints().push_back(new reHermiteCurvePoint(car, forward * 5.0f));
  grid->m_curve.GetPoints().push_back(new reHermiteCurvePoint(s->m_secondPlacePosition - forward * 10.0f, forward * 10.0f));
  grid->m_curve.GetPoints().push_back(new reHermiteCurvePoint(s->m_secondPlacePosition, forward * 10.0f));
  grid->m_curveParameter = 0.0f;
  grid->Update();
  EXPECT_GT(grid->m_curveParameter, 0.0f);
  EXPECT_GT(d->m_targetPoint.y - car.y, 7.0f);
  EXPECT_LT(d->m_targetPoint.y - car.y, 9.0f);
  EXPECT_EQ(d->m_overrideSpeed, 15.0f);
  d->GetCar()->TeleportCar(s->m_secondPlacePosition + forward * 0.5f, s->m_secondPlaceOrientation);
  grid->m_curveParameter = 1.85f;
  grid->Update();  // near the end of the curve: creep, then in the grid box
  EXPECT_GE(grid->m_curveParameter, 1.8f);
  EXPECT_EQ(d->m_overrideSpeed, 2.0f);
  EXPECT_EQ(grid->m_phase, aiDriverStateDriveToGridPosition::Phase_Braking);
  EXPECT_FALSE(s->IsWaitingAtGridPosition());
  grid->Update();
  EXPECT_EQ(grid->m_phase, aiDriverStateDriveToGridPosition::Phase_Waiting);
  EXPECT_TRUE(s->IsWaitingAtGridPosition());
  EXPECT_EQ(d->m_overrideSpeed, 0.0f);
}

// Towards the grid place the approach slows steadily to the crawl, and the
// car brakes to a stop short of the place by its stopping distance, not once
// past it (it stopped 1.6-3 m beyond).
TEST_F(AiStateSpaceTest, TheApproachStopsTheCarOnItsGridPlace) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  const mlVector3D forward(0.0f, 1.0f, 0.0f);
  s->m_secondPlacePosition = d->GetCar()->GetPosition() + forward * 60.0f;
  s->m_secondPlaceOrientation = mlQuaternion(mlAxis_Z, 1.5707964f);
  s->Reset(d, reAiStateSpace::ResetType_ParadeLap);
  ASSERT_EQ(Now(d), 11);
  auto* grid = static_cast<aiDriverStateDriveToGridPosition*>(s->GetState(11));
  struct Case {
    float toGo, speed, override;
    bool braking;
  } cases[] = {{20.0f, 12.0f, 15.0f, false}, {4.0f, 6.0f, 6.0f, false}, {1.5f, 2.0f, 2.45f, false},
               {0.5f, 2.0f, 2.0f, true},     {0.5f, 6.0f, 2.0f, false}};
  for (const Case& c : cases) {
    const mlVector3D car = s->m_secondPlacePosition - forward * c.toGo;
    d->GetCar()->TeleportCar(car, s->m_secondPlaceOrientation);
    SetSpeed(d, c.speed);
    grid->m_phase = aiDriverStateDriveToGridPosition::Phase_Approach;
    grid->m_curve.Clear();
    grid->m_curve.GetPoints().push_back(new reHermiteCurvePoint(car - forward * 10.0f, forward * 5.0f));
    grid->m_curve.GetPoints().push_back(new reHermiteCurvePoint(s->m_secondPlacePosition - forward * 10.0f, forward * 10.0f));
    grid->m_curve.GetPoints().push_back(new reHermiteCurvePoint(s->m_secondPlacePosition, forward * 10.0f));
    grid->m_curveParameter = 0.0f;
    grid->Update();
    EXPECT_NEAR(d->m_overrideSpeed, c.override, 0.01f) << c.toGo << " m at " << c.speed;
    EXPECT_EQ(grid->m_phase == aiDriverStateDriveToGridPosition::Phase_Braking, c.braking) << c.toGo << " m at " << c.speed;
  }
}

TEST_F(AiStateSpaceTest, ReversingEndsOnARearHitMovingForwardOrLinedUpOutsideItsSphere) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  const mlQuaternion heading(mlAxis_Z, 1.5707964f);
  const mlVector3D start = d->GetCar()->GetPosition();
  struct Case {
    float back;        // metres moved back from where the recovery began
    float turn;        // heading change in radians
    float speed;       // forward speed
    float rear;        // a world contact behind the centre (0 none)
    bool done;
    float accel, brake;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.5f},     // aligned but still inside
      {0.0f, 0.0f, 0.0f, -2.0f, true, 0.0f, 0.0f},     // backed into a wall
      {0.0f, 0.0f, 2.5f, 0.0f, true, 0.0f, 0.0f},      // moving forwards
      {2.0f, 0.0f, -3.0f, 0.0f, true, 0.0f, 0.0f},     // out and aligned
      {2.0f, 3.1416f, -3.0f, 0.0f, true, 0.0f, 0.0f},  // out, facing backwards: aligned too
      {2.0f, 0.8f, -3.0f, 0.0f, false, 0.0f, 0.5f},    // out, 45 degrees off
      {2.0f, 0.8f, -21.0f, 0.0f, false, 0.0f, 0.0f},   // beyond 20 backwards: coast
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    d->GetCar()->TeleportCar(start, heading);
    d->GetCar()->GetPhysics()->m_collisionInfoCount = 0;
    s->Reset(d, reAiStateSpace::ResetType_Race);
    s->DoCarCrashHandling();
    ASSERT_EQ(Now(d), 12);
    d->GetCar()->TeleportCar(start - mlVector3D(0.0f, c.back, 0.0f), mlQuaternion(mlAxis_Z, 1.5707964f + c.turn));
    d->m_targetPoint = start + mlVector3D(0.0f, 30.0f, 0.0f);
    auto* reverse = static_cast<aiDriverStateReverseFromCrash*>(s->GetState(12));
    reverse->m_retarget = false;  // keep the target of the case
    SetSpeed(d, c.speed);
    if (c.rear != 0.0f) Contact(d, true, c.rear);
    d->m_accelerator = d->m_brake = 0.7f;
    reverse->Update();
    EXPECT_EQ(Now(d), c.done ? 0 : 12);
    if (!c.done) {
      EXPECT_EQ(d->m_accelerator, c.accel);
      EXPECT_EQ(d->m_brake, c.brake);
    }
  }
  // The pit-bay approach, the stop and the crew are never interrupted.
  for (int state : {7, 8, 9, 3, 1}) {
    Enter(d, state);
    s->DoCarCrashHandling();
    EXPECT_EQ(Now(d), state);
  }
}

// Backed into a wall and still at rest in a forward gear: the rear contact
// ends the recovery, and the scan, which counts any contact of a car that
// stands in gear as stuck, must not start it again on that contact before
// the car has had time to drive off; nor, for a car wedged front and back,
// on the contact ahead.
TEST_F(AiStateSpaceTest, ACarThatBacksIntoAWallDrivesOffBeforeTheScanLooksAgain) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  s->Reset(d, reAiStateSpace::ResetType_Race);
  d->GetCar()->GetPhysics()->m_engineState.m_gear = 1;
  SetSpeed(d, 0.0f);
  s->DoCarCrashHandling();
  ASSERT_EQ(Now(d), 12);
  Contact(d, true, -2.0f);
  int changes = 0;
  aiStateSpace::s_stateChanged = [](aiStateSpace*, int, int) { ++*g_stwChanges; };
  g_stwChanges = &changes;
  s->Update();
  EXPECT_EQ(Now(d), 0);
  EXPECT_EQ(changes, 1) << "12>0 only, not 12>0>12";
  for (int i = 1; i < aiStateSpace::c_recoveryGrace; ++i) s->Update();
  EXPECT_EQ(Now(d), 0);
  EXPECT_EQ(changes, 1);
  // Still standing against it after that: the scan is back.
  s->Update();
  EXPECT_EQ(Now(d), 12);
  // Backed away 2 m before the wall behind: a wall ahead still counts at once
  // after the ending update.
  d->GetCar()->TeleportCar(mlVector3D(c_radius, -2.0f, 0.5f), mlQuaternion(mlAxis_Z, 1.5707964f));
  Contact(d, true, -2.0f);
  s->Update();
  ASSERT_EQ(Now(d), 0);
  Contact(d, true, 2.0f);
  s->Update();
  EXPECT_EQ(Now(d), 12);
  // Wedged, a wall behind before it has moved: through the grace the wall
  // ahead does not start the recovery again, after it it does.
  Contact(d, true, -2.0f);
  s->Update();
  ASSERT_EQ(Now(d), 0);
  Contact(d, true, 2.0f);
  for (int i = 1; i < aiStateSpace::c_recoveryGrace; ++i) s->Update();
  EXPECT_EQ(Now(d), 0) << "wedged front and back, it first tries to drive off";
  s->Update();
  EXPECT_EQ(Now(d), 12);
  aiStateSpace::s_stateChanged = nullptr;
  g_stwChanges = nullptr;
}

// In the pit lane there is no race-line projection: the recovery aims at the
// pit lane beside the car, never at the world's origin.
TEST_F(AiStateSpaceTest, ARecoveryOffTheRacingLineAimsAtTheLineItMayUse) {
  reAiDriver* d = Car(0.5f);
  aiStateSpace* s = S(d);
  s->Reset(d, reAiStateSpace::ResetType_Race);
  d->m_racelineProjectionIndex = -1;  // as when only pit-lane entries project
  d->m_projectionPoint.SetZero();
  ASSERT_GT(d->m_projectionSet.GetCount(), 0);
  s->DoCarCrashHandling();
  ASSERT_EQ(Now(d), 12);
  EXPECT_LT((d->m_targetPoint - d->GetCar()->GetPosition()).Magnitude(), 5.0f);
}

TEST_F(AiStateSpaceTest, TheProjectionStateNeedsAStateToReturnTo) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  s->Reset(d, reAiStateSpace::ResetType_Race);
  auto* projected = static_cast<aiDriverStateDriveToProjectedPointAfterCrash*>(s->GetState(13));
  EXPECT_FATAL(projected->Update(), "no state to return to");
  projected->SetStateToReturnTo(s->GetState(0));
  Enter(d, 13);
  EXPECT_TRUE(s->IsHandlingCarCrash());
  d->m_targetPoint = d->GetCar()->GetPosition() + mlVector3D(0.0f, 3.0f, 0.0f);
  projected->Update();
  EXPECT_EQ(Now(d), 0);
}

// A car pushed off onto the pit-lane side of a wall, its racing-line target
// behind that wall: recovery sends it along the pit lane, and the racing
// state takes the pit lane until its line is the racing line again.
class AiPitSideTest : public AiStateSpaceTest {
 protected:
  AiPitSideTest() { m_pitRing = true; }
};

// A wall along x = 107 across the ring at angle 0, between the outer slow
// line (104) and the pit lane (112).
class AiPitWallDatabase : public plCollisionSceneDatabase {
 public:
  AiPitWallDatabase() { m_material = plCollisionScene::FindSceneMaterial("CollSceneHeightMap"); }
  bool HasRayTest() override { return true; }
  void TestRay(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end) override {
    const float a = start.x - 107.0f, b = end.x - 107.0f;
    if ((a > 0.0f) == (b > 0.0f) || a == b) return;
    const float f = a / (a - b);
    if (std::fabs(start.y + (end.y - start.y) * f) < 20.0f && f < result.m_fraction) result.m_fraction = f;
  }
};

TEST_F(AiPitSideTest, ACarStrandedBesideThePitLaneRejoinsAlongIt) {
  ASSERT_NE(plCollisionScene::FindSceneMaterial("CollSceneHeightMap"), nullptr);
  struct Case {
    bool wall;
    float outwards;
    bool byPitLane;
  } cases[] = {{true, 10.0f, true}, {false, 10.0f, false}, {true, 2.0f, false}};
  for (const Case& c : cases) {
    reAiDriver* d = Car(0.0f);
    aiStateSpace* s = S(d);
    s->Reset(d, reAiStateSpace::ResetType_Race);
    const float r = c_radius + c.outwards;
    d->GetCar()->TeleportCar(mlVector3D(r, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 1.5707964f));
    d->TeleportUpdate();
    AiPitWallDatabase wall;
    if (c.wall) plCollisionScene::RegisterDatabase(&wall);
    s->DoCarCrashHandling();
    if (c.wall) plCollisionScene::DeregisterDatabase(&wall);
    ASSERT_EQ(Now(d), 12);
    auto* racing = static_cast<aiDriverStateRacing*>(s->GetState(0));
    EXPECT_EQ(racing->m_byPitLane, c.byPitLane) << c.wall << " " << c.outwards;
    const float aim = c.byPitLane ? c_radius + c_pitRingOutwards : c.outwards > 6.0f ? c_radius + 4.0f : c_radius;
    EXPECT_NEAR(mlVector3D(d->m_targetPoint.x, d->m_targetPoint.y, 0.0f).Magnitude(), aim, 1.5f)
        << c.wall << " " << c.outwards;
    if (!c.byPitLane) continue;
    // Standing on the pit lane, the car aims along it, not at its own spot.
    EXPECT_GT(d->m_targetPoint.y, 10.0f);
    EXPECT_TRUE(racing->IsAnAllowedGraphKey(1));
    EXPECT_FALSE(racing->IsAnAllowedGraphKey(2)) << "not the slow line behind the wall";
    // Back on the racing line: the pit lane is closed to it again.
    d->GetCar()->TeleportCar(mlVector3D(c_radius, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 1.5707964f));
    Enter(d, 0);
    d->TeleportUpdate();
    racing->Update();
    EXPECT_FALSE(racing->m_byPitLane);
    EXPECT_FALSE(racing->IsAnAllowedGraphKey(1));
  }
}

// Past the pit entry's line but on the grass on the track's side of the
// lane's wall (slid in at the turn-in): the lane behind the wall can never be
// reached, so recovery sends the car back to the pit-lane entry. On the lane's
// own surface it keeps to the lane.
TEST_F(AiPitSideTest, ACarBesideThePitLanesWallGoesBackToThePitEntry) {
  const struct {
    int surface;
    int after;
  } cases[] = {{64, 5}, {2, 12}};
  for (const auto& c : cases) {
    reAiDriver* d = Car(0.0f);
    aiStateSpace* s = S(d);
    s->Reset(d, reAiStateSpace::ResetType_Race);
    d->GetCar()->TeleportCar(mlVector3D(c_radius + 5.0f, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 1.5707964f));
    Enter(d, 6);
    d->TeleportUpdate();
    reGetCarRaceStatus(d->GetCar())->m_inPitLane = true;
    for (int w = 0; w < 4; ++w) d->GetCar()->GetPhysics()->GetWheel(w)->m_surfaceType = c.surface;
    AiPitWallDatabase wall;
    plCollisionScene::RegisterDatabase(&wall);
    s->DoCarCrashHandling();
    plCollisionScene::DeregisterDatabase(&wall);
    EXPECT_EQ(Now(d), c.after) << c.surface;
    reGetCarRaceStatus(d->GetCar())->m_inPitLane = false;
  }
}

// The target set reaches the pit lane before the car: along it the car keeps
// to the pit lane's speed, not the racing line's.
TEST_F(AiPitSideTest, OnThePitLaneTheTargetSpeedIsThePitLanes) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  s->Reset(d, reAiStateSpace::ResetType_Race);
  d->GetCar()->TeleportCar(mlVector3D(c_radius + c_pitRingOutwards, 0.0f, 0.5f), mlQuaternion(mlAxis_Z, 1.5707964f));
  Enter(d, 6);
  d->TeleportUpdate();
  auto* bay = static_cast<aiDriverStateDrivingToEnterPitBay*>(s->GetState(6));
  bay->m_pitLaneSpeed = 15.0f;  // the ring has no pit-lane telemetry
  d->m_nearestLineIndex = 0;
  d->m_distanceToRaceline = 0.0f;
  d->m_telemetrySpeed = 60.0f;
  s->Update();
  ASSERT_EQ(Now(d), 6);
  EXPECT_FLOAT_EQ(d->GetCurrentTargetSpeed(), 15.0f);
  // The brake stays off along the lane, unless the car came in far too fast.
  struct Case {
    float speed, brake;
  } cases[] = {{16.0f, 0.0f}, {40.0f, 1.0f}};
  for (const Case& c : cases) {
    SetSpeed(d, c.speed);
    d->m_brake = 1.0f;
    s->Update();
    ASSERT_EQ(Now(d), 6);
    EXPECT_FLOAT_EQ(d->m_brake, c.brake) << c.speed;
  }
}

// Fallen through a gap in the ground, far below its line: no driving gets
// the car back up, so the recovery puts it on the line, facing along it.
TEST_F(AiStateSpaceTest, ACarFallenBelowTheGroundIsPutBackOnItsLine) {
  struct Case {
    float depth;
    bool putBack;
  } cases[] = {{8.0f, true}, {1.0f, false}};
  for (const Case& c : cases) {
    reAiDriver* d = Car(0.0f);
    aiStateSpace* s = S(d);
    s->Reset(d, reAiStateSpace::ResetType_Race);
    d->GetCar()->TeleportCar(mlVector3D(c_radius + 20.0f, 0.0f, -c.depth), mlQuaternion(mlAxis_Z, 3.1415927f));
    d->TeleportUpdate();
    s->DoCarCrashHandling();
    const mlVector3D at = d->GetCar()->GetPosition();
    EXPECT_EQ(Now(d), c.putBack ? 0 : 12) << c.depth;
    EXPECT_EQ(at.x < c_radius + 10.0f, c.putBack) << c.depth;
    if (!c.putBack) continue;
    EXPECT_NEAR(mlVector3D(at.x, at.y, 0.0f).Magnitude(), c_radius + 4.0f, 0.5f) << "on the nearest line it may use";
    EXPECT_GT(aiStateUtility::CarForward(d->GetCar()).y, 0.9f) << "facing along it";
  }
}

// A car that fell through a gap in the ground on its way into the bay is
// placed in the bay at rest, not left falling under it for ever.
TEST_F(AiStateSpaceTest, ACarFallingUnderItsBayIsStoppedInIt) {
  reAiDriver* d = Car(0.0f);
  aiStateSpace* s = S(d);
  s->Reset(d, reAiStateSpace::ResetType_Race);
  s->m_firstPlacePosition = d->GetCar()->GetPosition() + mlVector3D(0.0f, 30.0f, 0.0f);
  s->m_firstPlaceOrientation = mlQuaternion(mlAxis_Z, 1.5707964f);
  struct Case {
    float below;
    int after;
  } cases[] = {{8.0f, 9}, {0.0f, 8}};
  for (const Case& c : cases) {
    Enter(d, 8);
    d->GetCar()->TeleportCar(s->m_firstPlacePosition - mlVector3D(0.0f, 0.0f, c.below), s->m_firstPlaceOrientation);
    d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(mlVector3D(0.0f, 0.0f, -15.0f));
    s->GetState(8)->Update();
    EXPECT_EQ(Now(d), c.after) << c.below << " m below";
    if (c.after == 9) {
      EXPECT_NEAR(d->GetCar()->GetPosition().z, s->m_firstPlacePosition.z, 0.5f);
    }
    s->SetCurrentState(s->GetState(0));
  }
}
