#pragma once
// Where each AI-driven car will be a few frames ahead: a cubic through four
// of its recent positions, kept within a ball round the straight-line guess.
// The sensors and the car-to-car checks all work from these points.
//
// The four fitted points lie c_baseline frames apart, not one: the cubic
// extrapolates several spans ahead, and over one-frame spans it turns the
// car's millimetre jitter into metres. The look-ahead in frames is kept.
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"

class reAiDriver;

class rePredictionData {
 public:
  explicit rePredictionData(reAiDriver* driver);
  void Reset();
  void AddPosition(const mlVector3D& position);
  void PredictNextPoint(float t);
  mlVector3D GetPointAlongFittedCurve(float t) const;
  mlVector3D GetVelocityAlongFittedCurve(float t) const;

  static constexpr int c_baseline = 6;                   // frames between fitted points
  static constexpr int c_historySize = 3 * c_baseline + 1;  // newest to oldest fitted point

  reAiDriver* m_driver;
  mlVector3D m_history[c_historySize];
  int32_t m_head;
  mlVector3D m_predictedPosition;
  mlVector3D m_predictedVelocity;

 private:
  const mlVector3D& Fitted(int i) const;  // 0 oldest .. 3 newest
  static float CurveParameter(float t);
  void Coefficients(mlVector3D* a, mlVector3D* b, mlVector3D* c, mlVector3D* d) const;
};

class reAiPredictionSystem {
 public:
  reAiPredictionSystem() {}
  ~reAiPredictionSystem();
  void AddDriverToPredictionSystem(reAiDriver* driver);
  void UpdatePredictions();
  void Reset();
  mlVector3D GetPredictionPosition(const reAiDriver* driver) const;
  mlVector3D GetPredictionVelocity(const reAiDriver* driver) const;
  int GetCount() const { return int(m_data.size()); }

 private:
  reAiPredictionSystem(const reAiPredictionSystem&) = delete;
  reAiPredictionSystem& operator=(const reAiPredictionSystem&) = delete;
  std::vector<rePredictionData*> m_data;
};
