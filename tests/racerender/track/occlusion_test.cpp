// Track occlusion: the databases' forms both ways, their refusals, the
// import into sectors and static groups, and what a sector change shows
// and hides.
#include <gtest/gtest.h>

#include <string>

#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/RE_TrackOcclusion.h"
#include "tests/racerender/track/track_fixture.h"
#include "tests/z8_fatal.h"

namespace {

// Builds short rows of sectors and small scenes, writes occlusion bits into databases by hand and
// checks what the manager makes of them. A master database holds which sector is hidden from
// which, and a database under a parent node holds which nodes below it are hidden from which
// sector. Load turns these into node lists on the sectors, or into a visibility map on a static
// group, and deletes the databases; a change of observer sector then switches node attributes or
// selects a map row. Sectors have to exist before the manager, and the databases have to be in the
// scene before Load.
class OcclusionTest : public TrackTest {
 protected:
  // Master for n sectors, the listed bits (a + n b) set.
  static reTrackOcclusionMasterDatabase* Master(int n, std::initializer_list<int> bits = {}) {
    reTrackOcclusionMasterDatabase* m = new reTrackOcclusionMasterDatabase;
    m->Setup(n);
    // The sector map counts from the least significant bit: bit 7 is mask 0x80 of byte 0, and bit
    // 24 is mask 0x01 of byte 3. Setup has to run first, as it sizes the map.
    for (int b : bits) m->SectorMap()[size_t(b / 8)] |= uint8_t(1u << (b % 8));
    return m;
  }
  struct Bit {
    // The node is a position in the database's node list, not a traversal index: with nodes {1, 2,
    // 4}, node 2 means traversal index 4.
    int node, sector;
    bool withSubtree;
  };
  static reTrackOcclusionDatabase* Database(qlSceneNode* parent, int n, const std::vector<int32_t>& nodes,
                                            std::initializer_list<Bit> bits) {
    reTrackOcclusionDatabase* db = new reTrackOcclusionDatabase;
    db->Setup(n, nodes);
    for (const Bit& b : bits) db->SetNodeOcclusionBit(b.node, b.sector, b.withSubtree);
    // Without a parent the database belongs to the test, which has to delete it.
    if (parent) db->SetParent(parent, c_qlSceneNodeInsertTail);
    return db;
  }
};

TEST_F(OcclusionTest, NewVisibilityMapRowsAreAllOnesWithTheTailCleared) {
  struct Case {
    // 13 bits take two bytes; the second holds five nodes, so its low three bits are cleared and
    // it reads 0xF8. No bits at all give rows of zero bytes.
    int bits;
    std::vector<uint8_t> row;
  } cases[] = {{13, {0xFF, 0xF8}}, {16, {0xFF, 0xFF}}, {1, {0x80}}, {8, {0xFF}}, {0, {}}};
  for (const Case& c : cases) {
    const reOcclusionVisibilityMap map(3, c.bits);
    // Asserted because the row length bounds the pointer range read below.
    ASSERT_EQ(map.GetRowBytes(), int(c.row.size())) << c.bits;
    for (int s = 0; s < 3; ++s)
      EXPECT_EQ(std::vector<uint8_t>(map.GetRow(s), map.GetRow(s) + map.GetRowBytes()), c.row) << c.bits;
  }
  reOcclusionVisibilityMap map(2, 13);
  map.ClearBit(1, 0);
  // Node 9 is the second bit of the second byte, mask 0x40, so 0xF8 becomes 0xB8. These rows count
  // from the most significant bit, the opposite of the master's sector map.
  map.ClearBit(1, 9);
  EXPECT_EQ(map.GetRow(1)[0], 0x7F);  // node 0 is the most significant bit
  EXPECT_EQ(map.GetRow(1)[1], 0xB8);
  EXPECT_EQ(map.GetRow(0)[0], 0xFF);
}

TEST_F(OcclusionTest, DatabasesRoundTripInBothForms) {
  for (bool binary : {true, false}) {
    // Five sectors make 25 bits in four bytes. Bit 24 is the last one, alone in the fourth byte,
    // so a map cut short would lose it.
    reTrackOcclusionMasterDatabase* master = Master(5, {1, 7, 24});
    // In the order withChildren, alone, third.
    master->Counts()[2] = {3, 1, 9};
    master->m_maxCameraHeight = 6.5f;
    master->m_maxCarHeight = 1.5f;
    reOccluder withHeights, flat;
    withHeights.m_flagB = 1;
    withHeights.m_first = mlVector3D(1.0f, 2.0f, 12.0f);
    withHeights.m_second = mlVector3D(-4.0f, 5.5f, 14.0f);
    flat.m_flagA = 1;
    flat.m_first = mlVector3D(7.0f, 8.0f, 3.0f);  // heights not stored
    flat.m_second = mlVector3D(9.0f, 10.0f, 3.0f);
    master->Occluders() = {withHeights, flat};
    reTrackOcclusionMasterDatabase* readMaster = RoundTrip(*master, binary);
    ASSERT_NE(readMaster, nullptr);
    EXPECT_EQ(readMaster->GetName(), std::string("TrackOcclusionMasterDatabase"));
    EXPECT_EQ(readMaster->GetSectorCount(), 5);
    EXPECT_EQ(readMaster->SectorMap(), master->SectorMap());
    EXPECT_EQ(readMaster->Counts()[2].withChildren, 3);
    EXPECT_EQ(readMaster->Counts()[2].alone, 1);
    EXPECT_EQ(readMaster->Counts()[2].third, 9);
    EXPECT_EQ(readMaster->m_maxCameraHeight, 6.5f);
    EXPECT_EQ(readMaster->m_maxCarHeight, 1.5f);
    ASSERT_EQ(readMaster->Occluders().size(), 2u);
    EXPECT_EQ(readMaster->Occluders()[0].m_second.y, 5.5f);
    EXPECT_EQ(readMaster->Occluders()[0].m_second.z, 14.0f);
    EXPECT_EQ(readMaster->Occluders()[1].m_flagA, 1);
    EXPECT_EQ(readMaster->Occluders()[1].m_second.x, 9.0f);
    // The flat occluder was written with heights of 3, which its record does not carry; the reader
    // fills in 100.
    EXPECT_EQ(readMaster->Occluders()[1].m_first.z, 100.0f);
    // The last master built is the class's instance; deleting it clears it.
    EXPECT_EQ(reTrackOcclusionMasterDatabase::GetInstance(), readMaster);
    delete readMaster;
    // The older master is still alive at this point, yet the instance is null: deleting the newest
    // does not bring back the one before it.
    EXPECT_EQ(reTrackOcclusionMasterDatabase::GetInstance(), nullptr);
    delete master;

    // Twelve indices cross the line break after the eleventh.
    std::vector<int32_t> nodes;
    // Gives 1, 3, 5 up to 23. The indices must rise, as the reader refuses an entry that is not
    // above the one before.
    for (int i = 0; i < 12; ++i) nodes.push_back(2 * i + 1);
    reTrackOcclusionDatabase* db = Database(nullptr, 3, nodes, {{0, 2, true}, {11, 0, false}, {5, 1, true}});
    reTrackOcclusionDatabase* read = RoundTrip(*db, binary);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetSectorCount(), 3);
    EXPECT_EQ(read->GetNodes(), nodes);
    EXPECT_EQ(read->GetNodeMap(), db->GetNodeMap());
    EXPECT_TRUE(read->GetNodeOcclusionBit(0, 2, true));
    EXPECT_TRUE(read->GetNodeOcclusionBit(11, 0, false));
    // Hiding a node alone and hiding it with its subtree are separate bits, so setting the first
    // must not show up as the second.
    EXPECT_FALSE(read->GetNodeOcclusionBit(11, 0, true));
    // A node takes two bits per sector, six here: first one per sector for the node alone, then
    // one per sector for the subtree. Node 5 starts at 30, the subtree half at 33, and sector 1 is
    // bit 34.
    EXPECT_EQ(read->NodeOcclusionBit(5, 1, true), 1 + 5 * 6 + 3);
    delete read;
    delete db;
    // Both databases have to be off the instance list before the loop goes round for the other
    // form.
    EXPECT_EQ(reTrackOcclusionDatabase::GetFirstInstance(), nullptr);
  }
}

