#pragma once
// A car's engine sound: a facade over the engine-sound model chosen by the
// configuration key m_engineSoundImplementation when it is made (0 the
// six-tone model, 1 the curve model, 2 the rev-layer model, the default).
#include "foundation/ML_Vector.h"
#include "sound/SO_EngineSoundData.h"

class soEngineSoundImpl;

class soEngineSound {
 public:
  soEngineSound();
  virtual ~soEngineSound();

  virtual void SetPriorityGroup(int g);
  virtual void SetMinEngineVelocity(float v);
  virtual void SetEngineVelocityRange(float v);
  virtual void SetPosition(const mlVector3D& p);
  virtual void SetVelocity(const mlVector3D& v);
  virtual void SetEngineVelocity(float v);
  virtual void SetAccelerator(float a);
  virtual void SetFwdVelocity(float v);
  virtual void SetGear(int g);
  virtual void SetSlipStreamValue(float v);
  virtual void SetTractionControlLevel(float v);
  virtual void SetDistanceToMic(float d);
  virtual float GetDistanceToMic();
  virtual void SetCameraPosition(int p);
  virtual void Tick(float dt, unsigned voiceMask);

  // False, with nothing changed, when the type's data is not loaded.
  bool Load(soEngineType type);
  void Restore();
  void Mute();
  void RescaleLoudness();
  void EnableDoppler(bool on);
  void SetReplayVolumeMode(bool on);
  void SetTeleported();
  bool IsSubjectCar();
  void SetIsSubjectCar(bool subject);
  void Stop();

  // The model, for tests and tools.
  soEngineSoundImpl* GetImplementation() const { return m_impl; }

 private:
  soEngineSound(const soEngineSound&) = delete;
  soEngineSound& operator=(const soEngineSound&) = delete;
  soEngineSoundImpl& Impl();

  soEngineSoundImpl* m_impl;
};
