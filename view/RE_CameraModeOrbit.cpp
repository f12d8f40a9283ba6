/*
 * Places two cameras on a circle or sphere around the subject car and saves, loads and clones
 * their settings. The first turns by itself at a steady rate in world axes. The second is steered
 * by the pad: doUpdate reads the controls, ApplyControls shapes them into steps,
 * AddAngleAndDistance accumulates and limits these, and CalculateOrbitPosition turns the result
 * into a placement relative to the car's body. Its steps are per update, not per second.
 */
#include "view/RE_CameraModeOrbit.h"

#include "car/RE_Car.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "input/RE_InputSystem.h"

namespace {
constexpr float c_reOrbitTwoPi = 6.28318530718f;
constexpr float c_reOrbitDegToRad = 0.0174532925199f;
constexpr unsigned c_reOrbitZoomButton = 1024u;

// Serves reading and writing alike, since the serialiser takes references; the order of the calls
// is therefore the stored layout.
void reOrbitVector(bqSerialiser& s, const char* label, mlVector3D& v) {
  s.TextLabel(label);
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
  s.TextNewLine();
}

void reOrbitFloat(bqSerialiser& s, const char* label, float& v) {
  s.TextLabel(label);
  s.Serialise(v);
  s.TextNewLine();
}

// Removes at most one turn, so 6.5 becomes about 0.217. Values between minus and plus one turn
// stay as they are.
float reOrbitWrapTurn(float a) {
  if (a > c_reOrbitTwoPi) a -= c_reOrbitTwoPi;
  else if (a < -c_reOrbitTwoPi) a += c_reOrbitTwoPi;
  return a;
}
}  // namespace

// -------------------------------------------------------------- orbit cam

reCameraModeOrbitCam::reCameraModeOrbitCam()
    : m_angle(0.0f), m_angularSpeed(45.0f), m_sourceOffset(5.0f, 4.0f, 1.5f), m_targetOffset(0.0f, 0.0f, 0.5f) {
  SetName("OrbitCameraTavrel");
  SetFieldOfView(40.0f);
}

reCameraModeOrbitCam::reCameraModeOrbitCam(const mlVector3D& sourceOffset, float angularSpeed)
    : reCameraModeOrbitCam() {
  m_sourceOffset = sourceOffset;
  m_angularSpeed = angularSpeed;
}

void reCameraModeOrbitCam::doUpdate(float dt) {
  if (!m_subjectCar) return;
  // Degrees: the default speed of 45 completes a circle in 8 s.
  m_angle += m_angularSpeed * dt;
  if (m_angle > 360.0f) m_angle -= 360.0f;
  const float a = mlAngleNormalise(m_angle * c_reOrbitDegToRad);
  const float s = mlSinFast(a), c = mlCosFast(a);
  const mlVector3D car = m_subjectCar->GetPosition();
  const float radius = m_sourceOffset.x;
  // Angle 0 lies on the world's +y side of the car. The source offset's x serves as radius and its
  // z as height.
  const mlVector3D position = car + mlVector3D(radius * s, radius * c, m_sourceOffset.z);
  SetPosition(position);
  SetOrientation(CalcCameraOrientation(car + m_targetOffset - position, mlVector3D(0.0f, 0.0f, 1.0f)));
}

void reCameraModeOrbitCam::SerialiseData(bqSerialiser& s) {
  reCameraMode::SerialiseData(s);
  reOrbitVector(s, "SourceOffset:", m_sourceOffset);
  reOrbitVector(s, "TargetOffset:", m_targetOffset);
  float fov = GetFieldOfView();
  reOrbitFloat(s, "FOV:", fov);
  // The field of view goes through a local copy, so it is handed back only when reading.
  if (s.IsInput()) SetFieldOfView(fov);
}

void reCameraModeOrbitCam::Serialise(bqSerialiser& s) {
  s.BeginBlock("CameraModeOrbitCam");
  // The qualified call bypasses virtual dispatch, so this block holds exactly this class's fields
  // even for a derived object.
  reCameraModeOrbitCam::SerialiseData(s);
  s.EndBlock();
}

void reCameraModeOrbitCam::CloneData(qlSceneNode& clone) const {
  reCameraMode::CloneData(clone);
  // A clone of another type gets just the base data. Angle and angular speed are not copied.
  if (reCameraModeOrbitCam* c = dynamic_cast<reCameraModeOrbitCam*>(&clone)) {
    c->m_sourceOffset = m_sourceOffset;
    c->m_targetOffset = m_targetOffset;
    c->SetFieldOfView(GetFieldOfView());
  }
}

// -------------------------------------------------------------- orbit car

reCameraModeOrbitCar::reCameraModeOrbitCar()
    : m_heading(0.0f), m_pitch(0.0f), m_roll(0.0f), m_distanceToCar(6.0f), m_deltaHeading(0.01f) {
  SetName("CameraModeOrbitCar");
  SetFieldOfView(45.0f);
}

void reCameraModeOrbitCar::GetControllerState(float& turn, float& tilt, float& zoom) {
  // Cleared first, so without a pad the caller sees controls at rest.
  turn = tilt = zoom = 0.0f;
  reInputSystem* input = reInputSystem::GetInstance();
  const ilPort* port = input ? input->GetPort(1, 1) : nullptr;
  if (!port) return;
  turn = input->AxisValue(port, 1, 1);
  tilt = input->AxisValue(port, 7, 1);
  zoom = input->AxisValue(port, 10, 1) - input->AxisValue(port, 11, 1);
}

