// The race components over a field of four cars: the drawing functions,
// the speedometer, lap information, place, flags and the post-race show.
#include <cstring>

#include "hud_fixture.h"
#include "view/GX_HudFlags.h"
#include "view/GX_HudLapInfo.h"
#include "view/GX_HudPlace.h"
#include "view/GX_HudPostRaceShow.h"
#include "view/GX_HudSpeedo.h"

namespace {

// Draws the race display's components into a recording device and checks the texts, triangles and
// rectangles that arrive there. A test sets the shared state (HudState, the car statuses, the
// standings), builds the display with MakeHud and picks out one component by dynamic_cast, which
// gives null if there is none. It then usually calls ClearDrawn before Render, so that only the
// latest draw is judged. Several components carry state between draws, such as fading lights, a
// timed flag or the phase of the show, so the order of draws within a test matters. The later
// fixtures wrap this cycle in helpers for one frame or a run of seconds.
template <class T>
T* FindComponent(gxHeadsUpDisplay* hud) {
  for (gxHeadsUpDisplayComponent* c : hud->GetComponents())
    if (T* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

using HudParts = HudWorld;

TEST(HudDrawing, GearsIntegersAndTimes) {
  const struct {
    int gear;
    bool prefix;
    const char* text;
  } gears[] = {{0, false, "N"}, {-1, false, "R"}, {3, true, "G3"}, {7, false, "7"}};
  for (const auto& g : gears) {
    char b[4];
    GearIntToGearString(g.gear, b, g.prefix);
    EXPECT_STREQ(g.text, b) << g.gear;
  }
  // The last digits are kept and the front is filled with zeros: 1234 in 2 digits is "34", 22 in 3
  // is "022". Zero digits must still end the string.
  const struct {
    int value, digits;
    const char* text;
  } ints[] = {{7, 2, "07"}, {123, 2, "23"}, {1234, 2, "34"}, {5, 0, ""}, {22, 3, "022"}, {123456789, 9, "123456789"}};
  for (const auto& i : ints) {
    char b[16];
    // The filler makes a missing terminator visible: without one, "07" would be read on into the #
    // characters.
    std::memset(b, '#', sizeof b);
    PrintIntegerFast(b, i.value, i.digits);
    EXPECT_STREQ(i.text, b) << i.value;
  }
  // Minutes are not padded but seconds and milliseconds are, as 12:05.007 shows. A full hour does
  // not fit the format and is held at 59:59.999.
  const struct {
    reTime t;
    const char* text;
  } times[] = {{reTime(0, 1, 23, 456), "1:23.456"}, {reTime(1, 0, 0, 0), "59:59.999"}, {reTime(0, 12, 5, 7), "12:05.007"}};
  for (const auto& t : times) {
    char b[64];
    TimeToString(t.t, b, reTime::Format_MinSecMilli, "");
    EXPECT_STREQ(t.text, b);
  }
}

TEST_F(HudParts, ASlantedPanelHasItsNotchAndPointAtMidHeight) {
  RenderFeather(mlVector2D(0, 0), mlVector2D(137, 25), 0x40000B37u, 0.0f, 0.0f, false, false);
  ASSERT_EQ(4u, m_device.triangles.size());
  // V3, the notch, is the last corner of every triangle; V4 the point.
  for (const HudTriangle& t : m_device.triangles) {
    EXPECT_NEAR(12.5f, t.v[2].x, 1e-3f);
    EXPECT_NEAR(12.5f, t.v[2].y, 1e-3f);
    EXPECT_EQ(0x40000B37u, t.v[0].colour);
  }
  // The slant is half the height: 25 / 2 = 12.5. The notch lies that far inside the left edge and
  // the point that far beyond the right one, at 137 + 12.5 = 149.5.
  EXPECT_NEAR(149.5f, m_device.triangles[1].v[1].x, 1e-3f);
  EXPECT_NEAR(12.5f, m_device.triangles[1].v[1].y, 1e-3f);
  EXPECT_NEAR(25.0f, m_device.triangles[0].v[0].y, 1e-3f);
  EXPECT_EQ(2, m_device.states[8]);
  EXPECT_EQ(mlVector2D(-166, 9).x, gxHeadsUpDisplayComponent().TransformPosition(mlVector2D(-166, 9)).x);
}

// --- speedometer -------------------------------------------------------------

TEST(HudSpeedoBars, LightsComeOnWhiteSettleAndFade) {
  std::vector<uint32_t> bar(4, 0u);
  // Holds the number of lights lit at the previous draw. Lights that newly come within the count
  // turn white, while those already within it move on towards their resting colour, so this must
  // be kept from call to call.
  int lit = 0;
  gxHudComponent_DMC1_Speedo::StepBar(bar, &lit, 2, gxHudComponent_DMC1_Speedo::c_firstDecay);
  EXPECT_EQ(0xFFFFFFFFu, bar[0]);
  EXPECT_EQ(0xFFFFFFFFu, bar[1]);
  // A fifth of the distance a draw, in whole steps: it comes to rest within
  // four of light blue (first bar) or red (second bar) on every channel.
  auto near = [](uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8) {
      // The distance of one channel above its target. A fifth of 4 is 0 in whole steps, so a light
      // stops there; a negative value would mean it had gone past the target.
      const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
      if (d < 0 || d > 4) return false;
    }
    // The loop covers only the three colour channels; alpha has to match exactly.
    return (got >> 24) == (want >> 24);
  };
  // Far more draws than needed: the longest way, from 0xFF down to 0x51, is 174, and steps of a
  // fifth (34, 28, 22 and so on) bring it to 4 in about 19 draws.
  for (int i = 0; i < 80; ++i) gxHudComponent_DMC1_Speedo::StepBar(bar, &lit, 2, gxHudComponent_DMC1_Speedo::c_firstDecay);
  const uint32_t rested = bar[0];
  EXPECT_TRUE(near(rested, 0xFF51BDD4u)) << std::hex << rested;
  gxHudComponent_DMC1_Speedo::StepBar(bar, &lit, 2, gxHudComponent_DMC1_Speedo::c_firstDecay);
  EXPECT_EQ(rested, bar[0]) << "at rest";
  std::vector<uint32_t> red(1, 0xFFFFFFFFu);
  // Starting at 1 marks the light as already lit, so it decays from white at the first call
  // instead of being set to white again.
  int redLit = 1;
  for (int i = 0; i < 80; ++i) gxHudComponent_DMC1_Speedo::StepBar(red, &redLit, 1, gxHudComponent_DMC1_Speedo::c_secondDecay);
  EXPECT_TRUE(near(red[0], 0xFFE83D41u)) << std::hex << red[0];
  // At 0 revolutions every light's alpha halves on each draw, down to 1.
  std::vector<uint32_t> fading(1, 0xFF51BDD4u);
  int none = 1;
  // The values fit a halving that rounds up: 255 gives 128 and not 127, and 1 gives 1 again, so
  // the alpha does not reach 0.
  const uint32_t alphas[] = {128, 64, 32, 16, 8, 4, 2, 1, 1};
  for (uint32_t a : alphas) {
    gxHudComponent_DMC1_Speedo::StepBar(fading, &none, 0, gxHudComponent_DMC1_Speedo::c_firstDecay);
    EXPECT_EQ(a, fading[0] >> 24);
  }
}

TEST(HudSpeedoBars, ChangeUpPointsAndTheSecondBarsSpan) {
  EXPECT_FLOAT_EQ(19800.0f, gxHudComponent_DMC1_Speedo::ChangeUpPoint(-1, 18000.0f, 15000.0f))
      << "reverse reads entry 0";
  EXPECT_FLOAT_EQ(17700.0f, gxHudComponent_DMC1_Speedo::ChangeUpPoint(3, 18000.0f, 15000.0f));
  // For gear 9 the result equals the second argument, 18000. With 800 there, below the limit of
  // 1000, it is the third argument, 15000.
  EXPECT_FLOAT_EQ(18000.0f, gxHudComponent_DMC1_Speedo::ChangeUpPoint(9, 18000.0f, 15000.0f));
  EXPECT_FLOAT_EQ(15000.0f, gxHudComponent_DMC1_Speedo::ChangeUpPoint(9, 800.0f, 15000.0f)) << "below 1000";
  // No span above the change-up point: full from the red line, else empty.
  EXPECT_EQ(10, gxHudComponent_DMC1_Speedo::SecondBarCount(10, 17700.0f, 17700.0f, 17640.0f));
  EXPECT_EQ(0, gxHudComponent_DMC1_Speedo::SecondBarCount(10, 17000.0f, 17700.0f, 17640.0f));
  // Halfway between the change-up point and the red line: (17500 - 17000) / (18000 - 17000) = 0.5
  // of 10 lights. Above the red line the count is held at 10, where the same sum would give 20.
  EXPECT_EQ(5, gxHudComponent_DMC1_Speedo::SecondBarCount(10, 17500.0f, 17000.0f, 18000.0f));
  EXPECT_EQ(10, gxHudComponent_DMC1_Speedo::SecondBarCount(10, 19000.0f, 17000.0f, 18000.0f));
  EXPECT_EQ(gxHudPack(qlColor(1.0f, 0.0f, 0.0f, 1.0f)), gxHudComponent_DMC1_Speedo::FuelColour(0.0f));
  EXPECT_EQ(0xFFEE9153u, gxHudComponent_DMC1_Speedo::FuelColour(0.9f));
}

TEST_F(HudParts, SpeedoDigitsGearAndLabels) {
  gxHeadsUpDisplay* hud = MakeHud();
  gxHudComponent_DMC1_Speedo* speedo = FindComponent<gxHudComponent_DMC1_Speedo>(hud);
  ASSERT_NE(nullptr, speedo);
  // These sizes are for a single player; split screen has 15 and 6. The 31 arrows counted at the
  // end of the test are 21 + 10.
  EXPECT_EQ(21u, speedo->GetFirstBar().size());
  EXPECT_EQ(10u, speedo->GetSecondBar().size());
  const mlVector2D pos = speedo->m_position;
  // The speed is in metres per second: 10 gives 36 km/h for unit 0 and 22.4 mph, cut to 022, for
  // unit 1. Reversing at -10 shows 036 without a sign.
  const struct Case {
    int gear;
    float speed;
    int unit;
    bool automatic;
    const char* digits;
    const char* label;
    // A gear number uses font 1, while the letters N and R use font 4 at an offset of their own.
    int gearFont;
    float gearX, gearY;
  } cases[] = {
      {3, 10.0f, 0, false, "036", "KEY_HUD_KPH", 1, 111.0f, -5.0f},
      {0, 10.0f, 1, true, "022", "KEY_HUD_MPH", 4, 119.0f, 2.0f},
      {-1, -10.0f, 0, false, "036", "KEY_HUD_KPH", 4, 119.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    HudState().readings = gxHudCarReadings{c.gear, 5000.0f, 18000.0f, 15000.0f, c.speed, 0.5f, c.automatic};
    HudState().speedUnit = c.unit;
    ClearDrawn();
    speedo->Render();
    const HudDrawn* d = FindDrawn(c.digits);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(4, d->font);
    EXPECT_FLOAT_EQ(pos.x + 17.0f, d->x);
    EXPECT_NE(nullptr, FindDrawn(c.label));
    EXPECT_NE(nullptr, FindDrawn(c.automatic ? "KEY_HUD_AT" : "KEY_HUD_MT"));
    // Without the prefix, so the texts looked for are 3, N and R.
    char g[4];
    GearIntToGearString(c.gear, g, false);
    const HudDrawn* gear = FindDrawn(g);
    ASSERT_NE(nullptr, gear);
    EXPECT_EQ(c.gearFont, gear->font);
    EXPECT_FLOAT_EQ(pos.x + c.gearX, gear->x);
    EXPECT_FLOAT_EQ(pos.y + c.gearY, gear->y);
    EXPECT_EQ(c_hudYellow, gear->colour);
  }
  // Above the change-up point of third the whole first bar lights; at the
  // red line the whole second bar.
  HudState().readings = gxHudCarReadings{3, 17700.0f, 20000.0f, 15000.0f, 50.0f, 0.5f, false};
  speedo->Render();
  // Lights lit at the last draws (5000 rpm: 5 of them) go on decaying; the rest come on white.
  const std::vector<uint32_t>& first = speedo->GetFirstBar();
  EXPECT_NE(0xFFFFFFFFu, first[0]);
  for (size_t i = 5; i < first.size(); ++i) EXPECT_EQ(0xFFFFFFFFu, first[i]) << i;
  EXPECT_LT(speedo->GetSecondBar()[0] >> 24, 0xFFu) << "the red bar is unlit below the red line";
  // 19600 is 98 % of the 20000 in these readings, the same share as 17640 of 18000 in the bar
  // test. The 17700 drawn before lies below it, so the second bar was still unlit.
  HudState().readings.engineRPM = 19600.0f;
  // The rectangles of the previous draw must go, or the count of 31 below would include them.
  ClearDrawn();
  speedo->Render();
  for (uint32_t c : speedo->GetSecondBar()) EXPECT_EQ(0xFFFFFFFFu, c);
  EXPECT_EQ(31u, m_device.rects.size()) << "one arrow a light";
}

TEST_F(HudParts, SplitScreenSpeedoHasNoLabelsAndFuelGaugeFollowsTheOption) {
  // Set before MakeHud, because the bars already have their split-screen sizes before anything is
  // drawn.
  g_hudSettings.playerEntrants = 2;
  gxHeadsUpDisplay* hud = MakeHud();
  gxHudComponent_DMC1_Speedo* speedo = FindComponent<gxHudComponent_DMC1_Speedo>(hud);
  ASSERT_NE(nullptr, speedo);
  EXPECT_EQ(15u, speedo->GetFirstBar().size());
  EXPECT_EQ(6u, speedo->GetSecondBar().size());
  HudState().readings = gxHudCarReadings{2, 5000.0f, 18000.0f, 15000.0f, 10.0f, 0.05f, false};
  ClearDrawn();
  speedo->Render();
  EXPECT_EQ(nullptr, FindDrawn("KEY_HUD_KPH"));
  EXPECT_EQ(nullptr, FindDrawn("KEY_HUD_MT"));
  EXPECT_EQ(4u, m_device.triangles.size() / 2) << "two panels, no gauge";
  // The gauge comes after the eight triangles of the two panels, so index 8 starts its backing and
  // index 10 the part in the fuel colour.
  HudState().fuel = 1;
  ClearDrawn();
  speedo->Render();
  ASSERT_EQ(12u, m_device.triangles.size()) << "two panels and the gauge's four triangles";
  EXPECT_EQ(0x80000B37u, m_device.triangles[8].v[0].colour) << "backing dark in the first half second";
  EXPECT_EQ(speedo->FuelColour(0.05f), m_device.triangles[10].v[0].colour);
  // Moves the clock out of the first half second, so the backing changes from dark to white while
  // the fuel stays at 0.05.
  Tick(0.6f);
  ClearDrawn();
  speedo->Render();
  EXPECT_EQ(0x80FFFFFFu, m_device.triangles[8].v[0].colour) << "low fuel flashes";
}

// --- lap information ---------------------------------------------------------

struct RowAt {
  const char* label;
  // Offset added to the component's m_position.y.
  float y;
};

// Compares the labels with the wanted ones in drawing order, then the height of each. A missing,
// extra or swapped row fails at the first comparison; the second loop alone would pass over a
// label that was not drawn. Times and lap numbers take no part, since only font 2 texts starting
// with KEY_ are collected.
void ExpectRows(const HudWorld* w, const std::vector<HudDrawn>& drawn, const mlVector2D& pos,
                const std::vector<RowAt>& rows) {
  std::vector<std::string> labels;
  for (const HudDrawn& d : drawn)
    if (d.font == 2 && d.text.rfind("KEY_", 0) == 0) labels.push_back(d.text);
  std::vector<std::string> want;
  for (const RowAt& r : rows) want.push_back(r.label);
  EXPECT_EQ(want, labels);
  for (const RowAt& r : rows)
    for (const HudDrawn& d : drawn)
      if (d.font == 2 && d.text == r.label) EXPECT_FLOAT_EQ(pos.y + r.y, d.y) << r.label;
  (void)w;
}

TEST_F(HudParts, LapRowsInARaceQualifyingAndSplitScreen) {
  gxHeadsUpDisplay* hud = MakeHud();
  gxHudComponent_DMC1_LapInfo* info = FindComponent<gxHudComponent_DMC1_LapInfo>(hud);
  ASSERT_NE(nullptr, info);
  const mlVector2D pos = info->m_position;
  // A race with no record and no player lap yet: best, last and current keep their slots.
  m_status[0].m_lapCount = 0;
  ClearDrawn();
  info->Render();
  ExpectRows(this, Drawn(), pos, {{"KEY_HUD_LAP", -71}});
  const HudDrawn* lap = FindDrawn("01");
  ASSERT_NE(nullptr, lap) << "lap 0 shows 01";
  EXPECT_FLOAT_EQ(pos.x + 67.0f, lap->x);
  // The lap limit, 5, in two digits; further down, lap 9 is shown as 05 because of it.
  EXPECT_NE(nullptr, FindDrawn("05"));
  EXPECT_NE(nullptr, FindDrawn("/"));
  // Lap 3 with times and a record: the record row shows the smaller of record and player best.
  m_status[0].m_lapCount = 3;
  // All four times differ, so each text found below can come from one source only. The record row
  // takes 1:29.000 over 1:29.900, while the best row keeps the session's 1:30.500.
  m_status[0].m_lastLap = reTime(0, 1, 31, 0);
  m_status[0].m_bestLap = reTime(0, 1, 30, 500);
  m_status[0].m_overallBestLap = reTime(0, 1, 29, 0);
  HudState().record = reTime(0, 1, 29, 900);
  ClearDrawn();
  info->Render();
  ExpectRows(this, Drawn(), pos,
             {{"KEY_HUD_REC", -23}, {"KEY_HUD_BEST", -39}, {"KEY_HUD_LAST", -55}, {"KEY_HUD_LAP", -71}});
  EXPECT_NE(nullptr, FindDrawn("1:29.000")) << "the player's meeting best beats the record";
  EXPECT_NE(nullptr, FindDrawn("1:30.500")) << "the session best outside time trial";
  EXPECT_NE(nullptr, FindDrawn("1:31.000"));
  EXPECT_NE(nullptr, FindDrawn("03"));
  // A lap above the limit shows the limit; no limit: no "/".
  m_status[0].m_lapCount = 9;
  HudState().lapLimited = false;
  ClearDrawn();
  info->Render();
  EXPECT_NE(nullptr, FindDrawn("09"));
  EXPECT_EQ(nullptr, FindDrawn("/"));
  HudState().lapLimited = true;
  m_status[0].m_lapCount = 9;
  ClearDrawn();
  info->Render();
  EXPECT_NE(nullptr, FindDrawn("05"));
  // Qualifying: the pole row shows the leader's session best on every draw.
  HudState().session = 10;
  ClearDrawn();
  info->Render();
  ExpectRows(this, Drawn(), pos,
             {{"KEY_HUD_POLE", -23}, {"KEY_HUD_BEST", -39}, {"KEY_HUD_LAST", -55}, {"KEY_HUD_LAP", -71}});
  EXPECT_NE(nullptr, FindDrawn("1:30.500"));
  // The player leads this session, so one change must reach two rows: pole at -23 and best at -39,
  // in that drawing order.
  m_status[0].m_bestLap = reTime(0, 1, 28, 0);
  ClearDrawn();
  info->Render();
  std::vector<float> rows;
  for (const HudDrawn& d : Drawn())
    if (d.text == "1:28.000") rows.push_back(d.y - pos.y);
  EXPECT_EQ((std::vector<float>{-23.0f, -39.0f}), rows) << "pole follows the leader; best follows the time";
}

TEST_F(HudParts, TheLastLapOfARaceShowsItsTimesAtTheLimit) {
  HudState().lapLimit = 1;
  gxHeadsUpDisplay* hud = MakeHud();
  gxHudComponent_DMC1_LapInfo* info = FindComponent<gxHudComponent_DMC1_LapInfo>(hud);
  m_status[0].m_lapCount = 1;
  // This draw at lap 1 comes first, so the next one sees the count go from 1 to 2, as it does at
  // the line.
  info->Render();
  // Over the line: the lap count passes the limit, the lap shown stays 01.
  m_status[0].m_lapCount = 2;
  m_status[0].m_lastLap = reTime(0, 1, 47, 534);
  // A single lap is the last, the session best and the meeting best at once, so the same text must
  // appear three times.
  m_status[0].m_bestLap = m_status[0].m_overallBestLap = reTime(0, 1, 47, 534);
  ClearDrawn();
  info->Render();
  EXPECT_NE(nullptr, FindDrawn("01"));
  int shown = 0;
  for (const HudDrawn& d : Drawn()) shown += d.text == "1:47.534";
  EXPECT_EQ(3, shown) << "record (the player's best), best and last rows";
}

TEST_F(HudParts, SplitScreenLapRowsAndTimeTrialBest) {
  g_hudSettings.playerEntrants = 2;
  gxHeadsUpDisplay* hud = MakeHud();
  gxHudComponent_DMC1_LapInfo* info = FindComponent<gxHudComponent_DMC1_LapInfo>(hud);
  const mlVector2D pos = info->m_position;
  m_status[0].m_lapCount = 2;
  m_status[0].m_lastLap = reTime(0, 1, 31, 0);
  m_status[0].m_bestLap = reTime(0, 1, 30, 0);
  m_status[0].m_overallBestLap = reTime(0, 1, 27, 0);
  ClearDrawn();
  info->Render();
  // Rows lie 16 apart. Split screen has no record row, so the others each move one slot: best from
  // -39 to -23 and lap from -71 to -55.
  ExpectRows(this, Drawn(), pos, {{"KEY_HUD_BEST", -23}, {"KEY_HUD_LAST", -39}, {"KEY_HUD_LAP", -55}});
  HudState().session = 10;
  HudState().metaGameType = 0;  // time trial: the meeting best
  m_status[0].m_lapCount = 3;
  ClearDrawn();
  info->Render();
  // In this session the last-lap row is gone too, and the lap row takes its slot at -39. The best
  // row now shows m_overallBestLap, 1:27.000, instead of the 1:30.000 in m_bestLap.
  ExpectRows(this, Drawn(), pos, {{"KEY_HUD_BEST", -23}, {"KEY_HUD_LAP", -39}});
  EXPECT_NE(nullptr, FindDrawn("1:27.000"));
}

// --- place -------------------------------------------------------------------

TEST_F(HudParts, PlaceAndCompetitors) {
  gxHeadsUpDisplay* hud = MakeHud();
  gxHudComponent_DMC1_Place* place = FindComponent<gxHudComponent_DMC1_Place>(hud);
  ASSERT_NE(nullptr, place);
  ClearDrawn();
  place->Render();
  EXPECT_EQ((std::vector<std::string>{"01", "/004"}.size()), Texts().size());
  EXPECT_NE(nullptr, FindDrawn("01"));
  const HudDrawn* count = FindDrawn("/04");
  ASSERT_NE(nullptr, count);
  EXPECT_FLOAT_EQ(place->m_position.x + 77.0f, count->x);
  EXPECT_EQ(4u, m_device.triangles.size()) << "the panel";
  // A ghost is no competitor; with one competitor nothing at all is drawn.
  m_entrants[3].SetType(reEntrant::Type_Ghost);
  ClearDrawn();
  place->Render();
  EXPECT_NE(nullptr, FindDrawn("/03"));
  // Entrant 3 is a ghost already, so this leaves the player as the only competitor.
  for (int i = 1; i < 3; ++i) m_entrants[i].SetType(reEntrant::Type_Ghost);
  ClearDrawn();
  place->Render();
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(m_device.triangles.empty());
  // Not in the standings: 00.
  for (int i = 1; i < 3; ++i) m_entrants[i].SetType(reEntrant::Type_AI);
  hud->SetCar(&m_cars[3]);
  // The display now follows car 3, but its entrant no longer has a car, so no place can be found
  // for it.
  m_entrants[3].SetCar(nullptr);
  ClearDrawn();
  place->Render();
  EXPECT_NE(nullptr, FindDrawn("00"));
}

TEST_F(HudParts, WatchingCaptionNamesTheWatchedDriver) {
  // The lone percent sign after 100 must come through unchanged, which handing this text to printf
  // as a format would not guarantee.
  HudState().texts["KEY_WATCHING"] = "Watching %s 100%";
  HudState().names[&m_entrants[0]] = "ALB";
  HudState().names[&m_entrants[2]] = "KOV";
  gxHeadsUpDisplay* hud = MakeHud();
  gxHudComponent_DMC1_Place* place = FindComponent<gxHudComponent_DMC1_Place>(hud);
  gxHeadsUpDisplayConsole* console = hud->GetConsole(0);
  console->Render();
  hud->Update(0.02f);
  EXPECT_TRUE(console->GetMessages().empty()) << "mode 0x1, no replay";
  // The caption belongs to this mode; in mode 0x1 the update before left the console empty.
  hud->SetMode(0x10);
  hud->Update(0.02f);
  ASSERT_EQ(1u, console->GetMessages().size());
  EXPECT_STREQ("Watching ALB 100%", console->GetMessages()[0].lines[0].text);
  EXPECT_EQ(gxHeadsUpDisplayConsole::Priority_3, console->GetMessages()[0].priority);
  hud->SetCar(&m_cars[2]);
  hud->Update(0.02f);
  EXPECT_EQ("Watching KOV 100%", place->GetWatchingText());
  hud->SetCar(&m_cars[0]);
  hud->Update(0.02f);
  EXPECT_EQ("Watching ALB 100%", place->GetWatchingText());
  EXPECT_LE(console->GetMessages().size(), 2u) << "each printing lasts about a frame";
  // Only the first %s is replaced. Other format signs stay as they are, and so does a second %s.
  EXPECT_EQ("a %d b", gxHudComponent_DMC1_Place::FormatWatching("a %d b", "X"));
  EXPECT_EQ("X and %s", gxHudComponent_DMC1_Place::FormatWatching("%s and %s", "X"));
}

// --- flags -------------------------------------------------------------------

class HudFlagsTest : public HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    m_hud = MakeHud();
    m_flags = FindComponent<gxHudComponent_Flags>(m_hud);
    // The tests tell the flags apart by the addresses of these three textures, which the component
    // is made to use here.
    m_flags->m_whiteFlag = &m_white;
    m_flags->m_chequeredFlag = &m_chequered;
    m_flags->m_stopGo = &m_stopGoSign;
    m_hud->GetConsole(0)->Render();
  }
  // One frame: update, then draw the flags and the console.
  void Frame() {
    // The clock moves before Update, so a timed flag is 20 ms older at each frame. The lists are
    // cleared between Update and Render, so they hold just what the flags component draws.
    m_clock->Tick(0.02f);
    m_hud->Update(0.02f);
    ClearDrawn();
    m_flags->Render();
  }
  // Flattens the lines of all messages in their order; a message of two lines gives two entries.
  std::vector<std::string> ConsoleTexts() const {
    std::vector<std::string> out;
    for (const auto& m : m_hud->GetConsole(0)->GetMessages())
      for (int i = 0; i < m.lineCount; ++i) out.push_back(m.lines[i].text);
    return out;
  }
  HudTexture m_white{"white", 64, 64}, m_chequered{"chequered", 64, 64}, m_stopGoSign{"stopgo", 32, 32};
  gxHeadsUpDisplay* m_hud = nullptr;
  gxHudComponent_Flags* m_flags = nullptr;
};

TEST_F(HudFlagsTest, PriorityAndConsoleMessages) {
  coCarRaceStatus& s = m_status[0];
  s.m_blueFlagState = 2;
  Frame();
  EXPECT_EQ(&m_white, m_flags->GetCurrentFlag());
  EXPECT_EQ(gxHudComponent_Flags::c_blue, m_flags->GetColour());
  ASSERT_EQ(1u, m_device.rects.size());
  const HudRect& r = m_device.rects[0];
  // 0.8 of the texture upwards from 17 below its place, the picture's first
  // row (v 0) at the top: the flag the right way up.
  EXPECT_FLOAT_EQ(m_flags->m_position.x - 42.0f, r.a.x);
  // 0.8 × 64 = 51.2, so the flag reaches from 34.2 above its place to 17 below it.
  EXPECT_FLOAT_EQ(m_flags->m_position.y + 17.0f - 51.2f, r.a.y);
  EXPECT_FLOAT_EQ(m_flags->m_position.y + 17.0f, r.b.y);
  EXPECT_EQ(0.0f, r.a.v);
  EXPECT_EQ(gxHudPack(gxHudComponent_Flags::c_blue), r.a.colour);
  EXPECT_EQ((std::vector<std::string>{"KEY_HUD_BLUEFLAG", "KEY_HUD_EASE"}), ConsoleTexts());
  s.m_yellowFlagShown = true;
  Frame();
  EXPECT_EQ(gxHudComponent_Flags::c_yellow, m_flags->GetColour()) << "yellow over blue";
  const std::vector<std::string> texts = ConsoleTexts();
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "KEY_NO_OVERTAKE"));
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "KEY_HUD_BLUEFLAG")) << "both messages";
  s.m_blueFlagState = 0;
  // The stop-go arrives in the same frame in which the yellow ends, so this frame has to choose
  // between green and the stop-go boards.
  s.AddStopGo(StopGoReason_IllegalOvertake, 5);
  s.m_yellowFlagShown = false;
  Frame();
  EXPECT_EQ(gxHeadsUpDisplayConsole::GetColor(2), m_flags->GetColour()) << "green after the yellow, over stop-go";
  // The green began only one frame ago and the finish calls for the chequered flag; the
  // disqualification outranks both.
  s.RemoveStopGo();
  s.AddDisqualification(coCarRaceStatus::Disqualified_WrongWay);
  s.m_finishedRace = true;
  Frame();
  EXPECT_EQ(gxHudComponent_Flags::c_disqualified, m_flags->GetColour()) << "a finished, disqualified car";
  // With the disqualification gone, the finish decides and the chequered flag appears.
  s.m_disqualifications.clear();
  Frame();
  EXPECT_EQ(&m_chequered, m_flags->GetCurrentFlag());
  s.SetHasRetired(true);
  Frame();
  EXPECT_TRUE(m_device.rects.empty()) << "no chequered flag for a retired car";
  s.SetHasRetired(false);
  HudState().session = 10;
  Frame();
  EXPECT_EQ(nullptr, m_flags->GetCurrentFlag()) << "finishing another session removes the flag";
}

