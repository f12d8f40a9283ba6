// The AI driver manager, the driver's race-line tracking, target speed and
// controls, the car-to-car information and avoidance, proximity and
// prediction, over cars on a ring.
#include <gtest/gtest.h>

#include <cmath>

#include "driver_fixture.h"
#include "game/RE_RegionAndBroadcast.h"
#include "race/CO_RaceControlHooks.h"
#include "z8_fatal.h"

namespace {

typedef reAiCarCarInformationSet S;

// ---------------------------------------------------------------------------
// Prediction.

// Enough frames, one position each, to fill the history.
constexpr int c_fill = 30;

TEST(AiPrediction, StillConstantSpeedAndTheSphere) {
  rePredictionData d(nullptr);
  for (int i = 0; i < c_fill; ++i) d.AddPosition(mlVector3D(3.0f, 4.0f, 1.0f));
  d.PredictNextPoint(7.0f);
  EXPECT_EQ(d.m_predictedPosition, mlVector3D(3.0f, 4.0f, 1.0f));
  EXPECT_EQ(d.m_predictedVelocity, mlVector3D());

  // 1 m a frame: the fitted line lies 18 frames beyond the newest position
  // (29), the straight line 21; velocity per span of three frames.
  rePredictionData c(nullptr);
  for (int i = 0; i < c_fill; ++i) c.AddPosition(mlVector3D(float(i), 0.0f, 0.0f));
  c.PredictNextPoint(7.0f);
  EXPECT_NEAR(c.m_predictedPosition.x, 47.0f, 1e-3f) << "the straight line's 50 is 3 away";
  EXPECT_NEAR(c.m_predictedVelocity.x, 3.0f, 1e-3f);

  // 5 m a frame: the fitted point (235) is 15 m from the straight-line
  // one (250), beyond the 10 m sphere: the sphere's nearest point.
  rePredictionData f(nullptr);
  for (int i = 0; i < c_fill; ++i) f.AddPosition(mlVector3D(5.0f * float(i), 0.0f, 0.0f));
  f.PredictNextPoint(7.0f);
  EXPECT_NEAR(f.m_predictedPosition.x, 240.0f, 1e-3f);
}

TEST(AiPrediction, ASteadyArcWithJitterIsPredictedOnItsPath) {
  // 60 m/s on a 150 m circle at 60 frames a second, each position off by up
  // to 2 mm as the car's are from frame to frame. The prediction must stay
  // on the car's path and near where it will be 18 frames on.
  const float radius = 150.0f, step = 1.0f / radius;  // 1 m a frame
  uint32_t seed = 12345u;
  auto jitter = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return (float(seed >> 8) / 16777216.0f - 0.5f) * 0.004f;
  };
  auto onArc = [&](int frame) {
    const float a = step * float(frame);
    return mlVector3D(radius * std::cos(a), radius * std::sin(a), 2.0f);
  };
  rePredictionData d(nullptr);
  float worstOffPath = 0.0f, worstOffAhead = 0.0f;
  for (int frame = 0; frame < 240; ++frame) {
    d.AddPosition(onArc(frame) + mlVector3D(jitter(), jitter(), jitter()));
    if (frame < c_fill) continue;
    d.PredictNextPoint(7.0f);
    const mlVector3D& p = d.m_predictedPosition;
    const float r = std::sqrt(p.x * p.x + p.y * p.y);
    worstOffPath = std::fmax(worstOffPath, std::fabs(r - radius));
    worstOffAhead = std::fmax(worstOffAhead, (p - onArc(frame + 18)).Magnitude());
  }
  EXPECT_LT(worstOffPath, 0.3f) << "metres across the car's path";
  EXPECT_LT(worstOffAhead, 0.5f) << "metres from where the car will be";
}

TEST(AiPrediction, AtThirtyFramesASecondTheCurveParameterHalves) {
  const float saved = g_reAiPredictionTCurveMultiplier;
  reRegionAndBroadcast* savedInstance = reRegionAndBroadcast::s_instance;
  {
    reRegionAndBroadcast rb(nullptr);
    rb.m_frameRate = 25.0f;
    reRegionAndBroadcast::s_instance = &rb;
    rePredictionData d(nullptr);
    EXPECT_EQ(g_reAiPredictionTCurveMultiplier, 0.5f);
    for (int i = 0; i < c_fill; ++i) d.AddPosition(mlVector3D(float(i), 0.0f, 0.0f));
    d.PredictNextPoint(7.0f);
    EXPECT_NEAR(d.m_predictedPosition.x, 36.5f, 1e-3f) << "T = 3.5: 7.5 frames beyond the newest";
    reRegionAndBroadcast::s_instance = savedInstance;
  }
  g_reAiPredictionTCurveMultiplier = saved;
}

