// The pit screens: the race's pit stop (values read from and written to the
// car, the fuel row's range and wrap, the damaged-wheel rule, the crew's
// flags), the pit menu (items per session and game type, the closing leave
// item, the pause form, the end-session questions), the in-game options
// entries, and the watch screen's car stepping and fatal checks.
#include <memory>
#include <string>
#include <vector>

#include "car/RE_CarPhysicsWorkshop.h"
#include "ingame/UI_GameScreens.h"
#include "ingame/UI_PitLinks.h"
#include "ingame/UI_ScreenInGamePits.h"
#include "race/MG_PitStops.h"
#include "tests/ui/game_ui_fixture.h"
#include "tests/z8_fatal.h"
#include "ui/UI_System.h"

namespace {

// Runs the pit stop, pit menu, in-game options and watch screens against a scripted race. A test
// writes the situation into the fields of ScriptedPitLinks, drives a screen through move-in,
// inputs and move-out, and checks the commands it returns and the state it wrote back. Requests
// such as driving off, fading or changing the camera are appended to asked in call order, so whole
// sequences can be compared. The fixture installs the links before a screen is made and takes them
// out at the end. Screens read the situation at move-in, so the fields are set before it.
class ScriptedPitLinks : public uiPitLinks {
 public:
  ScriptedPitLinks() {
    for (int i = 0; i < 22; ++i) parked[i] = false;
  }
  // A car is nothing but the address of one byte in slots, unique per place. Such a pointer may be
  // compared and passed around but not dereferenced, and place must be 0 to 21.
  reCar* Car(int place) { return reinterpret_cast<reCar*>(&slots[place]); }

  reCar* GetPlayerCar() override { return playerPlace >= 0 ? Car(playerPlace) : nullptr; }
  reCarPhysicsWorkshop* GetPlayerWorkshop() override { return &workshop; }
  mgPitStops* GetPlayerPitStops() override { return &plan; }
  float GetPlayerRaceProgress() override { return progress; }
  bool IsPlayerWheelDamaged() override { return damaged; }
  float GetFuelForOneLap() override { return oneLap; }
  int32_t GetLapsWithFullFuel() override { return fullLaps; }
  void SetPlayerSetupChanged() override { ++setupChanged; }
  bool DriveAwayFromPitBay() override {
    asked.push_back("drive away");
    return true;
  }
  void FinishPlayerSession(int32_t player) override { asked.push_back("finish " + std::to_string(player)); }
  bool HasRace() override { return race; }
  bool IsFuelOn() override { return fuelOn; }
  int32_t GetGameType() override { return gameType; }
  int32_t GetCurrentSessionID() override { return session; }
  int32_t GetSessionLapCount() override { return sessionLaps; }
  int32_t GetLapLimit() override { return lapLimit; }
  bool IsTimed() override { return timed; }
  float GetRemainingSessionTime() override { return remaining; }
  void FadeToSession(int32_t id, bool simulate) override {
    asked.push_back("fade " + std::to_string(id) + (simulate ? " simulate" : ""));
  }
  bool IsPaused() override { return paused; }
  void Pause(int32_t player, int32_t reason) override {
    paused = true;
    asked.push_back("pause " + std::to_string(player) + " " + std::to_string(reason));
  }
  void UnPause(int32_t player, int32_t reason) override {
    paused = false;
    asked.push_back("unpause " + std::to_string(player) + " " + std::to_string(reason));
  }
  bool IsPauseButtonDown() override { return pauseButton; }
  void SetReplayCamera() override { asked.push_back("replay camera"); }
  void SetPlayerCamera() override { asked.push_back("player camera"); }
  void SetReplayCameraMode(int32_t mode) override { cameraMode = mode; }
  reCar* GetViewSubject() override { return subject; }
  void SetViewSubject(reCar* car) override { subject = car; }
  void SetHudMode(int32_t mode) override { hudMode = mode; }
  void ShowHud(bool visible, bool reset) override {
    asked.push_back(std::string(visible ? "hud shown" : "hud hidden") + (reset ? " reset" : ""));
  }
  int32_t GetEntrantCount() override { return entrants; }
  reCar* GetCarInPlace(int32_t place) override {
    return place >= 0 && place < entrants && place != missingPlace ? Car(place) : nullptr;
  }
  // Finds the place by comparing addresses. A null or unknown car gives -1, and so does the car at
  // placelessPlace, which lets a test watch a car that has no place.
  int32_t GetPlaceOfCar(const reCar* car) override {
    for (int i = 0; i < entrants; ++i)
      if (car == Car(i) && i != placelessPlace) return i;
    return -1;
  }
  bool IsParkedInPitBay(int32_t place) override { return parked[place]; }
  int PlaceWatched() { return GetPlaceOfCar(subject); }