TEST_F(HudFlagsTest, GreenForThreeSecondsAndTheStopGoBoard) {
  coCarRaceStatus& s = m_status[0];
  s.m_yellowFlagShown = true;
  Frame();
  s.m_yellowFlagShown = false;
  int greenFrames = 0;
  // 200 frames are 4 s, so the end of the green falls inside the loop: 3 / 0.02 = 150 frames show
  // it. The tolerance of one frame allows for rounding as the time steps add up.
  for (int i = 0; i < 200; ++i) {
    Frame();
    if (!m_device.rects.empty()) ++greenFrames;
  }
  EXPECT_NEAR(150, greenFrames, 1) << "3 s of 20 ms frames";
  s.AddStopGo(StopGoReason_IllegalOvertake, 5);
  Frame();
  // Two boards side by side, a red one and then a green one whose left edge is 93 right of the
  // component's place.
  ASSERT_EQ(2u, m_device.rects.size());
  EXPECT_EQ(0xFFE53F3Fu, m_device.rects[0].a.colour);
  EXPECT_EQ(0xFF3FDD3Fu, m_device.rects[1].a.colour);
  EXPECT_FLOAT_EQ(m_flags->m_position.x + 93.0f, m_device.rects[1].a.x);
  // The boards' posts at the bottom: the first row at the top, 6 above the place.
  for (const HudRect& b : m_device.rects) {
    // The sign is 32 high, so each board reaches from 38 to 6 above the place.
    EXPECT_FLOAT_EQ(m_flags->m_position.y - 6.0f - float(m_stopGoSign.GetHeight()), b.a.y);
    EXPECT_EQ(0.0f, b.a.v);
    EXPECT_FLOAT_EQ(m_flags->m_position.y - 6.0f, b.b.y);
  }
  const std::vector<std::string> texts = ConsoleTexts();
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "KEY_HUD_DRIVETHRU"));
  s.RemoveStopGo();
  Frame();
  EXPECT_TRUE(m_device.rects.empty()) << "a flag chosen for dt goes when no longer chosen";
}

