/*
 * Reads scenario files and lets registered aspects apply them to a meta-game. Load picks the
 * reader from the file name: a text scenario is parsed whole into a configuration, a
 * data-dictionary one is walked object by object in its database. Either way each object goes to
 * the aspect whose type name matches, and objects without an aspect are skipped. The aspects share
 * little beyond the running meta-game, the world and the current file name, but the Race and
 * Entrant ones count their objects, so the order of objects in a file decides which slot each one
 * fills.
 */
#include "metagame/MG_ScenarioLoader.h"

#include <cctype>

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_RaceLink.h"
#include "metagame/MG_Reward.h"
#include "metagame/MG_ScenarioAspectChallenge.h"
#include "metagame/MG_Serialisation.h"
#include "metagame/MG_Utilities.h"
#include "metagame/MG_World.h"
#include "metagame/UT_Configuration.h"
#include "shell/SH_GameConfig.h"

zorString mgScenarioAspect::s_fileName;

namespace {

// A missing field gives T's zero value (0, false or an empty string), so callers for whom zero is
// a real setting test FieldIsDefault first.
template <class T>
T FieldValue(const utObject* o, const char* key) {
  T v{};
  if (const utField* f = o->GetField(zorString(key))) f->GetValue(v);
  return v;
}

// A missing field counts as default, so one test covers both "not written" and "written with its
// default" and the caller leaves the existing setting alone.
bool FieldIsDefault(const utObject* o, const char* key) {
  const utField* f = o->GetField(zorString(key));
  return !f || f->IsDefault();
}

// Both strings must end together: "race" matches "Race", but "Race" against "RaceX" stops at i = 4
// with 'X' left over and fails. The casts to unsigned char matter because tolower is undefined for
// negative char values.
bool SameNoCase(const zorString& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// Returns a reference, so callers need no null test; a missing world ends in zorFATAL here.
mgWorld& World() {
  mgWorld* w = mgWorld::s_instance;
  if (!w) zorFATAL("mgScenarioLoader -- no world data\n");
  return *w;
}

mgMetaGameManager& Manager() {
  mgMetaGameManager* m = mgMetaGameManager::s_instance;
  if (!m) zorFATAL("mgScenarioLoader -- no meta-game manager\n");
  return *m;
}

// An explicit game wins over the running one. Aspects call this instead of using their argument
// directly because the argument can be null for a whole file, even after an earlier object has
// started a game.
mgMetaGame* RunningGame(mgMetaGame* game, const char* where) {
  mgMetaGame* g = game ? game : mgMetaGame::s_instance;
  if (!g) zorFATAL("%s -- no meta-game in %s\n", where, mgScenarioAspect::s_fileName.c_str());
  return g;
}

// The world's next valid driver that has a team, in one pass over the
// selection order.
mgDriver* NextDriverWithTeam(mgDriver* driver, const char* what, int32_t ordinal) {
  mgWorld& world = World();
  const size_t passes = world.GetDriverSelectionOrder().size();
  // A driver that already has a team passes straight through without drawing from the world. The
  // count only stops the loop from cycling for ever when no driver has a team.
  for (size_t tried = 0; !driver || !driver->GetTeam(); ++tried) {
    if (tried > passes)
      zorFATAL("mgScenarioAspectEntrant -- no driver with a team for %s object %d of %s\n", what,
               static_cast<int>(ordinal), mgScenarioAspect::s_fileName.c_str());
    driver = world.GetValidDriver();
  }
  return driver;
}

// Adds the entrant; a refusal (its driver already races) tries the next
// valid drivers, one pass over the selection order.
void AddEntrantWithFreeDriver(mgMetaGame* game, mgEntrant& entrant, int32_t ordinal) {
  // With a selection order of 20 drivers, up to 20 replacements are drawn after the first refusal
  // before this is fatal. The entrant is changed in place, so the caller's copy ends up with the
  // driver that was accepted.
  mgWorld& world = World();
  const size_t passes = world.GetDriverSelectionOrder().size();
  for (size_t tried = 0; !game->AddEntrant(entrant); ++tried) {
    if (tried >= passes)
      zorFATAL("mgScenarioAspectEntrant -- no free driver for Entrant object %d of %s\n", static_cast<int>(ordinal),
               mgScenarioAspect::s_fileName.c_str());
    mgDriver* d = world.GetValidDriver();
    entrant.SetDriver(d);
    // The team must follow the driver, or the entrant would keep the team of the driver that was
    // refused.
    entrant.SetTeam(d ? d->GetTeam() : nullptr);
  }
}

void CheckPlayerIndex(int32_t port) {
  if (port < 0 || port > 7)
    zorFATAL("mgScenarioAspectEntrant -- PlayerIndex %d outside 0-7 in %s\n", static_cast<int>(port),
             mgScenarioAspect::s_fileName.c_str());
}

// Uses the reward manager without a test, so callers check that mgRewardManager::s_instance exists
// before calling.
mgRewardState RewardStateOf(const utObject* rewardKey) {
  mgRewardManager* rewards = mgRewardManager::s_instance;
  return mgRewardState(rewards->GetReward(FieldValue<zorString>(rewardKey, mgSerialisation::c_key)));
}

}  // namespace

// ---- The loader.

mgScenarioLoader::~mgScenarioLoader() {
  // The loader owns every aspect handed to RegisterScenarioAspect, so each must come from new and
  // be registered with one loader only.
  for (mgScenarioAspect* a : m_aspects) delete a;
}

// The first match in registration order wins, so a second aspect with the same type name would
// never be reached.
mgScenarioAspect* mgScenarioLoader::FindAspect(const zorString& typeName) const {
  for (mgScenarioAspect* a : m_aspects)
    if (SameNoCase(typeName, a->GetTypeName().c_str())) return a;
  return nullptr;
}

bool mgScenarioLoader::InGame() { return mgRaceLink::s_instance && mgRaceLink::s_instance->InGame(); }

void mgScenarioLoader::Load(const zorString& fileName, mgMetaGame* game, bool initialise) {
  mgWorld* world = mgWorld::s_instance;
  // The zip is closed at the end only if this call opened it, so a load made while the caller has
  // the zip open leaves it open.
  const bool openedZip = world && !world->IsZipOpen();
  if (openedZip) world->OpenZip();
  if (!game) game = mgMetaGame::s_instance;
  // Resets the object counters, so the file's first Race or Entrant object maps to slot 0. Without
  // this, counting goes on from where the last load left it.
  if (initialise)
    for (mgScenarioAspect* a : m_aspects) a->Initialise();
  // The name is saved and put back, so a load started from within another one does not spoil the
  // outer load's messages.
  const zorString previous = mgScenarioAspect::s_fileName;
  mgScenarioAspect::s_fileName = fileName;
  // The extension is searched for anywhere in the name, not just at its end, and ".tdb" is tried
  // first.
  if (fileName.find(".tdb") != zorString::npos)
    LoadTrumel(fileName);
  else if (fileName.find(".scn") != zorString::npos)
    LoadConfiguration(fileName, game);
  else
    zorFATAL("mgScenarioLoader::Load -- unknown type extension\n");
  mgScenarioAspect::s_fileName = previous;
  // The second reset leaves the counters at -1, so a later load that does not ask for initialising
  // still starts at slot 0.
  if (initialise)
    for (mgScenarioAspect* a : m_aspects) a->Initialise();
  if (openedZip) world->CloseZip();
}

void mgScenarioLoader::LoadConfiguration(const zorString& fileName, mgMetaGame* game) {
  utConfigurationScenario configuration;
  {
    bqTextFileInputStream stream{fileName};
    if (!stream.Good()) return;  // a missing file applies nothing
    bqSerialiser s(stream);
    if (s.Good() && !configuration.Serialise(s))
      zorTraceOutput("mgScenarioLoader -- %s ends at an over-long token; applied as read\n", fileName.c_str());
  }
  // Read once, so all objects of a file take the same path even if applying one of them changes
  // the state.
  const bool inGame = InGame();
  // The same game pointer goes to every object. If it is null and a General object starts a game,
  // later objects still receive null and find the new game through RunningGame.
  for (const utObject* o : configuration.GetObjects()) {
    mgScenarioAspect* aspect = FindAspect(o->GetName());
    if (!aspect) continue;
    if (inGame)
      aspect->ApplyInGame(o);
    else
      aspect->ApplyPreGame(o, game);
  }
}

void mgScenarioLoader::LoadTrumel(const zorString& fileName) {
  // Data-dictionary scenarios only set up a game beforehand, so during a race the file is not even
  // opened.
  if (InGame()) return;
  tjDatabase database;
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  // Without global settings the path is switched as well; only a set m_isUsingDataArchive prevents
  // it.
  const bool switchPath = !(settings && settings->m_isUsingDataArchive);
  bqZipFileDirectory& directory = bqZipFileDirectory::GetDirectory();
  const bool previous = directory.AddPath();
  if (switchPath) directory.UseCurrentPath(true);
  const bool opened = database.Open(fileName, false);
  // The earlier setting is restored before the result is tested, so the switch covers just the
  // Open call.
  if (switchPath) directory.UseCurrentPath(previous);
  if (!opened) zorFATAL("mgScenarioLoader::Load -- failed to open %s\n", fileName.c_str());
  for (tjObject* o = database.GetFirstObject(); o; o = database.GetNextObject())
    if (mgScenarioAspect* aspect = FindAspect(o->GetTypeName())) aspect->Apply(o);
  database.Close();
}

// The seven type names differ, so the order of registration does not matter. The base class
// destructor deletes the aspects.
mgGameScenarioLoader::mgGameScenarioLoader() {
  RegisterScenarioAspect(new mgScenarioAspectEntrant());
  RegisterScenarioAspect(new mgScenarioAspectSimpleRace());
  RegisterScenarioAspect(new mgScenarioAspectTimetrialRace());
  RegisterScenarioAspect(new mgScenarioAspectGeneral());
  RegisterScenarioAspect(new mgScenarioAspectRace());
  RegisterScenarioAspect(new mgScenarioAspectCreateGame());
  RegisterScenarioAspect(new mgScenarioAspectChallenge());
}

// ---- General and CreateGame.

void mgScenarioAspectGeneral::ApplyPreGame(const utObject* o, mgMetaGame*) {
  // Ignores the game it is passed and works on the running one, starting it from the object's game
  // type name if there is none. A game that already runs is kept whatever its type.
  if (!mgMetaGame::s_instance)
    Manager().StartupMetaGame(mgUtilities::GameType(FieldValue<zorString>(o, mgSerialisation::c_gameTypeName)));
  mgMetaGame* game = RunningGame(nullptr, "mgScenarioAspectGeneral");
  // Written unconditionally: an object without this field unlocks the game.
  game->SetLocked(FieldValue<bool>(o, mgSerialisation::c_locked));
  const int32_t entrants = FieldValue<int32_t>(o, mgSerialisation::c_entrantCount);
  // Zero means "keep the limit", which also covers a missing field.
  if (entrants != 0) game->SetEntrantLimit(entrants);
  if (!FieldIsDefault(o, mgSerialisation::c_initialSession)) {
    const int32_t session = FieldValue<int32_t>(o, mgSerialisation::c_initialSession);
    // Reaches only the races the game has at this moment; races added by later objects keep their
    // own first session.
    for (int32_t i = 0; i < game->GetMetaRaceCount(); ++i) game->GetMetaRace(i)->SetFirstSessionID(session);
  }
}

void mgScenarioAspectCreateGame::ApplyPreGame(const utObject* o, mgMetaGame* game) {
  const int32_t type = mgUtilities::GameType(FieldValue<zorString>(o, mgSerialisation::c_gameTypeName));
  // Without a game, one of the wanted type is made to run: a running game of another type is shut
  // down first, one of the same type is kept. With a game, that game is filled in and nothing is
  // started or stopped, so the lock, restrictions and rewards are read in that case alone.
  if (!game) {
    mgMetaGame* running = mgMetaGame::s_instance;
    if (running && running->GetType() != type) Manager().ShutdownMetaGame();
    if (!mgMetaGame::s_instance) Manager().StartupMetaGame(type);
  } else {
    game->SetLocked(FieldValue<bool>(o, mgSerialisation::c_locked));
    for (const utObject* child : o->GetChildren()) {
      if (SameNoCase(child->GetName(), mgSerialisation::c_gameModeRestrictions)) {
        game->SetRestrictions(child);
      } else if (SameNoCase(child->GetName(), "RewardCondition")) {
        mgRewardSet set;
        set.m_condition.Initialise(child);
        // The reward keys are nested inside the condition here, unlike in a Race object, where
        // they sit beside it. Without a reward manager the set is still added, with its condition
        // but no states.
        for (const utObject* key : child->GetChildren())
          if (SameNoCase(key->GetName(), "RewardKey") && mgRewardManager::s_instance)
            set.m_states.push_back(RewardStateOf(key));
        game->AddRewardSet(set);
      }
    }
  }
  mgMetaGame* used = RunningGame(game, "mgScenarioAspectCreateGame");
  // Done last so that it applies to the game just started as well as to one passed in.
  if (!FieldIsDefault(o, mgSerialisation::c_entrantCount))
    used->SetEntrantLimit(FieldValue<int32_t>(o, mgSerialisation::c_entrantCount));
}

// ---- Race.

void mgScenarioAspectRace::ApplyPreGame(const utObject* o, mgMetaGame* game) {
  game = RunningGame(game, "mgScenarioAspectRace");
  const zorString abbreviation = FieldValue<zorString>(o, mgSerialisation::c_track);
  mgTrack* track = World().GetTrack(abbreviation);
  if (!track)
    zorFATAL("mgScenarioAspectRace::Apply -- no track %s in the world (%s)\n", abbreviation.c_str(),
             s_fileName.c_str());
  const zorString raceType = FieldValue<zorString>(o, mgSerialisation::c_raceType);
  mgRace::Type type;
  // Only the first letter counts, and its case matters: "Quick" gives Type_QuickRace, "quick" is
  // fatal. An empty string becomes '\0' and takes the fatal default too.
  switch (raceType.empty() ? '\0' : raceType[0]) {
    case 'Q': type = mgRace::Type_QuickRace; break;
    case 'A': type = mgRace::Type_Attract; break;
    case 'C': type = mgRace::Type_Challenge; break;
    case 'R':
    case 'G':
    case 'W': type = mgRace::Type_RaceWeekend; break;
    case 'T': type = mgRace::Type_TimeTrial; break;
    default: zorFATAL("mgScenarioAspectRace::Apply -- unknown race type\n");
  }
  mgRace race(type);
  // Key and first session are set only when the file gives them, so the values from the mgRace
  // constructor stand otherwise.
  if (!FieldIsDefault(o, mgSerialisation::c_key)) race.SetKey(FieldValue<zorString>(o, mgSerialisation::c_key));
  race.SetScenarioFilename(FieldValue<zorString>(o, mgSerialisation::c_scenarioFilename));
  race.SetTrack(track);
  if (!FieldIsDefault(o, mgSerialisation::c_initialSession))
    race.SetFirstSessionID(FieldValue<int32_t>(o, mgSerialisation::c_initialSession));
  race.SetEnabled(!FieldValue<bool>(o, mgSerialisation::c_locked));
  for (const utObject* child : o->GetChildren()) {
    if (SameNoCase(child->GetName(), "RewardKey")) {
      if (mgRewardManager::s_instance) race.GetRewardSet().m_states.push_back(RewardStateOf(child));
    } else if (SameNoCase(child->GetName(), "RewardCondition")) {
      race.GetRewardSet().m_condition.Initialise(child);
    }
  }
  // The counter starts at -1, so the first object gets 0. In a game with two races, the first two
  // objects replace races 0 and 1 and the third is appended.
  ++m_raceCounter;
  if (m_raceCounter < game->GetMetaRaceCount()) {
    mgRace* slot = game->GetMetaRace(m_raceCounter);
    *slot = race;
    // Set after the assignment, which has just replaced the slot's contents, so that the index
    // matches the slot's position.
    slot->SetIndex(m_raceCounter);
  } else {
    game->AddMetaRace(race);
  }
}

// ---- Entrant.

void mgScenarioAspectEntrant::ApplyPreGame(const utObject* o, mgMetaGame* game) {
  game = RunningGame(game, "mgScenarioAspectEntrant");
  mgWorld& world = World();
  mgDriver* driver = nullptr;
  if (!FieldIsDefault(o, mgSerialisation::c_id)) driver = world.GetDriver(FieldValue<int32_t>(o, mgSerialisation::c_id));
  // A short name overrides the ID, even when no driver has that name: the lookup then gives null
  // and the next valid driver is used.
  if (!FieldIsDefault(o, mgSerialisation::c_shortName))
    driver = world.GetDriver(FieldValue<zorString>(o, mgSerialisation::c_shortName));
  if (!driver) driver = world.GetValidDriver();
  driver = NextDriverWithTeam(driver, "Entrant", o->GetOrdinal());
  const int32_t type = FieldValue<int32_t>(o, mgSerialisation::c_type);
  // Checked before the cast to reEntrant::Type below, so no value outside the accepted range
  // becomes a type.
  if (type < 0 || type > 4)
    zorFATAL("mgScenarioAspectEntrant -- Type %d outside 0-4 in %s\n", static_cast<int>(type), s_fileName.c_str());
  const int32_t port = FieldValue<int32_t>(o, mgSerialisation::c_playerIndex);
  CheckPlayerIndex(port);
  mgEntrant entrant;
  entrant.SetDriver(driver);
  entrant.SetTeam(driver->GetTeam());
  entrant.SetType(static_cast<reEntrant::Type>(type));
  entrant.SetInputPortID(port);
  const int32_t place = FieldValue<int32_t>(o, mgSerialisation::c_startingPlace);
  // Places count from 1 in the file and from 0 in the entrant: 3 becomes 2. A written -1 leaves
  // the entrant's place untouched.
  if (place != -1) entrant.SetStartingPlace(place - 1);
  // Makes room before adding: with 4 entrants and a limit of 4, the limit becomes 5; with a limit
  // of 8 it stays.
  if (game->GetEntrantCount() + 1 >= game->GetEntrantLimit()) game->SetEntrantLimit(game->GetEntrantCount() + 1);
  ++m_entrantCounter;
  if (m_entrantCounter < game->GetEntrantCount())
    *game->GetEntrant(m_entrantCounter) = entrant;
  else
    AddEntrantWithFreeDriver(game, entrant, o->GetOrdinal());
}

void mgScenarioAspectEntrant::ApplyInGame(const utObject* o) {
  mgMetaGame* game = RunningGame(nullptr, "mgScenarioAspectEntrant");
  // Counts every object, including those passed over, so object n always refers to entrant n - 1.
  ++m_entrantCounter;
  if (m_entrantCounter >= game->GetEntrantCount()) {
    zorTraceOutput("mgScenarioAspectEntrant -- Entrant object %d of %s has no entrant %d: passed over\n",
                   static_cast<int>(o->GetOrdinal()), s_fileName.c_str(), static_cast<int>(m_entrantCounter));
    return;
  }
  mgEntrant* entrant = game->GetEntrant(m_entrantCounter);
  if (!FieldIsDefault(o, mgSerialisation::c_lapNumber) && mgRaceLink::s_instance)
    mgRaceLink::s_instance->SetStartingLap(entrant, FieldValue<int32_t>(o, mgSerialisation::c_lapNumber));
  if (!FieldIsDefault(o, mgSerialisation::c_normalisedPosition)) entrant->SerialiseCustomPlacement(o);
}

void mgScenarioAspectEntrant::Apply(const tjObject* o) {
  ++m_entrantCounter;
  mgWorld& world = World();
  zorString surname, maidenName, carModel, playerName;
  // The -1 in gridPosition is the mark for "no grid place" tested further down.
  int32_t type = 1, port = 1, gridPosition = -1;
  mgUtilities::ReadString(*o, mgSerialisation::c_driverSurname, surname);
  mgUtilities::ReadString(*o, mgSerialisation::c_driverMaidenName, maidenName);
  mgUtilities::ReadString(*o, mgSerialisation::c_carModelName, carModel);
  mgUtilities::ReadString(*o, mgSerialisation::c_playerName, playerName);
  mgUtilities::ReadLong(*o, mgSerialisation::c_entrantType, type);
  mgUtilities::ReadLong(*o, mgSerialisation::c_playerIndex, port);
  mgUtilities::ReadLong(*o, mgSerialisation::c_gridPosition, gridPosition);
  if (type < 0 || type > 4)
    zorFATAL("mgScenarioAspectEntrant -- EntrantType %d outside 0-4 in %s\n", static_cast<int>(type),
             s_fileName.c_str());
  CheckPlayerIndex(port);
  mgDriver* driver = nullptr;
  if (surname.empty())
    driver = world.GetValidDriver();
  else if (!maidenName.empty())
    driver = world.GetDriver(maidenName + " " + surname);
  else
    driver = world.GetDriver(surname);
  // An unknown name is not an error; the world's next valid driver takes the seat.
  if (!driver) driver = world.GetValidDriver();
  driver = NextDriverWithTeam(driver, "Entrant", m_entrantCounter);
  mgEntrant entrant;
  entrant.SetDriver(driver);
  entrant.SetTeam(driver->GetTeam());
  entrant.SetType(static_cast<reEntrant::Type>(type));
  if (mgCarModelData* model = world.GetCarModelData(carModel)) entrant.SetCarModelData(model);
  entrant.SetInputPortID(port);
  mgMetaGame* game = RunningGame(nullptr, "mgScenarioAspectEntrant");
  // If the port already has a player entrant, the whole object is dropped. The counter has moved
  // on by then, so the next object still addresses the next slot.
  if (game->GetPlayerEntrant(port)) return;
  const shGameConfig* config = shGameConfig::s_instance;
  const char* configName = config ? config->m_activeSetting.m_playerName : nullptr;
  // A non-empty player name in the active game configuration takes precedence over the one in the
  // file.
  entrant.SetPlayerName(configName && *configName ? zorString(configName) : playerName);
  const tjData* position = o->GetData(zorString(mgSerialisation::c_position));
  const tjObject* parent = o->GetParent();
  const tjData* defaultPosition = parent ? parent->GetData(zorString(mgSerialisation::c_position)) : nullptr;
  mlVector3D at(0.0f, 0.0f, 0.0f), byDefault(0.0f, 0.0f, 0.0f);
  if (position) at = const_cast<tjData*>(position)->GetDataVector();
  if (defaultPosition && defaultPosition != position) byDefault = const_cast<tjData*>(defaultPosition)->GetDataVector();
  // The placement is custom only if the position differs from the one on the parent object. The
  // comparison is exact, and a missing position counts as the origin: with none on either object
  // both vectors are zero and the placement is not custom.
  if (at.x != byDefault.x || at.y != byDefault.y || at.z != byDefault.z) {
    entrant.SetPosition(at);
    if (const tjData* q = o->GetData(zorString(mgSerialisation::c_orientation)))
      entrant.SetOrientation(const_cast<tjData*>(q)->GetDataQuaternion());
    entrant.SetPlacementType(mgEntrant::PlacementType_Custom);
  } else {
    entrant.SetPlacementType(static_cast<mgEntrant::PlacementType>(0));
  }
  if (gridPosition != -1) entrant.SetStartingPlace(gridPosition - 1);
  if (m_entrantCounter < game->GetEntrantCount()) {
    *game->GetEntrant(m_entrantCounter) = entrant;
  } else {
    // The limit is raised only when appending, since replacing an existing slot does not change
    // the number of entrants.
    if (game->GetEntrantCount() + 1 >= game->GetEntrantLimit()) game->SetEntrantLimit(game->GetEntrantCount() + 1);
    AddEntrantWithFreeDriver(game, entrant, m_entrantCounter);
  }
}

// ---- The data-dictionary races.

void mgScenarioAspectSimpleRace::Apply(const tjObject* o) {
  zorString gameTypeName, abbreviation;
  int32_t lapLimit = 0, entrants = 0, link = 0, initialSession = 0;
  float startWarp = 0.0f;
  mgUtilities::ReadString(*o, mgSerialisation::c_gameTypeName, gameTypeName);
  mgUtilities::ReadString(*o, mgSerialisation::c_trackAbbreviation, abbreviation);
  mgUtilities::ReadLong(*o, mgSerialisation::c_lapLimit, lapLimit);
  mgUtilities::ReadLong(*o, mgSerialisation::c_entrantCount, entrants);
  mgUtilities::ReadLong(*o, mgSerialisation::c_link, link);
  mgUtilities::ReadFloat(*o, "StartWarp", startWarp);
  mgUtilities::ReadLong(*o, mgSerialisation::c_initialSession, initialSession);
  const int32_t gameType = mgUtilities::GameType(gameTypeName);
  const int32_t raceType = mgUtilities::RaceType(gameType);
  mgMetaGameManager& manager = Manager();
  // Always begins with a fresh game, even if the running one has the right type, so nothing set
  // earlier in that game carries over.
  if (mgMetaGame::s_instance) manager.ShutdownMetaGame();
  manager.StartupMetaGame(gameType);
  mgMetaGame* game = RunningGame(nullptr, "mgScenarioAspectSimpleRace");
  // The new game may already have races after its startup; one is added only if it has none, so
  // GetMetaRace below has a race to return.
  if (game->GetMetaRaceCount() == 0) game->AddMetaRace(mgRace(static_cast<mgRace::Type>(raceType)));
  mgRace* race = game->GetMetaRace();
  mgTrack* track = World().GetTrack(abbreviation);
  // An unknown track is not fatal here: a valid one is used instead, and the early return leaves
  // the lap limit, entrant limit, link, start warp and first session as they were.
  if (!track) {
    race->SetTrack(World().GetValidTrack());
    return;
  }
  race->SetTrack(track);
  race->SetScenarioFilename(zorString());
  mgOptions::SetRaceLapLimit(lapLimit);
  game->SetEntrantLimit(entrants);
  game->SetLink(link != 0);
  mgOptions::SetStartWarp(startWarp);
  race->SetFirstSessionID(initialSession);
}

void mgScenarioAspectTimetrialRace::Apply(const tjObject* o) {
  // Unlike the simple race, this keeps a running game of any type and starts a time trial only
  // when there is none.
  if (!mgMetaGame::s_instance) Manager().StartupMetaGame(mgMetaGame::GameType_TimeTrial);
  mgMetaGame* game = RunningGame(nullptr, "mgScenarioAspectTimetrialRace");
  mgRace* race = game->GetMetaRace();
  zorString name;
  mgUtilities::ReadString(*o, mgSerialisation::c_trackName, name);
  mgTrack* track = World().GetTrack(name);
  // No substitute track is chosen here; an unknown name is fatal.
  if (!track) zorFATAL("mgScenarioLoader -- track %s unknown.\n", name.c_str());
  race->SetTrack(track);
  race->SetScenarioFilename(zorString());
}
