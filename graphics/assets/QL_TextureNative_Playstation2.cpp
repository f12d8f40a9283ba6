/*
 * Keeps a texture as a row of image records, palettes first and the bitmap behind them, and builds
 * the packets that send a record to GS memory. Load reads a .dtf file through the reader, which
 * either fills the description itself or leaves ConvertImageFile to build it pixel by pixel;
 * CreateBitmap makes new records without a file. Pixel memory and statistics come from ms_notify.
 * A palette change clears the record's resident flag and rebinds the texture, and Unload informs
 * ms_notify before it frees the records.
 */
#include "graphics/assets/QL_TextureNative_Playstation2.h"

#include <cctype>
#include <cstring>

#include "foundation/BQ_FileStream.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_AssetDevice.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "platform/mem/pf_arena.h"

// Source of DMA memory and statistics. While it is null, AllocWords returns null and records are
// made without pixel data, so code that touches data has to test it.
qlTextureNative_Playstation2_Notify* qlTextureNative_Playstation2::ms_notify = nullptr;
// When set, CreateBitmap borrows this texture's bitmap record instead of allocating one. The
// borrower keeps a plain pointer, so this texture must stay loaded for as long as any borrower is
// in use.
qlTextureNative_Playstation2* g_ps2TextureNativeShareBitmap = nullptr;
// When false, CreateBitmap still makes the bitmap record, but without memory behind it. Palettes
// are allocated either way.
bool g_qlPS2_enableTextureSystemMemoryAllocation = true;
int g_qlPS2_textureSystemMemoryAllocationType = 1;
// Acts only on images converted by ConvertImageFile; files already stored twiddled stay so.
bool g_disableTextureUploadOptimisation = false;
bool g_useInversePremultipliedDetail = false;
bool g_useHalfDetailAlpha = false;
bool g_useHalfDetailBrightness = false;
bool g_enableDTFTextureLoading = true;

namespace {
typedef qlTextureNative_Playstation2_ImageData Record;


// The empty part is contained in every text. The terminator test stops a match from running past
// the end of the text, and the casts keep tolower within its allowed range for characters above
// 127.
bool ContainsNoCase(const char* text, const char* part) {
  const size_t n = std::strlen(part);
  for (const char* p = text; *p; ++p) {
    size_t i = 0;
    while (i < n && p[i] && std::tolower(uint8_t(p[i])) == std::tolower(uint8_t(part[i]))) ++i;
    if (i == n) return true;
  }
  return n == 0;
}

// Returns null without a notify object or for a count of zero or less.
uint32_t* AllocWords(int words, int align) {
  if (!qlTextureNative_Playstation2::ms_notify || words <= 0) return nullptr;
  return qlTextureNative_Playstation2::ms_notify->AllocDMAMemWords(words, qlPS2_DMAMemAlignType(align));
}

void FreeWords(uint32_t* p, int align) {
  if (p && qlTextureNative_Playstation2::ms_notify)
    qlTextureNative_Playstation2::ms_notify->FreeDMAMem(p, qlPS2_DMAMemAlignType(align));
}

// Rounds up to whole 32-bit words: 5 x 5 pixels of 4 bits are 100 bits and take 4 words. The
// product is formed in 64 bits so that large pictures do not overflow it.
int WordsFor(int width, int height, int bits) {
  return int((uint64_t(width) * uint64_t(height) * uint64_t(bits) + 31) / 32);
}

// The last argument is the size in GS blocks of 256 bytes: 256 colours of 4 bytes fill 4 blocks,
// while 16 colours need 64 bytes and still take a whole block.
Record* NewPaletteRecord(uint32_t* data, int depth, qlTextureNative_Playstation2_Stats* stats) {
  if (depth == 8) return new Record(data, qlPSMCT32, 16, 16, 32, 16, stats, 4);
  return new Record(data, qlPSMCT32, 8, 2, 32, 8, stats, 1);
}

// A twiddled image uploads as a direct-colour image of half the size; it is
// drawn at its own width, so the render width stays the full width.
Record* NewBitmapRecord(uint32_t* data, int textureFormat, int width, int height, int depth, bool twiddled,
                           qlTextureNative_Playstation2_Stats* stats) {
  if (!twiddled)
    return new Record(data, textureFormat, width, height, depth, width, stats,
                         GetGSMemBlocks(qlGetFormat(textureFormat), width, height));
  // The byte count stays the same: 128 x 128 at 8 bits is 16384 bytes, and so is 64 x 64 at 32
  // bits. For 4-bit images the 16-bit format plays that part.
  const int upload = depth == 4 ? qlPSMCT16 : qlPSMCT32;
  Record* r = new Record(data, textureFormat, width / 2, height / 2, depth == 4 ? 16 : 32, width / 2, stats,
                               GetGSMemBlocks(qlGetFormat(upload), width / 2, height / 2));
  // Only the transfer uses the direct-colour format; textureFormat keeps the indexed one for
  // drawing.
  r->transferFormat = upload;
  r->renderWidth = width;
  return r;
}

void ClearDescription(qlPS2ConverterData& d) { d = qlPS2ConverterData(); }
}  // namespace

