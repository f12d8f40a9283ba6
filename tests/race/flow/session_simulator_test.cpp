// The lap-time model and the three session simulators over a small meta-game:
// four entrants with their own drivers and teams, a 90 s reference lap of 90
// samples 10 m apart, recording race and game hooks.
#include <gtest/gtest.h>

#include <memory>

#include "flow_fixture.h"
#include "foundation/ML_Random.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_RaceHooks.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "race/RE_ReplayRandom.h"
#include "race/flow/MG_SessionSimulator.h"
#include "shell/SH_GameConfig.h"

namespace {

using flowtest::EventLog;
using flowtest::RecordingGame;
using flowtest::RecordingRace;

constexpr float c_reference = 90.0f;
constexpr float c_generated = 94.5f;  // 1.05 x the reference

// A concrete meta-game that loads no races of its own, so the race the simulators see is the one
// SimWorld installs through mgRace::SetInstance.
class SimGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return 1; }
  void LoadRaces() override {}
};

int64_t Ms(const reTime& t) { return t.TotalMilliseconds(); }

// Builds a whole race around itself and points the game's global instances and hooks at its own
// members. Because those globals are shared, just one world may exist at a time; a test that needs
// several must let the first go out of scope before making the next.
class SimWorld {
 public:
  static constexpr int c_n = 4;

  // Entrant i has driver i and team i; the types are given in entrant order.
  explicit SimWorld(std::initializer_list<reEntrant::Type> types) {
    // The globals have to be recorded before the lines below overwrite them, or the test's own
    // values would be what gets put back.
    m_restore(mlRandom::s_instance)(shGameConfig::s_instance)(mgMetaGame::s_instance);
    m_restore(mgRace::s_instance);
    m_restore(mgRaceHooks::s_hasRaceSession)(mgRaceHooks::s_getRaceSessionStartCount);
    m_restore(mgRaceHooks::s_getRaceSessionPointsAwarded)(mgRaceHooks::s_setRaceSessionPointsAwarded);
    m_restore(reEntrant::s_idList);
    m_restore(reSimulationTime::s_instance);
    m_random.reset(new mlRandom());
    m_replay.reset(new reReplayRandom());
    m_config.reset(new shGameConfig());
    shGameConfig::s_instance = m_config.get();
    m_config->m_activeSetting.m_enableGamePlayTimeWarp = false;
    coRaceControlHooks::Reset();
    coRaceControlHooks::s_getSessionID = [] { return int32_t(20); };
    // The lambda captures nothing, so it reaches this world through s_current. That is read when
    // the hook is called, which is why installing it before s_current is set below works.
    coRaceControlHooks::s_getStandings = [] { return &s_current->m_standings; };
    mgRaceHooks::s_hasRaceSession = [] { return true; };
    mgRaceHooks::s_getRaceSessionStartCount = [] { return int32_t(1); };
    mgRaceHooks::s_getRaceSessionPointsAwarded = nullptr;
    mgRaceHooks::s_setRaceSessionPointsAwarded = nullptr;
    s_current = this;
    m_clock.SetTickDuration(flowtest::c_dt);
    m_clock.Tick(flowtest::c_dt);
    reSimulationTime::s_instance = &m_clock;

    mgCarTransforms* lap = new mgCarTransforms(90, reTime(1.0f));
    lap->GetTransforms().resize(90);
    // Samples are one second apart, so sample k says the reference car is 10k metres round the lap
    // after k seconds. The last one lies at 890 m and 89 s.
    for (int k = 0; k < 90; ++k) lap->GetTransforms()[size_t(k)].sector = 10.0f * float(k);
    m_track.SetCarTransforms(lap);
    m_race.SetTrack(&m_track);
    mgRace::SetInstance(&m_race);

    reEntrant::SetMaxID(22);
    m_game.SetEntrantLimit(22);
    mgMetaGame::s_instance = &m_game;
    int port = 1, i = 0;
    for (reEntrant::Type t : types) {
      mgEntrant e;
      e.SetType(t);
      if (t == reEntrant::Type_Player) e.SetInputPortID(port++);
      e.SetDriver(&m_drivers[i]);
      e.SetTeam(&m_teams[i]);
      m_game.AddEntrant(e);
      ++i;
    }
    // The local entrants of the loop above are gone by now. The standings keep pointers, so the
    // entrants are fetched again from the game that holds them.
    for (int k = 0; k < m_game.GetEntrantCount(); ++k) {
      mgEntrant* e = m_game.GetEntrant(k);
      e->SetCar(&m_cars[k]);
      coAttachCarRaceStatus(&m_cars[k], &m_status[k]);
      // Cars begin on lap 1, not lap 0, so a car that runs to lap 60 drives 59 laps.
      m_status[k].m_lapCount = m_status[k].m_lapProgress = 1;
      m_hooks.cars.push_back(&m_cars[k]);
      m_standings.Add(e);
      m_events.AddCar(&m_cars[k]);
    }
    m_log.cars = &m_hooks.cars;
    m_events.AddListener(CarEvent_LapCompleted, &m_log);
    m_events.AddListener(CarEvent_RaceComplete, &m_log);
    m_hooks.standings = &m_standings;
    m_hooks.events = &m_events;
    coRaceHooks::Install(&m_hooks);
    coGameHooks::Install(&m_gameHooks);
  }
  // The hooks and the race instance point at members, so they are detached here in the body, while
  // those members still exist.
  ~SimWorld() {
    coRaceHooks::Install(nullptr);
    coGameHooks::Install(nullptr);
    coRaceControlHooks::Reset();
    mgRace::UnsetInstance();
    s_current = nullptr;
  }
  // The globals and hooks hold the addresses of this object's members, which a copy would not take
  // over.
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  // Replaces the whole personality, so leaving out the concentration sets it back to 1, the value
  // at which the generated lap has no random part.
  void Talent(int i, float talent, float concentration = 1.0f) {
    mgDriverPersonality p;
    p.m_talent = talent;
    p.m_concentration = concentration;
    m_drivers[i].SetPersonality(p);
  }
  // The index here and in S() is the order of entry, the same as for drivers, teams and cars. It
  // is not a place in the standings.
  mgEntrant* E(int i) { return m_game.GetEntrant(i); }
  coCarRaceStatus& S(int i) { return m_status[i]; }

