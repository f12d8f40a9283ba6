/*
 * Owns one game mode per type and decides which of them is current. The constructor builds the
 * modes, loads their races, applies demo locks and reads the default records. After that
 * StartupMetaGame() starts a mode afresh, ActivateWithExistingState() returns to one with its
 * field intact, and ShutdownMetaGame() leaves none current. Each switch keeps m_currentType,
 * mgMetaGame::s_instance and the entrant IDs in step, as the IDs belong to one mode at a time.
 * SerialiseGame() restores a whole game by starting the recorded type and reading into it.
 */
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_ChampionshipMetaGame.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/PE_GamePersistence.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_MetaGameHooks.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_RaceControlHooks.h"
#include "metagame/MG_Reward.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "metagame/MG_World.h"
#include "shell/SH_BootStrapDemo.h"
#include "shell/SH_GameConfig.h"
#include "sound/SO_SoundSystem.h"

mgMetaGameManager* mgMetaGameManager::s_instance = nullptr;
const char* const mgMetaGameManager::c_defaultRecordsFile = "metagame/defaultRecords.txt";

mgMetaGame* (*mgMetaGameHooks::s_createMetaGame)(int32_t) = nullptr;
bool (*mgMetaGameHooks::s_racePhaseExists)() = nullptr;
void (*mgMetaGameHooks::s_setRollingStart)() = nullptr;
void (*mgMetaGameHooks::s_applyDisplayOptions)(bool, float, float) = nullptr;

void mgMetaGameHooks::Reset() {
  s_createMetaGame = nullptr;
  s_racePhaseExists = nullptr;
  s_setRollingStart = nullptr;
  s_applyDisplayOptions = nullptr;
}

namespace {

// Several names may lead to one type, but a type is written under its first name only: "Weekend"
// reads as 4, and 4 is written as "GrandPrix".
struct TypeName {
  const char* name;
  int32_t type;
};

// In type order; a type's first name is its own.
const TypeName c_typeNames[] = {
    {"Timetrial", 0},
    {"Quick", 1},
    {"Championship", 2},
    {"Attract", 3},
    {"GrandPrix", 4},
    {"RaceWeekend", 4},
    {"Weekend", 4},
    {"Challenge_TwoContinents", 5},
    {"Challenge_PacificRim", 6},
    {"Challenge_Germany", 7},
    {"Challenge_Americas", 8},
    {"Challenge_StreetCircuit", 9},
    {"Challenge_WestEurope", 10},
    {"Challenge_Summer", 11},
    {"Challenge_Mediterranean", 12},
    {"Challenge_GreySkies", 13},
    {"Challenge_CentralEurope", 14},
    {"MultiPlayerGrandPrix", 15},
};

// The order of the tests matters: GetMetaRace() does not check its index, so the range is tested
// before the race is touched.
bool RaceOnTrack(mgMetaGame* game, int32_t race) {
  return game && race >= 0 && race < game->GetMetaRaceCount() && game->GetMetaRace(race)->GetTrack();
}

// The controller's view of the modes.
class DemoGameModes : public shDemoGameModes {
 public:
  explicit DemoGameModes(mgMetaGameManager& m) : m_manager(m) {}
  int32_t GetGameModeCount() override { return mgMetaGameManager::c_gameTypeCount; }
  void SetLocked(int32_t type, bool locked) override {
    // A type out of range or without a mode is silently passed over, here and in the methods below
    // that look up a mode.
    if (mgMetaGame* g = m_manager.GetMetaGame(type)) g->SetLocked(locked);
  }
  int32_t GetRaceCount(int32_t type) override {
    mgMetaGame* g = m_manager.GetMetaGame(type);
    return g ? g->GetMetaRaceCount() : 0;
  }
  zorString GetRaceTrackAbbreviation(int32_t type, int32_t race) override {
    mgMetaGame* g = m_manager.GetMetaGame(type);
    return RaceOnTrack(g, race) ? g->GetMetaRace(race)->GetTrack()->GetAbbreviation() : zorString();
  }
  void SetRaceEnabled(int32_t type, int32_t race, bool enabled) override {
    mgMetaGame* g = m_manager.GetMetaGame(type);
    if (g && race >= 0 && race < g->GetMetaRaceCount()) g->GetMetaRace(race)->SetEnabled(enabled);
  }
  void SetRaceOptions(int32_t type, int32_t laps, int32_t fuel, int32_t tyreWear) override {
    // Changes the master options of the type, the same ones StartupMetaGame() makes current, so
    // the values apply whenever that mode starts.
    mgGameModeOptions& o = m_manager.GetOptionsManager()->GetMasterGameModeOptions(type);
    o.m_raceLapLimit = laps;
    o.m_fuel = fuel;
    o.m_tyreWear = tyreWear;
  }

