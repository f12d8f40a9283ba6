/*
 * Matches scene nodes by name to collision boxes and runs each sign through four states: standing,
 * flying, settling and gone. The manager gathers the nodes under one group, makes a sign for each
 * and steps them from its Update. A car contact enters the sign in the manager's ring and hangs
 * its node under an interpolator, which from then on follows the physics body. The world placement
 * taken at construction is where Reparent and Restart put the node back. Without the
 * "CollidableEffect" material a sign has no entity, so it sees no contacts and stays standing.
 */
#include "environment/PH_Collidable.h"

#include <cctype>
#include <cstring>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ML_Transform.h"
#include "graphics/scene/QL_SceneNode.h"
#include "metagame/MG_MetaGame.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"
#include "racerender/RE_MotionInterpolator.h"

phDestructableSignManager* phDestructableSignManager::s_instance = nullptr;

namespace {

// Contacts with either kind of race car (the car materials' type bits).
constexpr int c_phcsCarContact = 3;
constexpr uint32_t c_phcsShown = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
constexpr int c_phcsRingCycle = 4;

// One row per kind: up to two name fragments (null when unused) and the box corners in the node's
// own space. The boxes start at z = 0, so the node's origin is taken to be at the sign's foot.
struct PhcsBox {
  const char* names[2];
  phCollidableSign::SignType type;
  mlVector3D min, max;
};

// Named after the circuits that first used them; the first match wins, so
// the longer names come before the names they contain.
const mlVector3D c_austriaSignBoxBottomLeft(-0.4f, -1.0f, 0.0f);
const mlVector3D c_austriaSignBoxTopRight(0.4f, 1.0f, 0.7f);
// "HUNG_FOAM_B2" contains three of these fragments: HUNG_FOAM_B, HUNG_FOAM and FOAM. It gets
// Hungary1 only because that row comes first, so a new row must go above those whose fragment its
// names contain.
const PhcsBox c_phcsBoxes[] = {
    {{"COLSIGN", nullptr}, phCollidableSign::SignType_Austria, c_austriaSignBoxBottomLeft, c_austriaSignBoxTopRight},
    {{"FOAM_M01", nullptr}, phCollidableSign::SignType_Germany, {-0.635f, -0.2f, 0.0f}, {0.635f, 0.2f, 0.725f}},
    {{"EUROADV", nullptr}, phCollidableSign::SignType_EuroAdv, {-0.38f, -3.0f, 0.0f}, {0.38f, 3.0f, 1.0f}},
    {{"EUROMARKER", nullptr}, phCollidableSign::SignType_EuroMarker, {-1.15f, -0.2f, 0.0f}, {1.15f, 0.2f, 1.0f}},
    {{"HUNG_FOAM_B", nullptr}, phCollidableSign::SignType_Hungary1, {-0.752f, -2.0f, 0.0f}, {0.752f, 2.0f, 1.1f}},
    {{"HUNG_FOAM", nullptr}, phCollidableSign::SignType_Hungary0, {-0.7f, -2.2f, 0.0f}, {0.7f, 2.2f, 1.26f}},
    {{"SUZBRAKE", "MALBRAKE"}, phCollidableSign::SignType_Japan, {-0.195f, -0.8345f, 0.0f}, {0.195f, 0.8345f, 0.838f}},
    {{"MALCORNER", "POLE_"}, phCollidableSign::SignType_Malaysia, {-0.1265f, -0.1265f, 0.0f}, {0.1265f, 0.1265f, 0.95f}},
    {{"BRAZIL_BLOCK", nullptr}, phCollidableSign::SignType_Brazil, {-0.3f, -2.9f, 0.0f}, {0.3f, 2.9f, 0.9f}},
    {{"MONZA_FOAM", nullptr}, phCollidableSign::SignType_Italy, {-0.2f, -0.525f, 0.0f}, {0.2f, 0.525f, 1.25f}},
    {{"USA_MARKER", nullptr}, phCollidableSign::SignType_UsaMarker, {-0.16f, -0.55f, 0.0f}, {0.16f, 0.55f, 1.0f}},
    {{"USA_ARROW", nullptr}, phCollidableSign::SignType_UsaArrow, {-0.37f, -0.67f, 0.0f}, {0.37f, 0.67f, 1.35f}},
    {{"FOAM", nullptr}, phCollidableSign::SignType_Spain, {-0.35f, -1.35f, 0.0f}, {0.35f, 1.35f, 0.75f}},
};

const mlQuaternion c_phcsIdentity(1.0f, 0.0f, 0.0f, 0.0f);

// A node's placement in its tree's root space (the track's world).
void PhcsToRoot(mlTransform& t, const qlSceneNode* n) {
  const qlSceneNode* root = qlSceneUtil::GetSceneNodeRoot(n);
  // The first step places the node relative to the root; the second adds the root's own placement,
  // so a root that is itself moved or turned is accounted for.
  qlSceneUtil::BuildTransform(t, n, root);
  mlCombineTransform(t, t, root->GetLocalToParentTransform());
}

// Local placement under node's parent of a world placement.
void PhcsSetWorldPlacement(qlSceneNode* node, const mlVector3D& position, const mlQuaternion& orientation) {
  mlTransform world(orientation, position, 1.0f);
  // The parent's world placement is divided out, because a node stores its placement relative to
  // its parent. A node without a parent takes the world values as they are.
  if (const qlSceneNode* parent = node->GetParent()) {
    mlTransform toWorld;
    PhcsToRoot(toWorld, parent);
    mlTransform local;
    mlCombineTransformInverse(local, world, toWorld);
    world = local;
  }
  node->SetPosition(world.GetTranslation());
  node->SetOrientation(world.GetRotation());
}

}  // namespace

