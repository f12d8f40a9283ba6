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
#include "tools/z8tool/z8tool.h"

namespace {

// The game code above the facade that is not there yet: each call is printed,
// and the radio hears a stand-in subject car.
class ScriptHooks : public soSoundHooks {
 public:
  static const char* Name(Manager m) {
    static const char* const names[] = {"digital effects", "environmental sounds", "car sounds", "pit sounds"};
    return names[m];
  }
  void Startup(Manager m) override { std::printf("  hook: start %s\n", Name(m)); }
  void Shutdown(Manager m) override { std::printf("  hook: shut down %s\n", Name(m)); }
  void Rescale(Manager m) override { std::printf("  hook: rescale %s\n", Name(m)); }
  void Mute(Manager m) override { std::printf("  hook: mute %s\n", Name(m)); }
  void Restore(Manager m) override { std::printf("  hook: restore %s\n", Name(m)); }
  void Stop(Manager m) override { std::printf("  hook: stop %s\n", Name(m)); }
  void SetDigitalFxEnabled(bool on) override { std::printf("  hook: reverb %s\n", on ? "on" : "off"); }
  int GetNextMusicTrack() const override { return m_nextTrack; }
  void SetNextMusicTrack(int track) override {
    std::printf("  hook: next music track %d\n", track);
    m_nextTrack = track;
  }
  reCar* GetSubjectCar(int view) const override {
    return view == 0 ? reinterpret_cast<reCar*>(const_cast<ScriptHooks*>(this)) : nullptr;
  }