  inline static SimWorld* s_current = nullptr;
  // Declared ahead of the other instance members and therefore destroyed after them, so the old
  // globals come back once this world's objects are gone.
  z8Restore m_restore;
  std::unique_ptr<mlRandom> m_random;
  std::unique_ptr<reReplayRandom> m_replay;
  std::unique_ptr<shGameConfig> m_config;
  reSimulationTime m_clock;
  mgTrack m_track;
  mgRace m_race{mgRace::Type_RaceWeekend};
  SimGame m_game;
  mgDriver m_drivers[c_n];
  mgTeam m_teams[c_n];
  reCar m_cars[c_n];
  coCarRaceStatus m_status[c_n];
  mgRaceStandings m_standings;
  coCarEventManager m_events;
  EventLog m_log;
  RecordingRace m_hooks;
  RecordingGame m_gameHooks;
};

constexpr reEntrant::Type kAI = reEntrant::Type_AI;
constexpr reEntrant::Type kPlayer = reEntrant::Type_Player;

TEST(GenerateLapTime, NeutralInputsGiveTheReferenceLapPlusFivePerCentAndEachTermScalesIt) {
  // The first draw of a fresh game-wide generator.
  mlRandomGeneratorRange probe;
  const float r = float(probe.Advance()) / 65535.0f;
  // Talent 1.1 takes 0.1 off the factor. Development 110 takes off 0.2: 0.1 for category 0 and 0.1
  // shared by categories 1 and 2. Talent 1.4 alone would leave 0.6 and development 110 alone 0.8,
  // both above the floor of one half; together they fall below it.
  struct Case {
    const char* name;
    float talent, concentration, development, forecast, expected;
  } cases[] = {
      {"neutral", 1.0f, 1.0f, 100.0f, 0.0f, c_generated},
      {"wet forecast", 1.0f, 1.0f, 100.0f, 0.6f, c_generated * 1.045f},
      {"forecast at the threshold", 1.0f, 1.0f, 100.0f, 0.5f, c_generated},
      {"talent 1.1", 1.1f, 1.0f, 100.0f, 0.0f, c_generated * 0.9f},
      {"development 110 in every area", 1.0f, 1.0f, 110.0f, 0.0f, c_generated * 0.8f},
      {"development 90 in every area", 1.0f, 1.0f, 90.0f, 0.0f, c_generated * 1.2f},
      {"concentration 0.8 adds a random part", 1.0f, 0.8f, 100.0f, 0.0f, c_generated * (1.0f + 0.2f * r)},
      // 1 - 2.5 would be negative: the factor stays at one half.
      {"talent 3.5 is clamped", 3.5f, 1.0f, 100.0f, 0.0f, c_generated * 0.5f},
      {"everything at its best is clamped", 1.4f, 1.0f, 110.0f, 0.0f, c_generated * 0.5f},
  };
  for (const Case& c : cases) {
    // A new world for each case starts the random generator afresh, so the draw in the
    // concentration case is the r probed above.
    SimWorld w({kAI});
    w.Talent(0, c.talent, c.concentration);
    for (int a = 0; a < 3; ++a) w.m_teams[0].GetDevelopmentStatus().SetInitialValue(a, c.development);
    w.m_hooks.forecast = c.forecast;
    const reTime t = GenerateLapTime(w.E(0), &w.m_track);
    EXPECT_NEAR(double(Ms(t)), double(c.expected) * 1000.0, 1.5) << c.name;
  }
}

