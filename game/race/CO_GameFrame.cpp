/*
 * Runs the race phase frame by frame, with pause, closing fade, auto-save and accelerated time as
 * states carried from one frame to the next. ExecuteSimulations deals with exit and fade first,
 * then simulates, and calls UpdatePauseRequests near the end, so a new pause holds the race from
 * the next frame on. Starting a fade only starts a countdown; when it runs out, a requested
 * auto-save goes before a session change, and that before the end of the phase. SyncFrame then
 * waits on the field counter and RenderFrame draws.
 */
#include <cstdio>
#include <cstring>

#include "platform/console/pf_console.h"
#include "game/race/CO_Game.h"
#include "game/race/CO_Race.h"
#include "platform/ee/ee_kernel.h"

namespace {
bool IsTwoPlayerMenu(const char* screen) {
  return screen && (std::strcmp(screen, "CarSetup2P") == 0 || std::strcmp(screen, "PitStop2P") == 0);
}
}  // namespace

void coGame::ExecuteSimulations() {
  coGameLayers& l = *m_layers;
  const shGameConfigSetting& c = *m_config;
  const float frameTime = l.GetFrameTime();

  // The test follows the decrement: from 2 the count goes 1, 0, -1, so the third call exits and
  // skips the rest of its frame.
  if (m_exitCountdown && --m_framesUntilExit < 0) {
    ExitExecution();
    return;
  }
  if (m_autoSaveState != 0 && !IsWaitingForAutoSave()) FinishGame();
  if (m_closingFade) {
    // The value before the decrement is tested, so a count of 6 runs out on the seventh pass.
    const int32_t left = m_closingFadeFrames--;
    if (left <= 0) {
      // Must be cleared before the branches below: the auto-save branch can start a second fade,
      // and StartClosingFade ignores calls while one is on.
      m_closingFade = false;
      if (m_autoSaveRequested) {
        m_autoSaveRequested = false;
        TriggerAutoSaveAndQuit2();
      } else if (m_nextSession >= 0) {
        // A session past the table is dropped: no change, the phase goes on.
        if (m_nextSession < 32 && m_race) m_race->GoToSession(m_nextSession, m_simulateSkippedSessions);
        // Back to -1, so that a later fade without a target ends the phase instead of repeating
        // this jump.
        m_nextSession = -1;
      } else {
        EndExecution();
        l.SetMasterVolume(1.0f);
        shBootStrapDemo::GetInstance()->RaceFadeEnded();
      }
    }
  }
  l.Run(coStep_PersistenceUpdate);
  l.Run(coStep_AudioBeginFrame);
  l.Run(coStep_InputUpdate);

  bool ticked = false;
  if (!IsPaused()) {
    if (l.HasLink()) l.Run(coStep_LinkUnpaused);
    l.Run(coStep_FaderUpdate);
    if (m_race) {
      const int32_t state = m_race->GetSessionState();
      if (state != 0 && state != 1) {
        // Session states 0 and 1 hold the clock, unless time is accelerated.
        l.TickClock(m_timeFactor * frameTime);
        ticked = true;
      }
      // Under accelerated time the simulator tick below takes the place of this update.
      if (!m_timeAccelerated) m_race->Update(frameTime);
    }
    l.Run(coStep_ViewsUpdate);
    if (c.m_showCrowdEffects && !c.m_antartica) l.Run(coStep_CrowdExcitementUpdate);
  } else if (l.HasLink()) {
    l.Run(coStep_LinkPausedExchange);
  }
  if (m_timeAccelerated) {
    // Keeps the clock to one tick a frame, while still moving it when the block above was skipped
    // by a pause, a missing race or state 0 or 1.
    if (!ticked) l.TickClock(m_timeFactor * frameTime);
    l.Run(coStep_SessionSimulatorTick);
  }
  l.Run(coStep_SoundUpdate);
  if (!IsPaused()) l.Run(coStep_EnvironmentSoundUpdate);
  if (!m_timeAccelerated && !IsPaused())
    l.Run(coStep_SceneUpdate);
  else if (IsPaused() && m_race && !l.IsSessionReplaying())
    l.Run(coStep_PauseCameraUpdate);
  l.Run(coStep_RumbleUpdate);
  UpdatePauseRequests(frameTime);
  l.Run(coStep_AnimationAndFlashes);
  l.Run(coStep_CameraNodesAudioFrame);
  shBootStrapDemo* demo = shBootStrapDemo::GetInstance();
  demo->CheckStartSelectPressed();
  demo->UpdateGamePlayTimer(frameTime);
  demo->CheckButtonPressedInAttract();
}

