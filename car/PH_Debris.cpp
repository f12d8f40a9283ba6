/*
 * Flies broken-off wings and wheels as physics pieces drawn from two pools of fixed size. A caller
 * takes a piece from CreateDebris and launches it with Spawn; the manager's Update then steps it
 * through launched, in play, settling and finished, back to idle. An idle piece stays on its
 * pool's in-use list until DestroyDebris moves it to the free list. A full pool recycles its
 * oldest piece, so a pointer kept by an earlier caller may come to show someone else's piece.
 */
#include "car/PH_Debris.h"

#include "car/RE_CollisionManager.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ZOR_Debug.h"

phDebrisManager* phDebrisManager::s_instance = nullptr;
gxDebrisManager* gxDebrisManager::s_instance = nullptr;

// The defaults give a box 0.2 on a side moving at 1 along z, but no kind. Spawn takes any kind
// other than wing down its wheel branch, so callers must set it.
phDebrisSpawnData::phDebrisSpawnData()
    : kind(phDebrisType_None),
      position(),
      orientation(mlQuaternionIdentity),
      velocity(0.0f, 0.0f, 1.0f),
      angularVelocity(),
      boxMinimum(-0.1f, -0.1f, -0.1f),
      boxMaximum(0.1f, 0.1f, 0.1f),
      height(1.0f),
      radius(1.0f),
      axis(0.0f, 0.0f, 1.0f),
      materialName(reEntityNameString::CarDebrisWing) {}

// ---------------------------------------------------------------------------

phDebris::phDebris()
    : m_kind(phDebrisType_None),
      m_state(phDebrisState_Idle),
      m_timer(0.0f),
      m_particle(nullptr),
      m_model(nullptr),
      m_path(nullptr),
      m_entity(nullptr),
      m_handler(nullptr),
      m_previous(nullptr),
      m_next(nullptr) {}

phDebris::~phDebris() {
  // A pool dropped with pieces in play gives their entities back first.
  if (m_entity && plCollisionManager::IsRunning()) plCollisionManager::DestroyCollisionEntity(m_entity);
  // The entity was made from the particle and path and points at the handler, so these go after
  // it; the path goes before the model it was built on.
  delete m_handler;
  delete m_path;
  delete m_model;
  delete m_particle;
}

// Meant for one call per piece, as the pool's Startup does: it allocates without freeing, so a
// second call would leak.
void phDebris::Initialise(phDebrisType kind) {
  m_kind = kind;
  m_particle = new plPhysicsKinematicParticle();
  m_particle->Initialise();
  if (kind == phDebrisType_Wing) {
    m_model = new plCollisionModelBox();
  } else {
    m_model = new plCollisionModelCylinder();
  }
  m_path = new plCollisionModelPath(m_model);
  m_handler = new phDebrisCollisionHandler();
  m_entity = nullptr;
  m_state = phDebrisState_Idle;
  m_timer = 0.0f;
}

float phDebris::FullAngularSpeed() const {
  return m_kind == phDebrisType_Wing ? c_wingMaxAngularSpeed : c_wheelMaxAngularSpeed;
}

