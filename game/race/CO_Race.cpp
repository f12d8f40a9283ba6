/*
 * Keeps a race's per-car tables and connects the race to the hooks that other code calls it
 * through. Construction installs those hooks after remembering their earlier holders, and
 * destruction gives them back. Startup then draws the replay seeds before it sets options, weather
 * and tyres. AddCar gives each car one index that its entrant, model name, status and garage flag
 * share; the lookups search for the car to find that index, and the choice of an AI controller
 * depends on it too.
 */
#include "game/race/CO_Race.h"

#include <strings.h>

#include <algorithm>

#include "car/RE_Car.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_Debug.h"
#include "game/PE_GamePersistence.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_Entrant.h"
#include "race/flow/MG_Session.h"

coRace* coRace::s_instance = nullptr;

namespace {

bool ReadReplay(bqSerialiser& s) { return coRace::GetInstance() && coRace::GetInstance()->SerialiseReplay(s); }
int32_t ShortCut() {
  coRace* race = coRace::GetInstance();
  return race && race->GetRaceRules() ? int32_t(race->GetRaceRules()->GetShortCut()) : 1;
}

}  // namespace

coRace::coRace() {
  // A loaded save's replay portion and the race observer's shortcut switch
  // are the race's to answer while it lives.
  m_previousReadReplay = peReplayFiling::s_readReplay;
  peReplayFiling::s_readReplay = &ReadReplay;
  m_previousShortCut = coRaceControlHooks::s_getShortCut;
  coRaceControlHooks::s_getShortCut = &ShortCut;
  m_previousRace = coRaceHooks::Get();
  m_previousPit = coPitHooks::Get();
  coRaceHooks::Install(this);
  coPitHooks::Install(this);
  s_instance = this;
  for (int32_t i = 0; i < c_maxCars; ++i) m_statuses[i].ResetStatus();
  // A manager that already exists is shared and left alone: m_ownEvents then stays null and the
  // destructor deletes nothing.
  if (!coCarEventManager::GetInstance()) m_ownEvents = new coCarEventManager;
  LoadGridPositions();
}

coRace::~coRace() {
  delete m_ownEvents;
  // Each hook goes back only while it still points at this race, so one that has since been taken
  // over is not overwritten.
  if (coRaceHooks::Get() == this) coRaceHooks::Install(m_previousRace);
  if (coPitHooks::Get() == this) coPitHooks::Install(m_previousPit);
  if (peReplayFiling::s_readReplay == &ReadReplay) peReplayFiling::s_readReplay = m_previousReadReplay;
  if (coRaceControlHooks::s_getShortCut == &ShortCut) coRaceControlHooks::s_getShortCut = m_previousShortCut;
  if (s_instance == this) s_instance = nullptr;
}

mgTrack* coRace::Track() const {
  // A race outside a meta-game race (tools, tests) has no track.
  mgMetaGame* game = mgMetaGame::s_instance;
  if (!game || game->GetMetaRaceCount() <= 0) return nullptr;
  mgRace* race = game->GetMetaRace();
  return race ? race->GetTrack() : nullptr;
}

void coRace::Startup() {
  // The seeds are the general generator's first draws of the race, so a
  // replay of any session starts from the seed it was recorded with.
  DrawReplaySeeds();
  m_replayRandom.SetSeed(m_seeds[0]);
  InitialiseGameOptions();
  InitialiseWeather();
  TyreSetupForGame();
}

void coRace::DrawReplaySeeds() {
  mlRandom* random = mlRandom::s_instance;
  // All 32 seeds are drawn even for unused sessions, so the general generator moves on by the same
  // number of steps in every race. Only the low 16 bits are kept: a draw of 0x12345678 gives
  // 0x5678.
  for (int32_t id = 0; id < c_sessionCount; ++id) m_seeds[id] = random ? (random->Advance() & 0xFFFFu) : 0u;
}

uint32_t coRace::GetReplayRandomSeed(int32_t id) const {
  if (id < 0 || id >= c_sessionCount) zorFATAL("coRace::GetReplayRandomSeed -- session id %d out of range\n", int(id));
  return m_seeds[id];
}

void coRace::AddCar(reCar* car, mgEntrant* entrant) {
  // The size before the push is the new car's index and picks its status slot. A null car or
  // entrant is still pushed, which keeps the three lists the same length and the indices matching.
  const int32_t i = int32_t(m_cars.size());
  if (i >= c_maxCars) zorFATAL("coRace::AddCar -- more than %d cars\n", int(c_maxCars));
  m_cars.push_back(car);
  m_entrants.push_back(entrant);
  m_modelNames.push_back(car ? car->GetModelFileName() : std::string());
  if (car) coAttachCarRaceStatus(car, &m_statuses[i]);
  if (entrant) {
    entrant->SetCar(car);
    m_standings.Add(entrant);
  }
  if (car) {
    if (coCarEventManager* events = GetCarEventManager()) events->AddCar(car);
    m_rules.AddCar(car);
  }
}

reCar* coRace::GetCar(int32_t i) {
  return i >= 0 && i < GetNumCars() ? m_cars[size_t(i)] : nullptr;
}

bool coRace::IsInGarage(const reCar* car) const {
  for (size_t i = 0; i < m_cars.size(); ++i)
    if (m_cars[i] == car) return m_inGarage[i];
  return false;
}

void coRace::SetInGarage(const reCar* car, bool on) {
  for (size_t i = 0; i < m_cars.size(); ++i)
    if (m_cars[i] == car) m_inGarage[i] = on;
}

