/*
 * Prepares the meta-game for a race by loading scenarios and a game file, then filling in whatever
 * is still absent. UpdateMetaGame does the whole job, and a waiting replay replaces its loading
 * and defaults. UpdateInGameMetaGame repeats only the scenario part. In both, the race record's
 * scenario is loaded after the world's or the configured one.
 */
#include <cstdio>

#include "game/race/CO_Game.h"

namespace {
bool IsSet(const char* s) { return s && *s; }
}  // namespace

void coGame::UpdateMetaGame() {
  coGameLayers& l = *m_layers;
  const shGameConfigSetting& c = *m_config;
  if (l.IsLoadedReplayWaiting()) {
    l.Run(coStep_LoadReplayMetaGame);
  } else {
    const char* world = l.GetWorldScenarioName();
    // The first name that is set wins; the all-tracks scenario is the last resort and only for
    // type 3.
    if (IsSet(world))
      l.LoadScenario(world);
    else if (IsSet(c.m_scenarioFilename))
      l.LoadScenario(c.m_scenarioFilename);
    else if (c.m_allTracksInAttractMode && l.GetMetaGameType() == 3)
      l.LoadScenario("metagame/races_attract_allTracks.scn");
    // A missing or unreadable game file is skipped.
    if (IsSet(c.m_gameFilename)) l.LoadGameFile(c.m_gameFilename);
    // The order matters: a race needs a meta-game to be added to, and a track needs a race.
    if (l.GetMetaGameType() < 0) l.Run(coStep_StartMetaGame0);
    if (l.GetMetaRaceCount() == 0) l.Run(coStep_AddMetaRace0);
    if (!l.CurrentRaceHasTrack()) l.Run(coStep_GiveFirstValidTrack);
    // A meta-game with no entrant gets the default player; reading the
    // entrant limit instead would leave a fresh game without a driver.
    if (l.GetEntrantCount() == 0 && !c.m_trackless) l.AddDefaultEntrant(c.m_playerName);
    const int32_t players = l.GetPlayerCount();
    // A count outside 0 to 4 is replaced by the number of player entrants.
    if (players < 0 || players > 4) l.SetPlayerCount(l.GetPlayerEntrantCount());
    l.Run(coStep_ActivateInGameOptions);
  }
  l.Run(coStep_FinaliseMetaRace);
  if (IsSet(c.m_carModel)) l.SwapPlayerCarModel(c.m_carModel);
  // The world's own track is tried first; the configured model and directory are used only if it
  // has none of that name.
  if (IsSet(c.m_trackDirectory) && !l.UseWorldTrack(c.m_trackDirectory))
    l.SetTrackFile(c.m_trackModel, c.m_trackDirectory);
  if (l.HasRaceRecord()) {
    const char* scenario = l.GetRaceScenarioName();
    if (IsSet(scenario)) l.LoadScenario(scenario);
    char path[256];
    std::snprintf(path, sizeof(path), "%s/SimulationTransforms.sim", l.GetDataDirectory());
    l.LoadCarTransforms(path);
    l.Run(coStep_LoadRealGrid2002);
  }
  if (c.m_saveSimulationData || c.m_fmvAutomaticCapture) l.Run(coStep_AiDifficulty3);
}

void coGame::UpdateInGameMetaGame() {
  coGameLayers& l = *m_layers;
  const char* world = l.GetWorldScenarioName();
  if (IsSet(world))
    l.LoadScenario(world);
  else if (IsSet(m_config->m_scenarioFilename))
    l.LoadScenario(m_config->m_scenarioFilename);
  if (l.HasRaceRecord()) {
    const char* scenario = l.GetRaceScenarioName();
    if (IsSet(scenario)) l.LoadScenario(scenario);
  }
}
