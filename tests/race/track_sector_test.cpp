// Track sectors: sector space, lookups with hints, shade, the sector file in
// both forms and the files it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/RE_CarRaceLinks.h"
#include "race/RE_TrackSector.h"
#include "graphics/scene/QL_SceneNode.h"
#include "z8_fatal.h"

namespace {

// A straight of n sectors 10 m long along +x, 10 m wide, heights rising.
reTrackSector* Straight(int k) {
  // The caller owns the new sector until it hands it to a manager. Sector k covers x from 10k to
  // 10k + 10 and y from -5 to 5, with the corners running clockwise from the entry at y = 5.
  reTrackSector* s = new reTrackSector();
  const float x0 = 10.0f * float(k), x1 = x0 + 10.0f;
  s->m_vertices[0] = mlVector2D(x0, 5.0f);
  s->m_vertices[1] = mlVector2D(x1, 5.0f);
  s->m_vertices[2] = mlVector2D(x1, -5.0f);
  s->m_vertices[3] = mlVector2D(x0, -5.0f);
  // Each corner gets a height of its own, so a swapped corner shows up in the round trip: sector 2
  // has 2, 2.25, 2.5 and 2.75.
  for (int i = 0; i < 4; ++i) s->m_heights[i] = float(k) + 0.25f * float(i);
  // The normals come from the corners, so this has to follow the vertices.
  s->CalculateNormals();
  s->m_sectorDistance = 10.0f;
  // The prior distance plus the sector's own length gives the distance at its exit, 10(k + 1). The
  // last sector's sum is the expected track length.
  s->m_totalPriorSectorDistance = x0;
  // The map is 21 x 21 = 441 bytes. Adding k makes neighbouring sectors differ: cell 40 of sector
  // 1 holds 281 & 255 = 25.
  for (int b = 0; b < 441; ++b) s->m_shadowMap->m_map[b] = uint8_t((b * 7 + k) & 255);
  return s;
}

// The file version and the overcast flag are statics shared by all tests, and reading a file
// changes the version. The fixture therefore starts each test from version 2 without overcast and
// puts the old values back afterwards.
class TrackSectorTest : public testing::Test {
 protected:
  void SetUp() override {
    m_savedVersion = reTrackSectorManager::s_fileTrackSectorVersionNumber;
    m_savedOvercast = reTrackSectorShadowIntensityMap::s_isOvercast;
    reTrackSectorManager::s_fileTrackSectorVersionNumber = 2;
    reTrackSectorShadowIntensityMap::s_isOvercast = false;
  }
  void TearDown() override {
    reTrackSectorManager::s_fileTrackSectorVersionNumber = m_savedVersion;
    reTrackSectorShadowIntensityMap::s_isOvercast = m_savedOvercast;
  }
  // The new sectors go straight to the manager, and nothing here deletes them.
  static void Fill(reTrackSectorManager& m, int n) {
    for (int k = 0; k < n; ++k) m.AddTrackSector(Straight(k));
  }
  // Writing is not free of side effects: Serialise also sets the manager's track length, and some
  // tests call this for that alone.
  static std::string Binary(reTrackSectorManager& m) {
    bqBinaryGrowingOutputStream out;
    {
      // The inner block ends the serialiser's life before the bytes are taken from the stream.
      bqSerialiser s(out);
      m.Serialise(s);
    }
    return out.Bytes();
  }
  static std::string Text(reTrackSectorManager& m) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      m.Serialise(s);
    }
    // Built from pointer and size, this is a copy that outlives the stream.
    return std::string(out.Text().c_str(), out.Text().size());
  }
  // The same Serialise call reads or writes; the kind of stream given to the serialiser decides
  // which. Sectors read are added behind those the manager already has.
  static void ReadBinary(reTrackSectorManager& m, const std::string& bytes) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    m.Serialise(s);
  }
  static void ReadText(reTrackSectorManager& m, const std::string& text) {
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    m.Serialise(s);
  }
  int32_t m_savedVersion;
  bool m_savedOvercast;
};

