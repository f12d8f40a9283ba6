/*
 * Reads a driver and its personality from one data object, then turns the car model name and
 * country abbreviation into pointers through the world. Models and countries must therefore be in
 * the world before its drivers are read, as the lookup is not repeated here.
 */
#include "metagame/MG_Driver.h"

#include "metagame/MG_Serialisation.h"
#include "metagame/MG_Utilities.h"
#include "metagame/MG_World.h"

bool mgDriverPersonality::Trumelise(const tjObject& object) {
  mgUtilities::ReadFloat(object, "Talent", m_talent);
  mgUtilities::ReadFloat(object, "Concentration", m_concentration);
  mgUtilities::ReadFloat(object, "WetWeatherSkill", m_wetWeatherSkill);
  mgUtilities::ReadFloat(object, "Aggression", m_aggression);
  return true;
}

bool mgDriver::Trumelise(const tjObject& object) {
  using namespace mgUtilities;
  ReadLong(object, mgSerialisation::c_id, m_id);
  m_name = mgName(ReadUpper(object, mgSerialisation::c_longName), ReadUpper(object, mgSerialisation::c_name),
                  ReadUpper(object, mgSerialisation::c_shortName));
  int32_t status = 0;
  ReadLong(object, "Status", status);
  const zorString model = ReadUpper(object, mgSerialisation::c_carModelName);
  zorString country;
  ReadString(object, mgSerialisation::c_countryAbbreviation, country);
  // Without a world both pointers keep their earlier values, null for a new driver.
  if (mgWorld* w = mgWorld::s_instance) {
    m_carModel = w->GetCarModelData(model);
    m_country = w->GetCountry(country);
  }
  // The personality values sit beside the driver's own fields, not in a nested object.
  m_personality.Trumelise(object);
  return true;
}