void coGame::UpdatePauseRequests(float frameTime) {
  coGameLayers& l = *m_layers;
  bool remoteAsked = false;
  if (l.HasLink()) {
    // A local request over a link is only sent in the frame of the press; the pause itself falls
    // here, one frame later.
    if (m_linkPausePending) {
      if (!IsPaused()) Pause(1, PauseReason_Player);
      m_linkPausePending = false;
    }
    remoteAsked = l.TakeLinkPauseMessage();
  }

  const int32_t players = l.GetPlayerEntrantCount();
  int32_t requester = 0;
  // Starting from the player count keeps both flags false when there are no players.
  bool allReplay = players > 0, allRace = players > 0;
  for (int32_t p = 1; p <= players; ++p) {
    const int32_t config = l.GetPeripheralConfig(p);
    allReplay = allReplay && config == 6;
    allRace = allRace && config == 1;
  }
  for (int32_t p = 1; p <= players; ++p) {
    // If several players press in the same frame, the highest number wins.
    if (allReplay ? l.WasPressed(p, c_replayPauseBit) : (allRace && l.WasPressed(p, c_pauseBit))) requester = p;
  }
  if (players >= 2) {
    // With mixed configurations neither flag above holds, so only the one player of this pair
    // whose configuration is 1 can ask.
    const bool race1 = l.GetPeripheralConfig(1) == 1, race2 = l.GetPeripheralConfig(2) == 1;
    if (race1 && !race2 && l.WasPressed(1, c_pauseBit)) {
      requester = 1;
      m_twoPlayerPauseRequest = true;
    } else if (race2 && !race1 && l.WasPressed(2, c_pauseBit)) {
      requester = 2;
      m_twoPlayerPauseRequest = true;
    }
  }

  if (requester > 0 || remoteAsked) {
    if (l.HasLink() && requester > 0) {
      l.SendLinkPause();
      m_linkPausePending = true;
    }
    const int32_t session = m_race ? m_race->GetCurrentSessionID() : -1;
    // A pause the other console alone asked for belongs to player 1, as on
    // that console; player 0 would leave the race running under the screen.
    if (!m_linkPausePending && !IsPaused() && session != 14)
      Pause(requester > 0 ? requester : 1, PauseReason_Player);
  }

  const int32_t missing = l.GetMissingControllerPlayer();
  if (missing != 0 && shBootStrapDemo::GetInstance()->m_playMode != shBootStrapDemo::PlayMode_Attract) {
    if (!IsPaused()) Pause(missing, PauseReason_MissingController);
    // The UI is not updated while the controller is missing.
    return;
  }
  // Pause keeps this reason only if a screen was already up, so only that case resumes by itself;
  // otherwise the player leaves through the pause menu.
  if (m_pauseReason == PauseReason_MissingController) UnPause(-1, PauseReason_MissingController);
  if (!l.UpdateUi(frameTime)) {
    m_inGameMenuOpen = true;
    return;
  }
  if (m_closingFade || !m_inGameMenuOpen) return;
  l.Run(coStep_MenuClosedPeripherals);
  // -1 matches whoever paused, so the test below finds the race running.
  if (IsPaused()) UnPause(-1, PauseReason_Player);
  if (!IsPaused()) {
    m_inGameMenuOpen = false;
    l.Run(coStep_SetActiveScreenNull);
  }
  if (m_twoPlayerPauseRequest) {
    m_twoPlayerPauseRequest = false;
    // If just one kind of menu has a player in mode 0, both its modes are rewritten as 0 or 1:
    // modes 0 and 2 become 0 and 1. If both kinds have one, nothing changes.
    const bool p0 = l.GetMenuMode(0, 0) == 0, p1 = l.GetMenuMode(0, 1) == 0;
    const bool c0 = l.GetMenuMode(1, 0) == 0, c1 = l.GetMenuMode(1, 1) == 0;
    if ((p0 || p1) && (c0 || c1)) {
    } else if (p0 || p1) {
      l.SetMenuMode(0, 0, p0 ? 0 : 1);
      l.SetMenuMode(0, 1, p1 ? 0 : 1);
    } else if (c0 || c1) {
      l.SetMenuMode(1, 0, c0 ? 0 : 1);
      l.SetMenuMode(1, 1, c1 ? 0 : 1);
    }
  }
}