TEST_F(OcclusionTest, DatabaseInstancesAreListedNewestFirst) {
  reTrackOcclusionDatabase* a = Database(nullptr, 0, {}, {});
  reTrackOcclusionDatabase* b = Database(nullptr, 0, {}, {});
  reTrackOcclusionDatabase* c = Database(nullptr, 0, {}, {});
  EXPECT_EQ(reTrackOcclusionDatabase::GetFirstInstance(), c);
  EXPECT_EQ(c->GetNextInstance(), b);
  // Deleting from the middle has to link c to a.
  delete b;
  EXPECT_EQ(c->GetNextInstance(), a);
  // Returns how many it deleted, c and a; the test must not delete them again.
  EXPECT_EQ(reTrackOcclusionDatabase::DeleteAllInstances(), 2);
  EXPECT_EQ(reTrackOcclusionDatabase::GetFirstInstance(), nullptr);
}

// Damaged files: the sizes that index the arrays must agree before anything
// is read into them.
TEST_F(OcclusionTest, ReadersRefuseSizesThatDisagree) {
  reTrackOcclusionMasterDatabase* master = Master(3);
  bool ok = false;
  // Starts from well-formed text, so a refusal below comes from the one value edited in it.
  const std::string masterText = qlSceneFileWrite(*master, false, &ok);
  delete master;
  reTrackOcclusionDatabase* db = Database(nullptr, 3, {1, 4}, {});
  const std::string dbText = qlSceneFileWrite(*db, false, &ok);
  delete db;
  // Replaces the first match alone. A string that is not found fails the test, so a change in the
  // text form cannot turn a damaged case into an undamaged one unnoticed.
  auto edit = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // The byte counts follow from the sizes. A sector map has n * n bits: 9 for three sectors fit 2
  // bytes, 25 for five need 4. A node map has nodes * 2 * sectors bits: 2 * 2 * 3 = 12 fit 2
  // bytes, 2 * 2 * 5 = 20 need 3. The last case turns the node list 1, 4 into 1, 1.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {edit(masterText, "Sectors\t3", "Sectors\t5"), "SectorMap has 2 bytes, 5 sectors need 4"},
      {edit(masterText, "Sectors\t3", "Sectors\t-1"), "Sectors -1 is not a sector count"},
      {edit(dbText, "Sectors\t3", "Sectors\t5"), "NodeMap has 2 bytes, 2 nodes of 5 sectors need 3"},
      {edit(dbText, "Nodes\t2", "Nodes\t900000"), "Nodes 900000 is more than the file holds"},
      {edit(dbText, "4", "1"), "Nodes entry 1 \\(1\\) is not above the one before"},
  };
  bool wasBinary = true;
  for (const Case& c : cases) EXPECT_FATAL(qlSceneFileRead(c.text, &wasBinary), c.message) << c.text;
}

