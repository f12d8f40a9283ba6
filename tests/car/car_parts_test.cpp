// The car's parts on their own: tyre curve and forces, the grip circle,
// slips and wheel lock, the differential split, the clutch, rev limiter and
// gear rules, the input filter and the wing curve.
#include <gtest/gtest.h>

#include <cmath>

#include "car_physics_fixture.h"

namespace {

TEST(TyreCurve, RisesToAboutOneNearPiAndFallsTo082) {
  // Exact comparison: a wheel without slip must give no force at all, not merely a small one.
  EXPECT_EQ(0.0f, reCarWheelState::ForceCurve(0.0f));
  EXPECT_NEAR(1.0f, reCarWheelState::ForceCurve(3.1f), 0.03f);
  // Pi lies between these two arguments, so a jump in the curve at pi would show as a difference
  // above 0.01.
  EXPECT_NEAR(reCarWheelState::ForceCurve(3.14159f), reCarWheelState::ForceCurve(3.1416f), 0.01f);
  EXPECT_GT(reCarWheelState::ForceCurve(10.0f), reCarWheelState::ForceCurve(40.0f));
  // From 53.2 on the curve is expected to be flat, so even an absurd slip of a million gives
  // exactly 0.82 and can't run off to zero or below.
  EXPECT_EQ(0.82f, reCarWheelState::ForceCurve(53.2f));
  EXPECT_EQ(0.82f, reCarWheelState::ForceCurve(1e6f));
}

TEST(WingCurve, LinearTo3At40DegreesAndNothingFrom70) {
  const float deg = mlPi / 180.0f;
  // The small offset keeps the angle just inside 40 degrees, on the rising side of the peak, and
  // the mirrored angle below checks that the sign follows.
  EXPECT_NEAR(3.0f, reCarPhysics::WingLiftCurve(40.0f * deg - 1e-6f), 1e-3f);
  EXPECT_NEAR(-3.0f, reCarPhysics::WingLiftCurve(-40.0f * deg + 1e-6f), 1e-3f);
  // Between 40 and 70 degrees the lift falls in a straight line: 55 is halfway, so half of 3 is
  // left.
  EXPECT_NEAR(1.5f, reCarPhysics::WingLiftCurve(55.0f * deg), 1e-3f);
  EXPECT_NEAR(0.0f, reCarPhysics::WingLiftCurve(70.0f * deg), 1e-3f);
  EXPECT_EQ(0.0f, reCarPhysics::WingLiftCurve(-80.0f * deg));
  // Past a right angle the flow meets the wing from behind.
  EXPECT_NEAR(reCarPhysics::WingLiftCurve(10.0f * deg), reCarPhysics::WingLiftCurve(170.0f * deg), 1e-4f);
}

// As good as the fast arc-cosine it stands on.
TEST(FastAtan2, MatchesTheAngleOfUnitPairs) {
  // The angles cover both signs and a cosine near zero, but stay clear of plus and minus pi, where
  // a tiny error would flip the sign of the result.
  for (float a : {-3.0f, -1.5707964f, -0.4f, 0.0f, 0.3f, 1.0f, 2.9f}) {
    float s, c;
    mlSinCosFast(a, &s, &c);
    // Sine comes first and cosine second, as with the standard atan2.
    EXPECT_NEAR(a, reFastAtan2(s, c), 1e-2f) << a;
  }
  // A pair of zeros has no direction. It must give 0, since dividing by its length would yield a
  // NaN.
  EXPECT_EQ(0.0f, reFastAtan2(0.0f, 0.0f));
}

// ---------------------------------------------------------------------------

class WheelTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    m_car = MakeCar("z8int");
    m_wheel = m_car->GetWheel(0);
  }
  reCarPhysics* m_car = nullptr;
  reCarWheelState* m_wheel = nullptr;
};

