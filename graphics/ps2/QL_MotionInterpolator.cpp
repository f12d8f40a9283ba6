/*
 * Blends the camera and scene nodes between their previous and current renders, and turns the
 * difference into a transform that carries the current view to the in-between one. The camera's
 * state is applied first and publishes its interpolator and cut flag in globals; nodes then read
 * these in PreRenderTree, install their own combined transform, and put the old one back in
 * PostRenderTree. History is kept per motion context, so the two contexts don't blend with each
 * other's past. The last part sets the shaders and register pairs that draw two images, one below
 * the other, in one pass over the geometry.
 */
#include "graphics/ps2/QL_MotionInterpolator.h"

#include <cmath>

#include "foundation/ML_Scalar.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Viewport.h"

// 0 would give the previous render's pose and 1 the current one.
float g_cameraInterpolationRatio = 0.5f;
bool g_qlCameraMotion_enableFOVInterpolation = true;
bool g_enableQuadraticCameraInterpolation = true;
bool g_qlInternal_requestDualFieldRendering = false;
bool g_qlInternal_dualFieldRenderingEnabled = false;
// True when the camera was cut for this render; nodes then use ratio 1, which means no blending.
bool g_qlInternal_motionInterpolationEnabledForCurrentRender = false;
// While this is null, the node hooks do nothing.
qlCameraMotionInterpolator* g_lastCameraMotionInterpolator = nullptr;
bool qlSceneNodeMotionInterpolator::s_freezeInterpolation = false;
mlTransform g_currentCamera1ToCamera2;
int g_qlBetwixtFieldHeight = 448;
int g_qlBetwixtFieldOffset = 448;
bool g_qlDebug_useViewportScissoringForDualTransformRendering = true;
qlShaderGroup* g_shaderGroupForDualTransform = nullptr;

namespace {

constexpr uint64_t c_gsXYOFFSET_1 = 0x18;
constexpr uint64_t c_gsSCANMSK = 0x22;
constexpr uint64_t c_motionSCISSOR_1 = 0x40;
constexpr int c_cameraTransformState = 11;

mlTransform Inverse(const mlTransform& t) {
  mlTransform r = t;
  r.Invert();
  return r;
}

// The right and bottom edges come in exclusive and are stored inclusive: 0, 0, 512, 448 packs X 0
// to 511 and Y 0 to 447.
uint64_t PackScissor(int x0, int y0, int x1, int y1) {
  return uint64_t(uint16_t(x0)) | uint64_t(uint16_t(x1 - 1)) << 16 | uint64_t(uint16_t(y0)) << 32 |
         uint64_t(uint16_t(y1 - 1)) << 48;
}

}  // namespace

// ---------------------------------------------------------------- interpolation

mlQuaternion qlQuaternionInterpolateFast(float t, const mlQuaternion& q1, const mlQuaternion& q2) {
  mlQuaternion b = q2;
  // q and -q are the same rotation; flipping the sign when the dot product is negative makes the
  // blend take the shorter way round.
  if (mlQuaternionDotProduct(q1, q2) < 0.0f) b = mlQuaternion(-q2.w, -q2.x, -q2.y, -q2.z);
  mlQuaternion r(q1.w + t * (b.w - q1.w), q1.x + t * (b.x - q1.x), q1.y + t * (b.y - q1.y), q1.z + t * (b.z - q1.z));
  // A straight blend of two unit quaternions falls short of unit length, so it is rescaled.
  r.Normalise();
  return r;
}

void qlInternal_InterpolateTransformFast(mlTransform& out, float t, const mlTransform& from, const mlTransform& to) {
  const mlQuaternion rotation = qlQuaternionInterpolateFast(t, from.GetRotation(), to.GetRotation());
  const mlVector3D translation = from.GetTranslation() * (1.0f - t) + to.GetTranslation() * t;
  const float scale = from.GetScale() + t * (to.GetScale() - from.GetScale());
  out = mlTransform(rotation, translation, scale);
}

// The weights sum to 1: s = 0.5 gives -0.125, 0.75 and 0.375.
mlVector4D VectorInterpolateQuadratic(float s, const mlVector4D& a, const mlVector4D& b, const mlVector4D& c) {
  // b + s (c - a) / 2 + s^2 ((a + c) / 2 - b), in the form that gives a, b
  // and c exactly at s = -1, 0 and 1.
  return a * (s * (s - 1.0f) * 0.5f) + b * (1.0f - s * s) + c * (s * (s + 1.0f) * 0.5f);
}

