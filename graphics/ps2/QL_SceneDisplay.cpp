/*
 * Renders one scene through one camera into one viewport: it culls the scene into display lists,
 * then draws the lists in a fixed order between an optional clear and an optional border. Render
 * drives the whole sequence and must cull before it draws. Renders can nest, so the outer display
 * saves its lens values first and puts its scene, transforms, viewport and motion state back once
 * the inner one is done. Cull publishes the camera matrix and lens values in globals, which
 * therefore describe the display culled last until an outer one restores its lens values. Displays
 * start out sharing one default list, created with the first display and deleted with the last.
 */
#include "graphics/ps2/QL_SceneDisplay.h"

#include <new>

#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_DisplayListPerNode.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_Viewport.h"

// Set for the duration of a render. A nested render puts the outer display back, and the outermost
// leaves null.
qlSceneDisplay* g_currentSceneDisplay = nullptr;
// Bit i lets list i be drawn. Culling still fills a list whose bit is clear.
uint32_t g_qlDisplayListRenderMask = 0xFFFFFFFFu;
// Both factors multiply the camera's own clip range in Cull, so they affect every display from its
// next cull on.
float g_nearClipScale = 1.0f;
float g_farClipScale = 1.0f;
mlMatrix3x4 g_worldToCameraSpace = mlMatrix3x4Identity;
mlMatrix3x4 g_cameraLocalToCameraSpace = mlMatrix3x4Identity;
float g_ps2CurrentFieldOfView = 0.0f;
// Read when the first display is created. A change while displays exist takes effect only after
// the last one is gone and another is made.
int g_defaultDisplayListSize = 5000;
bool qlSceneDisplay::s_isAnyInstanceRendering = false;

namespace {

int s_instanceCount = 0;
qlDisplayListPerNode* s_defaultDisplayList = nullptr;

// The lists render in this order: list 1 (the sky and backgrounds) first.
const int c_renderOrder[qlSceneDisplay::c_displayListCount] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Packs as ARGB and truncates, so r 1, g 0.5, b 0, a 1 gives 0xFFFF7F00. Components are expected
// in 0..1: there is no clamp, and 1.1 would become 280 and wrap to 24.
uint32_t PackColour(const qlColor& c) {
  auto byte = [](float v) { return uint32_t(int(v * 255.0f)) & 0xFFu; };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// The lens globals that culling another display overwrites, kept so that an interrupted render can
// go on with its own.
struct LensState {
  float tanHalfFov, fieldOfView, nearClip, farClip, aspectRatio;
};

// Does nothing without a device, so callers need no check of their own.
void SetDeviceTransform(int state, const mlMatrix4x4& m) {
  if (qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance) d->SetTransform(qlRenderTransformState(state), m);
}

// The scene's light on the device: ambient = colour x factor 1 (render
// state 9), factors as render values 5 and 6, light 0 of type 2.
void ApplySceneLighting(const qlSceneLighting& lighting) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  mlVector3D direction;
  qlColor colour;
  float factor1 = 0.0f, factor2 = 0.0f;
  lighting.GetLightState(direction, colour, factor1, factor2);
  // Alpha is scaled by the factor along with the colour channels.
  const qlColor ambient(colour.r * factor1, colour.g * factor1, colour.b * factor1, colour.a * factor1);
  device->SetRenderState(qlRenderState(9), int(PackColour(ambient)));
  device->SetRenderValue(qlRenderValue(5), factor1);
  device->SetRenderValue(qlRenderValue(6), factor2);
  qlDeviceLight light;
  light.type = 2;
  light.direction = direction;
  light.colour = colour;
  device->SetLight(0, light);
  device->SetLightEnabled(0, true);
}

// Its single static instance is constructed during static initialisation, so the lighting hook is
// installed without any explicit call.
struct InstallSceneLighting {
  InstallSceneLighting() { qlSceneEnvironment::s_applyLighting = &ApplySceneLighting; }
} s_installSceneLighting;

}  // namespace

