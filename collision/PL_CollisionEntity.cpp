/*
 * Pushes a body out of what it hits and turns its contacts into one impulse. TickSetup hands the
 * particle's new pose to the path, SceneTest sweeps that path against the world, and
 * SceneProcessCollision moves the body and files an event for each hit. Velocity stays as it was
 * until TickUpdate averages the filed impulses; TickCallbacks then reports the same events to the
 * handler. Particle, path and bounding box have to agree during the tests, so moves there go
 * through Translate.
 */
#include "collision/PL_CollisionEntity.h"

#include <cmath>

#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionProfiler.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_PhysicsKinematicParticle.h"

namespace {

// True when mask and material share at least one type bit: mask 6 meets attributes 4 but not 8.
// The material must not be null, so callers holding a world face check that first.
bool EntityMeets(int mask, const plCollisionMaterial* m) { return (mask & m->GetTypeAttributes()) != 0; }

}  // namespace

int plCollisionEvent::GetSurfaceType() const { return m_material ? m_material->m_surfaceType : 0; }

plCollisionEntity::plCollisionEntity()
    : m_handler(nullptr),
      m_ownerRecord(nullptr),
      m_flags(0),
      m_next(nullptr),
      m_previous(nullptr),
      m_material(nullptr),
      m_path(nullptr),
      m_particle(nullptr),
      m_positionUpdateCallback(nullptr),
      m_positionUpdateData(nullptr),
      m_firstEvent(nullptr),
      m_torqueAttenuation(1.0f) {
  m_spaabb.Initialise(this);
}

plCollisionEntity::~plCollisionEntity() {
  m_ownerRecord = nullptr;
  // Deinitialise nulls an owned path after deleting it, so an entity already back in the pool
  // deletes nothing here, although its flag is still set.
  if (m_flags & Flag_OwnsPath) delete m_path;
}

void plCollisionEntity::Initialise(plPhysicsKinematicParticle* particle, plCollisionModelPath* path,
                                   plCollisionMaterial* material) {
  m_particle = particle;
  m_path = path;
  m_material = material;
  // Given twice, once for each end of the sweep, so a new entity starts without motion. TickSetup
  // gives it once per step.
  m_path->SetCurrentTransform(particle->GetTransform());
  m_path->SetCurrentTransform(particle->GetTransform());
  m_firstEvent = nullptr;
  m_positionUpdateCallback = nullptr;
  m_positionUpdateData = nullptr;
  m_ownerRecord = nullptr;
  m_torqueAttenuation = 1.0f;
  // Has to come before the setters, which edit single bits: a reused pool entity still carries the
  // flags of its last use.
  m_flags = 0;
  SetVisible(true);
  SetStationary(false);
  m_pendingSeparation.SetZero();
  m_translationThisStep.SetZero();
  m_handler = nullptr;
  m_smoothedPosition = particle->GetPosition();
  m_smoothedOrientation = particle->GetOrientation();
  m_spaabb.Enable();
}

void plCollisionEntity::Deinitialise() {
  m_spaabb.Disable();
  if (m_flags & Flag_OwnsPath) {
    delete m_path;
    m_path = nullptr;
  }
  m_particle = nullptr;
}

void plCollisionEntity::SetVisible(bool visible) {
  if (visible)
    m_flags &= ~uint32_t(Flag_NotVisible);
  else
    m_flags |= Flag_NotVisible;
  // Overrides the entity flag as well. To hide a body from the world tests only, call
  // SetVisibleToEntities(true) after SetVisible(false).
  SetVisibleToEntities(visible);
}

void plCollisionEntity::SetVisibleToEntities(bool visible) {
  if (visible)
    m_flags &= ~uint32_t(Flag_NotVisibleToEntities);
  else
    m_flags |= Flag_NotVisibleToEntities;
}

void plCollisionEntity::SetStationary(bool stationary) {
  if (stationary == IsStationary()) return;
  if (stationary) {
    m_flags |= Flag_Stationary;
    // TickSetup skips stationary bodies, so path and box are brought to the present pose now and
    // stay there.
    Teleport();
  } else {
    m_flags &= ~uint32_t(Flag_Stationary);
  }
}

void plCollisionEntity::SetOwnsPath(bool owns) {
  if (owns)
    m_flags |= Flag_OwnsPath;
  else
    m_flags &= ~uint32_t(Flag_OwnsPath);
}

void plCollisionEntity::Teleport() {
  m_path->SetCurrentTransform(m_particle->GetTransform());
  m_path->SetCurrentTransform(m_particle->GetTransform());
  m_smoothedPosition = m_particle->GetPosition();
  m_smoothedOrientation = m_particle->GetOrientation();
  m_spaabb.UpdateMoreAccurate();
}

