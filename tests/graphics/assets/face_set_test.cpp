// Face sets (strip decoding, statistics, the file block) and the triangle-strip
// generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_FaceSet.h"
#include "tests/z8_fatal.h"

namespace {

typedef std::array<int, 3> Tri;

// Triangles a strip set draws, in drawing order (odd ones with the first
// pair swapped), degenerate ones included.
std::vector<Tri> StripTriangles(const std::vector<uint16_t>& s) {
  std::vector<Tri> out;
  for (size_t i = 0; i < s.size(); i += 1 + s[i]) {
    for (int k = 0; k + 2 < s[i]; ++k) {
      const uint16_t* v = &s[i + 1 + k];
      out.push_back(k & 1 ? Tri{v[1], v[0], v[2]} : Tri{v[0], v[1], v[2]});
    }
  }
  return out;
}

bool Degenerate(const Tri& t) { return t[0] == t[1] || t[1] == t[2] || t[0] == t[2]; }

// Smallest index first, order kept cyclic: equal winding compares equal.
Tri Oriented(Tri t) {
  while (t[0] > t[1] || t[0] > t[2]) t = Tri{t[1], t[2], t[0]};
  return t;
}
Tri Unordered(Tri t) {
  std::sort(t.begin(), t.end());
  return t;
}

std::multiset<Tri> Drawn(const std::vector<uint16_t>& strips, bool winding) {
  std::multiset<Tri> out;
  for (const Tri& t : StripTriangles(strips))
    if (!Degenerate(t)) out.insert(winding ? Oriented(t) : Unordered(t));
  return out;
}

std::vector<uint16_t> Strip(std::vector<uint16_t> list, bool winding, bool degenerates, int* type = nullptr) {
  int t = type ? *type : 0, count = int(list.size());
  uint16_t* out = GenTriStrip_Optimise(&t, &count, list.data(), winding, degenerates, nullptr);
  std::vector<uint16_t> result(out, out + count);
  delete[] out;
  if (type) *type = t;
  return result;
}

int LongestStrip(const std::vector<uint16_t>& s) {
  int longest = 0;
  for (size_t i = 0; i < s.size(); i += 1 + s[i]) longest = std::max(longest, int(s[i]));
  return longest;
}

TEST(FaceSet, StripsDecodeIntoGroupsAndStatistics) {
  const uint16_t strip[] = {5, 0, 1, 2, 3, 4};
  qlFaceSet f(qlFaceSet::TriangleStrips, strip, 6);
  EXPECT_EQ(5, f.GetVertexCount());
  EXPECT_EQ(0, f.GetFirstVertex());
  EXPECT_EQ(4, f.GetLastVertex());
  EXPECT_EQ(1, f.GetFaceGroupCount());
  EXPECT_EQ(0, f.GetFaceGroup(0).start);
  EXPECT_EQ((std::vector<Tri>{{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}),
            StripTriangles(std::vector<uint16_t>(strip, strip + 6)));

  struct Case {
    qlFaceSet::PrimitiveType type;
    std::vector<uint16_t> indices;
    int triangles, sent, groups;
  } cases[] = {
      {qlFaceSet::TriangleStrips, {5, 0, 1, 2, 3, 4}, 3, 5, 1},
      {qlFaceSet::TriangleStrips, {4, 0, 1, 1, 2}, 0, 4, 1},  // two degenerate triangles
      {qlFaceSet::TriangleStrips, {3, 0, 1, 2, 4, 3, 4, 5, 6}, 3, 7, 2},
      {qlFaceSet::TriangleList, {0, 1, 2, 2, 1, 3}, 2, 6, 2},
      {qlFaceSet::TriangleList, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    qlFaceSet s(c.type, c.indices.data(), int(c.indices.size()));
    int t, n, g, v, ideal;
    s.GenerateStats(&t, &n, &g, &v, &ideal);
    EXPECT_EQ(c.triangles, t);
    EXPECT_EQ(c.sent, n);
    EXPECT_EQ(c.groups, g);
    EXPECT_EQ(1, v);
    EXPECT_EQ(c.triangles + 2, ideal);
  }
  qlFaceSet empty(qlFaceSet::TriangleList, nullptr, 0);
  EXPECT_EQ(0x7FFFFFFF, empty.GetFirstVertex());
  EXPECT_EQ(0, empty.GetLastVertex());
}

TEST(FaceSet, TranslatingAndRemappingLeaveLengthWordsAlone) {
  const uint16_t strip[] = {3, 0, 1, 2};
  qlFaceSet f(qlFaceSet::TriangleStrips, strip, 4);
  f.TranslateIndexArray(10);
  EXPECT_EQ((std::vector<uint16_t>{3, 10, 11, 12}),
            std::vector<uint16_t>(f.GetIndexArray(), f.GetIndexArray() + 4));
  std::vector<int32_t> map(13, 0);
  map[10] = 4;
  map[11] = 5;
  map[12] = 4;
  f.RemapIndexArray(map.data());
  EXPECT_EQ((std::vector<uint16_t>{3, 4, 5, 4}), std::vector<uint16_t>(f.GetIndexArray(), f.GetIndexArray() + 4));
  EXPECT_EQ(4, f.GetFirstVertex());
  EXPECT_EQ(5, f.GetLastVertex());
}

TEST(FaceSet, IndexCheckNamesRunawayStripsAndLargeIndices) {
  const uint16_t runaway[] = {5, 0, 1, 2};
  const uint16_t large[] = {3, 0, 1, 9};
  const uint16_t sound[] = {3, 0, 1, 2};
  EXPECT_STREQ("a strip running past the index count", qlFaceSet(qlFaceSet::TriangleStrips, runaway, 4).CheckIndices(3));
  EXPECT_STREQ("an index at or above the vertex count", qlFaceSet(qlFaceSet::TriangleStrips, large, 4).CheckIndices(9));
  EXPECT_STREQ("", qlFaceSet(qlFaceSet::TriangleStrips, sound, 4).CheckIndices(3));
  // Reading a runaway strip stays inside the array.
  qlFaceSet f(qlFaceSet::TriangleStrips, runaway, 4);
  EXPECT_EQ(3, f.GetVertexCount());
}

TEST(FaceSet, BlockRoundTripsInBothFormsAndRefusesCountsBeyondTheBytes) {
  const uint16_t strip[] = {4, 7, 8, 9, 65535};
  for (bool binary : {false, true}) {
    qlFaceSet f(qlFaceSet::TriangleStrips, strip, 5);
    std::string bytes;
    if (binary) {
      bqBinaryGrowingOutputStream out;
      {
        bqSerialiser w(out);
        f.Serialise(w);
      }
      bytes = out.Bytes();
    } else {
      bqTextStringOutputStream out;
      {
        bqSerialiser w(out);
        f.Serialise(w);
      }
      bytes = out.Text();
    }
    qlFaceSet g(qlFaceSet::TriangleList);
    {
      bqBinaryMemoryInputStream bin(bytes.data(), int(bytes.size()));
      bqTextMemoryInputStream txt(bytes.data(), int(bytes.size()));
      bqSerialiser r(binary ? static_cast<bqStream&>(bin) : static_cast<bqStream&>(txt));
      g.Serialise(r);
      EXPECT_TRUE(r.Good());
    }
    EXPECT_EQ(qlFaceSet::TriangleStrips, g.GetPrimitiveType());
    EXPECT_EQ((std::vector<uint16_t>(strip, strip + 5)),
              std::vector<uint16_t>(g.GetIndexArray(), g.GetIndexArray() + g.GetIndexCount()));
    EXPECT_EQ(7, g.GetFirstVertex());
  }
  const std::string text =
      "~MeshFaceSet\n{\n\tVersion\t1\n\tindexCount      1000000\n\tprimitiveType   1\n\t~IndexArray\n\t{\n\t\t3 0 1 2\n\t}\n}\n";
  EXPECT_FATAL(
      {
        qlFaceSet f(qlFaceSet::TriangleList);
        bqTextMemoryInputStream in(text.data(), int(text.size()));
        bqSerialiser s(in);
        f.Serialise(s);
      },
      "1000000 indices do not fit");
}

TEST(TriStrip, TwoTrianglesBecomeOneStrip) {
  int type = 0;
  EXPECT_EQ((std::vector<uint16_t>{4, 0, 1, 2, 3}), Strip({0, 1, 2, 2, 1, 3}, false, false, &type));
  EXPECT_EQ(1, type);
}

TEST(TriStrip, IsolatedAndDroppedTriangles) {
  const std::vector<uint16_t> isolated = Strip({0, 1, 2, 3, 4, 5, 6, 7, 8}, false, false);
  ASSERT_EQ(12u, isolated.size());
  for (size_t i = 0; i < isolated.size(); i += 4) EXPECT_EQ(3, isolated[i]);
  EXPECT_EQ((std::multiset<Tri>{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}), Drawn(isolated, false));
  // Triangles with a repeated index are dropped before stripping.
  int type = 0;
  EXPECT_TRUE(Strip({0, 0, 1, 2, 3, 3}, false, false, &type).empty());
  EXPECT_EQ(1, type);
  EXPECT_EQ((std::multiset<Tri>{{4, 5, 6}}), Drawn(Strip({0, 0, 1, 4, 5, 6}, false, false), false));
  // Strips as input are unpacked with their winding.
  int stripType = 1;
  EXPECT_EQ((std::multiset<Tri>{{0, 1, 2}, {1, 2, 3}}), Drawn(Strip({4, 0, 1, 2, 3}, false, false, &stripType), false));
  const uint16_t three[] = {0, 1, 2};
  int badType = 5, three_n = 3;
  EXPECT_FATAL(GenTriStrip_Optimise(&badType, &three_n, three, false, false, nullptr), "unknown primitive type");
}

// A row-major patch of quads, some missing, each split into two triangles,
// given in a shuffled order with each triangle's start rotated.
std::vector<uint16_t> RandomMesh(uint32_t seed, int w, int h, int* triangles) {
  std::mt19937 rng(seed);
  std::vector<Tri> tris;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (rng() % 5 == 0) continue;
      const int a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
      if (rng() & 1) {
        tris.push_back({a, b, c});
        tris.push_back({b, d, c});
      } else {
        tris.push_back({a, b, d});
        tris.push_back({a, d, c});
      }
    }
  std::shuffle(tris.begin(), tris.end(), rng);
  std::vector<uint16_t> list;
  for (Tri t : tris) {
    for (unsigned r = rng() % 3; r; --r) t = Tri{t[1], t[2], t[0]};
    for (int v : t) list.push_back(uint16_t(v));
  }
  *triangles = int(tris.size());
  return list;
}

TEST(TriStrip, RandomMeshesKeepTheirTrianglesAndStripLimit) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    for (int mode = 0; mode < 4; ++mode) {
      const bool winding = mode & 1, degenerates = mode & 2;
      int n = 0;
      const std::vector<uint16_t> list = RandomMesh(seed, 4 + int(seed % 9), 3 + int(seed % 5), &n);
      std::multiset<Tri> input;
      for (size_t i = 0; i < list.size(); i += 3)
        input.insert(winding ? Oriented(Tri{list[i], list[i + 1], list[i + 2]})
                             : Unordered(Tri{list[i], list[i + 1], list[i + 2]}));
      const std::vector<uint16_t> strips = Strip(list, winding, degenerates);
      EXPECT_EQ(input, Drawn(strips, winding)) << "seed " << seed << " mode " << mode;
      EXPECT_LE(LongestStrip(strips), 110) << "seed " << seed << " mode " << mode;
      // Strips come longest first.
      int previous = 1 << 30;
      for (size_t i = 0; i < strips.size(); i += 1 + strips[i]) {
        EXPECT_LE(strips[i], previous);
        previous = strips[i];
      }
      // Connected patches make strips longer than single triangles.
      EXPECT_LT(strips.size(), size_t(4 * n));
    }
  }
}

TEST(TriStrip, LongRibbonIsCutAt110Indices) {
  // A ribbon of 200 quads: 400 triangles in one band.
  std::vector<uint16_t> list;
  for (int x = 0; x < 200; ++x) {
    const int a = 2 * x, b = a + 1, c = a + 2, d = a + 3;
    for (int v : {a, b, c, c, b, d}) list.push_back(uint16_t(v));
  }
  for (bool degenerates : {false, true}) {
    const std::vector<uint16_t> strips = Strip(list, false, degenerates);
    EXPECT_EQ(110, LongestStrip(strips));
    EXPECT_EQ(400u, Drawn(strips, false).size());
  }
}

}  // namespace
