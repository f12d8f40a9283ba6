/*
 * Runs a replay's cameras by keeping one child mode of the container active. Initialise creates
 * the child modes and has to run before SetMode, because their pointers are null until then; the
 * in-car group is handed in separately and may be absent. Button presses enter through
 * InputUpdate, which steps the camera or asks ChooseCar for another car. That car goes to the
 * view's gxViewState, not straight into this group; SetSubjectCar then picks the camera again.
 */
#include "view/game/GX_ReplayCameraGroup.h"

#include "input/RE_InputSystem.h"
#include "racerender/GX_CarModel.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/RE_CameraModeFixed.h"
#include "view/RE_CameraModeHelicopter.h"
#include "view/RE_TrackSideCameraManager.h"
#include "view/game/GX_CameraGroups.h"
#include "view/game/GX_GameView.h"
#include "view/game/GX_RacingCameraGroup.h"

namespace {

// The replay layout's actions.
const unsigned c_replayChooseCarUp = 1u << 1;
const unsigned c_replayChooseCarDown = 1u << 2;
const unsigned c_replayChooseCamera = 1u << 4;
const unsigned c_replayToggleHud = 1u << 8;
const int c_replayConfig = 6;

}  // namespace

reTrackSideCameraManager* gxReplayCameraGroup::s_tracksideCameraManagerPointer = nullptr;

gxReplayCameraGroup::gxReplayCameraGroup()
    : reCameraModeContainer("Replay"),
      m_mode(ReplayCameraMode_TrackSide),
      m_trackSide(nullptr),
      m_helicopter(nullptr),
      m_inCarGroup(nullptr),
      m_attract(nullptr),
      m_ownerView(nullptr),
      m_subjectCarModel(nullptr),
      m_garage(nullptr),
      m_justActivated(false) {
  SetTransitionEnabled(false);
}

// The next group made reads the camera file again.
gxReplayCameraGroup::~gxReplayCameraGroup() {
  s_tracksideCameraManagerPointer = nullptr;
  m_trackSide = nullptr;
  m_helicopter = nullptr;
  m_attract = nullptr;
  m_garage = nullptr;
}

void gxReplayCameraGroup::Initialise() {
  m_helicopter = new reCameraModeHelicopter();
  m_helicopter->SetName("Helicopter");
  if (s_tracksideCameraManagerPointer)
    m_trackSide = dynamic_cast<reTrackSideCameraManager*>(s_tracksideCameraManagerPointer->CloneContainer());
  // Still null when there was nothing to clone or the clone was not a reTrackSideCameraManager.
  if (!m_trackSide) {
    m_trackSide = new reTrackSideCameraManager("Replay");
    m_trackSide->SetTransitionEnabled(false);
    // The text file is tried only if loading the binary one reports failure.
    if (!m_trackSide->LoadCameras(gxCameraGroupHooks::TrackFile("/Cameras.bin")))
      m_trackSide->LoadCameras(gxCameraGroupHooks::TrackFile("/Cameras.txt"));
    s_tracksideCameraManagerPointer = m_trackSide;
  }
  m_attract = new reTrackIntroCameraManager("Attract");
  m_attract->LoadCameras(gxCameraGroupHooks::TrackFile("/attractCam.txt"));
  m_attract->EnableFade(false);
  m_garage = new reCameraModeFixed(mlVector3D(0.0f, 0.0f, 0.8f), 10.0f, 10.0f, 50.0f, 2.0f, 64,
                                   mlVector3D(5.71693f, 0.0377638f, 1.43766f),
                                   mlQuaternion(0.00252015f, -0.0990674f, 0.0002509f, 0.995077f));
  m_garage->SetName("Garage");
  AddMode(m_helicopter);
  AddMode(m_trackSide);
  AddMode(m_attract);
  AddMode(m_garage);
  SetActiveMode(m_trackSide);
}

// The mode is recorded before the switch, so None, or InCar without a group, changes m_mode but
// leaves the active camera as it was.
void gxReplayCameraGroup::SetMode(ReplayCameraMode mode) {
  m_mode = mode;
  switch (mode) {
    case ReplayCameraMode_TrackSide: SetActiveMode(m_trackSide); break;
    case ReplayCameraMode_InCar:
      if (m_inCarGroup) {
        SetActiveMode(m_inCarGroup);
        m_inCarGroup->Restart();
      }
      break;
    case ReplayCameraMode_Helicopter: SetActiveMode(m_helicopter); break;
    case ReplayCameraMode_Attract: SetActiveMode(m_attract); break;
    case ReplayCameraMode_Garage: SetActiveMode(m_garage); break;
    case ReplayCameraMode_None: break;
  }
}

