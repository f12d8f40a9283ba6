// The reverb's effect map: distances from the track sectors, interpolation
// round the lap and over the start line, the segment search, and the maps
// that switch the effect off or stop the load.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "foundation/BQ_File.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/RE_TrackSector.h"
#include "sound/race/RE_DigitalFx.h"
#include "tests/z8_fatal.h"

namespace {

// Feeds small text maps to the reverb effect and checks the level and the segment it picks at
// given distances. Strip lays a straight track on which x equals the distance round the lap,
// MapText and Read turn rows into loaded effect points, and LevelAt asks for one distance. Reading
// places each point by the track's sectors when there are any and by the written distance
// otherwise. The effect's state is static, so a test switches it on and calls InitialiseRace
// itself, and TearDown clears it all.
typedef std::array<float, 5> MapRow;  // x, y, z, distance as written, level
// Far below any count a test writes, so that a bad one such as -3 can still be passed through to
// the map's text.
const int c_rowsCount = -1000000;  // MapText: the count of the rows given

class ReverbMapTest : public testing::Test {
 public:
  // Kept because one test changes where files are looked for and the load leaves the setting
  // changed.
  void SetUp() override { m_sources = bqGetFileSources(); }
  void TearDown() override {
    reDigitalFx::UnloadFxMap();
    reDigitalFx::s_enabled = false;
    reDigitalFx::s_returnLevel = 0.0f;
    // A lap length left behind would change how the next test's points wrap over the line.
    reDigitalFx::SetLapLength(0.0f);
    bqSetFileSources(m_sources);
  }
  // A straight strip of 100 m sectors along x: the distance round is x.
  static void Strip(reTrackSectorManager* m, int sectors) {
    // The manager receives each new sector and the test deletes none. Thirty sectors make a 3000 m
    // lap; the last starts at 2900.
    for (int k = 0; k < sectors; ++k) {
      reTrackSector* s = new reTrackSector();
      const float x0 = 100.0f * float(k), x1 = x0 + 100.0f;
      const mlVector2D v[4] = {{x0, 10}, {x1, 10}, {x1, -10}, {x0, -10}};
      for (int i = 0; i < 4; ++i) {
        s->m_vertices[i] = v[i];
        s->m_heights[i] = 0.0f;
      }
      // Comes after the four corners are set, since the normals are worked out from them.
      s->CalculateNormals();
      s->m_sectorDistance = 100.0f;
      s->m_totalPriorSectorDistance = 100.0f * float(k);
      m->AddTrackSector(s);
    }
  }
  // The count normally follows the rows, but a test may give another to make a map that is short
  // or has no valid count.
  static std::string MapText(const std::vector<MapRow>& rows, int count = c_rowsCount) {
    std::string t = "NumberOfEffectPoints: " + std::to_string(count == c_rowsCount ? int(rows.size()) : count) + "\n";
    for (const MapRow& r : rows) {
      for (float v : r) t += std::to_string(v) + " ";
      t += "\n";
    }
    return t;
  }
  static void Read(const std::string& text) {
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    reDigitalFx::SerialiseInput(s);
  }
  // Moves the current segment as well as the level, so the order of calls in a test is part of
  // what it checks.
  static float LevelAt(float d) {
    reDigitalFx::UpdateAtDistance(d);
    return reDigitalFx::s_returnLevel;
  }

