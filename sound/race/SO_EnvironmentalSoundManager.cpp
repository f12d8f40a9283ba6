/*
 * Plays the sounds of the track rather than its cars: crowd and ambient zones placed around it,
 * rain, thunder, a helicopter, pit signals and a crowd gasp. LoadSoundPlacements reads the zones
 * and the pit siren's place, InitialiseRace builds the single nodes, and Update drives both until
 * UninitialiseRace deletes them. SetCrowdLevel sets targets and a time; Update moves the current
 * loudness towards them and passes it to the crowd zones it serves. The calls that start a single
 * sound do nothing while its node does not exist.
 */
#include "sound/race/SO_EnvironmentalSoundManager.h"

#include <algorithm>
#include <string>

#include "environment/GX_WorldEnvironment.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_Debug.h"
#include "sound/RE_SoundNode.h"
#include "sound/SO_SoundSystem.h"
#include "sound/SO_SoundZones.h"
#include "sound/UQ_AudioDevice.h"
#include "shell/SH_GameConfig.h"
#include "view/TS_DebugText.h"

// A null hook has a fallback in Update: the listener is the origin, there is one view, the rain
// comes from the world environment, and the helicopter is attached to nothing.
bool (*soEnvironmentSoundHooks::s_getListenerPosition)(mlVector3D*) = nullptr;
bool (*soEnvironmentSoundHooks::s_twoViewsActive)() = nullptr;
void (*soEnvironmentSoundHooks::s_attachHelicopterSound)(reSoundNode*) = nullptr;
float (*soEnvironmentSoundHooks::s_getRainIntensity)() = nullptr;

void soEnvironmentSoundHooks::Reset() {
  s_getListenerPosition = nullptr;
  s_twoViewsActive = nullptr;
  s_attachHelicopterSound = nullptr;
  s_getRainIntensity = nullptr;
}

soEnvironmentalSoundManager* soEnvironmentalSoundManager::s_instance = nullptr;

namespace {

// An audio-device frame around work that queues sound-library items,
// unless one is open already.
class EsmFrame {
 public:
  // Remembers whether it opened the frame itself, so that a nested use, or one inside a caller's
  // frame, leaves the closing to the outer one. Without a device it does nothing.
  EsmFrame() : m_device(uqAudioDeviceBase::s_instance) {
    m_opened = m_device && !m_device->IsInFrame();
    if (m_opened) m_device->BeginFrame();
  }
  ~EsmFrame() {
    if (m_opened) m_device->EndFrame();
  }

