/*
 * Implements a camera that watches a car from a set spot or from a spot relative to the car, and a
 * variant that travels between two placements. An update turns the direction to the target into
 * yaw and pitch, smooths both through PID controllers, and sets the lens from the distance. The
 * moving camera runs that update first, then lays its own interpolated position, orientation and
 * field of view over it, leaving out what the adaptive options control. Activation comes before
 * the first picture: it seeds the controllers and progress state and runs ten settling updates.
 */
#include "view/RE_CameraModeFixed.h"

#include <cmath>

#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "ai/RE_AiProximitySystem.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "race/RE_TrackSector.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_TrackSideCameraManager.h"

namespace {
constexpr float c_reFixedTwoPi = 6.28318530718f;
constexpr float c_reFixedRadToDeg = 57.2957795131f;
constexpr float c_reFixedWobblePeriod = 0.4f;

// Rises from 0 to 1 with zero slope at both ends, so the wobble and the zoom change direction
// without a visible kink.
float reFixedSmoothStep(float t) { return 3.0f * t * t - 2.0f * t * t * t; }

// The moving cameras of an intro set run for their own time.
float reFixedMovingTimePeriod(reCameraMode* mode) {
  const reCameraModeLinearMovement* m = dynamic_cast<const reCameraModeLinearMovement*>(mode);
  return m ? m->GetTimePeriod() : -1.0f;
}
// The constructor of this file-scope object installs the function at start-up, so the intro
// manager can ask for a period through a plain pointer.
struct reFixedIntroHook {
  reFixedIntroHook() { reTrackIntroCameraManager::s_movingCameraTimePeriod = &reFixedMovingTimePeriod; }
} s_reFixedIntroHook;
}  // namespace


// -------------------------------------------------------------------- PID

reControllerPID::reControllerPID(float proportionalGain, float integralGain, float derivativeGain, bool wrap,
                                 float wrapPeriod)
    : m_proportionalGain(proportionalGain),
      m_integralGain(integralGain),
      m_derivativeGain(derivativeGain),
      m_integral(0.0f),
      m_error(0.0f),
      m_errorChange(0.0f),
      m_value(0.0f),
      m_velocity(0.0f),
      m_target(0.0f),
      m_wrap(wrap),
      m_wrapPeriod(wrapPeriod) {
  Reset(0.0f, 0.0f, 0.0f, 0.0f);
}

// Brings a difference into the half-open range from -period/2 up to period/2, so the controller
// turns the short way round. With a period of 6.283, going from -3.1 to 3.1 is a difference of
// 6.2, which becomes about -0.083. One period at most is added or taken off, so the input must lie
// within one and a half periods of zero.
float reControllerPID::WrapValue(float value, float period) {
  if (value < -0.5f * period) value += period;
  if (!(value < 0.5f * period)) value -= period;
  return value;
}

// Starts a new motion with no accumulated error. Passing the same target and value, with zero
// rates, leaves the controller at rest.
void reControllerPID::Reset(float target, float targetRate, float value, float velocity) {
  m_value = value;
  m_velocity = velocity;
  m_target = target;
  m_integral = 0.0f;
  m_errorChange = targetRate - velocity;
  m_error = m_wrap ? WrapValue(target - value, m_wrapPeriod) : target - value;
}

// Advances by one update, with no time step: the gains apply per call, and calls made with zero
// time still move the value. The weighted errors change the velocity, which then changes the
// value. With gains 0.05, 0 and 0.9, at rest and 0.1 from the target, the velocity becomes 0.005 +
// 0.09 = 0.095, so the first step covers most of the gap.
float reControllerPID::Step(float target) {
  m_target = target;
  float e = target - m_value;
  if (m_wrap) e = WrapValue(e, m_wrapPeriod);
  // The change and the integral both use the previous error, so they must come before m_error is
  // overwritten.
  m_errorChange = e - m_error;
  m_integral += m_error;
  m_error = e;
  m_velocity += m_proportionalGain * m_error + m_integralGain * m_integral + m_derivativeGain * m_errorChange;
  m_value += m_velocity;
  return m_value;
}

