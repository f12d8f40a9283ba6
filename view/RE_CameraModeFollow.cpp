/*
 * Places cameras that travel with the subject car. Each mode's doUpdate fetches the car's
 * placement, sets a position and then an orientation, and ends in the base update, which runs even
 * without a car. The rubber band mode keeps a spring offset, a lag offset and a smoothed ground
 * normal between updates, so it has to be initialised when it becomes active or gets a car. The
 * fix mode recomputes its pose from scratch every time. The look-back mode owns two others, feeds
 * both and copies the pose of the one being shown.
 */
#include "view/RE_CameraModeFollow.h"

#include <cmath>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_RegionAndBroadcast.h"
#include "input/RE_InputSystem.h"

// These two constants drive only the lag spring. The spring on the neutral offset uses the
// stiffness and damping given to each mode's constructor.
float g_SRBCamSpringConstant = 2.0f;
float g_SRBCamSpringDampingConstant = 2.0f;
// Bounds the starting lag offset in both directions. Despite the name, the value it limits is a
// position, not a velocity.
float g_SRBCamVelMax = 2.0f;
// Lowest and highest camera height over the target point, measured along the smoothed ground
// normal. Keep the minimum at or below the maximum, or no height would satisfy both.
float reCameraModeRubberBand::s_clampMin = 0.5f;
float reCameraModeRubberBand::s_clampMax = 1.5f;

namespace {
// The rows are the x, y and z axes followed by the position, which is why row[2] serves as the
// car's up and row[3] as its place further down.
const mlMatrix3x4 c_reFollowIdentity(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), mlVector3D(0, 0, 0));
const mlVector3D c_reFollowUp(0.0f, 0.0f, 1.0f);

// Fills in a neutral state first, so that a car without physics, without a particle or lacking a
// wheel still yields usable values: level ground, no ripple, standing still. The car itself must
// not be null.
void reFollowDefaultCarState(const reCar* car, reCameraCarState& out) {
  out.bodyOrientation = mlQuaternionIdentity;
  out.forwardSpeed = 0.0f;
  for (int i = 0; i < 4; ++i) {
    out.groundNormals[i] = c_reFollowUp;
    out.ripple[i] = false;
  }
  const reCarPhysics* physics = car->GetPhysics();
  if (!physics) return;
  if (physics->GetParticle()) out.bodyOrientation = physics->GetParticle()->GetOrientation();
  out.forwardSpeed = physics->m_localVelocity.x;
  for (int i = 0; i < 4; ++i) {
    if (const reCarWheelState* w = physics->GetWheel(i)) {
      out.groundNormals[i] = w->m_groundNormal;
      // The surface type is tested as a bit mask, so a surface may carry the ripple bit along with
      // others.
      out.ripple[i] = (uint32_t(w->m_surfaceType) & reSurfaceBit_Ripple) != 0;
    }
  }
}

mlMatrix3x4 reFollowCarPlacement(const reCar* car) {
  mlMatrix3x4 m;
  reCameraMode::s_carBodyPlacement(car, m);
  return m;
}

// Length of one field in seconds, e.g. a rate of 50 with a factor of 1 gives 0.02. Without the
// region object, or when the product is not positive, it falls back to 1/60, which also keeps the
// division away from zero.
float reFollowFieldInterval() {
  const reRegionAndBroadcast* r = reRegionAndBroadcast::s_instance;
  const float fields = r ? r->m_frameRate * r->m_inverseFrameRateFactor : 0.0f;
  return fields > 0.0f ? 1.0f / fields : 1.0f / 60.0f;
}
}  // namespace

// Callers go through this pointer, so another source of car state can be put in. A replacement
// must fill in the whole struct, since the callers read it without checking.
void (*reCameraModeOffsetable::s_carState)(const reCar* car, reCameraCarState& out) = &reFollowDefaultCarState;

// -------------------------------------------------------------- track car

