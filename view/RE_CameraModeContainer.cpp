/*
 * Chooses which child camera is shown and moves between children by a cut or a timed blend. Cuts
 * pass through SetActiveMode, which hands the outgoing placement to the root and reports the
 * teleport; BlendToMode only records a target and a time, and UpdateContainer runs the blend and
 * finally makes the target active. Containers can nest, so a parent's update passes input and time
 * down to its live children. The manager at the root adds a snapshot of the last placement and a
 * stack of group and mode pairs.
 */
#include "view/RE_CameraModeContainer.h"

#include "input/RE_InputSystem.h"

namespace {
constexpr unsigned c_reCameraButtonChangeView = 16u;
constexpr unsigned c_reCameraButtonDebugSelect = 1024u;
}  // namespace

reCameraModeContainer::reCameraModeContainer()
    : m_activeMode(nullptr),
      m_blendTarget(nullptr),
      m_ignoreNextInput(false),
      m_blendTimeLeft(0.0f),
      m_blendDuration(1.0f),
      m_transitionEnabled(true) {}

reCameraModeContainer::reCameraModeContainer(const char* name) : reCameraModeContainer() { SetName(name); }

void reCameraModeContainer::AddMode(reCameraMode* mode) {
  if (!mode) return;
  // Must be tested before SetParent, which makes the new mode a child as well.
  const bool first = GetFirstChild() == nullptr;
  mode->SetParent(this, c_qlSceneNodeInsertTail);
  if (first) SetActiveMode(mode);
}

void reCameraModeContainer::SetActiveMode(reCameraMode* mode) {
  // A running blend is completed on the spot: the target, already live since BlendToMode, becomes
  // the active mode. If that is the mode asked for, the method ends below without a cut.
  if (m_blendTimeLeft > 0.0f && m_blendTarget) {
    if (m_activeMode) m_activeMode->SetActive(false);
    m_activeMode = m_blendTarget;
    m_activeMode->SetActive(true);
    m_blendTarget = nullptr;
    m_blendTimeLeft = 0.0f;
  }
  if (mode == m_activeMode) return;
  if (m_activeMode) {
    m_activeMode->SetActive(false);
    // The root keeps the outgoing placement, so it has to be read before m_activeMode changes.
    reCameraMode* root = GetRootMode();
    root->SetPreviousCameraPosition(m_activeMode->GetCameraPosition());
    root->SetPreviousCameraOrientation(m_activeMode->GetCameraOrientation());
    m_blendTimeLeft = 0.0f;
    m_blendTarget = nullptr;
  }
  m_activeMode = mode;
  // A mode that is already live, such as a blend target, is not activated again, because
  // activation can restart it: a fixed camera reseeds its controllers there.
  if (mode && !mode->IsActive()) mode->SetActive(true);
  SetTeleported();
}

// Wraps from the last child to the first, so a lone mode is its own successor and the cut to it
// does nothing. A sibling that is not a camera mode yields null.
static reCameraMode* reCameraContainer_After(reCameraModeContainer* c, reCameraMode* m) {
  qlSceneNode* n = m->GetNextSibling();
  if (!n) n = c->GetFirstChild();
  return dynamic_cast<reCameraMode*>(n);
}

void reCameraModeContainer::NextCameraMode() {
  // Clearing the time first makes SetActiveMode skip its blend completion, so the step is counted
  // from the mode being left. During a blend from A to its neighbour B this cuts to B.
  m_blendTimeLeft = 0.0f;
  m_blendDuration = 1.0f;
  if (m_activeMode) SetActiveMode(reCameraContainer_After(this, m_activeMode));
}

void reCameraModeContainer::NextCameraMode(float time) {
  if (m_activeMode) BlendToMode(reCameraContainer_After(this, m_activeMode), time);
}

