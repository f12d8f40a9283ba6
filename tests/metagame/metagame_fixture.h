#pragma once
// A world of twelve teams of two drivers and two tracks (MON, 53 laps; RSM,
// 60 laps) and one plain game mode per type with one race per track.
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_RegionAndBroadcast.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_MetaGameHooks.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_RaceHooks.h"
#include "metagame/MG_RecordManager.h"
#include "metagame/MG_World.h"
#include "race/RE_Entrant.h"
#include "shell/SH_GameConfig.h"
#include "world_fixture.h"

// A flat copy of one lap record that tests can compare; driver and team are ids, with -1 where the
// record's entrant has none.
struct OfferedRecord {
  int32_t track;
  int32_t driver;
  int32_t team;
  std::string name;
  float seconds;
};

// The world's record tables, track by track, fastest first.
inline std::vector<OfferedRecord> WorldRecords() {
  std::vector<OfferedRecord> out;
  // Without a world the manager pointer stays null, the loop condition fails at once and the list
  // comes back empty.
  const mgRecordManager* m = mgWorld::s_instance ? mgWorld::s_instance->GetRecordManager() : nullptr;
  for (int32_t t = 0; m && t < m->GetTrackCount(); ++t) {
    for (int32_t i = 0; i < m->GetRecordCount(t); ++i) {
      const mgEntrant& e = m->GetRecord(t, i)->GetEntrant();
      out.push_back({t, e.GetDriver() ? e.GetDriver()->GetID() : -1, e.GetTeam() ? e.GetTeam()->GetID() : -1,
                     e.GetPlayerName().c_str(), m->GetRecord(t, i)->GetTime().ConvertToSeconds()});
    }
  }
  return out;
}

// One plain mode of a type: its races are one per world track, in id order.
class PlainMetaGame : public mgMetaGame {
 public:
  explicit PlainMetaGame(int32_t type) : m_type(type) {}
  int32_t GetType() const override { return m_type; }
  // The championship and the challenges are series, as the real modes.
  bool IsRaceSeries() const override { return m_type == 2 || IsChallengeMetaGame(m_type); }
  void LoadRaces() override {
    // A second call must do nothing; otherwise each load would add the same tracks again and fill
    // up the mode's limited race slots.
    if (GetMetaRaceCount() > 0) return;
    mgWorld* w = mgWorld::s_instance;
    for (int32_t i = 0; w && i < w->GetTrackCount(); ++i) {
      mgTrack* t = w->GetTrack(i);
      if (!t) continue;
      // mgUtilities::RaceType is fatal for game type 15, so that type gets its race type directly.
      // The others go through the table, for example 1 becomes race type 4.
      mgRace r(m_type < 15 ? static_cast<mgRace::Type>(mgUtilities::RaceType(m_type)) : mgRace::Type_RaceWeekend);
      r.SetTrack(t);
      AddMetaRace(r);
    }
  }

 private:
  int32_t m_type;
};

class MetaGameTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    m_savedWidescreen = g_isWidescreen;
    // The hooks are static, so they are reset before the factory goes in; a test starts with this
    // one hook set, whatever ran before it.
    mgMetaGameHooks::Reset();
    mgRaceHooks::Reset();
    mgMetaGameHooks::s_createMetaGame = [](int32_t t) -> mgMetaGame* { return new PlainMetaGame(t); };
    PutSeasonWorld();
  }
  void TearDown() override {
    // The manager goes first, while the hooks and the world it was built on still exist. A test
    // that never started one has null here, which delete accepts.
    delete m_manager;
    m_manager = nullptr;
    delete m_config;
    m_config = nullptr;
    mgMetaGameHooks::Reset();
    mgRaceHooks::Reset();
    mgRace::UnsetInstance();
    // These statics would otherwise carry pointers to this test's objects into the next test.
    mgMetaGame::s_instance = nullptr;
    reEntrant::s_idList.clear();
    g_isWidescreen = m_savedWidescreen;
    WorldTest::TearDown();
  }

  void PutSeasonWorld() {
    Put("Metagame/Env1.tdb",
        WorldDatabase({{"Country", {{"ID", "0"}, {"LongName", "Aberland"}, {"ShortName", "ABL"}}},
                       {"CarModel", {{"ID", "0"}, {"Name", "Alpha"}, {"Directory", "Teams/T00"}, {"Filename", "a.qbin"}}},
                       {"CarModel", {{"ID", "1"}, {"Name", "Beta"}, {"Directory", "Teams/T01"}, {"Filename", "b.qbin"}}}}));
    std::vector<WorldObject> drivers, teams;
    std::vector<int32_t> order;
    // Driver d belongs to team d / 2, and even ids drive Alpha, odd ids Beta: driver 5 is "D5" of
    // team 2 in a Beta. Tests count on this mapping when they pick drivers by number.
    for (int d = 0; d < 24; ++d) {
      const std::string id = std::to_string(d);
      const std::string name = d == 0 ? "Tomas Verrane" : "Driver D" + id;
      drivers.push_back({"Driver", {{"ID", id}, {"LongName", name}, {"ShortName", d == 0 ? "Verrane" : "D" + id},
                                    {"CarModelName", d % 2 ? "Beta" : "Alpha"}}});
      order.push_back(d);
    }
    // Pit bays: team 0 in bay 4, team 1 in bay 5, team 2 in bay 3, the rest
    // from bay 6 on.
    for (int t = 0; t < 12; ++t) {
      const std::string id = std::to_string(t);
      // Gives each team its own bay: 4, 5 and 3 for the first three, then t + 3, so team 3 gets 6
      // and team 11 gets 14.
      const int bay = t == 0 ? 4 : t == 1 ? 5 : t == 2 ? 3 : t + 3;
      teams.push_back({"Team", {{"ID", id}, {"LongName", "Team T" + id}, {"ShortName", "T" + id},
                                {"Driver1ID", std::to_string(2 * t)}, {"Driver2ID", std::to_string(2 * t + 1)},
                                {"PitPositionIndex", std::to_string(bay)}, {"LastSeasonResult", std::to_string(t + 1)},
                                {"Type", "0"}}});
    }
    Put("Metagame/Env2.tdb", WorldDatabase(drivers));
    Put("Metagame/Env3.tdb", WorldDatabase(teams));
    // MON's abbreviation is written in lower case on purpose or not, but tests look it up as MON,
    // so it is found only when case is ignored.
    Put("Metagame/Env4.tdb",
        WorldDatabase({{"Track", {{"ID", "0"}, {"Name", "Mont Ridge"}, {"Abbreviation", "mon"}, {"FullRaceLapCount", "53"}}},
                       {"Track", {{"ID", "1"}, {"Name", "Rosmere"}, {"Abbreviation", "RSM"}, {"FullRaceLapCount", "60"},
                                  {"ParLapTime", "81.5"}}}}));
    Put("metagame/driverSelectionOrder.txt", DriverList(order));
  }

  mgMetaGameManager& StartManager() {
    // The world comes first because the manager's modes read its tracks and drivers while being
    // set up.
    StartWorld();
    m_manager = new mgMetaGameManager();
    return *m_manager;
  }

  shGameConfigSetting& Config() {
    // Created on first use, so a test that never calls Config() runs without a configuration
    // object.
    if (!m_config) m_config = new shGameConfig();
    return m_config->m_activeSetting;
  }

  mgMetaGame& Current() { return *mgMetaGame::s_instance; }

  // Takes its driver from m_world, so it can be called only after StartManager; the same holds for
  // AI().
  mgEntrant Player(int32_t driver, int32_t port) {
    return mgEntrant(m_world->GetDriver(driver), nullptr, zorString("P"), port, nullptr);
  }
  mgEntrant AI(int32_t driver) { return mgEntrant(m_world->GetDriver(driver), nullptr, reEntrant::Type_AI, nullptr); }

  // The state record written and read back through the given form.
  std::string WriteState(bool binary) {
    if (binary) {
      bqBinaryGrowingOutputStream out;
      {
        bqSerialiser s(out);
        m_manager->SerialiseGame(s);
      }
      return out.Bytes();
    }
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      m_manager->SerialiseGame(s);
    }
    return out.Text();
  }
  void ReadState(const std::string& bytes, bool binary) {
    // SerialiseGame both writes and reads, depending on the stream behind the serialiser. The form
    // chosen here must be the one the bytes were written in.
    if (binary) {
      bqBinaryMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
      bqSerialiser s(in);
      m_manager->SerialiseGame(s);
    } else {
      bqTextMemoryInputStream in(bytes.data(), static_cast<int>(bytes.size()));
      bqSerialiser s(in);
      m_manager->SerialiseGame(s);
    }
  }

  mgMetaGameManager* m_manager = nullptr;
  shGameConfig* m_config = nullptr;
  bool m_savedWidescreen = false;
};
