#pragma once
// Small field helpers of the animation blocks' text form.
#include "foundation/BQ_SerialiserText.h"

// Fixed text, a bool and the line end.
inline void yqSerialiseBoolLine(bqSerialiser& s, const char* text, bool& v) {
  s.TextFormatting(text);
  s.Serialise(v);
  if (s.IsInput())
    bqSkipTextWhiteSpace(s);
  else
    s.TextNewLine();
}
