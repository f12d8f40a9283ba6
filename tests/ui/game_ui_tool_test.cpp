// The game's UI in the tools: a phase built from its list and run on a
// scripted pad (z8tool render --ui-phase), and the race harness's in-game UI
// and card banners over real card folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "tests/z8_golden.h"
#include "tests/z8_disc_test.h"

namespace {

class GameUiTool : public z8DiscTest {
 protected:
  void Write(const std::string& name, const std::string& text) {
    FILE* f = std::fopen((m_dir + "/" + name).c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::vector<uint32_t> Picture(const std::string& path) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE(gsPngRead(path.c_str(), &px, &w, &h)) << path;
    EXPECT_EQ(640, w);
    EXPECT_EQ(448, h);
    return px;
  }
  // Pixels of rows y0..y1 near the colour (0xRRGGBB, any alpha).
  static int Near(const std::vector<uint32_t>& px, int y0, int y1, uint32_t rgb) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 640; ++x) {
        const uint32_t p = px[size_t(y * 640 + x)];
        int d = 0;
        for (int k = 0; k < 3; ++k) d += std::abs(int((p >> (8 * k)) & 0xFF) - int((rgb >> (8 * (2 - k))) & 0xFF));
        n += d < 40;
      }
    return n;
  }
};

TEST_F(GameUiTool, InGamePhaseOnAScriptedPadDrawsThePromptsAndPrintsItsInputs) {
  // The pad is plugged at once and ready a few frames later.
  Write("pad.txt", "frame 0\nplug dualshock2\nframe 10\npress Right\nframe 30\nrelease all\nframe 32\npress Cross\n");
  std::string out;
  ASSERT_EQ(0, z8RunTool("render --disc '" + m_disc + "' --out '" + m_dir + "/frames' --frames 40 --ui-phase 2 "
                         "--screen Prompts --pad1 'script:" + m_dir + "/pad.txt'",
                         &out))
      << out;
  // The press, its repeat 13 steps on, then select answered by "@exit".
  const char* const expected =
      "ui 10 in=0x02 input=4 cmd=- screen=Prompts\n"
      "ui 23 in=0x02 input=4 cmd=- screen=Prompts\n"
      "ui 32 in=0x10 input=5 cmd=@exit screen=Prompts\n";
  EXPECT_EQ(0u, out.find(expected)) << out;
  EXPECT_NE(std::string::npos, out.find("phase finished")) << out;
  // The prompts in their colour (as the font's texture shades it) along the
  // foot (layout row 10 less 25 is 32 up from it), none elsewhere.
  const std::vector<uint32_t> px = Picture(m_dir + "/frames/frame020.png");
  EXPECT_GT(Near(px, 400, 440, 0x34A0A4), 50);
  EXPECT_EQ(0, Near(px, 0, 380, 0x34A0A4));
  EXPECT_EQ(1, z8RunTool("render --disc '" + m_disc + "' --out '" + m_dir + "/bad' --frames 1 --ui-phase 2 "
                         "--screen Nowhere",
                         &out));
  EXPECT_NE(std::string::npos, out.find("phase 2 has no screen \"Nowhere\"")) << out;
}

TEST_F(GameUiTool, RaceBannersOverRealCardsShowTheSaveAskedForAndWriteNothing) {
  const std::string cards = m_dir + "/cards";
  ASSERT_EQ(0, mkdir(cards.c_str(), 0755));
  Write("save.bin", "our own save bytes\n");
  std::string out;
  ASSERT_EQ(0, z8RunTool("card-format '" + cards + "'", &out)) << out;
  ASSERT_EQ(0, z8RunTool("card-put '" + cards + "' 'BXKTQW-80734 GPC00' game '" + m_dir + "/save.bin'", &out)) << out;
  std::string before, after;
  z8RunCommand("cd '" + cards + "' && find . -type f -print0 | sort -z | xargs -0 md5sum", &before);
  ASSERT_NE(std::string::npos, before.find("game")) << before;
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 600 --save-at 60 "
                         "--memory-card '" + cards + "'",
                         &out))
      << out.substr(0, 2000);
  z8RunCommand("cd '" + cards + "' && find . -type f -print0 | sort -z | xargs -0 md5sum", &after);
  EXPECT_EQ(before, after) << "the race writes nothing to the card";
  std::string lines;
  for (size_t at = out.find("\nui "); at != std::string::npos; at = out.find("\nui ", at + 1))
    lines += out.substr(at + 1, out.find('\n', at + 1) - at);
  // The forced auto-save banner for 30 frames; the facade never works, so no
  // "saved" banner follows.
  EXPECT_EQ(
      "ui 0 screen=Empty banners=0,0,0,0 status=0\n"
      "ui 60 screen=Empty banners=1,0,0,0 status=0\n"
      "ui 90 screen=Empty banners=0,0,0,0 status=0\n",
      lines);
}

TEST_F(GameUiTool, RaceFramesShowTheAutoSaveBannerWithMovingBands) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 100 --save-at 60 "
                         "--video png --pictures 59-60,75,89-90 --out '" + m_dir + "/frames'",
                         &out))
      << out.substr(0, 2000);
  // The bands' dots (ours are amber) in the banner's rows, 321 to 353.
  auto frame = [&](int f) {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/frame%04d.png", f);
    return Picture(m_dir + name);
  };
  const uint32_t amber = 0xFFC428;
  // The standing cars' yellow livery comes near amber in a few pixels.
  const int scene = Near(frame(59), 300, 360, amber);
  EXPECT_LT(scene, 20);
  const std::vector<uint32_t> first = frame(60), later = frame(75), last = frame(89);
  EXPECT_GT(Near(first, 321, 354, amber), scene + 20);
  EXPECT_GT(Near(last, 321, 354, amber), scene + 20);
  EXPECT_NE(first, later) << "the bands move";
  EXPECT_EQ(scene, Near(frame(90), 300, 360, amber));
  EXPECT_EQ(Near(frame(59), 0, 300, amber), Near(first, 0, 300, amber)) << "nothing amber above the banner";
}