// Toggles between TrackSide and InCar; other modes select themselves again, as does TrackSide when
// no in-car group is set.
void gxReplayCameraGroup::NextCameraMode() {
  if (m_mode == ReplayCameraMode_InCar)
    SetMode(ReplayCameraMode_TrackSide);
  else if (m_mode == ReplayCameraMode_TrackSide)
    SetMode(m_inCarGroup ? ReplayCameraMode_InCar : ReplayCameraMode_TrackSide);
  else
    SetMode(m_mode);
}

void gxReplayCameraGroup::SetActive(bool active) {
  reCameraModeContainer::SetActive(active);
  // Set for either value of active; the next InputUpdate clears it and reads no buttons on that
  // call.
  m_justActivated = true;
}

void gxReplayCameraGroup::SetSubjectCar(reCar* car) {
  if (m_subjectCarModel) m_subjectCarModel->ShowHalfCarModel(false);
  if (car) {
    if (car != m_subjectCar) m_subjectCarModel = gxCarModelOf(car);
    if (m_inCarGroup) {
      if (gxCameraGroupHooks::CarInPits(car)) {
        // Activated without SetMode, so m_mode keeps the chosen camera and the next car outside
        // the pits gets it back.
        SetActiveMode(m_inCarGroup);
        m_inCarGroup->SetMode(gxRacingCameraGroup::PlayerCameraMode_AirBox);
      } else {
        SetMode(m_mode);
      }
    }
  }
  // Comes last because the comparison above needs m_subjectCar to still name the previous car.
  reCameraModeContainer::SetSubjectCar(car);
}

// Does nothing without a neighbouring car or a view state; with no owner view the index is -1, for
// which gxViewState::Get returns null.
void gxReplayCameraGroup::ChooseCar(int step) {
  reCar* car = gxCameraGroupHooks::Neighbour(m_subjectCar, step);
  gxViewState* state = gxViewState::Get(m_ownerView ? m_ownerView->GetViewID() : -1);
  if (!car || !state) return;
  SetTeleported();
  state->SetSubjectCar(car);
}

bool gxReplayCameraGroup::InputUpdate() {
  if (m_justActivated) {
    m_justActivated = false;
    return false;
  }
  reInputSystem* input = reInputSystem::GetInstance();
  if (!gxCameraGroupHooks::IsReplaying() || !input || input->GetPeripheralConfig(m_playerIndex) != c_replayConfig)
    return false;
  // Polls at least player 1, even if the input system reports no players.
  const int players = input->GetNumPlayers() > 1 ? input->GetNumPlayers() : 1;
  for (int p = 1; p <= players; ++p) {
    for (int n = 1; n <= input->GetNumPorts(p); ++n) {
      const ilPort* port = input->GetPort(p, n);
      if (!port) continue;
      if (input->ButtonDown(port, c_replayChooseCarUp, c_replayConfig))
        ChooseCar(-1);
      else if (input->ButtonDown(port, c_replayChooseCarDown, c_replayConfig))
        ChooseCar(+1);
      if (input->ButtonDown(port, c_replayToggleHud, c_replayConfig) && m_ownerView && m_ownerView->GetHeadsUpDisplay())
        {
        gxHeadsUpDisplay* hud = m_ownerView->GetHeadsUpDisplay();
        hud->SetVisibility(!hud->IsVisible());
      }
      if (input->ButtonDown(port, c_replayChooseCamera, c_replayConfig)) {
        if (m_mode == ReplayCameraMode_InCar && m_inCarGroup) {
          // From ChaseFar a press switches this group to TrackSide as well; from the other in-car
          // cameras it stays InCar. The in-car group is advanced in both cases.
          if (m_inCarGroup->GetMode() == gxRacingCameraGroup::PlayerCameraMode_ChaseFar) NextCameraMode();
          m_inCarGroup->NextCameraMode();
        } else if (m_mode != ReplayCameraMode_InCar) {
          NextCameraMode();
        }
      }
    }
  }
  return true;
}