  reCarPhysicsWorkshop workshop;
  mgPitStops plan;
  float progress = 0.0f, oneLap = 0.0f, remaining = 100.0f;
  int32_t fullLaps = 0, gameType = 1, session = 20, sessionLaps = 0, lapLimit = -1, entrants = 0;
  // In missingPlace and placelessPlace, -1 matches no place and so turns those two faults off; in
  // cameraMode and hudMode it shows that no mode has been set yet.
  int32_t playerPlace = -1, missingPlace = -1, placelessPlace = -1, cameraMode = -1, hudMode = -1;
  bool damaged = false, race = true, fuelOn = false, timed = false, paused = false, pauseButton = false;
  bool parked[22];
  int setupChanged = 0;
  reCar* subject = nullptr;
  std::vector<std::string> asked;
  char slots[22] = {};
};

class PitScreensTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    uiPitLinks::Install(&m_links);
    m_flags[0] = g_pitMenuExited_Player1;
    m_flags[1] = g_pitMenuExited_Player2;
  }
  // m_links ends with the fixture, so the installed pointer has to be taken out first. The crew
  // flags are globals that the pit stop screen changes, and they are set back for the tests that
  // follow.
  void TearDown() override {
    g_pitMenuExited_Player1 = m_flags[0];
    g_pitMenuExited_Player2 = m_flags[1];
    uiPitLinks::Install(nullptr);
    GameUiTest::TearDown();
  }
  // Returns a screen that is loaded but not moved in; the test runs the move-in once its links are
  // set, and unloads. The name decides which entries a screen gets. m_name is shared, so a second
  // Make overwrites the string whose address the first screen was given.
  template <class T>
  std::unique_ptr<T> Make(const char* name) {
    m_name = name;
    std::unique_ptr<T> s(new T);
    s->Initialise(nullptr, &m_name);
    s->LoadResources();
    return s;
  }
  void Press(zdScreen& s, zdInput input, int times = 1) {
    for (int i = 0; i < times; ++i) s.ProcessInput(input, zdPlayer(0));
  }
  // The keys of the menu's visible entries, in order.
  static std::string Visible(const uiScreenMenu& m) {
    // Disabled entries are listed as well; being hidden is what leaves an entry out.
    std::string out;
    for (int i = 0; i < m.GetMenuItemCount(); ++i)
      if (!m.IsItemHidden(i)) out += (out.empty() ? "" : " ") + std::string(m.GetItemKey(i).c_str());
    return out;
  }

  ScriptedPitLinks m_links;
  zorString m_name;
  bool m_flags[2] = {};
};

using Pit = uiScreenInGamePitStop;

// The current lap is the progress rounded to the nearest whole, so 2.6 and 3.4 are both lap 3. The
// tank reaches 10 / 2 + 1 = 6 laps on, which makes the lowest lap 3 + 6 = 9; a full tank's 20 laps
// make the highest 23, held to the session's laps. The row starts at the planned stop brought into
// that range, so 12 stays and 5 becomes 9. Without a plan it starts from the session's 30, cut to
// 23.
TEST_F(PitScreensTest, PitStopFuelRowStartsAtThePlannedOrReachableLapWithinTheTank) {
  const struct {
    const char* what;
    float progress, tank, oneLap;
    int32_t full, laps, plannedLap;
    int32_t value, minLap, maxLap;
  } cases[] = {
      // lap 3 (before the line), reach 6, no plan: the session's laps, cut to a full tank.
      {"no plan, cut to the tank", 2.6f, 10.0f, 2.0f, 20, 30, -1, 23, 9, 23},
      {"lap alike after the line", 3.4f, 10.0f, 2.0f, 20, 30, -1, 23, 9, 23},
      {"planned stop ahead", 3.4f, 10.0f, 2.0f, 20, 30, 12, 12, 9, 23},
      {"planned stop before the reach", 3.4f, 10.0f, 2.0f, 20, 30, 5, 9, 9, 23},
      // reach 26 beyond a full tank's 20: the range crosses and the minimum wins.
      {"minimum wins", 3.4f, 50.0f, 2.0f, 20, 30, -1, 29, 29, 23},
      {"short session", 2.5f, 2.0f, 2.0f, 20, 5, -1, 5, 5, 5},
      {"no plan within the tank", 1.2f, 2.0f, 2.0f, 20, 8, -1, 8, 3, 8},
      // Nothing burnt per lap: the tank reaches as far as a full one.
      {"no fuel burnt", 3.4f, 10.0f, 0.0f, 20, 30, -1, 23, 23, 23},
  };
  m_links.fuelOn = true;
  auto s = Make<Pit>("PitStop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_links.plan = mgPitStops();
    if (c.plannedLap > 0) m_links.plan.AddPitStop(c.plannedLap);
    m_links.progress = c.progress;
    m_links.workshop.m_fuel.SetLimits(0.0f, 100.0f);
    m_links.workshop.m_fuel.SetValue(c.tank);
    m_links.oneLap = c.oneLap;
    m_links.fullLaps = c.full;
    m_links.sessionLaps = c.laps;
    s->ExecTransition_MoveIn();
    EXPECT_EQ(c.value, s->GetValue(Pit::Row_Fuel));
    EXPECT_EQ(c.minLap, s->GetMinFuelLap());
    EXPECT_EQ(c.maxLap, s->GetMaxFuelLap());
    EXPECT_FALSE(s->IsFuelRowDisabled());
  }
  // Right past the top wraps to the bottom, left past the bottom to the top.
  m_links.plan = mgPitStops();
  m_links.progress = 3.4f;
  m_links.workshop.m_fuel.SetValue(10.0f);
  m_links.oneLap = 2.0f;
  m_links.sessionLaps = 30;
  s->ExecTransition_MoveIn();
  Press(*s, zdInput_Down, 2);
  ASSERT_EQ(Pit::Row_Fuel, s->GetSelectedItem());
  Press(*s, zdInput_Right);
  EXPECT_EQ(9, s->GetValue(Pit::Row_Fuel));
  Press(*s, zdInput_Left);
  EXPECT_EQ(23, s->GetValue(Pit::Row_Fuel));
  Press(*s, zdInput_Left);
  EXPECT_EQ(22, s->GetValue(Pit::Row_Fuel));
  s->UnloadResources();
}