TEST_F(OcclusionTest, ImportRefusesDataThatDoesNotFitTheTrack) {
  reTrackSectorManager sectors;
  // The row is added before the manager exists, because adding a sector later switches occlusion
  // off and Load would then refuse nothing.
  AddRow(sectors, 4);
  reTrackOcclusionManager manager;
  qlSceneNode scene;
  qlSceneNode* parent = Child(&scene, "parent");
  Child(parent, "a");
  Child(parent, "b");

  Master(3)->SetParent(&scene, c_qlSceneNodeInsertTail);
  EXPECT_FATAL(manager.Load(), "Sectors 3, the track has 4 sectors");
  // Clears away the refused master, so that the next step loads the one it builds itself.
  reTrackOcclusionMasterDatabase::DeleteAllInstances();

  Master(4)->SetParent(&scene, c_qlSceneNodeInsertTail);
  // The master now agrees with the track, so the check reaches the database and its own sector
  // count.
  Database(parent, 3, {1}, {});
  EXPECT_FATAL(manager.Load(), "Sectors 3 under \"parent\", the track has 4 sectors");
  reTrackOcclusionMasterDatabase::DeleteAllInstances();

  Master(4)->SetParent(&scene, c_qlSceneNodeInsertTail);
  Database(parent, 4, {1, 3}, {});  // two nodes below the parent: index 3 is past them
  EXPECT_FATAL(manager.Load(), "Nodes entry 3 is past the 2 nodes below \"parent\"");
  reTrackOcclusionMasterDatabase::DeleteAllInstances();

  // Index 0 is the node the database hangs under, and the nodes below it count from 1. A group's
  // row starts with index 1, so there is no bit for the group itself.
  reStaticSceneNodeGroup* group = new reStaticSceneNodeGroup(8);
  group->SetName("group");
  group->SetParent(&scene, c_qlSceneNodeInsertTail);
  Child(group, "c");
  Master(4)->SetParent(&scene, c_qlSceneNodeInsertTail);
  Database(group, 4, {0}, {});  // the group is not one of its own rows' nodes
  EXPECT_FATAL(manager.Load(), "names the group \"group\" itself");
}