void coGame::SyncFrame() {
  const shGameConfigSetting& c = *m_config;
  if (c.m_enableProfileStatistics || c.m_disableVSync || c.m_enable60HzRendering) return;
  coGameLayers& l = *m_layers;
  l.MarkTime();
  const int32_t interval = l.GetFieldsPerFrame();
  int32_t counter = l.GetFieldCounter();
  while (counter < m_lastFieldCount + interval) {
    // A counter more than 1800 behind is taken as restarted: with 5000 stored and 10 read, the
    // base becomes 10, and an interval of 2 waits for 12.
    if (counter < m_lastFieldCount - 1800) m_lastFieldCount = counter;
    Idle();
    // The host's field clock moves only while someone waits on it.
    eeWaitHook("coGame::SyncFrame");
    counter = l.GetFieldCounter();
  }
  eeWaitDone();
  // Stores the field actually reached, so a late frame is not made up: 105 instead of 102 makes
  // the next target 107.
  m_lastFieldCount = counter;
  if (l.SecondsSinceMark() > 0.05f) pfFatal("SyncFrame -- strangely large amount of time spent syncing");
}

// With 6 frames the values for counts 6, 5 and 4 are 0, 85 and 170, and from 3 down the cover is
// full. A fade started at 3 is therefore opaque at once.
int32_t coGame::GetClosingFadeAlpha() const {
  if (!m_closingFade) return -1;
  const int32_t f = m_closingFadeFrames;
  const float alpha = f < 4 ? 1.0f : 1.0f - float(f - 3) / float(c_fadeOutFrames - 3);
  return int32_t(alpha * 255.0f + 0.5f);
}

void coGame::RenderFrame() {
  coGameLayers& l = *m_layers;
  if (m_config->m_enableRendering) {
    l.Run(coStep_RenderViewsAndUi);
    // The alpha goes in the top byte, 170 giving 0xAA000000; the fade test keeps the -1 out of the
    // shift.
    if (m_closingFade) l.RenderClosingFade(uint32_t(GetClosingFadeAlpha()) << 24);
  } else {
    l.Run(coStep_RenderDisabledText);
  }
  l.Run(coStep_RenderOverlaysAndEnd);
}

// The player must be 1 or more, since IsPaused tests for a number above 0.
void coGame::Pause(int32_t player, PauseReason reason) {
  coGameLayers& l = *m_layers;
  l.Run(coStep_DisableAllRumble);
  m_pausedPlayer = player;
  m_pauseReason = reason;
  l.Run(coStep_PauseSoundAndWorld);
  const char* active = l.GetActiveScreenName();
  if (reason == PauseReason_ScreenCapture) return;
  if (reason == PauseReason_MissingController) {
    if (active) return;
    m_pauseReason = PauseReason_Player;
  }
  if (reason == PauseReason_LoadGhost) {
    if (!active) l.GoToScreen("MCLoadGhost");
    return;
  }
  if (player > 0) l.SetControllingPlayer(player);
  // An open screen stays, except the two-player menus, which give way to the pause screen.
  if (active && !IsTwoPlayerMenu(active)) return;
  // Type 3 and a missing meta-game (-1) pause without opening a screen.
  const int32_t type = l.GetMetaGameType();
  if (type == 0) {
    l.GoToScreen(l.IsSessionReplaying() ? "PauseReplay" : "PauseTT");
  } else if (type == 1 || type == 2 || (type >= 4 && type <= 15)) {
    l.GoToScreen(l.IsReplayPlaying() ? "PauseReplay" : "PauseGP");
  }
}