// Row 0 leaves the fitted tyres on, as the test of leaving shows, and a compound the list does not
// know, such as 7, falls back to it. The other rows have an order of their own: compound 0 is row
// 2 and compound 1 is row 1. The wing row is ten times the level, rounded, so 0.44 gives 4 and
// 0.46 gives 5.
TEST_F(PitScreensTest, PitStopShowsTheFittedTyresAndTheWingRounded) {
  const struct {
    reTyreType compound;
    int row;
  } tyres[] = {{0, 2}, {1, 1}, {2, 3}, {3, 4}, {7, 0}};
  const struct {
    float level;
    int row;
  } wings[] = {{0.0f, 0}, {0.04f, 0}, {0.06f, 1}, {0.44f, 4}, {0.46f, 5}, {0.96f, 10}, {1.0f, 10}};
  m_links.fuelOn = false;
  auto s = Make<Pit>("PitStop");
  for (const auto& t : tyres) {
    m_links.workshop.m_tyreType = t.compound;
    s->ExecTransition_MoveIn();
    EXPECT_EQ(t.row, s->GetValue(Pit::Row_Tyres)) << "compound " << t.compound;
    EXPECT_EQ(Pit::Row_Tyres, s->GetSelectedItem());
  }
  for (const auto& w : wings) {
    m_links.workshop.wingAngleFront.level = w.level;
    s->ExecTransition_MoveIn();
    EXPECT_EQ(w.row, s->GetValue(Pit::Row_Wing)) << "level " << w.level;
  }
  EXPECT_TRUE(s->IsFuelRowDisabled());
  EXPECT_EQ(0, s->GetValue(Pit::Row_Fuel));
  // Down from the tyres passes over the wing to... the wing, then stays: the fuel row is skipped.
  Press(*s, zdInput_Down, 3);
  EXPECT_EQ(Pit::Row_Wing, s->GetSelectedItem());
  // The slider stops at its ends.
  Press(*s, zdInput_Right, 3);
  EXPECT_EQ(10, s->GetValue(Pit::Row_Wing));
  Press(*s, zdInput_Left, 12);
  EXPECT_EQ(0, s->GetValue(Pit::Row_Wing));
  s->UnloadResources();
}

// Row 0 would keep the fitted tyres, so with a damaged wheel left stops at row 1. Three presses
// from row 2 reach 0 otherwise, as the sound pass shows.
TEST_F(PitScreensTest, ADamagedWheelKeepsTheTyreRowOnNewTyres) {
  m_links.fuelOn = false;
  auto s = Make<Pit>("PitStop");
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "sound");
    m_links.damaged = damaged;
    m_links.workshop.m_tyreType = 2;  // wet: row 3
    s->ExecTransition_MoveIn();
    Press(*s, zdInput_Left);
    EXPECT_EQ(2, s->GetValue(Pit::Row_Tyres));
    Press(*s, zdInput_Left, 3);
    EXPECT_EQ(damaged ? 1 : 0, s->GetValue(Pit::Row_Tyres));
    Press(*s, zdInput_Right, 9);
    EXPECT_EQ(4, s->GetValue(Pit::Row_Tyres)) << "the list stops at its last option";
  }
  s->UnloadResources();
}

// Moving out is what writes the rows to the car. Wing row 7 becomes level 0.7, which each wing
// turns into an angle within its own limits: 0.7 x 20 = 14 in front and 10 + 0.7 x 20 = 24 behind.
// With m_handling at 1, preset 1 gets both angles as well.
TEST_F(PitScreensTest, LeavingThePitStopWritesTyresWingAndFuelIntoTheCar) {
  m_links.fuelOn = true;
  reCarPhysicsWorkshop& w = m_links.workshop;
  w.wingAngleFront.SetLimits(0.0f, 20.0f);
  w.wingAngleRear.SetLimits(10.0f, 30.0f);
  w.m_fuel.SetLimits(0.0f, 100.0f);
  w.CreatePlayerHandlingSettings();
  w.m_handling = 1;
  m_links.oneLap = 2.0f;
  m_links.fullLaps = 40;
  m_links.sessionLaps = 30;
  m_links.progress = 4.6f;  // lap 5
  auto s = Make<Pit>("PitStop");
  const struct {
    int tyreRow;
    reTyreType fitted, expected;
    bool newTyres;
  } tyres[] = {{0, 3, 3, false}, {1, 0, 1, true}, {2, 0, 0, true}, {3, 0, 2, true}, {4, 1, 3, true}};
  for (const auto& t : tyres) {
    SCOPED_TRACE(t.tyreRow);
    w.m_tyreType = t.fitted;
    // Starts as the opposite of what is expected, so a move-out that left the flag untouched would
    // fail.
    w.m_newTyres = !t.newTyres;
    w.m_fuel.SetValue(4.0f);
    s->ExecTransition_MoveIn();
    // The rows are set after the move-in, which would otherwise overwrite them with the car's
    // values.
    s->SetValue(Pit::Row_Tyres, t.tyreRow);
    s->SetValue(Pit::Row_Wing, 7);
    s->SetValue(Pit::Row_Fuel, 12);
    s->ExecTransition_MoveOut();
    EXPECT_EQ(t.expected, w.m_tyreType);
    EXPECT_EQ(t.newTyres, w.m_newTyres);
    EXPECT_FLOAT_EQ(0.7f, w.wingAngleFront.level);
    EXPECT_FLOAT_EQ(0.7f, w.wingAngleRear.level);
    EXPECT_FLOAT_EQ(14.0f, w.GetPreset(1)->wingAngleFront);
    EXPECT_FLOAT_EQ(24.0f, w.GetPreset(1)->wingAngleRear);
    EXPECT_FLOAT_EQ(14.0f, w.m_fuel.value) << "7 laps of 2";
  }
  EXPECT_EQ(5, m_links.setupChanged);
  // However early the chosen lap, the tank keeps its fuel; at least one lap is loaded.
  w.m_fuel.SetValue(30.0f);
  s->ExecTransition_MoveIn();
  // Lap 6 is one lap ahead and needs 2, less than the 30 on board; a stop takes no fuel out.
  s->SetValue(Pit::Row_Fuel, 6);
  s->ExecTransition_MoveOut();
  EXPECT_FLOAT_EQ(30.0f, w.m_fuel.value);
  w.m_fuel.SetValue(0.5f);
  s->ExecTransition_MoveIn();
  // Lap 5 is the current one, so the distance is 0 laps, and one lap's 2 is loaded all the same.
  s->SetValue(Pit::Row_Fuel, 5);
  s->ExecTransition_MoveOut();
  EXPECT_FLOAT_EQ(2.0f, w.m_fuel.value);
  // Fuel off: a full tank.
  m_links.fuelOn = false;
  w.m_fuel.SetValue(3.0f);
  s->ExecTransition_MoveIn();
  s->ExecTransition_MoveOut();
  EXPECT_FLOAT_EQ(100.0f, w.m_fuel.value);
  s->UnloadResources();
}

