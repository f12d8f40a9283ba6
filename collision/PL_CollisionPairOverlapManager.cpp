/*
 * Finds pairs of entities whose ground-plane rectangles overlap and hands them to the narrow test.
 * Enabling a rectangle appends its records to both axis arrays; SortExtents refreshes and re-sorts
 * the records, and its swaps create, update or release pairs; Test then runs the pairs that
 * overlap on both axes. A pair in use sits in the list of one of its two rectangles and comes from
 * a pool of fixed size. Startup must come first, and rectangles must be disabled before Shutdown.
 */
#include "collision/PL_CollisionPairOverlapManager.h"

#include <cmath>
#include <cstring>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionProfiler.h"

namespace {

// Stores the record's kind in the lowest bit of the float, a change of at most one step in the
// last place: 1.0 (0x3F800000) stays as a minimum and becomes 0x3F800001 as a maximum. A minimum
// and a maximum therefore never compare equal.
float WithKind(float v, bool maximum) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  bits = maximum ? (bits | 1u) : (bits & ~1u);
  std::memcpy(&v, &bits, 4);
  return v;
}

bool IsMaximum(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return (bits & 1u) != 0;
}

}  // namespace

int plCollisionPairOverlapManager::s_extentCount[2] = {0, 0};
plxSPExtent* plCollisionPairOverlapManager::s_extents[2] = {nullptr, nullptr};
int plCollisionPairOverlapManager::s_extentCapacity = 0;
int plCollisionPairOverlapManager::s_pairPoolSize = 0;
plxSPAABBPair* plCollisionPairOverlapManager::s_pairPool = nullptr;
int plCollisionPairOverlapManager::s_activePairCount = 0;
plxSPAABBPair* plCollisionPairOverlapManager::s_freePairs = nullptr;

// --- pairs

void plxSPAABBPair::Clear() {
  m_other = nullptr;
  m_next = nullptr;
  m_status = 0;
  m_touching = false;
  m_cache = 0;
}

void plxSPAABBPair::AddToList(plxSPAABBPair*& head) {
  m_next = head;
  head = this;
}

// The list is singly linked, so the caller supplies the pair before this one, or null when this
// one is the head.
void plxSPAABBPair::RemoveFromList(plxSPAABBPair*& head, plxSPAABBPair* previous) {
  if (previous)
    previous->m_next = m_next;
  else
    head = m_next;
  m_next = nullptr;
}

bool plxSPAABBPair::Test(plCollisionEntity* owner) {
  bool touching = m_touching;
  int cache = m_cache;
  const bool separate = plCollisionManager::PairTest(owner, m_other->m_entity, touching, cache);
  m_touching = touching;
  m_cache = int16_t(cache);
  return separate;
}

// --- rectangles

void plxSPAABB::Initialise(plCollisionEntity* entity) {
  m_firstPair = nullptr;
  m_minimum[0] = m_minimum[1] = m_maximum[0] = m_maximum[1] = 0.0f;
  m_typeAttributes = m_testMask = 0;
  m_entity = entity;
  m_enabled = false;
}

void plxSPAABB::Enable() {
  if (m_enabled) return;
  m_enabled = true;
  m_firstPair = nullptr;
  // The masks are copied before the insertion, whose sort already filters pairs by them. A later
  // change to the material is not picked up until the rectangle is disabled and enabled again.
  m_typeAttributes = m_entity->GetMaterial()->GetTypeAttributes();
  m_testMask = m_entity->GetMaterial()->GetTestTypeMask();
  UpdateMoreAccurate();
  plCollisionPairOverlapManager::InsertSpaabbExtents(this);
}

void plxSPAABB::Disable() {
  if (!m_enabled) return;
  m_enabled = false;
  plCollisionPairOverlapManager::ReleaseSpaabbExtents(this);
}

// Must follow a change to the bounds, since SortExtents tells a minimum from a maximum by this bit
// alone.
void plxSPAABB::ApplyKindBits() {
  for (int k = 0; k < 2; ++k) {
    m_minimum[k] = WithKind(m_minimum[k], false);
    m_maximum[k] = WithKind(m_maximum[k], true);
  }
}

void plxSPAABB::Update() {
  const plCollisionModelPath* path = m_entity->GetPath();
  const float r = path->GetSourceModel()->GetRadius();
  const mlVector3D& c0 = path->GetModelT0()->GetCenter();
  const mlVector3D& c1 = path->GetModelT1()->GetCenter();
  for (int k = 0; k < 2; ++k) {
    // Covers the bounding sphere at both ends of the step: centres at 0 and 3 with radius 1 give
    // -1 to 4.
    m_minimum[k] = (c0[k] < c1[k] ? c0[k] : c1[k]) - r;
    m_maximum[k] = (c0[k] > c1[k] ? c0[k] : c1[k]) + r;
  }
  ApplyKindBits();
}