struct qlSceneDisplay::InternalData {
  qlViewport* viewport = nullptr;
  qlCamera* camera = nullptr;
  qlScene* scene = nullptr;
  // Owned by the display and freed in its destructor. The viewport, camera, scene, root node and
  // lists are borrowed and must outlive their use here.
  qlCameraMotionInterpolator* interpolator = new qlCameraMotionInterpolator;
  float depthNear = 0.0f, depthFar = 1.0f;
  int depthLayer = 0;
  qlColor background = qlColor(0.0f, 0.0f, 0.0f, 0.0f);
  qlColor frameColour = qlColor(0.0f, 0.0f, 0.0f, 1.0f);
  int frameWidth = 0;
  float axisScale[3] = {1.0f, 1.0f, 1.0f};
  // SetAttributeMask keeps the value's bits within the mask: a bit outside the mask is not tested
  // and stays 0 in the value.
  uint32_t attributeMask = 0;
  uint32_t attributeValue = 0;
  bool rendering = false;
  int frameCounter = 0;
  qlSceneNode* rootNode = nullptr;
  bool clearBefore = true;
  bool clearDepthBefore = true;
  bool clearDepthAfter = false;
  qlDisplayList* lists[c_displayListCount] = {};
  // Index of the list being drawn; EndRenders sets it back to -1.
  int currentList = -1;
  mlMatrix4x4 projection = mlMatrix4x4Identity;
  mlMatrix4x4 worldToCamera = mlMatrix4x4Identity;
  LensState savedLens = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // Both are fetched after each cull and used until the render ends. The fog pointer points into
  // the environment, so it is null whenever the environment is.
  qlSceneEnvironment* environment = nullptr;
  qlSceneFog* fog = nullptr;
  // -1 means no motion context; any other value turns on the motion path of the dual-transform
  // mode.
  int motionContext = -1;
  // Starts at -1 because the frame counter starts at 0, so a drop in the very first frame is still
  // reported.
  int droppedReportedFrame = -1;
};

qlSceneDisplay* qlGetSceneDisplay() { return g_currentSceneDisplay; }
qlSceneDisplay* qlGetSceneDisplayPtr() { return g_currentSceneDisplay; }

qlSceneDisplay::qlSceneDisplay() : m_data(nullptr) {
  // The count is tested before it goes up, so the first display creates the shared list and later
  // ones reuse it as their list 0.
  if (s_instanceCount++ == 0) s_defaultDisplayList = new qlDisplayListPerNode(g_defaultDisplayListSize);
  m_data = new InternalData;
  m_data->lists[0] = s_defaultDisplayList;
  // Set in both mask and value, so by default the visible-tree attribute is tested and has to be
  // set.
  m_data->attributeMask |= qlSceneNodeAttribute_VisibleTree;
  m_data->attributeValue |= qlSceneNodeAttribute_VisibleTree;
}

qlSceneDisplay::~qlSceneDisplay() {
  // InternalData has no destructor that would free the interpolator, so it goes first. Lists given
  // through SetDisplayList are left to their owners.
  delete m_data->interpolator;
  delete m_data;
  m_data = nullptr;
  if (--s_instanceCount == 0) {
    delete s_defaultDisplayList;
    s_defaultDisplayList = nullptr;
  }
}

qlDisplayList* qlSceneDisplay::GetDefaultDisplayList() { return s_defaultDisplayList; }

// ---------------------------------------------------------------- accessors

void qlSceneDisplay::SetViewport(qlViewport* viewport) { m_data->viewport = viewport; }
qlViewport* qlSceneDisplay::GetViewport() const { return m_data->viewport; }
qlCamera* qlSceneDisplay::GetCamera() const { return m_data->camera; }
qlScene* qlSceneDisplay::GetScene() const { return m_data->scene; }

// A camera that belongs to no scene is treated as no camera, which makes RenderCull refuse to
// draw. Passing null keeps the last scene pointer and has the interpolator apply the change at
// once.
void qlSceneDisplay::SetCamera(qlCamera* camera) {
  m_data->camera = camera;
  if (camera) {
    m_data->scene = camera->GetScene();
    if (!m_data->scene) m_data->camera = nullptr;
    m_data->interpolator->SetCamera(m_data->camera);
  } else {
    m_data->interpolator->SetCamera(nullptr);
    m_data->interpolator->ApplyCameraChange();
  }
}

// An index outside the table is ignored. Null is allowed and empties the slot, which culling and
// rendering then skip.
void qlSceneDisplay::SetDisplayList(int index, qlDisplayList* list) {
  if (index >= 0 && index < c_displayListCount) m_data->lists[index] = list;
}