TEST(GenerateLapTime, TheTrackWeightingSharesCategoriesOneAndTwo) {
  SimWorld w({kAI});
  mgTeamDevelopmentStatus& d = w.m_teams[0].GetDevelopmentStatus();
  d.SetInitialValue(1, 110.0f);  // weighted by w
  d.SetInitialValue(2, 90.0f);   // weighted by 1 - w
  // At 0.25 the strong area gives 0.025 and the weak one costs 0.075, a net -0.05, so the lap is
  // 94.5 x 1.05 = 99.225 s. Category 0 is left as it was and adds nothing.
  for (float weighting : {0.0f, 0.25f, 1.0f}) {
    w.m_track.SetWeighting(weighting);
    const float team = 0.1f * weighting - 0.1f * (1.0f - weighting);
    EXPECT_NEAR(double(Ms(GenerateLapTime(w.E(0), &w.m_track))), double(c_generated * (1.0f - team)) * 1000.0, 1.5)
        << weighting;
  }
}

TEST(SessionSimulatorRace, AICarsRunToLapSixtyPlayersAreNotClassifiedAndPointsAreAwarded) {
  SimWorld w({kAI, kAI, kPlayer, kAI});
  w.m_hooks.lapLimit = 5;  // not used: a simulated race runs to lap 60
  // Even with the slowest factor, 1.05, its lap is 0.9 x 1.05 = 0.945 of the generated lap, still
  // under entrant 0's quickest, 0.95. The bounds on f checked below are what this rests on.
  w.Talent(3, 1.1f);       // always faster than entrant 0, whatever its draw
  w.S(1).m_lapCount = 31;
  // The drivers' factors, drawn one an entrant (the player's too) from the
  // replay generator.
  w.m_replay->SetSeed(77);
  float f[4];
  for (float& x : f) x = 1.0f + mgUtilities::GenerateGaussianlikeRandomNumber(0.0f, -2.0f, 2.0f, 0.12f) / 20.0f;
  // Seeding again with the same number makes the simulator draw the very factors just stored in f.
  // Skipping the player's draw would shift entrant 3 onto the wrong one.
  w.m_replay->SetSeed(77);
  mgSessionSimulator_Race(&w.m_standings, &w.m_track, reTime(), 5).Execute(false);

  const float lap[4] = {c_generated, c_generated, 0.0f, c_generated * 0.9f};
  // Sixty less the starting lap: 60 - 1 = 59 and 60 - 31 = 29. The player's zeros just fill its
  // slot, as the loop below passes over it.
  const int laps[4] = {59, 29, 0, 59};
  for (int i : {0, 1, 3}) {
    EXPECT_GE(f[i], 0.95f);
    EXPECT_LE(f[i], 1.05f);
    reTime expected;
    // Summed lap by lap instead of multiplied once, with a tolerance of one millisecond a lap for
    // rounding.
    for (int k = 0; k < laps[i]; ++k) expected += reTime(lap[i]) * f[i];
    EXPECT_NEAR(double(Ms(w.S(i).m_raceTime)), double(Ms(expected)), double(laps[i])) << i;
    EXPECT_FALSE(w.S(i).IsDisqualified()) << i;
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(w.S(i).m_finishedRace) << i;
  EXPECT_EQ(w.S(2).m_raceTime, reTime());
  ASSERT_EQ(w.S(2).m_disqualifications.size(), 1u);
  EXPECT_EQ(w.S(2).m_disqualifications[0], coCarRaceStatus::Disqualified_NotClassified);
  // More laps counted first (entrant 1 started on lap 31), then race time.
  const int order[4] = {1, 3, 0, 2};
  const int points[4] = {10, 6, 4, 0};
  for (int place = 0; place < 4; ++place) {
    EXPECT_EQ(w.m_standings.GetEntrant(place), w.E(order[place])) << place;
    EXPECT_EQ(w.E(order[place])->GetPoints(), points[place]) << place;
  }
}

TEST(SessionSimulatorQualifying, TheGridFollowsTheGeneratedBestLapsWithPlayersBehind) {
  SimWorld w({kAI, kPlayer, kAI, kAI});
  w.Talent(0, 1.0f);
  w.Talent(2, 1.1f);
  w.Talent(3, 1.05f);
  w.S(3).m_lapCount = 10;  // still two laps to run
  // A slow best lap already on record, which the generated 89.775 s has to replace.
  w.S(3).SetBestLapTime(reTime(200.0f), true);
  mgSessionSimulator_Qualifying(&w.m_standings, &w.m_track, reTime(), -1).Execute(false);

  EXPECT_NEAR(double(Ms(w.S(0).m_bestLap)), c_generated * 1000.0, 1.5);
  EXPECT_NEAR(double(Ms(w.S(2).m_bestLap)), c_generated * 900.0, 1.5);
  EXPECT_NEAR(double(Ms(w.S(3).m_overallBestLap)), c_generated * 950.0, 1.5);
  EXPECT_EQ(w.S(1).m_bestLap, reTime());
  // The laps are 85.05, 89.775 and 94.5 s for entrants 2, 3 and 0. The player's best lap is still
  // zero, which must count as no time set and not as the fastest.
  const int grid[4] = {2, 3, 0, 1};  // entrant of each starting place
  for (int place = 0; place < 4; ++place) EXPECT_EQ(w.E(grid[place])->GetStartingPlace(), place) << place;
  EXPECT_TRUE(w.m_hooks.asked.empty());
}

TEST(RealTimeSessionSimulator, WithoutReferenceLapSamplesTimeIsNotAccelerated) {
  SimWorld w({kAI, kPlayer});
  w.m_track.SetCarTransforms(new mgCarTransforms(0, reTime(1.0f)));
  mgRealTimeSessionSimulator sim;
  EXPECT_FALSE(sim.Startup());
  // More than five generated laps' worth of time, so a running simulation would have counted a lap
  // on the next tick. The player also stays in the race, unlike after a successful Startup.
  w.S(0).m_lapTimer.SetTime(reTime(500.0f), 0.0f);
  sim.Tick();
  EXPECT_EQ(w.S(0).m_lapCount, 1);
  EXPECT_FALSE(w.S(1).HasRetired());
  EXPECT_TRUE(w.m_hooks.asked.empty());
}

TEST(RealTimeSessionSimulator, StartupPredictsEachAICarsLapFromWhereItIs) {
  SimWorld w({kAI, kAI, kPlayer, kAI});
  w.S(0).m_lapTimer.SetTime(reTime(50.0f), 0.0f);
  w.m_cars[0].m_trackDistance = 455.0f;  // 45.5 s into the reference lap
  w.S(1).m_inPitLane = true;
  w.S(1).m_lapTimer.SetTime(reTime(30.0f), 0.0f);
  w.S(3).m_lapTimer.SetTime(reTime(10.0f), 0.0f);
  w.m_cars[3].m_trackDistance = 0.0f;
  mgRealTimeSessionSimulator sim;
  ASSERT_TRUE(sim.Startup());

  const auto& data = sim.GetEntrantData();
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(data[2].entrant, nullptr);  // players are not simulated
  EXPECT_TRUE(w.S(2).HasRetired());
  // The prediction is the generated lap plus the time already on the lap timer, less the reference
  // time to the car's position: 94.5 + 50 - 45.5 = 99 s. Entrant 3, at distance zero, has nothing
  // subtracted and gets 104.5 s.
  EXPECT_NEAR(double(Ms(data[0].predicted)), (c_generated + 50.0 - 45.5) * 1000.0, 2.0);
  EXPECT_NEAR(double(Ms(data[1].predicted)), (c_generated + 120.0) * 1000.0, 2.0);
  EXPECT_NEAR(double(Ms(data[3].predicted)), (c_generated + 10.0) * 1000.0, 2.0);
  EXPECT_EQ(sim.GetFinishedAICount(), 0);
}

TEST(RealTimeSessionSimulator, ACarShortOfTheLineOnItsFirstLapGetsTheGeneratedLapAndFinishes) {
  // A talented driver (a 85.05 s lap) on the grid, 10 m short of the line
  // 2 s after the green: the reference reaches that place at 89 s, so the
  // adjusted lap (85.05 + 2 - 89) would be negative and the car would never
  // complete a lap.
  SimWorld w({kAI});
  w.Talent(0, 1.1f);
  w.S(0).m_lapTimer.SetTime(reTime(2.0f), 0.0f);
  w.m_cars[0].m_trackDistance = 890.0f;
  mgRealTimeSessionSimulator sim;
  ASSERT_TRUE(sim.Startup());
  EXPECT_NEAR(double(Ms(sim.GetEntrantData()[0].predicted)), c_generated * 0.9 * 1000.0, 2.0);
  w.m_hooks.lapLimit = 1;
  // The first pass brings the timer to 2 + 85.05 = 87.05 s, already past the prediction. The limit
  // of three passes turns a car that never finishes into a failed check instead of an endless
  // loop.
  for (int k = 0; k < 3 && !w.S(0).m_finishedRace; ++k) {
    w.S(0).m_lapTimer.SetTime(w.S(0).m_lapTimer.GetTime(0.0f) + reTime(c_generated * 0.9f), 0.0f);
    sim.Tick();
  }
  EXPECT_TRUE(w.S(0).m_finishedRace);
}

TEST(RealTimeSessionSimulator, LappedCarsFinishJustBehindTheLeaderAndTimeReturnsToNormal) {
  SimWorld w({kAI, kAI, kAI, kPlayer});
  w.m_hooks.lapLimit = 3;
  // The leader finished on 300 s; entrants 1 and 2 are on their last lap
  // but a lap down in time.
  w.S(0).m_lapCount = 4;
  w.S(0).SetFinishedRace();
  w.S(0).m_raceTime = reTime(300.0f);
  for (int i : {1, 2}) {
    w.S(i).m_lapCount = 3;
    w.S(i).m_raceTime = reTime(100.0f);
  }
  mgRealTimeSessionSimulator sim;
  ASSERT_TRUE(sim.Startup());
  EXPECT_EQ(sim.GetFinishedAICount(), 1);
  EXPECT_EQ(Ms(sim.GetReferenceFinishingTime()), 300000);

  // Nothing is due yet: no lap, no finish, time stays accelerated.
  sim.Tick();
  EXPECT_EQ(w.S(1).m_lapCount, 3);
  EXPECT_EQ(w.m_log.Count(CarEvent_RaceComplete, 3), 0);
  EXPECT_EQ(w.m_gameHooks.asked.size(), 0u);
  EXPECT_EQ(w.m_hooks.asked.back(), "scripts");

  // Past the 94.5 s lap, so both cars complete it on the next tick with 5.5 s left on their
  // timers.
  for (int i : {1, 2}) w.S(i).m_lapTimer.SetTime(reTime(100.0f), 0.0f);
  w.m_hooks.state = 7;
  sim.Tick();
  for (int i : {1, 2}) {
    EXPECT_EQ(w.S(i).m_lapCount, 4) << i;
    EXPECT_TRUE(w.S(i).m_finishedRace) << i;
    // Their own time would be 100 + 94.5 = 194.5 s, ahead of a leader who finished at 300 s. They
    // are placed behind him instead, at 300.26 and 300.39 s; here i + 1 equals the number of
    // computer cars home, this one included.
    EXPECT_NEAR(double(Ms(w.S(i).m_raceTime)), 300000.0 + 130.0 * (i + 1), 1.5) << i;
    EXPECT_NEAR(double(Ms(w.S(i).m_lastLap)), c_generated * 1000.0, 1.5) << i;
    EXPECT_NEAR(double(Ms(w.S(i).m_lapTimer.GetTime(0.0f))), (100.0 - c_generated) * 1000.0, 2.0) << i;
    EXPECT_EQ(w.m_log.Count(CarEvent_LapCompleted, i), 1) << i;
    EXPECT_EQ(w.m_log.Count(CarEvent_RaceComplete, i), 1) << i;
  }
  EXPECT_EQ(sim.GetFinishedAICount(), 3);
  // Every computer car is home: the player's race is completed for it.
  EXPECT_EQ(w.m_log.Count(CarEvent_RaceComplete, 3), 1);
  // Comparing the whole list also shows that normal time was asked for just once, and not on the
  // earlier tick.
  EXPECT_EQ(w.m_gameHooks.asked, std::vector<std::string>{"normal time"});
}

TEST(RealTimeSessionSimulator, ALapLimitedRaceFinishesACarPastTheLimitOnItsOwnTime) {
  SimWorld w({kAI, kPlayer});
  w.m_hooks.lapLimit = 2;
  w.S(0).m_lapCount = 2;
  w.S(0).m_raceTime = reTime(100.0f);
  mgRealTimeSessionSimulator sim;
  ASSERT_TRUE(sim.Startup());
  // Two laps' worth of time: the first finishes the race, the second only
  // moves the timer on.
  w.S(0).m_lapTimer.SetTime(reTime(2.0f * c_generated + 1.0f), 0.0f);
  sim.Tick();
  EXPECT_TRUE(w.S(0).m_finishedRace);
  EXPECT_EQ(w.S(0).m_lapCount, 3);
  EXPECT_NEAR(double(Ms(w.S(0).m_raceTime)), (100.0 + c_generated) * 1000.0, 1.5);
  EXPECT_EQ(w.m_log.Count(CarEvent_LapCompleted, 0), 2);
  EXPECT_EQ(w.m_log.Count(CarEvent_RaceComplete, 0), 1);
  EXPECT_NEAR(double(Ms(w.S(0).m_lapTimer.GetTime(0.0f))), 1000.0, 2.0);
}

}  // namespace
