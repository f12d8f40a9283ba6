// z8tool coronas prints a light-type file as the game reads it; the race
// harness gives every car a rear light of the disc's light type and counts
// the glows each second.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "z8_disc_test.h"

namespace {

bool WriteText(const std::string& path, const char* text) {
  std::ofstream f(path);
  f << text;
  return bool(f);
}

class CoronasTool : public z8DiscTest {};

TEST_F(CoronasTool, PrintsTheFieldsAndRefusesNothingItCanRead) {
  const std::string good = m_dir + "/Good.txt", old = m_dir + "/Old.txt";
  // Labels padded to the file's width of 18, as the game's files are.
  ASSERT_TRUE(WriteText(good,
                        "{\n\tVersion           13\n\tCoronaSetType     b\n\tColour            ( 1 0 0 1 )\n"
                        "\tReflectionColour  ( 0.5 0.25 0 1 )\n\tReflectionHeight  0.1\n\tRadius            0.3\n"
                        "\tMinRadius         2\n\tMaxRadius         9\n\tShiftForward      0.5\n"
                        "\tMaxDistance       400\n\tFullBrightness    90\n\tCaronaTexture     \"\"\n}\n"));
  ASSERT_TRUE(WriteText(old, "{\n\tVersion           12\n\tCoronaSetType     Brake\n}\n"));
  std::string out;
  ASSERT_EQ(z8RunTool("coronas '" + good + "'", &out), 0) << out;
  for (const char* line : {"version 13\n", "set-type 1 Brake\n", "colour FFFF0000\n", "reflection-colour FF7F3F00\n",
                           "max-radius 9.0000\n", "max-distance 400.0000\n", "full-brightness 90.0000\n",
                           "texture \"\" -> effects\\PS2\\whitelighthalo\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  ASSERT_EQ(z8RunTool("coronas '" + old + "'", &out), 0) << out;
  EXPECT_NE(out.find("version not 13: every field zero"), std::string::npos) << out;
  EXPECT_NE(out.find("colour 00000000\n"), std::string::npos) << out;
  EXPECT_NE(z8RunTool("coronas '" + m_dir + "/missing.txt'", &out), 0);
  EXPECT_EQ(z8RunTool("coronas", &out), 2);
}

TEST_F(CoronasTool, TheRaceGivesEveryCarTheDiscsRearLight) {
  std::string out;
  ASSERT_EQ(z8RunTool("race --data-root '" + m_disc + "' --track OVAL --cars 3 --laps 1 --frames 55", &out), 0)
      << out.substr(0, 2000);
  EXPECT_NE(out.find("coronas start sets=3 definition=BrakeLight colour=FFFF1A0A\n"), std::string::npos)
      << out.substr(0, 3000);
  // Nothing drawn without pictures.
  EXPECT_NE(out.find("weatherfx t=1 coronas=0 "), std::string::npos) << out.substr(0, 3000);
}

}  // namespace