// ---- phCollidableSign ---------------------------------------------------------

phCollidableSign::SignType phCollidableSign::GetSignType(const zorString& name) {
  std::string upper(name.c_str());
  // Upper-casing lets the capital fragments match names in either case. The cast matters: toupper
  // is undefined for negative char values.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (const PhcsBox& b : c_phcsBoxes)
    for (const char* n : b.names)
      if (n && upper.find(n) != std::string::npos) return b.type;
  // The default kind has no row in the table, so it ends up with the box that
  // CreateCollisionModelBox starts from.
  return SignType_Default;
}

plCollisionModelBox* phCollidableSign::CreateCollisionModelBox(SignType type, mlVector3D& min, mlVector3D& max) {
  // Starting values for kinds without a row, such as SignType_Default; a matching row overwrites
  // both corners. The caller owns the returned box.
  min = c_austriaSignBoxBottomLeft;
  max = c_austriaSignBoxTopRight;
  for (const PhcsBox& b : c_phcsBoxes)
    if (b.type == type) {
      min = b.min;
      max = b.max;
    }
  return new plCollisionModelBox(min, max);
}

phCollidableSign::phCollidableSign(qlSceneNode* node)
    : m_body(nullptr),
      m_box(nullptr),
      m_path(nullptr),
      m_entity(nullptr),
      m_node(node),
      m_moved(node),
      m_interpolator(nullptr),
      m_reparented(false),
      m_state(State_Standing),
      m_previousState(State_Standing),
      m_impulse(0.0f),
      m_kind(SignType_Default),
      m_airborne(0.0f),
      m_flightLimit(0.0f),
      m_settleTimer(0.0f),
      m_sector(-1),
      m_positionUpdate(true) {
  // The rest placement is read before anything moves the node, and in root space, so it stays
  // usable when the node changes parent.
  mlTransform world;
  PhcsToRoot(world, node);
  m_restPosition = world.GetTranslation();
  m_restOrientation = world.GetRotation();
  m_interpolator = new reSceneNodeMotionInterpolator();
  m_interpolator->AddAttributes(c_phcsShown);

  m_kind = GetSignType(zorString(node->GetName()));
  mlVector3D min, max;
  m_box = CreateCollisionModelBox(m_kind, min, max);
  m_path = new plCollisionModelPath(m_box);
  m_body = new plPhysicsKinematicParticle();
  m_body->Initialise();
  // The inertia uses the full extents and the mass centre is the box's middle, not the foot. The
  // Germany box gives 1.27 x 0.4 x 0.725 with the centre at (0, 0, 0.3625).
  m_body->SetInertiaAsBox(0.6f, max - min);
  m_body->SetCenterOfMassOffset((min + max) * 0.5f);
  // Without the material m_entity stays null, which is why the other methods test it before use.
  if (plCollisionMaterial* material = plCollisionManager::GetMaterial(zorString("CollidableEffect"))) {
    m_entity = plCollisionManager::CreateCollisionEntity(m_body, m_path, material);
    m_entity->SetPositionUpdateCallback(&phCollidableSign::UpdatePosition, this);
  }
  Initialise();
}

