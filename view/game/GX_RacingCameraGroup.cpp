/*
 * Drives the five player cameras, the pause camera and the win sequence of one view, and decides
 * how much of the subject car that view shows. Initialise must come first, since the mode code
 * uses the cameras untested. SetSubjectCar copies the car's camera table into the five cameras;
 * SetMode picks one; PreRender hides car parts to suit it and PostRender shows them again, so the
 * two belong together around a render. When the win sequence ends, doUpdate passes the view to the
 * replay cameras.
 */
#include "view/game/GX_RacingCameraGroup.h"

#include "car/RE_Car.h"
#include "game/RE_RegionAndBroadcast.h"
#include "metagame/MG_Options.h"
#include "racerender/GX_CarModel.h"
#include "racerender/RE_AnimationDriver.h"
#include "sound/SO_SoundSystem.h"
#include "sound/UQX_MicrophoneNode.h"
#include "view/RE_CameraModeFollow.h"
#include "view/RE_CameraModeOrbit.h"
#include "view/game/GX_CameraGroups.h"
#include "view/game/GX_GameView.h"
#include "view/game/GX_PitCameraGroup.h"
#include "view/game/GX_PreRaceCameraGroup.h"

namespace {

const uint32_t c_racingShown = 0x1 | 0x2;  // visible, tree visible

// The offsets start at zero and the field of view is provisional: SetSubjectCar overwrites them
// from the car's table. Forward and backward cameras share the same stiffness and damping.
reCameraModeWithLookBack* RacingRubberBand(const char* name, const char* forward, const char* backward, float fov,
                                           float stiffness, float damping) {
  const mlVector3D zero(0.0f, 0.0f, 0.0f);
  return new reCameraModeWithLookBack(
      name, new reCameraModeRubberBand(forward, zero, zero, fov, stiffness, damping, 0.0f, true, false, false),
      new reCameraModeRubberBand(backward, zero, zero, fov, stiffness, damping, 0.0f, true, false, false));
}

reCameraModeWithLookBack* RacingFixed(const char* name) {
  return new reCameraModeWithLookBack(name, new reCameraModeFix(), new reCameraModeFix());
}

float RacingFramePeriod() {
  return reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 1.0f / 30.0f;
}

int RacingActiveViews() { return gxViewHooks::s_activeViewCount ? gxViewHooks::s_activeViewCount() : 1; }

void RacingMicrophonesTeleported() {
  for (int i = 0; i < 2; ++i)
    if (uqxMicrophoneNode* m = soSoundSystem::GetMicrophone(i)) m->SetTeleported();
}

void RacingHeadNeutral(gxCarModel* model) {
  if (!model) return;
  if (reAnimationDriver* driver = dynamic_cast<reAnimationDriver*>(model->GetDriver())) driver->SetHeadAtNeutralPosition();
}

}  // namespace

gxCarModel* gxCarModelOf(const reCar* car) {
  return car ? dynamic_cast<gxCarModel*>(car->GetCarModel()) : nullptr;
}

gxRacingCameraGroup::gxRacingCameraGroup()
    : reCameraModeContainer("Racing"),
      m_mode(PlayerCameraMode_Near),
      m_near(nullptr),
      m_chaseFar(nullptr),
      m_airBox(nullptr),
      m_driver(nullptr),
      m_front(nullptr),
      m_pauseCamera(nullptr),
      m_initialCamera(nullptr),
      m_initialMode(PlayerCameraMode_Near),
      m_driverHead(nullptr),
      m_subjectCarModel(nullptr),
      m_winGroup(nullptr),
      m_finishMode(false),
      m_pauseCameraOn(false),
      m_ownerView(nullptr) {
  SetTransitionEnabled(false);
}

// The cameras are child nodes and go with the group.
gxRacingCameraGroup::~gxRacingCameraGroup() {
  m_near = m_chaseFar = m_airBox = m_driver = m_front = nullptr;
  m_pauseCamera = nullptr;
  m_winGroup = nullptr;
  m_initialCamera = nullptr;
}

void gxRacingCameraGroup::Initialise() {
  m_near = RacingRubberBand("Near", "Near Forward", "Near Reverse", 65.0f, 35.0f, 7.0f);
  m_chaseFar = RacingRubberBand("Chase Far", "Chase Far Forward", "Chase Far Reverse", 70.0f, 36.0f, 6.8f);
  m_airBox = RacingFixed("Air Box");
  m_driver = RacingFixed("Driver");
  m_front = RacingFixed("Front");
  m_pauseCamera = new reCameraModeOrbitCam(mlVector3D(5.0f, 4.0f, 0.7f), 12.0f);
  m_pauseCamera->SetName("PauseCamera");
  m_winGroup = new gxPreRaceCameraGroup("Win");
  m_winGroup->LoadCameras(gxCameraGroupHooks::TrackFile("/winCam.txt"));
  // With fading off the group still counts down and steps through its cameras, but leaves the
  // screen fader alone.
  m_winGroup->EnableFade(false);
  m_initialCamera = m_near;
  m_initialMode = PlayerCameraMode_Near;
  m_finishMode = false;
  AddMode(m_chaseFar);
  AddMode(m_near);
  AddMode(m_airBox);
  AddMode(m_driver);
  AddMode(m_front);
  AddMode(m_pauseCamera);
  AddMode(m_winGroup);
  SetActiveMode(m_initialCamera);
  SetMode(PlayerCameraMode_Near);
}

