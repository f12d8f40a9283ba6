// The drawn wheel's pose from its physics state: steering, spin, ride
// height, wobble, and what a detached or far wheel leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarWheel.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Random.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "z8_restore.h"

namespace {

// The wheel asks its model for the car and for whether it should update. Both answers are plain
// fields here, so a test can change them between updates.
class Model : public reCarWheelModel {
 public:
  reCar* GetWheelCar() const override { return car; }
  bool GetWheelUpdateFlag() const override { return update; }
  reCar* car = nullptr;
  bool update = true;
};

class GhostWheel : public reCarWheel {
 public:
  using reCarWheel::reCarWheel;
  bool GetRenderAsGhost() const override { return true; }
};

// Counts of hook calls, kept global because the hooks are plain function pointers without a
// context argument. SetUp zeroes them for each test.
int g_discUpdates = 0;
int g_discResets = 0;
int g_discDestroyed = 0;
int g_disc;  // stands for the effects' disc
// Just the address matters: a non-null disc pointer that none of these hooks dereferences.
reBrakeDisc* MakeDisc(qlMeshSurface*) { return reinterpret_cast<reBrakeDisc*>(&g_disc); }
// A null car marks the call as a reset, which is how wheel.Reset() is told apart from a normal
// update.
void UpdateDisc(reBrakeDisc*, const reCar* car, int) { ++(car ? g_discUpdates : g_discResets); }
void DestroyDisc(reBrakeDisc*) { ++g_discDestroyed; }

// Where the spinning mesh's orientation takes the point (0, 0, 1) and
// (1, 0, 0), against exact trigonometry: a roll about y by a after a tilt
// about x by w.
float SpinError(const mlQuaternion& q, float a, float w) {
  float worst = 0.0f;
  // Two directions fix a rotation. (1, 0, 0) lies on the tilt axis, so it shows the roll alone;
  // (0, 0, 1) shows both, ending at (cos w sin a, -sin w, cos w cos a).
  const mlVector3D points[2] = {mlVector3D(0, 0, 1), mlVector3D(1, 0, 0)};
  for (const mlVector3D& v : points) {
    const mlVector3D t(v.x, v.y * std::cos(w) - v.z * std::sin(w), v.y * std::sin(w) + v.z * std::cos(w));
    const mlVector3D e(t.x * std::cos(a) + t.z * std::sin(a), t.y, -t.x * std::sin(a) + t.z * std::cos(a));
    // Normalised in a copy so that an error in length is not counted as an error in angle.
    mlQuaternion n = q;
    n.Normalise();
    const mlVector3D got = n.TransformVector(v);
    worst = std::max(worst, std::max(std::fabs(got.x - e.x), std::max(std::fabs(got.y - e.y), std::fabs(got.z - e.z))));
  }
  return worst;
}

// Angle between two unit quaternions' rotations, radians.
float RotationDifference(const mlQuaternion& a, const mlQuaternion& b) {
  // q and -q are the same rotation, hence the absolute value. Rounding can lift the dot product
  // just above 1, where acos gives NaN, hence the clamp.
  const float d = std::fabs(mlQuaternionDotProduct(a, b));
  return 2.0f * std::acos(d > 1.0f ? 1.0f : d);
}

class CarWheelTest : public testing::Test {
 protected:
  void SetUp() override {
    // These statics outlive a test, so they are handed to restore before anything here changes
    // them.
    restore(reCar::s_allocateAllMembersAtConstruction)(reCarWheelBrakeDiscHooks::s_create)(
        reCarWheelBrakeDiscHooks::s_update)(reCarWheelBrakeDiscHooks::s_destroy)(reCarWheel::s_spinRandom.m_state);
    // The flag is on just while the car is built; the tests then reach its physics and wheel
    // states through the car.
    reCar::s_allocateAllMembersAtConstruction = true;
    car.reset(new reCar());
    reCar::s_allocateAllMembersAtConstruction = false;
    model.car = car.get();
    region.reset(new reRegionAndBroadcast(nullptr));
    // Tests choose a spin per frame and divide by this time: 1.0 / 0.02 is an angular velocity of
    // 50.
    region->m_frameTime = 0.02f;
    g_discUpdates = g_discResets = g_discDestroyed = 0;
  }