void qlTextureNative_Playstation2_Notify::TextureDeleted(qlTextureNative_Playstation2* texture) { texture->Delete(); }

// A new record has no slot and is not resident. Transfer and texture format start out equal, as do
// render and column width; NewBitmapRecord changes them for twiddled images, and SetColumnWidth
// narrows the upload.
qlTextureNative_Playstation2_ImageData::qlTextureNative_Playstation2_ImageData(
    uint32_t* d, int format, int w, int h, int bpp, int colWidth, qlTextureNative_Playstation2_Stats* stats,
    int blocks)
    : data(d),
      transferFormat(format),
      textureFormat(format),
      width(w),
      height(h),
      bitsPerPixel(bpp),
      renderWidth(colWidth),
      columnWidth(colWidth),
      resident(false),
      slot(nullptr),
      statistics(stats),
      gsBlocks(blocks) {}

// ---------------------------------------------------------------- packets

uint32_t* qlPS2PacketWriter::Take(int quadwords, const char* who) {
  // The check comes before the position moves, so a packet that does not fit ends in the fatal
  // error and not in a write past the buffer.
  if (quadwords < 0 || end - pos < 4 * quadwords) zorFATAL("%s -- packet buffer overflow", who);
  uint32_t* at = pos;
  pos += 4 * quadwords;
  return at;
}

void qlPS2PacketWriter::Quadword(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, const char* who) {
  uint32_t* q = Take(1, who);
  q[0] = w0;
  q[1] = w1;
  q[2] = w2;
  q[3] = w3;
}

// The value fills the low 64 bits of the quadword and the register number the high 64, each with
// its low word first.
void qlPS2PacketWriter::AddressData(uint64_t value, uint64_t reg, const char* who) {
  Quadword(uint32_t(value), uint32_t(value >> 32), uint32_t(reg), uint32_t(reg >> 32), who);
}

namespace {
const char* const c_queueDMA = "qlTextureNative_Playstation2::QueueTextureDMA()";

// Rows per chunk is a maximum; the last chunk may hold fewer.
struct UploadShape {
  int qwPerRow, rowsPerChunk, chunks, columns;
};

// The width of one upload column: a record without a usable column width
// uploads its whole width as one column.
int ColumnWidth(const Record* image) {
  if (image->columnWidth > 0) return image->columnWidth;
  return image->width > 0 ? image->width : 1;
}

// Rows of rowWidth pixels in chunks, side by side in upload columns.
UploadShape Shape(const Record* image, int rowWidth) {
  const int columnWidth = ColumnWidth(image);
  UploadShape s;
  s.qwPerRow = (rowWidth * image->bitsPerPixel + 127) / 128;
  if (s.qwPerRow < 1) s.qwPerRow = 1;
  // Keeps the quadword count of one transfer within 15 bits. A row of 512 pixels at 32 bits takes
  // 128 quadwords, so a chunk holds 255 rows and a height of 512 needs three chunks, of 255, 255
  // and 2 rows.
  s.rowsPerChunk = 32767 / s.qwPerRow;
  if (s.rowsPerChunk < 1) s.rowsPerChunk = 1;
  s.chunks = (image->height + s.rowsPerChunk - 1) / s.rowsPerChunk;
  // Rounded up like the chunks, so a remainder narrower than a column still gets a column of its
  // own.
  s.columns = (image->width + columnWidth - 1) / columnWidth;
  return s;
}
}  // namespace

// Must agree with QueueTextureDMA, which writes 8 quadwords for each chunk of each column: two DMA
// tags, two GIF tags and four register writes.
int qlTextureNative_Playstation2::GetTextureDMAQuadwords(const Record* image) {
  const UploadShape s = Shape(image, ColumnWidth(image));
  return 8 * s.chunks * s.columns;
}

