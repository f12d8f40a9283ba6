// The cover map's segments, wrap and faults, its file; the sky schedule's
// lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <string>

#include "environment/GX_SkySchedule.h"
#include "environment/GX_WeatherScheduler.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Stream.h"
#include "race/RE_TrackSector.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_FileRepDisk.h"
#include "platform/hostfs/pf_hostfs.h"
#include "z8_fatal.h"

namespace {

using Point = gxCoverChecker::EffectPoint;

// Checks the level that gxCoverChecker gives for a distance round the lap, first from points set
// in code and then from map files, and separately the set-up that gxLapScheduler blends for a key.
// The checker's state is static, so the fixture shuts it down after each CoverMap test and no map
// leaks into the next. A test installs points with SetPoints or LoadFxMap, then At updates at a
// distance and reads the static level back. The file tests also swap the data root, and have to
// reset bqDirectory after each swap. The SkySchedule tests need none of this and use no fixture.
class CoverMap : public testing::Test {
 protected:
  void TearDown() override { gxCoverChecker::Shutdown(); }
  static Point P(float distance, float level) { return Point{distance, level, mlVector3D()}; }
  static float At(float d) {
    gxCoverChecker::UpdateAtDistance(d);
    return gxCoverChecker::s_returnLevel;
  }
};

TEST_F(CoverMap, SegmentsAndTheWrapPastTheLine) {
  // Between 900 and the first point of the next lap, at 1100, the level runs from 0.6 to 0.2 over
  // 200 m. So 950 is a quarter of the way, 0.5, and 0 is halfway, 0.4.
  gxCoverChecker::SetPoints({P(100, 0.2f), P(110, 1), P(200, 1), P(900, 0.6f)}, 1000.0f);
  const struct {
    float d, level;
  } cases[] = {{105, 0.6f}, {150, 1}, {110, 1}, {550, 0.8f}, {950, 0.5f}, {0, 0.4f}, {99, 0.202f}, {105, 0.6f}};
  // The order of the distances matters: 105 comes again after 99, so the lookup must leave the
  // wrap segment and find the first one again.
  for (const auto& c : cases) EXPECT_NEAR(At(c.d), c.level, 1e-5f) << c.d;
}

TEST_F(CoverMap, OnePointOrTwoAtOnePlaceGiveThePointsLevel) {
  gxCoverChecker::SetPoints({P(300, 0.7f)}, 1000.0f);
  for (float d : {0.0f, 300.0f, 999.0f}) EXPECT_FLOAT_EQ(At(d), 0.7f) << d;
  // Two points at one place make a segment of no length, where a plain interpolation would divide
  // 0 by 0. Either point's level is accepted, but not a NaN.
  gxCoverChecker::SetPoints({P(300, 0.25f), P(300, 0.9f)}, 1000.0f);
  const float level = At(500.0f);
  EXPECT_FALSE(std::isnan(level));
  EXPECT_TRUE(level == 0.25f || level == 0.9f) << level;
}

TEST_F(CoverMap, UnloadStopsTheCheckerAndOpensTheSky) {
  // Both points are at level 1, so the whole lap is covered and a level of 0 afterwards can only
  // come from the unload.
  gxCoverChecker::SetPoints({P(0, 1), P(500, 1)}, 1000.0f);
  EXPECT_FLOAT_EQ(At(250.0f), 1.0f);
  gxCoverChecker::UnloadFxMap();
  EXPECT_FALSE(gxCoverChecker::s_enabled);
  EXPECT_EQ(gxCoverChecker::s_numberOfEffectPoints, 0);
  EXPECT_EQ(gxCoverChecker::s_returnLevel, 0.0f);
  // No read of the freed points (the sanitizer run watches this).
  EXPECT_EQ(At(250.0f), 0.0f);
  // With the checker off, setting a level by hand must not cover the sky again either.
  gxCoverChecker::SetEffectsReturnLevel(0.5f);
  EXPECT_EQ(gxCoverChecker::s_returnLevel, 0.0f);
}

TEST_F(CoverMap, ADistanceNoSegmentHoldsIsFatal) {
  gxCoverChecker::SetPoints({P(100, 0), P(200, 1)}, 1000.0f);
  // NaN compares false with every bound, so no segment can claim it, although the two points and
  // the wrap between them go round the whole lap.
  EXPECT_FATAL(gxCoverChecker::UpdateAtDistance(NAN), "Couldn't find effect point at nan around track");
}

TEST_F(CoverMap, FileRoundTripAndRefusedFiles) {
  // Both distances are 0 because a row of the file holds only a position and a level; the distance
  // is worked out on loading.
  std::vector<Point> written = {{0, 0.0f, mlVector3D(1.5f, -2, 3)}, {0, 1.0f, mlVector3D(4, 5.25f, -6)}};
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    gxCoverChecker::SerialiseFile(s, written);
  }
  const std::string text(out.Text().c_str(), out.Text().size());
  // rfind from position 0 can match only at the start, so this checks that the count is the first
  // thing in the text.
  EXPECT_EQ(text.rfind("NumberOfEffectPoints:", 0), 0u) << text;
  std::vector<Point> read;
  {
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    gxCoverChecker::SerialiseFile(s, read);
    EXPECT_TRUE(s.Good());
  }
  ASSERT_EQ(read.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read[i].position, written[i].position);
    EXPECT_EQ(read[i].level, written[i].level);
  }

  // Refused files: missing, a negative count, fewer points than counted, no
  // points. Each leaves the checker off and the track in the open.
  const std::string oldRoot = pfDataRoot();
  const std::string root = std::string(Z8_BINARY_DIR) + "/environment_weather_cover";
  mkdir(root.c_str(), 0777);
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  const struct {
    const char* name;
    const char* text;
  } files[] = {{"missing.txt", nullptr},
               {"negative.txt", "NumberOfEffectPoints: -3\n"},
               {"short.txt", "NumberOfEffectPoints: 3\n1 2 3 1\n4 5 6 0\n"},
               {"empty.txt", "NumberOfEffectPoints: 0\n"}};
  for (const auto& f : files) {
    // Removing the file first matters for missing.txt, which must not be there even if an earlier
    // run left one.
    std::remove((root + "/" + f.name).c_str());
    if (f.text) std::ofstream(root + "/" + f.name) << f.text;
    // A working map at level 1 goes in before each refused file, so the zeros below show that the
    // failed load cleared it and not that the checker was off already.
    gxCoverChecker::SetPoints({P(0, 1)}, 1000.0f);
    EXPECT_FLOAT_EQ(At(10.0f), 1.0f);
    gxCoverChecker::LoadFxMap((std::string("/") + f.name).c_str());
    EXPECT_FALSE(gxCoverChecker::s_enabled) << f.name;
    EXPECT_EQ(gxCoverChecker::s_numberOfEffectPoints, 0) << f.name;
    EXPECT_EQ(gxCoverChecker::s_returnLevel, 0.0f) << f.name;
  }
  pfSetDataRoot(oldRoot.c_str());
  bqDirectory::ResetForTesting();
}

