#pragma once
// tjDatabase: the instances of one database file (".tdb" text or ".bdb"
// binary), keyed by id, with their links resolved. The file lists the
// dictionaries it needs and its own record of each type's field order, so it
// stays readable after its dictionary gains or loses fields. Databases are
// only read: the writing direction produces the header blocks with no content
// (z8tool db-build writes the binary form from a loaded database).
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/ZOR_String.h"

class bqSerialiser;
class tjObject;

// Set by every open and read of the data dictionary: 0 success; databases:
// 1 bad extension, 2 file not opened or damaged, 3 version out of range;
// dictionaries: 4, 5 and 6 likewise.
extern int32_t g_lastTrumelErrorType;

class tjDatabase {
 public:
  static const unsigned int c_version = 3506;

  struct FileDictionaryObject {
    std::vector<zorString> m_fieldNames;  // this type's own fields, in stored order
    FileDictionaryObject* m_base;         // the base type's entry, whose fields come first
    FileDictionaryObject() : m_base(nullptr) {}
  };

  tjDatabase();
  ~tjDatabase();  // destroys the objects still held

  bool Open(const zorString& name, bool flatten);
  void Close() {}

  tjObject* GetObject(const unsigned int& id) const;
  tjObject* GetFirstObject();
  tjObject* GetNextObject();
  // Forgets every object without destroying it.
  void RemoveAllObjects();

  bool SerialiseDictionaryInformation(bqSerialiser& s);
  void SerialiseData(bqSerialiser& s, bool flatten);

  // The dictionary names of the last read, in loading order (tools).
  const std::vector<zorString>& GetIncludedFiles() const { return m_includedFiles; }
  size_t GetObjectCount() const { return m_objects.size(); }
  // Adds an object under its id, replacing (and destroying) one of the same id.
  void AddObject(tjObject* object);
  // Items call it when a value read is impossible (a negative or oversized
  // count): the read in progress then fails.
  static void NoteDamagedData() { ++s_damagedData; }
  static int DamagedDataCount() { return s_damagedData; }

 private:
  tjDatabase(const tjDatabase&) = delete;
  tjDatabase& operator=(const tjDatabase&) = delete;
  void ReleaseFileDictionary();
  void DestroyObjects();

  std::map<uint32_t, tjObject*> m_objects;
  std::map<uint32_t, tjObject*>::iterator m_cursor;
  std::map<zorString, FileDictionaryObject*> m_fileDictionary;
  // Every entry made during a read (a replaced entry may still be a base).
  std::vector<FileDictionaryObject*> m_fileDictionaryEntries;
  std::vector<zorString> m_includedFiles;
  static int s_damagedData;
};
