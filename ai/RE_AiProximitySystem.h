#pragma once
// For every AI driver, the other cars ordered by distance and how many of
// them are close enough to matter; kept sorted by one insertion step a frame.
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"

class reAiDriver;

class reAiProximityDataForDriver {
 public:
  static constexpr int c_maxRecords = 24;

  struct ProximityData {
    ProximityData() : m_driver(nullptr), m_distanceSquared(0.0f), m_position(nullptr) {}
    reAiDriver* m_driver;
    float m_distanceSquared;
    const mlVector3D* m_position;
  };

  explicit reAiProximityDataForDriver(reAiDriver* driver);
  void Reset() { m_count = 0; }
  // The nearest in-range car now; the first record when none is in range.
  const ProximityData& GetNearestProximityData() const;

  ProximityData m_records[c_maxRecords];
  int32_t m_recordCount;  // the other drivers listed
  int32_t m_count;        // of those, within the tracking distance
  reAiDriver* m_driver;
  const mlVector3D* m_position;
};

class reAiProximitySystem {
 public:
  reAiProximitySystem();
  ~reAiProximitySystem();
  // Lists hold 24 others, so a 26th driver is a fatal error.
  void AddDriverToProximitySystem(reAiDriver* driver);
  void Update();
  void Reset();
  reAiProximityDataForDriver* GetProximityDataForDriver(const reAiDriver* driver) const;

  float m_trackingDistanceSquared;

 private:
  reAiProximitySystem(const reAiProximitySystem&) = delete;
  reAiProximitySystem& operator=(const reAiProximitySystem&) = delete;
  std::vector<reAiProximityDataForDriver*> m_data;
};
