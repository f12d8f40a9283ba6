// Fuzz target: a language's string file read into a string table (text
// form, as the game opens it), written back and read again, and looked up.
#include <cstdint>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "ui/NV_StringTable.h"

using nuvesh::stringtable::StringTable;

namespace {

void ReadInputUiStringTable(const uint8_t* data, size_t size) {
  StringTable table;
  {
    bqTextMemoryInputStream in(data, int(size));
    bqSerialiser s(in);
    table.Serialise(s);
  }
  if (table.Size() > 0) FuzzParsed();
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    table.Serialise(s);
  }
  StringTable again;
  {
    bqTextMemoryInputStream in(out.Text().data(), int(out.Text().size()));
    bqSerialiser s(in);
    again.Serialise(s);
  }
  for (const auto& entry : table.GetEntries()) nuvesh::stringtable::StringTable_String(entry.first, again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { ReadInputUiStringTable(data, size); });
  return 0;
}
