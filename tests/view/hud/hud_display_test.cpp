// The HUD and its manager: modes taking effect at Update, insertion by
// index, the layouts the HUD builds, the safe rectangle and anchors, and
// when nothing is drawn.
#include <algorithm>
#include <string>
#include <typeinfo>

#include "hud_fixture.h"
#include "metagame/MG_Race.h"
#include "view/GX_HudFlags.h"
#include "view/GX_HudLapInfo.h"
#include "view/GX_HudPlace.h"
#include "view/GX_HudPostRaceShow.h"
#include "view/GX_HudSpeedo.h"
#include "view/GX_HudDrivingAids.h"
#include "view/GX_HudTrackMap.h"
#include "view/GX_HudTyreTemperature.h"
#include "view/GX_HudWatermark.h"

namespace {

// Shared by the logging components of every test here. Those on the stack add their "deleted"
// entries after a test's last clear, so a test clears the log just before the step it measures.
std::vector<std::string> g_displayLog;

// A component that says what happened to it.
class LoggingComponent : public gxHeadsUpDisplayComponent {
 public:
  // The inReplay value is what RenderInReplay returns, so a test can make a component that is
  // drawn only in live play.
  explicit LoggingComponent(const char* name, bool inReplay = true) : m_name(name), m_inReplay(inReplay) {}
  ~LoggingComponent() override { g_displayLog.push_back(m_name + " deleted"); }
  void Initialise() override { g_displayLog.push_back(m_name + " init"); }
  void Update(float) override { g_displayLog.push_back(m_name + " update"); }
  void Render() override { g_displayLog.push_back(m_name + " render"); }
  bool RenderInReplay() const override { return m_inReplay; }
  std::string m_name;
  bool m_inReplay;
};

// The first matching cast wins, so a class derived from another in this chain would have to be
// tested before its base. An unknown type, or null, gives "?", which then shows up in the failed
// layout comparison.
std::string NameOf(gxHeadsUpDisplayComponent* c) {
  if (LoggingComponent* l = dynamic_cast<LoggingComponent*>(c)) return l->m_name;
  if (dynamic_cast<gxHudComponent_DMC1_Place*>(c)) return "place";
  if (dynamic_cast<gxHudComponent_DMC1_LapInfo*>(c)) return "lapinfo";
  if (dynamic_cast<gxHudComponent_DMC1_Speedo*>(c)) return "speedo";
  if (dynamic_cast<gxHudComponent_Flags*>(c)) return "flags";
  if (dynamic_cast<gxHudComponent_PostRaceShow_GrandPrixRace*>(c)) return "postrace";
  if (dynamic_cast<gxHudComponent_AllLapTimes*>(c)) return "alllaps";
  if (dynamic_cast<gxHeadsUpDisplayConsole*>(c)) return "console";
  if (dynamic_cast<gxHeadsUpDisplayTrackMap*>(c)) return "map";
  if (dynamic_cast<gxHudTrackMap_Multiplayer*>(c)) return "multimap";
  if (dynamic_cast<gxHudComponent_DMC1_TyreTemperature*>(c)) return "tyres";
  if (dynamic_cast<gxHudComponent_BrakingSuggestion*>(c)) return "braking";
  if (dynamic_cast<gxHudComponent_DrivingAids*>(c)) return "aids";
  if (dynamic_cast<gxHudComponent_QRVRacingWatermark*>(c)) return "watermark";
  return "?";
}

// One row of a layout: modes is a bit mask in the form AddComponent takes, and h and v are the
// numeric values of the horizontal and vertical locales.
struct Placed {
  std::string name;
  int modes;
  int h, v;
  float x, y;
};

// Rows come out in the order in which the components were added, which can differ from their order
// inside a mode's list.
std::vector<Placed> Layout(const gxHeadsUpDisplay& hud) {
  std::vector<Placed> out;
  for (gxHeadsUpDisplayComponent* c : hud.GetComponents()) {
    int modes = 0;
    // The mask is rebuilt by looking for the component in each mode's list. One found in lists 0,
    // 1 and 4 gets 1 + 2 + 0x10 = 0x13.
    for (int m = 0; m < gxHeadsUpDisplay::c_modeCount; ++m)
      for (gxHeadsUpDisplayComponent* l : hud.GetModeList(m))
        if (l == c) modes |= 1 << m;
    out.push_back(Placed{NameOf(c), modes, int(c->m_horizontalLocale), int(c->m_verticalLocale), c->m_offset.x,
                         c->m_offset.y});
  }
  return out;
}

// Rows are compared by position, so a changed order fails as well as a changed value.
void ExpectLayout(const std::vector<Placed>& want, const std::vector<Placed>& got) {
  // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
  // helper; the calling test carries on.
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(want[i].name, got[i].name);
    EXPECT_EQ(want[i].modes, got[i].modes);
    EXPECT_EQ(want[i].h, got[i].h);
    EXPECT_EQ(want[i].v, got[i].v);
    EXPECT_FLOAT_EQ(want[i].x, got[i].x);
    EXPECT_FLOAT_EQ(want[i].y, got[i].y);
  }
}