reCameraModeTrackCar::reCameraModeTrackCar() : m_carPlacement(c_reFollowIdentity), m_targetOffset(0.0f, 0.0f, 0.0f) {
  SetFieldOfView(90.0f);
  SetName("CameraModeTrackCar");
}

void reCameraModeTrackCar::doUpdate(float dt) {
  if (m_subjectCar) {
    m_carPlacement = reFollowCarPlacement(m_subjectCar);
    CalculatePosition(dt);
    CalculateOrientation(dt);
  }
  reCameraMode::doUpdate(dt);
}

// Leaves the camera where it was last put; this mode only turns.
void reCameraModeTrackCar::CalculatePosition(float) {}

// Uses the car's own z axis as up, so the picture rolls with the car. It reads the camera
// position, hence CalculatePosition has to run before it.
void reCameraModeTrackCar::CalculateOrientation(float) {
  const mlVector3D target = m_carPlacement.TransformPoint(m_targetOffset);
  SetOrientation(CalcCameraOrientation(target - GetCameraPosition(), m_carPlacement.row[2]));
}

// The order of these calls is the data layout: base data first, then x, y, z. Changing it breaks
// data already stored.
void reCameraModeTrackCar::SerialiseData(bqSerialiser& s) {
  reCameraMode::SerialiseData(s);
  s.TextLabel("TargetOffset:");
  s.Serialise(m_targetOffset.x);
  s.Serialise(m_targetOffset.y);
  s.Serialise(m_targetOffset.z);
  s.TextNewLine();
}

void reCameraModeTrackCar::Serialise(bqSerialiser& s) {
  s.BeginBlock("CameraModeTrackCar");
  SerialiseData(s);
  s.EndBlock();
}

void reCameraModeTrackCar::CloneData(qlSceneNode& clone) const {
  reCameraMode::CloneData(clone);
  // A clone of another type gets just the base data. The car placement is not copied because
  // doUpdate fetches it anew whenever there is a car.
  if (reCameraModeTrackCar* c = dynamic_cast<reCameraModeTrackCar*>(&clone)) c->m_targetOffset = m_targetOffset;
}

// ------------------------------------------------------------ rubber band

reCameraModeRubberBand::reCameraModeRubberBand(const char* name, const mlVector3D& neutralOffset,
                                               const mlVector3D& targetOffset, float fov, float springStiffness,
                                               float springDamping, float lagFactor, bool useSpring, bool useSpeedLag,
                                               bool alignToGround)
    : m_immediateUpdateWhenActivated(false),
      m_useSpring(useSpring),
      m_useSpeedLag(useSpeedLag),
      m_alignToGround(alignToGround),
      m_carPlacement(c_reFollowIdentity),
      m_groundUp(c_reFollowUp),
      m_neutralOffset(neutralOffset),
      m_targetOffset(targetOffset),
      m_targetPoint(0.0f, 0.0f, 0.0f),
      m_springStiffness(springStiffness),
      m_springDamping(springDamping),
      m_springPosition(0.0f, 0.0f, 0.0f),
      m_springVelocity(0.0f, 0.0f, 0.0f),
      m_lagPosition(0.0f, 0.0f, 0.0f),
      m_lagVelocity(0.0f, 0.0f, 0.0f),
      m_lagFactor(lagFactor) {
  SetName(name);
  SetFieldOfView(fov);
}

// Averages the wheels' ground normals, leaving out those on ripple so that its bumps don't tilt
// the camera. The sum needs no division by the wheel count as it is normalised afterwards. With
// all four wheels on ripple, or normals that cancel to a length under 0.1, world up is returned.
// Needs a subject car.
mlVector3D reCameraModeRubberBand::GroundNormal() const {
  reCameraCarState state;
  s_carState(m_subjectCar, state);
  mlVector3D g(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 4; ++i)
    if (!state.ripple[i]) g += state.groundNormals[i];
  if (g.MagnitudeSquared() < 0.01f) return c_reFollowUp;
  g.Normalise();
  return g;
}

