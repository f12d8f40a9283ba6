// z8tool render --ui-game: the front-end executor on the disc's front end,
// a UI step a frame on a scripted pad, its status as the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/z8_disc_test.h"

namespace {

class UiGameTool : public z8DiscTest {};

TEST_F(UiGameTool, TheSampleMenuMovesItsFocusAndItsQuitEndsThePhase) {
  // Down twice, then Cross on "Quit", whose command is "@exit".
  const std::string pad = m_dir + "/pad.txt";
  FILE* f = std::fopen(pad.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("frame 0\nplug dualshock2\nframe 20\npress Down\nframe 22\nrelease all\nframe 24\npress Down\n"
             "frame 26\nrelease all\nframe 28\npress Cross\nframe 30\nrelease all\n",
             f);
  std::fclose(f);
  std::string out;
  EXPECT_EQ(1, z8RunTool("render --disc '" + m_disc + "' --out '" + m_dir + "/frames' --frames 100 --ui-game 1 "
                         "--screen SampleMenu --pad1 'script:" + pad + "'",
                         &out))
      << out;
  // A step is one field at 60 Hz: the menu, moving out at speed 2, is gone
  // half a second (29 steps) after the choice.
  EXPECT_NE(std::string::npos, out.find("uigame step=0 status=0 screen=SampleMenu focus=MenuStart\n"
                                        "uigame step=20 status=0 screen=SampleMenu focus=MenuOptions\n"
                                        "uigame step=24 status=0 screen=SampleMenu focus=MenuQuit\n"
                                        "uigame step=57 status=1 screen=SampleMenu focus=MenuQuit\n"
                                        "render: 57 frames"))
      << out;
  // Without the choice the phase keeps running: status 0.
  EXPECT_EQ(0, z8RunTool("render --disc '" + m_disc + "' --out '" + m_dir + "/frames2' --frames 3 --ui-game 1 "
                         "--screen SampleMenu",
                         &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("uigame step=0 status=0 screen=SampleMenu focus=MenuStart\n")) << out;
}

}  // namespace