// ------------------------------------------------------------------ fixed

reCameraModeFixed::reCameraModeFixed()
    : m_wobbleTime(0.0f),
      m_wobbleTarget(0.0f, 0.0f),
      m_wobbleStart(0.0f, 0.0f),
      m_minFov(10.0f),
      m_maxFov(10.0f),
      m_initialFov(10.0f),
      m_zoomDistance(30.0f),
      m_options(Option_AdaptiveFOV | Option_AdaptiveFocus),
      m_interestRadius(2.0f),
      m_carHeadingPlacement(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), mlVector3D(0, 0, 0)),
      m_yawController(new reControllerPID(0.05f, 0.0f, 0.9f, true, c_reFixedTwoPi)),
      m_pitchController(new reControllerPID(0.05f, 0.0f, 0.9f, true, c_reFixedTwoPi)),
      m_offsetPosition(-2.8f, -1.06f, 0.47f),
      m_offsetOrientation(mlQuaternionIdentity),
      m_targetOffset(0.0f, 0.0f, 0.8f),
      m_nearestOtherDriver(nullptr),
      m_frameTwoCars(false) {
  // The default limits are both 10, which holds the adaptive field of view at 10 until other
  // limits are set.
  SetName("CameraModeFixed");
  SetFieldOfView(m_initialFov);
}

reCameraModeFixed::reCameraModeFixed(const mlVector3D& targetOffset, float minFov, float maxFov, float initialFov,
                                     float interestRadius, int options, const mlVector3D& offsetPosition,
                                     const mlQuaternion& offsetOrientation)
    : reCameraModeFixed() {
  // The delegated constructor has already created the controllers; these assignments only replace
  // its defaults. The zoom distance is not a parameter and stays at 30.
  m_targetOffset = targetOffset;
  m_minFov = minFov;
  m_maxFov = maxFov;
  m_initialFov = initialFov;
  m_interestRadius = interestRadius;
  m_options = options;
  m_offsetPosition = offsetPosition;
  m_offsetOrientation = offsetOrientation;
  SetFieldOfView(m_initialFov);
}

reCameraModeFixed::~reCameraModeFixed() {
  delete m_yawController;
  delete m_pitchController;
}

// Needs a subject car; both callers check for one first.
void reCameraModeFixed::RefreshCarHeading() {
  mlMatrix3x4 body;
  s_carBodyPlacement(m_subjectCar, body);
  GetTransformAlignZAxis(m_carHeadingPlacement, body);
}

// For a car-relative camera with a car, p is an offset in the car's heading frame and is turned
// into a world position at once. The node does not follow the car by itself, so doUpdate applies
// the offset again each time.
void reCameraModeFixed::SetPosition(const mlVector3D& p) {
  if ((m_options & Option_CarRelative) && m_subjectCar) {
    mlMatrix3x4 body;
    s_carBodyPlacement(m_subjectCar, body);
    mlMatrix3x4 heading;
    GetTransformAlignZAxis(heading, body);
    qlSceneNode::SetPosition(heading.TransformPoint(p));
  } else {
    qlSceneNode::SetPosition(p);
  }
}

void reCameraModeFixed::SetOrientation(const mlQuaternion& q) {
  // Keeps the value as passed in, before the car's rotation is applied. Reapplying it in doUpdate
  // therefore does not add the rotation twice.
  m_offsetOrientation = q;
  mlQuaternion r = q;
  // With adaptive focus the orientation comes from a world direction, so it must not be turned by
  // the car. Otherwise the whole body rotation is used, while SetPosition uses the aligned
  // heading.
  if ((m_options & Option_CarRelative) && m_subjectCar && !(m_options & Option_AdaptiveFocus)) {
    mlMatrix3x4 body;
    s_carBodyPlacement(m_subjectCar, body);
    r = mlQuaternionFromRotationMatrix(body.GetMatrix3x3()) * q;
  }
  r.Normalise();
  qlSceneNode::SetOrientation(r);
}

