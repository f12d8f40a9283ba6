/*
 * Brings the audio device and the sound managers up and down, and holds the shared sound state:
 * device, microphones, tone libraries and enable flags. Startup has to come first, because calls
 * such as SetMono and LoadToneLibrary use the device without testing for it. The intro, front-end
 * and race phases each load a tone library, and their shutdown partners unload it. Managers owned
 * by code above this layer are reached through GetHooks. Frame brackets surround much of the sound
 * work, while a flush is always made with the bracket closed.
 */
#include "sound/SO_SoundSystem.h"

#include "foundation/ML_Transform.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"
#include "shell/SH_GameConfig.h"
#include "sound/RE_MusicManager.h"
#include "sound/RE_SoundNode.h"
#include "sound/RE_UISoundManager.h"
#include "sound/SO_MusicManager.h"
#include "sound/SO_PitSoundManager.h"
#include "sound/SO_RadioSoundManager.h"
#include "sound/SO_SoundHooks.h"
#include "sound/UQX_MicrophoneNode.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_ToneLibrary.h"
#include "sound/UQ_Voice3D.h"

soSoundSystem* soSoundSystem::s_instance = nullptr;
uqAudioDeviceBase* soSoundSystem::s_audioDevice = nullptr;
uqxMicrophoneNode* soSoundSystem::s_microphone[c_maxMicrophones] = {};
int soSoundSystem::s_numberOfMicrophones = 0;
uqToneLibrary* soSoundSystem::s_uiToneLibrary = nullptr;
uqToneLibrary* soSoundSystem::s_inGameToneLibrary = nullptr;
uqToneLibrary* soSoundSystem::s_trackToneLibrary = nullptr;
bool soSoundSystem::s_isMono = false;
bool soSoundSystem::s_soundEnabled = false;
bool soSoundSystem::s_musicEnabled = false;
soSoundHooks* soSoundSystem::s_hooks = nullptr;

namespace {
soSoundHooks s_defaultHooks;

// Opens an audio frame for the enclosing scope and closes it on the way out, early returns
// included. The braces around its uses therefore decide where the frame ends.
class FrameBracket {
 public:
  FrameBracket() { soSoundSystem::AudioDeviceBeginFrame(); }
  ~FrameBracket() { soSoundSystem::AudioDeviceEndFrame(); }
};
}  // namespace

// Returns a reference to the live active setting, not a copy, so later changes to it show through.
// The defaults are built on the first call.
const shGameConfigSetting& soSoundSystem::GetConfiguration() {
  static const shGameConfigSetting s_defaults;
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
}

// The object is stored, not owned: nothing here deletes it and Shutdown leaves it installed, so it
// must outlive its use or be replaced with null.
void soSoundSystem::SetHooks(soSoundHooks* hooks) { s_hooks = hooks; }
soSoundHooks& soSoundSystem::GetHooks() { return s_hooks ? *s_hooks : s_defaultHooks; }

// --- Life ---------------------------------------------------------------------------------

void soSoundSystem::Startup(float frameRate) {
  // A second call changes nothing; the first frame rate stands until Shutdown has run.
  if (s_instance) return;
  s_instance = new soSoundSystem();
  uqSystem::CheckVersion(0x31110019, 6);
  uqSystem::StartupInternal();
  s_audioDevice = uqAudioDeviceManager::CreateDevice();
  if (!s_audioDevice) zorFATAL("Couldn't create Ulmaris sound device!\n");
  s_audioDevice->Startup();
  uqxUtility::SetFrameRate(frameRate);
  // The slots and the count must agree: s_numberOfMicrophones is the number of filled slots, which
  // CreateMicrophone and DestroyMicrophone keep in step.
  for (uqxMicrophoneNode*& m : s_microphone) m = nullptr;
  s_numberOfMicrophones = 0;
  g_uqFastSetToneHack = true;
  reSoundNode::LoadSoundMix("sounds/soundMix.txt");
  {
    // This bracket closes before the next step; the music and UI managers below each get a frame
    // of their own.
    FrameBracket frame;
    GetHooks().Startup(soSoundHooks::Manager_DigitalFx);
  }
  reSoundNode::s_iopDelay = 166666;
  {
    FrameBracket frame;
    reMusicManager::Startup();
    TraceMemory();
  }
  {
    FrameBracket frame;
    soMusicManager::Startup();
    TraceMemory();
  }
  // The environment, radio, car and pit managers are started with no frame opened here.
  GetHooks().Startup(soSoundHooks::Manager_Environment);
  TraceMemory();
  soRadioSoundManager::Startup();
  TraceMemory();
  utWaitUntilCDIsAvailableForEE();
  GetHooks().Startup(soSoundHooks::Manager_Car);
  TraceMemory();
  soPitSoundManager::Startup();
  TraceMemory();
  {
    FrameBracket frame;
    reUISoundManager::Startup();
    TraceMemory();
  }
}

