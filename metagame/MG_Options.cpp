/*
 * Keeps the player's settings, moves them through a serialiser and switches between a master copy
 * and an in-race copy. The manager owns both copies and points mgUniversalOptions::s_instance and
 * mgGameModeOptions::s_instance at the active one, and mgOptions reaches the settings through
 * those pointers. A manager must therefore exist before settings are read or written that way. The
 * two activation calls belong in pairs, in-game first, with the same meta game current at both.
 */
#include "metagame/MG_Options.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_MetaGameHooks.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"
#include "sound/RE_MusicManager.h"

mgUniversalOptions* mgUniversalOptions::s_instance = nullptr;
mgGameModeOptions* mgGameModeOptions::s_instance = nullptr;
mgOptionsManager* mgOptionsManager::s_instance = nullptr;
mgOptions* mgOptions::s_instance = nullptr;

namespace {

// When a block is written, the number still holds the expected version its caller put there, so
// only a block read with a different version is fatal. Older layouts are not converted.
void CheckVersion(int read, int expected, const char* block) {
  if (read != expected) zorFATAL("%s::Serialise -- Expected version %d, got version %d\n", block, expected, read);
}

}  // namespace

mgWeatherType mgWeather::FromString(const zorString& text) {
  const char* t = text.c_str();
  if (zorStringCompareNoCase(t, "dry") == 0) return 0;
  if (zorStringCompareNoCase(t, "wet") == 0) return 1;
  if (zorStringCompareNoCase(t, "random") == 0 || zorStringCompareNoCase(t, "dynamic") == 0) return 2;
  return 3;
}

// ---------------------------------------------------------------------------

mgOptionsPlayer::mgOptionsPlayer()
    : m_speedometer(0),
      m_hud(0),
      m_controllerSetup(0),
      m_vibration(0),
      m_analogueSensitivity(5),
      m_brakingSuggestion(0) {
  const reRegionAndBroadcast* region = reRegionAndBroadcast::s_instance;
  // Region 0 gives 1 and other regions give 0. A missing region object counts as region 0.
  m_speedometer = (region ? region->m_region : 0) == 0 ? 1 : 0;
}

bool mgOptionsPlayer::Serialise(bqSerialiser& s) {
  s.BeginBlock("mgOptionsPlayer");
  int version = 5;
  qlSerialise(s, version, "Version");
  CheckVersion(version, 5, "mgOptionsPlayer");
  // The order of these calls is the order of the fields in the block, so adding or moving one
  // changes the layout and needs a new number both in version and in the check.
  qlSerialise(s, m_speedometer, "Speedometer");
  qlSerialise(s, m_hud, "HUD");
  qlSerialise(s, m_controllerSetup, "ControllerSetup");
  qlSerialise(s, m_vibration, "Vibration");
  qlSerialise(s, m_analogueSensitivity, "AnalogueSensitivity");
  qlSerialise(s, m_brakingSuggestion, "BrakingSuggestion");
  qlSerialise(s, m_defaultRecordName, "DefaultRecordName");
  s.EndBlock();
  return true;
}

// ---------------------------------------------------------------------------

mgUniversalOptions::mgUniversalOptions()
    : m_startWarp(1.0f),
      m_musicVolume(static_cast<int32_t>(10.0f * reMusicManager::s_loudness)),
      m_inGameVoiceoverVolume(10),
      m_soundEffectsVolume(8),
      m_soundType(1),
      m_wideScreen(shBootStrapDemo::GetInstance()->m_aspect == 1 ? 0 : 1),
      m_screenOffsetX(0.0f),
      m_screenOffsetY(0.0f),
      m_initialCamera(2),
      m_nextMusicTrack(0) {
  // mgOptions::GetPlayerOptions checks an index against c_playerCount and not against this
  // vector's size, so all four entries have to exist from the start.
  m_players.resize(c_playerCount);
  // The global has the opposite sense to m_wideScreen. It is set here as well because ApplyDisplay
  // does not run until the options are serialised.
  g_isWidescreen = m_wideScreen == 0;
}

bool mgUniversalOptions::Serialise(bqSerialiser& s) {
  s.BeginBlock("mgUniversalOptions");
  int version = 1;
  qlSerialise(s, version, "Version");
  CheckVersion(version, 1, "mgUniversalOptions");
  qlSerialise(s, m_startWarp, "StartWarp");
  qlSerialise(s, m_musicVolume, "MusicVolume");
  qlSerialise(s, m_inGameVoiceoverVolume, "InGameVoiceoverVolume");
  qlSerialise(s, m_soundEffectsVolume, "SoundEffectsVolume");
  qlSerialise(s, m_soundType, "SoundType");
  qlSerialise(s, m_wideScreen, "WideScreen");
  qlSerialise(s, m_screenOffsetX, "ScreenOffsetX");
  qlSerialise(s, m_screenOffsetY, "ScreenOffsetY");
  qlSerialise(s, m_initialCamera, "InitialCamera");
  qlSerialise(s, m_nextMusicTrack, "NextMusicTrack");
  // No player count goes into the block: exactly four player blocks follow, and the resize makes
  // the vector match that.
  m_players.resize(c_playerCount);
  for (mgOptionsPlayer& p : m_players) p.Serialise(s);
  s.EndBlock();
  // This comes after the fields so that the display gets the values just read. It runs after
  // writing too, and the flag tells the hook which case it is.
  ApplyDisplay(s.IsInput());
  return true;
}