// Queues the upload of one record to gsAddress, one rectangle per chunk and column. The packet
// refers to the pixels by address and does not copy them, so the record's data must stay in place
// until the transfer has run.
void qlTextureNative_Playstation2::QueueTextureDMA(qlPS2PacketWriter& out, const Record* image, int gsAddress) {
  const UploadShape s = Shape(image, ColumnWidth(image));
  const bool indexed = image->transferFormat == qlPSMT4 || image->transferFormat == qlPSMT8;
  // Counted in units of 64 pixels. Indexed formats are rounded up to an even number: a width of 64
  // gives 2 for them and 1 for direct colour, and a width of 200 gives 4 for both.
  const uint64_t bufferWidth = indexed ? 2 * ((image->width + 127) / 128) : (image->width + 63) / 64;
  const uint64_t gifAD = 1 | (0ull << 15) | (1ull << 60);
  const int cw = ColumnWidth(image);
  for (int chunk = 0; chunk < s.chunks; ++chunk) {
    const int y0 = chunk * s.rowsPerChunk;
    const int rows = image->height - y0 < s.rowsPerChunk ? image->height - y0 : s.rowsPerChunk;
    for (int column = 0; column < s.columns; ++column) {
      const int x0 = column * cw;
      const uint32_t qwc = uint32_t(rows * s.qwPerRow);
      // The 6 counts the quadwords that follow inline: the register tag, its four writes and the
      // image tag. The pixels come after them by reference.
      out.Quadword(0x10000006u, 0, 0, 0x50000006u, c_queueDMA);
      const uint64_t tag = 4 | (uint64_t(1) << 60);
      (void)gifAD;
      out.AddressData(tag, 0xE, c_queueDMA);
      out.AddressData((uint64_t(gsAddress) << 32) | (bufferWidth << 48) | (uint64_t(image->transferFormat) << 56),
                      0x50, c_queueDMA);
      out.AddressData((uint64_t(x0) << 32) | (uint64_t(y0) << 48), 0x51, c_queueDMA);
      out.AddressData(uint64_t(cw) | (uint64_t(rows) << 32), 0x52, c_queueDMA);
      out.AddressData(0, 0x53, c_queueDMA);
      out.AddressData(uint64_t(qwc) | (uint64_t(2) << 58), 0, c_queueDMA);
      // Columns lie one after the other in memory, each at the full image height. With 64-pixel
      // columns, a height of 128 and 32 bits, the second column starts 64 * 128 * 4 = 32768 bytes
      // in.
      const uint64_t offset =
          (uint64_t(y0) * uint64_t(cw) + uint64_t(x0) * uint64_t(image->height)) *
          uint64_t(image->bitsPerPixel) / 8;
      const uint8_t* at = reinterpret_cast<const uint8_t*>(image->data) + offset;
      const uint32_t address = pfArenaOffset(at) & 0x0FFFFFFFu;
      // The same quadword count appears in the image tag above and twice here; all three have to
      // match for the transfer to end where the pixels do.
      out.Quadword(0x30000000u | qwc, address, 0, 0x50000000u | qwc, c_queueDMA);
    }
  }
}

// Takes three quadwords: a DMA tag and the two it counts. The parameter last changes only the kind
// of DMA tag, not the size.
void qlTextureNative_Playstation2::QueueTextureFlush(qlPS2PacketWriter& out, bool last) {
  const char* who = "qlTextureNative_Playstation2::QueueTextureFlush()";
  out.Quadword(last ? 0x60000002u : 0x10000002u, 0, 0, 0x50000002u, who);
  out.AddressData(1 | (1ull << 15) | (1ull << 60), 0xE, who);
  out.AddressData(0, 0x3F, who);
}

// Gives bytes: the 8 quadwords of each rectangle are 128 bytes. Unlike the packet builder, it
// takes the full image width as the row length when it works out the chunks.
int qlTextureNative_Playstation2::GetDMASize() const {
  int bytes = 0;
  for (int i = 0; i < m_desc.imageCount; ++i) {
    const Record* r = m_desc.images[i];
    const UploadShape s = Shape(r, r->width);
    bytes += 128 * s.chunks * s.columns;
  }
  return bytes;
}

// ---------------------------------------------------------------- palettes

uint32_t qlPS2ConvertColorFromNative(uint32_t c) {
  // Swaps the lowest and the third byte, which hold red and blue, and leaves green and alpha
  // alone. Applying it twice gives the first value back.
  return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}

// Index is the logical palette index; the entries of an 8-bit palette are stored in another order,
// which qlClutPosition maps. The setter uses the same mapping, so the two must change together.
uint32_t qlPS2_GetNativePaletteEntry(const uint32_t* palette, int depth, int index) {
  const uint32_t c = qlPS2ConvertColorFromNative(palette[depth == 8 ? qlClutPosition(index) : index]);
  const uint32_t a = c >> 24;
  // Widens the GS alpha, where 128 is full, to the library's range: 32 becomes 64, 64 becomes 126
  // and 128 becomes 254.
  const uint32_t alpha = (a < 64 ? 2 * a : 2 * (a - 1)) & 0xFF;
  return (alpha << 24) | (c & 0x00FFFFFFu);
}

void qlPS2_SetNativePaletteEntry(uint32_t* palette, int depth, int index, uint32_t colour) {
  palette[depth == 8 ? qlClutPosition(index) : index] = qlLibraryColourToGS(colour);
}

// An unlisted format leaves f as it was, which is why callers pass in the current pixel format.
void ConvertPixelFormat(int psm, qlPixelFormat& f) {
  switch (psm) {
    case qlPSMCT16: f = {{0, 5}, {5, 5}, {10, 5}, {15, 1}}; break;
    case qlPSMCT24: f = {{0, 8}, {8, 8}, {16, 8}, {0, 0}}; break;
    case qlPSMCT32:
    case qlPSMT8:
    // Indexed formats describe the colours of their palette, which are 32-bit, and not the
    // indices.
    case qlPSMT4: f = {{0, 8}, {8, 8}, {16, 8}, {24, 8}}; break;
    default: break;
  }
}

