#pragma once
// The sound facade and its managers over the sound library and the module:
// the game's own sound content built into the data root, a configuration,
// and a double of the game code above the facade that records what it is asked.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/cd/pf_cd.h"
#include "platform/snd/snd_build.h"
#include "shell/SH_GameConfig.h"
#include "sound/RE_MusicManager.h"
#include "sound/RE_UISoundManager.h"
#include "sound/SO_MusicManager.h"
#include "sound/SO_PitSoundManager.h"
#include "sound/SO_RadioSoundManager.h"
#include "sound/SO_SoundHooks.h"
#include "sound/SO_SoundSystem.h"
#include "sound/UQX_MicrophoneNode.h"
#include "sound_fixture.h"

namespace uqtest {

class RecordingHooks : public soSoundHooks {
 public:
  static const char* Name(Manager m) {
    static const char* const names[] = {"DigitalFx", "Environment", "Car"};
    return names[m];
  }
  // Which of the facade's own managers exist at the moment of a call.
  static std::string Present() {
    std::string s;
    s += reMusicManager::IsStarted() ? " music" : "";
    s += soMusicManager::s_instance ? " themes" : "";
    s += soRadioSoundManager::Exists() ? " radio" : "";
    s += reUISoundManager::s_instance ? " ui" : "";
    s += soPitSoundManager::s_instance ? " pit" : "";
    return s;
  }
  void Startup(Manager m) override { calls.push_back(std::string("Startup ") + Name(m) + ":" + Present()); }
  void Shutdown(Manager m) override { calls.push_back(std::string("Shutdown ") + Name(m) + ":" + Present()); }
  void Rescale(Manager m) override { calls.push_back(std::string("Rescale ") + Name(m)); }
  void Mute(Manager m) override { calls.push_back(std::string("Mute ") + Name(m)); }
  void Restore(Manager m) override { calls.push_back(std::string("Restore ") + Name(m)); }
  void Stop(Manager m) override { calls.push_back(std::string("Stop ") + Name(m)); }
  void SetDigitalFxEnabled(bool on) override { calls.push_back(on ? "Reverb on" : "Reverb off"); }
  int GetNextMusicTrack() const override { return nextTrack; }
  void SetNextMusicTrack(int track) override { savedTracks.push_back(track); }
  reCar* GetSubjectCar(int view) const override { return view == 0 ? car : nullptr; }

  std::vector<std::string> calls;
  int nextTrack = 0;
  std::vector<int> savedTracks;
  reCar* car = nullptr;
};

class SoundSystemTest : public SoundLibraryTest {
 public:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    BuildContent();
    m_config = new shGameConfig();
    soSoundSystem::SetHooks(&m_hooks);
  }
  void TearDown() override {
    soSoundSystem::Shutdown();
    soSoundSystem::SetHooks(nullptr);
    delete m_config;
    g_fileSystemDisabled = false;
    pfCdSetDiskType(PF_CD_TYPE_NODISC);
    SoundLibraryTest::TearDown();
  }

  shGameConfigSetting& Config() { return m_config->m_activeSetting; }
  void StartFacade() { soSoundSystem::Startup(25.0f); }
  // One game frame: a field passes, then the facade's bracket.
  void GameFrame(uint32_t fields = 1) {
    eeFieldClockAdvance(fields);
    soSoundSystem::AudioDeviceBeginFrame();
    soSoundSystem::AudioDeviceEndFrame();
  }
  uqAudioDevice_PlayStation2& Device() {
    return *static_cast<uqAudioDevice_PlayStation2*>(soSoundSystem::GetAudioDevice());
  }
  static uqVoice3D_PlayStation2* VoiceOf(const reSoundNode* n) {
    return static_cast<uqVoice3D_PlayStation2*>(n->GetVoice());
  }
  static int HandleOf(uqMusicStream* s) { return static_cast<uqMusicStream_PlayStation2*>(s)->GetHandle(); }
  // Module log lines from `from` on that start with `prefix`.
  std::vector<std::string> LogWith(const std::string& prefix, size_t from) const {
    std::vector<std::string> out;
    for (const std::string& l : Log(from))
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }

  RecordingHooks m_hooks;
  shGameConfig* m_config = nullptr;

 private:
  // The game's sound files, made from their sources as build-data makes them.
  void BuildContent() {
    std::string error;
    const bool built = sndBuildSoundTree(
        std::string(Z8_SOURCE_DIR) + "/data/src/sounds",
        [](const std::string& path, const std::string& bytes, void* c) {
          SoundSystemTest* t = static_cast<SoundSystemTest*>(c);
          std::string dir = t->m_root + "/sounds";
          mkdir(dir.c_str(), 0755);
          for (size_t from = 0, slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1)
            mkdir((dir + "/" + path.substr(0, slash)).c_str(), 0755);
          t->WriteFile("sounds/" + path, bytes);
          return true;
        },
        this, &error);
    ASSERT_TRUE(built) << error;
  }
};

}  // namespace uqtest
