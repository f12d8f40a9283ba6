/*
 * Builds a race in a fixed sequence of steps and tears it down again, leaving the single steps to
 * the layers object. What is decided here is which steps run and with what values, from the
 * settings, the number of players and the meta-game type. Startup fetches the race that Shutdown
 * later ends and deletes. The game also records which car each view follows, and forwards camera
 * and start-light calls to the views when there are some. The layers object must outlive the
 * game's use of it.
 */
#include "game/race/CO_Game.h"

#include <strings.h>

#include <cstdio>

#include "game/race/CO_Race.h"

bool g_enableAudioDuringBeginSession = true;
coGame* coGame::s_instance = nullptr;

// The bound must equal the number of rows: a spare one would be zeroed yet still searched by
// FindSplitScreenRow. Tracks are matched by abbreviation, and each has one setting for dry and one
// for wet weather.
const coGame::SplitScreenRow coGame::c_splitScreenTable[17] = {
    {"AUS", {false, false, false, 0.75f}, {false, false, false, 0.75f}},
    {"AUT", {false, true, false, 0.75f}, {false, true, false, 0.75f}},
    {"BEL", {false, false, false, 0.75f}, {false, false, false, 0.75f}},
    {"BRA", {false, true, false, 0.75f}, {false, true, false, 0.75f}},
    {"CAN", {false, true, false, 0.75f}, {true, true, false, 0.75f}},
    {"EUR", {false, true, false, 0.75f}, {true, true, false, 0.75f}},
    {"FRA", {false, true, false, 0.75f}, {true, false, false, 0.75f}},
    {"GBR", {false, false, false, 0.75f}, {false, false, false, 0.75f}},
    {"GER", {false, true, false, 0.75f}, {true, true, true, 0.7f}},
    {"HUN", {false, true, false, 0.75f}, {true, true, false, 0.75f}},
    {"ITA", {true, true, false, 0.75f}, {true, true, true, 0.7f}},
    {"JPN", {false, false, false, 0.75f}, {false, false, false, 0.75f}},
    {"MAL", {false, false, false, 0.75f}, {true, false, false, 0.75f}},
    {"MON", {true, true, false, 0.65f}, {true, true, true, 0.75f}},
    {"RSM", {false, true, false, 0.75f}, {true, true, false, 0.75f}},
    {"SPA", {false, true, false, 0.75f}, {true, true, true, 0.7f}},
    {"USA", {false, false, false, 0.75f}, {false, false, false, 0.75f}},
};

// Null for a null or unknown track, which leaves the constructor's defaults in force: scale 1 and
// no rain dropping. Case is ignored.
const coGame::SplitScreenRow* coGame::FindSplitScreenRow(const char* track) {
  if (!track) return nullptr;
  for (const SplitScreenRow& row : c_splitScreenTable)
    if (strcasecmp(row.track, track) == 0) return &row;
  return nullptr;
}

// Gives each month 31 days so that different moments of a year never share a seed: 2 March at
// 01:00:00 is day 95, hour 2281 and seed 8211600.
uint32_t coGame::ClockSeed(int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  // The year does not enter.
  return uint32_t((((month * 31 + day) * 24 + hour) * 60 + minute) * 60 + second);
}

coGame::coGame(coGameLayers* layers, const shGameConfigSetting* config)
    : m_layers(layers),
      m_defaultConfig(""),
      m_config(config),
      m_savedHooks(nullptr),
      m_savedLink(nullptr),
      m_lastFieldCount(0),
      m_race(nullptr),
      m_pausedPlayer(-1),
      m_pauseReason(PauseReason_None),
      m_inGameMenuOpen(true),
      m_linkPausePending(false),
      m_viewSubjects{nullptr, nullptr},
      m_viewCount(0),
      m_framesUntilExit(0),
      m_exitCountdown(false),
      m_timeAccelerated(false),
      m_timeFactor(1.0f),
      m_closingFade(false),
      m_closingFadeFrames(0),
      m_nextSession(-1),
      m_simulateSkippedSessions(false),
      m_twoPlayerPauseRequest(false),
      m_autoSaveRequested(false),
      m_autoSaveState(0),
      m_splitScreenLodScale(1.0f),
      m_rainFrameDropping(false) {
  // A setting passed in wins, then the global active one, then the built-in default. Only the
  // pointer is kept, so the setting must outlive the game.
  if (!m_config)
    m_config = shGameConfig::s_instance ? &shGameConfig::s_instance->m_activeSetting : &m_defaultConfig;
  s_instance = this;
  // The race's callers and the demo controller reach the game through us
  // while we live; whatever was installed before comes back after.
  m_savedHooks = coGameHooks::Get();
  coGameHooks::Install(this);
  m_savedLink = shDemoGameLink::s_instance;
  shDemoGameLink::s_instance = this;
  uiRaceLinks::Install(&m_uiLinks);
}