// Turns a grey detail value into black or white with an alpha that grows with the distance from
// the middle: 0 becomes opaque black, 127 and 128 become fully transparent, and 255 becomes opaque
// white. Only the low byte of the input counts.
uint32_t DecodeDetailPixel(uint32_t c) {
  const uint32_t v = c & 0xFF;
  const uint32_t d = v < 128 ? 127 - v : v - 128;
  // The added 1 in the upper half lets the range end at 255: a distance of 63 gives 126, 64 gives
  // 129 and 127 gives 255.
  uint32_t alpha = d >= 64 ? 2 * d + 1 : 2 * d;
  uint32_t brightness = v < 128 ? 0 : 255;
  if (g_useInversePremultipliedDetail) {
    // Brightness has to take the alpha before the next line inverts it.
    brightness = v >= 128 ? alpha : 0;
    alpha = 255 - alpha;
  }
  if (g_useHalfDetailAlpha) alpha /= 2;
  if (g_useHalfDetailBrightness) brightness /= 2;
  return (alpha << 24) | (brightness << 16) | (brightness << 8) | brightness;
}

// Rounds down, and gives 0 for 1, for 0 and for negative values. Callers pass 2 * v - 1 to round
// up instead: 48 becomes 95 and gives 6, while 64 becomes 127 and gives 6 too.
int qlPS2Log2(int v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

void qlPS2SetPictureExponents(qlPS2ConverterData& d) {
  // Rounded up: the GS then reaches every texel of a picture whose sides are
  // not powers of two (rounded down, a 48-texel side sampled 32 texels: the
  // picture's corner stretched over the whole rectangle).
  d.widthExponent = qlPS2Log2(2 * d.width - 1);
  d.heightExponent = qlPS2Log2(2 * d.height - 1);
  // The part of the power-of-two square that the picture covers: a width of 48 has exponent 6 and
  // a share of 48 / 64 = 0.75. An empty side gets 1.
  d.shareU = d.width > 0 ? float(d.width) / float(1 << d.widthExponent) : 1.0f;
  d.shareV = d.height > 0 ? float(d.height) / float(1 << d.heightExponent) : 1.0f;
}

// ---------------------------------------------------------------- texture

qlTextureNative_Playstation2::qlTextureNative_Playstation2(const char* name, const char* fileName)
    : qlTexture(name, fileName), m_sharesBitmap(false), m_createdIndexed(false), m_memorySize(0), m_activePalette(0) {
  // In a constructor this calls this class's own Load, not an override further down. In deferred
  // mode the texture stays unloaded until LoadDeferredTextures reaches it.
  if (GetLoadingMode() == qlTextureLoadingMode_Immediate)
    Load();
  else
    AddToDeferredList(this);
}

qlTextureNative_Playstation2::qlTextureNative_Playstation2(int width, int height, int depth)
    : qlTexture("", ""), m_sharesBitmap(false), m_createdIndexed(false), m_memorySize(0), m_activePalette(0) {
  CreateBitmap(width, height, depth);
  m_memorySize = GetMemorySize();
}

qlTextureNative_Playstation2::qlTextureNative_Playstation2(uint32_t c)
    : qlTexture("", ""), m_sharesBitmap(false), m_createdIndexed(false), m_memorySize(0), m_activePalette(0) {
  CreateBitmap(8, 8, 32);
  // Alpha is halved to the GS range, so 255 becomes 127, and red and blue change places. The mask
  // drops alpha's lowest bit, which the shift would otherwise push into the blue byte.
  const uint32_t gs = ((c & 0xFE000000u) >> 1) | ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
  if (uint32_t* p = BitmapImageData())
    for (int i = 0; i < 64; ++i) p[i] = gs;
  m_memorySize = GetMemorySize();
}

qlTextureNative_Playstation2::~qlTextureNative_Playstation2() { Unload(); }

qlTextureNative_Playstation2_Stats* qlTextureNative_Playstation2::NewStats() {
  return ms_notify ? ms_notify->CreateTextureStats() : nullptr;
}

// Builds the records for a picture without reading a file. The image entries are overwritten and
// not freed, so the description has to be empty when this is called.
void qlTextureNative_Playstation2::CreateBitmap(int width, int height, int depth) {
  SetLoaded(false);
  m_desc.detail = false;
  m_sharesBitmap = false;
  m_desc.width = m_desc.renderWidth = width;
  m_desc.height = m_desc.renderHeight = height;
  m_desc.widthExponent = qlPS2Log2(2 * width - 1);
  m_desc.heightExponent = qlPS2Log2(2 * height - 1);
  int psm = qlPSMCT32;
  switch (depth) {
    case 4: psm = qlPSMT4; break;
    case 8: psm = qlPSMT8; break;
    case 16: psm = qlPSMCT16; break;
    case 24: psm = qlPSMCT24; break;
    default: break;
  }
  m_desc.gsFormat = psm;
  qlPixelFormat pf = GetPixelFormat();
  if (depth < 9) {
    // Indexed pictures get their palette as record 0, which puts the bitmap at record 1; for
    // direct colour the bitmap is record 0.
    m_createdIndexed = true;
    SetOption(Indexed, true);
    m_desc.imageCount = 2;
    m_desc.paletteCount = 1;
    ConvertPixelFormat(qlPSMCT32, pf);
    m_desc.images[0] = NewPaletteRecord(AllocWords(depth == 4 ? 16 : 256, 1), depth, NewStats());
  } else {
    m_desc.imageCount = 1;
    m_desc.paletteCount = 0;
    ConvertPixelFormat(psm, pf);
  }
  SetPixelFormat(pf);
  SetDepth(depth);
  const int bitmap = m_desc.paletteCount;
  // The record is borrowed only if the shared texture has one at the same index. m_sharesBitmap
  // then tells Unload to leave the last record alone, since the other texture frees it.
  if (g_ps2TextureNativeShareBitmap && g_ps2TextureNativeShareBitmap->ImageDataCount() > bitmap) {
    m_desc.images[bitmap] = g_ps2TextureNativeShareBitmap->ImageData(bitmap);
    m_sharesBitmap = true;
  } else {
    uint32_t* data = g_qlPS2_enableTextureSystemMemoryAllocation
                         ? AllocWords(WordsFor(width, height, depth), g_qlPS2_textureSystemMemoryAllocationType)
                         : nullptr;
    m_desc.images[bitmap] = new Record(data, psm, width, height, depth, width, NewStats(),
                                          GetGSMemBlocks(qlGetFormat(psm), width, height));
  }
  SetLoaded(true);
}

// Does nothing for a loaded texture or one without a file name. If the file is missing or cannot
// be read, the texture stays unloaded and a later call tries again.
void qlTextureNative_Playstation2::Load() {
  if (IsLoaded() || GetFileName().empty()) return;
  // A detail texture is recognised by its path alone, and it does not go through the .dtf reader
  // below.
  m_desc.detail = ContainsNoCase(GetFileName().c_str(), g_quenvarDetailTextureDirectory.c_str());
  if (g_enableDTFTextureLoading && !m_desc.detail) {
    const zorString path = GetFileName() + ".dtf";
    bqBinaryFileInputStream stream(path);
    if (ContainsNoCase(path.c_str(), "LightRenderSettings")) SetOption(LightRenderSettings, true);
    if (stream.Good()) {
      qlxDressilTextureFormatPS2 reader(&stream, &m_desc);
      if (reader.Read()) {
        SetOption(FileOpacity, true);
        SetOption(Indexed, reader.IsIndexed());
        SetOption(Opaque, reader.IsOpaque());
        SetOption(AlphaThreshold, reader.IsAlphaThreshold());
        SetDepth(reader.GetDepth());
        qlPixelFormat pf = GetPixelFormat();
        // A native file has already filled m_desc, so only the pixel format is left to set. Other
        // formats are decoded by the reader and rebuilt here with 32-bit colours, direct or in a
        // palette.
        if (reader.IsNativeFormat()) {
          ConvertPixelFormat(m_desc.gsFormat, pf);
          SetPixelFormat(pf);
        } else {
          ConvertPixelFormat(qlPSMCT32, pf);
          SetPixelFormat(pf);
          ConvertImageFile(reader, reader.GetDepth());
        }
        SetLoaded(true);
      }
    }
  }
  // The reader and ConvertImageFile make their records without statistics, so these are supplied
  // here. A borrowed bitmap is left to its owner.
  if (ms_notify)
    for (int i = 0; i < m_desc.imageCount; ++i) {
      if (m_sharesBitmap && i == m_desc.imageCount - 1) continue;
      if (!m_desc.images[i]->statistics) m_desc.images[i]->statistics = ms_notify->CreateTextureStats();
    }
  m_memorySize = GetMemorySize();
}

// Builds the records from a decoded image. It stays indexed only if it has a palette and a depth
// of 4 or 8; otherwise every pixel is stored as a 32-bit colour.
void qlTextureNative_Playstation2::ConvertImageFile(const qlxImageFileFormat& image, int depth) {
  const int w = image.GetWidth(), h = image.GetHeight();
  const bool twiddled = !g_disableTextureUploadOptimisation && (depth == 4 || depth == 8) && qlTwiddleFits(depth, w, h);
  const bool indexed = image.GetPaletteEntryCount() != 0 && (depth == 4 || depth == 8);
  m_desc.width = m_desc.renderWidth = w;
  m_desc.height = m_desc.renderHeight = h;
  qlPS2SetPictureExponents(m_desc);
  m_desc.mipmapOffsets[0] = 0;
  const int bits = indexed ? depth : 32;
  m_desc.gsFormat = bits == 4 ? qlPSMT4 : bits == 8 ? qlPSMT8 : qlPSMCT32;
  m_desc.imageCount = 1;
  m_desc.paletteCount = 0;
  uint32_t* data = AllocWords(WordsFor(w, h, bits), 1);
  if (!indexed) {
    if (data)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) data[x + y * w] = qlLibraryColourToGS(image.GetPixel(x, y));
    m_desc.images[0] = NewBitmapRecord(data, qlPSMCT32, w, h, 32, false, nullptr);
    return;
  }
  SetOption(Indexed, true);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
  if (bytes) {
    // Two 4-bit pixels share a byte and are ORed in one at a time, so the memory has to start at
    // zero.
    std::memset(bytes, 0, size_t(WordsFor(w, h, bits)) * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = image.GetPixelIndexed(x, y);
        if (depth == 4) {
          if (twiddled) {
            bool high = false;
            const int at = qlTwiddledOffset4(x, y, w, &high);
            bytes[at] |= high ? uint8_t((v & 0xF) << 4) : uint8_t(v & 0xF);
          } else {
            const int p = x + y * w;
            // The even pixel takes the low half of the byte: in the first row, x = 2 and x = 3 are
            // the low and high halves of byte 1.
            bytes[p / 2] |= (x % 2) ? uint8_t((v & 0xF) << 4) : uint8_t(v & 0xF);
          }
        } else {
          bytes[twiddled ? qlTwiddledOffset8(x, y, w) : x + y * w] = uint8_t(v);
        }
      }
  }
  m_desc.imageCount = 2;
  m_desc.paletteCount = 1;
  const int entries = 1 << depth;
  uint32_t* palette = AllocWords(entries, 1);
  if (palette) {
    const uint32_t* in = image.GetPaletteEntryArray();
    // Entries beyond what the depth can address are ignored, and missing ones stay zero from the
    // clearing below.
    const int count = image.GetPaletteEntryCount() < entries ? image.GetPaletteEntryCount() : entries;
    std::memset(palette, 0, size_t(entries) * 4);
    for (int i = 0; i < count; ++i)
      qlPS2_SetNativePaletteEntry(palette, depth, i, m_desc.detail ? DecodeDetailPixel(in[i]) : in[i]);
  }
  m_desc.images[0] = NewPaletteRecord(palette, depth, nullptr);
  m_desc.images[1] = NewBitmapRecord(data, m_desc.gsFormat, w, h, depth, twiddled, nullptr);
}