void plCollisionEntity::Translate(const mlVector3D& d) {
  m_particle->SetPosition(m_particle->GetPosition() + d);
  m_path->TranslateModelT1(d);
  m_translationThisStep += d;
  m_flags |= Flag_Moved;
  // During the pair loop the moves are trials that get taken back, so the box is left alone; the
  // final move after the pass updates it.
  if (!plCollisionManager::IsInPairTestLoop()) m_spaabb.Update();
}

// Links the event at the head, so the list runs newest first. When the pool is used up it returns
// null, and the contact yields neither an impulse nor a call-back.
plCollisionEvent* plCollisionEntity::AddEvent(const plCollisionMaterial* material, plCollisionEntity* other,
                                              const mlVector3D& position, const mlVector3D& normal,
                                              const mlVector3D& impulseVector, float impulse, float time) {
  plCollisionEvent* e = plCollisionManager::GetNextFreeEvent();
  if (!e) {
    plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_EventsDropped, 1);
    return nullptr;
  }
  e->m_material = material;
  e->m_otherEntity = other;
  e->m_position = position;
  e->m_normal = normal;
  e->m_impulseVector = impulseVector;
  e->m_impulse = impulse;
  e->m_time = time;
  e->m_next = m_firstEvent;
  m_firstEvent = e;
  return e;
}

const plCollisionEvent* plCollisionEntity::GetFirstEvent(int typeMask) const {
  for (const plCollisionEvent* e = m_firstEvent; e; e = e->m_next)
    if (e->m_material && (e->m_material->GetTypeAttributes() & typeMask)) return e;
  return nullptr;
}

void plCollisionEntity::AddToList(plCollisionEntity*& head) {
  m_previous = nullptr;
  m_next = head;
  if (head) head->m_previous = this;
  head = this;
}

// The head passed in must be that of the list the entity is in, or removing the first element
// would leave the real head pointing at it.
void plCollisionEntity::RemoveFromList(plCollisionEntity*& head) {
  if (m_previous)
    m_previous->m_next = m_next;
  else if (head == this)
    head = m_next;
  if (m_next) m_next->m_previous = m_previous;
  m_next = m_previous = nullptr;
}

void plCollisionEntity::TickSetup() {
  // Done for stationary bodies too, because their old events lie in a pool that the manager is
  // about to hand out again.
  m_firstEvent = nullptr;
  m_flags &= ~uint32_t(Flag_Moved);
  if (IsStationary()) return;
  m_translationThisStep.SetZero();
  m_path->SetCurrentTransform(m_particle->GetTransform());
  m_spaabb.Update();
}

void plCollisionEntity::SceneTest() {
  if (m_flags & (Flag_NotVisible | Flag_Stationary)) return;
  const int test = m_material->GetTestTypeMask();
  if (!(test & 0xFF000000)) return;
  plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_SceneTests, 1);
  // The ignore mask is shared by all scene queries, so this material's bits are added for these
  // tests only and the old value is put back at the end.
  const uint32_t savedIgnore = plCollisionScene::s_geometryIgnoreMask;
  if (m_material->m_geometryIgnoreMask) plCollisionScene::s_geometryIgnoreMask |= m_material->m_geometryIgnoreMask;
  const int passes = plCollisionManager::GetMaxSceneFacesPassCount();
  // Each pass may push the body out of one face and into another, hence the repeat. A face that
  // does not push leaves the path unmoved, so another pass would only find it again.
  for (int i = 0; i < passes; ++i) {
    plSceneIntersectionResult r;
    if (!plCollisionScene::GetFirstCollision(r, *m_path, test)) break;
    SceneProcessCollision(r);
    if (!r.m_material || !EntityMeets(m_material->GetNormaliseTypeMask(), r.m_material)) break;
  }
  plSceneIntersectionResult r;
  // One last test of the end pose alone, for overlaps the sweeps did not settle.
  if (plCollisionScene::GetIntersection(r, *m_path->GetModelT1(), m_path->GetCacheSet(), test))
    SceneProcessCollision(r);
  plCollisionScene::s_geometryIgnoreMask = savedIgnore;
}