void mgUniversalOptions::ApplyDisplay(bool reading) {
  g_isWidescreen = m_wideScreen == 0;
  // Tools and tests read options without a device: the display mode and the
  // frame-buffer offsets only exist while one runs.
  if (qlRenderDeviceBase::s_instance && mgMetaGameHooks::s_applyDisplayOptions)
    mgMetaGameHooks::s_applyDisplayOptions(reading, m_screenOffsetX, m_screenOffsetY);
}

// ---------------------------------------------------------------------------

mgGameModeOptions::mgGameModeOptions()
    : m_raceLapLimit(3),
      m_weatherType(0),
      m_aiDifficulty(1),
      m_damage(0),
      m_fuel(0),
      m_tyreWear(0),
      m_rules(0),
      m_ghostCar(1),
      m_aiCarsEnabled(false),
      m_catchupEnabled(true),
      m_playerStartPlace(10) {}

bool mgGameModeOptions::Serialise(bqSerialiser& s) {
  s.BeginBlock("mgGameModeOptions");
  int version = 1;
  qlSerialise(s, version, "Version");
  CheckVersion(version, 1, "mgGameModeOptions");
  // The raw value is stored, so 0 and -2 stay codes and are turned into laps again by
  // GetRaceLapLimit for whatever track is current then.
  qlSerialise(s, m_raceLapLimit, "RaceLapLimit");
  qlSerialise(s, m_weatherType, "mgWeatherType");
  qlSerialise(s, m_damage, "Damage");
  qlSerialise(s, m_aiDifficulty, "AIDifficulty");
  qlSerialise(s, m_fuel, "Fuel");
  qlSerialise(s, m_tyreWear, "TyreWear");
  qlSerialise(s, m_rules, "Rules");
  qlSerialise(s, m_ghostCar, "GhostCar");
  qlSerialise(s, m_aiCarsEnabled, "AICarsEnabled");
  qlSerialise(s, m_catchupEnabled, "CatchupEnabled");
  qlSerialise(s, m_playerStartPlace, "PlayerStartPlace");
  s.EndBlock();
  return true;
}

int32_t mgGameModeOptions::GetRaceLapLimit() const {
  // Other negative values pass through too: the -1 that the manager gives game type 0 comes back
  // as -1, so a caller cannot take the result for a positive count.
  if (m_raceLapLimit != 0 && m_raceLapLimit != -2) return m_raceLapLimit;
  const mgRace* race = mgRace::s_instance;
  const mgTrack* track = race ? race->GetTrack() : nullptr;
  const int32_t full = track ? track->GetFullRaceLapCount() : 50;
  // With a full length of 71 laps, a stored 0 gives 71 and a stored -2 gives 35, since the integer
  // division drops the half.
  return m_raceLapLimit == 0 ? full : full / 2;
}

int32_t mgGameModeOptions::GetRules() const {
  const shGameConfig* config = shGameConfig::s_instance;
  // A missing configuration is treated like -1, so both cases fall back to the stored m_rules.
  const int32_t rules = config ? config->m_activeSetting.m_raceRules : -1;
  return rules != -1 ? rules : m_rules;
}

mgGameModeOptions& mgGameModeOptions::GetInstance() {
  // The pointer is null from the manager's construction until the first activation. Until then,
  // changes made through the returned reference land in master entry 0, whichever mode is current.
  if (s_instance) return *s_instance;
  if (!mgOptionsManager::s_instance) zorFATAL("mgGameModeOptions::GetInstance -- no options manager\n");
  return mgOptionsManager::s_instance->GetMasterGameModeOptions(0);
}

// ---------------------------------------------------------------------------