// Points the controllers straight at the target, at rest, so the camera does not swing in from an
// old direction. Yaw is measured with y negated: a target along +y gives -pi/2, and doUpdate
// negates it again when it builds the angles. Both places must keep the same convention.
void reCameraModeFixed::ResetPIDControllers(const mlVector3D& targetPoint) {
  mlVector3D d = targetPoint - GetCameraPosition();
  d.Normalise();
  const float yaw = std::atan2(-d.y, d.x);
  // Rounding can leave the component just outside -1 to 1, where asin would return NaN.
  const float pitch = std::asin(d.z < -1.0f ? -1.0f : (d.z > 1.0f ? 1.0f : d.z));
  m_yawController->Reset(yaw, 0.0f, yaw, 0.0f);
  m_pitchController->Reset(pitch, 0.0f, pitch, 0.0f);
}

void reCameraModeFixed::SetActive(bool active) {
  reCameraMode::SetActive(active);
  if (!active) {
    // The rival is dropped with the shot; it is looked up again on the next activation.
    m_nearestOtherDriver = nullptr;
    m_frameTwoCars = false;
    return;
  }
  if (m_subjectCar) {
    RefreshCarHeading();
    ResetPIDControllers(TargetPoint());
  }
  m_frameTwoCars = false;
  // A second car is framed only when the camera also aims, since the shared aim point is used only
  // in that branch of the update.
  const int both = Option_AdaptiveFocus | Option_MultipleCars;
  reAiDriverManager* drivers = reAiDriverManager::GetInstance();
  if ((m_options & both) == both && drivers && m_subjectCar) {
    const reAiDriver* driver = drivers->GetDriverOfCar(m_subjectCar);
    reAiProximitySystem* proximity = drivers->GetProximitySystem();
    const reAiProximityDataForDriver* data =
        driver && proximity ? proximity->GetProximityDataForDriver(driver) : nullptr;
    if (data && data->m_recordCount > 0) {
      const reAiProximityDataForDriver::ProximityData& nearest = data->GetNearestProximityData();
      m_nearestOtherDriver = nearest.m_driver;
      // Squared distances are compared to avoid a root: a rival 80 units away gives 6400, below
      // 10000, and is framed. This is decided here once, not during the shot.
      m_frameTwoCars = nearest.m_distanceSquared < 100.0f * 100.0f;
    }
  }
  // Settle the controllers and the lens before the first picture.
  for (int i = 0; i < 10; ++i) doUpdate(0.0f);
}