reCameraModeWithLookBack* gxRacingCameraGroup::GetCamera(PlayerCameraMode mode) const {
  switch (mode) {
    case PlayerCameraMode_ChaseFar: return m_chaseFar;
    case PlayerCameraMode_Near: return m_near;
    case PlayerCameraMode_AirBox: return m_airBox;
    case PlayerCameraMode_Driver: return m_driver;
    case PlayerCameraMode_Front: return m_front;
  }
  return nullptr;
}

// The two chasing cameras are set to update at once when activated, the three on-car cameras are
// not. An unknown mode leaves the current camera in place, though the pause flag is already
// cleared.
void gxRacingCameraGroup::SetMode(PlayerCameraMode mode) {
  m_pauseCameraOn = false;
  reCameraModeWithLookBack* camera = GetCamera(mode);
  if (!camera) return;
  m_mode = mode;
  m_chaseFar->SetImmediateUpdateWhenActivated(true);
  m_near->SetImmediateUpdateWhenActivated(true);
  m_airBox->SetImmediateUpdateWhenActivated(false);
  m_driver->SetImmediateUpdateWhenActivated(false);
  m_front->SetImmediateUpdateWhenActivated(false);
  if (mode == PlayerCameraMode_AirBox) RacingHeadNeutral(m_subjectCarModel);
  SetActiveMode(camera);
}

// The second argument is ignored, and unlike the other overload this one leaves the
// immediate-update flags alone, so callers set them first.
void gxRacingCameraGroup::SetMode(PlayerCameraMode mode, float) {
  m_pauseCameraOn = false;
  reCameraModeWithLookBack* camera = GetCamera(mode);
  if (!camera) return;
  m_mode = mode;
  SetActiveMode(camera);
}

void gxRacingCameraGroup::NextCameraMode() {
  // Steps down one value and wraps from ChaseFar to Front, which needs ChaseFar to be the lowest
  // enum value, Front the highest and no gaps between.
  SetMode(m_mode == PlayerCameraMode_ChaseFar ? PlayerCameraMode_Front : PlayerCameraMode(m_mode - 1));
}

void gxRacingCameraGroup::SetInitialCamera(PlayerCameraMode mode) {
  if (reCameraModeWithLookBack* camera = GetCamera(mode)) {
    m_initialMode = mode;
    m_initialCamera = camera;
  }
  // Stored even if the mode was unknown, in which case the previous choice is written again.
  mgOptions::SetInitialCamera(m_initialMode);
}

void gxRacingCameraGroup::ActivateInitialCamera() {
  if (m_initialMode != m_mode) SetMode(m_initialMode);
}

bool gxRacingCameraGroup::InputUpdate() {
  if (m_finishMode) return false;
  const PlayerCameraMode before = m_mode;
  const bool handled = reCameraModeContainer::InputUpdate();
  // The mode may change while the base handles the buttons; a changed mode is then kept as the
  // player's new initial camera.
  if (m_mode != before) SetInitialCamera(m_mode);
  return handled;
}

void gxRacingCameraGroup::doUpdate(float dt) {
  if (m_finishMode && m_winGroup && m_winGroup->IsFinished()) {
    if (m_ownerView) m_ownerView->SetReplayCamera();
    m_finishMode = false;
  }
  reCameraModeContainer::doUpdate(dt);
}

// Turning it off just clears the flag; the win camera stays active until something picks another
// mode.
void gxRacingCameraGroup::SetFinishRaceMode(bool on) {
  m_finishMode = on;
  if (!on) return;
  if (m_subjectCarModel) m_subjectCarModel->AddAttributes(c_racingShown);
  SetActiveMode(m_winGroup);
  m_winGroup->FirstCameraMode();
}

void gxRacingCameraGroup::SetPauseCamera(bool on) {
  // No pause camera with two or more views. The pit test blocks turning it on but not off, so a
  // camera already on can still be released.
  if (RacingActiveViews() >= 2) return;
  if (on && gxCameraGroupHooks::CarInPits(m_subjectCar)) return;
  if (m_pauseCameraOn == on) return;
  if (on) {
    m_pauseCameraOn = true;
    SetActiveMode(m_pauseCamera);
  } else {
    m_pauseCameraOn = false;
    m_near->SetImmediateUpdateWhenActivated(true);
    m_chaseFar->SetImmediateUpdateWhenActivated(true);
    // m_mode is left as it was when the pause camera came on, so this returns to the camera the
    // player had.
    SetMode(m_mode, 0.5f);
    if (m_activeMode) m_activeMode->SetSubjectCar(m_subjectCar);
  }
  if (m_ownerView) m_ownerView->ResetDisplayCamera();
  if (m_subjectCarModel) m_subjectCarModel->AddAttributes(c_racingShown);
  if (m_ownerView) m_ownerView->Update(RacingFramePeriod());
}

