#include "sound/RE_SoundNode.h"

#include "foundation/BQ_File.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_Profiler.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_Voice3D.h"

bool reSoundNode::s_soundEnabled = true;
float reSoundNode::s_masterSoundVolume = 1.0f;
float reSoundNode::s_envSoundLoudnessScale = 0.4f;
float reSoundNode::s_engineSoundLoudnessScale = 0.4f;
float reSoundNode::s_skidSoundLoudnessScale = 0.4f;
float reSoundNode::s_collisionSoundLoudnessScale = 1.0f;
float reSoundNode::s_pitSoundLoudnessScale = 1.0f;
float reSoundNode::s_UISoundLoudnessScale = 1.0f;
float reSoundNode::s_radioSoundLoudnessScale = 1.0f;
float reSoundNode::s_pitRadioUserVolumeScale = 1.0f;
float reSoundNode::s_soundEffectsUserVolumeScale = 1.0f;
uint32_t reSoundNode::s_iopDelay = 0;

void reSoundNode::ResetStaticsForTesting() {
  s_soundEnabled = true;
  s_masterSoundVolume = 1.0f;
  s_envSoundLoudnessScale = s_engineSoundLoudnessScale = s_skidSoundLoudnessScale = 0.4f;
  s_collisionSoundLoudnessScale = s_pitSoundLoudnessScale = s_UISoundLoudnessScale = 1.0f;
  s_radioSoundLoudnessScale = s_pitRadioUserVolumeScale = s_soundEffectsUserVolumeScale = 1.0f;
  s_iopDelay = 0;
}

namespace {
// The category scale of a type, null for the unscaled ones.
float* CategoryScale(reSoundNode::ManagerType type) {
  switch (type) {
    case reSoundNode::ManagerType_Environment: return &reSoundNode::s_envSoundLoudnessScale;
    case reSoundNode::ManagerType_Engine: return &reSoundNode::s_engineSoundLoudnessScale;
    case reSoundNode::ManagerType_Skid: return &reSoundNode::s_skidSoundLoudnessScale;
    case reSoundNode::ManagerType_Collision: return &reSoundNode::s_collisionSoundLoudnessScale;
    case reSoundNode::ManagerType_Pit: return &reSoundNode::s_pitSoundLoudnessScale;
    case reSoundNode::ManagerType_Interface: return &reSoundNode::s_UISoundLoudnessScale;
    case reSoundNode::ManagerType_Radio: return &reSoundNode::s_radioSoundLoudnessScale;
    default: return nullptr;
  }
}

float UserScale(reSoundNode::ManagerType type) {
  if (type == reSoundNode::ManagerType_Radio) return reSoundNode::s_pitRadioUserVolumeScale;
  return CategoryScale(type) ? reSoundNode::s_soundEffectsUserVolumeScale : 1.0f;
}

uqAudioDeviceBase& Device() {
  if (!uqAudioDeviceBase::s_instance) zorFATAL("reSoundNode: no audio device");
  return *uqAudioDeviceBase::s_instance;
}

void SerialiseItem(bqSerialiser& s, const char* label, float& value) {
  s.TextLabel(label);
  s.Serialise(value);
  s.TextNewLine();
}
}  // namespace

reSoundNode::reSoundNode(ManagerType type)
    : m_managerType(type),
      m_voice(Device().CreateVoice3D(60)),
      m_requestedLoudness(1.0f),
      m_loudness(0.0f),
      m_minimumDistance(0.0f),
      m_teleported(false),
      m_playing(false),
      m_playStartTime(0) {
  m_voice->SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
  switch (type) {
    case ManagerType_Environment:
    case ManagerType_Engine:
    case ManagerType_Skid:
    case ManagerType_Collision:
      m_voice->SetEffectsMixLevel(1.0f, 1.0f);
      break;
    case ManagerType_Radio:
      m_voice->SetEffectsMixLevel(0.0f, 1.0f);
      break;
    default:
      break;
  }
}

