#pragma once
// A session of a race: how it places the cars, the state it starts in,
// whether it is timed or lap-limited, how its places compare, the scripts
// and listeners it runs, and how it produces results nobody drove. Kinds
// are the core (a virtual base), a starting mode and a logic.
#include <cstdint>

#include "game/RE_Time.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_CarEventListenerForConsole.h"
#include "race/flow/CO_RaceScript.h"
#include "race/flow/CO_StateListener.h"

class coRaceHooks;
class coRaceRules;
class mgEntrantPlaceComparator;

class mgSession {
 public:
  // GetStartLocation values.
  enum StartLocation : int32_t {
    Start_Garage = 1,
    Start_ParadeLap = 2,
    Start_Grid = 3,
    Start_Custom = 4,
    Start_PitLane = 5,
  };
  // GetWhen: the race's weather-forecast index.
  enum When : int32_t { When_Practice = 0, When_Qualifying = 1, When_Warmup = 2, When_Race = 3, When_None = 4 };

  mgSession() {}
  virtual ~mgSession() {}
  mgSession(const mgSession&) = delete;
  mgSession& operator=(const mgSession&) = delete;

  virtual bool IsMandatory() const { return false; }
  virtual bool IsTimed() const = 0;
  virtual reTime GetTimeLimit() const { return reTime(); }
  virtual reTime GetStartTime() const { return reTime(0, 14, 0, 0); }
  virtual int32_t GetDay() const { return 7; }
  virtual void SetTimed(bool) {}
  virtual void SetTimeLimit(const reTime&) {}
  virtual const mgEntrantPlaceComparator* GetEntrantPlaceComparator() const;
  virtual void SetEntrantPlaceComparator(const mgEntrantPlaceComparator*) {}
  virtual bool IsLapLimited() const;
  virtual int32_t GetLapLimit() const;
  virtual int32_t GetStartLocation() const { return Start_PitLane; }
  virtual float GetShortcutPenaltyMultiplier() const;
  virtual float GetShortcutMinimumSpeed() const;
  virtual bool IsRecording() const { return m_recording; }
  virtual bool IsReplaying() const { return m_replaying; }
  virtual void ResetReplayRecordStatus() {
    m_replaying = false;
    m_recording = true;
  }
  virtual bool IsRollingStart() const { return false; }
  virtual void SetIsRollingStart(bool) {}
  virtual bool IsBestLapTimeResetOnSessionRestart() const { return true; }
  virtual const char* GetName() const { return "Unknown"; }
  virtual int32_t GetWhen() const { return When_None; }
  virtual bool HasTeleportPenalty() const { return true; }
  virtual bool HasLeadingCarMarker() const { return false; }
  // Places go by best lap (practice, qualifying), not by laps and distance.
  bool IsBestTimeSession() const;

  // The race's calls.
  void Start();
  void Stop();
  void Simulate();
  // Then every player's ports switch to configuration 6, whatever the value.
  void SetIsReplaying(bool replaying);
  void SetIsRecording(bool recording) { m_recording = recording; }

  void SetRace(coRaceHooks* race) { m_race = race; }
  coRaceHooks* GetRace() const;
  bool IsSimulated() const { return m_simulated; }
  int32_t GetStartCount() const { return m_startCount; }
  bool ArePointsAwarded() const { return m_pointsAwarded; }
  void SetPointsAwarded(bool v) { m_pointsAwarded = v; }

 protected:
  virtual void DoStart() {}
  virtual void DoViewUpdate();
  virtual void DoCarPlacement();
  virtual void DoSetInitialSessionState();
  virtual void DoAddCarEventListeners();
  virtual void DoSimulate() {}
  virtual void DoStop() {}
  virtual void DoResetTimeWarp();

  // Helpers for the kinds.
  void Subscribe(int state, coStateManager::TriggerType trigger, coStateListener* listener);
  void Unsubscribe(int state, coStateManager::TriggerType trigger, coStateListener* listener);
  void AddListener(int event, coCarEventListener* listener);
  void AddScript(coRaceScript* script);
  void RemoveScript(coRaceScript* script);
  coRaceRules* Rules() const;
  // The configuration asks for race rules (m_raceRules not 0).
  static bool RaceRulesConfigured();

  coRaceHooks* m_race = nullptr;
  bool m_simulated = false;
  bool m_pointsAwarded = false;
  bool m_recording = true;
  bool m_replaying = false;
  int32_t m_startCount = 0;

 public:
  coCarEventListenerForConsole m_console;
  coCarEventListener_SubjectCarGoingWrongWay m_wrongWay;
  coCarEventListener_SubjectCompleteLap m_subjectCompleteLap;
  coCarEventListener_UpdateLapRecords m_updateLapRecords;
  coCarEventListener_Disqualification m_disqualification;
  coCarEventListener_BlueFlag m_blueFlag;
  coCarEventListener_BlueFlagOff m_blueFlagOff;
  coCarEventListener_StopGo m_stopGo;
  coCarEventListener_CompleteRace m_completeRace;
  coCarEventListener_Retirement m_retirement;
  coCarEventListener_KeepCameraOutOfPitsAfterRace m_keepCameraOutOfPits;
  coCarEventListener_PitStopWarning m_pitStopWarning;
  coRaceScriptStartRace m_startRace;
  coRaceScriptFinishRace m_finishRace;
  coSessionStateListener_TimeWarp m_timeWarp;
  coSessionStateListener_TellAiWhenSessionIsGreen m_tellAiWhenGreen;
  coCarEventListener_AllPlayersFinishPostRaceShow m_postRaceShow;
};

class mgSessionStartingOnGrid : public virtual mgSession {
 public:
  bool IsTimed() const override { return false; }
  int32_t GetStartLocation() const override { return Start_Grid; }

 protected:
  void DoCarPlacement() override;
};

class mgSessionStartingInGarage : public virtual mgSession {
 public:
  int32_t GetStartLocation() const override { return Start_Garage; }

 protected:
  // On the grid instead while the configuration saves simulation data or
  // captures video.
  void DoCarPlacement() override;
};

class mgSessionStartingOnCustom : public virtual mgSession {
 public:
  int32_t GetStartLocation() const override { return Start_Custom; }

 protected:
  void DoCarPlacement() override;
};
