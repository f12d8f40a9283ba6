// Font files (".qbn" binary, ".qtx" text) over arbitrary bytes, read as the
// font manager reads them: a font or a refusal (an empty font), never a
// fatal error or a glyph outside the table.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/BQ_MemoryStream.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/ps2/QLX_Font.h"

namespace {
void ReadFontReader(const uint8_t* data, size_t size) {
  const bool binary = size >= 4 && data[0] == 'B' && data[1] == 'R' && data[2] == 'E' && data[3] == 'M';
  qlxFont font;
  font.SetFetchTexture(false);
  bool read = false;
  if (binary) {
    bqBinaryMemoryInputStream in(data, int(size));
    read = qlxFontRead(&font, in, true);
  } else {
    bqTextMemoryInputStream in(data, int(size));
    read = qlxFontRead(&font, in, false);
  }
  if (read && font.GetGlyphCount() > 0) FuzzParsed();
  float sum = 0.0f;
  for (int code = 0; code < qlxFont::c_glyphCount; ++code)
    if (const qlxFontGlyph* g = font.GetGlyph(uint16_t(code))) sum += g->a.x + g->b.y;
  if (sum == 1234.5f) std::printf("!");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  FuzzRun([&] { ReadFontReader(data, size); });
  return 0;
}
