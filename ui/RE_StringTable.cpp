/*
 * Loads one language's strings at a time into an owned table and makes it the default; the
 * constructor does the first load through SetLanguage.
 */
#include "ui/RE_StringTable.h"

reStringTable* reStringTable::s_instance = nullptr;

// Starting from Table_None makes any language from 1 to 5 count as a change, so it loads.
reStringTable::reStringTable(Table language) : m_table(new nuvesh::stringtable::StringTable), m_language(Table_None) {
  s_instance = this;
  SetLanguage(language);
}

reStringTable::~reStringTable() {
  delete m_table;
  if (s_instance == this) s_instance = nullptr;
}

const char* reStringTable::GetFileName(Table language) {
  static const char* const c_files[] = {"Strings/English.txt", "Strings/French.txt", "Strings/German.txt",
                                        "Strings/Italian.txt", "Strings/Spanish.txt"};
  return language >= Table_English && language <= Table_Spanish ? c_files[language - 1] : nullptr;
}

void reStringTable::SetLanguage(Table language) {
  if (language != m_language && GetFileName(language)) {
    // A table keeps a label's first text: the old language's go first.
    m_table->Clear();
    m_table->SerialiseFromFilename(GetFileName(language));
    nuvesh::stringtable::SetDefaultStringTable(*m_table);
  }
  // A value without a file is recorded while the old texts stay, so choosing the old language
  // again reloads its file.
  m_language = language;
}