void soSoundSystem::Shutdown() {
  if (!s_instance) return;
  // The managers go down in the exact reverse of the order in Startup, so a new one added there
  // needs its place mirrored here.
  reUISoundManager::Shutdown();
  soPitSoundManager::Shutdown();
  GetHooks().Shutdown(soSoundHooks::Manager_Car);
  soRadioSoundManager::Shutdown();
  GetHooks().Shutdown(soSoundHooks::Manager_Environment);
  soMusicManager::Shutdown();
  reMusicManager::Shutdown();
  GetHooks().Shutdown(soSoundHooks::Manager_DigitalFx);
  // What a phase left behind goes with the device.
  for (int i = 0; i < c_maxMicrophones; ++i) DestroyMicrophone(i);
  // The libraries are deleted through the device, so they must go before it does; with
  // s_audioDevice null, UnloadToneLibrary would merely clear the pointers.
  UnloadToneLibrary(&s_uiToneLibrary);
  UnloadToneLibrary(&s_inGameToneLibrary);
  UnloadToneLibrary(&s_trackToneLibrary);
  s_audioDevice->Shutdown();
  uqAudioDeviceManager::DeleteDevice(s_audioDevice);
  s_audioDevice = nullptr;
  uqSystem::Shutdown();
  delete s_instance;
  s_instance = nullptr;
  // The flags fall back to their initial values; after another Startup they stay false until a
  // setter or ApplyConfiguration runs.
  s_isMono = false;
  s_soundEnabled = false;
  s_musicEnabled = false;
}

// Copies the user's switches from the configuration into the running system. SetMono uses the
// device, so Startup must have run.
void soSoundSystem::ApplyConfiguration() {
  const shGameConfigSetting& c = GetConfiguration();
  SetSoundEnabled(c.m_enableSound);
  SetMusicEnabled(c.m_enableMusic);
  SetMono(c.m_monoSound);
}

void soSoundSystem::StartupIntro() {
  TraceMemory();
  // Microphone 0 has no parent and so sits at the origin. StartupUI creates the same slot, and
  // filling it twice is fatal, so ShutdownIntro has to run in between.
  CreateMicrophone(nullptr, 0);
  utWaitUntilCDIsAvailableForIOP();
  LoadUIToneLibrary("sounds/UI");
  utWaitUntilCDIsAvailableForEE();
  reUISoundManager::Startup();
  // Stays open to the end of the function, so the music set-up and ApplyConfiguration share one
  // frame.
  FrameBracket frame;
  reMusicManager::s_loudnessScaleFactor = reMusicManager::c_internalMusicLoudness;
  // The user's loudness does not change; it is set again after the scale factor has been given its
  // new value.
  reMusicManager::SetLoudness(reMusicManager::s_loudness);
  soMusicManager::Startup();
  ApplyConfiguration();
}

void soSoundSystem::ShutdownIntro() {
  TraceMemory();
  UnloadUIToneLibrary();
  DestroyMicrophone(0);
}

