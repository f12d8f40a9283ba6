#pragma once
// The computer driver of one car. Every race frame it follows the race-line
// graph along the lines its current state allows, keeps where each line
// crosses the car and where each lies a look-ahead ahead, picks a target,
// senses the cars round it, moves the target to pass or queue, and turns it
// into steering, accelerator and brake for the car's AI controller to apply
// in the next frame. It is the car's driver link (car/ and race/ lie below).
#include <cstdint>

#include "ai/RE_AiCarCarInformation.h"
#include "ai/RE_AiDriverTraits.h"
#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiUtility.h"
#include "ai/RE_HermiteCurve.h"
#include "car/RE_Car.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class reAiProximityDataForDriver;
class reAiTelemetryPoint;
class reAiTrackData;
class reEntrant;
class rePredictionData;

// Graph positions, nearest first after a sort; at most 19 are ever counted.
class reAiHermiteCurveGraphIndexSet {
 public:
  static constexpr int c_size = 20;
  static constexpr int c_maxCount = 19;

  reAiHermiteCurveGraphIndexSet() { ClearAll(); }
  void ClearAll();
  void AddGraphIndex(const reHermiteCurveGraphIndex& index);
  void RemoveGraphIndex(int i);
  void RemovePointsOnSameBranch();
  // Drops entries whose to node the state rejects, unless it rejects all.
  void RemoveInvalidPoints(const reAiDriverStateBase* state);
  void Sort(const mlVector3D& position, const reHermiteCurveGraph* graph);
  int GetCount() const { return m_count; }
  reHermiteCurveGraphIndex& operator[](int i) { return m_entries[i]; }
  const reHermiteCurveGraphIndex& operator[](int i) const { return m_entries[i]; }

  reHermiteCurveGraphIndex m_entries[c_size];
  int32_t m_count;
};

// A line across the positions of one set (left end first).
struct reAiIndicesLine {
  void SetZero();
  bool m_valid;
  mlVector3D m_left;
  mlVector3D m_right;
  mlVector3D m_centroid;
  mlVector3D m_closest;
  float m_spread;
  mlVector3D m_span;
  mlVector3D m_unitSpan;
};

class reAiDriver : public reCarAiDriverLink {
 public:
  reAiDriver(reCar* car, reAiStateSpace* stateSpace, const zorString& trackName);
  ~reAiDriver() override;
  reAiDriver(const reAiDriver&) = delete;
  reAiDriver& operator=(const reAiDriver&) = delete;

  virtual void BeginFrame();
  virtual void RunFrame();
  virtual void Reset(reAiStateSpace::ResetType type);
  void TeleportUpdate() override;
  virtual void TeleportUpdate(const mlVector3D& position);

  void SetZero();
  void ResetFrame();
  void PostFrame() { m_previousTargetPoint = m_targetPoint; }
  void SetTargetsToProjections();

  // Race-line tracking.
  void UpdateSplineTargetPointSet(const mlVector3D& position);
  void UpdateProjectionSplinePointSet(const mlVector3D& position);
  void PushPoints(reAiHermiteCurveGraphIndexSet* set, const reAiQuad& quad, float step);
  void SplineTargetPreference(int key);
  void PreCalculateSplineTarget();
  void PreCalculateProjection();
  void UpdateNearestLineIndex();
  void UpdateAngles();
  void UpdateTargetIndicesLine();
  void UpdateProjectionIndicesLine();
  void UpdateSensors();
  float CalculateTargetQuadLength() const;
  float CalculateOvertakingQuadLength() const;
  float CalculateCornerIdentificationAngle() const;
  float CalculateLateralClearance() const;

  // Target speed and controls.
  void UpdateTargetVelocity();
  void UpdateTelemetryQuads(const mlVector3D& position);
  float CalculateTelemetryQuadLength() const;
  float GetCurrentTargetSpeed() const;
  void EnableOverridingTargetSpeed(float speed) {
    m_overrideFlag = true;
    m_overrideSpeed = speed;
  }
  void DisableOverridingTargetSpeed() { m_overrideFlag = false; }
  void SetController();
  static float CalculateInterceptionSteeringStrength(float angle);
  static float CalculateAccelerationStrength(float speedDifference);

  // Avoidance.
  reAiCarAvoidanceResults& GetMyAvoidanceTargets();
  void EaseBackOntoRaceline();
  void HoldCurrentTrafficLine();
  void SetAvoidanceTargetWithTargetLineProjection(const mlVector3D& y);
  void PerformAvoidanceTargetTransform();

  // The car as the driver reads it.
  reCar* GetCar() const { return m_car; }
  reAiStateSpace* GetStateSpace() const { return m_stateSpace; }
  reAiDriverStateBase* GetCurrentState() const { return m_stateSpace ? m_stateSpace->GetCurrentState() : nullptr; }
  reAiTrackData* GetTrackData() const { return m_trackData; }
  float GetSpeed() const;
  float GetForwardSpeed() const;
  mlVector3D GetForward() const;
  mlVector3D GetLeftAxis() const;
  const mlVector3D& GetPredictedPosition() const;
  mlVector3D GetPredictedVelocity() const;
  // The race entrant whose car this is, or null.
  reEntrant* GetEntrant() const;