TEST_F(OcclusionTest, LoadNeedsPregeneratedDataUnlessOcclusionIsOff) {
  reTrackSectorManager sectors;
  AddRow(sectors, 2);
  reTrackOcclusionManager manager;
  EXPECT_TRUE(reTrackOcclusionManager::InstanceExists());
  // No database exists yet, which is an error as long as the mode is on.
  EXPECT_FATAL(manager.Load(), "No pregenerated occlusion data -- occlusion map generation disabled in retail");

  qlSceneNode scene;
  Master(2, {1})->SetParent(&scene, c_qlSceneNodeInsertTail);
  // With the switch off, the master in the scene does not help: Load refuses as if there were
  // none.
  reTrackOcclusionManager::s_pregeneratedOcclusionEnabled = false;
  EXPECT_FATAL(manager.Load(), "No pregenerated occlusion data");

  // Off: the databases stay in the scene, inert, and everything is visible.
  manager.SetMode(reTrackOcclusionMode_Off);
  manager.Load();
  EXPECT_FALSE(manager.IsImported());
  EXPECT_NE(scene.GetFirstChild(), nullptr);
  manager.UpdateObserverSector(sectors.GetSector(0));
  EXPECT_EQ(manager.GetObserverSector(), nullptr);
  // Bit 1 of the master, 1 + 2 * 0, says sector 1 is hidden from sector 0. With the mode off it is
  // not consulted.
  EXPECT_TRUE(manager.IsSectorVisibleFromSector(sectors.GetSector(1), sectors.GetSector(0)));
}

TEST_F(OcclusionTest, AddingASectorSwitchesOcclusionOff) {
  reTrackSectorManager sectors;
  reTrackOcclusionManager manager;
  // The row comes after the manager on purpose here, the reverse of the other tests.
  AddRow(sectors, 1);
  EXPECT_EQ(manager.GetMode(), reTrackOcclusionMode_Off);
}

// Three sectors; node "both" hidden from sectors 0 and 1 with its subtree,
// "first" from sector 0 with its subtree, "second" alone from sector 1.
class SectorChangeTest : public OcclusionTest {
 protected:
  void SetUp() override {
    OcclusionTest::SetUp();
    AddRow(sectors, 3);
    manager = new reTrackOcclusionManager;
    parent = Child(&scene, "parent");
    both = Child(parent, "both");
    first = Child(parent, "first");
    firstChild = Child(first, "firstChild");
    second = Child(parent, "second");
    secondChild = Child(second, "secondChild");
    // The nodes start out fully shown, so a missing attribute later can be put down to the
    // manager.
    for (qlSceneNode* n : {both, first, firstChild, second, secondChild})
      n->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    // Traversal indices: both 1, first 2, firstChild 3, second 4, secondChild 5.
    Database(parent, 3, {1, 2, 4}, {{0, 0, true}, {0, 1, true}, {1, 0, true}, {2, 1, false}});
    // Bit 2 hides sector 2 from sector 0, and bit 7 hides sector 1 from sector 2.
    reTrackOcclusionMasterDatabase* master = Master(3, {2 + 3 * 0, 1 + 3 * 2});
    // The counts match the node bits: sector 0 hides two nodes with their subtrees, sector 1 hides
    // one with its subtree and one alone, and sector 2 hides none.
    master->Counts()[0] = {2, 0, 0};
    master->Counts()[1] = {1, 1, 0};
    master->SetParent(&scene, c_qlSceneNodeInsertTail);
    // Comes last, since it imports what is in the scene at that moment.
    manager->Load();
  }
  void TearDown() override {
    // The sectors are members and still exist here, which the manager needs to take its lists off
    // them.
    delete manager;
    OcclusionTest::TearDown();
  }
  reTrackSectorManager sectors;
  reTrackOcclusionManager* manager = nullptr;
  qlSceneNode scene;
  qlSceneNode *parent, *both, *first, *firstChild, *second, *secondChild;
};

