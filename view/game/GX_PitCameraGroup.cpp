/*
 * Runs the pit cameras as a container with three modes and lets a replay viewer step from car to
 * car. Initialise builds the cameras and must come first, because SetMode and the pit position
 * setters use them without a test. SetSubjectCar places the in-pit camera at the car's box, and
 * InputUpdate reads the buttons, choosing a neighbouring car through the view state or handing the
 * view to the replay cameras.
 */
#include "view/game/GX_PitCameraGroup.h"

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

const unsigned c_pitChooseCarUp = 1u << 1;
const unsigned c_pitChooseCarDown = 1u << 2;
const unsigned c_pitToggleHud = 1u << 8;

}  // namespace

gxPitCameraGroup::gxPitCameraGroup()
    : reCameraModeContainer("Pits"),
      m_mode(PitCameraMode_InBox),
      m_inPit(nullptr),
      m_pitCameras(nullptr),
      m_drivingIn(nullptr),
      m_drivingOut(nullptr),
      m_ownerView(nullptr),
      m_subjectCarModel(nullptr),
      m_justActivated(false) {
  SetTransitionEnabled(false);
}

gxPitCameraGroup::~gxPitCameraGroup() {
  m_inPit = nullptr;
  m_pitCameras = nullptr;
  m_drivingIn = m_drivingOut = nullptr;
}

void gxPitCameraGroup::Initialise() {
  m_inPit = new reCameraModeInPit();
  m_inPit->SetName("InPit");
  m_pitCameras = new reTrackIntroCameraManager("Pit");
  if (!m_pitCameras->LoadCameras(gxCameraGroupHooks::TrackFile("/pitCam.bin"))) {
    // The text file is the fallback when the binary one fails to load, and fading is switched off
    // just on this path.
    m_pitCameras->LoadCameras(gxCameraGroupHooks::TrackFile("/pitCam.txt"));
    m_pitCameras->EnableFade(false);
  }
  m_drivingIn = new reCameraModeLinearMovement(
      mlVector3D(0.0f, 0.0f, 0.8f), 10.0f, 10.0f, 44.65f, 2.0f, 68, mlVector3D(-5.10662f, 1.37468f, 1.93548f),
      mlQuaternion(0.022004f, -0.098129f, 0.00217f, 0.994928f), mlVector3D(-6.36659f, 1.27982f, 1.01999f),
      mlVector3D(2.68659f, 1.96137f, 0.41275f), mlQuaternion(0.989433f, 0.109789f, -0.094129f, 0.010445f),
      mlQuaternion(0.298001f, 0.950033f, -0.027808f, 0.088652f), 44.3662f, 44.6504f, 7.67193f, false);
  m_drivingIn->SetName("DrivingIn");
  m_drivingOut = new reCameraModeLinearMovement(
      mlVector3D(0.0f, 0.0f, 0.8f), 10.0f, 10.0f, 35.0f, 2.0f, 64, mlVector3D(-3.35233f, -3.06971f, 0.384179f),
      mlQuaternion(0.005863f, -0.012286f, 0.430654f, 0.902414f), mlVector3D(-3.35233f, -3.06971f, 0.384179f),
      mlVector3D(-1.69025f, -2.86489f, 2.0473f), mlQuaternion(0.902414f, 0.005863f, -0.012286f, 0.430654f),
      mlQuaternion(0.819068f, -0.117854f, 0.181706f, 0.531245f), 35.0f, 63.0f, 6.5f, false);
  m_drivingOut->SetName("DrivingOut");
  AddMode(m_inPit);
  AddMode(m_pitCameras);
  AddMode(m_drivingIn);
  AddMode(m_drivingOut);
  SetMode(PitCameraMode_InBox);
}

// The in-pit camera gets the matching phase in each mode, but the active camera is another one:
// the pit cameras in the box, a linear movement on the way in or out.
void gxPitCameraGroup::SetMode(PitCameraMode mode) {
  m_mode = mode;
  switch (mode) {
    case PitCameraMode_DrivingIn:
      SetActiveMode(m_drivingIn);
      m_inPit->SetCameraPhase(reCameraModeInPit::CameraPhase(0));
      break;
    case PitCameraMode_InBox:
      SetActiveMode(m_pitCameras);
      m_pitCameras->FirstCameraMode();
      m_inPit->SetCameraPhase(reCameraModeInPit::CameraPhase(1));
      break;
    case PitCameraMode_DrivingOut:
      SetActiveMode(m_drivingOut);
      m_inPit->SetCameraPhase(reCameraModeInPit::CameraPhase(2));
      break;
  }
}

// Sets the same mode again; in the box that restarts the pit cameras from the first.
void gxPitCameraGroup::NextCameraMode() { SetMode(m_mode); }

void gxPitCameraGroup::SetActive(bool active) {
  reCameraModeContainer::SetActive(active);
  // Raised on deactivation too; the next InputUpdate clears it and ignores the buttons for that
  // one call.
  m_justActivated = true;
}

void gxPitCameraGroup::SetPitPosition(const mlVector3D& position) { m_inPit->SetPitPosition(position); }

void gxPitCameraGroup::SetPitOrientation(const mlQuaternion& orientation) { m_inPit->SetPitOrientation(orientation); }

void gxPitCameraGroup::SetSubjectCar(reCar* car) {
  // The old car is made whole before it is let go. A null car leaves m_subjectCarModel pointing at
  // the old model.
  if (m_subjectCarModel) m_subjectCarModel->ShowHalfCarModel(false);
  if (car) {
    mlVector3D position;
    mlQuaternion orientation(1.0f, 0.0f, 0.0f, 0.0f);
    if (gxCameraGroupHooks::s_pitBox && gxCameraGroupHooks::s_pitBox(car, &position, &orientation)) {
      SetPitPosition(position);
      SetPitOrientation(orientation);
    }
    m_subjectCarModel = gxCarModelOf(car);
  }
  reCameraModeContainer::SetSubjectCar(car);
}

bool gxPitCameraGroup::InputUpdate() {
  if (m_justActivated) {
    m_justActivated = false;
    return false;
  }
  reInputSystem* input = reInputSystem::GetInstance();
  if (!gxCameraGroupHooks::IsReplaying() || !input || input->GetPeripheralConfig(m_playerIndex) != 6) return false;
  gxViewState* state = gxViewState::Get(m_ownerView ? m_ownerView->GetViewID() : -1);
  for (int n = 1; n <= input->GetNumPorts(m_playerIndex); ++n) {
    const ilPort* port = input->GetPort(m_playerIndex, n);
    if (!port) continue;
    // Up wins if both are pressed; -1 and +1 pick the neighbour on either side of the subject.
    const int step = input->ButtonDown(port, c_pitChooseCarUp, 1)     ? -1
                     : input->ButtonDown(port, c_pitChooseCarDown, 1) ? +1
                                                                     : 0;
    reCar* car = step ? gxCameraGroupHooks::Neighbour(m_subjectCar, step) : nullptr;
    if (car && state) {
      // For a neighbour outside the pits the view goes over to the replay cameras before that car
      // becomes the subject.
      if (!gxCameraGroupHooks::CarInPits(car) && m_ownerView) m_ownerView->SetReplayCamera();
      state->SetSubjectCar(car);
    }
    if (input->ButtonDown(port, c_pitToggleHud, 6) && m_ownerView && m_ownerView->GetHeadsUpDisplay())
      {
        gxHeadsUpDisplay* hud = m_ownerView->GetHeadsUpDisplay();
        hud->SetVisibility(!hud->IsVisible());
      }
  }
  // True once past the checks at the top, even if no button was down.
  return true;
}