using HudDisplay = HudWorld;

// Zero has no bit set and shares index 0 with mode 1. A mask with several bits takes the highest:
// 0x30 has bits 4 and 5 and gives 5.
TEST(HudModes, ModeToIndexIsTheHighestSetBit) {
  const int cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {8, 3}, {0x10, 4}, {0x20, 5}, {0x30, 5}};
  for (const auto& c : cases) EXPECT_EQ(c[1], ModeToIndex(c[0])) << c[0];
}

// SetMode only stores a request, so the second call replaces the first and mode 0x8 is never
// entered.
TEST_F(HudDisplay, TheModeChangesOnlyAtUpdateAndTheLastSetWins) {
  gxHeadsUpDisplay* hud = MakeHud();
  EXPECT_EQ(0x1, hud->GetMode());
  hud->SetMode(0x8);
  hud->SetMode(0x2);
  EXPECT_EQ(0x1, hud->GetMode()) << "not before the update";
  hud->Update(0.02f);
  EXPECT_EQ(0x2, hud->GetMode());
  // A request with several bits is reduced to its highest one: 0x18 is 0x8 and 0x10 together, and
  // the mode becomes 0x10.
  hud->SetMode(0x18);
  hud->Update(0.02f);
  EXPECT_EQ(0x10, hud->GetMode());
}

// An index of -1 appends and 0 inserts at the front. Mode 0x1 therefore grows from a, to a b, to c
// a b.
TEST_F(HudDisplay, InsertionByIndexAndEveryComponentUpdated) {
  g_hudSettings.hudVersion = 0;  // no built-in layout
  HudState().raceType = 3;       // and no console
  gxHeadsUpDisplay hud(0);
  ASSERT_TRUE(hud.GetComponents().empty());
  LoggingComponent a("a"), b("b"), c("c"), d("d");
  hud.AddComponent(0x1, &a, gxHudLocale_Left, gxHudLocale_Top, mlVector2D(1, 2), -1);
  hud.AddComponent(0x3, &b, gxHudLocale_Left, gxHudLocale_Top, mlVector2D(0, 0), -1);
  hud.AddComponent(0x1, &c, gxHudLocale_Left, gxHudLocale_Top, mlVector2D(0, 0), 0);
  // Index 7 is beyond the three entries, so d enters no mode list. It still becomes a component of
  // the HUD, as its update below shows.
  hud.AddComponent(0x1, &d, gxHudLocale_Left, gxHudLocale_Top, mlVector2D(0, 0), 7);  // past the end
  // A null component is ignored: it appears neither in the mode list nor among the updates.
  hud.AddComponent(0x1, nullptr, gxHudLocale_Left, gxHudLocale_Top, mlVector2D(0, 0), -1);
  std::vector<std::string> mode1;
  for (gxHeadsUpDisplayComponent* x : hud.GetModeList(0)) mode1.push_back(NameOf(x));
  EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), mode1);
  // The mask 0x3 put b into both the first and the second list, and nothing else went into the
  // second.
  ASSERT_EQ(1u, hud.GetModeList(1).size());
  EXPECT_EQ(&hud, a.GetOwner());
  EXPECT_FLOAT_EQ(2.0f, a.m_offset.y);
  g_displayLog.clear();
  hud.Update(0.02f);
  // Update walks the components in the order they were added, once each, whatever their mode. So b
  // is updated once although two modes list it.
  EXPECT_EQ((std::vector<std::string>{"a update", "b update", "c update", "d update"}), g_displayLog);
  g_displayLog.clear();
  hud.Reset();
  // Reset walks the mode lists instead. That gives the list order with c first, initialises b
  // twice, and leaves out d, which is in no list.
  EXPECT_EQ((std::vector<std::string>{"c init", "a init", "b init", "b init"}), g_displayLog)
      << "once per listing";
  g_displayLog.clear();
  EXPECT_EQ(nullptr, hud.GetConsole(0));
}