// The factor is 1 - 0.1 x (load / static load - 1), held between 0.5 and 1. Twice the static load
// gives 0.9, six times gives 0.5, and twenty times stays at 0.5. A lightly loaded wheel gains
// nothing.
TEST_F(WheelTest, GripFallsTenPercentPerStaticLoadOfExtraLoadDownToHalf) {
  reCarWheelState& w = *m_wheel;
  const float s = w.m_staticLoad;
  struct Case {
    float load, factor;
  } cases[] = {{0.2f * s, 1.0f}, {s, 1.0f}, {2.0f * s, 0.9f}, {6.0f * s, 0.5f}, {20.0f * s, 0.5f}};
  // Measuring the coefficient at static load first lets the cases compare ratios, so the test
  // doesn't depend on the tyre or the surface.
  w.m_load = s;
  w.CalculateGripCircle();
  const float mu = w.m_gripCoefficient;
  for (const Case& c : cases) {
    w.m_load = c.load;
    w.CalculateGripCircle();
    EXPECT_NEAR(c.factor * mu, w.m_gripCoefficient, 1e-4f) << c.load / s;
    // The grip circle's radius still grows with load, only more slowly: at twice the static load
    // it is 2 x 0.9 = 1.8 times as large.
    EXPECT_FLOAT_EQ(c.load * w.m_gripCoefficient, w.m_maxForce);
  }
}

TEST_F(WheelTest, SurfacesScaleGripAndGrassTakesTheHandlingMultiplier) {
  reCarWheelState& w = *m_wheel;
  const float tyre = m_workshops.back()->GetGripMultiplier(0.0f);
  struct Case {
    int surface;
    float factor;
  } cases[] = {{8, 1.0f}, {64, 0.55f * 0.6f}, {16, 0.6f}, {32, 0.45f}};
  // The product of tyre and surface is capped at 1. A tyre of 1.2 would read 1.0 on surface 8 but
  // 0.72 on surface 16, so the cap has to come after the multiplication.
  for (const Case& c : cases) {
    w.m_surfaceType = c.surface;
    EXPECT_NEAR(std::min(1.0f, tyre * c.factor), w.GetGripMultiplier(), 1e-5f) << c.surface;
  }
}

TEST_F(WheelTest, SlipAngleSmoothsASixthPerStepAndReadsSidewaysMotion) {
  reCarWheelState& w = *m_wheel;
  // One step keeps a sixth of the old direction and takes five sixths of the target. At rest the
  // target is straight ahead, (0, 1), so the sine goes from 0.6 to 0.1 and the cosine from 0.8 to
  // about 0.967 before normalising.
  w.m_slipAngle = mlAngleVector(0.6f, 0.8f);
  w.m_contactVelocity = mlVector3D(0.1f, 0.1f, 0.0f);  // |v|^2 below 0.1: at rest
  w.CalculateWheelSlipAngles();
  mlAngleVector expect(0.1f, 0.8f / 6.0f + 1.0f * (5.0f / 6.0f));
  // The blend of two unit vectors is shorter than 1, so it has to be normalised before its sine
  // means anything.
  expect.Normalise();
  EXPECT_NEAR(expect.s, w.m_slipAngle.s, 1e-5f);
  // Moving to the wheel's right only: the slip angle settles at +90 degrees.
  w.m_slipAngle = mlAngleVector();
  w.m_contactVelocity = w.m_lateral * -10.0f;
  // About a sixth of the remaining error survives each step, so thirty steps leave nothing
  // measurable.
  for (int i = 0; i < 30; ++i) w.CalculateWheelSlipAngles();
  EXPECT_NEAR(1.0f, w.m_slipAngle.s, 1e-4f);
}

// The raw ratio is (rim speed - ground speed) / ground speed: a rim at 12 over ground at 10 gives
// 0.2. The standstill row fits a ground speed raised to 0.1, as (1 - 0.1) / 0.1 = 9, which keeps
// the division finite.
TEST_F(WheelTest, SlipRatioFromSpinAgainstGroundSpeed) {
  reCarWheelState& w = *m_wheel;
  const float r = w.m_axle->radius;
  struct Case {
    float ground, spin, kappa;
  } cases[] = {
      {10.0f, 12.0f / r, 0.2f},   // spinning up
      {10.0f, 5.0f / r, -0.5f},   // braking
      {0.05f, 1.0f / r, 9.0f},    // spinning at a standstill
      {0.05f, 0.05f / r, 0.0f},   // both slow
  };
  for (const Case& c : cases) {
    // The stored ratio is smoothed as well. Starting from zero, one step takes a third of the new
    // value, hence kappa / 3 below, and without this reset the previous case would leak in.
    w.m_slipRatio = 0.0f;
    w.m_contactVelocity = w.m_heading * c.ground;
    w.m_angularVelocity = c.spin;
    w.CalculateWheelSlipAngles();
    EXPECT_NEAR(c.kappa / 3.0f, w.m_slipRatio, 1e-4f) << c.ground << " " << c.spin;
  }
}