// ---------------------------------------------------------------------------
// The manager.

TEST_F(AiDriverTest, ManagerLooksUpCountsPitsAndPitting) {
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  m->PreCarUpdates();
  m->RunDriverLogic();
  EXPECT_EQ(m->m_frameCounter, 1) << "no drivers still counts frames";
  reAiDriver* a = AddCar(0.0f);
  reAiDriver* b = AddCar(0.5f);
  EXPECT_EQ(m->GetDriver(-1), nullptr);
  EXPECT_EQ(m->GetDriver(2), nullptr);
  EXPECT_EQ(m->GetDriver(1), b);
  EXPECT_EQ(m->GetDriverOfCar(a->GetCar()), a);
  reCar stray;
  EXPECT_EQ(m->GetDriverOfCar(&stray), nullptr);

  Space(a)->stopped = true;
  Space(b)->leaving = true;
  m->m_pitCounters[1] = 4;
  m->PreCarUpdates();
  EXPECT_EQ(m->m_pitCounters[0], 1);
  EXPECT_EQ(m->m_pitCounters[1], 0) << "the driving-away count is per frame";
  EXPECT_EQ(m->m_pitCounters[2], 1);

  m->DoPittingForCar(b->GetCar());
  EXPECT_EQ(Space(b)->pittings, 1);
  // The pit observer's call for a player's car reaches its driver.
  coRaceControlHooks::DoPittingForCar(b->GetCar());
  EXPECT_EQ(Space(b)->pittings, 2);
  EXPECT_FATAL(m->DoPittingForCar(&stray), "DoPittingForCar: the car of entrant -1 has no AI driver");

  m->TellAllDriversToGo();
  EXPECT_TRUE(Space(a)->m_go && Space(a)->m_pitRelease);
  m->ResetAllDrivers(reAiStateSpace::ResetType_Qualifying);
  EXPECT_EQ(Space(a)->resets, 1);
  EXPECT_FALSE(Space(b)->m_go);
  EXPECT_EQ(m->m_frameCounter, 0);
}

TEST_F(AiDriverTest, LoadBalancingSpreadsTheHeavyWorkOverSlots) {
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  for (int i = 0; i < 7; ++i) AddCar(0.3f * float(i));
  g_reAiDriverManagerLoadBalanceAmount = 3;
  const char* expected[] = {"1001001", "0100100", "0010010", "1001001"};
  for (int frame = 0; frame < 5; ++frame) {
    if (frame == 2) m->ResetAllDrivers(reAiStateSpace::ResetType_Race);
    const char* want = expected[frame == 2 ? 0 : frame < 2 ? frame : frame - 2];
    m->PreCarUpdates();
    m->RunDriverLogic();
    std::string got;
    for (int i = 0; i < 7; ++i) got += m->GetDriver(i)->m_heavyWork ? '1' : '0';
    EXPECT_EQ(got, want) << "frame " << frame << (frame >= 2 ? " (after the reset)" : "");
  }
}

// ---------------------------------------------------------------------------
// Proximity.

TEST_F(AiDriverTest, ProximityCountsTheNearestInRangeSorted) {
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  reAiDriver* me = AddCar(0.0f);
  EXPECT_EQ(me->m_proximityData->m_recordCount, 0) << "alone, nothing listed";
  // Six others ahead round the ring, the farthest 100 * 6 * 0.1 = ~60 m.
  for (int i = 6; i >= 1; --i) AddCar(0.1f * float(i));
  m->PreCarUpdates();
  const reAiProximityDataForDriver* p = me->m_proximityData;
  EXPECT_EQ(p->m_recordCount, 6);
  EXPECT_EQ(p->m_count, 5) << "at most g_reAiProximityMaxOtherCars";
  for (int k = 0; k + 1 < p->m_recordCount; ++k)
    EXPECT_LE(p->m_records[k].m_distanceSquared, p->m_records[k + 1].m_distanceSquared);
  EXPECT_EQ(p->m_records[0].m_driver, m->GetDriver(6)) << "the car at 0.1 rad is nearest";
  EXPECT_EQ(&p->GetNearestProximityData(), &p->m_records[0]);

  // A car exactly at the tracking distance is out of range.
  g_reAiProximityTrackingDistance = std::sqrt(p->m_records[0].m_distanceSquared);
  m->PreCarUpdates();
  EXPECT_EQ(p->m_count, 0);
  g_reAiProximityTrackingDistance = 300.0f;
  m->PreCarUpdates();
  m->GetProximitySystem()->Reset();
  EXPECT_EQ(p->m_count, 0) << "a reset empties every count until the next update";
}