coGame::~coGame() {
  // Each slot is given up only if this game still holds it, so anything installed later stays in
  // place.
  if (coGameHooks::Get() == this) coGameHooks::Install(m_savedHooks);
  if (shDemoGameLink::s_instance == this) shDemoGameLink::s_instance = m_savedLink;
  if (&uiRaceLinks::Get() == &m_uiLinks) uiRaceLinks::Install(nullptr);
  if (s_instance == this) s_instance = nullptr;
}

void coGame::Startup() {
  const shGameConfigSetting& c = *m_config;
  coGameLayers& l = *m_layers;
  l.Run(coStep_VideoMemoryPhase4);
  if (c.m_enableProfileStatistics || c.m_disableVSync) l.Run(coStep_PerformanceSwitch9Off);
  if (c.m_enable60HzRendering) l.Run(coStep_DualFieldRendering);
  l.Run(coStep_AssemblyCull);
  shMultiViewExecutor::Startup();
  l.Run(coStep_BaseStartup);
  l.Run(coStep_OpenWorldZip);
  // -1 seeds from the clock, 0 leaves the generator unseeded here, and any other value is itself
  // the seed, the same on each run.
  if (c.m_randomSeed == -1) {
    int32_t mo = 0, d = 0, h = 0, mi = 0, s = 0;
    l.GetDateAndTime(&mo, &d, &h, &mi, &s);
    l.SeedRandom(ClockSeed(mo, d, h, mi, s));
  } else if (c.m_randomSeed != 0) {
    l.SeedRandom(uint32_t(c.m_randomSeed));
  }
  UpdateMetaGame();
  if (!c.m_trackless) l.Run(coStep_TrackSectorStartup);
  l.Run(coStep_CreateRumbleAndAccumulator);
  l.Run(coStep_ImmediateModeSetup);
  l.Run(coStep_CreateDisplayLists);
  l.Run(coStep_ScreenEffectViewIds);
  const int32_t players = l.GetPlayerEntrantCount();
  // Held to one or two, the number of subject slots, so a race without players still gets a view.
  // Later steps test the unclamped player count.
  m_viewCount = players < 1 ? 1 : (players > 2 ? 2 : players);
  for (int32_t i = 0; i < m_viewCount; ++i)
    if (gxView* view = l.CreateView(i)) AddView(view);
  m_lastFieldCount = 0;
  l.Run(coStep_CreateClock);
  l.Run(coStep_CreateSceneSwitcher);
  if (m_viewCount >= 2) {
    if (const SplitScreenRow* row = FindSplitScreenRow(l.GetTrackAbbreviation())) {
      const bool wet = l.IsWetWeather();
      std::fputs(wet ? "WET SETTING\n" : "DRY SETTING\n", stdout);
      const SplitScreenSetting& s = wet ? row->wet : row->dry;
      m_splitScreenLodScale = s.lodScale;
      m_rainFrameDropping = s.rainDropping;
      l.ApplySplitScreen(s.forceLod, s.noReflections, s.rainDropping, s.lodScale);
    }
  }
  l.Run(coStep_BrakeDiscs);
  l.Run(coStep_CreateCarsNode);
  l.Run(coStep_WheelGeometryCounts);
  l.Run(coStep_CarLevelOfDetail);
  // At a capture factor of 1 the mode is 6, or 14 with spike reduction; any other factor gives 1
  // alone.
  if (c.m_supersampleScreenCaptureFactor == 1)
    l.SetCarLodMode(4u | 2u | (c.m_enableCarLODSpikeReduction ? 8u : 0u));
  else
    l.SetCarLodMode(1u);
  l.Run(coStep_WorldEnvironment);
  l.Run(coStep_Sun);
  l.Run(coStep_UiResources);
  l.Run(coStep_SpecularMap);
  if (l.GetRaceRecordType() == 3) l.Run(coStep_AttractHudTextures);
  l.Run(coStep_HudTextures);
  l.Run(coStep_CollisionManagers);
  l.Run(coStep_RacelineData);
  l.Run(coStep_AiDataPartitions);
  l.Run(coStep_ExcitementAndOverlays);
  l.Run(coStep_CrowdPoints);
  if (c.m_enableCrowdFlags && !c.m_antartica) l.Run(coStep_CrowdFlags);
  l.Run(coStep_LoadTrack);
  l.Run(coStep_TrackTexturesCaptured);
  l.Run(coStep_LoadCollisionScene);
  l.Run(coStep_DestructibleSigns);
  if (c.m_enableFullScreenEffects && players < 2) l.Run(coStep_FullScreenEffectBuffers);
  l.Run(coStep_ScreenFadeIn);
  l.Run(coStep_StartupEffects);
  l.Run(coStep_CreateSessionSimulator);
  l.Run(coStep_Occlusion);
  l.Run(coStep_CreateHuds);
  l.Run(coStep_LoadPitManager);
  l.Run(coStep_DebrisManager);
  l.Run(coStep_CarPhysicsManager);
  // Until this point m_race is still null, so no earlier step here can rely on it. It may stay
  // null, which is why each later use tests it.
  m_race = l.GetRace();
  if (m_race) m_race->Startup();
  l.Run(coStep_RegisterCarModels);
  l.Run(coStep_TrackReflectionPostStart);
  l.Run(coStep_CarLodDistances);
  l.Run(coStep_CaptureEffectsTextures);
  l.Run(coStep_CaptureSceneGroups);
  l.Run(coStep_FinaliseDisplayLists);
  UpdateInGameMetaGame();
  l.Run(coStep_PitManagerCars);
  l.Run(coStep_CloseWorldZip);
  // Asked once and kept, since the answer is needed again after the replay portion is loaded, to
  // choose between deleting the replay and opening a screen.
  const bool replayWaiting = l.IsLoadedReplayWaiting();
  if (replayWaiting) l.Run(coStep_LoadReplayPortion);
  m_autoSaveState = 0;
  l.Run(coStep_UiSoundsEnterGame);
  if (c.m_exitAfterFrame > 0) {
    m_framesUntilExit = c.m_exitAfterFrame;
    m_exitCountdown = true;
  }
  l.Run(coStep_EmbeddedActors);
  l.Run(coStep_InitialiseGhost);
  l.Run(coStep_InitialiseHuds);
  if (!c.m_skipCarSelect) {
    if (replayWaiting) {
      l.Run(coStep_DeleteLoadedReplay);
    } else {
      // Type 1 goes straight to session 20, the number coChallengeRace gives its challenge. Types
      // 2 and 5 to 14 open SessionGP and hold the player in neutral if there is one, 4 and 15 open
      // it without the hold, and 3 opens AttractMode; other types open nothing.
      const int32_t type = l.GetMetaGameType();
      if (type == 1) {
        if (m_race) m_race->GoToSession(20, true);
      } else if (type == 2 || (type >= 5 && type <= 14)) {
        l.GoToScreen("SessionGP");
        if (players > 0) l.Run(coStep_HoldPlayerInNeutral);
      } else if (type == 3) {
        l.GoToScreen("AttractMode");
      } else if (type == 4 || type == 15) {
        l.GoToScreen("SessionGP");
      }
    }
  }
  // Covers the paths above that started no session, such as a skipped car select, without
  // beginning another over a running one.
  if (m_race && !m_race->IsSessionRunning()) m_race->BeginSession();
  l.Run(coStep_TraceTextures);
  l.Run(coStep_AllocationPools20);
}