// Starts the spring at rest on its neutral offset in the given heading, so no old swing carries
// over. The lag starts as the distance covered in one interval times the lag factor: speed 60, k =
// 1/60 and factor 1.5 give 1.5, while speed 120 would give 3 and is held at 2. Reads the subject
// car, so that has to be set first.
void reCameraModeRubberBand::Initialise(mlMatrix3x4& heading, float k) {
  m_groundUp = m_alignToGround ? GroundNormal() : c_reFollowUp;
  m_springPosition = heading.TransformVector(m_neutralOffset);
  m_springVelocity = mlVector3D(0.0f, 0.0f, 0.0f);
  reCameraCarState state;
  s_carState(m_subjectCar, state);
  float lag = state.forwardSpeed * k * m_lagFactor;
  if (lag > g_SRBCamVelMax) lag = g_SRBCamVelMax;
  if (lag < -g_SRBCamVelMax) lag = -g_SRBCamVelMax;
  m_lagPosition = mlVector3D(lag, 0.0f, 0.0f);
  m_lagVelocity = mlVector3D(0.0f, 0.0f, 0.0f);
}

// Without a car or while inactive it only stores the pointer; SetActive calls it again later to do
// the rest. Passing the same car once more restarts the springs.
void reCameraModeRubberBand::SetSubjectCar(reCar* car) {
  m_subjectCar = car;
  if (!m_active || !car) return;
  const float k = reFollowFieldInterval();
  mlMatrix3x4 h;
  if (m_immediateUpdateWhenActivated) {
    GetTransformAlignZAxis(h, reFollowCarPlacement(car));
    Initialise(h, k);
    m_targetPoint = h.TransformPoint(m_targetOffset);
    SetPosition(h.TransformVector(m_neutralOffset) + m_carPlacement.row[3]);
  } else {
    // Here the spring starts from the heading of the root mode's present transform instead of the
    // car's, so the camera swings round to its place behind the car over the following updates.
    const reCameraMode* root = GetRootMode();
    mlTransform t = root->GetLocalToParentTransform();
    t.UpdateMatrix();
    GetTransformAlignZAxis(h, t.GetMatrix());
    Initialise(h, k);
  }
}

// The base call comes first because SetSubjectCar returns early while m_active is false.
void reCameraModeRubberBand::SetActive(bool active) {
  reCameraMode::SetActive(active);
  if (active && m_subjectCar) SetSubjectCar(m_subjectCar);
}

void reCameraModeRubberBand::doUpdate(float dt) {
  if (m_subjectCar) {
    SetLocalToWorldMatrix(reFollowCarPlacement(m_subjectCar));
    CalculatePosition(dt);
    CalculateOrientation(dt);
  }
  reCameraMode::doUpdate(dt);
}

