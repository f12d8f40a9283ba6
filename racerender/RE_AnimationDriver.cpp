/*
 * Animates a cockpit figure from its car's physics. Update turns the steer angle into a fraction
 * from 0 to 1, which sets the time of the wheel animation and of any hand in the Turn state, then
 * poses the neck from smoothed velocity changes, steering and random jitter. The smoothing history
 * lives in members between frames, so a jump in the car's state should be followed by a neutral
 * reset. Cull separately hides parts by the car model's level of detail. Without a car model, car
 * or physics, Update does nothing.
 */
#include "racerender/RE_AnimationDriver.h"

#include <cmath>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationController.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ML_Random.h"
#include "racerender/RE_CarModel.h"

const int reAnimationDriver::s_cullLOD = 3;
// One state serves all drivers, so each driver's jitter depends on how many draws the others made
// before it.
uint32_t reAnimationDriver::s_headRandom = 1;

namespace {
// The order must follow DriverAnim, because the hand state indexes the controllers fetched with
// these names.
const char* const c_reLeftHandNames[reAnimationDriver::c_handAnimCount] = {"LHandTurn", "LHandUp", "LPump",
                                                                          "LHandDown"};
const char* const c_reRightHandNames[reAnimationDriver::c_handAnimCount] = {"RHandTurn", "RHandUp", "RPump",
                                                                           "RHandDown"};
constexpr float c_reDegree = 0.017453292f;
// Wheels on anything but these surfaces shake the head more.
constexpr uint32_t c_reSmoothSurfaces = 0x8A;

float ReClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Maps a draw to the range -0.5 to 0.5, so the jitter is centred on the resting pose.
float ReHeadDraw() { return float(reAnimationDriver::HeadRandom()) / 2147483648.0f - 0.5f; }
}  // namespace

void reAnimationDriver::SetVisible(qlSceneNode* node, bool visible) {
  if (!node) return;
  if (visible)
    node->AddAttributes(qlSceneNodeAttribute_Visible);
  else
    node->RemoveAttributes(qlSceneNodeAttribute_Visible);
}

void reAnimationDriver::SetVisibleTree(qlSceneNode* node, bool visible) {
  if (!node) return;
  if (visible)
    node->AddAttributes(qlSceneNodeAttribute_VisibleTree);
  else
    node->RemoveAttributes(qlSceneNodeAttribute_VisibleTree);
}

uint32_t reAnimationDriver::HeadRandom() {
  // Unsigned arithmetic wraps and the mask keeps 31 bits. From the initial state 1 the first draw
  // is 1103527590.
  s_headRandom = (s_headRandom * 1103515245u + 12345u) & 0x7FFFFFFFu;
  return s_headRandom;
}

reAnimationDriver::reAnimationDriver(yqAnimationActor* actor)
    : m_actor(actor),
      m_neck(nullptr),
      m_leftArm(nullptr),
      m_rightArm(nullptr),
      m_wheel(nullptr),
      m_torso(nullptr),
      m_wheelTurn(nullptr),
      m_leftHand{},
      m_rightHand{},
      m_leftHandState(DriverAnim_Turn),
      m_rightHandState(DriverAnim_Turn),
      m_neutralNeck(mlQuaternionIdentity),
      m_smoothedVelocity(0.0f, 0.0f, 0.0f),
      m_smoothedAcceleration(0.0f, 0.0f, 0.0f),
      m_turnIndex(0),
      m_tiltIndex(0),
      m_turnRing{},
      m_tiltRing{},
      m_steeringFraction(0.0f),
      m_carModel(nullptr) {
  if (actor) {
    actor->SetParent(this, c_qlSceneNodeInsertTail);
    m_wheelTurn = actor->GetController("WheelTurn");
    if (m_wheelTurn) {
      m_wheelTurn->SetPlaying(true);
      // At speed zero the animation does not advance by itself; Update sets its time from the
      // steering.
      m_wheelTurn->SetPlaybackSpeed(0.0f);
    }
    for (int i = 0; i < c_handAnimCount; ++i) m_leftHand[i] = actor->GetController(c_reLeftHandNames[i]);
    for (int i = 0; i < c_handAnimCount; ++i) m_rightHand[i] = actor->GetController(c_reRightHandNames[i]);
    for (yqAnimationController* pump : {m_leftHand[DriverAnim_Pump], m_rightHand[DriverAnim_Pump]})
      if (pump) pump->SetPlaybackType(yqAnimationPlayback_Loop);
    m_neck = actor->FindNodeCaseInsensitive("Neck_geo");
    // Taken before any head motion, this is the pose each later head update starts from. A neck
    // without a transform leaves it at identity.
    if (m_neck && m_neck->GetLocalToParentTransformPointer()) m_neutralNeck = m_neck->GetOrientation();
    m_leftArm = actor->FindNodeCaseInsensitive("LUpperArm");
    m_rightArm = actor->FindNodeCaseInsensitive("RUpperArm");
    m_wheel = actor->FindNodeCaseInsensitive("wheel_geo");
    m_torso = actor->FindNodeCaseInsensitive("torso_geo");
    ChangeHandAnimation(m_leftHandState, m_leftHand);
    ChangeHandAnimation(m_rightHandState, m_rightHand);
  }
  SetName("Driver");
}