TEST_F(WheelTest, ZeroSlipGivesNoForceAndPureSideSlipOnlyLateralForce) {
  reCarWheelState& w = *m_wheel;
  w.m_inContact = true;
  w.m_load = w.m_staticLoad;
  w.m_contactVelocity = w.m_heading * 30.0f;
  w.m_angularVelocity = 100.0f;
  // Sets m_maxForce from the load. It must run before the forces are computed, and again if the
  // load changes.
  w.CalculateGripCircle();
  // Both slips are written by hand and CalculateWheelSlipAngles isn't called, so the contact
  // velocity and spin above don't alter them.
  w.m_slipRatio = 0.0f;
  w.m_slipAngle = mlAngleVector(0.0f, 1.0f);
  w.TyreForcesMagicFormula(m_car->GetParticle(), 0.02f);
  EXPECT_EQ(0.0f, w.m_lateralForce);
  EXPECT_EQ(0.0f, w.m_longitudinalForce);
  // The cosine is worked out from the sine, 0.05 squared being 0.0025, to keep the pair at unit
  // length.
  w.m_slipAngle = mlAngleVector(0.05f, std::sqrt(1.0f - 0.0025f));
  w.TyreForcesMagicFormula(m_car->GetParticle(), 0.02f);
  EXPECT_EQ(0.0f, w.m_longitudinalForce);
  EXPECT_GT(w.m_lateralForce, 0.0f);
  // The one percent leaves room for a tyre curve whose peak is only about 1.
  EXPECT_LE(w.m_lateralForce, w.m_maxForce * 1.01f);
  // A large combined slip leaves the force on the grip circle's edge.
  w.m_slipRatio = 0.6f;
  w.m_slipAngle = mlAngleVector(0.5f, std::sqrt(0.75f));
  w.TyreForcesMagicFormula(m_car->GetParticle(), 0.02f);
  const float f = std::sqrt(w.m_lateralForce * w.m_lateralForce + w.m_longitudinalForce * w.m_longitudinalForce);
  EXPECT_LE(f, 1.05f * w.m_maxForce);
  // The lower bound sits just under 0.82, the level the tyre curve falls to at large slip.
  EXPECT_GE(f, 0.8f * w.m_maxForce);
}

TEST_F(WheelTest, AirborneForcesDecayGeometricallyWithoutChangingSign) {
  reCarWheelState& w = *m_wheel;
  w.m_inContact = false;
  // A wheel in the air keeps two thirds of its force each step, or eight ninths with spin assist:
  // 900 becomes 600 or 800, and -300 becomes -200 or about -267. The forces are set again on each
  // pass so that the second doesn't start from decayed ones.
  for (bool assist : {false, true}) {
    m_workshops.back()->m_spinAssist = assist;
    w.m_lateralForce = 900.0f;
    w.m_longitudinalForce = -300.0f;
    w.TyreForcesMagicFormula(m_car->GetParticle(), 0.02f);
    const float k = assist ? 8.0f / 9.0f : 2.0f / 3.0f;
    EXPECT_FLOAT_EQ(900.0f * k, w.m_lateralForce);
    EXPECT_FLOAT_EQ(-300.0f * k, w.m_longitudinalForce);
  }
}

TEST_F(WheelTest, BrakedFrontWheelLocksAtZeroUntilTheBrakeIsOff) {
  reCarWheelState& w = *m_wheel;
  const float r = w.m_axle->radius;
  w.m_contactVelocity = w.m_heading * 2.0f;
  w.m_angularVelocity = 1.0f;
  w.m_longitudinalForce = 0.0f;
  // Brake torque is negative because it works against forward spin. It is large enough to carry
  // the wheel through zero within one step, and the wheel must stop there instead of turning
  // backwards.
  w.m_brakeTorque = -5000.0f;
  w.CalculateVelocity(0.02f);
  EXPECT_TRUE(w.m_locked);
  EXPECT_EQ(0.0f, w.m_angularVelocity);
  // The ground still moves at 2 under the wheel, yet it stays locked while the brake is on.
  w.CalculateVelocity(0.02f);
  EXPECT_TRUE(w.m_locked);
  w.m_brakeTorque = 0.0f;
  // A negative longitudinal force is the road turning the wheel forwards, which frees it once the
  // brake torque is gone.
  w.m_longitudinalForce = -200.0f;
  w.CalculateVelocity(0.02f);
  EXPECT_FALSE(w.m_locked);
  // Free rolling never spins faster than the ground.
  w.m_longitudinalForce = -1e6f;
  w.CalculateVelocity(0.02f);
  // Ground speed over radius is the ceiling for a wheel driven by the road alone. With a radius of
  // 0.4 it would be 5 rad/s, however hard the road pushes.
  EXPECT_FLOAT_EQ(2.0f / r, w.m_angularVelocity);
}