  bqFileSources m_sources;
};

// Points at 0, 100 and 2000 of a 3000 m lap, their written distances wrong
// on purpose: the sectors' replace them.
const std::vector<MapRow> c_threePoints = {
    {0.0f, 0.0f, 0.0f, 777.0f, 0.2f}, {100.0f, 0.0f, 0.0f, 5.0f, 0.8f}, {2000.0f, 0.0f, 0.0f, 1.0f, 0.4f}};

TEST_F(ReverbMapTest, LevelsFollowTheSectorsDistancesAndWrapOverTheLine) {
  reTrackSectorManager sectors;
  Strip(&sectors, 30);
  Read(MapText(c_threePoints));
  ASSERT_EQ(3, reDigitalFx::s_numberOfEffectPoints);
  // Point 0 was written with 777 and lies at x 0: the sectors' distance has replaced the written
  // one.
  EXPECT_FLOAT_EQ(0.0f, reDigitalFx::s_effectPointArray[0]->distance);
  EXPECT_FLOAT_EQ(100.0f, reDigitalFx::s_effectPointArray[1]->distance);
  EXPECT_FLOAT_EQ(2000.0f, reDigitalFx::s_effectPointArray[2]->distance);
  reDigitalFx::s_enabled = true;
  reDigitalFx::InitialiseRace();
  EXPECT_EQ(0, reDigitalFx::s_currentEffectPointIndex);
  EXPECT_EQ(0.0f, reDigitalFx::s_returnLevel);
  const struct {
    float d, level;
    int segment;
  } cases[] = {
      {0.0f, 0.2f, 0},    {50.0f, 0.5f, 0},  {100.0f, 0.8f, 1}, {1050.0f, 0.6f, 1},
      {2500.0f, 0.3f, 2}, {2000.0f, 0.4f, 2}, {2900.0f, 0.22f, 2},
  };
  // 1050 is half way from 100 to 2000, so the level is half way from 0.8 to 0.4. Beyond 2000 the
  // last point blends towards the first one at 3000: 2900 is nine tenths of the way, 0.4 - 0.9 *
  // 0.2 = 0.22.
  for (const auto& c : cases) {
    EXPECT_NEAR(c.level, LevelAt(c.d), 1e-5f) << c.d;
    EXPECT_EQ(c.segment, reDigitalFx::s_currentEffectPointIndex) << c.d;
  }
}

TEST_F(ReverbMapTest, SearchTakesTheNextThePreviousTheWrapAndJumps) {
  reTrackSectorManager sectors;
  Strip(&sectors, 30);
  Read(MapText(c_threePoints));
  reDigitalFx::s_enabled = true;
  reDigitalFx::InitialiseRace();
  // next, wrap, a jump back to the start, the wrap from 0, the previous.
  const std::pair<float, int> steps[] = {{150.0f, 1}, {2500.0f, 2}, {10.0f, 0}, {2999.0f, 2}, {1500.0f, 1}};
  // Each search starts from the segment the one before it found, so the steps cannot be reordered
  // without changing which case they reach.
  for (const auto& s : steps) {
    reDigitalFx::FindEffectPoint(s.first);
    EXPECT_EQ(s.second, reDigitalFx::s_currentEffectPointIndex) << s.first;
  }
  // Switched off, the search leaves the segment alone.
  reDigitalFx::s_enabled = false;
  // 2500 belongs to segment 2; the index stays at 1 from the 1500 step.
  reDigitalFx::FindEffectPoint(2500.0f);
  EXPECT_EQ(1, reDigitalFx::s_currentEffectPointIndex);
}

TEST_F(ReverbMapTest, EmptyMapsAndOtherExtensionsSwitchTheEffectOff) {
  // Switched on first, so that the false below can only come from reading the empty map.
  reDigitalFx::s_enabled = true;
  Read(MapText({}));
  EXPECT_FALSE(reDigitalFx::s_enabled);
  EXPECT_EQ(0, reDigitalFx::s_numberOfEffectPoints);
  bqSetFileSources(2);
  // The first two names have an unknown extension or none. The other two have a known one but name
  // a track that is not there.
  for (const char* name : {"Tracks/RSM/fxMap.dat", "Tracks/RSM/fxMap", "Tracks/NONE/fxMap.txt", "Tracks/NONE/fxMap.bin"})
    EXPECT_FALSE(reDigitalFx::LoadFxMap(name)) << name;
  EXPECT_EQ(0, int(bqGetFileSources()));  // the archives only, left so
}

TEST_F(ReverbMapTest, OnePointGivesItsLevelEverywhere) {
  reTrackSectorManager sectors;
  Strip(&sectors, 30);
  Read(MapText({{500.0f, 0.0f, 0.0f, 0.0f, 0.7f}}));
  reDigitalFx::s_enabled = true;
  reDigitalFx::InitialiseRace();
  // The one segment runs from the point round the lap to itself, so distances before 500 count as
  // inside it too.
  for (float d : {0.0f, 499.0f, 500.0f, 2999.0f}) EXPECT_FLOAT_EQ(0.7f, LevelAt(d)) << d;
}

TEST_F(ReverbMapTest, AnUnloadedMapLeavesNothingForTheNextSession) {
  reTrackSectorManager sectors;
  Strip(&sectors, 30);
  Read(MapText(c_threePoints));
  reDigitalFx::s_enabled = true;
  reDigitalFx::InitialiseRace();
  EXPECT_NEAR(0.5f, LevelAt(50.0f), 1e-5f);
  reDigitalFx::UnloadFxMap();
  EXPECT_EQ(0, reDigitalFx::s_numberOfEffectPoints);
  EXPECT_EQ(nullptr, reDigitalFx::s_effectPointArray);
  // The next session starts before its map is read: nothing to search.
  reDigitalFx::InitialiseRace();
  // The effect is still switched on here; without points the level has to stay at 0 rather than
  // come from the old map.
  EXPECT_EQ(0.0f, LevelAt(50.0f));
  Read(MapText({{10.0f, 0.0f, 0.0f, 0.0f, 0.3f}, {20.0f, 0.0f, 0.0f, 0.0f, 0.5f}}));
  reDigitalFx::InitialiseRace();
  // Half way between the new points, so 0.4. The first map would have given 0.2 + 0.15 * 0.6 =
  // 0.29.
  EXPECT_NEAR(0.4f, LevelAt(15.0f), 1e-5f);
}

TEST_F(ReverbMapTest, MapsOutOfOrderOrShortOfTheirCountStopTheLoad) {
  reTrackSectorManager sectors;
  Strip(&sectors, 30);
  // The written distances, 100 and 150, do ascend. The sectors put the points at 100 and 50, and
  // the order is checked on those.
  const std::string backwards = MapText({{100.0f, 0.0f, 0.0f, 100.0f, 0.2f}, {50.0f, 0.0f, 0.0f, 150.0f, 0.3f}});
  EXPECT_FATAL(Read(backwards), "effect point 1 lies at 50.0+ round the lap, not beyond point 0");
  // Two points side by side across the track share the distance 100. Equal is refused as well:
  // each point must lie beyond the one before.
  const std::string same = MapText({{100.0f, 0.0f, 0.0f, 0.0f, 0.2f}, {100.0f, 5.0f, 0.0f, 0.0f, 0.3f}});
  EXPECT_FATAL(Read(same), "effect point 1 lies at 100.0+ round");
  EXPECT_FATAL(Read(MapText({{0.0f, 0.0f, 0.0f, 0.0f, 0.1f}}, 4)), "the effect map ends at point 1 of 4");
  EXPECT_FATAL(Read(MapText({}, -3)), "point count cannot be read");
}

TEST_F(ReverbMapTest, WrittenMapsReadBackAsTheyWere) {
  // The second point has x 100 but distance 150, so a distance worked out from the position would
  // show. The values are exact in binary and survive the text form, which allows comparing with
  // EXPECT_EQ.
  const reDigitalFx::EffectPoint points[] = {{50.0f, 0.25f, mlVector3D(1.5f, -2.0f, 3.0f)},
                                             {150.0f, 0.5f, mlVector3D(100.0f, 4.0f, 0.25f)}};
  reDigitalFx::SetEffectPoints(points, 2);
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    reDigitalFx::SerialiseInput(s);
  }
  reDigitalFx::UnloadFxMap();
  Read(out.Text());  // no sectors: the written distances stand
  ASSERT_EQ(2, reDigitalFx::s_numberOfEffectPoints);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(points[i].distance, reDigitalFx::s_effectPointArray[i]->distance);
    EXPECT_EQ(points[i].level, reDigitalFx::s_effectPointArray[i]->level);
    EXPECT_EQ(points[i].position, reDigitalFx::s_effectPointArray[i]->position);
  }
}

}  // namespace