  // The car's driver link.
  float GetTargetSpeed() override { return m_targetSpeed; }
  void SetTargetSpeed(float v) override { m_targetSpeed = v; }
  float GetExtraLookAhead() override { return m_extraLookAhead; }
  void SetExtraLookAhead(float metres) override { m_extraLookAhead = metres; }
  int GetTelemetryIndex() override;
  void SetTelemetryIndex(int i) override;
  float GetSteeringOutput() override { return m_steering; }
  float GetThrottleOutput() override { return m_accelerator; }
  float GetBrakeOutput() override { return m_brake; }
  bool GetGearUpFlag() override { return m_gearUp; }
  bool GetGearDownFlag() override { return m_gearDown; }

  // Outputs.
  float m_accelerator;
  float m_brake;
  float m_steering;
  bool m_gearUp;
  bool m_gearDown;

  // Identity and ownership.
  reAiRawDriverTraits m_rawTraits;
  float m_speedMultiplier;
  bool m_trackFlag;
  reAiTrackData* m_trackData;
  reCar* m_car;
  reAiStateSpace* m_stateSpace;
  bool m_finished;

  // Race-line tracking.
  reAiHermiteCurveGraphIndexSet m_targetSet;
  reAiQuad m_targetQuad;
  reAiIndicesLine m_targetLine;
  reAiHermiteCurveGraphIndexSet m_projectionSet;
  reAiQuad m_projectionQuad;
  reAiIndicesLine m_projectionLine;
  float m_projectionLeftDistance;
  float m_projectionRightDistance;
  bool m_projectionWithinSpan;
  reAiQuad m_telemetryQuads[2];
  reAiTelemetryPoint* m_currentTelemetryPoint;
  float m_telemetrySpeed;
  float m_overrideSpeed;
  bool m_overrideFlag;
  int32_t m_targetIndex;
  mlVector3D m_targetPoint;
  mlVector3D m_targetDirection;
  mlVector3D m_targetLeft;
  int32_t m_nearestLineIndex;
  // On the racing line, whatever line the nearest is: its speeds, not a slow line's.
  bool m_onRacelineSpeeds;
  mlVector3D m_nearestPoint;
  mlVector3D m_nearestVelocity;
  mlVector3D m_nearestLeft;
  mlVector3D m_projectionPoint;
  mlVector3D m_projectionDirection;
  mlVector3D m_projectionLeft;
  int32_t m_racelineProjectionIndex;
  float m_predictedHeadingAngle;
  float m_targetAngle;
  float m_lineAngle;
  float m_distanceToRaceline;
  float m_distanceToTarget;
  mlVector3D m_previousTargetPoint;
  float m_targetFraction;

  // Avoidance and sensing.
  reAiCarAvoidanceResults m_avoidanceResults;
  reAiCarAvoidanceResults* m_resultsInUse;
  int32_t m_heightMapHints[2];
  bool m_targetsBuilt;
  bool m_brakeDodge;
  int32_t m_wheelsOnRoad;
  reAiQuad m_outerQuad;
  reAiQuad m_innerQuad;
  reAiQuad m_lateralQuad;
  reAiCarCarInformationSet m_carCarInformation;
  bool m_lateralBehindOverride;
  bool m_innerWidthOverride;
  bool m_lateralWidthOverride;
  float m_lateralBehindValue;
  float m_innerWidthValue;
  float m_lateralWidthValue;
  bool m_overtaking;
  bool m_queuing;
  bool m_holding;
  bool m_easing;
  float m_trafficFraction;
  float m_frameSpeedMultiplier;
  bool m_understeer;
  bool m_oversteer;
  bool m_spin;
  rePredictionData* m_predictionData;
  reAiProximityDataForDriver* m_proximityData;
  bool m_heavyWork;

  // The car's link values: the frame's target speed and the extra look-ahead
  // the car's spin assist writes.
  float m_targetSpeed;
  float m_extraLookAhead;
  // An upper bound the current state puts on the target speed (a pitting car
  // braking for the pit lane); below 0: none.
  float m_stateSpeedCap;
  // Driving nose first away from its target (turned round by a push or a
  // spin): it turns round at the full angle, slowly enough to stay on the road.
  bool m_wrongWay;

 private:
  void UpdateIndicesLine(const reAiHermiteCurveGraphIndexSet& set, const mlVector3D& direction,
                         const mlVector3D& left, reAiIndicesLine* line);
  bool OvertakingDecision(const reAiCarCarInformation& outer, bool corner, int forcedSide, bool sideCase);
  void ApplyOvertakingFlagRule(bool corner);
  mutable reEntrant* m_entrant;
};
