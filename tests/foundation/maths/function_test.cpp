// Function curves read from their big-endian key-point files, and the plane
// through three points.
#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/ML_Function.h"
#include "platform/hostfs/pf_hostfs.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

class FunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8curve_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_root = pattern;
    pfSetDataRoot(m_root.c_str());
    bqDirectory::ResetForTesting();
    g_zorUseFinalMedia = false;
    bqSetFileSources(2);
  }
  void TearDown() override { nftw(m_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

  // A curve file: two ignored words, the count, then (value, index) pairs.
  void PutCurve(const char* name, int count, const std::vector<std::pair<int, int>>& keys) {
    std::string bytes;
    auto put16 = [&bytes](int v) {
      bytes.push_back(char((v >> 8) & 0xFF));
      bytes.push_back(char(v & 0xFF));
    };
    put16(0x1234);
    put16(0x5678);
    put16(count);
    for (const auto& k : keys) {
      put16(k.first);
      put16(k.second);
    }
    FILE* f = std::fopen((m_root + "/" + name).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  std::string m_root;
};

TEST_F(FunctionTest, SingleKeyFillsTheTable) {
  PutCurve("one.acv", 1, {{255, 128}});
  mlFunction f("one.acv", 0.0f, 1.0f, -1.0f, 3.0f);
  for (int i = 0; i < mlFunction::c_tableSize; ++i) ASSERT_EQ(f.GetTableEntry(i), 3.0f) << i;
  EXPECT_EQ(f.Evaluate(0.37f), 3.0f);
}

TEST_F(FunctionTest, RampReachesTheValueOneEntryEarly) {
  // Stored out of order: the reader sorts by index.
  PutCurve("ramp.acv", 2, {{255, 10}, {0, 0}});
  mlFunction f("ramp.acv", 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(f.GetTableEntry(0), 0.0f);
  EXPECT_EQ(f.GetTableEntry(9), 1.0f);  // already 1 one entry before the key
  for (int i = 1; i <= 9; ++i) EXPECT_NEAR(f.GetTableEntry(i), i / 9.0f, 1e-6f) << i;
  for (int i = 10; i < mlFunction::c_tableSize; ++i) ASSERT_EQ(f.GetTableEntry(i), 1.0f) << i;

  EXPECT_EQ(f.Evaluate(1.0f), f.GetTableEntry(255));  // x1 is the last entry exactly
  const float u = 255.0f * 0.02f;                     // between entries 5 and 6
  EXPECT_FLOAT_EQ(f.Evaluate(0.02f), f.GetTableEntry(5) + (f.GetTableEntry(6) - f.GetTableEntry(5)) * (u - 5.0f));
  // Outside [x0, x1] the table ends are held, never read past.
  EXPECT_EQ(f.Evaluate(-5.0f), f.GetTableEntry(0));
  EXPECT_EQ(f.Evaluate(40.0f), f.GetTableEntry(255));
}

TEST_F(FunctionTest, AdjacentKeysMakeNoRamp) {
  PutCurve("step.acv", 3, {{0, 5}, {255, 6}, {51, 200}});
  mlFunction f("step.acv", 10.0f, 20.0f, 0.0f, 5.0f);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(f.GetTableEntry(i), 0.0f) << i;
  EXPECT_EQ(f.GetTableEntry(6), 5.0f);
  EXPECT_FLOAT_EQ(f.GetTableEntry(199), 1.0f);  // 51/255 of 5, reached one early
  EXPECT_FLOAT_EQ(f.GetTableEntry(256), 1.0f);
}

TEST_F(FunctionTest, MissingFileGivesAFlatCurve) {
  mlFunction f("absent.acv", 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(f.Evaluate(0.5f), 0.0f);
}

TEST_F(FunctionTest, ImpossibleCountsAndIndicesAreRefused) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        PutCurve("neg.acv", -3, {});
        mlFunction f("neg.acv", 0.0f, 1.0f, 0.0f, 1.0f);
      },
      testing::ExitedWithCode(1), "claims -3 key points");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        PutCurve("short.acv", 30000, {{1, 1}});
        mlFunction f("short.acv", 0.0f, 1.0f, 0.0f, 1.0f);
      },
      testing::ExitedWithCode(1), "claims 30000 key points");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        PutCurve("index.acv", 1, {{1, 300}});
        mlFunction f("index.acv", 0.0f, 1.0f, 0.0f, 1.0f);
      },
      testing::ExitedWithCode(1), "index 300, outside 0..255");
}

TEST(MathsPlane, PlaneThroughThreePoints) {
  const mlVector4D p = mlPlaneIntersectingPoints(mlVector3D(0, 0, 5), mlVector3D(1, 0, 5), mlVector3D(0, 1, 5));
  // e1 = b - c, e2 = a - c: the normal's side follows the points' order.
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  EXPECT_NEAR(p.z, -1.0f, 1e-6f);  // (b - c) x (a - c) points down here
  EXPECT_NEAR(p.w, -5.0f, 1e-5f);
  const mlVector3D a(1, 2, 3), b(4, -1, 0), c(-2, 0, 1);
  const mlVector4D q = mlPlaneIntersectingPoints(a, b, c);
  const mlVector3D n(q.x, q.y, q.z);
  for (const mlVector3D& pt : {a, b, c}) EXPECT_NEAR(pt * n, q.w, 1e-5f);
  EXPECT_EQ(BigToLittleEndian(0x1234), 0x3412);
  const int16_t r1[2] = {7, 0}, r2[2] = {3, 9};
  EXPECT_EQ(testPair(r1, r2), 4);
}

}  // namespace