  // A wheel node (a mesh, where the disc lives) at p with a spinning tyre.
  qlSceneNode* MakeWheelNode(const mlVector3D& p) {
    qlMeshSurface* node = new qlMeshSurface();
    // This child is what the wheel finds as its spinning mesh; on a node without one the mesh is
    // null.
    node->SetPosition(p);
    (new qlMeshSurface())->SetParent(node, c_qlSceneNodeInsertHead);
    nodes.emplace_back(node);
    return node;
  }
  reCarWheelState& State(int i) { return *car->GetPhysics()->GetWheel(i); }

  // Declared first and so destroyed last, after the car, region and nodes are gone.
  z8Restore restore;
  std::unique_ptr<reCar> car;
  std::unique_ptr<reRegionAndBroadcast> region;
  std::vector<std::unique_ptr<qlSceneNode>> nodes;
  Model model;
};

TEST_F(CarWheelTest, FrontWheelsFollowTheSmoothedSteeringAndEveryWheelRidesItsSuspension) {
  // The two angles differ so that a wheel turned by the raw one fails: the front must show 0.2,
  // not 0.5.
  car->GetPhysics()->m_steerAngle = 0.5f;
  car->GetPhysics()->m_smoothedSteerAngle = 0.2f;
  car->m_visualZOffset = 0.01f;
  const mlVector3D at[4] = {{1.5f, 0.7f, 0.33f}, {1.5f, -0.7f, 0.33f}, {-1.6f, 0.7f, 0.34f}, {-1.6f, -0.7f, 0.34f}};
  for (int i = 0; i < 4; ++i) {
    reCarWheel wheel(MakeWheelNode(at[i]), &model, CarWheel(i));
    State(i).m_suspensionPosition = 0.04f;
    wheel.Update();
    const mlVector3D p = wheel.GetWheelNode()->GetPosition();
    EXPECT_FLOAT_EQ(p.x, at[i].x);
    EXPECT_FLOAT_EQ(p.y, at[i].y);
    // Rest height plus suspension travel minus the car's visual offset: 0.33 + 0.04 - 0.01 = 0.36
    // in front.
    EXPECT_NEAR(p.z, at[i].z + 0.04f - 0.01f, 1e-6f) << "wheel " << i;
    const float turned = RotationDifference(wheel.GetWheelNode()->GetOrientation(), mlQuaternionIdentity);
    if (i < 2)
      EXPECT_NEAR(turned, 0.2f, 1e-3f) << "front wheel " << i;
    else
      EXPECT_NEAR(turned, 0.0f, 1e-6f) << "rear wheel " << i;
  }
}

TEST_F(CarWheelTest, SpinFollowsTheRollAngleUpToTheThresholdWithWobbleAfterIt) {
  struct Case {
    float spinPerFrame, roll, wobble;
  };
  const Case cases[] = {
      {1.0f, 0.7f, 0.0f},
      {reCarWheel::s_spinThreshold, 1.1f, 0.0f},  // exactly at it: still the roll angle
      {-10.0f, 0.4f, 0.0f},                        // backwards always takes the roll angle
      {0.5f, 0.3f, 0.25f},
  };
  for (const Case& c : cases) {
    reCarWheel wheel(MakeWheelNode(mlVector3D(1.5f, 0.7f, 0.3f)), &model, CarWheel_RL);
    // Turns the wanted spin per frame into a velocity. The -10 case becomes -500, which must not
    // count as fast despite its size, because it is backwards.
    State(CarWheel_RL).m_angularVelocity = c.spinPerFrame / region->m_frameTime;
    State(CarWheel_RL).m_rollAngle = c.roll;
    wheel.SetWobbleAngle(c.wobble);
    // Compared after the update, as a draw would move the state even if the angle looked right.
    const uint32_t before = reCarWheel::s_spinRandom.m_state;
    wheel.Update();
    EXPECT_LT(SpinError(wheel.GetSpinningMesh()->GetOrientation(), -c.roll, c.wobble), 5e-3f) << c.spinPerFrame;
    EXPECT_EQ(reCarWheel::s_spinRandom.m_state, before) << "no draw at or below the threshold";
  }
}

TEST_F(CarWheelTest, AFastWheelDrawsAFreshAngleFromItsOwnGenerator) {
  mlRandom shared;
  shared.m_state = 777;
  reCarWheel wheel(MakeWheelNode(mlVector3D(1.5f, 0.7f, 0.3f)), &model, CarWheel_FL);
  // 2.1 per frame has to lie above s_spinThreshold for this test to reach the random angle. The
  // roll angle of 0 then plays no part in the pose.
  State(CarWheel_FL).m_angularVelocity = 2.1f / region->m_frameTime;
  State(CarWheel_FL).m_rollAngle = 0.0f;
  wheel.SetWobbleAngle(0.3f);
  // The wheel's generator and the copy start from the same state, so the copy can predict the
  // angle of each frame.
  reCarWheel::s_spinRandom.m_state = 4321;
  mlRandomGeneratorRange copy;
  copy.m_state = 4321;
  float previous = -1.0f;
  for (int frame = 0; frame < 3; ++frame) {
    wheel.Update();
    const uint32_t r = (copy.Advance() << 15) | (copy.Advance() >> 1);
    // The factor is about 1 / 2^31, so a 31-bit r maps to angles from 0 up to pi; r = 2^30 would
    // give about pi / 2.
    const float angle = 3.14159265f * float(r) * 4.6566129e-10f;
    ASSERT_GE(angle, 0.0f);
    ASSERT_LT(angle, 3.1416f);
    // Unlike the roll angle, which is negated in the test above, the drawn angle goes in with its
    // sign unchanged. The wobble still applies.
    EXPECT_LT(SpinError(wheel.GetSpinningMesh()->GetOrientation(), angle, 0.3f), 5e-3f) << frame;
    EXPECT_NE(angle, previous);
    previous = angle;
  }
  EXPECT_EQ(shared.m_state, 777u) << "the shared generator is left alone";
}

TEST_F(CarWheelTest, ADetachedWheelOrAFarCarKeepsItsLastPose) {
  reCarWheel wheel(MakeWheelNode(mlVector3D(1.5f, 0.7f, 0.3f)), &model, CarWheel_FR);
  car->GetPhysics()->m_smoothedSteerAngle = 0.1f;
  State(CarWheel_FR).m_rollAngle = 0.5f;
  wheel.Update();
  const mlQuaternion node = wheel.GetWheelNode()->GetOrientation();
  const mlQuaternion mesh = wheel.GetSpinningMesh()->GetOrientation();
  const mlVector3D p = wheel.GetWheelNode()->GetPosition();
  car->GetPhysics()->m_smoothedSteerAngle = -0.3f;
  State(CarWheel_FR).m_rollAngle = 2.0f;
  State(CarWheel_FR).m_suspensionPosition = 0.05f;
  // Tries each condition alone: k = 0 is a detached wheel with updates on, k = 1 an attached wheel
  // with updates off.
  for (int k = 0; k < 2; ++k) {
    wheel.SetAttachedToCar(k != 0);
    model.update = k != 0 ? false : true;
    wheel.Update();
    EXPECT_EQ(wheel.GetWheelNode()->GetOrientation(), node);
    EXPECT_EQ(wheel.GetSpinningMesh()->GetOrientation(), mesh);
    EXPECT_EQ(wheel.GetWheelNode()->GetPosition(), p);
  }
}

TEST_F(CarWheelTest, TheBrakeDiscGlowsThroughItsHookExceptOnAGhost) {
  // The hooks go in before the wheels are built, because a wheel already has its disc once
  // constructed.
  reCarWheelBrakeDiscHooks::s_create = &MakeDisc;
  reCarWheelBrakeDiscHooks::s_update = &UpdateDisc;
  reCarWheelBrakeDiscHooks::s_destroy = &DestroyDisc;
  {
    reCarWheel wheel(MakeWheelNode(mlVector3D(1.5f, 0.7f, 0.3f)), &model, CarWheel_FL);
    GhostWheel ghost(MakeWheelNode(mlVector3D(1.5f, -0.7f, 0.3f)), &model, CarWheel_FR);
    ASSERT_NE(wheel.GetBrakeDisc(), nullptr);
    wheel.Update();
    ghost.Update();
    EXPECT_EQ(g_discUpdates, 1);
    wheel.Reset();
    EXPECT_EQ(g_discResets, 1);
  }
  // Both wheels end with the block. The ghost has a disc to destroy as well; it is just not
  // updated.
  EXPECT_EQ(g_discDestroyed, 2);
}

TEST_F(CarWheelTest, ANodeWithoutATransformSitsAtTheOriginAtItsRideHeight) {
  qlMeshSurface* node = new qlMeshSurface();
  nodes.emplace_back(node);
  reCarWheel wheel(node, &model, CarWheel_RR);
  // Update must then cope without a spinning mesh and still set the ride height.
  EXPECT_EQ(wheel.GetSpinningMesh(), nullptr);
  State(CarWheel_RR).m_suspensionPosition = 0.03f;
  wheel.Update();
  EXPECT_EQ(node->GetPosition(), mlVector3D(0.0f, 0.0f, 0.03f));
}

}  // namespace