void reCameraModeFixed::doUpdate(float dt) {
  if (!m_subjectCar) return;
  RefreshCarHeading();
  float radius = m_interestRadius;
  float distance = 0.0f;
  if (m_options & Option_AdaptiveFocus) {
    mlVector3D aim = TargetPoint();
    const reCar* other = m_nearestOtherDriver ? m_nearestOtherDriver->GetCar() : nullptr;
    if ((m_options & Option_MultipleCars) && m_frameTwoCars && other) {
      const mlVector3D p1 = aim;
      const mlVector3D p2 = other->GetPosition();
      // Aims midway between the cars and widens the radius with the gap: cars 20 apart give a
      // radius of 40.
      aim = (p1 + p2) * 0.5f;
      radius = 2.0f * (p2 - p1).Magnitude();
    }
    mlVector3D r = aim - GetCameraPosition();
    distance = r.Magnitude();
    mlVector3D d = r;
    // Leaves the vector at zero when the camera sits on the aim point, instead of dividing by
    // zero.
    if (distance > 0.0f) d = r * (1.0f / distance);
    const float yawAngle = std::atan2(-d.y, d.x);
    const float pitchAngle = mlArcSinFast(d.z);
    const float y = m_yawController->Step(yawAngle);
    const float p = m_pitchController->Step(pitchAngle);
    mlEulerAngles e(0.0f, -p, -y);
    SetOrientation(CalcAccurateCameraOrientationEuler(e));
    // Has to follow SetOrientation, because the wobble is added to the orientation just set. As
    // that is rebuilt on each update, the offsets do not pile up.
    if (m_options & Option_Wobble) AddWobble(dt);
  } else {
    distance = (TargetPoint() - GetCameraPosition()).Magnitude();
  }
  if (m_options & Option_AdaptiveFOV) {
    // The added 2 keeps the divisor above zero at no distance. A radius of 2 at distance 18 gives
    // q = 0.1 and about 11.4 degrees; from q = 1 up the angle is taken as 180 and left to the
    // limits.
    const float q = radius / (2.0f + distance);
    float fov = q < 1.0f ? 2.0f * std::atan(q) * c_reFixedRadToDeg : 180.0f;
    if (fov < m_minFov) fov = m_minFov;
    if (fov > m_maxFov) fov = m_maxFov;
    SetFieldOfView(fov);
    // Far blur starts further away as the lens narrows: 150 to 300 at 10 degrees, 30 to 60 at 50.
    m_lensProperties.m_farDepthOfFieldBegin = 1500.0f / fov;
    m_lensProperties.m_farDepthOfFieldEnd = 3000.0f / fov;
  } else if (m_options & Option_LazyFOV) {
    // Used only when the adaptive field of view is off. With limits 3 and 80 and a zoom distance
    // of 60, a car 15 away gives t = 0.25, eased to 0.15625, and a field of view of about 68.
    // Beyond the zoom distance the minimum holds.
    float t = m_zoomDistance > 0.0f ? distance / m_zoomDistance : 1.0f;
    if (t > 1.0f) t = 1.0f;
    SetFieldOfView(m_maxFov - reFixedSmoothStep(t) * (m_maxFov - m_minFov));
  }
  reCameraMode::doUpdate(dt);
  if (m_options & Option_CarRelative) {
    // Places the camera against the car's present position. The orientation is left alone under
    // adaptive focus, where the controllers have already set it.
    SetPosition(m_offsetPosition);
    if (!(m_options & Option_AdaptiveFocus)) SetOrientation(m_offsetOrientation);
  }
}

// Adds a small shake to both angles, moving to a new random target after each 0.4 s. A draw of
// 0.75 gives an offset of 0.0025 radians; without a random source both draws are 0.5 and the
// target is zero. A zero time step does not advance it, so the settling updates pick no new
// targets.
void reCameraModeFixed::AddWobble(float dt) {
  m_wobbleTime += dt;
  if (m_wobbleTime > c_reFixedWobblePeriod) {
    m_wobbleTime = 0.0f;
    // Starting from the old target avoids a jump when the clock is reset.
    m_wobbleStart = m_wobbleTarget;
    mlRandom* random = mlRandom::s_instance;
    const float r0 = random ? random->GetRandomFloat() : 0.5f;
    const float r1 = random ? random->GetRandomFloat() : 0.5f;
    m_wobbleTarget = mlVector2D(-0.005f + 0.01f * r0, -0.005f + 0.01f * r1);
  }
  const float s = reFixedSmoothStep(m_wobbleTime / c_reFixedWobblePeriod);
  const mlVector2D w = mlInterpolate(s, m_wobbleStart, m_wobbleTarget);
  mlEulerAngles e = mlEulerAnglesFromQuaternion(GetCameraOrientation());
  e.y += w.x;
  e.z += w.y;
  SetOrientation(mlQuaternionFromEulerAngles(e));
}

// Stores a single option bit as a boolean. On reading, that bit is set or cleared and the others
// are kept; on writing, the options are unchanged.
static void reFixedOption(bqSerialiser& s, const char* label, int& options, int bit) {
  bool on = (options & bit) != 0;
  s.TextLabel(label);
  s.Serialise(on);
  s.TextNewLine();
  if (s.IsInput()) options = on ? (options | bit) : (options & ~bit);
}

