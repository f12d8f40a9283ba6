#pragma once
// A state value with listeners: per state, one list run once when the state
// is entered and one run on every update while it holds. The race keeps two:
// the session states (mgSessionState) and a challenge's outcome. Listeners
// belong to sessions and races, which subscribe them while they are active.
// A listener may subscribe or unsubscribe (itself or others) from inside its
// Execute: the walk in progress runs exactly the listeners it started with
// that are still subscribed, and a listener added meanwhile runs from the
// next walk on.
#include <cstdint>
#include <vector>

enum mgSessionState : int32_t {
  SessionState_PreStart = 1,
  SessionState_Green = 2,
  SessionState_PlayersFinished = 6,
  SessionState_Finished = 7,
  SessionState_PostRaceShowOver = 8,
  SessionState_None = 9,
};

enum mgChallengeState : int32_t {
  ChallengeState_Failed = 0,
  ChallengeState_InProgress = 2,
  ChallengeState_Passed = 3,
  ChallengeState_None = 4,
};

class coStateListener {
 public:
  virtual ~coStateListener() {}
  virtual void Initialise() {}
  // state: the value this call is for, so one listener can serve several.
  virtual void Execute(int state) = 0;
};

class coStateManager {
 public:
  enum TriggerType : int32_t { OnEntry = 0, EveryUpdate = 1 };

  coStateManager();
  virtual ~coStateManager() {}

  // The state without running any Execute; every subscription's Initialise.
  void Initialise(int state);
  // Runs the entry list of a new value; the current value again does nothing.
  void SetState(int state);
  void Update() { InvokeListeners(EveryUpdate, m_state); }
  // A negative state is fatal; a state past the row grows it.
  void Subscribe(int state, TriggerType trigger, coStateListener* listener);
  // The first occurrence only; an unknown state or listener is ignored.
  void Unsubscribe(int state, TriggerType trigger, coStateListener* listener);
  virtual void InvokeListeners(TriggerType trigger, int state);

  int GetState() const { return m_state; }
  // The length of a trigger's row and of one list (tests, tools).
  int GetRowLength(TriggerType trigger) const { return int(m_listeners[trigger].size()); }
  int GetListenerCount(int state, TriggerType trigger) const;

 private:
  void Compact();

  // [trigger][state] -> listeners in subscription order; null marks one
  // unsubscribed during a walk, removed when the outermost walk ends.
  std::vector<std::vector<std::vector<coStateListener*>>> m_listeners;
  int m_state;
  int m_walkDepth;
  bool m_holes;
};
