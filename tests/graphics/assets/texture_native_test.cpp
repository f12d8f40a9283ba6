// Console textures: made bitmaps, general images converted to the GS
// layout, palettes, detail decoding, loading from ".dtf" files and release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/files/files_fixture.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "texture_test_util.h"

namespace {

// A general image held in memory.
class TestImage : public qlxImageFileFormat {
 public:
  TestImage(int w, int h, int entries) : m_w(w), m_h(h), m_entries(entries) {
    for (int i = 0; i < w * h; ++i) {
      // The i / w term shifts the pattern from row to row, so texels read from the wrong row are
      // likely to show. With 0 entries the modulus becomes 256, which avoids a division by zero.
      m_indices.push_back(uint8_t((i * 5 + i / w) % (entries ? entries : 256)));
      m_colours.push_back(0x80000000u | uint32_t(i));
    }
    for (int i = 0; i < 256; ++i) m_palette[i] = 0xFF000000u | uint32_t(i * 0x10101);
  }
  bool IsValid() const override { return true; }
  int GetWidth() const override { return m_w; }
  int GetHeight() const override { return m_h; }
  const uint32_t* GetImageData() const override { return m_colours.data(); }
  const uint8_t* GetImageDataIndexed() const override { return m_indices.data(); }
  int GetPaletteEntryCount() const override { return m_entries; }
  const uint32_t* GetPaletteEntryArray() const override { return m_palette; }
  std::vector<uint8_t> m_indices;

 private:
  int m_w, m_h, m_entries;
  std::vector<uint32_t> m_colours;
  uint32_t m_palette[256];
};

class TextureNativeTest : public NativeTextureTest {
 protected:
  void TearDown() override {
    g_disableTextureUploadOptimisation = false;
    NativeTextureTest::TearDown();
  }
};

TEST_F(TextureNativeTest, ColourTextureHoldsTheGSFormOfTheColour) {
  qlTextureNative_Playstation2 t(0xFF102030u);
  ASSERT_TRUE(t.IsLoaded());
  EXPECT_EQ(1, t.ImageDataCount());
  EXPECT_EQ(8, t.GetWidth());
  const uint8_t* p = reinterpret_cast<const uint8_t*>(t.BitmapImageData());
  // In GS order red 0x10 is the low byte and blue 0x30 the third, and alpha 0xFF becomes 0x7F. The
  // 64 texels of four bytes make up the 256 bytes expected below.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(0x7F302010u, t.BitmapImageData()[i]);
  EXPECT_EQ(0x10, p[0]);
  EXPECT_EQ(0x7F, p[3]);
  EXPECT_EQ(256, t.GetMemorySize());
}

TEST_F(TextureNativeTest, CreatedBitmapsByDepth) {
  struct {
    // The sums are palette plus bitmap in blocks of 256 bytes. At 32 x 16, four bits a texel take
    // 256 bytes, so one block; eight bits take 512, so two. 24 bits take as much as 32.
    int depth, records, psm, blocks;
  } cases[] = {{4, 2, qlPSMT4, 1 + 1}, {8, 2, qlPSMT8, 4 + 2}, {16, 1, qlPSMCT16, 4}, {24, 1, qlPSMCT24, 8},
               {32, 1, qlPSMCT32, 8}};
  for (const auto& c : cases) {
    qlTextureNative_Playstation2 t(32, 16, c.depth);
    EXPECT_EQ(c.records, t.ImageDataCount()) << c.depth;
    EXPECT_EQ(c.psm, t.ImageData(t.ImageDataCount() - 1)->textureFormat) << c.depth;
    EXPECT_EQ(c.blocks * 256, t.GetMemorySize()) << c.depth;
    EXPECT_EQ(c.depth < 9, t.HasOption(qlTexture::Indexed));
    EXPECT_EQ(5, t.GetConverterData().widthExponent);
    EXPECT_EQ(4, t.GetConverterData().heightExponent);
  }
  EXPECT_EQ(0, notify.live);
}

TEST_F(TextureNativeTest, ConvertedImagesAreTwiddledWhenWholeTilesFit) {
  // A whole tile is 16 x 4 texels at eight bits and 32 x 4 at four. 8 x 8 and 16 x 16 are too
  // narrow for their depths, and a height of 6 is no multiple of 4, so these stay in plain rows.
  struct {
    int depth, w, h;
    bool twiddled;
  } cases[] = {{8, 16, 4, true}, {8, 8, 8, false}, {4, 32, 4, true}, {4, 16, 16, false}, {8, 16, 6, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << "-bit " << c.w << "x" << c.h);
    TestImage image(c.w, c.h, 1 << c.depth);
    qlTextureNative_Playstation2 t(4, 4, 32);
    // Emptied first, so that the records counted after the conversion are the ones it made.
    t.Unload();
    t.ConvertImageFile(image, c.depth);
    ASSERT_EQ(2, t.ImageDataCount());
    const qlTextureNative_Playstation2_ImageData* b = t.ImageData(1);
    EXPECT_EQ(c.depth == 4 ? qlPSMT4 : qlPSMT8, b->textureFormat);
    const int upload = c.twiddled ? (c.depth == 4 ? qlPSMCT16 : qlPSMCT32) : b->textureFormat;
    EXPECT_EQ(upload, b->transferFormat);
    EXPECT_EQ(c.twiddled ? c.w / 2 : c.w, b->width);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(b->data);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const int v = image.m_indices[size_t(x + y * c.w)];
        int got;
        if (c.depth == 8) {
          got = bytes[c.twiddled ? qlTwiddledOffset8(x, y, c.w) : x + y * c.w];
        } else if (c.twiddled) {
          bool high = false;
          const uint8_t byte = bytes[qlTwiddledOffset4(x, y, c.w, &high)];
          got = high ? byte >> 4 : byte & 0xF;
        } else {
          // GS order: the even pixel in the low nibble.
          const uint8_t byte = bytes[(x + y * c.w) / 2];
          got = x % 2 ? byte >> 4 : byte & 0xF;
        }
        ASSERT_EQ(v, got) << x << "," << y;
      }
    t.Unload();
  }
  // Direct colour: red and blue exchanged, alpha 0x80 becomes 0x41.
  TestImage image(4, 4, 0);
  qlTextureNative_Playstation2 t(4, 4, 32);
  t.Unload();
  t.ConvertImageFile(image, 32);
  // Pixel 5 of the image is 0x80000005, so its blue 5 ends up in bits 16 to 23.
  EXPECT_EQ(0x41050000u, t.BitmapImageData()[5]);
  t.Unload();
  EXPECT_EQ(0, notify.live);
}

