/*
 * Reads database items by key and upper-cases text. The typed readers write to the caller's
 * variable only when the object has the item, so callers set the default beforehand.
 */
#include "metagame/MG_Utilities.h"

namespace mgUtilities {

zorString MaybeToUpperCase(const zorString& text) { return zorStringToUppercase(text.c_str()); }

}  // namespace mgUtilities

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Object.h"

namespace mgUtilities {

void ReadLong(const tjObject& object, const char* key, int32_t& value) {
  if (tjData* d = object.GetData(zorString(key))) value = d->GetDataLong();
}
void ReadFloat(const tjObject& object, const char* key, float& value) {
  if (tjData* d = object.GetData(zorString(key))) value = d->GetDataFloat();
}
void ReadString(const tjObject& object, const char* key, zorString& value) {
  if (tjData* d = object.GetData(zorString(key))) value = d->GetDataString();
}
// Starts from a fresh string, so an absent item does not keep the caller's old text.
zorString ReadUpper(const tjObject& object, const char* key) {
  zorString value;
  ReadString(object, key, value);
  return MaybeToUpperCase(value);
}

}  // namespace mgUtilities
