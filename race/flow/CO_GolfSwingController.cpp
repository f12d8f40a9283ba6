/*
 * Runs a small timing game as a state machine that Update steps once per call. It waits for the
 * accelerator to be released, lets a press charge the power, then drops a pressure gauge until a
 * new press or zero ends the fall, and turns pressure and power into a time difference. Reset
 * drops the controller and HUD, so they are attached after it, and SetActive lets Update run. HUD,
 * sound and controller are optional; steps that need a missing one are skipped.
 */
#include "race/flow/CO_GolfSwingController.h"

#include <algorithm>
#include <cmath>

#include "car/RE_CarController.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ML_Transform.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"
#include "race/flow/GX_PitHUD.h"
#include "sound/RE_SoundNode.h"
#include "sound/RE_UISoundManager.h"
#include "sound/SO_SoundSystem.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQX_MicrophoneNode.h"

coGolfSwingController::coGolfSwingController(gxView* view, int32_t index)
    : m_active(false),
      m_controller(nullptr),
      m_hud(nullptr),
      m_state(State_Start),
      m_power(0.0f),
      m_fallSpeed(0.0f),
      m_pressure(0.0f),
      m_savedInUse(false),
      m_released(false),
      m_pitTimeDifference(0.0f),
      m_sound(nullptr),
      m_view(view),
      m_viewIndex(index) {
  if (!view) zorFATAL("coGolfSwingController() -- expected a view and didn't get one!\n");
  // A game without an audio device plays the gauge silently.
  if (uqAudioDeviceBase::s_instance) {
    m_sound = new reSoundNode(reSoundNode::ManagerType_Interface);
    m_sound->Open(zorString("pit_PressureGauge_loop"));
    m_sound->SetMinimumDistance(10.0f);
  }
}

coGolfSwingController::~coGolfSwingController() { delete m_sound; }

// Power and pressure are left as they were, since the charge starts power at 0 and the gauge
// starts pressure at 1 before the game uses them.
void coGolfSwingController::Reset() {
  m_controller = nullptr;
  m_active = false;
  m_hud = nullptr;
  m_pitTimeDifference = 0.0f;
  m_state = State_Start;
  StopSound();
}

// Switching on keeps the current state, so a fresh game needs Reset first.
void coGolfSwingController::SetActive(bool on) {
  m_active = on;
  StopSound();
  if (m_hud) m_hud->SetVisible(on);
  if (!on) m_state = State_Over;
}

// Either the accelerate bit or a non-zero four-bit level counts as pressed; without a controller
// nothing does.
bool coGolfSwingController::ProcessInput() const {
  if (!m_controller) return false;
  const uint32_t word = m_controller->GetControllerInputs();
  return (word & reCarInput_Accelerate) != 0 || ((word >> reCarInput_AccelShift) & 0xFu) != 0;
}

float coGolfSwingController::DeterminePitTimeDifference(float pressure, float power) {
  // Pressure 0.5 gives sine 1 and the full gain, 0 or 1 gives -1 and the full loss, and 0.25 or
  // 0.75 gives 0. At power 0.5 the best result is -2 s and the worst +2 s.
  return -(4.0f * power) * mlSinFast(mlAngleNormalise(mlPi * (2.0f * pressure - 0.5f)));
}

void coGolfSwingController::StopSound() {
  if (m_sound) m_sound->Stop();
}

float coGolfSwingController::TimerSeconds() const { return m_timer.GetTime(0.0f).ConvertToSeconds(); }

