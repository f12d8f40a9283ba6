#pragma once
// How an AI driver sees the cars around it: each nearby car classified by
// the driver's three sensor quads (ahead, beside, close ahead), and for any
// driver the two places beside its car at which another car can pass it.
#include <cstdint>

#include "foundation/ML_Vector.h"

class reAiDriver;

class reAiCarCarInformation {
 public:
  reAiCarCarInformation() { Clear(); }
  void Clear();

  reAiDriver* m_self;
  reAiDriver* m_other;
  int32_t m_side;  // 0 when the other car is to the left
  float m_lateral;
  float m_distance;
  bool m_inOuter;
  bool m_inLateral;
  bool m_inInner;
  bool m_ignored;
};

class reAiCarCarInformationSet {
 public:
  enum Index {
    Index_NearestAny = 0,
    Index_SmallestLateral,
    Index_NearestLateral,
    Index_NearestOuter,
    Index_NearestInner,
    Index_NearestSide0,
    Index_NearestSide1,
    Index_SlowestInner,
    Index_Count
  };
  static constexpr int c_maxRecords = 30;
  static const reAiCarCarInformation s_nullCarInformation;

  reAiCarCarInformationSet() : m_driver(nullptr), m_cornerCountdown(0) { ClearAll(); }
  void SetDriver(reAiDriver* driver) { m_driver = driver; }
  void ClearAll();
  void SetZero() { m_cornerCountdown = 0; }
  void Generate();

  // The record an index names; the cleared record for -1.
  const reAiCarCarInformation& Get(Index which) const {
    return m_indices[which] < 0 ? s_nullCarInformation : m_records[m_indices[which]];
  }

  reAiDriver* m_driver;
  int32_t m_indices[Index_Count];
  float m_minima[Index_Count];
  bool m_side0Present;
  bool m_side1Present;
  bool m_outerPresent;
  bool m_innerPresent;
  bool m_mustStop;
  bool m_lineClear;
  bool m_winCorner;
  int32_t m_cornerCountdown;
  reAiCarCarInformation m_records[c_maxRecords];
  int32_t m_recordCount;
};

class reAiCarAvoidanceResults {
 public:
  struct TargetInfo {
    TargetInfo() : m_valid(false) {}
    mlVector3D m_position;
    bool m_valid;
  };

  reAiCarAvoidanceResults() : m_driver(nullptr) {}
  explicit reAiCarAvoidanceResults(reAiDriver* driver);
  // Nearer (or, for the furthest, farther) passing place to x's car; -1 when
  // that place is not on road.
  int GetNearestTarget(const reAiDriver* x) const;
  int GetFurthestTarget(const reAiDriver* x) const;
  bool DriverIsBeside(const reAiDriver* x) const;

  reAiDriver* m_driver;
  TargetInfo m_targets[2];
};