mgEntrant* coRace::GetEntrant(const reCar* car) const {
  for (size_t i = 0; i < m_cars.size(); ++i)
    if (m_cars[i] == car) return m_entrants[i];
  return nullptr;
}

int32_t coRace::GetCarModelCount(const char* name) const {
  int32_t n = 0;
  for (const std::string& model : m_modelNames)
    if (strcasecmp(model.c_str(), name) == 0) ++n;
  return n;
}

std::string coRace::GhostModelName(const std::string& name) {
  if (name.empty()) return name;
  std::string out = name;
  // A final 1 becomes 2 and any other ending becomes 1, so car1 gives car2, and car2 gives car1.
  // The empty name has returned already because back() needs a character.
  out.back() = out.back() == '1' ? '2' : '1';
  return out;
}

std::string coRace::ChooseCarModelName(const std::string& name, int32_t entrantIndex, int32_t entrantType) const {
  const std::string chosen = entrantType == reEntrant::Type_Ghost && entrantIndex == 1 ? GhostModelName(name) : name;
  // The count covers cars already added, not the one being named: with one present the second
  // passes, with two the third is fatal.
  if (GetCarModelCount(chosen.c_str()) >= 2) zorFATAL("coRace::MakeCar -- too many %s car models.\n", chosen.c_str());
  return chosen;
}

void coRace::SetControllerType(reCar* car, int32_t type) {
  if (!car) return;
  const mgSession* current = GetCurrentSession();
  // The order of the two replacements matters: during a replay a player has become a ghost by the
  // time the finished test runs, so that test no longer applies to it. Outside a replay, a player
  // who has finished is handed to the AI.
  if (current && current->IsReplaying() && type == reEntrant::Type_Player) type = reEntrant::Type_Ghost;
  const reCarRaceStatus* status = reGetCarRaceStatus(car);
  if (status && status->m_finishedRace && type == reEntrant::Type_Player) type = reEntrant::Type_AI;
  mgEntrant* entrant = GetEntrant(car);
  int32_t index = 0;
  for (size_t i = 0; i < m_cars.size(); ++i)
    if (m_cars[i] == car) index = int32_t(i);
  // Entrants hold 1-based player numbers.
  const int32_t player = entrant && entrant->GetInputPortID() > 0 ? entrant->GetInputPortID() - 1 : 0;
  reCarControllerManager* controllers = reCarControllerManager::GetInstance();
  reCarController* chosen = nullptr;
  switch (type) {
    case reEntrant::Type_Player:
      chosen = controllers ? controllers->GetPlayerCarController(player) : nullptr;
      break;
    case reEntrant::Type_AI:
      chosen = controllers ? controllers->GetAiCarController(index) : nullptr;
      break;
    case reEntrant::Type_LinkSlave:
      chosen = controllers ? controllers->GetLinkSlaveCarController(m_linkSlaveCount++) : nullptr;
      break;
    case reEntrant::Type_Ghost: {
      const mgMetaGame* game = mgMetaGame::s_instance;
      const int32_t slots = game ? game->GetGhostControllersPerPlayer() : 0;
      // Takes the first controller that nothing refers to. One this car already drives also counts
      // as available, so a repeated call for the same ghost does not fail when the other slots are
      // taken.
      for (int32_t k = 0; controllers && k < slots && !chosen; ++k) {
        reCarController* c = controllers->GetGhostCarController(player, k);
        if (c && (c->GetReferenceCount() <= 0 || car->GetController() == c)) chosen = c;
      }
      // More ghosts than the player has ghost controllers: no car may drive
      // without one.
      if (controllers && !chosen)
        zorFATAL("coRace::SetControllerType -- no free ghost controller for entrant %d of player %d\n", int(index),
                 int(player));
      break;
    }
    default:
      zorFATAL("coRace::SetControllerType -- unknown entrant type %d.\n", int(type));
  }
  if (!chosen) return;
  car->SetController(chosen);
  car->ConvertToAI(type == reEntrant::Type_AI);
}

bool coRace::ShowRaceRules(const reCar* car) {
  const coCarRaceStatus* status = coGetCarRaceStatus(car);
  // A car with no status or no entrant is not turned away for that: only a known pit-lane, garage
  // or ghost car, or a running replay, gives false.
  if ((status && status->m_inPitLane) || IsInGarage(car)) return false;
  const mgSession* current = GetCurrentSession();
  if (current && current->IsReplaying()) return false;
  const mgEntrant* entrant = GetEntrant(car);
  return !(entrant && entrant->GetType() == reEntrant::Type_Ghost);
}

coCarEventManager* coRace::GetCarEventManager() { return coCarEventManager::GetInstance(); }

gxHeadsUpDisplayConsole* coRace::GetConsole(const reCar* car) {
  coGameHooks* game = coGameHooks::Get();
  if (!game) return nullptr;
  // HasView gives the view's number rather than a yes or no; a negative one means there is no
  // console to return.
  const int32_t view = coRaceControlHooks::HasView(car);
  return view >= 0 ? game->GetHudConsole(view) : nullptr;
}

float coRace::GetRemainingSessionTime() { return m_remainingGamePlay > 0.0f ? m_remainingGamePlay : 0.0f; }

reTime coRace::GetSessionTimer() { return m_sessionTimer.GetTime(0.0f); }
void coRace::StopSessionTimer() { m_sessionTimer.Stop(0.0f); }

void coRace::Shutdown() {}

