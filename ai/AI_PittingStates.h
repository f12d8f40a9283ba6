#pragma once
// The pit stop: to the pit-lane entry, along the pit lane to the bay, the
// last metres placed along a curve, braking, stopped while the crew works,
// and out again to the racing line.
#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiUtility.h"
#include "ai/RE_HermiteCurve.h"

class aiDriverStateDrivingToEnterPitLane : public reAiDriverStateBase {
 public:
  aiDriverStateDrivingToEnterPitLane(reAiStateSpace* s, reAiDriver* d) : reAiDriverStateBase(s, d) {}
  void Initialise() override;
  void Update() override;
  int GetPreferredGraphKey() const override { return 1; }
  int GetSecondaryPreferredGraphKey() const override;
  bool DoesOvertaking() const override;
  // Entered from crash recovery, which may leave the car facing backwards.
  bool m_afterRecovery = false;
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