TEST_F(TextureNativeTest, NativePaletteEntriesAndDetailPixels) {
  uint32_t palette[256] = {};
  // Entry 8 of an eight-bit palette lies at position 16, while in a four-bit palette it stays at
  // 8. Alpha 0xFF is stored as 0x80 and 0x7F as 0x3F; they read back as 0xFE and 0x7E, so a round
  // trip does not return the exact alpha.
  qlPS2_SetNativePaletteEntry(palette, 8, 8, 0xFF112233u);
  EXPECT_EQ(0x80332211u, palette[16]);
  EXPECT_EQ(0xFE112233u, qlPS2_GetNativePaletteEntry(palette, 8, 8));
  qlPS2_SetNativePaletteEntry(palette, 4, 8, 0x7F112233u);
  EXPECT_EQ(0x3F332211u, palette[8]);
  EXPECT_EQ(0x7E112233u, qlPS2_GetNativePaletteEntry(palette, 4, 8));
  // Values below the middle decode to black and those above it to white, with alpha for the
  // distance: 0x7F and 0x80 have alpha 0, while 0x00 and 0xFF have alpha 0xFF.
  struct {
    uint32_t in, out;
  } detail[] = {{0x7F, 0x00000000u}, {0x80, 0x00FFFFFFu}, {0xFF, 0xFFFFFFFFu}, {0x00, 0xFF000000u}};
  for (const auto& d : detail) EXPECT_EQ(d.out, DecodeDetailPixel(d.in)) << d.in;
}

TEST_F(TextureNativeTest, PaletteCountGrowsWithCopiesAndShrinksReleasingMemory) {
  qlTextureNative_Playstation2 t(16, 16, 8);
  t.SetName("shade");
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | uint32_t(i);
  t.SetPaletteEntryArray(colours);
  const int before = notify.live;
  // The added palettes are copies of the first and go before the bitmap, whose record moves from 1
  // to 3. Each is an allocation of its own, so live grows by two. The size is three palettes of
  // four blocks plus one block for the 16 x 16 bitmap.
  t.SetPaletteCount(3);
  ASSERT_EQ(4, t.ImageDataCount());
  EXPECT_EQ(3, t.GetPaletteCount());
  EXPECT_EQ(qlPSMT8, t.ImageData(3)->textureFormat);
  for (int p = 1; p < 3; ++p) EXPECT_EQ(0, std::memcmp(t.PaletteImageData(0), t.PaletteImageData(p), 1024));
  EXPECT_EQ(before + 2, notify.live);
  EXPECT_EQ((3 * 4 + 1) * 256, t.GetMemorySizeField());
  // Palette 2 is released by the next call, so the active index has to fall back to 0.
  t.SetActivePalette(2);
  t.SetPaletteCount(1);
  EXPECT_EQ(2, t.ImageDataCount());
  EXPECT_EQ(0, t.GetActivePalette());
  EXPECT_EQ(qlPSMT8, t.ImageData(1)->textureFormat);
  EXPECT_EQ(before, notify.live);
  EXPECT_FATAL(t.SetPaletteCount(16), "16 palettes for shade");
  qlTextureNative_Playstation2 direct(8, 8, 32);
  direct.SetPaletteCount(3);
  EXPECT_EQ(1, direct.ImageDataCount());
}