void reCameraModeContainer::PrevCameraMode() {
  if (!m_activeMode || !GetFirstChild()) return;
  qlSceneNode* prev = nullptr;
  for (qlSceneNode* c = GetFirstChild(); c && c != m_activeMode; c = c->GetNextSibling()) prev = c;
  if (!prev) {
    // The active mode is the first child, so step back to the last: with A, B, C and A active, C
    // is chosen.
    for (qlSceneNode* c = GetFirstChild(); c; c = c->GetNextSibling()) prev = c;
  }
  SetActiveMode(dynamic_cast<reCameraMode*>(prev));
}

void reCameraModeContainer::BlendToMode(reCameraMode* mode, float time) {
  m_blendTarget = mode;
  if (mode) mode->SetActive(true);
  if (m_blendTimeLeft <= 0.0f) {
    m_blendTimeLeft = m_blendDuration = time;
  } else {
    // Zero time left makes the next UpdateContainer cut to the target. It takes that branch before
    // the division, so the zero duration is never used as a divisor.
    m_blendTimeLeft = m_blendDuration = 0.0f;
  }
}

void reCameraModeContainer::SetActive(bool active) {
  m_active = active;
  // At most one child, the active mode, is left live, and none when the container itself is
  // switched off.
  for (qlSceneNode* c = GetFirstChild(); c; c = c->GetNextSibling())
    if (reCameraMode* m = dynamic_cast<reCameraMode*>(c)) m->SetActive(active && m == m_activeMode);
}

void reCameraModeContainer::SetSubjectCar(reCar* car) {
  m_subjectCar = car;
  for (qlSceneNode* c = GetFirstChild(); c; c = c->GetNextSibling())
    if (reCameraMode* m = dynamic_cast<reCameraMode*>(c)) m->SetSubjectCar(car);
}

void reCameraModeContainer::SetPlayerIndex(int player) {
  m_playerIndex = player;
  for (qlSceneNode* c = GetFirstChild(); c; c = c->GetNextSibling())
    if (reCameraMode* m = dynamic_cast<reCameraMode*>(c)) m->SetPlayerIndex(player);
}

bool reCameraModeContainer::InputUpdate() {
  // Swallows a single update's input and then clears itself.
  if (m_ignoreNextInput) {
    m_ignoreNextInput = false;
    return false;
  }
  reInputSystem* input = reInputSystem::GetInstance();
  if (!input || input->GetPeripheralConfig(m_playerIndex) != 1) return false;
  bool pressed = false;
  const int ports = input->GetNumPorts(m_playerIndex);
  for (int n = 1; n <= ports && !pressed; ++n) {
    const ilPort* port = input->GetPort(m_playerIndex, n);
    if (!port) continue;
    // The change-view press is ignored while the debug-select button is held on the same port.
    pressed = input->ButtonDown(port, c_reCameraButtonChangeView, 1) &&
              !input->ButtonCurrent(port, c_reCameraButtonDebugSelect, 1);
  }
  if (!pressed) return false;
  if (m_transitionEnabled) {
    // A press during a blend from A to B first cuts to B, then starts a one-second blend from B to
    // the mode after it.
    if (m_blendTimeLeft > 0.0f) NextCameraMode();
    NextCameraMode(1.0f);
  } else {
    NextCameraMode();
  }
  return true;
}

void reCameraModeContainer::doUpdate(float dt) { UpdateContainer(dt); }