TEST_F(AiDriverTest, ATwentySixthProximityDriverIsFatal) {
  // Drivers of bare cars: the lists need only the cars' positions.
  std::vector<std::unique_ptr<reCar>> cars;
  std::vector<std::unique_ptr<reAiDriver>> drivers;
  reAiProximitySystem system;
  for (int i = 0; i < 26; ++i) {
    cars.emplace_back(new reCar());
    cars.back()->m_position = mlVector3D(float(i), 0.0f, 0.0f);
    drivers.emplace_back(new reAiDriver(cars.back().get(), new aiRingStateSpace(), "RING"));
  }
  for (int i = 0; i < 25; ++i) system.AddDriverToProximitySystem(drivers[size_t(i)].get());
  system.Update();
  const reAiProximityDataForDriver* last = system.GetProximityDataForDriver(drivers[24].get());
  EXPECT_EQ(last->m_recordCount, 24);
  EXPECT_EQ(last->m_records[0].m_driver, drivers[23].get());
  EXPECT_FATAL(system.AddDriverToProximitySystem(drivers[25].get()), "Proximity system full");
}

// ---------------------------------------------------------------------------
// Index sets and race-line tracking.

TEST_F(AiDriverTest, IndexSetsCollapseBranchesKeepUnmatchedSetsAndDropOverflow) {
  reHermiteCurveGraph* g = reRacelineDatabase::GetInstance()->GetTrackData("RING")->GetRaceline();
  reHermiteCurveGraphNode* a = g->GetNode(0);
  reHermiteCurveGraphNode* b = g->GetNode(1);
  reHermiteCurveGraphNode* slow = g->GetNode(c_nodes);
  reAiHermiteCurveGraphIndexSet set;
  set.AddGraphIndex(reHermiteCurveGraphIndex(0.1f, a, b));
  set.AddGraphIndex(reHermiteCurveGraphIndex(0.2f, slow, g->GetNode(c_nodes + 1)));
  set.AddGraphIndex(reHermiteCurveGraphIndex(0.7f, a, b));
  set.RemovePointsOnSameBranch();
  ASSERT_EQ(set.GetCount(), 2);
  EXPECT_FLOAT_EQ(set[0].m_t, 0.1f) << "the first of a branch stays";

  aiKeyState pitOnly({1});
  set.RemoveInvalidPoints(&pitOnly);
  EXPECT_EQ(set.GetCount(), 2) << "no entry allowed: all kept";
  aiKeyState racing({0});
  set.RemoveInvalidPoints(&racing);
  ASSERT_EQ(set.GetCount(), 1);
  EXPECT_EQ(set[0].m_from, a);

  for (int i = 0; i < 25; ++i) set.AddGraphIndex(reHermiteCurveGraphIndex(0.5f, a, b));
  EXPECT_EQ(set.GetCount(), reAiHermiteCurveGraphIndexSet::c_maxCount);
}

TEST_F(AiDriverTest, APushAtABranchFollowsEveryAllowedSuccessor) {
  // A ring of 12 with a pit lane leaving after node 1 (aiMakeRing).
  reAiTrackData branch;
  aiMakeRing(branch.GetRaceline(), 12, 100.0f, 2);
  Put("Z8_DEMO/tracks/BRANCH.AI", aiWrite(true, [&](bqSerialiser& s) { branch.Serialise(s); }));
  reRacelineDatabase::GetInstance()->LoadTrackData("BRANCH");
  const reHermiteCurveGraph* g = reRacelineDatabase::GetInstance()->GetTrackData("BRANCH")->GetRaceline();
  struct Case {
    bool pit;
    int count;
  } cases[] = {{true, 2}, {false, 1}};
  for (const Case& c : cases) {
    reCar car;
    car.m_position = g->GetNode(1)->m_point;
    reAiDriver d(&car, new aiRingStateSpace(), "BRANCH");
    static_cast<aiRingStateSpace*>(d.GetStateSpace())->state->allowPit = c.pit;
    d.m_targetSet.AddGraphIndex(reHermiteCurveGraphIndex(0.5f, g->GetNode(0), g->GetNode(1)));
    // A quad reaching 40 m along the ring from node 0, past the branch.
    const mlVector3D dir = g->GetNode(0)->m_tangent * (1.0f / g->GetNode(0)->m_tangent.Magnitude());
    d.PushPoints(&d.m_targetSet, reAiQuad(g->GetNode(0)->m_point - dir * 5.0f, dir, 150.0f, 60.0f), 0.2f);
    ASSERT_EQ(d.m_targetSet.GetCount(), c.count) << (c.pit ? "pit allowed" : "racing only");
    bool pit = false;
    for (int i = 0; i < d.m_targetSet.GetCount(); ++i) {
      EXPECT_NE(d.m_targetSet[i].m_from, g->GetNode(0)) << "every entry left the first curve";
      if (d.m_targetSet[i].m_to->GetKey() == 1) pit = true;
    }
    EXPECT_EQ(pit, c.pit);
  }
}

