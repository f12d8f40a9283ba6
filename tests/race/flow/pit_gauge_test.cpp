// The pit pressure-gauge game: its result from where the gauge is stopped,
// the countdown, the release it asks for first, the power floor, and what
// it writes on the pit display.
#include <gtest/gtest.h>

#include <cmath>

#include "car/RE_CarController.h"
#include "game/RE_Time.h"
#include "race/flow/CO_GolfSwingController.h"
#include "race/flow/GX_PitHUD.h"
#include "racerender/RE_DisplayListManager.h"
#include "shell/SH_GameConfig.h"
#include "view/game/GX_View.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

class GaugePedal : public reCarController {
 public:
  void Update() override {}
  void PutLinkControllerMessage(unsigned char) override {}
  void OnLinkControllerMessage() override {}
  void UseLatestControllerInputs() override {}
  void Press(bool on) { m_packed = on ? (reCarInput_NeutralWord | reCarInput_Accelerate) : reCarInput_NeutralWord; }
  void Analog(unsigned field) { m_packed = reCarInput_NeutralWord | (field << reCarInput_AccelShift); }
};

const float c_gaugeDt = 0.02f;

class PitGaugeTest : public testing::Test {
 protected:
  PitGaugeTest() : m_lists(0, false) {
    m_restore(shGameConfig::s_instance)(reSimulationTime::s_instance);
    m_config = new shGameConfig();
    m_view = new gxView(nullptr, m_lists);
    m_clock.SetTickDuration(c_gaugeDt);
    m_game = new coGolfSwingController(m_view, 0);
    m_game->Reset();
    m_game->SetController(&m_pedal);
    m_game->SetHUD(&m_hud);
    m_game->SetActive(true);
  }
  ~PitGaugeTest() override {
    delete m_game;
    delete m_view;
    delete m_config;
  }
  void Frame(bool down) {
    m_pedal.Press(down);
    m_clock.Tick(c_gaugeDt);
    m_game->Update(c_gaugeDt);
    m_hud.Update(c_gaugeDt);
  }
  // Frames until the state is reached, at most the limit; -1 if never.
  int Until(int state, bool down, int limit = 2000) {
    for (int k = 1; k <= limit; ++k) {
      Frame(down);
      if (m_game->GetState() == state) return k;
    }
    return -1;
  }
  // Charges to full power, releases, then presses once the gauge is at or
  // below the pressure.
  void Play(float pressure) {
    Frame(false);  // start
    Frame(false);  // released
    ASSERT_GT(Until(coGolfSwingController::State_GaugeStarts, true), 0);
    EXPECT_FLOAT_EQ(m_game->GetPower(), 1.0f);
    // A player who judges the gauge's next fall from its last one.
    float previous = 1.0f;
    while (m_game->GetState() != coGolfSwingController::State_Result) {
      const float now = m_game->GetPressure();
      const bool falling = m_game->GetState() == coGolfSwingController::State_GaugeFalls;
      const bool press = falling && now < 1.0f && now - (previous - now) <= pressure;
      if (falling) previous = now;
      Frame(press);
      ASSERT_LT(m_clock.GetTickCount(), 5000);
    }
  }

  z8Restore m_restore;
  reDisplayListManager m_lists;
  shGameConfig* m_config = nullptr;
  gxView* m_view = nullptr;
  reSimulationTime m_clock;
  GaugePedal m_pedal;
  gxPitHUD m_hud{0};
  coGolfSwingController* m_game = nullptr;
};