void reCameraModeRubberBand::UpdatePosition(float dt) {
  mlMatrix3x4 h;
  GetTransformAlignZAxis(h, m_carPlacement);
  m_targetPoint = h.TransformPoint(m_targetOffset);
  // Rotated only, not moved: the spring works on an offset from the car. The car's travel
  // therefore never stretches it, and just a change of heading makes the camera trail. The car's
  // position is added back after the step.
  mlVector3D n = h.TransformVector(m_neutralOffset);
  const mlVector3D car = m_carPlacement.row[3];
  mlVector3D p;
  if (m_useSpring) {
    SpringTickPoint(n, m_springPosition, m_springVelocity, dt, m_springStiffness, m_springDamping);
    p = m_springPosition + car;
  } else {
    p = n + car;
  }
  if (m_useSpeedLag) {
    // The lag is pulled towards zero, so the offset set by Initialise fades out. It lies in the
    // car's own axes and is turned into world axes before being added.
    mlVector3D zero(0.0f, 0.0f, 0.0f);
    SpringTickPoint(zero, m_lagPosition, m_lagVelocity, dt, g_SRBCamSpringConstant, g_SRBCamSpringDampingConstant);
    p += m_carPlacement.TransformVector(m_lagPosition);
  }
  SetPosition(p);
  if (m_alignToGround) {
    const mlVector3D g = GroundNormal();
    // Moves 3% of the way to the new normal per call, whatever dt is: a sudden 10 degree slope
    // tilts the up vector by roughly 0.3 degrees in the first update. Normalising matters, as the
    // height below is a dot product with this vector.
    mlVector3D up = g * 0.03f + m_groundUp * 0.97f;
    up.Normalise();
    m_groundUp = up;
    mlVector3D r = p - m_targetPoint;
    const float h2 = up * r;
    // Splits the offset from the target into a height along up and the rest, and replaces only the
    // height. At a height of 0.2 the camera is lifted by 0.3 to reach 0.5; at 1.0 nothing changes
    // and the position set above stands.
    if (h2 > s_clampMax || h2 < s_clampMin) {
      const float held = h2 > s_clampMax ? s_clampMax : s_clampMin;
      r = r - up * h2 + up * held;
    }
    SetPosition(m_targetPoint + r);
  }
}

// Aims with the target point and camera position left by UpdatePosition, so it has to follow it.
// The zero check keeps a usable up vector for the orientation.
void reCameraModeRubberBand::UpdateOrientation(float) {
  if (m_groundUp == mlVector3D(0.0f, 0.0f, 0.0f)) m_groundUp = c_reFollowUp;
  SetOrientation(CalcCameraOrientation(m_targetPoint - GetCameraPosition(), m_groundUp));
}

// -------------------------------------------------------------------- fix

reCameraModeFix::reCameraModeFix() : m_neutralOffset(0.0f, 0.0f, 0.0f), m_targetOffset(0.0f, 0.0f, 0.0f) {}

void reCameraModeFix::doUpdate(float dt) {
  if (m_subjectCar) {
    const mlMatrix3x4 car = reFollowCarPlacement(m_subjectCar);
    SetPosition(car.TransformPoint(m_neutralOffset));
    mlVector3D d = m_targetOffset - m_neutralOffset;
    // Dropping y confines the aim to the car's x-z plane, so a sideways difference between the two
    // offsets does not turn the camera.
    d.y = 0.0f;
    d.NormaliseSafe();
    // The turn from +x onto d is about y alone (d.y is 0); taken as an angle
    // so that a target straight behind turns half round rather than not at
    // all, which the shortest-arc rotation gives for opposite vectors.
    const mlQuaternion r = GetAccurateQuaternion(mlAxis_Y, std::atan2(-d.z, d.x));
    reCameraCarState state;
    s_carState(m_subjectCar, state);
    mlQuaternion q = state.bodyOrientation * r;
    // Looking backward: rolled half a turn so the picture stays upright.
    if (!(m_neutralOffset.x < m_targetOffset.x)) q = q * GetAccurateQuaternion(mlAxis_X, 3.14159265f);
    SetOrientation(q);
  }
  reCameraMode::doUpdate(dt);
}

// -------------------------------------------------------------- look-back

reCameraModeWithLookBack::reCameraModeWithLookBack(const char* name, reCameraModeOffsetable* forward,
                                                   reCameraModeOffsetable* backward)
    : m_forwardMode(forward), m_backwardMode(backward), m_lookingForward(false), m_forceLookBack(false) {
  SetName(name);
  AddMode(forward);
  AddMode(backward);
  SetTransitionEnabled(false);
}

reCameraModeWithLookBack::~reCameraModeWithLookBack() {
  // Each mode unlinks itself as it goes, so the node base finds no child
  // to delete a second time.
  delete m_forwardMode;
  delete m_backwardMode;
  m_forwardMode = m_backwardMode = nullptr;
}

