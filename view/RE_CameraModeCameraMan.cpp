/*
 * Films from a fixed spot by running a privately owned reCameraModeFixed and copying its result.
 * The lens limits and placement are kept here, and ConfigureInternalCamera builds a new internal
 * camera from them, which is why SetLens, loading and cloning all end with it. The car and the
 * active flag are passed on when they are set; doUpdate then steps the internal camera and takes
 * over its position, orientation and field of view. Initialise and the Calculate methods are a
 * separate motion model that doUpdate does not call.
 */
#include "view/RE_CameraModeCameraMan.h"

#include <cmath>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"

namespace {
constexpr float c_reCameraManSwayPeriod = 0.3f;
float reCameraManSmoothStep(float t) { return 3.0f * t * t - 2.0f * t * t * t; }
}  // namespace

reCameraModeCameraMan::reCameraModeCameraMan()
    : m_initialOrientation(mlQuaternionIdentity),
      m_minFov(3.0f),
      m_maxFov(80.0f),
      m_zoomDistance(60.0f),
      m_internal(new reCameraModeFixed),
      m_angles(),
      m_angularRate(0.0f, 0.0f),
      m_zoomInput(1.0f),
      m_swayTime(0.0f),
      m_swayStart(0.0f, 0.0f),
      m_swayTarget(0.0f, 0.0f),
      m_bobPhase(0.0f),
      m_basePosition(0.0f, 0.0f, 0.0f) {
  m_targetOffset = mlVector3D(0.5f, 0.0f, 0.55f);
  SetName("CameraModeCameraMan");
  SetFieldOfView(80.0f);
}

reCameraModeCameraMan::~reCameraModeCameraMan() { delete m_internal; }

// Replaces the internal camera outright, so a reference taken earlier through GetInternalCamera is
// dangling afterwards.
void reCameraModeCameraMan::ConfigureInternalCamera() {
  const int options =
      reCameraModeFixed::Option_LazyFOV | reCameraModeFixed::Option_Wobble | reCameraModeFixed::Option_AdaptiveFocus;
  // A fresh camera keeps its own target offset and interest radius.
  delete m_internal;
  m_internal = new reCameraModeFixed(mlVector3D(0.0f, 0.0f, 0.8f), m_minFov, m_maxFov, m_maxFov, 2.0f, options,
                                     mlVector3D(-2.8f, -1.06f, 0.47f), mlQuaternionIdentity);
  // The constructor takes no zoom distance; without this call the lazy zoom would run over the
  // default 30 units.
  m_internal->SetZoomDistance(m_zoomDistance);
  m_internal->SetPosition(GetCameraPosition());
  m_internal->SetOrientation(GetCameraOrientation());
  m_internal->SetSubjectCar(m_subjectCar);
}

void reCameraModeCameraMan::SetLens(float minFov, float maxFov, float zoomDistance) {
  m_minFov = minFov;
  m_maxFov = maxFov;
  m_zoomDistance = zoomDistance;
  ConfigureInternalCamera();
}

void reCameraModeCameraMan::SerialiseData(bqSerialiser& s) {
  reCameraModeTrackCar::SerialiseData(s);
  int version = 1;
  s.TextLabel("CameraManVersion:");
  s.Serialise(version);
  s.TextNewLine();
  if (s.IsInput() && version != 1)
    zorFATAL("Error serialising camera man mode. Incorrect version. Found v%d, required v%d", version, 1);
  s.TextLabel("InitialOrientation:");
  s.Serialise(m_initialOrientation.x);
  s.Serialise(m_initialOrientation.y);
  s.Serialise(m_initialOrientation.z);
  s.Serialise(m_initialOrientation.w);
  s.TextNewLine();
  s.TextLabel("MinimumFOV:");
  s.Serialise(m_minFov);
  s.TextNewLine();
  s.TextLabel("MaximumFOV:");
  s.Serialise(m_maxFov);
  s.TextNewLine();
  s.TextLabel("ZoomDistance:");
  s.Serialise(m_zoomDistance);
  s.TextNewLine();
  // Comes after the last field because the new camera is built from the lens values just read.
  if (s.IsInput()) ConfigureInternalCamera();
}

void reCameraModeCameraMan::Serialise(bqSerialiser& s) {
  s.BeginBlock("CameraModeCameraMan");
  SerialiseData(s);
  s.EndBlock();
}

