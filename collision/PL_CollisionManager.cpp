/*
 * Owns the fixed pools of entities, events and materials and drives the collision step over them.
 * Startup has to run before anything is created; live entities hang in a list under their
 * material, and walks go from material to material. Tick takes all entities through one phase
 * before the next begins: setup, world tests, pair tests, impulses, call-backs, and last the
 * destructions asked for meanwhile. Pair tests only note how far a body must move, and
 * DoEntityPairTests carries that out after each pass.
 */
#include "collision/PL_CollisionManager.h"

#include <cmath>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionPairOverlapManager.h"
#include "collision/PL_CollisionProfiler.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ZOR_Clock.h"
#include "foundation/ZOR_Debug.h"

namespace {

bool ManagerMeets(int mask, const plCollisionMaterial* m) { return (mask & m->GetTypeAttributes()) != 0; }

const mlVector3D c_defaultGravity(0.0f, 0.0f, -0.32666668f);

}  // namespace

bool plCollisionManager::s_running = false;
int plCollisionManager::s_startCount = 0;
int plCollisionManager::s_pairPassCount = 2;
int plCollisionManager::s_maxSceneFacesPassCount = 2;
int plCollisionManager::s_entityCount = 0;
int plCollisionManager::s_maxEntities = 0;
plCollisionEntity* plCollisionManager::s_entities = nullptr;
plCollisionEntity* plCollisionManager::s_freeEntities = nullptr;
// Events are handed out in sequence, so this is both the count in use and the index of the next
// free one.
int plCollisionManager::s_eventsUsed = 0;
int plCollisionManager::s_maxEvents = 0;
plCollisionEvent* plCollisionManager::s_events = nullptr;
int plCollisionManager::s_materialCount = 0;
int plCollisionManager::s_maxMaterials = 0;
plCollisionMaterial* plCollisionManager::s_materials = nullptr;
plCollisionMaterial* plCollisionManager::s_usedMaterials = nullptr;
plCollisionMaterial* plCollisionManager::s_freeMaterials = nullptr;
bool plCollisionManager::s_inTick = false;
// Holds each entity at most once, so one slot per entity is enough.
plCollisionEntity** plCollisionManager::s_pendingDestroy = nullptr;
int plCollisionManager::s_pendingDestroyCount = 0;
mlVector3D plCollisionManager::s_gravityPerFrame = c_defaultGravity;
// Read by plCollisionEntity::Translate, which leaves the boxes alone while this is set.
bool plCollisionManager::s_pairTestLoop = false;
int plCollisionManager::s_lastPairPasses = 0;
plCollisionTestCase plCollisionManager::s_testCase;

void plCollisionManager::Startup(int entities, int pairs, int events, int materials) {
  // A second call while running changes nothing, not even the pool sizes; Shutdown has to come
  // first.
  if (s_running) return;
  s_running = true;
  ++s_startCount;
  plCollisionPairOverlapManager::Startup(pairs, entities);
  s_pairPassCount = 2;
  s_maxSceneFacesPassCount = 2;
  s_entityCount = 0;
  s_maxEntities = entities;
  s_entities = new plCollisionEntity[entities > 0 ? entities : 1];
  s_freeEntities = nullptr;
  // Each one goes in at the head, so with 8 entities the first created is s_entities[7].
  for (int i = 0; i < entities; ++i) s_entities[i].AddToList(s_freeEntities);
  s_eventsUsed = 0;
  s_maxEvents = events;
  s_events = new plCollisionEvent[events > 0 ? events : 1];
  s_materialCount = 0;
  s_maxMaterials = materials;
  s_materials = new plCollisionMaterial[materials > 0 ? materials : 1];
  s_usedMaterials = s_freeMaterials = nullptr;
  for (int i = materials - 1; i >= 0; --i) {
    s_materials[i].m_index = i;
    s_materials[i].AddToList(s_freeMaterials);
  }
  s_inTick = false;
  s_pendingDestroy = new plCollisionEntity*[entities > 0 ? entities : 1];
  s_pendingDestroyCount = 0;
  s_gravityPerFrame = c_defaultGravity;
  s_pairTestLoop = false;
  plCollisionProfiler::Startup(8);
}