TEST_F(TrackSectorTest, DefaultSectorSpace) {
  reTrackSector s;
  s.CalculateNormals();
  // Unit normals, each a quarter turn clockwise from the one before.
  const mlVector2D normals[4] = {mlVector2D(1, 0), mlVector2D(0, -1), mlVector2D(-1, 0), mlVector2D(0, 1)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(s.m_normals[i].x, normals[i].x) << i;
    EXPECT_FLOAT_EQ(s.m_normals[i].y, normals[i].y) << i;
  }
  // Opposite corners of the default square map to (0, 0) and (1, 1). Sector x grows with world x
  // here, while sector y grows as world y falls.
  const mlVector2D a = s.GetSectorPositionFromWorldSpacePosition(mlVector2D(-1, 1));
  const mlVector2D b = s.GetSectorPositionFromWorldSpacePosition(mlVector2D(1, -1));
  EXPECT_FLOAT_EQ(a.x, 0.0f);
  EXPECT_FLOAT_EQ(a.y, 0.0f);
  EXPECT_FLOAT_EQ(b.x, 1.0f);
  EXPECT_FLOAT_EQ(b.y, 1.0f);
  const mlVector2D c = s.GetWorldPositionFromSectorSpacePosition(mlVector2D(0.5f, 0.5f));
  EXPECT_FLOAT_EQ(c.x, 0.0f);
  EXPECT_FLOAT_EQ(c.y, 0.0f);
  EXPECT_TRUE(s.IsInSector(mlVector2D(1.0f, 0.3f))) << "an edge is inside";
  EXPECT_FALSE(s.IsInSector(mlVector2D(1.001f, 0.3f)));
}

TEST_F(TrackSectorTest, LookupsWithHintsAndTheChain) {
  reTrackSectorManager m;
  Fill(m, 5);
  EXPECT_EQ(m.SectorCount(), 5);
  EXPECT_FLOAT_EQ(m.GetTrackLength(), 0.0f) << "only reading or writing sets the length";
  // The five sectors span x from 0 to 50. A hint of c_end means no hint, so x = 25 is searched for
  // and found in sector 2. The last case has a fitting x and the right hint, but y = 7 is past the
  // wall at 5, so the answer is c_end.
  struct Case {
    float x, y;
    int hint, expected;
  } cases[] = {
      {25.0f, 0.0f, reTrackSectorManager::c_end, 2},
      {20.0f, 0.0f, 1, 1},  // the shared edge answers the hint's sector
      {20.0f, 0.0f, 2, 2},
      {5.0f, 0.0f, 4, 0},   // past the last: the first, from the hint
      {45.0f, 0.0f, 0, 4},  // back from the first: the last
      {35.0f, 0.0f, 0, 3},  // far from the hint: the full search
      {35.0f, 7.0f, 3, reTrackSectorManager::c_end},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m.GetTrackSectorForWorldPosition(mlVector3D(c.x, c.y, 0.0f), c.hint), c.expected)
        << c.x << "," << c.y << " hint " << c.hint;
  // The chain does not close on itself: the last sector has no next and the first no previous,
  // although the lookup above steps from 4 to 0 and back by its hint.
  EXPECT_EQ(m.GetNextTrackSector(m.GetSector(4)), nullptr);
  EXPECT_EQ(m.GetPreviousTrackSector(m.GetFirstSector()), nullptr);
  EXPECT_EQ(m.GetNextTrackSector(m.GetSector(1)), m.GetSector(2));
  // A sector that was never added has no neighbours, and asking for one gives null.
  reTrackSector stranger;
  EXPECT_EQ(m.GetNextTrackSector(&stranger), nullptr);
  // The point lies outside every sector, so centres decide: the one at x = 35 is 3 m off along the
  // track, the one at x = 25 is 7 m off.
  EXPECT_EQ(m.GetClosest(mlVector3D(32.0f, 40.0f, 0.0f)), m.GetSector(3)) << "nearest centre";
  // The search has a limit: 200 km out, the answer is null and not the last sector.
  EXPECT_EQ(m.GetClosest(mlVector3D(2e5f, 0.0f, 0.0f)), nullptr);
  // Sector 3 has 30 m before it, and the point is a quarter of the way through its 10 m: 30 + 2.5
  // = 32.5.
  EXPECT_FLOAT_EQ(m.GetDistanceAroundTrack(mlVector3D(32.5f, 1.0f, 0.0f)), 32.5f);
  // Off the track the distance is 0, the same value as at the start of sector 0, so a caller
  // cannot tell the two apart by it.
  EXPECT_EQ(m.GetDistanceAroundTrack(mlVector3D(32.5f, 40.0f, 0.0f)), 0.0f);
}

