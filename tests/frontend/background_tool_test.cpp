// The background kit screen through the game's front-end executor: the
// menus' 3D scene drawn through its camera, and the bar turning it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gs/gs_png.h"
#include "tests/z8_disc_test.h"
#include "tests/z8_golden.h"

namespace {

class BackgroundTool : public z8DiscTest {};

TEST_F(BackgroundTool, TheWheelShowsThroughItsCamera) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("render --disc '" + m_disc + "' --ui-game 1 --screen KitBackground --frames 24 --out '" +
                             m_dir + "/bg'",
                         &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("background step=0 type=0\n")) << out;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead((m_dir + "/bg/frame023.png").c_str(), &px, &w, &h));
  z8ExpectGolden("background_wheel", px, w, h);
}

TEST_F(BackgroundTool, EachTurnOfTheBarSwapsTheSceneAfterItsFade) {
  // Once the screen has moved in: Right twice, then Left, 40 steps apart;
  // each swap lands when the fade to black has run its 0.2 s.
  FILE* f = std::fopen((m_dir + "/bg.pad").c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("frame 0\nplug dualshock2\nframe 40\npress Right\nframe 42\nrelease all\nframe 80\npress Right\n"
             "frame 82\nrelease all\nframe 120\npress Left\nframe 122\nrelease all\n",
             f);
  std::fclose(f);
  std::string out;
  ASSERT_EQ(0, z8RunTool("render --disc '" + m_disc + "' --ui-game 1 --screen KitBackground --pad1 'script:" + m_dir +
                             "/bg.pad' --frames 150 --gs-draw off --out '" + m_dir + "/turns'",
                         &out))
      << out;
  std::string swaps;
  for (size_t at = out.find("background "); at != std::string::npos; at = out.find("background ", at + 1))
    swaps += out.substr(at, out.find('\n', at) + 1 - at);
  EXPECT_EQ("background step=0 type=0\nbackground step=52 type=1\nbackground step=92 type=2\n"
            "background step=132 type=1\n",
            swaps)
      << out;
}

}  // namespace