// The order of the calls is the file layout and has to stay the same for reading and writing.
// Fields added later are guarded by the version that was read, while writing uses the current
// version.
void reCameraModeFixed::SerialiseData(bqSerialiser& s) {
  reCameraMode::SerialiseData(s);
  int version = c_version;
  s.TextLabel("FixedVersion:");
  s.Serialise(version);
  s.TextNewLine();
  if (s.IsInput() && version < 1)
    zorFATAL("Error serialising fixed camera. Incorrect version. Found v%d, required v%d", version, c_version);
  if (s.IsInput()) m_options = 0;  // rebuilt from the booleans; old versions lack some
  s.TextLabel("TargetOffset:");
  s.Serialise(m_targetOffset.x);
  s.Serialise(m_targetOffset.y);
  s.Serialise(m_targetOffset.z);
  s.TextNewLine();
  s.TextLabel("MinFOV:");
  s.Serialise(m_minFov);
  s.TextNewLine();
  s.TextLabel("MaxFOV:");
  s.Serialise(m_maxFov);
  s.TextNewLine();
  s.TextLabel("InitialFOV:");
  s.Serialise(m_initialFov);
  s.TextNewLine();
  s.TextLabel("InterestRadius:");
  s.Serialise(m_interestRadius);
  s.TextNewLine();
  reFixedOption(s, "AdaptiveFocus:", m_options, Option_AdaptiveFocus);
  reFixedOption(s, "AdaptiveFOV:", m_options, Option_AdaptiveFOV);
  reFixedOption(s, "MultipleCars:", m_options, Option_MultipleCars);
  reFixedOption(s, "HorizontalMotionBlur:", m_options, Option_HorizontalMotionBlur);
  if (version >= 2) reFixedOption(s, "Wobble:", m_options, Option_Wobble);
  if (version >= 3) {
    reFixedOption(s, "CarRelative:", m_options, Option_CarRelative);
    // Tests the bit that was just read or written, so the offsets are present in the file only for
    // car-relative cameras. When they are absent the members keep their values.
    if (m_options & Option_CarRelative) {
      s.TextLabel("OffsetPosition:");
      s.Serialise(m_offsetPosition.x);
      s.Serialise(m_offsetPosition.y);
      s.Serialise(m_offsetPosition.z);
      s.TextNewLine();
      // Written x, y, z, w, while the moving camera's quaternions put w first. Both orders belong
      // to the file format and cannot share a helper.
      s.TextLabel("OffsetOrientation:");
      s.Serialise(m_offsetOrientation.x);
      s.Serialise(m_offsetOrientation.y);
      s.Serialise(m_offsetOrientation.z);
      s.Serialise(m_offsetOrientation.w);
      s.TextNewLine();
    }
  }
  if (version >= 4) {
    reFixedOption(s, "LazyFOV:", m_options, Option_LazyFOV);
    // The zoom distance follows only when the lazy option is on; otherwise the present value
    // stays.
    if (m_options & Option_LazyFOV) {
      s.TextLabel("ZoomDistance:");
      s.Serialise(m_zoomDistance);
      s.TextNewLine();
    }
  }
  if (s.IsInput()) SetFieldOfView(m_initialFov);
}

void reCameraModeFixed::Serialise(bqSerialiser& s) {
  s.BeginBlock("CameraModeFixed");
  // The qualified call keeps a derived class's fields out of this block.
  reCameraModeFixed::SerialiseData(s);
  s.EndBlock();
}

void reCameraModeFixed::CloneData(qlSceneNode& clone) const {
  reCameraMode::CloneData(clone);
  if (reCameraModeFixed* c = dynamic_cast<reCameraModeFixed*>(&clone)) {
    // The controllers are not copied: each camera owns its pair and deletes it, so sharing the
    // pointers would free them twice.
    c->m_targetOffset = m_targetOffset;
    c->m_minFov = m_minFov;
    c->m_maxFov = m_maxFov;
    c->m_initialFov = m_initialFov;
    c->m_options = m_options;
    c->m_zoomDistance = m_zoomDistance;
  }
}

// -------------------------------------------------------- linear movement

reCameraModeLinearMovement::reCameraModeLinearMovement()
    : m_beginPosition(0.0f, 0.0f, 0.0f),
      m_endPosition(1.0f, 1.0f, 1.0f),
      m_beginOrientation(mlQuaternionIdentity),
      m_endOrientation(mlQuaternionIdentity),
      m_beginFov(m_initialFov),
      m_endFov(m_initialFov),
      m_timePeriod(1.0f),
      m_timeLeft(1.0f),
      m_distanceBasedSwitching(false),
      m_buffer{},
      m_bufferIndex(0),
      m_lastRawProgress(0.0f),
      m_lastSmoothedProgress(0.0f),
      m_warmUpCount(0) {
  SetName("CameraModeLinearMovement");
}

