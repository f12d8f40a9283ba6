#pragma once
// The game's one entry to sound: it starts and stops the sound library and
// the game's sound managers, switches the set-up between the intro, the front
// end and the race, owns the tone libraries and the four listener
// microphones, keeps the user loudness settings and the mono switch, and
// gives the frame loops their audio frame bracket. All static; the instance
// only marks that Startup has run.
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class qlSceneNode;
class shGameConfigSetting;
class soSoundHooks;
class uqAudioDeviceBase;
class uqToneLibrary;
class uqxMicrophoneNode;

class soSoundSystem {
 public:
  static constexpr int c_maxMicrophones = 4;

  // Life and phases, in the order the shell calls them.
  static void Startup(float frameRate);
  static void Shutdown();
  static void StartupIntro();
  static void ShutdownIntro();
  static void StartupUI();
  static void ShutdownUI();
  static void StartupInGame();
  static void ShutdownInGame();

  // Per frame.
  static void AudioDeviceBeginFrame();
  static void AudioDeviceEndFrame();
  static void Update(float frameTime);
  static void AudioDeviceFlushState();
  // The same flush whether sound is on or not: what must reach the module
  // before a waiting call (a stream's open before its synchronisation).
  static void AudioDeviceForceFlushState();

  // Settings.
  static void SetSoundEffectsLoudness(float l);
  static float GetSoundEffectsLoudness();
  static void SetMusicLoudness(float l);
  static float GetMusicLoudness();
  static void SetPitRadioLoudness(float l);
  static void SetMono(bool mono);
  static bool IsMono() { return s_isMono; }
  static void SetSoundEnabled(bool on);
  static bool IsSoundEnabled() { return s_soundEnabled; }
  static void SetMusicEnabled(bool on);
  static bool IsMusicEnabled() { return s_musicEnabled; }

  // Bulk operations over every manager there is.
  static void MuteAll();
  static void RestoreAll();
  static void RescaleAll();
  static void StopAllSounds();
  static void StopAllMusic();

  // Tone libraries: the name without ".tlb".
  static void LoadUIToneLibrary(const zorString& name);
  static void LoadGameToneLibrary(const zorString& name);
  static void LoadTrackToneLibrary(const zorString& name);
  static void UnloadUIToneLibrary();
  static void UnloadGameToneLibrary();
  static void UnloadTrackToneLibrary();
  static uqToneLibrary* GetUIToneLibrary() { return s_uiToneLibrary; }
  static uqToneLibrary* GetGameToneLibrary() { return s_inGameToneLibrary; }
  static uqToneLibrary* GetTrackToneLibrary() { return s_trackToneLibrary; }

  // Microphones, by listener number 0-3. Another index, or a create into a
  // filled slot, is a fatal error; destroying an empty slot does nothing.
  static void CreateMicrophone(qlSceneNode* parent, int index);
  static void DestroyMicrophone(int index);
  static uqxMicrophoneNode* GetMicrophone(int index);
  static int GetNumberOfMicrophones() { return s_numberOfMicrophones; }
  static mlVector3D GetMicrophonePosition(int index);
  static mlQuaternion GetMicrophoneOrientation(int index);
  static void SetMicrophoneParent(qlSceneNode* parent, int index);

  static uqAudioDeviceBase* GetAudioDevice() { return s_audioDevice; }
  static bool IsStarted() { return s_instance != nullptr; }
  static void TraceMemory();

  // The configuration the sound reads: the active setting, or the built-in
  // defaults before there is a configuration.
  static const shGameConfigSetting& GetConfiguration();

  // The game code above the facade (see SO_SoundHooks.h); null: the defaults.
  static void SetHooks(soSoundHooks* hooks);
  static soSoundHooks& GetHooks();

 private:
  static void CheckMicrophoneIndex(int index, const char* operation);
  static uqToneLibrary* LoadToneLibrary(const zorString& name);
  static void UnloadToneLibrary(uqToneLibrary** library);
  static void ApplyConfiguration();

  static soSoundSystem* s_instance;
  static uqAudioDeviceBase* s_audioDevice;
  static uqxMicrophoneNode* s_microphone[c_maxMicrophones];
  static int s_numberOfMicrophones;
  static uqToneLibrary* s_uiToneLibrary;
  static uqToneLibrary* s_inGameToneLibrary;
  static uqToneLibrary* s_trackToneLibrary;
  static bool s_isMono;
  static bool s_soundEnabled;
  static bool s_musicEnabled;
  static soSoundHooks* s_hooks;
};
