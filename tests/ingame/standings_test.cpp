// The race standings page (rows, scrolling, the time and speed texts, where
// select leads) and the reward notice (what each reward shows, where select
// leads, and the failures that stop the program).
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "ingame/UI_GameScreens.h"
#include "ingame/UI_RaceLinks.h"
#include "ingame/UI_ScreenInGamePostRace.h"
#include "ingame/UI_ScreenInGameStandings.h"
#include "metagame/MG_Reward.h"
#include "tests/ui/game_ui_fixture.h"
#include "tests/z8_fatal.h"
#include "ui/RE_UISystem.h"

namespace {

using Entry = uiRaceLinks::StandingsEntry;

// A race of scripted entrants in place order, with every command logged.
class StandingsRace : public uiRaceLinks {
 public:
  int32_t GetCurrentSessionID() override { return session; }
  void FadeToSession(int32_t id, bool) override { Log("fade " + std::to_string(id)); }
  int32_t GetSessionLapCount() override { return laps; }
  int32_t GetCarCount() override { return int32_t(entries.size()); }
  // Places count from 0, so entry 0 is the leader. A place outside the field returns false and
  // leaves e as the caller passed it.
  bool GetStandingsEntry(int32_t place, Entry& e) override {
    if (place < 0 || place >= int32_t(entries.size())) return false;
    e = entries[size_t(place)];
    return true;
  }
  int32_t GetCurrentLap() override { return currentLap; }
  bool IsBestLapSession() override { return bestLapSession; }
  int32_t GetNextSessionID() override { return nextSession; }
  int32_t GetSessionState() override { return state; }
  float GetRemainingSessionTime() override { return remaining; }
  float GetLapLength() override { return lapLength; }
  float GetSimulationTime() override { return now; }
  // True for frequency 2 alone, and then just while blink is set, so a test picks the blink phase
  // directly instead of waiting for time to pass.
  bool FrequencyPhase(int32_t n) override { return n == 2 && blink; }
  // The factor is logged as a whole number, as in "accelerate 1700". Whether the race then counts
  // as accelerated depends on the flag accelerates, which starts out false: a page that asks for
  // acceleration on move-in still finds IsTimeAccelerated false unless the test wants otherwise.
  void AccelerateTime(float f) override {
    Log("accelerate " + std::to_string(int(f)));
    accelerated = accelerates;
  }
  bool IsTimeAccelerated() override { return accelerated; }
  int32_t GetHudMode(int32_t) override { return hudMode; }
  void HideHuds() override { Log("hide huds"); }
  int32_t GetSpeedometerOption(int32_t) override { return miles; }
  int32_t GetMetaGameType() override { return type; }
  bool IsRaceSeries() override { return series; }
  int32_t GetPlayerEntrantCount() override { return players; }
  bool IsLastMetaRace() override { return lastRace; }
  mgRewardSet* GetRewardSet() override { return hasRewards ? &rewards : nullptr; }
  // "R7" is the one race known here. The search is logged before the key is checked, so a failed
  // one leaves its trace too, while track and index stay untouched.
  bool FindRaceTrack(const zorString& race, int32_t gameType, zorString& track, int32_t& index) override {
    Log("find " + std::string(race.c_str()) + " " + std::to_string(gameType));
    if (race != "R7") return false;
    track = "harbour loop";
    index = 7;
    return true;
  }
  void PlayRewardTheme() override { Log("reward theme"); }
  void GoToScreen(const zorString& name) override { Log("go " + std::string(name.c_str())); }
  void PushFakeState(const zorString& screen, const zorString& item) override {
    Log("fake " + std::string(screen.c_str()) + " " + item.c_str());
  }
  void SetLastTrack(int32_t t) override { Log("last track " + std::to_string(t)); }
  void SetLastChallenge(int32_t g) override { Log("last challenge " + std::to_string(g)); }

  // Null entries are counted as well, so this number can be larger than the rows a table ends up
  // with.
  int32_t GetDriverStandingsCount() override { return int32_t(drivers.size()); }
  bool GetDriverStanding(int32_t i, SeriesEntry& e) override { return Series(drivers, i, e); }
  int32_t GetTeamStandingsCount() override { return int32_t(teams.size()); }
  bool GetTeamStanding(int32_t i, SeriesEntry& e) override { return Series(teams, i, e); }
  int32_t GetWorldTeamCount() override { return worldTeams; }
  int32_t GetMetaRaceIndex() override { return raceIndex; }
  int32_t GetArchivedLapCount() override { return int32_t(lapsDriven.size()); }
  // Laps are numbered from 1, so lap k sits at index k - 1. Failed reads add to lapReads too,
  // which lets a test see whether a page asks beyond its last row.
  bool GetArchivedLap(int32_t k, ArchivedLap& out) override {
    ++lapReads;
    if (k < 1 || k > int32_t(lapsDriven.size())) return false;
    out = lapsDriven[size_t(k - 1)];
    return true;
  }
  zorString GetPlayerDriverName(int32_t) override { return "ann lee"; }
  // Null entries are the ones without a name.
  static bool Series(const std::vector<SeriesEntry>& from, int32_t i, SeriesEntry& e) {
    // False has two meanings here, past the end and a gap in the middle. A reader that stopped at
    // the first false would lose the entries behind a gap.
    if (i < 0 || i >= int32_t(from.size()) || from[size_t(i)].name.empty()) return false;
    e = from[size_t(i)];
    return true;
  }

  void Log(const std::string& s) { log.push_back(s); }
  // The order is kept, so comparing the joined text checks both which commands were sent and in
  // what sequence. An empty log gives "", the expected text where nothing may happen.
  std::string Joined() const {
    std::string s;
    for (const std::string& l : log) s += (s.empty() ? "" : ", ") + l;
    return s;
  }
  // n finished cars a second apart, all on the last lap plus one.
  void Field(int n) {
    // Starting from an empty list drops the player marks, penalties and flags that a test set on
    // earlier entries.
    entries.clear();
    for (int i = 0; i < n; ++i) {
      Entry e;
      e.name = zorString("D") + std::to_string(i + 1).c_str();
      e.raceTime = 5400.0f + float(i);
      e.bestLap = 90.0f + float(i);
      // lap is the lap a car is on, not the number it has done. With laps at 58 a finisher stands
      // at 59, and 59 - 1 = 58 laps go into its average speed.
      e.lap = laps + 1;
      e.finished = true;
      entries.push_back(e);
    }
  }

