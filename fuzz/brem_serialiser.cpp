// The block serialiser over arbitrary bytes, read as the binary form and as
// the text form, walking blocks and fields the way loaders do.
#include <cstdint>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

namespace {

constexpr int c_maxSteps = 2000;

// Walks fields and blocks. Parsed: a named top-level block was read. The
// fields are guesses (any kind at any place), so a valid file may still end
// in a fatal error inside its block.
void Walk(bqSerialiser& s, int depth, int* steps) {
  while (++*steps < c_maxSteps && !s.Eof()) {
    if (depth > 0 && s.BlockEnded()) return;
    const int at = s.Tell();
    zorString name, info;
    s.PeekBlockInfo(name, info);
    if (s.Good() && !name.empty() && depth < 32) {
      s.BeginBlock(name, &info);
      if (depth == 0 && s.Good()) FuzzParsed();
      Walk(s, depth + 1, steps);
      if ((*steps & 3) == 0) {
        s.ExitBlock();
      } else {
        s.EndBlock();
      }
      s.SetGood(true);
      if (s.Tell() <= at) return;
      continue;
    }
    s.SetGood(true);
    s.Seek(at);
    // A field of some kind.
    int i = 0;
    float f = 0;
    bool b = false;
    zorString str;
    unsigned char bytes[40];
    switch (*steps % 5) {
      case 0: s.TextLabel("Label"); s.Serialise(i); s.TextNewLine(); break;
      case 1: s.Serialise(f); s.Serialise(b); break;
      case 2: s.StringData(str); break;
      case 3: s.Word(str); s.SkipComments(); break;
      case 4: s.BinaryData(bytes, 1 + *steps % int(sizeof bytes)); break;
    }
    s.SetGood(true);
    if (s.Tell() <= at) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream text(data, int(size));
    bqSerialiser ts(text);
    int steps = 0;
    Walk(ts, 0, &steps);
  });
  FuzzRun([&] {
    bqBinaryMemoryInputStream binary(data, int(size));
    bqSerialiser bs(binary);
    int steps = 0;
    Walk(bs, 0, &steps);
  });
  return 0;
}