TEST_F(WheelTest, SceneMasksAboveTheKindsAreNoSurface) {
  plCollisionMaterial* odd = SurfaceMaterial("Odd", 40000);
  FlatGround(-500.0f, -500.0f, 1500.0f, 500.0f, 0.0f, odd);
  // The wheel takes up its surface in this update, so it must follow the new ground. The mask
  // 40000 isn't passed on, and the type reads 1 instead.
  m_car->PostCollisionUpdate();
  EXPECT_EQ(1, m_wheel->m_surfaceType);
}

// ---------------------------------------------------------------------------

TEST(Differential, Type4SplitsBySpinDifference) {
  // The rows fit a slow-to-fast torque ratio of 1 up to a spin difference of 2, then 1 + 0.04 x
  // difference, capped at 1.8. A difference of 5 gives 1.2, so the slower wheel gets 1.2 / 2.2 of
  // 1000, about 545. The difference is taken with signs: -30 and 30 are 60 apart.
  struct Case {
    float left, right, slowShare;
  } cases[] = {{10.0f, 11.5f, 0.5f}, {10.0f, 12.0001f, 1.08f / 2.08f}, {10.0f, 15.0f, 1.2f / 2.2f}, {10.0f, 40.0f, 1.8f / 2.8f},
               {50.0f, 10.0f, 1.8f / 2.8f}, {-30.0f, 30.0f, 1.8f / 2.8f}};
  for (const Case& c : cases) {
    reCarPhysicsDifferential d;
    d.SetZeroState();
    d.m_type = 4;
    d.m_wheel[0].m_angularVelocity = c.left;
    d.m_wheel[1].m_angularVelocity = c.right;
    d.ApplyTorque(1000.0f);
    // On a tie in magnitude the right wheel counts as slower.
    const bool leftSlow = std::fabs(c.left) < std::fabs(c.right);
    EXPECT_NEAR(1000.0f * c.slowShare, leftSlow ? d.m_output[0].m_torque : d.m_output[1].m_torque, 0.05f)
        << c.left << " " << c.right;
    // The split moves torque between the wheels but must neither add nor lose any.
    EXPECT_NEAR(1000.0f, d.m_output[0].m_torque + d.m_output[1].m_torque, 0.01f);
  }
}

TEST(Differential, FreeWheelKeepsToGroundSpeedAndBrakesStopAtZero) {
  reCarPhysicsDifferential d;
  d.SetZeroState();
  d.m_type = 4;
  // With an inertia of 1, torque times step is the change in speed. Unchecked, the left wheel
  // would go from 10 to 50 and the right from 1 to -19, so both limits come into play.
  for (reCarPhysicsTorqueAxis& a : d.m_output) a.m_inertia = 1.0f;
  d.m_wheel[0].m_angularVelocity = 10.0f;
  d.m_wheel[0].m_torque = 2000.0f;  // road pushing the wheel on
  d.m_wheel[0].m_groundVelocity = 10.5f;
  d.m_wheel[1].m_angularVelocity = 1.0f;
  d.m_wheel[1].m_brakeTorque = -1000.0f;
  d.m_wheel[1].m_groundVelocity = 1.0f;
  // No drive torque, so only road and brake act. The torques have to be shared out before
  // UpdateDifferential turns them into speeds.
  d.ApplyTorque(0.0f);
  d.UpdateDifferential(0.02f);
  EXPECT_FLOAT_EQ(10.5f, d.m_output[0].m_angularVelocity);
  EXPECT_EQ(0.0f, d.m_output[1].m_angularVelocity);
}