mgOptionsManager::mgOptionsManager() : m_inRace(false) {
  s_instance = this;
  // The names run from "PLAYER 1" to "PLAYER 4". Only the master copy gets them here; the in-race
  // copy receives them on activation.
  for (int32_t i = 0; i < mgUniversalOptions::c_playerCount; ++i)
    m_masterUniversal.m_players[static_cast<size_t>(i)].m_defaultRecordName = zorFormatString("PLAYER %d", i + 1);
  // Sized once: mgGameModeOptions::s_instance may point at an entry, and a later resize could
  // leave it dangling.
  m_masterGameModes.resize(c_gameTypeCount);
  mgGameModeOptions::s_instance = nullptr;
  mgUniversalOptions::s_instance = &m_masterUniversal;

  // Entry 2 is the pattern for types 4 to 14, so it must be complete before the loop below copies
  // it.
  mgGameModeOptions& cs = m_masterGameModes[2];
  cs.m_raceLapLimit = 5;
  cs.m_weatherType = 2;
  cs.m_aiDifficulty = 1;
  cs.m_damage = 2;
  cs.m_fuel = 1;
  cs.m_tyreWear = 1;
  cs.m_rules = 2;
  cs.m_ghostCar = 0;
  cs.m_aiCarsEnabled = true;
  cs.m_catchupEnabled = false;
  for (int32_t t = 4; t <= 14; ++t) m_masterGameModes[static_cast<size_t>(t)] = cs;

  struct Row {
    int32_t type, laps, rules, ghost;
    bool aiCars;
  };
  // Dry, medium AI, no damage, fuel or tyre wear, no catch-up.
  static const Row c_rows[] = {{1, 3, 0, 0, true}, {0, -1, 2, 1, false}, {15, 3, 2, 0, false}, {3, 50, 0, 0, true}};
  // These rows cover types 0, 1, 3 and 15, which together with 2 and 4 to 14 sets up all sixteen
  // entries. m_playerStartPlace is not touched, so it stays at the constructor's 10.
  for (const Row& r : c_rows) {
    mgGameModeOptions& o = m_masterGameModes[static_cast<size_t>(r.type)];
    o.m_raceLapLimit = r.laps;
    o.m_weatherType = 0;
    o.m_aiDifficulty = 1;
    o.m_damage = 0;
    o.m_fuel = 0;
    o.m_tyreWear = 0;
    o.m_rules = r.rules;
    o.m_ghostCar = r.ghost;
    o.m_aiCarsEnabled = r.aiCars;
    o.m_catchupEnabled = false;
  }
}

mgOptionsManager::~mgOptionsManager() {
  if (s_instance == this) s_instance = nullptr;
  // The statics point into this object.
  mgGameModeOptions::s_instance = nullptr;
  mgUniversalOptions::s_instance = nullptr;
}

mgGameModeOptions& mgOptionsManager::GetMasterGameModeOptions(int32_t gameType) {
  if (gameType < 0 || gameType >= c_gameTypeCount)
    zorFATAL("mgOptionsManager::GetMasterGameModeOptions -- no options for game type %d\n", gameType);
  return m_masterGameModes[static_cast<size_t>(gameType)];
}

int32_t mgOptionsManager::CurrentGameType() {
  if (!mgMetaGame::s_instance) zorFATAL("mgOptionsManager -- no current meta game\n");
  return mgMetaGame::s_instance->GetType();
}

// The copies are by value, so changes made during a race stay out of the master until
// ActivateMasterOptions. A second call before that would overwrite them with the master values.
void mgOptionsManager::ActivateInGameOptions() {
  const int32_t type = CurrentGameType();
  m_inRaceUniversal = m_masterUniversal;
  m_inRaceGameMode = GetMasterGameModeOptions(type);
  mgUniversalOptions::s_instance = &m_inRaceUniversal;
  mgGameModeOptions::s_instance = &m_inRaceGameMode;
  m_inRace = true;
}

// Needs an earlier ActivateInGameOptions, because the in-race copies otherwise hold constructor
// defaults that would replace the master values. The game type is asked for again here, so if the
// mode had changed in between, the settings would go into the wrong entry.
void mgOptionsManager::ActivateMasterOptions() {
  const int32_t type = CurrentGameType();
  m_masterUniversal = m_inRaceUniversal;
  mgGameModeOptions& master = GetMasterGameModeOptions(type);
  master = m_inRaceGameMode;
  mgUniversalOptions::s_instance = &m_masterUniversal;
  // The pointer stays on this entry and does not follow a later change of mode; it moves when
  // options are next activated.
  mgGameModeOptions::s_instance = &master;
  m_inRace = false;
}

// ---------------------------------------------------------------------------

mgOptions::mgOptions() { s_instance = this; }

mgOptions::~mgOptions() {
  if (s_instance == this) s_instance = nullptr;
}

mgUniversalOptions& mgOptions::U() {
  if (!mgUniversalOptions::s_instance) zorFATAL("mgOptions -- no options manager\n");
  return *mgUniversalOptions::s_instance;
}

// The reference belongs to the copy active now. Fetch it again after an activation, or writes go
// to the inactive copy.
mgOptionsPlayer& mgOptions::GetPlayerOptions(int32_t player) {
  mgUniversalOptions& u = U();
  if (player < 0 || player >= mgUniversalOptions::c_playerCount)
    zorFATAL("mgOptions::GetPlayerOptions -- no player %d\n", player);
  return u.m_players[static_cast<size_t>(player)];
}