// The actor is a child and goes with the tree.
reAnimationDriver::~reAnimationDriver() {}

const reCarPhysics* reAnimationDriver::GetPhysics() const {
  const reCar* car = m_carModel ? m_carModel->GetCar() : nullptr;
  return car ? car->GetPhysics() : nullptr;
}

void reAnimationDriver::Update() {
  const reCar* car = m_carModel ? m_carModel->GetCar() : nullptr;
  const reCarPhysics* physics = car ? car->GetPhysics() : nullptr;
  if (!physics) return;
  // The wheel is centred at 0.5 and reaches 0 or 1 at a steer angle of about 0.494 radians either
  // way; the clamp further down holds larger angles at the ends.
  m_steeringFraction = 0.5f + 0.5f * 2.0242915f * physics->m_steerAngle;
  if (car->GetDriveMode() == reCar::DriveMode_Disabled || reCarModelHooks::Get()->IsParkedInGarage(car))
    m_steeringFraction = 0.5f;
  float j = 0.0f;
  if (mlRandom* random = mlRandom::s_instance)
    j = float(random->Advance()) * mlRandomGeneratorRange::s_reciprocalMax * 0.04f - 0.02f;
  // The tremble scales with the local x velocity and stops growing at 50 units, where s is 0.5. At
  // zero velocity s is 0 and the wheel stays still.
  const float s = ReClamp(0.01f * physics->m_localVelocity.x, -0.5f, 0.5f);
  m_steeringFraction = ReClamp(m_steeringFraction + s * j, 0.0f, 1.0f);
  if (m_wheelTurn) m_wheelTurn->SetTime(m_steeringFraction * m_wheelTurn->GetLength());
  UpdateHandAnimation(m_leftHandState, m_leftHand);
  UpdateHandAnimation(m_rightHandState, m_rightHand);
  UpdateDriverHead();
}

// Steps one hand's state machine: Up leads to Pump and Down leads to Turn once their animation has
// stopped, and a missing controller counts as stopped. Pump loops and has no exit here. The state
// is a reference, so a change lands in the caller's member.
void reAnimationDriver::UpdateHandAnimation(DriverAnim& state, yqAnimationController* const* controllers) {
  yqAnimationController* c = controllers[state];
  switch (state) {
    case DriverAnim_Turn:
      if (c) c->SetTime(m_steeringFraction * c->GetLength());
      break;
    case DriverAnim_Up:
      if (!c || !c->IsPlaying()) {
        state = DriverAnim_Pump;
        ChangeHandAnimation(state, controllers);
      }
      break;
    case DriverAnim_Pump: break;
    case DriverAnim_Down:
      if (!c || !c->IsPlaying()) {
        state = DriverAnim_Turn;
        ChangeHandAnimation(state, controllers);
      }
      break;
  }
}

// All four animations are stopped and rewound first, so only the one for the new state plays on
// this hand. Turn plays at speed zero because UpdateHandAnimation sets its time.
void reAnimationDriver::ChangeHandAnimation(DriverAnim& state, yqAnimationController* const* controllers) {
  for (int i = 0; i < c_handAnimCount; ++i)
    if (controllers[i]) {
      controllers[i]->SetTime(0.0f);
      controllers[i]->SetPlaying(false);
    }
  yqAnimationController* c = controllers[state];
  if (!c) return;
  c->SetPlaying(true);
  c->SetTime(0.0f);
  c->SetPlaybackSpeed(state == DriverAnim_Turn ? 0.0f : 1.0f);
}

// Stores the value and returns the mean of the last five. After a reset the ring holds zeros, so a
// first value of 0.1 returns 0.02. Each call advances the ring, so calling twice in a frame
// records two samples.
float reAnimationDriver::TurnAngle(float value) {
  m_turnRing[m_turnIndex] = value;
  m_turnIndex = (m_turnIndex + 1) % c_turnRingSize;
  float sum = 0.0f;
  for (float v : m_turnRing) sum += v;
  return sum / 5.0f;
}

float reAnimationDriver::TiltAngle(float value) {
  m_tiltRing[m_tiltIndex] = value;
  m_tiltIndex = (m_tiltIndex + 1) % c_tiltRingSize;
  float sum = 0.0f;
  for (float v : m_tiltRing) sum += v;
  // Ten, not eight: the tilt settles at four fifths of a steady lean.
  return sum / 10.0f;
}

