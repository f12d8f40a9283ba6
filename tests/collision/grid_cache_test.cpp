// The scene grid (lookups, shifts and masks, shared blocks, segment walks)
// and the per-model cache sets.
#include <utility>
#include <vector>

#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionSceneGrid.h"
#include "collision_fixture.h"

namespace {

// cellsAcross x cellsDown cells of size 1 from (0, 0); lists[column * down + row].
void BuildGrid(plCollisionSceneGrid& grid, int across, int down, int subGridSize,
               const std::vector<std::vector<uint16_t>>& lists) {
  std::vector<const uint16_t*> p(lists.size());
  std::vector<int> n(lists.size());
  // An empty list is passed with length 0, and its data() may then be null, so the length decides
  // what may be read.
  for (size_t i = 0; i < lists.size(); ++i) {
    p[i] = lists[i].data();
    n[i] = int(lists[i].size());
  }
  grid.Build(mlVector3D(), 1.0f, across, down, subGridSize, p.data(), n.data());
}

std::vector<uint16_t> ListAt(const plCollisionSceneGrid& grid, int ix, int iy) {
  std::vector<uint16_t> out;
  // A stored list ends with a 0, so 0 can't be an entry and the numbers in these tests start at 1.
  for (const uint16_t* e = grid.GetList(ix, iy); *e; ++e) out.push_back(*e);
  return out;
}

TEST(CollisionSceneGrid, ShiftAndMaskFollowTheSubGridSize) {
  const std::pair<int, int> cases[] = {{2, 1}, {4, 2}, {8, 3}};
  for (const auto& c : cases) {
    plCollisionSceneGrid grid;
    // The grid is exactly one block of size x size cells, and each cell holds an entry so that the
    // block isn't empty.
    std::vector<std::vector<uint16_t>> lists(size_t(c.first) * size_t(c.first), std::vector<uint16_t>{1});
    BuildGrid(grid, c.first, c.first, c.first, lists);
    EXPECT_EQ(grid.GetShift(), c.second) << c.first;
    // For sizes that are powers of two, the shift is the base-2 logarithm and the mask is the size
    // less one: a size of 8 gives shift 3 and mask 7.
    EXPECT_EQ(grid.GetMask(), c.first - 1) << c.first;
  }
}

TEST(CollisionSceneGrid, LookupsEmptyAndSharedBlocks) {
  // 8 x 4 cells in blocks of 2: block (0, 0) and block (3, 0) hold the same
  // lists, block (1, 0) is empty.
  std::vector<std::vector<uint16_t>> lists(32);
  // A column has 4 rows, so cell (5, 3) is lists[5 * 4 + 3] = lists[23].
  auto cell = [&](int x, int y) -> std::vector<uint16_t>& { return lists[size_t(x * 4 + y)]; };
  cell(0, 0) = {1, 2};
  cell(1, 1) = {3};
  // Cells (6, 0) and (7, 1) sit at the same places inside block (3, 0) as (0, 0) and (1, 1) do
  // inside block (0, 0). Both the lists and their places must agree for the blocks to be equal.
  cell(6, 0) = {1, 2};
  cell(7, 1) = {3};
  cell(5, 3) = {4};
  plCollisionSceneGrid grid;
  BuildGrid(grid, 8, 4, 2, lists);
  EXPECT_EQ(ListAt(grid, 0, 0), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(ListAt(grid, 7, 1), (std::vector<uint16_t>{3}));
  EXPECT_EQ(ListAt(grid, 5, 3), (std::vector<uint16_t>{4}));
  // Three blocks hold entries, (0, 0), (3, 0) and (2, 1), but only two of them differ.
  EXPECT_EQ(grid.GetSubGridCount(), 2);  // the two equal blocks share one
  EXPECT_EQ(grid.GetIndexListPosition(0, 0), grid.GetIndexListPosition(6, 0));
  // Position 0 serves both for an empty block and for a cell outside the grid, so a caller can't
  // tell the two apart by it.
  EXPECT_EQ(grid.GetIndexListPosition(2, 0), 0);   // empty block
  EXPECT_EQ(grid.GetIndexListPosition(-1, 0), 0);  // outside
  EXPECT_EQ(grid.GetIndexListPosition(8, 0), 0);
  EXPECT_EQ(grid.GetIndexListPosition(0, 4), 0);
  // An empty cell of a filled block reaches back below its sub-grid's base.
  EXPECT_TRUE(ListAt(grid, 1, 0).empty());
  EXPECT_EQ(grid.GetMemorySize(), 4 * 2 + 2 * (grid.GetIndexListEntryCount() + 4 * 2 + 2 * 2 * 2));
}

TEST(CollisionSceneGrid, GridRoundTripsThroughTheFile) {
  std::vector<std::vector<uint16_t>> lists(16);
  lists[5] = {1};
  // Index 10 is column 2, row 2. Its entries are deliberately not in rising order, so the
  // comparison below also shows that the order survives.
  lists[10] = {2, 1};
  plCollisionSceneGrid grid;
  BuildGrid(grid, 4, 4, 2, lists);
  bqBinaryGrowingOutputStream out;
  {
    // The serialiser is gone before the bytes are taken from the stream.
    bqSerialiser s(out);
    grid.Serialise(s, 2);
  }
  plCollisionSceneGrid back;
  bqBinaryMemoryInputStream in(out.Bytes().data(), int(out.Bytes().size()));
  bqSerialiser s(in);
  // The same method reads and writes; the stream the serialiser was made with sets the direction.
  back.Serialise(s, 2);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(ListAt(back, x, y), ListAt(grid, x, y));
  EXPECT_EQ(back.GetCellSize().x, 1.0f);
}

std::vector<std::pair<int, int>> Walk(const plCollisionSceneGrid& grid, const mlVector3D& a, const mlVector3D& b) {
  std::vector<std::pair<int, int>> cells;
  // The visitor captures nothing. The vector travels through the void pointer and must be cast
  // back to exactly the type passed in.
  grid.WalkSegment(a, b, [](void* c, int x, int y) {
    static_cast<std::vector<std::pair<int, int>>*>(c)->push_back({x, y});
  }, &cells);
  return cells;
}

TEST(CollisionSceneGrid, SegmentWalk) {
  plCollisionSceneGrid grid;
  BuildGrid(grid, 8, 8, 2, std::vector<std::vector<uint16_t>>(64));
  // The line climbs 0.5 per column. It enters column 3 at y = 5.75 and reaches row 6 at x = 3.5,
  // so column 3 appears twice. Each step changes only one index, so no cell that the line crosses
  // is skipped.
  const std::vector<std::pair<int, int>> along = {{2, 5}, {3, 5}, {3, 6}, {4, 6}, {5, 6}, {5, 7}, {6, 7}};
  EXPECT_EQ(Walk(grid, mlVector3D(2.5f, 5.5f, 0), mlVector3D(6.5f, 7.5f, 0)), along);
  // Backwards the walk still runs from the smaller column.
  EXPECT_EQ(Walk(grid, mlVector3D(6.5f, 7.5f, 0), mlVector3D(2.5f, 5.5f, 0)), along);
  // Both ends lie in cell (1, 1), which is reported once.
  EXPECT_EQ(Walk(grid, mlVector3D(1.5f, 1.2f, 0), mlVector3D(1.7f, 1.9f, 0)), (std::vector<std::pair<int, int>>{{1, 1}}));
  // This line passes exactly through the grid corner (2, 2). There the column steps first, so (2,
  // 1) is visited and (1, 2) is not.
  const std::vector<std::pair<int, int>> down = {{1, 0}, {1, 1}, {2, 1}, {2, 2}, {2, 3}};
  EXPECT_EQ(Walk(grid, mlVector3D(1.5f, 0.5f, 0), mlVector3D(2.5f, 3.5f, 0)), down);
  // From far away only the cells up to just outside the grid are walked.
  EXPECT_LE(Walk(grid, mlVector3D(-1e20f, 1, 0), mlVector3D(1e20f, 1.5f, 0)).size(), 12u);
}

// A cache database whose caches are none.
class NoCacheDatabase : public plCollisionSceneDatabase {
 public:
  NoCacheDatabase() { m_material = plCollisionScene::FindSceneMaterial("CollSceneHeightMap"); }
  bool HasCacheData() override { return true; }
  bool HasIntersectionTest() override { return true; }
  void GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                       plCollisionSceneCache* cache) override {
    m_passed = cache;
    ++m_calls;
  }
  // The start value is a pointer that is not null and must not be followed. Finding nullptr here
  // later proves that the query passed null, and not merely that the member was left alone.
  plCollisionSceneCache* m_passed = reinterpret_cast<plCollisionSceneCache*>(1);
  int m_calls = 0;
};

class CacheSetTest : public CollisionSceneTest {};

TEST_F(CacheSetTest, CachesAreRebuiltWhenCacheDatabasesComeAndGo) {
  plCollisionModelBox box(mlVector3D(-1, -1, -1), mlVector3D(1, 1, 1));
  plCollisionModelPath path(&box);
  plCollisionSceneCacheSet* set = path.GetCacheSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(plCollisionSceneCacheSet::s_cacheCount, 1);
  auto* first = dynamic_cast<plHeightMapCache*>(set->GetCache(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_count, 4);  // a box's four lowest points
  // A new cache has 0 here, so the 7 marks the old cache and shows below whether it was kept or
  // rebuilt.
  first->m_hints[0] = 7;

  auto* second = new plCollisionSceneHeightMapData;
  plCollisionScene::RegisterDatabase(second);
  EXPECT_EQ(plCollisionSceneCacheSet::s_cacheCount, 2);
  EXPECT_EQ(HeightMap()->GetCacheIndex(), 0);
  EXPECT_EQ(second->GetCacheIndex(), 1);
  // The cache is fetched again because registering a cache database replaces the caches of
  // existing sets, and the pointer held in first belongs to the old one.
  auto* fresh = dynamic_cast<plHeightMapCache*>(set->GetCache(0));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->m_hints[0], 0);
  EXPECT_NE(set->GetCache(1), nullptr);

  plCollisionSceneHeightMapData* original = HeightMap();
  // Once the original leaves, second moves down from index 1 to 0. Deregistering does not delete a
  // database, so the test deletes both afterwards.
  plCollisionScene::DeregisterDatabase(original);
  plCollisionScene::DeregisterDatabase(second);
  EXPECT_EQ(plCollisionSceneCacheSet::s_cacheCount, 0);
  EXPECT_EQ(set->GetCache(0), nullptr);
  EXPECT_EQ(second->GetCacheIndex(), 0);  // kept, no longer consulted
  delete original;
  delete second;

  auto* none = new NoCacheDatabase;
  plCollisionScene::RegisterDatabase(none);
  // The database counts as having cache data, yet its slot holds null, and the query must hand
  // that null on.
  EXPECT_EQ(set->GetCache(0), nullptr);
  plSceneIntersectionResult r;
  plCollisionScene::GetIntersection(r, box, set, plCollisionSceneType_All);
  EXPECT_EQ(none->m_calls, 1);
  EXPECT_EQ(none->m_passed, nullptr);
}

TEST_F(CacheSetTest, NoCacheSetOutsideARunningScene) {
  // The path has to be made after Shutdown, since the test is about a path created while no scene
  // runs. Startup at the end leaves the scene running again, as the test found it.
  plCollisionScene::Shutdown();
  plCollisionModelSphere sphere;
  plCollisionModelPath path(&sphere);
  EXPECT_EQ(path.GetCacheSet(), nullptr);
  plCollisionScene::Startup();
}

TEST_F(CacheSetTest, EmptySceneQueriesReportNothing) {
  plSceneIntersectionResult r;
  EXPECT_FALSE(plCollisionScene::GetIntersection(r, mlVector3D(0, 0, 1), mlVector3D(0, 0, -1), plCollisionSceneType_All));
  // Without a hit, the segment query leaves 2 and -1 while the model query below leaves 3 and 0.
  // The return value is therefore the common sign of a miss, not one fixed fraction.
  EXPECT_EQ(r.m_fraction, 2.0f);
  EXPECT_EQ(r.m_depth, -1.0f);
  plCollisionModelBox box(mlVector3D(-1, -1, -1), mlVector3D(1, 1, 1));
  plCollisionModelPath path(&box);
  EXPECT_FALSE(plCollisionScene::GetFirstCollision(r, path, plCollisionSceneType_All));
  EXPECT_FALSE(plCollisionScene::GetIntersection(r, box, path.GetCacheSet(), plCollisionSceneType_All));
  EXPECT_EQ(r.m_fraction, 3.0f);
  EXPECT_EQ(r.m_depth, 0.0f);
}

TEST_F(CacheSetTest, ReboundAndFrictionReachTheDatabasesOfTheType) {
  // Types combine as bits. The height map is not in this mask and keeps a rebound of 1, which also
  // shows that the databases do not share one material.
  plCollisionScene::SetRebound(0.05f, plCollisionSceneType_Faces | plCollisionSceneType_Edges);
  plCollisionScene::SetFriction(0.0f, plCollisionSceneType_HeightMap);
  EXPECT_FLOAT_EQ(Faces()->GetMaterial()->GetRebound(), 0.05f);
  EXPECT_FLOAT_EQ(Edges()->GetMaterial()->GetRebound(), 0.05f);
  EXPECT_FLOAT_EQ(HeightMap()->GetMaterial()->GetRebound(), 1.0f);
  EXPECT_FLOAT_EQ(HeightMap()->GetMaterial()->GetFriction(), 0.0f);
  EXPECT_FLOAT_EQ(Faces()->GetMaterial()->GetFriction(), 1.0f);
}

}  // namespace
