// z8tool dl-layout: the printed slots and fog modes, and its usage errors.
#include <gtest/gtest.h>

#include <string>

#include "z8_run.h"

namespace {

// Runs the tool as a command line and looks for pieces of its output. The column spacing is part
// of the match.
TEST(DlLayoutTool, PrintsTheSlotsAndFogOfAMode) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("dl-layout 0x5F8", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("layout A")) << out;
  EXPECT_NE(std::string::npos, out.find("slot  2 fast-cars                fog pass")) << out;
  EXPECT_NE(std::string::npos, out.find("slot  6 sorted 256               fog own-shader")) << out;
  EXPECT_NE(std::string::npos, out.find("slot  9 proxy(fast-cars)")) << out;

  ASSERT_EQ(0, z8RunTool("dl-layout 0x5F4 --mask 0xf7f --dont-fog-cars", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("layout B")) << out;
  EXPECT_NE(std::string::npos, out.find("slot  0 main(shared) per-node")) << out;
  // The match spans a line break, so it pins the fog mode to the end of the line just before slot
  // 1.
  EXPECT_NE(std::string::npos, out.find("fog pass\nslot  1")) << out;  // slot 0 fogged instead of 2
  EXPECT_NE(std::string::npos, out.find("slot  9 second-cars per-node 300 fog marked-pixels")) << out;

  ASSERT_EQ(0, z8RunTool("dl-layout 0x800", &out)) << out;
  EXPECT_EQ(std::string::npos, out.find("fog pass")) << out;

  // No mode, a mode that is not a number, an option without its value and an unknown option: each
  // must end in a non-zero status.
  for (const char* bad : {"dl-layout", "dl-layout nine", "dl-layout 0x80 --mask", "dl-layout 0x80 --what"})
    EXPECT_NE(0, z8RunTool(bad, &out)) << bad;
}

}  // namespace