// The chosen lap also updates the plan: the next stop not yet made moves to it, and with none left
// a stop is added. Stops one lap apart are thinned, so moving 20 to 29 drops the 30, while 25 and
// 30 both stay. A chosen lap at or past the lap limit leaves the plan alone, and -1 means no
// limit. In the full plan the 1 gives way to the 14, and the 8, one lap after the 7, goes too.
TEST_F(PitScreensTest, LeavingThePitStopMovesAddsOrKeepsThePlannedStops) {
  m_links.fuelOn = true;
  m_links.workshop.m_fuel.SetLimits(0.0f, 100.0f);
  m_links.oneLap = 1.0f;
  m_links.fullLaps = 50;
  m_links.sessionLaps = 60;
  m_links.progress = 10.4f;  // lap 10
  const struct {
    const char* what;
    std::vector<int> stops;  // laps; negative: already made
    int32_t lapLimit, chosen;
    std::vector<int> expected;
  } cases[] = {
      {"next moved", {-5, 20, 30}, -1, 25, {5, 25, 30}},
      {"moved too close is cleaned up", {-5, 20, 30}, -1, 29, {5, 29}},
      {"none planned: added", {-5}, -1, 18, {5, 18}},
      {"empty plan: added", {}, 60, 40, {40}},
      {"the lap limit at the chosen lap", {-5, 20}, 40, 40, {5, 20}},
      {"the lap limit below the chosen lap", {}, 35, 40, {}},
      // Six made: the oldest gives way, never a seventh.
      {"full plan", {-1, -3, -5, -7, -8, -9}, -1, 14, {3, 5, 7, 9, 14}},
  };
  auto s = Make<Pit>("PitStop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_links.plan = mgPitStops();
    for (int lap : c.stops) m_links.plan.AddPitStop(lap < 0 ? -lap : lap);
    for (int lap : c.stops)
      if (lap < 0) m_links.plan.PitStopsCompletedToLap(-lap);
    m_links.lapLimit = c.lapLimit;
    m_links.workshop.m_fuel.SetValue(1.0f);
    s->ExecTransition_MoveIn();
    s->SetValue(Pit::Row_Fuel, c.chosen);
    s->ExecTransition_MoveOut();
    std::vector<int> laps;
    for (int i = 0; i < m_links.plan.GetCount(); ++i) laps.push_back(m_links.plan.GetStop(i).lap);
    EXPECT_EQ(c.expected, laps);
    EXPECT_LE(m_links.plan.GetCount(), int(mgPitStops::c_maxStops));
  }
  s->UnloadResources();
}

// The crew flags start true so that the move-in can be seen to clear them. They must turn true
// again when the screen goes inactive, not already at the select that answers "@exit" or at the
// move-out.
TEST_F(PitScreensTest, PitStopFlagsRowsAndLeaving) {
  m_links.fuelOn = false;
  g_pitMenuExited_Player1 = g_pitMenuExited_Player2 = true;
  auto s = Make<Pit>("PitStop");
  EXPECT_EQ(4, s->GetMenuItemCount());
  s->ExecTransition_MoveIn();
  EXPECT_FALSE(g_pitMenuExited_Player1);
  EXPECT_FALSE(g_pitMenuExited_Player2);
  EXPECT_EQ(nullptr, s->ProcessInput(zdInput_Select, zdPlayer(0))) << "select on the tyres does nothing";
  // The done row lies above the tyres, where a move-in puts the focus, so one press up reaches it.
  Press(*s, zdInput_Up);
  ASSERT_EQ(Pit::Row_Done, s->GetSelectedItem());
  EXPECT_STREQ("@exit", s->ProcessInput(zdInput_Select, zdPlayer(0)));
  s->ExecTransition_MoveOut();
  EXPECT_FALSE(g_pitMenuExited_Player1) << "the crew waits until the screen is gone";
  s->ExecTransition_Inactive();
  EXPECT_TRUE(g_pitMenuExited_Player1);
  EXPECT_TRUE(g_pitMenuExited_Player2);
  s->UnloadResources();
  auto other = Make<Pit>("OtherPits");
  EXPECT_EQ(0, other->GetMenuItemCount()) << "only \"PitStop\" gets its rows";
  other->UnloadResources();
}