TEST_F(SectorChangeTest, ImportFillsTheSectorsAndDeletesTheDatabases) {
  EXPECT_TRUE(manager->IsImported());
  EXPECT_EQ(manager->GetSectorCount(), 3);
  // Counts list entries, not distinct nodes: two for sector 0 and two for sector 1, with "both" in
  // each.
  EXPECT_EQ(manager->GetOccludedNodeTotal(), 4);
  EXPECT_EQ(reTrackOcclusionMasterDatabase::GetInstance(), nullptr);
  EXPECT_EQ(reTrackOcclusionDatabase::GetFirstInstance(), nullptr);
  // The children left are "both", "first" and "second"; the database that hung beside them is
  // gone. The same goes for the master under the scene.
  EXPECT_EQ(parent->GetChildCount(), 3);
  EXPECT_EQ(scene.GetChildCount(), 1);
  auto* lists = dynamic_cast<reOccludedSceneNodes*>(sectors.GetSector(1)->m_occlusionLists);
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(lists->WithChildren(), std::vector<qlSceneNode*>{both});
  EXPECT_EQ(lists->WithoutChildren(), std::vector<qlSceneNode*>{second});
}

TEST_F(SectorChangeTest, ChangingSectorRestoresThenHides) {
  manager->UpdateObserverSector(sectors.GetSector(0));
  EXPECT_FALSE(TreeShown(both) || Shown(both));
  EXPECT_FALSE(Shown(first) || first->HasAttributes(qlSceneNodeAttribute_VisibleTree));
  EXPECT_TRUE(TreeShown(firstChild));  // hidden through its parent's tree bit, not touched
  EXPECT_TRUE(TreeShown(second));

  // The old sector's nodes must be restored before the new sector's are hidden. In the other order
  // "both", which is in the two lists, would end up shown.
  manager->UpdateObserverSector(sectors.GetSector(1));
  EXPECT_FALSE(Shown(both));  // hidden by both ends
  EXPECT_TRUE(TreeShown(first));
  EXPECT_FALSE(Shown(second));
  EXPECT_TRUE(second->HasAttributes(qlSceneNodeAttribute_VisibleTree));  // alone: the subtree stays
  EXPECT_TRUE(TreeShown(secondChild));

  // Staying in the sector touches nothing.
  both->AddAttributes(qlSceneNodeAttribute_Visible);
  manager->UpdateObserverSector(sectors.GetSector(1));
  EXPECT_TRUE(Shown(both));
  both->RemoveAttributes(qlSceneNodeAttribute_Visible);

  // No observer means nothing is hidden: the last sector's nodes come back, and the sector map is
  // no longer applied.
  manager->UpdateObserverSector(nullptr);
  for (qlSceneNode* n : {both, first, firstChild, second, secondChild}) EXPECT_TRUE(TreeShown(n)) << n->GetName();
  for (int a = 0; a < 3; ++a) EXPECT_TRUE(manager->IsSectorVisible(sectors.GetSector(a)));
}

TEST_F(SectorChangeTest, TheManagerTakesTheSectorsListsWithIt) {
  delete manager;
  // Keeps TearDown from deleting the manager a second time.
  manager = nullptr;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sectors.GetSector(i)->m_occlusionLists, nullptr);
  // A new manager, not imported, touches no node through them.
  reTrackOcclusionManager fresh;
  fresh.UpdateObserverSector(sectors.GetSector(0));
  // The old import hid this node from sector 0, so a list left on the sector would show up here.
  EXPECT_TRUE(TreeShown(both));
}

