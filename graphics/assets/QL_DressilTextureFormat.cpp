/*
 * Reads a texture file into colours or palette indices and serves pixels from them. Read walks the
 * hunks of the form, fills the header fields and, at the TXTR hunk, hands over to ReadTexture,
 * which checks the size with CheckImage before allocating and decoding. The header hunk has to
 * come first, because decoding depends on its format, width and height. Whatever the stored
 * layout, m_image ends up as one colour a word or as packed index bytes with m_palette beside
 * them, which is what GetPixel and GetPixelIndexed rely on.
 */
#include "graphics/assets/QL_DressilTextureFormat.h"

#include <cstring>

#include "graphics/assets/QL_GSTextureLayout.h"
#include "platform/pf_le.h"

// While set, ReadTexture returns false before it looks at the format code, whichever code the
// header holds.
bool g_disableDTFNonNativeTextureFormats = false;

namespace {
constexpr uint32_t c_tagForm = qlIFFTag('F', 'O', 'R', 'M');
constexpr uint32_t c_typeDTF0 = qlIFFTag('D', 'T', 'F', '0');
constexpr uint32_t c_tagTXTR = qlIFFTag('T', 'X', 'T', 'R');

bool IsHeaderHunk(uint32_t type) {
  return type == qlIFFTag('H', 'D', 'R', '1') || type == qlIFFTag('H', 'D', 'R', ' ') ||
         type == qlIFFTag('H', 'D', 'R', '\x02');
}

// Works in 64 bits so the bit count cannot overflow on the way, and rounds up to whole bytes: 3
// pixels of 4 bits take 2 bytes.
uint32_t PixelBytes(int width, int height, int bitsPerPixel) {
  const uint64_t bits = uint64_t(width) * uint64_t(height) * uint64_t(bitsPerPixel);
  return uint32_t((bits + 7) / 8);
}
}  // namespace

// Works because even a single 4-bit pixel rounds up to one byte, which leaves 0 for unknown codes
// alone.
bool qlDTFIsKnownFormat(uint32_t code) { return qlDTFImageBytes(code, 1, 1) != 0; }

// Indexed sizes include a full palette of 4-byte entries: a 16 x 16 Index8 image needs 1024 + 256
// = 1280 bytes. The writer and CheckImage both depend on this, so a new code needs a case here as
// well as in ReadTexture.
uint32_t qlDTFImageBytes(uint32_t code, int w, int h) {
  switch (code) {
    case qlDTF_ARGB32NoAlpha:
    case qlDTF_ARGB32:
    case qlDTF_PS2CT32: return PixelBytes(w, h, 32);
    case qlDTF_RGB16NoAlpha:
    case qlDTF_RGB16Alpha1:
    case qlDTF_PS2CT16: return PixelBytes(w, h, 16);
    case qlDTF_RGB24:
    case qlDTF_PS2CT24: return PixelBytes(w, h, 24);
    case qlDTF_Index4NoAlpha:
    case qlDTF_Index4:
    case qlDTF_PS2T4:
    case qlDTF_PS2T4Twiddled: return 16 * 4 + PixelBytes(w, h, 4);
    case qlDTF_Index8NoAlpha:
    case qlDTF_Index8:
    case qlDTF_PS2T8:
    case qlDTF_PS2T8Twiddled: return 256 * 4 + PixelBytes(w, h, 8);
    default: return 0;
  }
}

// A format that reports palette entries must also supply index bytes, since the default
// GetImageDataIndexed returns null. Coordinates are not checked.
uint32_t qlxImageFileFormat::GetPixel(int x, int y) const {
  if (GetPaletteEntryCount() != 0) return GetPaletteEntryArray()[GetPixelIndexed(x, y) % 256];
  return GetImageData()[x + y * GetWidth()];
}

int qlxImageFileFormat::GetPixelIndexed(int x, int y) const { return GetImageDataIndexed()[x + y * GetWidth()]; }

// The parser made here belongs to this object and is deleted with it. Width and height start at 0,
// so a TXTR hunk met before any header fails in CheckImage.
qlxDressilTextureFormat::qlxDressilTextureFormat(bqBinaryInputStream* stream)
    : m_textureBytes(0),
      m_parser(new IFFParser(stream)),
      m_format(0),
      m_flags(0),
      m_width(0),
      m_height(0),
      m_mipmapCount(0),
      m_headerWord7(0),
      m_depth(0),
      m_paletteEntryCount(0),
      m_valid(false),
      m_opaque(true),
      m_alphaThreshold(false),
      m_native(false) {
  std::memset(m_palette, 0, sizeof(m_palette));
}

qlxDressilTextureFormat::~qlxDressilTextureFormat() { delete m_parser; }

// Expects two pixels a byte with the even one in the high nibble, the layout ReadTexture produces
// for each 4-bit code. At width 4, pixel (3, 1) is p = 7: byte 3, low nibble.
int qlxDressilTextureFormat::GetPixelIndexed(int x, int y) const {
  const uint8_t* bytes = GetImageDataIndexed();
  const int p = x + y * m_width;
  if (m_paletteEntryCount == 16) return (x % 2 == 0) ? bytes[p / 2] >> 4 : bytes[p / 2] & 0xF;
  return bytes[p];
}