TEST_F(AiDriverTest, DistanceToTheRacingLineIsSignedAndTheTargetLineSpansTheRoad) {
  struct Case {
    float outwards, distance;
  } cases[] = {{0.0f, 0.0f}, {1.5f, 1.5f}, {-1.5f, -1.5f}};
  for (const Case& c : cases) {
    reAiDriver* d = AddCar(0.0f, c.outwards);
    Space(d)->m_go = true;
    reAiDriverManager::GetInstance()->PreCarUpdates();
    d->BeginFrame();
    // Anticlockwise the outside of the ring is the car's right.
    EXPECT_NEAR(d->m_distanceToRaceline, c.distance, 0.05f) << c.outwards;
    EXPECT_EQ(d->m_targetSet.GetCount(), 3) << "one position on each line";
    EXPECT_TRUE(d->m_targetLine.m_valid);
    // The lines 4 m either side, met a little apart round the bend.
    EXPECT_GT(d->m_targetLine.m_spread, 7.9f);
    EXPECT_LT(d->m_targetLine.m_spread, 9.0f);
    EXPECT_GT((d->m_targetLine.m_left - d->m_targetLine.m_right) * d->m_targetLeft, 0.0f) << "left end first";
    EXPECT_NEAR(d->m_targetFraction, 0.5f, 0.15f) << "the racing line lies mid-road";
    EXPECT_EQ(d->m_targetSet[d->m_targetIndex].m_to->GetKey(), 0) << "key 0 preferred";
  }
}

// Round the bend the outer slow line's target lies straight ahead of a car
// on the racing line (28 m ahead on a 100 m ring, 4 m apart): the car still
// reads the racing line's speed; one out on the slow line reads the slow one.
TEST_F(AiDriverTest, ACarOnTheRacingLineReadsItsSpeedWhereASlowLineLiesAhead) {
  g_reAiDriverMinimumDistanceToTarget = 28.0f;
  struct Case {
    float outwards, speed;
  } cases[] = {{0.0f, 1.0f}, {1.5f, 1.0f}, {4.0f, 0.9f}};
  for (const Case& c : cases) {
    reAiDriver* d = AddCar(0.0f, c.outwards);
    Space(d)->m_go = true;
    reAiDriverManager::GetInstance()->PreCarUpdates();
    d->BeginFrame();
    ASSERT_GE(d->m_nearestLineIndex, 0) << c.outwards;
    EXPECT_EQ(d->m_targetSet[d->m_nearestLineIndex].m_to->GetKey(), 2) << "the slow line lies straightest ahead";
    d->m_telemetrySpeed = 50.0f;
    d->m_distanceToRaceline = 0.0f;
    EXPECT_NEAR(d->GetCurrentTargetSpeed(), 50.0f * c.speed, 0.01f) << c.outwards;
  }
}

class AiSingleLineTest : public AiDriverTest {
 protected:
  void SetUp() override {
    m_slowLines = false;
    AiDriverTest::SetUp();
  }
};

TEST_F(AiSingleLineTest, ASingleLineAheadGivesNoTargetLineAndNothingMovesTheTarget) {
  reAiDriver* d = AddCar(0.0f, 4.0f);
  Space(d)->m_go = true;
  reAiDriverManager::GetInstance()->PreCarUpdates();
  d->BeginFrame();
  ASSERT_EQ(d->m_targetSet.GetCount(), 1);
  EXPECT_FALSE(d->m_targetLine.m_valid);
  EXPECT_EQ(d->m_targetLine.m_centroid, d->m_targetPoint);
  EXPECT_EQ(d->m_targetLine.m_unitSpan, mlVectorX);
  const mlVector3D target = d->m_targetPoint;
  d->EaseBackOntoRaceline();
  d->HoldCurrentTrafficLine();
  EXPECT_EQ(d->m_targetPoint, target) << "never moved to the line's empty ends";
  d->SplineTargetPreference(2);
  EXPECT_EQ(d->m_targetIndex, 0) << "a key nobody offers leaves the choice";
}