TEST_F(HudFlagsTest, FewEntrantsRulesOffAndTwoUpdatesWithoutADraw) {
  coCarRaceStatus& s = m_status[0];
  s.m_yellowFlagShown = true;
  // This silences the console messages only; the flag itself is still chosen and drawn.
  HudState().rules = false;
  Frame();
  EXPECT_EQ(gxHudComponent_Flags::c_yellow, m_flags->GetColour());
  EXPECT_TRUE(ConsoleTexts().empty()) << "race rules not shown to this car";
  // A field of two: no yellow and so no green after it.
  g_hudRaceLinks.entrantCount = [] { return 2; };
  m_flags->Initialise();
  Frame();
  EXPECT_EQ(nullptr, m_flags->GetCurrentFlag());
  s.m_yellowFlagShown = false;
  Frame();
  EXPECT_EQ(nullptr, m_flags->GetCurrentFlag());
  // Updated twice without a draw: the second does nothing.
  s.m_blueFlagState = 2;
  m_hud->Update(0.02f);
  s.m_blueFlagState = 0;
  // A disqualification would outrank the blue flag, and the blue state is cleared as well, so blue
  // can stay only if the second update is skipped.
  s.AddDisqualification(coCarRaceStatus::Disqualified_WrongWay);
  m_hud->Update(0.02f);
  EXPECT_EQ(gxHudComponent_Flags::c_blue, m_flags->GetColour());
  EXPECT_FALSE(m_flags->RenderInReplay());
}

