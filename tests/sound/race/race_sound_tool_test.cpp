// The race's sound in z8tool race on the built disc, and fxmap-eval on the
// track's shipped reverb map: the stands heard louder near by, the reverb
// following the lap, the crowd's targets as the race sets them, the same
// sound every run.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "z8_disc_test.h"

namespace {

class RaceSoundTool : public z8DiscTest {
 public:
  // A paced pair of cars from the grid, heard from a place; the run's output.
  std::string Race(const std::string& listener, const std::string& wav) {
    std::string out;
    EXPECT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 300 --pace 60 "
                           "--listener " + listener + " --audio wav --audio-file '" + wav + "'",
                           &out))
        << out;
    return out;
  }
  // The left channel's mean RMS after the first of six windows (the
  // session's klaxon, heard alike everywhere, is in the first).
  static float Rms(const std::string& wav) {
    std::string out;
    EXPECT_EQ(0, z8RunTool("snd-info '" + wav + "' --windows 6", &out)) << out;
    std::istringstream in(out);
    std::string line;
    float peak = 0, rms = 0, sum = 0;
    int window, n = 0;
    char channel[16];
    while (std::getline(in, line))
      if (std::sscanf(line.c_str(), "%d %15s %f %f", &window, channel, &peak, &rms) == 4 &&
          std::string(channel) == "left" && window > 0) {
        sum += rms;
        ++n;
      }
    EXPECT_EQ(5, n) << out;
    return n ? sum / float(n) : -1.0f;
  }
  static std::string Read(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char b[65536];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) bytes.append(b, n);
    std::fclose(f);
    return bytes;
  }
};

TEST_F(RaceSoundTool, TheStandsAreLouderNearByAndTheReverbFollowsTheLap) {
  // By the main grandstand on the start straight, and out beside the back
  // straight half a kilometre from any stand.
  const std::string near = Race("400,-20,8", m_dir + "/near.wav");
  const std::string far = Race("500,480,3", m_dir + "/far.wav");
  EXPECT_NE(std::string::npos,
            near.find("sound start reverb=on points=45 crowd=5 ambient=3 placements=txt listener=fixed"))
      << near;
  // Calm at the start, on its feet at the lights.
  const size_t calm = near.find("0 crowd 0.400 0.000\n"), up = near.find("0 crowd 0.400 0.800\n");
  EXPECT_TRUE(calm != std::string::npos && up != std::string::npos && calm < up) << near;
  EXPECT_GT(Rms(m_dir + "/near.wav"), 2.5f * Rms(m_dir + "/far.wav"));
  // The pair drives from the grid past the stand and the pits: the level
  // moves within the map's range.
  std::set<int> levels;
  std::istringstream in(near);
  std::string line;
  long frame;
  float level;
  while (std::getline(in, line))
    if (std::sscanf(line.c_str(), "%ld reverb=%f", &frame, &level) == 2) {
      EXPECT_GE(level, 0.1f) << line;
      EXPECT_LE(level, 0.6f) << line;
      levels.insert(int(level * 100.0f + 0.5f));
    }
  EXPECT_GE(levels.size(), 4u) << near;
  // The same sound every run.
  Race("400,-20,8", m_dir + "/again.wav");
  EXPECT_EQ(Read(m_dir + "/near.wav"), Read(m_dir + "/again.wav"));
  EXPECT_GT(Read(m_dir + "/near.wav").size(), 44u + 4u * 48000u * 5u);  // the 6 s run's samples
}

TEST_F(RaceSoundTool, FxMapEvalReadsTheShippedMapOverTheTracksSectors) {
  std::string out;
  const std::string zip = "'" + m_disc + "/Z8_DEMO/Z8Data.zip' ";
  ASSERT_EQ(0, z8RunCommand("'" + std::string(Z8_BINARY_DIR) + "/tools/z8tool' zip-cat " + zip +
                                "Tracks/RSM/fxMap.txt > '" + m_dir + "/map.txt' && '" + std::string(Z8_BINARY_DIR) +
                                "/tools/z8tool' zip-cat " + zip + "Tracks/RSM/sectors.bin > '" + m_dir + "/sectors.bin'",
                            &out))
      << out;
  // The main straight between the stand and the pits, the open back
  // straight, the run to the line.
  ASSERT_EQ(0, z8RunTool("fxmap-eval '" + m_dir + "/map.txt' --track '" + m_dir + "/sectors.bin' 100 3300 4480", &out))
      << out;
  float near = 0, open = 0, line = 0;
  ASSERT_EQ(3, std::sscanf(out.substr(out.find('\n') + 1).c_str(), "100.000 %f point=0\n3300.000 %f point=32\n4480.000 %f",
                           &near, &open, &line))
      << out;
  EXPECT_GT(near, 0.5f);
  EXPECT_LT(open, 0.2f);
  EXPECT_GT(line, 0.5f);
  EXPECT_EQ(2, z8RunTool("fxmap-eval '" + m_dir + "/map.txt' 100", &out));  // neither sectors nor a lap
}

}  // namespace
