#pragma once
// Reading the serialiser's text form: a nested block's closing brace leaves
// its line end unread, and a bool consumes the white space after it, so fixed
// text that follows either must first pass what white space is left (and no
// more). Does nothing for binary streams, output or a failed stream.
#include "foundation/BQ_Serialiser.h"

inline void bqSkipTextWhiteSpace(bqSerialiser& s) {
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
