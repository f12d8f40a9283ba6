/*
 * Loads the season's tables from four databases and answers look-ups in them. The constructor
 * makes empty tables and registers the scenario types; Startup then imports the databases, reads
 * the driver selection order, places the driver cursor and validates. The tables hold their
 * records by value and look-ups hand out pointers to those records, so a table must not outgrow
 * the room reserved at construction. Two cursors kept with the tables let successive requests for
 * a valid track or driver move on instead of starting over. The scenario archive is opened and
 * closed separately from the tables.
 */
#include "metagame/MG_World.h"
#include "metagame/MG_ScenarioLoader.h"

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "metagame/MG_RecordManager.h"
#include "metagame/MG_Serialisation.h"
#include "metagame/MG_Utilities.h"

// Joined straight to the database names in Startup with nothing between, so a directory given here
// must end in its own separator.
zorString g_relativePathToCommon;

bool (*mgWorldHooks::s_isCarModelLoaded)(const zorString&) = nullptr;

const char* const mgWorld::c_defaultDriverFirstName = "Tomas";
const char* const mgWorld::c_defaultDriverSurname = "Verrane";

mgWorld* mgWorld::s_instance = nullptr;

// Everything the world owns, kept out of the header. Drivers and teams point at each other's
// records inside these vectors, so a vector that reallocated would leave those pointers dangling.
struct mgWorld::InternalData {
  std::vector<mgTrack> tracks;
  std::vector<mgDriver> drivers;
  std::vector<mgTeam> teams;
  std::vector<mgCarModelData> carModels;
  std::vector<mgCountry> countries;
  std::vector<int32_t> selectionOrder;
  zorString scenarioFilename;
  mgScenarioLoader* scenarioLoader = nullptr;
  mgRecordManager* recordManager = nullptr;
  int32_t validTrackCursor = 0;
  int32_t driverCursor = 0;
  bqZipArchive* archive = nullptr;

  InternalData() {
    // Reserving the full capacity up front keeps the records at fixed addresses. CheckId holds
    // imported IDs to the same limits: with room for 18 tracks, IDs 0 to 17 pass.
    tracks.reserve(c_trackCapacity);
    drivers.reserve(c_driverCapacity);
    teams.reserve(c_teamCapacity);
    carModels.reserve(c_carModelCapacity);
    countries.reserve(c_countryCapacity);
    selectionOrder.reserve(c_selectionCapacity);
    scenarioLoader = new mgGameScenarioLoader();
    recordManager = new mgRecordManager(5, c_trackCapacity);
  }
  ~InternalData() {
    delete archive;
    delete scenarioLoader;
    delete recordManager;
  }
};

mgWorld::mgWorld() : m_data(nullptr) {
  // The instance is set before the tables exist, so code reached from the InternalData constructor
  // must not use the world through it.
  s_instance = this;
  m_data = new InternalData();
  tjDictionary* dictionary = new tjDictionary();
  // A dictionary that was read goes to the manager and is not deleted here; one that failed is
  // deleted at once. The failure is traced, and construction goes on without the types.
  if (dictionary->Read(zorString("metagame/scenario.tmd"))) {
    tjDictionaryManager::AddDictionary(dictionary);
  } else {
    zorTraceOutput("mgWorld -- metagame/scenario.tmd unreadable, scenario databases have no types\n");
    delete dictionary;
  }
}

mgWorld::~mgWorld() {
  delete m_data;
  // Cleared after the data is gone, and just when no newer world has taken the pointer over.
  if (s_instance == this) s_instance = nullptr;
}

// The order matters: the drivers must be in their table before the selection order can be checked
// against it, and the order must be read before the cursor can be set to the default driver. A
// missing default driver is fatal.
void mgWorld::Startup() {
  static const char* const files[4] = {"Metagame\\Env1.tdb", "Metagame\\Env2.tdb", "Metagame\\Env3.tdb",
                                       "Metagame\\Env4.tdb"};
  for (const char* f : files) ImportWorldState(g_relativePathToCommon + f);
  SerialiseDriverSelectionOrder(zorString("metagame/driverSelectionOrder.txt"));
  for (int32_t id : m_data->selectionOrder) {
    if (!GetDriver(id)) zorFATAL("mgWorld::Startup -- driver selection order names no driver %d\n", static_cast<int>(id));
  }
  mgDriver* first = GetDriver(zorString(c_defaultDriverFirstName), zorString(c_defaultDriverSurname));
  if (!first) zorFATAL("mgWorld::Startup -- no default driver %s %s\n", c_defaultDriverFirstName, c_defaultDriverSurname);
  SetNextValidDriver(first->GetID());
  Validate();
}

