/*
 * Carries a view through its frame and keeps the registry of view states. Update moves the main
 * camera to where the camera modes put it, then decides from the measured render time and the
 * active mode which costly extras to allow. Those decisions are left in members and in the global
 * rain switch, and Render reads the members when it sets up reflections, display lists and
 * full-screen effects around the scene. Update should therefore run before Render in a frame. The
 * view owns its viewport, camera, scene display and managers, but only borrows the scene and the
 * display list manager.
 */
#include "view/game/GX_View.h"

#include <cmath>

#include "environment/GX_Sun.h"
#include "environment/GX_WeatherScheduler.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_Rain.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/GX_DoubleTextureGroupSwitcher.h"
#include "racerender/GX_TrackReflection.h"
#include "racerender/RE_CarReflectionMap.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_SceneDisplay.h"
#include "shell/SH_GameConfig.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_TrackSideCameraManager.h"

int32_t (*gxViewHooks::s_frameCount)() = nullptr;
int32_t (*gxViewHooks::s_activeViewCount)() = nullptr;
bool (*gxViewHooks::s_dropFrameRainStrategy)() = nullptr;

void gxViewHooks::Reset() {
  s_frameCount = nullptr;
  s_activeViewCount = nullptr;
  s_dropFrameRainStrategy = nullptr;
}

int gxView::s_currentRenderViewID = -1;
// Shares of the frame period, apart from the rain threshold below, which is compared with the sky
// state. At 1/30 s, reflections go off above about 31.0 ms and may return below about 28.0 ms;
// rain uses 32.5 ms and about 30.8 ms. The gap between each pair stops a render time near one
// limit from flipping the switch every frame.
float gxView::s_reflectionEnableThreshold = 0.8400840f;
float gxView::s_reflectionDisableThreshold = 0.9300929f;
float gxView::s_reflectionRainThreshold = 0.5f;
float gxView::s_rainEnableThreshold = 0.925f;
float gxView::s_rainDisableThreshold = 0.975f;

bool g_gxDrawMainScene = true;
bool g_downsampleBeforeHUD = true;
int g_hudFilter = 1;
float g_DoFBaseFieldOfView = 70.0f;
float g_DoFFieldOfViewRange = 40.0f;
float g_DoFBaseBegin = 350.0f;
float g_DoFBeginRange = 200.0f;
float g_DoFBaseEnd = 1000.0f;
float g_DoFEndRange = 600.0f;

namespace {

const float c_gxPi = 3.14159265358979f;

const shGameConfigSetting* gxViewConfig() {
  return shGameConfig::s_instance ? &shGameConfig::s_instance->m_activeSetting : nullptr;
}

int32_t gxViewFrameCount() { return gxViewHooks::s_frameCount ? gxViewHooks::s_frameCount() : 0; }

// Falls back to 1/30 s while no region and broadcast object exists.
float gxViewFramePeriod() {
  return reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 1.0f / 30.0f;
}

}  // namespace