 private:
  int m_nextTrack = 0;
};

struct Line {
  std::vector<std::string> words;
  int number;
};

bool ParseScriptFloat(const std::string& text, float* out) {
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (text.empty() || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ParseScriptInt(const std::string& text, int* out) {
  long v;
  if (!hostParseInt(text.c_str(), -1000000, 1000000, &v)) return false;
  *out = int(v);
  return true;
}

class Script {
 public:
  Script(float frameTime, uint32_t fieldsPerFrame, float fieldRate)
      : m_frameTime(frameTime), m_fieldsPerFrame(fieldsPerFrame), m_fieldRate(fieldRate) {}

  // False (with a message) when the line is not understood.
  bool Run(const Line& line);
  void PrintModule();
  void PrintState() const;

 private:
  bool Fail(const Line& line, const char* why) {
    std::fprintf(stderr, "line %d: %s\n", line.number, why);
    return false;
  }
  bool Started(const Line& line) {
    return soSoundSystem::IsStarted() ? true : Fail(line, "the sound system has not started");
  }
  bool Facade(const Line& line, const std::string& op);
  bool Interface(const Line& line, const std::string& op);
  bool Music(const Line& line, const std::string& op);
  bool Themes(const Line& line, const std::string& op);
  bool Radio(const Line& line, const std::string& op);
  bool Frames(const Line& line);
  void AdvanceFields(uint32_t fields);

  float m_frameTime;
  uint32_t m_fieldsPerFrame;
  float m_fieldRate;
  size_t m_printed = 0;
  qlSceneNode m_listener;  // the interface sounds' listener, at the origin
};

void Script::PrintModule() {
  const std::vector<std::string>& log = sndTestCallLog();
  for (; m_printed < log.size(); ++m_printed) std::printf("  module: %s\n", log[m_printed].c_str());
}

void Script::PrintState() const {
  static const char* const states[] = {"open", "playing", "?", "closed"};
  const int state = int(reMusicManager::GetState());
  std::printf("= music %s", state >= 0 && state <= 3 ? states[state] : "?");
  if (soMusicManager::s_instance) std::printf(", theme %d", int(soMusicManager::s_instance->GetTheme()));
  std::printf(", buffer %d, radio queue %d\n", reMusicManager::s_currentBufferSize,
              soRadioSoundManager::GetQueueCount());
}

bool Script::Run(const Line& line) {
  const std::string& head = line.words[0];
  if (head == "frames") return Frames(line);
  if (head == "utWaitUntilCDIsAvailableForIOP" || head == "utWaitUntilCDIsAvailableForEE") {
    if (!Started(line) || line.words.size() != 1) return Started(line) && Fail(line, "no arguments");
    if (head == "utWaitUntilCDIsAvailableForIOP")
      utWaitUntilCDIsAvailableForIOP();
    else
      utWaitUntilCDIsAvailableForEE();
    return true;
  }
  const size_t colons = head.find("::");
  if (colons == std::string::npos) return Fail(line, "not a call");
  const std::string owner = head.substr(0, colons), op = head.substr(colons + 2);
  if (owner == "soSoundSystem") return Facade(line, op);
  if (!Started(line)) return false;
  if (owner == "reUISoundManager") return Interface(line, op);
  if (owner == "reMusicManager") return Music(line, op);
  if (owner == "soMusicManager") return Themes(line, op);
  if (owner == "soRadioSoundManager") return Radio(line, op);
  return Fail(line, "unknown class");
}

bool Script::Facade(const Line& line, const std::string& op) {
  const std::vector<std::string>& w = line.words;
  const size_t n = w.size();
  float f = 0;
  int i = 0;
  if (op == "Startup" && n <= 2) {
    float rate = 1.0f / m_frameTime;
    if (n == 2 && (!ParseScriptFloat(w[1], &rate) || rate <= 0)) return Fail(line, "a frame rate above 0");
    soSoundSystem::Startup(rate);
    return true;
  }
  if (!Started(line)) return false;
  struct Plain {
    const char* name;
    void (*run)();
  } static const plain[] = {
      {"Shutdown", soSoundSystem::Shutdown},
      {"StartupIntro", soSoundSystem::StartupIntro},
      {"ShutdownIntro", soSoundSystem::ShutdownIntro},
      {"StartupUI", soSoundSystem::StartupUI},
      {"ShutdownUI", soSoundSystem::ShutdownUI},
      {"StartupInGame", soSoundSystem::StartupInGame},
      {"ShutdownInGame", soSoundSystem::ShutdownInGame},
      {"AudioDeviceBeginFrame", soSoundSystem::AudioDeviceBeginFrame},
      {"AudioDeviceEndFrame", soSoundSystem::AudioDeviceEndFrame},
      {"AudioDeviceFlushState", soSoundSystem::AudioDeviceFlushState},
      {"MuteAll", soSoundSystem::MuteAll},
      {"RestoreAll", soSoundSystem::RestoreAll},
      {"RescaleAll", soSoundSystem::RescaleAll},
      {"StopAllSounds", soSoundSystem::StopAllSounds},
      {"StopAllMusic", soSoundSystem::StopAllMusic},
      {"UnloadTrackToneLibrary", soSoundSystem::UnloadTrackToneLibrary},
  };
  for (const Plain& p : plain) {
    if (op != p.name) continue;
    if (n != 1) return Fail(line, "no arguments");
    p.run();
    return true;
  }
  struct Setting {
    const char* name;
    void (*run)(float);
  } static const settings[] = {
      {"Update", soSoundSystem::Update},
      {"SetSoundEffectsLoudness", soSoundSystem::SetSoundEffectsLoudness},
      {"SetMusicLoudness", soSoundSystem::SetMusicLoudness},
      {"SetPitRadioLoudness", soSoundSystem::SetPitRadioLoudness},
  };
  for (const Setting& s : settings) {
    if (op != s.name) continue;
    if (n != 2 || !ParseScriptFloat(w[1], &f)) return Fail(line, "one number");
    s.run(f);
    return true;
  }
  struct Switch {
    const char* name;
    void (*run)(bool);
  } static const switches[] = {
      {"SetMono", soSoundSystem::SetMono},
      {"SetSoundEnabled", soSoundSystem::SetSoundEnabled},
      {"SetMusicEnabled", soSoundSystem::SetMusicEnabled},
  };
  for (const Switch& s : switches) {
    if (op != s.name) continue;
    if (n != 2 || !ParseScriptInt(w[1], &i)) return Fail(line, "0 or 1");
    s.run(i != 0);
    return true;
  }
  if (op == "LoadTrackToneLibrary" && n == 2) {
    soSoundSystem::LoadTrackToneLibrary(w[1].c_str());
    return true;
  }
  if ((op == "CreateMicrophone" || op == "DestroyMicrophone") && n == 2) {
    if (!ParseScriptInt(w[1], &i) || i < 0 || i >= soSoundSystem::c_maxMicrophones) return Fail(line, "a listener 0-3");
    if (op == "CreateMicrophone") {
      if (soSoundSystem::GetMicrophone(i)) return Fail(line, "that microphone exists");
      soSoundSystem::CreateMicrophone(nullptr, i);
    } else {
      soSoundSystem::DestroyMicrophone(i);
    }
    return true;
  }
  return Fail(line, "unknown soSoundSystem call or wrong arguments");
}

bool Script::Interface(const Line& line, const std::string& op) {
  reUISoundManager* ui = reUISoundManager::s_instance;
  const std::vector<std::string>& w = line.words;
  const size_t n = w.size();
  float f = 0;
  if (!ui) return Fail(line, "no interface sound manager");
  struct Plain {
    const char* name;
    void (reUISoundManager::*run)();
  } static const plain[] = {
      {"PlaySelectSound", &reUISoundManager::PlaySelectSound},
      {"PlayPauseSound", &reUISoundManager::PlayPauseSound},
      {"PlayBackSound", &reUISoundManager::PlayBackSound},
      {"PlayToggleSound", &reUISoundManager::PlayToggleSound},
      {"PlayConfirmSound", &reUISoundManager::PlayConfirmSound},
      {"PlayInvalidSound", &reUISoundManager::PlayInvalidSound},
      {"PlayChangeValueSound", &reUISoundManager::PlayChangeValueSound},
      {"PlayScrollSound", &reUISoundManager::PlayScrollSound},
      {"PlayStartHighSound", &reUISoundManager::PlayStartHighSound},
      {"PlayStartLowSound", &reUISoundManager::PlayStartLowSound},
      {"PlayCheckpointSound", &reUISoundManager::PlayCheckpointSound},
      {"StopVolumeSound", &reUISoundManager::StopVolumeSound},
      {"StopAll", &reUISoundManager::StopAll},
      {"MuteAll", &reUISoundManager::MuteAll},
      {"RestoreAll", &reUISoundManager::RestoreAll},
      {"RescaleAll", &reUISoundManager::RescaleAll},
      {"ExitUI", &reUISoundManager::ExitUI},
      {"ExitGame", &reUISoundManager::ExitGame},
  };
  for (const Plain& p : plain) {
    if (op != p.name) continue;
    if (n != 1) return Fail(line, "no arguments");
    (ui->*p.run)();
    return true;
  }
  if ((op == "EnterUI" || op == "EnterGame") && n == 1) {
    ui->EnterUI(&m_listener);
    return true;
  }
  if (op == "Update" && n == 2 && ParseScriptFloat(w[1], &f)) {
    ui->Update(f);
    return true;
  }
  if (op == "PlaySound" && n == 2) {
    ui->PlaySound(w[1].c_str());
    return true;
  }
  if ((op == "PlaySound" || op == "PlayVolumeSound") && n == 3 && ParseScriptFloat(w[2], &f)) {
    if (op == "PlaySound")
      ui->PlaySound(w[1].c_str(), f);
    else
      ui->PlayVolumeSound(w[1].c_str(), f);
    return true;
  }
  return Fail(line, "unknown reUISoundManager call or wrong arguments");
}

bool Script::Music(const Line& line, const std::string& op) {
  const std::vector<std::string>& w = line.words;
  const size_t n = w.size();
  float f = 0;
  int i = 0;
  if (op == "Stop" && n == 1) reMusicManager::Stop();
  else if (op == "Close" && n == 1) reMusicManager::Close();
  else if (op == "WaitUntilSynchronised" && n == 1) reMusicManager::WaitUntilSynchronised();
  else if (op == "GetNextTunePartIndex" && n == 1) std::printf("  next tune part %d\n", reMusicManager::GetNextTunePartIndex());
  else if (op == "Play" && n == 2 && ParseScriptInt(w[1], &i)) reMusicManager::Play(i != 0);
  else if (op == "SetEnabled" && n == 2 && ParseScriptInt(w[1], &i)) reMusicManager::SetEnabled(i != 0);
  else if (op == "SetLoudness" && n == 2 && ParseScriptFloat(w[1], &f)) reMusicManager::SetLoudness(f);
  else if (op == "SetCurrentTunePartIndex" && n == 2 && ParseScriptInt(w[1], &i)) reMusicManager::SetCurrentTunePartIndex(i);
  else if (op == "OpenAlbum" && n == 2) reMusicManager::OpenAlbum(w[1].c_str());
  else if (op == "Open" && n == 3 && ParseScriptInt(w[2], &i) && i > 0) reMusicManager::Open(w[1].c_str(), i);
  else return Fail(line, "unknown reMusicManager call or wrong arguments");
  return true;
}

bool Script::Themes(const Line& line, const std::string& op) {
  soMusicManager* themes = soMusicManager::s_instance;
  const std::vector<std::string>& w = line.words;
  int i = 0;
  if (!themes) return Fail(line, "no theme manager");
  struct Plain {
    const char* name;
    void (soMusicManager::*run)();
  } static const plain[] = {
      {"LoadMainMenuTheme", &soMusicManager::LoadMainMenuTheme},
      {"LoadSelectTrackTheme", &soMusicManager::LoadSelectTrackTheme},
      {"LoadSelectTeamTheme", &soMusicManager::LoadSelectTeamTheme},
      {"LoadRecordsTheme", &soMusicManager::LoadRecordsTheme},
      {"LoadIngameUITheme", &soMusicManager::LoadIngameUITheme},
      {"LoadRaceFinishTheme", &soMusicManager::LoadRaceFinishTheme},
      {"LoadRaceWinTheme", &soMusicManager::LoadRaceWinTheme},
      {"LoadRacePodiumTheme", &soMusicManager::LoadRacePodiumTheme},
      {"LoadRewardTheme", &soMusicManager::LoadRewardTheme},
      {"LoadCreditsTheme", &soMusicManager::LoadCreditsTheme},
      {"Close", &soMusicManager::Close},
  };
  for (const Plain& p : plain) {
    if (op != p.name) continue;
    if (w.size() != 1) return Fail(line, "no arguments");
    (themes->*p.run)();
    return true;
  }
  if (op == "LoadCurrentTrackThemeFull" && w.size() == 2 && ParseScriptInt(w[1], &i)) {
    themes->LoadCurrentTrackThemeFull(i != 0);
    return true;
  }
  return Fail(line, "unknown soMusicManager call or wrong arguments");
}

bool Script::Radio(const Line& line, const std::string& op) {
  const std::vector<std::string>& w = line.words;
  const size_t n = w.size();
  float f = 0;
  int i = 0;
  if (op == "InitialiseRace" && n == 1) soRadioSoundManager::InitialiseRace();
  else if (op == "UninitialiseRace" && n == 1) soRadioSoundManager::UninitialiseRace();
  else if (op == "SafeEmptyMessageQueue" && n == 1) soRadioSoundManager::SafeEmptyMessageQueue();
  else if (op == "EmptyMessageQueue" && n == 1) soRadioSoundManager::EmptyMessageQueue();
  else if (op == "StopAll" && n == 1) soRadioSoundManager::StopAll();
  else if (op == "MuteAll" && n == 1) soRadioSoundManager::MuteAll();
  else if (op == "RestoreAll" && n == 1) soRadioSoundManager::RestoreAll();
  else if (op == "RescaleAll" && n == 1) soRadioSoundManager::RescaleAll();
  else if (op == "Update" && n == 2 && ParseScriptFloat(w[1], &f)) soRadioSoundManager::Update(f);
  else if (op == "SetEnabled" && n == 2 && ParseScriptInt(w[1], &i)) soRadioSoundManager::SetEnabled(i != 0);
  else if (op == "PlayEvent" && n == 2 && ParseScriptInt(w[1], &i)) soRadioSoundManager::PlayEvent(i);
  else if (op == "RemoveMessageIfPossible" && n == 2 && ParseScriptInt(w[1], &i))
    std::printf("  removed %s\n", soRadioSoundManager::RemoveMessageIfPossible(i) ? "yes" : "no");
  else return Fail(line, "unknown soRadioSoundManager call or wrong arguments");
  return true;
}

void Script::AdvanceFields(uint32_t fields) {
  if (eeFieldClockMode() == EE_CLOCK_VIRTUAL) {
    eeFieldClockAdvance(fields);
    return;
  }
  const uint32_t start = eeFieldCount();
  while (eeFieldCount() - start < fields) eeWaitHook("sound-script frames");
  eeWaitDone();
}

bool Script::Frames(const Line& line) {
  int count = 0;
  float seconds = m_frameTime;
  const size_t n = line.words.size();
  if (n < 2 || n > 3 || !ParseScriptInt(line.words[1], &count) || count < 0)
    return Fail(line, "frames N [SECONDS]");
  if (n == 3 && (!ParseScriptFloat(line.words[2], &seconds) || seconds <= 0 || seconds > 10))
    return Fail(line, "a frame of more than 0 and at most 10 seconds");
  if (!Started(line)) return false;
  const uint32_t fields =
      n == 3 ? uint32_t(std::max(1L, std::lround(double(seconds) * m_fieldRate))) : m_fieldsPerFrame;
  for (int f = 0; f < count; ++f) {
    AdvanceFields(fields);
    soSoundSystem::AudioDeviceBeginFrame();
    soSoundSystem::Update(seconds);
    if (reUISoundManager::s_instance) reUISoundManager::s_instance->Update(seconds);
    soRadioSoundManager::Update(seconds);
    soSoundSystem::AudioDeviceEndFrame();
  }
  return true;
}

bool ReadScript(const char* path, std::vector<Line>* lines) {
  std::string text;
  if (!z8ReadHostFile(path, &text)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  std::istringstream in(text);
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    const size_t hash = raw.find('#');
    if (hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    Line line{{}, number};
    for (std::string w; words >> w;) line.words.push_back(w);
    if (!line.words.empty()) lines->push_back(line);
  }
  return true;
}

int RunSoundScript(int argc, char** argv) {
  const char* rest[4];
  int restCount = 0;
  switch (hostOptionsParse(argc, argv, rest, 4, &restCount)) {
    case HOST_OPTIONS_HELP: return 0;
    case HOST_OPTIONS_ERROR: return 2;
    case HOST_OPTIONS_OK: break;
  }
  if (restCount != 1) return z8ToolUsage("sound-script");
  std::vector<Line> lines;
  if (!ReadScript(rest[0], &lines)) return 1;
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
  if (!archive->IsArchiveOpen()) {
    delete archive;
    archive = nullptr;
  }
  shGameConfig* config = new shGameConfig();
  config->Startup();
  reRegionAndBroadcast* region = new reRegionAndBroadcast();
  region->Initialise(reChooseFrameRateFactor(config->GetCommonSettings()), false);
  eeFieldClockSetPal(region->m_broadcast == 1);
  const float fieldRate = region->m_frameRate * region->m_inverseFrameRateFactor;
  const uint32_t fieldsPerFrame = uint32_t(std::max(1L, std::lround(region->m_inverseFrameRateFactor)));

  ScriptHooks hooks;
  soSoundSystem::SetHooks(&hooks);
  sndTestKeepCallLog(true);
  Script script(region->m_frameTime, fieldsPerFrame, fieldRate);
  int status = 0;
  for (const Line& line : lines) {
    std::string text = line.words[0];
    for (size_t i = 1; i < line.words.size(); ++i) text += " " + line.words[i];
    std::printf("> %s\n", text.c_str());
    const bool ok = script.Run(line);
    script.PrintModule();
    if (!ok) {
      status = 1;
      break;
    }
    script.PrintState();
  }
  soSoundSystem::Shutdown();
  script.PrintModule();
  soSoundSystem::SetHooks(nullptr);
  sndSync();
  delete region;
  config->Shutdown();
  delete config;
  delete archive;
  zorShutdownPlatformEnvironment();
  sndTestReset();  // closes the audio output
  std::fflush(stdout);
  return status;
}

z8ToolCommand s_soundScript("sound-script", "sound-script SCRIPT [host options]",
                            "runs the game's sound system one call a line (docs/sound-script.md) and prints "
                            "what reaches the sound module; --audio wav writes what it plays",
                            RunSoundScript);

}  // namespace
