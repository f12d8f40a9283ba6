/*
 * Turns one wheel's physics state into the pose of its scene nodes, once per Update. Steering and
 * suspension height go on the wheel node, while camber, spin and wobble go on the mesh that is its
 * first child, so steering carries the spinning mesh with it. The car, its physics and the brake
 * disc are reached through the model and the hooks, and their absence skips the work that depends
 * on them.
 */
#include "car/RE_CarWheel.h"

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "foundation/ML_Quaternion.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_MeshSurface.h"

// Compared with radians per frame, not per second: at a 0.02 s frame it is reached at about 105
// rad/s.
const float reCarWheel::s_spinThreshold = 2.094374f;
mlRandomGeneratorRange reCarWheel::s_spinRandom;

reBrakeDisc* (*reCarWheelBrakeDiscHooks::s_create)(qlMeshSurface*) = nullptr;
void (*reCarWheelBrakeDiscHooks::s_update)(reBrakeDisc*, const reCar*, int) = nullptr;
void (*reCarWheelBrakeDiscHooks::s_destroy)(reBrakeDisc*) = nullptr;

qlSceneNode* reCarWheelModel::CreatePartInterpolator() {
  qlSceneNode* node = new qlSceneNode();
  node->SetPosition(mlVector3D(0.0f, 0.0f, 1.0f));
  return node;
}

reCarWheel::reCarWheel(qlSceneNode* wheelNode, reCarWheelModel* carModel, CarWheel wheel)
    : m_carModel(carModel),
      m_wheelNode(wheelNode),
      m_spinningMesh(nullptr),
      m_wheel(wheel),
      m_attached(true),
      m_repairing(false),
      m_restHeight(0.0f),
      m_wobbleAngle(0.0f),
      m_spinPerFrame(0.0f),
      m_tyreType(0),
      m_brakeDisc(nullptr) {
  if (!wheelNode) return;
  // Taken once from the node's initial pose. Update adds the suspension to this height, not to the
  // current z, so the offset does not build up from frame to frame.
  if (const mlTransform* t = wheelNode->GetLocalToParentTransformPointer()) m_restHeight = t->GetTranslation().z;
  m_spinningMesh = dynamic_cast<qlMeshSurface*>(wheelNode->GetFirstChild());
  if (reCarWheelBrakeDiscHooks::s_create)
    m_brakeDisc = reCarWheelBrakeDiscHooks::s_create(dynamic_cast<qlMeshSurface*>(wheelNode));
}

reCarWheel::~reCarWheel() {
  if (m_brakeDisc && reCarWheelBrakeDiscHooks::s_destroy) reCarWheelBrakeDiscHooks::s_destroy(m_brakeDisc);
  m_brakeDisc = nullptr;
}

void reCarWheel::Startup() {
  m_attached = true;
  m_wobbleAngle = 0.0f;
  m_spinPerFrame = 0.0f;
}

void reCarWheel::Shutdown() {
  m_wobbleAngle = 0.0f;
  m_spinPerFrame = 0.0f;
}

void reCarWheel::Reset() {
  if (m_brakeDisc && reCarWheelBrakeDiscHooks::s_update) reCarWheelBrakeDiscHooks::s_update(m_brakeDisc, nullptr, m_wheel);
  m_tyreType = 0;
  if (m_spinningMesh) m_spinningMesh->SetOrientation(mlQuaternionIdentity);
  if (m_wheelNode) m_wheelNode->SetOrientation(mlQuaternionIdentity);
}

reCarWheelState* reCarWheel::GetWheelState() const {
  const reCar* car = m_carModel ? m_carModel->GetWheelCar() : nullptr;
  return car && car->GetPhysics() ? car->GetPhysics()->GetWheel(m_wheel) : nullptr;
}

void reCarWheel::Update() {
  if (!m_attached || !m_carModel || !m_carModel->GetWheelUpdateFlag() || !m_wheelNode) return;
  reCar* car = m_carModel->GetWheelCar();
  if (!car || !car->GetPhysics()) return;
  reCarPhysics* physics = car->GetPhysics();
  const reCarWheelState* state = physics->GetWheel(m_wheel);
  const float frameTime = reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 0.0f;
  m_spinPerFrame = state->m_angularVelocity * frameTime;

  // The rear wheel nodes get no orientation here and keep what Reset gave them.
  if (m_wheel == CarWheel_FL || m_wheel == CarWheel_FR)
    m_wheelNode->SetOrientation(mlQuaternion(mlAxis_Z, physics->m_smoothedSteerAngle));

  if (m_spinningMesh) {
    float angle;
    if (m_spinPerFrame <= s_spinThreshold) {
      angle = -state->m_rollAngle;
    } else {
      // Any pose reads the same at this speed; a fresh one each frame.
      const uint32_t r = (s_spinRandom.Advance() << 15) | (s_spinRandom.Advance() >> 1);
      // The factor is 2 to the power -31, so r = 1073741824 (2 to the power 30) gives about half
      // of pi.
      angle = 3.14159265f * static_cast<float>(r) * 4.6566129e-10f;
    }
    mlQuaternion camber = mlQuaternionIdentity;
    if (const reCarStaticData* data = physics->m_staticData) camber = data->wheels[m_wheel].camberRotation;
    // Rotations do not commute, so the order of camber, spin and wobble is part of the pose.
    m_spinningMesh->SetOrientation(camber * mlQuaternion(mlAxis_Y, angle) * mlQuaternion(mlAxis_X, m_wobbleAngle));
  }

  mlVector3D p(0.0f, 0.0f, 0.0f);
  if (const mlTransform* t = m_wheelNode->GetLocalToParentTransformPointer()) p = t->GetTranslation();
  // Only z is rebuilt; x and y stay as the node has them. With a rest height of 0.30, suspension
  // at 0.02 and a visual offset of 0.05, z becomes 0.27.
  p.z = m_restHeight + state->GetSuspensionPosition() - car->m_visualZOffset;
  m_wheelNode->SetPosition(p);

  if (m_brakeDisc && !GetRenderAsGhost() && reCarWheelBrakeDiscHooks::s_update)
    reCarWheelBrakeDiscHooks::s_update(m_brakeDisc, car, m_wheel);
  // Without a workshop the last tyre type stays.
  if (physics->m_workshop) m_tyreType = static_cast<int>(physics->m_workshop->m_tyreType);
}
