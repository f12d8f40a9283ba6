#pragma once
// The test car: a car model built from boxes, in the car model's node names
// ("Carbody", "FWing", "RWing", "FLSus".."RRSus", "FLWhl".."RRWhl", "Bits"),
// with the driver's place ("Driver") and two "contrail" nulls at the rear
// wing's tips. Car space: +X forward, +Y left, +Z up, the ground at z = 0.
// Its seven levels of detail keep every node and drop detail boxes.
// Building needs the scene-node classes and a render device for vertex sets.
#include "graphics/scene/QL_SceneNode.h"

class crTestCar {
 public:
  static constexpr int c_levelCount = 7;
  static constexpr float c_wheelRadius = 0.33f;

  // The tree of one level (0-6), its root named name + "00" .. "06".
  static qlSceneNode* BuildLevel(const char* name, int level);
};
