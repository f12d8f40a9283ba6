// The tyre and damage display: the minicar's rectangles from its position,
// the tyre and wing colours by temperature, wear and damage (a table), what
// the damage and tyre-wear options let it draw, the blink of lost parts
// and the damage record it finds at a HUD reset.
#include <memory>

#include "car/PH_CarDamageConstruct.h"
#include "car/PH_Debris.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarStaticData.h"
#include "hud_fixture.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Utilities.h"
#include "view/GX_HudTyreTemperature.h"

namespace {

uint32_t Hue(float h, float alpha = 1.0f) {
  qlColor c = qlColorManager::ConvertHSBToRGB(qlColorHSB{h, 0.55f, 0.9f});
  c.a = alpha;
  return qlColorToPacked(c);
}

class HudTyreDisplay : public HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    // The race's game-mode options, which the damage and tyre-wear options read.
    m_savedOptions = mgGameModeOptions::s_instance;
    mgGameModeOptions::s_instance = &m_options;
    m_savedPhase = utFrequencyPhaseHelper::s_instance;
    m_hud = MakeHud();
    m_tyres.reset(new gxHudComponent_DMC1_TyreTemperature());
    m_tyres->m_owner = m_hud;
    m_tyres->SetTexture(&m_minicar);
    m_tyres->m_position = mlVector2D(10.0f, 100.0f);
    // Warm tyres whose grip wears from 1 new to 0.5 at full wear.
    reCarStaticData* d = m_cars[0].GetStaticData();
    d->gripLevelWhenCold = 1.0f;
    d->wornGripCoefficients[0] = 0.0f;
    d->wornGripCoefficients[1] = -0.5f;
    d->wornGripCoefficients[2] = 1.0f;
    for (int i = 0; i < 4; ++i) {
      reCarWheelState* w = m_cars[0].GetPhysics()->GetWheel(i);
      w->m_staticData = d;
      w->m_wear = 0.0f;
      w->m_damaged = false;
    }
  }
  void TearDown() override {
    m_tyres.reset();
    mgGameModeOptions::s_instance = m_savedOptions;
    utFrequencyPhaseHelper::s_instance = m_savedPhase;
    HudWorld::TearDown();
  }
  void Draw(int damage, int tyreWear, float phase) {
    mgOptions::SetDamage(damage);
    mgOptions::SetTyreWear(tyreWear);
    utFrequencyPhaseHelper blink(phase);
    ClearDrawn();
    m_tyres->Render();
  }

  HudTexture m_minicar{"hud/minicar", 32, 64};
  gxHeadsUpDisplay* m_hud = nullptr;
  std::unique_ptr<gxHudComponent_DMC1_TyreTemperature> m_tyres;
  mgGameModeOptions m_options;
  mgGameModeOptions* m_savedOptions = nullptr;
  utFrequencyPhaseHelper* m_savedPhase = nullptr;
};

const float c_blinkOff = 0.1f, c_blinkOn = 0.3f;  // phases where four a second is off and on

