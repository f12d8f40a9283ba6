#pragma once
// The listeners on the race's state managers: the AI released at the green,
// the start's time warps, a timed session's running clock, the session's
// name, the points at the end of a race, the post-race screen, a
// challenge's outcome, the parade lap's car presentation and the attract
// mode's camera director. Their sessions and races own and subscribe them.
#include <cstdint>

#include "game/RE_Time.h"
#include "race/CO_StateManager.h"

class coSessionStateListener_TellAiWhenSessionIsGreen : public coStateListener {
 public:
  void Execute(int state) override;
};

class coSessionStateListener_TimeWarp : public coStateListener {
 public:
  void Execute(int state) override;
};

class coSessionStateListener_DefaultCountdown : public coStateListener {
 public:
  // From this many seconds down the clock turns red.
  static constexpr float c_warningSeconds = 10.0f;
  void Execute(int state) override;
};

class coSessionStateListener_AwardPoints : public coStateListener {
 public:
  void Execute(int state) override;
};

class coRaceStateListenerForUI : public coStateListener {
 public:
  void Execute(int state) override;
  // The screen for a meta-game type and session id, "" for none; replay:
  // whether the race's replay is playing (then "" and the replay exit).
  static const char* ScreenFor(int32_t gameType, int32_t session, bool replay, bool* replayExit);
};

class coSessionStateListenerReportSessionType : public coStateListener {
 public:
  void Initialise() override { m_reportPending = true; }
  void Execute(int state) override;
  bool m_reportPending = false;
};

class coSessionStateListener_CarWorship : public coStateListener {
 public:
  // Any of these buttons on a port of player 1 skips the presentation.
  static constexpr unsigned c_skipMask = 0x1AFF;
  void Initialise() override { m_firstRun = true; }
  void Execute(int state) override;
  bool m_firstRun = false;
};

class coSessionStateListener_DirectorsCut : public coStateListener {
 public:
  static constexpr float c_switchSeconds = 30.0f;
  void Initialise() override;
  void Execute(int state) override;
  bool m_firstRun = true;
  reTimer m_switchTimer;
};

class coStateListenerReportChallengeOutcome : public coStateListener {
 public:
  void Execute(int state) override;
};

class coStateListenerChallengeOutcomeForUI : public coStateListener {
 public:
  void Execute(int state) override;
};
