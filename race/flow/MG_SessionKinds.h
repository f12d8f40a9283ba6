#pragma once
// What each kind of session does as the race starts, stops and simulates
// it: the race, qualifying and practice logics and the kinds built on them
// or on the core (quick race and its grid, the weekend's sessions, time
// trial, parade lap, interlude).
#include <cstdint>

#include "race/flow/MG_Session.h"

class mgSessionRaceLogic : public mgSessionStartingOnGrid {
 public:
  bool IsMandatory() const override { return true; }
  bool IsTimed() const override { return true; }
  // The demo's game-play time-out: 0 ends the session at once.
  reTime GetTimeLimit() const override;
  int32_t GetLapLimit() const override;
  const mgEntrantPlaceComparator* GetEntrantPlaceComparator() const override;
  const char* GetName() const override { return "Race"; }
  int32_t GetDay() const override { return 0; }
  int32_t GetWhen() const override { return When_Race; }
  bool HasTeleportPenalty() const override { return false; }
  bool HasLeadingCarMarker() const override { return true; }

  coSessionStateListener_AwardPoints m_awardPoints;
  coRaceStateListenerForConsole m_stateConsole;
  coRaceStateListenerForUI m_stateUI;
  coCarEventListener_PitRadioSubjectCompleteLap m_pitRadio;
  coCarEventListener_LeadChange m_leadChange;
  coCarEventListener_IllegalOvertake m_illegalOvertake;
  coSessionStateListener_DefaultCountdown m_countdown;

 protected:
  void DoStart() override;
  void DoSetInitialSessionState() override;
  void DoAddCarEventListeners() override;
  void DoStop() override;
  void DoSimulate() override;
};

class mgSessionQualifyingLogic : public mgSessionStartingInGarage {
 public:
  bool IsMandatory() const override { return true; }
  bool IsTimed() const override { return true; }
  // By the options' race lap limit: below 6 a quarter of an hour, to 10
  // half an hour, else an hour.
  reTime GetTimeLimit() const override;
  int32_t GetLapLimit() const override { return 12; }
  bool IsRollingStart() const override { return true; }
  const char* GetName() const override { return "Qualifying"; }
  int32_t GetDay() const override { return 6; }
  int32_t GetWhen() const override { return When_Qualifying; }
  // Shortened qualifying: the AI's laps already counted, 3 to 7.
  static constexpr int32_t c_minStartingLaps = 3;

  coRaceScriptFinishRace m_ownFinish;
  coRaceStateListenerForUI m_stateUI;
  coSessionStateListener_DefaultCountdown m_countdown;

 protected:
  void DoStart() override;
  void DoStop() override;
  void DoSimulate() override;
  bool IsShortened() const { return GetTimeLimit() < reTime(1, 0, 0, 0); }
};

class mgSessionPracticeLogic : public mgSessionStartingInGarage {
 public:
  bool IsTimed() const override { return true; }
  reTime GetTimeLimit() const override { return reTime(0, 60, 0, 0); }
  bool IsLapLimited() const override { return false; }
  bool IsRollingStart() const override { return true; }
  const char* GetName() const override { return "Practice"; }
  int32_t GetDay() const override { return 5; }
  int32_t GetWhen() const override { return When_Practice; }

  coRaceScriptFinishRace m_ownFinish;
  coRaceStateListenerForUI m_stateUI;
  coSessionStateListener_DefaultCountdown m_countdown;

 protected:
  void DoStart() override;
  void DoStop() override;
};

class mgSessionRace : public mgSessionRaceLogic {};
class mgSessionQualifying : public mgSessionQualifyingLogic {};
class mgSessionPractice : public mgSessionPracticeLogic {};

class mgSessionWarmup : public mgSessionPracticeLogic {
 public:
  const char* GetName() const override { return "Warmup"; }
  int32_t GetDay() const override { return 0; }
  int32_t GetWhen() const override { return When_Warmup; }
};

class mgSessionQuick : public mgSessionRaceLogic {
 protected:
  // The race logic's start, then shortcuts, disqualification, stop-go and
  // blue flags off whatever the configuration says.
  void DoStart() override;
};

// The quick race's qualifying: the grid from the track's real grid.
class mgSessionUseRealGrid : public mgSessionQualifyingLogic {
 public:
  static constexpr int32_t c_gridSeason = 2002;

 protected:
  void DoStart() override {}
  void DoStop() override {}
  void DoSimulate() override;
};

class mgSessionTimetrial : public mgSessionStartingOnCustom {
 public:
  bool IsTimed() const override { return false; }
  bool IsRollingStart() const override { return true; }
  bool IsRecording() const override { return false; }
  bool IsBestLapTimeResetOnSessionRestart() const override { return false; }
  const char* GetName() const override { return "Timetrial"; }
  int32_t GetDay() const override { return 0; }
  int32_t GetWhen() const override { return When_Race; }

  coRaceScript_PlayerCarsAIControlledUntilStartLine m_aiUntilStartLine;
  coCarEventListener_CheckRewards m_checkRewards;
  coRaceStateListenerForUI m_stateUI;

 protected:
  void DoStart() override;
  void DoCarPlacement() override;
  void DoViewUpdate() override;
  void DoStop() override;
};

// Ends once every car waits on its grid place: state 6, then 7, then the
// car worship presents the field.
class coRaceScriptParadeLapEnd : public coRaceScript {
 public:
  void Update() override;
};

class mgSessionParadeLap : public virtual mgSession {
 public:
  bool IsTimed() const override { return false; }
  int32_t GetStartLocation() const override { return Start_ParadeLap; }
  bool IsRecording() const override { return false; }
  bool IsReplaying() const override { return false; }
  const char* GetName() const override { return "Parade"; }
  int32_t GetDay() const override { return 0; }
  int32_t GetWhen() const override { return When_Race; }

  coSessionStateListener_CarWorship m_carWorship;
  coRaceScriptParadeLapEnd m_lapEnd;

 protected:
  void DoStart() override;
  void DoCarPlacement() override;
  void DoViewUpdate() override;
  void DoStop() override;
};

// One interlude serves several ids: what it shows depends on the race's
// current one.
class mgSessionInterlude : public mgSessionStartingInGarage {
 public:
  bool IsTimed() const override { return false; }
  bool IsRecording() const override { return false; }
  bool IsReplaying() const override { return false; }
  bool IsBestLapTimeResetOnSessionRestart() const override { return false; }
  const char* GetName() const override { return "Interlude"; }
  int32_t GetDay() const override;
  int32_t GetWhen() const override;

  coRaceScriptCycleCameraMode m_cycleCamera;

 protected:
  void DoStart() override;
  void DoViewUpdate() override;
  void DoStop() override;
};
