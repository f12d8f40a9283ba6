#pragma once
// What the race executor asks of the systems below it. The executor decides
// the order, the conditions and the arguments of its start-up, shut-down and
// frame; each step that is a single call into a lower system (scene, views,
// sound, UI, input, persistence, the meta-game's records) goes through here,
// so the executor's sequencing can be run over a recording implementation.
#include <cstdint>

class coGameHooks;
class coRace;
class gxView;

enum coGameStep : int32_t {
  // Start-up.
  coStep_VideoMemoryPhase4,
  coStep_PerformanceSwitch9Off,
  coStep_DualFieldRendering,
  coStep_AssemblyCull,
  coStep_BaseStartup,
  coStep_OpenWorldZip,
  coStep_TrackSectorStartup,
  coStep_CreateRumbleAndAccumulator,
  coStep_ImmediateModeSetup,
  coStep_CreateDisplayLists,
  coStep_ScreenEffectViewIds,
  coStep_CreateClock,
  coStep_CreateSceneSwitcher,
  coStep_BrakeDiscs,
  coStep_CreateCarsNode,
  coStep_WheelGeometryCounts,
  coStep_CarLevelOfDetail,
  coStep_WorldEnvironment,
  coStep_Sun,
  coStep_UiResources,
  coStep_SpecularMap,
  coStep_AttractHudTextures,
  coStep_HudTextures,
  coStep_CollisionManagers,
  coStep_RacelineData,
  coStep_AiDataPartitions,
  coStep_ExcitementAndOverlays,
  coStep_CrowdPoints,
  coStep_CrowdFlags,
  coStep_LoadTrack,
  coStep_TrackTexturesCaptured,
  coStep_LoadCollisionScene,
  coStep_DestructibleSigns,
  coStep_FullScreenEffectBuffers,
  coStep_ScreenFadeIn,
  coStep_StartupEffects,
  coStep_CreateSessionSimulator,
  coStep_Occlusion,
  coStep_CreateHuds,
  coStep_LoadPitManager,
  coStep_DebrisManager,
  coStep_CarPhysicsManager,
  coStep_RegisterCarModels,
  coStep_TrackReflectionPostStart,
  coStep_CarLodDistances,
  coStep_CaptureEffectsTextures,
  coStep_CaptureSceneGroups,
  coStep_FinaliseDisplayLists,
  coStep_PitManagerCars,
  coStep_CloseWorldZip,
  coStep_LoadReplayPortion,
  coStep_UiSoundsEnterGame,
  coStep_EmbeddedActors,
  coStep_InitialiseGhost,
  coStep_InitialiseHuds,
  coStep_DeleteLoadedReplay,
  coStep_HoldPlayerInNeutral,
  coStep_TraceTextures,
  coStep_AllocationPools20,
  // Shut-down.
  coStep_TerminateGhost,
  coStep_EmptyDeviceFrame,
  coStep_UnparentCarManagers,
  coStep_ReleaseTrackTextures,
  coStep_ShutdownSignsAndAnimation,
  coStep_RestoreAllocationPools,
  coStep_SoundShutdown,
  coStep_CrowdShutdown,
  coStep_UiShutdown,
  coStep_DeleteCarVisualImportance,
  coStep_ShutdownEffects,
  coStep_DeletePitsSimulatorClock,
  coStep_DeletePhysicsAndCollision,
  coStep_DeleteViewStatesAndManagers,
  coStep_UnloadRacelineData,
  coStep_DeleteOverlaysAndLights,
  coStep_UnloadTrackRecords,
  coStep_DetachCarModels,
  coStep_BaseShutdown,
  coStep_UnloadTextures,
  coStep_DeviceShutdown,
  // The frame.
  coStep_PersistenceUpdate,
  coStep_AudioBeginFrame,
  coStep_InputUpdate,
  coStep_LinkUnpaused,
  coStep_LinkPausedExchange,
  coStep_FaderUpdate,
  coStep_ViewsUpdate,
  coStep_CrowdExcitementUpdate,
  coStep_SessionSimulatorTick,
  coStep_SoundUpdate,
  coStep_EnvironmentSoundUpdate,
  coStep_SceneUpdate,
  coStep_PauseCameraUpdate,
  coStep_RumbleUpdate,
  coStep_AnimationAndFlashes,
  coStep_CameraNodesAudioFrame,
  coStep_DemoChecks,
  coStep_RenderViewsAndUi,
  coStep_RenderDisabledText,
  coStep_RenderOverlaysAndEnd,
  // Pause and its end.
  coStep_DisableAllRumble,
  coStep_PauseSoundAndWorld,
  coStep_ResumeSoundAndWorld,
  coStep_LeavePauseCameras,
  coStep_MenuClosedPeripherals,
  coStep_SetActiveScreenNull,
  // The auto-save start and time.
  coStep_AutoSaveSilence,
  coStep_AutoSaveAfterSession,
  coStep_ActivateMasterOptions,
  coStep_InvalidateNewGhost,
  coStep_MuteCarSounds,
  coStep_SessionSimulatorShutdown,
  coStep_WaitForDisc,
  // Meta-game preparation.
  coStep_LoadReplayMetaGame,
  coStep_StartMetaGame0,
  coStep_AddMetaRace0,
  coStep_GiveFirstValidTrack,
  coStep_ActivateInGameOptions,
  coStep_FinaliseMetaRace,
  coStep_LoadRealGrid2002,
  coStep_AiDifficulty3,
  coStep_Count
};

