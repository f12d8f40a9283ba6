#pragma once
// The pressure-gauge game a human plays in the pit box with the
// accelerator: charge the power, release, then stop the falling gauge as
// near half pressure as possible. The result shortens a good stop by up to
// 4 s and lengthens a poor one by as much. One per game view.
#include <cstdint>

#include "game/RE_Time.h"

class gxPitHUD;
class gxView;
class reCarController;
class reSoundNode;

class coGolfSwingController {
 public:
  enum State : int32_t {
    State_Start = 0,
    State_WaitForRelease = 1,
    State_Countdown = 2,
    State_Charging = 3,
    State_GaugeStarts = 5,
    State_GaugeFalls = 6,
    State_Result = 7,
    State_Over = 8,
  };
  static constexpr float c_countdown = 5.0f;
  static constexpr float c_resultShown = 2.0f;

  coGolfSwingController(gxView* view, int32_t index);
  ~coGolfSwingController();
  coGolfSwingController(const coGolfSwingController&) = delete;
  coGolfSwingController& operator=(const coGolfSwingController&) = delete;

  void Reset();
  void SetActive(bool on);
  bool IsActive() const { return m_active; }
  void Update(float dt);
  bool ProcessInput() const;
  static float DeterminePitTimeDifference(float pressure, float power);

  void SetController(reCarController* c) { m_controller = c; }
  reCarController* GetController() const { return m_controller; }
  void SetHUD(gxPitHUD* hud) { m_hud = hud; }
  gxPitHUD* GetHUD() const { return m_hud; }
  int32_t GetState() const { return m_state; }
  // Null without an audio device.
  // A test may put the game in any state; an unknown one is fatal on update.
  void SetState(int32_t s) { m_state = s; }
  float GetPower() const { return m_power; }
  float GetPressure() const { return m_pressure; }
  float GetPitTimeDifference() const { return m_pitTimeDifference; }
  // A test may set any result.
  void SetPitTimeDifference(float d) { m_pitTimeDifference = d; }
  reSoundNode* GetSoundNode() const { return m_sound; }
  int32_t GetViewIndex() const { return m_viewIndex; }

 private:
  float TimerSeconds() const;
  void StopSound();

  bool m_active;
  reCarController* m_controller;
  gxPitHUD* m_hud;
  int32_t m_state;
  float m_power;
  float m_fallSpeed;
  reTimer m_timer;
  float m_pressure;
  bool m_savedInUse;
  bool m_released;
  float m_pitTimeDifference;
  reSoundNode* m_sound;
  gxView* m_view;
  int32_t m_viewIndex;
};