void reCameraModeCameraMan::doUpdate(float dt) {
  // Without a car the last placement and lens stay as they are.
  if (!m_subjectCar) return;
  m_internal->doUpdate(dt);
  SetFieldOfView(m_internal->GetFieldOfView());
  // The qualified calls go straight to the scene node's setters, past any override in between.
  qlSceneNode::SetPosition(m_internal->GetCameraPosition());
  qlSceneNode::SetOrientation(m_internal->GetCameraOrientation());
}

void reCameraModeCameraMan::SetSubjectCar(reCar* car) {
  m_subjectCar = car;
  m_internal->SetSubjectCar(car);
}

void reCameraModeCameraMan::SetActive(bool active) {
  m_active = active;
  m_internal->SetActive(active);
}

void reCameraModeCameraMan::CloneData(qlSceneNode& clone) const {
  reCameraModeTrackCar::CloneData(clone);
  if (reCameraModeCameraMan* c = dynamic_cast<reCameraModeCameraMan*>(&clone)) {
    c->m_initialOrientation = m_initialOrientation;
    c->m_minFov = m_minFov;
    c->m_maxFov = m_maxFov;
    c->m_zoomDistance = m_zoomDistance;
    // The placement must be set first, since ConfigureInternalCamera reads it from the clone. The
    // clone gets an internal camera of its own because each destructor deletes the one it holds.
    c->qlSceneNode::SetPosition(GetCameraPosition());
    c->qlSceneNode::SetOrientation(GetCameraOrientation());
    c->ConfigureInternalCamera();
  }
}

void reCameraModeCameraMan::Initialise() {
  m_angles = mlEulerAnglesFromQuaternion(m_initialOrientation);
  m_angularRate = mlVector2D(0.0f, 0.0f);
  m_zoomInput = 1.0f;
  m_swayTime = 0.0f;
  m_swayStart = m_swayTarget = mlVector2D(0.0f, 0.0f);
  m_basePosition = GetCameraPosition();
}

void reCameraModeCameraMan::CalculateFOV(float) {
  // With the default lens (3 to 80, distance 60) an input of 30 gives t = 0.5 and a field of view
  // of 80 - 0.5 * 77 = 41.5. A zero zoom distance counts as fully zoomed in.
  float t = m_zoomDistance > 0.0f ? m_zoomInput / m_zoomDistance : 1.0f;
  if (t > 1.0f) t = 1.0f;
  SetFieldOfView(m_maxFov - reCameraManSmoothStep(t) * (m_maxFov - m_minFov));
}

// The offset is added to the base recorded by Initialise, not to the current position, so the bob
// cannot drift. It spans 0.05 either way along y and from -0.075 to 0.025 along z.
void reCameraModeCameraMan::CalculatePosition(float dt) {
  m_bobPhase += dt;
  const float s = m_bobPhase;
  qlSceneNode::SetPosition(m_basePosition +
                           mlVector3D(0.0f, 0.05f * mlSinFast(mlAngleNormalise(2.0f * s)),
                                      0.05f * (mlCosFast(mlAngleNormalise(3.0f * s)) - 0.5f)));
}

void reCameraModeCameraMan::CalculateOrientation(float dt) {
  m_swayTime += dt;
  if (m_swayTime > c_reCameraManSwayPeriod) {
    m_swayTime = 0.0f;
    // The new sway starts at the old target, which keeps the motion continuous. Without a random
    // source both draws are 0.5 and the target is zero.
    m_swayStart = m_swayTarget;
    mlRandom* random = mlRandom::s_instance;
    const float a = random ? random->GetRandomFloat() : 0.5f;
    const float b = random ? random->GetRandomFloat() : 0.5f;
    m_swayTarget = mlVector2D(-0.1f + 0.2f * a, -0.1f + 0.2f * b);
  }
  const mlVector2D sway =
      mlInterpolate(reCameraManSmoothStep(m_swayTime / c_reCameraManSwayPeriod), m_swayStart, m_swayTarget);
  const float rate = std::sqrt(m_angularRate.x * m_angularRate.x + m_angularRate.y * m_angularRate.y);
  // Sway grows with the angular rate and is full from 0.57 up: a rate of 0.285 halves it, and a
  // rate of zero removes it.
  const float k = (rate < 0.57f ? rate : 0.57f) / 0.57f;
  mlEulerAngles e = m_angles;
  e.y += sway.x * k;
  e.z += sway.y * k;
  qlSceneNode::SetOrientation(mlQuaternionFromEulerAngles(e));
}