mlVector4D ConvertQuaternionToVector(const mlQuaternion& q) { return mlVector4D(q.x, q.y, q.z, q.w); }
mlQuaternion ConvertVectorToQuaternion(const mlVector4D& v) { return mlQuaternion(v.w, v.x, v.y, v.z); }

// t runs from 0 to 2 and reaches q0, q1 and q2 at 0, 1 and 2, so a blend between the last two
// starts at 1.
mlQuaternion mlQuaternionInterpolateQuadraticFast(float t, const mlQuaternion& q0, const mlQuaternion& q1,
                                                  const mlQuaternion& q2) {
  mlVector4D a = ConvertQuaternionToVector(q0);
  const mlVector4D b = ConvertQuaternionToVector(q1);
  mlVector4D c = ConvertQuaternionToVector(q2);
  // Both outer keys are brought to the middle key's side, since opposite signs of one rotation
  // would cancel in the weighted sum.
  if (b * a < 0.0f) a = -a;
  if (b * c < 0.0f) c = -c;
  mlVector4D r = VectorInterpolateQuadratic(t - 1.0f, a, b, c);
  const float length = r.Magnitude();
  // A zero sum has no direction to normalise, so the identity rotation stands in and the division
  // by zero is avoided.
  if (length == 0.0f)
    r = mlVector4D(0.0f, 0.0f, 0.0f, 1.0f);
  else
    r *= 1.0f / length;
  return ConvertVectorToQuaternion(r);
}

// Takes out the current object transform c and puts in the interpolated d, between camera a and
// the inverse of camera b. When a equals b and c equals d the chain cancels to identity, and both
// images show the same view.
mlTransform CombineDualFieldTransforms(const mlTransform& a, const mlTransform& b, const mlTransform& c,
                                       const mlTransform& d) {
  mlTransform r = a;
  r.TransformSelf(Inverse(c));
  r.TransformSelf(d);
  r.TransformSelf(Inverse(b));
  return r;
}

int qlInternal_GetCurrentMotionContextIndex() {
  const qlSceneDisplay* display = g_currentSceneDisplay;
  if (!display) return 0;
  const int context = display->GetMotionContext();
  // Values other than 1 fold to 0, so the result can index a pair of contexts.
  return context == 1 ? 1 : 0;
}

// ---------------------------------------------------------------- camera

qlCameraMotionInterpolator::qlCameraMotionInterpolator() : m_camera(nullptr) {}

void qlCameraMotionInterpolator::SetCamera(qlCamera* camera) {
  // Setting the same camera again keeps its history.
  const bool changed = camera != m_camera;
  m_camera = camera;
  if (changed) ApplyCameraChange();
}

void qlCameraMotionInterpolator::ApplyCameraChange() {
  // Every context is marked as cut, but history is seeded for the current one alone; the others
  // draw unblended at their next render because of the mark.
  for (Context& c : m_context) c.cameraChanged = true;
  if (!m_camera || !m_camera->GetParent()) return;
  Context& c = m_context[qlInternal_GetCurrentMotionContextIndex()];
  mlTransform world;
  qlSceneUtil::BuildLocalToWorldTransform(world, m_camera);
  c.previous = world;
  c.twoRendersAgo = world;
  c.previousFieldOfView = m_camera->GetFieldOfView();
}

void qlCameraMotionInterpolator::ApplyState(bool motion) {
  if (!m_camera) return;
  Context& c = m_context[qlInternal_GetCurrentMotionContextIndex()];
  float r = g_cameraInterpolationRatio;

  qlSceneUtil::BuildLocalToWorldTransform(c.current, m_camera);
  c.currentFieldOfView = m_camera->GetFieldOfView();
  c.interpolatedFieldOfView = c.previousFieldOfView + r * (c.currentFieldOfView - c.previousFieldOfView);

  float ratio = 1.0f;
  // The constant is pi / 360, from a full angle in degrees to half of it in radians. Going from 40
  // to 60 degrees at ratio 0.5 gives tan 30 / tan 25, about 1.24.
  if (motion && g_qlCameraMotion_enableFOVInterpolation)
    ratio = mlTanFast(c.currentFieldOfView * 0.008726646f) / mlTanFast(c.interpolatedFieldOfView * 0.008726646f);
  g_ps2CurrentTanHalfFOV_camera1camera2ratio = ratio;

  // The dot product is the cosine of half the angle between the two rotations, so a turn of more
  // than 120 degrees in one render is treated as a cut. The absolute value ignores the
  // quaternion's sign.
  if (std::fabs(mlQuaternionDotProduct(c.previous.GetRotation(), c.current.GetRotation())) < 0.5f)
    c.cameraChanged = true;
  g_qlInternal_motionInterpolationEnabledForCurrentRender = c.cameraChanged;
  if (c.cameraChanged) r = 1.0f;

  qlInternal_InterpolateTransformFast(c.interpolated, r, c.previous, c.current);
  // Right after a cut, twoRendersAgo still belongs to the old view and would bend the curve, so
  // that render keeps the linear rotation. Translation and scale are linear in either case.
  if (g_enableQuadraticCameraInterpolation && !c.previousCameraChanged)
    c.interpolated.SetRotation(mlQuaternionInterpolateQuadraticFast(1.0f + r, c.twoRendersAgo.GetRotation(),
                                                                    c.previous.GetRotation(),
                                                                    c.current.GetRotation()));

  // The flag is saved before it is cleared, because ReapplyCameraMotionInterpolator reads it from
  // here. Likewise previous must move to twoRendersAgo before current overwrites it.
  c.previousCameraChanged = c.cameraChanged;
  c.cameraChanged = false;
  c.twoRendersAgo = c.previous;
  c.previous = c.current;
  c.previousFieldOfView = c.currentFieldOfView;
}