// Only the player who paused can resume, or -1 for anyone; other calls change nothing.
void coGame::UnPause(int32_t player, int32_t /*reason*/) {
  if (player != m_pausedPlayer && player != -1) return;
  coGameLayers& l = *m_layers;
  l.SetControllingPlayer(-1);
  // Pause switched all rumble off, so each player's own option is applied again here.
  if (m_config->m_enableVibration) {
    for (int32_t p = 1; p <= 3; ++p)
      if (l.HasPlayerEntrant(p)) l.EnableRumble(p, l.IsVibrationOn(p));
  } else {
    l.Run(coStep_DisableAllRumble);
  }
  if (!l.IsSessionReplaying()) l.Run(coStep_LeavePauseCameras);
  l.Run(coStep_ResumeSoundAndWorld);
  m_pausedPlayer = -1;
  m_pauseReason = PauseReason_None;
}

void coGame::StartClosingFade(int32_t frames) {
  if (m_closingFade) return;
  m_closingFade = true;
  m_closingFadeFrames = frames;
}

// During a running fade this replaces the target but does not restart the countdown.
void coGame::FadeToSession(int32_t session, bool simulateSkipped) {
  m_nextSession = session;
  m_simulateSkippedSessions = simulateSkipped;
  StartClosingFade(c_fadeOutFrames);
}

void coGame::FinishGame() { StartClosingFade(c_fadeOutFrames); }

void coGame::TriggerAutoSaveAndQuit() {
  FinishGame();
  m_autoSaveRequested = true;
}

void coGame::CantSaveGhostSoClearIt() {
  if (m_layers->GetMetaGameType() == 0) m_layers->Run(coStep_InvalidateNewGhost);
}

void coGame::TriggerAutoSaveAndQuit2() {
  coGameLayers& l = *m_layers;
  l.Run(coStep_AutoSaveSilence);
  // The flag is down only for the jump to session 21 and must be raised again straight after it.
  g_enableAudioDuringBeginSession = false;
  if (m_race) m_race->GoToSession(21, true);
  g_enableAudioDuringBeginSession = true;
  l.Run(coStep_AutoSaveAfterSession);
  l.Run(coStep_ActivateMasterOptions);
  switch (l.GetAutoSaveState()) {
    case 3:
      l.GoToScreen("MCAutoSaving");
      m_autoSaveState = 1;
      break;
    case 0:
    case 2:
      l.GoToScreen("MCChecking");
      m_autoSaveState = 1;
      break;
    default:
      // 4 (the ghost cannot be saved) and any state that will never arm
      // (1): without this the race would stay in session 21 for ever.
      CantSaveGhostSoClearIt();
      StartClosingFade(3);
      break;
  }
}

// Also moves m_autoSaveState on: 1 waits for the save to start, 2 for it to end, 3 is done. State
// 0 answers true as well, so callers must rule it out first.
bool coGame::IsWaitingForAutoSave() {
  coGameLayers& l = *m_layers;
  // Status 2 is still busy and 0 is finished; any other value goes back to state 1 to wait again.
  auto asState2 = [&]() {
    const int32_t status = l.GetPersistenceStatus();
    if (status == 2) return true;
    if (status == 0) {
      m_autoSaveState = 3;
      return false;
    }
    m_autoSaveState = 1;
    return true;
  };
  switch (m_autoSaveState) {
    case 3:
      return false;
    case 1:
      switch (l.GetAutoSaveState()) {
        case 3:
          if (l.GetPersistenceStatus() == 2) m_autoSaveState = 2;
          return true;
        case 4:
          CantSaveGhostSoClearIt();
          return false;
        case 0:
        case 2:
          return true;
        default:
          return asState2();
      }
    case 2:
      return asState2();
    default:
      return true;
  }
}

// A second call while accelerated returns true but keeps the first factor.
bool coGame::AccelerateTime(float factor) {
  if (m_timeAccelerated) return true;
  coGameLayers& l = *m_layers;
  l.SetTickDuration(factor * l.GetFrameTime());
  if (l.StartSessionSimulator()) {
    m_timeFactor = factor;
    l.Run(coStep_MuteCarSounds);
    m_timeAccelerated = true;
  } else {
    m_timeAccelerated = false;
  }
  return m_timeAccelerated;
}

bool coGame::DoNormalTime() {
  if (!m_timeAccelerated) return true;
  coGameLayers& l = *m_layers;
  m_timeFactor = 1.0f;
  l.SetTickDuration(l.GetFrameTime());
  l.Run(coStep_SessionSimulatorShutdown);
  m_timeAccelerated = false;
  return true;
}