// Each row gives name, mode mask, horizontal and vertical locale, and offset. The mask 0x13 means
// modes 0x1, 0x2 and 0x10, and the console's 0x1B adds 0x8 to those.
TEST_F(HudDisplay, OnePlayerLayoutInOrder) {
  // The braking sign and the list of lap times are optional rows, so both settings have to be on
  // before MakeHud builds the layout.
  HudState().braking = true;
  g_hudSettings.showAllLapTimes = true;
  gxHeadsUpDisplay* hud = MakeHud();
  const mlVector2D flags = gxHeadsUpDisplay::c_flagsOffset;
  ExpectLayout({{"map", 0x13, 2, 0, 0, 0},
                {"place", 0x13, 2, 0, -19, -35},
                {"lapinfo", 0x13, 3, 0, -132, -35},
                {"speedo", 0x3, 3, 1, -166, 9},
                {"tyres", 0x3, 2, 1, 2, 60},
                {"flags", 0x9, 4, 0, flags.x, flags.y},
                {"postrace", 0x8, 4, 0, 0, 0},
                {"braking", 0x1, 4, 0, 0, -55},
                {"aids", 0x1, 3, 1, -134, 46},
                {"alllaps", 0x13, 2, 4, 0, 163},
                {"console", 0x1B, 4, 0, 13.5f, -30}},
               Layout(*hud));
  EXPECT_EQ("map", NameOf(hud->GetTrackMap()));
  ASSERT_NE(nullptr, hud->GetConsole(0));
  EXPECT_EQ(nullptr, hud->GetConsole(1));
  g_displayLog.clear();
}

// The list of lap times is missing as well, although this test does not switch it off: it appears
// only when a test asks for it.
TEST_F(HudDisplay, OffSettingsLeaveTheirRowsOut) {
  HudState().braking = false;
  g_hudSettings.showDrivingAids = false;
  gxHeadsUpDisplay* hud = MakeHud();
  std::vector<std::string> names;
  for (const Placed& p : Layout(*hud)) names.push_back(p.name);
  EXPECT_EQ((std::vector<std::string>{"map", "place", "lapinfo", "speedo", "tyres", "flags", "postrace", "console"}),
            names);
}

// Two entrants select the split layout. Compared with one player the speedo moves to -118, the
// tyres go to the top, and the console leaves the centre.
TEST_F(HudDisplay, SplitScreenLayoutAndThePlayerZeroOnlyMap) {
  HudState().braking = true;
  g_hudSettings.playerEntrants = 2;
  const mlVector2D flags = gxHeadsUpDisplay::c_flagsOffsetSplit;
  const std::vector<Placed> common = {{"place", 0x13, 2, 0, -19, -35},  {"flags", 0x9, 4, 0, flags.x, flags.y},
                                      {"lapinfo", 0x13, 3, 0, -132, -35}, {"speedo", 0x3, 3, 1, -118, 9},
                                      {"tyres", 0x3, 2, 0, 7, -62},       {"postrace", 0x8, 4, 0, 0, 0},
                                      {"braking", 0x1, 3, 1, -107, 70}};
  // Both players start from the same rows. The map goes in before the aids and the console because
  // ExpectLayout compares by position.
  std::vector<Placed> zero = common, one = common;
  zero.push_back({"multimap", 0x1B, 2, 1, 0, 0});
  // The loop goes over pointers so that the rows are appended to the two lists themselves and not
  // to copies.
  for (auto* l : {&zero, &one}) {
    l->push_back({"aids", 0x1, 3, 1, -134, 46});
    l->push_back({"console", 0x1B, 2, 1, 5, -5});
  }
  gxHeadsUpDisplay h0(0), h1(1);
  {
    SCOPED_TRACE("player 0");
    ExpectLayout(zero, Layout(h0));
  }
  {
    SCOPED_TRACE("player 1");
    ExpectLayout(one, Layout(h1));
  }
  g_displayLog.clear();
}