// --- post-race show ----------------------------------------------------------

class HudPostRace : public HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    // The show draws such a text in two pieces, the number and its ending: "3rd" is looked for as
    // "3" and "rd".
    HudState().texts["KEY_POS_1"] = "1st";
    HudState().texts["KEY_POS_3"] = "3rd";
    HudState().texts["KEY_NULL"] = "";
    m_hud = MakeHud();
    m_show = FindComponent<gxHudComponent_PostRaceShow_GrandPrixRace>(m_hud);
    m_hud->SetMode(0x8);
    m_hud->Update(0.02f);
  }
  // Places count from 0, so PlaceCar(2) makes the player third. The car also counts as finished,
  // which the show needs to present a result.
  void PlaceCar(int place) {
    m_standings.AssignPlace(&m_entrants[0], place);
    m_status[0].m_finishedRace = true;
  }
  // Draws at 20 ms steps for the given seconds; the events raised.
  std::vector<std::string> RunFor(float seconds) {
    // Emptied first, so the returned list holds only what this run raised.
    HudState().calls.clear();
    // The small margin absorbs rounding in the summed steps, so that 0.02 gives exactly one draw
    // and 0.04 two.
    for (float t = 0.0f; t < seconds - 1e-4f; t += 0.02f) {
      // Cleared before each draw, so after the run FindDrawn sees only the last one. The clock
      // moves after the draw, which puts the first draw at the time where the previous run
      // stopped.
      ClearDrawn();
      m_show->Render();
      m_clock->Tick(0.02f);
    }
    return HudState().calls;
  }
  gxHeadsUpDisplay* m_hud = nullptr;
  gxHudComponent_PostRaceShow_GrandPrixRace* m_show = nullptr;
};

