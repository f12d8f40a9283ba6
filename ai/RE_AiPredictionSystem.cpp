#include "ai/RE_AiPredictionSystem.h"

#include "ai/RE_AiDriver.h"
#include "ai/RE_AiUtility.h"
#include "ai/RE_RacelineDatabase.h"
#include "car/RE_Car.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_RegionAndBroadcast.h"

rePredictionData::rePredictionData(reAiDriver* driver) : m_driver(driver), m_head(0) {
  // At half rate each history span covers twice the time.
  const reRegionAndBroadcast* rb = reRegionAndBroadcast::s_instance;
  if (rb && rb->m_frameRate <= 30.0f) g_reAiPredictionTCurveMultiplier = 0.5f;
  Reset();
}

void rePredictionData::Reset() {
  for (mlVector3D& h : m_history) h.SetZero();
  m_head = 0;
  m_predictedPosition.SetZero();
  m_predictedVelocity.SetZero();
}

void rePredictionData::AddPosition(const mlVector3D& position) {
  m_history[m_head] = position;
  m_head = (m_head + 1) % c_historySize;
}

const mlVector3D& rePredictionData::Fitted(int i) const {
  // m_head is the oldest entry; fitted point i is i baselines newer.
  return m_history[(m_head + i * c_baseline) % c_historySize];
}

// t counts spans of three frames from the oldest fitted point; the fitted
// curve's parameter runs over three baselines, so the same point ahead of
// the newest position lies at 1 + (T - 1) / baseline.
float rePredictionData::CurveParameter(float t) {
  const float T = t * g_reAiPredictionTCurveMultiplier;
  return 1.0f + (T - 1.0f) / float(c_baseline);
}

void rePredictionData::Coefficients(mlVector3D* a, mlVector3D* b, mlVector3D* c, mlVector3D* d) const {
  const mlVector3D& p0 = Fitted(0);
  const mlVector3D& p1 = Fitted(1);
  const mlVector3D& p2 = Fitted(2);
  const mlVector3D& p3 = Fitted(3);
  *a = p0 * -4.5f + p1 * 13.5f - p2 * 13.5f + p3 * 4.5f;
  *b = p0 * 9.0f - p1 * 22.5f + p2 * 18.0f - p3 * 4.5f;
  *c = p0 * -5.5f + p1 * 9.0f - p2 * 4.5f + p3 * 1.0f;
  *d = p0;
}

mlVector3D rePredictionData::GetPointAlongFittedCurve(float t) const {
  mlVector3D a, b, c, d;
  Coefficients(&a, &b, &c, &d);
  const float T = CurveParameter(t);
  const mlVector3D f = a * (T * T * T) + b * (T * T) + c * T + d;
  // The straight-line guess reaches as far as over one-frame spans.
  const mlVector3D& p0 = Fitted(0);
  const mlVector3D& p3 = Fitted(3);
  const mlVector3D e = p3 + (p3 - p0) * (t * g_reAiPredictionTCurveMultiplier / float(c_baseline));
  const float r = g_reAiPredictionMaxAcceleration;
  const mlVector3D off = f - e;
  if (off.MagnitudeSquared() < r * r) return f;
  mlVector3D u = off;
  if (!u.NormaliseSafe()) u = mlVector3D(1.0f, 0.0f, 0.0f);
  return e + u * r;
}

mlVector3D rePredictionData::GetVelocityAlongFittedCurve(float t) const {
  mlVector3D a, b, c, d;
  Coefficients(&a, &b, &c, &d);
  const float T = CurveParameter(t);
  // Per span of three frames, as over one-frame spans.
  return (a * (3.0f * T * T) + b * (2.0f * T) + c) * (1.0f / float(c_baseline));
}

void rePredictionData::PredictNextPoint(float t) {
  m_predictedPosition = GetPointAlongFittedCurve(t);
  m_predictedVelocity = GetVelocityAlongFittedCurve(t);
}

reAiPredictionSystem::~reAiPredictionSystem() {
  for (rePredictionData* d : m_data) delete d;
}

void reAiPredictionSystem::AddDriverToPredictionSystem(reAiDriver* driver) {
  rePredictionData* d = new rePredictionData(driver);
  m_data.push_back(d);
  if (m_data.back()->m_driver != driver) zorFATAL("[AI] - Set prediction data mismatch\n");
  driver->m_predictionData = d;
}

void reAiPredictionSystem::UpdatePredictions() {
  for (rePredictionData* d : m_data) {
    d->AddPosition(d->m_driver->GetCar()->GetPosition());
    d->PredictNextPoint(g_reAiPredictionNumberOfFrames);
  }
}

void reAiPredictionSystem::Reset() {
  for (rePredictionData* d : m_data) d->Reset();
}

mlVector3D reAiPredictionSystem::GetPredictionPosition(const reAiDriver* driver) const {
  return driver->m_predictionData ? driver->m_predictionData->m_predictedPosition : mlVector3D();
}

mlVector3D reAiPredictionSystem::GetPredictionVelocity(const reAiDriver* driver) const {
  return driver->m_predictionData ? driver->m_predictionData->m_predictedVelocity : mlVector3D();
}
