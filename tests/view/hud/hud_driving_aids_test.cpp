// The driving aids (traction-control and braking-aid names, red while the
// aid acts, the development read-outs) and the braking sign's opacity from
// the reference lap's speeds ahead and the car's speed.
#include <memory>

#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "hud_fixture.h"
#include "metagame/MG_Utilities.h"
#include "view/GX_HudDrivingAids.h"

namespace {

const qlColor c_aidsRed(0.95f, 0.1f, 0.0f, 1.0f);

// Compares each channel, alpha included, within a millionth, so rounding in a colour that was
// converted on its way to the drawing does not fail a test.
bool AidsSameColour(const qlColor& a, const qlColor& b) {
  return std::fabs(a.a - b.a) < 1e-6f && std::fabs(a.r - b.r) < 1e-6f && std::fabs(a.g - b.g) < 1e-6f &&
         std::fabs(a.b - b.b) < 1e-6f;
}

// Tests a component made by hand instead of the one in the HUD's layout. Its owner and position
// are set directly, so the expected coordinates follow from (400, 50).
class HudAids : public HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    HudState().texts = {{"KEY_HUD_TC0", "TC OFF"}, {"KEY_HUD_TC1", "TC LOW"}, {"KEY_HUD_TC2", "TC HIGH"},
                        {"KEY_HUD_IBS", "ABS"}};
    m_hud = MakeHud();
    m_physics = m_cars[0].GetPhysics();
    // The car's setup is replaced by one the tests can change freely. The old pointer is kept,
    // because m_setup goes away with this fixture.
    m_savedWorkshop = m_physics->m_workshop;
    m_setup.m_staticData = m_cars[0].GetStaticData();
    m_physics->m_workshop = &m_setup;
    m_aids.reset(new gxHudComponent_DrivingAids());
    m_aids->m_owner = m_hud;
    m_aids->m_position = mlVector2D(400.0f, 50.0f);
  }
  // The component goes first, while the HUD it points to still exists. The read-out switch is
  // static and would otherwise stay on for later tests.
  void TearDown() override {
    m_aids.reset();
    m_physics->m_workshop = m_savedWorkshop;
    gxHudComponent_DrivingAids::s_showPhysicsInfo = false;
    HudWorld::TearDown();
  }

  gxHeadsUpDisplay* m_hud = nullptr;
  reCarPhysics* m_physics = nullptr;
  reCarPhysicsWorkshop* m_savedWorkshop = nullptr;
  reCarPhysicsWorkshop m_setup;
  std::unique_ptr<gxHudComponent_DrivingAids> m_aids;
};

// The setup decides which names appear, and the acting flags decide only the colour. Acting wins
// over the grey of level 0, as the last row shows, and level 3 shares the name of level 2.
TEST_F(HudAids, TractionControlAndBrakingAidNamedAndRedWhileActing) {
  const struct {
    int level;
    bool tcActing, abs, absActing;
    const char* tc;
    qlColor tcColour;
    bool ibsShown;
    qlColor ibsColour;
  } cases[] = {
      {0, false, false, false, "TC OFF", qlColorGrey, false, qlColorWhite},
      {1, false, true, false, "TC LOW", qlColorWhite, true, qlColorWhite},
      {2, true, true, true, "TC HIGH", c_aidsRed, true, c_aidsRed},
      {3, false, false, true, "TC HIGH", qlColorWhite, false, qlColorWhite},  // no aid, no name, acting or not
      {0, true, true, false, "TC OFF", c_aidsRed, true, qlColorWhite},
  };
  for (const auto& c : cases) {
    m_setup.m_tractionControl = c.level;
    m_setup.m_abs = c.abs;
    m_physics->m_tractionControlActive = c.tcActing;
    m_physics->m_absActive = c.absActing;
    ClearDrawn();
    m_aids->Render();
    const std::string what = std::string("level ") + std::to_string(c.level);
    const std::vector<HudDrawn> d = Drawn();
    // The count is checked first because the entries are read by index: traction control at 0 and,
    // if fitted, the braking aid at 1.
    ASSERT_EQ(c.ibsShown ? 2u : 1u, d.size()) << what;
    const HudDrawn& tc = d[0];
    EXPECT_EQ(c.tc, tc.text) << what;
    EXPECT_EQ(2, tc.font) << what;
    EXPECT_TRUE(AidsSameColour(c.tcColour, tc.colour)) << what;
    // No font files here: the text measures 0, so it starts where it would end.
    EXPECT_FLOAT_EQ(532.0f, tc.x) << what;
    // The line lies 1.7 below the component's position, and the x of 532 is 132 to the right of
    // it.
    EXPECT_FLOAT_EQ(51.7f, tc.y) << what;
    if (c.ibsShown) {
      const HudDrawn& ibs = d[1];
      EXPECT_EQ("ABS", ibs.text) << what;
      EXPECT_TRUE(AidsSameColour(c.ibsColour, ibs.colour)) << what;
      // The braking aid ends 92 right of the position, 40 to the left of the traction-control
      // name.
      EXPECT_FLOAT_EQ(492.0f, ibs.x) << what;
      EXPECT_FLOAT_EQ(51.7f, ibs.y) << what;
    }
  }
}