TEST_F(HudPostRace, ThirdPlaceShowsItsNumberMovesToReplayAndEndsAtFifty) {
  PlaceCar(2);
  EXPECT_EQ((std::vector<std::string>{"replay camera 0"}), RunFor(0.02f));
  const HudDrawn* number = FindDrawn("3");
  ASSERT_NE(nullptr, number);
  EXPECT_EQ(1, number->font);
  EXPECT_NE(nullptr, FindDrawn("rd"));
  EXPECT_NE(nullptr, FindDrawn("")) << "the headline of KEY_NULL";
  EXPECT_EQ(qlColor(1.0f, 1.0f, 1.0f, 1.0f), FindDrawn("")->colour);
  // The first draw was at 0 s, so these run from 0.02 to 4.86 s. The next call draws at 4.88, 4.90
  // and 4.92 s and so crosses the change.
  EXPECT_TRUE(RunFor(4.86f).empty());
  EXPECT_NE(nullptr, FindDrawn("3")) << "still shown just before 4.9 s";
  // The texts go at 4.9 s, where the wait begins and race control is told.
  EXPECT_EQ((std::vector<std::string>{"event 30"}), RunFor(0.06f));
  EXPECT_EQ(nullptr, FindDrawn("3"));
  EXPECT_EQ(gxHudComponent_PostRaceShow::Phase_Waiting, m_show->GetPhase());
  // Runs to just under 50 s; the ten draws after it cross that mark. Reaching the end of the show
  // raises no further event.
  EXPECT_TRUE(RunFor(45.0f).empty());
  EXPECT_TRUE(RunFor(0.2f).empty());
  EXPECT_EQ(gxHudComponent_PostRaceShow::Phase_Over, m_show->GetPhase()) << "over at 50 s";
}