void soSoundSystem::StartupUI() {
  TraceMemory();
  CreateMicrophone(nullptr, 0);
  utWaitUntilCDIsAvailableForIOP();
  LoadUIToneLibrary("sounds/UI");
  utWaitUntilCDIsAvailableForEE();
  reUISoundManager::Startup();
}

void soSoundSystem::ShutdownUI() {
  TraceMemory();
  {
    // The inner scope ends the frame before the flush below. The sounds are stopped first and
    // flushed next, and the library they may be using is unloaded last.
    FrameBracket frame;
    if (reUISoundManager::s_instance) reUISoundManager::s_instance->StopAll();
  }
  AudioDeviceFlushState();
  UnloadUIToneLibrary();
  DestroyMicrophone(0);
}

void soSoundSystem::StartupInGame() {
  TraceMemory();
  const shGameConfigSetting& c = GetConfiguration();
  // Repeats the music and configuration steps of StartupIntro, which would otherwise have done
  // them.
  if (c.m_skipUI) {
    // The front end did not run, so nothing has set the music up yet.
    reMusicManager::Startup();
    reMusicManager::s_loudnessScaleFactor = reMusicManager::c_internalMusicLoudness;
    reMusicManager::SetLoudness(reMusicManager::s_loudness);
    ApplyConfiguration();
  }
  utWaitUntilCDIsAvailableForIOP();
  LoadGameToneLibrary("sounds/InGame");
  utWaitUntilCDIsAvailableForEE();
  // Reverb needs both switches: with sound off it stays off even if the reverb setting is on.
  GetHooks().SetDigitalFxEnabled(c.m_enableReverb && c.m_enableSound);
}

void soSoundSystem::ShutdownInGame() {
  TraceMemory();
  {
    FrameBracket frame;
    if (reUISoundManager::s_instance) reUISoundManager::s_instance->StopAll();
    UnloadGameToneLibrary();
  }
  AudioDeviceFlushState();
}

// --- Frames ---------------------------------------------------------------------------------

// Without a device (tools timing the managers alone) there is no frame to bracket.
void soSoundSystem::AudioDeviceBeginFrame() {
  if (s_audioDevice) s_audioDevice->BeginFrame();
}
void soSoundSystem::AudioDeviceEndFrame() {
  if (s_audioDevice) s_audioDevice->EndFrame();
}
// Music fading is the one thing advanced by time here.
void soSoundSystem::Update(float frameTime) { reMusicManager::UpdateFading(frameTime); }

void soSoundSystem::AudioDeviceFlushState() {
  // With sound disabled this does nothing; callers that need the flush regardless use the forced
  // version.
  if (s_soundEnabled) AudioDeviceForceFlushState();
}

// Flushes between frames: an open frame is ended first and a new one begun afterwards, so the
// caller finds the bracket as it left it. Called outside a frame, it opens none. The device must
// exist.
void soSoundSystem::AudioDeviceForceFlushState() {
  const bool inFrame = s_audioDevice->IsInFrame();
  if (inFrame) s_audioDevice->EndFrame();
  s_audioDevice->FlushState();
  if (inFrame) s_audioDevice->BeginFrame();
}

// --- Settings -------------------------------------------------------------------------------

void soSoundSystem::SetSoundEffectsLoudness(float l) {
  // The scale must be stored before the rescale pass, which has the managers work out their
  // loudness again.
  reSoundNode::s_soundEffectsUserVolumeScale = l;
  RescaleAll();
}
float soSoundSystem::GetSoundEffectsLoudness() { return reSoundNode::s_soundEffectsUserVolumeScale; }
void soSoundSystem::SetMusicLoudness(float l) { reMusicManager::SetLoudness(l); }
float soSoundSystem::GetMusicLoudness() { return reMusicManager::s_loudness; }
void soSoundSystem::SetPitRadioLoudness(float l) { reSoundNode::s_pitRadioUserVolumeScale = l; }

void soSoundSystem::SetMono(bool mono) {
  s_isMono = mono;
  s_audioDevice->SetMono(mono);
}