TEST(Differential, TypeThreeIsRefused) {
  reCarPhysicsDifferential d;
  d.m_type = 3;
  // The refusal comes when torque is applied; setting the type alone raises nothing.
  EXPECT_FATAL(d.ApplyTorque(10.0f), "Gosh! Why are you using this differential?");
}

// ---------------------------------------------------------------------------

class EngineTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    m_car = MakeCar("z8int");
  }
  reCarEngineState& E() { return m_car->m_engineState; }
  reCarPhysics* m_car = nullptr;
};

TEST_F(EngineTest, PullingAwayEngagesOverASecondOtherShiftsOverATenth) {
  const reCarStaticData& d = *m_car->m_staticData;
  m_car->GearShift(1);
  EXPECT_EQ(1, E().m_clutchState);
  EXPECT_FLOAT_EQ(1.0f, E().m_clutchTime);
  EXPECT_FLOAT_EQ(0.25f, E().m_clutchEngagement);  // standing start
  // Engagement grows by step / clutch time: 0.25 + 0.5 / 1.0 = 0.75. The next 0.6 s would carry it
  // past 1, which ends state 1 and moves the clutch to state 2.
  E().GearboxClutch(0.5f, 1.0f);
  EXPECT_FLOAT_EQ(0.75f, E().m_clutchEngagement);
  E().GearboxClutch(0.6f, 1.0f);
  EXPECT_EQ(2, E().m_clutchState);
  m_car->GearShift(2);
  EXPECT_EQ(1, E().m_clutchState);
  EXPECT_FLOAT_EQ(0.1f, E().m_clutchTime);
  // The overall ratio has to follow the shift at once, since wheel and engine speeds are converted
  // through it.
  EXPECT_FLOAT_EQ(d.engine.aGearRatios[2] * d.engine.finalDriveRatio, E().m_totalRatio);
  // State 3 is accepted without complaint, so the fatal error below is due to the value 7 and not
  // to the call itself.
  E().SetClutchState(3);
  EXPECT_FATAL(E().SetClutchState(7), "Unknown clutch state.");
}

TEST_F(EngineTest, SlippingClutchDropsToNeutralWhenIdlingWithoutThrottle) {
  m_car->GearShift(1);
  // Every condition for the drop is set by hand: clutch in state 2, engine at idle, its two sides
  // turning at different speeds, and no throttle in the call below.
  E().SetClutchState(2);
  E().m_normalisedRPM = m_car->m_staticData->engine.idleVel;
  E().m_engineSideVelocity = 100.0f;
  E().m_gearboxSideVelocity = 0.0f;
  E().GearboxClutch(0.02f, 0.0f);
  EXPECT_EQ(0, E().m_gear);
  EXPECT_EQ(0, E().m_clutchState);
  // The flag tells this drop apart from a shift to neutral that was asked for.
  EXPECT_TRUE(E().m_autoNeutral);
}

TEST_F(EngineTest, RevLimiterCutsTheStepAfterTheEngineExceeded98Percent) {
  m_car->GearShift(3);
  E().SetClutchState(3);
  E().m_revLimiterTime = 0.0f;
  // The limiter reads the engine speed left by the step before. At 0.985 it starts a cut lasting
  // one step of 0.02 s, and the force on the wheels turns negative although the throttle is full.
  E().m_normalisedRPM = 0.985f;
  EXPECT_LT(E().CalculatePropulsionForce(1.0f, 0.02f), 0.0f);
  EXPECT_FLOAT_EQ(0.02f, E().m_revLimiterTime);
  E().m_normalisedRPM = 0.9f;
  EXPECT_LT(E().CalculatePropulsionForce(1.0f, 0.02f), 0.0f);  // the cut runs its step out
  // By the third call the timer has run out and the engine is below 0.98, so drive returns.
  EXPECT_GT(E().CalculatePropulsionForce(1.0f, 0.02f), 0.0f);
  // In neutral nothing reaches the wheels, however the engine revs.
  m_car->GearShift(0);
  EXPECT_EQ(0.0f, E().CalculatePropulsionForce(1.0f, 0.02f));
  // The engine still makes torque in neutral; it just isn't passed on.
  EXPECT_GT(E().m_engineTorque, 0.0f);
}

