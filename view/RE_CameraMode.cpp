/*
 * Base for camera modes, which are scene nodes holding their pose in the node's own transform,
 * along with a trigger point on the track and the id of the view they serve. SetViewID hands the
 * id down the node tree, and it picks the entry of a teleport counter array shared by all modes:
 * SetTeleported clears the entry and IncrementFramesSinceLastTeleport counts it up. The free
 * functions at the end are the vector and quaternion maths for aiming, levelling and smoothing a
 * camera.
 */
#include "view/RE_CameraMode.h"

#include <cmath>

#include "car/RE_Car.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ML_Transform.h"
#include "foundation/ZOR_Debug.h"
#include "race/RE_TrackSector.h"

int reCameraMode::s_framesSinceLastTeleportArray[reCameraMode::c_maxViews] = {};

// The car must not be null. One without physics has no visual matrix to take, so it is placed
// unrotated at its position.
static void reCameraMode_DefaultCarBodyPlacement(const reCar* car, mlMatrix3x4& out) {
  if (car->GetPhysics()) {
    out = car->GetVisualLocalToWorldMatrix();
  } else {
    out = mlMatrix3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1), car->GetPosition());
  }
}

void (*reCameraMode::s_carBodyPlacement)(const reCar* car, mlMatrix3x4& out) = &reCameraMode_DefaultCarBodyPlacement;

reCameraMode::reCameraMode()
    : m_subjectCar(nullptr),
      m_active(false),
      m_playerIndex(1),
      m_triggerPoint(0.0f),
      m_triggerPointCoords(0.0f, 0.0f, 0.0f),
      m_lensProperties(g_reFullScreenEffect_LensProperties_Default),
      m_viewId(-1) {
  SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  SetOrientation(mlQuaternionIdentity);
  SetFieldOfView(90.0f);
}

reCameraMode::~reCameraMode() = default;

mlVector3D reCameraMode::GetCameraPosition() const {
  const mlTransform* t = GetLocalToParentTransformPointer();
  return t ? t->GetTranslation() : mlVector3D(0.0f, 0.0f, 0.0f);
}

mlQuaternion reCameraMode::GetCameraOrientation() const {
  const mlTransform* t = GetLocalToParentTransformPointer();
  return t ? t->GetRotation() : mlQuaternionIdentity;
}

// Without a track sector manager the old distance stays.
void reCameraMode::RecomputeTriggerPoint() {
  if (const reTrackSectorManager* m = reTrackSectorManager::GetInstance())
    m_triggerPoint = m->GetDistanceAroundTrack(m_triggerPointCoords);
}

// One sequence serves reading and writing, so the order of the calls is the data's format. The
// pose goes through local copies, which reach the node only on input.
void reCameraMode::SerialiseData(bqSerialiser& s) {
  mlVector3D position = GetCameraPosition();
  mlQuaternion orientation = GetCameraOrientation();
  s.TextLabel("Position:");
  s.Serialise(position.x);
  s.Serialise(position.y);
  s.Serialise(position.z);
  s.TextNewLine();
  s.TextLabel("Orientation:");
  s.Serialise(orientation.w);
  s.Serialise(orientation.x);
  s.Serialise(orientation.y);
  s.Serialise(orientation.z);
  s.TextNewLine();
  // Before writing, so that the stored distance agrees with the coordinates written after it.
  if (!s.IsInput()) RecomputeTriggerPoint();
  s.TextLabel("TriggerPoint:");
  s.Serialise(m_triggerPoint);
  s.TextNewLine();
  s.TextLabel("TriggerPointCoords:");
  s.Serialise(m_triggerPointCoords.x);
  s.Serialise(m_triggerPointCoords.y);
  s.Serialise(m_triggerPointCoords.z);
  s.TextNewLine();
  m_lensProperties.Serialise(s);
  if (s.IsInput()) {
    // The stored trigger point is informative only: the track decides.
    RecomputeTriggerPoint();
    SetPosition(position);
    SetOrientation(orientation);
  }
}

void reCameraMode::CloneData(qlSceneNode& clone) const {
  qlCamera::CloneData(clone);
  if (reCameraMode* c = dynamic_cast<reCameraMode*>(&clone)) {
    // Beyond what qlCamera copies, just the trigger point is carried over; the clone keeps its own
    // car, player index, lens and view id.
    c->m_triggerPoint = m_triggerPoint;
    c->m_triggerPointCoords = m_triggerPointCoords;
  }
}

void reCameraMode::doUpdate(float) {}

bool reCameraMode::InputUpdate() { return false; }

void reCameraMode::SetTeleported() {
  // A mode has id -1 until SetViewID, so an id out of range is passed over here, while the static
  // counter methods treat it as fatal.
  if (m_viewId >= 0 && m_viewId < c_maxViews) s_framesSinceLastTeleportArray[m_viewId] = 0;
}

mlVector3D reCameraMode::GetPreviousCameraPosition() { return mlVector3D(0.0f, 0.0f, 0.0f); }
mlQuaternion reCameraMode::GetPreviousCameraOrientation() { return mlQuaternionIdentity; }
void reCameraMode::SetPreviousCameraPosition(const mlVector3D&) {}
void reCameraMode::SetPreviousCameraOrientation(const mlQuaternion&) {}

void reCameraMode::Serialise(bqSerialiser& s) { SerialiseData(s); }

// Looks through nodes that are not modes, but stops at each mode, whose own SetViewID carries on
// below it.
static void reCameraMode_SetViewIDBelow(qlSceneNode* node, int id) {
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (reCameraMode* m = dynamic_cast<reCameraMode*>(c))
      m->SetViewID(id);
    else
      reCameraMode_SetViewIDBelow(c, id);
  }
}

