/*
 * Holds a country's id, names and possessive form; the abbreviation is not a separate field but
 * the name's short form.
 */
#pragma once
#include <cstdint>

#include "metagame/MG_Name.h"

class tjObject;

class mgCountry {
 public:
  bool Trumelise(const tjObject& object);
  int32_t GetID() const { return m_id; }
  const mgName& GetName() const { return m_name; }
  zorString GetAbbreviation() const { return m_name.GetShort(); }
  const zorString& GetPossessive() const { return m_possessive; }

 private:
  mgName m_name;
  zorString m_possessive;
  int32_t m_id = -1;
};