TEST_F(TrackSectorTest, ShadeByMapPositionOvercastAndVersion) {
  reTrackSector s;
  // Cells are indexed row * 21 + column. Sector x picks the row and sector y the column.
  s.m_shadowMap->m_map[19 * 21 + 19] = 0;
  s.m_shadowMap->m_map[0] = 255;
  s.m_shadowMap->m_map[10 * 21 + 5] = 51;
  EXPECT_EQ(s.GetShadowIntensity(mlVector2D(1.0f, 1.0f)), 0.0f) << "row and column 19";
  EXPECT_EQ(s.GetShadowIntensity(mlVector2D(0.0f, 0.0f)), 1.0f);
  // Position (0.51, 0.26) reads row 10, column 5, and 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(s.GetShadowIntensity(mlVector2D(0.51f, 0.26f)), 0.2f);
  // Overcast lifts the darkest cell from 0 to 0.8 and leaves full light at 1.
  reTrackSectorShadowIntensityMap::SetOverCast(true);
  EXPECT_FLOAT_EQ(s.GetShadowIntensity(mlVector2D(1.0f, 1.0f)), 0.8f);
  EXPECT_FLOAT_EQ(s.GetShadowIntensity(mlVector2D(0.0f, 0.0f)), 1.0f);
  // With version 1 in force the map is not consulted: the cell holding 0 reads 1, overcast or not.
  reTrackSectorManager::s_fileTrackSectorVersionNumber = 1;
  EXPECT_EQ(s.GetShadowIntensity(mlVector2D(1.0f, 1.0f)), 1.0f);
  reTrackSectorShadowIntensityMap::SetOverCast(false);
  EXPECT_EQ(s.GetShadowIntensity(mlVector2D(1.0f, 1.0f)), 1.0f);
}

TEST_F(TrackSectorTest, ShadeOfPositionsOffTheGridIsAnEdgeCell) {
  reTrackSector s;
  s.m_shadowMap->m_map[0] = 255;
  s.m_shadowMap->m_map[20 * 21 + 0] = 102;
  s.m_shadowMap->m_map[20 * 21 + 20] = 51;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Past the end in x and before the start in y gives row 20, column 0: 102 / 255 = 0.4.
  // Converting a float this large to int is undefined in C++, so the range has to be limited
  // before the conversion.
  EXPECT_FLOAT_EQ(s.GetShadowIntensity(mlVector2D(1e30f, -1e30f)), 0.4f);
  EXPECT_FLOAT_EQ(s.GetShadowIntensity(mlVector2D(3e9f, 3e9f)), 0.2f);
  // A sector without area puts every point at no number: the first cell.
  reTrackSector flat;
  // Four equal corners leave no extent to divide by, which is where the NaN below comes from.
  for (mlVector2D& v : flat.m_vertices) v = mlVector2D(4.0f, 4.0f);
  flat.m_shadowMap->m_map[0] = 51;
  const mlVector2D at = flat.GetSectorPositionFromWorldSpacePosition(mlVector2D(4.0f, 4.0f));
  EXPECT_TRUE(std::isnan(at.x));
  EXPECT_FLOAT_EQ(flat.GetShadowIntensity(at), 0.2f);
  // NaN fails every ordered comparison, so it needs an outcome of its own: the first cell, here
  // 255.
  EXPECT_FLOAT_EQ(s.GetShadowIntensity(mlVector2D(nan, nan)), 1.0f);
}

TEST_F(TrackSectorTest, BothFormsWriteAndReadBackIdentically) {
  reTrackSectorManager m;
  Fill(m, 3);
  const std::string bin = Binary(m);
  // The 12 bytes are the tag, the version and the count. A sector takes 48 for corners with
  // heights, 32 for normals, 8 for the two distances and 441 for the cells, which leaves 8, the
  // size of two map dimensions.
  EXPECT_EQ(bin.size(), 12u + 537u * 3u);
  EXPECT_EQ(bin.substr(0, 4), "BREM");
  EXPECT_FLOAT_EQ(m.GetTrackLength(), 30.0f);
  const std::string text = Text(m);
  // Searching backwards from position 0 can only match at the start, so this tests a prefix.
  EXPECT_EQ(text.rfind("Track Sectors", 0), 0u) << text.substr(0, 40);
  EXPECT_NE(text.find("Total Prior Sector Distance"), std::string::npos);
  for (bool binary : {true, false}) {
    reTrackSectorManager back;
    // This sector would give a length of 70 + 10 = 80, so the 30 expected below shows that the
    // last sector counts and not the longest distance.
    back.AddTrackSector(Straight(7));  // sectors already there stay in front
    if (binary)
      ReadBinary(back, bin);
    else
      ReadText(back, text);
    ASSERT_EQ(back.SectorCount(), 4);
    // Indices follow the place in this manager: the sector that was number 2 in the source is 3
    // here.
    EXPECT_EQ(back.GetSector(3)->m_index, 3);
    EXPECT_FLOAT_EQ(back.GetTrackLength(), 30.0f) << "from the last sector";
    reTrackSectorManager again;
    for (int k = 1; k < 4; ++k) {
      reTrackSector* s = back.GetSector(k);
      reTrackSector* o = m.GetSector(k - 1);
      for (int i = 0; i < 4; ++i) {
        // The comparison is exact, not within a tolerance, so the text form too must keep these
        // floats unchanged.
        EXPECT_EQ(s->m_vertices[i].x, o->m_vertices[i].x);
        EXPECT_EQ(s->m_normals[i].y, o->m_normals[i].y);
        EXPECT_EQ(s->m_heights[i], o->m_heights[i]);
      }
      EXPECT_EQ(0, std::memcmp(s->m_shadowMap->m_map, o->m_shadowMap->m_map, 441)) << binary;
    }
    if (binary) {
      // This manager has no sector in front, so writing it again must give the same file byte for
      // byte.
      ReadBinary(again, bin);
      EXPECT_EQ(Binary(again), bin);
    }
  }
}