qlDisplayList* qlSceneDisplay::GetDisplayList(int index) const {
  return index >= 0 && index < c_displayListCount ? m_data->lists[index] : nullptr;
}

void qlSceneDisplay::SetSceneRootNode(qlSceneNode* node) { m_data->rootNode = node; }
void qlSceneDisplay::SetDepthLayer(int layer) { m_data->depthLayer = layer; }
void qlSceneDisplay::SetDepthBufferRange(float nearDepth, float farDepth) {
  m_data->depthNear = nearDepth;
  m_data->depthFar = farDepth;
}
void qlSceneDisplay::GetDepthBufferRange(float& nearDepth, float& farDepth) const {
  nearDepth = m_data->depthNear;
  farDepth = m_data->depthFar;
}
void qlSceneDisplay::SetBackgroundColor(const qlColor& colour) { m_data->background = colour; }
void qlSceneDisplay::SetFrame(const qlColor& colour, int width) {
  m_data->frameColour = colour;
  m_data->frameWidth = width;
}
int qlSceneDisplay::GetCurrentFrame() const { return m_data->frameCounter; }
int qlSceneDisplay::GetMotionContext() const { return m_data->motionContext; }
void qlSceneDisplay::SetMotionContext(int context) { m_data->motionContext = context; }
int qlSceneDisplay::GetCurrentDisplayListIndex() const { return m_data->currentList; }
bool qlSceneDisplay::IsRendering() const { return m_data->rendering; }

// The depth flag for before the render counts only together with clearBefore, because BeginRenders
// clears nothing without it.
void qlSceneDisplay::SetClearMode(bool clearBefore, bool clearDepthBefore, bool clearDepthAfter) {
  m_data->clearBefore = clearBefore;
  m_data->clearDepthBefore = clearDepthBefore;
  m_data->clearDepthAfter = clearDepthAfter;
}

// Also turns the colour clear on, undoing an earlier SetClearMode that had switched it off.
void qlSceneDisplay::SetDepthClearMode(bool clearDepthBefore, bool clearDepthAfter) {
  SetClearMode(true, clearDepthBefore, clearDepthAfter);
}

// For a bit of 4, Set gives mask 4 and value 4, Clear gives mask 4 and value 0, and NotTested
// takes the bit out of both. Other bits keep their setting, and an unknown mode changes nothing.
void qlSceneDisplay::SetAttributeMask(uint32_t bits, AttributeMask mode) {
  switch (mode) {
    case AttributeMask_Set:
      m_data->attributeMask |= bits;
      m_data->attributeValue |= bits;
      break;
    case AttributeMask_Clear:
      m_data->attributeMask |= bits;
      m_data->attributeValue &= ~bits;
      break;
    case AttributeMask_NotTested:
      m_data->attributeMask &= ~bits;
      m_data->attributeValue &= ~bits;
      break;
    default:
      break;
  }
}

uint32_t qlSceneDisplay::GetAttributeMask() const { return m_data->attributeMask; }
uint32_t qlSceneDisplay::GetAttributeValue() const { return m_data->attributeValue; }

// Takes effect at the next cull, where the scales become part of the world-to-camera matrix.
void qlSceneDisplay::SetCameraSpaceAxisScales(float x, float y, float z) {
  m_data->axisScale[0] = x;
  m_data->axisScale[1] = y;
  m_data->axisScale[2] = z;
}

qlCameraMotionInterpolator* qlSceneDisplay::GetCameraMotionInterpolator() const { return m_data->interpolator; }
const mlMatrix4x4& qlSceneDisplay::GetProjectionMatrix() const { return m_data->projection; }
const mlMatrix4x4& qlSceneDisplay::GetWorldToCameraMatrix() const { return m_data->worldToCamera; }

// ---------------------------------------------------------------- render

