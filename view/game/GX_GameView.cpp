/*
 * Runs the in-race view: it builds the camera groups, makes one of them live on request, and ties
 * the cameras to the rest of the picture and the sound. Startup must come before the setters that
 * pick a group, as they use the group pointers without testing them. Update and Render wrap the
 * base view's work with teleport handling, clip distances, occlusion and the heads-up display. A
 * change of subject car enters through gxViewState, which passes it to the view, display, sound
 * and detail manager.
 */
#include "view/game/GX_GameView.h"

#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_ParticleManager.h"
#include "environment/RE_Rain.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Camera.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/RE_CarLODManager.h"
#include "racerender/RE_CarReflectionMap.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_SceneDisplay.h"
#include "racerender/RE_TrackOcclusion.h"
#include "shell/SH_GameConfig.h"
#include "sound/SO_SoundSystem.h"
#include "sound/UQX_MicrophoneNode.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_CameraModeHelicopter.h"
#include "view/RE_TrackSideCameraManager.h"
#include "view/game/GX_CameraGroups.h"
#include "view/game/GX_PitCameraGroup.h"
#include "view/game/GX_PreRaceCameraGroup.h"
#include "view/game/GX_RacingCameraGroup.h"
#include "view/game/GX_ReplayCameraGroup.h"

namespace {

float GameViewFramePeriod() {
  return reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 1.0f / 30.0f;
}

}  // namespace

gxGameView::gxGameView(qlScene* scene, reDisplayListManager& displayListManager)
    : gxView(scene, displayListManager),
      m_cameraKind(CameraKind_Slew),
      m_racingGroup(nullptr),
      m_replayGroup(nullptr),
      m_pitGroup(nullptr),
      m_preRaceGroup(nullptr),
      m_trackIntro(nullptr),
      m_targetingCamera(nullptr),
      m_hud(nullptr),
      m_carReflectionMap(nullptr) {}

gxGameView::~gxGameView() { delete m_carReflectionMap; }

void gxGameView::Startup() {
  m_pitGroup = new gxPitCameraGroup();
  m_pitGroup->Initialise();
  m_pitGroup->SetOwnerView(this);
  m_preRaceGroup = new gxPreRaceCameraGroup("PreRace");
  m_preRaceGroup->LoadCameras(gxCameraGroupHooks::TrackFile("/preRaceCam.txt"));
  m_preRaceGroup->EnableFade(true);
  m_racingGroup = new gxRacingCameraGroup();
  m_racingGroup->SetOwnerView(this);
  m_racingGroup->Initialise();
  m_replayGroup = new gxReplayCameraGroup();
  m_replayGroup->Initialise();
  m_replayGroup->SetOwnerView(this);
  m_trackIntro = new reTrackIntroCameraManager("TrackIntro");
  if (!m_trackIntro->LoadCameras(gxCameraGroupHooks::TrackFile("/introCam.bin")))
    m_trackIntro->LoadCameras(gxCameraGroupHooks::TrackFile("/introCam.txt"));
  m_cameraModeManager->AddMode(m_racingGroup);
  m_cameraModeManager->AddMode(m_replayGroup);
  m_cameraModeManager->AddMode(m_pitGroup);
  m_cameraModeManager->AddMode(m_preRaceGroup);
  m_cameraModeManager->AddMode(m_trackIntro);
  m_cameraModeManager->SetActiveMode(m_racingGroup);
  m_cameraModeManager->SetViewID(m_viewId);
  if (m_hud) m_hud->SetViewport(m_viewport);
}

void gxGameView::SetHeadsUpDisplay(gxHeadsUpDisplay* hud) {
  m_hud = hud;
  if (m_hud) m_hud->SetViewport(m_viewport);
}

void gxGameView::Shutdown() {
  delete m_carReflectionMap;
  // Nulled so that the destructor, or a second Shutdown, does not delete the map twice.
  m_carReflectionMap = nullptr;
}

void gxGameView::Update(float dt) {
  const int id = m_viewId < 0 ? 0 : m_viewId;
  // Counted before the base update, so the test after it sees any change the cameras make to the
  // count in this same update. A negative view id uses slot 0.
  reCameraMode::IncrementFramesSinceLastTeleport(id);
  gxView::Update(dt);
  if (reCameraMode::GetFramesSinceLastTeleport(id) <= 1) {
    ResetSceneDisplayCamera();
    for (int i = 0; i < 2; ++i)
      if (uqxMicrophoneNode* m = soSoundSystem::GetMicrophone(i)) m->SetTeleported();
  }
  if (shGameConfig::s_instance) {
    const float nearClip = shGameConfig::s_instance->m_activeSetting.m_nearClipDistance;
    const float farClip = gxWorldEnvironment::s_trackInfo.m_farClipDistance;
    // The second argument works out to the track's far distance: near 0.5 and far 1000 give a
    // ratio of 2000, and the product is 1000 again. Near must not be zero.
    m_mainCamera->SetClipRange(nearClip, nearClip * (farClip / nearClip));
  }
  if (m_hud) m_hud->Update(dt);
  if (m_racingGroup && !m_racingGroup->IsActive()) m_racingGroup->ShowFullSubjectCar();
}