 private:
  uqAudioDeviceBase* m_device;
  bool m_opened;
};

// Serves reading and writing alike: the serialiser's direction decides whether v is filled or
// written out.
void EsmVector(bqSerialiser& s, const char* label, mlVector3D& v) {
  s.TextLabel(label);
  s.Serialise(v.x);
  s.Serialise(v.y);
  s.Serialise(v.z);
  s.TextNewLine();
}

// The caller owns the node. A null tone gives a node with nothing opened, as for the pit node,
// whose tone is chosen when it is played.
reSoundNode* EsmNode(const char* tone, bool doppler) {
  reSoundNode* n = new reSoundNode(reSoundNode::ManagerType_Environment);
  if (tone) {
    n->Open(tone);
    n->SetName(tone);
  }
  n->SetDopplerState(doppler);
  return n;
}

// Squared and without height, enough for comparing: (3, 4, 50) against the origin gives 25.
float EsmHorizontalDistance2(const mlVector3D& a, const mlVector3D& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The stable insertion sort of the zones by their keys, nearest first.
void EsmRank(std::vector<soCrowdSound*>& zones) {
  // Ranks by microphone 0 alone, which is why Update does not cut the list short when two views
  // are active.
  const mlVector3D mic = soSoundSystem::GetMicrophonePosition(0);
  for (soCrowdSound* z : zones) z->m_distanceKey = EsmHorizontalDistance2(z->GetReferencePosition(), mic);
  for (size_t i = 1; i < zones.size(); ++i) {
    soCrowdSound* z = zones[i];
    size_t j = i;
    // Moves farther zones up one place until the right gap is found. Keys 25, 9, 16 become 9, 25,
    // 16 and then 9, 16, 25.
    for (; j > 0 && zones[j - 1]->m_distanceKey > z->m_distanceKey; --j) zones[j] = zones[j - 1];
    zones[j] = z;
  }
}

float EsmBlend(float current, float target, float dt, float left) {
  // The last step lands on the target: a step longer than the time left
  // would otherwise overshoot it.
  const float f = dt >= left ? 1.0f : dt / left;
  // Taking dt out of the time left at each step makes the change linear. From 0 to 0.4 with 2 s
  // left, a step of 0.5 s gives 0.1; the next, with 1.5 s left, covers a third of the remaining
  // 0.3 and gives 0.2. The result is held between 0 and 1.
  return std::min(1.0f, std::max(0.0f, current + f * (target - current)));
}

}  // namespace

void soEnvironmentalSoundManager::Startup() {
  if (!s_instance) s_instance = new soEnvironmentalSoundManager();
}

void soEnvironmentalSoundManager::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

soEnvironmentalSoundManager::soEnvironmentalSoundManager()
    : m_gasp(nullptr),
      m_rain(nullptr),
      m_thunder(nullptr),
      m_helicopter(nullptr),
      m_pit(nullptr),
      m_pitSirenMinDistance(0.0f),
      m_passiveTarget(0.0f),
      m_passiveCurrent(0.0f),
      m_aggressiveTarget(0.0f),
      m_aggressiveCurrent(0.0f),
      m_blendTime(0.0f) {
  m_crowd.reserve(c_maxZones);
  m_ambient.reserve(c_maxZones);
}

soEnvironmentalSoundManager::~soEnvironmentalSoundManager() {
  DeleteZones();
  // Goes through the addresses of the members, so that the members themselves become null and not
  // copies of them.
  for (reSoundNode** n : {&m_gasp, &m_rain, &m_thunder, &m_helicopter, &m_pit}) {
    delete *n;
    *n = nullptr;
  }
}

// The manager owns the zones through plain pointers, so they are deleted before the lists are
// cleared.
void soEnvironmentalSoundManager::DeleteZones() {
  for (soCrowdSound* z : m_crowd) delete z;
  for (soEnvironmentSound* z : m_ambient) delete z;
  m_crowd.clear();
  m_ambient.clear();
}

// Leaves out null nodes, so the bulk calls need no tests and find an empty list between races.
std::vector<reSoundNode*> soEnvironmentalSoundManager::FixedNodes() const {
  std::vector<reSoundNode*> nodes;
  for (reSoundNode* n : {m_rain, m_thunder, m_helicopter, m_pit, m_gasp})
    if (n) nodes.push_back(n);
  return nodes;
}

bool soEnvironmentalSoundManager::LoadSoundPlacements(const zorString& path) {
  // A second load replaces the zones rather than losing them.
  DeleteZones();
  bqSetFileSources(0);
  const std::string name(path.c_str());
  const size_t dot = name.rfind('.');
  // The text after the last dot, compared with case: "track.v2.bin" gives "bin", while "BIN"
  // matches neither format. The old zones are gone by now, so a load that returns false leaves
  // none.
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (extension == "bin") {
    bqBinaryFileInputStream stream(path);
    if (!stream.Good()) return false;
    bqSerialiser s(stream);
    if (!s.Good()) return false;
    Serialise(s);
    return true;
  }
  if (extension == "txt") {
    bqTextFileInputStream stream(path);
    if (!stream.Good()) return false;
    bqSerialiser s(stream);
    if (!s.Good()) return false;
    Serialise(s);
    return true;
  }
  return false;
}

// One routine for both directions. When writing, the counts start as the list sizes and are
// written; when reading, they are overwritten from the file. Reading appends to the lists, so they
// must be empty beforehand, as LoadSoundPlacements sees to.
void soEnvironmentalSoundManager::Serialise(bqSerialiser& s) {
  EsmFrame frame;
  const zorString fileName = s.FileName();
  int crowd = int(m_crowd.size()), ambient = int(m_ambient.size());
  s.BeginBlock("SoundPlacements");
  s.BeginBlock("PitSiren");
  EsmVector(s, "Position", m_pitSirenPosition);
  s.TextLabel("MinDistance");
  s.Serialise(m_pitSirenMinDistance);
  s.TextNewLine();
  s.EndBlock();
  s.TextLabel("CrowdPlacements");
  s.Serialise(crowd);
  s.TextNewLine();
  s.TextLabel("EnvironmentPlacements");
  s.Serialise(ambient);
  s.TextNewLine();
  if (s.IsInput()) {
    // The head is checked before the counts are used, since they drive the loops below.
    if (!s.Good()) zorFATAL("%s: the sound placements' head cannot be read", fileName.c_str());
    if (crowd < 0 || crowd > c_maxZones || ambient < 0 || ambient > c_maxZones)
      zorFATAL("%s: %d crowd and %d environment placements (0-%d each)", fileName.c_str(), crowd, ambient,
               c_maxZones);
  }
  s.BeginBlock("CrowdPlacements");
  for (int i = 0; i < crowd; ++i) {
    if (!s.IsInput()) {
      m_crowd[size_t(i)]->Serialise(s);
      continue;
    }
    // A zone joins the list only once it has been read whole; one that fails is deleted and the
    // load ends fatally.
    soCrowdSound* z = new soCrowdSound();
    if (!z->Serialise(s)) {
      delete z;
      zorFATAL("%s: crowd placement %d of %d cannot be read", fileName.c_str(), i, crowd);
    }
    m_crowd.push_back(z);
  }
  s.EndBlock();
  s.BeginBlock("EnvironmentPlacements");
  for (int i = 0; i < ambient; ++i) {
    if (!s.IsInput()) {
      m_ambient[size_t(i)]->Serialise(s);
      continue;
    }
    soEnvironmentSound* z = new soEnvironmentSound();
    if (!z->Serialise(s)) {
      delete z;
      zorFATAL("%s: environment placement %d of %d cannot be read", fileName.c_str(), i, ambient);
    }
    m_ambient.push_back(z);
  }
  s.EndBlock();
  s.EndBlock();
}

// Builds the single nodes anew. The pit node takes its distance and position from the placements,
// so these have to be loaded first.
void soEnvironmentalSoundManager::InitialiseRace() {
  EsmFrame frame;
  for (reSoundNode** n : {&m_gasp, &m_rain, &m_thunder, &m_helicopter, &m_pit}) {
    delete *n;
    *n = nullptr;
  }
  m_rain = EsmNode("env_Rain_loop", false);
  m_thunder = EsmNode("env_Thunder", false);
  m_helicopter = EsmNode("env_Helicopter_loop", true);
  m_helicopter->SetMinimumDistance(12.0f);
  m_helicopter->SetLoudnessScaled(0.8f);
  if (soEnvironmentSoundHooks::s_attachHelicopterSound) soEnvironmentSoundHooks::s_attachHelicopterSound(m_helicopter);
  m_gasp = EsmNode("env_CrowdOoh1", false);
  m_gasp->SetMinimumDistance(100.0f);
  m_pit = EsmNode(nullptr, false);
  m_pit->SetMinimumDistance(m_pitSirenMinDistance);
  m_pit->SetPosition(m_pitSirenPosition);
  RescaleAll();
  // Zeroed before SetCrowdLevel, which would otherwise have its targets wiped. The passive level
  // then rises from 0 to 0.4 over two seconds.
  m_passiveTarget = m_passiveCurrent = m_aggressiveTarget = m_aggressiveCurrent = 0.0f;
  m_blendTime = 0.0f;
  SetCrowdLevel(1, 2.0f);
}

void soEnvironmentalSoundManager::UninitialiseRace() {
  StopAmbientSounds();
  // What is queued for the voices (their stops, a tone just opened) goes
  // before them: the module refuses items for a voice it no longer has.
  if (soSoundSystem::GetAudioDevice()) soSoundSystem::AudioDeviceForceFlushState();
  DeleteZones();
  // Cleared, not left dangling: Update, StopAll, MuteAll and the facade's
  // bulk calls still reach the manager between sessions.
  if (soEnvironmentSoundHooks::s_attachHelicopterSound && m_helicopter)
    soEnvironmentSoundHooks::s_attachHelicopterSound(nullptr);
  for (reSoundNode** n : {&m_gasp, &m_rain, &m_thunder, &m_helicopter, &m_pit}) {
    delete *n;
    *n = nullptr;
  }
  // Unloaded last, once the zones and nodes of this manager that may use its tones are gone.
  soSoundSystem::UnloadTrackToneLibrary();
}

void soEnvironmentalSoundManager::Update(float dt) {
  for (soEnvironmentSound* z : m_ambient) z->Play();
  EsmRank(m_crowd);
  mlVector3D listener(0.0f, 0.0f, 0.0f);
  if (soEnvironmentSoundHooks::s_getListenerPosition && !soEnvironmentSoundHooks::s_getListenerPosition(&listener))
    listener = mlVector3D(0.0f, 0.0f, 0.0f);
  if (m_rain) {
    // The hook takes precedence over the world environment; with neither there is no rain.
    float r = 0.0f;
    if (soEnvironmentSoundHooks::s_getRainIntensity)
      r = soEnvironmentSoundHooks::s_getRainIntensity();
    else if (gxWorldEnvironment::s_instance)
      r = gxWorldEnvironment::s_instance->GetRainIntensity();
    if (r > 0.0f) {
      m_rain->SetPosition(listener);
      m_rain->SetLoudnessScaled(r);
      // Asked for each frame while it rains, so it must not restart a loop that is already
      // running.
      m_rain->Play(reSoundNode::PlayMode_IfStopped);
    } else {
      m_rain->Stop();
    }
  }
  // These sounds have no place of their own while playing: they are carried along with the
  // listener.
  for (reSoundNode* n : {m_thunder, m_pit}) {
    if (!n) continue;
    if (n->IsPlaying())
      n->SetPosition(listener);
    else
      n->Stop();
  }
  // Once the time has run out the levels stay put until SetCrowdLevel gives a new time.
  if (m_blendTime > 0.0f) {
    m_passiveCurrent = EsmBlend(m_passiveCurrent, m_passiveTarget, dt, m_blendTime);
    m_aggressiveCurrent = EsmBlend(m_aggressiveCurrent, m_aggressiveTarget, dt, m_blendTime);
    m_blendTime -= dt;
  }
  const bool twoViews = soEnvironmentSoundHooks::s_twoViewsActive && soEnvironmentSoundHooks::s_twoViewsActive();
  // With one view the nearest zones are served and the rest stopped; the ranking above has put
  // them in order.
  const size_t n = twoViews ? m_crowd.size() : std::min(m_crowd.size(), size_t(c_nearestCrowdZones));
  for (size_t i = 0; i < m_crowd.size(); ++i) {
    soCrowdSound* z = m_crowd[i];
    if (i >= n) {
      z->Stop();
      continue;
    }
    z->SetPassiveCrowdLoudness(m_passiveCurrent);
    // Zones are played while the aggressive level is above zero. At level 1, whose aggressive
    // target is 0, they are stopped once the blend has brought it down.
    if (m_aggressiveCurrent <= 0.0f) {
      z->Stop();
    } else {
      z->SetAggressiveCrowdLoudness(m_aggressiveCurrent);
      z->Play();
    }
  }
  if (m_gasp && !m_gasp->IsPlaying()) m_gasp->Stop();
  if (soSoundSystem::GetConfiguration().m_enableCrowdExcitementLevelRender && tsDebugText::s_instance) {
    tsDebugText::s_instance->Print(5, 22, "Passive Level:    %f", double(m_passiveCurrent));
    tsDebugText::s_instance->Print(5, 23, "Aggressive Level: %f", double(m_aggressiveCurrent));
  }
}

void soEnvironmentalSoundManager::SetCrowdLevel(CrowdExcitementLevel level, float time) {
  // Passive and aggressive loudness for each level: level 3 aims for 0.4 and 0.8. A level outside
  // 0 to 4 keeps the old targets but still restarts the time.
  static const float c_levels[5][2] = {{0.0f, 0.0f}, {0.4f, 0.0f}, {0.4f, 0.3f}, {0.4f, 0.8f}, {0.6f, 1.0f}};
  if (level >= 0 && level <= 4) {
    m_passiveTarget = c_levels[level][0];
    m_aggressiveTarget = c_levels[level][1];
  }
  // Must be above zero for the levels to move, as Update skips the blend otherwise. A call during
  // a blend continues from the current levels, so there is no jump.
  m_blendTime = time;
}

void soEnvironmentalSoundManager::PlayCrowdSound_Ooh() {
  // A gasp in progress is left to finish, so several crashes close together give one gasp. Without
  // crowd zones there is nowhere to place it.
  if (!m_gasp || m_gasp->IsPlaying() || m_crowd.empty()) return;
  // Ranked again because the call can come from the car sounds at another point of the frame, when
  // the order may be a frame old.
  EsmRank(m_crowd);
  m_gasp->SetPosition(m_crowd.front()->GetPosition());
  // The result is not kept, as the next line relies on the constructor having set s_instance.
  if (!mlRandom::s_instance) new mlRandom();
  const char* tone = mlRandom::s_instance->GetRandomIndex(100) < 50 ? "env_CrowdOoh1" : "env_CrowdOoh2";
  m_gasp->Open(tone);
  m_gasp->SetName(tone);
  m_gasp->Play(reSoundNode::PlayMode_Restart);
}

void soEnvironmentalSoundManager::PlayThunder() {
  if (m_thunder) m_thunder->Play(reSoundNode::PlayMode_Restart);
}

// Shares its node with PlayEnterPitAlarm, so whichever signal comes later replaces the other. The
// tone is opened anew each time for the same reason.
void soEnvironmentalSoundManager::PlayPitKlaxon() {
  if (!m_pit) return;
  m_pit->Open("pit_StartKlaxon1");
  m_pit->SetName("pit_StartKlaxon1");
  m_pit->Play(reSoundNode::PlayMode_Restart);
}

void soEnvironmentalSoundManager::PlayEnterPitAlarm() {
  if (!m_pit) return;
  m_pit->Open("pit_Ring");
  m_pit->SetName("pit_Ring");
  m_pit->Play(reSoundNode::PlayMode_Restart);
}

// Covers the zones and the two looping nodes; thunder, pit signal and gasp are left to StopAll.
void soEnvironmentalSoundManager::StopAmbientSounds() {
  for (soCrowdSound* z : m_crowd) z->Stop();
  for (soEnvironmentSound* z : m_ambient) z->Stop();
  if (m_rain) m_rain->Stop();
  if (m_helicopter) m_helicopter->Stop();
}

void soEnvironmentalSoundManager::StopAll() {
  for (soCrowdSound* z : m_crowd) z->Stop();
  for (soEnvironmentSound* z : m_ambient) z->Stop();
  for (reSoundNode* n : FixedNodes()) n->Stop();
}

void soEnvironmentalSoundManager::MuteAll() {
  for (soCrowdSound* z : m_crowd) z->Mute();
  for (soEnvironmentSound* z : m_ambient) z->Mute();
  for (reSoundNode* n : FixedNodes()) n->Mute();
}

void soEnvironmentalSoundManager::RestoreAll() {
  for (soCrowdSound* z : m_crowd) z->Restore();
  for (soEnvironmentSound* z : m_ambient) z->Restore();
  for (reSoundNode* n : FixedNodes()) n->Restore();
}

// InitialiseRace calls this after creating its nodes, so that they are included.
void soEnvironmentalSoundManager::RescaleAll() {
  for (soCrowdSound* z : m_crowd) z->RescaleLoudness();
  for (soEnvironmentSound* z : m_ambient) z->RescaleLoudness();
  for (reSoundNode* n : FixedNodes()) n->RescaleLoudness();
}