namespace {

// An id outside the table's reserved room would move the table under the
// records' pointers (or write before it).
void CheckId(int32_t id, int32_t capacity, const char* type, const zorString& file) {
  if (id < 0 || id >= capacity) {
    zorFATAL("mgWorld::ImportWorldState -- %s has bad ID %d (0 to %d) in world state file %s\n", type,
             static_cast<int>(id), static_cast<int>(capacity - 1), file.c_str());
  }
}

template <class T>
bool AssertUniqueness(std::vector<T>& table, const T& record, const char* type, const zorString& file) {
  if (mgUtilities::Get(table, record.GetID())) {
    zorFATAL("More than one %s has ID %d in world state file %s\n", type, static_cast<int>(record.GetID()), file.c_str());
  }
  return true;
}

template <class T>
void Import(std::vector<T>& table, const tjObject& object, int32_t capacity, const char* type, const zorString& file) {
  // The ID is known once the record has been filled from the object, so both checks come after
  // that and before the record enters the table.
  T record;
  record.Trumelise(object);
  CheckId(record.GetID(), capacity, type, file);
  AssertUniqueness(table, record, type, file);
  mgUtilities::Add(table, record);
}

}  // namespace

void mgWorld::ImportWorldState(const zorString& fileName) {
  tjDatabase* database = new tjDatabase();
  if (!database->Open(fileName, false)) zorFATAL("Unable to import world state file %s\n", fileName.c_str());
  InternalData& d = *m_data;
  for (tjObject* o = database->GetFirstObject(); o; o = database->GetNextObject()) {
    const zorString& type = o->GetTypeName();
    if (type == "Driver") {
      Import(d.drivers, *o, c_driverCapacity, "Driver", fileName);
    } else if (type == "Team") {
      // Teams need more than Import does: each driver has to point back at its team. That pointer
      // must name the record in the table, not this local copy, which is gone at the end of the
      // branch. Empty driver slots are skipped.
      mgTeam team;
      team.Trumelise(*o);
      CheckId(team.GetID(), c_teamCapacity, "Team", fileName);
      AssertUniqueness(d.teams, team, "Team", fileName);
      AddTeam(team);
      mgTeam* stored = GetTeam(team.GetID());
      for (mgDriver* driver : stored->GetDrivers()) {
        if (driver) driver->SetTeam(stored);
      }
    } else if (type == "Track") {
      Import(d.tracks, *o, c_trackCapacity, "Track", fileName);
    } else if (type == "CarModel") {
      Import(d.carModels, *o, c_carModelCapacity, "CarModel", fileName);
    } else if (type == "Country") {
      Import(d.countries, *o, c_countryCapacity, "Country", fileName);
    } else {
      zorFATAL("mgWorld::ImportWorldState -- unknown object type encountered: %s\n", type.c_str());
    }
  }
  database->Close();
  delete database;
}

void mgWorld::SerialiseDriverSelectionOrder(const zorString& fileName) {
  // The file is read into a copy, so that a list that is too long is caught before the stored
  // order is replaced.
  std::vector<int32_t> order = m_data->selectionOrder;
  mgReadDriverListFile(fileName, order);
  if (order.size() > static_cast<size_t>(c_selectionCapacity)) {
    zorFATAL("mgWorld::SerialiseDriverSelectionMethod -- more than %d drivers in %s\n", static_cast<int>(c_selectionCapacity),
             fileName.c_str());
  }
  m_data->selectionOrder = order;
  // A shorter list may leave the cursor past its end; it then starts again from the first entry.
  if (m_data->driverCursor >= static_cast<int32_t>(order.size())) m_data->driverCursor = 0;
}

bool mgWorld::Validate() const {
  for (const mgTeam& t : m_data->teams) t.Validate();
  for (const mgDriver& dr : m_data->drivers) dr.Validate();
  return true;
}

mgTrack* mgWorld::GetTrack(int32_t index) { return mgUtilities::Get(m_data->tracks, index); }
mgTrack* mgWorld::GetTrack(const zorString& abbreviation) {
  return mgUtilities::FindByAbbreviation(m_data->tracks, abbreviation);
}
void mgWorld::AddTrack(const mgTrack& track) { mgUtilities::Add(m_data->tracks, track); }
int32_t mgWorld::GetTrackCount() const { return static_cast<int32_t>(m_data->tracks.size()); }

mgTrack* mgWorld::GetValidTrack() {
  // One turn over the table at most: a table of type-2 tracks only has no valid track.
  const size_t tries = m_data->tracks.size();
  for (size_t i = 0; i < tries; ++i) {
    // Type 2 tracks are passed over, and the cursor lives in m_data so that the next call goes on
    // from there.
    mgTrack* t = mgUtilities::GetValid(m_data->tracks, m_data->validTrackCursor);
    if (!t) return nullptr;
    if (t->GetType() != 2) return t;
  }
  return nullptr;
}