TEST_F(GameUiTool, KitScreensRunOnAScriptedPadFromTheItemsToTheOptionsAndBack) {
  // Right on the kit's first screen turns its bar one entry on (the third
  // of six under the highlight at first), on to the menu, two
  // entries down past the one not available, on to the options, the slider
  // one step right, and back.
  Write("kit.pad",
        "frame 0\nplug dualshock2\nframe 10\npress Right\nframe 12\nrelease all\nframe 16\npress Cross\n"
        "frame 18\nrelease all\nframe 34\npress Down\nframe 36\nrelease all\nframe 40\npress Down\n"
        "frame 42\nrelease all\nframe 46\npress Cross\nframe 48\nrelease all\nframe 64\npress Right\n"
        "frame 66\nrelease all\nframe 70\npress Circle\nframe 72\nrelease all\n");
  std::string out;
  ASSERT_EQ(0, z8RunTool("render --disc '" + m_disc + "' --out '" + m_dir + "/kit' --frames 90 --ui-phase 1 "
                         "--screen KitItems --pad1 'script:" + m_dir + "/kit.pad'",
                         &out))
      << out;
  const char* const expected =
      "ui 10 in=0x02 input=4 cmd=- screen=KitItems\n"
      "bar index=3 id=103\n"
      "ui 16 in=0x10 input=5 cmd=%KitMenu screen=KitItems\n"
      "ui 34 in=0x08 input=2 cmd=- screen=KitMenu\n"
      "ui 40 in=0x08 input=2 cmd=- screen=KitMenu\n"
      "ui 46 in=0x10 input=5 cmd=%KitOptions screen=KitMenu\n"
      "ui 64 in=0x02 input=4 cmd=- screen=KitOptions\n"
      "ui 70 in=0x20 input=6 cmd=@pop screen=KitOptions\n";
  EXPECT_NE(std::string::npos, out.find(expected)) << out;
  // The slider one step on: its knob (white, selected) a tenth further right
  // than at the options' first picture.
  auto knob = [&](const std::vector<uint32_t>& px) {
    int right = -1;
    for (int y = 130; y < 170; ++y)
      for (int x = 320; x < 480; ++x) {
        const uint32_t p = px[size_t(y * 640 + x)];
        if ((p & 0xFF) > 235 && ((p >> 8) & 0xFF) > 235 && ((p >> 16) & 0xFF) > 235) right = std::max(right, x);
      }
    return right;
  };
  const int before = knob(Picture(m_dir + "/kit/frame060.png"));
  const int after = knob(Picture(m_dir + "/kit/frame068.png"));
  EXPECT_GT(before, 320);
  EXPECT_NEAR(11, after - before, 1);
}

TEST_F(GameUiTool, APlainLayoutMenuDrawsItsEntriesWithTheDisabledOneGrey) {
  // Down twice from the first entry passes the third, which is not available.
  std::string out;
  ASSERT_EQ(0, z8RunTool("render --disc '" + m_disc + "' --ui UI/KIT.bdb --screen KitMenu --frames 12 "
                         "--input 4:down,6:down --out '" + m_dir + "/menu'",
                         &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("frame 6: down -> nothing (focus Setup)")) << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((m_dir + "/menu/frame011.png").c_str(), &px, &w, &h));
  z8ExpectGolden("kit_menu", px, w, h);
}

TEST_F(GameUiTool, TheDiscsPitStopLeavesFromItsDoneRowWithTheSelectionDrawnWhite) {
  // Up from the tyres to the done row, then Cross.
  Write("pit.pad", "frame 0\nplug dualshock2\nframe 20\npress Up\nframe 22\nrelease all\nframe 30\npress Cross\n"
                   "frame 32\nrelease all\n");
  std::string out;
  ASSERT_EQ(0, z8RunTool("render --disc '" + m_disc + "' --out '" + m_dir + "/pit' --frames 40 --ui-phase 2 "
                         "--screen PitStop --pad1 'script:" + m_dir + "/pit.pad'",
                         &out))
      << out;
  const char* const expected =
      "ui 20 in=0x04 input=1 cmd=- screen=PitStop\n"
      "ui 30 in=0x10 input=5 cmd=@exit screen=PitStop\n";
  EXPECT_NE(std::string::npos, out.find(expected)) << out;
  EXPECT_NE(std::string::npos, out.find("phase finished")) << out;
  // White marks the selected row: the tyres' value first, the done row after Up.
  const std::vector<uint32_t> before = Picture(m_dir + "/pit/frame018.png");
  const std::vector<uint32_t> after = Picture(m_dir + "/pit/frame028.png");
  EXPECT_GT(Near(before, 222, 252, 0xFFFFFF), 100);
  EXPECT_EQ(0, Near(before, 155, 190, 0xFFFFFF));
  EXPECT_GT(Near(after, 155, 190, 0xFFFFFF), 100);
  EXPECT_EQ(0, Near(after, 222, 252, 0xFFFFFF));
}

}  // namespace