TEST(HudTyreColours, HueFollowsColdWearAndHitPointsAndLostPartsBlink) {
  using T = gxHudComponent_DMC1_TyreTemperature;
  const struct {
    const char* what;
    float cold, worn, hitPoints;
    bool detached, blink;
    uint32_t colour;
  } tyres[] = {
      {"warm and new", 0.0f, 1.0f, 1.0f, false, false, Hue(120.0f)},
      {"half worn", 0.0f, 0.5f, 1.0f, false, false, Hue(60.0f)},
      {"fully cold", 1.0f, 1.0f, 1.0f, false, false, Hue(220.0f)},
      {"cold and half hit", 1.0f, 1.0f, 0.5f, false, false, Hue(110.0f)},
      {"new at half hit points", 0.0f, 1.0f, 0.5f, false, false, Hue(110.0f)},
      {"worn below the cap", 0.0f, 0.25f, 0.5f, false, false, Hue(30.0f)},
      {"lost, blink on", 0.0f, 1.0f, 0.0f, true, true, Hue(0.0f, 0.0f)},
      {"lost, blink off", 0.0f, 1.0f, 0.0f, true, false, Hue(0.0f)},
  };
  for (const auto& t : tyres)
    EXPECT_EQ(t.colour, T::TyreColour(t.cold, t.worn, t.hitPoints, t.detached, t.blink)) << t.what;
  // Wings: green intact, red gone, half transparent; only a wing that is
  // wholly gone blinks.
  EXPECT_EQ(Hue(120.0f, 0.5f), T::WingColour(0.0f, true));
  EXPECT_EQ(Hue(0.0f, 0.5f), T::WingColour(1.0f, false));
  EXPECT_EQ(0u, T::WingColour(1.0f, true) >> 24);
  EXPECT_NE(0u, T::WingColour(0.99f, true) >> 24);
  const qlColor green = qlColorManager::ConvertHSBToRGB(qlColorHSB{120.0f, 0.55f, 0.9f});
  const qlColor red = qlColorManager::ConvertHSBToRGB(qlColorHSB{0.0f, 0.55f, 0.9f});
  const uint32_t half = T::WingColour(0.5f, false);
  EXPECT_EQ(uint32_t(255.0f * 0.5f * (green.g + red.g)) & 0xFF, (half >> 8) & 0xFF) << "between the two";
}

TEST_F(HudTyreDisplay, TheMinicarsRectanglesLieWhereItsPositionPutsThem) {
  m_tyres->Initialise();
  const qlScreenVertex* front = m_tyres->GetBody(1);  // the mirrored right half of the nose
  EXPECT_FLOAT_EQ(25.0f, front[0].x);
  EXPECT_FLOAT_EQ(69.0f, front[0].y);
  EXPECT_FLOAT_EQ(15.0f / 32.0f, front[0].u);
  EXPECT_FLOAT_EQ(40.0f, front[1].x);
  EXPECT_FLOAT_EQ(0.0f, front[1].u);
  EXPECT_FLOAT_EQ(1.0f / 64.0f, front[1].v);
  const qlScreenVertex* rear = m_tyres->GetBody(2);
  EXPECT_FLOAT_EQ(70.0f, rear[0].y);
  EXPECT_FLOAT_EQ(16.0f / 32.0f, rear[0].u);
  EXPECT_FLOAT_EQ(39.0f, rear[1].y);
  // The rear-right wheel at (38, 51): a 10 x 4 frame bar across a 6 x 8 tyre.
  const qlScreenVertex* wheel = m_tyres->GetWheel(3);
  EXPECT_FLOAT_EQ(33.0f, wheel[0].x);
  EXPECT_FLOAT_EQ(53.0f, wheel[0].y);
  EXPECT_FLOAT_EQ(43.0f, wheel[1].x);
  EXPECT_FLOAT_EQ(49.0f, wheel[1].y);
  EXPECT_EQ(0xAA808080u, wheel[0].colour);
  EXPECT_FLOAT_EQ(35.0f, wheel[2].x);
  EXPECT_FLOAT_EQ(55.0f, wheel[2].y);
  EXPECT_FLOAT_EQ(41.0f, wheel[3].x);
  EXPECT_FLOAT_EQ(47.0f, wheel[3].y);
  EXPECT_EQ(0xFFFFFFFFu, wheel[3].colour);
}