phCollidableSign::~phCollidableSign() {
  // The entity goes first, as it was made from the body and path deleted below. Once the collision
  // system has stopped, it is no longer this sign's to destroy.
  if (m_entity && plCollisionManager::IsRunning()) plCollisionManager::DestroyCollisionEntity(m_entity);
  // A sign deleted in flight leaves its node where the scene can free it.
  if (m_reparented) Reparent();
  delete m_interpolator;
  delete m_path;
  delete m_box;
  delete m_body;
}

// Puts the body at rest in its original placement and shows the node. The constructor and Restart
// share it; it leaves the state and timers alone, so Restart resets those itself.
void phCollidableSign::Initialise() {
  if (m_entity) m_entity->SetVisible(false);
  m_body->SetMaximumVelocity(c_maxVelocity);
  m_body->SetMaximumAngularVelocity(10.0f);
  m_body->SetVelocity(mlVector3D());
  m_body->SetAngularVelocity(mlVector3D());
  m_body->SetAngularMomentum(mlVector3D());
  m_body->SetPosition(m_restPosition);
  m_body->SetOrientation(m_restOrientation);
  if (const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance())
    m_sector = sectors->GetTrackSectorForWorldPosition(m_restPosition, m_sector);
  if (m_entity) {
    // Teleport comes after the body's new position is set, so that the entity takes up the rest
    // placement and not the one before it.
    m_entity->Teleport();
    m_entity->SetVisibleToEntities(true);
    m_entity->SetTorqueAttenuation(1.0f);
  }
  m_node->AddAttributes(c_phcsShown);
}

// Switches state and does the entry work. Flying reads m_impulse, so the caller must store the new
// impulse first.
void phCollidableSign::Enter(State s) {
  m_previousState = m_state;
  m_state = s;
  if (s == State_Flying) {
    // The hit's strength sets both the flight limit and the upward kick. An impulse of 400 gives a
    // limit of 4 and a lift of 1.4; from 1500 up the limit stays at 15 and the lift at 5.25.
    m_flightLimit = 0.01f * m_impulse;
    if (m_flightLimit > 15.0f) m_flightLimit = 15.0f;
    if (m_entity) m_entity->SetVisible(true);
    m_body->SetVelocity(m_body->GetVelocity() + mlVector3D(0.0f, 0.0f, 0.35f * m_flightLimit));
    m_airborne = 0.0f;
  } else if (s == State_Settling) {
    // Pushed over, it must still land on the ground: the scene tests it too.
    if (m_entity) m_entity->SetVisible(true);
    m_settleTimer = 0.0f;
  }
}