void qlSceneDisplay::Render() {
  m_data->rendering = true;
  qlSceneDisplay* previous = g_currentSceneDisplay;
  // Must come before anything here touches the lens globals: Cull overwrites them, and the outer
  // display needs its own values back afterwards.
  if (previous) previous->SaveLensState();

  const bool wasAnyRendering = s_isAnyInstanceRendering;
  g_currentSceneDisplay = this;
  s_isAnyInstanceRendering = true;

  SetDeviceViewport();
  // ApplyDualFieldState resets this ratio to 1, so the outer render's value is held here and put
  // back at the end.
  const float savedRatio = g_ps2CurrentTanHalfFOV_camera1camera2ratio;
  ApplyDualFieldState();

  // When culling is refused nothing is drawn, but the state changed above is still put back below.
  if (RenderCull()) {
    qlPerformanceManager::s_profiler.SwitchToTask(1);
    BeginRenders();
    if (m_data->environment) m_data->environment->ApplyRenderState();
    for (int i = 0; i < c_displayListCount; ++i) RenderList(c_renderOrder[i]);
    EndRenders();
  }

  // Turns the motion mode off first; for a nested render, RestoreContext then sets the mode the
  // outer display needs, so this may not come after it.
  SetDualTransformRenderMode(false, false, true, true);
  g_ps2CurrentTanHalfFOV_camera1camera2ratio = savedRatio;

  // The outermost render leaves no current scene or display behind. A nested one hands both back
  // to the display it interrupted.
  if (!previous) {
    qlInternal_SetCurrentScene(nullptr);
    g_currentSceneDisplay = nullptr;
  } else {
    previous->RestoreContext();
  }
  m_data->rendering = false;
  // Restored and not simply cleared, since an outer display may still be rendering.
  s_isAnyInstanceRendering = wasAnyRendering;
}

// The dual-transform registers, the track shaders and, with dual fields on,
// this render's camera motion.
void qlSceneDisplay::ApplyDualFieldState() {
  const bool motion = m_data->motionContext != -1;
  SetDualTransformRenderMode(motion, false, true, true);
  SetDualFieldShaderEnabled(g_qlInternal_requestDualFieldRendering);
  // The ratio starts from 1 for each render, and the interpolator is applied after that. Reversing
  // the two would lose whatever the interpolator sets.
  g_ps2CurrentTanHalfFOV_camera1camera2ratio = 1.0f;
  if (g_qlInternal_dualFieldRenderingEnabled) ApplyCameraMotionInterpolator(m_data->interpolator, motion);
}

bool qlSceneDisplay::RenderCull() {
  // These tests come before any list is cleared, so a refused render leaves the lists' contents
  // alone.
  if (!m_data->camera || !m_data->viewport) return false;
  if (!qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_SceneDisplayRender]) return false;
  qlInternal_SetCurrentScene(m_data->scene);
  g_currentSceneDisplay = this;
  // Lists are emptied before the traversal refills them; otherwise the nodes of the previous
  // render would be drawn again.
  for (int i = 0; i < c_displayListCount; ++i)
    if (m_data->lists[i]) m_data->lists[i]->Clear();
  Cull();
  ReportDroppedEntries();
  m_data->environment = m_data->scene ? m_data->scene->GetEnvironment() : nullptr;
  m_data->fog = m_data->environment ? &m_data->environment->GetFog() : nullptr;
  return true;
}

// One warning per display and frame when a full list dropped entries.
void qlSceneDisplay::ReportDroppedEntries() {
  int dropped = 0;
  for (int i = 0; i < c_displayListCount; ++i) {
    // Lists of another type do not count, and an empty slot is skipped as well because
    // dynamic_cast of null gives null.
    if (qlDisplayListPerNode* list = dynamic_cast<qlDisplayListPerNode*>(m_data->lists[i]))
      dropped += list->GetDroppedCount();
  }
  if (dropped > 0 && m_data->droppedReportedFrame != m_data->frameCounter) {
    m_data->droppedReportedFrame = m_data->frameCounter;
    zorTraceOutput("qlSceneDisplay::Cull() -- display lists full: %d nodes not drawn\n", dropped);
  }
}