reSoundNode::~reSoundNode() {
  if (uqAudioDeviceBase::s_instance) uqAudioDeviceBase::s_instance->DeleteVoice3D(m_voice);
}

void reSoundNode::Open(const zorString& tone) { m_voice->SetTone(tone); }

// 0 means not started, so a start at profiler time 0 is kept as 1.
void reSoundNode::MarkStarted() {
  const uint32_t now = zorProfiler::GetCurrentMicros();
  m_playStartTime = now ? now : 1;
}

void reSoundNode::Play() {
  MarkStarted();
  if (!s_soundEnabled) return;
  m_voice->Play();
  m_playing = true;
}

bool reSoundNode::Play(PlayMode mode) {
  MarkStarted();
  if (!s_soundEnabled) return true;
  if (mode != PlayMode_Restart) {
    if (!m_playing) {
      m_voice->Play();
      m_playing = true;
    }
  } else {
    m_voice->Play();
    m_playing = true;  // so that a later Stop stops it
  }
  return true;
}

void reSoundNode::Stop() {
  m_playStartTime = 0;
  if (s_soundEnabled && m_playing) {
    m_playing = false;
    m_voice->Stop();
  }
}

bool reSoundNode::IsPlaying() const {
  if (!s_soundEnabled || m_playStartTime == 0) return false;
  // A start at time 0 is kept as 1; it is counted from 0 again here.
  const uint32_t start = m_playStartTime == 1 ? 0 : m_playStartTime;
  const uint32_t elapsed = zorProfiler::GetCurrentMicros() - start;  // wraps with the clock
  if (elapsed < s_iopDelay) return true;
  return m_voice->IsDevicePlaying();
}

void reSoundNode::SetLoudness(float l) {
  if (s_soundEnabled) m_voice->SetLoudness(l);
  m_loudness = l;
}

void reSoundNode::SetLoudnessScaled(float l) {
  if (!s_soundEnabled) return;
  m_requestedLoudness = l;
  const float* category = CategoryScale(m_managerType);
  const float scaled = category ? l * s_masterSoundVolume * *category * UserScale(m_managerType) : l * s_masterSoundVolume;
  SetLoudness(scaled);
}

void reSoundNode::Mute() { m_voice->SetLoudness(0.0f); }
void reSoundNode::Restore() { m_voice->SetLoudness(m_loudness); }

void reSoundNode::SetPosition(const mlVector3D& p) {
  if (!s_soundEnabled) return;
  m_voice->SetPosition(p);
  m_position = p;
}

void reSoundNode::SetVelocity(const mlVector3D& v) {
  if (s_soundEnabled && m_playing && !m_teleported) m_voice->SetVelocity(v);
  m_teleported = false;
}

void reSoundNode::SetTeleported() {
  if (s_soundEnabled) m_teleported = true;
}

void reSoundNode::SetMinimumDistance(float d) {
  m_voice->SetMinDistance(d);
  m_minimumDistance = d;
}

void reSoundNode::SetFrequencyMultiplier(float f) {
  if (s_soundEnabled) m_voice->SetPitchBend(f);
}

void reSoundNode::SetDopplerState(bool on) {
  if (s_soundEnabled) m_voice->SetDopplerState(on);
}

void reSoundNode::SetEffectsMixLevel(float a, float b) {
  if (s_soundEnabled) m_voice->SetEffectsMixLevel(a, b);
}

void reSoundNode::SetPriorityGroup(int g) { m_voice->SetPriorityGroup(g); }

void reSoundNode::SetBoxPosition(const mlTransform& transform, const mlVector3D& radii) {
  if (!s_soundEnabled) return;
  m_voice->SetBoxPosition(transform, radii);
  m_boxTransform = transform;
  m_boxRadii = radii;
}

// --- Sound mix ----------------------------------------------------------------------------

