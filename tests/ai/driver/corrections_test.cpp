// The driver's corrections to its controls (slip, wings, collisions, wheels
// off the ground), the telemetry chain at a branch, teleporting beside a
// wall, and where the avoidance leaves the target with no car or boxed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneDatabase.h"
#include "driver_fixture.h"

namespace {

typedef reAiCarCarInformationSet S;

// ---------------------------------------------------------------------------
// Control corrections.

void AiSetSlip(reCarPhysics* p, float front, float rear) {
  for (int w = 0; w < 4; ++w) {
    const float a = w < 2 ? front : rear;
    p->GetWheel(w)->m_slipAngle = mlAngleVector(std::sin(a), std::cos(a));
  }
}

TEST_F(AiDriverTest, SlipWingCollisionAndWheelCorrections) {
  reAiDriver* d = AddCar(0.0f);
  reAiDriverManager::GetInstance()->TellAllDriversToGo();
  for (int f = 0; f < 100; ++f) Step();
  const float v = d->GetSpeed();
  ASSERT_GT(v, 10.0f);
  ASSERT_LT(v, 37.5f);
  reCarPhysics* p = d->GetCar()->GetPhysics();

  // One frame's controls from a fixed start: accelerating at 0.5 (2.5 m/s
  // short of the telemetry), a target 12 degrees to the right, nothing else.
  const mlVector3D at = d->GetCar()->GetPosition();
  const mlVector3D ahead = d->GetForward(), left = d->GetLeftAxis();
  struct Out {
    float steering, accelerator, brake;
    bool under, over, spin;
  };
  auto run = [&](const std::function<void()>& condition) {
    d->m_steering = 0.0f;
    d->m_understeer = d->m_oversteer = d->m_spin = false;
    d->m_telemetrySpeed = v + 2.5f;
    d->m_finished = false;
    d->m_carCarInformation.ClearAll();
    d->m_brakeDodge = false;
    d->m_targetPoint = at + ahead * 20.0f - left * (20.0f * std::tan(12.0f * c_reAiDegreesToRadians));
    AiSetSlip(p, 0.0f, 0.0f);
    for (int w = 0; w < 4; ++w) {
      p->GetWheel(w)->m_inContact = true;
      p->GetWheel(w)->m_skid = 0.0f;
    }
    p->m_collisionInfoCount = 0;
    p->m_frontWingDamage.m_lost = p->m_rearWingDamage.m_lost = false;
    d->m_wheelsOnRoad = 4;
    condition();
    d->SetController();
    return Out{d->m_steering, d->m_accelerator, d->m_brake, d->m_understeer, d->m_oversteer, d->m_spin};
  };
  const Out base = run([] {});
  // 12 of the 20 degrees that steer fully, damped by 0.8.
  ASSERT_NEAR(base.steering, 0.8f * 12.0f / 20.0f, 0.02f);
  ASSERT_NEAR(base.accelerator, 0.5f, 0.01f);
  ASSERT_FLOAT_EQ(base.brake, 0.0f);

  auto hit = [&](uint32_t zone) {
    p->m_collisionInfoCount = 1;
    p->m_collisionInfo[0].SetZero();
    p->m_collisionInfo[0].m_worldCollision = true;
    p->m_collisionInfo[0].m_zone = zone;
  };
  struct Case {
    const char* what;
    std::function<void()> condition;
    float steering, accelerator, brake;
    bool under, over, spin;
  } cases[] = {
      {"slip under the tolerance", [&] { AiSetSlip(p, 0.4f, 0.45f); }, base.steering, base.accelerator, 0.0f, false,
       false, false},
      // Oversteer: k = |0.4 - 0.7| off the steering and the accelerator, which
      // the oversteer multiplier then zeroes.
      {"oversteer", [&] { AiSetSlip(p, 0.4f, 0.7f); }, base.steering - 0.3f, 0.0f, 0.0f, false, true, false},
      // On the grass every wheel slides: lifting there leaves the car coasting
      // across it, so off the road the slip's k alone comes off.
      {"oversteer, two wheels on the road",
       [&] {
         AiSetSlip(p, 0.4f, 0.7f);
         d->m_wheelsOnRoad = 2;
       },
       base.steering - 0.3f, 0.0f, 0.0f, false, true, false},
      {"oversteer off the road",
       [&] {
         AiSetSlip(p, 0.4f, 0.7f);
         d->m_wheelsOnRoad = 1;
       },
       base.steering - 0.3f, base.accelerator - 0.3f, 0.0f, false, true, false},
      // Understeer: k = -(0.8 + 0.4) / 2 steers further and adds accelerator.
      {"understeer", [&] { AiSetSlip(p, 0.8f, 0.4f); }, base.steering + 0.6f, 1.0f, 0.0f, true, false, false},
      // Both axles past the tolerance, the front the more: the whole car is
      // sliding, and more lock and throttle would wind it into a spin.
      {"sliding on both axles", [&] { AiSetSlip(p, 0.8f, 0.6f); }, base.steering, base.accelerator, 0.0f, true, false,
       false},
      // A spin: rear and front opposite; at least half brake.
      {"spin", [&] { AiSetSlip(p, 0.2f, -0.7f); }, base.steering - 0.5f, 0.0f, 0.5f, false, false, true},
      {"front wing off", [&] { p->m_frontWingDamage.m_lost = true; }, base.steering, base.accelerator * 0.75f, 0.0f,
       false, false, false},
      {"rear wing off", [&] { p->m_rearWingDamage.m_lost = true; }, base.steering, base.accelerator * 0.725f * 0.25f,
       0.0f, false, false, false},
      {"both wings off", [&] { p->m_frontWingDamage.m_lost = p->m_rearWingDamage.m_lost = true; }, base.steering,
       base.accelerator * 0.75f * 0.725f, 0.0f, false, false, false},
      {"hit at the front", [&] { hit(reCarCollisionZone_Front); }, base.steering, base.accelerator, 0.25f, false, false,
       false},
      {"hit on the left", [&] { hit(reCarCollisionZone_Left); }, base.steering + 0.1f, base.accelerator, 0.0f, false,
       false, false},
      {"hit on the right", [&] { hit(reCarCollisionZone_Right); }, base.steering - 0.1f, base.accelerator, 0.0f, false,
       false, false},
      {"one front wheel up", [&] { p->GetWheel(0)->m_inContact = false; }, 2.0f * base.steering, base.accelerator, 0.0f,
       false, false, false},
      {"both front wheels up", [&] { p->GetWheel(0)->m_inContact = p->GetWheel(1)->m_inContact = false; },
       base.steering, base.accelerator, 0.0f, false, false, false},
      {"a rear wheel up", [&] { p->GetWheel(3)->m_inContact = false; }, 0.5f * base.steering, 0.0f, 0.0f, false, false,
       false},
      // 4 m/s slower once finished: 1.5 over the target with no car near.
      {"finished", [&] { d->m_finished = true; }, base.steering, 0.0f, 1.0f, false, false, false},
  };
  for (const Case& c : cases) {
    const Out o = run(c.condition);
    // The slip angles pass through the fast arcsine.
    EXPECT_NEAR(o.steering, mlClamp(c.steering, -1.0f, 1.0f), 5e-3f) << c.what;
    EXPECT_NEAR(o.accelerator, mlClamp(c.accelerator, 0.0f, 1.0f), 5e-3f) << c.what;
    EXPECT_NEAR(o.brake, c.brake, 5e-3f) << c.what;
    EXPECT_EQ(o.under, c.under) << c.what;
    EXPECT_EQ(o.over, c.over) << c.what;
    EXPECT_EQ(o.spin, c.spin) << c.what;
  }
  p->m_collisionInfoCount = 0;
}

// A skidding car steering hard is held to the spin-out throttle, except off
// the road at a crawl: there every wheel skids, and a car stopped on the
// grass beside the road circled at the cap instead of driving back to it.
TEST_F(AiDriverTest, TheSpinOutThrottleCapLetsACarCrawlingOnTheGrassPullAway) {
  reAiDriver* d = AddCar(0.0f);
  reAiDriverManager::GetInstance()->TellAllDriversToGo();
  reCarPhysics* p = d->GetCar()->GetPhysics();
  auto accelerator = [&](int wheelsOnRoad) {
    const mlVector3D at = d->GetCar()->GetPosition();
    const mlVector3D ahead = d->GetForward(), left = d->GetLeftAxis();
    d->m_steering = 0.0f;
    d->m_telemetrySpeed = 80.0f;
    d->m_finished = false;
    d->m_carCarInformation.ClearAll();
    d->m_brakeDodge = false;
    // The road 40 degrees off to the right: the steering passes the cap's 0.3.
    d->m_targetPoint = at + ahead * 20.0f - left * (20.0f * std::tan(40.0f * c_reAiDegreesToRadians));
    AiSetSlip(p, 0.0f, 0.0f);
    for (int w = 0; w < 4; ++w) {
      p->GetWheel(w)->m_inContact = true;
      p->GetWheel(w)->m_skid = 0.5f;
    }
    p->m_collisionInfoCount = 0;
    p->m_frontWingDamage.m_lost = p->m_rearWingDamage.m_lost = false;
    d->m_wheelsOnRoad = wheelsOnRoad;
    d->SetController();
    EXPECT_GT(std::fabs(d->m_steering), 0.3f);
    return d->m_accelerator;
  };
  struct Case {
    float below, above;  // the speed band the car is in
    int wheelsOnRoad;
    float accelerator;
  } cases[] = {
      {1.0f, 8.0f, 0, 1.0f},  // on the grass at a crawl: full throttle
      {1.0f, 8.0f, 1, 1.0f},
      {1.0f, 8.0f, 4, 0.2f},  // on the road the cap holds at any speed
      {12.0f, 37.5f, 0, 0.2f},  // and on the grass once moving
      {12.0f, 37.5f, 4, 0.2f},
  };
  for (const Case& c : cases) {
    for (int f = 0; f < 2000 && d->GetSpeed() < c.below; ++f) Step();
    const float v = d->GetSpeed();
    ASSERT_GE(v, c.below);
    ASSERT_LT(v, c.above);
    EXPECT_NEAR(accelerator(c.wheelsOnRoad), c.accelerator, 1e-4f)
        << c.wheelsOnRoad << " wheels on the road at " << v << " m/s";
  }
}

// A car knocked round and sliding backwards in a forward gear brakes to a
// stop: under throttle its wheels only spun against the slide, and it coasted
// backwards across the grass for seconds. A slow roll back, reverse gear and
// a state that leaves the racing line's graph (the crash recovery) keep the
// controls they had.
TEST_F(AiDriverTest, ACarSlidingBackwardsBrakesToAStop) {
  reAiDriver* d = AddCar(0.0f);
  reAiDriverManager::GetInstance()->TellAllDriversToGo();
  for (int f = 0; f < 100; ++f) Step();
  reCarPhysics* p = d->GetCar()->GetPhysics();
  plPhysicsKinematicParticle* body = p->GetParticle();
  const mlVector3D at = d->GetCar()->GetPosition(), ahead = d->GetForward();
  // Turned round where it was; each case sets how it moves.
  const mlVector3D f = d->GetCar()->GetPhysics()->GetParticle()->GetTransform().row[0];
  d->GetCar()->TeleportCar(at, mlQuaternion(mlAxis_Z, std::atan2(f.y, f.x) + 3.14159265f));
  // One frame's controls, 40 m/s wanted: left to itself the driver asks
  // for throttle.
  struct Case {
    const char* what;
    float backwards;  // m/s along the tail
    int gear;
    bool followsLine;
    bool brakes;
  } cases[] = {
      {"sliding backwards in gear", 12.0f, 1, true, true},
      {"rolling back slowly", 0.5f, 1, true, false},
      {"reversing", 12.0f, -1, true, false},
      {"recovering off the graph", 12.0f, 1, false, false},
  };
  for (const Case& c : cases) {
    body->SetVelocity(ahead * c.backwards);
    p->SetGear(c.gear);
    Space(d)->state->followsLine = c.followsLine;
    d->m_understeer = d->m_oversteer = d->m_spin = false;
    d->m_carCarInformation.ClearAll();
    d->m_brakeDodge = false;
    d->m_telemetrySpeed = 40.0f;
    d->m_nearestLineIndex = 0;
    d->m_distanceToRaceline = 0.0f;
    d->m_targetPoint = d->GetCar()->GetPosition() - ahead * 20.0f;
    AiSetSlip(p, 0.0f, 0.0f);
    p->m_collisionInfoCount = 0;
    d->SetController();
    EXPECT_EQ(d->m_brake == 1.0f && d->m_accelerator == 0.0f, c.brakes) << c.what;
    EXPECT_EQ(d->m_accelerator > 0.0f, !c.brakes) << c.what;
  }
  Space(d)->state->followsLine = true;
}

// ---------------------------------------------------------------------------
// The telemetry chain.

TEST_F(AiDriverTest, AtATelemetryBranchTheDriverFollowsItsPreferredKey) {
  reAiDriver* d = AddCar(0.0f);
  const mlVector3D at = d->GetCar()->GetPosition();
  const mlVector3D ahead = d->GetForward();
  // A point 2 m ahead of the car, its quad reaching back over it, and two
  // successors: one on the racing line, one on a slow line.
  reAiTelemetryPoint racing(at + ahead * 30.0f, mlVector2D(ahead.x, ahead.y), 40.0f, 20.0f,
                            reAiTelemetryPoint::QuadType_ConstantLength);
  reAiTelemetryPoint slow(at + ahead * 30.0f, mlVector2D(ahead.x, ahead.y), 30.0f, 20.0f,
                          reAiTelemetryPoint::QuadType_ConstantLength);
  racing.m_segmentKey = 0;
  slow.m_segmentKey = 2;
  struct Case {
    bool slowFirst;
    int preferred;
    const reAiTelemetryPoint* next;
  } cases[] = {{false, 2, &slow}, {false, 0, &racing}, {false, -1, &racing},
               {true, 0, &racing}, {true, 2, &slow}, {true, -1, &slow}};
  for (const Case& c : cases) {
    reAiTelemetryPoint branch(at + ahead * 2.0f, mlVector2D(ahead.x, ahead.y), 33.0f, 20.0f,
                              reAiTelemetryPoint::QuadType_ConstantLength);
    branch.JoinWith(c.slowFirst ? &slow : &racing);
    branch.JoinWith(c.slowFirst ? &racing : &slow);
    Space(d)->state->preferred = c.preferred;
    d->m_currentTelemetryPoint = &branch;
    d->m_telemetrySpeed = 0.0f;
    d->UpdateTargetVelocity();
    EXPECT_FLOAT_EQ(d->m_telemetrySpeed, 33.0f) << "the branch point's own speed";
    EXPECT_EQ(d->m_currentTelemetryPoint, c.next) << "preferred " << c.preferred << (c.slowFirst ? ", slow first" : "");
    d->m_currentTelemetryPoint = nullptr;
  }
}

// A car bound for the pit lane whose targets ran on past the branch along
// the racing line (it came to it too fast) must not take the pit lane's
// crawl there; targets short of the branch or in the pit lane take it.
TEST_F(AiDriverTest, AtThePitBranchACarWhoseTargetsRanPastItKeepsTheRacingSpeeds) {
  reAiDriver* d = AddCar(0.0f);
  const mlVector3D at = d->GetCar()->GetPosition();
  const mlVector3D ahead = d->GetForward();
  reAiTelemetryPoint racing(at + ahead * 30.0f, mlVector2D(ahead.x, ahead.y), 80.0f, 20.0f,
                            reAiTelemetryPoint::QuadType_ConstantLength);
  reAiTelemetryPoint pit(at + ahead * 30.0f, mlVector2D(ahead.x, ahead.y), 20.0f, 20.0f,
                         reAiTelemetryPoint::QuadType_ConstantLength);
  racing.m_segmentKey = 0;
  pit.m_segmentKey = 1;
  reHermiteCurveGraphNode pitFrom(at + ahead * 5.0f + d->GetLeftAxis() * 6.0f, ahead * 8.0f, 1);
  reHermiteCurveGraphNode pitTo(at + ahead * 13.0f + d->GetLeftAxis() * 6.0f, ahead * 8.0f, 1);
  Space(d)->state->allowPit = true;
  Space(d)->state->preferred = 1;
  struct Case {
    const char* what;
    float targetAhead;  // metres from the car, the branch 2 m ahead
    bool targetsInPitLane;
    const reAiTelemetryPoint* next;
  } cases[] = {{"targets past the branch on the racing line", 25.0f, false, &racing},
               {"targets short of the branch", 1.0f, false, &pit},
               {"targets past the branch in the pit lane", 25.0f, true, &pit}};
  const reAiHermiteCurveGraphIndexSet saved = d->m_targetSet;
  for (const Case& c : cases) {
    reAiTelemetryPoint branch(at + ahead * 2.0f, mlVector2D(ahead.x, ahead.y), 70.0f, 20.0f,
                              reAiTelemetryPoint::QuadType_ConstantLength);
    branch.JoinWith(&racing);
    branch.JoinWith(&pit);
    d->m_targetSet = saved;
    if (c.targetsInPitLane) d->m_targetSet.AddGraphIndex(reHermiteCurveGraphIndex(0.5f, &pitFrom, &pitTo));
    d->m_targetIndex = 0;
    d->m_targetPoint = at + ahead * c.targetAhead;
    d->m_currentTelemetryPoint = &branch;
    d->UpdateTargetVelocity();
    EXPECT_EQ(d->m_currentTelemetryPoint, c.next) << c.what;
    d->m_currentTelemetryPoint = nullptr;
  }
  d->m_targetSet = saved;

  // Already on the pit lane's speeds when the targets run on past the pit
  // lane's point along the racing line (pushed past the branch after the
  // choice): the car reads the racing line's own points again.
  d->m_targetIndex = d->m_nearestLineIndex = 0;
  const auto& line = d->GetTrackData()->GetTelemetry()->GetPoints();
  for (const float targetAhead : {40.0f, 20.0f}) {
    d->m_targetPoint = at + ahead * targetAhead;
    d->m_currentTelemetryPoint = &pit;
    d->UpdateTargetVelocity();
    const reAiTelemetryPoint* now = d->m_currentTelemetryPoint;
    if (targetAhead > 30.0f) {
      EXPECT_NE(std::find(line.begin(), line.end(), now), line.end()) << "back on the racing line's points";
      EXPECT_EQ(now ? now->m_segmentKey : -1, 0);
    } else {
      EXPECT_EQ(now, &pit) << "targets short of the pit lane's point";
    }
  }
  d->m_currentTelemetryPoint = nullptr;
}

// ---------------------------------------------------------------------------
// Teleporting.

// A wall along x = 97.5 over the first few metres of the ring, between the
// racing line and the slow line 4 m inside it.
class AiWallDatabase : public plCollisionSceneDatabase {
 public:
  AiWallDatabase() { m_material = plCollisionScene::FindSceneMaterial("CollSceneHeightMap"); }
  bool HasRayTest() override { return true; }
  void TestRay(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end) override {
    const float a = start.x - 97.5f, b = end.x - 97.5f;
    if ((a > 0.0f) == (b > 0.0f) || a == b) return;
    const float f = a / (a - b);
    const float y = start.y + (end.y - start.y) * f;
    if (std::fabs(y) < 20.0f && f < result.m_fraction) result.m_fraction = f;
  }
};

TEST_F(AiDriverTest, TeleportingBesideAWallKeepsOnlyTheLinesItCanSee) {
  ASSERT_NE(plCollisionScene::FindSceneMaterial("CollSceneHeightMap"), nullptr);
  struct Case {
    bool wall;
    int count;
  } cases[] = {{false, 3}, {true, 2}};
  for (const Case& c : cases) {
    AiWallDatabase wall;
    if (c.wall) plCollisionScene::RegisterDatabase(&wall);
    reAiDriver* d = AddCar(0.0f);  // AddCar teleports the driver
    if (c.wall) plCollisionScene::DeregisterDatabase(&wall);
    EXPECT_EQ(d->m_targetSet.GetCount(), c.count) << (c.wall ? "wall" : "open");
    EXPECT_EQ(d->m_projectionSet.GetCount(), c.count);
    bool inside = false;
    for (int i = 0; i < d->m_targetSet.GetCount(); ++i)
      if (d->m_targetSet[i].m_to->m_point.Magnitude() < c_radius - 2.0f) inside = true;
    EXPECT_EQ(inside, !c.wall) << "the slow line behind the wall is left out";
    EXPECT_EQ(d->m_targetSet[0].m_to->GetKey(), 0) << "the car's own line first";
    EXPECT_NE(d->m_currentTelemetryPoint, nullptr);
    EXPECT_FLOAT_EQ(d->m_telemetrySpeed, m_speed);
  }
}

// ---------------------------------------------------------------------------
// Avoidance: where the target is left.

// Moving at 20 m/s along its heading, the cars round it standing.
void AiMoving(reAiDriver* d) {
  d->GetCar()->GetPhysics()->GetParticle()->SetVelocity(d->GetForward() * 20.0f);
}

TEST_F(AiDriverTest, WithNoCarNearTheTargetMovesOnlyBeyondThreeMetres) {
  reAiDriver* d = AddCar(0.0f, 1.5f);
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  m->TellAllDriversToGo();
  for (int f = 0; f < rePredictionData::c_historySize; ++f) m->PreCarUpdates();
  // The distance to the racing line as the projection would give it.
  struct Case {
    float distance;
    bool moved;
  } cases[] = {{0.0f, false}, {2.9f, false}, {-3.0f, false}, {3.1f, true}, {-3.1f, true}};
  for (const Case& c : cases) {
    d->BeginFrame();
    ASSERT_TRUE(d->m_targetLine.m_valid);
    ASSERT_EQ(d->m_carCarInformation.Get(S::Index_NearestAny).m_other, nullptr);
    d->m_distanceToRaceline = c.distance;
    d->m_trafficFraction = 0.0f;
    AiMoving(d);
    const mlVector3D target = d->m_targetPoint;
    d->PerformAvoidanceTargetTransform();
    EXPECT_EQ(d->m_targetPoint != target, c.moved) << c.distance;
    EXPECT_EQ(d->m_easing, c.moved) << c.distance;
    EXPECT_FALSE(d->m_holding || d->m_overtaking || d->m_queuing);
    EXPECT_FLOAT_EQ(d->m_frameSpeedMultiplier, 1.0f);
  }
}

TEST_F(AiDriverTest, BoxedInOnBothSidesAndAheadTheDriverHoldsItsLine) {
  // My car off the racing line by `outwards`, a car on each slow line 2 m
  // ahead of me and one on my line 5 m ahead.
  struct Case {
    float outwards;
    bool holding;
  } cases[] = {{1.5f, true}, {-1.5f, true}};
  for (const Case& c : cases) {
    const float a = 0.7f * float(&c - cases);
    reAiDriver* me = AddCar(a, c.outwards);
    AddCar(a + 0.02f, -4.0f);
    AddCar(a + 0.02f, 4.0f);
    AddCar(a + 0.05f, c.outwards);
    reAiDriverManager* m = reAiDriverManager::GetInstance();
    m->TellAllDriversToGo();
    for (int f = 0; f < rePredictionData::c_historySize; ++f) m->PreCarUpdates();
    const int n = m->GetNumberOfDrivers();
    for (int k = n - 3; k < n; ++k) m->GetDriver(k)->BeginFrame();
    me->BeginFrame();
    const reAiCarCarInformationSet& info = me->m_carCarInformation;
    ASSERT_TRUE(info.m_side0Present && info.m_side1Present && info.m_outerPresent) << c.outwards;
    EXPECT_EQ(info.Get(S::Index_NearestSide0).m_other, m->GetDriver(n - 3)) << "inside the ring is the left";
    EXPECT_EQ(info.Get(S::Index_NearestOuter).m_other, m->GetDriver(n - 1));
    AiMoving(me);
    me->m_trafficFraction = me->m_targetFraction;
    const mlVector3D onRacing = me->m_targetPoint;
    me->PerformAvoidanceTargetTransform();
    EXPECT_EQ(me->m_holding, c.holding) << c.outwards;
    // The target follows the car across the road (a fifth of the way a
    // frame), not back onto the racing line where a beside car would be
    // cut off.
    const float across = (me->m_targetPoint - onRacing) * me->GetLeftAxis();
    EXPECT_GT(-across * (c.outwards > 0.0f ? 1.0f : -1.0f), 0.5f * 0.2f * 1.5f) << c.outwards;
    EXPECT_FALSE(me->m_overtaking);
  }
}

TEST_F(AiDriverTest, InsideTheTailgatingClearanceACarAheadIsQueuedBehindAtAnySpeed) {
  // A car in a corner on my line 6 m ahead (inside the clearance), faster
  // than me: not closing, but near enough to touch at its next lift.
  for (const float theirs : {20.0f, 25.0f}) {
    const float a = 1.2f * float(m_raceCars.size());
    reAiDriver* me = AddCar(a);
    reAiDriver* ahead = AddCar(a + 0.06f);
    reAiDriverManager* m = reAiDriverManager::GetInstance();
    m->TellAllDriversToGo();
    for (int f = 0; f < rePredictionData::c_historySize; ++f) m->PreCarUpdates();
    ahead->BeginFrame();
    me->BeginFrame();
    ASSERT_EQ(me->m_carCarInformation.Get(S::Index_NearestInner).m_other, ahead) << theirs;
    ASSERT_LT(6.0f, g_reAiDriverMinimumTailgatingClearance);
    ahead->m_carCarInformation.m_cornerCountdown = 25;
    me->GetCar()->GetPhysics()->GetParticle()->SetVelocity(me->GetForward() * 19.0f);
    ahead->GetCar()->GetPhysics()->GetParticle()->SetVelocity(ahead->GetForward() * theirs);
    me->PerformAvoidanceTargetTransform();
    EXPECT_TRUE(me->m_queuing) << theirs;
    EXPECT_LT(me->m_frameSpeedMultiplier, 1.0f) << theirs;
    EXPECT_LT(me->GetCurrentTargetSpeed(), 19.0f) << theirs << ": below my speed, so I lift";
  }
}

TEST_F(AiDriverTest, ASlowerCarHalfACarAsideAheadIsQueuedBehindWhenNotPassingIt) {
  // A slower car 4.5 m ahead, 1.5 m out from my line to either side: its
  // side overlaps mine though it lies outside the narrow inner sensor. When
  // my state does not pass, I queue behind it; passing, I go round it.
  struct Case {
    float aside;
    bool overtakes;
  } cases[] = {{1.5f, false}, {-1.5f, false}, {1.5f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aside << (c.overtakes ? " passing" : ""));
    const float a = 1.2f * float(m_raceCars.size());
    reAiDriver* me = AddCar(a);
    reAiDriver* ahead = AddCar(a + 0.045f, c.aside);
    Space(me)->state->overtakes = c.overtakes;
    reAiDriverManager* m = reAiDriverManager::GetInstance();
    m->TellAllDriversToGo();
    for (int f = 0; f < rePredictionData::c_historySize; ++f) m->PreCarUpdates();
    ahead->BeginFrame();
    me->BeginFrame();
    const reAiCarCarInformationSet& info = me->m_carCarInformation;
    ASSERT_EQ(info.Get(S::Index_NearestInner).m_other, nullptr);
    ASSERT_EQ(info.Get(S::Index_NearestOuter).m_other, ahead);
    me->GetCar()->GetPhysics()->GetParticle()->SetVelocity(me->GetForward() * 30.0f);
    ahead->GetCar()->GetPhysics()->GetParticle()->SetVelocity(ahead->GetForward() * 15.0f);
    me->PerformAvoidanceTargetTransform();
    EXPECT_EQ(me->m_overtaking, c.overtakes);
    EXPECT_EQ(me->m_queuing, !c.overtakes);
    if (!c.overtakes) {
      EXPECT_LT(me->GetCurrentTargetSpeed(), 30.0f) << "below my speed, so I brake";
    } else {
      EXPECT_FLOAT_EQ(me->m_frameSpeedMultiplier, 1.0f);
    }
  }
}

TEST_F(AiDriverTest, InACornerTheSideSensorStillReachesAlongsideAhead) {
  // Cars 5 m out from my line, 3 m ahead and 3 m behind my predicted place;
  // the sensor reaching 5 m behind as the shipped tuning has it (the
  // fixture resets the tuning).
  g_reAiDriverLateralQuadLengthBehindCar = 5.0f;
  reAiDriver* me = AddCar(0.0f);
  AddCar(0.03f, 5.0f);
  AddCar(-0.03f, 5.0f);
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  m->TellAllDriversToGo();
  for (int f = 0; f < rePredictionData::c_historySize; ++f) m->PreCarUpdates();
  for (int k = 0; k < 3; ++k) m->GetDriver(k)->BeginFrame();
  for (const int countdown : {0, 25}) {
    me->m_carCarInformation.m_cornerCountdown = countdown;
    me->UpdateSensors();
    for (int k = 1; k < 3; ++k)
      EXPECT_TRUE(me->m_lateralQuad.Contains(m->GetDriver(k)->GetPredictedPosition()))
          << (k == 1 ? "ahead" : "behind") << ", corner countdown " << countdown;
  }
}

}  // namespace
