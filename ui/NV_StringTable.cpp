/*
 * Reads and writes a table of label and text pairs and turns a label into the text to show.
 * Serialise runs in both directions, with the stream deciding which; loading goes through Add, and
 * StringTable_String looks labels up with Find.
 */
#include "ui/NV_StringTable.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

namespace nuvesh {
namespace stringtable {

bool StringTable_String::m_bTestMode = false;
bool StringTable_String::m_bMissingStringsUseKey = true;
const char* const c_missingString = "##MISSING STRING##";

StringTable::~StringTable() {
  if (GetUserDefaultStringTable() == this) ResetDefaultStringTable();
}

const zorString* StringTable::Find(const zorString& label) const {
  auto it = m_entries.find(label);
  return it == m_entries.end() ? nullptr : &it->second.m_text;
}

void StringTable::Add(const zorString& label, const zorString& text) {
  if (m_entries.find(label) == m_entries.end()) m_entries[label].m_text = text;
}

// Adds to what the table already holds. True says that the file opened, not that its whole block
// was read.
bool StringTable::SerialiseFromFilename(const char* fileName) {
  bqTextFileInputStream stream(fileName);
  if (!stream.Good()) return false;
  bqSerialiser s(stream);
  Serialise(s);
  return true;
}

void StringTable::Serialise(bqSerialiser& s) {
  s.BeginBlock("StringTable");
  if (s.IsInput()) {
    while (s.Good() && !s.BlockEnded()) {
      zorString label, text, comment;
      s.StringData(label);
      s.StringData(text);
      // The comment is read to reach the next entry and then dropped, so writing the table puts an
      // empty one in its place.
      s.StringData(comment);
      // Checked before Add so that a half-read entry is not stored.
      if (!s.Good()) break;
      s.TextNewLine();
      Add(label, text);
    }
    if (!s.Good()) {
      // What was read stays; the block's end is not looked for.
      zorTraceOutput("[Strings] %s: damaged or cut short after %u entries\n", s.FileName().c_str(),
                     unsigned(m_entries.size()));
      return;
    }
  } else {
    for (auto& entry : m_entries) {
      zorString label = entry.first, text = entry.second.m_text, comment;
      s.StringData(label);
      s.StringData(text);
      s.StringData(comment);
      s.TextNewLine();
    }
  }
  s.EndBlock();
}

StringTable_String::StringTable_String(const zorString& label, const StringTable& table) {
  // With the text "Yes" under the label "OK", test mode gives "YYYYes", or "XXXOK" when the label
  // is missing.
  if (const zorString* text = table.Find(label)) {
    if (m_bTestMode) assign("YYY");
    append(*text);
  } else if (m_bTestMode) {
    assign("XXX");
    append(label);
  } else {
    assign(m_bMissingStringsUseKey ? label : zorString(c_missingString));
  }
}

}  // namespace stringtable
}  // namespace nuvesh
