// Music: the stream's states and loudness, each theme's file and buffer, the
// main-menu, in-game and track-selection rules, the race album's tune parts
// and the disc hand-over back to file reading.
#include "system_fixture.h"

namespace uqtest {
namespace {

// Starts the facade and the intro part of the sound system, after which the theme manager is
// there, then checks three layers against one another: the static stream in reMusicManager, the
// themes that drive it, and the items the module logs for its handle.
class MusicTest : public SoundSystemTest {
 public:
  void SetUp() override {
    SoundSystemTest::SetUp();
    Config().m_enableVoiceOvers = 1;
    StartFacade();
    soSoundSystem::StartupIntro();
    m_themes = soMusicManager::s_instance;
    m_stream = std::to_string(HandleOf(reMusicManager::GetStream()));
  }
  // The stream's items the module received since `from`.
  std::vector<std::string> Items(size_t from) const {
    // Takes item numbers beginning with 4 first and those with 5 after, so the result is not in
    // the order of sending. It serves for counting and looking up; tests that check order go
    // through Log themselves.
    std::vector<std::string> out;
    for (const std::string& l : LogWith("item 4", from))
      if (l.find("stream " + m_stream) != std::string::npos) out.push_back(l);
    for (const std::string& l : LogWith("item 5", from))
      if (l.find("stream " + m_stream) != std::string::npos) out.push_back(l);
    return out;
  }
  // The part after the current one, wrapping at the end; the tests work out the current part from
  // it.
  int NextPart() { return reMusicManager::GetNextTunePartIndex(); }