// Session ids 1 and 2 offer the end of practice, 9 and 10 of qualifying, 11 and 12 of warm-up, and
// 20 no such entry. The watch entry depends on the game type instead: types 1 to 3 have it, 0 and
// 15 do not. Entries that do not apply are hidden, so the lists are compared through Visible.
TEST_F(PitScreensTest, PitMenuItemsFollowTheSessionAndGameType) {
  const std::string lead = "KEY_QUICKRACE_PITS_MENU_END KEY_QUICKRACE_PITS_MENU_SETUP";
  const struct {
    int32_t gameType, session;
    const char* rest;
  } cases[] = {
      {1, 1, " KEY_QUICKRACE_PITS_MENU_WATCH KEY_PAUSE_ENDPRACTICE"},
      {2, 2, " KEY_QUICKRACE_PITS_MENU_WATCH KEY_PAUSE_ENDPRACTICE"},
      {1, 9, " KEY_QUICKRACE_PITS_MENU_WATCH KEY_PAUSE_ENDQUALIFY"},
      {1, 10, " KEY_QUICKRACE_PITS_MENU_WATCH KEY_PAUSE_ENDQUALIFY"},
      {1, 11, " KEY_QUICKRACE_PITS_MENU_WATCH KEY_PAUSE_ENDWARM-UP"},
      {3, 12, " KEY_QUICKRACE_PITS_MENU_WATCH KEY_PAUSE_ENDWARM-UP"},
      {1, 20, " KEY_QUICKRACE_PITS_MENU_WATCH"},
      {0, 20, ""},                         // time trial: no watching
      {15, 10, " KEY_PAUSE_ENDQUALIFY"},  // two-player grand prix
      {0, 2, " KEY_PAUSE_ENDPRACTICE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.gameType) + " session " + std::to_string(c.session));
    m_links.gameType = c.gameType;
    m_links.session = c.session;
    auto m = Make<uiScreenMiscMenu>("PitMenu");
    EXPECT_EQ(uiScreenMiscMenu::Config_Pits, m->GetConfig());
    m->ExecTransition_MoveIn();
    EXPECT_EQ(lead + c.rest, Visible(*m));
    // Entry 0 is the continue item, hidden outside a pause, so the focus starts on 1, the leave
    // item.
    EXPECT_EQ(1, m->GetSelectedItem());
    EXPECT_EQ(0.0f, m->GetTransOutSpeed()) << "the pit menu leaves at once";
    m->ExecTransition_Inactive();
    EXPECT_EQ(lead + c.rest, Visible(*m));
    m->UnloadResources();
  }
}

// Exactly thirty seconds already closes the item, and in an untimed session the remaining time
// does not count. Select tests the time itself, while Render disables the item and moves the focus
// on. The next move-in has to open the item again, or the focus would not start on 1.
TEST_F(PitScreensTest, TheLeaveItemClosesInTheLastThirtySecondsOfATimedSession) {
  m_links.session = 2;
  auto m = Make<uiScreenMiscMenu>("PitMenu");
  const struct {
    bool timed;
    float remaining;
    bool closed;
  } cases[] = {{true, 29.9f, true}, {true, 30.0f, true}, {true, 30.1f, false}, {false, 5.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remaining);
    m_links.timed = c.timed;
    m_links.remaining = c.remaining;
    m_links.asked.clear();
    m->ExecTransition_MoveIn();
    ASSERT_EQ(1, m->GetSelectedItem());
    // Selected before the frame is drawn: still refused.
    const char* r = m->ProcessInput(zdInput_Select, zdPlayer(0));
    EXPECT_STREQ(c.closed ? "" : "@exit", r);
    m->Render();
    EXPECT_EQ(c.closed, m->IsItemDisabled(1));
    EXPECT_EQ(c.closed ? 2 : 1, m->GetSelectedItem()) << "the focus moves off a closed item";
    Press(*m, zdInput_Up);
    EXPECT_EQ(c.closed ? 2 : 1, m->GetSelectedItem());
    EXPECT_EQ(c.closed ? 0u : 1u, m_links.asked.size());
  }
  m->UnloadResources();
}

// Selecting the leave item fills the tank to m_fuelTankCapacity, 80, not to the fuel's upper limit
// of 100, and it does so when m_fuelConsumption is on. The tyre type is kept, and a single request
// to drive away goes out.
TEST_F(PitScreensTest, LeavingThePitsFillsTheTankFitsFreshTyresAndDrivesOut) {
  reCarPhysicsWorkshop& w = m_links.workshop;
  w.m_fuel.SetLimits(0.0f, 100.0f);
  w.m_fuel.SetValue(10.0f);
  w.m_fuelTankCapacity = 80.0f;
  w.m_fuelConsumption = 1;
  w.m_tyreWear = true;
  w.m_tyreType = 3;
  auto m = Make<uiScreenMiscMenu>("PitMenu");
  m->ExecTransition_MoveIn();
  EXPECT_STREQ("@exit", m->ProcessInput(zdInput_Select, zdPlayer(0)));
  EXPECT_FLOAT_EQ(80.0f, w.m_fuel.value);
  EXPECT_EQ(3, w.m_tyreType);
  EXPECT_EQ(std::vector<std::string>{"drive away"}, m_links.asked);
  // Without consumption the tank is left alone.
  w.m_fuelConsumption = 0;
  w.m_fuel.SetValue(10.0f);
  m->ExecTransition_MoveIn();
  m->ProcessInput(zdInput_Select, zdPlayer(0));
  EXPECT_FLOAT_EQ(10.0f, w.m_fuel.value);
  // Set-up and watching.
  m->ExecTransition_MoveIn();
  Press(*m, zdInput_Down);
  EXPECT_STREQ("%CarSetup", m->ProcessInput(zdInput_Select, zdPlayer(0)));
  Press(*m, zdInput_Down);
  EXPECT_STREQ("%WatchScreen", m->ProcessInput(zdInput_Select, zdPlayer(0)));
  EXPECT_EQ(nullptr, m->ProcessInput(zdInput_Cancel, zdPlayer(0))) << "cancel does nothing of its own";
  m->UnloadResources();
}

// A pause reuses the menu: the entries give way to the continue item and come back, with title and
// focus, when it ends. The four inputs tried during the pause are answered with an empty string,
// which EXPECT_STREQ tells from a null pointer, and change nothing.
TEST_F(PitScreensTest, ThePauseButtonGivesAOneEntryFormAndBack) {
  m_links.session = 10;
  auto m = Make<uiScreenMiscMenu>("PitMenu");
  const std::string items =
      "KEY_QUICKRACE_PITS_MENU_END KEY_QUICKRACE_PITS_MENU_SETUP KEY_QUICKRACE_PITS_MENU_WATCH KEY_PAUSE_ENDQUALIFY";
  m->ExecTransition_MoveIn();
  Press(*m, zdInput_Down, 2);
  ASSERT_EQ(3, m->GetSelectedItem());
  // The button is polled inside ProcessInput, so a call without input is enough to act on it. It
  // is let go before the next call, as a button still down would end the pause.
  m_links.pauseButton = true;
  EXPECT_STREQ("", m->ProcessInput(zdInput_None, zdPlayer(0)));
  m_links.pauseButton = false;
  EXPECT_EQ("KEY_CONTINUE", Visible(*m));
  EXPECT_EQ(0, m->GetSelectedItem());
  EXPECT_STREQ("KEY_PAUSE_HEADING", m->GetTitle().c_str());
  EXPECT_TRUE(m->m_confirm);
  EXPECT_FALSE(m->m_back);
  for (zdInput i : {zdInput_Down, zdInput_Up, zdInput_Cancel, zdInput_Left})
    EXPECT_STREQ("", m->ProcessInput(i, zdPlayer(0)));
  EXPECT_EQ("KEY_CONTINUE", Visible(*m));
  EXPECT_STREQ("", m->ProcessInput(zdInput_Select, zdPlayer(0)));
  EXPECT_EQ(items, Visible(*m));
  EXPECT_EQ(3, m->GetSelectedItem()) << "the focus held before the pause";
  EXPECT_STREQ("KEY_QUICKRACE_PITS_MENU_HEADING", m->GetTitle().c_str());
  // The pause button ends the pause as well.
  m_links.pauseButton = true;
  // Held down over two calls: the first pauses and the second resumes, since it is the state at
  // the call that counts and not the press.
  m->ProcessInput(zdInput_None, zdPlayer(0));
  m->ProcessInput(zdInput_None, zdPlayer(0));
  m_links.pauseButton = false;
  EXPECT_EQ(items, Visible(*m));
  EXPECT_EQ((std::vector<std::string>{"pause 1 1", "unpause -1 1", "pause 1 1", "unpause -1 1"}), m_links.asked);
  m->UnloadResources();
}

// The first select on an end entry raises the question and leaves the session running. Yes fades
// on from practice to session 9 and from warm-up to 13, with simulate set; qualifying finishes the
// player's session instead and goes to the standings.
TEST_F(PitScreensTest, EndingASessionAsksFirstAndNoGoesBack) {
  const struct {
    int32_t session;
    const char* endKey;
    const char* yes;
    const char* asked;
    float outSpeed;
  } cases[] = {
      {2, "KEY_PAUSE_ENDPRACTICE", "%SessionGP", "fade 9 simulate", 4.0f},
      {10, "KEY_PAUSE_ENDQUALIFY", "%PostRaceRaceStandings", "finish 1", 0.0f},
      {12, "KEY_PAUSE_ENDWARM-UP", "%SessionGP", "fade 13 simulate", 4.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endKey);
    m_links.session = c.session;
    m_links.asked.clear();
    auto m = Make<uiScreenMiscMenu>("PitMenu");
    m->ExecTransition_MoveIn();
    const int end = m->FindItem(c.endKey);
    // The three end entries are neighbours with two more behind them, so counted from the end of
    // the menu they lie 5, 4 and 3 back for practice, qualifying and warm-up.
    ASSERT_EQ(m->GetMenuItemCount() - (c.session == 2 ? 5 : c.session == 10 ? 4 : 3), end);
    Press(*m, zdInput_Down, 3);
    ASSERT_EQ(end, m->GetSelectedItem());
    m->ProcessInput(zdInput_Select, zdPlayer(0));
    EXPECT_NE(0, m->GetConfirmMode());
    EXPECT_EQ("KEY_YES KEY_NO", Visible(*m));
    EXPECT_EQ(m->FindItem("KEY_NO"), m->GetSelectedItem()) << "no has the focus";
    EXPECT_FLOAT_EQ(m->GetHeaderLineY() - 45.0f - 3.0f, m->GetConfirmTextPosition().y);
    EXPECT_FLOAT_EQ(m->GetHeaderLineY() - 150.0f, m->GetNormalPosition(m->FindItem("KEY_NO")).y);
    EXPECT_STREQ("KEY_SURE", m->GetConfirmText().c_str());
    m->ProcessInput(zdInput_Select, zdPlayer(0));
    EXPECT_EQ(0, m->GetConfirmMode());
    EXPECT_EQ(end, m->GetSelectedItem()) << "no: back on the end item";
    EXPECT_EQ(std::string::npos, Visible(*m).find("KEY_YES"));
    m->ProcessInput(zdInput_Select, zdPlayer(1));
    Press(*m, zdInput_Up);
    ASSERT_EQ(m->FindItem("KEY_YES"), m->GetSelectedItem());
    EXPECT_STREQ(c.yes, m->ProcessInput(zdInput_Select, zdPlayer(1)));
    EXPECT_EQ(c.asked, m_links.asked.empty() ? std::string() : m_links.asked.back());
    // The pit menu's own speed of 0 is raised to 4 when a fade is started and stays 0 on the way
    // to the standings.
    EXPECT_EQ(c.outSpeed, m->GetTransOutSpeed());
    m->UnloadResources();
  }
}

// The same class as the pit menu, under another name. A clock below thirty seconds and a held
// pause button would close entry 1 or pause the menu there; here neither may have an effect. The
// first option is entry 0, with no hidden continue item ahead of it.
TEST_F(PitScreensTest, InGameOptionsOffersItsThreeScreensAndIgnoresPauseAndClock) {
  m_links.timed = true;
  m_links.remaining = 3.0f;
  m_links.pauseButton = true;
  auto m = Make<uiScreenMiscMenu>("InGameOptions");
  EXPECT_EQ(uiScreenMiscMenu::Config_Options, m->GetConfig());
  m->ExecTransition_MoveIn();
  EXPECT_EQ("KEY_IG_DRIVING KEY_IG_AUDIO KEY_IG_CONTROL", Visible(*m));
  EXPECT_STREQ("KEY_IG_OPTIONS", m->GetTitle().c_str());
  const char* commands[] = {"%InGameOptionsDriving", "%InGameOptionsAudioVideo", "%InGameOptionsControl"};
  for (int i = 0; i < 3; ++i) {
    m->Render();
    EXPECT_FALSE(m->IsItemDisabled(1));
    EXPECT_EQ(i, m->GetSelectedItem());
    EXPECT_STREQ(commands[i], m->ProcessInput(zdInput_Select, zdPlayer(0)));
    Press(*m, zdInput_Down);
  }
  EXPECT_STREQ("@pop", m->ProcessInput(zdInput_Cancel, zdPlayer(0)));
  EXPECT_TRUE(m_links.asked.empty()) << "no pause";
  m->ExecTransition_Inactive();
  EXPECT_EQ("KEY_IG_DRIVING KEY_IG_AUDIO KEY_IG_CONTROL", Visible(*m));
  m->UnloadResources();
}

// The search runs from the leader down and takes the first car not parked, even the player's own,
// as in "pp.p.". With the whole field parked it falls back to the leader, or to second place when
// the player leads. The move-in chooses afresh each time here, since the screen was not left for
// the standings.
TEST_F(PitScreensTest, WatchStartsOnTheFirstCarOutOfItsBay) {
  m_links.entrants = 5;
  const struct {
    const char* parked;  // per place, 'p' parked
    int player, watched;
  } cases[] = {{".....", 2, 0}, {"pp.p.", 2, 2}, {"ppppp", 3, 0}, {"ppppp", 0, 1}, {"pppp.", 0, 4}};
  auto w = Make<uiScreenWatch>("WatchScreen");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parked) + " player " + std::to_string(c.player));
    for (int i = 0; i < 5; ++i) m_links.parked[i] = c.parked[i] == 'p';
    m_links.playerPlace = c.player;
    m_links.asked.clear();
    w->ExecTransition_MoveIn();
    EXPECT_EQ(c.watched, m_links.PlaceWatched());
    EXPECT_EQ(16, m_links.hudMode);
    EXPECT_EQ(std::vector<std::string>{"replay camera"}, m_links.asked);
  }
  // One entrant, the player leading and parked: the second place wraps to itself.
  m_links.entrants = 1;
  m_links.parked[0] = true;
  m_links.playerPlace = 0;
  w->ExecTransition_MoveIn();
  EXPECT_EQ(0, m_links.PlaceWatched());
  w->UnloadResources();
}

