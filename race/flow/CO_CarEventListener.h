#pragma once
// The small reactions wired to car events: radio calls, crowd excitement,
// HUD messages and modes, AI flag handling, camera changes and the end of a
// car's race. The sessions hold them and subscribe them at session start.
#include <cstdint>

#include "race/CO_CarEventManager.h"

// The sound calls of the listeners; a null hook makes the real call (the
// radio, the music and the UI sounds). Tests record them here.
struct coListenerSounds {
  static void (*s_radio)(int32_t event, int32_t argument);
  // The finish music: 0 win, 1 podium, 2 finish theme.
  static void (*s_finishMusic)(int32_t theme);
  static void (*s_checkpointSound)();
  // The start lights' beeps: low for a light, high for lights out.
  static void (*s_startSound)(bool high);
  static void Radio(int32_t event, int32_t argument = -1);
  static void FinishMusic(int32_t theme);
  static void CheckpointSound();
  static void StartSound(bool high);
  static void Reset();
};

class coCarEventListener_UpdateLapRecords : public coCarEventListener {
 public:
  void Execute(mgCarEventType, reCar*, void*) override {}
};

class coCarEventListener_CheckRewards : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_SubjectCompleteLap : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_PitRadioSubjectCompleteLap : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_CompleteRace : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_LeadChange : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_IllegalOvertake : public coCarEventListener {
 public:
  // Below this sine of the angle to its driving line, a car passed off the
  // track was going straight: the pass was illegal.
  static constexpr float c_straightSine = 0.24192f;
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_BlueFlag : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_BlueFlagOff : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_SubjectCarGoingWrongWay : public coCarEventListener {
 public:
  static constexpr int32_t c_radioEvery = 301;
  void Execute(mgCarEventType event, reCar* car, void* data) override;
  int32_t m_wrongWayCounter = 0;
};

class coCarEventListener_KeepCameraOutOfPitsAfterRace : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_StopGo : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_Disqualification : public coCarEventListener {
 public:
  void Execute(mgCarEventType, reCar*, void*) override {}
};

class coCarEventListener_Retirement : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_PitStopWarning : public coCarEventListener {
 public:
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coCarEventListener_AllPlayersFinishPostRaceShow : public coCarEventListener {
 public:
  coCarEventListener_AllPlayersFinishPostRaceShow() { Initialise(); }
  void Initialise() override;
  void Execute(mgCarEventType event, reCar* car, void* data) override;
  int32_t m_finished[4] = {};
};
