/*
 * Draws the surroundings of one car into a square texture, which the car shaders read as a
 * reflection. The base class owns the camera, viewport and scene display; its Render picks the
 * node list of the track sector closest to the car and then calls RenderEnvironment. The base
 * version draws the scene alone, while the race's lays sky, sun, scene nodes and a mask over each
 * other and finally fills the alpha. Drawing goes through the one global render device, so the
 * race's version saves the outer view's state, draws between BeginFrame and EndFrame, and then
 * puts that state back.
 */
#include "racerender/RE_CarReflectionMap.h"

#include <cmath>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_Viewport.h"
#include "race/RE_TrackSector.h"
#include "racerender/RE_DisplayListKinds.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_SceneDisplay.h"
#include "racerender/RE_TextureArchive.h"
#include "racerender/RE_TextureRenderSurface.h"

// Callbacks that supply the track model and the scene lighting. Each is tested before use: without
// the first there are no track nodes, without the second no sun.
reCarReflectionMapHooks g_reCarReflectionMapHooks;
// Share of the map's width that the sun's rectangle takes from edge to edge: GetSunRect goes half
// of it to either side of the centre.
float gxCarReflectionMap::s_sunRadius = 0.1f;
// When set, the race's map leaves out the scene nodes and consists of sky, sun and mask.
bool gxCarReflectionMap::s_cheapMode = false;

namespace {

constexpr float c_reReflPi = 3.14159265f;
constexpr float c_reReflCameraHeight = 0.3f;
const qlRenderState c_reReflTextureBlend = qlRenderState(4);
const qlRenderState c_reReflPixelBlend = qlRenderState(8);
const qlRenderState c_reReflColourMask = qlRenderState(15);
const qlRenderState c_reReflStateBlockMode = qlRenderState(24);
const qlRenderOption c_reReflDepthTest = qlRenderOption(6);
const qlRenderOption c_reReflDepthWrite = qlRenderOption(7);
const qlRenderTransformState c_reReflWorldToCamera = qlRenderTransformState(1);
const qlRenderTransformState c_reReflCameraToScreen = qlRenderTransformState(2);
const qlRenderTransformState c_reReflModelToCamera = qlRenderTransformState(5);
constexpr uint32_t c_reReflWhite = 0xFFFFFFFFu;
constexpr uint32_t c_reReflClearColour = 1, c_reReflClearDepth = 2;

// Looking straight up with the map's x and y along the world's.
mlQuaternion reReflUpward() {
  return mlQuaternion(mlAxis_Z, c_reReflPi / 2.0f) * mlQuaternion(mlAxis_Y, -c_reReflPi / 2.0f);
}

void reReflRect(float x0, float y0, float x1, float y1) {
  qlRenderDeviceUtility::RenderRect(qlDeviceRect(x0, y0, x1, y1), c_reReflWhite);
}

}  // namespace

// Copies the projection globals and, if there is a device, its viewport and matrices. Without a
// device those members keep what they held, and Apply stops at the same point, so the two stay a
// pair.
void reRenderDeviceTransformStateData::Gather() {
  tanHalfFov = g_ps2CurrentTanHalfFOV;
  fieldOfView = g_ps2CurrentFieldOfView;
  nearClip = g_ps2CurrentNearClip;
  farClip = g_ps2CurrentFarClip;
  aspectRatio = g_ps2CurrentAspectRatio;
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  if (!d) return;
  d->GetViewport(viewport);
  d->GetTransform(c_reReflWorldToCamera, &worldToCamera);
  d->GetTransform(c_reReflModelToCamera, &modelToCamera);
  d->GetTransform(c_reReflCameraToScreen, &cameraToScreen);
}

