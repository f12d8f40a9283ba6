/*
 * Loads the reward catalogue and decides whether the first player has met a reward's conditions.
 * The manager parses the rewards file through a temporary configuration, copies each reward into
 * its own vector and publishes itself as the instance. A condition works separately: Initialise
 * takes over the fields a scenario object gives, and Satisfied later tests them against the
 * meta-game, the race standings and the car's race status.
 */
#include "metagame/MG_Reward.h"

#include <algorithm>

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Serialisation.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Utilities.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_RaceStandings.h"

namespace {

// Indexed by mgReward::Type, so the order must match the enum's values 0 to 6.
const char* const c_rewardTypeNames[7] = {"Race",           "GalleryItem",    "GameType", "DevelopedCars",
                                          "AceDifficulty", "NextLockedRace", "Credits"};

// The field's value when the file gave one.
template <class T>
bool MgGiven(const utObject* o, const char* key, T* value) {
  const utField* f = o ? o->GetField(zorString(key)) : nullptr;
  // A field still at its default counts as not given and leaves the caller's value alone, which
  // keeps sentinels such as -1 intact.
  if (!f || f->IsDefault()) return false;
  f->GetValue(*value);
  return true;
}

}  // namespace

mgReward::mgReward(const zorString& key)
    : m_type(Type_None), m_key(key), m_gameType(c_noGameType), m_gameType2(c_noGameType) {}

mgReward::Type mgReward::ToType(const zorString& name) {
  for (int32_t t = 0; t < 7; ++t)
    if (zorStringCompareNoCase(c_rewardTypeNames[t], name.c_str()) == 0) return static_cast<Type>(t);
  return Type_None;
}

const char* mgReward::TypeName(int32_t type) { return type >= 0 && type < 7 ? c_rewardTypeNames[type] : "None"; }

// ---------------------------------------------------------------------------

const int32_t mgReward::c_noGameType;

const char* const mgRewardManager::c_rewardsFile = "metagame/rewards.txt";
mgRewardManager* mgRewardManager::s_instance = nullptr;

mgRewardManager::mgRewardManager() {
  m_rewards.reserve(50);
  // The braces matter: with parentheses the line would declare a function instead of opening the
  // file.
  bqTextFileInputStream stream{zorString(c_rewardsFile)};
  if (stream.Good()) {
    bqSerialiser s(stream);
    Read(&s);
  }
  s_instance = this;
}

mgRewardManager::mgRewardManager(bqSerialiser* s) {
  m_rewards.reserve(50);
  Read(s);
  // The newest manager becomes the instance, replacing one set earlier.
  s_instance = this;
}

mgRewardManager::~mgRewardManager() {
  // A newer manager may have taken over the pointer, so only the current instance clears it.
  if (s_instance == this) s_instance = nullptr;
}

void mgRewardManager::Read(bqSerialiser* s) {
  if (!s || !s->Good()) return;
  utConfigurationRewards* configuration = new utConfigurationRewards();
  if (!configuration->Serialise(*s)) zorFATAL("mgRewardManager::mgRewardManager -- failed due to bad data file.\n");
  for (const utObject* o : configuration->GetObjects()) {
    // Objects of another kind are skipped without an error.
    if (zorStringCompareNoCase(o->GetName().c_str(), "Reward") != 0) continue;
    zorString key, type, text;
    if (!MgGiven(o, mgSerialisation::c_key, &key)) zorFATAL("mgRewardManager -- All rewards must have a Key.");
    mgReward reward(key);
    if (!MgGiven(o, mgSerialisation::c_type, &type)) zorFATAL("mgRewardManager -- All rewards must have a Type.");
    reward.m_type = mgReward::ToType(type);
    // The text buffer is shared by the optional fields; each is copied only when MgGiven has just
    // written it, so no value leaks from one field to the next.
    if (MgGiven(o, mgSerialisation::c_rewardRaceKey, &text)) reward.m_raceKey = text;
    if (MgGiven(o, mgSerialisation::c_galleryItemName, &text)) reward.m_galleryItemName = text;
    // Without this field the game type stays at c_noGameType from the constructor.
    if (MgGiven(o, mgSerialisation::c_gameType, &text)) reward.m_gameType = mgUtilities::GameType(text);
    if (MgGiven(o, mgSerialisation::c_gameType2, &text)) reward.m_gameType2 = mgUtilities::GameType(text);
    m_rewards.push_back(reward);
  }
  // The rewards hold copies of the strings, so the parsed objects can go.
  delete configuration;
}