TEST_F(TrackSectorTest, VersionOneMapIsPassedOverAndReadsFullyLit) {
  // A hand-made version-1 file: 11 x 11 floats in the map.
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    int version = 1, count = 1;
    // From here on the order of the calls is the file layout and must match what the reader
    // expects. The four-byte tag is not written by hand.
    s.Serialise(version);
    s.Serialise(count);
    reTrackSector* t = Straight(0);
    for (int i = 0; i < 4; ++i) SerialiseTrackSectorVertex(s, t->m_vertices[i], t->m_heights[i]);
    for (int i = 0; i < 4; ++i) SerialisePoint2D(s, t->m_normals[i]);
    s.Serialise(t->m_sectorDistance);
    s.Serialise(t->m_totalPriorSectorDistance);
    int n = 11;
    s.Serialise(n);
    s.Serialise(n);
    for (int k = 0; k < 121; ++k) {
      // Entry 12 is row 1, column 1 of the 11-wide map.
      float v = k == 12 ? 0.5f : 0.0f;
      s.Serialise(v);
    }
    // This sector never went to a manager, so the test deletes it.
    delete t;
  }
  reTrackSectorManager m;
  ReadBinary(m, out.Bytes());
  ASSERT_EQ(m.SectorCount(), 1);
  // Reading leaves the file's version in the static, which is what makes the shade below come out
  // as 1.
  EXPECT_EQ(reTrackSectorManager::s_fileTrackSectorVersionNumber, 1);
  EXPECT_EQ(m.GetSector(0)->m_shadowMap->m_map[21 + 1], 127) << "255 x 0.5 truncated, top-left corner";
  // A flat copy would have put entry 12 here; the rows are placed one by one in the 21-wide map
  // instead.
  EXPECT_EQ(m.GetSector(0)->m_shadowMap->m_map[12], 0);
  EXPECT_EQ(m.GetSector(0)->GetShadowIntensity(mlVector2D(0.06f, 0.06f)), 1.0f);
  EXPECT_FLOAT_EQ(m.GetTrackLength(), 10.0f);
}

TEST_F(TrackSectorTest, BrokenFilesAreFatalNamingTheFault) {
  reTrackSectorManager good;
  Fill(good, 2);
  const std::string bin = Binary(good);
  std::string version3 = bin;
  // Byte 4 is the low byte of the version, and byte 8 below that of the count.
  version3[4] = 3;
  std::string tooMany = bin;
  tooMany[8] = 3;
  // The header still says 2 sectors, which need 1074 bytes, but only 974 follow it. The message
  // names the count, not a failed read.
  const std::string cut = bin.substr(0, bin.size() - 100);
  EXPECT_FATAL({ reTrackSectorManager m; ReadBinary(m, version3); }, "version 3 is not 1 or 2");
  EXPECT_FATAL({ reTrackSectorManager m; ReadBinary(m, tooMany); }, "3 sectors do not fit");
  EXPECT_FATAL({ reTrackSectorManager m; ReadBinary(m, cut); }, "2 sectors do not fit");
  std::string text = Text(good);
  text = text.substr(0, text.size() / 2);
  EXPECT_FATAL({ reTrackSectorManager m; ReadText(m, text); }, "could not be read");
}