// A square ring of four 30 m sectors round the origin, driven anticlockwise
// from the middle of its lower side's entry: 120 m a lap.
void SquareRing(reTrackSectorManager* manager) {
  // Each row runs inner entry, inner exit, outer exit, outer entry. Corners 1 and 2 of a sector
  // are corners 0 and 3 of the next, and the last sector's exit is the first one's entry, which
  // closes the ring.
  const mlVector2D corners[4][4] = {{{-10, -10}, {10, -10}, {20, -20}, {-20, -20}},
                                    {{10, -10}, {10, 10}, {20, 20}, {20, -20}},
                                    {{10, 10}, {-10, 10}, {-20, 20}, {20, 20}},
                                    {{-10, 10}, {-10, -10}, {-20, -20}, {-20, 20}}};
  for (int k = 0; k < 4; ++k) {
    reTrackSector* s = new reTrackSector();
    for (int i = 0; i < 4; ++i) {
      s->m_vertices[i] = corners[k][i];
      s->m_heights[i] = 0.0f;
    }
    s->CalculateNormals();
    // 30 m is the length of a side along the middle of the track, from -15 to 15. The prior
    // distances are then 0, 30, 60 and 90.
    s->m_sectorDistance = 30.0f;
    s->m_totalPriorSectorDistance = 30.0f * float(k);
    manager->AddTrackSector(s);
  }
  // The bytes written are thrown away; only the side effect on the manager is wanted.
  bqBinaryGrowingOutputStream out;  // writing sets the lap's length
  bqSerialiser s(out);
  manager->Serialise(s);
}