void gxGameView::Render(qlSceneNode* root) {
  if (reTrackOcclusionManager* occlusion = reTrackOcclusionManager::GetInstance()) {
    if (m_trackIntro && m_trackIntro->IsActive())
      occlusion->UpdateObserverSector(nullptr);
    else
      occlusion->UpdateObserverLocation(m_mainCamera->GetPosition());
  }
  // Read once, so PreRender and PostRender stay paired even if the live group changed during the
  // drawing.
  const bool racing = m_racingGroup && m_racingGroup->IsActive();
  if (racing) m_racingGroup->PreRender();
  if (reCarLODManager::s_instance)
    if (gxCarModel* model = gxCarModelOf(m_cameraModeManager->GetSubjectCar()))
      reCarLODManager::s_instance->SetSubjectCar(model);
  gxView::Render(root);
  // Taken off the display list manager after the drawing, so that whatever draws through it next
  // does not inherit this view's map.
  if (m_carReflectionMap && !m_reflectionsOff) m_displayListManager->SetCarReflectionMap(nullptr);
  if (racing) m_racingGroup->PostRender();
}

void gxGameView::RenderHeadsUpDisplay() {
  if (gxRainController::s_instance) gxRainController::s_instance->RenderDropsOnLens();
  if (qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->SetRenderState(qlRenderState(7), g_hudFilter);
  if (m_hud) m_hud->Render();
}

void gxGameView::SetPlayerIndex(int player) { m_cameraModeManager->SetPlayerIndex(player); }

const char* gxGameView::GetCameraGroupName() {
  reCameraMode* active = m_cameraModeManager->GetActiveMode();
  return active ? active->GetName() : "Undefined";
}

const char* gxGameView::GetCameraModeName() {
  // The manager's live mode is itself a group, so the camera's name lies one level further down; a
  // live mode that is not a container gives "Undefined".
  reCameraModeContainer* group = dynamic_cast<reCameraModeContainer*>(m_cameraModeManager->GetActiveMode());
  reCameraMode* mode = group ? group->GetActiveMode() : nullptr;
  return mode ? mode->GetName() : "Undefined";
}

int gxGameView::GetCameraModeNumber() {
  reCameraMode* mode = m_cameraModeManager;
  // Follows the live mode down four levels, then counts its place among its parent's children from
  // 0: the third child gives 2. A null on the way, or a mode without a parent, gives -1.
  for (int i = 0; i < 4 && mode; ++i) mode = mode->GetActiveMode();
  if (!mode || !mode->GetParent()) return -1;
  int index = 0;
  for (qlSceneNode* n = mode->GetParent()->GetFirstChild(); n; n = n->GetNextSibling(), ++index)
    if (n == mode) return index;
  return -1;
}

void gxGameView::SetCameraKind(CameraKind kind, int budget) {
  m_cameraKind = kind;
  if (reCarLODManager* lod = reCarLODManager::s_instance) {
    lod->SetBudget(budget);
    lod->Reset();
  }
}

// Changes the recorded kind and the detail budget only; the live group stays as it was. The
// targeting and blimp setters work the same way.
void gxGameView::SetSlewCamera() { SetCameraKind(CameraKind_Slew, c_defaultLODBudget); }

void gxGameView::SetPlayerCamera() {
  // Reverses SetReplayCamera, which puts the racing group under the replay group. It goes back
  // among the manager's modes before it is made live there, and the replay group then drops its
  // pointer to it.
  m_cameraModeManager->AddMode(m_racingGroup);
  m_cameraModeManager->SetActiveMode(m_racingGroup);
  m_replayGroup->SetInCarGroup(nullptr);
  SetCameraKind(CameraKind_Player, c_defaultLODBudget);
}

void gxGameView::SetTargetingCamera() { SetCameraKind(CameraKind_Targeting, c_defaultLODBudget); }

void gxGameView::SetReplayCamera() {
  m_replayGroup->AddMode(m_racingGroup);
  m_replayGroup->SetInCarGroup(m_racingGroup);
  // Handed over here because NotifyCarChanged gives a new car to the manager and the racing group,
  // not directly to this one.
  m_replayGroup->SetSubjectCar(m_cameraModeManager->GetSubjectCar());
  m_cameraModeManager->SetActiveMode(m_replayGroup);
  m_replayGroup->SetMode(gxReplayCameraGroup::ReplayCameraMode_TrackSide);
  SetCameraKind(CameraKind_Replay, c_replayLODBudget);
}

void gxGameView::SetBlimpCamera() { SetCameraKind(CameraKind_Blimp, c_defaultLODBudget); }

void gxGameView::SetTrackIntroCamera(bool fade) {
  m_trackIntro->EnableFade(fade);
  m_cameraModeManager->SetActiveMode(m_trackIntro);
  SetCameraKind(CameraKind_TrackIntro, c_defaultLODBudget);
}

void gxGameView::SetPitCamera() {
  m_cameraModeManager->SetActiveMode(m_pitGroup);
  ResetSceneDisplayCamera();
  // Runs one frame's update at once, so the pit cameras are brought up to date before the next
  // drawing. It is a full Update, so the teleport count and the display advance too, and it runs
  // before the kind and budget change.
  Update(GameViewFramePeriod());
  SetCameraKind(CameraKind_Pit, c_defaultLODBudget);
}

void gxGameView::SetPreRaceCamera() {
  m_cameraModeManager->SetActiveMode(m_preRaceGroup);
  SetCameraKind(CameraKind_PreRace, c_defaultLODBudget);
}

void gxGameView::PushCamera() {
  reCameraModeContainer* group = dynamic_cast<reCameraModeContainer*>(m_cameraModeManager->GetActiveMode());
  // The group and its live camera are saved together; if either is missing nothing is pushed, so a
  // later PopCamera has no entry from this call.
  if (group && group->GetActiveMode()) m_cameraModeManager->Push(group, group->GetActiveMode());
}

bool gxGameView::PopCamera() { return m_cameraModeManager->Pop(); }

// No targeting camera is made, so there is nothing to aim.
void gxGameView::LookAt(qlSceneNode*) {}

bool gxGameView::PlayerCameraIsActive() { return m_racingGroup && m_racingGroup->IsActive(); }

void gxGameView::NotifyCarChanged(reCar* car) {
  m_cameraModeManager->SetSubjectCar(car);
  // Told directly too, as during a replay it is added under the replay group and not straight
  // under the manager.
  if (m_racingGroup) m_racingGroup->SetSubjectCar(car);
  if (m_carReflectionMap) m_carReflectionMap->SetSubjectCar(car);
}

void gxGameView::InitCarReflectionMap(qlSceneNode* scene, bool cheap) {
  // A repeated call replaces the old map. The cheap mode set below is static, so it is not a
  // setting of this one map.
  delete m_carReflectionMap;
  m_carReflectionMap = new gxCarReflectionMap(reRenderedEffectsTexture::s_instance);
  m_carReflectionMap->SetWorldScene(scene);
  gxCarReflectionMap::SetCheapMode(cheap);
}

reTrackSideCameraManager* gxGameView::GetTrackSideCameraManager() {
  return m_replayGroup ? m_replayGroup->GetTrackSideCameras() : nullptr;
}

reCameraModeContainer* gxGameView::GetReplayCameraModeContainer() { return m_replayGroup; }

reCameraModeHelicopter* gxGameView::GetHelicopterCamera() {
  return m_replayGroup ? m_replayGroup->GetHelicopter() : nullptr;
}

// Only the track-intro cameras take the blur; the scripted sequences built on
// them (pre-race, win) do not.
bool gxGameView::WantsDepthOfField(reCameraMode* active) const {
  return gxView::WantsDepthOfField(active) && !dynamic_cast<gxPreRaceCameraGroup*>(active);
}

bool gxViewState::SetSubjectCar(reCar* car) {
  // Asking for the car already followed returns early, so the display is not reset again.
  if (car == m_subjectCar) return true;
  gxView* view = s_viewForIndex ? s_viewForIndex(m_viewIndex) : nullptr;
  if (view) view->NotifyCarChanged(car);
  if (gxGameView* game = dynamic_cast<gxGameView*>(view))
    if (gxHeadsUpDisplay* hud = game->GetHeadsUpDisplay()) {
      hud->SetCar(car);
      hud->Reset();
    }
  if (s_carSoundSubjectCar) s_carSoundSubjectCar(m_viewIndex, car);
  // A null car still reaches the view, display and sound; only the detail manager is not told.
  if (car && reCarLODManager::s_instance)
    if (gxCarModel* model = gxCarModelOf(car)) reCarLODManager::s_instance->SetSubjectCar(model);
  m_subjectCar = car;
  return true;
}
