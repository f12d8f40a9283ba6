// z8tool sound-script: the game's sound system driven one call a line, over
// the disc and configuration as the game starts them, with what reached the
// sound module printed after each line. The script language is described in
// docs/sound-script.md.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/scene/QL_SceneNode.h"
#include "platform/ee/ee_kernel.h"
#include "platform/host/pf_options.h"
#include "platform/mem/pf_arena.h"
#include "platform/snd/snd.h"
#include "shell/SH_GameConfig.h"
#include "sound/RE_MusicManager.h"
#include "sound/RE_UISoundManager.h"
#include "sound/SO_MusicManager.h"
#include "sound/SO_RadioSoundManager.h"
#include "sound/SO_SoundHooks.h"
#include "sound/SO_SoundSystem.h"
#include "tools/z8tool/z8_sound_script.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The game code above the facade that is not there yet: each call is printed,
// and the radio hears a stand-in subject car.
class ScriptHooks : public soSoundHooks {
 public:
  // The manager's value indexes the array, so the three names must stand in the order of the
  // Manager values, counted from 0.
  static const char* Name(Manager m) {
    static const char* const names[] = {"digital effects", "environmental sounds", "car sounds"};
    return names[m];
  }
  void Startup(Manager m) override { std::printf("  hook: start %s\n", Name(m)); }
  void Shutdown(Manager m) override { std::printf("  hook: shut down %s\n", Name(m)); }
  void Rescale(Manager m) override { std::printf("  hook: rescale %s\n", Name(m)); }
  void Mute(Manager m) override { std::printf("  hook: mute %s\n", Name(m)); }
  void Restore(Manager m) override { std::printf("  hook: restore %s\n", Name(m)); }
  void Stop(Manager m) override { std::printf("  hook: stop %s\n", Name(m)); }
  void SetDigitalFxEnabled(bool on) override { std::printf("  hook: reverb %s\n", on ? "on" : "off"); }
  // Hands back what SetNextMusicTrack last stored, or 0 before any such call, so a track set by
  // one script line carries over to later ones.
  int GetNextMusicTrack() const override { return m_nextTrack; }
  void SetNextMusicTrack(int track) override {
    std::printf("  hook: next music track %d\n", track);
    m_nextTrack = track;
  }
  reCar* GetSubjectCar(int view) const override {
    // The pointer is this hook object under another type, since no reCar lies behind it. It serves
    // for a test against null or for identity, and must not be read through. Views other than 0
    // have no car.
    return view == 0 ? reinterpret_cast<reCar*>(const_cast<ScriptHooks*>(this)) : nullptr;
  }

 private:
  int m_nextTrack = 0;
};

