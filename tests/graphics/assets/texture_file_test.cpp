// Texture files: the writer and both readers over every format code and
// both byte orders, the GS colour and palette orders, and refused files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset_test_util.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_GSTextureLayout.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "platform/pf_le.h"
#include "texture_test_util.h"

namespace {

// A picture whose alphas are 0 or 0xFF and whose colours survive every
// code: 16-bit codes keep only the top five bits of each channel.
qlDTFPicture DirectPicture(int w, int h) {
  qlDTFPicture p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = (x + y) % 5 == 0 ? 0u : 0xFFu;
      // Each channel is a multiple of 8, so its low three bits are 0 and a five-bit channel loses
      // nothing: x = 33 gives 264 % 256 = 8.
      p.colours.push_back((a << 24) | (uint32_t(x * 8 % 256) << 16) | (uint32_t(y * 24 % 256) << 8) |
                          uint32_t((x * y * 8) % 256));
    }
  return p;
}

qlDTFPicture IndexedPicture(int w, int h, int entries) {
  qlDTFPicture p;
  p.width = w;
  p.height = h;
  // Every third entry, beginning with 0, is transparent. The mask keeps the colour out of the
  // alpha byte: for entry 255 the product is 0x10100FD, which would leave alpha 1 where 0 is
  // wanted.
  for (int i = 0; i < entries; ++i) p.palette.push_back((i % 3 ? 0xFF000000u : 0u) | (uint32_t(i * 0x010203) & 0xFFFFFFu));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.indices.push_back(uint8_t((x * 7 + y * 3) % entries));
  return p;
}

std::string Write(const qlDTFPicture& p, uint32_t code, bool swap) {
  std::string bytes, error;
  EXPECT_TRUE(qlDTFWrite(p, code, swap, &bytes, &error)) << error;
  return bytes;
}

struct CodeCase {
  uint32_t code;
  bool indexed;
  int depth;       // of the general reader's result
  uint32_t mask;   // colour bits that survive
  bool keepsAlpha; // a code without alpha reads 0xFF
};

// The PS2 codes are here too, since the general reader also handles them. Direct colour comes back
// at depth 32 whatever the file stores. A row without alpha expects 0xFF even where the picture
// has 0.
const CodeCase c_codes[] = {
    {qlDTF_ARGB32NoAlpha, false, 32, 0xFFFFFF, false}, {qlDTF_ARGB32, false, 32, 0xFFFFFF, true},
    {qlDTF_RGB16NoAlpha, false, 32, 0xF8F8F8, false},  {qlDTF_RGB16Alpha1, false, 32, 0xF8F8F8, true},
    {qlDTF_Index4NoAlpha, true, 4, 0xFFFFFF, false},   {qlDTF_Index8NoAlpha, true, 8, 0xFFFFFF, false},
    {qlDTF_Index4, true, 4, 0xFFFFFF, true},           {qlDTF_Index8, true, 8, 0xFFFFFF, true},
    {qlDTF_RGB24, false, 32, 0xFFFFFF, false},         {qlDTF_PS2CT32, false, 32, 0xFFFFFF, true},
    {qlDTF_PS2CT24, false, 32, 0xFFFFFF, false},       {qlDTF_PS2CT16, false, 32, 0xF8F8F8, true},
    {qlDTF_PS2T8, true, 8, 0xFFFFFF, true},            {qlDTF_PS2T8Twiddled, true, 8, 0xFFFFFF, true},
    {qlDTF_PS2T4, true, 4, 0xFFFFFF, true},            {qlDTF_PS2T4Twiddled, true, 4, 0xFFFFFF, true},
};