  // The defaults describe a race that is over: session 20 gets the race title, and state 7 lets
  // select lead on, where state 3 makes it simulate the rest first. A hudMode of 16 stands for the
  // display being off.
  int session = 20, laps = 58, currentLap = 58, nextSession = 21, state = 7, hudMode = 1, miles = 0;
  int type = 1, players = 1;
  bool bestLapSession = false, blink = false, accelerates = false, accelerated = false, series = false,
       lastRace = false, hasRewards = true;
  float remaining = 0.0f, lapLength = 5.0f, now = 0.0f;
  std::vector<Entry> entries;
  std::vector<SeriesEntry> drivers, teams;
  std::vector<ArchivedLap> lapsDriven;
  // The constructor page is expected to show one row fewer than worldTeams, 11 for this 12.
  // lapReads is a running total, so a test sets it back to 0 before the move-in it wants to
  // measure.
  int worldTeams = 12, raceIndex = 0, lapReads = 0;
  mgRewardSet rewards;
  std::vector<std::string> log;
};

// Puts the scripted race behind the pages and fills the string table with texts whose width can be
// worked out by hand. The reward and series fixtures build on it and call its SetUp first and its
// TearDown last.
class StandingsTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    // The pages change this global while handling held up and down, so its value is kept here and
    // put back in TearDown; otherwise the repeat rate of one test would leak into the next.
    m_frameDelay = g_uiFrameDelayBetweenProcessedInput;
    uiRaceLinks::Install(&m_race);
    // Each text is its own key without the prefix, in lower case, so an expected text also tells
    // which key the page looked up.
    for (const char* k : {"KEY_RACESTANDINGS_POS", "KEY_RACESTANDINGS_DRIVER", "KEY_RACESTANDINGS_RACETIME",
                          "KEY_RECORDS_LAPTIME", "KEY_RACESTANDINGS_KMH", "KEY_DRIVINGOPTIONS_MENU_SPEEDOMETER_1",
                          "KEY_DSQ", "KEY_RETIRED", "KEY_SIMULATING", "KEY_RACESTANDINGS",
                          "KEY_QUALIFYSTANDINGS", "KEY_PRACTICESTANDINGS", "KEY_SESSION_STANDING"})
      m_table.Add(k, Lower(k + 4).c_str());
    m_table.Add("KEY_LAP", "+%d lap");
    // The plural carries a second conversion that the page gives no value for. Its expected output
    // is "+3 laps %s", with the "%s" left standing.
    m_table.Add("KEY_NUM_LAPS", "+%d laps %s");
  }
  void TearDown() override {
    // The links are a global pointer to m_race, a member of this fixture, so it has to be cleared
    // before the fixture is destroyed.
    uiRaceLinks::Install(nullptr);
    g_uiFrameDelayBetweenProcessedInput = m_frameDelay;
    GameUiTest::TearDown();
  }
  // Runs a page through the steps it needs before it can be read: name, resources, then the
  // move-in that lays out rows and texts. Set up m_race beforehand. Each call replaces the page,
  // so a reference from an earlier call is dead afterwards.
  uiScreenInGameStandingsRace& Open() {
    m_page.reset(new uiScreenInGameStandingsRace);
    m_page->Initialise(nullptr, &m_name);
    m_page->LoadResources();
    m_page->ExecTransition_MoveIn();
    return *m_page;
  }
  // The key without "KEY_", in lower case: the test font has glyphs for
  // lower-case letters (5 wide), 'W' (10) and the space (3).
  static std::string Lower(const char* k) {
    std::string s = k;
    for (char& c : s) c = char(std::tolower(c));
    return s;
  }
  // Measures a text by the test font's widths. Digits, underscores and punctuation count as 0, so
  // "racestandings_racetime" is 21 letters of 5, or 105, and "dsq" is 15.
  static float Width(const std::string& s) {
    float w = 0.0f;
    // 'o' is drawn one unit right, which its measure includes.
    for (char c : s) w += c == ' ' ? 3.0f : c == 'W' ? 10.0f : c == 'o' ? 6.0f : (c >= 'a' && c <= 'z') ? 5.0f : 0.0f;
    return w;
  }
  // Select can return null or an empty string, and they mean different things to the tests. Null
  // becomes "(null)" so that the two stay apart and a null is not handed to std::string.
  static std::string Str(const char* s) { return s ? s : "(null)"; }
  // Turns the text into a std::string so that EXPECT_EQ compares characters; with two C strings it
  // would compare addresses.
  static std::string Text(const zorString& s) { return s.c_str(); }

  StandingsRace m_race;
  // Initialise is given the address of this name. It is declared ahead of m_page, and members are
  // destroyed in reverse order, so it outlives the page.
  zorString m_name = "PostRaceRaceStandings";
  std::unique_ptr<uiScreenInGameStandingsRace> m_page;
  float m_frameDelay = 0.0f;
};

