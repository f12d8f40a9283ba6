// The race and pit observers: lap counting from the first start-line
// crossing, splits in order, backwards crossings, lap times read where the
// crossing happened, lap legality, ghosts, the ways a race ends, and what
// pit entry and exit hand to the AI, the pit crew, the HUD and the screens
// (through recording hook doubles).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_Time.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_PitStops.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"
#include "shell/SH_GameConfig.h"

namespace {

// What the hooks were asked, in order.
std::vector<std::string> g_asked;
// The hook doubles capture nothing, so whatever they answer has to live at file scope. Members
// entrants and cars are parallel: index i of one belongs to index i of the other, and the entrant
// lookup and EventLog both depend on that. SetUp assigns a new World, so a test starts from these
// defaults and changes only what it is about.
struct World {
  const mgEntrantPlaceComparator* comparator = nullptr;
  int32_t lapLimit = -1, session = 20, gameType = 4, handling = 3, shortCut = 1, humans = 1, hud = 1;
  bool timed = false, replaying = false;
  float remaining = 0.0f, pointMax = 50.0f, deducted = 2.0f;
  std::vector<reEntrant*> entrants;
  std::vector<reCar*> cars;
  mgRaceStandings* standings = nullptr;
  mgPitStops* plan = nullptr;
  // Unlike the settings above, this one is also written through a hook, so a test can read back
  // what the observers set.
  bool ghostLapSpoiled = false;
} g_world;

void Ask(const std::string& what) { g_asked.push_back(what); }

// The doubles come in two kinds. Queries answer from g_world, and commands append a line of text
// to g_asked, which lets a test compare a whole sequence of calls, order included, with one vector
// of strings.
void InstallDoubles() {
  using H = coRaceControlHooks;
  // Reset comes first; run after the assignments below it would undo them.
  H::Reset();
  H::s_getEntrantPlaceComparator = [] { return g_world.comparator; };
  H::s_getLapLimit = [] { return g_world.lapLimit; };
  H::s_isTimed = [] { return g_world.timed; };
  H::s_getRemainingTime = [] { return g_world.remaining; };
  H::s_getSessionID = [] { return g_world.session; };
  H::s_isReplaying = [] { return g_world.replaying; };
  // A linear search by address through the parallel lists; a car outside the field gives null.
  H::s_getEntrant = [](const reCar* car) -> reEntrant* {
    for (size_t i = 0; i < g_world.cars.size(); ++i)
      if (g_world.cars[i] == car) return g_world.entrants[i];
    return nullptr;
  };
  H::s_getStandings = [] { return g_world.standings; };
  H::s_setControllerType = [](reCar*, int32_t type) { Ask("controller " + std::to_string(type)); };
  H::s_getShortCut = [] { return g_world.shortCut; };
  H::s_doPittingForCar = [](reCar*) { Ask("pitting"); };
  H::s_driveAwayFromPitBay = [](reCar*) { Ask("drive away"); };
  H::s_carEntersPit = [](reCar*, int32_t mode, float) { Ask("enters pit " + std::to_string(mode)); };
  H::s_carExitsPit = [](reCar*) { Ask("exits pit"); };
  // The seconds are cut to a whole number and the last three arguments are dropped, so a message
  // shown for 15 seconds in colour 5 is recorded as "print KEY_SHORTCUT_ILLEGAL 15 5".
  H::s_printConsole = [](reCar*, const char* key, float seconds, int32_t colour, int32_t, int32_t, bool) {
    Ask(std::string("print ") + key + " " + std::to_string(int(seconds)) + " " + std::to_string(colour));
  };
  H::s_getHudMode = [](reCar*) { return g_world.hud; };
  // The request is recorded but g_world.hud keeps its value, so a later pit entry sees the same
  // display mode as the first one did.
  H::s_setHudMode = [](reCar*, int32_t mode) { Ask("hud " + std::to_string(mode)); };
  H::s_goToScreen = [](const char* name) { Ask(std::string("screen ") + name); };
  H::s_setMPPitMenuMode = [](int32_t player, int32_t) { Ask("pit menu " + std::to_string(player)); };
  H::s_setMPCarSetUpMode = [](int32_t player, int32_t) { Ask("set-up menu " + std::to_string(player)); };
  H::s_ghostRegisterLap = [](reCar*, int32_t what) { Ask("ghost " + std::to_string(what)); };
  H::s_ghostLapSpoiled = [] { return g_world.ghostLapSpoiled; };
  H::s_setGhostLapSpoiled = [](bool on) { g_world.ghostLapSpoiled = on; };
  H::s_getGameType = [] { return g_world.gameType; };
  H::s_getPlayerHandling = [] { return g_world.handling; };
  H::s_getShortcutPointMax = [] { return g_world.pointMax; };
  H::s_getShortcutPointsDeductedPerLap = [] { return g_world.deducted; };
  H::s_getPitStops = [](const reEntrant*) { return g_world.plan; };
  H::s_getHumanPlayerCount = [] { return g_world.humans; };
  // Anything but the first entrant counts as player 1, and the entrant list must not be empty when
  // this is asked.
  H::s_getPlayerIndex = [](const reEntrant* e) { return e == g_world.entrants[0] ? 0 : 1; };
}

std::vector<std::pair<int, int>> g_events;  // event, car index

class EventLog : public coCarEventListener {
 public:
  // A car that is not in g_world.cars is logged as -1 rather than dropped, so an event for a stray
  // car still shows up in g_events. The data pointer is ignored.
  void Execute(mgCarEventType e, reCar* car, void*) override {
    int c = -1;
    for (size_t i = 0; i < g_world.cars.size(); ++i)
      if (g_world.cars[i] == car) c = int(i);
    g_events.emplace_back(int(e), c);
  }
};

mlVector3D Q(float x, float y) { return mlVector3D(x, y, 0.0f); }

// A 300 m loop of sectors along x (so distances tell the direction); the
// race lines at x = 0, 100, 200; pit entry at x = 40 and exit at x = 60,
// both across a lane at y 20; two cars with statuses and entrants.
class ObserverTest : public testing::Test {
 protected:
  // Builds the world from the ground up: sectors and their length, the clock, the checkpoint
  // lines, the observers over those lines, and then the cars. InitialiseObservers comes after both
  // the lines and the observers have been added, and the cars get their checkpoint zones last.
  void SetUp() override {
    g_world = World();
    g_asked.clear();
    g_events.clear();
    InstallDoubles();
    // Thirty sectors of 10 m make the 300 m loop. They reach from y -10 to y 30, so the racing
    // line at y 0 and the pit lane at y 20 both lie inside them.
    for (int k = 0; k < 30; ++k) {
      reTrackSector* s = new reTrackSector();
      const float x0 = 10.0f * float(k);
      s->m_vertices[0] = mlVector2D(x0, 30.0f);
      s->m_vertices[1] = mlVector2D(x0 + 10.0f, 30.0f);
      s->m_vertices[2] = mlVector2D(x0 + 10.0f, -10.0f);
      s->m_vertices[3] = mlVector2D(x0, -10.0f);
      s->CalculateNormals();
      s->m_sectorDistance = 10.0f;
      // With the prior distance equal to x0, a car's track distance is simply its x, which is what
      // Cross relies on.
      s->m_totalPriorSectorDistance = x0;
      m_sectors.AddTrackSector(s);
    }
    {
      // The written bytes are thrown away. Serialising is done for its side effect of setting the
      // track length, without which distances could not be turned into laps.
      bqBinaryGrowingOutputStream out;
      bqSerialiser s(out);
      m_sectors.Serialise(s);
    }
    m_clock.Tick(c_tick);
    // The low bits of the word choose the observer, 1 for race and 2 for pit, and the split index
    // sits from bit 8 up: the three words are 1, 257 and 513. These lines end at y -5 and 5, so a
    // car crossing at y 20 misses them.
    for (int i = 0; i < 3; ++i) AddLine(Q(100.0f * float(i), -5.0f), Q(100.0f * float(i), 5.0f), 1 | (i << 8));
    AddLine(Q(40.0f, 15.0f), Q(40.0f, 25.0f), 2);
    // Bit 11 tells the exit from the entry, which carries a plain 2. Both pit lines span y 15 to
    // 25 and are out of reach of a car at y 0.
    AddLine(Q(60.0f, 15.0f), Q(60.0f, 25.0f), 2 | (1 << 11));
    m_checkpoints.SetTestAll(true);
    m_race.reset(new coCPRaceObserver(&m_checkpoints));
    m_pit.reset(new coCPPitObserver(&m_checkpoints));
    m_checkpoints.RegisterObserver(m_race.get());
    m_checkpoints.RegisterObserver(m_pit.get());
    m_checkpoints.InitialiseObservers();
    reEntrant::SetMaxID(22);
    // Car 0 is the human player and car 1 the AI car. The pit tests depend on this, because the
    // two are treated differently on entry.
    for (int i = 0; i < 2; ++i) {
      m_entrants[i].SetType(i == 0 ? reEntrant::Type_Player : reEntrant::Type_AI);
      m_entrants[i].SetID(i);
      m_entrants[i].SetCar(&m_cars[i]);
      coAttachCarRaceStatus(&m_cars[i], &m_status[i]);
      g_world.entrants.push_back(&m_entrants[i]);
      g_world.cars.push_back(&m_cars[i]);
      m_standings.Add(&m_entrants[i]);
      m_checkpoints.InitialiseCarZone(&m_cars[i]);
    }
    g_world.standings = &m_standings;
    // The step of 2 registers the log for the even event numbers alone; an odd-numbered event
    // would not appear in g_events. The numbers the tests expect are 0, 2, 4, 14 and 16.
    for (int e = 0; e < CarEvent_Count; e += 2) m_events.AddListener(mgCarEventType(e), &m_log);
  }
  // The hooks are static and outlive the fixture, so they are put back here, and the entrants give
  // up the ids that SetUp assigned.
  void TearDown() override {
    coRaceControlHooks::Reset();
    for (reEntrant& e : m_entrants) e.ReleaseID();
  }
  void AddLine(const mlVector3D& a, const mlVector3D& b, int word) {
    reCheckpoint* c = new reCheckpoint();
    c->m_start = a;
    c->m_end = b;
    c->m_observerWord = word;
    m_checkpoints.AddCheckpoint(c, 0);
  }
  // The clock on to the tick that starts at t seconds (a multiple of the tick).
  void TickTo(float t) {
    while (m_clock.GetTime() + 0.5f * c_tick < t) m_clock.Tick(c_tick);
  }
  // Car i's last step (1 m) across x (at y), forwards or not, with the share
  // `after` of it past the line: the crossing lies that share of a tick
  // before the current tick.
  void Cross(int i, float x, bool forwards = true, float y = 0.0f, float after = 0.5f) {
    // The step is laid around the line by hand. For x = 100 and after = 0.25 the car goes from
    // 99.25 to 100.25 forwards, or from 100.75 to 99.75 backwards, and the crossing lies 0.25 x
    // 0.02 = 0.005 s before the current tick. The clock is not moved, so call TickTo first when
    // the time matters.
    reCar& car = m_cars[i];
    const float dir = forwards ? 1.0f : -1.0f;
    car.GetPhysics()->m_lastPosition = Q(x - (1.0f - after) * dir, y);
    car.m_position = Q(x + after * dir, y);
    // Distances run from 0 to 300 while positions do not wrap. Half a metre before the start line
    // is therefore x = -0.5 but distance 299.5, and a forward crossing there goes from 299.5 to
    // 0.5.
    auto wrap = [](float d) { return d < 0.0f ? d + 300.0f : d; };
    car.m_previousTrackDistance = wrap(x - (1.0f - after) * dir);
    car.m_trackDistance = wrap(x + after * dir);
    // Both observers are driven from this one call, which reads the positions and distances set
    // above.
    m_checkpoints.UpdateForCar(&car);
  }
  std::vector<int> Events(int car) const {
    std::vector<int> out;
    for (const auto& e : g_events)
      if (e.second == car) out.push_back(e.first);
    return out;
  }
  // Times are kept in whole milliseconds, which is why the comparisons allow 0.0015: one lost
  // millisecond and some rounding.
  static double Seconds(const reTime& t) { return double(t.TotalMilliseconds()) / 1000.0; }