void plxSPAABB::UpdateMoreAccurate() {
  const plCollisionModelPath* path = m_entity->GetPath();
  const int type = path->GetSourceModel()->GetType();
  if (type == plCollisionModelType_Polytope) {
    ApplyKindBits();
    return;
  }
  if (type != plCollisionModelType_Box) {
    Update();
    return;
  }
  const plCollisionModelBox* shapes[2] = {static_cast<const plCollisionModelBox*>(path->GetModelT0()),
                                          static_cast<const plCollisionModelBox*>(path->GetModelT1())};
  for (int s = 0; s < 2; ++s) {
    const plCollisionModelBox& b = *shapes[s];
    for (int k = 0; k < 2; ++k) {
      float h = 0.0f;
      // Half the turned box's width on this axis: radii 2 and 1 whose axes have components 0.6 and
      // 0.8 here add up to 1.2 + 0.8 = 2.
      for (int i = 0; i < 3; ++i) h += b.GetRadii()[i] * std::fabs(b.GetAxis(i)[k]);
      const float lo = b.GetCenter()[k] - h, hi = b.GetCenter()[k] + h;
      if (s == 0 || lo < m_minimum[k]) m_minimum[k] = lo;
      if (s == 0 || hi > m_maximum[k]) m_maximum[k] = hi;
    }
  }
  ApplyKindBits();
}

// --- the manager

void plCollisionPairOverlapManager::Startup(int pairs, int entities) {
  s_pairPoolSize = pairs;
  s_pairPool = new plxSPAABBPair[pairs > 0 ? pairs : 1];
  s_freePairs = nullptr;
  for (int i = 0; i < pairs; ++i) {
    s_pairPool[i].Clear();
    s_pairPool[i].AddToList(s_freePairs);
  }
  s_activePairCount = 0;
  // Two records per entity and one end record, so 10 entities need 21. Insertion does not check
  // this limit.
  s_extentCapacity = 2 * entities + 1;
  for (int a = 0; a < 2; ++a) {
    s_extents[a] = new plxSPExtent[s_extentCapacity];
    s_extents[a][0].m_spaabb = nullptr;
    s_extents[a][0].m_value = 0.0f;
    s_extentCount[a] = 0;
  }
}

void plCollisionPairOverlapManager::Shutdown() {
  for (int a = 0; a < 2; ++a) {
    delete[] s_extents[a];
    s_extents[a] = nullptr;
    s_extentCount[a] = 0;
  }
  delete[] s_pairPool;
  s_pairPool = nullptr;
  s_freePairs = nullptr;
  s_pairPoolSize = s_activePairCount = 0;
}

void plCollisionPairOverlapManager::SortExtents() {
  for (int axis = 0; axis < 2; ++axis) {
    plxSPExtent* e = s_extents[axis];
    const int n = s_extentCount[axis];
    for (int i = 0; i < n; ++i) {
      plxSPAABB* r = e[i].m_spaabb;
      // The kind comes from the old value, whose bit the new one repeats. Records further on still
      // hold old values, but the sort has not reached them yet.
      e[i].m_value = IsMaximum(e[i].m_value) ? r->m_maximum[axis] : r->m_minimum[axis];
      for (int j = i; j > 0 && e[j - 1].m_value < e[j].m_value; --j) {
        const plxSPExtent moving = e[j];
        e[j] = e[j - 1];
        e[j - 1] = moving;
        // Overlap on an axis changes just where a minimum and a maximum trade places. With B at 3
        // to 5, A moving from 0..2 to 2..4 lifts A's maximum past B's minimum, and the overlap
        // begins.
        if (IsMaximum(e[j - 1].m_value) != IsMaximum(e[j].m_value))
          UpdateOverlapStatus(&e[j - 1], &e[j], axis);
      }
    }
  }
}

bool plCollisionPairOverlapManager::CheckOverlap(const plxSPAABB* a, const plxSPAABB* b, int axis) {
  return a->m_minimum[axis] < b->m_maximum[axis] && b->m_minimum[axis] < a->m_maximum[axis];
}

void plCollisionPairOverlapManager::UpdateOverlapStatus(plxSPExtent* e1, plxSPExtent* e2, int axis) {
  plxSPAABB* r1 = e1->m_spaabb;
  plxSPAABB* r2 = e2->m_spaabb;
  // A new rectangle is appended minimum first, so its own two records swap during its first sort.
  if (r1 == r2) return;
  if (!((r1->m_typeAttributes & r2->m_testMask) || (r2->m_typeAttributes & r1->m_testMask))) return;
  plxSPAABBPair* pair = FindPair(r1, r2);
  if (CheckOverlap(r1, r2, axis)) {
    if (!pair) pair = CreatePair(r1, r2);
    if (pair) pair->m_status |= uint8_t(1 << axis);
  } else if (pair) {
    pair->m_status &= uint8_t(~(1 << axis));
    // Overlap left on one axis keeps the pair alive. It hangs in the list of the rectangle that is
    // not its m_other.
    if (pair->m_status == 0) ReleasePair(pair, pair->m_other == r2 ? r1 : r2);
  }
}