TEST_F(EngineTest, NormalisedSpeedNeverLeavesIdleToFull) {
  // Full throttle in neutral is the hardest case for the upper limit, as no car has to be moved.
  // The ASSERT forms end the test at the first bad frame instead of reporting up to 200 of them.
  for (int f = 0; f < 200; ++f) {
    m_car->SetAccelPosition(1.0f);
    m_car->m_holdInNeutral = true;
    Step(m_car);
    ASSERT_LE(E().m_normalisedRPM, 1.0f);
    ASSERT_GE(E().m_normalisedRPM, m_car->m_staticData->engine.idleVel);
  }
}

TEST_F(EngineTest, MatchingTheEngineToTheWheelsPicksAGearOrKeepsIt) {
  const carEngine& e = m_car->m_staticData->engine;
  // Turns the shift-up point of second gear into a wheel speed: a fraction of maxRPM, then rpm to
  // rad/s, then divided by the overall ratio. For 0.9 of 18000 rpm and ratios 2.5 and 3.2 that is
  // 1696 / 8, about 212 rad/s.
  const float up2 = e.aGearChangeUpVel[2] * e.maxRPM * 0.10471976f / (e.aGearRatios[2] * e.finalDriveRatio);
  E().MatchEngineToWheelVelocity(0.9f * up2, 0.02f);
  EXPECT_EQ(2, E().m_gear);
  // A wheel turning backwards selects reverse, whatever its speed in the forward tables.
  E().MatchEngineToWheelVelocity(-3.0f, 0.02f);
  EXPECT_EQ(-1, E().m_gear);
  // No gear fits a wheel speed of 100000 rad/s, so the current one must stay.
  E().m_gear = 4;
  E().MatchEngineToWheelVelocity(1e5f, 0.02f);
  EXPECT_EQ(4, E().m_gear);
}

TEST_F(EngineTest, GearRequestsFollowTheGearboxRules) {
  reCarPhysicsWorkshop& w = *m_workshops.back();
  const int top = m_car->m_staticData->engine.nGears;
  // With automatic gears off, the requests alone move the gear.
  w.m_automaticGears = false;
  // The any flag opens the ways between forward, neutral and reverse. Without it, up from 0 and
  // down from 1 do nothing; with it they lead to 1 and -1. Up from reverse skips neutral and lands
  // in 1, and top gear has nothing above it.
  struct Case {
    int from;
    bool up, any;
    int to;
  } cases[] = {
      {0, true, true, 1},  {0, true, false, 0},   {1, true, false, 2},     {top, true, true, top},
      {top - 1, true, false, top}, {2, false, false, 1}, {1, false, false, 1}, {1, false, true, -1},
      {-1, true, true, 1}, {0, false, true, 0},
  };
  for (const Case& c : cases) {
    // The gear is written directly so that each case starts from its own gear, not from the result
    // of the one before.
    E().m_gear = c.from;
    E().m_normalisedRPM = m_car->m_staticData->engine.idleVel;
    if (c.up) {
      m_car->GearUp(c.any);
    } else {
      m_car->GearDown(c.any);
    }
    EXPECT_EQ(c.to, E().m_gear) << c.from << (c.up ? " up" : " down") << (c.any ? " any" : "");
  }
  // Done after the table because the flag isn't cleared again: a retired car ends in neutral
  // whichever gear is asked for.
  m_car->m_retired = true;
  E().m_gear = 3;
  m_car->GearShift(4);
  EXPECT_EQ(0, E().m_gear);
}

TEST_F(EngineTest, AutomaticSelectionInReverseReadsNoShiftTable) {
  // Reverse at full revs: no up- or down-shift out of reverse.
  E().m_gear = -1;
  // Gear -1 can't index the shift tables, so automatic selection must leave reverse alone before
  // it looks anything up. Full revs make an up-shift as tempting as possible.
  E().SetClutchState(3);
  E().m_engineVelocity = 5000.0f;
  E().m_normalisedRPM = 1.0f;
  m_car->m_localVelocity = mlVector3D(-10.0f, 0.0f, 0.0f);
  for (int f = 0; f < 3; ++f) {
    m_car->SetAccelPosition(1.0f);
    m_car->Update(0.02f);
  }
  EXPECT_EQ(-1, E().m_gear);
}

// ---------------------------------------------------------------------------

class InputTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    m_car = MakeCar("z8int");
    // The input filter takes its rates from this car and hands its results to it, so it must be
    // attached before any other call.
    m_input.SetInternalPointers(m_car);
  }
  reCarPhysics* m_car = nullptr;
  reCarPhysicsInput m_input;
};