TEST(TextureFileTest, EveryCodeInBothByteOrdersReadsBackThePicture) {
  for (const CodeCase& c : c_codes)
    for (bool swap : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.code << (swap ? " swapped" : ""));
      const int w = 64, h = 8;
      const qlDTFPicture p = c.indexed ? IndexedPicture(w, h, c.depth == 4 ? 16 : 256) : DirectPicture(w, h);
      const std::string file = Write(p, c.code, swap);
      bqBinaryMemoryInputStream in(file.data(), int(file.size()));
      qlxDressilTextureFormat reader(&in);
      ASSERT_TRUE(reader.Read());
      EXPECT_EQ(swap, reader.IsSwapped());
      EXPECT_EQ(w, reader.GetWidth());
      EXPECT_EQ(h, reader.GetHeight());
      EXPECT_EQ(c.depth, reader.GetDepth());
      EXPECT_EQ(c.indexed ? (c.depth == 4 ? 16 : 256) : 0, reader.GetPaletteEntryCount());
      // The test pictures hold only the alphas 0 and 0xFF, so a code that keeps alpha is flagged
      // as threshold and one that drops it as opaque. The two flags are opposites here, though not
      // for files in general.
      EXPECT_EQ(!c.keepsAlpha, reader.IsOpaque());
      EXPECT_EQ(c.keepsAlpha, reader.IsAlphaThreshold());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const size_t at = size_t(x + y * w);
          uint32_t want = c.indexed ? p.palette[p.indices[at]] : p.colours[at];
          // Applies the code's losses to the source value. Pixel (0,0) of the direct picture is
          // 0x00000000, and a code without alpha must return it as 0xFF000000.
          want = (want & c.mask) | (c.keepsAlpha ? want & 0xFF000000u : 0xFF000000u);
          if (c.indexed) ASSERT_EQ(p.indices[at], reader.GetPixelIndexed(x, y)) << x << "," << y;
          ASSERT_EQ(want, reader.GetPixel(x, y)) << x << "," << y;
        }
    }
}

// A file made by hand: header words, then the texture data.
std::string HandFile(uint32_t code, uint32_t flags, int w, int h, const std::vector<uint32_t>& palette,
                     const std::vector<uint8_t>& data) {
  // Leaves room for the form tag, length and type, which are filled in last, when the size is
  // known. What follows puts the header length at 16, the code at 20, width and height at 28 and
  // 32, the texture length at 56 and the data at 60. Other tests here patch and compare files by
  // these offsets.
  std::string s(12, '\0');
  auto u32 = [&](uint32_t v) {
    char b[4];
    pfPutLe32(b, v);
    s.append(b, 4);
  };
  u32(qlIFFTag('H', 'D', 'R', ' '));
  u32(32);
  // Eight words, to agree with the length of 32 just written. The last one is 7 so that a test can
  // recognise it in GetHeaderWord7.
  for (uint32_t v : {code, flags, uint32_t(w), uint32_t(h), 1u, 0u, 0u, 7u}) u32(v);
  u32(qlIFFTag('T', 'X', 'T', 'R'));
  u32(uint32_t(palette.size() * 4 + data.size()));
  for (uint32_t v : palette) u32(v);
  s.append(reinterpret_cast<const char*>(data.data()), data.size());
  pfPutLe32(&s[0], qlIFFTag('F', 'O', 'R', 'M'));
  pfPutLe32(&s[4], uint32_t(s.size() - 8));
  pfPutLe32(&s[8], qlIFFTag('D', 'T', 'F', '0'));
  return s;
}

TEST(TextureFileTest, NibbleOrdersFlagsAndPaletteOrder) {
  const std::vector<uint32_t> pal16(16, 0xFF000000u);
  // A byte holds two pixels, and the codes differ in which comes first. From 0x12, qlDTF_Index4
  // takes the high nibble first and gives 1 then 2, while qlDTF_PS2T4 takes the low one first and
  // gives 2 then 1.
  struct {
    uint32_t code;
    int first, second;
  } nibbles[] = {{qlDTF_Index4, 1, 2}, {qlDTF_PS2T4, 2, 1}};
  for (const auto& n : nibbles) {
    const std::string f = HandFile(n.code, 0, 4, 1, pal16, {0x12, 0x34});
    bqBinaryMemoryInputStream in(f.data(), int(f.size()));
    qlxDressilTextureFormat r(&in);
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(n.first, r.GetPixelIndexed(0, 0));
    EXPECT_EQ(n.second, r.GetPixelIndexed(1, 0));
    EXPECT_FALSE(r.IsOpaque());  // flags 0: neither
    EXPECT_FALSE(r.IsAlphaThreshold());
    EXPECT_EQ(7u, r.GetHeaderWord7());
  }
  // Flags 3: alpha threshold wins; CLUT order: entry 8 from position 16 and
  // back; GS alpha 0x80, 0x40 and 0 scale to 0xFF, 0x80 and 0.
  std::vector<uint32_t> pal(256, 0);
  pal[16] = 0x80000008u;
  pal[8] = 0x40000010u;
  pal[0] = 0x00112233u;
  const std::string f = HandFile(qlDTF_PS2T8, 3, 1, 1, pal, {0});
  bqBinaryMemoryInputStream in(f.data(), int(f.size()));
  qlxDressilTextureFormat r(&in);
  ASSERT_TRUE(r.Read());
  EXPECT_TRUE(r.IsAlphaThreshold());
  EXPECT_FALSE(r.IsOpaque());
  // Red is the low byte in GS order, so 0x80000008 at position 16 becomes entry 8 with its 8 in
  // the red byte, 0xFF080000. Entry 0 keeps its place and shows the exchange alone: 0x00112233
  // becomes 0x00332211.
  EXPECT_EQ(0xFF080000u, r.GetPaletteEntryArray()[8]);
  EXPECT_EQ(0x80100000u, r.GetPaletteEntryArray()[16]);
  EXPECT_EQ(0x00332211u, r.GetPaletteEntryArray()[0]);
}

