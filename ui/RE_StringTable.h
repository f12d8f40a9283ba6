#pragma once
// reStringTable: the game's language wrapper. It owns one string table,
// loads the chosen language's file into it and makes it the default.
#include "ui/NV_StringTable.h"

class reStringTable {
 public:
  enum Table : int { Table_None = 0, Table_English = 1, Table_French = 2, Table_German = 3, Table_Italian = 4,
                     Table_Spanish = 5 };

  explicit reStringTable(Table language);
  ~reStringTable();

  // Loads the language's file when it differs from the current one and is
  // 1-5; the value is recorded in any case.
  void SetLanguage(Table language);
  Table GetLanguage() const { return m_language; }
  nuvesh::stringtable::StringTable& GetTable() { return *m_table; }

  // "Strings/English.txt" ... "Strings/Spanish.txt", null for other values.
  static const char* GetFileName(Table language);

  static reStringTable* s_instance;

 private:
  reStringTable(const reStringTable&) = delete;
  reStringTable& operator=(const reStringTable&) = delete;
  nuvesh::stringtable::StringTable* m_table;
  Table m_language;
};
