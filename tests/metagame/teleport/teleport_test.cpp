// Teleporting a race car: the car placed, its AI driver told, its lap
// counting flag and pace set.
#include <memory>
#include <vector>

#include "car/RE_Car.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_RaceHooks.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Utilities.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarRaceLinks.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_TrackSector.h"

#include "car/RE_CarPhysics.h"
#include "car/car_physics_fixture.h"
#include "collision/PL_PhysicsKinematicParticle.h"

namespace {

// Records where the car stood each time the AI was told of a teleport.
class MgDriverDouble : public reCarAiDriverLink {
 public:
  explicit MgDriverDouble(reCar* car) : m_car(car) {}
  float GetTargetSpeed() override { return 0.0f; }
  void SetTargetSpeed(float) override {}
  float GetExtraLookAhead() override { return 0.0f; }
  void SetExtraLookAhead(float) override {}
  int GetTelemetryIndex() override { return 0; }
  void SetTelemetryIndex(int) override {}
  // Samples the particle's position at the moment of the call, so the last entry shows whether the
  // car had already been moved when the driver was told. A call made before the placing would
  // leave the old position at the back of the list.
  void TeleportUpdate() override { m_told.push_back(m_car->GetPhysics()->GetParticle()->GetPosition()); }
  float GetSteeringOutput() override { return 0.0f; }
  float GetThrottleOutput() override { return 0.0f; }
  float GetBrakeOutput() override { return 0.0f; }
  bool GetGearUpFlag() override { return false; }
  bool GetGearDownFlag() override { return false; }
  reCar* m_car;
  std::vector<mlVector3D> m_told;
};

class MgTeleportTest : public CarPhysicsTest {
 protected:
  // The workshop has to be complete before the car is initialised from it, and the status is
  // attached last so the tests can read through m_status what a teleport does to the car's
  // checkpoint state.
  void SetUp() override {
    CarPhysicsTest::SetUp();
    mgRaceHooks::Reset();
    m_workshop.reset(new reCarPhysicsWorkshop());
    m_workshop->CreatePlayerHandlingSettings();
    m_workshop->SetToDefaultCarHandling(1);
    PrepareWorkshop(m_workshop.get());
    m_car.reset(new reCar());
    const zorString ai = "z8AI";
    m_car->Initialise("z8int", "car", "Teams/T00", reCar::DriveMode_Normal, reCar::PhysicsMode_Player, &ai, true,
                      m_workshop.get());
    coAttachCarRaceStatus(m_car.get(), &m_status);
  }
  // The driver double is a local of the test body and is gone by now, so the car's pointer to it
  // is cleared before the car is destroyed. The car goes before the workshop it was initialised
  // with, and m_status, a member, outlives both.
  void TearDown() override {
    m_car->SetAiDriver(nullptr);
    m_car.reset();
    m_workshop.reset();
    mgRaceHooks::Reset();
    CarPhysicsTest::TearDown();
  }
  std::unique_ptr<reCarPhysicsWorkshop> m_workshop;
  std::unique_ptr<reCar> m_car;
  coCarRaceStatus m_status;
};

TEST_F(MgTeleportTest, PlacesTheCarThenTellsItsDriverAndSetsItsPace) {
  MgDriverDouble driver(m_car.get());
  m_car->SetAiDriver(&driver);
  m_car->GetPhysics()->SetRaceStartTimeWarp(0.5f);
  // The target starts at 0.5 so that the 1.0 expected later can only come from the teleport.
  m_car->GetPhysics()->m_timeWarpTarget = 0.5f;
  const mlVector3D to(40.0f, 10.0f, 0.5f);
  mgUtilities::TeleportCar(m_car.get(), to, mlQuaternionIdentity, true, 30.0f);
  ASSERT_FALSE(driver.m_told.empty());
  // Told once the car stands where it is left (after the rolling start).
  const mlVector3D at = m_car->GetPhysics()->GetParticle()->GetPosition();
  EXPECT_FLOAT_EQ(at.x, driver.m_told.back().x);
  EXPECT_FLOAT_EQ(at.y, driver.m_told.back().y);
  // The rolling start carries the car on in x, hence 4 m of slack there against 0.5 m in y; at 30
  // m/s, 4 m is about 0.13 s of travel.
  EXPECT_NEAR(40.0f, at.x, 4.0f);
  EXPECT_NEAR(10.0f, at.y, 0.5f);
  EXPECT_NEAR(30.0f, m_car->GetPhysics()->GetParticle()->GetSpeed(), 0.5f);  // the rolling start
  EXPECT_TRUE(m_status.m_checkpointStatus.m_lapCountingStarted);
  EXPECT_FLOAT_EQ(1.0f, m_car->GetPhysics()->m_timeWarpTarget);  // not an AI entrant's car
  // The double keeps adding to one list, so the count before the second teleport is kept. One more
  // entry is enough to show the driver was told again, however many calls a teleport makes.
  const size_t told = driver.m_told.size();
  mgUtilities::TeleportCar(m_car.get(), mlVector3D(0.0f, 0.0f, 0.5f), mlQuaternionIdentity, false, 0.0f);
  EXPECT_GT(driver.m_told.size(), told);
  EXPECT_FALSE(m_status.m_checkpointStatus.m_lapCountingStarted);
  EXPECT_NEAR(0.0f, m_car->GetPhysics()->GetParticle()->GetSpeed(), 0.01f);
  // A car without a driver is placed all the same.
  m_car->SetAiDriver(nullptr);
  mgUtilities::TeleportCar(m_car.get(), to, mlQuaternionIdentity, false, 0.0f);
  EXPECT_NEAR(40.0f, m_car->GetPhysics()->GetParticle()->GetPosition().x, 4.0f);
}

TEST_F(MgTeleportTest, APenaltySessionPutsTheCarInTheZoneItLandsIn) {
  // Ten sectors of 10 m along x; race lines in sectors 1 and 5.
  reTrackSectorManager sectors;
  // Sector k covers x from 10k to 10k + 10 and y from -5 to 30, with the distance before it equal
  // to x0. Sector 4, for example, runs from 40 to 50, so the car put at x = 45 lands in it.
  for (int k = 0; k < 10; ++k) {
    reTrackSector* sector = new reTrackSector();
    const float x0 = 10.0f * float(k);
    sector->m_vertices[0] = mlVector2D(x0, 30.0f);
    sector->m_vertices[1] = mlVector2D(x0 + 10.0f, 30.0f);
    sector->m_vertices[2] = mlVector2D(x0 + 10.0f, -5.0f);
    sector->m_vertices[3] = mlVector2D(x0, -5.0f);
    sector->CalculateNormals();
    sector->m_sectorDistance = 10.0f;
    sector->m_totalPriorSectorDistance = x0;
    sectors.AddTrackSector(sector);
  }
  // The race's links locate the car; the zone is left to the teleport.
  struct LinksLeavingZones : reRaceCarLinks {
    using reRaceCarLinks::reRaceCarLinks;
    // Emptied so that locating the car cannot set the zone as a side effect; a change of m_current
    // in this test then comes from the teleport's own penalty path.
    void CalculateZone(reCar&) override {}
  } links(&sectors);
  reCheckpointManager checkpoints;
  reCheckpoint* lines[2];
  // Line i stands at x = 15 + 40i, so at 15 and 55. Its ends are set before FindTrackSector, which
  // needs them to find the sector.
  for (int i = 0; i < 2; ++i) {
    lines[i] = new reCheckpoint();
    lines[i]->m_start = mlVector3D(15.0f + 40.0f * float(i), -4.0f, 0.0f);
    lines[i]->m_end = mlVector3D(15.0f + 40.0f * float(i), 4.0f, 0.0f);
    lines[i]->m_observerWord = 1;
    lines[i]->FindTrackSector();
    checkpoints.AddCheckpoint(lines[i], 0);
  }
  // Without a penalty the zone stays where it was; with one it is the
  // landing sector's.
  static bool s_penalty;
  s_penalty = false;
  // s_penalty is static because the hook is a plain function pointer, and a lambda that captured a
  // local could not convert to it.
  mgRaceHooks::s_hasTeleportPenalty = [] { return s_penalty; };
  m_status.m_checkpointStatus.m_current = nullptr;
  mgUtilities::TeleportCar(m_car.get(), mlVector3D(45.0f, 2.0f, 0.5f), mlQuaternionIdentity, false, 0.0f);
  // Without a sector found, the null zone below would prove nothing about the penalty.
  ASSERT_NE(nullptr, m_car->GetTrackSector());
  EXPECT_EQ(nullptr, m_status.m_checkpointStatus.m_current);
  s_penalty = true;
  mgUtilities::TeleportCar(m_car.get(), mlVector3D(45.0f, 2.0f, 0.5f), mlQuaternionIdentity, false, 0.0f);
  // x = 45 lies past the line at 15 and short of the one at 55, so the zone is lines[0]; x = 85 is
  // past both and gives lines[1].
  EXPECT_EQ(lines[0], m_status.m_checkpointStatus.m_current);
  mgUtilities::TeleportCar(m_car.get(), mlVector3D(85.0f, 2.0f, 0.5f), mlQuaternionIdentity, false, 0.0f);
  EXPECT_EQ(lines[1], m_status.m_checkpointStatus.m_current);
}

TEST_F(MgTeleportTest, AnAiEntrantsCarTakesItsTeamsPaceForTheSession) {
  // A quick race of one unrated team's AI car and a player, in qualifying.
  struct QuickRace : mgMetaGame {
    int32_t GetType() const override { return 1; }
    void LoadRaces() override {}
  };
  mgGameModeOptions options;
  mgGameModeOptions* const savedOptions = mgGameModeOptions::s_instance;
  mgGameModeOptions::s_instance = &options;
  int32_t (*const savedSession)() = coRaceControlHooks::s_getSessionID;
  static int32_t s_session;
  s_session = 10;
  coRaceControlHooks::s_getSessionID = [] { return s_session; };
  // The list is copied here and put back after the block, when the entrants made by this test are
  // gone, so no pointer to them stays behind for later tests.
  const std::vector<reEntrant*> savedIDs = reEntrant::s_idList;
  {
    QuickRace game;
    mgMetaGame::s_instance = &game;
    mgTeam team;
    mgRace race(mgRace::Type_QuickRace);
    mgRace::SetInstance(&race);
    ASSERT_TRUE(game.AddEntrant(mgEntrant(nullptr, &team, reEntrant::Type_AI, nullptr)));
    ASSERT_TRUE(game.AddEntrant(mgEntrant(nullptr, &team, zorString("P"), 1, nullptr)));
    // This entrant was added as Type_AI; giving it the fixture's car is what makes the teleport
    // treat that car as an AI entrant's. Session 10 gives a target of 0.965 and session 20 one of
    // 0.995.
    game.GetEntrant(0)->SetCar(m_car.get());
    mgUtilities::TeleportCar(m_car.get(), mlVector3D(0.0f, 0.0f, 0.5f), mlQuaternionIdentity, false, 0.0f);
    EXPECT_FLOAT_EQ(0.965f, m_car->GetPhysics()->m_timeWarpTarget);
    s_session = 20;
    mgUtilities::TeleportCar(m_car.get(), mlVector3D(0.0f, 0.0f, 0.5f), mlQuaternionIdentity, false, 0.0f);
    EXPECT_FLOAT_EQ(0.995f, m_car->GetPhysics()->m_timeWarpTarget);
    // The player's car keeps its own pace.
    game.GetEntrant(0)->SetCar(nullptr);
    game.GetEntrant(1)->SetCar(m_car.get());
    mgUtilities::TeleportCar(m_car.get(), mlVector3D(0.0f, 0.0f, 0.5f), mlQuaternionIdentity, false, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, m_car->GetPhysics()->m_timeWarpTarget);
    // The car outlives this block, so the entrant lets go of it, and the race and metagame
    // instances are cleared while those objects still exist.
    game.GetEntrant(1)->SetCar(nullptr);
    mgRace::UnsetInstance();
    mgMetaGame::s_instance = nullptr;
  }
  reEntrant::s_idList = savedIDs;
  coRaceControlHooks::s_getSessionID = savedSession;
  mgGameModeOptions::s_instance = savedOptions;
}

}  // namespace
