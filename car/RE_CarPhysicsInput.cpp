/*
 * Shapes raw controls into pedal, steering and pitch values, then hands them to the car in Update.
 * Digital controls ramp over time and analogue ones mostly pass straight through.
 * SetInternalPointers must come first, as the digital methods read their rates from the car's
 * static data.
 */
#include "car/RE_CarPhysicsInput.h"

#include "car/RE_CarPhysics.h"
#include "car/RE_CarStaticData.h"
#include "foundation/BQ_Serialiser.h"

reCarPhysicsInput::reCarPhysicsInput() : m_physics(nullptr), m_staticData(nullptr) { SetZero(); }

void reCarPhysicsInput::SetZero() {
  m_steer = m_accelerator = m_brake = m_spare0 = m_pitch = m_spare1 = 0.0f;
  m_spareFlag = false;
}

void reCarPhysicsInput::SetInternalPointers(reCarPhysics* physics) {
  m_physics = physics;
  // A copy of the car's pointer, so call this again if the car is given other data.
  m_staticData = physics ? physics->m_staticData : nullptr;
}

// At a travel rate of 4 and dt = 0.02 the pedal moves 0.08 a call, both ways.
void reCarPhysicsInput::AccelerateDigital(bool pressed, float dt) {
  const float step = m_staticData->accelTravelRate * dt;
  m_accelerator = pressed ? m_accelerator + step : m_accelerator - step;
  m_accelerator = mlClamp(m_accelerator, 0.0f, 1.0f);
}

void reCarPhysicsInput::BrakeDigital(bool pressed, float dt) {
  const float step = m_staticData->brakeTravelRate * dt;
  m_brake = pressed ? m_brake + step : m_brake - step;
  m_brake = mlClamp(m_brake, 0.0f, 1.0f);
}

void reCarPhysicsInput::AcceleratorAnalog(float v) { m_accelerator = mlClamp(v, 0.0f, 1.0f); }
void reCarPhysicsInput::BrakeAnalog(float v) { m_brake = mlClamp(v, 0.0f, 1.0f); }
void reCarPhysicsInput::PitchAnalog(float v) { m_pitch = mlClamp(v, -1.0f, 1.0f); }

void reCarPhysicsInput::SteerDigital(bool towardsNegative, bool towardsPositive, float dt) {
  if (towardsNegative) {
    // The step shrinks as the lock gets near, so steering eases into it. With both directions
    // pressed, negative wins.
    m_steer -= dt * (m_steer + 1.0f) * m_staticData->steerRate;
  } else if (towardsPositive) {
    m_steer -= dt * (m_steer - 1.0f) * m_staticData->steerRate;
  } else {
    m_steer -= dt * m_steer * m_staticData->steerReturnRate;
  }
  m_steer = mlClamp(m_steer, -1.0f, 1.0f);
}

void reCarPhysicsInput::SteerAnalogPure(float v, float) { m_steer = mlClamp(v, -1.0f, 1.0f); }

// Closes a fraction dt * steerRate of the gap: from 0 towards 0.5 at rate 5 and dt = 0.02 it moves
// 0.05.
void reCarPhysicsInput::SteerAnalogMixed(float v, float dt) { m_steer -= dt * (m_steer - v) * m_staticData->steerRate; }

void reCarPhysicsInput::Update() {
  if (m_physics->GetGear() == -1) {
    // In reverse the brake pedal drives the car and the accelerator slows it.
    m_physics->SetAccelPosition(m_brake);
    m_physics->SetBrakePosition(m_accelerator);
  } else {
    m_physics->SetAccelPosition(m_accelerator);
    m_physics->SetBrakePosition(m_brake);
  }
  m_physics->m_steerInput = m_steer;
  m_physics->m_pitchInput = m_pitch;
  m_spareFlag = false;
}

void reCarPhysicsInput::Serialise(bqSerialiser& s) {
  s.Serialise(m_steer);
  s.Serialise(m_accelerator);
  s.Serialise(m_brake);
  s.Serialise(m_spare0);
  s.Serialise(m_spare1);
  s.Serialise(m_spareFlag);
  s.TextNewLine();
}
