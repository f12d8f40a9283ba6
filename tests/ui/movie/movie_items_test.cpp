// The movie items: the preview's still images, its delayed looping movie and
// its deletion; the full-screen movie's path, its end and its skipping, the
// last two over the game's sound system and the host's pads.
#include <map>

#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "input/IL_Port.h"
#include "input/RE_InputSystem.h"
#include "platform/pad/pad.h"
#include "platform/pad/pad_host.h"
#include "platform/pad/pad_script.h"
#include "shell/SH_BootStrapDemo.h"
#include "sound/SO_SoundSystem.h"
#include "tests/sound/sound_fixture.h"
#include "tests/ui/movie/movie_fixture.h"
#include "ui/UI_ItemFMV.h"

using namespace mpegtest;

namespace {

// Textures by name, one each, counted out and in.
struct NamedTextures : qlTextureArchive {
  qlTexture* GetTexture(const char* name) override {
    auto it = loaded.find(name);
    if (it == loaded.end()) it = loaded.emplace(name, new qlTextureNative_Playstation2(0xFF000000u)).first;
    return it->second;
  }
  void DeleteTexture(qlTexture*) override {}
  void DeleteTexture(const char* name) override {
    auto it = loaded.find(name);
    if (it == loaded.end()) return;
    delete it->second;
    loaded.erase(it);
    ++deleted;
  }
  void AddTexture(qlTexture*) override {}
  void RemoveTexture(qlTexture*) override {}
  qlTexture* CreateTexture(const char*) override { return nullptr; }
  std::map<std::string, qlTexture*> loaded;
  int deleted = 0;
};

class NamedScreen : public RecordingScreen {
 public:
  explicit NamedScreen(const char* name) : m_ownName(name) { Initialise(nullptr, &m_ownName); }
  zorString m_ownName;
};

struct ArchiveInstalled {
  NamedTextures archive;
  qlTextureArchive* saved = qlTextureArchive::s_instance;
  ArchiveInstalled() { qlTextureArchive::s_instance = &archive; }
  ~ArchiveInstalled() { qlTextureArchive::s_instance = saved; }
};

// A full-screen movie item on a screen of its own, moving the screen on to
// "$Next" when it is done.
class FullScreenOn {
 public:
  explicit FullScreenOn(const char* screen) : m_screen(screen) {
    zorString name("movie");
    item.Initialise(&m_screen, &name);
    item.SetMovieFilename("Logo");
    item.SetSelect("$Next");
  }
  struct Item : uiItemFullScreenFMV {
    void SetSelect(const char* text) {
      delete[] m_responses[zdInput(5) - 1];
      m_responses[zdInput(5) - 1] = zdCopyText(zorString(text));
    }
  } item;

 private:
  NamedScreen m_screen;
};

}  // namespace

TEST_F(MovieTest, PreviewShowsTheStillThenTheLoopingMovieAfterOneSecond) {
  Put("ui/pregame/fmv/8.m2v", Encode(32, 32, 3));
  ArchiveInstalled textures;
  uiItemFMV item;
  ASSERT_TRUE(item.LoadResources());
  EXPECT_EQ(textures.archive.loaded.size(), 17u);  // index 9 shares index 1's image
  EXPECT_EQ(item.GetStill(9), item.GetStill(1));
  EXPECT_EQ(item.GetStill(8), textures.archive.GetTexture("ui/pregame/tracks/RSM"));
  item.ExecTransition_MoveIn();
  item.SetTrackImage(8);
  EXPECT_EQ(item.GetMoviePath(), "ui/pregame/fmv/8.m2v");
  EXPECT_FLOAT_EQ(item.GetDelay(), 1.0f);
  item.Update(0.5f);
  EXPECT_EQ(item.GetStream(), nullptr);
  EXPECT_FALSE(item.IsMovieOn());
  item.Update(0.5f);  // run down to exactly zero
  ASSERT_NE(item.GetStream(), nullptr);
  EXPECT_TRUE(item.IsMovieOn());
  EXPECT_TRUE(item.GetStream()->IsLooping());
  EXPECT_FALSE(g_waitForEvenVsync);  // the item clears it; the stream sets it per picture
  // A track without a movie: the stream goes at once, the still shows.
  item.SetTrackImage(9);
  EXPECT_EQ(item.GetStream(), nullptr);
  EXPECT_TRUE(fmvSystem::Streams().empty());
  EXPECT_FLOAT_EQ(item.GetDelay(), -1.0f);
  EXPECT_TRUE(item.GetMoviePath().empty());
  ASSERT_TRUE(item.UnloadResources());
  EXPECT_EQ(textures.archive.deleted, 17);
}