// The flag (0.8 of its 96 x 64 picture, from 17 below its place) and the
// stop-go boards (48 x 48 from 6 above it, 93 either side) inside the safe
// rectangle: one player on the whole screen, two in their halves.
TEST_F(HudDisplay, TheFlagsStayInsideTheSafeRectangleInBothLayouts) {
  // For two players the 448 lines are divided at 224, the upper half for player 0 and the lower
  // for player 1.
  struct Case {
    int players, player;
    float top, bottom;
  } cases[] = {{1, 0, 0, 448}, {2, 0, 0, 224}, {2, 1, 224, 448}};
  for (const Case& c : cases) {
    g_hudSettings.playerEntrants = c.players;
    g_hudSettings.activeViews = c.players;
    m_viewport.SetScreenRect(qlDeviceRect(0, c.top, 640, c.bottom));
    gxHeadsUpDisplay hud(c.player);
    hud.SetViewport(&m_viewport);
    // This call turns locales and offsets into the m_position values read below, so it has to
    // follow SetViewport.
    hud.UpdateSimplifiedPositions();
    const gxHeadsUpDisplayComponent* flags = nullptr;
    for (const gxHeadsUpDisplayComponent* p : hud.GetComponents())
      if (dynamic_cast<const gxHudComponent_Flags*>(p)) flags = p;
    ASSERT_NE(nullptr, flags) << c.players << " players";
    const float* safe = hud.GetSafeRectangle();
    const mlVector2D at = flags->m_position;
    // The flag reaches 0.8 * 64 = 51.2 up from 17 below its place, so its top is 34.2 above it.
    // The boards reach 54 above and so decide the upper limit.
    const float flagTop = at.y + 17.0f - 0.8f * 64.0f, boardTop = at.y - 6.0f - 48.0f;
    SCOPED_TRACE(std::to_string(c.players) + " players, player " + std::to_string(c.player));
    EXPECT_GE(std::min(flagTop, boardTop), safe[1]);
    EXPECT_LE(at.y + 17.0f, safe[3]);
    EXPECT_GE(at.x - 93.0f, safe[0]);
    // The right-hand board starts 93 right of the place and is 48 wide, so its far edge is 141
    // away; on the left its near edge, at 93, is already the outer one.
    EXPECT_LE(at.x + 93.0f + 48.0f, safe[2]);
  }
  g_displayLog.clear();
}

// The built-in layout is not switched off here, so it is the race type alone that reduces it to
// one component.
TEST_F(HudDisplay, TheAttractRaceHasOnlyTheWatermark) {
  HudState().raceType = 3;
  gxHeadsUpDisplay hud(0);
  ExpectLayout({{"watermark", 0x1, 3, 0, -140, 35}}, Layout(hud));
  EXPECT_EQ(nullptr, hud.GetConsole(0));
  g_displayLog.clear();
}

// Without a race-type link the HUD asks the current meta-race: an attract
// race (type 3) has only the watermark, a quick race (4) the full layout.
TEST_F(HudDisplay, WithoutALinkTheMetaRaceGivesTheRaceType) {
  // The link and the current race are globals. Both are saved here and put back at the end, before
  // the local races they could point to are gone.
  int (*link)() = g_hudRaceLinks.raceType;
  mgRace* previous = mgRace::s_instance;
  g_hudRaceLinks.raceType = nullptr;
  mgRace attract(mgRace::Type_Attract), quick(mgRace::Type_QuickRace);
  // The HUD takes the race type while it is being built, so the instance must be in place before
  // each block creates its HUD.
  mgRace::s_instance = &attract;
  {
    gxHeadsUpDisplay hud(0);
    ExpectLayout({{"watermark", 0x1, 3, 0, -140, 35}}, Layout(hud));
    EXPECT_EQ(nullptr, hud.GetConsole(0));
  }
  mgRace::s_instance = &quick;
  {
    gxHeadsUpDisplay hud(0);
    EXPECT_NE(nullptr, hud.GetConsole(0));
    // It is enough here that the quick race gives more than the single watermark; the exact rows
    // are checked by the layout tests.
    EXPECT_LT(1u, Layout(hud).size());
  }
  mgRace::s_instance = previous;
  g_hudRaceLinks.raceType = link;
  g_displayLog.clear();
}