// The first shown row is the player's row less 4, held between 0 and the row count less 9. With 22
// cars the upper end is 22 - 9 = 13, and a player at row 15 gives 15 - 4 = 11.
TEST_F(StandingsTest, TwentyTwoRowsOfWhichNineShowTwentySevenApartWithThePlayerScrolledIntoView) {
  m_race.Field(22);
  m_race.entries[15].player = 1;
  uiScreenInGameStandingsRace& s = Open();
  EXPECT_EQ(22, s.GetCarCount());
  EXPECT_EQ(15, s.GetPlayerRow(1));
  EXPECT_EQ(-1, s.GetPlayerRow(2));
  EXPECT_EQ("D22", Text(s.GetPlace(21).name));
  EXPECT_EQ("22", Text(s.GetPlace(21).number));
  // Player at row 15: four rows above it show, row 11 in the top slot.
  EXPECT_EQ(11, s.GetFirstShownRow());
  // y grows upwards: the top row's marker lies 42 below the top line, and each later row is 27
  // lower than the one before it.
  const float top = s.GetTopLineY() - 42.0f;
  EXPECT_FLOAT_EQ(top, s.GetPlace(11).marker[0].y);
  // Runs over all 22 rows, including those outside the window, since scrolling shifts the whole
  // column and hidden rows must keep their spacing too.
  for (int r = 1; r < 22; ++r)
    EXPECT_FLOAT_EQ(27.0f, s.GetPlace(r - 1).marker[0].y - s.GetPlace(r).marker[0].y) << r;
  // The marker flag: 34 wide plus its point, 21 high.
  const auto& m = s.GetPlace(0).marker;
  EXPECT_FLOAT_EQ(40.0f, m[4].x - m[0].x);
  EXPECT_FLOAT_EQ(21.0f, m[2].y - m[0].y);
  EXPECT_TRUE(s.IsScrollUpShown());
  EXPECT_TRUE(s.IsScrollDownShown());

  // Down to the last nine, where it stops; up to the top, where it stops.
  for (int i = 0; i < 3; ++i) s.ProcessInput(zdInput_Down, zdPlayer(0));
  // Three presses from row 11 give 12, then 13, and the third changes nothing.
  EXPECT_EQ(13, s.GetFirstShownRow());
  EXPECT_FLOAT_EQ(top, s.GetPlace(13).marker[0].y);
  EXPECT_FLOAT_EQ(top, s.GetPlace(13).namePos.y - 4.0f);
  EXPECT_TRUE(s.IsScrollUpShown());
  EXPECT_FALSE(s.IsScrollDownShown());
  // Twenty presses are more than the 13 rows above, so the last seven test the stop at row 0.
  for (int i = 0; i < 20; ++i) s.ProcessInput(zdInput_Up, zdPlayer(0));
  EXPECT_EQ(0, s.GetFirstShownRow());
  EXPECT_FLOAT_EQ(top, s.GetPlace(0).marker[0].y);
  EXPECT_FALSE(s.IsScrollUpShown());
  EXPECT_TRUE(s.IsScrollDownShown());
  EXPECT_EQ(2.0f, g_uiFrameDelayBetweenProcessedInput) << "held up and down repeat fast";

  // Player 2 above player 1 decides; near the top the first row stays 0.
  m_race.entries[2].player = 2;
  // Player 1 still sits at row 15, which alone would give 11. Player 2 at row 2 is found first,
  // and 2 - 4 is below 0, so the window starts at 0.
  s.ExecTransition_MoveIn();
  EXPECT_EQ(0, s.GetFirstShownRow());
  EXPECT_FALSE(s.IsScrollUpShown());
  // Taking the mark off row 2 leaves row 8 as the highest player row, and 8 - 4 = 4.
  m_race.entries[2].player = 0;
  m_race.entries[8].player = 2;
  s.ExecTransition_MoveIn();
  EXPECT_EQ(4, s.GetFirstShownRow());
  EXPECT_FLOAT_EQ(top, s.GetPlace(4).marker[0].y) << "rows are laid out afresh on each move-in";
}

// With five cars the lower stop would come out as 5 - 9 = -4. The page has to stay at 0, both when
// it opens with the player in the last row and after a press of down.
TEST_F(StandingsTest, FewerThanNineCarsNeverScroll) {
  m_race.Field(5);
  m_race.entries[4].player = 1;
  uiScreenInGameStandingsRace& s = Open();
  EXPECT_EQ(0, s.GetFirstShownRow());
  EXPECT_FALSE(s.IsScrollUpShown());
  EXPECT_FALSE(s.IsScrollDownShown());
  s.ProcessInput(zdInput_Down, zdPlayer(0));
  EXPECT_EQ(0, s.GetFirstShownRow());
  EXPECT_FALSE(s.IsScrollDownShown());
}

TEST_F(StandingsTest, RaceTimesGapsLappedCarsAndStatus) {
  m_race.Field(8);
  std::vector<Entry>& e = m_race.entries;
  e[0].raceTime = 5400.25f;
  e[1].raceTime = 5412.75f;
  // The leader is on lap 59, so lap 58 reads as one lap down. Only 57 laps count for the speed: 57
  // * 5 km in 5402 s is 189.930.
  e[2].lap = 58;  // a lap down
  e[3].lap = 56;  // three down
  // This car is marked finished and has a valid time, yet the disqualification replaces both its
  // time and its speed.
  e[4].disqualified = true;
  e[5].retired = true;
  e[5].finished = false;
  e[6].finished = false;
  // On lap 1 this car has completed nothing and has no race time, so no average can be formed. By
  // laps alone it would be 59 - 1 = 58 down, but the dashes come before the lap text.
  e[7].raceTime = 0.0f;
  e[7].lap = 1;
  uiScreenInGameStandingsRace& s = Open();
  struct {
    int row;
    const char* time;
    const char* speed;
  } cases[] = {
      {0, "1:30:00.250", "193.324"},  // 58 laps of 5 km in 1.5 h and a quarter second
      {1, "+0:12.500", "192.878"},
      {2, "+1 lap", "189.930"},
      {3, "+3 laps %s", "183.232"},  // the format's other conversion is printed as it is
      {4, "dsq", "---"},
      {5, "", "193.154"},  // not finished: no time text; speed while not blinking
      {6, "", "193.119"},
      {7, "---", "---"},  // no lap completed
  };
  // Speed is laps done times lap length over race time: 58 * 5 * 3600 / 5400.25 = 193.324 for the
  // leader, and 58 * 5 * 3600 / 5412.75 = 192.878 for the second car.
  for (const auto& c : cases) {
    EXPECT_EQ(c.time, Text(s.GetPlace(c.row).time)) << c.row;
    EXPECT_EQ(c.speed, Text(s.GetPlace(c.row).speed)) << c.row;
  }
  // Times and speeds end where their headings end (the row font: 5 units a
  // letter, 3 a space).
  // Digits have no width in the test font; "dsq" has.
  const float timeEnd = 364.0f + Width("racestandings_racetime");  // the heading at 300 + 64
  EXPECT_FLOAT_EQ(timeEnd, s.GetPlace(0).timePos.x);
  // "dsq" is 15 wide, so to end at 364 + 105 = 469 it must start at 454. The row above has
  // widthless digits, which makes its start and its end the same point.
  EXPECT_FLOAT_EQ(timeEnd, s.GetPlace(4).timePos.x + Width("dsq"));
  EXPECT_FLOAT_EQ(509.0f + Width("racestandings_kmh"), s.GetPlace(0).speedPos.x);

  // Retired cars blink their status; the running car keeps its last text.
  m_race.blink = true;
  // No time passes in this update. The change comes from FrequencyPhase alone, which the pages ask
  // again on each update.
  s.Update(0.0f);
  EXPECT_EQ("retired", Text(s.GetPlace(5).time));
  EXPECT_EQ("---", Text(s.GetPlace(5).speed));
  EXPECT_EQ("", Text(s.GetPlace(6).time));

  // Miles: the heading and the 1.6025 divisor.
  m_race.miles = 1;
  // s refers to the page that this call destroys, so from here on just mph may be used. The
  // leader's 193.324 divided by 1.6025 gives 120.639.
  uiScreenInGameStandingsRace& mph = Open();
  EXPECT_EQ("drivingoptions_menu_speedometer_1", Text(mph.GetSpeedHeading()));
  EXPECT_FLOAT_EQ(1.6025f, mph.GetSpeedDivisor());
  EXPECT_EQ("120.639", Text(mph.GetPlace(0).speed));
}

