// The race making its entrants' cars: the set-up each entrant type takes,
// the team's tuning, ghosts, the two-car model limit and the registration
// of each car with the race.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "game/race/CO_Race.h"
#include "metagame/MG_CarModelData.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Team.h"
#include "race/CO_CarEventManager.h"
#include "race/RE_CarControllers.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "ai/RE_AiStateSpace.h"
#include "metagame/MG_Track.h"
#include "tests/ai/driver/driver_fixture.h"
#include "tests/car/car_physics_fixture.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// Builds cars for a race from meta-game entrants and checks what each car was given: set-up,
// physics mode, controller, race status and AI driver. A small meta-game holds the entrants, and
// the race turns them into cars by index, so the order in which they are added matters. The
// workshop and controller managers must exist before the race adds an entrant, and must outlive
// the cars that point into them. One fixture covers the making of cars, and a second adds a track
// and the driver manager. Both save the globals they replace and put them back last.
class Game : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_Quick; }
  void LoadRaces() override {}
  bool ArchivePlayerLapTimes() const override { return archive; }
  bool archive = false;
};


class RaceEntrantTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    // Captured before the lines below replace the meta-game instance and the ID list, and before a
    // test makes a workshop manager.
    m_restore(mgMetaGame::s_instance)(reEntrant::s_idList)(
        reCarPhysicsWorkshopManager::s_instance);
    // The ID range is set to match the entrant limit, and before the first entrant asks for an ID.
    reEntrant::SetMaxID(22);
    meta.SetEntrantLimit(22);
    mgMetaGame::s_instance = &meta;
    m_manager->Startup(4, true);
  }
  // The cars let go of their controllers and set-ups as they go.
  void TearDown() override {
    m_manager->Shutdown();
    controllers.reset();
    workshops.reset();
    // Comes after the managers are gone, so that whatever their destructors do to the globals is
    // overwritten by the saved values.
    m_restore.Now();
    CarPhysicsTest::TearDown();
  }
  // An entrant of the type driving the model; player port 1.
  mgEntrant* Add(reEntrant::Type type, mgCarModelData* model, mgTeam* team = nullptr) {
    // A local entrant is filled in and handed over. The pointer returned is to the one the
    // meta-game keeps, found as the last in its list. The model and team are passed by pointer and
    // must live as long as the race uses them.
    mgEntrant e;
    e.SetType(type);
    if (type == reEntrant::Type_Player) e.SetInputPortID(1);
    e.SetCarModelData(model);
    e.SetTeam(team);
    meta.AddEntrant(e);
    return meta.GetEntrant(meta.GetEntrantCount() - 1);
  }
  static mgCarModelData Model(const char* file) {
    mgCarModelData m;
    m.SetFile(file, "Teams/T00");
    return m;
  }

  Game meta;
  std::unique_ptr<reCarPhysicsWorkshopManager> workshops;
  std::unique_ptr<reCarControllerManager> controllers;
  z8Restore m_restore;
};

