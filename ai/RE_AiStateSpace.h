/*
 * Splits a driver's behaviour between a state space, which holds one current state, and state
 * objects that answer what the driver may do. A concrete state space must supply CreateStates and
 * Reset; the pit, grid and crash hooks default to doing nothing or returning false. Each state
 * points back to its state space and driver, so it can ask for a switch while it runs.
 */
#pragma once
// The state machine every AI driver owns, and the base of its driver states.
// The current state decides which race-line keys the driver may use and
// whether it overtakes, queues and follows the race line.
#include <cstdint>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"

class reAiDriver;
class reAiDriverStateBase;

class reAiStateSpace {
 public:
  enum ResetType : int32_t {
    ResetType_Race = 0,
    ResetType_WarmUp = 1,
    ResetType_Qualifying = 2,
    ResetType_Practice = 3,
    ResetType_ParadeLap = 4,
  };

  reAiStateSpace();
  virtual ~reAiStateSpace();
  virtual void CreateStates(reAiDriver* driver) = 0;
  virtual void Reset(reAiDriver* driver, ResetType type) = 0;
  virtual void ResetPitStrategy(ResetType type) {}
  // Setting the current state again does not initialise it again.
  virtual void SetCurrentState(reAiDriverStateBase* state);
  virtual void Update();
  virtual bool IsStoppedInPitPosition() { return false; }
  virtual bool IsLeavingPits() { return false; }
  virtual void DoPitting() {}
  virtual void DoPitStrategy() {}
  virtual bool IsWaitingAtGridPosition() { return false; }
  virtual void DoWarmUpLap() {}
  virtual void DoCarCrashHandling() {}
  virtual bool IsHandlingCarCrash() { return false; }
  virtual void DriveAwayFromPitBay() {}
  virtual void SetRaceStrategy(int strategy) { m_raceStrategy = strategy; }
  virtual int GetRaceStrategy() { return m_raceStrategy; }

  reAiDriverStateBase* GetCurrentState() const { return m_currentState; }

  // Null until the first SetCurrentState, and Update does nothing while it is. The base destructor
  // does not delete it, so freeing the states is left to the derived class.
  reAiDriverStateBase* m_currentState;
  reAiDriver* m_driver;
  mlVector3D m_firstPlacePosition;
  mlQuaternion m_firstPlaceOrientation;
  mlVector3D m_secondPlacePosition;
  mlQuaternion m_secondPlaceOrientation;
  bool m_pitRelease;
  bool m_go;
  int32_t m_raceStrategy;
};

// A state that overrides nothing holds the driver back in nothing: every key is allowed, and
// overtaking, queuing and following the race line are all on. Derived states override what they
// restrict.
class reAiDriverStateBase {
 public:
  reAiDriverStateBase(reAiStateSpace* stateSpace, reAiDriver* driver)
      : m_stateSpace(stateSpace), m_driver(driver) {}
  virtual ~reAiDriverStateBase() {}
  virtual void Initialise() {}
  virtual void Update() {}
  virtual void Reset() {}
  virtual bool IsAnAllowedGraphKey(int key) const { return true; }
  virtual int GetPreferredGraphKey() const { return -1; }
  virtual int GetSecondaryPreferredGraphKey() const { return -1; }
  virtual bool DoesOvertaking() const { return true; }
  virtual bool DoesQueuing() const { return true; }
  virtual bool FollowsRacelineGraph() const { return true; }
  virtual void Render() {}

  reAiStateSpace* GetStateSpace() const { return m_stateSpace; }
  reAiDriver* GetDriver() const { return m_driver; }

 protected:
  reAiStateSpace* m_stateSpace;
  reAiDriver* m_driver;
};