// Delegates to this class's own default constructor, so the inherited fixed-camera settings are
// assigned here instead of being passed to the base.
reCameraModeLinearMovement::reCameraModeLinearMovement(
    const mlVector3D& targetOffset, float minFov, float maxFov, float initialFov, float interestRadius, int options,
    const mlVector3D& offsetPosition, const mlQuaternion& offsetOrientation, const mlVector3D& beginPosition,
    const mlVector3D& endPosition, const mlQuaternion& beginOrientation, const mlQuaternion& endOrientation,
    float beginFov, float endFov, float timePeriod, bool distanceBasedSwitching)
    : reCameraModeLinearMovement() {
  m_targetOffset = targetOffset;
  m_minFov = minFov;
  m_maxFov = maxFov;
  m_initialFov = initialFov;
  m_interestRadius = interestRadius;
  m_options = options;
  m_offsetPosition = offsetPosition;
  m_offsetOrientation = offsetOrientation;
  m_beginPosition = beginPosition;
  m_endPosition = endPosition;
  m_beginOrientation = beginOrientation;
  m_endOrientation = endOrientation;
  m_beginFov = beginFov;
  m_endFov = endFov;
  m_timePeriod = timePeriod;
  m_timeLeft = timePeriod;
  m_distanceBasedSwitching = distanceBasedSwitching;
  qlCamera::SetFieldOfView(m_initialFov);
}

// The track distance where this camera's stretch ends: the next sibling's trigger point, or the
// first child's after the last camera. A lone camera finds itself, which gives a stretch of zero
// length.
float reCameraModeLinearMovement::NextTriggerPoint() const {
  const qlSceneNode* next = GetNextSibling();
  if (!next && GetParent()) next = GetParent()->GetFirstChild();
  const reCameraMode* m = dynamic_cast<const reCameraMode*>(next);
  return m ? m->GetTriggerPoint() : m_triggerPoint;
}

void reCameraModeLinearMovement::InitialiseDampingBuffer(float v) {
  // With all slots equal the mean is v at once, and the position of the write index does not
  // matter.
  for (float& e : m_buffer) e = v;
}

// Restarts the move. The timer and progress history must be set before the base call, because its
// ten settling updates go through the virtual doUpdate and already use them. For a timed move with
// a non-zero period they have zero time and so place the camera at its beginning.
void reCameraModeLinearMovement::SetActive(bool active) {
  if (!active) {
    reCameraModeFixed::SetActive(false);
    return;
  }
  m_timeLeft = m_timePeriod;
  if (m_distanceBasedSwitching) {
    m_warmUpCount = c_warmUpUpdates;
    if (m_subjectCar && dynamic_cast<reCameraModeContainer*>(GetParent())) {
      float travel = m_subjectCar->m_trackDistance - m_subjectCar->m_previousTrackDistance;
      // A lap wrap or a reversing car seeds no progress either.
      if (travel > 20.0f || travel < 0.0f) travel = 0.0f;
      const reTrackSectorManager* track = reTrackSectorManager::GetInstance();
      const float next = NextTriggerPoint();
      float span = next - m_triggerPoint;
      // The stretch crosses the start line: trigger 4800, next 200 and a lap of 5000 give a span
      // of 400. Travel of 2 since the last distance then seeds a step of 0.005 per update.
      if (m_triggerPoint > next && track) span += track->GetTrackLength();
      const float seed = span != 0.0f ? travel / span : 0.0f;
      InitialiseDampingBuffer(seed);
      m_lastRawProgress = seed < 0.0f ? 1.0f : 0.0f;
      m_lastSmoothedProgress = 0.0f;
    } else {
      InitialiseDampingBuffer(0.0f);
      m_lastRawProgress = 0.0f;
      m_lastSmoothedProgress = 0.0f;
    }
  }
  reCameraModeFixed::SetActive(true);
}