// Counts GS memory and not main memory, in blocks of 256 bytes. An 8-bit palette adds 1024.
int qlTextureNative_Playstation2::GetMemorySize() const {
  int bytes = 0;
  for (int i = 0; i < m_desc.imageCount; ++i) bytes += m_desc.images[i]->gsBlocks * 256;
  return bytes;
}

// Frees the records and returns the texture to its empty state, from which Load can run again; the
// destructor relies on it too.
void qlTextureNative_Playstation2::Unload() {
  m_memorySize = 0;
  // Has to come first: the default handler calls Delete, which walks the records that are freed
  // below.
  if (ms_notify) ms_notify->TextureDeleted(this);
  for (int i = 0; i < m_desc.imageCount; ++i) {
    if (m_sharesBitmap && i == m_desc.imageCount - 1) continue;
    Record* r = m_desc.images[i];
    // The slot may have passed to another record in the meantime, so the link is cut only if it
    // still points here.
    if (r->slot && r->slot->image == r) r->slot->image = nullptr;
    FreeWords(r->data, 1);
    delete r;
  }
  // The detail flag belongs to the file name and not to the loaded data, so it survives the
  // clearing.
  const bool detail = m_desc.detail;
  ClearDescription(m_desc);
  m_desc.detail = detail;
  m_sharesBitmap = false;
  m_activePalette = 0;
  SetLoaded(false);
}

