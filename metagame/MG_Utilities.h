#pragma once
// Table helpers over the world's tables: an entry with id n sits at index n,
// and entries created by growth carry id -1 (a hole).
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"

class mgName;

namespace mgUtilities {

// World names and abbreviations are kept upper-cased.
zorString MaybeToUpperCase(const zorString& text);

template <class T>
T* Get(std::vector<T>& table, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
  T& entry = table[static_cast<size_t>(index)];
  return entry.GetID() == -1 ? nullptr : &entry;
}

// The caller has checked the id (never negative).
template <class T>
void Add(std::vector<T>& table, const T& record) {
  const size_t id = static_cast<size_t>(record.GetID());
  if (id >= table.size()) table.resize(id + 1);
  table[id] = record;
}

template <class T>
T* FindByName(std::vector<T>& table, const zorString& name, zorString (mgName::*form)() const) {
  for (T& entry : table) {
    if (entry.GetID() == -1) continue;
    if (zorStringCompareNoCase((entry.GetName().*form)().c_str(), name.c_str()) == 0) return &entry;
  }
  return nullptr;
}

template <class T>
T* FindByAbbreviation(std::vector<T>& table, const zorString& abbreviation) {
  for (T& entry : table) {
    if (entry.GetID() == -1) continue;
    if (zorStringCompareNoCase(entry.GetAbbreviation().c_str(), abbreviation.c_str()) == 0) return &entry;
  }
  return nullptr;
}

// The next real entry from the cursor on, wrapping once; the cursor moves past it.
template <class T>
T* GetValid(std::vector<T>& table, int32_t& cursor) {
  const int32_t size = static_cast<int32_t>(table.size());
  const int32_t start = cursor < 0 || cursor > size ? 0 : cursor;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t from = pass == 0 ? start : 0;
    const int32_t to = pass == 0 ? size : start;
    for (int32_t i = from; i < to; ++i) {
      if (table[static_cast<size_t>(i)].GetID() == -1) continue;
      cursor = i + 1 >= size ? 0 : i + 1;
      return &table[static_cast<size_t>(i)];
    }
  }
  return nullptr;
}

}  // namespace mgUtilities

class tjObject;

namespace mgUtilities {

// Typed reads of a world-database object's item; an item the object's type
// does not declare leaves the value as it was.
void ReadLong(const tjObject& object, const char* key, int32_t& value);
void ReadFloat(const tjObject& object, const char* key, float& value);
void ReadString(const tjObject& object, const char* key, zorString& value);
zorString ReadUpper(const tjObject& object, const char* key);

}  // namespace mgUtilities