void reCameraModeLinearMovement::SetSubjectCar(reCar* car) {
  m_subjectCar = car;
  // A new car on a live camera restarts the shot, so the controllers and progress do not carry
  // over from the old one.
  if (m_active) SetActive(true);
}

// Averages the recent steps in raw progress, so uneven car movement does not show as a jerky
// camera. During warm-up it returns the raw value while still filling the buffer; after that it
// adds the mean step to the last smoothed result. The caller must store both last values
// afterwards, since the next step is measured from them.
float reCameraModeLinearMovement::SmoothFraction(float x) {
  m_buffer[m_bufferIndex] = x - m_lastRawProgress;
  m_bufferIndex = (m_bufferIndex + 1) % c_bufferSize;
  float sum = 0.0f;
  for (float e : m_buffer) sum += e;
  const float mean = sum / float(c_bufferSize);
  if (m_warmUpCount >= 1) {
    --m_warmUpCount;
    return x;
  }
  return m_lastSmoothedProgress + mean;
}

void reCameraModeLinearMovement::doUpdate(float dt) {
  // Runs first so that the values set below win over the base class's placement and lens.
  reCameraModeFixed::doUpdate(dt);
  float f = 0.0f;
  if (!m_distanceBasedSwitching) {
    // A finished move stays where it ended. It also keeps a zero period from reaching the division
    // below.
    if (m_timeLeft <= 0.0f) return;
    m_timeLeft -= dt;
    // A period of 4 s with 1 s left gives f = 0.75. The clamp makes the last update land exactly
    // on the end placement.
    f = 1.0f - m_timeLeft / m_timePeriod;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  } else {
    if (!m_subjectCar) return;
    if (!dynamic_cast<reCameraModeContainer*>(GetParent()))
      zorFATAL("Camera does not have a container for it's parent.");
    const reTrackSectorManager* track = reTrackSectorManager::GetInstance();
    const float length = track ? track->GetTrackLength() : 0.0f;
    float c = m_subjectCar->m_trackDistance;
    const float a = m_triggerPoint;
    float n = NextTriggerPoint();
    // Unrolls a stretch that crosses the start line. With trigger 4800, next 200 and lap 5000, the
    // end becomes 5200; a car at 100 becomes 5100, and progress is 300 / 400 = 0.75.
    if (a > n) {
      n += length;
      if (c < a) c += length;
    }
    // An empty stretch would divide by zero, so it counts as no progress.
    float raw = n != a ? (c - a) / (n - a) : 0.0f;
    raw = raw < 0.0f ? 0.0f : (raw > 1.0f ? 1.0f : raw);
    f = SmoothFraction(raw);
    // Stored after SmoothFraction, which needs the previous pair.
    m_lastSmoothedProgress = f;
    m_lastRawProgress = raw;
  }
  UpdatePosition(f);
  UpdateOrientation(f);
  UpdateFOV(f);
}

// For a car-relative camera only the offset changes here; the fixed camera's update turns it into
// a world position the next time it runs.
void reCameraModeLinearMovement::UpdatePosition(float f) {
  const mlVector3D p = mlInterpolate(f, m_beginPosition, m_endPosition);
  if ((m_options & Option_CarRelative) && m_subjectCar)
    m_offsetPosition = p;
  else
    SetPosition(p);
}

void reCameraModeLinearMovement::UpdateOrientation(float f) {
  // The controllers steer under adaptive focus, and an interpolated orientation would undo their
  // aim.
  if (m_options & Option_AdaptiveFocus) return;
  const mlQuaternion q = mlQuaternionInterpolate(f, m_beginOrientation, m_endOrientation, 0);
  if ((m_options & Option_CarRelative) && m_subjectCar)
    m_offsetOrientation = q;
  else
    SetOrientation(q);
}

void reCameraModeLinearMovement::UpdateFOV(float f) {
  // Only the adaptive field of view blocks this. With the lazy option the interpolated value
  // replaces the one the base update set.
  if (m_options & Option_AdaptiveFOV) return;
  SetFieldOfView(m_beginFov + f * (m_endFov - m_beginFov));
}