TEST_F(RaceEntrantTest, EachTypeTakesItsSetUpAndIsRegisteredWithTheRace) {
  workshops.reset(new reCarPhysicsWorkshopManager(3, 3));
  controllers.reset(new reCarControllerManager(1, 0, 3, false, 1));
  mgCarModelData a = Model("alpha1"), b = Model("beta1"), c = Model("gamma1");
  mgTeam team;
  // Set well apart on either side of the middle, so that swapping engine and aerodynamics would
  // show in the multipliers checked below.
  team.GetDevelopmentStatus().SetInitialValue(0, 106.0f);  // engine
  team.GetDevelopmentStatus().SetInitialValue(2, 94.0f);   // aerodynamics
  meta.AddMetaRace(mgRace(mgRace::Type_QuickRace));
  Add(reEntrant::Type_Player, &a);
  Add(reEntrant::Type_AI, &b, &team);
  Add(reEntrant::Type_Ghost, &c);
  // Three different handlings, so each car's file name reveals which set-up it really read. Note
  // the indices: a set-up is found by the entrant's index, not by counting entrants of one type.
  workshops->GetPlayerWorkshop(0)->m_handling = 1;
  workshops->GetAIWorkshop(1)->m_handling = 3;
  workshops->GetPlayerWorkshop(2)->m_handling = 2;
  // Switched on so that the check after the race is made proves the quick race switched it off.
  workshops->GetPlayerWorkshop(0)->m_storeInPreset = true;
  coRace race;
  for (int32_t i = 0; i < 3; ++i) race.AddEntrant(i);

  ASSERT_EQ(3, race.GetNumCars());
  // Each set-up's own handling names its file.
  EXPECT_EQ("z8int", race.GetCar(0)->GetHandlingName());
  EXPECT_EQ("z8AI", race.GetCar(1)->GetHandlingName());
  EXPECT_EQ("z8exp", race.GetCar(2)->GetHandlingName());
  // What each car must have been given. The ghost is the mixed case: it takes a player set-up and
  // player physics, but a ghost controller.
  struct Row {
    reCarPhysicsWorkshop* setup;
    reCar::PhysicsMode mode;
    reCarController* controller;
  } rows[3] = {
      {workshops->GetPlayerWorkshop(0), reCar::PhysicsMode_Player, controllers->GetPlayerCarController(0)},
      {workshops->GetAIWorkshop(1), reCar::PhysicsMode_AI, controllers->GetAiCarController(1)},
      {workshops->GetPlayerWorkshop(2), reCar::PhysicsMode_Player, controllers->GetGhostCarController(0, 0)},
  };
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    reCar* car = race.GetCar(i);
    // Stops the test before the lines below follow a null pointer.
    ASSERT_NE(nullptr, car);
    EXPECT_EQ(rows[i].setup, car->GetPhysics()->m_workshop);
    EXPECT_EQ(rows[i].mode, car->GetPhysicsMode());
    EXPECT_EQ(rows[i].controller, car->GetController());
    // The links are checked in both directions: from entrant to car, from car to its status, and
    // from car back to its entrant.
    EXPECT_EQ(car, meta.GetEntrant(i)->GetCar());
    EXPECT_EQ(&race.GetCarRaceStatus(i), coGetCarRaceStatus(car));
    EXPECT_EQ(meta.GetEntrant(i), race.GetEntrant(car));
  }
  EXPECT_EQ(3, race.GetStandings()->GetCount());
  EXPECT_FALSE(workshops->GetPlayerWorkshop(0)->m_storeInPreset) << "a quick race starts from the handling's defaults";
  // The team's development: engine and brakes from the engine, wings from
  // the aerodynamics, grip always half.
  const reCarPhysicsWorkshop& ai = *workshops->GetAIWorkshop(1);
  // An engine value of 106 becomes 0.8 and an aerodynamics value of 94 becomes 0.2, which fits
  // (value - 90) / 20.
  EXPECT_NEAR(0.8f, ai.engineTorqueMultiplier.level, 1e-5f);
  EXPECT_NEAR(0.8f, ai.brakeDeaccelMultiplier.level, 1e-5f);
  EXPECT_NEAR(0.2f, ai.wingLiftDragRatioMultiplier.level, 1e-5f);
  EXPECT_NEAR(0.5f, ai.gripMultiplier.level, 1e-5f);
  // A ghost is a ghost car: out of the slip-stream ring.
  EXPECT_EQ(2, m_manager->GetSlipStreamCount());
}

TEST_F(RaceEntrantTest, AnotherRaceTypeKeepsThePlayersStoredSetUpAndArchivesItsLaps) {
  workshops.reset(new reCarPhysicsWorkshopManager(1, 1));
  controllers.reset(new reCarControllerManager(1, 0, 1, false, 0));
  mgCarModelData a = Model("alpha1");
  // The race type is what differs from the quick race above, and here the stored set-up flag must
  // stay on.
  meta.AddMetaRace(mgRace(mgRace::Type_RaceWeekend));
  // Turned on before the entrant is added, so it is in force whenever the race asks.
  meta.archive = true;
  Add(reEntrant::Type_Player, &a);
  coRace race;
  race.AddEntrant(0);
  EXPECT_TRUE(workshops->GetPlayerWorkshop(0)->m_storeInPreset);
  coCarRaceStatus& status = race.GetCarRaceStatus(0);
  status.SetArchivedLapTime(2, reTime(0, 0, 30, 0), reTime(0, 0, 30, 0), reTime(0, 1, 20, 0), true);
  EXPECT_EQ(1, status.GetArchivedLapTimeCount()) << "a player's laps are archived when the meta-game keeps them";
}