// Needs Initialise first, and data.kind must match the pool's kind: the model's shape was fixed
// there, and FullAngularSpeed reads m_kind, not data.kind.
void phDebris::Spawn(const phDebrisSpawnData& data) {
  plCollisionMaterial* material = plCollisionManager::GetMaterial(data.materialName);
  // An entity needs a material: a launch naming none is a caller's fault.
  if (!material) zorFATAL("phDebris::Spawn() -- no collision material <%s>\n", data.materialName.c_str());
  m_particle->Initialise();
  if (data.kind == phDebrisType_Wing) {
    m_particle->SetInertiaAsBox(0.2f, data.boxMaximum - data.boxMinimum);
    m_particle->SetAngularDamping(1.0f);
    m_particle->SetMaximumVelocity(c_maxSpeed);
    m_particle->SetMaximumAngularVelocity(c_wingMaxAngularSpeed);
  } else {
    m_particle->SetMass(10.0f);
    m_particle->SetAngularMass(mlVector3D(1.66667f, 1.66667f, 1.66667f));
    m_particle->SetAngularDamping(0.2f);
    m_particle->SetMaximumVelocity(c_maxSpeed);
    m_particle->SetMaximumAngularVelocity(c_wheelMaxAngularSpeed);
  }
  plCollisionModelInitialiseData init;
  init.m_centre = mlVector3D();
  init.m_radius = data.radius;
  init.m_minimum = data.boxMinimum;
  init.m_maximum = data.boxMaximum;
  init.m_height = data.height;
  init.m_axis = data.axis;
  m_model->Initialise(init);
  // The centre depends on the dimensions just given to the model, so this must follow its
  // Initialise.
  m_particle->SetCenterOfMassOffset(m_model->GetCenter());
  m_path->SetSourceModel(m_model);
  // A piece launched again while still flying holds an entity, which would be lost if the pointer
  // were simply overwritten.
  if (m_entity) plCollisionManager::DestroyCollisionEntity(m_entity);
  m_entity = plCollisionManager::CreateCollisionEntity(m_particle, m_path, material);
  m_entity->SetPositionUpdateCallback(&phDebris::UpdatePosition, this);
  m_entity->m_handler = m_handler;
  // Hidden until the pose is set and Teleport has run, so the entity is not shown at a stale
  // place.
  m_entity->SetVisible(false);
  m_entity->SetTorqueAttenuation(0.8f);
  m_particle->SetPosition(data.position);
  m_particle->SetOrientation(data.orientation);
  m_particle->SetVelocity(data.velocity);
  m_particle->SetAngularVelocity(data.angularVelocity);
  m_entity->Teleport();
  m_entity->SetVisible(true);
  m_state = phDebrisState_Launched;
  m_timer = 0.0f;
  // Other entities cannot see the piece until Update has counted out c_launchTime.
  m_entity->SetVisibleToEntities(false);
}

void phDebris::Update(float dt) {
  // The range test relies on Launched, InPlay and Settling being consecutive in the enum.
  if (m_state >= phDebrisState_Launched && m_state <= phDebrisState_Settling) {
    // Gravity acts at the centre of mass, so it adds no spin; a wheel of mass 10 gets -98 along z.
    // It must be applied before Tick to count in this step.
    m_particle->ApplyForceAt(mlVector3D(0.0f, 0.0f, -9.8f * m_particle->GetMass()),
                             m_particle->GetWorldCenterOfMass());
    m_particle->Tick(dt);
  }
  switch (m_state) {
    case phDebrisState_Launched:
      if (m_timer < c_launchTime) {
        m_timer += dt;
      } else {
        m_state = phDebrisState_InPlay;
        m_timer = 0.0f;
        if (m_entity) m_entity->SetVisibleToEntities(true);
      }
      break;
    case phDebrisState_InPlay:
      // Time is tested before contact, so a touch in the frame that finds the time used up no
      // longer extends play. Before that, contact with a player car restarts the count.
      if (m_timer >= c_playTime) {
        m_state = phDebrisState_Settling;
        m_timer = 0.0f;
        if (m_entity) m_entity->SetVisibleToEntities(false);
      } else if (m_entity && m_entity->GetFirstEvent(reCollisionType_PlayerCar)) {
        m_timer = 0.0f;
      } else {
        m_timer += dt;
      }
      break;
    case phDebrisState_Settling: {
      const float s = m_timer / c_settleTime;
      if (s < 1.0f) {
        const float w = FullAngularSpeed() * s;
        const float v = c_maxSpeed * s;
        m_particle->SetMaximumAngularVelocity(w > 0.0001f ? w : 0.0001f);
        m_particle->SetMaximumVelocity(v > 0.0001f ? v : 0.0001f);
        m_timer += dt;
      } else {
        m_state = phDebrisState_Finished;
      }
      break;
    }
    case phDebrisState_Finished:
      // Reset also sets the state to Idle, so Finished lasts from one update to the next; code
      // that reacts to it must look in between.
      if (m_entity) Reset();
      m_timer += dt;
      break;
    default:
      break;
  }
}

// Keeps the particle, model, path and handler for the next Spawn, and leaves the list links alone.
// Harmless on an idle piece.
void phDebris::Reset() {
  if (m_entity) {
    plCollisionManager::DestroyCollisionEntity(m_entity);
    m_entity = nullptr;
  }
  if (m_particle) m_particle->Initialise();
  m_state = phDebrisState_Idle;
  m_timer = 0.0f;
}

void phDebris::UpdatePosition(void*) {}

void phDebris::AddToList(phDebris*& head) {
  m_previous = nullptr;
  m_next = head;
  if (head) head->m_previous = this;
  head = this;
}

