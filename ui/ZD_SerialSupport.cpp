/*
 * Writes and reads UI objects along one path: Serialise opens a block, checks the version and
 * hands over to the class's serialiseData, whichever way the serialiser runs. Classes build the
 * version with addVersionNumberToString and take it apart with serialiseCheckTest. The other
 * helpers handle owned C strings and required layout data.
 */
#include "ui/ZD_SerialSupport.h"

#include <cstdlib>
#include <cstring>

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

void zdSerialSupport::Serialise(bqSerialiser& s) {
  zorString name = GetName();
  s.BeginBlock(GetType(), &name);
  s.TextLabel("Version = ");
  zorString version;
  // The check below runs on output too, so a class whose GetVersion and serialiseCheck disagree
  // already fails when writing.
  if (s.IsOutput()) GetVersion(version);
  s.Word(version);
  s.TextNewLine();
  zorString check = version;
  if (!serialiseCheck(check)) zorFATAL("zdSerialSupport::Serialise - version number failure!\n");
  serialiseData(s);
  s.EndBlock();
}

const zorString& zdSerialSupport::GetName() const { return zorEmptyString; }

void zdSerialSupport::addVersionNumberToString(zorString& version, int number) {
  if (!version.empty()) version += ':';
  version += zorFormatString("%d", number);
}

// The number comes off even when it does not match. "1:2" tested against 2 gives true and leaves
// "1" for the next test; an empty string or a tail such as "2x" fails.
bool zdSerialSupport::serialiseCheckTest(zorString& version, int number) {
  const size_t colon = version.rfind(':');
  const zorString last = colon == zorString::npos ? version : version.substr(colon + 1);
  version.erase(colon == zorString::npos ? 0 : colon);
  if (last.empty()) return false;
  char* end = nullptr;
  const long value = std::strtol(last.c_str(), &end, 10);
  return *end == '\0' && value == number;
}

void zdSerialSupport::serialiseResponseString(bqSerialiser& s, char*& text) {
  zorString value = text ? text : "";
  s.StringData(value);
  if (s.IsInput()) {
    delete[] text;
    text = zdCopyText(value);
  }
}

tjData& zdSerialSupport::GetTjData(const tjObject* object, const char* label) {
  tjData* data = object ? object->GetData(label) : nullptr;
  if (!data)
    zorFATAL("zdSerialSupport: layout object %u of type \"%s\" has no data item \"%s\"\n",
             object ? unsigned(object->GetId()) : 0u, object ? object->GetTypeName().c_str() : "(none)", label);
  return *data;
}

char* zdCopyText(const zorString& text) {
  if (text.empty()) return nullptr;
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}
