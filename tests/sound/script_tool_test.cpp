// z8tool sound-script over a disc built from the project's content: the
// intro's select sound and main-menu theme into a WAV, the pit radio with
// its configuration section, and scripts it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/snd/snd_build.h"
#include "tests/z8_run.h"

namespace {

class SoundScriptTool : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/z8scriptXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    s_root = dir;
    std::string out;
    s_disc = z8DataDisc(s_root, &out);
    ASSERT_FALSE(s_disc.empty()) << out;
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + s_root + "'").c_str()); }

  int Run(const std::string& script, const std::string& options, std::string* out) {
    const std::string path = s_root + "/script.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    return z8RunTool("sound-script '" + path + "' --data-root '" + s_disc + "' " + options, out);
  }
  static size_t Find(const std::string& out, const std::string& text, size_t from = 0) {
    return out.find(text, from);
  }

  static std::string s_root, s_disc;
};
std::string SoundScriptTool::s_root, SoundScriptTool::s_disc;

TEST_F(SoundScriptTool, TheIntroSelectSoundOverTheMainMenuTheme) {
  const std::string wav = s_root + "/intro.wav";
  std::string out;
  ASSERT_EQ(0, Run("soSoundSystem::Startup\n"
                   "soSoundSystem::StartupIntro\n"
                   "reUISoundManager::EnterUI   # a listener at the origin\n"
                   "reUISoundManager::PlaySelectSound\n"
                   "soMusicManager::LoadMainMenuTheme\n"
                   "reMusicManager::Play 1\n"
                   "frames 25\n",
                   "--audio wav --audio-file '" + wav + "'", &out))
      << out;
  // The theme's open reaches the module, then its buffer options.
  const size_t load = Find(out, "> soMusicManager::LoadMainMenuTheme");
  const size_t open = Find(out, "item 49 stream 1 open \"sounds/Music/ui/uiMain.vs\"", load);
  const size_t buffer = Find(out, "= music open, theme 0, buffer 65536", load);
  ASSERT_NE(std::string::npos, open) << out;
  EXPECT_LT(open, buffer);
  EXPECT_NE(std::string::npos, Find(out, "item 19 voice 8 tone \"ui_Select\""));  // after the pit's five
  EXPECT_NE(std::string::npos, Find(out, "hook: start car sounds"));
  EXPECT_NE(std::string::npos, Find(out, "hook: shut down digital effects"));

  std::string bytes, error;
  ASSERT_TRUE(sndReadHostFile(wav, &bytes, 64u << 20));
  sndPcm pcm;
  ASSERT_TRUE(sndReadWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &pcm, &error)) << error;
  EXPECT_EQ(48000u, pcm.Frames());  // 25 frames of two PAL fields
  const auto w = sndAnalyse(pcm, 10);
  // The select beep (880 Hz) over the theme (220 Hz) in the first tenth; the theme alone after.
  EXPECT_GT(w[0][0].zeroHz, 500.0);
  EXPECT_GT(w[0][0].rms, w[5][0].rms * 1.2);
  for (size_t i = 1; i < w.size(); ++i) {
    EXPECT_NEAR(220.0, w[i][0].zeroHz, 5.0) << i;
    EXPECT_GT(w[i][0].rms, 0.05) << i;
  }
}

TEST_F(SoundScriptTool, ThePitRadioPlaysWithItsSection) {
  const std::string script =
      "soSoundSystem::Startup\n"
      "soSoundSystem::StartupInGame\n"
      "soRadioSoundManager::InitialiseRace\n"
      "soRadioSoundManager::PlayEvent 1\n"
      "frames 2\n"  // the second frame sends what the first queued
      "soRadioSoundManager::UninitialiseRace\n";
  std::string out;
  ASSERT_EQ(0, Run(script, "--config-section 'Pit Radio'", &out)) << out;
  const size_t queued = Find(out, "> soRadioSoundManager::PlayEvent 1");
  EXPECT_NE(std::string::npos, Find(out, "radio queue 1", queued)) << out;
  const size_t frame = Find(out, "> frames 2");
  EXPECT_NE(std::string::npos, Find(out, "tune \"GOGOGO\"", frame)) << out;
  EXPECT_NE(std::string::npos, Find(out, "radio queue 0", frame));
  EXPECT_NE(std::string::npos, Find(out, "open \"sounds\\voice\\voice.alb\""));

  // Without the section there is no radio: nothing is queued.
  ASSERT_EQ(0, Run(script, "", &out)) << out;
  EXPECT_EQ(std::string::npos, Find(out, "radio queue 1"));
  EXPECT_EQ(std::string::npos, Find(out, "GOGOGO"));
}

TEST_F(SoundScriptTool, RefusesWhatItDoesNotUnderstand) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"reMusicManager::Play 1\n", "line 1: the sound system has not started"},
      {"soSoundSystem::Startup\nsoSoundSystem::Explode\n", "line 2: unknown soSoundSystem call"},
      {"soSoundSystem::Startup\n\n# comment\nframes x\n", "line 4: frames N [SECONDS]"},
      {"soSoundSystem::Startup\nsoSoundSystem::CreateMicrophone 4\n", "line 2: a listener 0-3"},
      {"soSoundSystem::Startup\nnoSuchThing\n", "line 2: not a call"},
      // What is wrong with a line is said before, or after, what is missing
      // to run it, as the line's call checks them.
      {"frames x\n", "line 1: frames N [SECONDS]"},
      {"frames 2 11\n", "line 1: a frame of more than 0 and at most 10 seconds"},
      {"soSoundSystem::Startup 0\n", "line 1: a frame rate above 0"},
      {"soSoundSystem::Startup 1 2\n", "line 1: the sound system has not started"},
      {"utWaitUntilCDIsAvailableForEE\n", "line 1: the sound system has not started"},
      {"soSoundSystem::Startup\nreUISoundManager::PlaySound a b c\n", "line 2: unknown reUISoundManager call"},
      {"soSoundSystem::Startup\nreUISoundManager::PlaySelectSound 1\n", "line 2: no arguments"},
      {"soSoundSystem::Startup\nsoSoundSystem::CreateMicrophone 1\nsoSoundSystem::CreateMicrophone 1\n",
       "line 3: that microphone exists"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(1, Run(c.script, "", &out)) << c.script;
    const size_t at = out.find(c.message);
    EXPECT_NE(std::string::npos, at) << out;
    EXPECT_EQ(std::string::npos, out.find(c.message, at + 1)) << "said twice: " << out;
    // The lines before the refused one ran.
    if (std::string(c.script).find("soSoundSystem::Startup\n") == 0)
      EXPECT_NE(std::string::npos, out.find("hook: start digital effects")) << out;
  }
  std::string out;
  EXPECT_EQ(2, z8RunTool("sound-script", &out));
}

}  // namespace
