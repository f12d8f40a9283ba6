#pragma once
// Motion interpolation for dual-field rendering: the game simulates at half
// the field rate, and with dual-field rendering every primitive is drawn a
// second time, as seen between the previous and the current game frame,
// into a second field image. The dual-transform shaders take that second
// view from device transform state 11 (camera 1 to camera 2), which the
// camera interpolator (one per scene display) and the node interpolators
// (for subtrees that move on their own) fill. Each keeps history per motion
// context (0 and 1, one per split-screen view); a display with context -1
// uses context 0's. A camera cut (a new camera, or a turn of more than about
// 120 degrees in one frame) draws that render unblended.
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "graphics/scene/QL_ScenePartition.h"

class qlCamera;
class qlShaderGroup;

constexpr int c_qlMotionContextCount = 2;

class qlCameraMotionInterpolator {
 public:
  struct Context {
    bool cameraChanged = false;
    bool previousCameraChanged = false;
    mlTransform twoRendersAgo;
    mlTransform previous;
    mlTransform interpolated;
    mlTransform current;
    float previousFieldOfView = 0.0f;
    float interpolatedFieldOfView = 0.0f;
    float currentFieldOfView = 0.0f;
  };

  qlCameraMotionInterpolator();

  // A different camera is a cut.
  void SetCamera(qlCamera* camera);
  qlCamera* GetCamera() const { return m_camera; }
  // Marks both contexts changed and restarts the current one's history at
  // the camera's present place.
  void ApplyCameraChange();
  // Once per display render.
  void ApplyState(bool motion);
  const Context& GetContext(int index) const { return m_context[index]; }

 private:
  qlCamera* m_camera;
  Context m_context[c_qlMotionContextCount];
};

// Inserted between a target node and its children, so that the target's
// former children are drawn with the target's own motion in the second image.
class qlSceneNodeMotionInterpolator : public qlSceneStateSwitcher {
 public:
  explicit qlSceneNodeMotionInterpolator(qlSceneNode* target);
  ~qlSceneNodeMotionInterpolator() override {}

  void PreRenderTree() override;
  void PostRenderTree() override;

  // When set, the source's own local transform (identity without one)
  // stands for the target's world transform.
  void SetTransformSource(qlSceneNode* source) { m_transformSource = source; }
  qlSceneNode* GetTarget() const { return m_target; }

  static void ApplyDualFieldTransform(const mlTransform& camera1ToCamera2);
  // Node interpolators keep their history and matrices while set.
  static bool s_freezeInterpolation;

  struct Context {
    mlMatrix4x4 savedTransform11;
    mlTransform combined;
    mlTransform savedCamera1ToCamera2;
    mlTransform previous;
    mlTransform interpolated;
    mlTransform current;
    int frame = -2147483647;
    int previousFrame = -2147483647;
  };
  const Context& GetContext(int index) const { return m_context[index]; }

 private:
  qlSceneNode* m_target;
  qlSceneNode* m_transformSource;
  Context m_context[c_qlMotionContextCount];
};

// Called by the scene display's render and context restore while dual-field
// rendering is on.
void ApplyCameraMotionInterpolator(qlCameraMotionInterpolator* interpolator, bool motion);
// Sets the interpolator's camera-1-to-camera-2 and cut flag of this render
// again without advancing its history (an outer display resuming after a
// nested one).
void ReapplyCameraMotionInterpolator(qlCameraMotionInterpolator* interpolator);
// B^-1 after D after C^-1 after A.
mlTransform CombineDualFieldTransforms(const mlTransform& a, const mlTransform& b, const mlTransform& c,
                                       const mlTransform& d);
int qlInternal_GetCurrentMotionContextIndex();
void SetDualFieldShaderEnabled(bool on);
// Fills the dual-transform shader's two register slots (scissor, then scan
// mask or XY offset) for one image or two.
void SetDualTransformRenderMode(bool dual, bool scanMask, bool firstImage, bool secondImage);

mlQuaternion qlQuaternionInterpolateFast(float t, const mlQuaternion& q1, const mlQuaternion& q2);
void qlInternal_InterpolateTransformFast(mlTransform& out, float t, const mlTransform& from, const mlTransform& to);
mlQuaternion mlQuaternionInterpolateQuadraticFast(float t, const mlQuaternion& q0, const mlQuaternion& q1,
                                                  const mlQuaternion& q2);
// The parabola through a at s = -1, b at 0 and c at 1.
mlVector4D VectorInterpolateQuadratic(float s, const mlVector4D& a, const mlVector4D& b, const mlVector4D& c);
mlVector4D ConvertQuaternionToVector(const mlQuaternion& q);  // (x, y, z, w)
mlQuaternion ConvertVectorToQuaternion(const mlVector4D& v);

extern float g_cameraInterpolationRatio;
extern bool g_qlCameraMotion_enableFOVInterpolation;
extern bool g_enableQuadraticCameraInterpolation;
extern bool g_qlInternal_requestDualFieldRendering;
extern bool g_qlInternal_dualFieldRenderingEnabled;
extern bool g_qlInternal_motionInterpolationEnabledForCurrentRender;
extern qlCameraMotionInterpolator* g_lastCameraMotionInterpolator;
extern mlTransform g_currentCamera1ToCamera2;
extern int g_qlBetwixtFieldHeight;
extern int g_qlBetwixtFieldOffset;
extern bool g_qlDebug_useViewportScissoringForDualTransformRendering;
// Set by the render scheme that draws dual fields; null leaves the shader
// blocks alone.
extern qlShaderGroup* g_shaderGroupForDualTransform;
// Read by the display's field blending: off while dual fields are drawn.
