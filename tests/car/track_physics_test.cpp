/*
 * Pins the numbers that a set of surface records yields for a surface mask, and how those records
 * travel to and from text. The fixture fills the records by hand, so the expected values can be
 * worked out from its table and no data file is needed. Bump has a test of its own, because it
 * depends on position as well as on the mask. The remaining tests cover the platform path helpers
 * and the fatal error raised when the physics file cannot be streamed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "car/RE_TrackPhysicsData.h"
#include "car_fixture.h"
#include "foundation/files/files_fixture.h"
#include "game/RE_GlobalSettings.h"

namespace {

class TrackPhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // height, viscosity, bump, grip, wear
    d.surfaces[reTrackPhysicsData::None] = {0.5f, 9.0f, 0.9f, 0.9f, 0.0f};
    d.surfaces[reTrackPhysicsData::Road] = {0.0f, 0.1f, 0.0f, 1.0f, 1.0f};
    d.surfaces[reTrackPhysicsData::Ripple] = {0.01f, 0.2f, 0.01f, 0.95f, 1.0f};
    d.surfaces[reTrackPhysicsData::Dirt] = {-0.02f, 2.0f, 0.03f, 0.6f, 2.0f};
    d.surfaces[reTrackPhysicsData::Sand] = {0.05f, 8.0f, 0.02f, 0.5f, 3.0f};
    d.surfaces[reTrackPhysicsData::Grass] = {0.03f, 3.0f, 0.04f, 0.7f, 2.0f};
  }
  reTrackPhysicsData d;
};

TEST_F(TrackPhysicsTest, SurfaceMasks) {
  const mlVector3D p(3.0f, 7.0f, 0.0f);
  // Road or ripple stands alone, while loose surfaces combine: greatest height but not below 0,
  // summed viscosity, multiplied grip. For 64 + 32 that is max(0.03, 0.05) = 0.05, 3 + 8 = 11 and
  // 0.7 * 0.5 = 0.35. A heavy bit doubles the viscosity, so 512 + 16 gives 2 * 8 + 2 = 18.
  struct Case {
    uint32_t mask;
    float height, viscosity, grip;
  } cases[] = {
      {8 + 64, 0.0f, 0.1f, 1.0f},             // road wins over grass
      {4 + 32, 0.01f, 0.2f, 0.95f},           // ripple wins over sand
      {64 + 32, 0.05f, 11.0f, 0.35f},         // grass + sand
      {256, 0.03f, 6.0f, 0.7f},               // heavy grass
      {64 + 256, 0.03f, 9.0f, 0.49f},         // grass twice
      {512 + 16, 0.05f, 18.0f, 0.3f},         // heavy sand + dirt
      {16, 0.0f, 2.0f, 0.6f},                 // dirt below 0 gives 0
      {0, 0.5f, 0.0f, 0.9f},                  // no surface: none record, viscosity 0
      {128, 0.0f, 0.0f, 1.0f},                // wet alone selects nothing
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.height, d.SurfaceTypeHeightTrue(c.mask)) << c.mask;
    EXPECT_FLOAT_EQ(c.viscosity, d.SurfaceTypeViscosity(c.mask)) << c.mask;
    EXPECT_FLOAT_EQ(c.grip, d.SurfaceTypeGrip(c.mask)) << c.mask;
  }
  // Mask 1 reads the none record's viscosity of 9, unlike mask 0, which gives 0.
  EXPECT_FLOAT_EQ(9.0f, d.SurfaceTypeViscosity(1));
  EXPECT_FLOAT_EQ(0.0f, d.SurfaceTypeBump(8 + 64, p));
  EXPECT_FLOAT_EQ(0.9f, d.SurfaceTypeBump(0, p));
  EXPECT_FLOAT_EQ(0.01f, d.SurfaceTypeBump(4, p));
}

TEST_F(TrackPhysicsTest, BumpIsSmoothAndRepeatable) {
  d.surfaces[reTrackPhysicsData::Grass].bump = 0.02f;
  float lo = 1.0f, hi = -1.0f;
  for (int i = 0; i < 200; ++i) {
    // The walk takes x from -30 to about 43.6 and y from 5 to about -36.8, so negative coordinates
    // are covered too.
    const mlVector3D p(float(i) * 0.37f - 30.0f, float(i) * -0.21f + 5.0f, 0.0f);
    const float b = d.SurfaceTypeBump(64, p);
    EXPECT_EQ(b, d.SurfaceTypeBump(64, p));
    lo = b < lo ? b : lo;
    hi = b > hi ? b : hi;
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 0.02f);
  // Rules out a flat result, which could pass both bounds above.
  EXPECT_GT(hi, lo);
  // Grass + sand: the sum of the two bumps is the amplitude.
  const mlVector3D p(1.0f, 2.0f, 0.0f);
  const float b = 0.02f + 0.02f;
  // With b = 0.04, u is the fraction of 3.01, so 0.01, and w that of 3.54, so 0.54. Then t = 0.275
  // and the smooth step scales b by about 0.185, giving roughly 0.0074.
  const float u = (b + 1.0f * (2.93f + b)) - std::floor(b + 1.0f * (2.93f + b));
  const float w = (b + 2.0f * (1.71f + b)) - std::floor(b + 2.0f * (1.71f + b));
  const float t = 0.5f * (u + w);
  EXPECT_FLOAT_EQ(b * t * t * (3.0f - 2.0f * t), d.SurfaceTypeBump(64 + 32, p));
  // A negative amplitude must come out as 0, not as a dip.
  d.surfaces[reTrackPhysicsData::Dirt].bump = -0.5f;
  EXPECT_FLOAT_EQ(0.0f, d.SurfaceTypeBump(16, p));
}

TEST_F(TrackPhysicsTest, FileRoundTrips) {
  d.version = 58;
  bqTextStringOutputStream out;
  {
    // The inner block ends the serialiser before the text is taken from the stream.
    bqSerialiser s(out);
    d.Serialise(s);
  }
  const std::string text(out.Text().c_str());
  EXPECT_EQ(0u, text.find("version 58\nsurfaceTypeNoneHeight 0.5\nsurfaceTypeRoadHeight 0\n"));
  EXPECT_NE(std::string::npos, text.find("surfaceTypeGrassWear 2\n"));
  reTrackPhysicsData r;
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  r.Serialise(s);
  EXPECT_TRUE(s.Good());
  EXPECT_EQ(58, r.version);
  EXPECT_FLOAT_EQ(8.0f, r.surfaces[reTrackPhysicsData::Sand].viscosity);
  EXPECT_FLOAT_EQ(3.0f, r.surfaces[reTrackPhysicsData::Sand].wear);
}

TEST(DirectoryUtil, PlatformPaths) {
  // The track form adds a p to the last directory and leaves a bare file name alone. The texture
  // form appends a PS2 directory, with a backslash before it when the path does not already end in
  // either kind of slash.
  EXPECT_EQ("tracks/circuitp/file", std::string(reDirectoryUtil::MakePlatformSpecificTrackPath("tracks/circuit/file").c_str()));
  EXPECT_EQ("file", std::string(reDirectoryUtil::MakePlatformSpecificTrackPath("file").c_str()));
  EXPECT_EQ("textures\\PS2\\", std::string(reDirectoryUtil::MakePlatformSpecificTexturePath("textures").c_str()));
  EXPECT_EQ("textures/PS2\\", std::string(reDirectoryUtil::MakePlatformSpecificTexturePath("textures/").c_str()));
  EXPECT_EQ("t\\PS2\\", std::string(reDirectoryUtil::MakePlatformSpecificTexturePath("t\\").c_str()));
}

class TrackPhysicsFileTest : public FilesTest {};

TEST_F(TrackPhysicsFileTest, MissingFileIsFatal) {
  EXPECT_FATAL(
      {
        g_globalRaceEngineSettings.m_physicsDirectory = "Teams/Physics/";
        reTrackPhysicsData d;
        d.Load("trackPhysicsData.txt");
      },
      "Unable to stream track physics file \\(Teams/Physics/trackPhysicsData.txt\\)");
}

}  // namespace