// The rectangle lies 16 in from the sides and 32 in from the top and bottom of a 640 x 448 screen.
// From it the right anchor gives 624 - 166 = 458, the top 32 + 9 = 41 and the bottom 416 - 55 =
// 361.
TEST_F(HudDisplay, SafeRectangleAndAnchors) {
  g_hudSettings.hudVersion = 0;
  gxHeadsUpDisplay hud(0);
  hud.SetViewport(&m_viewport);
  LoggingComponent centre("centre"), corner("corner"), none("none");
  hud.AddComponent(0x1, &centre, gxHudLocale_Centre, gxHudLocale_Bottom, mlVector2D(0, -55), -1);
  hud.AddComponent(0x1, &corner, gxHudLocale_Right, gxHudLocale_Top, mlVector2D(-166, 9), -1);
  hud.AddComponent(0x1, &none, gxHudLocale_None, gxHudLocale_Centre, mlVector2D(3, 4), -1);
  hud.UpdateSimplifiedPositions();
  const float* r = hud.GetSafeRectangle();
  EXPECT_EQ((std::vector<float>{16, 32, 624, 416}), std::vector<float>(r, r + 4));
  // A centre anchor is half the rectangle's width, (624 - 16) / 2 = 304, without its left edge
  // added.
  EXPECT_FLOAT_EQ(304.0f, centre.m_position.x);
  EXPECT_FLOAT_EQ(361.0f, centre.m_position.y);
  EXPECT_FLOAT_EQ(458.0f, corner.m_position.x);
  EXPECT_FLOAT_EQ(41.0f, corner.m_position.y);
  EXPECT_FLOAT_EQ(3.0f, none.m_position.x) << "no anchor";
  EXPECT_FLOAT_EQ(4.0f + 192.0f, none.m_position.y) << "half the rectangle's height";
  g_hudSettings.activeViews = 2;
  m_viewport.SetScreenRect(qlDeviceRect(0, 224, 640, 448));
  gxHeadsUpDisplay lower(1);
  lower.SetViewport(&m_viewport);
  lower.UpdateSimplifiedPositions();
  r = lower.GetSafeRectangle();
  // The lower view keeps 32 at its top, 224 + 32 = 256, but gives up only 3 at the bottom of the
  // screen, 448 - 3 = 445.
  EXPECT_EQ((std::vector<float>{16, 256, 624, 445}), std::vector<float>(r, r + 4));
  g_displayLog.clear();
}