void reRenderDeviceTransformStateData::Apply() const {
  g_ps2CurrentTanHalfFOV = tanHalfFov;
  g_ps2CurrentFieldOfView = fieldOfView;
  g_ps2CurrentNearClip = nearClip;
  g_ps2CurrentFarClip = farClip;
  g_ps2CurrentAspectRatio = aspectRatio;
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  if (!d) return;
  d->SetViewport(viewport);
  d->SetTransform(c_reReflWorldToCamera, worldToCamera);
  d->SetTransform(c_reReflModelToCamera, modelToCamera);
  // Goes back by writing the global directly, unlike the two matrices above, which pass through
  // SetTransform.
  g_cameraToScreen = cameraToScreen;
}

// ---------------------------------------------------------------- the base

reCarReflectionMap::reCarReflectionMap(reTextureRenderSurface* target)
    : m_viewport(nullptr),
      m_sceneDisplay(nullptr),
      m_nullList(nullptr),
      m_camera(nullptr),
      m_worldScene(nullptr),
      m_subjectCar(nullptr),
      m_target(target),
      m_size(target ? target->GetSize() : 0) {
  // A null target gives size 0. Construction still completes, and the render methods return later
  // when they find no surface.
  const float size = float(m_size);
  m_viewport = new qlViewport(qlDeviceRect(0.0f, 0.0f, size, size));
  m_camera = new qlCamera;
  m_camera->SetFieldOfView(135.0f);
  m_camera->SetClipRange(0.1f, 200.0f);
  m_camera->SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  m_camera->SetOrientation(mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
  m_camera->SetName("Car Reflection Camera");
  m_nullList = new reDisplayList_Null;
  m_sceneDisplay = new reSceneDisplay;
  m_sceneDisplay->SetViewport(m_viewport);
  m_sceneDisplay->SetCamera(m_camera);
  m_sceneDisplay->SetBackgroundColor(qlColor(0.3f, 0.45f, 0.65f, 1.0f));
  // The display itself must not clear: the race's version draws sky and sun before calling its
  // Render, and a clear there would wipe them out. The render methods clear the target themselves.
  m_sceneDisplay->SetClearMode(false, false, false);
  m_sceneDisplay->SetDisplayList(1, m_nullList);
  // List 2 is the same object as the display's own list 0, so there is no further list to delete;
  // m_nullList is the one this class created.
  m_sceneDisplay->SetDisplayList(2, m_sceneDisplay->GetDisplayList(0));
  // Covers the whole target from its corner. It is set after each BeginFrame, so that drawing
  // fills the texture and does not follow the viewport of the outer view.
  m_deviceViewport.x = 0;
  m_deviceViewport.y = 0;
  m_deviceViewport.width = m_size;
  m_deviceViewport.height = m_size;
  m_deviceViewport.colour = 0xFF00FF00u;
  m_deviceViewport.depthLayer = 0;
}

// The target, the world scene and the subject car were handed in from outside and are not deleted
// here.
reCarReflectionMap::~reCarReflectionMap() {
  delete m_viewport;
  // The camera may hang in the world scene; it leaves it when deleted.
  delete m_camera;
  delete m_nullList;
  delete m_sceneDisplay;
}

void reCarReflectionMap::SetWorldScene(qlSceneNode* scene) { m_worldScene = scene; }

// The base keeps no track nodes, so there is nothing to switch.
void reCarReflectionMap::OptimiseVisiblity(bool) {}

void reCarReflectionMap::Render() {
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  // Without a device the mode counts as 1, which skips both the change here and the return to the
  // old mode at the end.
  const int savedMode = d ? d->GetRenderState(c_reReflStateBlockMode) : 1;
  if (d && savedMode != 1) d->SetRenderState(c_reReflStateBlockMode, 1);
  if (m_subjectCar) {
    const reTrackSector* sector =
        reTrackSectorManager::s_instance ? reTrackSectorManager::s_instance->GetClosest(m_subjectCar->GetPosition())
                                         : nullptr;
    // A missing sector or an empty list gives a null node list. The race's RenderEnvironment tests
    // for that and leaves out its scene pass.
    m_sceneDisplay->SetNodeList(sector && !sector->m_reflectionList.empty() ? &sector->m_reflectionList : nullptr);
  }
  RenderEnvironment();
  if (d && savedMode != 1) d->SetRenderState(c_reReflStateBlockMode, savedMode);
}

// Turns the camera with the car, unlike the race's version. Without physics or a particle the
// orientation stays the identity and the map is aligned with the world.
void reCarReflectionMap::RenderEnvironment() {
  if (!m_worldScene) return;
  mlQuaternion q(1.0f, 0.0f, 0.0f, 0.0f);
  if (m_subjectCar) {
    m_camera->SetPosition(m_subjectCar->GetPosition() + mlVector3D(0.0f, 0.0f, c_reReflCameraHeight));
    if (m_subjectCar->GetPhysics() && m_subjectCar->GetPhysics()->GetParticle())
      q = m_subjectCar->GetPhysics()->GetParticle()->GetOrientation();
  }
  m_camera->SetOrientation(q * reReflUpward());
  m_camera->SetParent(m_worldScene, c_qlSceneNodeInsertTail);
  m_sceneDisplay->SetCamera(m_camera);
  m_sceneDisplay->SetSceneRootNode(m_worldScene);
  qlTextureRenderSurface* surface = m_target ? m_target->GetSurface() : nullptr;
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  // Tested only after the camera has been placed, so camera and scene root are up to date even
  // when nothing can be drawn.
  if (!surface || !d) return;
  surface->BeginFrame();
  d->SetViewport(m_deviceViewport);
  d->ClearViewport(c_reReflClearColour | c_reReflClearDepth, 0xFF808080u, 1.0f, 0);
  m_sceneDisplay->Render();
  surface->EndFrame();
}

// Maps a unit direction of the upper half space to texture coordinates. Straight up, (0, 0, 1),
// gives k = 0.25 and the centre (0.5, 0.5); the horizontal (1, 0, 0) gives k = 0.5 and the edge
// point (1.0, 0.5). Taking a negative z as 0 also keeps the divisor at 2 or more, where z = -1
// would make it zero.
mlVector2D reCarReflectionMap::ConvertToParabolic(const mlVector3D& d) {
  const float z = d.z > 0.0f ? d.z : 0.0f;
  const float k = 1.0f / (2.0f * (1.0f + z));
  return mlVector2D(0.5f + d.x * k, 0.5f + d.y * k);
}

// ---------------------------------------------------------------- the race's

gxCarReflectionMap::gxCarReflectionMap(reTextureRenderSurface* target)
    : reCarReflectionMap(target), m_sun(nullptr), m_sky(nullptr), m_mask(nullptr), m_trackNodes{} {
  // Without an archive the three textures stay null.
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    // Class and directory are settings of the shared archive that hold for later loads too. Both
    // are kept here and put back after the three textures, or other models' textures would be
    // looked for in the effects directory.
    const reTextureArchive::TextureClass savedClass = archive->GetClassForNewTextures();
    const zorString savedDir = archive->GetDirForModelTextures();
    archive->SetDirForModelTextures(reDirectoryUtil::MakePlatformSpecificTexturePath("effects/").c_str());
    archive->SetClassForNewTextures(reTextureArchive::TextureClass_SharedRace);
    m_sun = archive->GetTexture("reflection_sun");
    m_sky = archive->GetTexture("reflection_sky");
    m_mask = archive->GetTexture("reflection_mask");
    archive->SetClassForNewTextures(savedClass);
    archive->SetDirForModelTextures(savedDir.c_str());
  }
  qlTextureRenderSurface* surface = m_target ? m_target->GetSurface() : nullptr;
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  if (!surface || !d) return;
  // Until its first render the map reflects plain white.
  surface->BeginFrame();
  // Opens the mask for every channel, so that the clear below reaches alpha as well as colour.
  d->SetRenderState(c_reReflColourMask, int(0xFFFFFFFFu));
  d->SetViewport(m_deviceViewport);
  d->ClearViewport(c_reReflClearColour, 0xFFFFFFFFu, 1.0f, 0);
  surface->EndFrame();
}

