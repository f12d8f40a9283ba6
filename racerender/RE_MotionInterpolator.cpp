/*
 * Makes a car move smoothly between the two fields of a frame. Cull takes the car's present
 * placement, blends it with the one kept from the frame before, joins that with the camera's own
 * motion and leaves the result in the motion context's camera1ToCamera2. The same matrix is set
 * round the subtree's cull and again, by PreRenderTree and PostRenderTree, round its drawing. The
 * render pair acts only if Cull stamped the context with the current frame, so an unfrozen Cull
 * has to come first in each frame.
 */
#include "racerender/RE_MotionInterpolator.h"

#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "racerender/RE_DisplayListManager.h"

namespace {
constexpr int c_reMIDualFieldTransform = 11;  // device transform: camera 1 to camera 2
}

reSceneNodeMotionInterpolator::reSceneNodeMotionInterpolator() : reSceneNodeMotionInterpolator(nullptr) {}

reSceneNodeMotionInterpolator::reSceneNodeMotionInterpolator(qlSceneNode* target)
    : m_enabled(true), m_transformNode(nullptr) {
  SetName(zorFormatString("reSceneNodeMotionInterpolator(%s)", target ? target->GetName() : "").c_str());
  // The loop asks for the first child again each time because SetParent takes it away from the
  // target; adding at the tail keeps their order. The interpolator joins the target only
  // afterwards, or it would find itself among the children to move.
  if (target) {
    while (qlSceneNode* child = target->GetFirstChild()) child->SetParent(this, c_qlSceneNodeInsertTail);
    SetParent(target, c_qlSceneNodeInsertHead);
  }
  Reset();
}

// With previousFrame at c_noFrame the next cull sees a gap, and with frame at c_noFrame the render
// pair stays idle until then.
void reSceneNodeMotionInterpolator::Reset() {
  for (Context& c : m_contexts) {
    c.camera1ToCamera2 = mlMatrix4x4Identity;
    c.savedTransform11 = mlMatrix4x4Identity;
    c.previous = mlTransformIdentity;
    c.interpolated = mlTransformIdentity;
    c.frame = c_noFrame;
    c.previousFrame = c_noFrame;
  }
}

// A missing display or an index outside the array falls back to context 0, so the result can index
// m_contexts directly.
int reSceneNodeMotionInterpolator::ContextIndex() {
  const qlSceneDisplay* display = qlGetSceneDisplay();
  const int k = display ? display->GetMotionContext() : 0;
  return (k < 0 || k >= c_contextCount) ? 0 : k;
}

bool reSceneNodeMotionInterpolator::CulledThisFrame(const Context& c) const {
  const qlSceneDisplay* display = qlGetSceneDisplay();
  return display && c.frame == display->GetCurrentFrame();
}

void reSceneNodeMotionInterpolator::Cull() {
  if (!m_enabled) {
    qlSceneStateSwitcher::Cull();
    return;
  }
  Context& c = m_contexts[ContextIndex()];
  qlCameraMotionInterpolator* camera = g_lastCameraMotionInterpolator;
  // Without a camera there is no motion to combine. The frame stamps stay as they were, so the
  // first cull with a camera in a later frame finds a gap.
  if (!camera) {
    c.camera1ToCamera2 = mlMatrix4x4Identity;
    c.previous = mlTransformIdentity;
    qlSceneNode::Cull();
    return;
  }
  mlTransform current = mlTransformIdentity;
  if (m_transformNode)
    current = m_transformNode->GetLocalToParentTransform();
  else
    qlSceneUtil::BuildLocalToWorldTransform(current, this);

  // While frozen, the stored matrix is used again and neither the history nor the frame stamp
  // moves on.
  const bool frozen = qlSceneNodeMotionInterpolator::s_freezeInterpolation;
  int recorded = c.frame;
  if (!frozen) {
    // The ratio is kept only for a step of exactly one frame: last culled in 41 and now in 42
    // interpolates, 40 to 42 does not.
    float r = g_qlInternal_motionInterpolationEnabledForCurrentRender ? 1.0f : g_cameraInterpolationRatio;
    const qlSceneDisplay* display = qlGetSceneDisplay();
    recorded = display ? display->GetCurrentFrame() : 0;
    c.frame = recorded;
    // A gap (a reset, or a frame without this car) shows the car where it is.
    if (c.previousFrame == c_noFrame || c.previousFrame != recorded - 1) r = 1.0f;
    qlInternal_InterpolateTransformFast(c.interpolated, r, c.previous, current);
    // Camera and car are read from the same context index, so both histories belong to the same
    // view.
    const qlCameraMotionInterpolator::Context& cam = camera->GetContext(ContextIndex());
    const mlTransform combined = CombineDualFieldTransforms(cam.current, cam.interpolated, current, c.interpolated);
    mlMatrix3x4 inverseK;
    mlMatrixInvert(inverseK, g_cameraLocalToCameraSpace);
    // K^-1 first, then the combined motion, then K (row vectors).
    mlMatrix3x4 inner, m;
    mlMatrixMultiply(inner, combined.GetMatrix(), inverseK);
    mlMatrixMultiply(m, g_cameraLocalToCameraSpace, inner);
    c.camera1ToCamera2 = mlMatrix4x4(m);
  }

  // Both receivers need the matrix before the subtree is culled below.
  if (reDisplayListManager* manager = reDisplayListManager::s_instance)
    manager->SetCamera1ToCamera2(c.camera1ToCamera2);
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  mlMatrix4x4 saved = mlMatrix4x4Identity;
  if (device) {
    device->GetTransform(qlRenderTransformState(c_reMIDualFieldTransform), &saved);
    device->SetTransform(qlRenderTransformState(c_reMIDualFieldTransform), c.camera1ToCamera2);
  }
  qlSceneStateSwitcher::Cull();
  // Put back so that nodes culled after this car do not inherit its matrix.
  if (device) device->SetTransform(qlRenderTransformState(c_reMIDualFieldTransform), saved);

  // The history moves on last, since the blend above still needed the old placement.
  if (!frozen) {
    c.previous = current;
    c.previousFrame = recorded;
  }
}

void reSceneNodeMotionInterpolator::PreRenderTree() {
  if (!m_enabled) return;
  Context& c = m_contexts[ContextIndex()];
  if (!CulledThisFrame(c)) return;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    device->GetTransform(qlRenderTransformState(c_reMIDualFieldTransform), &c.savedTransform11);
    device->SetTransform(qlRenderTransformState(c_reMIDualFieldTransform), c.camera1ToCamera2);
  }
}

// Repeats PreRenderTree's tests so that a restore happens only where a save was made; the enabled
// flag and the motion context must not change between the two.
void reSceneNodeMotionInterpolator::PostRenderTree() {
  if (!m_enabled) return;
  Context& c = m_contexts[ContextIndex()];
  if (!CulledThisFrame(c)) return;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    device->SetTransform(qlRenderTransformState(c_reMIDualFieldTransform), c.savedTransform11);
}