TEST_F(HudPostRace, TheResultStaysFourPointNineSecondsAloneAndEightInSplitScreen) {
  const struct {
    int players;
    float seconds;
  } cases[] = {{1, 4.9f}, {2, 8.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.players);
    g_hudSettings.playerEntrants = c.players;
    // Starts the show afresh for each case and comes after the player count is set, since that
    // count decides how long the result stays.
    m_show->Initialise();
    PlaceCar(2);
    // The last draw falls 0.06 s before the change, and the four draws that follow lie on both
    // sides of it.
    RunFor(c.seconds - 0.04f);
    EXPECT_NE(nullptr, FindDrawn("3"));
    EXPECT_EQ((std::vector<std::string>{"event 30"}), RunFor(0.08f));
    EXPECT_EQ(nullptr, FindDrawn("3"));
  }
}

TEST_F(HudPostRace, TheWinnerGetsTheFinishModeAndEventThirtyAtTheWait) {
  PlaceCar(0);
  EXPECT_EQ((std::vector<std::string>{"finish mode 0"}), RunFor(0.02f));
  ASSERT_NE(nullptr, FindDrawn("KEY_HUD_WINNER"));
  EXPECT_EQ(c_hudYellow, FindDrawn("KEY_HUD_WINNER")->colour);
  EXPECT_NE(nullptr, FindDrawn("st"));
  // Five seconds go past the wait's start at 4.9 s, and the event comes just once.
  EXPECT_EQ((std::vector<std::string>{"event 30"}), RunFor(5.0f));
}