  // TickTo allows half of this as slack, so that rounding in the summed clock cannot cost or add a
  // tick.
  static constexpr float c_tick = 0.02f;
  reSimulationTime m_clock;
  reTrackSectorManager m_sectors;
  reCheckpointManager m_checkpoints;
  std::unique_ptr<coCPRaceObserver> m_race;
  std::unique_ptr<coCPPitObserver> m_pit;
  coCarEventManager m_events;
  EventLog m_log;
  mgRaceStandings m_standings;
  reCar m_cars[2];
  coCarRaceStatus m_status[2];
  reEntrant m_entrants[2];
};

TEST_F(ObserverTest, TheFirstStartLineCrossingOnlyStartsCounting) {
  m_status[0].m_lapTimer.Start(0.0f);  // a standing start's green
  TickTo(2.0f);
  Cross(0, 100.0f);  // a split before the start line: ignored
  EXPECT_EQ(m_status[0].m_lapCount, 0);
  TickTo(5.0f);
  Cross(0, 0.0f);
  EXPECT_EQ(m_status[0].m_lapCount, 1);
  EXPECT_EQ(m_status[0].m_lapProgress, 1);
  EXPECT_TRUE(m_status[0].m_checkpointStatus.m_lapCountingStarted);
  EXPECT_TRUE(Events(0).empty()) << "no checkpoint or lap event";
  // Race time is still zero because no lap has been completed; the 5 s before the line show up in
  // the lap timer alone.
  EXPECT_EQ(m_status[0].m_raceTime, reTime());
  EXPECT_NEAR(Seconds(m_status[0].m_lapTimer.GetTime(0.0f)), 5.0, 0.0015) << "the standing lap timer runs on";
  // A rolling start restarts the lap timer at the crossing.
  m_race->m_rollingStart = true;
  TickTo(7.0f);
  Cross(1, 0.0f);
  EXPECT_EQ(m_status[1].m_lapCount, 1);
  TickTo(9.0f);
  // Car 1 crossed half a tick before 7.00, at 6.99, so at 9.00 its restarted timer reads 2.01 and
  // not 2.00.
  EXPECT_NEAR(Seconds(m_status[1].m_lapTimer.GetTime(0.0f)), 2.01, 0.0015);
}

TEST_F(ObserverTest, ALapInOrderIsTimedWhereItsLinesWereCrossed) {
  m_race->m_rollingStart = true;
  // Lap times are archived only once an archive has been created, so the archive checks at the end
  // need this call.
  m_status[0].CreateLapTimeArchive(99);
  TickTo(1.0f);
  Cross(0, 0.0f, true, 0.0f, 0.25f);  // crossed at 0.995
  TickTo(21.0f);
  Cross(0, 100.0f, true, 0.0f, 0.75f);  // at 20.985: 19.990 into the lap
  TickTo(41.0f);
  // From here the notes give time into the lap, not clock time. The crossing is at 41.0 - 0.5 x
  // 0.02 = 40.990, less the start at 0.995, which makes 39.995. The last one is at 60.995, or
  // 60.000 into the lap.
  Cross(0, 200.0f, true, 0.0f, 0.5f);  // 39.995
  TickTo(61.0f);
  Cross(0, 0.0f, true, 0.0f, 0.25f);  // 60.000
  EXPECT_EQ(Events(0), (std::vector<int>{0, 0, 0, 2})) << "a checkpoint event per split, then checkpoint and lap";
  const coCarRaceStatus& s = m_status[0];
  EXPECT_EQ(s.m_lapCount, 2);
  EXPECT_NEAR(Seconds(s.m_raceTime), 60.0, 0.0015);
  EXPECT_NEAR(Seconds(s.m_bestLap), 60.0, 0.0015);
  EXPECT_NEAR(Seconds(s.m_lastLap), 60.0, 0.0015);
  EXPECT_TRUE(s.m_lastLapLegal);
  // Splits are stored by line index. The start line is index 0, so entry 0 holds the full lap time
  // while 1 and 2 hold times from the start of the lap.
  EXPECT_NEAR(Seconds(s.m_bestLapSplitTimes[1]), 19.990, 0.0015);
  EXPECT_NEAR(Seconds(s.m_bestLapSplitTimes[2]), 39.995, 0.0015);
  EXPECT_NEAR(Seconds(s.m_bestLapSplitTimes[0]), 60.0, 0.0015);
  EXPECT_EQ(s.m_splitTimes[1], reTime()) << "the new lap's splits start empty";
  // Entry 2 keeps the lap on which that line was last crossed, still lap 1 although the car is now
  // on lap 2.
  EXPECT_EQ(s.m_checkpointLaps[2], 1);
  ASSERT_EQ(s.GetArchivedLapTimeCount(), 1);
  EXPECT_NEAR(s.GetArchivedSector1Time(1).ConvertToSeconds(), 19.990, 0.0015);
  EXPECT_NEAR(s.GetArchivedSector2Time(1).ConvertToSeconds(), 39.995, 0.0015);
  EXPECT_NEAR(s.GetArchivedLapTime(1).ConvertToSeconds(), 60.0, 0.0015);
  EXPECT_EQ(m_standings.GetEntrant(0), &m_entrants[0]) << "the lap updated the standings";
  EXPECT_EQ(std::count(g_asked.begin(), g_asked.end(), "ghost 1"), 2) << "the ghost manager hears of both crossings";
}

// The clock stands still throughout; only the order and direction of the crossings decide the
// outcome.
TEST_F(ObserverTest, SkippedSplitsAndBackwardsCrossings) {
  Cross(0, 0.0f);
  Cross(0, 100.0f);
  Cross(0, 0.0f);  // split 2 skipped (a shortcut): no lap
  EXPECT_EQ(m_status[0].m_lapCount, 1);
  Cross(0, 200.0f, false);  // a split backwards: nothing
  // Split 1 still counts from before the ignored start-line crossing, so split 2 is next in order
  // here and the following start line completes the lap.
  Cross(0, 200.0f);
  Cross(0, 0.0f);
  EXPECT_EQ(m_status[0].m_lapCount, 2);
  // Two counters part company here: m_lapProgress follows the car back over the line, while
  // m_lapCount keeps the laps already credited.
  Cross(0, 0.0f, false);  // back over the line: the shown lap drops
  EXPECT_EQ(m_status[0].m_lapProgress, 1);
  EXPECT_EQ(m_status[0].m_lapCount, 2);
  Cross(0, 0.0f);  // and forwards again: back, and no second lap
  EXPECT_EQ(m_status[0].m_lapProgress, 2);
  EXPECT_EQ(m_status[0].m_lapCount, 2);
  // One event for each accepted split, then checkpoint and lap at the completed lap. The skipped,
  // backward and repeated crossings leave nothing in the log.
  EXPECT_EQ(Events(0), (std::vector<int>{0, 0, 0, 2}));
  // With m_canCheat an out-of-order start line counts.
  shGameConfig config;
  config.m_activeSetting.m_canCheat = true;
  // Neither split has been crossed since the last lap, so without the flag this crossing would be
  // ignored like the earlier one.
  Cross(0, 0.0f);
  EXPECT_EQ(m_status[0].m_lapCount, 3);
  config.m_activeSetting.m_canCheat = false;
}

TEST_F(ObserverTest, LapLegalityBySessionAllowanceAndGameType) {
  // Bests and lap are in seconds, and an ownBest of 0 means the car has no best lap yet. A
  // shortCut of 0 switches the rule on. The handling value sets the points allowed: 30 for 0, 15
  // for 1 and 6 for 2.
  struct Case {
    const char* what;
    bool bestTime;
    int shortCut, handling, gameType;
    float points, ownBest, leaderBest, lap;
    bool legal;
  } cases[] = {
      {"improves its own best with points over the expert's 6", true, 0, 2, 4, 10, 80, 70, 79, false},
      {"points within the intermediate's 15", true, 0, 1, 4, 10, 80, 70, 79, true},
      {"within 10 s of the leader's best", true, 0, 0, 4, 40, 0, 90, 95, false},
      {"10 s slower than the leader and no better: legal", true, 0, 0, 4, 40, 85, 90, 101, true},
      {"the same in a time trial", true, 0, 0, 0, 40, 85, 90, 101, false},
      {"the shortcut rule off", true, 1, 2, 4, 40, 80, 70, 79, true},
      {"a race session keeps the track's 50", false, 0, 2, 4, 40, 80, 70, 79, true},
      {"a race session over the track's 50", false, 0, 2, 4, 60, 80, 70, 79, true},
  };
  for (const Case& c : cases) {
    g_asked.clear();
    // The comparator is the one thing that differs between a best-time session and a race here, as
    // the session number stays the same in all the cases.
    g_world.comparator = c.bestTime ? static_cast<const mgEntrantPlaceComparator*>(&c_entrantPlaceComparatorBestTime)
                                    : &c_entrantPlaceComparatorLapCount;
    g_world.shortCut = c.shortCut;
    g_world.handling = c.handling;
    g_world.gameType = c.gameType;
    coCarRaceStatus& s = m_status[0];
    // The fixture is shared by all the cases, so the status is cleared first; set earlier, the
    // values below would be wiped. A lap count of 1 makes the coming update finish lap 1, which is
    // the archive entry checked later.
    s.ResetStatus();
    s.CreateLapTimeArchive(99);
    s.m_lapCount = 1;
    s.m_shortcutPoints = c.points;
    s.m_bestLap = reTime(c.ownBest);
    m_status[1].m_bestLap = reTime(c.leaderBest);
    // The order left by the previous case is still in the standings. Car 1 is put in front and
    // then sorted by best lap, so the leader depends on this case's times.
    m_standings.AssignPlace(&m_entrants[1], 0);
    m_standings.SortNow(&c_entrantPlaceComparatorBestTime);
    // In the fourth and fifth cases car 0 is itself the leader, with 85 against 90, so its lap of
    // 101 is 16 s off the leading time. In the others car 1 leads.
    ASSERT_EQ(m_standings.GetEntrant(0), c.leaderBest < c.ownBest || c.ownBest == 0 ? &m_entrants[1] : &m_entrants[0])
        << c.what;
    // The leader here is the car with the better best lap; the cases give
    // the leader's best below the car's own.
    s.m_lapTimer.SetTime(reTime(c.lap), 0.0f);
    // The lap is ended by a direct call instead of a crossing, so the value just put in the timer
    // is the lap time and no splits are needed.
    m_race->UpdateCarLap(false, 0.0f, &m_cars[0], false);
    EXPECT_EQ(s.m_lastLapLegal, c.legal) << c.what;
    EXPECT_EQ(s.IsArchivedLapTimeLegal(1), c.legal) << c.what;
    const bool printed = std::count(g_asked.begin(), g_asked.end(), "print KEY_SHORTCUT_ILLEGAL 15 5") == 1;
    EXPECT_EQ(printed, !c.legal) << c.what;
    if (!c.legal) EXPECT_EQ(s.m_bestLap, reTime(c.ownBest)) << c.what << ": an illegal lap is never the best";
    // Being checked is not the same as being illegal: the fourth case is over its 30 points and
    // loses them, yet its lap stays legal.
    const bool checked = c.bestTime && c.shortCut == 0 && c.points > (c.handling == 2 ? 6 : c.handling == 1 ? 15 : 30);
    // Checked points are zeroed; kept ones decay (10 -> 8; 60 over 0.8 x 50 -> 42).
    const float left = checked ? 0.0f : c.points > 40.0f ? c.points * 0.7f : c.points - 2.0f;
    // The three outcomes are 0 for checked points, 60 x 0.7 = 42 above the threshold of 40, and
    // otherwise a deduction of 2, so that 10 becomes 8. Exactly 40 is not above the threshold and
    // becomes 38.
    EXPECT_FLOAT_EQ(s.m_shortcutPoints, left) << c.what;
  }
}

TEST_F(ObserverTest, GhostsAndTheThreeWaysARaceEnds) {
  // A lap-limited session: the car completes when its lap count passes 2.
  g_world.lapLimit = 2;
  // The first start-line crossing sets the count to 1 and the second to 2. That equals the limit
  // without passing it, so no race-complete event, number 4, may have been raised yet.
  for (int k = 0; k < 2; ++k) Cross(0, 0.0f), Cross(0, 100.0f), Cross(0, 200.0f);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), std::make_pair(4, 0)), 0);
  Cross(0, 0.0f);
  EXPECT_EQ(m_status[0].m_lapCount, 3);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), std::make_pair(4, 0)), 1);
  EXPECT_TRUE(m_race->m_raceFinished);
  // After the first finisher an untimed session ends every car's race at its
  // next start-line crossing (its first one here).
  g_world.lapLimit = -1;
  // With no limit and no clock running, the finish already recorded by the observer is what ends
  // car 1's race. Its very first crossing gives event 4 and no checkpoint or lap event.
  Cross(1, 0.0f);
  EXPECT_EQ(Events(1), (std::vector<int>{4}));
  // A finished car takes no more laps.
  m_status[0].SetFinishedRace();
  // The listener here merely logs event 4, so the test marked the car as finished itself. A full
  // lap in order must then leave the count alone.
  Cross(0, 100.0f), Cross(0, 200.0f), Cross(0, 0.0f);
  EXPECT_EQ(m_status[0].m_lapCount, 3);
  // Time up in a timed session.
  m_race->Reset();
  // The observer has just been reset; had it kept the earlier finish, car 1's next crossing would
  // end its race at once. Replacing the checkpoint status as well makes that crossing a first one
  // again, which only starts the count.
  m_status[1].ResetStatus();
  m_status[1].m_checkpointStatus = reCheckpointStatus();
  g_events.clear();
  g_world.timed = true;
  g_world.remaining = 5.0f;
  Cross(1, 0.0f);
  EXPECT_TRUE(Events(1).empty());
  g_world.remaining = 0.0f;
  // Time running out does not cut the lap short: the car finishes it, gets its checkpoint and lap
  // events, and then event 4 at the same crossing.
  Cross(1, 100.0f), Cross(1, 200.0f), Cross(1, 0.0f);
  EXPECT_EQ(Events(1), (std::vector<int>{0, 0, 0, 2, 4}));
  // A ghost: no best lap, no race complete.
  m_race->Reset();
  g_events.clear();
  m_entrants[1].SetType(reEntrant::Type_Ghost);
  m_status[1].ResetStatus();
  m_status[1].m_checkpointStatus = reCheckpointStatus();
  g_world.timed = false;
  g_world.lapLimit = 1;
  for (int k = 0; k < 3; ++k) Cross(1, 0.0f), Cross(1, 100.0f), Cross(1, 200.0f);
  EXPECT_EQ(m_status[1].m_lapCount, 3);
  EXPECT_EQ(m_status[1].m_bestLap, reTime());
  // The ghost's count reaches 3 against a limit of 1, which would have finished a normal car at
  // its second start-line crossing.
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), std::make_pair(4, 1)), 0);
  EXPECT_FALSE(m_race->m_raceFinished);
}