// Marks the records as no longer in GS memory but leaves the links to their slots, unlike Delete,
// which cuts them.
void qlTextureNative_Playstation2::Flush() {
  for (int i = 0; i < m_desc.imageCount; ++i)
    if (m_desc.images[i]->resident) m_desc.images[i]->resident = false;
}

void qlTextureNative_Playstation2::Delete() {
  for (int i = 0; i < m_desc.imageCount; ++i) {
    Record* r = m_desc.images[i];
    if (!r->resident) continue;
    if (r->slot && r->slot->image == r) r->slot->image = nullptr;
    r->RemovedFromGSMem();
  }
}

// Sets the width of the strips in which the first bitmap record is uploaded. Palettes keep theirs,
// and a width of zero or less is ignored.
void qlTextureNative_Playstation2::SetColumnWidth(int width) {
  if (m_desc.imageCount > 0 && width > 0) m_desc.images[m_desc.paletteCount]->columnWidth = width;
}

uint32_t* qlTextureNative_Playstation2::BitmapImageData() const {
  return m_desc.imageCount > m_desc.paletteCount ? m_desc.images[m_desc.paletteCount]->data : nullptr;
}

// Gives 0 for a texture that is not indexed, an index out of range or a record without a slot, so
// 0 alone does not prove an address.
int qlTextureNative_Playstation2::PaletteGSMemAddr(int i) const {
  if (!HasOption(Indexed) || i < 0 || i >= m_desc.imageCount || !m_desc.images[i]->slot) return 0;
  return m_desc.images[i]->slot->address;
}

