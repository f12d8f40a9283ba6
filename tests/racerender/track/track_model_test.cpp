// The track model: level groups into cull nodes, static groups, the special
// subtrees under the texture-group switcher, clip distances, the far clip
// while culling, and loading a circuit from the disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/BQ_ZipWriter.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/GX_TrackModel.h"
#include "racerender/RE_TextureArchive.h"
#include "tests/racerender/race_device_double.h"
#include "tests/racerender/race_files_fixture.h"
#include "tests/racerender/track/track_fixture.h"

namespace {

// Shared helpers for the model tests. They build small node trees by hand, run the model's setup
// over them, then read names and distances back to see where each node ended up.
class TrackModelTest : public TrackTest {
 protected:
  static qlSceneNode* At(qlSceneNode* parent, const char* name, const mlVector3D& p) {
    qlSceneNode* n = Child(parent, name);
    n->SetPosition(p);
    return n;
  }
  // Direct children only, in sibling order, so a comparison checks both which nodes are there and
  // their order, but nothing deeper.
  static std::vector<std::string> Names(const qlSceneNode* parent) {
    std::vector<std::string> out;
    for (const qlSceneNode* c = parent->GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(c->GetName());
    return out;
  }
  // A null node ends this helper but not the calling test, which goes on to its next line. The
  // distances are compared exactly, so expected values must be the same floats, not near ones.
  static void ExpectRatio(const reTrackLODCullNode* n, float single, float multi) {
    ASSERT_NE(n, nullptr);
    float s = 0, m = 0;
    n->GetClipRatio(&s, &m);
    EXPECT_EQ(s, single) << n->GetName();
    EXPECT_EQ(m, multi) << n->GetName();
  }
  // A circuit of every kind of level and the four special subtrees.
  static qlSceneNode* Circuit(bool withSwitcher) {
    qlSceneNode* circuit = new qlSceneNode;
    circuit->SetName("Circuit");
    if (withSwitcher) {
      qlTextureGroupSwitcher* s = new qlTextureGroupSwitcher(false);
      s->SetName("switcher");
      s->SetParent(circuit, c_qlSceneNodeInsertTail);
      // A child from before the setup, so a test can tell that moved subtrees are appended after
      // it rather than replacing it.
      Child(s, "already");
    }
    // The position is not zero so that a cull node put in place of L0 can be shown to have taken
    // it over.
    qlSceneNode* l0 = At(circuit, "L0", mlVector3D(5, 6, 7));
    Child(Child(l0, "pits_StaticTree"), "garage");
    Child(l0, "loose");
    // The other spelling of a level name, with an underscore. Two plain children and one instance
    // tree let the test see them being separated.
    qlSceneNode* l1 = Child(circuit, "L_1");
    Child(l1, "x");
    Child(l1, "y");
    Child(l1, "treesInstanceTree");
    Child(circuit, "L3");
    Child(Child(circuit, "keep"), "L_3");  // "L3" wins
    Child(Child(circuit, "L5"), "bushInstanceTree");
    // This L0 shares its name with the track's own one above. The levels of a special subtree must
    // land in that subtree's table and not in the track's.
    Child(Child(circuit, "road"), "L0");
    Child(Child(circuit, "nonReflective"), "L_2");
    Child(Child(Child(circuit, "Animation"), "L1"), "flagpole");
    Child(Child(circuit, "reflect"), "L4");
    return circuit;
  }
};

TEST_F(TrackModelTest, LevelsBecomeCullNodesWithStaticGroups) {
  for (bool assembly : {false, true}) {
    // Set before PrepareCullNodes, because the class of the group made for "_StaticTree" depends
    // on it. The rest of the result must be the same on both passes.
    qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = assembly;
    gxTrackModel model;
    EXPECT_EQ(std::string(model.GetName()), "Track");
    qlSceneNode* circuit = Circuit(true);
    circuit->SetParent(&model, c_qlSceneNodeInsertTail);
    model.PrepareCullNodes(circuit);

    // Found levels keep their names; the table's first distances.
    ExpectRatio(model.GetTrackCullNode(0), 1.0f, 0.8f);
    ExpectRatio(model.GetTrackCullNode(1), 1.0f, 0.5f);
    ExpectRatio(model.GetTrackCullNode(3), 0.5f, 0.2f);
    ExpectRatio(model.GetTrackCullNode(5), 0.15f, 0.1f);
    EXPECT_EQ(std::string(model.GetTrackCullNode(0)->GetName()), "L0");
    EXPECT_EQ(std::string(model.GetTrackCullNode(1)->GetName()), "L_1");
    EXPECT_EQ(std::string(model.GetTrackCullNode(3)->GetName()), "L3");
    // Level 3 was filled by "L3", so "L_3" stays in the tree as an ordinary node under "keep".
    EXPECT_NE(circuit->FindNode("L_3"), nullptr);
    // Levels 2 and 4 exist in this circuit only under nonReflective and reflect, so the track's
    // own table stays empty there. Levels 6 and -1 check that an index outside the table gives
    // null.
    for (int level : {2, 4, 6, -1}) EXPECT_EQ(model.GetTrackCullNode(level), nullptr) << level;
    EXPECT_NE(dynamic_cast<gxTrackLODCullNode*>(model.GetTrackCullNode(0)), nullptr);
    EXPECT_EQ(model.GetTrackCullNode(0)->GetPosition(), mlVector3D(5, 6, 7));
    EXPECT_EQ(model.GetTrackCullNode(0)->GetParent(), circuit);

    // "_StaticTree" replaced by a group; the level's other child stays.
    const reTrackLODCullNode* l0 = model.GetTrackCullNode(0);
    // The group takes both the name and the first place of the node it replaced, so sibling order
    // is kept.
    EXPECT_EQ(Names(l0), (std::vector<std::string>{"pits_StaticTree", "loose"}));
    qlSceneNode* group = l0->GetFirstChild();
    EXPECT_NE(dynamic_cast<qlStaticSceneNodeGroup*>(group), nullptr);
    EXPECT_EQ(dynamic_cast<reStaticSceneNodeGroup*>(group) != nullptr, assembly);
    EXPECT_EQ(Names(group), std::vector<std::string>{"garage"});
    // Plain children go into a new group; instance trees stay on the level.
    const reTrackLODCullNode* l1 = model.GetTrackCullNode(1);
    ASSERT_EQ(l1->GetChildCount(), 2);
    EXPECT_EQ(std::string(l1->GetFirstChild()->GetName()), "treesInstanceTree");
    // The new group is appended after what stayed on the level, so it comes second, behind the
    // instance tree. Both x and y have moved into it.
    qlSceneNode* made = l1->GetChild(1);
    EXPECT_NE(dynamic_cast<qlStaticSceneNodeGroup*>(made), nullptr);
    // Unlike the "_StaticTree" group, this one is never the reStaticSceneNodeGroup kind, whichever
    // way the assembly flag is set.
    EXPECT_EQ(dynamic_cast<reStaticSceneNodeGroup*>(made), nullptr);
    EXPECT_EQ(made->GetChildCount(), 2);
    // Only instance trees: no group.
    EXPECT_EQ(Names(model.GetTrackCullNode(5)), std::vector<std::string>{"bushInstanceTree"});

    // The special subtrees, with their own levels, under the switcher.
    qlTextureGroupSwitcher* switcher = model.FindTextureGroupSwitcher(&model);
    ASSERT_NE(switcher, nullptr);
    // The road is not listed by its own name: it hangs one step lower, inside a resource counter
    // called "roadSurface". The other three are direct children of the switcher.
    EXPECT_EQ(Names(switcher),
              (std::vector<std::string>{"already", "roadSurface", "nonReflective", "Animation", "reflect"}));
    EXPECT_NE(dynamic_cast<reSceneResourceCounter*>(switcher->GetChild(1)), nullptr);
    EXPECT_EQ(Names(switcher->GetChild(1)), std::vector<std::string>{"road"});
    ExpectRatio(model.GetRoadCullNode(0), 1.0f, 0.8f);
    ExpectRatio(model.GetNonReflectiveCullNode(2), 0.8f, 0.24f);
    ExpectRatio(model.GetAnimatedCullNode(1), 1.0f, 0.5f);
    ExpectRatio(model.GetReflectCullNode(4), 0.2f, 0.1f);
    EXPECT_EQ(Names(model.GetAnimatedCullNode(1)), std::vector<std::string>{"flagpole"});  // no static group
    // The circuit has a level 1 on the track and another under Animation, yet neither may show up
    // as a road level.
    EXPECT_EQ(model.GetRoadCullNode(1), nullptr);

    // One call reaches a level in the track and in the special subtrees alike: both the track's L0
    // and the road's L0 change, while level 1 keeps its distances.
    model.SetClipDistanceRatio(0, 1500.0f, 1400.0f);
    ExpectRatio(model.GetTrackCullNode(0), 1500.0f, 1400.0f);
    ExpectRatio(model.GetRoadCullNode(0), 1500.0f, 1400.0f);
    ExpectRatio(model.GetTrackCullNode(1), 1.0f, 0.5f);
    // The track has no level 4, so this also checks that a missing node is passed over while the
    // reflect one is still set.
    model.SetClipDistanceRatio(4, 90.0f, 45.0f);
    ExpectRatio(model.GetReflectCullNode(4), 90.0f, 45.0f);
  }
}

TEST_F(TrackModelTest, CircuitWithoutLevelsOrSwitcher) {
  gxTrackModel model;
  qlSceneNode* circuit = new qlSceneNode;
  circuit->SetParent(&model, c_qlSceneNodeInsertTail);
  Child(Child(circuit, "road"), "L0");
  Child(circuit, "scenery");
  model.PrepareCullNodes(circuit);
  for (int level = 0; level < reTrackModel::c_levelCount; ++level) EXPECT_EQ(model.GetTrackCullNode(level), nullptr);
  // No track level exists here, so the call has to skip the empty entries and still reach the
  // road's L0.
  model.SetClipDistanceRatio(0, 10.0f, 5.0f);
  // The road is set up but hangs nowhere in the drawn tree.
  ExpectRatio(model.GetRoadCullNode(0), 10.0f, 5.0f);
  EXPECT_EQ(circuit->FindNode("road"), nullptr);
  EXPECT_EQ(Names(circuit), std::vector<std::string>{"scenery"});
}

TEST_F(TrackModelTest, LevelDistancesFromTheTrackRecord) {
  gxTrackModel model;
  qlSceneNode* circuit = Circuit(true);
  circuit->SetParent(&model, c_qlSceneNodeInsertTail);
  model.PrepareCullNodes(circuit);
  gxTrackInfo info;
  info.m_farClipDistance = 1200.0f;
  const float lods[5] = {600.0f, 300.0f, 150.0f, 80.0f, 40.0f};
  // Entry i of the record belongs to level i + 1, since level 0 takes the far clip distance. So
  // 600 goes to level 1 and 40 to level 5.
  for (int i = 0; i < 5; ++i) info.m_lodDistance[i] = lods[i];
  testing::internal::CaptureStdout();
  // The factor gives the split-screen distance from the single one: level 1 gets 600 and 600 * 0.5
  // = 300. Output is captured because the call also prints the table checked below.
  model.SetLODDistances(info, 0.5f);
  const std::string out = testing::internal::GetCapturedStdout();
  ExpectRatio(model.GetTrackCullNode(0), 1200.0f, 1200.0f);  // split screen keeps the far clip
  ExpectRatio(model.GetTrackCullNode(1), 600.0f, 300.0f);
  ExpectRatio(model.GetTrackCullNode(5), 40.0f, 20.0f);
  ExpectRatio(model.GetReflectCullNode(4), 80.0f, 40.0f);
  EXPECT_NE(out.find("LOD DISTANCE  0:  1200.000,  1200.000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("LOD DISTANCE  5:    40.000,    20.000\n"), std::string::npos) << out;
}

// Records the far distance its cull sees.
class FarProbe : public qlSceneNode {
 public:
  // Reads the current traversal info at the moment of the call, so it sees the value the parent
  // set for its subtree. If the cull never gets here, far stays -1 and the test fails.
  void Cull() override { far = qlSceneTraversalInfo::s_current_traversal_info->m_frustum.m_far; }
  float far = -1.0f;
};

int TwoViews() { return 2; }

TEST_F(TrackModelTest, CullPullsTheFarClipInForItsSubtree) {
  qlScene scene;
  auto* camera = new qlCamera;
  camera->SetParent(&scene, c_qlSceneNodeInsertTail);
  camera->SetClipRange(1.0f, 1000.0f);
  qlViewport viewport;
  qlDisplayList* lists[1] = {nullptr};
  qlSceneTraversalInfo info(lists, 1, viewport, 0u, 0u, *camera);
  info.PushMatrix();
  info.m_frustum.m_near = 1.0f;
  info.m_frustum.m_far = 1000.0f;
  restore(qlSceneTraversalInfo::s_current_traversal_info)(gxTrackLODCullNode::s_activeViewCount);
  // Made current by hand because no real scene traversal runs here and the probe reads its frustum
  // through this pointer.
  qlSceneTraversalInfo::SetTraversalInfo(info);

  // With near at 1 and far at 1000, the node's distance for the current view mode becomes the far
  // clip: 300 alone, 100 when split. It only pulls in, so 5000 leaves 1000. A distance short of
  // the near plane, 0.0005 or 0.2, gives 1.001, which keeps far beyond near.
  struct Case {
    float single, multi;
    bool split;
    float want;
  } cases[] = {
      {300.0f, 100.0f, false, 300.0f},   {300.0f, 100.0f, true, 100.0f}, {5000.0f, 1.0f, false, 1000.0f},
      {0.0005f, 1.0f, false, 1.001f},    {1.0f, 0.2f, true, 1.001f},
  };
  for (const Case& c : cases) {
    // A null function counts as a single view, so the first distance applies. TwoViews makes the
    // node use the second.
    gxTrackLODCullNode::s_activeViewCount = c.split ? TwoViews : nullptr;
    gxTrackLODCullNode node(c.single, c.multi, 3);
    node.AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    FarProbe* probe = new FarProbe;
    probe->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
    probe->SetParent(&node, c_qlSceneNodeInsertTail);
    node.Cull();
    EXPECT_FLOAT_EQ(probe->far, c.want) << c.single << " " << c.split;
    // The far clip must be back once the node's cull returns, or nodes culled afterwards would be
    // cut off at this node's distance.
    EXPECT_EQ(info.m_frustum.m_far, 1000.0f);
  }
  // A clone carries the distances; a node read from a file has the defaults.
  gxTrackLODCullNode source(250.0f, 125.0f, 2);
  source.SetName("L2");
  qlSceneNode* clone = source.Clone();
  ExpectRatio(dynamic_cast<reTrackLODCullNode*>(clone), 250.0f, 125.0f);
  delete clone;
  // The source holds 250 and 125 but 1.0 and 0.5 come back, so code that loads a node from a file
  // must set its distances afterwards.
  reTrackLODCullNode* read = RoundTrip(source, true);
  EXPECT_EQ(std::string(qlSceneNodeFactory::FindTypeClassName(typeid(gxTrackLODCullNode)).c_str()), "gxCullNode");
  ExpectRatio(read, 1.0f, 0.5f);
  delete read;
}

// Loads circuits through files put on the test disc. It does not derive from TrackTest, so it
// starts the node factory and name registry itself and shuts them down in the opposite order.
class TrackLoadTest : public RaceFilesTest {
 protected:
  void SetUp() override {
    RaceFilesTest::SetUp();
    restore(reModelArchive::s_instance)(reTextureArchive::s_instance)(g_globalRaceEngineSettings.m_isUsingDataArchive)(
        g_globalRaceEngineSettings.m_loadTrackOutsideZip)(g_z8GlobalExtensionHack);
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
  }
  void TearDown() override {
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    RaceFilesTest::TearDown();
  }
  void PutCircuit(const char* extension = ".qbin") {
    qlSceneNode root;
    root.SetName("Circuit");
    qlSceneNode* l0 = new qlSceneNode;
    l0->SetName("L0");
    l0->SetParent(&root, c_qlSceneNodeInsertTail);
    qlSceneNode* stand = new qlSceneNode;
    stand->SetName("stand");
    stand->SetParent(l0, c_qlSceneNodeInsertTail);
    bool ok = false;
    // The file goes under "Tracksp", while the tests pass "Tracks/RSM" to LoadCircuit.
    Put(std::string("Z8_DEMO/Tracksp/RSM/Circuit") + extension, qlSceneFileWrite(root, true, &ok));
    ASSERT_TRUE(ok);
    bqZipWriter zip;
    // Three shapes of member name: one extension, a dot inside the name, and no extension. The
    // one-byte contents are no real pictures, as these entries matter for their names.
    zip.AddFile("RSM_ASPHALT.dtf", "x", 1);
    zip.AddFile("RSM_SIGN.V2.dtf", "x", 1);
    zip.AddFile("RSM_PLAIN", "x", 1);
    Put("Z8_DEMO/Tracksp/RSM/ttexture.zip", zip.Finish());
  }
  // Remembers what it was asked for.
  class AskedTextures : public reTextureArchive {
   public:
    // Notes the name exactly as asked, then hands on to the real lookup, so loading behaves as it
    // would without the log.
    qlTexture* GetTexture(const char* name) override {
      asked.push_back(name);
      return reTextureArchive::GetTexture(name);
    }
    std::vector<std::string> asked;
  };
  AskedTextures textures;
  gxModelArchive archive;
  z8Restore restore;
};

TEST_F(TrackLoadTest, LoadsTheCircuitAndAsksForEveryArchivedTexture) {
  PutCircuit();
  gxTrackModel model;
  model.LoadCircuit("Circuit", "Tracks/RSM");
  ASSERT_NE(model.GetCircuit(), nullptr);
  EXPECT_EQ(model.GetCircuit()->GetParent(), &model);
  // LoadCircuit has already prepared the cull nodes, so the caller need not run PrepareCullNodes
  // itself.
  ASSERT_NE(model.GetTrackCullNode(0), nullptr);
  EXPECT_EQ(std::string(model.GetTrackCullNode(0)->GetName()), "L0");
  // Only the last extension goes; a name without one is asked for whole.
  std::sort(textures.asked.begin(), textures.asked.end());  // in the archive's own order
  EXPECT_EQ(textures.asked, (std::vector<std::string>{"RSM_ASPHALT", "RSM_PLAIN", "RSM_SIGN.V2"}));
  EXPECT_EQ(std::string(textures.GetDirForModelTextures().c_str()), "");  // put back
  // A second load replaces the first circuit.
  model.LoadCircuit("Circuit", "Tracks/RSM");
  EXPECT_EQ(model.GetChildCount(), 1);
}

// With the data archive open the circuit may still be read loose, under the
// short extension.
TEST_F(TrackLoadTest, TexturesOfTheArchivesAreCountedInMegabytes) {
  PutCircuit();
  qlDTFPicture p;
  p.width = 64;
  p.height = 64;
  // The cast wraps the index at 256, so each row of 64 pixels continues the count and every value
  // has an entry in the 256-colour palette.
  for (int i = 0; i < 64 * 64; ++i) p.indices.push_back(uint8_t(i));
  for (int i = 0; i < 256; ++i) p.palette.push_back(0xFF000000u | uint32_t(i));
  std::string dtf, error;
  ASSERT_TRUE(qlDTFWrite(p, qlDTF_PS2T8Twiddled, false, &dtf, &error)) << error;
  bqZipWriter zip;
  zip.AddFile("RSM_GRASS.dtf", dtf.data(), dtf.size());
  Put("Z8_DEMO/Tracksp/RSM/stexture.zip", zip.Finish());
  gxTrackModel model;
  model.LoadCircuit("Circuit", "Tracks/RSM");
  const reTextureArchive::reTextureDesc* grass = nullptr;
  for (const reTextureArchive::reTextureDesc& d : textures.GetTextureDescriptions())
    if (d.texture && d.texture->GetName() == "RSM_GRASS") grass = &d;
  ASSERT_NE(grass, nullptr);
  EXPECT_TRUE(grass->texture->IsLoaded());
  // Checked first, since the comparison below would also hold if both sizes were zero.
  EXPECT_GT(grass->memorySize, 0);
  // The total equals this one texture divided by 1024 * 1024, so the one-byte members of
  // ttexture.zip add nothing to it.
  EXPECT_FLOAT_EQ(model.GetSystemTextureMemoryUsed(), float(grass->memorySize) / 1048576.0f);
}

TEST_F(TrackLoadTest, DataArchiveSkipsTheTextureArchives) {
  // The disc still gets ttexture.zip, so an empty list of asked names shows that the archive was
  // passed over, not that it was absent.
  PutCircuit(".qbi");
  g_globalRaceEngineSettings.m_isUsingDataArchive = true;
  g_globalRaceEngineSettings.m_loadTrackOutsideZip = true;
  gxTrackModel model;
  model.LoadCircuit("Circuit", "Tracks/RSM");
  EXPECT_TRUE(textures.asked.empty());
  EXPECT_EQ(model.GetSystemTextureMemoryUsed(), 0.0f);
  EXPECT_NE(model.GetTrackCullNode(0), nullptr);
  EXPECT_FALSE(g_z8GlobalExtensionHack);
}

TEST_F(TrackLoadTest, MissingCircuitIsFatal) {
  gxTrackModel model;
  // The expected text is a regular expression, which is why the brackets are escaped.
  EXPECT_FATAL(model.LoadCircuit("Circuit", "Tracks/XXX"),
               "reTrackModel::LoadCircuit\\(\\) -- Warning -- failed to load track <Circuit> -- no track loaded.");
}

}  // namespace

namespace {

class ShaderLogDevice : public RaceDeviceDouble {
 public:
  // Logs the slot and whether a shader was given, so clearing a stage with null is recorded as
  // well.
  void SetShader(int slot, qlShader* s) override { Log("shader %d %s", slot, s ? "set" : "none"); }
};

TEST_F(TrackModelTest, TrackDrawStatesAndTheReflectShaderStages) {
  restore(qlRenderDeviceBase::s_instance);  // before the device makes itself current
  ShaderLogDevice device;
  qlRenderDeviceBase::s_instance = &device;
  gxTrackModel model;
  model.PreRenderTree();
  // 32-bit vertex colours; stage 1 alpha-blended and clamped; stage 0 again.
  EXPECT_EQ(device.log, (std::vector<std::string>{"option 15 1", "state 16 1", "state 8 2", "state 6 3", "state 16 0"}));

  qlSceneNode* circuit = Circuit(true);
  circuit->SetParent(&model, c_qlSceneNodeInsertTail);
  model.PrepareCullNodes(circuit);
  qlSceneNode* reflect = circuit->FindNode("reflect");
  ASSERT_NE(reflect, nullptr);
  // Circuit adds reflect last already. This extra sibling puts it second to last, so finding it at
  // the end shows that ApplyTrackShaders moved it.
  Child(reflect->GetParent(), "after");
  device.log.clear();
  model.ApplyTrackShaders();
  // No shaders are registered here: the stages are set all the same, the
  // reflective part goes last.
  EXPECT_EQ(device.Lines("shader").size(), 4u);
  EXPECT_EQ(reflect->GetParent()->GetChild(reflect->GetParent()->GetChildCount() - 1), reflect);
}

}  // namespace
