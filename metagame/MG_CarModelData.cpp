/*
 * Fills a car model from its data object, with the name, directory and filename each read through
 * ReadUpper.
 */
#include "metagame/MG_CarModelData.h"

#include "metagame/MG_Serialisation.h"
#include "metagame/MG_Utilities.h"

bool mgCarModelData::Trumelise(const tjObject& object) {
  using namespace mgUtilities;
  ReadLong(object, mgSerialisation::c_id, m_id);
  // The second and third name forms stay empty.
  m_name = mgName(ReadUpper(object, mgSerialisation::c_name), mgEmptyString, mgEmptyString);
  m_directory = ReadUpper(object, "Directory");
  m_filename = ReadUpper(object, "Filename");
  return true;
}
