#pragma once
// One track's AI data: the race line (racing line and pit lane), the usable
// road width along it and the telemetry points that carry target speeds;
// after reading, the pit entry and exit on the race line and each telemetry
// point's race-line key and distance round the track are derived.
#include <deque>
#include <vector>

#include "ai/RE_AiUtility.h"
#include "ai/RE_HermiteCurve.h"
#include "foundation/ML_Vector.h"

class bqSerialiser;
class reAiDriverStateBase;

class reAiRoadWidthDataPoint {
 public:
  reAiRoadWidthDataPoint(const mlVector3D& point, const mlVector2D& direction, float leftWidth, float rightWidth);
  virtual ~reAiRoadWidthDataPoint() {}

  mlVector3D m_point;
  mlVector2D m_direction;
  float m_leftWidth;
  float m_rightWidth;
  reAiRoadWidthDataPoint* m_next;
  reAiRoadWidthDataPoint* m_previous;
};

class reAiRoadWidthData {
 public:
  reAiRoadWidthData() {}
  virtual ~reAiRoadWidthData();
  void AddRoadWidthPoint(reAiRoadWidthDataPoint* point) { m_points.push_back(point); }
  int GetRoadWidthPointIndex(const reAiRoadWidthDataPoint* point) const;
  bqSerialiser& Serialise(bqSerialiser& s);
  std::deque<reAiRoadWidthDataPoint*>& GetPoints() { return m_points; }
  const std::deque<reAiRoadWidthDataPoint*>& GetPoints() const { return m_points; }

 private:
  reAiRoadWidthData(const reAiRoadWidthData&) = delete;
  reAiRoadWidthData& operator=(const reAiRoadWidthData&) = delete;
  std::deque<reAiRoadWidthDataPoint*> m_points;
};

class reAiTelemetryPoint {
 public:
  enum QuadType : int {
    QuadType_SpeedDifference = 0,
    QuadType_ConstantLength = 1,
  };

  reAiTelemetryPoint(const mlVector3D& point, const mlVector2D& direction, float speed, float quadWidth,
                     QuadType quadType);
  virtual ~reAiTelemetryPoint() {}

  bool JoinWith(reAiTelemetryPoint* other);
  bool IsJoinedTo(const reAiTelemetryPoint* other) const;
  reAiQuad GenerateQuad(float width) const;
  reAiQuad GenerateQuad() const { return GenerateQuad(m_quadWidth); }
  const std::vector<reAiTelemetryPoint*>& GetJoinedPoints() const { return m_joined; }

  mlVector3D m_point;
  mlVector2D m_direction;
  float m_speed;
  float m_quadWidth;
  QuadType m_quadType;
  int m_segmentKey;
  float m_distance;
  reAiSphere m_triggerSphere;

 private:
  std::vector<reAiTelemetryPoint*> m_joined;
};

class reAiTelemetryData {
 public:
  reAiTelemetryData() {}
  virtual ~reAiTelemetryData();
  void AddTelemetryPoint(reAiTelemetryPoint* point) { m_points.push_back(point); }
  int GetTelemetryPointIndex(const reAiTelemetryPoint* point) const;
  // The first point whose quad the race line crosses ahead of start, and the
  // last point joined to it; nulls when there is none.
  void FindTelmetryPointsEnclosing(const reAiDriverStateBase* state, const reHermiteCurveGraphIndex& start,
                                   reHermiteCurveGraph* raceline, reAiTelemetryPoint** behind,
                                   reAiTelemetryPoint** ahead) const;
  bqSerialiser& Serialise(bqSerialiser& s);
  std::deque<reAiTelemetryPoint*>& GetPoints() { return m_points; }
  const std::deque<reAiTelemetryPoint*>& GetPoints() const { return m_points; }

 private:
  reAiTelemetryData(const reAiTelemetryData&) = delete;
  reAiTelemetryData& operator=(const reAiTelemetryData&) = delete;
  std::deque<reAiTelemetryPoint*> m_points;
};

class reAiTrackData {
 public:
  reAiTrackData();
  virtual ~reAiTrackData();

  // Reading replaces the three parts; both directions end with ProcessData.
  bqSerialiser& Serialise(bqSerialiser& s);
  void ProcessData();
  void FindPitBranch();
  void AddSegmentInfoToTelemetry();

  reHermiteCurveGraph* GetRaceline() const { return m_raceline; }
  reAiTelemetryData* GetTelemetry() const { return m_telemetry; }
  reAiRoadWidthData* GetRoadWidths() const { return m_roadWidths; }
  const reHermiteCurveGraphIndex& GetPitEntry() const { return m_pitEntry; }
  const reHermiteCurveGraphIndex& GetPitExit() const { return m_pitExit; }

 private:
  reAiTrackData(const reAiTrackData&) = delete;
  reAiTrackData& operator=(const reAiTrackData&) = delete;

  reHermiteCurveGraphIndex m_pitEntry;
  reHermiteCurveGraphIndex m_pitExit;
  reHermiteCurveGraph* m_raceline;
  reAiTelemetryData* m_telemetry;
  reAiRoadWidthData* m_roadWidths;
};