// ---------------------------------------------------------------------------
// Target speed and controls.

TEST_F(AiDriverTest, AccelerationAndSteeringStrengths) {
  struct Case {
    float d, strength;
  } cases[] = {{-10.0f, 1.0f}, {-2.5f, 0.5f}, {0.0f, 0.0f}, {2.5f, -0.5f}, {5.0f, -1.0f}, {9.0f, -1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(reAiDriver::CalculateAccelerationStrength(c.d), c.strength) << c.d;
  EXPECT_FLOAT_EQ(reAiDriver::CalculateInterceptionSteeringStrength(-1.0f), -1.0f);
  EXPECT_FLOAT_EQ(reAiDriver::CalculateInterceptionSteeringStrength(g_reAiDriverAngleDifferenceTolerance * 0.5f), 0.5f);
}

TEST_F(AiDriverTest, TargetSpeedOverrideQueuingAndFloor) {
  reAiDriver* d = AddCar(0.0f);
  d->m_nearestLineIndex = 0;
  d->m_telemetrySpeed = 30.0f;
  d->m_distanceToRaceline = 0.0f;
  EXPECT_FLOAT_EQ(d->GetCurrentTargetSpeed(), 30.0f);
  d->EnableOverridingTargetSpeed(40.0f);
  EXPECT_FLOAT_EQ(d->GetCurrentTargetSpeed(), 30.0f) << "an override only lowers";
  d->EnableOverridingTargetSpeed(12.0f);
  EXPECT_FLOAT_EQ(d->GetCurrentTargetSpeed(), 12.0f);
  d->m_frameSpeedMultiplier = 0.9f;
  EXPECT_FLOAT_EQ(d->GetCurrentTargetSpeed(), 0.0f) << "queuing with an override stops";
  d->DisableOverridingTargetSpeed();
  d->m_frameSpeedMultiplier = 1.0f;
  d->m_speedMultiplier = 0.25f;
  EXPECT_FLOAT_EQ(d->GetCurrentTargetSpeed(), 10.0f) << "7.5 raised to the floor";
  d->m_nearestLineIndex = -1;
  EXPECT_FLOAT_EQ(d->GetCurrentTargetSpeed(), 0.0f);
}

TEST_F(AiDriverTest, ControlsBrakeCoastMirrorAndLookAhead) {
  reAiDriver* d = AddCar(0.0f);
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  m->TellAllDriversToGo();
  for (int f = 0; f < 150; ++f) Step();
  const float v = d->GetSpeed();
  ASSERT_GT(v, 10.0f);

  struct Case {
    float over;
    bool carNear;
    float brake;
  } cases[] = {{2.5f, false, 1.0f}, {2.5f, true, 0.0f}, {5.0f, true, 1.0f}, {v, false, 1.0f}};
  for (const Case& c : cases) {
    d->m_understeer = d->m_oversteer = d->m_spin = false;
    d->m_telemetrySpeed = v - c.over;
    d->m_carCarInformation.m_indices[S::Index_NearestInner] = c.carNear ? 0 : -1;
    d->SetController();
    EXPECT_FLOAT_EQ(d->m_brake, c.brake) << c.over << (c.carNear ? " with a car near" : "");
    EXPECT_FLOAT_EQ(d->m_accelerator, 0.0f);
  }
  d->m_carCarInformation.m_indices[S::Index_NearestInner] = -1;

  // Lengths of the look-ahead.
  d->m_nearestLineIndex = 0;
  d->m_telemetrySpeed = 0.0f;
  d->m_currentTelemetryPoint->m_speed = v;
  EXPECT_FLOAT_EQ(d->CalculateTelemetryQuadLength(), 5.0f) << "never under 5";
  d->m_currentTelemetryPoint->m_speed = 5000.0f;
  EXPECT_FLOAT_EQ(d->CalculateTelemetryQuadLength(), 1000.0f) << "never over 1000";
  d->SetExtraLookAhead(7.0f);
  EXPECT_FLOAT_EQ(d->CalculateTelemetryQuadLength(), 1007.0f) << "the car's extra look-ahead comes last";
  d->SetExtraLookAhead(0.0f);
  d->m_currentTelemetryPoint->m_speed = m_speed;
}

TEST_F(AiDriverTest, ReversingMirrorsTheSteering) {
  reAiDriver* forward = AddCar(0.0f);
  reAiDriver* reversing = AddCar(3.0f);
  reAiDriverManager::GetInstance()->TellAllDriversToGo();
  reAiDriverManager::GetInstance()->PreCarUpdates();
  for (reAiDriver* d : {forward, reversing}) {
    d->BeginFrame();
    d->m_targetPoint = d->GetCar()->GetPosition() + d->GetForward() * 20.0f + d->GetLeftAxis() * 5.0f;
  }
  // Moving backwards at 3 m/s.
  plPhysicsKinematicParticle* body = reversing->GetCar()->GetPhysics()->GetParticle();
  body->SetVelocity(reversing->GetForward() * -3.0f);
  forward->GetCar()->GetPhysics()->GetParticle()->SetVelocity(forward->GetForward() * 3.0f);
  forward->SetController();
  reversing->SetController();
  EXPECT_LT(forward->m_steering, 0.0f) << "a target to the left steers left";
  EXPECT_NEAR(reversing->m_steering, -forward->m_steering, 1e-4f);
}

TEST_F(AiDriverTest, ATargetBehindTurnsTheCarRoundTowardItsSide) {
  reAiDriver* d = AddCar(0.0f);
  reAiDriverManager::GetInstance()->TellAllDriversToGo();
  reAiDriverManager::GetInstance()->PreCarUpdates();
  d->BeginFrame();
  // Target (ahead, left) from the car; strength of the steering it asks for (negative is left).
  struct Case {
    float ahead, left, strength;
  } cases[] = {{20.0f, 10.0f, -1.0f}, {20.0f, 1.0f, -0.143f}, {-20.0f, 1.0f, -1.0f},
               {-20.0f, -1.0f, 1.0f}, {-1.0f, 20.0f, -1.0f}};
  for (const Case& c : cases) {
    d->m_targetPoint = d->GetCar()->GetPosition() + d->GetForward() * c.ahead + d->GetLeftAxis() * c.left;
    d->UpdateAngles();
    EXPECT_NEAR(reAiDriver::CalculateInterceptionSteeringStrength(d->m_targetAngle), c.strength, 0.01f)
        << c.ahead << ", " << c.left;
  }
  d->m_targetPoint = d->GetCar()->GetPosition() - d->GetForward() * 20.0f;
  d->UpdateAngles();
  EXPECT_FLOAT_EQ(std::fabs(reAiDriver::CalculateInterceptionSteeringStrength(d->m_targetAngle)), 1.0f)
      << "straight behind takes full lock to one side";

  // At 20 m/s on the racing line a target behind means a spin: the wheels stay near straight, as
  // they do with the target ahead on the same side. Off the line's graph (recovery) or bound for
  // the pit line it turns round.
  d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(d->GetLeftAxis() * 20.0f);
  struct Spin {
    bool followsLine;
    int preferred;
    float strength;
  } spins[] = {{true, 0, -0.143f}, {false, 0, -1.0f}, {true, 1, -1.0f}};
  for (const Spin& c : spins) {
    Space(d)->state->followsLine = c.followsLine;
    Space(d)->state->preferred = c.preferred;
    d->m_targetPoint = d->GetCar()->GetPosition() - d->GetForward() * 20.0f + d->GetLeftAxis() * 1.0f;
    d->UpdateAngles();
    EXPECT_NEAR(reAiDriver::CalculateInterceptionSteeringStrength(d->m_targetAngle), c.strength, 0.01f)
        << (c.followsLine ? "follows the graph" : "off the graph") << ", prefers key " << c.preferred;
  }
  Space(d)->state->followsLine = true;
  Space(d)->state->preferred = 0;
}

// A car pushed or spun round that drives on nose first has its target behind it: at racing speed
// it would run on the wrong way in a circle too wide for the road. It turns round at the full
// angle and at a walking pace; a car sliding tail first, or one whose target lies beside it in a
// hairpin, keeps its steering and speed.
TEST_F(AiDriverTest, ACarDrivingAwayFromItsTargetTurnsRoundSlowly) {
  reAiDriver* d = AddCar(0.0f);
  reAiDriverManager::GetInstance()->TellAllDriversToGo();
  reAiDriverManager::GetInstance()->PreCarUpdates();
  d->BeginFrame();
  d->m_nearestLineIndex = 0;
  d->m_distanceToRaceline = 0.0f;
  struct Case {
    const char* what;
    float ahead, left;  // the target from the car
    float forward;      // the velocity along the nose (m/s; the rest sideways to 20 m/s)
    float strength, speed;
  } cases[] = {
      {"nose first, target behind", -20.0f, 1.0f, 20.0f, -1.0f, 6.0f},
      {"tail first, target behind", -20.0f, 1.0f, -20.0f, -0.143f, 50.0f},
      {"sideways, target behind", -20.0f, 1.0f, 0.0f, -0.143f, 50.0f},
      {"hairpin, target beside", -3.0f, 10.0f, 20.0f, -1.0f, 50.0f},
      {"target ahead", 20.0f, 1.0f, 20.0f, -0.143f, 50.0f},
  };
  for (const Case& c : cases) {
    const float side = std::sqrt(400.0f - c.forward * c.forward);
    d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(d->GetForward() * c.forward + d->GetLeftAxis() * side);
    d->m_targetPoint = d->GetCar()->GetPosition() + d->GetForward() * c.ahead + d->GetLeftAxis() * c.left;
    d->m_telemetrySpeed = 50.0f;
    d->UpdateAngles();
    EXPECT_NEAR(reAiDriver::CalculateInterceptionSteeringStrength(d->m_targetAngle), c.strength, 0.01f) << c.what;
    EXPECT_NEAR(d->GetCurrentTargetSpeed(), c.speed, 0.01f) << c.what;
  }
}

TEST_F(AiDriverTest, TheAiControllerPacksARealDriversOutputs) {
  reAiDriver* d = AddCar(0.0f);
  d->m_steering = -1.0f;
  d->m_accelerator = 1.0f;
  d->m_brake = 0.5f;
  m_controllers.back()->Update();
  EXPECT_EQ(m_controllers.back()->GetControllerInputs(), 0x00007F00u) << "steering 0, brake 7, accelerator 15";
}

// ---------------------------------------------------------------------------
// Car-to-car information and avoidance.

TEST_F(AiDriverTest, CarsAroundAreClassifiedAndGhostsIgnored) {
  reAiDriver* me = AddCar(0.0f);
  AddCar(0.05f);                               // 5 m ahead on my line: outer and inner
  AddCar(0.0f, -6.0f);                          // beside, inside the ring (left)
  AddCar(0.1f, 0.0f, reEntrant::Type_Ghost);   // a ghost 10 m ahead
  AddCar(1.5707964f);                           // a quarter round: its left parallel to my heading
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  m->TellAllDriversToGo();
  for (int f = 0; f < rePredictionData::c_historySize; ++f) m->PreCarUpdates();  // a full history: predictions of standing cars
  for (int k = 1; k < 5; ++k) m->GetDriver(k)->BeginFrame();  // their projections, as earlier in a frame
  me->BeginFrame();
  const reAiCarCarInformationSet& info = me->m_carCarInformation;
  ASSERT_EQ(info.m_recordCount, 4);
  for (int k = 0; k < info.m_recordCount; ++k) {
    const reAiCarCarInformation& r = info.m_records[k];
    const reAiDriver* o = r.m_other;
    EXPECT_EQ(r.m_ignored, o == m->GetDriver(3)) << "only the ghost";
    const float lateral = o == m->GetDriver(4) ? 50.0f : o == m->GetDriver(2) ? 6.0f : o == m->GetDriver(1) ? 0.125f : r.m_lateral;
    // The cap for parallel lines; beside me, its left line meets my heading
    // 6 m away; ahead on my line, almost where it stands.
    if (!r.m_ignored) {
      EXPECT_NEAR(r.m_lateral, lateral, 0.05f) << k;
    }
    EXPECT_FALSE(std::isnan(r.m_lateral));
  }
  EXPECT_TRUE(info.m_outerPresent);
  EXPECT_EQ(info.Get(S::Index_NearestOuter).m_other, m->GetDriver(1));
  EXPECT_EQ(info.Get(S::Index_NearestInner).m_other, m->GetDriver(1)) << "an outer car close ahead is inner too";
  EXPECT_NE(info.Get(S::Index_NearestLateral).m_other, m->GetDriver(1)) << "outer counts before lateral";
  for (int k = 0; k < info.m_recordCount; ++k)
    if (info.m_records[k].m_other == m->GetDriver(1)) {
      EXPECT_TRUE(info.m_records[k].m_inLateral) << "in the lateral quad as well";
      EXPECT_NE(info.m_indices[S::Index_NearestSide0], k);
      EXPECT_NE(info.m_indices[S::Index_NearestSide1], k) << "never a side car";
    }
  EXPECT_TRUE(info.m_side0Present) << "the car on the left";
  EXPECT_EQ(info.Get(S::Index_NearestSide0).m_other, m->GetDriver(2));
}

TEST_F(AiDriverTest, MustStopQueuesAtATenthAndStopsAnOverride) {
  reAiDriver* me = AddCar(0.0f);
  reAiDriver* ahead = AddCar(0.05f);
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  m->TellAllDriversToGo();
  for (int f = 0; f < 50; ++f) Step();
  ahead->m_brakeDodge = true;
  m->PreCarUpdates();
  me->BeginFrame();
  ASSERT_TRUE(me->m_carCarInformation.m_mustStop);
  me->PerformAvoidanceTargetTransform();
  EXPECT_FLOAT_EQ(me->m_frameSpeedMultiplier, 0.1f);
  EXPECT_TRUE(me->m_queuing);
  me->EnableOverridingTargetSpeed(50.0f);
  EXPECT_FLOAT_EQ(me->GetCurrentTargetSpeed(), 0.0f);
}

TEST_F(AiDriverTest, PassingPlacesOffTheRoadAreInvalid) {
  reAiDriver* d = AddCar(0.0f);
  reAiDriverManager::GetInstance()->TellAllDriversToGo();
  for (int f = 0; f < rePredictionData::c_historySize; ++f) reAiDriverManager::GetInstance()->PreCarUpdates();  // a full history
  d->BeginFrame();
  reAiCarAvoidanceResults onRoad(d);
  EXPECT_TRUE(onRoad.m_targets[0].m_valid && onRoad.m_targets[1].m_valid);
  // Grass inside x = 95 (5 m inside the racing line where the car stands),
  // road beyond.
  plHeightMapArea areas[2];
  areas[0].SetFromCorners(mlVector3D(-500.0f, -500.0f, 0.0f), mlVector3D(95.0f, -500.0f, 0.0f),
                          mlVector3D(-500.0f, 500.0f, 0.0f), true, true, false, SurfaceMaterial("Grass", 64), 0, 0);
  areas[1].SetFromCorners(mlVector3D(95.0f, -500.0f, 0.0f), mlVector3D(1500.0f, -500.0f, 0.0f),
                          mlVector3D(95.0f, 500.0f, 0.0f), true, true, false, m_road, 0, 0);
  plHeightMapSurface surface;
  surface.SetFromPoints(mlVector3D(0, 0, 0), mlVector3D(1, 0, 0), mlVector3D(0, 1, 0));
  const mlVector3D normals[2] = {mlVectorZ, mlVectorZ};
  HeightMap()->SetContent(-300.0f, 0.5f, areas, 2, &surface, 1, normals, 2, 4.0f, 4);
  d->m_heightMapHints[0] = d->m_heightMapHints[1] = 0;
  reAiCarAvoidanceResults grass(d);
  // Target 0 lies along the span (left to right), target 1 against it.
  const int inside = d->m_projectionLine.m_unitSpan * d->GetLeftAxis() > 0.0f ? 0 : 1;
  EXPECT_FALSE(grass.m_targets[inside].m_valid) << "its probe lies on grass";
  EXPECT_TRUE(grass.m_targets[1 - inside].m_valid);
}

// ---------------------------------------------------------------------------
// Driving.

TEST_F(AiDriverTest, SixCarsLapTwiceInsideTheRoad) {
  for (int i = 0; i < 6; ++i) AddCar(-0.25f * float(i), i % 2 == 0 ? 2.0f : -2.0f);
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  m->ResetAllDrivers(reAiStateSpace::ResetType_Race);
  for (auto& c : m_raceCars) static_cast<reAiDriver*>(c->GetAiDriver())->TeleportUpdate();
  m->TellAllDriversToGo();
  std::vector<float> angle(6, 0.0f), last(6, 0.0f);
  for (int i = 0; i < 6; ++i) last[size_t(i)] = std::atan2(m_raceCars[size_t(i)]->GetPosition().y, m_raceCars[size_t(i)]->GetPosition().x);
  float widest = 0.0f;
  for (int f = 0; f < 4000; ++f) {
    Step();
    for (int i = 0; i < 6; ++i) {
      const mlVector3D& p = m_raceCars[size_t(i)]->GetPosition();
      const float a = std::atan2(p.y, p.x);
      float da = a - last[size_t(i)];
      if (da > 3.14159f) da -= 6.28318f;
      if (da < -3.14159f) da += 6.28318f;
      angle[size_t(i)] += da;
      last[size_t(i)] = a;
      widest = std::fmax(widest, std::fabs(std::sqrt(p.x * p.x + p.y * p.y) - c_radius));
    }
  }
  for (int i = 0; i < 6; ++i) EXPECT_GT(angle[size_t(i)], 2.0f * 6.2831853f) << "car " << i << " did two laps";
  EXPECT_LT(widest, 6.0f) << "inside the slow lines and a car's half width";
}

}  // namespace