TEST_F(TrackSectorTest, RaceLinksPlaceACar) {
  reTrackSectorManager m;
  Fill(m, 4);
  Binary(m);  // sets the length
  // Constructing the links also makes them the instance that the static pointer gives out.
  reRaceCarLinks links(&m);
  EXPECT_EQ(reCarRaceLinks::s_instance, &links);
  reCarTrackPlace place;
  // The hint is sector 0 and the car is in sector 1. Its place is (17.5 - 10) / 10 = 0.75 along
  // and (5 + 2.5) / 10 = 0.75 across, counted from the side at y = 5.
  const int at = links.LocateCar(mlVector3D(17.5f, -2.5f, 0.0f), 0, &place);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(place.sector, m.GetSector(1));
  EXPECT_FLOAT_EQ(place.trackDistance, 17.5f);
  EXPECT_FLOAT_EQ(place.sectorPosition.x, 0.75f);
  EXPECT_FLOAT_EQ(place.sectorPosition.y, 0.75f);
  EXPECT_FLOAT_EQ(place.sectorWorldPosition.x, 17.5f);
  EXPECT_EQ(links.LocateCar(mlVector3D(17.5f, 9.0f, 0.0f), 1, &place), reTrackSectorManager::c_end);
  EXPECT_FLOAT_EQ(links.GetTrackLength(), 40.0f);
}

qlSceneNode* Node(qlSceneNode* parent, uint32_t attributes, const mlVector3D& at, float radius) {
  qlSceneNode* n = new qlSceneNode();
  n->SetAttributes(attributes);
  n->SetBoundingVolume(qlBoundingVolume(at, radius));
  n->SetBoundingVolumeTree(qlBoundingVolume(at, radius));
  // Inserting at the tail keeps siblings in the order of creation, on which the expected lists
  // below rely.
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

TEST_F(TrackSectorTest, VisibleSetsCullTheSceneByTheSectorsWalls) {
  std::unique_ptr<reTrackSector> sector(Straight(0));
  const uint32_t mesh = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_MeshSurface;
  qlSceneNode root;  // not itself tested (no bit 0x1), its children are
  root.SetAttributes(qlSceneNodeAttribute_VisibleTree);
  qlSceneNode* a = Node(&root, mesh | 0x100000u | qlSceneNodeAttribute_VisibleTree, mlVector3D(5, 0, 0), 1.0f);
  Node(a, mesh | 0x100000u, mlVector3D(5, 1, 0), 0.5f);  // under an added mesh: never visited
  Node(&root, mesh | 0x100000u, mlVector3D(40, 0, 0), 1.0f);  // beyond the exit wall
  // The group is no mesh and so is never listed itself, but its sphere reaches the sector and its
  // children get tested.
  qlSceneNode* group = Node(&root, qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree, mlVector3D(5, 0, 0), 20.0f);
  qlSceneNode* b = Node(group, mesh | 0x100000u, mlVector3D(2, 2, 0), 1.0f);
  qlSceneNode* plain = Node(group, mesh, mlVector3D(8, -2, 0), 1.0f);  // no shadow-receiver bit
  qlSceneNode* far = Node(&root, qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree, mlVector3D(5, 30, 0), 2.0f);
  Node(far, mesh | 0x100000u, mlVector3D(5, 30, 0), 1.0f);  // its branch lies wholly outside
  // A tall mesh beside the sector: outside the vertical walls, inside the
  // reflection's leaning ones.
  qlSceneNode* leaning = Node(&root, mesh, mlVector3D(5, 9, 20), 1.0f);
  sector->BuildShadowPVS(&root);
  // The order is that of a depth-first walk. Only meshes with the 0x100000 bit are taken, so plain
  // is missing.
  EXPECT_EQ(sector->m_shadowList, (std::vector<qlSceneNode*>{a, b}));
  sector->BuildReflectionPVS(&root);
  // Reflections do not ask for that bit, so plain joins. The leaning mesh reaches down only to y =
  // 8, outside the wall at 5, but the tilted walls let it in.
  EXPECT_EQ(sector->m_reflectionList, (std::vector<qlSceneNode*>{a, b, plain, leaning}));
  reTrackSectorManager m;
  m.AddTrackSector(sector.release());
  m.BuildShadowPVS(&root);
  m.BuildShadowPVS(&root);
  EXPECT_EQ(m.GetFirstSector()->m_shadowList.size(), 2u) << "rebuilt whole, not appended";
  // A null root is allowed and empties the lists.
  m.BuildReflectionPVS(nullptr);
  EXPECT_TRUE(m.GetFirstSector()->m_reflectionList.empty());
}

}  // namespace
