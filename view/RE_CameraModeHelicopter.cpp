/*
 * Works out position, orientation and field of view for two cameras from the subject car's
 * placement. The aerial one advances its angles, derives a point on a circle from them, moves part
 * of the way there and adds a small shake to the aim. The pit one runs the routine of its current
 * phase, which sets position, look offset and gains; the common tail of doUpdate then aims, pushes
 * in and applies the stick. Activating the pit camera prepares all three phases, so the subject
 * car and pit placement must be set before that. Neither camera moves without a subject car.
 */
#include "view/RE_CameraModeHelicopter.h"

#include <cmath>

#include "car/RE_Car.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "foundation/ML_Scalar.h"
#include "input/RE_InputSystem.h"

namespace {
constexpr float c_reHeliDegToRad = 0.017453292f;
constexpr float c_reHeliWobblePeriod = 0.34f;

// Takes degrees, unlike mlSinFast, so a caller gets the cosine by adding 90.
float reHeliSin(float degrees) { return mlSinFast(mlAngleNormalise(degrees * c_reHeliDegToRad)); }
float reHeliSmoothStep(float t) { return 3.0f * t * t - 2.0f * t * t * t; }
float reHeliClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

// ------------------------------------------------------------- helicopter

reCameraModeHelicopter::reCameraModeHelicopter()
    : m_targetAngle(0.0f),
      m_timeAngle(0.0f),
      m_rotationRate(15.0f),
      m_placementOffset(-500.0f, 55.0f, 55.0f),
      m_targetOffset(0.0f, 0.0f, 0.5f),
      m_inFrontOfCar(false),
      m_subjectSwitchTimeLeft(0.0f),
      m_wobbleTime(0.0f),
      m_wobbleTarget(0.0f, 0.0f),
      m_wobbleStart(0.0f, 0.0f) {
  SetName("CameraModeHelicopter");
  SetFieldOfView(20.0f);
}

reCameraModeHelicopter::~reCameraModeHelicopter() = default;

// Restarts the blend on each call, even when the car is the one already followed.
void reCameraModeHelicopter::SetSubjectCar(reCar* car) {
  reCameraMode::SetSubjectCar(car);
  m_subjectSwitchTimeLeft = c_subjectCarSwitchTime;
}

// Jumps to the car plus the offset whether active is true or false. Until the first update the
// offset's x is still -500, so the camera starts far out and doUpdate brings it in.
void reCameraModeHelicopter::SetActive(bool active) {
  reCameraMode::SetActive(active);
  if (m_subjectCar) SetPosition(m_subjectCar->GetPosition() + m_placementOffset);
}

// Both angles are in degrees. The time angle gains 2 a second, a full turn in 180 s, and drives
// the three Modify methods. A single correction by 360 is enough as long as one step stays under a
// full turn.
void reCameraModeHelicopter::TargetAngleUpdate(float dt) {
  m_timeAngle += 2.0f * dt;
  if (m_timeAngle > 360.0f) m_timeAngle -= 360.0f;
  m_targetAngle += m_rotationRate * dt;
  if (m_targetAngle > 360.0f) m_targetAngle -= 360.0f;
  if (m_targetAngle < 0.0f) m_targetAngle += 360.0f;
}

// Dividing by 0.5 doubles the phase, so the radius swings between 60 and 80 once every 90 s.
void reCameraModeHelicopter::ModifyHelicopterSpeed() { m_placementOffset.x = 70.0f + 10.0f * reHeliSin(m_timeAngle / 0.5f); }
// The absolute value keeps the rate between 0 and 16 degrees a second: the circling slows to a
// halt but does not reverse. A rate given to SetRotationRate therefore lasts for one
// TargetAngleUpdate before this replaces it.
void reCameraModeHelicopter::ModifyRotation() { m_rotationRate = std::fabs(16.0f * reHeliSin(m_timeAngle)); }
void reCameraModeHelicopter::ModifyHeight() { m_placementOffset.z = 55.0f + 15.0f * reHeliSin(m_timeAngle / 0.83f); }

// Moves the camera position into the car body's frame and tests for x not behind the origin and
// less than 10 to either side. doUpdate does not call this, so IsInFrontOfCar reports the last
// explicit call.
void reCameraModeHelicopter::ChopperInFrontOfCarUpdate() {
  if (!m_subjectCar) return;
  mlMatrix3x4 body;
  s_carBodyPlacement(m_subjectCar, body);
  const mlVector3D local = body.TransformPointByTranspose(GetCameraPosition());
  m_inFrontOfCar = local.x >= 0.0f && std::fabs(local.y) < 10.0f;
}

mlVector3D reCameraModeHelicopter::CalculateHelicopterPosition(float dt) {
  TargetAngleUpdate(dt);
  ModifyHelicopterSpeed();
  ModifyRotation();
  ModifyHeight();
  const float r = m_placementOffset.x, h = m_placementOffset.z;
  const mlVector3D desired = m_subjectCar->GetPosition() +
                             mlVector3D(r * reHeliSin(m_targetAngle), r * reHeliSin(m_targetAngle + 90.0f), h);
  const mlVector3D current = GetCameraPosition();
  mlVector3D move = desired - current;
  const float m = move.Magnitude();
  // Caps the step at the top speed, except from 5000 upwards, where the camera jumps the whole
  // way. The next line eases in by the full distance m, not the capped one: with dt 0.02 and m 10
  // the cap leaves 1.4, and 10/40 of that is 0.35.
  if (dt > 0.0f && m / dt >= c_maxSpeed && m < 5000.0f) move *= c_maxSpeed / (m / dt);
  move *= reHeliClamp(m / 40.0f, 0.0f, 1.0f);
  return current + move;
}

void reCameraModeHelicopter::doUpdate(float dt) {
  if (!m_subjectCar) return;
  const mlVector3D p = CalculateHelicopterPosition(dt);
  // GetCameraPosition still returns the place before this update's move, because SetPosition(p)
  // comes later.
  mlQuaternion q = CalcCameraOrientation(m_subjectCar->GetPosition() + m_targetOffset - GetCameraPosition(),
                                         mlVector3D(0.0f, 0.0f, 1.0f));
  if (m_subjectSwitchTimeLeft >= 0.0f) {
    // The weight of the present orientation falls from 1 to 0 as the time runs out; with 1 s left
    // it is one half. Once the time is negative the blend is skipped.
    q = mlQuaternionInterpolate(m_subjectSwitchTimeLeft / c_subjectCarSwitchTime, q, GetCameraOrientation(), 0);
    m_subjectSwitchTimeLeft -= dt;
  }
  SetPosition(p);
  SetOrientation(q);
  AddWobble(dt);
}

// Has to follow SetOrientation, since it adds to the stored orientation. doUpdate builds a new aim
// each time, so outside the subject blend the offsets do not pile up.
void reCameraModeHelicopter::AddWobble(float dt) {
  m_wobbleTime += dt;
  if (m_wobbleTime > c_reHeliWobblePeriod) {
    m_wobbleTime = 0.0f;
    // Starting from the old target keeps the shake continuous when a new target is drawn.
    m_wobbleStart = m_wobbleTarget;
    mlRandom* random = mlRandom::s_instance;
    // Without a random generator the 0.5 gives exactly the middle, -0.006 + 0.006 = 0, so the
    // shake dies out.
    const float yaw = -0.006f + 0.012f * (random ? random->GetRandomFloat() : 0.5f);
    const float pitch = -0.006f + 0.012f * (random ? random->GetRandomFloat() : 0.5f);
    m_wobbleTarget = mlVector2D(pitch, yaw);
  }
  const float s = reHeliSmoothStep(m_wobbleTime / c_reHeliWobblePeriod);
  const mlVector2D w = mlInterpolate(s, m_wobbleStart, m_wobbleTarget);
  mlEulerAngles e = mlEulerAnglesFromQuaternion(GetCameraOrientation());
  e.y += w.x;
  e.z += w.y;
  SetOrientation(mlQuaternionFromEulerAngles(e));
}

// SerialiseData is not overridden here, so angles, wobble and the subject blend are not stored.
void reCameraModeHelicopter::Serialise(bqSerialiser& s) {
  s.BeginBlock("CameraModeHelicopter");
  SerialiseData(s);
  s.EndBlock();
}

// ---------------------------------------------------------------- in pit

reCameraModeInPit::reCameraModeInPit()
    : m_cameraPhase(CameraPhase_DrivingIn),
      m_lookOffset(0.0f, 0.0f, 0.0f),
      m_pitPosition(10.0f, 0.0f, 0.0f),
      m_pitOrientation(mlQuaternionIdentity),
      m_approachHeading(mlQuaternionIdentity),
      m_viewAngles(),
      m_pitCarHeight(0.0f),
      m_phasePosition(0.0f, 0.0f, 0.0f),
      m_approachCurve(new reHermiteCurve(zorString(""))),
      m_approachParameter(0.0f),
      m_pitCameraIndex(0),
      m_drivingOutFraction(0.0f),
      m_pushInScale(1.0f),
      m_lookGains(1.0f, 1.0f, 1.0f),
      m_pushIn(0.0f),
      m_lookStick(0.0f, 0.0f, 0.0f) {
  // The phase code indexes points 0 and 1 without a size check, so they must exist from
  // construction on.
  for (int i = 0; i < 3; ++i)
    m_approachCurve->GetPoints().push_back(
        new reHermiteCurvePoint(mlVector3D(0.0f, 0.0f, 0.0f), mlVector3D(0.0f, 0.0f, 0.0f)));
  SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  SetOrientation(mlQuaternionIdentity);
}

reCameraModeInPit::~reCameraModeInPit() { delete m_approachCurve; }

// Dereferences no car itself but passes m_subjectCar on, so callers check it first.
mlQuaternion reCameraModeInPit::CarBodyOrientation() const {
  mlMatrix3x4 body;
  s_carBodyPlacement(m_subjectCar, body);
  return mlQuaternionFromRotationMatrix(body.GetMatrix3x3());
}

// Entering the pit phase freezes the car's height for the aim. Driving out keeps the look offset,
// because its update fades that offset from where it stands. Curve parameter and fade fraction are
// reset by SetActive, not here.
void reCameraModeInPit::SetCameraPhase(CameraPhase phase) {
  if (phase == m_cameraPhase) return;
  m_cameraPhase = phase;
  if (phase == CameraPhase_Pitting && m_subjectCar) m_pitCarHeight = m_subjectCar->GetPosition().z;
  if (phase != CameraPhase_DrivingOut) m_lookOffset = mlVector3D(0.0f, 0.0f, 0.0f);
}

void reCameraModeInPit::SetActive(bool active) {
  reCameraMode::SetActive(active);
  if (!active || !m_subjectCar) return;
  const mlVector3D car = m_subjectCar->GetPosition();
  m_pitCarHeight = car.z;
  // The heading is flattened to the ground plane, so the approach offset is not tilted when car
  // and pit differ in height.
  mlVector3D to = m_pitPosition - car;
  to.z = 0.0f;
  to.NormaliseSafe();
  m_approachHeading = mlQuaternionFromVectorRotation(mlVector3D(1.0f, 0.0f, 0.0f), to);
  InitCameraPhase_DrivingIn();
  InitCameraPhase_Pitting();
  InitCameraPhase_DrivingOut();
}

void reCameraModeInPit::InitCameraPhase_DrivingIn() {
  // The swoop begins where the previous camera stood.
  m_approachCurve->GetPoints()[0]->m_point = GetRootMode()->GetPreviousCameraPosition();
  m_approachParameter = 0.0f;
}

void reCameraModeInPit::InitCameraPhase_Pitting() {
  static const mlVector3D s_offsets[4] = {
      mlVector3D(-8.0f, -3.5f, 6.0f), mlVector3D(-8.0f, 2.5f, 0.3f), mlVector3D(12.0f, -3.0f, 15.0f),
      mlVector3D(6.0f, 12.0f, 10.0f)};
  for (int i = 0; i < 4; ++i) m_pitCameraPoints[i] = m_pitPosition + m_pitOrientation.TransformVector(s_offsets[i]);
  // The index starts at 0 and advances before use, so the first activation shows placement 1.
  m_pitCameraIndex = (m_pitCameraIndex + 1) % 4;
}

void reCameraModeInPit::InitCameraPhase_DrivingOut() { m_drivingOutFraction = 0.0f; }

void reCameraModeInPit::UpdateCameraPhase_DrivingIn() {
  const mlVector3D t = m_subjectCar->GetPosition() + m_approachHeading.TransformVector(mlVector3D(1.0f, 7.0f, 6.0f));
  if (m_approachParameter < 1.0f) {
    std::vector<reHermiteCurvePoint*>& points = m_approachCurve->GetPoints();
    // The end point is renewed on each update because the car is still moving; the zero end
    // tangent lets the camera settle there.
    points[1]->m_point = t;
    points[0]->m_tangent = mlVector3D(0.0f, 7.0f, 0.0f);
    points[1]->m_tangent = mlVector3D(0.0f, 0.0f, 0.0f);
    SetPosition(reHermiteCurveCalculator::CalculatePoint(points[0], points[1], m_approachParameter));
    // A fixed step per update, independent of dt: the curve takes about 50 updates.
    m_approachParameter += 0.02f;
    if (m_approachParameter >= 1.0f) m_approachParameter = 1.0f;
  } else {
    // After the curve, closes half the gap per update, at most 1 in x and y and 0.5 in z: a gap of
    // 3 in x gives 1, a gap of 1 gives 0.5. It starts from m_phasePosition, which excludes the
    // push-in.
    mlVector3D d = t - m_phasePosition;
    d.x = std::fmax(-1.0f, std::fmin(1.0f, 0.5f * d.x));
    d.y = std::fmax(-1.0f, std::fmin(1.0f, 0.5f * d.y));
    d.z = std::fmax(-0.5f, std::fmin(0.5f, 0.5f * d.z));
    SetPosition(m_phasePosition + d);
  }
  m_lookOffset = CarBodyOrientation().TransformVector(mlVector3D(1.25f, 0.0f, 0.0f));
  SetFieldOfView(40.0f);
  m_pushInScale = 5.0f;
  m_lookGains = mlVector3D(0.3f, 0.3f, 0.0f);
}

void reCameraModeInPit::UpdateCameraPhase_Pitting() {
  struct Framing {
    mlVector3D look;
    float fov, pushInScale, gain;
  };
  // Indexed like s_offsets in InitCameraPhase_Pitting, so both tables must keep the same order.
  // Narrower views get smaller stick gains.
  static const Framing s_framings[4] = {{mlVector3D(0.4f, 0.0f, 0.4f), 30.0f, 5.0f, 0.2f},
                                        {mlVector3D(0.0f, 0.0f, 1.0f), 30.0f, 3.0f, 0.2f},
                                        {mlVector3D(0.5f, 0.5f, 0.0f), 15.0f, 8.0f, 0.06f},
                                        {mlVector3D(-0.75f, 0.0f, 0.4f), 10.0f, 8.0f, 0.03f}};
  const Framing& f = s_framings[m_pitCameraIndex];
  SetFieldOfView(f.fov);
  m_pushInScale = f.pushInScale;
  m_lookGains = mlVector3D(f.gain, f.gain, 0.0f);
  m_lookOffset = CarBodyOrientation().TransformVector(f.look);
  SetPosition(m_pitCameraPoints[m_pitCameraIndex]);
}

void reCameraModeInPit::UpdateCameraPhase_DrivingOut() {
  m_drivingOutFraction += 0.005f;
  if (m_drivingOutFraction < 1.0f) {
    // Fades the already faded offset, so the factors multiply: after three updates 0.995 * 0.99 *
    // 0.985 leaves about 0.97. It vanishes well before the fraction reaches 1 after some 200
    // updates.
    if (m_lookOffset != mlVector3D(0.0f, 0.0f, 0.0f))
      m_lookOffset = mlInterpolate(m_drivingOutFraction, m_lookOffset, mlVector3D(0.0f, 0.0f, 0.0f));
  } else {
    m_drivingOutFraction = 1.0f;
    m_lookOffset = mlVector3D(0.0f, 0.0f, 0.0f);
  }
  m_pushInScale = 10.0f;
  m_lookGains = mlVector3D(1.0f, 1.0f, 1.0f);
  // Returns to the position before the push-in, which would otherwise add up from update to
  // update.
  SetPosition(m_phasePosition);
}

void reCameraModeInPit::doUpdate(float) {
  if (!m_subjectCar) return;
  mlVector3D c = m_subjectCar->GetPosition();
  switch (m_cameraPhase) {
    case CameraPhase_DrivingOut:
      UpdateCameraPhase_DrivingOut();
      break;
    case CameraPhase_Pitting:
      UpdateCameraPhase_Pitting();
      c.z = m_pitCarHeight;
      break;
    default:
      UpdateCameraPhase_DrivingIn();
      break;
  }
  // Saved before the push-in, so the next update starts from the unshifted position.
  m_phasePosition = GetCameraPosition();
  mlVector3D direction = c + m_lookOffset - m_phasePosition;
  direction.NormaliseSafe();
  m_viewAngles = mlEulerAnglesFromDirection(direction);
  const mlQuaternion q = mlQuaternionFromEulerAngles(m_viewAngles);
  if (m_pushIn > 0.0f) {
    // The cube makes the push-in start gently: scale 8 at 0.5 gives 8 * 0.125 = 1 along the view
    // direction.
    const float k = m_pushInScale * m_pushIn * m_pushIn * m_pushIn;
    SetPosition(m_phasePosition + q.TransformVector(mlVector3D(k, 0.0f, 0.0f)));
  }
  // Cubing keeps the stick's sign and softens small deflections. It comes after the push-in, which
  // thus follows the unturned aim.
  m_viewAngles.y += m_lookGains.y * m_lookStick.y * m_lookStick.y * m_lookStick.y;
  m_viewAngles.z -= m_lookGains.x * m_lookStick.x * m_lookStick.x * m_lookStick.x;
  SetOrientation(mlQuaternionFromEulerAngles(m_viewAngles));
}

// Holding the button fills the push-in in 5 calls and releasing it empties it in 20. With another
// peripheral configuration the stick is centred at once, but the push-in still runs down
// gradually.
bool reCameraModeInPit::InputUpdate() {
  reInputSystem* input = reInputSystem::GetInstance();
  if (!input || input->GetPeripheralConfig(m_playerIndex) != 1) {
    m_lookStick = mlVector3D(0.0f, 0.0f, 0.0f);
    m_pushIn = std::fmax(0.0f, m_pushIn - 0.05f);
    return false;
  }
  const ilPort* port = input->GetPort(m_playerIndex, 1);
  m_lookStick = mlVector3D(input->AxisValue(port, 8, 1), input->AxisValue(port, 9, 1), 0.0f);
  if (port && input->ButtonCurrent(port, 4u, 1))
    m_pushIn = std::fmin(1.0f, m_pushIn + 0.2f);
  else
    m_pushIn = std::fmax(0.0f, m_pushIn - 0.05f);
  return true;
}
