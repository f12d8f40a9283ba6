// z8tool track-load on the built disc: Ravensmere's circuit as the race
// loads it, its level distances, texture regions, levels and occlusion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/z8_run.h"

namespace {

// The number after key on the first line holding it, -1 without.
long After(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

TEST(TrackLoadTool, RsmLoadsWithItsSixDistancesWithinTheTextureRegions) {
  std::string out;
  const std::string disc = z8DataDisc(std::string(Z8_BINARY_DIR) + "/tools_track_load", &out);
  ASSERT_FALSE(disc.empty()) << out;
  ASSERT_EQ(0, z8RunTool("track-load RSM --disc '" + disc + "'", &out)) << out;
  // The far clip and the five level distances of RSM's record, split
  // screen the same (no multi-view scale).
  const char* lines[6] = {"LOD DISTANCE  0:  2500.000,  2500.000", "LOD DISTANCE  1:   700.000,   700.000",
                          "LOD DISTANCE  2:   350.000,   350.000", "LOD DISTANCE  3:   180.000,   180.000",
                          "LOD DISTANCE  4:    90.000,    90.000", "LOD DISTANCE  5:    40.000,    40.000"};
  for (const char* l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
  const long permanent = After(out, "permanent "), paged = After(out, "paged ");
  EXPECT_GT(permanent, 100000) << out;
  EXPECT_LE(permanent, 458752) << out;
  EXPECT_GE(paged, 0) << out;
  EXPECT_LE(paged, 237568) << out;
  EXPECT_GT(After(out, "level 0: scenery "), 10) << out;
  EXPECT_GT(After(out, "level 3: scenery 1 road "), 10) << "painted lines at level 3\n" << out;
  EXPECT_EQ(After(out, "sectors "), 451) << out;
  const long occluded = After(out, "occluded nodes ");
  EXPECT_GT(occluded, 0) << out;

  // The same scene from a file gives the same track.
  char pattern[] = "/tmp/z8_track_load_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  ASSERT_EQ(0, z8RunTool("track-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm' '" + dir + "'", &out))
      << out;
  std::string again;
  ASSERT_EQ(0, z8RunTool("track-load RSM --disc '" + disc + "' --circuit '" + dir + "/TracksP/RSM/CIRCUIT.QBIN'",
                         &again))
      << again;
  EXPECT_EQ(After(again, "occluded nodes "), occluded) << again;
  EXPECT_EQ(After(again, "permanent "), permanent) << again;
  // A scene that is not one, and a track without sectors, are refused.
  EXPECT_NE(0, z8RunTool("track-load RSM --disc '" + disc + "' --circuit '" + dir + "/TracksP/RSM/RSM_KERB.dtf'", &out));
  EXPECT_NE(0, z8RunTool("track-load NOWHERE --disc '" + disc + "'", &out));
  EXPECT_NE(out.find("no sectors for NOWHERE"), std::string::npos) << out;
  z8RunCommand("rm -rf '" + dir + "'", &out);
}

// The race pictures on RSM: the circuit at the track's level distances,
// and each frame the camera's sector and what it hides.
TEST(TrackLoadTool, RaceFramesTellTheOcclusionWhereTheCameraIs) {
  std::string out;
  const std::string disc = z8DataDisc(std::string(Z8_BINARY_DIR) + "/tools_track_load", &out);
  ASSERT_FALSE(disc.empty()) << out;
  char pattern[] = "/tmp/z8_track_race_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  ASSERT_EQ(0, z8RunTool("race --data-root '" + disc + "' --track RSM --cars 2 --laps 1 --frames 6 --seed 3 " +
                             "--camera chase --video png --out '" + dir + "'",
                         &out))
      << out.substr(0, 2000);
  EXPECT_NE(out.find("LOD DISTANCE  4:    90.000,    90.000"), std::string::npos) << out.substr(0, 2000);
  int lines = 0, hiding = 0;
  for (size_t at = out.find("\ntrack "); at != std::string::npos; at = out.find("\ntrack ", at + 1)) {
    long frame = -1;
    int sector = -1, visible = -1, occluded = -1;
    ASSERT_EQ(4, std::sscanf(out.c_str() + at + 1, "track %ld sector=%d visible=%d occluded=%d", &frame, &sector,
                             &visible, &occluded))
        << out.substr(at, 80);
    EXPECT_EQ(frame, lines);
    EXPECT_GE(sector, 0);
    EXPECT_LT(sector, 451);
    // The camera's own sector is always seen, the rest unless a stand or
    // the pits stands between.
    EXPECT_GE(visible, 1);
    EXPECT_LE(visible, 451);
    EXPECT_GE(occluded, 0);
    hiding += visible < 451;
    ++lines;
  }
  EXPECT_EQ(lines, 6) << out.substr(0, 2000);
  EXPECT_GT(hiding, 0) << "from the back of the grid the pit building hides the track beyond it";
  z8RunCommand("rm -rf '" + dir + "'", &out);
}

}  // namespace