TEST_F(SectorChangeTest, SectorMapBitsAndMode) {
  reTrackSector* s[3] = {sectors.GetSector(0), sectors.GetSector(1), sectors.GetSector(2)};
  // Bit a + 3 b: sector a cannot be seen from sector b.
  EXPECT_FALSE(manager->IsSectorVisibleFromSector(s[2], s[0]));
  // The map has a direction: sector 2 is hidden from sector 0 by bit 2, but the reverse pair is
  // bit 0 + 3 * 2 = 6, which is clear.
  EXPECT_TRUE(manager->IsSectorVisibleFromSector(s[0], s[2]));
  EXPECT_FALSE(manager->IsSectorVisibleFromSector(s[1], s[2]));
  EXPECT_TRUE(manager->IsSectorVisibleFromSector(s[2], nullptr));
  EXPECT_EQ(manager->ComputeSectorOcclusionMapBitNumber(s[1], s[2]), 7);
  manager->UpdateObserverSector(s[0]);
  EXPECT_FALSE(manager->IsSectorVisible(s[2]));
  EXPECT_TRUE(manager->IsSectorVisible(s[1]));

  // Switching off also drops the observer and restores the nodes hidden for it.
  manager->SetMode(reTrackOcclusionMode_Off);
  EXPECT_EQ(manager->GetObserverSector(), nullptr);
  EXPECT_TRUE(TreeShown(both));
  EXPECT_TRUE(manager->IsSectorVisibleFromSector(s[2], s[0]));
  // The imported data survives the off state, so no second Load is needed, but the observer has to
  // be set again.
  manager->SetMode(reTrackOcclusionMode_On);
  manager->UpdateObserverSector(s[0]);
  EXPECT_FALSE(Shown(both));
}

TEST_F(SectorChangeTest, ObserverLocationKeepsItsSectorOrTakesTheClosest) {
  manager->UpdateObserverLocation(mlVector3D(25.0f, 0.0f, 1.0f));
  EXPECT_EQ(manager->GetObserverSector(), sectors.GetSector(1));
  // Near the end of sector 1 but within it, so the observer's sector does not change.
  manager->UpdateObserverLocation(mlVector3D(39.0f, 9.0f, 1.0f));  // still inside
  EXPECT_EQ(manager->GetObserverSector(), sectors.GetSector(1));
  manager->UpdateObserverLocation(mlVector3D(-30.0f, 40.0f, 1.0f));  // off the track: nearest
  EXPECT_EQ(manager->GetObserverSector(), sectors.GetSector(0));
  // Setting a location goes the whole way to hiding nodes, not just to choosing the sector.
  EXPECT_FALSE(Shown(first));
}

TEST_F(OcclusionTest, StaticGroupRowsFollowTheObserver) {
  reTrackSectorManager sectors;
  AddRow(sectors, 2);
  reTrackOcclusionManager manager;
  qlSceneNode scene;
  reStaticSceneNodeGroup* group = new reStaticSceneNodeGroup(16);
  group->SetParent(&scene, c_qlSceneNodeInsertTail);
  // Index 1 "a" with two below it; 4 "b"; 5 "c" .. 13 fill the second byte.
  qlSceneNode* a = Child(group, "a");
  Child(Child(a, "a1"), "a2");
  Child(group, "b");
  // Nine more nodes bring the group to 13, so a row spans two bytes and has a tail to clear.
  for (int i = 0; i < 9; ++i) Child(group, "fill");
  // Positions 0 and 1 stand for the traversal indices 1 and 4: "a" is hidden with its subtree from
  // sector 0, and "b" alone from both sectors.
  Database(group, 2, {1, 4}, {{0, 0, true}, {1, 1, false}, {1, 0, false}});
  Master(2)->SetParent(&scene, c_qlSceneNodeInsertTail);
  manager.Load();
  EXPECT_TRUE(qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull);
  const reOcclusionVisibilityMap* map = group->GetVisibilityMap();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->GetBitCount(), 13);
  // Sector 0: "a" and its two below (bits 0-2) and "b" (bit 3) hidden.
  EXPECT_EQ(map->GetRow(0)[0], 0x0F);
  EXPECT_EQ(map->GetRow(0)[1], 0xF8);
  // From sector 1 just "b" is hidden. Its traversal index 4 is bit 3, mask 0x10, which leaves
  // 0xEF.
  EXPECT_EQ(map->GetRow(1)[0], 0xEF);

  EXPECT_EQ(group->GetVisibilityBitArray(), nullptr);  // no observer: the group's own bits (none built yet)
  manager.UpdateObserverSector(sectors.GetSector(1));
  // Compares pointers: the group hands out the map's row itself, so a sector change needs no
  // copying.
  EXPECT_EQ(group->GetVisibilityBitArray(), map->GetRow(1));
  manager.UpdateObserverSector(sectors.GetSector(0));
  EXPECT_EQ(group->GetVisibilityBitArray(), map->GetRow(0));

  // A group without a map keeps its own bits while an observer is set.
  reStaticSceneNodeGroup plain(4);
  EXPECT_EQ(plain.GetVisibilityBitArray(), nullptr);
}

