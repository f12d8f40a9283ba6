#pragma once
// A driver figure built in code with the node and controller names the game
// looks for, served by an animation manager that adopts it as its driver
// geometry; the car model fixture's small car gives it a car to sit in.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationChannels.h"
#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSource.h"
#include "animation/YQ_AnimationSplines.h"
#include "animation/YQ_AnimationStreams.h"
#include "foundation/ML_Random.h"
#include "racerender/RE_AnimationDriver.h"
#include "racerender/RE_AnimationManager.h"
#include "tests/racerender/carmodel/car_model_fixture.h"

class DriverTestManager : public reAnimationManager {
 public:
  void Adopt(qlSceneNode* geometry) { m_geometry = geometry; }
};

// Each stream turns one node about X from +a to -a over its length.
inline yqAnimationStream* DriverStream(const char* name, const char* node, float length, float a) {
  yqAnimationRotation* channel = new yqAnimationRotation;
  channel->SetName(node);
  const float times[2] = {0.0f, length};
  const mlVector4D values[2] = {mlVector4D(std::cos(a / 2), std::sin(a / 2), 0, 0),
                                mlVector4D(std::cos(a / 2), -std::sin(a / 2), 0, 0)};
  channel->SetSpline(new yqAnimationSplineLinear<mlVector4D>(2, times, values));
  yqAnimationStream* stream = new yqAnimationStream;
  stream->SetName(name);
  stream->AddChannel(channel);
  return stream;
}

// The prototype "AnimProto_Driver" and the set "AnimSourceSet_Driver"
// under one root; names in leave are left out.
inline qlSceneNode* DriverFigure(const std::set<std::string>& leave = {}) {
  auto keep = [&leave](const char* n) { return !leave.count(n); };
  qlSceneNode* scene = new qlSceneNode;
  scene->SetName("driver scene");
  yqAnimationPrototype* prototype = new yqAnimationPrototype;
  prototype->SetName("AnimProto_Driver");
  prototype->SetParent(scene, c_qlSceneNodeInsertTail);
  qlSceneNode* root = new qlSceneNode;
  root->SetName("DriverRoot");
  root->SetParent(prototype, c_qlSceneNodeInsertTail);
  qlSceneNode* torso = CarMesh("torso_geo", root, mlVector3D(0, 0, 0.3f));
  qlSceneNode* head = torso;
  if (keep("Neck_geo")) {
    head = new qlSceneNode;
    head->SetName("Neck_geo");
    head->SetPosition(mlVector3D(0, 0, 0.4f));
    head->SetOrientation(mlQuaternion(mlAxis_Y, 0.2f));
    head->SetParent(torso, c_qlSceneNodeInsertTail);
  }
  CarMesh("Helmet_geo", head, mlVector3D(0, 0, 0.1f));
  for (const char* arm : {"LUpperArm", "RUpperArm"}) {
    if (!keep(arm)) continue;
    qlSceneNode* upper = CarMesh(arm, torso, mlVector3D(0.1f, arm[0] == 'L' ? 0.2f : -0.2f, 0.3f));
    CarMesh(arm[0] == 'L' ? "LGlove" : "RGlove", upper, mlVector3D(0.4f, 0, 0));
  }
  CarMesh("wheel_geo", root, mlVector3D(0.5f, 0, 0.4f));
  yqAnimationSourceSet* set = new yqAnimationSourceSet;
  set->SetName("AnimSourceSet_Driver");
  set->SetParent(scene, c_qlSceneNodeInsertTail);
  const struct {
    const char* name;
    const char* node;
    float length;
  } streams[] = {{"WheelTurn", "wheel_geo", 2.0f}, {"LHandTurn", "LUpperArm", 2.0f}, {"LHandUp", "LUpperArm", 0.5f},
                 {"LPump", "LUpperArm", 0.4f},     {"LHandDown", "LUpperArm", 0.5f}, {"RHandTurn", "RUpperArm", 2.0f},
                 {"RHandUp", "RUpperArm", 0.5f},   {"RPump", "RUpperArm", 0.4f},     {"RHandDown", "RUpperArm", 0.5f}};
  for (const auto& s : streams)
    if (keep(s.name)) set->AddAnimationSource(DriverStream(s.name, s.node, s.length, 2.356f));
  return scene;
}

class DriverTest : public CarModelTest {
 protected:
  void SetUp() override {
    CarModelTest::SetUp();
    restore(mlRandom::s_instance);
    yqAnimationManager::Startup();
    random.reset(new mlRandom);
    random->m_state = 0;
    reAnimationDriver::SeedHeadRandom(1);
    manager.reset(new DriverTestManager);
  }
  void TearDown() override {
    // Actors before the figure and its source set.
    models.clear();
    drivers.clear();
    manager->Shutdown();
    manager.reset();
    CarModelTest::TearDown();
  }
  reAnimationDriver* Clone() {
    reAnimationDriver* d = manager->CloneDriver();
    if (d) drivers.emplace_back(d);
    return d;
  }
  // A started car whose driver came from the figure.
  gxCarModel* StartDrivenCar() {
    if (!manager->GetDriverGeometry()) manager->Adopt(DriverFigure());
    return StartCar();
  }
  static reAnimationDriver* DriverOf(gxCarModel* m) { return dynamic_cast<reAnimationDriver*>(m->GetDriver()); }

  std::unique_ptr<mlRandom> random;
  std::unique_ptr<DriverTestManager> manager;
  std::vector<std::unique_ptr<reAnimationDriver>> drivers;
};
