/*
 * Moves a track's scenery by rewriting scene node placements once per UpdateAll call. The manager
 * looks up nodes by name, hangs the blimp and the helicopter body under nodes of its own, and only
 * then builds their controllers, which read positions as they are constructed. Each controller
 * keeps its own angle or distance and sets placements from it. The drop tower and the helicopter
 * work in world space and convert back through the parent's transform. The wheel, blimp and rotor
 * advance by a fixed amount per call, so their speed follows the call rate and not the step.
 */
#include "environment/RE_EnvironmentAnimation.h"

#include <cmath>

#include "foundation/ML_EulerAngles.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ML_Transform.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_TrackOcclusion.h"
#include "sound/RE_SoundNode.h"
#include "view/RE_CameraModeHelicopter.h"

namespace {

constexpr uint32_t c_reeaVisible = qlSceneNodeAttribute_VisibleTree;  // bit 1

// A node's placement in its tree's root space (the track's world).
// A root's own transform counts: a camera may stand alone.
void ReeaToRoot(mlTransform& t, const qlSceneNode* n) {
  const qlSceneNode* root = qlSceneUtil::GetSceneNodeRoot(n);
  // The transform built here stops at the root, so the root's own local-to-parent transform is
  // combined in afterwards.
  qlSceneUtil::BuildTransform(t, n, root);
  mlCombineTransform(t, t, root->GetLocalToParentTransform());
}

mlVector3D ReeaWorldPosition(const qlSceneNode* n) {
  mlTransform t;
  ReeaToRoot(t, n);
  return t.GetTranslation();
}

// Exact trigonometry: the blimp's turn accumulates over a whole race.
mlQuaternion ReeaAboutZ(float angle) {
  // Quaternions take half the angle, with w first: a quarter turn gives about (0.707, 0, 0,
  // 0.707).
  return mlQuaternion(std::cos(0.5f * angle), 0.0f, 0.0f, std::sin(0.5f * angle));
}

// Local coordinates under node's parent of a world point.
mlVector3D ReeaWorldToParent(const qlSceneNode* node, const mlVector3D& world) {
  const qlSceneNode* parent = node->GetParent();
  // A node without a parent is already placed in world coordinates, so the point passes through
  // unchanged.
  if (!parent) return world;
  mlTransform t;
  ReeaToRoot(t, parent);
  return t.TransformPointInverse(world);
}

mlQuaternion ReeaWorldRotation(const qlSceneNode* node) {
  mlTransform t;
  ReeaToRoot(t, node);
  return t.GetRotation();
}

}  // namespace

// ---- Ferris wheel -----------------------------------------------------------

reFerrisWheelController::reFerrisWheelController(qlSceneNode* wheel, qlSceneNode* carriages)
    : m_wheel(wheel), m_carriages(carriages), m_angle(0.0f) {
  m_cache.reserve(30);
  if (m_carriages)
    for (qlSceneNode* c = m_carriages->GetFirstChild(); c; c = c->GetNextSibling()) Collect(c);
}

void reFerrisWheelController::Collect(qlSceneNode* node) {
  // The orientation is copied before any turn is applied. Update builds on this copy and not on
  // the node's current value, so rounding does not pile up from call to call.
  m_cache.push_back(RotationCache{node, node->GetOrientation()});
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) Collect(c);
}

void reFerrisWheelController::Update(float) {
  // Radians per call, whatever the step: a full turn takes about 1257 calls. Taking off one whole
  // turn, instead of resetting to zero, keeps the small excess and so avoids a jerk.
  m_angle += 0.005f;
  if (m_angle >= mlTwoPi) m_angle -= mlTwoPi;
  const mlQuaternion turn(mlAxis_Y, m_angle);
  m_wheel->SetOrientation(turn);
  m_carriages->SetOrientation(turn);
  // Each carriage turns back by the wheel's angle so that it hangs level.
  const mlQuaternion back(mlAxis_Y, -m_angle);
  for (RotationCache& c : m_cache) c.node->SetOrientation(back * c.rotation);
}

void reFerrisWheelController::ToggleVisibility() {
  ToggleNode(m_wheel);
  ToggleNode(m_carriages);
}

// ---- Drop tower -------------------------------------------------------------

reThumperController::reThumperController(qlSceneNode* box)
    : m_box(box), m_state(1), m_topHeight(ReeaWorldPosition(box).z), m_dropDistance(0.0f),
      m_dropTime(0.0f), m_wait(0.0f) {}

