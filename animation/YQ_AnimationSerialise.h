#pragma once
// Small field helpers of the animation blocks' text form.
#include "foundation/BQ_Serialiser.h"

// Reading text, a nested block's closing brace leaves its line end unread,
// and a bool consumes the white space after it; fixed text that follows
// must first pass what white space is left (and no more).
inline void yqSkipTextLineEnds(bqSerialiser& s) {
  if (!s.IsText() || !s.IsInput() || !s.Good()) return;
  for (;;) {
    const int at = s.Tell();
    char c = 0;
    s.SerialiseData(&c, 1);
    if (!s.Good()) {
      s.SetGood(true);
      s.Seek(at);
      return;
    }
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
      s.Seek(at);
      return;
    }
  }
}

// Fixed text, a bool and the line end.
inline void yqSerialiseBoolLine(bqSerialiser& s, const char* text, bool& v) {
  s.TextFormatting(text);
  s.Serialise(v);
  if (s.IsInput())
    yqSkipTextLineEnds(s);
  else
    s.TextNewLine();
}
