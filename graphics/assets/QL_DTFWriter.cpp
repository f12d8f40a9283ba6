/*
 * Turns a picture in memory into the bytes of a texture file. qlDTFWrite first checks the picture
 * against the format code, then emits through Out a FORM header, a 32-byte header hunk and a TXTR
 * hunk whose layout depends on the code. Tags, sizes and colour words all pass through Out, so one
 * flag sets their byte order, and a reader can tell that order from the first tag. Sizes go out
 * before the pixels, so they come from qlDTFImageBytes and are compared with the bytes written at
 * the end.
 */
#include "graphics/assets/QL_DTFWriter.h"

#include <cstring>

#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_GSTextureLayout.h"

namespace {
bool IsIndexedCode(uint32_t code) {
  switch (code) {
    case qlDTF_Index4NoAlpha:
    case qlDTF_Index4:
    case qlDTF_Index8NoAlpha:
    case qlDTF_Index8:
    case qlDTF_PS2T8:
    case qlDTF_PS2T8Twiddled:
    case qlDTF_PS2T4:
    case qlDTF_PS2T4Twiddled: return true;
    default: return false;
  }
}
bool IsFourBit(uint32_t code) {
  return code == qlDTF_Index4NoAlpha || code == qlDTF_Index4 || code == qlDTF_PS2T4 || code == qlDTF_PS2T4Twiddled;
}

// Appends to a string it only borrows, so the string must outlive it. Values are split by shifts,
// low byte first unless m_swap is set, which keeps the result independent of the host; Bytes()
// ignores the swap.
class Out {
 public:
  Out(std::string* s, bool swap) : m_s(s), m_swap(swap) {}
  void U32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    if (m_swap) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    m_s->append(reinterpret_cast<char*>(b), 4);
  }
  void U16(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    if (m_swap) std::swap(b[0], b[1]);
    m_s->append(reinterpret_cast<char*>(b), 2);
  }
  void Bytes(const std::vector<uint8_t>& v) { m_s->append(reinterpret_cast<const char*>(v.data()), v.size()); }

 private:
  std::string* m_s;
  bool m_swap;
};

// Keeps the top five bits of each channel and turns alpha into one bit, set from 0x80 up. GS order
// puts red lowest: 0xFFFF0000 becomes 0x801F with gs and 0xFC00 without.
uint16_t To16(uint32_t c, bool gs) {
  const uint32_t r = (c >> 19) & 31, g = (c >> 11) & 31, b = (c >> 3) & 31;
  const uint32_t a = (c >> 24) >= 0x80 ? 0x8000u : 0u;
  return uint16_t(gs ? (r | (g << 5) | (b << 10) | a) : ((r << 10) | (g << 5) | b | a));
}
}  // namespace

uint32_t qlDTFPictureFlags(const qlDTFPicture& p, bool indexed) {
  bool opaque = true, binary = true;
  auto visit = [&](uint32_t c) {
    const uint32_t a = c >> 24;
    if (a != 0xFF) opaque = false;
    if (a != 0 && a != 0xFF) binary = false;
  };
  if (indexed) {
    for (uint8_t i : p.indices) visit(i < p.palette.size() ? p.palette[i] : 0xFF000000u);
  } else {
    for (uint32_t c : p.colours) visit(c);
  }
  // Opaque wins over threshold, since a fully opaque picture passes both tests; a picture with no
  // pixels also ends here.
  if (opaque) return qlDTF_FlagOpaque;
  return binary ? qlDTF_FlagAlphaThreshold : 0;
}