TEST_F(RaceEntrantTest, TwoCarsMayShareAModelTheSecondGhostSwitchesItsAndAThirdIsFatal) {
  workshops.reset(new reCarPhysicsWorkshopManager(2, 4));
  controllers.reset(new reCarControllerManager(1, 0, 4, false, 2));
  mgCarModelData a = Model("alpha1");
  meta.SetGhostControllersPerPlayer(2);
  meta.AddMetaRace(mgRace(mgRace::Type_TimeTrial));
  Add(reEntrant::Type_Player, &a);
  Add(reEntrant::Type_Ghost, &a);  // index 1: "alpha2"
  Add(reEntrant::Type_AI, &a);
  Add(reEntrant::Type_AI, &a);
  coRace race;
  // After these three, the player and the first AI car use alpha1 and the ghost uses alpha2. The
  // fourth entrant would be a third alpha1, which is over the limit of two.
  for (int32_t i = 0; i < 3; ++i) race.AddEntrant(i);
  // Capitals on purpose: the count is looked up without regard to case.
  EXPECT_EQ(2, race.GetCarModelCount("ALPHA1"));
  EXPECT_EQ(1, race.GetCarModelCount("alpha2"));
  EXPECT_FATAL(race.AddEntrant(3), "too many alpha1 car models");
}

// The race's drivers on the AI fixture's ring track.
class RaceDriverTest : public AiDriverTest {
 protected:
  void SetUp() override {
    AiDriverTest::SetUp();
    m_restore(mgMetaGame::s_instance)(reEntrant::s_idList)(
        reCarPhysicsWorkshopManager::s_instance);
    meta.SetEntrantLimit(22);
    mgMetaGame::s_instance = &meta;
    m_manager->Startup(4, true);
    ring.SetAbbreviation("RING");
    mgRace quick(mgRace::Type_QuickRace);
    // The track is set before the race is added, since the meta-game keeps its own race and later
    // changes to this local one would not reach it.
    quick.SetTrack(&ring);
    // The current race must point at the one stored in the meta-game. The local one is gone when
    // SetUp returns.
    meta.SetCurrentMetaRace(&meta.AddMetaRace(quick));
  }
  void TearDown() override {
    // The drivers point at the cars, so they are removed before the car manager shuts the cars
    // down.
    reAiDriverManager::ShutDown();
    m_manager->Shutdown();
    controllers.reset();
    workshops.reset();
    m_restore.Now();
    AiDriverTest::TearDown();
  }
  Game meta;
  mgTrack ring;
  std::unique_ptr<reCarPhysicsWorkshopManager> workshops;
  std::unique_ptr<reCarControllerManager> controllers;
  z8Restore m_restore;
};

TEST_F(RaceDriverTest, EveryEntrantGetsADriverFromItsTeamsFirstPitBox) {
  workshops.reset(new reCarPhysicsWorkshopManager(1, 2));
  controllers.reset(new reCarControllerManager(1, 0, 2, false, 0));
  mgCarModelData a, b;
  a.SetFile("alpha1", "Teams/T00");
  b.SetFile("beta1", "Teams/T01");
  mgTeam third;
  // Each team has two boxes, so index 3 begins at box 3 * 2 = 6.
  third.SetPitPositionIndex(3);
  mgEntrant player, ai;
  player.SetType(reEntrant::Type_Player);
  player.SetInputPortID(1);
  player.SetCarModelData(&a);
  ai.SetType(reEntrant::Type_AI);
  ai.SetCarModelData(&b);
  ai.SetTeam(&third);
  meta.AddEntrant(player);
  meta.AddEntrant(ai);
  coRace race;
  for (int32_t i = 0; i < 2; ++i) {
    // The car has to exist first, because the driver is made for the car of that entrant and
    // attached to it.
    race.AddEntrant(i);
    race.CreateAIDriverForEntrant(i);
  }
  const reCarPositioner& pits = *race.GetPitPositioner();
  // Box 6 is read below, so there must be at least seven.
  ASSERT_GT(pits.GetCount(), 6);
  ASSERT_GT((pits.GetPosition(6) - pits.GetPosition(0)).Magnitude(), 1.0f) << "the boxes must differ for the test";
  const int32_t boxes[2] = {0, 6};  // no team: box 0; pit index 3: box 6
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    reCar* car = race.GetCar(i);
    reAiDriver* driver = reAiDriverManager::GetInstance()->GetDriver(i);
    ASSERT_NE(nullptr, driver);
    // Driver and car must point at each other, and the AI controller of the same index must hold
    // the driver too, even for the player's car.
    EXPECT_EQ(car, driver->GetCar());
    EXPECT_EQ(driver, car->GetAiDriver());
    EXPECT_EQ(driver, controllers->GetAiCarController(i)->GetAiDriverInControl());
    // The driver's first-place position should be the pit box itself, so the difference is
    // compared with a small tolerance.
    const mlVector3D d = driver->GetStateSpace()->m_firstPlacePosition - pits.GetPosition(boxes[i]);
    EXPECT_LT(d.Magnitude(), 1e-4f);
  }
  // The player's car has its driver but keeps its pad until its type says AI.
  EXPECT_EQ(controllers->GetPlayerCarController(0), race.GetCar(0)->GetController());
}

}  // namespace