void reCameraMode::SetViewID(int id) {
  m_viewId = id;
  reCameraMode_SetViewIDBelow(this, id);
}

reCameraMode* reCameraMode::GetRootMode() {
  reCameraMode* root = this;
  // Goes all the way up rather than stopping at the first mode, so other nodes in between do not
  // matter and the topmost mode wins.
  for (qlSceneNode* p = GetParent(); p; p = p->GetParent())
    if (reCameraMode* m = dynamic_cast<reCameraMode*>(p)) root = m;
  return root;
}

static void reCameraMode_CheckView(int viewId, const char* call) {
  if (viewId < 0 || viewId >= reCameraMode::c_maxViews)
    zorFATAL("reCameraMode::%s: view id %d outside 0-%d", call, viewId, reCameraMode::c_maxViews - 1);
}

void reCameraMode::IncrementFramesSinceLastTeleport(int viewId) {
  reCameraMode_CheckView(viewId, "IncrementFramesSinceLastTeleport");
  ++s_framesSinceLastTeleportArray[viewId];
}

int reCameraMode::GetFramesSinceLastTeleport(int viewId) {
  reCameraMode_CheckView(viewId, "GetFramesSinceLastTeleport");
  return s_framesSinceLastTeleportArray[viewId];
}

// ---------------------------------------------------------------- maths

mlQuaternion CalcCameraOrientation(const mlVector3D& direction, const mlVector3D& up) {
  mlVector3D f = direction;
  f.Normalise();
  mlVector3D u = up;
  u.Normalise();
  // Up crossed with forward gives left: (0, 0, 1) with (1, 0, 0) gives (0, 1, 0). The two must not
  // be parallel, or there is no left to normalise.
  mlVector3D s = mlVectorCross(u, f);
  s.Normalise();
  // Up is rebuilt from the other two axes, as the one passed in need not be at right angles to the
  // direction.
  mlVector3D v = mlVectorCross(f, s);
  v.Normalise();
  return mlQuaternionFromRotationMatrix(mlMatrix3x3(f, s, v));
}

// Keeps heading and position and drops pitch and roll: a forward of (0.6, 0, 0.8) becomes (1, 0,
// 0). A vertical forward has no heading to keep. The input is read before it is overwritten, so
// out and in may be the same matrix.
void GetTransformAlignZAxis(mlMatrix3x4& out, const mlMatrix3x4& in) {
  mlVector3D forward(in.row[0].x, in.row[0].y, 0.0f);
  forward.Normalise();
  const mlVector3D up(0.0f, 0.0f, 1.0f);
  const mlVector3D left = mlVectorCross(up, forward);
  out.row[0] = mlVectorCross(left, up);
  out.row[1] = left;
  out.row[2] = up;
  out.row[3] = in.row[3];
}

void SpringTickPoint(mlVector3D& target, mlVector3D& position, mlVector3D& velocity, float dt, float stiffness,
                     float damping) {
  // Velocity is updated and damped before it moves the position. From rest, one unit off, with dt
  // 0.1, stiffness 10 and damping 2, it becomes 1, then 0.8, and the position moves 0.08. If dt
  // times damping exceeds 1 the velocity changes sign.
  velocity += (target - position) * (dt * stiffness);
  velocity *= 1.0f - dt * damping;
  position += velocity * dt;
}

mlQuaternion mlQuaternionInterpolateTick(float maximumAngle, const mlQuaternion& from, const mlQuaternion& to) {
  const float d = mlQuaternionDotProduct(from, to);
  // Quaternions at right angles or further apart are not blended: the result jumps to the target.
  if (d <= 0.0001f) return to;
  const float a = mlArcCosFast(d);
  // Also keeps the division below from a zero sine when the two are equal.
  if (a <= maximumAngle) return to;
  const float k = 1.0f / mlSinFast(mlAngleNormalise(a));
  // The angles lie between unit quaternions, half the turn they stand for: with 0.4 between them
  // and a maximum of 0.1 the weights are about 0.26 and 0.76, and the camera turns 0.2 of 0.8
  // radians.
  const float wTo = k * mlSinFast(mlAngleNormalise(maximumAngle));
  const float wFrom = k * mlSinFast(mlAngleNormalise(a - maximumAngle));
  mlQuaternion q(wFrom * from.w + wTo * to.w, wFrom * from.x + wTo * to.x, wFrom * from.y + wTo * to.y,
                 wFrom * from.z + wTo * to.z);
  q.Normalise();
  return q;
}

// Half the turn between the two; q and -q, though the same rotation, come out pi apart.
float mlQuaternionRadian(const mlQuaternion& a, const mlQuaternion& b) {
  const float d = mlQuaternionDotProduct(a, b);
  // Rounding can push the dot of two unit quaternions past 1.
  return std::acos(d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d));
}

mlQuaternion GetAccurateQuaternion(mlAxis axis, float angle) {
  mlQuaternion q(std::cos(angle * 0.5f), 0.0f, 0.0f, 0.0f);
  const float s = std::sin(angle * 0.5f);
  // The axis takes the sine of half the angle: a quarter turn about Z gives w and z of about
  // 0.707. An axis other than these three leaves w alone, which is not a unit quaternion in
  // general.
  if (axis == mlAxis_X) q.x = s;
  else if (axis == mlAxis_Y) q.y = s;
  else if (axis == mlAxis_Z) q.z = s;
  return q;
}

// The angles are only read. The two turns do not commute, so the order of the product matters.
mlQuaternion CalcAccurateCameraOrientationEuler(mlEulerAngles& angles) {
  // Roll is not a camera's to take.
  return GetAccurateQuaternion(mlAxis_Z, angles.z) * GetAccurateQuaternion(mlAxis_Y, angles.y);
}
