/*
 * Chooses one of three engine-sound models when constructed and hands every later call to it, so
 * callers need not know which is in use. Load connects the model to the tone data of an engine
 * type, which the database must have read beforehand. The object owns its model for its whole
 * life.
 */
#include "sound/SO_EngineSound.h"

#include "foundation/ZOR_Debug.h"
#include "shell/SH_GameConfig.h"
#include "sound/SO_EngineSoundImpl.h"
#include "sound/SO_EngineSoundImpl2.h"
#include "sound/SO_EngineSoundImpl3.h"
#include "sound/SO_SoundSystem.h"

soEngineSound::soEngineSound() : m_impl(nullptr) {
  // Read only here: a later change of configuration affects engine sounds made after it, not
  // existing ones.
  const int which = soSoundSystem::GetConfiguration().m_engineSoundImplementation;
  switch (which) {
    case 0: m_impl = new soEngineSoundImpl(); break;
    case 1: m_impl = new soEngineSoundImpl2(); break;
    case 2: m_impl = new soEngineSoundImpl3(); break;
    default: zorFATAL("Invalid engine sound implementation");
  }
}

// All the models are held as soEngineSoundImpl, so that class needs a virtual destructor for this
// to be correct.
soEngineSound::~soEngineSound() { delete m_impl; }

soEngineSoundImpl& soEngineSound::Impl() {
  if (!m_impl) zorFATAL("No Engine Sound Implementation");
  return *m_impl;
}

void soEngineSound::SetPriorityGroup(int g) { Impl().SetPriorityGroup(g); }
void soEngineSound::SetMinEngineVelocity(float v) { Impl().SetMinEngineVelocity(v); }
void soEngineSound::SetEngineVelocityRange(float v) { Impl().SetEngineVelocityRange(v); }
void soEngineSound::SetPosition(const mlVector3D& p) { Impl().SetPosition(p); }
void soEngineSound::SetVelocity(const mlVector3D& v) { Impl().SetVelocity(v); }
void soEngineSound::SetEngineVelocity(float v) { Impl().SetEngineVelocity(v); }
void soEngineSound::SetAccelerator(float a) { Impl().SetAccelerator(a); }
void soEngineSound::SetFwdVelocity(float v) { Impl().SetFwdVelocity(v); }
void soEngineSound::SetGear(int g) { Impl().SetGear(g); }
void soEngineSound::SetSlipStreamValue(float v) { Impl().SetSlipStreamValue(v); }
void soEngineSound::SetTractionControlLevel(float v) { Impl().SetTractionControlLevel(v); }
// Like the other calls that use m_impl directly, this counts on the constructor having made a
// model.
void soEngineSound::SetDistanceToMic(float d) { m_impl->SetDistanceToMic(d); }
float soEngineSound::GetDistanceToMic() { return m_impl->GetDistanceToMic(); }
void soEngineSound::SetCameraPosition(int p) { m_impl->SetCameraPosition(p); }
void soEngineSound::Tick(float dt, unsigned voiceMask) { Impl().Tick(dt, voiceMask); }

// The record stays the database's. LoadSoundData deletes and replaces it, so call this again after
// a reload. A type whose file could not be read still has a record with defaults, and for it this
// returns true.
bool soEngineSound::Load(soEngineType type) {
  soEngineSoundData* data = soEngineSoundDatabase::GetInstance()->GetSoundData(type);
  if (!data) return false;
  Impl().SetEngineSoundData(data);
  return true;
}

void soEngineSound::Restore() { m_impl->Restore(); }
void soEngineSound::Mute() { m_impl->Mute(); }
void soEngineSound::RescaleLoudness() { m_impl->RescaleLoudness(); }
void soEngineSound::EnableDoppler(bool on) { Impl().EnableDoppler(on); }
void soEngineSound::SetReplayVolumeMode(bool on) { Impl().SetReplayVolumeMode(on); }
void soEngineSound::SetTeleported() { Impl().SetTeleported(); }
bool soEngineSound::IsSubjectCar() { return Impl().IsSubjectCar(); }
void soEngineSound::SetIsSubjectCar(bool subject) { Impl().SetIsSubjectCar(subject); }
void soEngineSound::Stop() { Impl().StopSound(); }
