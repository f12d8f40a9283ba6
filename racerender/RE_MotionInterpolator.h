#pragma once
// reSceneNodeMotionInterpolator: sits above a car's model and, for
// dual-field rendering, supplies the car's camera-1-to-camera-2 matrix (the
// first field's camera space to the second's, with the car moved to its
// in-between place), both to the fast-cars list through the current
// display-list manager and to device transform state 11 around the car's
// subtree. History is kept per motion context. Main thread only.
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Transform.h"
#include "graphics/scene/QL_ScenePartition.h"

class reSceneNodeMotionInterpolator : public qlSceneStateSwitcher {
 public:
  struct Context {
    mlMatrix4x4 camera1ToCamera2;
    mlMatrix4x4 savedTransform11;
    mlTransform previous;
    mlTransform interpolated;
    int frame;
    int previousFrame;
  };
  static constexpr int c_contextCount = 2;
  static constexpr int c_noFrame = int(0x80000001u);

  reSceneNodeMotionInterpolator();
  // Moves the target's children below the interpolator and becomes the
  // target's first child.
  explicit reSceneNodeMotionInterpolator(qlSceneNode* target);
  ~reSceneNodeMotionInterpolator() override {}

  void Cull() override;
  void PreRenderTree() override;
  void PostRenderTree() override;

  // The next cull does not interpolate.
  void Reset();
  void SetEnabled(bool on) { m_enabled = on; }
  bool IsEnabled() const { return m_enabled; }
  // When set, its local transform is the car's motion.
  void SetTransformNode(qlSceneNode* node) { m_transformNode = node; }
  const Context& GetContext(int i) const { return m_contexts[i]; }

 private:
  static int ContextIndex();
  bool CulledThisFrame(const Context& c) const;

  bool m_enabled;
  qlSceneNode* m_transformNode;
  Context m_contexts[c_contextCount];
};