 private:
  mgMetaGameManager& m_manager;
};

// The value passed in is the default and comes back unchanged when the field is absent. Its type
// also picks the GetValue() overload, so callers write 120.0f or int32_t(0) on purpose.
template <class T>
T FieldValue(const utObject& o, const char* key, T value) {
  if (const utField* f = o.GetField(zorString(key))) f->GetValue(value);
  return value;
}

}  // namespace

// Ignores case. An unknown name gives 0, which is also the type of "Timetrial", so the result
// alone does not show that the name was wrong.
int32_t mgUtilities::GameType(const zorString& name) {
  for (const TypeName& t : c_typeNames)
    if (zorStringCompareNoCase(t.name, name.c_str()) == 0) return t.type;
  return 0;
}

// The table has one entry for each type 0-14: type 1 gives 4, and 2 and 4 to 14 give 1. Anything
// else is fatal before the table is read.
int32_t mgUtilities::RaceType(int32_t gameType) {
  static const int32_t c_raceTypes[15] = {0, 4, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  if (gameType < 0 || gameType >= 15) zorFATAL("static RaceType() -- unknown game type arg\n");
  return c_raceTypes[gameType];
}

int mgMetaGameSoundHooks::GetNextMusicTrack() const {
  // The sound system can ask while no options exist; it then gets track 0, and a track set in that
  // state is dropped.
  return mgUniversalOptions::s_instance ? mgOptions::GetNextMusicTrack() : 0;
}

void mgMetaGameSoundHooks::SetNextMusicTrack(int track) {
  if (mgUniversalOptions::s_instance) mgOptions::SetNextMusicTrack(track);
}

// ---------------------------------------------------------------------------

namespace {
// A loaded save image's meta-game portion.
bool ReadFilingMetaGame(bqSerialiser& s) {
  // A plain function because the replay hook is a function pointer. It reports failure when no
  // manager exists.
  return mgMetaGameManager::s_instance && mgMetaGameManager::s_instance->SerialiseGame(s);
}
}  // namespace

// Starts with type 16, no current mode, and with 5, the first challenge, as the last one played.
// The instance is set first, so code called further down can already reach the manager.
mgMetaGameManager::mgMetaGameManager()
    : m_currentType(16), m_options(nullptr), m_optionsManager(nullptr), m_rewardManager(nullptr), m_lastChallengeType(5) {
  s_instance = this;
  m_options = new mgOptions();
  m_optionsManager = new mgOptionsManager();
  m_rewardManager = new mgRewardManager();
  mgMetaGame::CreateSingletonData();
  // The hooks object is a member of the manager, so the destructor has to take it out again.
  soSoundSystem::SetHooks(&m_soundHooks);
  mgInstallRaceControlHooks();
  peReplayFiling::s_readMetaGame = &ReadFilingMetaGame;
  m_metaGames.assign(c_gameTypeCount, nullptr);
  // Time trial, quick race, championship, attract, grand prix, the ten
  // challenges, the two-player grand prix: type order.
  for (int32_t t = 0; t < c_gameTypeCount; ++t) {
    // A test hook replaces the factory entirely. A null result leaves the slot empty, which is why
    // the loops below test each mode.
    mgMetaGame* g = mgMetaGameHooks::s_createMetaGame ? mgMetaGameHooks::s_createMetaGame(t) : mgCreateMetaGame(t);
    if (g) AddMetaGame(g);
  }
  // A second pass, so every mode is in its slot before the first one loads its races.
  for (mgMetaGame* g : m_metaGames)
    if (g) g->LoadRaces();
  const shGameConfig* config = shGameConfig::s_instance;
  // The beta demo locks every mode and then opens quick race, time trial and attract, types 1, 0
  // and 3.
  if (config && config->m_activeSetting.m_enableBetaDemoConfig) {
    for (mgMetaGame* g : m_metaGames)
      if (g) g->SetLocked(true);
    for (int32_t t : {1, 0, 3})
      if (mgMetaGame* g = GetMetaGame(t)) g->SetLocked(false);
  }
  // This adapter lives on the stack and is valid only during the constructor.
  DemoGameModes modes(*this);
  shBootStrapDemo::GetInstance()->DisableAllGamesModesExceptQuickRace(modes);
  LoadDefaultSettings();
}

mgMetaGameManager::~mgMetaGameManager() {
  // Another object may have installed its own hooks since, so they are cleared only while they are
  // still these. The replay hook below is treated the same way.
  if (&soSoundSystem::GetHooks() == &m_soundHooks) soSoundSystem::SetHooks(nullptr);
  mgRemoveRaceControlHooks();
  if (peReplayFiling::s_readMetaGame == &ReadFilingMetaGame) peReplayFiling::s_readMetaGame = nullptr;
  s_instance = nullptr;
  // The current mode gives up its entrant IDs while it still exists; the loop below deletes it
  // with the others.
  if (mgMetaGame::s_instance) {
    mgMetaGame::s_instance->DeallocateEntrantIDs();
    mgMetaGame::s_instance = nullptr;
  }
  delete m_options;
  delete m_optionsManager;
  delete m_rewardManager;
  for (mgMetaGame*& g : m_metaGames) {
    delete g;
    g = nullptr;
  }
  mgMetaGame::DeleteSingletonData();
}

// Takes ownership and deletes any mode already in the slot. The mode's own GetType() picks the
// slot, so an out-of-range type is fatal rather than written past the vector.
void mgMetaGameManager::AddMetaGame(mgMetaGame* game) {
  const int32_t t = game->GetType();
  if (t < 0 || t >= c_gameTypeCount) zorFATAL("mgMetaGameManager::AddMetaGame -- game type %d out of range\n", t);
  delete m_metaGames[static_cast<size_t>(t)];
  m_metaGames[static_cast<size_t>(t)] = game;
}

// Null for an empty slot and for any type outside 0-15, including 16 for none.
mgMetaGame* mgMetaGameManager::GetMetaGame(int32_t t) const {
  return t >= 0 && t < c_gameTypeCount ? m_metaGames[static_cast<size_t>(t)] : nullptr;
}

// Sets the type and the instance together so that they cannot disagree. The slot is not checked;
// the caller has found it already.
void mgMetaGameManager::MakeCurrent(int32_t slot) {
  m_currentType = slot;
  mgMetaGame::s_instance = m_metaGames[static_cast<size_t>(slot)];
}

// Starts a mode with an empty field. Unlike ActivateWithExistingState(), it does not release the
// IDs of a mode that is still current, which is why SerialiseGame() shuts that one down first.
void mgMetaGameManager::StartupMetaGame(int32_t t) {
  int32_t slot = -1;
  for (int32_t i = 0; i < c_gameTypeCount && slot < 0; ++i)
    if (m_metaGames[static_cast<size_t>(i)] && m_metaGames[static_cast<size_t>(i)]->GetType() == t) slot = i;
  if (slot < 0) zorFATAL("mgMetaGameManager::Unable to startup the requested meta game.\n");
  m_currentType = slot;
  mgMetaGame* g = m_metaGames[static_cast<size_t>(slot)];
  // Shutdown before startup is what clears the old entrants: the base Startup() only resizes the
  // slots and would keep their contents. Loaded races survive both calls.
  g->Shutdown();
  mgMetaGame::s_instance = g;
  g->Startup();
  mgGameModeOptions::s_instance = &m_optionsManager->GetMasterGameModeOptions(t);
  if (mgMetaGame::IsChallengeMetaGame(t)) m_lastChallengeType = t;
}

// Makes a mode current again without resetting it: entrants, tallies and current race stay as they
// were left. Only the IDs, the options and the current pointers change hands.
void mgMetaGameManager::ActivateWithExistingState(int32_t t) {
  // The outgoing mode must release its IDs before the incoming one claims the same numbers from 0
  // up.
  if (mgMetaGame::s_instance) mgMetaGame::s_instance->DeallocateEntrantIDs();
  int32_t slot = -1;
  for (int32_t i = 0; i < c_gameTypeCount && slot < 0; ++i)
    if (m_metaGames[static_cast<size_t>(i)] && m_metaGames[static_cast<size_t>(i)]->GetType() == t) slot = i;
  if (slot < 0) zorFATAL("mgMetaGameManager::Unable to startup the requested meta game.\n");
  MakeCurrent(slot);
  // The incoming mode may still hold IDs, for instance when it was current already, so they are
  // released before being assigned by slot.
  mgMetaGame::s_instance->DeallocateEntrantIDs();
  mgMetaGame::s_instance->AllocateEntrantIDs();
  mgGameModeOptions::s_instance = &m_optionsManager->GetMasterGameModeOptions(t);
  if (mgMetaGame::IsChallengeMetaGame(t)) m_lastChallengeType = t;
}

// Only detaches the mode. It is neither deleted nor emptied, so it can be activated again with its
// state. Does nothing when no mode is current.
void mgMetaGameManager::ShutdownMetaGame() {
  if (!mgMetaGame::s_instance) return;
  mgMetaGame::s_instance->DeallocateEntrantIDs();
  m_currentType = 16;
  mgMetaGame::s_instance = nullptr;
}

// Type 16 means the current mode and is fatal when there is none; another type without a mode
// gives null. Keys are compared without case and the first match wins.
mgRace* mgMetaGameManager::FindRace(const zorString& key, int32_t t) {
  mgMetaGame* g = nullptr;
  if (t == 16) {
    g = mgMetaGame::s_instance;
    if (!g) zorFATAL("mgMetaGameManager::FindRace -- no current meta game\n");
  } else {
    g = GetMetaGame(t);
  }
  if (!g) return nullptr;
  for (int32_t i = 0; i < g->GetMetaRaceCount(); ++i) {
    mgRace* r = g->GetMetaRace(i);
    if (zorStringCompareNoCase(r->GetKey().c_str(), key.c_str()) == 0) return r;
  }
  return nullptr;
}

// Writes the type ahead of the mode's data, because a reader needs it to start the right mode
// before the rest can be read.
bool mgMetaGameManager::SerialiseGame(bqSerialiser& s) {
  s.BeginBlock("mgMetaGameManager");
  int version = 4;
  qlSerialise(s, version, "Version");
  int type = m_currentType;
  qlSerialise(s, type, "GameType");
  if (s.IsInput()) {
    // Replays and development files feed this: a type without a mode would
    // leave nothing to read the rest into.
    if (!GetMetaGame(type))
      zorFATAL("mgMetaGameManager::SerialiseGame -- the record's game type %d has no meta game\n", type);
    // Releases the old mode's IDs before the new one starts. The type was checked above, so a bad
    // record stops before the running game is touched.
    if (mgMetaGame::s_instance) ShutdownMetaGame();
    m_currentType = type;
    StartupMetaGame(type);
  }
  if (!mgMetaGame::s_instance) zorFATAL("mgMetaGameManager::SerialiseGame -- no current meta game\n");
  // The order of these three is part of the format. On reading, StartupMetaGame() has already
  // switched the game mode options to the recorded type.
  mgMetaGame::s_instance->Serialise(s);
  mgUniversalOptions::s_instance->Serialise(s);
  mgGameModeOptions::GetInstance().Serialise(s);
  s.EndBlock();
  return true;
}

// The file is optional: if it cannot be opened, the record tables stay as they are.
void mgMetaGameManager::LoadDefaultSettings() {
  bqTextFileInputStream stream{zorString(c_defaultRecordsFile)};
  if (!stream.Good()) return;
  bqSerialiser s(stream);
  if (!s.Good()) return;
  LoadDefaultRecords(s, nullptr);
}

void mgMetaGameManager::LoadDefaultRecords(bqSerialiser& s, mgRecordManager* tables) {
  utDatabase_Records* records = new utDatabase_Records();
  records->Serialise(s);
  mgWorld* world = mgWorld::s_instance;
  // Given tables take precedence over the world's. With neither, the file is still read and
  // checked but nothing is stored.
  mgRecordManager* manager = tables ? tables : world ? world->GetRecordManager() : nullptr;
  for (const utObject* track : records->GetObjects()) {
    if (zorStringCompareNoCase(track->GetName().c_str(), "Track") != 0) continue;
    const zorString abbreviation = FieldValue(*track, "Abbreviation", zorString());
    mgTrack* t = world ? world->GetTrack(abbreviation) : nullptr;
    // Past this point the world is known to exist, since a track can only come from it; the team
    // lookup below relies on that.
    if (!t) zorFATAL("mgMetaGame::LoadDefaultSettings -- no track %s", abbreviation.c_str());
    for (const utObject* record : track->GetChildren()) {
      if (zorStringCompareNoCase(record->GetName().c_str(), "Record") != 0) continue;
      // Missing fields fall back to team 0, the name "Bozo" and a time of 120.0. The holder is the
      // first driver of the team, while the name shown comes from the record.
      const int32_t teamID = FieldValue(*record, "Team", int32_t(0));
      mgTeam* team = world->GetTeam(teamID);
      mgDriver* driver = team ? team->GetDriver(0) : nullptr;
      // A record without a holder would be shown and compared with none.
      if (!driver) zorFATAL("mgMetaGame::LoadDefaultSettings -- no driver for team %d", teamID);
      mgEntrant entrant(driver, team, mgUtilities::MaybeToUpperCase(FieldValue(*record, "Name", zorString("Bozo"))), -1,
                        nullptr);
      const reTime time(FieldValue(*record, "Time", 120.0f));
      if (manager) manager->UpdateRecord(t->GetID(), entrant, time);
    }
  }
  delete records;
}

// The reverse of mgUtilities::GameType() for types 0-15. 16 gives "None" and an unknown number
// such as 20 gives "GameType20", so it can be used in error messages for any value.
zorString mgMetaGameManager::GameTypeString(int32_t t) {
  if (t == 16) return zorString("None");
  for (const TypeName& n : c_typeNames)
    if (n.type == t) return zorString(n.name);
  return zorFormatString("GameType%d", static_cast<int>(t));
}