void gxRacingCameraGroup::Restart() {
  m_near->SetImmediateUpdateWhenActivated(true);
  m_chaseFar->SetImmediateUpdateWhenActivated(true);
  m_finishMode = false;
  // Keeps the current mode rather than going back to the initial one.
  SetMode(m_mode, 0.0f);
  if (m_activeMode) m_activeMode->SetSubjectCar(m_subjectCar);
}

void gxRacingCameraGroup::SetActive(bool active) {
  reCameraModeContainer::SetActive(active);
  SetSubjectCar(m_subjectCar);
}

void gxRacingCameraGroup::RefreshOwnerView(bool update) {
  if (!m_ownerView) return;
  m_ownerView->ResetDisplayCamera();
  RacingMicrophonesTeleported();
  if (update) m_ownerView->Update(RacingFramePeriod());
  // Marked on both sides of the update, so the mark is set again whatever the update did with the
  // first one.
  RacingMicrophonesTeleported();
}

void gxRacingCameraGroup::SetSubjectCar(reCar* car) {
  if (m_subjectCarModel) m_subjectCarModel->ShowHalfCarModel(false);
  if (car) {
    SetTeleported();
    // The model that was the subject re-applies its layout (one or two
    // players); the new one applied its own when it started.
    AdjustSubjectCarModelForMultiplayer();
    m_subjectCarModel = gxCarModelOf(car);
    RacingHeadNeutral(m_subjectCarModel);
    if (m_subjectCarModel) {
      if (m_mode != PlayerCameraMode_Front) m_subjectCarModel->AddAttributes(c_racingShown);
      const reCarModelCameraPosition& table = m_subjectCarModel->GetCameraPositions();
      // Entries 0 to 4 are the forward views and 5 to 9 the look-back ones: mode 2 reads 2 and 7.
      // The result of GetCamera is not tested, so 0 to 4 must be valid modes.
      for (int i = 0; i < 5; ++i) {
        reCameraModeWithLookBack* camera = GetCamera(PlayerCameraMode(i));
        camera->SetCameraOffsets(table.position[i], table.lookAt[i], table.position[i + 5], table.lookAt[i + 5]);
        camera->SetFOV(table.fieldOfView[i], table.fieldOfView[i + 5]);
      }
      m_driverHead = m_subjectCarModel->GetDriver();
    }
  }
  reCameraModeContainer::SetSubjectCar(car);
  // A negative view ID skips the refresh; in a replay the display is reset but no extra update is
  // run.
  if (GetViewID() >= 0) RefreshOwnerView(!gxCameraGroupHooks::IsReplaying());
}

bool gxRacingCameraGroup::InPits() const {
  return m_ownerView && m_ownerView->GetPitGroup() && m_ownerView->GetPitGroup()->IsActive();
}

void gxRacingCameraGroup::PreRender() {
  gxCarModel* model = m_subjectCarModel;
  if (!model) return;
  if (m_finishMode || m_pauseCameraOn) {
    model->ShowHalfCarModel(false);
    return;
  }
  // While the pit cameras are active nothing is hidden here, so they can show the car.
  const bool pits = InPits();
  switch (m_mode) {
    case PlayerCameraMode_AirBox:
      // Looking back from the air box hides the whole car; looking forward leaves it shown, with
      // the half model on.
      if (!m_airBox->IsLookingForward() && !pits) model->RemoveAttributes(c_racingShown);
      if (!pits) model->ShowHalfCarModel(true);
      break;
    case PlayerCameraMode_Driver:
      // Looking forward, just the driver node is hidden; looking back, the whole car is.
      if (m_driver->IsLookingForward()) {
        if (m_driverHead && !pits) m_driverHead->RemoveAttributes(c_racingShown);
      } else if (!pits) {
        model->RemoveAttributes(c_racingShown);
      }
      if (!pits) model->ShowHalfCarModel(true);
      break;
    case PlayerCameraMode_Front:
      if (!pits) model->RemoveAttributes(c_racingShown);
      break;
    case PlayerCameraMode_ChaseFar:
    case PlayerCameraMode_Near:
      model->ShowHalfCarModel(false);
      break;
  }
}

// Undoes the hiding so that views drawn later find the car shown. With two or more views the half
// model is undone as well; with one view it stays.
void gxRacingCameraGroup::PostRender() {
  if (m_subjectCarModel) m_subjectCarModel->AddAttributes(c_racingShown);
  if (m_driverHead) m_driverHead->AddAttributes(c_racingShown);
  if (RacingActiveViews() >= 2) ShowFullSubjectCar();
}

void gxRacingCameraGroup::ShowFullSubjectCar() {
  if (m_subjectCarModel) m_subjectCarModel->ShowHalfCarModel(false);
}

void gxRacingCameraGroup::AdjustSubjectCarModelForMultiplayer() {
  if (m_subjectCarModel) m_subjectCarModel->AdjustCameraPosition();
}