// Loading is set to immediate, so a texture has finished loading when its constructor returns and
// tests can ask IsLoaded at once. ms_notify is a static pointer to this fixture's own member, so
// TearDown must clear it before the member is destroyed.
class TextureLoadTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    zorMemoryManager_Startup();
    qlTextureNative_Playstation2::ms_notify = &notify;
    qlTexture::SetLoadingMode(qlTextureLoadingMode_Immediate);
  }
  void TearDown() override {
    qlTextureNative_Playstation2::ms_notify = nullptr;
    FilesTest::TearDown();
  }
  // Writes 32 x 8 = 256 pixels, which is where the loop limit comes from. Passing 0 entries means
  // direct colour, with no indices or palette. Each alpha is 0xFF, so the file counts as opaque.
  void PutTexture(const std::string& name, uint32_t code, int entries) {
    qlDTFPicture p;
    p.width = 32;
    p.height = 8;
    for (int i = 0; i < 256; ++i) {
      if (entries) p.indices.push_back(uint8_t(i % entries));
      p.colours.push_back(0xFF000000u | uint32_t(i));
    }
    for (int i = 0; i < entries; ++i) p.palette.push_back(0xFF000000u | uint32_t(i * 3));
    std::string bytes, error;
    ASSERT_TRUE(qlDTFWrite(p, code, false, &bytes, &error)) << error;
    Put("Z8_DEMO/" + name + ".dtf", bytes);
  }
  TestTextureNotify notify;
};

TEST_F(TextureLoadTest, NativeAndGeneralFilesLoadAndMissingOnesStayUnloaded) {
  PutTexture("t8", qlDTF_PS2T8Twiddled, 256);
  PutTexture("general4", qlDTF_Index4, 16);
  PutTexture("LightRenderSettings_sun", qlDTF_PS2CT24, 0);
  {
    qlTextureNative_Playstation2 t("t8", "t8");
    ASSERT_TRUE(t.IsLoaded());
    EXPECT_EQ(32, t.GetWidth());
    EXPECT_EQ(8, t.GetDepth());
    EXPECT_TRUE(t.HasOption(qlTexture::Indexed));
    EXPECT_TRUE(t.HasOption(qlTexture::FileOpacity));
    EXPECT_TRUE(t.HasOption(qlTexture::Opaque));
    EXPECT_EQ(qlPSMCT32, t.ImageData(1)->transferFormat);
    // Four blocks are the palette and two the bitmap: it uploads as 16 x 4 texels of qlPSMCT32,
    // which reach into two blocks of 8 x 8.
    EXPECT_EQ((4 + 2) * 256, t.GetMemorySizeField());
  }
  {
    qlTextureNative_Playstation2 t("general4", "general4");
    ASSERT_TRUE(t.IsLoaded());
    EXPECT_EQ(4, t.GetDepth());
    ASSERT_EQ(2, t.ImageDataCount());
    EXPECT_EQ(qlPSMCT16, t.ImageData(1)->transferFormat);  // 32 x 8: twiddled
    uint32_t palette[16];
    t.GetPaletteEntryArray(palette);
    // Entry 15 was written as 0xFF00002D, since 15 * 3 = 45. Its alpha returns as 0xFE because the
    // palette is held in GS form.
    EXPECT_EQ(0xFE00002Du, palette[15]);
  }
  {
    qlTextureNative_Playstation2 t("sun", "LightRenderSettings_sun");
    EXPECT_TRUE(t.IsLoaded());
    EXPECT_TRUE(t.HasOption(qlTexture::LightRenderSettings));
    EXPECT_EQ(24, t.GetDepth());
  }
  // A texture without a file stays unloaded with width 0 and is not fatal. "detail/t8" does not
  // fall back to the existing t8 either.
  qlTextureNative_Playstation2 missing("none", "none");
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_EQ(0, missing.GetWidth());
  qlTextureNative_Playstation2 detail("d", "detail/t8");
  EXPECT_FALSE(detail.IsLoaded());
  // The loaded textures were destroyed at the end of their own blocks, so their memory must be
  // back while the two unloaded ones still exist.
  EXPECT_EQ(0, notify.live);
  EXPECT_GE(notify.deleted.size(), 3u);
}

}  // namespace
