/*
 * Fills a team from a database object and streams its saved state. Trumelise reads the plain
 * items, then turns the driver ids and the country abbreviation into pointers through
 * mgWorld::s_instance, so those drivers and countries must be in the world before it runs.
 * Serialise covers the last season's result and the development status; names, drivers and tyres
 * are not touched by it.
 */
#include "metagame/MG_Team.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "metagame/MG_Serialisation.h"
#include "metagame/MG_Utilities.h"
#include "metagame/MG_World.h"

mgTeam::mgTeam()
    : m_type(2), m_drivers(2, nullptr), m_id(-1), m_lastSeasonResult(-1), m_pitPositionIndex(-1), m_country(nullptr) {}

bool mgTeam::Trumelise(const tjObject& object) {
  using namespace mgUtilities;
  ReadLong(object, mgSerialisation::c_id, m_id);
  const zorString longName = ReadUpper(object, mgSerialisation::c_longName);
  const zorString shortName = ReadUpper(object, mgSerialisation::c_shortName);
  m_name = mgName(longName, ReadUpper(object, mgSerialisation::c_name), shortName);
  ReadLong(object, "LastSeasonResult", m_lastSeasonResult);
  ReadLong(object, mgSerialisation::c_type, m_type);
  ReadLong(object, "PitPositionIndex", m_pitPositionIndex);
  int32_t driverIds[2] = {-1, -1};
  ReadLong(object, "Driver1ID", driverIds[0]);
  ReadLong(object, "Driver2ID", driverIds[1]);
  mgWorld* w = mgWorld::s_instance;
  // Without a world both slots are reset to null, whatever ids were read.
  for (int i = 0; i < 2; ++i) m_drivers[static_cast<size_t>(i)] = w ? w->GetDriver(driverIds[i]) : nullptr;
  int32_t tyre = -1;
  ReadLong(object, "TyreManufacturer", tyre);
  // An object without the item leaves -1 here and ends in the fatal branch, like every value but 0
  // and 1.
  if (tyre == 0) {
    m_tyreManufacturer = mgTyreManufacturer_Quillstrand();
  } else if (tyre == 1) {
    m_tyreManufacturer = mgTyreManufacturer_Tarnisol();
  } else {
    zorFATAL("Unknown tyre manufacturer.\n");
  }
  zorString country;
  ReadString(object, mgSerialisation::c_countryAbbreviation, country);
  m_country = w ? w->GetCountry(country) : nullptr;
  m_development.Trumelise(object);
  return true;
}

bool mgTeam::Serialise(bqSerialiser& s) {
  s.BeginBlock("mgTeam");
  s.TextLabel("Version");
  int version = 2;
  s.Serialise(version);
  s.TextNewLine();
  // On saving, version is still 2; on loading, the stream has replaced it, so this stops data
  // stored under another version.
  if (version != 2) zorFATAL("mgTeam::Serialise -- attempted to serialise obsolete team data");
  s.TextLabel("LastSeasonResult");
  int result = m_lastSeasonResult;
  s.Serialise(result);
  m_lastSeasonResult = result;
  s.TextNewLine();
  m_development.Serialise(s);
  s.EndBlock();
  return true;
}