uint32_t qlxDressilTextureFormat::GetPixel(int x, int y) const {
  if (IsIndexed()) return m_palette[GetPixelIndexed(x, y) % 256];
  return m_image[size_t(x) + size_t(y) * size_t(m_width)];
}

bool qlxDressilTextureFormat::Read() {
  IFFForm form = m_parser->GetForm();
  if (!m_parser->Good()) return false;
  // When neither word matches as read, the file may be in the other byte order. The three words
  // were fetched before the order was known, so they are swapped by hand, and SetSwap covers what
  // follows.
  if (form.tag != c_tagForm && form.type != c_typeDTF0) {
    form.tag = qlByteSwap32(form.tag);
    form.size = qlByteSwap32(form.size);
    form.type = qlByteSwap32(form.type);
    if (form.tag != c_tagForm && form.type != c_typeDTF0) return false;
    m_parser->SetSwap(true);
  }
  // The form size includes the type word already read; without this test the subtraction would
  // wrap to a huge count.
  if (form.size < 4) return false;
  uint32_t remaining = form.size - 4;
  while (remaining != 0) {
    if (remaining < 8) return false;
    const IFFHunk hunk = m_parser->GetHunk();
    // Compares against remaining - 8 rather than adding 8 to hunk.size, which could wrap. A form
    // of 68 bytes leaves 64; a 40-byte header hunk leaves 24, enough for a TXTR hunk of 16 data
    // bytes.
    if (!m_parser->Good() || hunk.size > remaining - 8) return false;
    remaining -= hunk.size + 8;
    // Ends the walk: hunks after the image are not looked at.
    if (hunk.type == c_tagTXTR) {
      m_textureBytes = hunk.size;
      return ReadTexture();
    }
    if (IsHeaderHunk(hunk.type)) {
      // Eight words are read below; a longer header is accepted and its tail skipped, so the next
      // hunk starts in the right place.
      if (hunk.size < 32) return false;
      m_format = m_parser->GetUInt32();
      m_flags = m_parser->GetUInt32();
      m_width = int32_t(m_parser->GetUInt32());
      m_height = int32_t(m_parser->GetUInt32());
      m_mipmapCount = int32_t(m_parser->GetUInt32());
      m_parser->GetUInt32();
      m_parser->GetUInt32();
      m_headerWord7 = m_parser->GetUInt32();
      m_parser->Skip(hunk.size - 32);
      m_opaque = (m_flags & qlDTF_FlagOpaque) != 0;
      m_alphaThreshold = false;
      // The threshold flag overrides the opaque flag when a header carries both.
      if (m_flags & qlDTF_FlagAlphaThreshold) {
        m_opaque = false;
        m_alphaThreshold = true;
      }
    } else {
      m_parser->Skip(hunk.size);
    }
    if (!m_parser->Good()) return false;
  }
  return false;
}

bool qlxDressilTextureFormat::CheckImage() const {
  if (m_width <= 0 || m_height <= 0 || m_width > c_qlDTFMaxSide || m_height > c_qlDTFMaxSide) return false;
  if (m_format == qlDTF_PS2T8Twiddled && !qlTwiddleFits(8, m_width, m_height)) return false;
  if (m_format == qlDTF_PS2T4Twiddled && !qlTwiddleFits(4, m_width, m_height)) return false;
  const uint32_t bytes = qlDTFImageBytes(m_format, m_width, m_height);
  // A hunk larger than the image is accepted, with the surplus left unread; an unknown code gives
  // 0 and fails.
  return bytes != 0 && bytes <= m_textureBytes;
}