// The head passed must be that of the list holding the piece, or a removed first piece would
// remain its head. One pair of links means one list at a time.
void phDebris::RemoveFromList(phDebris*& head) {
  if (m_previous) m_previous->m_next = m_next;
  if (m_next) m_next->m_previous = m_previous;
  if (head == this) head = m_next;
  m_previous = m_next = nullptr;
}

// ---------------------------------------------------------------------------

phDebrisTypeManager::phDebrisTypeManager()
    : m_count(0), m_capacity(0), m_pool(nullptr), m_inUse(nullptr), m_oldest(nullptr), m_free(nullptr),
      m_enabled(true) {}

phDebrisTypeManager::~phDebrisTypeManager() { Shutdown(); }

void phDebrisTypeManager::Startup(phDebrisType kind, int capacity, qlSceneNode*) {
  Shutdown();
  m_count = 0;
  m_capacity = capacity > 0 ? capacity : 0;
  m_pool = m_capacity ? new phDebris[size_t(m_capacity)] : nullptr;
  m_inUse = m_oldest = m_free = nullptr;
  for (int i = 0; i < m_capacity; ++i) {
    m_pool[i].Initialise(kind);
    // Each push goes to the front, so a pool of 3 hands out piece 2 first.
    m_pool[i].AddToList(m_free);
  }
  m_enabled = true;
}

phDebris* phDebrisTypeManager::CreateDebris() {
  if (m_capacity == 0) return nullptr;
  ++m_count;
  // With capacity 2 and both in use, the count reaches 3, DestroyDebris brings it back to 2 and
  // frees the oldest, so m_free cannot be null below.
  if (m_count > m_capacity) DestroyDebris(m_oldest);
  phDebris* piece = m_free;
  piece->RemoveFromList(m_free);
  piece->AddToList(m_inUse);
  // Also covers capacity 1, where recycling the only piece has just left m_oldest null.
  if (m_count == 1) m_oldest = piece;
  return piece;
}

void phDebrisTypeManager::DestroyDebris(phDebris* piece) {
  --m_count;
  // New pieces join at the front, so the next oldest is the previous one. Read it before
  // RemoveFromList clears the links.
  if (piece == m_oldest) m_oldest = piece->GetPrevious();
  piece->RemoveFromList(m_inUse);
  piece->Reset();
  piece->AddToList(m_free);
}

void phDebrisTypeManager::Update(float dt) {
  if (!m_enabled) return;
  // A piece may reset itself during this walk, but its links stay intact, so GetNext still holds.
  for (phDebris* p = m_inUse; p; p = p->GetNext()) p->Update(dt);
}

void phDebrisTypeManager::Shutdown() {
  // Deletes pieces in play too, so pointers handed out earlier die here; their destructors return
  // entities only while plCollisionManager runs.
  delete[] m_pool;
  m_pool = nullptr;
  m_inUse = m_oldest = m_free = nullptr;
  m_count = 0;
  m_capacity = 0;
}

// ---------------------------------------------------------------------------

phDebrisManager::phDebrisManager() { s_instance = this; }

phDebrisManager::~phDebrisManager() {
  if (s_instance == this) s_instance = nullptr;
}

void phDebrisManager::Startup(int wingCapacity, int wheelCapacity, qlSceneNode* node) {
  m_wings.Startup(phDebrisType_Wing, wingCapacity, node);
  m_wheels.Startup(phDebrisType_Wheel, wheelCapacity, node);
}

void phDebrisManager::Shutdown() {
  m_wings.Shutdown();
  m_wheels.Shutdown();
}

// Returns null for any other kind or for a pool of zero capacity, so callers must check.
phDebris* phDebrisManager::CreateDebris(phDebrisType kind) {
  if (kind == phDebrisType_Wing) return m_wings.CreateDebris();
  if (kind == phDebrisType_Wheel) return m_wheels.CreateDebris();
  return nullptr;
}

void phDebrisManager::Update(float dt) {
  m_wings.Update(dt);
  m_wheels.Update(dt);
}

// ---------------------------------------------------------------------------

gxDebrisManager::gxDebrisManager() : m_reserved(nullptr) { s_instance = this; }

// Clears the slot only if it still names this object, as a later manager may have replaced it.
gxDebrisManager::~gxDebrisManager() {
  if (s_instance == this) s_instance = nullptr;
}
