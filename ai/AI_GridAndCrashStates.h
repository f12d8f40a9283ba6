#pragma once
// The parade lap to the grid place, and the recovery of a crashed or stuck
// car: backing away, and driving to its race-line projection.
#include <cstdint>

#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiUtility.h"
#include "ai/RE_HermiteCurve.h"

class aiDriverStateDriveToGridPosition : public reAiDriverStateBase {
 public:
  enum Phase : int32_t { Phase_ParadeLap = 1, Phase_Approach = 2, Phase_Braking = 3, Phase_Waiting = 4 };
  static constexpr float c_gridBraking = 5.0f;  // m/s/s the car brakes at its crawl
  static constexpr float c_gridSlowing = 6.0f;  // m/s/s the approach slows at
  aiDriverStateDriveToGridPosition(reAiStateSpace* s, reAiDriver* d);
  void Initialise() override;
  void Update() override;
  void Reset() override;
  bool IsAnAllowedGraphKey(int key) const override { return key != 1; }
  int GetPreferredGraphKey() const override { return 0; }
  bool DoesOvertaking() const override { return false; }
  bool DoesQueuing() const override { return false; }
  bool FollowsRacelineGraph() const override { return m_phase == Phase_ParadeLap; }
  bool IsWaitingAtGridPosition() const { return m_phase == Phase_Waiting; }

  int32_t m_phase;
  reHermiteCurve m_curve;
  float m_curveParameter;
  reAiSphere m_outerSphere;
  reAiSphere m_innerSphere;
  float m_paradeThrottle;
  float m_previousSpeed;
};

class aiDriverStateReverseFromCrash : public reAiDriverStateBase {
 public:
  aiDriverStateReverseFromCrash(reAiStateSpace* s, reAiDriver* d);
  void Initialise() override;
  void Update() override;
  void Reset() override { m_retarget = false; }
  bool IsAnAllowedGraphKey(int key) const override;
  int GetPreferredGraphKey() const override;
  bool DoesOvertaking() const override { return false; }
  void SetStateToReturnTo(reAiDriverStateBase* state) { m_returnState = state; }
  reAiDriverStateBase* GetStateToReturnTo() const { return m_returnState; }

  reAiSphere m_startSphere;
  reAiDriverStateBase* m_returnState;
  bool m_retarget;
  // Metres below its line's point past which a car has fallen off the ground.
  static constexpr float c_fallenDepth = 3.0f;
};

class aiDriverStateDriveToProjectedPointAfterCrash : public reAiDriverStateBase {
 public:
  aiDriverStateDriveToProjectedPointAfterCrash(reAiStateSpace* s, reAiDriver* d)
      : reAiDriverStateBase(s, d), m_returnState(nullptr) {}
  void Initialise() override;
  // Without a state to return to the update is a fatal error.
  void Update() override;
  bool IsAnAllowedGraphKey(int key) const override;
  int GetPreferredGraphKey() const override;
  bool DoesOvertaking() const override { return false; }
  bool FollowsRacelineGraph() const override { return false; }
  void SetStateToReturnTo(reAiDriverStateBase* state) { m_returnState = state; }

  reAiDriverStateBase* m_returnState;
};
