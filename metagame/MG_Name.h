#pragma once
#include "foundation/ZOR_String.h"

extern const zorString mgEmptyString;

// Three forms of one name: plain, long and short. Missing forms fall back
// long -> plain -> short.
class mgName {
 public:
  mgName() {}
  mgName(const zorString& longName, const zorString& plain, const zorString& shortName);

  zorString Get() const { return m_plain; }
  zorString GetLong() const { return m_long; }
  zorString GetShort() const { return m_short; }

 private:
  zorString m_plain;
  zorString m_long;
  zorString m_short;
};