TEST_F(CoverMap, ALoadedMapIsPlacedRoundTheLapByTheSectors) {
  // The manager is never handed to the checker, which finds it by itself. It must therefore exist,
  // with its lap length set, before LoadFxMap runs.
  reTrackSectorManager sectors;
  SquareRing(&sectors);
  ASSERT_EQ(sectors.GetTrackLength(), 120.0f);
  // Each point lies in the middle of a sector, 15 m past its entry: 0 + 15, 30 + 15 and 60 + 15
  // give the distances 15, 45 and 75 expected below.
  std::vector<Point> points = {{0, 1.0f, mlVector3D(0, -15, 0)}, {0, 0.0f, mlVector3D(15, 0, 0)},
                               {0, 0.5f, mlVector3D(0, 15, 0)}};
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    gxCoverChecker::SerialiseFile(s, points);
  }
  const std::string oldRoot = pfDataRoot();
  const std::string root = std::string(Z8_BINARY_DIR) + "/environment_weather_ring";
  mkdir(root.c_str(), 0777);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(root + "/coverMap.txt") << out.Text().c_str();
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  gxCoverChecker::LoadFxMap("/coverMap.txt");
  // The root goes back before the ASSERTs, since a failing one returns at once and would leave
  // later tests on the scratch directory.
  pfSetDataRoot(oldRoot.c_str());
  bqDirectory::ResetForTesting();
  ASSERT_TRUE(gxCoverChecker::s_enabled);
  ASSERT_EQ(gxCoverChecker::s_numberOfEffectPoints, 3);
  EXPECT_NEAR(gxCoverChecker::s_effectPointArray[0]->distance, 15.0f, 1e-3f);
  EXPECT_NEAR(gxCoverChecker::s_effectPointArray[1]->distance, 45.0f, 1e-3f);
  EXPECT_NEAR(gxCoverChecker::s_effectPointArray[2]->distance, 75.0f, 1e-3f);
  // The wrap past the line takes the sectors' lap of 120 m.
  const struct {
    float d, level;
  } cases[] = {{30, 0.5f}, {60, 0.25f}, {105, 0.75f}, {0, 0.875f}, {15, 1.0f}};
  // The last segment runs from 75 to 135, which is 15 on the next lap. Distance 0 counts as 120,
  // 45 m into its 60 m, so the level is 0.5 + 0.75 * 0.5 = 0.875.
  for (const auto& c : cases) EXPECT_NEAR(At(c.d), c.level, 1e-4f) << c.d;
}

gxSkySetup SkyAt(float v) {
  // Every value is linear in v, so a blend of two such set-ups equals SkyAt of the blended v and
  // the expected results can be written as one number.
  const qlColor c(v, v / 2, v / 4, 1.0f);
  return gxSkySetup(c, c, c, v, c, c, 1000.0f * v, v, v / 10);
}

TEST(SkySchedule, LookupBlendsTheBracketingPair) {
  gxLapScheduler<gxSkySetup> schedule;
  EXPECT_EQ(schedule.SetupAt(0.3f), gxSkySetup());  // no entries: the default set-up
  schedule.Append(0.0f, SkyAt(0.0f));
  EXPECT_EQ(schedule.SetupAt(-5.0f), SkyAt(0.0f));  // one entry: always it
  EXPECT_EQ(schedule.SetupAt(5.0f), SkyAt(0.0f));
  schedule.Append(0.5f, SkyAt(2.0f));
  // A second entry at the same key makes a step: the sky nears 2 from below 0.5 and starts from 3
  // at 0.5. Hence 0.25 gives 1 and 0.75 gives 3.5.
  schedule.Append(0.5f, SkyAt(3.0f));
  schedule.Append(1.0f, SkyAt(4.0f));
  const struct {
    float key;
    gxSkySetup expected;
  } cases[] = {{-1.0f, SkyAt(0.0f)}, {0.0f, SkyAt(0.0f)}, {0.25f, SkyAt(1.0f)},
               // The two entries at 0.5 never bracket: the pair after them does.
               {0.5f, SkyAt(3.0f)}, {0.75f, SkyAt(3.5f)}, {1.0f, SkyAt(4.0f)}, {9.0f, SkyAt(4.0f)}};
  for (const auto& c : cases) {
    const gxSkySetup& got = schedule.SetupAt(c.key);
    EXPECT_FLOAT_EQ(got.m_fogVisibility, c.expected.m_fogVisibility) << c.key;
    EXPECT_FLOAT_EQ(got.m_clearSky.g, c.expected.m_clearSky.g) << c.key;
    EXPECT_FLOAT_EQ(got.m_fogNearRatio, c.expected.m_fogNearRatio) << c.key;
    EXPECT_FLOAT_EQ(got.m_colorIndex, c.expected.m_colorIndex) << c.key;
  }
  // The pair belongs to the latest lookup, and the loop ended on key 9, so 0.25 is looked up again
  // before the pair is read.
  schedule.SetupAt(0.25f);
  ASSERT_TRUE(schedule.GetBefore() && schedule.GetAfter());
  EXPECT_EQ(schedule.GetBefore()->key, 0.0f);
  EXPECT_EQ(schedule.GetAfter()->key, 0.5f);
}

TEST(SkySchedule, AMissingFileIsFatal) {
  // The constructor itself reads the file, so the failure comes before there is any schedule to
  // use.
  EXPECT_FATAL(gxLapScheduler<gxSkySetup>("/no/such/skySchedule.bdb"),
               "Unable to import schedule file /no/such/skySchedule.bdb");
}

}  // namespace