TEST(PitGaugeDifference, FromPressureAndPower) {
  struct Case {
    float pressure, power, difference;
  } cases[] = {{0.5f, 1.0f, -4.0f}, {0.5f, 0.5f, -2.0f}, {0.0f, 1.0f, 4.0f}, {1.0f, 1.0f, 4.0f},
               {0.0f, 0.3f, 1.2f},  {0.25f, 1.0f, 0.0f}, {0.75f, 1.0f, 0.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(coGolfSwingController::DeterminePitTimeDifference(c.pressure, c.power), c.difference, 2e-3f)
        << c.pressure << " " << c.power;
}

TEST_F(PitGaugeTest, StoppedNearHalfPressureAtFullPowerSavesFourSeconds) {
  Play(0.5f);
  EXPECT_NEAR(m_game->GetPressure(), 0.5f, 0.06f);
  EXPECT_LT(m_game->GetPitTimeDifference(), -3.7f);
  EXPECT_FLOAT_EQ(m_hud.GetSplitTime(), m_game->GetPitTimeDifference());
  EXPECT_EQ(m_hud.GetRenderMode(), gxPitHUD::RenderMode_GaugeResult);
  EXPECT_EQ(m_hud.GetHelpStep(), 1);
  EXPECT_FLOAT_EQ(m_hud.GetPressure(), m_game->GetPressure());
  // The result stays two seconds, then the game is over and the pedal's
  // controller is left as it was found.
  const int shown = Until(coGolfSwingController::State_Over, false);
  EXPECT_NEAR(shown * c_gaugeDt, 2.0f, 3 * c_gaugeDt);
  Frame(false);
  EXPECT_FALSE(m_pedal.IsInUse());
}

TEST_F(PitGaugeTest, AGaugeLeftToRunOutCostsFourTimesThePower) {
  Frame(false);
  Frame(false);
  // A short press: a small power, never below the floor.
  Frame(true);
  Frame(true);
  Frame(false);
  ASSERT_EQ(m_game->GetState(), coGolfSwingController::State_GaugeStarts);
  const float power = m_game->GetPower();
  EXPECT_GE(power, 0.01f);
  EXPECT_LT(power, 0.1f);
  ASSERT_GT(Until(coGolfSwingController::State_Result, false), 0);
  EXPECT_FLOAT_EQ(m_game->GetPressure(), 0.0f);
  EXPECT_NEAR(m_game->GetPitTimeDifference(), 4.0f * power, 1e-3f);
  EXPECT_GT(m_game->GetPitTimeDifference(), 0.0f);
}

TEST_F(PitGaugeTest, ThePowerNeverStaysBelowTheFloor) {
  Frame(false);
  Frame(false);
  // Pressed and released between two frames of charging: power from 0.
  Frame(true);
  m_pedal.Press(false);
  m_clock.Tick(c_gaugeDt);
  m_game->Update(0.0f);
  ASSERT_EQ(m_game->GetState(), coGolfSwingController::State_GaugeStarts);
  EXPECT_FLOAT_EQ(m_game->GetPower(), 0.01f);
}

TEST_F(PitGaugeTest, NoPressWithinTheCountdownKeepsTheDifference) {
  const int frames = Until(coGolfSwingController::State_Over, false);
  EXPECT_NEAR(frames * c_gaugeDt, 4.0f, 3 * c_gaugeDt);  // the last whole second left ends it
  EXPECT_FLOAT_EQ(m_game->GetPitTimeDifference(), 0.0f);
  EXPECT_FLOAT_EQ(m_game->GetPressure(), 0.25f);
}

TEST_F(PitGaugeTest, APedalHeldFromTheStartMustBeReleasedFirst) {
  for (int k = 0; k < 400; ++k) Frame(true);
  EXPECT_EQ(m_game->GetState(), coGolfSwingController::State_WaitForRelease);
  EXPECT_TRUE(m_pedal.IsInUse());
  Frame(false);
  EXPECT_EQ(m_game->GetState(), coGolfSwingController::State_Countdown);
  // The analogue accelerator counts as the button too.
  m_pedal.Analog(3);
  m_clock.Tick(c_gaugeDt);
  m_game->Update(c_gaugeDt);
  EXPECT_EQ(m_game->GetState(), coGolfSwingController::State_Charging);
}

TEST_F(PitGaugeTest, InactiveDoesNothingAndDeactivatingEndsTheGame) {
  m_game->SetActive(false);
  EXPECT_EQ(m_game->GetState(), coGolfSwingController::State_Over);
  EXPECT_FALSE(m_hud.IsVisible());
  m_game->Reset();
  Frame(false);
  EXPECT_EQ(m_game->GetState(), coGolfSwingController::State_Start);
  EXPECT_EQ(m_game->GetController(), nullptr);
}

TEST_F(PitGaugeTest, BadStateAndMissingViewAreFatal) {
  m_game->SetState(4);
  EXPECT_FATAL(m_game->Update(c_gaugeDt), "Unexpected golf swing state 4");
  EXPECT_FATAL(coGolfSwingController(nullptr, 0), "expected a view and didn't get one");
}

}  // namespace