void reCameraModeLinearMovement::PutAtBeginning() {
  if ((m_options & Option_CarRelative) && m_subjectCar) {
    m_offsetPosition = m_beginPosition;
    m_offsetOrientation = m_beginOrientation;
  } else {
    SetPosition(m_beginPosition);
    SetOrientation(m_beginOrientation);
  }
  SetFieldOfView(m_beginFov);
  // Zero time left stops a timed move, so later updates do not carry the camera away from here.
  // Activation starts the clock again.
  m_timeLeft = 0.0f;
}

void reCameraModeLinearMovement::PutAtEnd() {
  if ((m_options & Option_CarRelative) && m_subjectCar) {
    m_offsetPosition = m_endPosition;
    m_offsetOrientation = m_endOrientation;
  } else {
    SetPosition(m_endPosition);
    SetOrientation(m_endOrientation);
  }
  SetFieldOfView(m_endFov);
  // Ends a timed move in the same way as PutAtBeginning, but holds the end placement.
  m_timeLeft = 0.0f;
}

// Writes w first, then x, y, z; files depend on this order.
static void reLinearQuaternion(bqSerialiser& s, const char* label, mlQuaternion& q) {
  s.TextLabel(label);
  s.Serialise(q.w);
  s.Serialise(q.x);
  s.Serialise(q.y);
  s.Serialise(q.z);
  s.TextNewLine();
}

static void reLinearVector(bqSerialiser& s, const char* label, mlVector3D& v) {
  s.TextLabel(label);
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
  s.TextNewLine();
}

// The fixed camera's fields come first, under their own version number, followed by this class's
// version and fields.
void reCameraModeLinearMovement::SerialiseData(bqSerialiser& s) {
  reCameraModeFixed::SerialiseData(s);
  int version = 1;
  s.TextLabel("LinearMovementVersion:");
  s.Serialise(version);
  s.TextNewLine();
  if (s.IsInput() && version != 1)
    zorFATAL("Error serialising linear movement camera. Incorrect version. Found v%d, required v%d", version, 1);
  reLinearVector(s, "BeginPosition:", m_beginPosition);
  reLinearVector(s, "EndPosition:", m_endPosition);
  reLinearQuaternion(s, "BeginOrientation:", m_beginOrientation);
  reLinearQuaternion(s, "EndOrientation:", m_endOrientation);
  s.TextLabel("BeginFOV:");
  s.Serialise(m_beginFov);
  s.TextNewLine();
  s.TextLabel("EndFOV:");
  s.Serialise(m_endFov);
  s.TextNewLine();
  s.TextLabel("TimePeriod:");
  s.Serialise(m_timePeriod);
  s.TextNewLine();
  s.TextLabel("DistanceBasedSwitching:");
  s.Serialise(m_distanceBasedSwitching);
  s.TextNewLine();
  // The remaining time is not stored in the file, so a loaded camera begins with its full period.
  if (s.IsInput()) m_timeLeft = m_timePeriod;
}

void reCameraModeLinearMovement::Serialise(bqSerialiser& s) {
  s.BeginBlock("CameraModeLinearMovement");
  reCameraModeLinearMovement::SerialiseData(s);
  s.EndBlock();
}

void reCameraModeLinearMovement::CloneData(qlSceneNode& clone) const {
  reCameraModeFixed::CloneData(clone);
  if (reCameraModeLinearMovement* c = dynamic_cast<reCameraModeLinearMovement*>(&clone)) {
    c->m_beginPosition = m_beginPosition;
    c->m_endPosition = m_endPosition;
    c->m_beginOrientation = m_beginOrientation;
    c->m_endOrientation = m_endOrientation;
    c->m_beginFov = m_beginFov;
    c->m_endFov = m_endFov;
    c->m_timePeriod = m_timePeriod;
    // The clone takes over the remaining time as well. The smoothing history is left out, because
    // SetActive seeds it again for a distance-based camera.
    c->m_timeLeft = m_timeLeft;
    c->m_distanceBasedSwitching = m_distanceBasedSwitching;
  }
}