TEST(TextureFileTest, FormTagOrTypeAloneIsEnoughAndSwappedValuesComeBackReversed) {
  // "FORM" with another type still reads in natural order.
  std::string f = HandFile(qlDTF_ARGB32, 1, 1, 1, {}, {1, 2, 3, 4});
  pfPutLe32(&f[8], qlIFFTag('X', 'X', 'X', 'X'));
  {
    bqBinaryMemoryInputStream in(f.data(), int(f.size()));
    qlxDressilTextureFormat r(&in);
    ASSERT_TRUE(r.Read());
    EXPECT_FALSE(r.IsSwapped());
    EXPECT_EQ(0x04030201u, r.GetPixel(0, 0));
  }
  // The last pixel and the last palette entry of a swapped file.
  qlDTFPicture p = IndexedPicture(32, 4, 256);
  // Its four bytes all differ, so a missed or partial swap shows, and the last pixel uses it, so a
  // swap that stops one entry early fails.
  p.palette[255] = 0x11223344u;
  p.indices.back() = 255;
  const std::string s = Write(p, qlDTF_Index8, true);
  bqBinaryMemoryInputStream in(s.data(), int(s.size()));
  qlxDressilTextureFormat r(&in);
  ASSERT_TRUE(r.Read());
  EXPECT_TRUE(r.IsSwapped());
  EXPECT_EQ(0x11223344u, r.GetPixel(31, 3));
}

TEST(TextureFileTest, DamagedFilesAreRefused) {
  const std::string good = Write(IndexedPicture(32, 4, 16), qlDTF_PS2T4Twiddled, false);
  // Every truncation fails.
  for (size_t n = 0; n < good.size(); ++n) {
    // Only the length given to the stream shrinks. The file is 60 bytes of headers, 64 of palette
    // and 64 of pixels, so the cuts fall in each of these parts.
    bqBinaryMemoryInputStream in(good.data(), int(n));
    qlxDressilTextureFormat r(&in);
    ASSERT_FALSE(r.Read()) << n << " bytes";
  }
  // Each row overwrites one word in a copy of a good 32 x 4 file, at the offsets that HandFile
  // lays out. In the last row a texture length of 16 cannot even hold the palette, which takes 16
  // x 4 = 64 bytes.
  struct {
    const char* what;
    size_t at;
    uint32_t value;
  } damage[] = {
      {"form ends early", 4, 20},       {"hunk past the form", 16, 1000},
      {"width 0", 28, 0},             {"width 1025", 28, 1025},         {"height 0", 32, 0},
      {"unknown code", 20, 0x99},     {"twiddled width 48", 28, 48},    {"twiddled height 6", 32, 6},
      {"texture hunk too small", 56, 16},
  };
  // With both the form tag and the type wrong, nothing is left to tell the byte order by, so the
  // reader has to refuse.
  std::string neither = good;
  pfPutLe32(&neither[0], 0x12345678);
  pfPutLe32(&neither[8], 0x12345678);
  bqBinaryMemoryInputStream neitherIn(neither.data(), int(neither.size()));
  qlxDressilTextureFormat neitherReader(&neitherIn);
  EXPECT_FALSE(neitherReader.Read());
  for (const auto& d : damage) {
    std::string f = good;
    pfPutLe32(&f[d.at], d.value);
    bqBinaryMemoryInputStream in(f.data(), int(f.size()));
    qlxDressilTextureFormat r(&in);
    EXPECT_FALSE(r.Read()) << d.what;
  }
  // Makes the reader refuse a sound file in a general code. The switch is global and is set back
  // below; EXPECT_FALSE does not leave the function, so that line is reached.
  g_disableDTFNonNativeTextureFormats = true;
  const std::string general = Write(DirectPicture(4, 4), qlDTF_ARGB32, false);
  bqBinaryMemoryInputStream in(general.data(), int(general.size()));
  qlxDressilTextureFormat r(&in);
  EXPECT_FALSE(r.Read());
  g_disableDTFNonNativeTextureFormats = false;
}