void qlSceneDisplay::Cull() {
  // The profiler counts task 0 while culling and changes to task 2 on the way out, also when there
  // was nothing to cull.
  qlPerformanceManager::s_profiler.SwitchToTask(0);
  InternalData& d = *m_data;
  if (d.scene && d.camera && d.viewport) {
    mlTransform cameraToWorld;
    qlSceneUtil::BuildLocalToWorldTransform(cameraToWorld, d.camera);
    mlTransform worldToCameraLocal = cameraToWorld;
    worldToCameraLocal.Invert();

    // Turns the camera's local axes into those the projection expects: local x becomes depth,
    // local y becomes minus x and local z becomes y. With scales of 1 the local point (10, 2, 3)
    // ends up at (-2, 3, 10).
    g_cameraLocalToCameraSpace = mlMatrix3x4(mlVector3D(0.0f, 0.0f, d.axisScale[2]),
                                             mlVector3D(-d.axisScale[0], 0.0f, 0.0f),
                                             mlVector3D(0.0f, d.axisScale[1], 0.0f), mlVector3D(0.0f, 0.0f, 0.0f));
    // World to camera-local is applied first, the axis change second; the matrix order matters.
    mlMatrixMultiply(g_worldToCameraSpace, g_cameraLocalToCameraSpace, worldToCameraLocal.GetMatrix());

    const qlDeviceRect rect = d.viewport->GetScreenRect();
    float pixelAspect = 1.0f;
    if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) pixelAspect = device->GetDisplayModeInfo(-1).pixelAspect;
    // Height over width, not the usual width over height: a 640x448 viewport with square pixels
    // gives 0.7. The viewport must have a width, as it is the divisor.
    const float aspect = (rect.y1 - rect.y0) / (rect.x1 - rect.x0) * pixelAspect;

    float nearClip = 0.0f, farClip = 0.0f;
    d.camera->GetClipRange(nearClip, farClip);
    nearClip *= g_nearClipScale;
    farClip *= g_farClipScale;
    // The camera's angle is in degrees and the factor is pi / 180, so 60 becomes about 1.047.
    const float fov = d.camera->GetFieldOfView() * 0.017453292f;

    d.worldToCamera = mlMatrix4x4(g_worldToCameraSpace);
    // The perspective function stores the half-angle tangent global itself. A parallel view has no
    // angle, so 90 degrees stands in and the tangent of 45, about 1, is stored here. EndRenders
    // clears g_allInView again.
    if (d.camera->GetProjectionType() != qlCamera::ProjectionType_Parallel) {
      qlMatrixUtil::SetProjectionMatrixPerspective(d.projection, nearClip, farClip, aspect, fov);
      g_ps2CurrentFieldOfView = fov;
    } else {
      qlMatrixUtil::SetProjectionMatrixParallel(d.projection, nearClip, farClip, aspect,
                                                d.camera->GetParallelFrustumWidth());
      g_ps2CurrentFieldOfView = 1.5707964f;
      g_ps2CurrentTanHalfFOV = mlTanFast(0.7853982f);
      qlCullTraversalInternal::g_allInView = 1;
    }
    // With the field of view and its tangent, these are the values SaveLensState records for an
    // outer display.
    g_ps2CurrentAspectRatio = aspect;
    g_ps2CurrentNearClip = nearClip;
    g_ps2CurrentFarClip = farClip;

    if (qlSceneEnvironment* environment = d.scene->GetEnvironment()) environment->ApplyRenderState();
    SetDeviceTransform(2, d.projection);
    SetDeviceTransform(1, d.worldToCamera);

    // The traversal record lives in the scratchpad for the cull; nested
    // displays take and return theirs in turn.
    void* memory = zorScratchPad::s_alloc ? zorScratchPad::s_alloc->Allocate(sizeof(qlSceneTraversalInfo))
                                          : ::operator new(sizeof(qlSceneTraversalInfo));
    if (!memory) zorFATAL("qlSceneDisplay::Cull() -- no scratchpad memory for the traversal\n");
    // Built in place in memory that came from an allocator, so below it is destroyed by hand and
    // its memory returned to the same source, scratchpad or heap.
    qlSceneTraversalInfo* info = new (memory) qlSceneTraversalInfo(d.lists, c_displayListCount, *d.viewport,
                                                                   d.attributeMask, d.attributeValue, *d.camera);
    // The base matrix is world to camera, so the traversal works out node positions in camera
    // space directly.
    info->PushMatrix();
    info->CurrentMatrix() = g_worldToCameraSpace;
    // An outer traversal may be under way. Its record is remembered and put back, so it can
    // continue after this one.
    qlSceneTraversalInfo* outer = qlSceneTraversalInfo::s_current_traversal_info;
    qlSceneTraversalInfo::SetTraversalInfo(*info);
    TraverseScene();
    qlSceneTraversalInfo::s_current_traversal_info = outer;
    info->~qlSceneTraversalInfo();
    if (zorScratchPad::s_alloc)
      zorScratchPad::s_alloc->Deallocate(memory);
    else
      ::operator delete(memory);
  }
  qlPerformanceManager::s_profiler.SwitchToTask(2);
}

