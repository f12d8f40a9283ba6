// Scene utilities: resource counters, fog blocks by vertex format, texture
// lists that tag meshes, the first state block, the node-list scene display,
// texture render surfaces and the video-memory phases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderStates.h"
#include "graphics/scene/QL_Prototype.h"
#include "racerender/RE_SceneDisplay.h"
#include "racerender/RE_SceneNodeUtil.h"
#include "racerender/RE_SceneResourceCounter.h"
#include "racerender/RE_TextureArchive.h"
#include "racerender/RE_TextureRenderSurface.h"
#include "racerender/RE_VideoMemoryPhase.h"
#include "tests/racerender/race_device_double.h"
#include "tests/racerender/race_files_fixture.h"
#include "tests/z8_restore.h"

namespace {

// A counter can be found by name as long as it exists, whatever the case of the letters. Around a
// subtree's render it measures the difference in one resource counter and stores that under the
// display list being drawn.
TEST(ResourceCounter, FindsByNameAndMeasuresTheFedCounterPerList) {
  qlResourceManager::Startup();
  reSceneResourceCounter track, cars;
  track.SetName("track");
  cars.SetName("Cars");
  EXPECT_EQ(&track, reSceneResourceCounter::FindResourceCounterByName("TRACK"));
  EXPECT_EQ(&cars, reSceneResourceCounter::FindResourceCounterByName("cars"));
  EXPECT_EQ(nullptr, reSceneResourceCounter::FindResourceCounterByName("pit"));

  // The status the brackets read. Nothing is really drawn here, so the test moves it by hand.
  qlResourceStatus* counter = qlResourceManager::GetResourceStatus(qlResourceType(0), qlResourceCounter(5));
  counter->current = 100;
  track.SetDisplayListIndex(3);  // no scene display draws: the node's own list
  track.PreRenderTree();
  // The counter goes from 100 to 107 between the two calls, so list 3 gets a start of 100 and a
  // use of 7.
  counter->current += 7;  // what the subtree's nodes drew
  track.PostRenderTree();
  EXPECT_EQ(100, track.GetStartCount(3));
  EXPECT_EQ(7, track.GetUsedCount(3));
  // Counts are kept per list, so a list that was not drawn stays at 0.
  EXPECT_EQ(0, track.GetUsedCount(2));
  // Unfed, a bracket measures nothing.
  track.PreRenderTree();
  track.PostRenderTree();
  EXPECT_EQ(0, track.GetUsedCount(3));
  {
    // Leaving the scope must take the name out of the lookup, or a later search would return a
    // destroyed counter.
    reSceneResourceCounter gone;
    gone.SetName("gone");
  }
  EXPECT_EQ(nullptr, reSceneResourceCounter::FindResourceCounterByName("gone"));
  // The status is global, so it goes back to 0 for the tests that follow.
  counter->current = 0;
}

class FormatGeometrySet : public qlGeometrySet {
 public:
  explicit FormatGeometrySet(int format) { SetVertexFormat(qlVertexFormat(format)); }
  void GetDescription(qlGeometryDescription&) override {}
};

// Builds a mesh with a single element in the given vertex format, since the fog block is chosen
// from the geometry's format. Without a parent it can be handed to a prototype.
qlMeshSurface* FogMesh(qlSceneNode* parent, int list, int format) {
  qlMeshSurface* m = new qlMeshSurface;
  m->AppendElement(qlMaterialDefault, nullptr).SetGeometrySet(new FormatGeometrySet(format));
  m->SetDisplayListIndex(list);
  if (parent) m->SetParent(parent, c_qlSceneNodeInsertTail);
  return m;
}

uint32_t FogBlockOf(const qlMeshSurface* m) { return m->GetElement(0).GetGeometrySet()->GetActiveShaderBlock(); }

TEST(FogShaderBlocks, ChosenByVertexFormatOnTheGivenListsAndInPrototypes) {
  qlPrototypeArchive prototypes;
  // The argument order is not the order of the format numbers: format 6 takes the third value,
  // 0x30, and format 7 the second, 0x20. Formats 10 and 11 are crossed in the same way.
  reSceneNodeUtil::SetFogShaderBlocks(0x10, 0x20, 0x30, 0x40, 0x50, 0x60);  // PT PCT PNT PTT PCTT PNTT
  const struct Case {
    int format;
    uint32_t block;
  } cases[] = {{5, 0x10}, {6, 0x30}, {7, 0x20}, {9, 0x40}, {10, 0x60}, {11, 0x50}, {8, c_qlShaderBlockFromGroup}, {4, c_qlShaderBlockFromGroup}};
  qlSceneNode root;
  std::vector<qlMeshSurface*> meshes;
  for (const Case& c : cases) meshes.push_back(FogMesh(&root, 2, c.format));
  // Its format, 5, would earn block 0x10, but list 5 is not among the lists given below, so it
  // must keep the group's block.
  qlMeshSurface* otherList = FogMesh(&root, 5, 5);
  // Not under root, so it is reached through the prototype archive. Its list, 4, is one of those
  // given, and format 6 earns it 0x30.
  qlSceneNodePrototype* prototype = prototypes.CreatePrototype(FogMesh(nullptr, 4, 6));
  ASSERT_NE(nullptr, prototype);
  const int lists[] = {2, 4};
  reSceneNodeUtil::SetMeshSurfacesOnDisplayListsToUseFogShader(&root, lists, 2);
  for (size_t i = 0; i < meshes.size(); ++i) {
    SCOPED_TRACE(cases[i].format);
    EXPECT_EQ(cases[i].block, FogBlockOf(meshes[i]));
  }
  EXPECT_EQ(c_qlShaderBlockFromGroup, FogBlockOf(otherList));
  EXPECT_EQ(0x30u, FogBlockOf(qlMeshSurfaceUtil::DynamicCastToMeshSurface(prototype->GetSceneNode())));
  // The blocks are shared by later calls, so they are cleared for the tests that follow.
  reSceneNodeUtil::SetFogShaderBlocks(0, 0, 0, 0, 0, 0);
}

class TextureListTest : public RaceFilesTest {
 protected:
  // Gives the mesh one element per texture, in order. A null entry makes an element without a
  // texture.
  qlMeshSurface* ListMesh(qlSceneNode* parent, std::initializer_list<qlTexture*> textures) {
    qlMeshSurface* m = new qlMeshSurface;
    for (qlTexture* t : textures) m->AppendElement(qlMaterialDefault, t);
    if (parent) m->SetParent(parent, c_qlSceneNodeInsertTail);
    return m;
  }
  qlTexture road{"ROAD", ""}, kerb{"KERB", ""}, tree{"TREE", ""};
};

TEST_F(TextureListTest, WordFilesGiveEachNameOnceIgnoringCase) {
  // Four words with newlines, spaces, a tab and a carriage return between them. Ignoring case,
  // they make two names.
  Put("Z8_DEMO/list.txt", "road\n\n   KERB\tRoad\r\nkerb\n");
  reCaseInsensitiveStringSet names;
  EXPECT_EQ(2, reSceneNodeUtil::CreateCaseInsensitiveStringSetFromTextFile("list.txt", &names));
  EXPECT_EQ(1u, names.count("ROAD"));
  reCaseInsensitiveStringSet none;
  // A file that cannot be opened gives no names and is not fatal.
  EXPECT_EQ(0, reSceneNodeUtil::CreateCaseInsensitiveStringSetFromTextFile("missing.txt", &none));
  // A word of 128 characters ends the reading; the names before it stay.
  Put("Z8_DEMO/long.txt", "tree " + std::string(128, 'w') + " road\n");
  // "tree" is taken, the word of 128 letters stops the reading, and "road" after it is never
  // reached, so the count is 1.
  reCaseInsensitiveStringSet cut;
  EXPECT_EQ(1, reSceneNodeUtil::CreateCaseInsensitiveStringSetFromTextFile("long.txt", &cut));
  EXPECT_EQ(1u, cut.count("tree"));
}

TEST_F(TextureListTest, ListsMoveMeshesToADisplayListOrTagThem) {
  Put("Z8_DEMO/overlays.txt", "kerb road\n");
  qlPrototypeArchive prototypes;
  qlSceneNode root;
  qlMeshSurface* both = ListMesh(&root, {&road, &kerb});
  // One listed and one unlisted texture: the case that separates "any element matches" from "every
  // element matches".
  qlMeshSurface* mixed = ListMesh(&root, {&tree, &kerb});
  qlMeshSurface* bare = ListMesh(&root, {&road, nullptr});
  qlMeshSurface* trees = ListMesh(&root, {&tree});
  qlSceneNodePrototype* prototype = prototypes.CreatePrototype(ListMesh(nullptr, {&kerb}));
  qlSceneNode* shared = prototype->GetSceneNode();

  // One listed texture is enough to move a mesh, so mixed goes to list 11 on the strength of KERB
  // alone. Prototypes are visited as well.
  reSceneNodeUtil::SetMeshSurfacesWithTextureFromListToDisplayList(&root, 11, "overlays.txt");
  EXPECT_EQ(11, both->GetDisplayListIndex());
  EXPECT_EQ(11, mixed->GetDisplayListIndex());
  EXPECT_EQ(11, bare->GetDisplayListIndex());
  EXPECT_NE(11, trees->GetDisplayListIndex());
  EXPECT_EQ(11, shared->GetDisplayListIndex());

  // With true, each element must have a listed texture, so only both qualifies.
  reSceneNodeUtil::SetMeshSurfacesWithTextureFromListAttribute(&root, 0x100000, "overlays.txt", true);
  EXPECT_TRUE(both->HasAttributes(0x100000));
  EXPECT_FALSE(mixed->HasAttributes(0x100000));
  EXPECT_FALSE(bare->HasAttributes(0x100000));  // an element without texture is not named
  // With false a single listed element is enough. A different bit is used so the result cannot be
  // confused with that of the call before.
  reSceneNodeUtil::SetMeshSurfacesWithTextureFromListAttribute(&root, 0x200000, "overlays.txt", false);
  EXPECT_TRUE(mixed->HasAttributes(0x200000));
  EXPECT_TRUE(bare->HasAttributes(0x200000));
  EXPECT_FALSE(trees->HasAttributes(0x200000));
  EXPECT_FALSE(shared->HasAttributes(0x200000));  // prototypes are not visited for attributes

  // A list that does not open changes nothing.
  reSceneNodeUtil::SetMeshSurfacesWithTextureFromListToDisplayList(&root, 6, "missing.txt");
  EXPECT_EQ(11, both->GetDisplayListIndex());
}

TEST(FirstStateBlock, TheFirstElementGetsTheDevicesStatesTheOthersNone) {
  RaceDeviceDouble device;
  qlTexture sky("SKY", "");
  // Bound to the device so that the recorded block can be recognised by its texture.
  device.SetTexture(0, &sky);
  qlMeshSurface mesh;
  for (int i = 0; i < 3; ++i) mesh.AppendElement(qlMaterialDefault, nullptr);
  void* old = device.CreateStateBlock();
  // An existing block on a later element, to show that the visit removes it.
  mesh.GetElement(2).SetRenderStateBlock(old);
  reCreateFirstStateBlock().Visit(mesh);
  void* first = mesh.GetElement(0).GetActiveRenderStateBlock();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(&sky, device.recorded[first]);
  EXPECT_EQ(nullptr, mesh.GetElement(1).GetActiveRenderStateBlock());
  EXPECT_EQ(nullptr, mesh.GetElement(2).GetActiveRenderStateBlock());
  // The old block is deleted on the device as well as taken off the element, so it does not leak.
  EXPECT_EQ(std::vector<int>{1}, device.deleted);
  qlMeshSurface empty;
  reCreateFirstStateBlock().Visit(empty);
  // Two blocks in all, the old one and the first element's. The mesh without elements did not make
  // a third.
  EXPECT_EQ(2, device.made);
  mesh.DeleteAllElements();
}

class CullCounter : public qlSceneNode {
 public:
  CullCounter(std::vector<std::string>* log, const char* name) : m_log(log) { SetName(name); }
  void Cull() override { m_log->push_back(GetName()); }
  std::vector<std::string>* m_log;
};

// The display culls the nodes it is given instead of walking a scene, so without a list it does
// nothing.
TEST(NodeListDisplay, CullsTheListInOrderAndNothingWithout) {
  std::vector<std::string> culled;
  CullCounter a(&culled, "a"), b(&culled, "b");
  reSceneDisplay display;
  display.TraverseScene();
  EXPECT_TRUE(culled.empty());
  // b is listed twice and culled twice: the display neither sorts the list nor drops repeats.
  const std::vector<qlSceneNode*> nodes = {&b, &a, &b};
  display.SetNodeList(&nodes);
  display.TraverseScene();
  EXPECT_EQ((std::vector<std::string>{"b", "a", "b"}), culled);
}

class RenderSurfaceTest : public RaceFilesTest {};

TEST_F(RenderSurfaceTest, ASurfaceIsNamedKnownToTheArchiveAndGoesWithIt) {
  RaceDeviceDouble device;
  // Declared before the surface, so it is there when the surface's texture registers itself and
  // can be checked after the surface has gone.
  reTextureArchive archive;
  {
    reTextureRenderSurface surface("Reflection", 128, 24, nullptr);
    EXPECT_EQ(std::vector<std::string>{"create surface 128x128 24 type 0"}, device.Lines("create"));
    EXPECT_EQ(128, surface.GetSize());
    ASSERT_NE(nullptr, surface.GetTexture());
    // The texture's name is stored in upper case, while the archive finds it whatever the case.
    EXPECT_EQ("REFLECTION", std::string(surface.GetTexture()->GetName().c_str()));
    EXPECT_EQ(surface.GetTexture(), archive.GetTexture("reflection"));
    surface.CreateDepthBuffer(2, nullptr);
    surface.CreateDepthBuffer(2, nullptr);  // replaces the first
    EXPECT_EQ("ReflectionDepthBuffer", std::string(surface.GetDepthBuffer()->GetName().c_str()));
    // One deletion so far, for the depth buffer that the second call replaced.
    EXPECT_EQ(std::vector<std::string>{"delete ReflectionDepthBuffer"}, device.Lines("delete"));
    // Takes the depth buffer off the surface without freeing it; the object keeps it until its own
    // end.
    surface.UseRenderSchemeDepthBuffer(nullptr);
    EXPECT_EQ(nullptr, surface.GetSurface()->GetDepthBuffer());
    EXPECT_NE(nullptr, surface.GetDepthBuffer());  // still ours
  }
  // The replaced depth buffer was the first deletion. The other two come when the surface leaves
  // its scope.
  EXPECT_EQ(3u, device.Lines("delete").size());
  EXPECT_EQ(0, archive.GetTextureCount());
}

TEST_F(RenderSurfaceTest, ARefusedSurfaceLeavesAnEmptyObject) {
  RaceDeviceDouble device;
  // Must be set before the surface is constructed, as that is when the device is asked for it.
  device.refuseSurfaces = true;
  reTextureArchive archive;
  reTextureRenderSurface surface("Shadow", 64, 16, nullptr);
  EXPECT_EQ(0, surface.GetSize());
  EXPECT_EQ(nullptr, surface.GetTexture());
  // On an empty object both calls must return without touching the device, so callers need not
  // test for a refused surface first.
  surface.CreateDepthBuffer(1, nullptr);
  surface.FillWithTexture(nullptr);
  EXPECT_TRUE(device.Lines("create depth").empty());
  EXPECT_TRUE(device.Lines("rect").empty());
}

TEST_F(RenderSurfaceTest, FillingBeginsOnlyTheFramesNotBegunYet) {
  RaceDeviceDouble device;
  reTextureRenderSurface surface("Fill", 32, 24, nullptr);
  qlTexture picture("PICTURE", "");
  // The rectangle covers the whole 32 by 32 surface, and options 6 and 7 are switched off for the
  // drawing and on again after it.
  const char* const expected[] = {"texture 0 PICTURE", "state 8 0", "option 6 0", "option 7 0",
                                  "rect 0 0 32 32 ffffffff", "option 6 1", "option 7 1"};
  for (const bool inFrame : {false, true}) {
    SCOPED_TRACE(inFrame);
    // Begun before the log is cleared, so this "device begin" does not count as one made by the
    // fill.
    if (inFrame) device.BeginFrame();
    device.log.clear();
    surface.FillWithTexture(&picture);
    std::vector<std::string> want;
    // Outside a frame the fill has to open and close one itself. Inside one it must do neither, or
    // it would end the caller's frame early.
    if (!inFrame) want.push_back("device begin");
    want.insert(want.end(), std::begin(expected), std::end(expected));
    if (!inFrame) want.push_back("device end");
    std::vector<std::string> got;
    // Drops the lines for creating objects and for option 14, which are not what this test
    // compares.
    for (const std::string& l : device.log)
      if (l.rfind("create", 0) != 0 && l.rfind("option 14", 0) != 0) got.push_back(l);
    EXPECT_EQ(want, got);
    // The device is left as it was found: still rendering if the caller had begun a frame, idle if
    // not.
    EXPECT_EQ(inFrame, device.IsRendering());
    EXPECT_FALSE(surface.GetSurface()->IsRendering());
  }
}

TEST(VideoMemoryPhase, EachPhaseSetsItsRegionSize) {
  z8Restore restore;
  restore(g_qlPS2_DefaultTextureRegionSizeOverride);  // the device reads it at start-up
  const struct Case {
    int phase;
    int size;
  } cases[] = {{0, 97280}, {1, 24576}, {2, 665600}, {3, 97280}, {4, 97280}, {7, 0}, {-1, 0}};
  // The order matters: phase 3 follows the 665600 of phase 2, so its 97280 must really have been
  // written, and phase 7 has to replace a size other than 0. Numbers without a phase, 7 and -1,
  // give 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    reSetVideoMemoryPhase(reVideoMemoryPhase(c.phase));
    EXPECT_EQ(c.size, g_qlPS2_DefaultTextureRegionSizeOverride);
  }
}

}  // namespace
