// The process-wide default string table.
#include "ui/NV_StringTable.h"

namespace nuvesh {
namespace stringtable {

namespace {
// Not owned. A table that dies while it is the default clears this pointer in ~StringTable, so it
// is not left dangling.
StringTable* s_pUserDefault_StringTable = nullptr;
}

StringTable& GetBuiltInStringTable() {
  // Built on the first call, so it also serves callers that run during static initialisation.
  static StringTable Default_StringTable;
  return Default_StringTable;
}

void SetDefaultStringTable(StringTable& table) { s_pUserDefault_StringTable = &table; }

StringTable& GetDefaultStringTable() {
  return s_pUserDefault_StringTable ? *s_pUserDefault_StringTable : GetBuiltInStringTable();
}

StringTable* GetUserDefaultStringTable() { return s_pUserDefault_StringTable; }

void ResetDefaultStringTable() { s_pUserDefault_StringTable = nullptr; }

}  // namespace stringtable
}  // namespace nuvesh