// A penalised car alternates between its time with the penalty added and the penalty by itself.
// The leader's cycle lasts 5 s and the others' 1 s, each split into halves, so at 1.6 the leader
// is in its first half and the second car, at 0.6, in its second.
TEST_F(StandingsTest, PenaltiesBlinkAndTimeTextsAreClearedOnMoveIn) {
  m_race.Field(3);
  m_race.entries[0].raceTime = 5400.0f;
  m_race.entries[0].penalty = 5.0f;
  // The gap is taken from the leader's time without his own penalty: 5410 + 5 - 5400 = 15, shown
  // as "+0:15.000".
  m_race.entries[1].raceTime = 5410.0f;
  m_race.entries[1].penalty = 5.0f;
  struct {
    float now;
    const char* leader;
    const char* second;
  } cases[] = {
      {2.0f, "1:30:05.000", "+0:15.000"},  // first half of the leader's 5 s and of the other's 1 s
      {1.6f, "1:30:05.000", "+0:05"},      // the other's second half
      {3.0f, "+0:05", "+0:15.000"},        // the leader's second half
      {3.7f, "+0:05", "+0:05"},
  };
  uiScreenInGameStandingsRace& s = Open();
  for (const auto& c : cases) {
    // The blink phase follows the simulation time, so setting now and updating by 0 is enough to
    // reach any point of the cycle, in any order.
    m_race.now = c.now;
    s.Update(0.0f);
    EXPECT_EQ(c.leader, Text(s.GetPlace(0).time)) << c.now;
    EXPECT_EQ(c.second, Text(s.GetPlace(1).time)) << c.now;
  }
  // A car running in the next session shows no time left from this one.
  m_race.entries[2].finished = false;
  // An update leaves the time text of an unfinished car alone, so move-in has to clear it; without
  // that the gap from the earlier finish would still stand in the row.
  s.ExecTransition_MoveIn();
  EXPECT_EQ("", Text(s.GetPlace(2).time));
}

TEST_F(StandingsTest, MoveInTitlesAccelerationAndTheBestLapForm) {
  m_race.Field(3);
  struct {
    int session;
    const char* title;
  } titles[] = {{2, "practicestandings"}, {8, "practicestandings"}, {10, "qualifystandings"},
                {12, "session_standing"}, {20, "racestandings"}};
  for (const auto& t : titles) {
    m_race.session = t.session;
    EXPECT_EQ(t.title, Text(Open().GetTitleText())) << t.session;
  }
  // Five pages have logged by now. The first 26 characters are exactly the two commands of the
  // first one, which also fixes their order: the field is accelerated before the huds are hidden.
  EXPECT_EQ("accelerate 1700, hide huds", m_race.Joined().substr(0, 26));
  m_race.log.clear();
  m_race.hudMode = 16;
  Open();
  EXPECT_EQ("", m_race.Joined()) << "with the display off the field is not simulated";

  // Qualifying: best laps and the speed over one lap; no lap, dashes.
  m_race.session = 10;
  // This flag, not the session number, switches the rows from race times to best laps. Session 10
  // by itself has already been opened above for its title.
  m_race.bestLapSession = true;
  m_race.remaining = 125.0f;
  // The car keeps its race time and its lap count of 59, but with no best lap both columns must
  // show dashes.
  m_race.entries[2].bestLap = 0.0f;
  uiScreenInGameStandingsRace& q = Open();
  EXPECT_EQ("records_laptime", Text(q.GetTimeHeading()));
  EXPECT_EQ("1:30.000", Text(q.GetPlace(0).time));
  // One lap of 5 km in 90 s is 5 * 3600 / 90 = 200.
  EXPECT_EQ("200.000", Text(q.GetPlace(0).speed));
  EXPECT_EQ("---", Text(q.GetPlace(2).time));
  EXPECT_EQ("---", Text(q.GetPlace(2).speed));
  EXPECT_EQ("2:05", Text(q.GetPeriodText()));
  // While time is accelerated, "simulating" takes the place of the remaining time, here 125 s
  // shown as "2:05".
  m_race.accelerated = true;
  q.Update(0.0f);
  EXPECT_EQ("simulating", Text(q.GetPeriodText()));
}