// The traction-control name appears at every level tested for a human driver, so an empty list
// shows that the entrant's type stops the whole component.
TEST_F(HudAids, NothingForAComputerDrivenCar) {
  m_entrants[0].SetType(reEntrant::Type_AI);
  ClearDrawn();
  m_aids->Render();
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(HudAids, ReadOutsColumnWithCompoundNames) {
  gxHudComponent_DrivingAids::s_showPhysicsInfo = true;
  m_physics->m_currentTimeWarp = 0.25f;
  m_setup.m_fuel.value = 0.5f;
  // With no braking aid fitted the traction-control name is the only entry before the read-outs,
  // so the seven of them start at index 1 and the total is 8.
  m_setup.m_abs = false;
  // Compound 1 has a name; 4 has none and must give a readable fallback.
  for (int compound : {1, 4}) {
    m_setup.m_tyreType = reTyreType(compound);
    ClearDrawn();
    m_aids->Render();
    ASSERT_EQ(8u, Drawn().size());
    const std::vector<HudDrawn> d = Drawn();
    EXPECT_EQ("TWARP: 0.250", d[1].text);
    EXPECT_EQ("FUEL: 0.50", d[2].text);
    // Only the start of this text is checked, as its value is not set by the test; the same goes
    // for the two wheel rows.
    EXPECT_EQ(0u, d[3].text.find("TRACK WET: "));
    EXPECT_EQ(compound == 1 ? "TYRE: HARD" : "TYRE: UNKNOWN", d[4].text);
    EXPECT_EQ(0u, d[5].text.find("RL")) << d[5].text;
    EXPECT_EQ(0u, d[6].text.find("FL")) << d[6].text;
    EXPECT_EQ("TYRE GRIP", d[7].text);
    for (int i = 1; i < 8; ++i) {
      EXPECT_FLOAT_EQ(400.0f, d[size_t(i)].x) << i;
      // The column starts at 50 + 21.7 = 71.7 and goes down 20 a row, so the seventh entry is at
      // 191.7.
      EXPECT_NEAR(50.0f + 21.7f + 20.0f * float(i - 1), d[size_t(i)].y, 1e-4f) << i;
      EXPECT_TRUE(AidsSameColour(qlColorWhite, d[size_t(i)].colour)) << i;
    }
  }
}

TEST(HudBrakingSign, OpacityFromTheSpeedOverTheReferenceInABrakingZone) {
  using B = gxHudComponent_BrakingSuggestion;
  // The values follow (v - r1 - 1) / 20, held between 0 and 1, where r1 is the later reference
  // speed. For 61 against 50 that is 10 / 20 = 0.5. When r1 is above r0 the result is 0 at any
  // speed.
  const struct {
    float v, r0, r1, a;
  } cases[] = {
      {80.0f, 50.0f, 50.5f, 0.0f},   // the reference speeds up ahead: never shown
      {51.0f, 51.0f, 50.0f, 0.0f},   // 1 m/s over: not yet
      {61.0f, 51.0f, 50.0f, 0.5f},   // 11 over: half
      {71.0f, 51.0f, 50.0f, 1.0f},   // 21 over: whole
      {90.0f, 50.0f, 50.0f, 1.0f},   // level reference counts as braking, capped
      {30.0f, 51.0f, 50.0f, 0.0f},   // slower than the reference
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(c.a, B::Opacity(c.v, c.r0, c.r1)) << c.v << " " << c.r0 << " " << c.r1;
}

// A reference lap braking everywhere: 50 m/s falling 1 per 0.0001 of a lap.
bool AidsFallingLap(float position, float* speed) {
  *speed = 50.0f - position * 10000.0f + std::floor(position) * 10000.0f;
  // The floor term keeps only the fraction of the lap, so positions past the finish line work too:
  // both 0.003 and 1.003 give a speed of 20.
  return true;
}
// Returning false says there is no reference lap; the speed is left unwritten, so the caller must
// not use it.
bool AidsNoLap(float, float*) { return false; }

// Draws a hand-made sign against a replaceable reference lap. The hook is static, so it is saved
// here and put back for later tests.
class HudSign : public HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    m_savedHook = gxHudComponent_BrakingSuggestion::s_referenceSpeed;
    m_hud = MakeHud();
    m_sign.reset(new gxHudComponent_BrakingSuggestion());
    m_sign->m_owner = m_hud;
    m_sign->SetTexture(&m_texture);
    m_sign->m_position = mlVector2D(300.0f, 400.0f);
    // An active assist hides the sign altogether, so it is switched off for the tests that expect
    // a rectangle.
    m_cars[0].GetPhysics()->m_assistActive = false;
  }
  void TearDown() override {
    m_sign.reset();
    gxHudComponent_BrakingSuggestion::s_referenceSpeed = m_savedHook;
    HudWorld::TearDown();
  }
  // The sign's one rectangle; null when none was drawn.
  const HudRect* Draw(float speed) {
    HudState().readings.speed = speed;
    ClearDrawn();
    m_sign->Render();
    // The pointer leads into the device's own list, so it is good only until the next Draw. More
    // than one rectangle also gives null.
    return m_device.rects.size() == 1 ? &m_device.rects[0] : nullptr;
  }

  HudTexture m_texture{"hud/stopsign", 48, 48};
  gxHeadsUpDisplay* m_hud = nullptr;
  std::unique_ptr<gxHudComponent_BrakingSuggestion> m_sign;
  bool (*m_savedHook)(float, float*) = nullptr;
};