void reSoundNode::LoadSoundMix(const zorString& fileName) {
  bqSetFileSources(0);  // the mix is read from the archives only, and it stays so
  bqTextFileInputStream stream(fileName);
  if (!stream.Good()) return;
  bqSerialiser s(stream);
  if (s.Good()) SerialiseSoundMix(s);
  stream.Close();
}

void reSoundNode::SerialiseSoundMix(bqSerialiser& s) {
  int version = 1;
  s.TextLabel("version");
  s.Serialise(version);
  s.TextNewLine();
  if (s.IsInput() && version != 1) zorFATAL("Incorrect version of soundmix file. Found %d, expected %d.", version, 1);
  SerialiseItem(s, "s_masterSoundVolume", s_masterSoundVolume);
  SerialiseItem(s, "s_envSoundLoudnessScale", s_envSoundLoudnessScale);
  SerialiseItem(s, "s_engineSoundLoudnessScale", s_engineSoundLoudnessScale);
  SerialiseItem(s, "s_skidSoundLoudnessScale", s_skidSoundLoudnessScale);
  SerialiseItem(s, "s_collisionSoundLoudnessScale", s_collisionSoundLoudnessScale);
  SerialiseItem(s, "s_pitSoundLoudnessScale", s_pitSoundLoudnessScale);
  SerialiseItem(s, "s_UISoundLoudnessScale", s_UISoundLoudnessScale);
  SerialiseItem(s, "s_radioSoundLoudnessScale", s_radioSoundLoudnessScale);
  SerialiseItem(s, "s_pitRadioUserVolumeScale", s_pitRadioUserVolumeScale);
  SerialiseItem(s, "s_soundEffectsUserVolumeScale", s_soundEffectsUserVolumeScale);
}

float reSoundNode::GetLoudnessScale(ManagerType type) {
  if (type == ManagerType_1 || type == ManagerType_5) return -1.0f;
  float* scale = CategoryScale(type);
  if (!scale) zorFATAL("Unknown sound manager type");
  return *scale;
}

void reSoundNode::SetLoudnessScale(ManagerType type, float value) {
  if (type == ManagerType_1 || type == ManagerType_5) return;
  float* scale = CategoryScale(type);
  if (!scale) zorFATAL("Unknown sound manager type");
  *scale = value;
}

// --- Random tones -----------------------------------------------------------------------------

reRandomSoundNode::reRandomSoundNode(ManagerType type) : reSoundNode(type), m_toneCount(0) { m_tones.reserve(5); }

reRandomSoundNode::~reRandomSoundNode() {}

void reRandomSoundNode::AddTone(const zorString& name, float percentage) {
  m_tones.push_back(Tone{name, percentage});
  m_toneCount = int(m_tones.size());
}

void reRandomSoundNode::RecalculatePercentages() {
  float sum = 0.0f;
  int shared = 0;
  for (const Tone& t : m_tones) {
    if (t.percentage == -1.0f)
      ++shared;
    else
      sum += t.percentage;
  }
  if (sum > 100.0f) zorFATAL("Random sound node percentages too big : %f /%%", double(sum));
  if (!shared) return;
  const float each = (100.0f - sum) / float(shared);
  for (Tone& t : m_tones)
    if (t.percentage == -1.0f) t.percentage = each;
}

void reRandomSoundNode::Play() {
  if (!mlRandom::s_instance) new mlRandom();
  const uint32_t x = mlRandom::s_instance->Advance();
  const float r = 100.0f * float(x) / 65535.0f;
  const Tone* chosen = nullptr;
  float running = 0.0f;
  for (const Tone& t : m_tones) {
    running += t.percentage;
    if (running >= r) {
      chosen = &t;
      break;
    }
  }
  // Shares summed in floats may fall just short of 100.
  if (!chosen && !m_tones.empty() && r - running <= 0.001f) chosen = &m_tones.back();
  if (!chosen) zorFATAL("Couldn't play random sound node");
  const zorString name = chosen->name;
  Stop();
  Open(name);
  reSoundNode::Play();
}