// Select answers in two ways. Moving straight to another screen returns null and leaves the
// move-out speed at 0; leaving the session returns a target, starts a fade and sets the speed to
// 4. The rows cover which way is taken for the session, game type, series flag and a fresh reward.
TEST_F(StandingsTest, SelectLeadsOnBySessionAndGameType) {
  m_race.Field(3);
  struct {
    int session, type;
    bool series, fresh;
    const char* result;
    const char* log;
    float outSpeed;
  } cases[] = {
      {20, 2, true, false, "(null)", "go PostRaceDriverStandings", 0.0f},
      {20, 1, false, false, "%PostRace", "fade 21", 4.0f},
      {20, 15, false, false, "%PostRace", "fade 21", 4.0f},
      {20, 4, false, true, "(null)", "go ShowRewards", 0.0f},
      {20, 2, false, false, "%PostRaceChampionship", "fade 21", 4.0f},
      {20, 9, false, false, "%PostRaceZ8World", "fade 21", 4.0f},
      {2, 4, false, true, "%SessionGP", "fade 21", 4.0f},
      {12, 7, true, false, "%SessionGP", "fade 21", 4.0f},
      {10, 2, true, false, "%SessionGP", "fade 11", 4.0f},
      {20, 3, false, false, "(null)", "", 0.0f},  // the time trial: nothing
  };
  for (const auto& c : cases) {
    m_race.session = c.session;
    m_race.type = c.type;
    m_race.series = c.series;
    // A fresh reward counts after session 20 alone: with type 4 it leads to ShowRewards there,
    // while the same reward in session 2 changes nothing. Session 10 fades to 11 although the race
    // names 21 as next.
    m_race.rewards.m_states.assign(1, mgRewardState());
    m_race.rewards.m_states[0].m_fresh = c.fresh;
    // A new page for each case, so that a move-out speed of 4 cannot carry over into a case that
    // expects 0. Its move-in logs commands, hence the clear that follows.
    uiScreenInGameStandingsRace& s = Open();
    m_race.log.clear();
    EXPECT_EQ(c.result, Str(s.ProcessInput(zdInput_Select, zdPlayer(0)))) << c.session << " " << c.type;
    EXPECT_EQ(c.log, m_race.Joined()) << c.session << " " << c.type;
    EXPECT_FLOAT_EQ(c.outSpeed, s.GetTransOutSpeed()) << c.session << " " << c.type;
  }
}

TEST_F(StandingsTest, SelectWhileCarsRunSimulatesTheRestFirst) {
  m_race.Field(3);
  uiScreenInGameStandingsRace& s = Open();
  m_race.log.clear();
  m_race.state = 3;
  m_race.accelerates = true;
  // An empty string, not null: the press has been used to start the simulation and leads nowhere
  // yet.
  EXPECT_EQ("", Str(s.ProcessInput(zdInput_Select, zdPlayer(0))));
  EXPECT_EQ("accelerate 1700", m_race.Joined());
  // Finished: the next select goes on.
  m_race.log.clear();
  // Sets the race as it stands once the simulation is done. Both values matter, since the state
  // and the acceleration are separate answers of the race.
  m_race.state = 7;
  m_race.accelerated = false;
  EXPECT_EQ("%PostRace", Str(s.ProcessInput(zdInput_Select, zdPlayer(0))));
  EXPECT_EQ("fade 21", m_race.Joined());
  // One player with the display off: the page was opened over the race.
  m_race.hudMode = 16;
  EXPECT_EQ("@pop", Str(s.ProcessInput(zdInput_Select, zdPlayer(0))));
}

// --- the reward notice

class CountingArchive : public qlTextureArchiveSimple {
 public:
  // Hands out the same member texture for whatever name is asked, so nothing is read from disk and
  // a test can recognise the texture by its address.
  qlTexture* GetTexture(const char* name) override {
    asked.push_back(name);
    return &texture;
  }
  // Just notes the pointer. The texture is a member of the archive and must not be deleted through
  // it.
  void DeleteTexture(qlTexture* t) override { deleted.push_back(t); }
  qlTexture texture{"ui/ingame/unlock", ""};
  std::vector<std::string> asked;
  std::vector<qlTexture*> deleted;
};

class RewardTest : public StandingsTest {
 protected:
  void SetUp() override {
    StandingsTest::SetUp();
    // The archive pointer is global, so it is saved before this fixture's archive is built and
    // restored after that one is gone.
    m_previousArchive = qlTextureArchive::s_instance;
    m_archive.reset(new CountingArchive);
    for (const char* k : {"KEY_REWARD_CONGRATS", "KEY_REWARD_NEW_TRACK", "KEY_REWARD_CHALL", "KEY_CHALLENGE_STREET",
                          "KEY_CHALLENGE_PASSION", "KEY_REWARD_DEVELOPED_CARS", "KEY_REWARD_ACE_AI",
                          "KEY_REWARD_UNLOCK"})
      m_table.Add(k, Lower(k + 4).c_str());
    m_race.type = 4;
  }
  void TearDown() override {
    // The screen goes first, while the archive its texture came from still exists. It also has to
    // go before the fixture's members do: m_rewardName is declared after m_screen and would be
    // destroyed ahead of it.
    m_screen.reset();
    m_archive.reset();
    qlTextureArchive::s_instance = m_previousArchive;
    StandingsTest::TearDown();
  }
  // One reward state per reward given, each fresh.
  void Fresh(std::initializer_list<mgReward*> rewards) {
    m_race.rewards.m_states.clear();
    for (mgReward* r : rewards) {
      m_race.rewards.m_states.emplace_back(r);
      // A newly built state is not fresh, so the flag is set by hand.
      m_race.rewards.m_states.back().m_fresh = true;
    }
  }
  static mgReward Reward(int type, int gameType, const char* race = "") {
    mgReward r{zorString("K")};
    r.m_type = type;
    r.m_gameType = gameType;
    r.m_raceKey = race;
    return r;
  }
  // Follows the same steps as Open. Move-in stops the program if no state is fresh, and it clears
  // the fresh flags, so call Fresh before each Show.
  uiScreenReward& Show() {
    m_screen.reset(new uiScreenReward);
    m_rewardName = "ShowRewards";
    m_screen->Initialise(nullptr, &m_rewardName);
    m_screen->LoadResources();
    m_screen->ExecTransition_MoveIn();
    return *m_screen;
  }

  std::unique_ptr<CountingArchive> m_archive;
  qlTextureArchive* m_previousArchive = nullptr;
  std::unique_ptr<uiScreenReward> m_screen;
  zorString m_rewardName;
};

