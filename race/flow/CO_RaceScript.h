#pragma once
// Small objects the race runs once an update while a session is in
// progress (the start lights, the end of a session, the players' cars under
// temporary AI control, the end of an attract race), and the pass/fail
// tests of a challenge race. Their owners hold them by value; the race only
// keeps pointers.
#include <cstdint>

#include "game/RE_Time.h"

class reEntrant;

class coRaceScript {
 public:
  virtual ~coRaceScript() {}
  virtual void Update() = 0;
  // Called when a session begins, right after the session's start.
  virtual void Initialise() {}
  // Whether it still runs while time is accelerated.
  virtual bool IsAccelerationCompatible() const { return false; }

  // Whether a ghost-car manager exists.
  static bool GhostCarManagerExists();
};

// The lights come on one a second of start-warped time and go out at six.
class coRaceScriptStartRace : public coRaceScript {
 public:
  static constexpr int32_t c_lightsOut = 6;
  void Initialise() override {
    m_timer = 0.0f;
    m_phase = 0;
  }
  void Update() override;
  float m_timer = 0.0f;
  int32_t m_phase = 0;
};

// The end of a session: state 6 once every human is done, 7 once everyone
// is; nothing once the state is 7 or later.
class coRaceScriptFinishRace : public coRaceScript {
 public:
  void Update() override;
  bool IsAccelerationCompatible() const override { return true; }
};

class coRaceScript_PlayerCarsAIControlledUntilStartLine : public coRaceScript {
 public:
  void Initialise() override;
  void Update() override;
  bool m_previous[4] = {};
};

class coRaceScript_PlayerCarsAIControlPeriod : public coRaceScript {
 public:
  void Initialise() override;
  void Update() override;
  reTimer m_timer;
  reTime m_period;
};

class coRaceScriptCycleCameraMode : public coRaceScript {
 public:
  void Update() override {}
};

class coRaceScript_FinishAttractRace : public coRaceScript {
 public:
  void Update() override;
};

class coChallengeScript {
 public:
  enum Result : int32_t { Result_Failed = 0, Result_Undecided = 2, Result_Passed = 3 };
  virtual void Initialise() {}
  virtual ~coChallengeScript() {}
  virtual int32_t Execute() = 0;
};

class coChallengeScript_TimeLimit : public coChallengeScript {
 public:
  void Initialise() override;
  int32_t Execute() override;
  reTime m_minimum, m_maximum;
  reTimer m_timer;
};

class coChallengeScript_BeatDriver : public coChallengeScript {
 public:
  int32_t Execute() override;
  const reEntrant* m_rival = nullptr;
};

class coChallengeScript_EntrantPlaceLogic : public coChallengeScript {
 public:
  int32_t Execute() override;
  bool m_waitForPlayers = true;
  int32_t m_placeToBeat = -1, m_worstPlace = -1;
};

class coChallengeScriptBeatTime : public coChallengeScript {
 public:
  int32_t Execute() override;
};

class coChallengeScriptCompleteLaps : public coChallengeScript {
 public:
  int32_t Execute() override;
};

class coChallengeScriptStayOnTrack : public coChallengeScript {
 public:
  // Consecutive off-track updates that fail the challenge.
  static constexpr int32_t c_offTrackLimit = 31;
  void Initialise() override { m_offTrack = 0; }
  int32_t Execute() override;
  int32_t m_offTrack = 0;
};
