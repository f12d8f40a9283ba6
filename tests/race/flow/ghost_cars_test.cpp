// The time trial's ghost over two race cars on flat ground: which laps it
// keeps, what the pits and replay sessions change, and the ghost retracing
// the kept lap exactly, frame for frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarController.h"
#include "car/RE_CarPhysics.h"
#include "car/car_physics_fixture.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "game/RE_Time.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_TimetrialGhostDatabase.h"
#include "metagame/MG_Track.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_Entrant.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/CO_GhostCars.h"
#include "shell/SH_GameConfig.h"
#include "z8_restore.h"

namespace {

// A controller that holds the last word set: its update does nothing, so nothing overwrites the
// word between Set and the car's update.
class Scripted : public reCarController {
 public:
  // The fixture holds the controller as a plain member, so it takes a reference of its own;
  // otherwise a car letting go could drop the count to zero.
  Scripted() { AddReference(); }
  void Update() override {}
  void PutLinkControllerMessage(unsigned char) override {}
  void OnLinkControllerMessage() override {}
  void UseLatestControllerInputs() override {}
  void Set(uint32_t word) { m_packed = word; }
};

class Ghost : public reGhostCarController {
 public:
  Ghost() { AddReference(); }
};

class TrialGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_TimeTrial; }
  // Empty, so the race the test adds is the one in the game.
  void LoadRaces() override {}
};

// Depends on the frame number alone. The byte at bits 16 to 23 changes every 30 frames in a cycle
// of 90, and one frame in 70 brakes instead of accelerating. Frame 50 gives 0xB0 with the brake,
// frame 51 gives 0xB0 with the accelerator. As 90 and 70 differ, a second lap of 120 frames gets
// other input than the first.
uint32_t DriveWord(int f) {
  uint32_t word = reCarInput_Accelerate;
  word |= uint32_t(f % 90 < 30 ? 0x7F : f % 90 < 60 ? 0xB0 : 0x50) << 16;
  if (f % 70 == 50) word = (word & ~uint32_t(reCarInput_Accelerate)) | reCarInput_Brake;
  return word;
}