// Types 0 and 5 look up a track by race key and game type, and type 2 names a challenge; the
// others show fixed texts or none. The log fixes the order too: the theme starts before the
// search, and the last track is set after it.
TEST_F(RewardTest, EachTypeShowsItsLines) {
  struct {
    int type, gameType;
    const char* race;
    const char* kind;
    const char* name;
    const char* log;
  } cases[] = {
      {0, 4, "R7", "reward_new_track", "harbour loop", "reward theme, find R7 4, last track 7"},
      {5, 16, "R7", "reward_new_track", "harbour loop", "reward theme, find R7 16, last track 7"},
      {1, 16, "", "", "", "reward theme"},
      {2, 9, "", "reward_chall", "challenge_street", "reward theme, last challenge 9"},
      {2, 16, "", "reward_chall", "none", "reward theme, last challenge 4"},  // the current type: no tour
      {3, 16, "", "reward_developed_cars", "", "reward theme"},
      {4, 16, "", "reward_unlock", "reward_ace_ai", "reward theme"},
      {6, 16, "", "", "", "reward theme"},  // credits: the title and icon alone
  };
  // Game type 16 has no challenge name, so the page falls back to this key. The last challenge is
  // then the current type, which SetUp made 4.
  m_table.Add("KEY_NULL", "none");
  for (const auto& c : cases) {
    mgReward r = Reward(c.type, c.gameType, c.race);
    Fresh({&r});
    m_race.log.clear();
    uiScreenReward& s = Show();
    EXPECT_EQ(c.kind, Text(s.GetRewardKindText())) << c.type;
    EXPECT_EQ(c.name, Text(s.GetRewardNameText())) << c.type;
    EXPECT_EQ(c.log, m_race.Joined()) << c.type;
    EXPECT_EQ("reward_congrats", Text(s.GetTitle())) << c.type;
    // The name is centred on 320. "harbour loop" is 61 wide, with three 'o's of 6 and a space of
    // 3, so it starts at 289.5; an empty name sits at 320 itself.
    EXPECT_FLOAT_EQ(320.0f - Width(c.name) / 2.0f, s.GetRewardNamePosition().x) << c.type;
  }
  EXPECT_EQ("ui/ingame/unlock", m_archive->asked.back());
}

TEST_F(RewardTest, OnlyTheFirstFreshRewardShowsAndAllBecomeSeen) {
  mgReward a = Reward(3, 16), b = Reward(4, 16);
  Fresh({&a, &b});
  // Now the list is seen, fresh, fresh. Taking the first entry, or the last fresh one, would show
  // b's text instead of a's.
  m_race.rewards.m_states.insert(m_race.rewards.m_states.begin(), mgRewardState(&b));  // not fresh
  EXPECT_TRUE(uiScreenReward::IsFreshReward());
  uiScreenReward& s = Show();
  EXPECT_EQ("reward_developed_cars", Text(s.GetRewardKindText()));
  EXPECT_FALSE(uiScreenReward::IsFreshReward());
  for (const mgRewardState& st : m_race.rewards.m_states) EXPECT_FALSE(st.m_fresh);
  s.UnloadResources();
  ASSERT_EQ(1u, m_archive->deleted.size());
  EXPECT_EQ(&m_archive->texture, m_archive->deleted[0]);
  // Unloaded again after the archive has gone (as at the end of a race).
  s.LoadResources();
  m_archive.reset();
  s.UnloadResources();
}

// The credits need both game type 2 and the last race; types 4 and 5 on the last race go to their
// usual menus. For the credits a fake championship state is pushed before the screen changes.
TEST_F(RewardTest, SelectLeadsToThePostRaceMenuOrTheCredits) {
  struct {
    int type;
    bool last;
    const char* log;
  } cases[] = {
      {1, false, "go PostRace"},
      {4, true, "go PostRace"},
      {15, false, "go PostRace"},
      {2, false, "go PostRaceChampionship"},
      {2, true, "fake PostRaceChampionship Test, go Credits"},
      {5, true, "go PostRaceZ8World"},
      {14, false, "go PostRaceZ8World"},
  };
  mgReward r = Reward(3, 16);
  for (const auto& c : cases) {
    m_race.type = c.type;
    m_race.lastRace = c.last;
    // The previous turn's Show marked the reward as seen, so it is made fresh again for every
    // case.
    Fresh({&r});
    uiScreenReward& s = Show();
    EXPECT_EQ(c.type == 2 && c.last, s.GetPlayCreditsFlag());
    m_race.log.clear();
    s.ProcessInput(zdInput_Down, zdPlayer(0));
    EXPECT_EQ("", m_race.Joined()) << "only select leads on";
    s.ProcessInput(zdInput_Select, zdPlayer(0));
    EXPECT_EQ(c.log, m_race.Joined()) << c.type;
  }
}

using RewardDeathTest = RewardTest;

// The suite name ends in "DeathTest", which makes googletest run these tests ahead of the ordinary
// ones.
TEST_F(RewardDeathTest, FailuresStopTheProgram) {
  // A valid reward that is not fresh: type 3 is shown without trouble elsewhere, so the missing
  // flag alone causes the stop.
  mgReward stale = Reward(3, 16);
  m_race.rewards.m_states.assign(1, mgRewardState(&stale));
  EXPECT_FATAL(Show(), "uiScreenReward::ExecTransition_MoveIn -- No fresh rewards availiable");
  mgReward unknown = Reward(0, 2, "Nowhere");
  Fresh({&unknown});
  EXPECT_FATAL(Show(), "Attempted to find unknown race Nowhere in game type");
  // The types that have a display run from 0 to 6, so 7 is the first one beyond them.
  mgReward bad = Reward(7, 16);
  Fresh({&bad});
  EXPECT_FATAL(Show(), "uiScreenReward::ExecTransition_MoveIn -- unknown reward type 7");
  mgReward fine = Reward(3, 16);
  Fresh({&fine});
  // Game type 3 does not trouble the display. The program stops when select looks for the screen
  // to go to, which is why Show runs outside the check.
  m_race.type = 3;
  uiScreenReward& s = Show();
  EXPECT_FATAL(s.ProcessInput(zdInput_Select, zdPlayer(0)), "No way out for game type 3");
  m_archive.reset();
  qlTextureArchive::s_instance = nullptr;
  // This screen is neither initialised nor moved in; the check for the archive belongs to
  // LoadResources itself. TearDown puts the global pointer back afterwards.
  uiScreenReward none;
  EXPECT_FATAL(none.LoadResources(), "uiScreenReward::LoadResources -- No texture archive");
}

// --- the series tables and the time trial's laps