// The step's name, for call logs and traces.
const char* coGameStepName(coGameStep step);

class coGameLayers {
 public:
  virtual ~coGameLayers() {}

  virtual void Run(coGameStep step) = 0;

  // Meta-game and world.
  virtual int32_t GetPlayerEntrantCount() = 0;
  // The meta-game's type; -1 without a meta-game.
  virtual int32_t GetMetaGameType() = 0;
  virtual int32_t GetRaceRecordType() = 0;
  virtual const char* GetTrackAbbreviation() = 0;
  virtual bool IsWetWeather() = 0;
  virtual bool IsLoadedReplayWaiting() = 0;
  // mgRace::GetRace and DeleteRace on the current race record.
  virtual coRace* GetRace() = 0;
  virtual void DeleteRace() = 0;
  // The general generator; the clock seed is built from these.
  virtual void SeedRandom(uint32_t seed) = 0;
  virtual void GetDateAndTime(int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                              int32_t* second) = 0;

  // Views: one created, started and given view state i; the executor adds
  // it (null: the layers draw no views).
  virtual gxView* CreateView(int32_t index) = 0;
  virtual void ApplySplitScreen(bool forceLod, bool noReflections, bool rainDropping, float lodScale) = 0;
  virtual void SetCarLodMode(uint32_t mode) = 0;
  virtual int32_t GetActiveViewCount() = 0;
  // The views' cameras, HUD consoles and start lights, as the race asks for
  // them through the executor; null without views.
  virtual coGameHooks* GetViews() = 0;

  // UI: "" is no screen.
  virtual void GoToScreen(const char* name) = 0;
  virtual const char* GetActiveScreenName() = 0;  // null when none
  virtual void SetControllingPlayer(int32_t player) = 0;
  // The UI's update; true when no state machine runs.
  virtual bool UpdateUi(float frameTime) = 0;
  virtual int32_t GetMenuMode(int32_t kind, int32_t player) = 0;  // kind 0 pit stop, 1 car set-up
  virtual void SetMenuMode(int32_t kind, int32_t player, int32_t mode) = 0;

  // Input.
  virtual int32_t GetPeripheralConfig(int32_t player) = 0;  // players from 1
  virtual bool WasPressed(int32_t player, uint32_t bits) = 0;
  virtual int32_t GetMissingControllerPlayer() = 0;
  // Rumble of player (1..3) on or off, when it has a player entrant.
  virtual bool HasPlayerEntrant(int32_t player) = 0;
  virtual bool IsVibrationOn(int32_t player) = 0;
  virtual void EnableRumble(int32_t player, bool on) = 0;

  // Link play: present, and the other console's pause request (taken).
  virtual bool HasLink() = 0;
  virtual void SendLinkPause() = 0;
  virtual bool TakeLinkPauseMessage() = 0;

  // Clock and sessions.
  virtual void TickClock(float seconds) = 0;
  virtual void SetTickDuration(float seconds) = 0;
  virtual bool StartSessionSimulator() = 0;
  virtual bool IsSessionReplaying() = 0;
  virtual bool IsReplayPlaying() = 0;
  virtual void SetMasterVolume(float volume) = 0;
  virtual void RenderClosingFade(uint32_t colour) = 0;

  // Persistence facade.
  virtual int32_t GetAutoSaveState() = 0;
  virtual int32_t GetPersistenceStatus() = 0;

  // Pacing: the field counter and seconds since a mark.
  virtual int32_t GetFieldCounter() = 0;
  virtual void MarkTime() = 0;
  virtual float SecondsSinceMark() = 0;
  virtual int32_t GetFieldsPerFrame() = 0;

  virtual float GetFrameTime() = 0;

  // Meta-game preparation: the world's and the race record's scenario names
  // ("" for none), the scenario and game files, the entrants and the track.
  virtual const char* GetWorldScenarioName() = 0;
  virtual const char* GetRaceScenarioName() = 0;
  virtual void LoadScenario(const char* name) = 0;
  // False when the file or its serialiser is not good.
  virtual bool LoadGameFile(const char* name) = 0;
  virtual int32_t GetMetaRaceCount() = 0;
  virtual bool CurrentRaceHasTrack() = 0;
  virtual int32_t GetEntrantCount() = 0;
  // The world's first valid driver and team, player number 1; null name:
  // the default player name.
  virtual void AddDefaultEntrant(const char* playerName) = 0;
  virtual int32_t GetPlayerCount() = 0;
  virtual void SetPlayerCount(int32_t count) = 0;
  virtual void SwapPlayerCarModel(const char* carModel) = 0;
  // False when the world has no track of that name.
  virtual bool UseWorldTrack(const char* directory) = 0;
  virtual void SetTrackFile(const char* model, const char* directory) = 0;
  virtual bool HasRaceRecord() = 0;
  virtual const char* GetDataDirectory() = 0;
  virtual void LoadCarTransforms(const char* path) = 0;
};