void reThumperController::Update(float dt) {
  // While the wait is above zero the box stays where it was last put. The wait runs on below zero
  // during a move, which is harmless because each end of the travel assigns it afresh.
  m_wait -= dt;
  if (m_wait > 0.0f) return;
  if (m_state == 0) {
    // Rising is a steady 10 units a second, so the full 120 units take 12 seconds, followed by a 2
    // second pause at the top.
    m_dropDistance -= 10.0f * dt;
    if (m_dropDistance <= 0.0f) {
      m_dropDistance = 0.0f;
      m_state = 1;
      m_wait = 2.0f;
    }
  } else {
    // The time must grow before it divides, since it is 0 when a drop begins. With a step of 0.02
    // the first call adds (0 + 9.8 * 0.02) * 0.02 = 0.00392, and the second adds (0.00392 / 0.04 +
    // 9.8 * 0.04) * 0.02 = 0.0098.
    m_dropTime += dt;
    m_dropDistance += (m_dropDistance / m_dropTime + 9.8f * m_dropTime) * dt;
    if (m_dropDistance >= 120.0f) {
      // Clamped so that the box stops exactly at the bottom. The drop time is cleared for the next
      // fall, and the box rests 60 seconds before rising.
      m_dropDistance = 120.0f;
      m_state = 0;
      m_dropTime = 0.0f;
      m_wait = 60.0f;
    }
  }
  // Only the world height is replaced; x and y are read back from the node, so the box keeps its
  // place on the ground plan.
  mlVector3D at = ReeaWorldPosition(m_box);
  at.z = m_topHeight - m_dropDistance;
  m_box->SetPosition(ReeaWorldToParent(m_box, at));
}

void reThumperController::ToggleVisibility() { ToggleNode(m_box); }

// ---- Blimp --------------------------------------------------------------------

