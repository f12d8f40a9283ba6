// z8tool render --text on a disc holding the built interface font: the
// golden paragraphs again, left, centred and as race text, inside a
// rectangle of the frame, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "graphics/ps2/immediate/immediate_golden.h"
#include "platform/gs/gs_png.h"
#include "tests/z8_golden.h"
#include "tests/z8_run.h"

namespace {

// SetUp lays out a disc folder with the font built from source and writes the text file, then
// Render runs the tool on both. All of it lives in a folder named after the running test.
class RenderTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder a test: CTest runs the cases of this file side by side.
    dir = std::string(Z8_BINARY_DIR) + "/render_text_test";
    // Makes the shared parent folder. The result is not looked at, since the folder is already
    // there after the first test.
    mkdir(dir.c_str(), 0777);
    dir += std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string out;
    // Clears what an earlier run left, so an old frame cannot be taken for the new one.
    z8RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "/disc/Z8_DEMO/fonts'", &out);
    ASSERT_EQ(0, z8RunTool("font-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/fonts/univ14.font' '" + dir +
                               "/disc/Z8_DEMO/fonts/univ14.qbn'",
                           &out))
        << out;
    // Two lines of one paragraph run together.
    const std::string text = std::string(c_goldenParagraph);
    // The first line ends in "grid" and the second begins with "for": a newline takes the place of
    // the space at the cut. The two spaces at either end of the file must leave no trace in the
    // picture either.
    const size_t cut = text.find(" for ");
    FILE* f = std::fopen((dir + "/text.txt").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fprintf(f, "  %s\n%s  \n", text.substr(0, cut).c_str(), text.substr(cut + 1).c_str());
    std::fclose(f);
  }
  // The options come last on the command line, so a bare "--text" really has no value after it.
  // They are passed on as given, and any path in them needs its own quotes.
  int Render(const std::string& options, const std::string& outDir, std::string* out) {
    return z8RunTool("render --disc '" + dir + "/disc' --out '" + dir + "/" + outDir + "' --frames 1 " + options,
                     out);
  }
  std::string dir;
};

TEST_F(RenderTextTest, ParagraphsInARectangleAsTheLibraryDrawsThem) {
  const struct Case {
    const char* options;
    std::string golden;  // beside this test, or a path
  } cases[] = {
      {"", "text_left"},
      {"--align centre", "text_centred"},
      {"--align justify", "text_justified"},
      {"--race", std::string(Z8_SOURCE_DIR) + "/tests/racerender/golden/race_text.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    std::string out;
    // The rectangle has the size of the golden pictures, 128 x 64, and is the same one the crop
    // below cuts out.
    ASSERT_EQ(0, Render("--size 640x224 --text '" + dir + "/text.txt' --font univ14 --text-rect 200 100 128 64 "
                            "--line-height 15 " + c.options,
                        "frames", &out))
        << out;
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gsPngRead((dir + "/frames/frame000.png").c_str(), &px, &w, &h));
    ASSERT_EQ(640, w);
    std::vector<uint32_t> crop;
    // Cuts out rows 100 to 163 and columns 200 to 327, the text rectangle, which gives 8192 pixels
    // in row order.
    for (int y = 100; y < 164; ++y)
      for (int x = 200; x < 328; ++x) crop.push_back(px[size_t(x + w * y)]);
    // A leading slash marks a path, which relies on Z8_SOURCE_DIR being absolute. Plain names go
    // to the golden helper.
    if (c.golden[0] != '/') {
      z8ExpectGolden(c.golden.c_str(), crop, 128, 64);
      continue;
    }
    std::vector<uint32_t> golden;
    int gw = 0, gh = 0;
    ASSERT_TRUE(gsPngRead(c.golden.c_str(), &golden, &gw, &gh));
    EXPECT_TRUE(golden == crop) << "the race text differs from its golden";
  }
}

// Status 2 stands for options that are wrong in themselves, such as a missing value, an unknown
// alignment, three numbers for a rectangle or a line height of 0. Status 1 stands for well-formed
// options that cannot be carried out: no such file, no such font, or a rectangle that reaches x =
// 728.
TEST_F(RenderTextTest, Refusals) {
  const struct Case {
    std::string options;
    int status;
  } cases[] = {
      {"--text", 2},
      {"--text '" + dir + "/text.txt' --align middle", 2},
      {"--text '" + dir + "/text.txt' --text-rect 0 0 128", 2},
      {"--text '" + dir + "/text.txt' --line-height 0", 2},
      {"--text '" + dir + "/no-such.txt'", 1},
      {"--text '" + dir + "/text.txt' --font nosuchfont", 1},
      {"--text '" + dir + "/text.txt' --text-rect 600 0 128 64", 1},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.status, Render(c.options, "refused", &out)) << c.options << "\n" << out;
  }
}

}  // namespace
