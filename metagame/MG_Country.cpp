/*
 * Fills a country from its data object: the three name forms go through ReadUpper, while the
 * possessive is read by ReadString straight into its member.
 */
#include "metagame/MG_Country.h"

#include "metagame/MG_Serialisation.h"
#include "metagame/MG_Utilities.h"

bool mgCountry::Trumelise(const tjObject& object) {
  using namespace mgUtilities;
  ReadLong(object, mgSerialisation::c_id, m_id);
  m_name = mgName(ReadUpper(object, mgSerialisation::c_longName), ReadUpper(object, mgSerialisation::c_name),
                  ReadUpper(object, mgSerialisation::c_shortName));
  ReadString(object, mgSerialisation::c_possessive, m_possessive);
  return true;
}