TEST_F(HudPostRace, SuppressedPlacesRetirementAndTheSkipButton) {
  PlaceCar(2);
  m_status[1].AddStopGo(StopGoReason_IllegalOvertake, 5);  // ahead of the player
  RunFor(0.02f);
  EXPECT_EQ(nullptr, FindDrawn("3"));
  m_status[1].RemoveStopGo();
  // A time penalty of the player's own holds the number back too, just as an unserved stop-go of a
  // car ahead does.
  m_status[0].m_timePenalty = reTime(0, 0, 10, 0);
  RunFor(0.02f);
  EXPECT_EQ(nullptr, FindDrawn("3"));
  m_status[0].m_timePenalty = reTime();
  m_standings.AssignPlace(&m_entrants[0], 6);
  RunFor(0.02f);
  EXPECT_EQ(nullptr, FindDrawn("7")) << "seventh shows no number";
  // The skip button does nothing in phase 0 and raises the event later.
  HudState().skip = true;
  EXPECT_TRUE(RunFor(0.1f).empty());
  // Puts the show back to phase 0, so the retirement is presented from its start, with the skip
  // button still held.
  m_show->Initialise();
  m_status[0].SetHasRetired(true);
  EXPECT_TRUE(RunFor(0.02f).empty()) << "no camera move for a retired car; skip in phase 0";
  HudState().skip = false;
  EXPECT_NE(nullptr, FindDrawn("KEY_RETIRED"));
  // Ends at 29.9 s, just before the 30 s at which the text goes and the event is raised.
  RunFor(29.9f);
  EXPECT_NE(nullptr, FindDrawn("KEY_RETIRED")) << "3 + 27 s";
  EXPECT_EQ((std::vector<std::string>{"event 30"}), RunFor(0.2f));
  // The show is now past phase 0, so a single draw with the button held raises the event.
  HudState().skip = true;
  EXPECT_EQ((std::vector<std::string>{"event 30"}), RunFor(0.02f));
}