gxView::gxView(qlScene* scene, reDisplayListManager& displayListManager)
    : m_scene(scene),
      m_viewport(new qlViewport()),
      m_sceneDisplay(new reSceneDisplay()),
      m_mainCamera(new qlCamera()),
      m_cameraModeManager(new reCameraModeManager()),
      m_reflectionsOff(false),
      m_reflectionsOffFrame(0),
      m_rainOffFrame(0),
      m_captureCountdown(-1),
      m_captureLength(0),
      m_displayListManager(&displayListManager),
      m_displayModeBits(0x8),
      m_effectManager(nullptr),
      m_distortionMode(gxCameraDistortionMode_None),
      m_lensProperties(g_reFullScreenEffect_LensProperties_Default),
      m_viewId(-1),
      m_playerIndex(0),
      m_active(false) {
  qlDisplayModeInfo mode;
  if (qlRenderDeviceBase::s_instance) mode = qlRenderDeviceBase::s_instance->GetDisplayModeInfo(-1);
  m_viewport->SetScreenRect(qlDeviceRect(0.0f, 0.0f, float(mode.width), float(mode.height)));
  m_cameraModeManager->SetName("Mode Manager");
  if (scene) m_mainCamera->SetParent(scene, 0);
  m_mainCamera->SetFieldOfView(90.0f);
  m_mainCamera->SetClipRange(0.01f, 400.0f);
  m_mainCamera->SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  m_mainCamera->SetOrientation(mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
  m_mainCamera->SetName("Main Camera");
  m_sceneDisplay->SetViewport(m_viewport);
  m_sceneDisplay->SetCamera(m_mainCamera);
  m_sceneDisplay->SetClearMode(false, false, false);
  const shGameConfigSetting* config = gxViewConfig();
  const float grey = config && config->m_antartica ? 1.0f : 0.0f;
  qlColor background;
  background.a = 0.25f;
  background.r = background.g = background.b = grey;
  SetBackgroundColor(background);
  // Needs the finished scene display. Both effects are enabled once here;
  // SetCameraDistortionProperties later decides which is tied to a trigger.
  m_effectManager = new reFullScreenEffectManager(m_sceneDisplay);
  m_effectManager->EnableEffect(reFullScreenEffect_DepthOfFieldBlur, true);
  m_effectManager->EnableEffect(reFullScreenEffect_HorizontalBlurBetweenFrames, true);
}

gxView::~gxView() {
  delete m_viewport;
  delete m_effectManager;  // built on the scene display
  delete m_sceneDisplay;
  delete m_mainCamera;
  delete m_cameraModeManager;
}

void gxView::SetRect(float left, float top, float right, float bottom) {
  m_viewport->SetScreenRect(qlDeviceRect(left, top, right, bottom));
}

// Passed on so that the mode manager and the view use the same ID. Until it is set the ID is -1,
// which Render and GuardRenderTime treat as view 0.
void gxView::SetViewID(int id) {
  m_viewId = id;
  m_cameraModeManager->SetViewID(id);
}

void gxView::SetBackgroundColor(const qlColor& colour) {
  m_sceneDisplay->SetBackgroundColor(colour);
  if (!qlRenderDeviceBase::s_instance) return;
  // Expects 0 to 1 and truncates: the constructor's alpha of 0.25 gives 63.75, stored as 63, so
  // its black background packs to 0x3F000000.
  const auto channel = [](float c) { return uint32_t(int(255.0f * c)) & 0xFFu; };
  const uint32_t packed = channel(colour.a) << 24 | channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
  qlRenderDeviceBase::s_instance->SetRenderState(qlRenderState(14), int(packed));
}

void gxView::SetCameraDistortionProperties(gxCameraDistortionMode mode, const reFullScreenEffect_LensProperties& lens) {
  // Stored before the early return, so new lens values take effect even when the mode is Keep or
  // unchanged.
  m_lensProperties = lens;
  if (mode == gxCameraDistortionMode_Keep || mode == m_distortionMode) return;
  m_distortionMode = mode;
  if (m_effectManager) {
    // Both ties are dropped first, so that an effect of the old mode cannot stay attached under
    // the new one.
    m_effectManager->UntieEffectFromTrigger(reFullScreenEffect_HorizontalBlurBetweenFrames,
                                            reFullScreenEffectTrigger_EndOfFrame);
    m_effectManager->UntieEffectFromTrigger(reFullScreenEffect_DepthOfFieldBlur, reFullScreenEffectTrigger_DisplayList0);
  }
  const bool blur = mode == gxCameraDistortionMode_HorizontalBlur || mode == gxCameraDistortionMode_Both;
  const bool depth = mode == gxCameraDistortionMode_DepthOfField || mode == gxCameraDistortionMode_Both;
  if (m_effectManager && blur)
    m_effectManager->TieEffectToTrigger(reFullScreenEffect_HorizontalBlurBetweenFrames,
                                        reFullScreenEffectTrigger_EndOfFrame);
  if (m_effectManager && depth)
    m_effectManager->TieEffectToTrigger(reFullScreenEffect_DepthOfFieldBlur, reFullScreenEffectTrigger_DisplayList0);
  // Only HorizontalBlur alone clears this bit; None, DepthOfField and Both keep it.
  m_displayModeBits = mode == gxCameraDistortionMode_HorizontalBlur ? 0 : 0x8;
}

void gxView::CaptureFrame() {
  // Stops at -1, the idle value. A countdown of 2 takes three calls to get there, and until then
  // Update leaves the camera's position and orientation alone.
  if (m_captureCountdown < 0) return;
  --m_captureCountdown;
}

void gxView::ResetSceneDisplayCamera() {
  qlCamera* camera = m_sceneDisplay->GetCamera();
  m_sceneDisplay->SetCamera(nullptr);
  m_sceneDisplay->SetCamera(camera);
}

float gxView::ModeFieldOfView() const {
  const float fov = m_cameraModeManager->GetFieldOfView();
  if (!g_isWidescreen) return fov;
  // The tangent of the half angle is scaled, not the angle, because image width grows with the
  // tangent. 4/3 is the ratio of 16:9 to 4:3: a 90 degree view has a half tangent of 1, which
  // becomes 1.333 and gives about 106.3 degrees.
  const float half = 0.5f * fov * c_gxPi / 180.0f;
  return 2.0f * std::atan(4.0f / 3.0f * std::tan(half)) * 180.0f / c_gxPi;
}

// Trades the car reflections and the rain for frame rate: switched off above
// a share of the frame period, back on below a lower share after a hold.
void gxView::GuardRenderTime() {
  const shGameConfigSetting* config = gxViewConfig();
  if (!config || !config->m_enablePerformanceHackFOVChange) return;
  // Converted from seconds, like the period below, so both are in milliseconds.
  const float t = 1000.0f * qlPerformanceManager::GetCounter(qlPerformanceCounter(1));
  const float period = 1000.0f * gxViewFramePeriod();
  const int32_t frame = gxViewFrameCount();
  if (t > s_reflectionDisableThreshold * period) {
    m_reflectionsOff = true;
    // Renewed on each slow frame, so the six-frame hold counts from the last one, not the first.
    m_reflectionsOffFrame = frame;
  } else if (m_reflectionsOff &&
             (reCameraMode::GetFramesSinceLastTeleport(m_viewId < 0 ? 0 : m_viewId) <= 0 ||
              (t < s_reflectionEnableThreshold * period && frame - m_reflectionsOffFrame >= 6))) {
    // A view that has just teleported gets its reflections back at once, without the hold or the
    // lower limit, as long as this frame was not over the upper limit.
    m_reflectionsOff = false;
  }
  const bool dropFrames = gxViewHooks::s_dropFrameRainStrategy && gxViewHooks::s_dropFrameRainStrategy();
  if (!dropFrames) {
    // Without the frame-dropping strategy, rain is forced on at each call, whatever the render
    // time.
    g_enableRain = true;
  } else if (t > s_rainDisableThreshold * period) {
    g_enableRain = false;
    m_rainOffFrame = frame;
  } else if (!g_enableRain && t < s_rainEnableThreshold * period && frame - m_rainOffFrame >= 6) {
    g_enableRain = true;
  }
}

// A null mode gives false, since dynamic_cast of a null pointer is null.
bool gxView::WantsDepthOfField(reCameraMode* active) const {
  return dynamic_cast<reTrackIntroCameraManager*>(active) != nullptr;
}

void gxView::UpdateDepthOfField() {
  const shGameConfigSetting* config = gxViewConfig();
  gxWeatherForecast* forecast = gxWeatherScheduler::s_currentForecast ? gxWeatherScheduler::s_currentForecast() : nullptr;
  // No forecast counts as dry.
  const bool rainy = forecast && forecast->GetMaxValue() > 0.5f;
  if (config && config->m_enableFullScreenEffects && !rainy && WantsDepthOfField(m_cameraModeManager->GetActiveMode())) {
    // Narrower views push the far blur away. At 70 degrees s is 0 and the blur runs from 350 to
    // 1000; at 30 degrees s is 1, giving 550 to 1600; at 110 degrees s is -1, giving 150 to 400.
    // Angles beyond these are clamped.
    float s = (g_DoFBaseFieldOfView - m_mainCamera->GetFieldOfView()) / g_DoFFieldOfViewRange;
    s = s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
    reFullScreenEffect_LensProperties lens = m_lensProperties;
    lens.m_farDepthOfFieldBegin = g_DoFBaseBegin + g_DoFBeginRange * s;
    lens.m_farDepthOfFieldEnd = g_DoFBaseEnd + g_DoFEndRange * s;
    SetCameraDistortionProperties(gxCameraDistortionMode_DepthOfField, lens);
  } else {
    SetCameraDistortionProperties(gxCameraDistortionMode_None, m_lensProperties);
  }
}

void gxView::Update(float dt) {
  if (m_captureCountdown == -1) {
    m_cameraModeManager->doUpdate(dt);
    m_mainCamera->SetPosition(m_cameraModeManager->GetCameraPosition());
    m_mainCamera->SetOrientation(m_cameraModeManager->GetCameraOrientation());
  }
  const float fov = ModeFieldOfView();
  GuardRenderTime();
  // Has to precede UpdateDepthOfField, which reads the angle back from the main camera, already
  // widened on a widescreen display.
  m_mainCamera->SetFieldOfView(fov);
  UpdateDepthOfField();
}

void gxView::Render(qlSceneNode* root) {
  reRenderingInfo info(m_sceneDisplay, m_scene, 0, reCameraMode::GetFramesSinceLastTeleport(m_viewId < 0 ? 0 : m_viewId),
                       m_viewId < 0 ? 0 : m_viewId, true);
  m_sceneDisplay->SetSceneRootNode(root);
  if (gxTrackReflection::s_instance)
    gxTrackReflection::s_instance->UpdateTexture(m_sceneDisplay->GetMotionContext(), m_mainCamera,
                                                 m_viewport->GetScreenRect());
  m_displayListManager->BeginFrame(*m_sceneDisplay, m_displayModeBits | 0x5F0, m_effectManager);
  if (gxCarReflectionMap* map = GetCarReflectionMap()) {
    const int32_t views = gxViewHooks::s_activeViewCount ? gxViewHooks::s_activeViewCount() : 1;
    const float sky = gxWorldEnvironment::s_instance ? gxWorldEnvironment::s_instance->GetSkyState() : 0.0f;
    // The setting is static, not per map, so each view with a map sets it again before drawing.
    // Two or more active views force cheap mode however fast the frame is.
    gxCarReflectionMap::SetCheapMode(m_reflectionsOff || views >= 2 || sky > s_reflectionRainThreshold);
    m_displayListManager->SetCarReflectionMap(map);
  }
  gxSetSecondaryTrackTextures(m_displayListManager);
  // Opened inside the display list frame and closed before it. Both brackets still run when the
  // main scene is switched off.
  m_effectManager->BeginFrame(m_lensProperties);
  if (g_gxDrawMainScene) {
    m_sceneDisplay->Render();
    if (gxSun::s_instance) gxSun::s_instance->ApplyVisibilityTest();
  }
  m_effectManager->EndFrame();
  m_displayListManager->EndFrame();
}

gxView* (*gxViewState::s_viewForIndex)(int index) = nullptr;
void (*gxViewState::s_carSoundSubjectCar)(int, reCar*) = nullptr;
gxViewState* gxViewState::s_states[2] = {nullptr, nullptr};

// Any index may be built, but only 0 and 1 can be found through Get; a later state with the same
// index takes over the slot.
gxViewState::gxViewState(int viewIndex) : m_viewIndex(viewIndex), m_subjectCar(nullptr) {
  if (viewIndex == 0 || viewIndex == 1) s_states[viewIndex] = this;
}

gxViewState::~gxViewState() {
  // The slot is cleared only if it still holds this state, so destroying a replaced state does not
  // unregister its successor.
  if ((m_viewIndex == 0 || m_viewIndex == 1) && s_states[m_viewIndex] == this) s_states[m_viewIndex] = nullptr;
}

gxViewState* gxViewState::Get(int viewIndex) {
  return viewIndex == 0 || viewIndex == 1 ? s_states[viewIndex] : nullptr;
}


void gxGameViewInternal_DownsampleBackbuffer() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderScheme* scheme = device ? device->GetRenderScheme() : nullptr;
  if (!g_downsampleBeforeHUD || !scheme) return;
  if (qlFrameBuffer* back = scheme->GetFrameBuffer(qlFrameBufferStatus_Back)) {
    // Drawing into the back buffer has to end before it is downsampled.
    if (back->IsRendering()) back->EndFrame();
    back->SetPixelScale(mlVector2D(1.0f, 1.0f));
  }
  scheme->DownsampleToFrontBuffer();
  if (qlFrameBuffer* front = scheme->GetFrameBuffer(qlFrameBufferStatus_Front)) {
    if (front->IsRendering()) front->EndFrame();
    // The front buffer's frame is left open on return, so that what is drawn next lands on the
    // downsampled image.
    front->BeginFrame();
  }
}