struct Pose {
  mlVector3D at;
  mlQuaternion q;
  // Compares bytes, so the smallest rounding difference fails, and so would 0 against -0. The
  // members must leave no padding between them.
  bool operator==(const Pose& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

class GhostCarsTest : public CarPhysicsTest {
 protected:
  static GhostCarsTest* s_current;

  void SetUp() override {
    CarPhysicsTest::SetUp();
    // The globals are handed over before any of them is replaced below.
    m_restore(coGhostCarManager::s_instance)(mgMetaGame::s_instance)(reSimulationTime::s_instance);
    m_restore(mgTimetrialGhostDatabase::s_instance)(reEntrant::s_idList);
    coRaceControlHooks::Reset();
    s_current = this;
    // The same step as in Frame, so 50 frames make one second.
    m_clock.SetTickDuration(0.02f);
    reSimulationTime::s_instance = &m_clock;
    for (int i = 0; i < 2; ++i) {
      m_setups.emplace_back(new reCarPhysicsWorkshop());
      m_setups.back()->CreatePlayerHandlingSettings();
      m_setups.back()->SetToDefaultCarHandling(1);
      PrepareWorkshop(m_setups.back().get());
      m_race.emplace_back(new reCar());
      const zorString ai = "z8AI";
      // The ghost is made with another handling: it drives with the lap's.
      m_race.back()->Initialise(i == 0 ? "z8int" : "z8beg", "car", "Teams/T00", reCar::DriveMode_Normal,
                                reCar::PhysicsMode_Player, &ai, true, m_setups.back().get());
      // The ghost drives over the player's own path, and a contact would push both cars off the
      // poses being compared.
      m_race.back()->SetCarCarCollisions(false);
      m_race.back()->m_raceStatus = &m_status[i];
      // The cars start 60 m apart, so the ghost can match the player's poses only by being moved
      // to where the lap began.
      m_race.back()->TeleportCar(mlVector3D(0.0f, 60.0f * float(i), 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
      m_entrants[i].SetType(i == 0 ? reEntrant::Type_Player : reEntrant::Type_Ghost);
      m_entrants[i].SetCar(m_race.back().get());
    }
    // The ghost car gets no controller here; it receives m_ghost when the manager asks for that
    // type through the hook below.
    m_race[0]->SetController(&m_player);
    coRaceControlHooks::s_getEntrant = [](const reCar* car) -> reEntrant* {
      for (int i = 0; i < 2; ++i)
        if (s_current->m_race[size_t(i)].get() == car) return &s_current->m_entrants[i];
      return nullptr;
    };
    coRaceControlHooks::s_setControllerType = [](reCar* car, int32_t type) {
      s_current->m_controllerAsked.push_back(type);
      if (type == reEntrant::Type_Ghost) car->SetController(&s_current->m_ghost);
    };
    coRaceControlHooks::s_isReplaying = [] { return s_current->m_replaying; };
    m_manager.reset(new coGhostCarManager(&m_raceReplay, false));
    m_manager->Add(m_race[1].get(), nullptr, nullptr);
  }
  void TearDown() override {
    // The manager was given pointers to the ghost car and the race's replay, so it goes first.
    m_manager.reset();
    for (auto& c : m_race) {
      // Controllers and statuses are members of the fixture, so the cars are detached from them
      // before being destroyed.
      c->SetController(nullptr);
      c->m_raceStatus = nullptr;
    }
    m_race.clear();
    // Each car was initialised with a pointer to its workshop, so the workshops go after the cars.
    m_setups.clear();
    coRaceControlHooks::Reset();
    // Some of these globals point at members of the fixture, so they are put back before it is
    // destroyed.
    m_restore.Now();
    CarPhysicsTest::TearDown();
  }
  // A lap line: the observer's times for the player, then the manager.
  void Lap(float lapTime, bool best, bool legal = true, int32_t flags = coGhostCarManager::Lap_Activate) {
    reCarRaceStatus& r = m_status[0];
    // An illegal lap changes the flag alone: last lap, best lap and best splits keep their values,
    // whatever time is passed.
    r.m_lastLapLegal = legal;
    if (legal) r.m_lastLap = reTime(lapTime);
    if (best && legal) {
      r.m_bestLap = reTime(lapTime);
      // Splits are even tenths of the lap: for 1.6 s they are 0.16, 0.32, 0.48 and so on. The
      // ghost record test repeats this expression, which lets it compare exactly.
      for (int i = 0; i < reCarRaceStatus::c_splits; ++i) r.m_bestLapSplitTimes[i] = reTime(lapTime * float(i + 1) / 10.0f);
    }
    for (reTime& t : r.m_splitTimes) t = reTime();
    m_manager->RegisterLap(m_race[0].get(), flags);
  }
  // One race frame in the race's order; the poses after it.
  void Frame() {
    // The input is set before recording, so the recorder and the car see the same word in this
    // frame.
    m_player.Set(DriveWord(m_frame));
    m_raceReplay.Record();
    // Playback comes before the cars update, so that the ghost drives this very frame from its
    // replay. A step later and it would trail by one frame.
    m_manager->GetGhostReplay()->Playback();
    for (auto& c : m_race) c->Update(0.02f);
    m_collision->Update(0.02f);
    for (auto& c : m_race) c->PostCollisionUpdate();
    // After the collision step, when the cars have their final state for this frame.
    m_raceReplay.UpdateCustomData();
    m_manager->GetGhostReplay()->UpdateCustomData();
    m_clock.Tick(0.02f);
    for (int i = 0; i < 2; ++i) {
      const plPhysicsKinematicParticle* p = m_race[size_t(i)]->GetPhysics()->GetParticle();
      // One pose per car and frame, hidden or not, so an index into either list is a frame number.
      m_poses[i].push_back(Pose{p->GetPosition(), p->GetOrientation()});
    }
    ++m_frame;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Needs both: a visible car whose replay has ended is not a shown ghost, nor is a running replay
  // with its car disabled.
  bool GhostShown() const { return m_race[1]->GetDriveMode() == reCar::DriveMode_Normal && m_ghostPlaying(); }
  bool m_ghostPlaying() const { return m_manager->GetGhostReplay()->IsPlaying(); }

  z8Restore m_restore;
  reSimulationTime m_clock;
  std::vector<std::unique_ptr<reCarPhysicsWorkshop>> m_setups;
  std::vector<std::unique_ptr<reCar>> m_race;
  reCarRaceStatus m_status[2];
  reEntrant m_entrants[2];
  Scripted m_player;
  Ghost m_ghost;
  reReplayManager m_raceReplay{131072, false};
  std::unique_ptr<coGhostCarManager> m_manager;
  std::vector<Pose> m_poses[2];
  std::vector<int32_t> m_controllerAsked;
  bool m_replaying = false;
  int m_frame = 0;
};
GhostCarsTest* GhostCarsTest::s_current = nullptr;

TEST_F(GhostCarsTest, TheFirstValidLapIsShownOnTheNextLapRetracingItExactly) {
  EXPECT_EQ(m_race[1]->GetDriveMode(), reCar::DriveMode_Disabled) << "added hidden";
  Frames(5);
  Lap(0.0f, false);  // the start line: no lap yet, recording starts
  EXPECT_TRUE(m_raceReplay.IsRecording());
  EXPECT_FALSE(m_ghostPlaying());
  // Five frames have run, so lap 1 covers frames 5 to 124. The ghost starts at frame 125, and its
  // pose there must equal the player's at frame 5.
  const int lapStart = m_frame;
  // 120 frames of 0.02 s make the 2.4 s given to Lap.
  Frames(120);
  Lap(2.4f, true);
  ASSERT_TRUE(m_manager->GetGhostReplay()->CanPlayback()) << "the first valid lap is kept";
  EXPECT_TRUE(GhostShown());
  EXPECT_EQ(m_race[1]->GetHandlingName(), "z8int") << "the ghost drives with the lap's handling";
  EXPECT_TRUE(m_raceReplay.IsRecording()) << "the next lap is recorded";
  ASSERT_EQ(m_controllerAsked, std::vector<int32_t>{reEntrant::Type_Ghost});
  // The line the ghost starts on is no end of its lap.
  m_manager->RegisterLap(m_race[1].get(), coGhostCarManager::Lap_Activate);
  // No time has gone since the ghost started, so this crossing must not hide it.
  EXPECT_TRUE(GhostShown());
  const int ghostStart = m_frame;
  Frames(120);
  for (int k = 0; k < 120; ++k)
    ASSERT_TRUE(m_poses[1][size_t(ghostStart + k)] == m_poses[0][size_t(lapStart + k)])
        << "the ghost leaves the player's lap-1 line at frame " << k;
  // Its lap over, the ghost replay ends; the ghost's own line crossing
  // hides it once a second has gone since it started.
  Frame();
  // The 121st frame after the start finds nothing left to play. By now 2.42 s have gone, past the
  // one second from which a crossing counts as the ghost's own finish.
  EXPECT_FALSE(m_ghostPlaying());
  m_manager->RegisterLap(m_race[1].get(), coGhostCarManager::Lap_Activate);
  EXPECT_EQ(m_race[1]->GetDriveMode(), reCar::DriveMode_Disabled);
}

TEST_F(GhostCarsTest, ASlowerLapIsCommittedButKeepsTheGhost) {
  Lap(0.0f, false);
  Frames(100);
  Lap(2.0f, true);
  ASSERT_TRUE(m_manager->GetGhostReplay()->CanPlayback());
  // A copy of the bytes, as the buffer itself may be written again by the next line.
  const std::vector<uint8_t> kept(m_manager->GetGhostReplay()->GetBuffer(),
                                  m_manager->GetGhostReplay()->GetBuffer() + m_manager->GetGhostReplay()->GetCommittedLength());
  Frames(110);
  Lap(2.2f, false);
  EXPECT_GT(m_raceReplay.GetCommittedLength(), 0);
  // 110 recorded frames against 100 give another length, which shows that the race's replay holds
  // the new lap while the ghost's holds the old.
  EXPECT_NE(m_raceReplay.GetCommittedLength(), int(kept.size())) << "the slower lap is committed";
  const std::vector<uint8_t> now(m_manager->GetGhostReplay()->GetBuffer(),
                                 m_manager->GetGhostReplay()->GetBuffer() + m_manager->GetGhostReplay()->GetCommittedLength());
  EXPECT_EQ(now, kept) << "the ghost is still the best lap";
  EXPECT_TRUE(GhostShown()) << "and replays it again";
  // An illegal lap, fast or not, is never kept.
  Frames(50);
  // With legal false the 0.5 s is not written to the status, so the manager has just the flag to
  // go by.
  Lap(0.5f, true, false);
  const std::vector<uint8_t> after(m_manager->GetGhostReplay()->GetBuffer(),
                                   m_manager->GetGhostReplay()->GetBuffer() + m_manager->GetGhostReplay()->GetCommittedLength());
  EXPECT_EQ(after, kept);
}

TEST_F(GhostCarsTest, PitsAndReplaySessionsKeepNoGhostAndRecordNothing) {
  struct Case {
    const char* what;
    int32_t flags;
    bool replaying;
    bool inPitLane;
    // Expected after the second line: whether the race replay's committed length changed, and
    // whether the ghost has a lap to play.
    bool committed, kept;
  } cases[] = {
      {"pit entry, flags 12", 12, false, false, true, false},
      {"a replay session", 1, true, false, false, false},
      {"a lap ending in the pit lane", 1, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new manager for each case, so that a ghost kept in one case cannot pass for the next
    // one's.
    m_manager.reset(new coGhostCarManager(&m_raceReplay, false));
    m_manager->Add(m_race[1].get(), nullptr, nullptr);
    m_status[0] = reCarRaceStatus();
    m_raceReplay.StopRecording();
    // Off for the first line, which has to start a recording; the case's own value is set just
    // before the second.
    m_replaying = false;
    Lap(0.0f, false);
    ASSERT_TRUE(m_raceReplay.IsRecording());
    Frames(60);
    m_replaying = c.replaying;
    m_status[0].m_inPitLane = c.inPitLane;
    // Read before the lap line, as a commit is recognised by a change of this length.
    const int committed = m_raceReplay.GetCommittedLength();
    Lap(1.2f, true, true, c.flags);
    EXPECT_FALSE(m_raceReplay.IsRecording()) << "no new recording";
    EXPECT_EQ(m_manager->GetGhostReplay()->CanPlayback(), c.kept);
    EXPECT_EQ(m_raceReplay.GetCommittedLength() != committed, c.committed);
    EXPECT_EQ(m_manager->IsLapInvalid(), c.inPitLane);
    EXPECT_EQ(GhostShown(), c.kept) << "a kept lap is shown at once";
  }
  // Leaving the pits spoils the lap through race control's hook; a new
  // recording clears it.
  coRaceControlHooks::SetGhostLapSpoiled(true);
  EXPECT_TRUE(coRaceControlHooks::GhostLapSpoiled());
  // The last case ended in the pit lane, where no recording starts, and a recording is what clears
  // the spoiled mark.
  m_status[0].m_inPitLane = false;
  m_replaying = false;
  // Flags of 0 leave out Lap_Activate: the recording starts without it.
  Lap(0.0f, false, true, 0);
  EXPECT_FALSE(coRaceControlHooks::GhostLapSpoiled());
}

TEST_F(GhostCarsTest, ActivateWithNoGhostChangesNothing) {
  const Pose before{m_race[1]->GetPhysics()->GetParticle()->GetPosition(),
                    m_race[1]->GetPhysics()->GetParticle()->GetOrientation()};
  // With no lap kept there is nothing to show, so the car must stay hidden, get no controller and
  // keep its first handling instead of the player's.
  EXPECT_EQ(m_manager->Activate(), nullptr);
  EXPECT_EQ(m_race[1]->GetDriveMode(), reCar::DriveMode_Disabled);
  EXPECT_TRUE(m_controllerAsked.empty());
  EXPECT_EQ(m_race[1]->GetHandlingName(), "z8beg");
  EXPECT_TRUE((Pose{m_race[1]->GetPhysics()->GetParticle()->GetPosition(),
                    m_race[1]->GetPhysics()->GetParticle()->GetOrientation()} == before));
}

TEST_F(GhostCarsTest, ANewBestLapUpdatesTheTracksGhostRecord) {
  mgTimetrialGhostDatabase ghosts(18);
  mgTimetrialGhostDatabase::s_instance = &ghosts;
  TrialGame game;
  mgTrack track;
  track.SetID(5);
  // A reference into the database, so the checks below read the record after the lap has updated
  // it.
  const mgTimetrialGhostData& record = *ghosts.GetGhostData(5);
  mgRace race(mgRace::Type_TimeTrial);
  race.SetTrack(&track);
  game.AddMetaRace(race);
  game.SetCurrentMetaRace(0);
  // The entrant limit comes from the game configuration: none here.
  m_restore(shGameConfig::s_instance);
  shGameConfig::s_instance = nullptr;
  reEntrant::SetMaxID(22);
  game.SetEntrantLimit(22);
  mgEntrant player;
  player.SetType(reEntrant::Type_Player);
  player.SetInputPortID(1);
  ASSERT_TRUE(game.AddEntrant(player));
  mgEntrant ghost;
  ghost.SetType(reEntrant::Type_Ghost);
  ASSERT_TRUE(game.AddEntrant(ghost));
  // The ghost was added second, so it is entrant 1. It is fetched from the game, and tied to the
  // same car the manager was given.
  game.GetEntrant(1)->SetCar(m_race[1].get());
  // Installed once the game has its race, track and entrants, and before the first lap line.
  mgMetaGame::s_instance = &game;
  Lap(0.0f, false);
  Frames(80);
  Lap(1.6f, true);
  // Just the record of track 5, the race's track, may be marked new.
  for (int32_t id = 0; id < ghosts.GetRecordCount(); ++id)
    if (id != 5) EXPECT_FALSE(ghosts.GetGhostData(id)->m_newGhost) << "track " << id;
  EXPECT_TRUE(record.m_newGhost);
  EXPECT_EQ(record.m_lapTime, reTime(1.6f));
  EXPECT_EQ(record.m_weatherType, game.GetWeatherType());
  EXPECT_EQ(record.GetEntrant().GetType(), reEntrant::Type_Ghost);
  for (int i = 0; i < mgTimetrialGhostData::c_splits; ++i) {
    EXPECT_EQ(record.GetSplitTime(i), reTime(1.6f * float(i + 1) / 10.0f)) << "split " << i;
    // The record's splits must also reach the ghost car's own status, which Lap does not write; it
    // fills in the player's.
    EXPECT_EQ(m_status[1].m_bestLapSplitTimes[i], record.GetSplitTime(i)) << "the ghost car's split " << i;
  }
  // The game is a local of this test, so the global must not point at it once the test returns.
  mgMetaGame::s_instance = nullptr;
}

}  // namespace
