/*
 * Switches the game's music between themes and keeps the race album's place across closings. A
 * load stops and closes what is open, then opens the new theme and records it in m_theme, which
 * Close reads to decide whether an album position must be handed to the sound hooks. The
 * track-selection music is the exception: it plays on two sound nodes owned by the manager, with
 * the stream closed. The two free functions at the end switch the disc between streaming and file
 * reads.
 */
#include "sound/SO_MusicManager.h"

#include "foundation/BQ_File.h"
#include "sound/RE_MusicManager.h"
#include "sound/RE_SoundNode.h"
#include "sound/SO_RadioSoundManager.h"
#include "sound/SO_SoundHooks.h"
#include "sound/SO_SoundSystem.h"
#include "sound/UQ_AudioDevice.h"

soMusicManager* soMusicManager::s_instance = nullptr;
int soMusicManager::s_firstTrackNumberForThisRace = 0;

void soMusicManager::Startup() {
  if (!s_instance) s_instance = new soMusicManager();
}

void soMusicManager::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
  s_firstTrackNumberForThisRace = 0;
}

soMusicManager::soMusicManager() : m_theme(Theme_Other) {
  for (reSoundNode*& node : m_trackSelect) {
    node = new reSoundNode(reSoundNode::ManagerType_Theme);
    node->SetMinimumDistance(1000.0f);
  }
}

soMusicManager::~soMusicManager() {
  for (reSoundNode* node : m_trackSelect) delete node;
}

void soMusicManager::StopTrackSelectPair() {
  for (reSoundNode* node : m_trackSelect) node->Stop();
}

void soMusicManager::LoadTheme(Theme theme, const char* file, int bufferSize) {
  reMusicManager::Stop();
  // m_theme must still name the outgoing theme here, because Close saves the tune part only for
  // the race album; setting it earlier would lose or falsify that position.
  Close();
  reMusicManager::Open(file, bufferSize);
  m_theme = theme;
}

void soMusicManager::LoadMainMenuTheme() {
  // m_theme outlives a Close, so the stream's state is tested as well; only a theme that is still
  // open is kept.
  if (m_theme == Theme_MainMenu && reMusicManager::GetState() != reMusicManager::State_Closed) {
    StopTrackSelectPair();
    return;
  }
  LoadTheme(Theme_MainMenu, "sounds/Music/ui/uiMain", 65536);
  StopTrackSelectPair();
}

void soMusicManager::LoadIngameUITheme() {
  if (m_theme == Theme_IngameMenu && reMusicManager::GetState() != reMusicManager::State_Closed) return;
  reMusicManager::Stop();
  Close();
  utWaitUntilCDIsAvailableForIOP();
  reMusicManager::Open("sounds/Music/ui/uiGame", 8192);
  m_theme = Theme_IngameMenu;
}

void soMusicManager::LoadSelectTeamTheme() {
  LoadTheme(Theme_Other, "sounds/Music/ui/uiCar", 8192);
  StopTrackSelectPair();
}

void soMusicManager::LoadRecordsTheme() { LoadTheme(Theme_Other, "sounds/Music/ui/uiRec", 8192); }
void soMusicManager::LoadRaceFinishTheme() { LoadTheme(Theme_Other, "sounds/Music/raceFin", 8192); }
void soMusicManager::LoadRaceWinTheme() { LoadTheme(Theme_Other, "sounds/Music/raceWin", 8192); }
void soMusicManager::LoadRacePodiumTheme() { LoadTheme(Theme_Other, "sounds/Music/racePod", 8192); }
void soMusicManager::LoadRewardTheme() { LoadTheme(Theme_Other, "sounds/Music/reward", 8192); }
void soMusicManager::LoadCreditsTheme() { LoadTheme(Theme_Other, "sounds/Music/credits", 8192); }

void soMusicManager::LoadSelectTrackTheme() {
  reMusicManager::Stop();
  Close();
  soSoundSystem::AudioDeviceForceFlushState();
  // The pair bypasses the music stream, so the music volume is applied to its nodes by hand, as it
  // stands at this moment.
  const float loudness = reMusicManager::s_loudness * reMusicManager::s_loudnessScaleFactor;
  for (int i = 0; i < 2; ++i) {
    reSoundNode* node = m_trackSelect[i];
    node->Open("ui_trackSelectMusicLeft");
    node->SetLoudnessScaled(loudness);
    node->Play();
    node->SetPosition(mlVector3D(0.0f, i == 0 ? -1.0f : 1.0f, 0.0f));
  }
}

// A replay starts on the same tune as the race before it, so only a call that is not a replay
// updates s_firstTrackNumberForThisRace. An album still open supplies its next tune part;
// otherwise the hooks supply the number.
void soMusicManager::LoadCurrentTrackThemeFull(bool replaying) {
  if (m_theme == Theme_RaceAlbum && reMusicManager::GetState() != reMusicManager::State_Closed) {
    if (!replaying) s_firstTrackNumberForThisRace = reMusicManager::GetNextTunePartIndex();
    reMusicManager::SetCurrentTunePartIndex(s_firstTrackNumberForThisRace);
    return;
  }
  m_theme = Theme_RaceAlbum;
  reMusicManager::Stop();
  // Calls reMusicManager directly: m_theme already says race album, so the manager's own Close
  // could store the outgoing theme's tune part as the album's.
  reMusicManager::Close();
  reMusicManager::OpenAlbum("sounds/Music/GamePS2");
  soSoundSystem::AudioDeviceForceFlushState();
  reMusicManager::WaitUntilSynchronised();
  if (!replaying) s_firstTrackNumberForThisRace = soSoundSystem::GetHooks().GetNextMusicTrack();
  reMusicManager::SetCurrentTunePartIndex(s_firstTrackNumberForThisRace);
}

void soMusicManager::Close() {
  if (m_theme == Theme_RaceAlbum && reMusicManager::GetState() != reMusicManager::State_Closed)
    soSoundSystem::GetHooks().SetNextMusicTrack(reMusicManager::GetNextTunePartIndex());
  reMusicManager::Close();
}

// --- Disc hand-over --------------------------------------------------------------------------

void utWaitUntilCDIsAvailableForIOP() { bqDisableFileSystem(); }

void utWaitUntilCDIsAvailableForEE() {
  uqAudioDeviceBase* device = uqAudioDeviceBase::s_instance;
  // Without a sound device (tools, headless loads) nothing streams from the disc.
  if (!device) {
    bqEnableFileSystem();
    return;
  }
  // The caller may already have a device frame open; only a frame begun here is ended here.
  const bool openedHere = !device->IsInFrame();
  if (openedHere) device->BeginFrame();
  reMusicManager::Stop();
  // Going through the manager lets the race album hand over its position before it closes.
  if (soMusicManager::s_instance)
    soMusicManager::s_instance->Close();
  else
    reMusicManager::Close();
  soRadioSoundManager::StopAll();
  soSoundSystem::AudioDeviceForceFlushState();
  reMusicManager::WaitUntilSynchronised();
  if (openedHere) device->EndFrame();
  soSoundSystem::AudioDeviceForceFlushState();
  bqEnableFileSystem();
}