// A root node narrows the cull to its own subtree; without one the whole scene is traversed.
void qlSceneDisplay::TraverseScene() {
  if (m_data->rootNode)
    m_data->rootNode->Cull();
  else if (m_data->scene)
    m_data->scene->Cull();
}

void qlSceneDisplay::BeginRenders() {
  SetDeviceViewport();
  if (m_data->clearBefore) ClearViewport(m_data->clearDepthBefore, false);
}

// Masked or empty lists return early, before the fog pass is opened, so BeginFogPass and
// EndFogPass stay paired. The index is stored first so that code running inside the list can ask
// which one it is in.
void qlSceneDisplay::RenderList(int index) {
  if (!(g_qlDisplayListRenderMask & (1u << index))) return;
  qlDisplayList* list = GetDisplayList(index);
  if (!list) return;
  m_data->currentList = index;
  if (m_data->fog) m_data->fog->BeginFogPass(index);
  if (m_data->motionContext != -1) SetDeviceViewport();
  list->Render();
  if (m_data->fog) m_data->fog->EndFogPass(index);
}

void qlSceneDisplay::EndRenders() {
  InternalData& d = *m_data;
  d.currentList = -1;
  if (d.frameWidth > 0 && d.viewport) {
    const qlDeviceRect r = d.viewport->GetScreenRect();
    const float w = static_cast<float>(d.frameWidth);
    const uint32_t colour = PackColour(d.frameColour);
    // The border lies inside the viewport: with width 4 on a 640-wide one, the right side covers
    // 636 to 640. The sides overlap at the corners, so a translucent frame colour is blended twice
    // there.
    const qlDeviceRect sides[4] = {
        qlDeviceRect(r.x0, r.y0, r.x1, r.y0 + w),  // top
        qlDeviceRect(r.x1 - w, r.y0, r.x1, r.y1),  // right
        qlDeviceRect(r.x0, r.y0, r.x0 + w, r.y1),  // left
        qlDeviceRect(r.x0, r.y1 - w, r.x1, r.y1),  // bottom
    };
    // Unbinds the texture so that the border is drawn in its plain colour.
    if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) device->SetTexture(0, nullptr);
    qlRenderDeviceUtility::SetTransparencyEnabled(true);
    for (const qlDeviceRect& side : sides) qlRenderDeviceUtility::RenderRect(side, colour);
  }
  if (d.clearDepthAfter) ClearViewport(true, true);
  SetDeviceTransform(0, mlMatrix4x4Identity);
  SetDeviceTransform(5, mlMatrix4x4(g_worldToCameraSpace));
  // Advances once for each render that got past culling, which is also what limits the
  // dropped-node warning to one per frame.
  ++d.frameCounter;
  qlPerformanceManager::s_profiler.SwitchToTask(2);
  qlCullTraversalInternal::g_allInView = 0;
}

void qlSceneDisplay::SetDeviceViewport() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !m_data->viewport) return;
  const qlDeviceRect r = m_data->viewport->GetScreenRect();
  qlDeviceViewport v;
  v.x = static_cast<int>(r.x0);
  v.y = static_cast<int>(r.y0);
  // Each edge is truncated before subtracting, so viewports that share an edge meet without a gap.
  // From 10.6 to 20.4 this gives x 10 and width 10, where truncating the difference of 9.8 would
  // give 9.
  v.width = static_cast<int>(r.x1) - static_cast<int>(r.x0);
  v.height = static_cast<int>(r.y1) - static_cast<int>(r.y0);
  v.colour = PackColour(m_data->background);
  v.depthLayer = m_data->depthLayer;
  v.minimumDepth = 0.0f;
  v.maximumDepth = 1.0f;
  device->SetViewport(v);
}

void qlSceneDisplay::ClearViewport(bool clearDepth, bool depthOnly) {
  SetDeviceViewport();
  uint32_t flags = 0, colour = 0;
  float depth = 0.0f;
  // Flag 1 clears colour and flag 2 depth. The depth-only form, used after the render, clears to 0
  // and the normal form to 1. Depth-only without clearDepth leaves the flags at 0, so nothing is
  // cleared.
  if (depthOnly) {
    if (clearDepth) flags = 2;
  } else {
    flags = 1 | (clearDepth ? 2u : 0u);
    colour = PackColour(m_data->background);
    depth = 1.0f;
  }
  if (flags)
    if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) device->ClearViewport(flags, colour, depth, 0);
}

