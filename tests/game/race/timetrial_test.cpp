// The time trial: its two sessions and rolling start, a ghost car manager
// for one player only, the custom places read from the track's file, and
// the stored ghost lap handed to the player's and the ghost's race status
// at the first session start only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "car/RE_Car.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_FileRepDisk.h"
#include "platform/hostfs/pf_hostfs.h"
#include "foundation/ML_Random.h"
#include "game/RE_Time.h"
#include "game/race/CO_TimetrialRace.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_TimetrialGhostDatabase.h"
#include "metagame/MG_Track.h"
#include "shell/SH_GameConfig.h"
#include "z8_restore.h"

namespace timetrialtest {

class Game : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_TimeTrial; }
  void LoadRaces() override {}
};

// The cars stay where they are: the placement itself is the race's own test.
class Race : public coTimetrialRace {
 public:
  int placements = 0;
  void PlaceAllCarsOnCustom() override { ++placements; }
  void PlaceAllCarsOnGrid() override { ++placements; }
};


class Timetrial : public testing::Test {
 protected:
  Timetrial() {
    m_restore(mgMetaGame::s_instance)(reEntrant::s_idList)(mgTimetrialGhostDatabase::s_instance);
    m_restore(mgGameModeOptions::s_instance)(mgUniversalOptions::s_instance)(g_zorUseFinalMedia);
    m_previousConfig = shGameConfig::s_instance;
    shGameConfig::s_instance = &config;
    mgGameModeOptions::s_instance = &options;
    mgUniversalOptions::s_instance = &universal;
    reEntrant::SetMaxID(22);
    meta.SetEntrantLimit(22);
    mgMetaGame::s_instance = &meta;
    track.SetAbbreviation("TTT");
    track.SetID(7);
    mgRace r(mgRace::Type_TimeTrial);
    r.SetTrack(&track);
    meta.AddMetaRace(r);
    meta.SetCurrentMetaRace(0);
    mgTimetrialGhostDatabase::s_instance = &ghosts;
  }
  ~Timetrial() override {
    shGameConfig::s_instance = m_previousConfig;
    if (!m_root.empty()) {
      pfSetDataRoot(m_oldRoot.c_str());
      bqDirectory::ResetForTesting();
    }
  }
  void AddEntrant(reEntrant::Type type, int32_t port) {
    if (type == reEntrant::Type_Player) meta.SetPlayerCount(port);
    mgEntrant e;
    e.SetType(type);
    e.SetInputPortID(port);
    meta.AddEntrant(e);
  }
  // The data root a folder of this test's own, with the track's places file.
  void PlacesFile(const std::string& text) {
    m_oldRoot = pfDataRoot();
    m_root = std::string(Z8_BINARY_DIR) + "/timetrial_test";
    mkdir(m_root.c_str(), 0777);
    m_root += std::string("/") + testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(m_root.c_str(), 0777);
    mkdir((m_root + "/tracks").c_str(), 0777);
    mkdir((m_root + "/tracks/TTT").c_str(), 0777);
    std::ofstream(m_root + "/tracks/TTT/timetrialStart.tep") << text;
    pfSetDataRoot(m_root.c_str());
    g_zorUseFinalMedia = false;
    bqDirectory::ResetForTesting();
  }

  reSimulationTime clock;
  shGameConfig config;
  mgGameModeOptions options;
  mgUniversalOptions universal;
  Game meta;
  mgTrack track;
  mgTimetrialGhostDatabase ghosts{18};
  z8Restore m_restore;
  shGameConfig* m_previousConfig = nullptr;
  std::string m_oldRoot, m_root;
};

TEST_F(Timetrial, TwoRollingSessionsAndAGhostManagerForOnePlayerOnly) {
  AddEntrant(reEntrant::Type_Player, 1);
  {
    Race race;
    EXPECT_EQ(race.GetSession(20), &race.m_timetrial);
    EXPECT_EQ(race.GetSession(21), &race.m_interlude);
    EXPECT_TRUE(race.m_timetrial.IsRollingStart());
    EXPECT_NE(race.GetGhostCarManager(), nullptr);
    EXPECT_EQ(coTimetrialRace::CustomPlacesName(), "tracks/TTT/timetrialStart.tep");
  }
  AddEntrant(reEntrant::Type_Player, 2);
  Race two;
  EXPECT_EQ(two.GetGhostCarManager(), nullptr);
  EXPECT_TRUE(two.m_timetrial.IsRollingStart());
}