  soMusicManager* m_themes = nullptr;
  std::string m_stream;
};

TEST_F(MusicTest, StatesMoveOnlyAlongClosedOpenPlaying) {
  // run is a plain function pointer, so a step cannot capture anything and works only on the
  // manager's static state, which carries over from one step to the next.
  struct Step {
    const char* what;
    void (*run)();
    reMusicManager::State after;
  } steps[] = {
      {"play while closed", [] { reMusicManager::Play(true); }, reMusicManager::State_Closed},
      {"stop while closed", [] { reMusicManager::Stop(); }, reMusicManager::State_Closed},
      {"open", [] { reMusicManager::Open("sounds/Music/ui/uiRec", 8192); }, reMusicManager::State_Open},
      {"open again", [] { reMusicManager::Open("sounds/Music/ui/uiCar", 8192); }, reMusicManager::State_Open},
      {"play", [] { reMusicManager::Play(true); }, reMusicManager::State_Playing},
      {"play again", [] { reMusicManager::Play(false); }, reMusicManager::State_Playing},
      {"open while playing", [] { reMusicManager::OpenAlbum("sounds/Music/GamePS2"); },
       reMusicManager::State_Playing},
      {"stop", [] { reMusicManager::Stop(); }, reMusicManager::State_Open},
      {"close", [] { reMusicManager::Close(); }, reMusicManager::State_Closed},
      {"close again", [] { reMusicManager::Close(); }, reMusicManager::State_Closed},
      {"disabled open", [] { reMusicManager::SetEnabled(false); reMusicManager::Open("sounds/Music/reward", 8192); },
       reMusicManager::State_Closed},
  };
  const size_t before = LogSize();
  for (const Step& s : steps) {
    s.run();
    EXPECT_EQ(s.after, reMusicManager::GetState()) << s.what;
  }
  GameFrame();
  // Only the four steps that change the state leave an item: open, play, stop, close, in that
  // order. The second open is dropped, so the file is still uiRec, and the repeated or disabled
  // calls send nothing.
  EXPECT_EQ((std::vector<std::string>{"item 49 stream " + m_stream + " open \"sounds/Music/ui/uiRec.vs\"",
                                      "item 51 stream " + m_stream, "item 52 stream " + m_stream,
                                      "item 50 stream " + m_stream}),
            [&] {
              std::vector<std::string> v;
              for (const std::string& l : Log(before))
                if (l.find("stream " + m_stream) != std::string::npos && l.compare(0, 5, "item ") == 0 &&
                    l.compare(0, 7, "item 48") != 0)
                  v.push_back(l);
              return v;
            }());
  // Enabling again stops first: nothing plays, nothing opens by itself.
  reMusicManager::SetEnabled(true);
  EXPECT_EQ(reMusicManager::State_Closed, reMusicManager::GetState());
}

TEST_F(MusicTest, LoudnessOutsideZeroToOneIsIgnoredAndZeroSilencesWithoutStopping) {
  reMusicManager::Open("sounds/Music/ui/uiRec", 8192);
  reMusicManager::Play(true);
  GameFrame();
  size_t before = LogSize();
  reMusicManager::SetLoudness(1.2f);
  reMusicManager::SetLoudness(-0.1f);
  GameFrame();
  EXPECT_TRUE(LogWith("item 48 stream " + m_stream, before).empty());
  // A refused value is dropped, not clamped: clamping -0.1 would have left 0 here.
  EXPECT_EQ(1.0f, reMusicManager::s_loudness);
  reMusicManager::s_loudnessScaleFactor = 0.5f;
  reMusicManager::SetLoudness(0.8f);
  reMusicManager::SetLoudness(0.0f);
  GameFrame();
  // The loudness sent is the set value times the scale: 0.8 x 0.5 = 0.4, and 0 stays 0. Both go
  // out though they fall in the same frame.
  EXPECT_EQ((std::vector<std::string>{"item 48 stream " + m_stream + " loud 0.4",
                                      "item 48 stream " + m_stream + " loud 0"}),
            LogWith("item 48 stream " + m_stream, before));
  EXPECT_EQ(reMusicManager::State_Playing, reMusicManager::GetState());
}

TEST_F(MusicTest, EachThemeOpensItsFileWithItsBuffer) {
  struct Case {
    void (*load)(soMusicManager*);
    const char* file;
    int buffer;
    soMusicManager::Theme theme;
  } cases[] = {
      {[](soMusicManager* m) { m->LoadMainMenuTheme(); }, "sounds/Music/ui/uiMain.vs", 65536, soMusicManager::Theme_MainMenu},
      {[](soMusicManager* m) { m->LoadIngameUITheme(); }, "sounds/Music/ui/uiGame.vs", 8192, soMusicManager::Theme_IngameMenu},
      {[](soMusicManager* m) { m->LoadSelectTeamTheme(); }, "sounds/Music/ui/uiCar.vs", 8192, soMusicManager::Theme_Other},
      {[](soMusicManager* m) { m->LoadRecordsTheme(); }, "sounds/Music/ui/uiRec.vs", 8192, soMusicManager::Theme_Other},
      {[](soMusicManager* m) { m->LoadRaceFinishTheme(); }, "sounds/Music/raceFin.vs", 8192, soMusicManager::Theme_Other},
      {[](soMusicManager* m) { m->LoadRaceWinTheme(); }, "sounds/Music/raceWin.vs", 8192, soMusicManager::Theme_Other},
      {[](soMusicManager* m) { m->LoadRacePodiumTheme(); }, "sounds/Music/racePod.vs", 8192, soMusicManager::Theme_Other},
      {[](soMusicManager* m) { m->LoadRewardTheme(); }, "sounds/Music/reward.vs", 8192, soMusicManager::Theme_Other},
      {[](soMusicManager* m) { m->LoadCreditsTheme(); }, "sounds/Music/credits.vs", 8192, soMusicManager::Theme_Other},
  };
  EXPECT_EQ(soMusicManager::Theme_Other, m_themes->GetTheme());  // before any theme
  for (const Case& c : cases) {
    reMusicManager::Play(true);  // whatever plays is stopped and closed first
    const size_t before = LogSize();
    c.load(m_themes);
    GameFrame();
    const std::vector<std::string> items = Items(before);
    EXPECT_NE(items.end(), std::find(items.begin(), items.end(),
                                     "item 49 stream " + m_stream + " open \"" + c.file + "\""))
        << c.file;
    EXPECT_EQ(reMusicManager::State_Open, reMusicManager::GetState()) << c.file;  // opened, not started
    EXPECT_EQ(c.buffer, reMusicManager::s_currentBufferSize) << c.file;
    EXPECT_EQ(c.theme, m_themes->GetTheme()) << c.file;
    // Only the in-game theme hands the disc to the module; its caller takes it back.
    EXPECT_EQ(c.theme == soMusicManager::Theme_IngameMenu, g_fileSystemDisabled) << c.file;
    // Cleared by hand: it would otherwise still be set when the theme after the in-game one is
    // checked for false.
    g_fileSystemDisabled = false;
  }
}

TEST_F(MusicTest, ABufferChangeReachesTheModuleAfterTheOpen) {
  soSoundSystem::AudioDeviceBeginFrame();  // a frame the change finds open
  const size_t before = LogSize();
  m_themes->LoadMainMenuTheme();
  EXPECT_TRUE(Device().IsInFrame());
  soSoundSystem::AudioDeviceEndFrame();
  std::vector<std::string> order;
  for (const std::string& l : Log(before))
    if (l.find("open \"sounds/Music/ui/uiMain.vs\"") != std::string::npos || l == "call 147 (64 bytes)")
      order.push_back(l);
  // Items wait in the frame's packet while a call goes at once. The open was still waiting when
  // the buffer changed, so it has to be sent first, or the call would overtake it.
  EXPECT_EQ((std::vector<std::string>{"item 49 stream " + m_stream + " open \"sounds/Music/ui/uiMain.vs\"",
                                      "call 147 (64 bytes)"}),
            order);
  // Back to the size a new stream has: sent again; the same size: not.
  size_t calls = LogSize();
  // Main menu to records is 65536 to 8192, a change and one call; records to reward keeps 8192 and
  // needs none.
  m_themes->LoadRecordsTheme();
  EXPECT_EQ(1, CountLog("call 147 (64 bytes)", calls));
  calls = LogSize();
  m_themes->LoadRewardTheme();
  EXPECT_EQ(0, CountLog("call 147 (64 bytes)", calls));
}

TEST_F(MusicTest, MainMenuAndInGameThemesStayWhileOpen) {
  m_themes->LoadSelectTrackTheme();
  ASSERT_TRUE(VoiceOf(m_themes->GetTrackSelectNode(0))->IsClientPlaying());
  m_themes->LoadMainMenuTheme();
  EXPECT_FALSE(VoiceOf(m_themes->GetTrackSelectNode(0))->IsClientPlaying());  // the pair stops
  reMusicManager::Play(true);
  size_t before = LogSize();
  // The pair closes the stream, so the main menu finds it closed and has to open the file again:
  // exactly one open item.
  m_themes->LoadSelectTrackTheme();
  m_themes->LoadMainMenuTheme();  // closed by the pair: opened again
  GameFrame();
  EXPECT_EQ(1u, LogWith("item 49 stream " + m_stream, before).size());
  reMusicManager::Play(true);
  GameFrame();
  before = LogSize();
  m_themes->LoadMainMenuTheme();  // open and playing: only the pair is stopped
  GameFrame();
  EXPECT_TRUE(Items(before).empty());
  EXPECT_EQ(reMusicManager::State_Playing, reMusicManager::GetState());

  m_themes->LoadIngameUITheme();
  EXPECT_TRUE(g_fileSystemDisabled);  // the module has the disc for the theme
  utWaitUntilCDIsAvailableForEE();
  EXPECT_EQ(reMusicManager::State_Closed, reMusicManager::GetState());  // the hand-over closes it
  m_themes->LoadIngameUITheme();
  reMusicManager::Play(true);
  // The flag is cleared by hand so that the check at the end can show that loading an open theme
  // again does not take the disc a second time.
  g_fileSystemDisabled = false;
  GameFrame();
  before = LogSize();
  m_themes->LoadIngameUITheme();
  GameFrame();
  EXPECT_TRUE(Items(before).empty());
  EXPECT_FALSE(g_fileSystemDisabled);
}

TEST_F(MusicTest, TrackSelectionPlaysThePairLeftAndRight) {
  m_themes->LoadRecordsTheme();
  reMusicManager::Play(true);
  // Set directly and not through SetLoudness: the pair has to take up the product, 0.8 x 0.5 =
  // 0.4, when it starts.
  reMusicManager::s_loudness = 0.8f;
  reMusicManager::s_loudnessScaleFactor = 0.5f;
  m_themes->LoadSelectTrackTheme();
  EXPECT_EQ(reMusicManager::State_Closed, reMusicManager::GetState());
  EXPECT_EQ(soMusicManager::Theme_Other, m_themes->GetTheme());
  for (int i = 0; i < 2; ++i) {
    const reSoundNode* node = m_themes->GetTrackSelectNode(i);
    const uqVoice3D_PlayStation2* v = VoiceOf(node);
    // Both nodes use the same tone, although its name says left; only the sign of y tells the
    // sides apart.
    EXPECT_EQ("ui_trackSelectMusicLeft", std::string(v->GetToneName().c_str()));
    EXPECT_TRUE(v->IsClientPlaying());
    EXPECT_FLOAT_EQ(0.4f, v->GetLoudness());
    EXPECT_EQ(1000.0f, v->GetMinDistance());
    EXPECT_EQ(i == 0 ? -1.0f : 1.0f, node->GetPosition().y);
  }
}

TEST_F(MusicTest, TheRaceAlbumStartsAtTheOptionsTrackAndAReplayKeepsIt) {
  // The options name part 1 of the album's parts 0, 1 and 2, so the race starts there and part 2
  // is next.
  m_hooks.nextTrack = 1;
  const size_t before = LogSize();
  m_themes->LoadCurrentTrackThemeFull(false);
  EXPECT_EQ(soMusicManager::Theme_RaceAlbum, m_themes->GetTheme());
  EXPECT_EQ(1u, LogWith("item 49 stream " + m_stream + " open \"sounds/Music/GamePS2.alb\"", before).size());
  EXPECT_EQ(1, soMusicManager::s_firstTrackNumberForThisRace);
  EXPECT_EQ(2, NextPart());  // on part 1 of 3

  // The album still open: a new session moves on, a replay goes back.
  m_themes->LoadCurrentTrackThemeFull(false);
  EXPECT_EQ(2, soMusicManager::s_firstTrackNumberForThisRace);
  EXPECT_EQ(0, NextPart());
  // Moves the album away from the part the race started with. Without this the replay would
  // already be on part 2 and the check would prove nothing.
  reMusicManager::SetCurrentTunePartIndex(0);
  m_themes->LoadCurrentTrackThemeFull(true);
  EXPECT_EQ(0, NextPart());  // on part 2 again
  EXPECT_EQ(1u, LogWith("item 49", before).size());

  // Closing leaves the next part in the options; a replay opened afresh
  // hears what its race started with, anything else the options' track.
  m_themes->Close();
  // The part saved is the next one, not the current: from part 2 that wraps to 0.
  EXPECT_EQ(std::vector<int>{0}, m_hooks.savedTracks);
  // The stream is closed now, so the album is opened afresh. s_firstTrackNumberForThisRace is
  // still 2, and the part after 2 is 0.
  m_themes->LoadCurrentTrackThemeFull(true);
  EXPECT_EQ(0, NextPart());
  m_themes->LoadRecordsTheme();  // closes the album through the theme: saved again
  EXPECT_EQ((std::vector<int>{0, 0}), m_hooks.savedTracks);
  // The hook records what is saved but goes on answering 1 as the options' track, so a new session
  // starts at 1 and not at the saved 0.
  m_themes->LoadCurrentTrackThemeFull(false);
  EXPECT_EQ(1, soMusicManager::s_firstTrackNumberForThisRace);
  EXPECT_EQ(2, NextPart());
}

TEST_F(MusicTest, FadesReachTheirTargetAndSilenceStops) {
  reMusicManager::Open("sounds/Music/ui/uiRec", 8192);
  reMusicManager::Play(true);
  soSoundSystem::Update(0.04f);  // nothing starts a fade: nothing moves
  EXPECT_EQ(1.0f, reMusicManager::s_loudnessScaleFactor);
  // The fields are set directly. A length of 0 must jump to the target, and a target above 0
  // leaves the stream playing.
  reMusicManager::s_fadingTo = 0.25f;
  reMusicManager::s_fadingLength = 0.0f;
  soSoundSystem::Update(0.04f);
  EXPECT_EQ(0.25f, reMusicManager::s_loudnessScaleFactor);  // at once, no division by zero
  EXPECT_EQ(reMusicManager::State_Playing, reMusicManager::GetState());
  reMusicManager::s_fadingTo = 0.0f;
  reMusicManager::s_fadingLength = 1.0f;
  soSoundSystem::Update(0.125f);
  // The length is the time for the full range of 1, not for the way left: from 0.25, an eighth of
  // a second at length 1 takes off 0.125. Spread over the way left, the scale would be 0.219 here.
  EXPECT_FLOAT_EQ(0.125f, reMusicManager::s_loudnessScaleFactor);
  EXPECT_EQ(reMusicManager::State_Playing, reMusicManager::GetState());
  soSoundSystem::Update(0.5f);
  // Half a second more would go to -0.375, so the scale is held at the target. Reaching 0 by a
  // fade stops the music, unlike SetLoudness(0), which leaves it playing; the file stays open.
  EXPECT_EQ(0.0f, reMusicManager::s_loudnessScaleFactor);
  EXPECT_EQ(reMusicManager::State_Open, reMusicManager::GetState());
}

TEST_F(MusicTest, HandingTheDiscBackClosesTheMusicAndStopsTheRadio) {
  m_hooks.car = reinterpret_cast<reCar*>(&m_hooks);
  soRadioSoundManager::InitialiseRace();
  soRadioSoundManager::PlayEvent(1);
  soRadioSoundManager::Update(0.04f);
  ASSERT_TRUE(soRadioSoundManager::IsMessagePlaying());
  m_hooks.nextTrack = 2;
  m_themes->LoadCurrentTrackThemeFull(false);
  reMusicManager::Play(true);
  // The disc goes to the module's side and then back; the way back is what closes the stream,
  // silences the radio and leaves the flag cleared.
  utWaitUntilCDIsAvailableForIOP();
  utWaitUntilCDIsAvailableForEE();
  EXPECT_EQ(reMusicManager::State_Closed, reMusicManager::GetState());
  EXPECT_EQ(std::vector<int>{0}, m_hooks.savedTracks);  // the part after 2
  EXPECT_FALSE(soRadioSoundManager::IsMessagePlaying());
  EXPECT_FALSE(g_fileSystemDisabled);
  EXPECT_FALSE(Device().IsInFrame());
  soRadioSoundManager::UninitialiseRace();
}

}  // namespace
}  // namespace uqtest
