#pragma once
// The music theme of each screen and game phase, the track-selection pair
// of theme sounds, and the two hand-overs of the disc drive between the sound
// module's streaming and the main processor's file reading.
class reSoundNode;

class soMusicManager {
 public:
  enum Theme : int { Theme_MainMenu = 0, Theme_IngameMenu = 1, Theme_RaceAlbum = 2, Theme_Other = 3 };

  static void Startup();
  static void Shutdown();
  static soMusicManager* s_instance;
  static int s_firstTrackNumberForThisRace;

  // Each opens its theme (stopping and closing the one before); the screen
  // that loads it starts it.
  void LoadMainMenuTheme();
  void LoadSelectTrackTheme();
  void LoadSelectTeamTheme();
  void LoadRecordsTheme();
  void LoadIngameUITheme();
  void LoadCurrentTrackThemeFull(bool replaying);
  void LoadRaceFinishTheme();
  void LoadRaceWinTheme();
  void LoadRacePodiumTheme();
  void LoadRewardTheme();
  void LoadCreditsTheme();
  // Closes the music; the race album first leaves its next tune part in the options.
  void Close();

  Theme GetTheme() const { return m_theme; }
  reSoundNode* GetTrackSelectNode(int i) const { return m_trackSelect[i]; }

 private:
  soMusicManager();
  ~soMusicManager();
  soMusicManager(const soMusicManager&) = delete;
  soMusicManager& operator=(const soMusicManager&) = delete;
  void LoadTheme(Theme theme, const char* file, int bufferSize);
  void StopTrackSelectPair();

  reSoundNode* m_trackSelect[2];
  Theme m_theme;
};

// The module streams from now on; a main-processor file read is a fatal error.
void utWaitUntilCDIsAvailableForIOP();
// Music and radio stopped and settled, the music closed; files may be read again.
void utWaitUntilCDIsAvailableForEE();