int qlTextureNative_Playstation2::GetRenderWidth() const {
  return m_desc.imageCount > m_desc.paletteCount ? m_desc.images[m_desc.paletteCount]->renderWidth : 0;
}

qlGSMemSlot* qlTextureNative_Playstation2::GetGSMemSlot(int level) const {
  if (m_desc.imageCount == 0) return nullptr;
  // Levels count from the first bitmap record. Past the last one they fall back to it: with one
  // palette and one bitmap, level 3 still gives record 1.
  int i = m_desc.paletteCount + level;
  if (i > m_desc.imageCount - 1) i = m_desc.imageCount - 1;
  return m_desc.images[i]->slot;
}

// The format of the slot that holds the bitmap goes first, then that of the last record, and only
// a texture without records uses the description's.
int qlTextureNative_Playstation2::GetGSFormat() const {
  if (const qlGSMemSlot* s = GetGSMemSlot(0)) return s->format;
  return m_desc.imageCount ? m_desc.images[m_desc.imageCount - 1]->textureFormat : m_desc.gsFormat;
}

int qlTextureNative_Playstation2::MipMapGSMemAddr(int level) const {
  const qlGSMemSlot* s = GetGSMemSlot(level);
  // Without a slot the base is 0 and only the offset remains. Levels from 7 up use the offset of
  // level 0.
  return (s ? s->address : 0) + m_desc.mipmapOffsets[level < 7 ? level : 0];
}

qlTextureNative_Playstation2_ImageData* qlTextureNative_Playstation2::CreatePaletteImageData(int entries, int depth) {
  return NewPaletteRecord(AllocWords(entries, 1), depth, NewStats());
}

// Inserts or removes palette records in front of the bitmap. A count below 1, an unchanged count
// or a texture without records leaves things as they are, while too many palettes is fatal.
void qlTextureNative_Playstation2::SetPaletteCount(int n) {
  if (!HasOption(Indexed)) return;
  if (n > c_qlMaxPalettes)
    zorFATAL("qlTextureNative_Playstation2::SetPaletteCount() -- %d palettes for %s (at most %d)", n,
             GetName().c_str(), c_qlMaxPalettes);
  const int old = GetPaletteCount();
  if (n < 1 || n == old || m_desc.imageCount == 0) return;
  const int shift = n - old;
  if (shift > 0) {
    // Runs from the top down so that no record is overwritten before it has moved. Going from 1
    // palette to 3, the bitmap moves from 1 to 3, and 1 and 2 take the new palettes.
    for (int i = m_desc.imageCount - 1; i >= old; --i) m_desc.images[i + shift] = m_desc.images[i];
    const int entries = GetPaletteEntryCount();
    for (int i = old; i < n; ++i) {
      Record* r = CreatePaletteImageData(entries, GetDepth());
      // New palettes start as copies of the active one, so switching to them before they are set
      // does not change the picture's colours.
      if (r->data && m_desc.images[m_activePalette]->data)
        std::memcpy(r->data, m_desc.images[m_activePalette]->data, size_t(entries) * 4);
      m_desc.images[i] = r;
    }
  } else {
    // Dropped palettes go with their memory; the records above move down.
    for (int i = n; i < old; ++i) {
      Record* r = m_desc.images[i];
      if (r->slot && r->slot->image == r) r->slot->image = nullptr;
      FreeWords(r->data, 1);
      delete r;
    }
    // Going from 3 palettes to 1, the bitmap moves from 3 down to 1, and entries 2 and 3 are then
    // cleared so that no record is listed twice.
    for (int i = old; i < m_desc.imageCount; ++i) m_desc.images[i + shift] = m_desc.images[i];
    for (int i = m_desc.imageCount + shift; i < m_desc.imageCount; ++i) m_desc.images[i] = nullptr;
  }
  m_desc.paletteCount = n;
  m_desc.imageCount += shift;
  m_memorySize = GetMemorySize();
  // The active palette may have been among those removed.
  if (m_activePalette >= n) SetActivePalette(0);
}

// Makes the device take up changed palette state, on whichever of the two stages holds this
// texture. Without the device hooks it does nothing.
void qlTextureNative_Playstation2::Rebind() {
  if (!g_qlAssetDeviceHooks.getTexture || !g_qlAssetDeviceHooks.setTexture) return;
  for (int stage = 0; stage < 2; ++stage)
    if (g_qlAssetDeviceHooks.getTexture(stage) == this) {
      // The stage is emptied first, so that setting the texture again is a real change and not the
      // same pointer twice.
      g_qlAssetDeviceHooks.setTexture(stage, nullptr);
      g_qlAssetDeviceHooks.setTexture(stage, this);
    }
}

void qlTextureNative_Playstation2::SetActivePalette(int palette) {
  m_activePalette = palette;
  Rebind();
}

