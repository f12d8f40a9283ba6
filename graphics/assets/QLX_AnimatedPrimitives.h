#pragma once
// Skinned and morphing test assets built in code, shared by z8tool
// mesh-prim and the tests:
// - "arm": a ribbon from x = 0 to 4 (height 0.8, facing -z) skinned to two
//   bones, "shoulder" at the origin and its child "elbow" at x = 2, under a
//   root "arm" that also holds the envelope "armSkin";
// - "flag": a cloth strip from x = -2 to 2 with two tween keys, flat and
//   waved;
// - "face": a square grid blended by two offset shapes (a smile and raised
//   brows), each a vertex set of position offsets.
#include <vector>

class qlMeshEnvelope;
class qlMeshVertexBlend;
class qlMeshVertexTween;
class qlSceneNode;
class qlVertexSet;

class qlxAnimatedPrimitives {
 public:
  static constexpr int c_armColumns = 9;
  static constexpr float c_armElbowX = 2.0f;

  // The root "arm"; the envelope is found by name ("armSkin").
  static qlSceneNode* CreateArm();
  static qlMeshVertexTween* CreateFlag();
  static qlMeshVertexBlend* CreateFace();
  // The face's two offset shapes (each with one reference for the caller).
  static std::vector<qlVertexSet*> CreateFaceShapes();
};