// Needs the stream at the start of the TXTR data, as Read leaves it. CheckImage caps each side at
// 1024, so the largest image is 4 MB and the int casts below cannot overflow. The counts passed to
// the parser are in bytes, not elements.
bool qlxDressilTextureFormat::ReadTexture() {
  if (g_disableDTFNonNativeTextureFormats) return false;
  if (!CheckImage()) return false;
  const int w = m_width, h = m_height;
  const size_t n = size_t(w) * size_t(h);
  switch (m_format) {
    case qlDTF_ARGB32NoAlpha:
    case qlDTF_ARGB32:
      m_depth = 32;
      m_image.assign(n, 0);
      m_parser->ReadUInt32(m_image.data(), int(n * 4));
      if (m_format == qlDTF_ARGB32NoAlpha)
        for (uint32_t& c : m_image) c |= 0xFF000000u;
      break;
    case qlDTF_RGB16NoAlpha:
    case qlDTF_RGB16Alpha1:
    case qlDTF_PS2CT16: {
      // General files keep red in the top bits, GS files in the bottom ones.
      const int redShift = m_format == qlDTF_PS2CT16 ? 0 : 10;
      m_depth = 32;
      std::vector<uint8_t> raw(n * 2);
      m_parser->ReadUInt16(raw.data(), int(raw.size()));
      m_image.assign(n, 0);
      for (size_t i = 0; i < n; ++i) {
        const uint32_t v = pfGetLe16(&raw[i * 2]);
        const uint32_t alpha = (m_format == qlDTF_RGB16NoAlpha || (v & 0x8000)) ? 0xFFu : 0u;
        m_image[i] = (alpha << 24) | (((v >> redShift) & 31) << 19) | (((v >> 5) & 31) << 11) |
                     (((v >> (10 - redShift)) & 31) << 3);
      }
      break;
    }
    case qlDTF_RGB24:
    case qlDTF_PS2CT24: {
      m_depth = 32;
      std::vector<uint8_t> raw(n * 3);
      m_parser->ReadUInt8(raw.data(), int(raw.size()));
      m_image.assign(n, 0);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &raw[i * 3];
        // General files store blue first; GS files red first.
        const uint32_t r = m_format == qlDTF_RGB24 ? p[2] : p[0];
        const uint32_t b = m_format == qlDTF_RGB24 ? p[0] : p[2];
        m_image[i] = 0xFF000000u | (r << 16) | (uint32_t(p[1]) << 8) | b;
      }
      break;
    }
    case qlDTF_Index4NoAlpha:
    case qlDTF_Index4:
    case qlDTF_Index8NoAlpha:
    case qlDTF_Index8: {
      const bool four = m_format == qlDTF_Index4NoAlpha || m_format == qlDTF_Index4;
      m_depth = four ? 4 : 8;
      m_paletteEntryCount = four ? 16 : 256;
      m_parser->ReadUInt32(m_palette, m_paletteEntryCount * 4);
      if (m_format == qlDTF_Index4NoAlpha || m_format == qlDTF_Index8NoAlpha)
        for (int i = 0; i < m_paletteEntryCount; ++i) m_palette[i] |= 0xFF000000u;
      const uint32_t bytes = PixelBytes(w, h, m_depth);
      // Rounded up to whole words, because index bytes share the colour vector.
      m_image.assign((bytes + 3) / 4, 0);
      m_parser->ReadUInt8(IndexBytes(), int(bytes));
      break;
    }
    case qlDTF_PS2CT32:
      m_depth = 32;
      m_image.assign(n, 0);
      m_parser->ReadUInt32(m_image.data(), int(n * 4));
      for (uint32_t& c : m_image) c = qlGSColourToLibrary(c);
      break;
    case qlDTF_PS2T8:
    case qlDTF_PS2T8Twiddled: {
      m_depth = 8;
      m_paletteEntryCount = 256;
      uint32_t file[256];
      m_parser->ReadUInt32(file, sizeof(file));
      // Entries are stored in GS order, so each index looks up its place in the file before
      // conversion.
      for (int i = 0; i < 256; ++i) m_palette[i] = qlGSColourToLibrary(file[qlClutPosition(i)]);
      m_image.assign((n + 3) / 4, 0);
      if (m_format == qlDTF_PS2T8) {
        m_parser->ReadUInt8(IndexBytes(), int(n));
      } else {
        std::vector<uint8_t> raw(n);
        m_parser->ReadUInt8(raw.data(), int(n));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const size_t at = size_t(qlTwiddledOffset8(x, y, w));
            // Guards the read from raw should the twiddle mapping ever give an offset outside the
            // image.
            if (at >= n) return false;
            IndexBytes()[x + y * w] = raw[at];
          }
      }
      break;
    }
    case qlDTF_PS2T4:
    case qlDTF_PS2T4Twiddled: {
      m_depth = 4;
      m_paletteEntryCount = 16;
      uint32_t file[16];
      m_parser->ReadUInt32(file, sizeof(file));
      for (int i = 0; i < 16; ++i) m_palette[i] = qlGSColourToLibrary(file[i]);
      const uint32_t bytes = PixelBytes(w, h, 4);
      m_image.assign((bytes + 3) / 4, 0);
      uint8_t* out = IndexBytes();
      if (m_format == qlDTF_PS2T4) {
        m_parser->ReadUInt8(out, int(bytes));
        // GS files keep the even pixel in the low nibble, the opposite of what GetPixelIndexed
        // expects. 0x21 holds pixels 1 then 2 and becomes 0x12.
        for (uint32_t i = 0; i < bytes; ++i) out[i] = uint8_t((out[i] >> 4) | (out[i] << 4));
      } else {
        std::vector<uint8_t> raw(bytes);
        m_parser->ReadUInt8(raw.data(), int(bytes));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            bool high = false;
            const size_t at = size_t(qlTwiddledOffset4(x, y, w, &high));
            if (at >= bytes) return false;
            const uint8_t b = raw[at];
            const uint8_t v = high ? b >> 4 : b & 0xF;
            const int p = x + y * w;
            // ORs into bytes that assign set to zero, so each pixel fills its own half.
            out[p / 2] |= (x % 2 == 0) ? uint8_t(v << 4) : v;
          }
      }
      break;
    }
    // CheckImage has already refused unknown codes, so this is reached only if qlDTFImageBytes
    // learns a code that has no case here.
    default: return false;
  }
  // Parser errors are tested once, after decoding, so a failed read can leave m_image and the
  // palette partly filled.
  return m_parser->Good();
}
