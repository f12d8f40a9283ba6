#pragma once
// The pit stop: to the pit-lane entry, along the pit lane to the bay, the
// last metres placed along a curve, braking, stopped while the crew works,
// and out again to the racing line.
#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiUtility.h"
#include "ai/RE_HermiteCurve.h"

// The pit lane's speed at its entry (telemetry); below 0: no pit lane.
float aiPitLaneSpeed(const reAiDriver* d);

class aiDriverStateDrivingToEnterPitLane : public reAiDriverStateBase {
 public:
  aiDriverStateDrivingToEnterPitLane(reAiStateSpace* s, reAiDriver* d) : reAiDriverStateBase(s, d) {}
  void Initialise() override;
  void Update() override;
  int GetPreferredGraphKey() const override { return 1; }
  int GetSecondaryPreferredGraphKey() const override;
  bool DoesOvertaking() const override;
  // The speed from which the car can still slow to the pit lane's speed by
  // the branch into it, metres ahead: the branch lies before the pit lane's
  // first node, past which the pit-lane state holds the brake off.
  static float BrakingSpeed(float pitLaneSpeed, float metresToBranch);
  // Entered from crash recovery, which may leave the car facing backwards.
  bool m_afterRecovery = false;
  // The pit lane's speed at its entry (telemetry); below 0: no pit lane.
  float m_pitLaneSpeed = -1.0f;
  static constexpr float c_brakingRate = 8.0f;   // m/s/s, within what the brakes give
  static constexpr float c_branchMargin = 15.0f; // metres before the branch at that speed
  static constexpr float c_brakingZone = 800.0f; // metres ahead of the branch looked at
};

class aiPitLaneState : public reAiDriverStateBase {
 public:
  aiPitLaneState(reAiStateSpace* s, reAiDriver* d) : reAiDriverStateBase(s, d) {}
  bool IsAnAllowedGraphKey(int key) const override { return key == 1; }
  int GetPreferredGraphKey() const override { return 1; }
  int GetSecondaryPreferredGraphKey() const override { return 2; }
  bool DoesOvertaking() const override { return false; }
  bool DoesQueuing() const override { return false; }
};

class aiDriverStateDrivingToEnterPitBay : public aiPitLaneState {
 public:
  aiDriverStateDrivingToEnterPitBay(reAiStateSpace* s, reAiDriver* d);
  void Initialise() override;
  void Update() override;
  reAiQuad m_bayEntryQuad;
  reAiQuad m_secondQuad;
  // The pit lane's speed at its entry; below 0: no pit lane.
  float m_pitLaneSpeed = -1.0f;
  static constexpr float c_overSpeed = 3.0f;  // m/s over it at which the car may brake
  // Only a car moving against the line faster than this (m/s), the way it
  // faces, is driving the wrong way; one that stands or slides there, facing
  // backwards, has been knocked round.
  static constexpr float c_wrongWayMoving = 2.0f;
  // The cosine of the widest angle between the car's heading and its motion
  // at which it is driving rather than sliding.
  static constexpr float c_wrongWayDriving = 0.7f;
};

class aiDriverStateDrivingDirectlyTowardPitBay : public aiPitLaneState {
 public:
  aiDriverStateDrivingDirectlyTowardPitBay(reAiStateSpace* s, reAiDriver* d)
      : aiPitLaneState(s, d), m_curve("EaseInAndOut"), m_placement(0.0f), m_target(0.0f) {}
  void Initialise() override;
  void Update() override;
  bool FollowsRacelineGraph() const override { return false; }
  reHermiteCurve m_curve;
  reAiQuad m_debugQuad;
  float m_placement;
  float m_target;
};

class aiDriverStateBrakingToStopInPitBay : public aiPitLaneState {
 public:
  aiDriverStateBrakingToStopInPitBay(reAiStateSpace* s, reAiDriver* d) : aiPitLaneState(s, d), m_nextState(nullptr) {}
  void Initialise() override;
  void Update() override;
  bool FollowsRacelineGraph() const override { return false; }
  reAiDriverStateBase* m_nextState;
};

class aiDriverStateStoppedInPitBay : public aiPitLaneState {
 public:
  aiDriverStateStoppedInPitBay(reAiStateSpace* s, reAiDriver* d) : aiPitLaneState(s, d), m_nextState(nullptr) {}
  void Initialise() override;
  void Update() override;
  bool FollowsRacelineGraph() const override { return false; }
  reAiDriverStateBase* m_nextState;
};

class aiDriverStateDrivingAwayFromPitLane : public reAiDriverStateBase {
 public:
  aiDriverStateDrivingAwayFromPitLane(reAiStateSpace* s, reAiDriver* d) : reAiDriverStateBase(s, d), m_nextState(nullptr) {}
  void Initialise() override;
  void Update() override;
  int GetPreferredGraphKey() const override { return 1; }
  int GetSecondaryPreferredGraphKey() const override { return 2; }
  bool DoesOvertaking() const override { return false; }
  reAiDriverStateBase* m_nextState;
};

// The pit place's forward direction.
mlVector3D aiPitForward(const reAiStateSpace* space);
// The driver's current target index's race-line direction (unit, ground
// plane), the car's forward without one.
mlVector3D aiRacelineDirection(const reAiDriver* driver);