void plCollisionManager::Shutdown() {
  plCollisionProfiler::Shutdown();
  plCollisionPairOverlapManager::Shutdown();
  delete[] s_entities;
  delete[] s_events;
  delete[] s_materials;
  delete[] s_pendingDestroy;
  s_entities = nullptr;
  s_events = nullptr;
  s_materials = nullptr;
  s_pendingDestroy = nullptr;
  s_freeEntities = nullptr;
  s_usedMaterials = s_freeMaterials = nullptr;
  s_entityCount = s_materialCount = s_eventsUsed = s_pendingDestroyCount = 0;
  s_maxEntities = s_maxEvents = s_maxMaterials = 0;
  s_running = false;
}

// The argument is not used: a tick is one fixed step, and gravity is kept per frame.
void plCollisionManager::Tick(float) {
  const uint64_t start = PS2ReadTimer();
  plCollisionProfiler::StartOfTick();
  // Only the index goes back and the events keep their contents. TickSetup on the next line drops
  // the lists that still point into the pool.
  s_eventsUsed = 0;
  s_inTick = true;
  for (plCollisionEntity* e = GetFirstEntity(nullptr); e; e = GetNextEntity(e)) e->TickSetup();
  DoEntitySceneTests();
  DoEntityPairTests(0.0f);
  for (plCollisionEntity* e = GetFirstEntity(nullptr); e; e = GetNextEntity(e)) e->TickUpdate();
  for (plCollisionEntity* e = GetFirstEntity(nullptr); e; e = GetNextEntity(e)) e->TickCallbacks();
  s_inTick = false;
  // Runs after s_inTick is cleared and the walks are over, since it relinks entities. Until here,
  // events may still name an entity that was destroyed during the tick.
  for (int i = 0; i < s_pendingDestroyCount; ++i) ReallyDestroyCollisionEntity(s_pendingDestroy[i]);
  s_pendingDestroyCount = 0;
  plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_Entities, s_entityCount);
  plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_Pairs, GetPairCount());
  plCollisionProfiler::AddToTimer(plCollisionProfilerTimer_Tick, TicksToSeconds(PS2ReadTimer() - start));
  plCollisionProfiler::EndOfTick();
}

plCollisionEntity* plCollisionManager::CreateCollisionEntity(plPhysicsKinematicParticle* particle,
                                                             plCollisionModelPath* path,
                                                             plCollisionMaterial* material) {
  // Two live entities must not share a path, as each would move it. One waiting for destruction
  // does not count, so its path can be given to a successor within the same tick.
  for (plCollisionEntity* e = GetFirstEntity(nullptr); e; e = GetNextEntity(e)) {
    if (e->GetPath() != path) continue;
    bool pending = false;
    for (int i = 0; i < s_pendingDestroyCount && !pending; ++i) pending = s_pendingDestroy[i] == e;
    if (!pending) zorFATAL("plCollisionManager::CreateCollisionEntity()  entity initialised with an already used path");
  }
  if (!s_freeEntities) zorFATAL("plCollisionManager::CreateCollisionEntity()  Ran out of entities");
  plCollisionEntity* e = s_freeEntities;
  e->RemoveFromList(s_freeEntities);
  ++s_entityCount;
  // Resets flags, handler, owner record and call-back, so owners set theirs on the returned
  // entity.
  e->Initialise(particle, path, material);
  e->AddToList(material->m_firstEntity);
  plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_EntitiesCreated, 1);
  return e;
}

void plCollisionManager::DestroyCollisionEntity(plCollisionEntity* entity) {
  // Inside a tick the entity is only queued. Unlinking it at once would send GetNextEntity from
  // the material's list into the free list.
  if (!s_inTick) {
    ReallyDestroyCollisionEntity(entity);
    return;
  }
  for (int i = 0; i < s_pendingDestroyCount; ++i)
    if (s_pendingDestroy[i] == entity) return;
  if (s_pendingDestroyCount < s_maxEntities) s_pendingDestroy[s_pendingDestroyCount++] = entity;
}

void plCollisionManager::ReallyDestroyCollisionEntity(plCollisionEntity* entity) {
  plCollisionMaterial* m = entity->GetMaterial();
  entity->Deinitialise();
  // Has to leave the material's list before joining the free list, because both use the same
  // links.
  entity->RemoveFromList(m->m_firstEntity);
  entity->AddToList(s_freeEntities);
  --s_entityCount;
  plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_EntitiesDestroyed, 1);
}