mgReward* mgRewardManager::GetReward(const zorString& key) {
  for (mgReward& r : m_rewards)
    if (r.m_key == key) return &r;
  return nullptr;
}

// ---------------------------------------------------------------------------

utObjectReward::utObjectReward() : utObject(zorString("Reward")) {
  AddString(mgSerialisation::c_key, "");
  AddString(mgSerialisation::c_type, "");
  AddString(mgSerialisation::c_rewardRaceKey, "");
  AddString(mgSerialisation::c_galleryItemName, "");
  AddString(mgSerialisation::c_gameType, "");
  AddString(mgSerialisation::c_gameType2, "");
}

// Fields that are not given keep the constructor's "no requirement" values, so a condition tests
// only what its scenario names.
void mgRewardCondition::Initialise(const utObject* object) {
  MgGiven(object, mgSerialisation::c_requiredRacePlace, &m_requiredRacePlace);
  MgGiven(object, mgSerialisation::c_requiredDriverStanding, &m_requiredDriverStanding);
  MgGiven(object, mgSerialisation::c_requiredDriverPoints, &m_requiredDriverPoints);
  MgGiven(object, mgSerialisation::c_requiredTeamStanding, &m_requiredTeamStanding);
  MgGiven(object, mgSerialisation::c_requiredTeamPoints, &m_requiredTeamPoints);
  float seconds = 0.0f;
  if (MgGiven(object, mgSerialisation::c_goalLapTime, &seconds)) m_goalLapTime = reTime(seconds);
  zorString type;
  if (MgGiven(object, mgSerialisation::c_type, &type) && zorStringCompareNoCase(type.c_str(), "UnlockAllRaces") == 0)
    m_allRacesRequired = true;
}

// The requirements are joined by AND: each active one can only turn the result false, and a
// condition with none active is satisfied.
bool mgRewardCondition::Satisfied() const {
  mgMetaGame* game = mgMetaGame::s_instance;
  mgEntrant* player = game ? game->GetPlayerEntrant(1) : nullptr;
  if (!player) return true;
  bool ok = true;
  if (m_requiredRacePlace != -1) {
    mgRaceStandings* standings = coRaceControlHooks::GetStandings();
    const int32_t place = standings ? standings->GetPlace(player) : -1;
    ok = ok && place < m_requiredRacePlace;
  }
  if (m_requiredDriverPoints != -1) ok = ok && player->GetPoints() >= m_requiredDriverPoints;
  // These are the team's points from mgUtilities, not the player's own.
  if (m_requiredTeamPoints != -1) ok = ok && mgUtilities::GetPoints(player->GetTeam()) >= m_requiredTeamPoints;
  if (m_requiredTeamStanding != -1) {
    const mgTeam* team = player->GetTeam();
    int32_t index = -1, i = 0;
    for (auto it = game->BeginTeamStandings(); it != game->EndTeamStandings(); ++it, ++i) {
      // Teams are matched by id, whereas the driver loop below compares entrant pointers.
      if (*it && team && (*it)->GetID() == team->GetID()) {
        index = i;
        break;
      }
    }
    // The index counts from 0 and the requirement from 1: a required standing of 1 accepts index
    // 0, the leader, and refuses index 1.
    ok = ok && index < m_requiredTeamStanding;
  }
  if (m_requiredDriverStanding != -1) {
    int32_t index = -1, i = 0;
    for (auto it = game->BeginEntrantStandings(); it != game->EndEntrantStandings(); ++it, ++i) {
      if (*it == player) {
        index = i;
        break;
      }
    }
    ok = ok && index < m_requiredDriverStanding;
  }
  if (m_goalLapTime != reTime()) {
    const coCarRaceStatus* s = coGetCarRaceStatus(player->GetCar());
    // A zero best lap means none has been set; without that test it would beat any goal. Equalling
    // the goal is enough: with a goal of 80 s, a lap of 80 s passes and 81 s fails.
    ok = ok && s && s->m_bestLap != reTime() && !(s->m_bestLap > m_goalLapTime);
  }
  if (m_allRacesRequired) {
    // One disabled race is enough to fail.
    for (int32_t i = 0; i < game->GetMetaRaceCount(); ++i) ok = ok && game->GetMetaRace(i)->IsEnabled();
  }
  return ok;
}