// Nodes put under the group after the import make the cull's array longer
// than a row: the group falls back to its own bits instead of reading past it.
TEST_F(OcclusionTest, StaticGroupKeepsItsOwnBitsWhenTheRowIsTooShort) {
  reTrackSectorManager sectors;
  AddRow(sectors, 2);
  reTrackOcclusionManager manager;
  qlSceneNode scene;
  reStaticSceneNodeGroup* group = new reStaticSceneNodeGroup(64);
  group->SetParent(&scene, c_qlSceneNodeInsertTail);
  // Eight nodes fill one byte exactly, so a single node added later already needs a second byte.
  for (int i = 0; i < 8; ++i) Child(group, "early");
  Database(group, 2, {1}, {{0, 0, true}});
  Master(2)->SetParent(&scene, c_qlSceneNodeInsertTail);
  manager.Load();
  ASSERT_EQ(group->GetVisibilityMap()->GetRowBytes(), 1);
  // Added after Load, so the map has no bits for them. The volumes give the cull something to
  // test.
  for (int i = 0; i < 8; ++i) Child(group, "late")->SetBoundingVolume(qlBoundingVolume(mlVector3D(0, 0, 5), 1));

  qlScene world;
  auto* camera = new qlCamera;
  camera->SetParent(&world, c_qlSceneNodeInsertTail);
  camera->SetClipRange(1.0f, 1000.0f);
  qlViewport viewport;
  qlDisplayList* lists[1] = {nullptr};
  qlSceneTraversalInfo info(lists, 1, viewport, 0u, 0u, *camera);
  info.PushMatrix();
  info.CurrentMatrix().SetIdentity();
  // Has to stand before SetTraversalInfo, to keep the earlier value; the info set here is a local
  // of this test.
  restore(qlSceneTraversalInfo::s_current_traversal_info);
  qlSceneTraversalInfo::SetTraversalInfo(info);
  // An observer is set, so the map's row would be used if it were long enough.
  manager.UpdateObserverSector(sectors.GetSector(0));
  group->Cull();  // builds the array: 16 nodes, two bytes
  ASSERT_NE(group->GetFastCullData(), nullptr);
  EXPECT_EQ(group->GetFastCullData()->count, 16);
  // 16 nodes need two bytes and the row has one, so the pointer must be to the group's own array.
  EXPECT_EQ(group->GetVisibilityBitArray(), group->GetFastCullData()->visibilityBits);
}

TEST_F(OcclusionTest, DontOccludeTreeMarksTheNodeAndItsAncestors) {
  qlSceneNode root;
  qlSceneNode* mid = Child(&root, "mid");
  qlSceneNode* leaf = Child(mid, "leaf");
  qlSceneNode* other = Child(&root, "other");
  reTrackOcclusionManager::DontOccludeTree(leaf);
  EXPECT_TRUE(leaf->HasAttributes(reOcclusionAttribute_DontOcclude));
  // The marked node and its ancestors get different attributes. The walk goes up through "mid" to
  // the root and leaves the sibling branch alone.
  EXPECT_FALSE(leaf->HasAttributes(reOcclusionAttribute_AncestorOfUnoccluded));
  EXPECT_TRUE(mid->HasAttributes(reOcclusionAttribute_AncestorOfUnoccluded));
  EXPECT_TRUE(root.HasAttributes(reOcclusionAttribute_AncestorOfUnoccluded));
  EXPECT_FALSE(other->HasAttributes(reOcclusionAttribute_AncestorOfUnoccluded));
}

}  // namespace