TEST_F(MovieTest, PreviewLeavesItsStreamToTheShutDownWhileTheDemoEnds) {
  Put("ui/pregame/fmv/8.m2v", Encode(32, 32, 2));
  uiItemFMV item;
  item.SetTrackImage(8);
  item.Update(1.5f);
  ASSERT_NE(item.GetStream(), nullptr);
  shBootStrapDemo::GetInstance()->SetEnding(true);
  item.SetTrackImage(3);
  item.ExecTransition_MoveOut();
  shBootStrapDemo::GetInstance()->SetEnding(false);
  EXPECT_NE(item.GetStream(), nullptr);
  EXPECT_EQ(fmvSystem::Streams().size(), 1u);
  item.ExecTransition_MoveOut();
  EXPECT_EQ(item.GetStream(), nullptr);
  EXPECT_TRUE(fmvSystem::Streams().empty());
}

TEST_F(MovieTest, FullScreenMovieTakesItsRegionsFileAndEndsOnSelectOrAtOnceOnIntroFMV) {
  struct Case {
    const char* screen;
    int broadcast;
    bool pal60;
    const char* path;
  };
  const Case cases[] = {
      {"IntroFMV", 1, false, "ui/intro/fmv/pLogo.pss"},
      {"Credits", 1, true, "ui/intro/fmv/nLogo.pss"},
      {"Credits", 0, false, "ui/intro/fmv/nLogo.pss"},
  };
  PutSource("data/region.txt", "region.txt");
  reRegionAndBroadcast region;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    region.m_broadcast = c.broadcast;
    region.m_pal60Hz = c.pal60;
    NamedScreen screen(c.screen);
    uiItemFullScreenFMV item;
    zorString name("movie");
    item.Initialise(&screen, &name);
    item.SetMovieFilename("Logo");
    // No stream while the demo ends: the path and the ending are the item's.
    shBootStrapDemo::GetInstance()->SetEnding(true);
    item.ExecTransition_MoveIn();
    shBootStrapDemo::GetInstance()->SetEnding(false);
    EXPECT_EQ(item.GetPath(), c.path);
    EXPECT_EQ(item.GetStream(), nullptr);
    EXPECT_EQ(item.ProcessInput(zdInput(1), zdPlayer(1)), nullptr);
    item.Update(0.02f);
    const bool intro = std::string(c.screen) == "IntroFMV";
    EXPECT_EQ(item.IsFinished(), intro);
    if (!intro) EXPECT_EQ(item.ProcessInput(zdInput(1), zdPlayer(1)), nullptr);
    item.ProcessInput(zdInput(5), zdPlayer(1));
    EXPECT_TRUE(item.IsFinished());
  }
}

