// The moving scenery under a track's "Animation" node: what the manager
// finds, the blimp's circle, the helicopter over its camera, the drop tower's
// cycle and the ferris wheel's level carriages.
#include <gtest/gtest.h>

#include <cmath>

#include "environment/RE_EnvironmentAnimation.h"
#include "foundation/ML_Transform.h"
#include "graphics/scene/QL_SceneNode.h"
#include "view/RE_CameraModeHelicopter.h"

namespace {

qlSceneNode* Named(const char* name, qlSceneNode* parent, const mlVector3D& at = mlVector3D()) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  n->SetPosition(at);
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

mlTransform World(const qlSceneNode* n) {
  mlTransform t;
  const qlSceneNode* root = qlSceneUtil::GetSceneNodeRoot(n);
  qlSceneUtil::BuildTransform(t, n, root);
  mlCombineTransform(t, t, root->GetLocalToParentTransform());
  return t;
}

// Counts its updates.
class CountingController : public reEnvironmentAnimationController {
 public:
  void Update(float step) override { total += step; }
  void ToggleVisibility() override {}
  float total = 0.0f;
};

// A helicopter camera flown by the test: each of its own updates moves it
// along +y; it has a subject car while `car` is set.
class FlownCamera : public reCameraModeHelicopter {
 public:
  void doUpdate(float) override {
    ++updates;
    SetPosition(GetPosition() + mlVector3D(0.0f, 2.0f, 0.0f));
  }
  reCar* GetSubjectCar() override { return car; }
  int updates = 0;
  reCar* car = nullptr;
};

struct Track {
  Track() : root(Named("Circuit", nullptr)), animation(Named("Animation", root, mlVector3D(30.0f, 20.0f, 0.0f))) {}
  ~Track() { delete root; }
  qlSceneNode* root;
  qlSceneNode* animation;
};

TEST(EnvironmentAnimation, ManagerFindsOnlyCompleteObjects) {
  {
    // No "Animation": nothing made, but controllers added later still run.
    qlSceneNode* bare = Named("Circuit", nullptr);
    reEnvironmentAnimationManager m(*bare, 0.5f);
    EXPECT_EQ(m.GetControllerCount(), 0);
    EXPECT_EQ(m.GetHolder(), nullptr);
    CountingController* c = new CountingController;
    m.AddEnvironmentAnimationController(c);
    m.UpdateAll();
    m.UpdateAll();
    EXPECT_FLOAT_EQ(c->total, 1.0f);
    m.SetPaused(true);
    m.UpdateAll();
    EXPECT_FLOAT_EQ(c->total, 1.0f);
    delete bare;
  }
  {
    // A wheel without carriages and a helicopter without its second rotor
    // are left alone.
    Track t;
    Named("FerrisWheel", t.animation);
    qlSceneNode* heli = Named("helicopter", t.animation);
    Named("rotor1", heli);
    reEnvironmentAnimationManager m(*t.root, 1.0f / 30.0f);
    EXPECT_EQ(m.GetControllerCount(), 0);
    EXPECT_EQ(m.GetHelicopter(), nullptr);
    ASSERT_NE(m.GetHolder(), nullptr);
    EXPECT_EQ(m.GetHolder()->GetParent(), t.animation);
  }
}

TEST(EnvironmentAnimation, BlimpCirclesItsPivotNoseFirst) {
  Track t;
  Named("Blimp", t.animation, mlVector3D(5.0f, 5.0f, 5.0f));
  reEnvironmentAnimationManager m(*t.root, 1.0f / 30.0f);
  ASSERT_EQ(m.GetControllerCount(), 1);
  qlSceneNode* blimp = t.root->FindNode("Blimp");
  EXPECT_TRUE(t.animation->GetBoundingVolumeTree().IsInfinite());
  const mlVector3D pivot = mlVector3D(30.0f, 20.0f, 0.0f) + mlVector3D(0.0f, -250.0f, 0.0f);
  const mlVector3D start = World(blimp).GetTranslation();
  EXPECT_NEAR(start.x, pivot.x + 400.0f, 1e-3f);
  EXPECT_NEAR(start.y, pivot.y, 1e-3f);
  EXPECT_NEAR(start.z, 100.0f, 1e-3f);

  const int steps = 2000;  // a tenth of a radian
  mlVector3D previous = start;
  for (int i = 0; i < steps; ++i) {
    m.UpdateAll();
    const mlVector3D at = World(blimp).GetTranslation();
    if (i == steps - 1) {
      // Moving along the circle, its nose (local -x) leads.
      mlVector3D motion = at - previous;
      ASSERT_TRUE(motion.NormaliseSafe());
      const mlVector3D nose = World(blimp).TransformVector(mlVector3D(-1.0f, 0.0f, 0.0f));
      EXPECT_GT(nose * motion, 0.999f);
    }
    previous = at;
  }
  const mlVector3D end = World(blimp).GetTranslation();
  const float angle = -5e-5f * float(steps);
  EXPECT_NEAR(end.x, pivot.x + 400.0f * std::cos(angle), 0.01f);
  EXPECT_NEAR(end.y, pivot.y + 400.0f * std::sin(angle), 0.01f);
  EXPECT_NEAR(end.z, 100.0f, 1e-3f);
}

TEST(EnvironmentAnimation, HelicopterShadowsItsCamera) {
  Track t;
  qlSceneNode* heli = Named("helicopter", t.animation, mlVector3D(1.0f, 2.0f, 3.0f));
  qlSceneNode* rotor1 = Named("rotor1", heli);
  Named("rotor2", heli);
  reHelicopterController::s_rotorDisplayListIndex = 6;
  reEnvironmentAnimationManager m(*t.root, 1.0f / 30.0f);
  reHelicopterController::s_rotorDisplayListIndex = 2;
  reHelicopterController* h = m.GetHelicopter();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(heli->GetParent(), m.GetHolder());
  EXPECT_EQ(rotor1->GetDisplayListIndex(), 6);

  FlownCamera camera;
  camera.SetPosition(mlVector3D(100.0f, 50.0f, 40.0f));
  m.UpdateAll();  // no camera yet: nothing moves
  EXPECT_EQ(camera.updates, 0);
  h->SetCameraToFollow(&camera);

  // Following no car: hidden, though the camera still flies.
  heli->AddAttributes(qlSceneNodeAttribute_VisibleTree);
  m.UpdateAll();
  EXPECT_EQ(camera.updates, 1);
  EXPECT_FALSE(heli->HasAttributes(qlSceneNodeAttribute_VisibleTree));

  int dummy = 0;
  camera.car = reinterpret_cast<reCar*>(&dummy);
  for (int i = 0; i < 13; ++i) m.UpdateAll();
  EXPECT_TRUE(heli->HasAttributes(qlSceneNodeAttribute_VisibleTree));
  const mlTransform body = World(heli);
  const mlVector3D expected = camera.GetCameraPosition() + mlVector3D(0.0f, 0.0f, 3.0f);
  EXPECT_NEAR((body.GetTranslation() - expected).Magnitude(), 0.0f, 1e-3f);
  // Heading along its track over the ground (+y), level.
  const mlVector3D forward = body.TransformVector(mlVector3D(1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(forward.y, 1.0f, 1e-3f);
  EXPECT_NEAR(forward.z, 0.0f, 1e-3f);
  // 13 updates with a car at 30 degrees each: 390, wrapped to 30 after 360.
  EXPECT_FLOAT_EQ(h->GetRotorAngle(), 30.0f);
  const mlVector3D blade = World(rotor1).TransformVector(mlVector3D(1.0f, 0.0f, 0.0f)) -
                           World(heli).TransformVector(mlVector3D(0.0f, 0.0f, 0.0f));
  const mlVector3D bodyX = World(heli).TransformVector(mlVector3D(1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(blade * bodyX, std::cos(30.0f * 3.14159265f / 180.0f), 1e-3f);
}

TEST(EnvironmentAnimation, DropTowerFallsWaitsAndClimbs) {
  Track t;
  qlSceneNode* box = Named("Thumper_DropBox", t.animation, mlVector3D(0.0f, 0.0f, 130.0f));
  reEnvironmentAnimationManager m(*t.root, 0.1f);
  ASSERT_EQ(m.GetControllerCount(), 1);
  const reThumperController* c = static_cast<const reThumperController*>(m.GetController(0));
  m.UpdateAll();
  // It drops at once when the race begins.
  EXPECT_EQ(c->GetState(), 1);
  EXPECT_GT(c->GetDropDistance(), 0.0f);
  float seconds = 0.1f;
  while (c->GetState() == 1 && seconds < 60.0f) {
    m.UpdateAll();
    seconds += 0.1f;
  }
  // About 120 = 9.8 t^2 with this recurrence, not free fall's 4.9 t^2.
  EXPECT_NEAR(seconds, 3.5f, 0.3f);
  EXPECT_FLOAT_EQ(World(box).GetTranslation().z, 10.0f);
  EXPECT_FLOAT_EQ(c->GetWait(), 60.0f);
  for (int i = 0; i < 599; ++i) m.UpdateAll();
  EXPECT_FLOAT_EQ(c->GetDropDistance(), 120.0f);  // still waiting at the foot
  for (int i = 0; i < 11; ++i) m.UpdateAll();
  // Rising at 10 m/s.
  EXPECT_NEAR(World(box).GetTranslation().z, 20.0f, 1.1f);
  EXPECT_EQ(c->GetState(), 0);
}

TEST(EnvironmentAnimation, FerrisWheelCarriagesHangLevel) {
  Track t;
  qlSceneNode* wheel = Named("FerrisWheel", t.animation);
  qlSceneNode* group = Named("carriages", t.animation);
  qlSceneNode* a = Named("car_a", group, mlVector3D(0.0f, 0.0f, 10.0f));
  Named("car_b", a);
  reEnvironmentAnimationManager m(*t.root, 1.0f / 30.0f);
  ASSERT_EQ(m.GetControllerCount(), 1);
  const reFerrisWheelController* c = static_cast<const reFerrisWheelController*>(m.GetController(0));
  ASSERT_EQ(c->GetCarriages().size(), 2u);  // depth first
  for (int i = 0; i < 300; ++i) m.UpdateAll();
  EXPECT_NEAR(c->GetAngle(), 1.5f, 1e-3f);
  const mlVector3D wheelX = World(wheel).TransformVector(mlVector3D(1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(wheelX.z, -std::sin(1.5f), 1e-3f);
  // The group turns, the first carriage turns back: it hangs level.
  const mlVector3D up = World(a).TransformVector(mlVector3D(0.0f, 0.0f, 1.0f));
  EXPECT_NEAR(up.z, 1.0f, 5e-4f);  // the rotations' fast sines
}

}  // namespace