// Turn and tilt are in radians; a positive zoom moves the camera away, within the distance limits.
void reCameraModeOrbitCar::AddAngleAndDistance(float turn, float tilt, float zoom) {
  m_roll = 0.0f;
  m_heading = reOrbitWrapTurn(m_heading + turn);
  m_pitch = reOrbitWrapTurn(m_pitch + tilt);
  m_distanceToCar += zoom;
  if (m_distanceToCar < c_minDistance) m_distanceToCar = c_minDistance;
  if (m_distanceToCar > c_maxDistance) m_distanceToCar = c_maxDistance;
}

void reCameraModeOrbitCar::CalculateOrbitPosition(const mlVector3D& centre) {
  mlMatrix3x4 body;
  s_carBodyPlacement(m_subjectCar, body);
  mlEulerAngles e(0.0f, m_pitch, m_heading);
  // Body orientation comes first in the product, so heading and pitch are relative to the car and
  // the camera swings round with it.
  const mlQuaternion q = mlQuaternionFromRotationMatrix(body.GetMatrix3x3()) * mlQuaternionFromEulerAngles(e);
  // Stepping back along the view's own x axis keeps the centre in the middle of the picture.
  SetPosition(centre + q.TransformVector(mlVector3D(-m_distanceToCar, 0.0f, 0.0f)));
  SetOrientation(q);
}

// Needs a subject car, which doUpdate checks. The turn of the previous update is kept in
// m_deltaHeading to detect a change of direction.
void reCameraModeOrbitCar::ApplyControls(float u, float v, float z, bool zoomHeld) {
  float turn = 0.0f;
  bool stop = false;
  if (u > 0.3f || u < -0.3f) {
    // Pushing against the current turn first stops it for one update. With m_deltaHeading 0.1 and
    // u -0.8 the heading step becomes 0; the next update finds no turn to oppose and gives (-0.4)
    // cubed, -0.064.
    if ((m_deltaHeading > 0.0f && u < 0.0f) || (m_deltaHeading < 0.0f && u >= 0.0f)) {
      stop = true;
      u *= 0.4f;
    } else {
      u *= 0.5f;
    }
    turn = u * u * u;
  }
  const float t = 0.45f * v;
  v = t * t * t;
  if (zoomHeld) {
    // While zoom is held, the stick changes the field of view instead of the heading. u is already
    // scaled here, so a full deflection gives 1.5 per update once no turn is being opposed.
    SetFieldOfView(GetFieldOfView() + 3.0f * u);
    turn = 0.0f;
  }
  m_deltaHeading = stop ? 0.0f : turn;
  if (m_deltaHeading > 0.8f) m_deltaHeading = 0.8f;
  if (m_deltaHeading < -0.8f) m_deltaHeading = -0.8f;
  z *= 0.75f;
  AddAngleAndDistance(m_deltaHeading, v, z);
  CalculateOrbitPosition(m_subjectCar->GetPosition() + mlVector3D(0.0f, 0.0f, 0.35f));
}

void reCameraModeOrbitCar::doUpdate(float) {
  if (!m_subjectCar) return;
  float u, v, z;
  GetControllerState(u, v, z);
  reInputSystem* input = reInputSystem::GetInstance();
  const ilPort* port = input ? input->GetPort(1, 1) : nullptr;
  const bool held = port && input->ButtonCurrent(port, c_reOrbitZoomButton, 1);
  ApplyControls(u, v, z, held);
}

void reCameraModeOrbitCar::SerialiseData(bqSerialiser& s) {
  reCameraMode::SerialiseData(s);
  int version = 1;
  s.TextLabel("OrbitVersion:");
  s.Serialise(version);
  s.TextNewLine();
  // Checked before the other fields are read, because their layout depends on the version. The
  // heading is not stored.
  if (s.IsInput() && version != 1)
    zorFATAL("Error serialising orbit camera. Incorrect version. Found v%d, required v%d", version, 1);
  reOrbitFloat(s, "DistanceToCar:", m_distanceToCar);
  reOrbitFloat(s, "CameraPitch:", m_pitch);
  reOrbitFloat(s, "DeltaHeading:", m_deltaHeading);
  float fov = GetFieldOfView();
  reOrbitFloat(s, "FOV:", fov);
  if (s.IsInput()) SetFieldOfView(fov);
}

void reCameraModeOrbitCar::Serialise(bqSerialiser& s) {
  s.BeginBlock("CameraModeOrbitCar");
  reCameraModeOrbitCar::SerialiseData(s);
  s.EndBlock();
}

// Heading is left out here as well, so the clone keeps its own.
void reCameraModeOrbitCar::CloneData(qlSceneNode& clone) const {
  reCameraMode::CloneData(clone);
  if (reCameraModeOrbitCar* c = dynamic_cast<reCameraModeOrbitCar*>(&clone)) {
    c->m_distanceToCar = m_distanceToCar;
    c->m_pitch = m_pitch;
    c->m_deltaHeading = m_deltaHeading;
    c->SetFieldOfView(GetFieldOfView());
  }
}