// The full-screen movie over the game's own sound system and the host's
// pads, both on the I/O processor from the data root's modules (no sound
// content: the movie's stream needs only the device), the front end's
// button set on every port.
class FullScreenMovieTest : public MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    mkdir((m_root + "/IOP").c_str(), 0755);
    for (const char* m : {"LIBSD.IRX", "ULMARIS3.IRX", "MODMIDI.IRX", "MODHSYN.IRX", "PADMAN.IRX", "USBD.IRX", "LGDEV.IRX"})
      PutSource(std::string("data/Z8_DEMO/IOP/") + m, std::string("IOP/") + m);
    PutSource("data/ctrlps2.txt", "ctrlps2.txt");
    pfCyclesSetVirtual(true);
    eeKernelReset();
    sifIopReset();
    sifSetCompletionPolls(0);
    sndTestReset();
    sndSetAudio(SND_AUDIO_NONE, nullptr);
    sndTestKeepCallLog(true);
    osIRXManager_PS2::Startup();
    uqtest::ResetLibraryGlobals();
    padHostReset();
    padHostResetLibrary();
    padHostSetCommandPolls(0);
    ilPort::RegisterBuiltInPortCreators();
    ilPort::ClearDefaultConfigs();
    soSoundSystem::Startup(60.0f);
  }
  void TearDown() override {
    fmvSystem::Shutdown();  // the stream's music stream goes before the device
    soSoundSystem::Shutdown();
    ilPort::ClearDefaultConfigs();
    osIRXManager_PS2::Shutdown();
    padHostReset();
    padHostResetLibrary();
    sndTestReset();
    sifIopReset();
    eeKernelReset();
    uqtest::ResetLibraryGlobals();
    pfCyclesSetVirtual(false);
    MovieTest::TearDown();
  }
  // Plugs a pad into every port; the one on `port` presses `button` at
  // frame 2 (none for -1).
  void Pads(reInputSystem& input, int port, const char* button) {
    for (int p = 0; p < 4; ++p) {
      const std::string text =
          std::string("plug dualshock2\n") + (p == port ? std::string("frame 2\npress ") + button + "\n" : "");
      std::string error;
      PadScriptSource* src = PadScriptSource::FromText(text.c_str(), false, &error);
      ASSERT_NE(nullptr, src) << error;
      padHostSetPadSource(p, src);
    }
    bqSetFileSources(2);  // the sound mix left the archive alone
    input.Startup();
    input.SetPeripheralConfig(0, 0);
  }
  // A UI step: the pads read, a field, the item stepped in the sound
  // device's frame (the stream sends its sound there), its input asked.
  const char* Step(reInputSystem* input, uiItemFullScreenFMV& item) {
    if (input) {
      input->Update();
      padHostAdvanceFrame();
    }
    eeFieldClockAdvance(1);
    ++g_displayRefreshCount;
    soSoundSystem::AudioDeviceBeginFrame();
    item.Update(1.0f / 60.0f);
    soSoundSystem::AudioDeviceEndFrame();
    return item.ProcessInput(zdInput(1), zdPlayer(1));
  }
  // Module log lines holding `text`.
  static int LogCount(const std::string& text) {
    int n = 0;
    for (const std::string& l : sndTestCallLog()) n += l.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(FullScreenMovieTest, EndsWithItsStreamAndThenAnswersItsSelect) {
  const int n = 6;
  Put("ui/intro/fmv/nLogo.pss", mvMuxProgramStream(Encode(32, 32, n), mvChord(double(n) / 60.0)));
  FullScreenOn on("Credits");
  on.item.ExecTransition_MoveIn();
  fmvStreamPS2* stream = static_cast<fmvStreamPS2*>(on.item.GetStream());
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(stream->MusicStream(), nullptr);
  const char* answer = nullptr;
  int steps = 0, pictures = 0;
  while (!answer && steps < 40) {
    answer = Step(nullptr, on.item);
    ++steps;
    if (stream->LastPicture() >= 0) ++pictures;
    if (!answer) EXPECT_TRUE(stream->IsPlaying());
  }
  EXPECT_STREQ(answer, "$Next");
  EXPECT_EQ(pictures, n);  // every picture, then the end
  EXPECT_FALSE(stream->IsPlaying());
  // The sound module played the stream, was fed its sound and stopped it.
  EXPECT_EQ(LogCount("item 51 stream"), 1);
  EXPECT_GE(LogCount("item 54 stream"), 2);
  EXPECT_GE(LogCount("command 4 "), 1);
  on.item.ExecTransition_MoveOut();
  EXPECT_EQ(on.item.GetStream(), nullptr);
  EXPECT_TRUE(fmvSystem::Streams().empty());
}

// The skip button (front-end bit 0x40, the pad's Start) on a port of either
// player ends the movie at once; before it goes down nothing answers.
TEST_F(FullScreenMovieTest, TheSkipButtonOnAnyPadPortEndsIt) {
  for (int port : {0, 1}) {
    SCOPED_TRACE(port);
    if (port > 0) {
      TearDown();  // the pads' frames from the start
      SetUp();
    }
    Put("ui/intro/fmv/nLogo.pss", mvMuxProgramStream(Encode(32, 32, 40), mvChord(40.0 / 60.0)));
    reInputSystem input;
    Pads(input, port, "Start");
    ASSERT_EQ(input.GetNumPlayers(), 2);
    FullScreenOn on("Credits");
    on.item.ExecTransition_MoveIn();
    ASSERT_NE(on.item.GetStream(), nullptr);
    const char* answer = nullptr;
    int step = 0;
    for (; step < 6 && !answer; ++step) answer = Step(&input, on.item);
    EXPECT_STREQ(answer, "$Next");
    EXPECT_EQ(step, 3);  // the step the button goes down in
    EXPECT_FALSE(on.item.GetStream()->IsPlaying());
    on.item.ExecTransition_MoveOut();
    input.Shutdown();
  }
}
