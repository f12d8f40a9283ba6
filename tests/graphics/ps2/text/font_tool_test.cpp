// font-build and font-dump: a font built from a description reads back the same in
// both forms with its atlas a 4-bit texture, the console texture's cells sit where console text looks for
// them, and a file that is no font is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_MemoryManager.h"
#include "foundation/files/files_fixture.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "tests/z8_run.h"

namespace {

class FontToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    // One folder a test: CTest runs the cases of this file side by side.
    dir = std::string(Z8_BINARY_DIR) + "/font_tool_test";
    mkdir(dir.c_str(), 0777);
    dir += std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir.c_str(), 0777);
  }
  std::string Description(const char* name) { return std::string(Z8_SOURCE_DIR) + "/data/src/fonts/" + name; }
  std::string dir;
};

TEST_F(FontToolTest, FontReadsBackTheSameInBothForms) {
  std::string out;
  for (const char* file : {"/univ14.qbn", "/univ14.qtx"})
    ASSERT_EQ(0, z8RunTool("font-build '" + Description("univ14.font") + "' '" + dir + file + "'", &out)) << out;
  // The atlas: white glyphs with sixteen levels of coverage, 4 bits a texel.
  const std::string atlas = ReadHostFile(dir + "/univ14.dtf");
  bqBinaryMemoryInputStream in(atlas.data(), int(atlas.size()));
  qlxDressilTextureFormat texture(&in);
  ASSERT_TRUE(texture.Read());
  ASSERT_EQ(16, texture.GetPaletteEntryCount());
  for (int i = 0; i < 16; ++i) {
    const uint32_t entry = texture.GetPaletteEntryArray()[i];
    EXPECT_EQ(0xFFFFFFu, entry & 0xFFFFFFu) << i;
    EXPECT_NEAR(17 * i, int(entry >> 24), 2) << i;  // alpha kept as the GS's 0-128
  }
  EXPECT_LE(atlas.size(), size_t(texture.GetWidth() * texture.GetHeight() / 2 + 256));
  std::string binary, text;
  ASSERT_EQ(0, z8RunTool("font-dump '" + dir + "/univ14.qbn'", &binary)) << binary;
  ASSERT_EQ(0, z8RunTool("font-dump '" + dir + "/univ14.qtx'", &text)) << text;
  EXPECT_EQ(binary, text);
  EXPECT_NE(std::string::npos, binary.find("texture fonts/univ14\n")) << binary;
  EXPECT_NE(std::string::npos, binary.find("glyphs 191 ")) << binary;
  EXPECT_NE(std::string::npos, binary.find("glyph  65 ")) << binary;
  EXPECT_NE(std::string::npos, binary.find("glyph 233 ")) << "the accented letters of the string tables";
  EXPECT_NE(std::string::npos, binary.find("symbol bullet 42\n")) << binary;
}

TEST_F(FontToolTest, ConsoleTextureHasItsCellsFromTheBottomRow) {
  std::string out;
  const std::string path = dir + "/CONSOLE.dtf";
  ASSERT_EQ(0, z8RunTool("font-build --console '" + Description("console.font") + "' '" + path + "'", &out)) << out;
  const std::string bytes = ReadHostFile(path);
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  qlxDressilTextureFormat texture(&in);
  ASSERT_TRUE(texture.Read());
  ASSERT_EQ(128, texture.GetWidth());
  ASSERT_EQ(128, texture.GetHeight());
  // The coverage of a cell: 14 a row, row 0 the picture's bottom band.
  auto coverage = [&](int code) {
    const int cell = code - 32, x0 = (cell % 14) * 9, y0 = 128 - (cell / 14 + 1) * 14;
    int sum = 0;
    for (int y = y0; y < y0 + 14; ++y)
      for (int x = x0; x < x0 + 9; ++x) sum += int(texture.GetPixel(x, y) >> 24);
    return sum;
  };
  EXPECT_EQ(0, coverage(' '));
  for (int code : {'!', 'A', 'g', '~'}) EXPECT_GT(coverage(code), 0) << char(code);
}

TEST_F(FontToolTest, RefusesWhatIsNoFont) {
  std::string out;
  FILE* f = std::fopen((dir + "/junk.qbn").c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("BREMjunk", f);
  std::fclose(f);
  EXPECT_EQ(1, z8RunTool("font-dump '" + dir + "/junk.qbn'", &out)) << out;
  EXPECT_EQ(2, z8RunTool("font-build '" + Description("univ14.font") + "' '" + dir + "/x.txt'", &out)) << out;
  EXPECT_EQ(1, z8RunTool("font-build '" + dir + "/junk.qbn' '" + dir + "/x.qbn'", &out)) << out;
}

}  // namespace