void coGame::Shutdown() {
  coGameLayers& l = *m_layers;
  l.Run(coStep_TerminateGhost);
  l.Run(coStep_EmptyDeviceFrame);
  l.Run(coStep_UnparentCarManagers);
  l.Run(coStep_ReleaseTrackTextures);
  l.Run(coStep_ShutdownSignsAndAnimation);
  l.Run(coStep_RestoreAllocationPools);
  l.Run(coStep_SoundShutdown);
  l.Run(coStep_CrowdShutdown);
  l.Run(coStep_UiShutdown);
  l.Run(coStep_DeleteCarVisualImportance);
  // The session ends before the race shuts down, but the race object is kept until the steps for
  // physics, views and overlays have run.
  if (m_race) {
    m_race->EndSession();
    m_race->Shutdown();
  }
  l.Run(coStep_ShutdownEffects);
  l.Run(coStep_DeletePitsSimulatorClock);
  m_lastFieldCount = 0;
  l.Run(coStep_DeletePhysicsAndCollision);
  l.Run(coStep_DeleteViewStatesAndManagers);
  m_viewSubjects[0] = m_viewSubjects[1] = nullptr;
  l.Run(coStep_UnloadRacelineData);
  l.Run(coStep_DeleteOverlaysAndLights);
  l.Run(coStep_UnloadTrackRecords);
  if (m_race) {
    // Cleared before the deletion, so the game never holds a pointer to a deleted race.
    m_race = nullptr;
    l.DeleteRace();
  }
  l.Run(coStep_DetachCarModels);
  l.Run(coStep_BaseShutdown);
  shMultiViewExecutor::Shutdown();
  l.Run(coStep_UnloadTextures);
  l.Run(coStep_DeviceShutdown);
  l.Run(coStep_TraceTextures);
}