reBlimpController::reBlimpController(qlSceneNode* blimp) : m_blimp(blimp), m_angle(0.0f) {
  // Read before the next line overwrites the position; afterwards the starting place could not be
  // recovered from the node.
  m_start = ReeaWorldPosition(blimp);
  m_blimp->SetPosition(mlVector3D(400.0f, 0.0f, 100.0f));
  m_blimp->SetOrientation(mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
  m_blimp->Rotate(qlSceneNode::RotationType_Local, ReeaAboutZ(mlHalfPi));
}

void reBlimpController::Update(float) {
  // About the pivot (the parent's origin), carrying it round the circle. The
  // whole turn is applied afresh each time: tiny turns composed one on
  // another would drift off the circle in float.
  m_angle -= 5e-5f;
  // The angle runs downwards, so it wraps at minus one turn. One lap is about 125,664 calls.
  if (m_angle <= -mlTwoPi) m_angle += mlTwoPi;
  const mlQuaternion turn = ReeaAboutZ(m_angle);
  // Radius 400 at height 100 about the pivot: an angle of minus a quarter turn gives (0, -400,
  // 100). The extra quarter turn in the orientation is constant, so the same side of the blimp
  // faces the pivot all the way round.
  m_blimp->SetPosition(turn.TransformVector(mlVector3D(400.0f, 0.0f, 100.0f)));
  m_blimp->SetOrientation(turn * ReeaAboutZ(mlHalfPi));
}

void reBlimpController::ToggleVisibility() { ToggleNode(m_blimp); }

// ---- Helicopter ---------------------------------------------------------------

int reHelicopterController::s_rotorDisplayListIndex = 2;

reHelicopterController::reHelicopterController(qlSceneNode* body, qlSceneNode* rotor1, qlSceneNode* rotor2)
    : m_body(body),
      m_rotor1(rotor1),
      m_rotor2(rotor2),
      m_lastPosition(ReeaWorldPosition(body)),
      m_lastRotation(ReeaWorldRotation(body)),
      m_camera(nullptr),
      m_sound(nullptr),
      m_rotorAngle(0.0f) {
  m_rotor1->SetDisplayListIndex(s_rotorDisplayListIndex);
  m_rotor2->SetDisplayListIndex(s_rotorDisplayListIndex);
}

void reHelicopterController::AttachSoundNode(reSoundNode* sound) {
  m_sound = sound;
  if (m_sound) m_sound->AttachToSceneNode(m_body);
}

void reHelicopterController::Update(float dt) {
  if (!m_body || !m_camera) return;
  // The camera flies on its own only while a view shows it.
  const reCameraMode* parent = dynamic_cast<const reCameraMode*>(m_camera->GetParent());
  // The body is placed from the camera, so the camera has to move even when no view is using it.
  // It is stepped here unless both it and its parent camera mode are active; a missing parent, or
  // one of another type, counts as inactive.
  if (!(m_camera->IsActive() && parent && parent->IsActive())) m_camera->doUpdate(dt);
  // With no car to follow the body is hidden, and position, heading, rotors and sound are left as
  // they were.
  if (!m_camera->GetSubjectCar()) {
    m_body->RemoveAttributes(c_reeaVisible);
    return;
  }
  m_body->AddAttributes(c_reeaVisible);
  if (m_sound && !m_sound->IsPlaying()) m_sound->Play(reSoundNode::PlayMode_IfStopped);
  // The order matters: the heading comes from the new position minus m_lastPosition, so the body
  // moves first and the last position is refreshed only at the end.
  UpdatePosition(dt);
  UpdateOrientation(dt);
  UpdateRotors(dt);
  const mlVector3D at = ReeaWorldPosition(m_body);
  if (m_sound) m_sound->SetPosition(at);
  m_lastPosition = at;
  m_lastRotation = ReeaWorldRotation(m_body);
}

void reHelicopterController::UpdatePosition(float) {
  const mlVector3D above = ReeaWorldPosition(m_camera) + mlVector3D(0.0f, 0.0f, 3.0f);
  m_body->SetPosition(ReeaWorldToParent(m_body, above));
}

void reHelicopterController::UpdateOrientation(float) {
  mlVector3D d = ReeaWorldPosition(m_body) - m_lastPosition;
  // Climbing or sinking must not pitch the body, so only the horizontal movement sets the heading.
  d.z = 0.0f;
  // Hovering: keep the heading it had.
  if (!d.NormaliseSafe()) return;
  m_body->SetOrientation(mlQuaternionFromDirection(d, 0.0f));
}

void reHelicopterController::UpdateRotors(float) {
  // The angle is absolute, so the rotor returns to identity before the local rotation; otherwise
  // each call would add the whole angle again. The angle runs 30, 60 up to 360 and then 30 again,
  // twelve even steps a turn.
  m_rotor1->SetOrientation(mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
  if (m_rotorAngle >= 360.0f) m_rotorAngle = 0.0f;
  m_rotorAngle += 30.0f;
  m_rotor1->Rotate(qlSceneNode::RotationType_Local, mlAxis_Z, m_rotorAngle * (mlPi / 180.0f));
}

void reHelicopterController::ToggleVisibility() {
  ToggleNode(m_body);
  ToggleNode(m_rotor1);
  ToggleNode(m_rotor2);
}

// ---- Manager ----------------------------------------------------------------

reEnvironmentAnimationManager::reEnvironmentAnimationManager(qlSceneNode& track, float step)
    : m_step(step), m_paused(false), m_helicopter(nullptr), m_holder(nullptr) {
  m_controllers.reserve(5);
  qlSceneNode* animation = track.FindNode("Animation");
  // A track without this node gets no holder and no helicopter, and the controller list starts
  // empty.
  if (!animation) return;
  m_holder = new qlSceneNode;
  m_holder->SetName("AnimationHolder");
  m_holder->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  m_holder->SetParent(animation, c_qlSceneNodeInsertTail);
  reTrackOcclusionManager::DontOccludeTree(m_holder);

  qlSceneNode* wheel = animation->FindNode("FerrisWheel");
  qlSceneNode* carriages = animation->FindNode("carriages");
  if (wheel && carriages) AddEnvironmentAnimationController(new reFerrisWheelController(wheel, carriages));
  if (qlSceneNode* box = animation->FindNode("Thumper_DropBox"))
    AddEnvironmentAnimationController(new reThumperController(box));
  qlSceneNode* blimp = animation->FindNode("Blimp");
  if (!blimp) blimp = animation->FindNode("blimp");
  if (blimp) {
    // The moving objects leave the group's volume: it must never cull them.
    animation->SetBoundingVolumeTree(qlSharedBoundingVolumeInfinite);
    qlSceneNode* pivot = new qlSceneNode;
    pivot->SetName("BlimpPivot");
    pivot->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    pivot->SetParent(m_holder, c_qlSceneNodeInsertTail);
    pivot->SetPosition(mlVector3D(0.0f, -250.0f, 0.0f));
    // Moved under the pivot before the controller is built, because the controller's circle is in
    // the parent's coordinates and is therefore centred on the pivot.
    blimp->SetParent(pivot, c_qlSceneNodeInsertTail);
    AddEnvironmentAnimationController(new reBlimpController(blimp));
  }
  qlSceneNode* body = animation->FindNode("helicopter");
  qlSceneNode* rotor1 = animation->FindNode("rotor1");
  qlSceneNode* rotor2 = animation->FindNode("rotor2");
  if (body && rotor1 && rotor2) {
    animation->SetBoundingVolumeTree(qlSharedBoundingVolumeInfinite);
    body->SetParent(m_holder, c_qlSceneNodeInsertTail);
    // Kept in a second pointer for GetHelicopter only; the controller list owns it, and the
    // destructor frees it once from there.
    m_helicopter = new reHelicopterController(body, rotor1, rotor2);
    AddEnvironmentAnimationController(m_helicopter);
  }
}

reEnvironmentAnimationManager::~reEnvironmentAnimationManager() {
  for (reEnvironmentAnimationController* c : m_controllers) delete c;
}

void reEnvironmentAnimationManager::UpdateAll() {
  if (m_paused) return;
  for (reEnvironmentAnimationController* c : m_controllers) c->Update(m_step);
}