TEST_F(Timetrial, TheTracksFileGivesTheEntrantsTheirRollingPlaces) {
  AddEntrant(reEntrant::Type_Player, 1);
  AddEntrant(reEntrant::Type_Ghost, 1);
  // The file as the build writes it: the meta-game's own custom placements.
  Game writer;
  const float xs[2] = {100.0f, 70.0f}, zs[2] = {8.0f, 8.5f};
  for (int k = 0; k < 2; ++k) {
    mgEntrant e;
    e.SetPlacementType(mgEntrant::PlacementType_Custom);
    e.SetPosition(mlVector3D(xs[k], 5.0f, zs[k]));
    e.SetOrientation(mlQuaternionIdentity);
    e.SetSpeed(40.0f);
    writer.AddEntrant(e);
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    writer.SerialiseEntrantCustomPlacements(s);
  }
  PlacesFile(out.Text());
  Race race;
  const mgEntrant* player = meta.GetEntrant(0);
  const mgEntrant* ghost = meta.GetEntrant(1);
  EXPECT_TRUE(player->IsCustomPlaced());
  EXPECT_FLOAT_EQ(player->GetPosition().x, 100.0f);
  EXPECT_FLOAT_EQ(ghost->GetPosition().x, 70.0f);
  EXPECT_FLOAT_EQ(ghost->GetPosition().z, 8.5f);
  // Both roll from their places.
  EXPECT_FLOAT_EQ(coRace::PlacementSpeed(coRace::Place_Custom, player), 40.0f);
  EXPECT_FLOAT_EQ(coRace::PlacementSpeed(coRace::Place_Custom, ghost), 40.0f);
}

TEST_F(Timetrial, TheGhostLapIsHandedOverAtTheFirstBeginOnly) {
  mgTimetrialGhostData& record = *ghosts.GetGhostData(7);
  record.m_lapTime = reTime(83.5f);
  for (int k = 0; k < 8; ++k) record.SetSplitTime(k, reTime(10.0f + float(k)));
  AddEntrant(reEntrant::Type_Player, 1);
  AddEntrant(reEntrant::Type_Ghost, 1);
  reCar cars[2];
  Race race;
  race.AddCar(&cars[0], meta.GetEntrant(0));
  race.AddCar(&cars[1], meta.GetEntrant(1));
  race.SetFirstSession(20);
  race.BeginSession();
  EXPECT_EQ(race.placements, 1);
  const coCarRaceStatus& player = race.GetCarRaceStatus(0);
  const coCarRaceStatus& ghost = race.GetCarRaceStatus(1);
  EXPECT_EQ(player.m_bestLap.TotalMilliseconds(), 83500);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(player.m_bestLapSplitTimes[k].TotalMilliseconds(), 10000 + 1000 * k) << k;
    EXPECT_EQ(ghost.m_bestLapSplitTimes[k].TotalMilliseconds(), 10000 + 1000 * k) << k;
  }
  // A restart keeps the times the race statuses hold.
  record.m_lapTime = reTime(90.0f);
  race.Restart();
  EXPECT_FALSE(race.IsFirstBegin());
  EXPECT_EQ(race.GetCarRaceStatus(0).m_bestLap.TotalMilliseconds(), 83500);
}

TEST_F(Timetrial, ARecordWithoutAGhostEntrantOrAnInvalidatedOneHandsNothingOver) {
  mgTimetrialGhostData& record = *ghosts.GetGhostData(7);
  record.m_lapTime = reTime(83.5f);
  record.m_newGhost = true;
  AddEntrant(reEntrant::Type_Player, 1);
  reCar car;
  {
    Race race;
    race.AddCar(&car, meta.GetEntrant(0));
    race.SetFirstSession(20);
    race.BeginSession();
    EXPECT_EQ(race.GetCarRaceStatus(0).m_bestLap.TotalMilliseconds(), 0);
    race.InvalidateNewGhost();
  }
  EXPECT_FALSE(record.m_newGhost);
  EXPECT_EQ(record.m_lapTime.TotalMilliseconds(), 0);
  EXPECT_EQ(record.m_weatherType, mgTimetrialGhostData::c_noGhostWeather);
}

}  // namespace timetrialtest