TEST_F(HudDisplay, WhatIsDrawnInvisibleParadeReplayAndNoCar) {
  g_hudSettings.hudVersion = 0;
  HudState().raceType = 3;
  gxHeadsUpDisplay hud(0);
  hud.SetViewport(&m_viewport);
  LoggingComponent shown("shown"), notInReplay("live", false), other("other");
  hud.AddComponent(0x1, &shown, gxHudLocale_Left, gxHudLocale_Top, mlVector2D(0, 0), -1);
  hud.AddComponent(0x1, &notInReplay, gxHudLocale_Left, gxHudLocale_Top, mlVector2D(0, 0), -1);
  hud.AddComponent(0x2, &other, gxHudLocale_Left, gxHudLocale_Top, mlVector2D(0, 0), -1);
  // Clears the log before and after the draw, so the result holds the entries of that one Render
  // and none from earlier updates.
  auto renders = [&] {
    g_displayLog.clear();
    hud.Render();
    std::vector<std::string> out = g_displayLog;
    g_displayLog.clear();
    return out;
  };
  EXPECT_TRUE(renders().empty()) << "no car";
  hud.SetCar(&m_cars[0]);
  // The third component belongs to mode 0x2 and is not drawn while the HUD is in mode 0x1.
  EXPECT_EQ((std::vector<std::string>{"shown render", "live render"}), renders());
  HudState().replaying = true;
  // In a replay only components whose RenderInReplay returns true are drawn, which drops "live".
  EXPECT_EQ((std::vector<std::string>{"shown render"}), renders());
  HudState().replaying = false;
  hud.SetVisibility(false);
  EXPECT_TRUE(renders().empty());
  g_displayLog.clear();
  hud.Update(0.02f);
  // Three entries, because Update also reaches the component that belongs to the other mode.
  EXPECT_EQ(3u, g_displayLog.size()) << "an invisible HUD still updates";
  // Each condition is put back before the next one is tried, so an empty result can have only one
  // cause.
  hud.SetVisibility(true);
  HudState().startLocation = 2;
  EXPECT_TRUE(renders().empty()) << "parade lap";
  HudState().startLocation = 0;
  g_hudSettings.enableHeadsUpDisplay = false;
  EXPECT_TRUE(renders().empty());
  g_hudSettings.enableHeadsUpDisplay = true;
  hud.SetMode(0x2);
  hud.Update(0.02f);
  EXPECT_EQ((std::vector<std::string>{"other render"}), renders());
}

// The HUD has no components here, so the log holds nothing but its own state changes.
TEST_F(HudDisplay, RenderStatesAreForcedAndPutBackOnlyWhereChanged) {
  g_hudSettings.hudVersion = 0;
  HudState().raceType = 3;
  gxHeadsUpDisplay hud(0);
  hud.SetViewport(&m_viewport);
  hud.SetCar(&m_cars[0]);
  m_device.states[24] = 7;
  m_device.states[8] = 2;
  m_device.states[4] = 1;
  m_device.log.clear();
  hud.Render();
  // State 8 already has the value the HUD wants and is not written at all. The two changed states
  // are put back in reverse order, 4 before 24, to the values set above.
  EXPECT_EQ((std::vector<std::string>{"state 24=0", "state 4=2", "state 4=1", "state 24=7"}), m_device.log);
}

// Lookup goes by the car assigned to each HUD. The third car was given to none, so the result is
// null.
TEST_F(HudDisplay, ManagerFindsTheHudOfACarAndOwnsTheHuds) {
  MakeHud(0);
  m_manager->AddHeadsUpDisplay(1);
  m_manager->GetHeadsUpDisplayOfPlayer(1)->SetCar(&m_cars[1]);
  EXPECT_EQ(m_manager->GetHeadsUpDisplayOfPlayer(0), m_manager->GetHeadsUpDisplay(&m_cars[0]));
  EXPECT_EQ(m_manager->GetHeadsUpDisplayOfPlayer(1), m_manager->GetHeadsUpDisplay(&m_cars[1]));
  EXPECT_EQ(nullptr, m_manager->GetHeadsUpDisplay(&m_cars[2]));
  EXPECT_EQ(m_manager.get(), gxHeadsUpDisplayManager::s_instance);
  // The text table: which entries are race text and their colours.
  const bool race[6] = {false, true, false, false, true, false};
  // Each entry has exactly one of the two text objects: entries 1 and 4 the race text, the other
  // four the qlx one.
  for (int i = 0; i < 6; ++i) {
    gxText2DAdaptor& t = m_manager->GetText(i).text;
    EXPECT_EQ(race[i], t.m_reText != nullptr) << i;
    EXPECT_EQ(!race[i], t.m_qlxText != nullptr) << i;
  }
  EXPECT_FLOAT_EQ(0.79f, m_manager->GetText(1).text.GetStyle().GetColor().a);
  EXPECT_FLOAT_EQ(1.0f, m_manager->GetText(5).text.GetStyle().GetColor().g);
  // Destroying the manager must also clear the static instance, or later callers would reach a
  // deleted object.
  m_manager.reset();
  EXPECT_EQ(nullptr, gxHeadsUpDisplayManager::s_instance);
}

}  // namespace
