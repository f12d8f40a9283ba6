/*
 * Holds one car model's id, name and file location; equality compares the id alone, so two models
 * still at the default -1 count as equal.
 */
#pragma once
#include <cstdint>

#include "metagame/MG_Name.h"

class tjObject;

class mgCarModelData {
 public:
  bool Trumelise(const tjObject& object);
  int32_t GetID() const { return m_id; }
  const mgName& GetName() const { return m_name; }
  zorString GetDirectory() const { return m_directory; }
  zorString GetFilename() const { return m_filename; }
  /* Filename comes first; swapped arguments would still compile. */
  void SetFile(const zorString& filename, const zorString& directory) {
    m_filename = filename;
    m_directory = directory;
  }
  bool operator==(const mgCarModelData& o) const { return m_id == o.m_id; }

 private:
  int32_t m_id = -1;
  mgName m_name;
  zorString m_directory;
  zorString m_filename;
};