bool qlDTFWrite(const qlDTFPicture& p, uint32_t code, bool swap, std::string* out, std::string* error) {
  const int w = p.width, h = p.height;
  // Means nothing for a negative side, so it is first used after the range check below.
  const size_t n = size_t(w) * size_t(h);
  if (!qlDTFIsKnownFormat(code)) return *error = "unknown format code", false;
  if (w <= 0 || h <= 0 || w > c_qlDTFMaxSide || h > c_qlDTFMaxSide) return *error = "size out of range", false;
  const bool indexed = IsIndexedCode(code);
  const size_t entries = IsFourBit(code) ? 16 : 256;
  if (indexed) {
    if (p.indices.size() != n || p.palette.empty()) return *error = "the format needs a palette picture", false;
    if (p.palette.size() > entries) return *error = "too many palette entries for the format", false;
    // Can only fail for 4-bit codes, as a uint8_t never reaches 256.
    for (uint8_t i : p.indices)
      if (i >= entries) return *error = "an index past the palette", false;
  } else if (p.colours.size() != n) {
    return *error = "the picture has no colours", false;
  }
  if (code == qlDTF_PS2T8Twiddled && !qlTwiddleFits(8, w, h))
    return *error = "a twiddled 8-bit image needs a width of 16s and a height of 4s", false;
  if (code == qlDTF_PS2T4Twiddled && !qlTwiddleFits(4, w, h))
    return *error = "a twiddled 4-bit image needs a width of 32s and a height of 4s", false;

  const bool gs = qlDTFIsNativeFormat(code);
  // Padded to the full 16 or 256 entries because the size from qlDTFImageBytes counts a whole
  // palette, however few colours the picture has.
  std::vector<uint32_t> palette(entries, 0);
  // Codes without alpha store opaque colours, so a file reads as it is stored.
  const bool noAlpha = code == qlDTF_ARGB32NoAlpha || code == qlDTF_Index4NoAlpha || code == qlDTF_Index8NoAlpha;
  const uint32_t force = noAlpha ? 0xFF000000u : 0u;
  if (indexed)
    for (size_t i = 0; i < entries; ++i) palette[i] = (i < p.palette.size() ? p.palette[i] : 0u) | force;
  const uint32_t dataBytes = qlDTFImageBytes(code, w, h);
  std::string s;
  Out o(&s, swap);
  o.U32(qlIFFTag('F', 'O', 'R', 'M'));
  // Counts the type word, the header hunk and the TXTR hunk, each hunk with its 8-byte head. A 2 x
  // 2 ARGB32 picture has 16 data bytes, giving 4 + 40 + 24 = 68.
  o.U32(4 + (8 + 32) + (8 + dataBytes));
  o.U32(qlIFFTag('D', 'T', 'F', '0'));
  o.U32(qlIFFTag('H', 'D', 'R', '1'));
  o.U32(32);
  o.U32(code);
  const bool opaqueCode = noAlpha || code == qlDTF_RGB16NoAlpha || code == qlDTF_RGB24 || code == qlDTF_PS2CT24;
  o.U32(opaqueCode ? qlDTF_FlagOpaque : qlDTFPictureFlags(p, indexed));
  o.U32(uint32_t(w));
  o.U32(uint32_t(h));
  o.U32(1);
  o.U32(0);
  o.U32(0);
  o.U32(0);
  o.U32(qlIFFTag('T', 'X', 'T', 'R'));
  o.U32(dataBytes);
  const size_t start = s.size();
  switch (code) {
    case qlDTF_ARGB32NoAlpha:
    case qlDTF_ARGB32:
      for (uint32_t c : p.colours) o.U32(c | force);
      break;
    case qlDTF_PS2CT32:
      for (uint32_t c : p.colours) o.U32(qlLibraryColourToGS(c));
      break;
    case qlDTF_RGB16NoAlpha:
    case qlDTF_RGB16Alpha1:
    case qlDTF_PS2CT16:
      for (uint32_t c : p.colours) o.U16(To16(c, gs));
      break;
    case qlDTF_RGB24:
    case qlDTF_PS2CT24: {
      std::vector<uint8_t> b;
      for (uint32_t c : p.colours) {
        const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), bl = uint8_t(c);
        if (gs) b.insert(b.end(), {r, g, bl});
        else b.insert(b.end(), {bl, g, r});
      }
      o.Bytes(b);
      break;
    }
    default: {
      // Indexed: palette, then the indices.
      for (size_t pos = 0; pos < entries; ++pos) {
        // The reader applies qlClutPosition again when it loads the palette, so colours return to
        // their places only while that mapping is its own inverse.
        const size_t index = (gs && entries == 256) ? size_t(qlClutPosition(int(pos))) : pos;
        o.U32(gs ? qlLibraryColourToGS(palette[index]) : palette[index]);
      }
      // Zero-filled because the 4-bit cases OR each nibble into place; an odd pixel count rounds
      // up, so 3 pixels take 2 bytes.
      std::vector<uint8_t> b(entries == 16 ? (n + 1) / 2 : n, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t v = p.indices[size_t(x) + size_t(y) * size_t(w)];
          const size_t at = size_t(x) + size_t(y) * size_t(w);
          if (entries == 256) {
            b[code == qlDTF_PS2T8Twiddled ? size_t(qlTwiddledOffset8(x, y, w)) : at] = v;
          } else if (code == qlDTF_PS2T4Twiddled) {
            bool high = false;
            const int t = qlTwiddledOffset4(x, y, w, &high);
            b[size_t(t)] |= high ? uint8_t(v << 4) : v;
          } else {
            // General files put the even pixel in the high nibble, GS files in the low.
            const bool high = gs ? (x % 2 == 1) : (x % 2 == 0);
            b[at / 2] |= high ? uint8_t(v << 4) : v;
          }
        }
      o.Bytes(b);
      break;
    }
  }
  // The sizes are already in s, so a mismatch here would mean a malformed file. *out is assigned
  // only after this, and a failed call leaves it as it was.
  if (s.size() - start != dataBytes) return *error = "internal size mismatch", false;
  *out = s;
  return true;
}
