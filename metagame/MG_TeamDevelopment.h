#pragma once
#include <cstdint>

class bqSerialiser;
class tjObject;

enum mgTeamDevelopment : int32_t {
  mgTeamDevelopment_Engine = 0,
  mgTeamDevelopment_Suspension = 1,
  mgTeamDevelopment_Aerodynamics = 2,
  mgTeamDevelopment_PitCrew = 3,
  mgTeamDevelopment_LaunchControl = 4,
  mgTeamDevelopment_Count = 5,
};

// A team's per-area starting rating and development points, turned into a
// rating between 90 and 110 with diminishing returns.
class mgTeamDevelopmentStatus {
 public:
  mgTeamDevelopmentStatus();

  bool Trumelise(const tjObject& object);
  bool Serialise(bqSerialiser& s);

  float GetValue(int32_t area) const { return CalculateValue(area, 0.0f); }
  float PredictValue(int32_t area, float extra) const { return CalculateValue(area, extra); }
  float GetValueNormalised(int32_t area) const;
  float GetMinValue(int32_t) const { return 90.0f; }
  float GetMaxValue(int32_t) const { return 110.0f; }
  float GetInitialValue(int32_t area) const;
  float GetPointsSpent(int32_t area) const;
  void SetPointsSpent(int32_t area, float points);
  void SetInitialValue(int32_t area, float rating);
  // Points won by racing, not yet spent on an area.
  int32_t GetDevelopmentPoints() const { return m_developmentPoints; }
  void SetDevelopmentPoints(int32_t points) { m_developmentPoints = points; }

 private:
  float CalculateValue(int32_t area, float extra) const;

  int32_t m_developmentPoints;
  float m_pointsSpent[mgTeamDevelopment_Count];
  float m_initial[mgTeamDevelopment_Count];
};