class SeriesTest : public StandingsTest {
 protected:
  void SetUp() override {
    StandingsTest::SetUp();
    for (const char* k : {"KEY_DRIVERSTANDINGS", "KEY_CONSTRUCTORSTANDINGS", "KEY_RACESTANDINGS_TEAM",
                          "KEY_RACESTANDINGS_POINTS", "KEY_TIMETRIAL", "KEY_HUD_LAP", "KEY_HUD_S1", "KEY_HUD_S2",
                          "KEY_HUD_S3"})
      m_table.Add(k, Lower(k + 4).c_str());
    m_table.Add("KEY_AFTERRACE", "after race %d");
    m_table.Add("KEY_AFTERLAPS", "%d laps");
  }
  // Opens any of the series pages and leaves its ownership with the test's own holder, which ends
  // before TearDown, while the links are still installed. The name is shared by all pages, so a
  // second call changes the string whose address the first page was given.
  template <class T>
  T& Page(std::unique_ptr<T>& holder, const char* name) {
    m_pageName = name;
    holder.reset(new T);
    holder->Initialise(nullptr, &m_pageName);
    holder->LoadResources();
    holder->ExecTransition_MoveIn();
    return *holder;
  }
  // players is a set of bits, unlike the single player number of a race entry: 1 is player 1 and 3
  // is both players.
  static uiRaceLinks::SeriesEntry Series(const char* name, const char* team, int points, int players = 0) {
    uiRaceLinks::SeriesEntry e;
    e.name = name;
    e.team = team;
    e.points = points;
    e.players = players;
    return e;
  }
  zorString m_pageName;
};

TEST_F(SeriesTest, DriverTableSkipsNullEntriesAndFollowsThePlayer) {
  m_race.Field(22);
  for (int i = 0; i < 23; ++i)
    m_race.drivers.push_back(i == 3 ? Series("", "", 0) : Series("dee", "tee", 30 - i, i == 17 ? 1 : 0));
  m_race.raceIndex = 4;
  std::unique_ptr<uiScreenInGameStandingsDriver> holder;
  uiScreenInGameStandingsDriver& d = Page(holder, "PostRaceDriverStandings");
  EXPECT_EQ("after race 5", Text(d.GetPeriodText())) << "the race just run, counted from 1";
  EXPECT_EQ("drivers", Text(d.GetTitleText()).substr(0, 7));
  EXPECT_EQ(22, d.GetRowCount());
  EXPECT_EQ("28 ", Text(d.GetPlace(2).points));
  EXPECT_EQ("26 ", Text(d.GetPlace(3).points)) << "the null entry takes no row";
  EXPECT_EQ(16, d.GetPlayerRow(1));
  EXPECT_EQ(-1, d.GetPlayerRow(2));
  // The rule of the race page again, counted in rows, not entries: 16 - 4 = 12. The last possible
  // first row is 22 - 9 = 13, so the second press of down below has no effect.
  EXPECT_EQ(12, d.GetFirstShownRow());
  EXPECT_FLOAT_EQ(d.GetTopLineY() - 42.0f, d.GetPlace(12).marker[0].y);
  EXPECT_TRUE(d.IsScrollUpShown());
  EXPECT_TRUE(d.IsScrollDownShown());
  d.ProcessInput(zdInput_Down, zdPlayer(0));
  d.ProcessInput(zdInput_Down, zdPlayer(0));
  EXPECT_EQ(13, d.GetFirstShownRow());
  EXPECT_FALSE(d.IsScrollDownShown());
  m_race.log.clear();
  d.ProcessInput(zdInput_Select, zdPlayer(0));
  EXPECT_EQ("go PostRaceConstuctorStandings", m_race.Joined());
}

// The page is opened once and only the race changes between the cases, so select has to read game
// type, last race and rewards anew at each press. A fresh reward comes before the credits, and
// type 4 has no way on from here.
TEST_F(SeriesTest, ConstructorTableHighlightsThePlayersTeamsAndLeadsOn) {
  for (int i = 0; i < 11; ++i) m_race.teams.push_back(Series("team", "", 40 - i, i == 0 ? 3 : 0));
  std::unique_ptr<uiScreenInGameStandingsConstructor> holder;
  uiScreenInGameStandingsConstructor& c = Page(holder, "PostRaceConstuctorStandings");
  EXPECT_EQ(11, c.GetRowCount()) << "the world's teams but one";
  EXPECT_EQ(0, c.GetPlayerRow(1));
  EXPECT_EQ(0, c.GetPlayerRow(2)) << "two players in one team share its row";
  EXPECT_EQ("team", Text(c.GetPlace(10).team));
  EXPECT_EQ(0, c.GetFirstShownRow());
  EXPECT_FALSE(c.IsScrollUpShown());
  EXPECT_TRUE(c.IsScrollDownShown());
  struct {
    int type;
    bool fresh, last;
    const char* log;
  } cases[] = {
      {2, true, true, "go ShowRewards"},
      {2, false, true, "fake PostRaceChampionship Test, go Credits"},
      {2, false, false, "go PostRaceChampionship"},
      {6, true, false, "go ShowRewards"},
      {14, false, false, "go PostRaceZ8World"},
      {4, true, false, ""},
  };
  for (const auto& k : cases) {
    m_race.type = k.type;
    m_race.lastRace = k.last;
    m_race.rewards.m_states.assign(1, mgRewardState());
    m_race.rewards.m_states[0].m_fresh = k.fresh;
    m_race.log.clear();
    c.ProcessInput(zdInput_Select, zdPlayer(0));
    EXPECT_EQ(k.log, m_race.Joined()) << k.type << k.fresh << k.last;
  }
}

TEST_F(SeriesTest, FewTeamsNeverScroll) {
  // Six teams in the world leave five rows, fewer than the nine that fit, so neither marker may
  // show even with the player in the last row.
  m_race.worldTeams = 6;
  for (int i = 0; i < 5; ++i) m_race.teams.push_back(Series("team", "", 5, i == 4 ? 1 : 0));
  std::unique_ptr<uiScreenInGameStandingsConstructor> holder;
  uiScreenInGameStandingsConstructor& c = Page(holder, "PostRaceConstuctorStandings");
  EXPECT_EQ(0, c.GetFirstShownRow());
  EXPECT_FALSE(c.IsScrollUpShown());
  EXPECT_FALSE(c.IsScrollDownShown());
}