void coGolfSwingController::Update(float dt) {
  if (!m_active) return;
  // The loop sounds just beside the listener.
  uqxMicrophoneNode* mic = m_sound ? soSoundSystem::GetMicrophone(0) : nullptr;
  if (mic) {
    mlTransform t;
    qlSceneUtil::BuildLocalToWorldTransform(t, mic);
    m_sound->SetPosition(t.TransformPoint(mlVector3D(3.0f, 0.0f, 0.0f)));
  }
  if (m_sound) m_sound->SetLoudness(1.0f);
  const bool down = ProcessInput();
  switch (m_state) {
    case State_Start:
      m_timer.Start(0.0f);
      m_state = State_WaitForRelease;
      if (m_hud) m_hud->SetHelpStep(0);
      if (m_controller) {
        m_savedInUse = m_controller->IsInUse();
        m_controller->SetInUse(true);
      }
      break;
    case State_WaitForRelease:
      // An accelerator still held from before must be let go first, or it would start the charge
      // at once.
      if (!down) m_state = State_Countdown;
      break;
    case State_Countdown: {
      // The cast drops the fraction: at 4.2 s on the timer, 0.8 becomes 0 and the game times out,
      // unless the accelerator is down in that same update.
      const int remaining = int(c_countdown - TimerSeconds());
      if (!down) {
        if (remaining < 1) {
          // Timed out: the difference keeps its value.
          m_state = State_Over;
          m_timer.Start(0.0f);
          // 0.25 is a pressure at which the time difference works out as zero.
          m_pressure = 0.25f;
        }
      } else {
        m_power = 0.0f;
        m_state = State_Charging;
        m_timer.Stop(0.0f);
      }
      break;
    }
    case State_Charging:
      m_power = std::min(1.0f, m_power + dt);
      if (m_sound) {
        m_sound->SetFrequencyMultiplier(m_power * 1.4f + 0.6f);
        m_sound->Play();
      }
      if (m_hud) m_hud->SetPower(m_power);
      if (m_power >= 1.0f || !down) {
        StopSound();
        m_power = std::min(1.0f, std::max(0.01f, m_power));
        m_state = State_GaugeStarts;
        if (m_hud) m_hud->SetHelpStep(1);
        m_timer.Start(0.0f);
        // If the power filled up while the accelerator was held, that hold must not stop the
        // gauge; a release has to come first.
        if (down) m_released = false;
      }
      break;
    case State_GaugeStarts:
      m_state = State_GaugeFalls;
      m_timer.Stop(0.0f);
      m_pressure = 1.0f;
      if (m_hud) m_hud->SetPressure(m_pressure);
      m_fallSpeed = dt;
      break;
    case State_GaugeFalls: {
      if (!down) m_released = true;
      const float p = std::min(0.98f, std::max(0.0f, m_power));
      // A stronger charge makes the gauge fall faster: an update adds a quarter of dt to the speed
      // at power 0.98 or more, but a sixteenth at 0.48.
      m_fallSpeed += dt * (p + 0.02f) * (p + 0.02f) * 0.25f;
      m_pressure = std::max(0.0f, m_pressure - m_fallSpeed);
      if (m_hud) m_hud->SetPressure(m_pressure);
      const bool pressed = down && m_released;
      if (m_pressure <= 0.0f || pressed) {
        if (pressed) {
          StopSound();
          if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlaySelectSound();
        }
        m_state = State_Result;
        m_timer.Start(0.0f);
        m_pitTimeDifference = DeterminePitTimeDifference(m_pressure, m_power);
        if (m_hud) {
          m_hud->SetSplitTime(m_pitTimeDifference);
          m_hud->SetRenderMode(gxPitHUD::RenderMode_GaugeResult);
        }
        if (reUISoundManager::s_instance)
          reUISoundManager::s_instance->PlaySound(
              zorString(m_pitTimeDifference < 0.0f ? "pit_PressureGaugeSucceed" : "pit_PressureGaugeFail"));
      }
      break;
    }
    case State_Result:
      StopSound();
      if (TimerSeconds() > c_resultShown) {
        m_timer.Stop(0.0f);
        m_state = State_Over;
      }
      break;
    case State_Over:
      StopSound();
      // Gives back the in-use flag that State_Start saved before claiming the controller.
      if (m_controller) m_controller->SetInUse(m_savedInUse);
      break;
    default:
      zorFATAL("Unexpected golf swing state %d\n", m_state);
  }
}