plCollisionMaterial* plCollisionManager::CreateMaterial(const zorString& name) {
  // Fires with one slot still free: with 10 slots, nine materials can be made, and the tenth call
  // finds 9 > 8. The free list is therefore not empty when its head is taken below.
  if (s_materialCount > s_maxMaterials - 2)
    zorFATAL("plCollisionManager::CreateMaterial(materialName), material count exceded");
  if (GetMaterial(name)) zorFATAL("plCollisionManager::CreateMaterial(materialName), material already exists");
  plCollisionMaterial* m = s_freeMaterials;
  m->RemoveFromList(s_freeMaterials);
  m->AddToList(s_usedMaterials);
  ++s_materialCount;
  m->SetName(name);
  return m;
}

plCollisionMaterial* plCollisionManager::GetMaterial(const zorString& name) {
  for (plCollisionMaterial* m = s_usedMaterials; m; m = m->GetNext())
    if (m->GetName().size() == name.size() && m->GetName() == name) return m;
  return nullptr;
}

void plCollisionManager::ZeroState() {
  // Every body takes its present pose as a fresh start before any box is touched. The boxes then
  // all go out and all come back, so none is entered while old ones remain.
  for (plCollisionEntity* e = GetFirstEntity(nullptr); e; e = GetNextEntity(e)) e->Teleport();
  for (plCollisionEntity* e = GetFirstEntity(nullptr); e; e = GetNextEntity(e)) e->GetSpaabb().Disable();
  for (plCollisionEntity* e = GetFirstEntity(nullptr); e; e = GetNextEntity(e)) e->GetSpaabb().Enable();
}

int plCollisionManager::GetPairCount() { return plCollisionPairOverlapManager::GetActivePairCount(); }

// Returns null when the pool is used up; AddEvent counts the loss and goes on.
plCollisionEvent* plCollisionManager::GetNextFreeEvent() {
  if (s_eventsUsed >= s_maxEvents) return nullptr;
  return &s_events[s_eventsUsed++];
}

plCollisionEntity* plCollisionManager::GetFirstEntity(plCollisionMaterial* material) {
  if (material) return material->m_firstEntity ? material->m_firstEntity : nullptr;
  for (plCollisionMaterial* m = s_usedMaterials; m; m = m->GetNext())
    if (m->m_firstEntity) return m->m_firstEntity;
  return nullptr;
}

// Follows the material's list, then looks for the next used material that has entities. The entity
// must still be linked, as its own links and material lead the walk.
plCollisionEntity* plCollisionManager::GetNextEntity(plCollisionEntity* entity) {
  if (entity->GetNext()) return entity->GetNext();
  for (plCollisionMaterial* m = entity->GetMaterial()->GetNext(); m; m = m->GetNext())
    if (m->m_firstEntity) return m->m_firstEntity;
  return nullptr;
}

plCollisionMaterial* plCollisionManager::GetNextMaterialUsed(plCollisionMaterial* material) {
  return material->GetNext();
}

void plCollisionManager::DoEntitySceneTests() {
  for (plCollisionEntity* e = GetFirstEntity(nullptr); e; e = GetNextEntity(e)) e->SceneTest();
}

void plCollisionManager::DoEntityPairTests(float) {
  plCollisionPairOverlapManager::Update();
  s_lastPairPasses = 0;
  // Pushing one pair apart can press a body into another, so a further pass tests the new poses.
  // It ends early when nothing is left to separate.
  for (int pass = 0; pass < s_pairPassCount; ++pass) {
    ++s_lastPairPasses;
    s_pairTestLoop = true;
    const bool separate = plCollisionPairOverlapManager::Test();
    s_pairTestLoop = false;
    if (!separate) break;
    for (plCollisionEntity* e = GetFirstEntity(nullptr); e; e = GetNextEntity(e)) {
      mlVector3D& s = e->m_pendingSeparation;
      if (s.x == 0.0f && s.y == 0.0f && s.z == 0.0f) continue;
      const mlVector3D& k = e->GetMaterial()->GetNormaliseDirectionScale();
      // The scale can hold back an axis: a push of (0.3, 0, 0.2) with scale (1, 1, 0) becomes
      // (0.3, 0, 0). The pair loop is over, so this Translate also updates the box.
      e->Translate(mlVector3D(s.x * k.x, s.y * k.y, s.z * k.z));
      s.SetZero();
    }
  }
}