// The switch is kept twice: the copy here gates AudioDeviceFlushState and the other belongs to the
// sound nodes. Set it through this method so the two agree.
void soSoundSystem::SetSoundEnabled(bool on) {
  s_soundEnabled = on;
  reSoundNode::s_soundEnabled = on;
}

void soSoundSystem::SetMusicEnabled(bool on) {
  reMusicManager::SetEnabled(on);
  s_musicEnabled = on;
}

// --- Bulk -------------------------------------------------------------------------------------

void soSoundSystem::RescaleAll() {
  // The default hooks turn the car and environment calls into no-ops. The pit and UI managers are
  // tested because their instances may not exist, while the radio manager is called through static
  // methods. MuteAll and RestoreAll follow the same pattern, so a new manager belongs in each.
  soSoundHooks& h = GetHooks();
  h.Rescale(soSoundHooks::Manager_Car);
  soRadioSoundManager::RescaleAll();
  h.Rescale(soSoundHooks::Manager_Environment);
  if (soPitSoundManager::s_instance) soPitSoundManager::s_instance->RescaleAll();
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->RescaleAll();
}

void soSoundSystem::MuteAll() {
  soSoundHooks& h = GetHooks();
  h.Mute(soSoundHooks::Manager_Car);
  soRadioSoundManager::MuteAll();
  h.Mute(soSoundHooks::Manager_Environment);
  if (soPitSoundManager::s_instance) soPitSoundManager::s_instance->MuteAll();
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->MuteAll();
}

void soSoundSystem::RestoreAll() {
  soSoundHooks& h = GetHooks();
  h.Restore(soSoundHooks::Manager_Car);
  soRadioSoundManager::RestoreAll();
  h.Restore(soSoundHooks::Manager_Environment);
  if (soPitSoundManager::s_instance) soPitSoundManager::s_instance->RestoreAll();
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->RestoreAll();
}

// Stops the car, radio, environment and pit managers, then flushes and silences the device's
// voices. The UI manager is not asked to stop. SilenceVoices runs even when sound is disabled and
// the flush is skipped.
void soSoundSystem::StopAllSounds() {
  soSoundHooks& h = GetHooks();
  h.Stop(soSoundHooks::Manager_Car);
  soRadioSoundManager::StopAll();
  h.Stop(soSoundHooks::Manager_Environment);
  if (soPitSoundManager::s_instance) soPitSoundManager::s_instance->StopAll();
  AudioDeviceFlushState();
  s_audioDevice->SilenceVoices();
}

void soSoundSystem::StopAllMusic() { reMusicManager::Stop(); }

// --- Tone libraries ---------------------------------------------------------------------------

uqToneLibrary* soSoundSystem::LoadToneLibrary(const zorString& name) {
  TraceMemory();
  uqToneLibrary* library = s_audioDevice->CreateToneLibrary(0);
  library->Load(name + ".tlb");
  TraceMemory();
  return library;
}

// Takes the address of the slot so that it can null it. An empty slot is harmless, which lets
// Shutdown call this for libraries that a phase has already unloaded.
void soSoundSystem::UnloadToneLibrary(uqToneLibrary** library) {
  if (s_audioDevice && *library) s_audioDevice->DeleteToneLibrary(*library);
  *library = nullptr;
  TraceMemory();
}

// The three loaders overwrite their slot without looking at it, so the matching unload must come
// first when a library is already there.
void soSoundSystem::LoadUIToneLibrary(const zorString& name) { s_uiToneLibrary = LoadToneLibrary(name); }
void soSoundSystem::LoadGameToneLibrary(const zorString& name) { s_inGameToneLibrary = LoadToneLibrary(name); }
void soSoundSystem::LoadTrackToneLibrary(const zorString& name) { s_trackToneLibrary = LoadToneLibrary(name); }
void soSoundSystem::UnloadUIToneLibrary() { UnloadToneLibrary(&s_uiToneLibrary); }
void soSoundSystem::UnloadGameToneLibrary() { UnloadToneLibrary(&s_inGameToneLibrary); }
void soSoundSystem::UnloadTrackToneLibrary() { UnloadToneLibrary(&s_trackToneLibrary); }