void reAnimationDriver::UpdateDriverHead() {
  const reCarPhysics* physics = GetPhysics();
  if (!m_neck || !physics) return;
  // The rotations below are relative, so without this restart they would pile up from frame to
  // frame.
  m_neck->SetOrientation(m_neutralNeck);
  float k = physics->GetParticle()->GetSpeed() / 100.0f;
  for (int i = 0; i < 4; ++i)
    if (const reCarWheelState* w = physics->GetWheel(i))
      if (uint32_t(w->m_surfaceType) & ~c_reSmoothSurfaces) k *= 1.06f;
  float x = c_reDegree * 5.0f * ReHeadDraw() * k;
  float y = c_reDegree * 5.0f * ReHeadDraw() * k;
  float z = c_reDegree * 2.5f * ReHeadDraw() * k;
  const mlVector3D v = physics->m_localVelocity;
  const mlVector3D old = m_smoothedVelocity;
  // Two thirds of the old value are kept, and the change is then smoothed the same way. From rest,
  // a velocity x of 0.9 gives s.x 0.3, d.x 0.3 and a.x 0.1, which adds about 0.75 degrees to z.
  // The change is per call, not per second.
  const mlVector3D s((2.0f * old.x + v.x) / 3.0f, (2.0f * old.y + v.y) / 3.0f, (2.0f * old.z + v.z) / 3.0f);
  const mlVector3D d(s.x - old.x, s.y - old.y, s.z - old.z);
  m_smoothedVelocity = s;
  const mlVector3D a0 = m_smoothedAcceleration;
  const mlVector3D a((2.0f * a0.x + d.x) / 3.0f, (2.0f * a0.y + d.y) / 3.0f, (2.0f * a0.z + d.z) / 3.0f);
  z += a.x * 0.1308997f;
  x += 1.5f * TiltAngle(a.y * 0.08726646f);
  y -= a.x * 0.30543262f;
  const float f = 1.0f + std::fabs(a.z);
  z *= f;
  x *= f;
  x = ReClamp(x, -0.61086524f, 0.30543262f);
  y = ReClamp(y, -0.17453292f, 0.21816616f);
  // Steering moves the head only while x is within 10 degrees of neutral. It is added after the x
  // limit, so x is not clamped again, whereas z is limited afterwards to 7.5 degrees either way.
  if (x > -0.17453292f && x < 0.17453292f) {
    const float w = physics->m_smoothedSteerAngle;
    z -= 0.25f * TurnAngle(-w);
    x += 0.525f * TurnAngle(-w);
  }
  z = ReClamp(z, -0.1308997f, 0.1308997f);
  m_neck->Rotate(RotationType_Local, mlAxis_X, x);
  m_neck->Rotate(RotationType_Local, mlAxis_Y, y);
  m_neck->Rotate(RotationType_Local, mlAxis_Z, z);
  m_smoothedAcceleration = a;
}

void reAnimationDriver::SetHeadAtNeutralPosition() {
  // Clearing the history keeps the lean from before a reset out of the next frames.
  for (float& v : m_turnRing) v = 0.0f;
  for (float& v : m_tiltRing) v = 0.0f;
  m_turnIndex = m_tiltIndex = 0;
  m_smoothedVelocity = mlVector3D(0.0f, 0.0f, 0.0f);
  m_smoothedAcceleration = mlVector3D(0.0f, 0.0f, 0.0f);
  if (m_neck) m_neck->SetOrientation(m_neutralNeck);
}

void reAnimationDriver::SetDriverToNeutralPosition() {
  SetHeadAtNeutralPosition();
  m_steeringFraction = 0.5f;
  if (m_wheelTurn) m_wheelTurn->SetTime(0.5f * m_wheelTurn->GetLength());
  UpdateHandAnimation(m_leftHandState, m_leftHand);
  UpdateHandAnimation(m_rightHandState, m_rightHand);
  // The actor is updated last, once the wheel and hand times above are set.
  if (m_actor) m_actor->UpdateAnimation(0.0f);
}

void reAnimationDriver::Reset() { DoHandPump(false); }

void reAnimationDriver::Cull() {
  if (m_carModel) {
    const int lod = m_carModel->GetLODLevel();
    // Returning before the base cull skips the whole figure beyond level 3. At level 0 everything
    // shows, at 1 the arms and wheel go, and from 2 the torso goes too. The flags are set on every
    // pass, so parts come back as the car nears.
    if (lod > s_cullLOD) return;
    const bool near = lod == 0;
    SetVisibleTree(m_leftArm, near);
    SetVisibleTree(m_rightArm, near);
    SetVisibleTree(m_wheel, near);
    SetVisible(m_torso, lod <= 1);
  }
  qlSceneNode::Cull();
}