// Takes a word only when strtof uses all of it: "0.5" passes, "0.5x" leaves end at the x and
// fails. An empty word is tested apart, because strtof stops at its terminator as if all had been
// read. The isfinite test refuses "nan", "inf" and numbers too large for a float. On failure *out
// keeps its value.
bool ParseScriptFloat(const std::string& text, float* out) {
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (text.empty() || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The bounds handed to hostParseInt keep the value well inside an int, so the narrowing from long
// loses nothing. On failure *out keeps its value.
bool ParseScriptInt(const std::string& text, int* out) {
  long v;
  if (!hostParseInt(text.c_str(), -1000000, 1000000, &v)) return false;
  *out = int(v);
  return true;
}

// Carries what must last from one script line to the next: the frame timing, how much of the
// module's log is already printed, and the listener node. What a line says is held in its
// z8SoundCall.
class Script {
 public:
  // frameTime is in seconds and fieldRate in fields a second; fieldsPerFrame is the whole number
  // of fields that a frame of the default length takes.
  Script(float frameTime, uint32_t fieldsPerFrame, float fieldRate)
      : m_frameTime(frameTime), m_fieldsPerFrame(fieldsPerFrame), m_fieldRate(fieldRate) {}

  // False (with a message) when the call is refused.
  bool Run(const z8SoundCall& call);
  void PrintModule();
  void PrintState() const;

  float FrameTime() const { return m_frameTime; }
  // EnterUI and EnterGame both get this node. It lives as long as the Script, which RunSoundScript
  // keeps until after the sound system is shut down.
  qlSceneNode* Listener() { return &m_listener; }

 private:
  // Returns false so that a check in Run can refuse and leave in one statement. The message goes
  // to stderr, apart from the transcript on stdout.
  bool Fail(const z8SoundCall& call, const char* why) {
    std::fprintf(stderr, "line %d: %s\n", call.line, why);
    return false;
  }
  void Frames(const z8SoundCall& call);
  void AdvanceFields(uint32_t fields);

  float m_frameTime;
  uint32_t m_fieldsPerFrame;
  float m_fieldRate;
  // Index of the first entry of the module's call log that has not been printed yet.
  size_t m_printed = 0;
  qlSceneNode m_listener;  // the interface sounds' listener, at the origin
};

// What a call's arguments are.
enum class ScriptArgs {
  // A new kind needs a case both in ScriptArgCount, which sets how many words it takes, and in
  // ScriptReadArgs, which reads them.
  None,
  Number,        // a finite number
  Integer,       // a whole number (switches: 0 or 1, anything else is on)
  Name,          // one word
  NameNumber,    // a word and a finite number
  NameCount,     // a word and a whole number above 0
  OptionalRate,  // nothing, or a frame rate above 0
  Listener,      // a microphone 0-3
};

// A call the language knows: its owner and name as in the code, its
// arguments, what is said when they do not fit (null: the owner's "unknown
// ... call or wrong arguments"; countToo: also when there are too few or too
// many), and what it does (null when done, else why it was refused).
struct ScriptCall {
  z8SoundOwner owner;
  // Need not be unique within an owner: PlaySound has two rows, told apart by how many arguments
  // they take.
  const char* name;
  ScriptArgs args;
  const char* wrong;
  bool countToo;
  // A plain function pointer, so the lambdas in the table can capture nothing and get all they
  // need from the two parameters. Script::Run calls it after its own checks have passed.
  const char* (*run)(Script& script, const z8SoundCall& call);
};

// The body of a call's run.
#define Z8_SOUND_DO(...) [](Script & script, const z8SoundCall& call) -> const char* { \
  (void)script;                                                                         \
  (void)call;                                                                           \
  __VA_ARGS__;                                                                          \
  return nullptr;                                                                       \
}
// Uses s_instance without a test of its own; Script::Run refuses calls of the Interface owner
// while it is null.
#define Z8_SOUND_UI(op) Z8_SOUND_DO(reUISoundManager::s_instance->op())
// Relies on Script::Run in the same way, which refuses calls of the Themes owner while there is no
// soMusicManager.
#define Z8_SOUND_THEME(op) Z8_SOUND_DO(soMusicManager::s_instance->op())

using O = z8SoundOwner;
using A = ScriptArgs;
// ScriptReadCall searches the rows in order and stores the index of the match, which Script::Run
// uses to find the row again. Rows sharing an owner and a name must differ in argument count,
// because the first row whose count fits decides the outcome, even when its arguments then fail to
// read.
const ScriptCall s_scriptCalls[] = {
    {O::Function, "utWaitUntilCDIsAvailableForIOP", A::None, "no arguments", true, Z8_SOUND_DO(utWaitUntilCDIsAvailableForIOP())},
    {O::Function, "utWaitUntilCDIsAvailableForEE", A::None, "no arguments", true, Z8_SOUND_DO(utWaitUntilCDIsAvailableForEE())},

    {O::Facade, "Startup", A::OptionalRate, "a frame rate above 0", false,
     Z8_SOUND_DO(soSoundSystem::Startup(call.hasNumber ? call.number : 1.0f / script.FrameTime()))},
    {O::Facade, "Shutdown", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::Shutdown())},
    {O::Facade, "StartupIntro", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::StartupIntro())},
    {O::Facade, "ShutdownIntro", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::ShutdownIntro())},
    {O::Facade, "StartupUI", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::StartupUI())},
    {O::Facade, "ShutdownUI", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::ShutdownUI())},
    {O::Facade, "StartupInGame", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::StartupInGame())},
    {O::Facade, "ShutdownInGame", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::ShutdownInGame())},
    {O::Facade, "AudioDeviceBeginFrame", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::AudioDeviceBeginFrame())},
    {O::Facade, "AudioDeviceEndFrame", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::AudioDeviceEndFrame())},
    {O::Facade, "AudioDeviceFlushState", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::AudioDeviceFlushState())},
    {O::Facade, "MuteAll", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::MuteAll())},
    {O::Facade, "RestoreAll", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::RestoreAll())},
    {O::Facade, "RescaleAll", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::RescaleAll())},
    {O::Facade, "StopAllSounds", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::StopAllSounds())},
    {O::Facade, "StopAllMusic", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::StopAllMusic())},
    {O::Facade, "UnloadTrackToneLibrary", A::None, "no arguments", true, Z8_SOUND_DO(soSoundSystem::UnloadTrackToneLibrary())},
    {O::Facade, "Update", A::Number, "one number", true, Z8_SOUND_DO(soSoundSystem::Update(call.number))},
    {O::Facade, "SetSoundEffectsLoudness", A::Number, "one number", true,
     Z8_SOUND_DO(soSoundSystem::SetSoundEffectsLoudness(call.number))},
    {O::Facade, "SetMusicLoudness", A::Number, "one number", true, Z8_SOUND_DO(soSoundSystem::SetMusicLoudness(call.number))},
    {O::Facade, "SetPitRadioLoudness", A::Number, "one number", true,
     Z8_SOUND_DO(soSoundSystem::SetPitRadioLoudness(call.number))},
    {O::Facade, "SetMono", A::Integer, "0 or 1", true, Z8_SOUND_DO(soSoundSystem::SetMono(call.integer != 0))},
    {O::Facade, "SetSoundEnabled", A::Integer, "0 or 1", true, Z8_SOUND_DO(soSoundSystem::SetSoundEnabled(call.integer != 0))},
    {O::Facade, "SetMusicEnabled", A::Integer, "0 or 1", true, Z8_SOUND_DO(soSoundSystem::SetMusicEnabled(call.integer != 0))},
    {O::Facade, "LoadTrackToneLibrary", A::Name, nullptr, false,
     Z8_SOUND_DO(soSoundSystem::LoadTrackToneLibrary(call.name.c_str()))},
    {O::Facade, "CreateMicrophone", A::Listener, "a listener 0-3", false,
     [](Script&, const z8SoundCall& call) -> const char* {
       // Written out in full because this call can refuse: the returned text becomes the line's
       // error, and the microphone already there is left as it is.
       if (soSoundSystem::GetMicrophone(call.integer)) return "that microphone exists";
       soSoundSystem::CreateMicrophone(nullptr, call.integer);
       return nullptr;
     }},
    {O::Facade, "DestroyMicrophone", A::Listener, "a listener 0-3", false,
     Z8_SOUND_DO(soSoundSystem::DestroyMicrophone(call.integer))},

    {O::Interface, "PlaySelectSound", A::None, "no arguments", true, Z8_SOUND_UI(PlaySelectSound)},
    {O::Interface, "PlayPauseSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayPauseSound)},
    {O::Interface, "PlayBackSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayBackSound)},
    {O::Interface, "PlayToggleSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayToggleSound)},
    {O::Interface, "PlayConfirmSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayConfirmSound)},
    {O::Interface, "PlayInvalidSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayInvalidSound)},
    {O::Interface, "PlayChangeValueSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayChangeValueSound)},
    {O::Interface, "PlayScrollSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayScrollSound)},
    {O::Interface, "PlayStartHighSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayStartHighSound)},
    {O::Interface, "PlayStartLowSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayStartLowSound)},
    {O::Interface, "PlayCheckpointSound", A::None, "no arguments", true, Z8_SOUND_UI(PlayCheckpointSound)},
    {O::Interface, "StopVolumeSound", A::None, "no arguments", true, Z8_SOUND_UI(StopVolumeSound)},
    {O::Interface, "StopAll", A::None, "no arguments", true, Z8_SOUND_UI(StopAll)},
    {O::Interface, "MuteAll", A::None, "no arguments", true, Z8_SOUND_UI(MuteAll)},
    {O::Interface, "RestoreAll", A::None, "no arguments", true, Z8_SOUND_UI(RestoreAll)},
    {O::Interface, "RescaleAll", A::None, "no arguments", true, Z8_SOUND_UI(RescaleAll)},
    {O::Interface, "ExitUI", A::None, "no arguments", true, Z8_SOUND_UI(ExitUI)},
    {O::Interface, "ExitGame", A::None, "no arguments", true, Z8_SOUND_UI(ExitGame)},
    {O::Interface, "EnterUI", A::None, nullptr, false, Z8_SOUND_DO(reUISoundManager::s_instance->EnterUI(script.Listener()))},
    {O::Interface, "EnterGame", A::None, nullptr, false,
     Z8_SOUND_DO(reUISoundManager::s_instance->EnterGame(script.Listener()))},
    {O::Interface, "Update", A::Number, nullptr, false, Z8_SOUND_DO(reUISoundManager::s_instance->Update(call.number))},
    {O::Interface, "PlaySound", A::Name, nullptr, false, Z8_SOUND_DO(reUISoundManager::s_instance->PlaySound(call.name.c_str()))},
    {O::Interface, "PlaySound", A::NameNumber, nullptr, false,
     Z8_SOUND_DO(reUISoundManager::s_instance->PlaySound(call.name.c_str(), call.number))},
    {O::Interface, "PlayVolumeSound", A::NameNumber, nullptr, false,
     Z8_SOUND_DO(reUISoundManager::s_instance->PlayVolumeSound(call.name.c_str(), call.number))},

    {O::Music, "Stop", A::None, nullptr, false, Z8_SOUND_DO(reMusicManager::Stop())},
    {O::Music, "Close", A::None, nullptr, false, Z8_SOUND_DO(reMusicManager::Close())},
    {O::Music, "WaitUntilSynchronised", A::None, nullptr, false, Z8_SOUND_DO(reMusicManager::WaitUntilSynchronised())},
    {O::Music, "GetNextTunePartIndex", A::None, nullptr, false,
     Z8_SOUND_DO(std::printf("  next tune part %d\n", reMusicManager::GetNextTunePartIndex()))},
    {O::Music, "Play", A::Integer, nullptr, false, Z8_SOUND_DO(reMusicManager::Play(call.integer != 0))},
    {O::Music, "SetEnabled", A::Integer, nullptr, false, Z8_SOUND_DO(reMusicManager::SetEnabled(call.integer != 0))},
    {O::Music, "SetLoudness", A::Number, nullptr, false, Z8_SOUND_DO(reMusicManager::SetLoudness(call.number))},
    {O::Music, "SetCurrentTunePartIndex", A::Integer, nullptr, false,
     Z8_SOUND_DO(reMusicManager::SetCurrentTunePartIndex(call.integer))},
    {O::Music, "OpenAlbum", A::Name, nullptr, false, Z8_SOUND_DO(reMusicManager::OpenAlbum(call.name.c_str()))},
    {O::Music, "Open", A::NameCount, nullptr, false, Z8_SOUND_DO(reMusicManager::Open(call.name.c_str(), call.integer))},

    {O::Themes, "LoadMainMenuTheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadMainMenuTheme)},
    {O::Themes, "LoadSelectTrackTheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadSelectTrackTheme)},
    {O::Themes, "LoadSelectTeamTheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadSelectTeamTheme)},
    {O::Themes, "LoadRecordsTheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadRecordsTheme)},
    {O::Themes, "LoadIngameUITheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadIngameUITheme)},
    {O::Themes, "LoadRaceFinishTheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadRaceFinishTheme)},
    {O::Themes, "LoadRaceWinTheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadRaceWinTheme)},
    {O::Themes, "LoadRacePodiumTheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadRacePodiumTheme)},
    {O::Themes, "LoadRewardTheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadRewardTheme)},
    {O::Themes, "LoadCreditsTheme", A::None, "no arguments", true, Z8_SOUND_THEME(LoadCreditsTheme)},
    {O::Themes, "Close", A::None, "no arguments", true, Z8_SOUND_THEME(Close)},
    {O::Themes, "LoadCurrentTrackThemeFull", A::Integer, nullptr, false,
     Z8_SOUND_DO(soMusicManager::s_instance->LoadCurrentTrackThemeFull(call.integer != 0))},

    {O::Radio, "InitialiseRace", A::None, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::InitialiseRace())},
    {O::Radio, "UninitialiseRace", A::None, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::UninitialiseRace())},
    {O::Radio, "SafeEmptyMessageQueue", A::None, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::SafeEmptyMessageQueue())},
    {O::Radio, "EmptyMessageQueue", A::None, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::EmptyMessageQueue())},
    {O::Radio, "StopAll", A::None, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::StopAll())},
    {O::Radio, "MuteAll", A::None, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::MuteAll())},
    {O::Radio, "RestoreAll", A::None, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::RestoreAll())},
    {O::Radio, "RescaleAll", A::None, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::RescaleAll())},
    {O::Radio, "Update", A::Number, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::Update(call.number))},
    {O::Radio, "SetEnabled", A::Integer, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::SetEnabled(call.integer != 0))},
    {O::Radio, "PlayEvent", A::Integer, nullptr, false, Z8_SOUND_DO(soRadioSoundManager::PlayEvent(call.integer))},
    {O::Radio, "RemoveMessageIfPossible", A::Integer, nullptr, false,
     Z8_SOUND_DO(std::printf("  removed %s\n", soRadioSoundManager::RemoveMessageIfPossible(call.integer) ? "yes" : "no"))},
};

#undef Z8_SOUND_THEME
#undef Z8_SOUND_UI
#undef Z8_SOUND_DO

// Ties the class name written before "::" in a script to its owner value and to that owner's
// general error text.
struct ScriptOwner {
  z8SoundOwner owner;
  const char* name;
  const char* unknown;  // said of a call it does not know, or of wrong arguments
};

// Function, Frames and Other have no row here. A class name that matches none of these leaves the
// call with the owner Other and the text "unknown class".
const ScriptOwner s_scriptOwners[] = {
    {z8SoundOwner::Facade, "soSoundSystem", "unknown soSoundSystem call or wrong arguments"},
    {z8SoundOwner::Interface, "reUISoundManager", "unknown reUISoundManager call or wrong arguments"},
    {z8SoundOwner::Music, "reMusicManager", "unknown reMusicManager call or wrong arguments"},
    {z8SoundOwner::Themes, "soMusicManager", "unknown soMusicManager call or wrong arguments"},
    {z8SoundOwner::Radio, "soRadioSoundManager", "unknown soRadioSoundManager call or wrong arguments"},
};

// How many arguments a call takes, at least and at most.
void ScriptArgCount(ScriptArgs args, size_t* least, size_t* most) {
  // The counts leave out the call's own name, so callers compare them with the number of words
  // less one.
  switch (args) {
    case ScriptArgs::None: *least = *most = 0; return;
    case ScriptArgs::Number:
    case ScriptArgs::Integer:
    case ScriptArgs::Name:
    case ScriptArgs::Listener: *least = *most = 1; return;
    case ScriptArgs::NameNumber:
    case ScriptArgs::NameCount: *least = *most = 2; return;
    // The one kind with a range: Startup may stand alone or be followed by a rate.
    case ScriptArgs::OptionalRate: *least = 0, *most = 1; return;
  }
}

// The arguments (words after the call) into the call; false when they do not fit.
bool ScriptReadArgs(ScriptArgs args, const std::vector<std::string>& w, z8SoundCall* call) {
  // Indexes the words without looking at their number, so the caller must have checked the count
  // against ScriptArgCount first. w[0] is the call itself, and the arguments begin at w[1].
  switch (args) {
    case ScriptArgs::None: return true;
    case ScriptArgs::Number: return ParseScriptFloat(w[1], &call->number);
    case ScriptArgs::Integer: return ParseScriptInt(w[1], &call->integer);
    case ScriptArgs::Name: call->name = w[1]; return true;
    // The name is stored before the number is read, so it stays in the call even when the number
    // is bad; the caller then marks the call as an error.
    case ScriptArgs::NameNumber: call->name = w[1]; return ParseScriptFloat(w[2], &call->number);
    // A count of 0 parses as an integer but is refused here, so "reMusicManager::Open NAME 0"
    // counts as wrong arguments.
    case ScriptArgs::NameCount: call->name = w[1]; return ParseScriptInt(w[2], &call->integer) && call->integer > 0;
    case ScriptArgs::OptionalRate:
      // Two words mean that a rate was given. Without one, hasNumber stays false and the Startup
      // row works out the rate from the frame time, so 0.04 seconds gives 25.
      call->hasNumber = w.size() == 2;
      return !call->hasNumber || (ParseScriptFloat(w[1], &call->number) && call->number > 0);
    case ScriptArgs::Listener:
      // The parse comes first, so the range is tested on a value that was really read. The upper
      // bound is the sound system's own limit, which keeps the index valid for GetMicrophone and
      // CreateMicrophone.
      return ParseScriptInt(w[1], &call->integer) && call->integer >= 0 &&
             call->integer < soSoundSystem::c_maxMicrophones;
  }
  // Every kind returns from its case above, so this is reached only by a value outside the
  // enumeration.
  return false;
}

// `frames N [SECONDS]`: the count and the frame's length.
void ScriptReadFrames(const std::vector<std::string>& w, z8SoundCall* call) {
  call->owner = z8SoundOwner::Frames;
  // Set before anything is checked, and harmless on a good line, because Script::Run looks at it
  // only together with an error. A malformed frames line is thus reported even when the sound
  // system has not started.
  call->errorFirst = true;
  const size_t n = w.size();
  // The word count is tested first, so w[1] exists when it is read. A count of 0 is accepted and
  // runs no frames.
  if (n < 2 || n > 3 || !ParseScriptInt(w[1], &call->integer) || call->integer < 0) {
    call->error = "frames N [SECONDS]";
  } else if (n == 3) {
    call->hasNumber = true;
    // The length is compared only after it has parsed. "frames 5 0" and "frames 5 11" are refused,
    // while "frames 5 10" is still allowed.
    if (!ParseScriptFloat(w[2], &call->number) || call->number <= 0 || call->number > 10)
      call->error = "a frame of more than 0 and at most 10 seconds";
  }
}

// Turns one line's words into a call, or into a call carrying an error for Script::Run to report
// later. It settles the owner from the part before "::", then looks for a table row with that
// owner and name whose argument count fits, and lets that row's kind read the arguments.
void ScriptReadCall(const std::vector<std::string>& w, z8SoundCall* call) {
  // There must be at least one word; z8ParseSoundScript skips lines that have none.
  const std::string& head = w[0];
  // Handled ahead of the table, since frames is a word of the script language and has no row
  // there.
  if (head == "frames") return ScriptReadFrames(w, call);
  std::string owner, op = head;
  // Splits at the first "::", so "reMusicManager::Stop" gives the owner "reMusicManager" and the
  // call "Stop". A word without "::" keeps the owner Function and is looked up whole.
  const size_t colons = head.find("::");
  call->owner = z8SoundOwner::Function;
  if (colons != std::string::npos) {
    owner = head.substr(0, colons);
    op = head.substr(colons + 2);
    // Stands unless a known class name matches below, so a misspelt or empty class name ends up as
    // Other.
    call->owner = z8SoundOwner::Other;
    for (const ScriptOwner& o : s_scriptOwners)
      if (owner == o.name) call->owner = o.owner;
  }
  // Stays for owners without a row in s_scriptOwners. For a plain function it is not shown, as
  // those rows bring their own text and an unknown word gets "not a call".
  const char* unknown = "unknown class";
  for (const ScriptOwner& o : s_scriptOwners)
    if (o.owner == call->owner) unknown = o.unknown;
  // The first row with the right owner and name, whatever its argument count. After the loop it
  // tells a wrong number of arguments from a name that is not known at all.
  const ScriptCall* named = nullptr;
  for (const ScriptCall& c : s_scriptCalls) {
    if (c.owner != call->owner || op != c.name) continue;
    if (!named) named = &c;
    size_t least = 0, most = 0;
    ScriptArgCount(c.args, &least, &most);
    // A wrong count moves on to the next row rather than failing. "reUISoundManager::PlaySound x
    // 0.5" has two arguments, so it passes over the one-word row and reaches the one that takes a
    // word and a number.
    if (w.size() - 1 < least || w.size() - 1 > most) continue;
    // A row whose count fits settles the line: if its arguments do not read, the search ends here
    // with that row's message, or the owner's general one.
    if (!ScriptReadArgs(c.args, w, call)) {
      call->error = c.wrong ? c.wrong : unknown;
      // The frame rate of Startup is checked before whether the system runs.
      call->errorFirst = c.args == ScriptArgs::OptionalRate;
      return;
    }
    // The row's index, found by subtracting the array's start. This needs c to be a reference into
    // the table; with a copy the subtraction would mean nothing.
    call->call = int(&c - s_scriptCalls);
    // Startup is the one row of the Facade owner with an optional rate, so it alone may run before
    // the sound system has started. The two plain wait functions need it started as well.
    call->needsStarted = !(c.owner == z8SoundOwner::Facade && c.args == ScriptArgs::OptionalRate);
    call->error = nullptr;
    return;
  }
  // A bare word that names nothing is reported at once, whether or not the sound system runs. A
  // known function with too many arguments takes the other branch.
  if (call->owner == z8SoundOwner::Function && !named) {
    call->error = "not a call";
    call->errorFirst = true;
    call->needsStarted = false;
  } else {
    // Reached when no row took the line. "soSoundSystem::Update" without a number says "one
    // number", because that row sets countToo; "reUISoundManager::Update" without one gets its
    // owner's general text.
    call->error = named && named->countToo ? named->wrong : unknown;
  }
}

// The order of these checks decides which message a line gets when several things are wrong:
// errors marked to come first, then a system not started, then a missing manager, then the
// remaining errors.
bool Script::Run(const z8SoundCall& call) {
  if (call.error && call.errorFirst) return Fail(call, call.error);
  if (call.needsStarted && !soSoundSystem::IsStarted()) return Fail(call, "the sound system has not started");
  // Must come before the row runs, because the interface rows use the instance unchecked. It also
  // comes before the parse error, so with no manager even a misspelt interface call gets this
  // message.
  if (call.owner == z8SoundOwner::Interface && !reUISoundManager::s_instance)
    return Fail(call, "no interface sound manager");
  if (call.owner == z8SoundOwner::Themes && !soMusicManager::s_instance) return Fail(call, "no theme manager");
  // Past this point the call is either a frames line or holds a valid row index.
  if (call.error) return Fail(call, call.error);
  // A frames call has no table row, so it must leave before the index is used.
  if (call.owner == z8SoundOwner::Frames) {
    Frames(call);
    return true;
  }
  // A row returns null when done, or the reason why it refused, which turns into the line's
  // failure.
  const char* refused = s_scriptCalls[call.call].run(*this, call);
  return refused ? Fail(call, refused) : true;
}

// Prints what was logged since the last time and moves the mark along. If 5 entries were printed
// and a call adds 2, entries 5 and 6 are printed and the mark becomes 7.
void Script::PrintModule() {
  const std::vector<std::string>& log = sndTestCallLog();
  for (; m_printed < log.size(); ++m_printed) std::printf("  module: %s\n", log[m_printed].c_str());
}

void Script::PrintState() const {
  // Indexed by the music manager's state as a number, so the order must follow its values; state 2
  // prints as "?", like any number outside the table.
  static const char* const states[] = {"open", "playing", "?", "closed"};
  const int state = int(reMusicManager::GetState());
  std::printf("= music %s", state >= 0 && state <= 3 ? states[state] : "?");
  // The theme is left out of the line when there is no theme manager to ask.
  if (soMusicManager::s_instance) std::printf(", theme %d", int(soMusicManager::s_instance->GetTheme()));
  std::printf(", buffer %d, radio queue %d\n", reMusicManager::s_currentBufferSize,
              soRadioSoundManager::GetQueueCount());
}

// Lets the given number of fields pass. A virtual clock is simply moved on, with no waiting;
// otherwise the loop waits until the field counter itself has gone that far.
void Script::AdvanceFields(uint32_t fields) {
  if (eeFieldClockMode() == EE_CLOCK_VIRTUAL) {
    eeFieldClockAdvance(fields);
    return;
  }
  // The wait is measured from the count at entry, so it does not matter how many fields had passed
  // before the call.
  const uint32_t start = eeFieldCount();
  while (eeFieldCount() - start < fields) eeWaitHook("sound-script frames");
  eeWaitDone();
}

void Script::Frames(const z8SoundCall& call) {
  const float seconds = call.hasNumber ? call.number : m_frameTime;
  // Turns a given length into whole fields: at 60 fields a second, 0.05 seconds gives 3. A length
  // of 0.001 seconds rounds to 0 and is raised to 1, so the clock moves on in every frame.
  const uint32_t fields =
      call.hasNumber ? uint32_t(std::max(1L, std::lround(double(seconds) * m_fieldRate))) : m_fieldsPerFrame;
  for (int f = 0; f < call.integer; ++f) {
    // The clock moves before the updates, so they run with the frame's fields already past.
    AdvanceFields(fields);
    soSoundSystem::AudioDeviceBeginFrame();
    // All three updates get the length in seconds as asked for, not the rounded number of fields,
    // so at 60 fields a second "frames 1 0.001" passes 0.001 here while the clock has moved one
    // whole field.
    soSoundSystem::Update(seconds);
    // Tested in each frame because Script::Run does not ask for an interface manager on a frames
    // line.
    if (reUISoundManager::s_instance) reUISoundManager::s_instance->Update(seconds);
    soRadioSoundManager::Update(seconds);
    soSoundSystem::AudioDeviceEndFrame();
  }
}

// Returns 0 after help or a script that ran to its end, 1 when the file, the memory or a script
// line fails, and 2 when the options are bad. A wrong number of arguments returns what z8ToolUsage
// gives.
int RunSoundScript(int argc, char** argv) {
  const char* rest[4];
  int restCount = 0;
  switch (hostOptionsParse(argc, argv, rest, 4, &restCount)) {
    case HOST_OPTIONS_HELP: return 0;
    case HOST_OPTIONS_ERROR: return 2;
    case HOST_OPTIONS_OK: break;
  }
  if (restCount != 1) return z8ToolUsage("sound-script");
  std::string text;
  if (!z8ReadHostFile(rest[0], &text)) {
    std::fprintf(stderr, "cannot read %s\n", rest[0]);
    return 1;
  }
  // A line that is not understood stops the run when it is reached, after
  // the lines before it.
  std::vector<z8SoundCall> calls;
  z8ParseSoundScript(text, &calls);
  // Main memory is mapped here only when nothing has mapped it yet, and everything below is set up
  // after it.
  if (!pfArenaBase() && !pfArenaInit(pfArenaConfiguredBytes())) {
    std::fprintf(stderr, "cannot map main memory\n");
    return 1;
  }
  eeFieldClockStartup();

  // As the game starts: the I/O processor with its modules from the game
  // folder, the data archive, the configuration and the region.
  zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
  bqDirectory::SetRoot("\\Z8_DEMO\\");
  zorStartupPlatformEnvironment();
  bqZipArchive* archive = new bqZipArchive("Z8Data.zip", "");
  // An archive that did not open is dropped and the run goes on without it. The pointer is set to
  // null so that the delete at the end does nothing.
  if (!archive->IsArchiveOpen()) {
    delete archive;
    archive = nullptr;
  }
  shGameConfig* config = new shGameConfig();
  config->Startup();
  reRegionAndBroadcast* region = new reRegionAndBroadcast();
  // The frame rate factor comes from the configuration's common settings, which is why the
  // configuration is started before the region.
  region->Initialise(reChooseFrameRateFactor(config->GetCommonSettings()), false);
  eeFieldClockSetPal(region->m_broadcast == 1);
  // Fields a second: 30 frames a second with an inverse factor of 2 gives 60, and the line below
  // then gives 2 fields a frame. That count is rounded and kept at 1 or more, so a frame takes
  // some time.
  const float fieldRate = region->m_frameRate * region->m_inverseFrameRateFactor;
  const uint32_t fieldsPerFrame = uint32_t(std::max(1L, std::lround(region->m_inverseFrameRateFactor)));

  ScriptHooks hooks;
  soSoundSystem::SetHooks(&hooks);
  // Turned on before the first script line runs, so that PrintModule finds that line's calls in
  // the log.
  sndTestKeepCallLog(true);
  Script script(region->m_frameTime, fieldsPerFrame, fieldRate);
  int status = 0;
  for (const z8SoundCall& call : calls) {
    std::printf("> %s\n", call.text.c_str());
    const bool ok = script.Run(call);
    // Printed before the result is looked at, so a refused line still shows what reached the
    // module. Such a line prints no state and ends the run with status 1.
    script.PrintModule();
    if (!ok) {
      status = 1;
      break;
    }
    script.PrintState();
  }
  // Done whatever the script did, even if it stopped early or had already shut the system down;
  // the calls this makes are printed next.
  soSoundSystem::Shutdown();
  script.PrintModule();
  // The hooks are a local object, so the pointer is taken back before the function returns. It
  // comes after the shutdown, so hook calls made during that are still printed.
  soSoundSystem::SetHooks(nullptr);
  sndSync();
  // From here things are released in the reverse of the order they were set up: region,
  // configuration, archive, platform.
  delete region;
  config->Shutdown();
  delete config;
  delete archive;
  zorShutdownPlatformEnvironment();
  sndTestReset();  // closes the audio output
  std::fflush(stdout);
  return status;
}

// The first argument must stay the same as the name RunSoundScript passes to z8ToolUsage.
z8ToolCommand s_soundScript("sound-script", "sound-script SCRIPT [host options]",
                            "runs the game's sound system one call a line (docs/sound-script.md) and prints "
                            "what reaches the sound module; --audio wav writes what it plays",
                            RunSoundScript);

}  // namespace

// Appends one call for each line that has words and returns false if any of them has an error.
// Such a call is added too, so that Script::Run can report it in its turn; RunSoundScript
// therefore ignores the result.
bool z8ParseSoundScript(const std::string& text, std::vector<z8SoundCall>* calls) {
  bool understood = true;
  std::istringstream in(text);
  std::string raw;
  // Blank lines and comment lines are counted as well, so the number in an error message matches
  // the line in the script file.
  for (int number = 1; std::getline(in, raw); ++number) {
    // A comment starts at the first "#", even inside a word: "Stop#now" is read as "Stop".
    const size_t hash = raw.find('#');
    if (hash != std::string::npos) raw.resize(hash);
    std::istringstream line(raw);
    std::vector<std::string> words;
    for (std::string w; line >> w;) words.push_back(w);
    if (words.empty()) continue;
    z8SoundCall call;
    call.line = number;
    call.text = words[0];
    // The echoed text is put together from the words with single spaces, so indentation, tabs and
    // comments do not show in the output.
    for (size_t i = 1; i < words.size(); ++i) call.text += " " + words[i];
    ScriptReadCall(words, &call);
    if (call.error) understood = false;
    calls->push_back(call);
  }
  return understood;
}