// Up goes one place towards the lead and down one place back, wrapping between 0 and 3.
// IsToStandings keeps two ways of leaving apart: for the standings the HUD is hidden and the
// watched car kept, while cancel gives camera and view back to the player.
TEST_F(PitScreensTest, WatchStepsThroughRaceOrderWithWrapAndLeaves) {
  m_links.entrants = 4;
  m_links.playerPlace = 1;
  auto w = Make<uiScreenWatch>("WatchScreen");
  w->ExecTransition_MoveIn();
  ASSERT_EQ(0, m_links.PlaceWatched());
  // One prompt line: change car, its glyph, then the back prompt 40 on.
  EXPECT_FLOAT_EQ(w->GetGlyphPosition().x + 40.0f, w->GetPromptPosition(uiScreen::Prompt_BackText).x);
  EXPECT_GT(w->GetPromptPosition(uiScreen::Prompt_BackGlyph).x, w->GetPromptPosition(uiScreen::Prompt_BackText).x);
  EXPECT_FLOAT_EQ(w->GetChangeCarPosition().y, w->GetPromptPosition(uiScreen::Prompt_BackText).y);
  const struct {
    zdInput input;
    int place;
  } steps[] = {{zdInput_Up, 3}, {zdInput_Up, 2}, {zdInput_Down, 3}, {zdInput_Down, 0}, {zdInput_Down, 1}};
  for (const auto& s : steps) {
    m_links.cameraMode = -1;
    EXPECT_EQ(nullptr, w->ProcessInput(s.input, zdPlayer(0)));
    EXPECT_EQ(s.place, m_links.PlaceWatched());
    EXPECT_EQ(0, m_links.cameraMode);
  }
  // Standings over the watch screen and back.
  EXPECT_STREQ("%PostRaceRaceStandings", w->ProcessInput(zdInput_Select, zdPlayer(0)));
  EXPECT_TRUE(w->IsToStandings());
  m_links.asked.clear();
  w->ExecTransition_MoveOut();
  w->ExecTransition_MoveIn();
  // The list holds no "replay camera": coming back from the standings does not start the watching
  // over.
  EXPECT_EQ((std::vector<std::string>{"hud hidden", "hud shown reset"}), m_links.asked);
  EXPECT_EQ(1, m_links.PlaceWatched()) << "the watched car is kept";
  // Cancel: back to the player's camera on the player's car.
  EXPECT_STREQ("@pop", w->ProcessInput(zdInput_Cancel, zdPlayer(0)));
  EXPECT_FALSE(w->IsToStandings());
  // The player's place changes after cancel and before the move-out, so the 2 below shows that the
  // car is looked up at the move-out.
  m_links.playerPlace = 2;
  m_links.asked.clear();
  w->ExecTransition_MoveOut();
  EXPECT_EQ((std::vector<std::string>{"player camera", "player camera"}), m_links.asked);
  EXPECT_EQ(2, m_links.PlaceWatched());
  EXPECT_EQ(2, m_links.hudMode);
  // The pause form: nothing steps until select ends it.
  w->ExecTransition_MoveIn();
  m_links.pauseButton = true;
  EXPECT_STREQ("", w->ProcessInput(zdInput_None, zdPlayer(0)));
  m_links.pauseButton = false;
  const int watched = m_links.PlaceWatched();
  EXPECT_STREQ("", w->ProcessInput(zdInput_Down, zdPlayer(0)));
  EXPECT_EQ(watched, m_links.PlaceWatched());
  EXPECT_TRUE(m_links.paused);
  EXPECT_STREQ("", w->ProcessInput(zdInput_Select, zdPlayer(0)));
  EXPECT_FALSE(m_links.paused);
  EXPECT_TRUE(w->m_back);
  w->UnloadResources();
}