// Both modes are switched together, not just the one on show, so the hidden one is ready when the
// view flips.
void reCameraModeWithLookBack::SetActive(bool active) {
  m_active = active;
  if (m_forwardMode) m_forwardMode->SetActive(active);
  if (m_backwardMode) m_backwardMode->SetActive(active);
}

void reCameraModeWithLookBack::SetSubjectCar(reCar* car) {
  m_subjectCar = car;
  for (reCameraModeOffsetable* m : {m_forwardMode, m_backwardMode}) {
    if (!m) continue;
    // Makes both modes jump to the new car at once. The flag stays on afterwards, replacing
    // whatever SetImmediateUpdateWhenActivated had set.
    m->SetImmediateUpdateWhenActivated(true);
    m->SetSubjectCar(car);
  }
}

void reCameraModeWithLookBack::SetImmediateUpdateWhenActivated(bool on) {
  if (m_forwardMode) m_forwardMode->SetImmediateUpdateWhenActivated(on);
  if (m_backwardMode) m_backwardMode->SetImmediateUpdateWhenActivated(on);
}

void reCameraModeWithLookBack::SetFOV(float forward, float backward) {
  m_forwardMode->SetFieldOfView(forward);
  m_backwardMode->SetFieldOfView(backward);
}

void reCameraModeWithLookBack::SetCameraOffsets(const mlVector3D& forwardNeutral, const mlVector3D& forwardTarget,
                                                const mlVector3D& backwardNeutral,
                                                const mlVector3D& backwardTarget) {
  m_forwardMode->SetCameraNeturalOffset(forwardNeutral);
  m_forwardMode->SetCameraTargetOffset(forwardTarget);
  m_backwardMode->SetCameraNeturalOffset(backwardNeutral);
  m_backwardMode->SetCameraTargetOffset(backwardTarget);
}

void reCameraModeWithLookBack::SetLookingForward(bool forward) {
  // Reports a teleport only on a real change, so repeating the same direction each frame doesn't
  // mark a cut every time.
  if (forward != m_lookingForward) SetTeleported();
  m_lookingForward = forward;
}

// Forward is the default on each call and a held button on any port turns it round, so a direction
// given through SetLookingForward lasts only until the next call. Returns false on every path.
bool reCameraModeWithLookBack::InputUpdate() {
  const bool was = m_lookingForward;
  m_lookingForward = true;
  reInputSystem* input = reInputSystem::GetInstance();
  // Without an input system the config is -1, so the test below leaves before input is
  // dereferenced.
  const int config = input ? input->GetPeripheralConfig(m_playerIndex) : -1;
  if (config != 1 && config != 6) return false;
  const int ports = input->GetNumPorts(m_playerIndex);
  // Ports are numbered from 1, with the last one included.
  for (int n = 1; n <= ports; ++n) {
    const ilPort* port = input->GetPort(m_playerIndex, n);
    if (port && input->ButtonCurrent(port, c_lookBackButton, config)) m_lookingForward = false;
  }
  if (m_lookingForward != was) SetTeleported();
  return false;
}

void reCameraModeWithLookBack::doUpdate(float dt) {
  // Runs before the pose is read, so what is copied below reflects the state after the container's
  // update.
  reCameraModeContainer::doUpdate(dt);
  if (m_subjectCar) {
    const reCameraMode* shown = (m_lookingForward && !m_forceLookBack) ? static_cast<reCameraMode*>(m_forwardMode)
                                                                       : static_cast<reCameraMode*>(m_backwardMode);
    SetPosition(shown->GetCameraPosition());
    SetOrientation(shown->GetCameraOrientation());
    if (shown->GetFieldOfView() != GetFieldOfView()) SetFieldOfView(shown->GetFieldOfView());
  }
  // Holds for one update only; whoever wants to keep the backward view forced must set it again
  // before each one.
  m_forceLookBack = false;
}