TEST_F(HudSign, DrawnWhiteWithTheOpacityOfTheSpeedOver) {
  gxHudComponent_BrakingSuggestion::s_referenceSpeed = AidsFallingLap;
  // The reference 0.003 of a lap ahead of the car.
  float r1 = 0.0f;
  // Asks the hook for the same point the sign looks at, so the speeds below are exact amounts over
  // the reference wherever the car stands.
  AidsFallingLap(mgUtilities::GetNormalisedPosition(&m_cars[0]) + 0.003f, &r1);
  const HudRect* r = Draw(r1 + 11.0f);
  ASSERT_NE(nullptr, r);
  // Eleven over gives (11 - 1) / 20 = 0.5, and 0.5 * 255 = 127.5 is cut to 127, the 0x7F in the
  // top byte. The rest stays white.
  EXPECT_EQ(0x7FFFFFFFu, r->a.colour) << "half: 127 of 255";
  EXPECT_EQ(&m_texture, r->texture);
  EXPECT_FLOAT_EQ(300.0f, r->a.x);
  // The position is the sign's lower left corner: 400 less the texture's height of 48 gives 352.
  EXPECT_FLOAT_EQ(352.0f, r->a.y) << "up from its place, the first row at the top";
  EXPECT_EQ(0.0f, r->a.v);
  EXPECT_FLOAT_EQ(348.0f, r->b.x);
  EXPECT_FLOAT_EQ(400.0f, r->b.y);
  EXPECT_EQ(nullptr, m_device.bound) << "the texture let go";
  ASSERT_NE(nullptr, Draw(r1 + 30.0f));
  EXPECT_EQ(0xFFFFFFFFu, m_device.rects[0].a.colour);
  ASSERT_NE(nullptr, Draw(r1));
  EXPECT_EQ(0x00FFFFFFu, m_device.rects[0].a.colour) << "drawn, wholly transparent";
}

// Without a reference lap the sign is still drawn, with an alpha of zero. Under the speed limit
// there is no rectangle at all.
TEST_F(HudSign, TransparentWithoutAReferenceLapAbsentUnderTheSpeedLimitAndInReplays) {
  gxHudComponent_BrakingSuggestion::s_referenceSpeed = AidsNoLap;
  const HudRect* r = Draw(90.0f);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0u, r->a.colour >> 24);
  gxHudComponent_BrakingSuggestion::s_referenceSpeed = AidsFallingLap;
  m_cars[0].GetPhysics()->m_assistActive = true;
  // The falling lap is at most 50, so a speed of 90 would show the sign at full strength; only the
  // active assist can keep it away.
  EXPECT_EQ(nullptr, Draw(90.0f));
  EXPECT_TRUE(m_device.log.empty()) << "no render states touched";
  EXPECT_FALSE(m_sign->RenderInReplay());
}

// Counts by dynamic_cast, so a component of a class derived from T is counted as well.
template <class T>
int AidsCount(gxHeadsUpDisplay* hud) {
  int n = 0;
  for (gxHeadsUpDisplayComponent* c : hud->GetComponents())
    if (dynamic_cast<T*>(c)) ++n;
  return n;
}

TEST_F(HudWorld, LayoutMakesTheAidsAndTheSignOnlyWhenThePlayerAsksForIt) {
  for (bool braking : {true, false}) {
    // A new manager for each pass makes MakeHud build the layout again, since the player's braking
    // choice is used when the HUD is built.
    m_manager.reset(new gxHeadsUpDisplayManager);
    HudState().braking = braking;
    gxHeadsUpDisplay* hud = MakeHud(0);
    EXPECT_EQ(1, AidsCount<gxHudComponent_DrivingAids>(hud));
    EXPECT_EQ(braking ? 1 : 0, AidsCount<gxHudComponent_BrakingSuggestion>(hud));
  }
}

}  // namespace