// Stepping needs a race, a place for the watched car and a car in the next place, and stops with a
// message of its own for each. The links are put right between the checks, because the place has
// to be found before the next one can be looked for. The watched car stays at place 0, so the last
// step asks for place 1.
TEST_F(PitScreensTest, WatchStopsOnMissingRaceOrEntrants) {
  m_links.entrants = 3;
  auto w = Make<uiScreenWatch>("WatchScreen");
  w->ExecTransition_MoveIn();
  m_links.race = false;
  EXPECT_FATAL(w->ProcessInput(zdInput_Up, zdPlayer(0)), "Expected a coRace to exist!");
  m_links.race = true;
  m_links.placelessPlace = 0;
  EXPECT_FATAL(w->ProcessInput(zdInput_Down, zdPlayer(0)), "Expected an entrant!");
  m_links.placelessPlace = -1;
  m_links.missingPlace = 1;
  EXPECT_FATAL(w->ProcessInput(zdInput_Down, zdPlayer(0)), "Expected next entrant!");
  w->UnloadResources();
}

// The install must come before Startup, which fills the factory through the static hook; the hook
// is put back at the end. The casts check the class behind a name, and a null from Create would
// fail them as well.
TEST_F(PitScreensTest, ThePitScreensRegisterByTheirTypeNames) {
  void (*const before)(zdFactory<zdScreen>&) = uiSystem::s_addGameScreens;
  uiInstallGameScreens();
  {
    uiSystem ui;
    ui.Startup(nullptr);
    zdFactory<zdScreen>& f = *ui.GetScreenFactory();
    std::unique_ptr<zdScreen> pit(f.Create("UIScreenInGamePitStop"));
    std::unique_ptr<zdScreen> misc(f.Create("UIScreenMiscMenu"));
    std::unique_ptr<zdScreen> watch(f.Create("UIScreenWatch"));
    EXPECT_NE(nullptr, dynamic_cast<uiScreenInGamePitStop*>(pit.get()));
    EXPECT_NE(nullptr, dynamic_cast<uiScreenMiscMenu*>(misc.get()));
    EXPECT_NE(nullptr, dynamic_cast<uiScreenWatch*>(watch.get()));
  }
  uiSystem::s_addGameScreens = before;
}

}  // namespace