// Steps the state machine by one frame. The body is ticked only while flying or settling, so a
// standing sign costs one contact query and a placement.
void phCollidableSign::Update(float dt) {
  switch (m_state) {
    case State_Standing: {
      const plCollisionEvent* e = m_entity ? m_entity->GetFirstEvent(c_phcsCarContact) : nullptr;
      if (!e) break;
      m_impulse = e->GetImpulse();
      // Joining the ring may make an older mover vanish at once. That sign can come earlier or
      // later in the manager's loop; if later, its own Update finds State_Gone and does nothing.
      if (phDestructableSignManager::s_instance) phDestructableSignManager::s_instance->AddToActiveList(this);
      if (!m_reparented) {
        // Hung under the interpolator at the origin, the sign moves as one body.
        m_interpolator->SetParent(m_node->GetParent(), c_qlSceneNodeInsertTail);
        // The interpolator takes over the rest placement and the node is zeroed beneath it, so the
        // sign does not jump when the parent changes.
        PhcsSetWorldPlacement(m_interpolator, m_restPosition, m_restOrientation);
        m_node->SetParent(m_interpolator, c_qlSceneNodeInsertTail);
        m_node->SetPosition(mlVector3D());
        m_node->SetOrientation(c_phcsIdentity);
        m_moved = m_interpolator;
        m_reparented = true;
      }
      // The comparison is strict: an impulse of exactly 20 only pushes the sign over.
      Enter(m_impulse > c_hardHit ? State_Flying : State_Settling);
      break;
    }
    case State_Flying:
      // m_airborne measures the unbroken time without a contact, since a touch of any kind sets it
      // back to zero. With a limit of 0.5 the sign starts settling after more than half a second
      // free of contacts.
      if (m_entity && m_entity->GetFirstEvent(-1))
        m_airborne = 0.0f;
      else
        m_airborne += dt;
      ApplyGravity(dt);
      if (m_airborne > m_flightLimit) Enter(State_Settling);
      break;
    case State_Settling:
      if (const plCollisionEvent* e = m_entity ? m_entity->GetFirstEvent(c_phcsCarContact) : nullptr) {
        // A second hard hit launches the sign again with the new impulse, while a softer car
        // contact just restarts the vanishing timer. The sign keeps its slot in the ring either
        // way.
        if (e->GetImpulse() > c_hardHit) {
          m_impulse = e->GetImpulse();
          Enter(State_Flying);
          // The break after this step keeps the body from being ticked twice in one frame.
          ApplyGravity(dt);
          break;
        }
        m_settleTimer = 0.0f;
      }
      ApplyGravity(dt);
      m_settleTimer += dt;
      if (m_settleTimer > c_settleTime) SetSignDisintergrated();
      break;
    case State_Gone:
      break;
  }
  // The state may have become Gone in the switch above. The node is then back at its rest
  // placement and must not be moved to where the body stopped.
  if (m_state != State_Gone) PlaceMovedNode();
}

void phCollidableSign::PlaceMovedNode() {
  if (!m_positionUpdate) return;
  PhcsSetWorldPlacement(m_moved, m_body->GetPosition(), m_body->GetOrientation());
}

// Applies the weight at the centre of mass, where it adds no turning force, and then advances the
// body by dt.
void phCollidableSign::ApplyGravity(float& dt) {
  m_body->ApplyForceAt(mlVector3D(0.0f, 0.0f, -9.8f * m_body->GetMass()), m_body->GetWorldCenterOfMass());
  m_body->Tick(dt);
}

// The constructor registers this with the sign itself as the argument, so the entity has to be
// destroyed before the sign is.
void phCollidableSign::UpdatePosition(void* sign) {
  phCollidableSign* s = static_cast<phCollidableSign*>(sign);
  if (s->m_state != State_Gone) s->PlaceMovedNode();
}

// Undoes the hanging done in Update: the node returns to the interpolator's parent at its rest
// placement. For a sign that was not hung it only points m_moved back at the node.
void phCollidableSign::Reparent() {
  if (m_reparented) {
    qlSceneNode* parent = m_interpolator->GetParent();
    m_node->SetParent(parent, c_qlSceneNodeInsertTail);
    if (parent) {
      PhcsSetWorldPlacement(m_node, m_restPosition, m_restOrientation);
    } else {
      m_node->SetPosition(m_restPosition);
      m_node->SetOrientation(m_restOrientation);
    }
    // Detached and zeroed, the interpolator can be used again for the next hit; the sign still
    // owns it.
    m_interpolator->SetParent(nullptr, c_qlSceneNodeInsertTail);
    m_interpolator->SetPosition(mlVector3D());
    m_interpolator->SetOrientation(c_phcsIdentity);
    m_reparented = false;
  }
  m_moved = m_node;
}

// Takes the sign out of play: hidden, still, and with its node back in the group. Position updates
// are switched off before the node moves, so a late call-back cannot drag it away.
void phCollidableSign::SetSignDisintergrated() {
  if (m_entity) m_entity->SetVisible(false);
  m_positionUpdate = false;
  Reparent();
  m_node->RemoveAttributes(c_phcsShown);
  m_body->SetVelocity(mlVector3D());
  m_body->SetAngularVelocity(mlVector3D());
  m_body->SetAngularMomentum(mlVector3D());
  m_previousState = m_state;
  m_state = State_Gone;
}