// Returns the view's index, not a truth value: 0 is a valid view and -1 means none. A null car is
// refused so that it cannot match an empty slot.
int32_t coGame::HasView(const reCar* car) {
  for (int32_t i = 0; i < m_viewCount; ++i)
    if (car && m_viewSubjects[i] == car) return i;
  return -1;
}

reCar* coGame::GetViewSubject(int32_t view) {
  return view >= 0 && view < 2 ? m_viewSubjects[view] : nullptr;
}

void coGame::ClearViewSubject(int32_t view) { SetViewSubject(view, nullptr); }

void coGame::SetViewSubject(int32_t view, reCar* car) {
  if (view >= 0 && view < 2) m_viewSubjects[view] = car;
}

bool coGame::GetDropFrameRainStrategy() const {
  // The table's flag alone is not enough: the layers must report two active views at the moment of
  // asking, so the strategy lapses when only one is active.
  return m_rainFrameDropping && m_layers->GetActiveViewCount() >= 2;
}

void coGame::AimHelicopterCamera(reCar* car) {
  // The views are asked for on each call and may be absent, in which case this call and those
  // below that return nothing have no effect.
  if (coGameHooks* v = m_layers->GetViews()) v->AimHelicopterCamera(car);
}
void coGame::SetTrackIntroCamera(int32_t view, bool fade) {
  if (coGameHooks* v = m_layers->GetViews()) v->SetTrackIntroCamera(view, fade);
}
void coGame::ShowStartLights() {
  if (coGameHooks* v = m_layers->GetViews()) v->ShowStartLights();
}
void coGame::IlluminateStartLights(int32_t n) {
  if (coGameHooks* v = m_layers->GetViews()) v->IlluminateStartLights(n);
}
void coGame::RotateOffStartLights() {
  if (coGameHooks* v = m_layers->GetViews()) v->RotateOffStartLights();
}
void coGame::SetViewPlayerIndex(int32_t view, int32_t player) {
  if (coGameHooks* v = m_layers->GetViews()) v->SetViewPlayerIndex(view, player);
}
void coGame::SetPlayerCamera(int32_t view) {
  if (coGameHooks* v = m_layers->GetViews()) v->SetPlayerCamera(view);
}
void coGame::NotifyCarChanged(int32_t view, reCar* car) {
  if (coGameHooks* v = m_layers->GetViews()) v->NotifyCarChanged(view, car);
}
void coGame::SetReplayCamera(int32_t view) {
  if (coGameHooks* v = m_layers->GetViews()) v->SetReplayCamera(view);
}
void coGame::SetPreRaceCamera(int32_t view) {
  if (coGameHooks* v = m_layers->GetViews()) v->SetPreRaceCamera(view);
}
bool coGame::IsPreRaceCameraDone() {
  coGameHooks* v = m_layers->GetViews();
  // Without views the answer is yes, so a caller waiting for the camera to finish is not held up.
  return v ? v->IsPreRaceCameraDone() : true;
}
void coGame::SetReplayCameraMode(int32_t view, int32_t mode) {
  if (coGameHooks* v = m_layers->GetViews()) v->SetReplayCameraMode(view, mode);
}
gxHeadsUpDisplayConsole* coGame::GetHudConsole(int32_t view) {
  coGameHooks* v = m_layers->GetViews();
  return v ? v->GetHudConsole(view) : nullptr;
}
