#pragma once
// The localisation library: a table of label -> localised text read from a
// language's string file (one "StringTable" block of label, text and
// comment lines, ISO-8859-1: one byte a glyph), the process-wide default
// table and the look-up of a label with its missing-label rules.
#include <map>

#include "foundation/ZOR_String.h"

class bqSerialiser;

namespace nuvesh {
namespace stringtable {

struct StringTable_Entry {
  zorString m_text;
};

class StringTable {
 public:
  StringTable() {}
  // A table that is the default stops being it: the built-in one answers.
  ~StringTable();

  // False, with the table as it was, when the file does not open.
  bool SerialiseFromFilename(const char* fileName);
  // Reading keeps the first text of a label met twice and stops at a
  // damaged line, keeping what came before (with a trace warning).
  void Serialise(bqSerialiser& s);

  // Null when the label is not in the table.
  const zorString* Find(const zorString& label) const;
  void Add(const zorString& label, const zorString& text);  // the first text of a label stays
  void Clear() { m_entries.clear(); }
  const std::map<zorString, StringTable_Entry>& GetEntries() const { return m_entries; }
  size_t Size() const { return m_entries.size(); }

 private:
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;
  std::map<zorString, StringTable_Entry> m_entries;
};

// The text of a label in a table.
class StringTable_String : public zorString {
 public:
  StringTable_String(const zorString& label, const StringTable& table);

  static bool m_bTestMode;               // false: found texts get "YYY", missing labels "XXX"
  static bool m_bMissingStringsUseKey;   // true: a missing label reads as itself
};

extern const char* const c_missingString;  // "##MISSING STRING##"

void SetDefaultStringTable(StringTable& table);
StringTable& GetDefaultStringTable();
// The built-in empty table answering while no other is the default.
StringTable& GetBuiltInStringTable();
// What SetDefaultStringTable set and nothing reset, or null.
StringTable* GetUserDefaultStringTable();
void ResetDefaultStringTable();

}  // namespace stringtable
}  // namespace nuvesh
