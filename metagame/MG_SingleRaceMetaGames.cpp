/*
 * Fills the quick race and time trial games with races and entrants. Both load their races from a
 * text scenario, chosen by the beta demo setting, and only while they have none. AI entrants are
 * drawn from the world's valid drivers until the game's limit is reached. The time trial game also
 * owns the ghost database, and adds ghosts once player 1 is among its entrants.
 */
#include "metagame/MG_SingleRaceMetaGames.h"

#include "foundation/ZOR_Debug.h"
#include "game/PE_GamePersistence.h"
#include "metagame/MG_ScenarioLoader.h"
#include "metagame/MG_World.h"
#include "shell/SH_GameConfig.h"

namespace {
bool BetaDemo() {
  const shGameConfig* config = shGameConfig::s_instance;
  return config && config->m_activeSetting.m_enableBetaDemoConfig;
}
}  // namespace

void mgFillWithAIEntrants(mgMetaGame* game) {
  mgWorld* world = mgWorld::s_instance;
  if (!world) zorFATAL("mgMetaGame::PopulateGame -- no world data\n");
  int32_t refused = 0;
  // A refused driver is skipped and the next one drawn. Refusals are counted over the whole fill,
  // not in a row: with 20 drivers the 21st refusal is fatal, which ends a loop that could
  // otherwise run for ever.
  while (game->GetEntrantCount() < game->GetEntrantLimit()) {
    mgDriver* driver = world->GetValidDriver();
    const mgEntrant entrant(driver, driver ? driver->GetTeam() : nullptr, reEntrant::Type_AI, nullptr);
    if (!game->AddEntrant(entrant)) ++refused;
    if (refused > world->GetDriverCount())
      zorFATAL("More entrants required than are available -- maybe not enough loaded car models for this scenario?\n");
  }
}

void mgFillWithAIEntrantsFromDefaultDriver(mgMetaGame* game) {
  mgWorld* world = mgWorld::s_instance;
  if (world) {
    const mgDriver* first = world->GetDriver(zorString(mgWorld::c_defaultDriverFirstName),
                                             zorString(mgWorld::c_defaultDriverSurname));
    // If the default driver is not found, drawing goes on from wherever the selection stands.
    if (first) world->SetNextValidDriver(first->GetID());
  }
  mgFillWithAIEntrants(game);
}

void mgLoadRacesOnce(mgMetaGame* game, const zorString& fileName) {
  if (game->GetMetaRaceCount() > 0) return;
  mgWorld* world = mgWorld::s_instance;
  mgScenarioLoader* loader = world ? world->GetScenarioLoader() : nullptr;
  // The game is passed explicitly, so the races go to it even if another game is the running one.
  if (loader) loader->Load(fileName, game, true);
}

void mgQuickMetaGame::LoadRaces() { mgLoadRacesOnce(this, GetRaceFileName()); }

zorString mgQuickMetaGame::GetRaceFileName() const {
  return zorString(BetaDemo() ? "metagame/races_q_betaDemo.scn" : "metagame/races_q.scn");
}

mgTimetrialMetaGame::mgTimetrialMetaGame()
    : m_ghosts(new mgTimetrialGhostDatabase(c_ghostRecords)), m_ghostLoaded(false) {
  mgTimetrialGhostDatabase::s_instance = m_ghosts;
}

mgTimetrialMetaGame::~mgTimetrialMetaGame() {
  // Clears the shared pointer only if it still points to this game's database; a time trial game
  // created later may have put its own there.
  if (mgTimetrialGhostDatabase::s_instance == m_ghosts) mgTimetrialGhostDatabase::s_instance = nullptr;
  delete m_ghosts;
}

void mgTimetrialMetaGame::Startup() {
  mgMetaGame::Startup();
  SetGhostControllersPerPlayer(3);
  SetPostRaceScreenName(zorString("%PostRaceTimeTrial"));
}

void mgTimetrialMetaGame::LoadRaces() { mgLoadRacesOnce(this, GetRaceFileName()); }

zorString mgTimetrialMetaGame::GetRaceFileName() const {
  return zorString(BetaDemo() ? "metagame/races_tt_betaDemo.scn" : "metagame/races_tt.scn");
}

bool mgTimetrialMetaGame::IsLoadableGhost() {
  const mgTrack* track = GetMetaRace()->GetTrack();
  // The track ID doubles as the record index, so it must lie in 0 to count - 1 before GetGhostData
  // is called.
  if (!track || track->GetID() < 0 || track->GetID() >= m_ghosts->GetRecordCount()) return false;
  const peGamePersistence* persistence = peGamePersistence::GetInstance();
  return m_ghosts->GetGhostData(track->GetID())->m_weatherType == GetWeatherType() && persistence &&
         persistence->GetMetaGameAutoSaveState() == 3;
}

void mgTimetrialMetaGame::PopulateGame() {
  mgEntrant* player = GetPlayerEntrant(1);
  // The ghost count test keeps a second call from adding another copy of the player.
  if (player && GetPlayerEntrantCount() == 1 && GetEntrantCount(reEntrant::Type_Ghost) == 0) {
    mgEntrant ghost(*player);
    ghost.SetType(reEntrant::Type_Ghost);
    ghost.SetStartingPlace(-1);
    // The limit grows by one when the game is full, so the ghost does not need a free place.
    if (GetEntrantCount() >= GetEntrantLimit()) SetEntrantLimit(GetEntrantLimit() + 1);
    AddEntrant(ghost);
    // AddEntrant may move the entrants: look player 1 up again.
    GetPlayerEntrant(1)->SetStartingPlace(0);
  }
  if (!IsLoadableGhost()) return;
  m_ghostLoaded = true;
  const mgTimetrialGhostData* record = m_ghosts->GetGhostData(GetMetaRace()->GetTrack()->GetID());
  player = GetPlayerEntrant(1);
  const mgTeam* recordTeam = record->GetEntrant().GetTeam();
  const mgTeam* playerTeam = player ? player->GetTeam() : nullptr;
  // A missing team becomes -1, so two missing teams compare as equal and the recorded ghost is not
  // added. m_ghostLoaded is already true at that point.
  const int32_t recordTeamID = recordTeam ? recordTeam->GetID() : -1;
  const int32_t playerTeamID = playerTeam ? playerTeam->GetID() : -1;
  if (recordTeamID == playerTeamID) return;
  if (GetEntrantCount() >= GetEntrantLimit()) SetEntrantLimit(GetEntrantLimit() + 1);
  AddEntrant(record->GetEntrant());
}