// Columns 0 to 2 are the sectors and 3 is the whole lap. Rows 0 and 3 tie at 30 in the first, and
// rows 2 and 3 tie at 31 in the second and at 94 overall. The 0 of the last row means no time, so
// it cannot win as the smallest value.
TEST_F(SeriesTest, LapTableMarksEachColumnsBestAmongLegalLaps) {
  using Lap = uiRaceLinks::ArchivedLap;
  // Sector 2 is given as the time at its end.
  m_race.lapsDriven = {
      Lap{30.0f, 62.0f, 95.0f, true},   // 30 32 33 95
      Lap{29.0f, 60.0f, 90.0f, false},  // fastest everywhere, but illegal
      Lap{31.0f, 62.0f, 94.0f, true},   // 31 31 32 94
      Lap{30.0f, 61.0f, 94.0f, true},   // 30 31 33 94: ties, the earlier keeps it
      Lap{0.0f, 40.0f, 96.0f, true},    // no sector 1
  };
  std::unique_ptr<uiScreenInGameStandingsTimeTrial> holder;
  uiScreenInGameStandingsTimeTrial& t = Page(holder, "PostRaceTimeTrialStandings");
  EXPECT_EQ(0, t.GetBestRow(0));
  EXPECT_EQ(2, t.GetBestRow(1));
  EXPECT_EQ(2, t.GetBestRow(2));
  EXPECT_EQ(2, t.GetBestRow(3));
  EXPECT_FALSE(t.IsRowLegal(1));
  EXPECT_FALSE(t.IsRowLegal(5)) << "rows below the last lap are grey";
  EXPECT_EQ("1:35.000", Text(t.GetPlace(0).time));
  // Sector 2 is the second split less the first, 62 - 30 = 32; sector 3 is the lap time less the
  // second split, 95 - 62 = 33.
  EXPECT_EQ("32.000", Text(t.GetPlace(0).sector[1]));
  EXPECT_EQ("-.---", Text(t.GetPlace(4).sector[0]));
  EXPECT_EQ("5", Text(t.GetPlace(4).lap));
  EXPECT_EQ("", Text(t.GetPlace(5).lap));
  EXPECT_EQ("5 laps", Text(t.GetPeriodText()));
  // The name and the period text share one centred line, 10 apart (the
  // period style is 0.8 the font's size).
  const float N = 0.8f * Width("ann lee"), P = 0.8f * Width("5 laps");
  EXPECT_FLOAT_EQ(320.0f - (N + P) / 2.0f, t.GetNamePosition().x);
  EXPECT_FLOAT_EQ(t.GetNamePosition().x + N + 10.0f, t.GetPeriodPosition().x);
  m_race.log.clear();
  t.ProcessInput(zdInput_Select, zdPlayer(0));
  EXPECT_EQ("go PostRaceTimeTrial", m_race.Joined());
}

TEST_F(SeriesTest, LapTableWithoutLapsOrWithMoreThanItsRows) {
  std::unique_ptr<uiScreenInGameStandingsTimeTrial> holder;
  uiScreenInGameStandingsTimeTrial& t = Page(holder, "PostRaceTimeTrialStandings");
  // Without laps the first row is filled with placeholders; with laps, the rows past the last one
  // are left empty instead.
  EXPECT_EQ("--", Text(t.GetPlace(0).lap));
  EXPECT_EQ("-.---", Text(t.GetPlace(0).sector[2]));
  EXPECT_EQ("-:--:---", Text(t.GetPlace(0).time));
  EXPECT_FALSE(t.IsRowLegal(0));
  EXPECT_EQ("0 laps", Text(t.GetPeriodText()));

  m_race.lapsDriven.assign(120, uiRaceLinks::ArchivedLap{30.0f, 61.0f, 92.0f, true});
  // The earlier move-in is kept out of the count, so the 99 below belongs to this one. With 120
  // laps on record, a read past the last row would show up as 100 or more.
  m_race.lapReads = 0;
  t.ExecTransition_MoveIn();
  EXPECT_EQ(99, m_race.lapReads) << "the rows end at 99";
  EXPECT_EQ("99", Text(t.GetPlace(98).lap));
  EXPECT_FALSE(t.IsScrollUpShown());
  EXPECT_FALSE(t.IsScrollDownShown()) << "neither marker shows before the first scroll";
  // Scrolling down by one row moves the rows up, and as y grows upwards the same row must end 27
  // higher.
  const float y = t.GetPlace(1).lapPos.y;
  t.ProcessInput(zdInput_Down, zdPlayer(0));
  EXPECT_EQ(1, t.GetFirstShownRow());
  EXPECT_FLOAT_EQ(y + 27.0f, t.GetPlace(1).lapPos.y);
  EXPECT_TRUE(t.IsScrollUpShown());
  EXPECT_TRUE(t.IsScrollDownShown());
  t.ProcessInput(zdInput_Up, zdPlayer(0));
  // One press returns to row 0; the second finds the window at the top already and must not go
  // below 0.
  t.ProcessInput(zdInput_Up, zdPlayer(0));
  EXPECT_EQ(0, t.GetFirstShownRow());
  EXPECT_FALSE(t.IsScrollUpShown());
}

TEST_F(StandingsTest, EveryPageIsCreatedByItsTypeName) {
  zdFactory<zdScreen> f;
  uiAddGameScreens(f);
  // The time trial page is registered with a small "ui" and the other three with capitals. The
  // lookup is exact, so the spelling must match letter for letter.
  for (const char* type : {"UIScreenInGameStandingsRace", "UIScreenInGameStandingsDriver",
                           "UIScreenInGameStandingsConstructor", "uiScreenInGameStandingsTimeTrial"})
    EXPECT_NE(nullptr, f.GetMethod(type)) << type;
  EXPECT_NE(nullptr, f.GetMethod("UIScreenInGameStandingsRace"));
  EXPECT_NE(nullptr, f.GetMethod("uiScreenReward"));
  EXPECT_EQ(nullptr, f.GetMethod("UIScreenReward")) << "names compare exactly";
}

}  // namespace