// Expects GetPaletteEntryCount() entries and writes them to the active palette only.
void qlTextureNative_Playstation2::SetPaletteEntryArray(const uint32_t* entries) {
  if (m_activePalette >= m_desc.paletteCount) return;
  Record* r = m_desc.images[m_activePalette];
  const int count = GetPaletteEntryCount();
  if (r->data)
    for (int i = 0; i < count; ++i) qlPS2_SetNativePaletteEntry(r->data, GetDepth(), i, entries[i]);
  // The copy in GS memory no longer matches, so the record must not count as resident when the
  // texture is bound again.
  r->resident = false;
  Rebind();
}

void qlTextureNative_Playstation2::GetPaletteEntryArray(uint32_t* entries) const {
  if (m_activePalette >= m_desc.paletteCount) return;
  const uint32_t* p = m_desc.images[m_activePalette]->data;
  const int count = GetPaletteEntryCount();
  // A palette without memory reads as zeros. If there is no active palette at all, the return
  // above leaves the caller's array untouched.
  for (int i = 0; i < count; ++i) entries[i] = p ? qlPS2_GetNativePaletteEntry(p, GetDepth(), i) : 0;
}

// ---------------------------------------------------------------- reader

bool qlxDressilTextureFormatPS2::ReadTexture() {
  // Formats that are not native go to the base reader. If that fails, an unknown format, or a
  // known one while non-native formats are disabled, is fatal; otherwise the read just fails.
  if (!qlDTFIsNativeFormat(m_format) || !qlDTFIsKnownFormat(m_format)) {
    if (qlxDressilTextureFormat::ReadTexture()) return true;
    if (!qlDTFIsKnownFormat(m_format) || g_disableDTFNonNativeTextureFormats)
      zorFATAL("qlxDressilTextureFormatPS2::ReadTexture()\nunknown format %08x for %s.", m_format,
               m_parser->FileName().c_str());
    return false;
  }
  if (!CheckImage()) return false;
  const int w = m_width, h = m_height;
  qlPS2ConverterData& d = *m_desc;
  ClearDescription(d);
  m_native = true;
  d.width = d.renderWidth = w;
  d.height = d.renderHeight = h;
  qlPS2SetPictureExponents(d);
  int bits = 32;
  int psm = qlPSMCT32;
  bool twiddled = false;
  switch (m_format) {
    case qlDTF_PS2CT24: bits = 24, psm = qlPSMCT24; break;
    case qlDTF_PS2CT16: bits = 16, psm = qlPSMCT16; break;
    // Twiddled formats share depth and GS format with the plain ones; the flag matters only when
    // the bitmap record is made.
    case qlDTF_PS2T8Twiddled: twiddled = true; [[fallthrough]];
    case qlDTF_PS2T8: bits = 8, psm = qlPSMT8; break;
    case qlDTF_PS2T4Twiddled: twiddled = true; [[fallthrough]];
    case qlDTF_PS2T4: bits = 4, psm = qlPSMT4; break;
    default: break;
  }
  m_depth = bits;
  d.gsFormat = psm;
  m_paletteEntryCount = bits == 8 ? 256 : bits == 4 ? 16 : 0;
  if (m_paletteEntryCount) {
    uint32_t* palette = AllocWords(m_paletteEntryCount, 1);
    if (!palette) return false;
    // The palette goes in before the bitmap, which gives the record order that the texture's
    // methods count on.
    d.images[d.imageCount++] = NewPaletteRecord(palette, bits, nullptr);
    d.paletteCount = 1;
    m_parser->ReadUInt32(palette, m_paletteEntryCount * 4);
  }
  // Rounded up to whole bytes, and the allocation below to whole words: 5 x 5 pixels of 4 bits
  // take 13 bytes and 4 words.
  const int bytes = int((uint64_t(w) * uint64_t(h) * uint64_t(bits) + 7) / 8);
  uint32_t* data = AllocWords((bytes + 3) / 4, 1);
  bool ok = data != nullptr;
  if (ok) {
    // Entered before the pixels are read, so that the clean-up at the end also finds this memory
    // if the file is cut short.
    d.images[d.imageCount++] = NewBitmapRecord(data, psm, w, h, bits, twiddled, nullptr);
    // The size is passed in bytes in each of these calls, whatever the width of the element.
    if (bits == 32)
      m_parser->ReadUInt32(data, bytes);
    else if (bits == 16)
      m_parser->ReadUInt16(data, bytes);
    else
      m_parser->ReadUInt8(data, bytes);
    ok = m_parser->Good();
  }
  if (ok) return true;
  // A failed read leaves no records behind: palette and bitmap are freed and the description is
  // emptied, so the texture does not pick up half a picture.
  for (int i = 0; i < d.imageCount; ++i) {
    FreeWords(d.images[i]->data, 1);
    delete d.images[i];
  }
  ClearDescription(d);
  m_native = false;
  m_paletteEntryCount = 0;
  return false;
}