void gxCarReflectionMap::SetWorldScene(qlSceneNode* scene) {
  m_worldScene = scene;
  static const char* const c_names[3] = {"nonReflective", "roadSurface", "reflect"};
  qlSceneNode* track = g_reCarReflectionMapHooks.getTrackModel ? g_reCarReflectionMapHooks.getTrackModel() : nullptr;
  // The nodes are looked up only here, so this must be called again when the track model changes.
  // A missing track or name leaves null, which OptimiseVisiblity skips.
  for (int i = 0; i < 3; ++i) m_trackNodes[i] = track ? track->FindNode(c_names[i]) : nullptr;
  if (scene) m_camera->SetParent(scene, c_qlSceneNodeInsertTail);
}

// True sets both visibility bits on the track nodes found and false clears them. The nodes belong
// to the track model itself, so whoever clears the bits has to call again with true before the
// track is to be seen.
void gxCarReflectionMap::OptimiseVisiblity(bool on) {
  const uint32_t bits = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
  for (qlSceneNode* n : m_trackNodes) {
    if (!n) continue;
    if (on)
      n->AddAttributes(bits);
    else
      n->RemoveAttributes(bits);
  }
}

// Gives the sun's rectangle in map pixels. On a map of 128 with radius 0.1 and light shining
// straight down, the centre is 64 and the half width 6.4, so it runs from 57.6 to 70.4 both ways.
// Without lighting it returns false and leaves the outputs unset.
bool gxCarReflectionMap::GetSunRect(float* x0, float* y0, float* x1, float* y1) const {
  const qlSceneLighting* lighting =
      g_reCarReflectionMapHooks.getSceneLighting ? g_reCarReflectionMapHooks.getSceneLighting() : nullptr;
  if (!lighting) return false;
  mlVector3D light;
  qlColor colour;
  float f1 = 0.0f, f2 = 0.0f;
  lighting->GetLightState(light, colour, f1, f2);
  // The light vector points away from the sun, so its negative is the direction in which the sun
  // is seen.
  const mlVector2D centre = ConvertToParabolic(mlVector3D(-light.x, -light.y, -light.z));
  const float size = float(m_size), half = 0.5f * size * s_sunRadius;
  *x0 = centre.x * size - half;
  *y0 = centre.y * size - half;
  *x1 = centre.x * size + half;
  *y1 = centre.y * size + half;
  return true;
}