// The records start at the low end, as if the rectangle lay below all others, and the sort's swaps
// find its overlaps on the way up.
void plCollisionPairOverlapManager::InsertSpaabbExtents(plxSPAABB* r) {
  for (int axis = 0; axis < 2; ++axis) {
    plxSPExtent* e = s_extents[axis];
    int& n = s_extentCount[axis];
    e[n].m_spaabb = r;
    e[n].m_value = r->m_minimum[axis];
    e[n + 1].m_spaabb = r;
    e[n + 1].m_value = r->m_maximum[axis];
    n += 2;
    e[n].m_spaabb = nullptr;
    e[n].m_value = 0.0f;
  }
  SortExtents();
}

void plCollisionPairOverlapManager::ReleaseSpaabbExtents(plxSPAABB* r) {
  const plxSPExtent* e = s_extents[0];
  // Other rectangles may hold a pair with r in their own lists, so all are visited through their
  // minimum records on x.
  for (int i = 0; i < s_extentCount[0]; ++i) {
    if (IsMaximum(e[i].m_value)) continue;
    plxSPAABB* owner = e[i].m_spaabb;
    if (owner == r) {
      while (r->m_firstPair) ReleasePair(r->m_firstPair, r);
    } else {
      for (plxSPAABBPair* p = owner->m_firstPair; p;) {
        // Read before the release, which reuses m_next for the free list.
        plxSPAABBPair* next = p->m_next;
        if (p->m_other == r) ReleasePair(p, owner);
        p = next;
      }
    }
  }
  for (int axis = 0; axis < 2; ++axis) {
    plxSPExtent* a = s_extents[axis];
    int out = 0;
    for (int i = 0; i < s_extentCount[axis]; ++i)
      if (a[i].m_spaabb != r) a[out++] = a[i];
    s_extentCount[axis] = out;
    a[out].m_spaabb = nullptr;
    a[out].m_value = 0.0f;
  }
}

plxSPAABBPair* plCollisionPairOverlapManager::GetFreePair() {
  plxSPAABBPair* p = s_freePairs;
  if (!p) return nullptr;
  s_freePairs = p->m_next;
  p->Clear();
  ++s_activePairCount;
  return p;
}

plxSPAABBPair* plCollisionPairOverlapManager::CreatePair(plxSPAABB* owner, plxSPAABB* other) {
  plxSPAABBPair* p = GetFreePair();
  // An empty pool drops the pair and counts the loss; callers must accept null.
  if (!p) {
    plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_PairsDropped, 1);
    return nullptr;
  }
  p->m_other = other;
  p->m_status = 0;
  p->m_touching = false;
  p->m_cache = 0;
  p->AddToList(owner->m_firstPair);
  return p;
}

plxSPAABBPair* plCollisionPairOverlapManager::FindPair(plxSPAABB* a, plxSPAABB* b) {
  for (plxSPAABBPair* p = a->m_firstPair; p; p = p->m_next)
    if (p->m_other == b) return p;
  for (plxSPAABBPair* p = b->m_firstPair; p; p = p->m_next)
    if (p->m_other == a) return p;
  return nullptr;
}

// owner must be the rectangle whose list holds the pair; otherwise the walk ends at the tail and
// rewrites the wrong link.
void plCollisionPairOverlapManager::ReleasePair(plxSPAABBPair* pair, plxSPAABB* owner) {
  --s_activePairCount;
  plxSPAABBPair* previous = nullptr;
  for (plxSPAABBPair* p = owner->m_firstPair; p && p != pair; p = p->m_next) previous = p;
  pair->RemoveFromList(owner->m_firstPair, previous);
  pair->AddToList(s_freePairs);
}

// A pair hangs in one list, so it is tested once per call. There is no early exit, since the
// remaining pairs need their test too. The lists and the x array are read again after a test, so a
// test must not change them.
bool plCollisionPairOverlapManager::Test() {
  bool separate = false;
  const plxSPExtent* e = s_extents[0];
  for (int i = 0; i < s_extentCount[0]; ++i) {
    if (IsMaximum(e[i].m_value)) continue;
    plxSPAABB* r = e[i].m_spaabb;
    for (plxSPAABBPair* p = r->m_firstPair; p; p = p->m_next)
      if (p->m_status == 3) {
        plCollisionProfiler::AddToCounter(plCollisionProfilerCounter_PairsTested, 1);
        if (p->Test(r->m_entity)) separate = true;
      }
  }
  return separate;
}