TEST_F(ObserverTest, PitEntryAndExitHandTheCarOverAndBack) {
  mgPitStops plan;
  for (int lap : {14, 17, 18, 30}) plan.AddPitStop(lap);
  g_world.plan = &plan;
  g_world.lapLimit = 50;
  // The lap count is set directly, so the pit observer is tested without driving any laps. Lap 12
  // is the base for both planned-stop checks: 17 is five laps on, and 15 in the shorter race is
  // three laps on.
  m_status[0].m_lapCount = 12;
  Cross(0, 40.0f, true, 20.0f);
  EXPECT_TRUE(m_status[0].m_inPitLane);
  EXPECT_TRUE(m_cars[0].GetPhysics()->m_inPitLane);
  // The whole sequence is compared, so a change in the order of these calls fails the test as much
  // as a missing one. Controller 1 takes the car over here and controller 0 gives it back at the
  // exit.
  EXPECT_EQ(g_asked, (std::vector<std::string>{"hud 2", "pitting", "controller 1", "screen PitStop", "enters pit 1",
                                               "ghost 12"}));
  EXPECT_EQ(Events(0), (std::vector<int>{14}));
  EXPECT_EQ(plan.GetFirstPittingLap(), 18) << "a 50-lap race marks the stops up to lap 17 done";
  g_asked.clear();
  Cross(0, 40.0f, true, 20.0f);  // the entry again while in the lane: nothing
  EXPECT_TRUE(g_asked.empty());
  Cross(0, 60.0f, true, 20.0f);
  EXPECT_FALSE(m_status[0].m_inPitLane);
  EXPECT_FALSE(m_cars[0].GetPhysics()->m_inPitLane);
  EXPECT_EQ(g_asked, (std::vector<std::string>{"hud 1", "controller 0", "exits pit"}));
  EXPECT_TRUE(g_world.ghostLapSpoiled);
  EXPECT_EQ(Events(0), (std::vector<int>{14, 16}));
  g_asked.clear();
  Cross(0, 60.0f, true, 20.0f);  // the exit while outside: nothing
  EXPECT_TRUE(g_asked.empty());

  // A 20-lap race marks to lap 15; a stop-go penalty is served instead.
  mgPitStops plan20;
  for (int lap : {15, 16}) plan20.AddPitStop(lap);
  g_world.plan = &plan20;
  g_world.lapLimit = 20;
  Cross(0, 40.0f, true, 20.0f);
  EXPECT_EQ(plan20.GetFirstPittingLap(), 16);
  // The car has to leave before the next entry, because an entry while it is already in the lane
  // is ignored.
  Cross(0, 60.0f, true, 20.0f);
  g_asked.clear();
  m_status[0].AddStopGo(StopGoReason_ShortcutPoints, 20);
  g_world.hud = 16;  // a display in mode 16 keeps it
  Cross(0, 40.0f, true, 20.0f);
  // Compared with a normal stop, "drive away" takes the place of "pitting", and neither a screen
  // nor the pit crew is asked for.
  EXPECT_EQ(g_asked, (std::vector<std::string>{"drive away", "controller 1", "ghost 12"}));
  // The penalty is used up by the entry itself, before the car has crossed the exit line.
  EXPECT_EQ(m_status[0].GetStopGoCount(), 0);
}

