// Console text: the cell grid against the frame buffer, the sprites of a
// line and their atlas cells, the bounds of the text and the atlas, and the
// console form that prints nothing.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ZOR_MemoryManager.h"
#include "foundation/files/files_fixture.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/texture_test_util.h"
#include "graphics/ps2/QLX_ConsoleText.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/text/recording_device.h"

namespace {

class ConsoleTextTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    zorMemoryManager_Startup();
    // The notifier is a member of the fixture, so TearDown has to clear this static pointer before
    // the object goes away.
    qlTextureNative_Playstation2::ms_notify = &notify;
    qlDTFPicture p;
    p.width = p.height = 128;
    p.colours.assign(128 * 128, 0xFFFFFFFFu);
    std::string bytes, error;
    ASSERT_TRUE(qlDTFWrite(p, qlDTF_PS2CT32, false, &bytes, &error)) << error;
    // The file has to be in place before a test creates its console text, because the texture is
    // loaded from it.
    Put("Z8_DEMO/CONSOLE.dtf", bytes);
  }
  void TearDown() override {
    qlTextureNative_Playstation2::ms_notify = nullptr;
    FilesTest::TearDown();
  }
  TestTextureNotify notify;
};

TEST_F(ConsoleTextTest, CellsScaleWithTheFrameBuffer) {
  struct Case {
    int width, height;  // 0: no scheme
    // Cells are 9 by 14 on a 640 by 448 buffer and scale with each side separately, rounded down:
    // half the width gives 4, not 4.5. Without a scheme the full size is used.
    int cellW, cellH;
  } cases[] = {{640, 448, 9, 14}, {640, 224, 9, 7}, {320, 448, 4, 14}, {0, 0, 9, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    RecordingDevice device;
    SizedScheme scheme(c.width ? c.width : 8, c.height ? c.height : 8);
    if (c.width) device.SetRenderScheme(&scheme);
    qlxConsoleText_Generic text(&device);
    ASSERT_TRUE(text.IsUsable());
    int w = 0, h = 0;
    text.GetFontInfo(&w, &h);
    EXPECT_EQ(c.cellW, w);
    EXPECT_EQ(c.cellH, h);
    text.Print(2, 3, "A");
    ASSERT_EQ(2u, device.vertices.size());
    // A sprite is given by two opposite corners, first left with the lower edge, then right with
    // the upper edge. At 640 by 448, cell (2, 3) runs from (18, 56) to (27, 42).
    EXPECT_EQ(float(2 * c.cellW), device.vertices[0].x);
    EXPECT_EQ(float(3 * c.cellH + c.cellH), device.vertices[0].y);
    EXPECT_EQ(float(3 * c.cellW), device.vertices[1].x);
    EXPECT_EQ(float(3 * c.cellH), device.vertices[1].y);
  }
}

TEST_F(ConsoleTextTest, EachCharacterIsOneSpriteFromItsAtlasCell) {
  RecordingDevice device;
  SizedScheme scheme(640, 448);
  device.SetRenderScheme(&scheme);
  qlxConsoleText_Generic text(&device);
  text.SetColor(0xFF102030u);
  text.PrintAtPixel(10, 20, "A B");
  ASSERT_EQ(1u, device.primitiveTypes.size());
  EXPECT_EQ(7, device.primitiveTypes[0]);
  // The space draws no sprite but still moves the pen, so two sprites remain and B starts two
  // cells after A.
  ASSERT_EQ(4u, device.vertices.size());
  EXPECT_EQ(10.0f, device.vertices[0].x);
  EXPECT_EQ(10.0f + 2 * 9, device.vertices[2].x);
  EXPECT_EQ(0xFF102030u, device.vertices[1].colour);
  EXPECT_NE(nullptr, device.texture);
  // 'A' is cell 33: 14 cells a row, so column 5 of row 2, rows from the bottom.
  const float fw = 9.0f / 128.0f, fh = 14.0f / 128.0f;
  // The cell is the character code less 32: 65 - 32 = 33 = 2 * 14 + 5.
  EXPECT_FLOAT_EQ(5 * fw, device.vertices[0].u);
  EXPECT_FLOAT_EQ(1.0f - 2 * fh, device.vertices[0].v);
  EXPECT_FLOAT_EQ(6 * fw, device.vertices[1].u);
  EXPECT_FLOAT_EQ(1.0f - 3 * fh, device.vertices[1].v);
  // Character 32 + 14 starts the second row.
  device.vertices.clear();
  text.PrintAtPixel(0, 0, "%c", 32 + 14);
  ASSERT_EQ(2u, device.vertices.size());
  EXPECT_EQ(0.0f, device.vertices[0].u);
  EXPECT_FLOAT_EQ(1.0f - fh, device.vertices[0].v);
}

TEST_F(ConsoleTextTest, CharactersOutsideTheAtlasAndTextPastTheBufferDrawNothing) {
  RecordingDevice device;
  qlxConsoleText_Generic text(&device);
  // 128 / 14 rows of 14 cells: 126 cells, the last code 157.
  text.PrintAtPixel(0, 0, "\t\x1f%c%c", 157, 158);
  ASSERT_EQ(2u, device.vertices.size());
  // The tab and 0x1F lie below the first atlas character, so they draw nothing but still take a
  // cell each. Code 157 therefore starts at 18, and 158 lies past the last cell.
  EXPECT_EQ(18.0f, device.vertices[0].x);
  device.vertices.clear();
  const std::string longText(400, 'x');
  text.PrintAtPixel(0, 0, "%s", longText.c_str());
  // Text longer than the buffer is cut, not refused. One place goes to the terminator, and each
  // remaining character gives two vertices.
  EXPECT_EQ(2u * (qlxConsoleText::c_textCapacity - 1), device.vertices.size());
  device.vertices.clear();
  text.PrintAtPixel(0, 0, "   ");
  EXPECT_TRUE(device.vertices.empty());
  // The two earlier calls account for both primitives, so a line of spaces doesn't even begin one.
  EXPECT_EQ(2u, device.primitiveTypes.size());
}

TEST_F(ConsoleTextTest, WithoutTheConsoleTextureNothingPrints) {
  // Removed before the text object is made, so the texture load fails. Print must then do nothing
  // instead of drawing without a texture.
  std::remove((m_root + "/Z8_DEMO/CONSOLE.dtf").c_str());
  RecordingDevice device;
  qlxConsoleText_Generic text(&device);
  EXPECT_FALSE(text.IsUsable());
  text.Print(0, 0, "hello");
  EXPECT_TRUE(device.vertices.empty());
}

TEST_F(ConsoleTextTest, ConsoleFormKeepsItsColourAndPrintsNothing) {
  RecordingDevice device;
  qlxConsoleText_Playstation2 text(&device);
  EXPECT_EQ(0xFFFFFFFFu, text.GetColor());
  text.SetColor(0xFF112233u);
  // The GS wants red in the lowest byte, so red and blue change places. Full alpha 0xFF becomes
  // 0x80, which is 1.0 to the GS.
  EXPECT_EQ(0x80332211u, text.GetGSColor());
  int w = 0, h = 0;
  text.GetFontInfo(&w, &h);
  EXPECT_EQ(8, w);
  EXPECT_EQ(8, h);
  text.Print(1, 1, "hello");
  text.PrintAtPixel(1, 1, "%d", 5);
  EXPECT_TRUE(device.vertices.empty());
}

TEST_F(ConsoleTextTest, ConsoleFontCellsAndRows) {
  qlxConsoleFont_SGI font;
  EXPECT_EQ(9, font.GetGlyphWidth());
  EXPECT_EQ(14, font.GetGlyphHeight());
  // A 128 texel row holds 14 whole glyphs of 9, which use 126 texels.
  EXPECT_EQ(14, font.GetGlyphsPerTextureRow());
  EXPECT_EQ("ConsoleFont", std::string(font.GetTexture()->GetName().c_str()));
}

}  // namespace