// --- Microphones ------------------------------------------------------------------------------

void soSoundSystem::CheckMicrophoneIndex(int index, const char* operation) {
  // Index 4, for example, ends in a fatal error that names the calling operation and the range
  // 0-3.
  if (index < 0 || index >= c_maxMicrophones)
    zorFATAL("soSoundSystem::%s -- microphone %d is not a listener slot (0-%d)", operation, index,
             c_maxMicrophones - 1);
}

void soSoundSystem::CreateMicrophone(qlSceneNode* parent, int index) {
  CheckMicrophoneIndex(index, "CreateMicrophone");
  if (s_microphone[index]) zorFATAL("soSoundSystem::CreateMicrophone -- microphone %d exists already", index);
  TraceMemory();
  uqxMicrophoneNode* node = new uqxMicrophoneNode();
  s_microphone[index] = node;
  if (parent) node->SetParent(parent, 0x7FFFFFFF);
  // A microphone with a parent sits one unit back along the parent's x axis; without one, the
  // block below moves it to the origin with no rotation.
  node->SetPosition(mlVector3D(-1.0f, 0.0f, 0.0f));
  node->SetName("Microphone");
  ++s_numberOfMicrophones;
  if (!parent) {
    node->SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
    node->SetOrientation(mlQuaternionIdentity);
  }
  TraceMemory();
}

void soSoundSystem::DestroyMicrophone(int index) {
  CheckMicrophoneIndex(index, "DestroyMicrophone");
  uqxMicrophoneNode* node = s_microphone[index];
  if (!node) return;
  TraceMemory();
  // Detached from its parent before deletion, so the scene tree does not keep a pointer to it.
  node->SetParent(nullptr, 0);
  delete node;
  s_microphone[index] = nullptr;
  --s_numberOfMicrophones;
  TraceMemory();
}

uqxMicrophoneNode* soSoundSystem::GetMicrophone(int index) {
  CheckMicrophoneIndex(index, "GetMicrophone");
  return s_microphone[index];
}

// An empty slot reads as the origin, and GetMicrophoneOrientation gives the identity, so callers
// need no null test of their own.
mlVector3D soSoundSystem::GetMicrophonePosition(int index) {
  const uqxMicrophoneNode* node = GetMicrophone(index);
  return node ? node->GetGlobalPosition() : mlVector3D(0.0f, 0.0f, 0.0f);
}

mlQuaternion soSoundSystem::GetMicrophoneOrientation(int index) {
  const uqxMicrophoneNode* node = GetMicrophone(index);
  if (!node) return mlQuaternionIdentity;
  // Takes the parent's rotation when there is one, otherwise the microphone's own. It is the
  // rotation relative to that node's own parent, not one combined up the whole tree, unlike the
  // global position above.
  const qlSceneNode* from = node->GetParent() ? node->GetParent() : node;
  const mlTransform* t = from->GetLocalToParentTransformPointer();
  return t ? t->GetRotation() : mlQuaternionIdentity;
}

void soSoundSystem::SetMicrophoneParent(qlSceneNode* parent, int index) {
  uqxMicrophoneNode* node = GetMicrophone(index);
  if (!node) return;
  if (parent) {
    // The local position is not touched on this path, so the microphone keeps the offset it had;
    // detaching resets both position and orientation.
    node->SetParent(parent, 0x7FFFFFFF);
  } else {
    node->SetParent(nullptr, 0);
    node->SetPosition(mlVector3D(0.0f, 0.0f, 0.0f));
    node->SetOrientation(mlQuaternionIdentity);
  }
  node->SetTeleported();
}

void soSoundSystem::TraceMemory() {
  // Without a device there is nothing to query, so this may be called before Startup has created
  // one.
  if (!s_audioDevice) return;
  int a, b, c;
  s_audioDevice->QueryIopMemory(a, b, c);
  s_audioDevice->QuerySpuMemory(a, b, c);
}