void phCollidableSign::Restart() {
  // Used here as a general clean-up, whatever the state was; the Gone state it leaves is
  // overwritten on the next line.
  SetSignDisintergrated();
  m_state = State_Standing;
  m_previousState = State_Standing;
  m_impulse = 0.0f;
  m_airborne = 0.0f;
  m_flightLimit = 0.0f;
  m_settleTimer = 0.0f;
  m_positionUpdate = true;
  // Reparent places only nodes that were hung under the interpolator, so the rest placement is
  // written again here for the others.
  PhcsSetWorldPlacement(m_node, m_restPosition, m_restOrientation);
  Initialise();
}

// ---- phDestructableSignManager -----------------------------------------------

void phDestructableSignManager::Startup(qlSceneNode* track) {
  if (!s_instance) s_instance = new phDestructableSignManager(track);
}

void phDestructableSignManager::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

// Collects the signs below "Animation"/"CollisionObjects". If either node is missing, or the track
// is null, the manager still exists but has no signs.
phDestructableSignManager::phDestructableSignManager(qlSceneNode* track) : m_capacity(c_phcsRingCycle), m_next(0), m_group(nullptr) {
  s_instance = this;
  qlSceneNode* animation = track ? track->FindNodeCaseInsensitive("Animation") : nullptr;
  qlSceneNode* objects = animation ? animation->FindNodeCaseInsensitive("CollisionObjects") : nullptr;
  if (!objects) return;
  const mgMetaGame* game = mgMetaGame::s_instance;
  if (game && game->GetType() == 0) {
    // A time trial has the track to itself: the objects are only hidden.
    objects->RemoveAttributes(qlSceneNodeAttribute_VisibleTree);
    return;
  }
  if (game && game->GetEntrantCount(reEntrant::Type_Player) >= 2) m_capacity = 6;
  m_ring.assign(size_t(m_capacity), nullptr);
  m_group = new qlSceneNode;
  m_group->SetName("CollidableSigns");
  m_group->AddAttributes(c_phcsShown);
  m_group->SetParent(animation->GetParent(), c_qlSceneNodeInsertTail);
  // Kept in their order: each one goes to the group's tail.
  while (qlSceneNode* c = objects->GetFirstChild()) {
    // The first call keeps the object's world placement under the new parent. Each pass takes one
    // child away from the old parent, which is what ends the loop.
    qlSceneUtil::SetParentFixedInWorldSpace(c, m_group);
    c->SetParent(m_group, c_qlSceneNodeInsertTail);
  }
  // The signs are made after the move, because a sign later hangs its interpolator under the
  // parent its node has then. Constructing a sign leaves its node's links alone, so walking the
  // siblings is sound.
  for (qlSceneNode* c = m_group->GetFirstChild(); c; c = c->GetNextSibling()) m_signs.push_back(new phCollidableSign(c));
}

phDestructableSignManager::~phDestructableSignManager() {
  for (phCollidableSign* s : m_signs) delete s;
  if (s_instance == this) s_instance = nullptr;
}

void phDestructableSignManager::Update(float dt) {
  for (phCollidableSign* s : m_signs) s->Update(dt);
}

void phDestructableSignManager::Restart() {
  // The ring is emptied first, so it holds no sign from before the restart when new hits come in.
  ResetActiveList();
  for (phCollidableSign* s : m_signs) s->Restart();
}

void phDestructableSignManager::ResetActiveList() {
  m_ring.assign(size_t(m_capacity), nullptr);
  m_next = 0;
}

// Notes a newly hit sign and retires the one it replaces. Hits one to four fill slots 0 to 3; the
// fifth has m_next = 4, goes to slot 0 and makes the first sign vanish, unless that one is already
// gone.
void phDestructableSignManager::AddToActiveList(phCollidableSign* sign) {
  if (m_ring.empty()) m_ring.assign(size_t(m_capacity), nullptr);
  // Six slots are kept with two players, but only four ever cycle.
  const int slot = m_next % c_phcsRingCycle;
  phCollidableSign* old = m_ring[size_t(slot)];
  if (old && old != sign && old->GetState() != phCollidableSign::State_Gone) old->SetSignDisintergrated();
  m_ring[size_t(slot)] = sign;
  ++m_next;
}

int phDestructableSignManager::GetHitCount() const {
  int n = 0;
  for (const phCollidableSign* s : m_signs) n += s->GetState() != phCollidableSign::State_Standing;
  return n;
}
