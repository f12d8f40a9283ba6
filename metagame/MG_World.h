/*
 * Declares the one store that holds the season's records and finds them by ID, name or
 * abbreviation. Construct it first, then call Startup, which fills the tables; the valid-track and
 * valid-driver calls then step through them with cursors kept in InternalData. Returned pointers
 * belong to the world and end with it.
 */
#pragma once
// The season's fixed data: countries, car models, drivers, teams and tracks,
// read once at start-up from the four world databases.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"
#include "metagame/MG_CarModelData.h"
#include "metagame/MG_Country.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"

class bqZipArchive;

class mgRecordManager;
class mgScenarioLoader;

struct mgWorldHooks {
  // Whether a car model's textures are loaded, by its directory; null: all are.
  static bool (*s_isCarModelLoaded)(const zorString& directory);
};

class mgWorld {
 public:
  // The driver the selection starts at (the selection order's first).
  static const char* const c_defaultDriverFirstName;
  static const char* const c_defaultDriverSurname;

  // The capacities are both the room reserved and the limit on IDs, which run from 0 to one less:
  // 30 drivers means 0 to 29. Raise one here if a database needs a higher ID.
  static const int32_t c_trackCapacity = 18;
  static const int32_t c_driverCapacity = 30;
  static const int32_t c_teamCapacity = 12;
  static const int32_t c_carModelCapacity = 26;
  static const int32_t c_countryCapacity = 20;
  static const int32_t c_selectionCapacity = 30;

  static mgWorld* s_instance;

  mgWorld();
  ~mgWorld();

  void Startup();
  void Shutdown() {}
  void ImportWorldState(const zorString& fileName);
  void SerialiseDriverSelectionOrder(const zorString& fileName);
  bool Validate() const;

  mgTrack* GetTrack(int32_t index);
  mgTrack* GetTrack(const zorString& abbreviation);
  void AddTrack(const mgTrack& track);
  mgTrack* GetValidTrack();
  int32_t GetTrackCount() const;

  int32_t GetDriverCount() const;
  mgDriver* GetDriver(int32_t id);
  mgDriver* GetDriver(const zorString& shortName);
  mgDriver* GetDriver(const zorString& firstName, const zorString& surname);
  void AddDriver(const mgDriver& driver);
  // Not a plain look-up: a call moves the selection cursor, so two calls usually give different
  // drivers.
  mgDriver* GetValidDriver();
  void SetNextValidDriver(int32_t id);

  int32_t GetTeamCount() const;
  mgTeam* GetTeam(int32_t id);
  void AddTeam(const mgTeam& team);

  int32_t GetCarModelCount() const;
  mgCarModelData* GetCarModelData(int32_t id);
  mgCarModelData* GetCarModelData(const zorString& name);
  void AddCarModelData(const mgCarModelData& model);

  int32_t GetCountryCount() const;
  mgCountry* GetCountry(int32_t id);
  mgCountry* GetCountry(const zorString& abbreviation);
  void AddCountry(const mgCountry& country);

  const std::vector<int32_t>& GetDriverSelectionOrder() const;
  int32_t GetDriverSelectionCursor() const;
  mgScenarioLoader* GetScenarioLoader();
  mgRecordManager* GetRecordManager();
  zorString GetScenarioFilename() const;

  void OpenZip();
  void CloseZip();
  bool IsZipOpen() const;

  struct InternalData;

 private:
  mgWorld(const mgWorld&) = delete;
  mgWorld& operator=(const mgWorld&) = delete;
  // Owned, and deleted by the destructor; copying is disabled because two worlds would then delete
  // the same data.
  InternalData* m_data;
};