TEST_F(HudPostRace, WithoutPlayersTheFirstViewFollowsTheFinish) {
  m_entrants[0].SetType(reEntrant::Type_AI);
  // The car loses both its player type and its input port, so no player is left at its wheel.
  m_entrants[0].SetInputPortID(-1);
  PlaceCar(0);
  EXPECT_EQ((std::vector<std::string>{"finish mode 0"}), RunFor(0.02f));
  // With a player in the field, a computer-driven car moves no view.
  m_entrants[2].SetType(reEntrant::Type_Player);
  // The camera move belongs to the start of the show, so the show has to begin again for the other
  // field to be judged.
  m_show->Initialise();
  EXPECT_TRUE(RunFor(0.02f).empty());
}

TEST_F(HudPostRace, AFinishedCarInThePitsRaisesTheEventAtEveryDraw) {
  PlaceCar(1);
  m_status[0].m_inPitLane = true;
  // Two draws, two events: in the pits the event is repeated instead of waiting for the result to
  // time out.
  EXPECT_EQ((std::vector<std::string>{"event 30", "event 30"}), RunFor(0.04f));
  EXPECT_TRUE(Texts().empty());
  HudState().uiActive = true;
  EXPECT_EQ((std::vector<std::string>{"event 30"}), RunFor(0.04f))
      << "with the UI active only the wait's start raises it (no time in the pits), once";
  HudState().uiActive = false;
  // A computer-driven car: no text, phases still run.
  m_status[0].m_inPitLane = false;
  m_hud->SetCar(&m_cars[1]);
  m_status[1].m_finishedRace = true;
  m_show->Initialise();
  RunFor(0.02f);
  for (const HudDrawn& d : Drawn()) EXPECT_EQ("", d.text);
  // 245 draws from 0.02 s on, the last at 4.9 s, which is just enough to reach the wait; a shorter
  // run would raise nothing.
  EXPECT_EQ((std::vector<std::string>{"event 30"}), RunFor(4.9f));
}

}  // namespace