bool plCollisionManager::PairTest(plCollisionEntity* a, plCollisionEntity* b, bool& touching, int& cache) {
  // These two exits leave touching as it was; only a test that finds no contact clears it.
  if (!a->IsVisibleToEntities() || !b->IsVisibleToEntities()) return false;
  if (a->IsStationary() && b->IsStationary()) return false;
  if (!s_testCase.Test(a, b, cache)) {
    touching = false;
    return false;
  }
  plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_PairsCollided, 1);
  // Passes the old state of touching, which is set afterwards, so the callee can tell a new
  // contact from a lasting one.
  PairCollisionProcess(a, b, s_testCase.GetResult(), touching);
  touching = true;
  const plCollisionMaterial* ma = a->GetMaterial();
  const plCollisionMaterial* mb = b->GetMaterial();
  // True when at least one side is to be pushed, the same condition under which
  // PairCollisionProcess files a separation.
  return ManagerMeets(ma->GetNormaliseTypeMask(), mb) || ManagerMeets(mb->GetNormaliseTypeMask(), ma);
}

void plCollisionManager::PairCollisionProcess(plCollisionEntity* a, plCollisionEntity* b,
                                              const plCollisionTestResult& r, bool wasTouching) {
  const plCollisionMaterial* ma = a->GetMaterial();
  const plCollisionMaterial* mb = b->GetMaterial();
  plPhysicsKinematicParticle* pa = a->GetParticle();
  plPhysicsKinematicParticle* pb = b->GetParticle();
  const bool na = ManagerMeets(ma->GetNormaliseTypeMask(), mb);
  const bool nb = ManagerMeets(mb->GetNormaliseTypeMask(), ma);
  if (na || nb) {
    // The small extra distance leaves a gap, so the pair does not end exactly in contact.
    const float d = r.m_depth + 0.01f;
    float fa, fb;
    if (na && nb) {
      const float total = pa->GetMass() + pb->GetMass();
      // The lighter body moves further: with masses 1 and 3, a takes 3/4 and b takes 1/4 the
      // opposite way. At a depth of 0.39 the distance is 0.4, so they move 0.3 and 0.1.
      fa = pb->GetMass() / total;
      fb = -pa->GetMass() / total;
    } else if (na) {
      fa = 1.0f;
      fb = 0.0f;
    } else {
      fa = 0.0f;
      fb = -1.0f;
    }
    // Trial move, let the world push back, keep the net move for the end of
    // the pass and put the entity back.
    struct Share {
      plCollisionEntity* e;
      float f;
    } shares[2] = {{a, fa}, {b, fb}};
    for (const Share& s : shares) {
      if (s.f == 0.0f) continue;
      const mlVector3D before = s.e->GetParticle()->GetPosition();
      s.e->Translate(r.m_normaliseDir * (d * s.f));
      // Lets walls shorten the push, so a body pinned against one is not forced through it. World
      // contacts found here stay in its event list.
      s.e->SceneTest();
      const mlVector3D net = s.e->GetParticle()->GetPosition() - before;
      // Added up over all pairs of the pass while the body goes back to its place, so later pairs
      // are tested against the same poses whatever their order.
      s.e->m_pendingSeparation += net;
      s.e->Translate(-net);
    }
  }
  mlVector3D impulseVector;
  float j = 0.0f;
  // One reacting side is enough, and both events then carry the impulse.
  if (ManagerMeets(ma->GetReactTypeMask(), mb) || ManagerMeets(mb->GetReactTypeMask(), ma)) {
    const float e = std::sqrt(ma->GetRebound() * mb->GetRebound());
    const float mu = std::sqrt(ma->GetFriction() * mb->GetFriction());
    // Rebounds of 0.25 and 1 give e = 0.5, hence 1.5 times the base impulse; a rebound of 0 on
    // either side leaves it at the base value.
    j = pa->GetBaseCollisionImpulse(r.m_position, r.m_normal, *pb) * (1.0f + e);
    impulseVector = r.m_normal * j;
    if (mu > 0.0f) impulseVector += pa->GetFrictionForce(r.m_position, r.m_normal, *pb, j, mu);
  }
  // The test mask decides who gets an event, and without one a body receives no impulse either. A
  // material reporting first contacts only is skipped while the pair was already touching.
  if (ManagerMeets(ma->GetTestTypeMask(), mb) && !(ma->m_reportFirstContactOnly && wasTouching))
    a->AddEvent(mb, b, r.m_position, r.m_normal, impulseVector, j, r.m_time);
  // The mirrored contact: normal and impulse are turned round, so the normal points towards b and
  // the two impulses cancel in sum.
  if (ManagerMeets(mb->GetTestTypeMask(), ma) && !(mb->m_reportFirstContactOnly && wasTouching))
    b->AddEvent(ma, a, r.m_position, -r.m_normal, -impulseVector, j, r.m_time);
}
