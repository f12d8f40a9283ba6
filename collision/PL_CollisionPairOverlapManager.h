#pragma once
// The broad phase: sweep and prune over the ground plane. Every enabled
// entity's rectangle (x and y only) has a minimum and a maximum record on
// each axis, kept in descending order by an incremental insertion sort;
// each minimum-maximum swap updates that pair's overlap on that axis, and
// pairs overlapping on both axes go to the manager's pair test.
#include <cstdint>

class plCollisionEntity;
class plxSPAABB;

class plxSPAABBPair {
 public:
  void Clear();
  void AddToList(plxSPAABBPair*& head);
  void RemoveFromList(plxSPAABBPair*& head, plxSPAABBPair* previous);
  bool Test(plCollisionEntity* owner);

  plxSPAABB* m_other;
  plxSPAABBPair* m_next;
  uint8_t m_status;  // bit 0 overlapping on x, bit 1 on y
  bool m_touching;
  int16_t m_cache;
};

class plxSPAABB {
 public:
  void Initialise(plCollisionEntity* entity);
  void Enable();
  void Disable();
  void Update();
  void UpdateMoreAccurate();

  float GetMinimum(int axis) const { return m_minimum[axis]; }
  float GetMaximum(int axis) const { return m_maximum[axis]; }
  bool IsEnabled() const { return m_enabled; }

  plxSPAABBPair* m_firstPair;
  float m_minimum[2];  // lowest bit of the pattern 0: tells a minimum
  float m_maximum[2];  // lowest bit 1
  int m_typeAttributes;
  int m_testMask;
  plCollisionEntity* m_entity;
  bool m_enabled;

 private:
  void ApplyKindBits();
};

// One record of an axis array; a null rectangle ends the array.
struct plxSPExtent {
  plxSPAABB* m_spaabb;
  float m_value;
};

class plCollisionPairOverlapManager {
 public:
  static void Startup(int pairs, int entities);
  static void Shutdown();
  static void Update() { SortExtents(); }
  // Returns whether a pair test asked for separation.
  static bool Test();
  static int GetActivePairCount() { return s_activePairCount; }
  static int GetPairPoolSize() { return s_pairPoolSize; }

  static void InsertSpaabbExtents(plxSPAABB* r);
  static void ReleaseSpaabbExtents(plxSPAABB* r);
  static void SortExtents();
  static void UpdateOverlapStatus(plxSPExtent* e1, plxSPExtent* e2, int axis);
  static bool CheckOverlap(const plxSPAABB* a, const plxSPAABB* b, int axis);
  static plxSPAABBPair* CreatePair(plxSPAABB* owner, plxSPAABB* other);
  static plxSPAABBPair* FindPair(plxSPAABB* a, plxSPAABB* b);
  static void ReleasePair(plxSPAABBPair* pair, plxSPAABB* owner);
  static plxSPAABBPair* GetFreePair();

  static const plxSPExtent* GetExtents(int axis) { return s_extents[axis]; }
  static int GetExtentCount(int axis) { return s_extentCount[axis]; }

 private:
  static int s_extentCount[2];
  static plxSPExtent* s_extents[2];
  static int s_extentCapacity;
  static int s_pairPoolSize;
  static plxSPAABBPair* s_pairPool;
  static int s_activePairCount;
  static plxSPAABBPair* s_freePairs;
};