TEST(TextureFileTest, WriterRefusesPicturesThatDoNotFitTheCode) {
  std::string out, error;
  // The refusals are, in order: a picture without indices for an indexed code, 32 palette entries
  // where four bits reach only 16, a width of 16 where the four-bit twiddled layout needs 32, and
  // a code that the writer does not accept. The output must still be empty after them.
  EXPECT_FALSE(qlDTFWrite(DirectPicture(8, 8), qlDTF_Index8, false, &out, &error));
  EXPECT_FALSE(qlDTFWrite(IndexedPicture(8, 8, 32), qlDTF_Index4, false, &out, &error));
  EXPECT_FALSE(qlDTFWrite(IndexedPicture(16, 4, 16), qlDTF_PS2T4Twiddled, false, &out, &error));
  EXPECT_FALSE(qlDTFWrite(DirectPicture(8, 8), 0x03000000, false, &out, &error));
  EXPECT_TRUE(out.empty());
}

class PS2TextureFileTest : public NativeTextureTest {};

// A picture whose sides are not powers of two gets the next larger GS
// texture (every texel reachable) and the share of it the picture fills.
TEST_F(PS2TextureFileTest, PicturesOfOtherSizesGetTheNextLargerTextureAndTheirShare) {
  // The exponents are those of the next power of two, and the share is the picture's side divided
  // by it. 48 goes into 64, exponent 6, and fills 48 / 64 = 0.75; 96 goes into 128, exponent 7. A
  // side of 1 has exponent 0.
  struct {
    int w, h, wExp, hExp;
    float shareU, shareV;
  } cases[] = {{48, 48, 6, 6, 0.75f, 0.75f}, {96, 64, 7, 6, 0.75f, 1.0f}, {64, 32, 6, 5, 1.0f, 1.0f},
               {1, 1, 0, 0, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const std::string file = Write(DirectPicture(c.w, c.h), qlDTF_PS2CT32, true);
    qlPS2ConverterData desc;
    bqBinaryMemoryInputStream in(file.data(), int(file.size()));
    {
      qlxDressilTextureFormatPS2 r(&in, &desc);
      ASSERT_TRUE(r.Read());
    }
    EXPECT_EQ(c.w, desc.width);
    EXPECT_EQ(c.wExp, desc.widthExponent);
    EXPECT_EQ(c.hExp, desc.heightExponent);
    EXPECT_FLOAT_EQ(c.shareU, desc.shareU);
    EXPECT_FLOAT_EQ(c.shareV, desc.shareV);
    // The images outlive the reader and are the caller's to free. The data go first, because their
    // address is held in the record that is deleted next.
    for (int i = 0; i < desc.imageCount; ++i) {
      notify.FreeDMAMem(desc.images[i]->data, qlPS2_DMAMemAlign_128Plus16);
      delete desc.images[i];
    }
  }
  EXPECT_EQ(0, notify.live);
}

TEST_F(PS2TextureFileTest, NativeCodesBecomeImageRecordsAsStored) {
  // A block is 256 bytes: 128 x 64 texels at eight bits are 8192 bytes, so 32 blocks. Twiddled
  // bitmaps upload in a wider format at half of each side with the same total, 64 x 32 x 4 = 8192.
  // The 24-bit format is counted at four bytes a texel, which gives 32 blocks and not 24.
  struct {
    uint32_t code;
    int w, h, depth, records, textureFormat, transferFormat, uploadW, uploadH, blocks;
  } cases[] = {
      {qlDTF_PS2CT32, 64, 32, 32, 1, qlPSMCT32, qlPSMCT32, 64, 32, 32},
      {qlDTF_PS2CT24, 64, 32, 24, 1, qlPSMCT24, qlPSMCT24, 64, 32, 32},
      {qlDTF_PS2CT16, 64, 64, 16, 1, qlPSMCT16, qlPSMCT16, 64, 64, 32},
      {qlDTF_PS2T8, 128, 64, 8, 2, qlPSMT8, qlPSMT8, 128, 64, 32},
      {qlDTF_PS2T8Twiddled, 128, 64, 8, 2, qlPSMT8, qlPSMCT32, 64, 32, 32},
      {qlDTF_PS2T4, 32, 16, 4, 2, qlPSMT4, qlPSMT4, 32, 16, 1},
      {qlDTF_PS2T4Twiddled, 64, 64, 4, 2, qlPSMT4, qlPSMCT16, 32, 32, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    const bool indexed = c.records == 2;
    const qlDTFPicture p = indexed ? IndexedPicture(c.w, c.h, c.depth == 4 ? 16 : 256) : DirectPicture(c.w, c.h);
    const std::string file = Write(p, c.code, true);
    qlPS2ConverterData desc;
    bqBinaryMemoryInputStream in(file.data(), int(file.size()));
    {
      qlxDressilTextureFormatPS2 r(&in, &desc);
      ASSERT_TRUE(r.Read());
      EXPECT_TRUE(r.IsNativeFormat());
      EXPECT_EQ(c.depth, r.GetDepth());
    }
    EXPECT_EQ(c.records, desc.imageCount);
    EXPECT_EQ(indexed ? 1 : 0, desc.paletteCount);
    EXPECT_EQ(qlPS2Log2(c.w), desc.widthExponent);
    const qlTextureNative_Playstation2_ImageData* bitmap = desc.images[desc.imageCount - 1];
    EXPECT_EQ(c.textureFormat, bitmap->textureFormat);
    EXPECT_EQ(c.transferFormat, bitmap->transferFormat);
    EXPECT_EQ(c.uploadW, bitmap->width);
    EXPECT_EQ(c.uploadH, bitmap->height);
    EXPECT_EQ(c.w, bitmap->renderWidth);
    EXPECT_EQ(c.blocks, bitmap->gsBlocks);
    // The data are the file's bytes, swapped back per value.
    const std::string natural = Write(p, c.code, false);
    // The headers take 60 bytes, then comes a palette of 16 or 256 four-byte entries. Comparing
    // against the unswapped file shows that values were turned back and that the pixels otherwise
    // keep their stored order, twiddled or not.
    const size_t dataAt = 60 + (indexed ? (c.depth == 4 ? 64 : 1024) : 0);
    EXPECT_EQ(0, std::memcmp(natural.data() + dataAt, bitmap->data, natural.size() - dataAt));
    if (indexed) {
      EXPECT_EQ(0, std::memcmp(natural.data() + 60, desc.images[0]->data, c.depth == 4 ? 64 : 1024));
      // The 64 bytes of a 16-entry palette still take a whole block, and 1024 bytes take four.
      EXPECT_EQ(c.depth == 4 ? 1 : 4, desc.images[0]->gsBlocks);
    }
    for (int i = 0; i < desc.imageCount; ++i) {
      notify.FreeDMAMem(desc.images[i]->data, qlPS2_DMAMemAlign_128Plus16);
      delete desc.images[i];
    }
  }
  EXPECT_EQ(0, notify.live);
}

TEST_F(PS2TextureFileTest, GeneralCodesGoThroughTheGeneralReaderAndUnknownCodesStop) {
  const std::string file = Write(DirectPicture(4, 4), qlDTF_ARGB32, false);
  qlPS2ConverterData desc;
  {
    bqBinaryMemoryInputStream in(file.data(), int(file.size()));
    qlxDressilTextureFormatPS2 r(&in, &desc);
    // A general code is no error for this reader: Read succeeds but makes no image records, and
    // IsNativeFormat tells the caller which case it has.
    ASSERT_TRUE(r.Read());
    EXPECT_FALSE(r.IsNativeFormat());
    EXPECT_EQ(0, desc.imageCount);
  }
  // A truncated native file frees what it took.
  const std::string native = Write(IndexedPicture(16, 4, 256), qlDTF_PS2T8Twiddled, false);
  // The missing byte is the last of the pixels, so the failure comes late, and the reader itself
  // has to give back the memory it has taken by then.
  bqBinaryMemoryInputStream cut(native.data(), int(native.size()) - 1);
  qlxDressilTextureFormatPS2 r(&cut, &desc);
  EXPECT_FALSE(r.Read());
  EXPECT_EQ(0, notify.live);

  // With general codes switched off, the same file stops the program here, where the general
  // reader just returns false. The 02000000 in the message is the file's qlDTF_ARGB32 code.
  EXPECT_FATAL(
      {
        g_disableDTFNonNativeTextureFormats = true;
        bqBinaryMemoryInputStream in(file.data(), int(file.size()));
        qlxDressilTextureFormatPS2 r2(&in, &desc);
        r2.Read();
      },
      "unknown format 02000000 for");
  std::string unknown = file;
  pfPutLe32(&unknown[20], 0x05325350);
  EXPECT_FATAL(
      {
        bqBinaryMemoryInputStream in(unknown.data(), int(unknown.size()));
        qlxDressilTextureFormatPS2 r2(&in, &desc);
        r2.Read();
      },
      "unknown format 05325350");
}

}  // namespace