void ApplyCameraMotionInterpolator(qlCameraMotionInterpolator* interpolator, bool motion) {
  g_lastCameraMotionInterpolator = interpolator;
  if (!interpolator) return;
  // This advances the history, so a second call in the same render would blend from the current
  // pose to itself; ReapplyCameraMotionInterpolator publishes the result again without advancing.
  interpolator->ApplyState(motion);
  ReapplyCameraMotionInterpolator(interpolator);
}

void ReapplyCameraMotionInterpolator(qlCameraMotionInterpolator* interpolator) {
  g_lastCameraMotionInterpolator = interpolator;
  if (!interpolator) return;
  const qlCameraMotionInterpolator::Context& c = interpolator->GetContext(qlInternal_GetCurrentMotionContextIndex());
  g_qlInternal_motionInterpolationEnabledForCurrentRender = c.previousCameraChanged;  // this render's cut
  // Identity for both object transforms leaves the camera's movement alone.
  qlSceneNodeMotionInterpolator::ApplyDualFieldTransform(
      CombineDualFieldTransforms(c.current, c.interpolated, mlTransformIdentity, mlTransformIdentity));
}

// ---------------------------------------------------------------- nodes

qlSceneNodeMotionInterpolator::qlSceneNodeMotionInterpolator(qlSceneNode* target)
    : m_target(target), m_transformSource(nullptr) {
  if (!target) return;
  while (qlSceneNode* child = target->GetFirstChild()) child->SetParent(this, c_qlSceneNodeInsertTail);
  // The node goes in after the loop has emptied the target; inserted earlier, it would meet itself
  // as a child. The target's former children now hang below this node, in their old order.
  SetParent(target, c_qlSceneNodeInsertHead);
  SetName(zorFormatString("qlSceneNodeMotionInterpolator(%s)", target->GetName()).c_str());
}

void qlSceneNodeMotionInterpolator::ApplyDualFieldTransform(const mlTransform& camera1ToCamera2) {
  mlMatrix3x4 inverseL;
  mlMatrixInvert(inverseL, g_cameraLocalToCameraSpace);
  mlMatrix3x4 m;
  // The transform is wrapped between the inverse of g_cameraLocalToCameraSpace and the matrix
  // itself, so it acts in camera space. The unwrapped form is what g_currentCamera1ToCamera2
  // keeps.
  mlMatrixMultiply(m, camera1ToCamera2.GetMatrix(), inverseL);
  mlMatrixMultiply(m, g_cameraLocalToCameraSpace, m);
  if (qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance)
    d->SetTransform(qlRenderTransformState(c_cameraTransformState), mlMatrix4x4(m));
  g_currentCamera1ToCamera2 = camera1ToCamera2;
}