void qlSceneDisplay::SaveLensState() {
  // The values are listed in the order of LensState's fields; a change there has to be made here
  // too.
  m_data->savedLens = {g_ps2CurrentTanHalfFOV, g_ps2CurrentFieldOfView, g_ps2CurrentNearClip, g_ps2CurrentFarClip,
                       g_ps2CurrentAspectRatio};
}

// Called on the outer display when a nested render ends. The projection and camera matrices come
// from this display's own copies, since the nested cull has loaded others into the device.
void qlSceneDisplay::RestoreContext() {
  qlPerformanceManager::s_profiler.SwitchToTask(1);
  qlInternal_SetCurrentScene(m_data->scene);
  g_currentSceneDisplay = this;
  const LensState& l = m_data->savedLens;
  // Written straight back and not recomputed: that would need another cull, which would disturb
  // the lists still being drawn.
  g_ps2CurrentTanHalfFOV = l.tanHalfFov;
  g_ps2CurrentFieldOfView = l.fieldOfView;
  g_ps2CurrentNearClip = l.nearClip;
  g_ps2CurrentFarClip = l.farClip;
  g_ps2CurrentAspectRatio = l.aspectRatio;
  SetDeviceTransform(2, m_data->projection);
  SetDeviceTransform(1, m_data->worldToCamera);
  // The rest of the outer list draws into the outer viewport again.
  SetDeviceViewport();
  if (m_data->environment) m_data->environment->ApplyRenderState();
  const bool motion = m_data->motionContext != -1;
  SetDualTransformRenderMode(motion, false, true, true);
  SetDualFieldShaderEnabled(g_qlInternal_requestDualFieldRendering);
  // This render's camera motion again; stepping the interpolator a second
  // time would leave no motion for the rest of the outer lists.
  if (g_qlInternal_dualFieldRenderingEnabled) ReapplyCameraMotionInterpolator(m_data->interpolator);
}

// ---------------------------------------------------------------- projections

void qlMatrixUtil::SetProjectionMatrixPerspective(mlMatrix4x4& m, float nearClip, float farClip, float aspect,
                                                  float fieldOfView) {
  // Also stores the half-angle tangent as the current one, so a call made for any other purpose
  // changes that global too.
  const float t = mlTanFast(fieldOfView * 0.5f);
  g_ps2CurrentTanHalfFOV = t;
  const float c = 1.0f / t;
  // Maps the near plane to 0 and the far plane to 1 after the divide by depth. For near 1 and far
  // 101, q is 1.01: depth 1 gives 0, and depth 101 gives (102.01 - 1.01) / 101 = 1. The two planes
  // must differ.
  const float q = farClip / (farClip - nearClip);
  const mlMatrix4x4 rows(mlVector4D(c, 0.0f, 0.0f, 0.0f), mlVector4D(0.0f, c / aspect, 0.0f, 0.0f),
                         mlVector4D(0.0f, 0.0f, q, -q * nearClip), mlVector4D(0.0f, 0.0f, 1.0f, 0.0f));
  // The matrix is written out row by row for readability of the formula, then transposed into the
  // layout the maths library uses.
  mlMatrixTranspose(m, rows);
}

void qlMatrixUtil::SetProjectionMatrixParallel(mlMatrix4x4& m, float nearClip, float farClip, float aspect,
                                               float width) {
  // The full width spans -1 to 1, so a point width / 2 from the axis lands on 1, and the visible
  // height is width * aspect. Width must not be zero.
  const float a = 2.0f / width;
  // Depth runs linearly from 0 at the near plane to 1 at the far plane. The last row keeps w at 1,
  // so distance does not change size.
  const float r = 1.0f / (farClip - nearClip);
  const mlMatrix4x4 rows(mlVector4D(a, 0.0f, 0.0f, 0.0f), mlVector4D(0.0f, a / aspect, 0.0f, 0.0f),
                         mlVector4D(0.0f, 0.0f, r, -nearClip * r), mlVector4D(0.0f, 0.0f, 0.0f, 1.0f));
  mlMatrixTranspose(m, rows);
}