// The expected lists differ in two places: which screen or menu opens, and the mode handed to the
// pit crew. With two humans the menu is opened by player index instead of by screen name. The last
// case uses the AI car, which gets no pitting call, controller change or screen.
TEST_F(ObserverTest, PitEntryScreensAndModesBySession) {
  struct Case {
    int session, gameType, humans, entrant;
    std::vector<std::string> asked;
  } cases[] = {
      {20, 4, 2, 0, {"hud 2", "pitting", "controller 1", "pit menu 0", "enters pit 1", "ghost 12"}},
      {20, 0, 1, 0, {"hud 2", "pitting", "controller 1", "screen PitMenu", "enters pit 0", "ghost 12"}},
      {10, 4, 1, 0, {"hud 2", "pitting", "controller 1", "screen PitMenu", "enters pit 5", "ghost 12"}},
      {2, 4, 2, 0, {"hud 2", "pitting", "controller 1", "set-up menu 0", "enters pit 4", "ghost 12"}},
      {12, 4, 1, 1, {"hud 2", "enters pit 0", "ghost 12"}},
  };
  for (const Case& c : cases) {
    g_world.session = c.session;
    g_world.gameType = c.gameType;
    g_world.humans = c.humans;
    g_asked.clear();
    Cross(c.entrant, 40.0f, true, 20.0f);
    EXPECT_EQ(g_asked, c.asked) << "session " << c.session << " game type " << c.gameType;
    // Leaving the lane lets the next case enter it again. What the exit asks for is thrown away by
    // the clear at the top of the loop.
    Cross(c.entrant, 60.0f, true, 20.0f);
  }
  // In replay playback the pit crew is told directly.
  g_world.replaying = true;
  g_asked.clear();
  Cross(1, 40.0f, true, 20.0f);
  // The session is still 12 from the last case, where the same AI car entered with mode 0, so the
  // change to mode 1 comes from the replay flag.
  EXPECT_EQ(g_asked, (std::vector<std::string>{"hud 2", "enters pit 1", "ghost 12"}));
}

}  // namespace