TEST_F(HudTyreDisplay, TheOptionsPickWhatIsDrawnAndTheCarsStateColoursIt) {
  m_tyres->Initialise();
  Draw(1, 0, c_blinkOff);
  EXPECT_TRUE(m_device.rects.empty()) << "no damage display, no tyre wear: nothing";

  // Tyre wear alone: the body and the wheels, no wings.
  m_cars[0].GetPhysics()->GetWheel(1)->m_wear = 1.0f;
  Draw(1, 1, c_blinkOff);
  ASSERT_EQ(4u + 8u, m_device.rects.size());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(&m_minicar, m_device.rects[size_t(i)].texture);
  EXPECT_EQ(nullptr, m_device.rects[4].texture) << "the wheels untextured";
  EXPECT_EQ(c_hudDarkPanelPacked, m_device.rects[4].a.colour);
  EXPECT_EQ(Hue(120.0f), m_device.rects[5].a.colour);
  EXPECT_EQ(Hue(60.0f), m_device.rects[7].b.colour) << "the worn front-right tyre";
  EXPECT_EQ(2, m_device.states[8]);
  EXPECT_EQ(2, m_device.states[4]);

  // Damage on: the wings coloured by the car's damage; without a damage
  // record the wheels count as intact.
  m_cars[0].GetPhysics()->m_frontWingDamage.m_deterioration = 1.0f;
  m_cars[0].GetPhysics()->m_rearWingDamage.m_deterioration = 0.0f;
  m_cars[0].GetPhysics()->GetWheel(2)->m_damaged = true;
  Draw(2, 0, c_blinkOn);
  ASSERT_EQ(4u + 2u + 8u, m_device.rects.size());
  const HudRect& frontWing = m_device.rects[4];
  EXPECT_EQ(0u, frontWing.a.colour >> 24) << "a lost wing blinks";
  EXPECT_FLOAT_EQ(9.0f, frontWing.a.x);
  EXPECT_FLOAT_EQ(89.0f, frontWing.a.y);
  EXPECT_FLOAT_EQ(47.0f / 64.0f, frontWing.a.v);
  EXPECT_EQ(&m_minicar, frontWing.texture);
  EXPECT_EQ(Hue(120.0f, 0.5f), m_device.rects[5].a.colour);
  EXPECT_FLOAT_EQ(36.0f, m_device.rects[5].a.y);
  EXPECT_EQ(0u, m_device.rects[6 + 2 * 2 + 1].a.colour >> 24) << "a lost wheel blinks";
  Draw(2, 0, c_blinkOff);
  EXPECT_EQ(Hue(0.0f, 0.5f), m_device.rects[4].a.colour);
  EXPECT_EQ(Hue(0.0f), m_device.rects[6 + 2 * 2 + 1].a.colour);
}

TEST_F(HudTyreDisplay, AtEachResetItTakesTheDamageRecordOfTheCarItFollows) {
  m_tyres->Initialise();
  EXPECT_EQ(nullptr, m_tyres->GetDamageRecord()) << "no coordinator: none";
  phDebrisManager debris;
  debris.Startup(2, 4, nullptr);
  {
    phCarDamageCoordinator coordinator(phCarDamageCoordinator::DamageMode_Hard);
    coordinator.Register(&m_cars[1], nullptr);
    coordinator.Register(&m_cars[0], nullptr);
    m_tyres->Initialise();
    ASSERT_EQ(coordinator.GetCarDamageConstruct(&m_cars[0]), m_tyres->GetDamageRecord());
    coordinator.GetCarDamageConstruct(&m_cars[0])
        ->SetHitPoints(phCarDamageConstruct::DamageRegion_FrontRightWheel, 0.5f);
    Draw(2, 1, c_blinkOff);
    EXPECT_EQ(Hue(110.0f), m_device.rects[6 + 2 * 1 + 1].a.colour) << "the hit front-right wheel";
    EXPECT_EQ(Hue(120.0f), m_device.rects[6 + 2 * 0 + 1].a.colour);
    // The HUD now follows another car.
    m_hud->SetCar(&m_cars[1]);
    m_tyres->Initialise();
    EXPECT_EQ(coordinator.GetCarDamageConstruct(&m_cars[1]), m_tyres->GetDamageRecord());
    m_hud->SetCar(&m_cars[0]);
  }
  debris.Shutdown();
}

}  // namespace