void gxCarReflectionMap::RenderEnvironment() {
  qlTextureRenderSurface* surface = m_target ? m_target->GetSurface() : nullptr;
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  // Leaves before any global is changed, so this path has nothing to put back.
  if (!surface || !d) return;
  // The map is one image: no interpolation between display fields.
  const mlTransform savedCamera1ToCamera2 = g_currentCamera1ToCamera2;
  qlSceneNodeMotionInterpolator::ApplyDualFieldTransform(mlTransformIdentity);
  const bool savedDualField = g_qlInternal_requestDualFieldRendering;
  g_qlInternal_requestDualFieldRendering = false;
  // Not changed by this method directly; it is kept so that a change made by the calls below is
  // undone at the end.
  const bool savedBlending = g_ps2Internal_disableDisplayBlending;

  if (m_subjectCar)
    m_camera->SetPosition(m_subjectCar->GetPosition() + mlVector3D(0.0f, 0.0f, c_reReflCameraHeight));
  // Aligned with the world, not the car: the sky does not turn with it.
  m_camera->SetOrientation(reReflUpward());
  m_sceneDisplay->SetCamera(m_camera);
  // The scene may be null here: sky, sun and mask are still drawn, and only the scene pass further
  // down requires it.
  m_sceneDisplay->SetSceneRootNode(m_worldScene);

  // Must stand before BeginFrame and SetViewport, because Apply at the end has to bring back the
  // outer view's viewport and matrices, not the map's.
  gxRenderDeviceTransformState kept;
  const qlTexture* keptTexture = d->GetTexture(0);
  surface->BeginFrame();  // suspends the device's current target
  d->SetViewport(m_deviceViewport);
  // Only depth needs clearing, as the sky rectangle covers the whole map.
  d->ClearViewport(c_reReflClearDepth, 0, 1.0f, 0);

  const float size = float(m_size);
  // Sky and sun are background: with depth writing off they leave the cleared depth alone and
  // cannot hide the scene nodes drawn after them.
  d->SetRenderOption(c_reReflDepthWrite, false);
  d->SetRenderState(c_reReflTextureBlend, 2);
  d->SetTexture(0, m_sky);
  d->SetRenderState(c_reReflPixelBlend, 0);
  reReflRect(0.0f, 0.0f, size, size);
  float sx0, sy0, sx1, sy1;
  if (GetSunRect(&sx0, &sy0, &sx1, &sy1)) {
    d->SetTexture(0, m_sun);
    d->SetRenderState(c_reReflPixelBlend, 4);
    reReflRect(sx0, sy0, sx1, sy1);
  }
  // Back on before the scene pass, whose nodes have to hide one another.
  d->SetRenderOption(c_reReflDepthWrite, true);

  reDisplayListManager* lists = reDisplayListManager::s_instance;
  if (m_sceneDisplay->GetNodeList() && !s_cheapMode && lists && m_worldScene) {
    // The view being drawn is the race's display: its fog modes come back.
    qlSceneDisplay* raceDisplay = qlGetSceneDisplay();
    // With no race display the map's own stands in, so that CacheSettings and RestoreSettings work
    // on the same object either way.
    qlSceneDisplay& cached = raceDisplay ? *raceDisplay : *m_sceneDisplay;
    reRenderingInfo info(m_sceneDisplay, nullptr, 0, 0, 0, false);
    // The settings are cached before the lists begin this inner frame and restored once it has
    // ended, so the map's drawing does not leak into the race's display.
    lists->CacheSettings(cached);
    lists->BeginFrame(*m_sceneDisplay, 0x800, nullptr);
    m_sceneDisplay->Render();
    lists->EndFrame();
    lists->RestoreSettings(cached);
  }

  // The mask must cover the whole map, including places where scene nodes left a nearer depth.
  d->SetRenderOption(c_reReflDepthTest, false);
  d->SetTexture(0, m_mask);
  d->SetRenderState(c_reReflPixelBlend, 2);
  reReflRect(0.0f, 0.0f, size, size);
  d->SetRenderOption(c_reReflDepthTest, true);

  // Every alpha 255: the car shaders read the map as opaque.
  const int savedMask = d->GetRenderState(c_reReflColourMask);
  // Lets only the top byte, alpha, be written. The white clear below therefore fills alpha and
  // leaves the colours just drawn as they are.
  d->SetRenderState(c_reReflColourMask, int(0xFF000000u));
  d->ClearViewport(c_reReflClearColour | c_reReflClearDepth, 0xFFFFFFFFu, 1.0f, 0);
  d->SetRenderState(c_reReflColourMask, savedMask);

  surface->EndFrame();  // gives the suspended target its frame back
  // Restoring waits until after EndFrame, because the texture, viewport and matrices belong to the
  // target that has just been resumed.
  d->SetTexture(0, keptTexture);
  kept.Apply();
  qlSceneNodeMotionInterpolator::ApplyDualFieldTransform(savedCamera1ToCamera2);
  g_qlInternal_requestDualFieldRendering = savedDualField;
  g_ps2Internal_disableDisplayBlending = savedBlending;
}