TEST_F(InputTest, DigitalPedalsTravelAtTheirRatesAndReleaseDropsAtOnce) {
  const reCarStaticData& d = *m_car->m_staticData;
  m_input.AccelerateDigital(true, 0.02f);
  // One step of travel is rate x time, so a rate of 4 gives 0.08 after 0.02 s.
  EXPECT_FLOAT_EQ(std::min(1.0f, d.accelTravelRate * 0.02f), m_input.GetAccelerator());
  for (int i = 0; i < 1000; ++i) m_input.AccelerateDigital(true, 0.02f);
  EXPECT_EQ(1.0f, m_input.GetAccelerator());
  m_input.AccelerateDigital(false, 0.02f);
  // The pedal is read only after both the digital release and an analogue zero, so this checks the
  // pair of calls together.
  m_input.AcceleratorAnalog(0.0f);
  EXPECT_EQ(0.0f, m_input.GetAccelerator());
  m_input.BrakeDigital(true, 0.02f);
  EXPECT_FLOAT_EQ(d.brakeTravelRate * 0.02f, m_input.GetBrake());
  // Input beyond the range is clamped, not refused: a brake of 3 becomes 1 and a pitch of -4
  // becomes -1.
  m_input.BrakeAnalog(3.0f);
  EXPECT_EQ(1.0f, m_input.GetBrake());
  m_input.PitchAnalog(-4.0f);
  EXPECT_EQ(-1.0f, m_input.GetPitch());
}

TEST_F(InputTest, SteeringMovesExponentiallyAndReturnsWithinRange) {
  const reCarStaticData& d = *m_car->m_staticData;
  m_input.SteerDigital(false, true, 0.02f);
  EXPECT_FLOAT_EQ(0.02f * d.steerRate, m_input.GetSteer());
  // Each step closes the fraction k = 0.02 x steerRate of the gap to full lock, so n steps reach 1
  // - (1 - k)^n. A rate of 2 gives k = 0.04 and about 0.87 after 50 steps. The loop starts at 1
  // because the first step is already done.
  for (int i = 1; i < 50; ++i) m_input.SteerDigital(false, true, 0.02f);
  EXPECT_NEAR(1.0f - std::pow(1.0f - 0.02f * d.steerRate, 50.0f), m_input.GetSteer(), 1e-4f);
  m_input.SteerDigital(true, false, 0.02f);
  EXPECT_LT(m_input.GetSteer(), 1.0f - std::pow(1.0f - 0.02f * d.steerRate, 50.0f));
  // A return step longer than the return time overshoots centre, clamped.
  m_input.SteerDigital(false, false, 3.0f / d.steerReturnRate);
  EXPECT_GE(m_input.GetSteer(), -1.0f);
  EXPECT_LT(m_input.GetSteer(), 0.0f);
  // Puts the steering back to centre, so the mixed mode below climbs towards 0.6 from a known
  // start.
  m_input.SteerAnalogPure(0.0f, 0.02f);
  for (int i = 0; i < 100; ++i) {
    m_input.SteerAnalogMixed(0.6f, 0.02f);
    // Checked on every step, since an overshoot that settled again would be missed at the end.
    ASSERT_LE(m_input.GetSteer(), 0.6f);
  }
  EXPECT_GT(m_input.GetSteer(), 0.5f * 0.6f);
}

TEST_F(InputTest, ReverseSwapsThePedalsHandedOver) {
  m_input.AcceleratorAnalog(0.7f);
  m_input.BrakeAnalog(0.2f);
  m_input.SteerAnalogPure(0.4f, 0.02f);
  m_input.Update();
  EXPECT_EQ(0.7f, m_car->m_accelPosition);
  EXPECT_EQ(0.2f, m_car->m_brakePosition);
  EXPECT_EQ(0.4f, m_car->m_steerInput);
  // Neither pedal is touched again. The filter keeps 0.7 and 0.2 as they were set, and the swap
  // happens while Update hands them to the car.
  m_car->m_engineState.m_gear = -1;
  m_input.Update();
  EXPECT_EQ(0.2f, m_car->m_accelPosition);
  EXPECT_EQ(0.7f, m_car->m_brakePosition);
}

}  // namespace