void qlSceneNodeMotionInterpolator::PreRenderTree() {
  qlCameraMotionInterpolator* camera = g_lastCameraMotionInterpolator;
  if (!camera || !m_target) return;
  const int k = qlInternal_GetCurrentMotionContextIndex();
  Context& c = m_context[k];

  if (m_transformSource)
    c.current = m_transformSource->GetLocalToParentTransform();
  else
    qlSceneUtil::BuildLocalToWorldTransform(c.current, m_target);

  float r = g_qlInternal_motionInterpolationEnabledForCurrentRender ? 1.0f : g_cameraInterpolationRatio;
  c.frame = g_currentSceneDisplay ? g_currentSceneDisplay->GetCurrentFrame() : 0;
  // History counts only if it is from the frame just before: at frame 12, a previousFrame of 11
  // blends, while 10 shows the current pose.
  if (c.previousFrame != c.frame - 1) r = 1.0f;

  c.interpolated.Interpolate(r, c.previous, c.current);
  c.interpolated.SetRotation(qlQuaternionInterpolateFast(r, c.previous.GetRotation(), c.current.GetRotation()));

  const qlCameraMotionInterpolator::Context& cam = camera->GetContext(k);
  c.combined = CombineDualFieldTransforms(cam.current, cam.interpolated, c.current, c.interpolated);

  // Saved so that PostRenderTree can restore what an enclosing node or the camera had set.
  c.savedCamera1ToCamera2 = g_currentCamera1ToCamera2;
  c.savedTransform11 = mlMatrix4x4Identity;
  if (qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance)
    d->GetTransform(qlRenderTransformState(c_cameraTransformState), &c.savedTransform11);
  ApplyDualFieldTransform(c.combined);
}

void qlSceneNodeMotionInterpolator::PostRenderTree() {
  // The same test as in PreRenderTree, so nothing is restored that wasn't saved. The motion
  // context must also be unchanged between the two calls.
  if (!g_lastCameraMotionInterpolator || !m_target) return;
  Context& c = m_context[qlInternal_GetCurrentMotionContextIndex()];
  g_currentCamera1ToCamera2 = c.savedCamera1ToCamera2;
  if (qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance)
    d->SetTransform(qlRenderTransformState(c_cameraTransformState), c.savedTransform11);
  // History moves on after the subtree is drawn, ready for the next frame's blend.
  c.previous = c.current;
  c.previousFrame = c.frame;
}

// ---------------------------------------------------------------- dual fields

void SetDualFieldShaderEnabled(bool on) {
  g_qlInternal_dualFieldRenderingEnabled = on;
  // Without a shader group, just the two flags change.
  if (qlShaderGroup* group = g_shaderGroupForDualTransform) {
    group->SetVertexFormatShaderBlock(7, on ? g_shadersForTrackDualPCT : g_shadersForTrackPCT);
    group->SetVertexFormatShaderBlock(6, on ? g_shadersForTrackDualPNT : g_shadersForTrackPNT);
  }
  g_ps2Internal_disableDisplayBlending = on;
}

void SetDualTransformRenderMode(bool dual, bool scanMask, bool firstImage, bool secondImage) {
  if (!dual) {
    // Of the two values, the first closes the scissor to the single pixel at the origin and the
    // second is the current scissor, so one image is drawn. A zero SCANMSK masks no lines.
    SetDualTranformRegisters(0, c_motionSCISSOR_1, 0, qlRenderDevice_PlayStation2::GetGSRegister(c_motionSCISSOR_1));
    SetDualTranformRegisters(1, c_gsSCANMSK, 0, 0);
    return;
  }
  qlDeviceRect rect(0.0f, 0.0f, 512.0f, static_cast<float>(g_qlBetwixtFieldHeight));
  const qlSceneDisplay* display = g_currentSceneDisplay;
  if (g_qlDebug_useViewportScissoringForDualTransformRendering && display && display->GetViewport())
    rect = display->GetViewport()->GetScreenRect();
  const int x0 = static_cast<int>(rect.x0), y0 = static_cast<int>(rect.y0);
  const int x1 = static_cast<int>(rect.x1), y1 = static_cast<int>(rect.y1);
  const int offset = g_qlBetwixtFieldOffset;
  // The second image uses the same rectangle moved down by the offset: rows 0 to 447 become 448 to
  // 895.
  SetDualTranformRegisters(0, c_motionSCISSOR_1, PackScissor(x0, y0, x1, y1),
                           PackScissor(x0, y0 + offset, x1, y1 + offset));

  const uint64_t xy = qlRenderDevice_PlayStation2::GetGSRegister(c_gsXYOFFSET_1);
  // The Y offset sits in bits 32 to 47 in sixteenths of a line. Lowering it moves the drawing
  // down: an offset of 448 subtracts 7176, which is 448 lines and a half.
  const uint64_t y = (((xy >> 32) & 0xFFFFu) - uint64_t(8 + 16 * offset)) & 0xFFFFu;
  SetDualTranformRegisters(1, c_gsXYOFFSET_1, xy, (xy & ~(uint64_t(0xFFFF) << 32)) | y << 32);
}