void reCameraModeContainer::UpdateContainer(float dt) {
  // With no active mode the placement is kept and the blend clock stands still.
  if (!m_activeMode) return;
  float f = 1.0f;
  if (m_blendTimeLeft <= 0.0f) {
    // The blend has run out, or was given no time. Switching before the loop lets the new mode be
    // updated in this same frame.
    if (m_blendTarget) SetActiveMode(m_blendTarget);
  } else {
    // With 0.25 s left of a 1 s blend, a step of 0.05 s leaves 0.2 and gives f = 0.8.
    m_blendTimeLeft -= dt;
    // Not clamped: the last frame may overshoot 1 slightly.
    f = 1.0f - m_blendTimeLeft / m_blendDuration;
  }
  for (qlSceneNode* c = GetFirstChild(); c; c = c->GetNextSibling()) {
    reCameraMode* m = dynamic_cast<reCameraMode*>(c);
    if (m && m->IsActive()) {
      m->InputUpdate();
      m->doUpdate(dt);
    }
  }
  // Read after the children have been updated, so the picture is not a frame behind.
  mlVector3D position = m_activeMode->GetCameraPosition();
  mlQuaternion orientation = m_activeMode->GetCameraOrientation();
  float fov = m_activeMode->GetFieldOfView();
  if (m_blendTarget) {
    m_blendTarget->doUpdate(dt);
    position = mlInterpolate(f, position, m_blendTarget->GetCameraPosition());
    fov = fov + f * (m_blendTarget->GetFieldOfView() - fov);
    orientation = mlQuaternionInterpolate(f, orientation, m_blendTarget->GetCameraOrientation(), 0);
  }
  SetPosition(position);
  SetOrientation(orientation);
  if (fov != GetFieldOfView()) SetFieldOfView(fov);
}

void reCameraModeContainer::CloneData(qlSceneNode& clone) const {
  reCameraMode::CloneData(clone);
  if (reCameraModeContainer* c = dynamic_cast<reCameraModeContainer*>(&clone)) {
    // The active and target pointers are not copied, since they point into the source's tree;
    // CloneContainer picks the clone's active mode.
    c->m_blendTimeLeft = m_blendTimeLeft;
    c->m_blendDuration = m_blendDuration;
    c->m_transitionEnabled = m_transitionEnabled;
  }
}

reCameraModeContainer* reCameraModeContainer::CloneContainer() const {
  qlSceneNode* tree = CloneTree();
  reCameraModeContainer* c = dynamic_cast<reCameraModeContainer*>(tree);
  if (!c) {
    delete tree;
    return nullptr;
  }
  // Assigned directly, so making the clone neither activates the mode nor reports a teleport.
  c->m_activeMode = dynamic_cast<reCameraMode*>(c->GetFirstChild());
  return c;
}

void reCameraModeContainer::SerialiseData(bqSerialiser&) {}
void reCameraModeContainer::Serialise(bqSerialiser&) {}

// ------------------------------------------------------------------ manager

reCameraModeManager::reCameraModeManager()
    : m_stackTop(-1),
      m_stackedContainers{},
      m_stackedModes{},
      m_previousCameraPosition(0.0f, 0.0f, 0.0f),
      m_previousCameraOrientation(mlQuaternionIdentity) {}

// The pointers are stored as given and used again by Pop, so both nodes must outlive their entry.
// The top runs from -1 (empty) to 5 (full).
bool reCameraModeManager::Push(reCameraModeContainer* group, reCameraMode* mode) {
  if (m_stackTop >= c_stackSize - 1) return false;
  ++m_stackTop;
  m_stackedContainers[m_stackTop] = group;
  m_stackedModes[m_stackTop] = mode;
  return true;
}

bool reCameraModeManager::Pop() {
  if (m_stackTop < 0) return false;
  reCameraModeContainer* group = m_stackedContainers[m_stackTop];
  if (group) {
    // The group is set to its stored mode before the group itself is shown. An entry with a null
    // group is just dropped.
    group->SetActiveMode(m_stackedModes[m_stackTop]);
    SetActiveMode(group);
  }
  m_stackedContainers[m_stackTop] = nullptr;
  m_stackedModes[m_stackTop] = nullptr;
  --m_stackTop;
  return true;
}

void reCameraModeManager::doUpdate(float dt) {
  // Taken before the update, while the node still holds last frame's result. A cut further down
  // may then replace it with the placement of the mode being left.
  m_previousCameraPosition = GetCameraPosition();
  m_previousCameraOrientation = GetCameraOrientation();
  InputUpdate();
  UpdateContainer(dt);
}