void plCollisionEntity::SceneProcessCollision(const plSceneIntersectionResult& r) {
  const plCollisionMaterial* face = r.m_material;
  if (face && EntityMeets(m_material->GetNormaliseTypeMask(), face)) Translate(r.m_depthVector);
  mlVector3D impulseVector;
  float impulse = 0.0f;
  if (face && EntityMeets(m_material->GetReactTypeMask(), face)) {
    const float e2 = m_material->GetRebound() * face->GetRebound();
    const float mu = std::sqrt(m_material->GetFriction() * face->GetFriction());
    const mlVector3D velocity = m_particle->GetVelocity();
    // Takes this step's gravity out of the velocity while the impulse is computed, so a resting
    // body does not bounce on it: with gravity -0.33 along z, a speed of -0.33 counts as 0. The
    // true velocity is restored below.
    m_particle->SetVelocity(velocity - plCollisionManager::GetGravityAccelerationPerFrame());
    // Rebounds of 0.25 and 1 give a root of 0.5, so the impulse is 1.5 times the base one.
    impulse = m_particle->GetBaseCollisionImpulse(r.m_point, r.m_normal) * (1.0f + std::sqrt(e2));
    impulseVector = r.m_normal * impulse;
    if (mu > 0.0f) impulseVector += m_particle->GetFrictionForce(r.m_point, r.m_normal, impulse, mu);
    m_particle->SetVelocity(velocity);
  }
  AddEvent(face, nullptr, r.m_point, r.m_normal, impulseVector, impulse, r.m_fraction);
}

void plCollisionEntity::TickUpdate() {
  if (IsStationary()) return;
  const float orientationJiggle = m_material->GetOrientationJiggleReduction();
  if (orientationJiggle != 0.0f) {
    const mlQuaternion& q = m_particle->GetOrientation();
    const float dw = q.w - m_smoothedOrientation.w, dx = q.x - m_smoothedOrientation.x;
    const float dy = q.y - m_smoothedOrientation.y, dz = q.z - m_smoothedOrientation.z;
    // A body that contacts have moved, but that turned less than the threshold, snaps back to the
    // smoothed orientation and loses its spin, which stops it from trembling at rest.
    if ((m_flags & Flag_Moved) &&
        dw * dw + dx * dx + dy * dy + dz * dz < orientationJiggle * orientationJiggle) {
      m_particle->SetOrientation(m_smoothedOrientation);
      m_particle->SetAngularMomentum(mlVector3D());
    }
    const mlQuaternion& now = m_particle->GetOrientation();
    m_smoothedOrientation.w += 0.1f * now.w;
    m_smoothedOrientation.x += 0.1f * now.x;
    m_smoothedOrientation.y += 0.1f * now.y;
    m_smoothedOrientation.z += 0.1f * now.z;
    m_smoothedOrientation.Normalise();
  }
  int count = 0;
  mlVector3D position, impulse;
  // Averages the contacts instead of adding them, so a box resting on four corners is not thrown
  // up four times as hard. Events without an impulse are left out, as they would dilute the
  // result.
  for (const plCollisionEvent* e = m_firstEvent; e; e = e->m_next)
    if (e->m_impulse != 0.0f) {
      ++count;
      position += e->m_position;
      impulse += e->m_impulseVector;
    }
  if (count > 0) {
    const float inv = 1.0f / float(count);
    position *= inv;
    impulse *= inv;
    const mlVector3D& com = m_particle->GetWorldCenterOfMass();
    const mlVector3D lever = position - com;
    // The attenuation shortens the lever arm: at 1 the contact turns the body fully, at 0 the
    // impulse acts at the centre of mass and gives no spin.
    m_particle->ApplyForceAt(impulse, com + lever * m_torqueAttenuation);
    m_particle->Integrate(1.0f);
  }
  const float positionJiggle = m_material->GetPositionJiggleReduction();
  if (positionJiggle > 0.0f) {
    if ((m_flags & Flag_Moved) &&
        (m_particle->GetPosition() - m_smoothedPosition).MagnitudeSquared() < positionJiggle * positionJiggle)
      m_particle->SetPosition(m_smoothedPosition);
    // Weights of 10/11 old and 1/11 new: from 0 towards 1.1 the smoothed value goes to 0.1.
    m_smoothedPosition = (m_smoothedPosition + m_particle->GetPosition() * 0.1f) * 0.9090909f;
  }
}

void plCollisionEntity::TickCallbacks() {
  if (m_flags & Flag_Moved) {
    if (m_positionUpdateCallback) m_positionUpdateCallback(m_positionUpdateData);
    if (m_handler) m_handler->NormalisationHandler();
  }
  if (!m_handler) return;
  const int everyEventMask = m_material->GetReactTypeMask() | m_material->GetNormaliseTypeMask();
  for (const plCollisionEvent* e = m_firstEvent; e; e = e->m_next) {
    if (!e->m_otherEntity) {
      m_handler->SceneCollisionHandler(*e);
      continue;
    }
    // Contacts that push or react are reported one by one. For the others, such as mere overlap
    // tests, each other entity is reported once, with its newest event.
    if (EntityMeets(everyEventMask, e->m_otherEntity->GetMaterial())) {
      m_handler->ObjectCollisionHandler(*e);
      continue;
    }
    bool seen = false;
    for (const plCollisionEvent* n = m_firstEvent; n != e && !seen; n = n->m_next)
      seen = n->m_otherEntity == e->m_otherEntity;
    if (!seen) m_handler->ObjectCollisionHandler(*e);
  }
}