int32_t mgWorld::GetDriverCount() const { return static_cast<int32_t>(m_data->drivers.size()); }
mgDriver* mgWorld::GetDriver(int32_t id) { return mgUtilities::Get(m_data->drivers, id); }
mgDriver* mgWorld::GetDriver(const zorString& shortName) {
  return mgUtilities::FindByName(m_data->drivers, shortName, &mgName::GetShort);
}
mgDriver* mgWorld::GetDriver(const zorString& firstName, const zorString& surname) {
  return mgUtilities::FindByName(m_data->drivers, firstName + " " + surname, &mgName::Get);
}
void mgWorld::AddDriver(const mgDriver& driver) { mgUtilities::Add(m_data->drivers, driver); }

// Hands out the drivers of the selection order in turn, skipping IDs without a driver, drivers
// without a car model and models that the hook reports as not loaded. An empty order, or a full
// turn without a match, is fatal, so the result is not null.
mgDriver* mgWorld::GetValidDriver() {
  std::vector<int32_t>& order = m_data->selectionOrder;
  if (order.empty()) zorFATAL("mgWorld::GetValidDriver -- the driver selection order is empty\n");
  const int32_t length = static_cast<int32_t>(order.size());
  for (int32_t tried = 0; tried <= length; ++tried) {
    int32_t& cursor = m_data->driverCursor;
    if (cursor < 0 || cursor >= length) cursor = 0;
    mgDriver* driver = GetDriver(order[static_cast<size_t>(cursor)]);
    // Moved on before the driver is judged, so that a skipped or returned driver is not the next
    // one tried. With three entries, cursor 2 goes to 3 % 3 = 0.
    cursor = (cursor + 1) % length;
    mgCarModelData* model = driver ? driver->GetCarModel() : nullptr;
    if (!model) continue;
    if (!mgWorldHooks::s_isCarModelLoaded || mgWorldHooks::s_isCarModelLoaded(model->GetDirectory())) return driver;
  }
  zorFATAL("More entrants than the number of loaded car models.\n");
}

// The next GetValidDriver starts at this driver. An ID that is not in the order leaves the cursor
// where it was.
void mgWorld::SetNextValidDriver(int32_t id) {
  const std::vector<int32_t>& order = m_data->selectionOrder;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == id) {
      m_data->driverCursor = static_cast<int32_t>(i);
      return;
    }
  }
  zorTraceOutput("mgWorld::SetNextValidDriver -- driver %d is not in the selection order\n", static_cast<int>(id));
}

int32_t mgWorld::GetTeamCount() const { return static_cast<int32_t>(m_data->teams.size()); }
mgTeam* mgWorld::GetTeam(int32_t id) { return mgUtilities::Get(m_data->teams, id); }
void mgWorld::AddTeam(const mgTeam& team) { mgUtilities::Add(m_data->teams, team); }

int32_t mgWorld::GetCarModelCount() const { return static_cast<int32_t>(m_data->carModels.size()); }
mgCarModelData* mgWorld::GetCarModelData(int32_t id) { return mgUtilities::Get(m_data->carModels, id); }
mgCarModelData* mgWorld::GetCarModelData(const zorString& name) {
  return mgUtilities::FindByName(m_data->carModels, name, &mgName::GetShort);
}
void mgWorld::AddCarModelData(const mgCarModelData& model) { mgUtilities::Add(m_data->carModels, model); }

int32_t mgWorld::GetCountryCount() const { return static_cast<int32_t>(m_data->countries.size()); }
mgCountry* mgWorld::GetCountry(int32_t id) { return mgUtilities::Get(m_data->countries, id); }
mgCountry* mgWorld::GetCountry(const zorString& abbreviation) {
  return mgUtilities::FindByAbbreviation(m_data->countries, abbreviation);
}
void mgWorld::AddCountry(const mgCountry& country) { mgUtilities::Add(m_data->countries, country); }

const std::vector<int32_t>& mgWorld::GetDriverSelectionOrder() const { return m_data->selectionOrder; }
int32_t mgWorld::GetDriverSelectionCursor() const { return m_data->driverCursor; }
mgScenarioLoader* mgWorld::GetScenarioLoader() { return m_data->scenarioLoader; }
mgRecordManager* mgWorld::GetRecordManager() { return m_data->recordManager; }
zorString mgWorld::GetScenarioFilename() const { return m_data->scenarioFilename; }

namespace {
bool UsingDataArchive() {
  reGlobalSettings* g = reGlobalSettings::GetInstance();
  return g && g->m_isUsingDataArchive;
}
}  // namespace

void mgWorld::OpenZip() {
  // Nothing is opened when the game runs from the data archive, and a second call keeps the
  // archive that is already open.
  if (UsingDataArchive() || m_data->archive) return;
  m_data->archive = new bqZipArchive(zorString("metagame/scenario.zip"), zorString());
}

void mgWorld::CloseZip() {
  if (UsingDataArchive()) return;
  delete m_data->archive;
  // Must go back to null: OpenZip tests it, and the InternalData destructor deletes it again.
  m_data->archive = nullptr;
}

bool mgWorld::IsZipOpen() const { return m_data->archive != nullptr; }
