// The track's double texture-group switcher (captures, release, destruction)
// and the mesh-element texture switcher (harvesting, compiling).
#include <gtest/gtest.h>

#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_SceneNodeInstance.h"
#include "racerender/GX_DoubleTextureGroupSwitcher.h"
#include "racerender/RE_MeshElementTextureSwitcher.h"
#include "tests/racerender/race_device_double.h"
#include "tests/racerender/race_files_fixture.h"

namespace {

// Drives two texture switchers against small hand-built scenes. The first fixture sets up a device
// with a video memory partition, two texture group regions and two textures, and its tests capture
// a switcher's two groups into those regions and watch the regions' group lists and the captures.
// The second fixture builds meshes from lists of textures, and its tests harvest the elements
// whose texture has an entry in a map, then compile state blocks and count them on a device
// double. A switcher made on the heap is deleted by its test, before TearDown frees the regions
// its groups were captured into.
class DoubleSwitcherTest : public RaceFilesTest {
 protected:
  void SetUp() override {
    RaceFilesTest::SetUp();
    prototypes = new qlPrototypeArchive;
    device = new qlRenderDevice_PlayStation2;
    memory = new qlVideoMemoryPartition(nullptr);
    // The partition is made with no device and handed over here, before the two regions are built.
    device->SetVideoPartition(memory);
    primary = new qlTextureGroupRegion(64 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
    secondary = new qlTextureGroupRegion(64 * 256, qlVideoObjectAllocationContext(nullptr, 0, 4));
    permanent = new qlTextureNative_Playstation2(32, 8, 8);
    paged = new qlTextureNative_Playstation2(32, 8, 8);
  }
  void TearDown() override {
    // Runs roughly backwards through SetUp: textures and regions go before the partition, and the
    // partition before the device it was set on.
    delete permanent;
    delete paged;
    delete secondary;
    delete primary;
    delete memory;
    delete device;
    delete prototypes;
    RaceFilesTest::TearDown();
  }
  // A switcher over one mesh of the permanent texture, the paged texture in
  // its secondary group.
  gxDoubleTextureGroupSwitcher* Switcher(bool withPaged) {
    gxDoubleTextureGroupSwitcher* s = new gxDoubleTextureGroupSwitcher(false);
    qlMeshSurface* mesh = new qlMeshSurface;
    mesh->SetName("track");
    mesh->AppendElement(qlMaterialDefault, permanent);
    // Parenting the mesh under the switcher is what puts the permanent texture in reach of group
    // 0. The tests delete just the switcher, while the textures stay with the fixture.
    mesh->SetParent(s, c_qlSceneNodeInsertTail);
    // Without the paged texture group 1 still exists but is empty, which the failed-capture test
    // depends on.
    if (withPaged) s->GetTextureGroup(1)->AddTexture(paged);
    return s;
  }
  qlPrototypeArchive* prototypes = nullptr;
  qlRenderDevice_PlayStation2* device = nullptr;
  qlVideoMemoryPartition* memory = nullptr;
  qlTextureGroupRegion* primary = nullptr;
  qlTextureGroupRegion* secondary = nullptr;
  qlTexture* permanent = nullptr;
  qlTexture* paged = nullptr;
};

TEST_F(DoubleSwitcherTest, GroupsByIndexBeforeAnyCapture) {
  gxDoubleTextureGroupSwitcher* s = Switcher(false);
  ASSERT_NE(nullptr, s->GetTextureGroup(1));
  EXPECT_EQ(0, s->GetTextureGroup(1)->GetTextureCount());
  // An index past the second group is not refused: 7 gives the same group as 1. The call without
  // an index means group 0.
  EXPECT_EQ(s->GetTextureGroup(7), s->GetTextureGroup(1));
  EXPECT_EQ(s->GetTextureGroup(), s->GetTextureGroup(0));
  EXPECT_NE(s->GetTextureGroup(0), s->GetTextureGroup(1));
  delete s;
}

TEST_F(DoubleSwitcherTest, CapturesBothGroupsAndReleasesBoth) {
  gxDoubleTextureGroupSwitcher* s = Switcher(true);
  EXPECT_TRUE(s->Capture(primary, secondary, 0));
  EXPECT_EQ(primary, s->GetRegion());
  EXPECT_EQ(secondary, s->GetSecondaryRegion());
  // The crossing matters here: group 1 goes to the secondary region and group 0 to the primary.
  // The count is asserted first because the next line indexes the list.
  ASSERT_EQ(1, secondary->GetTextureGroupCount());
  EXPECT_EQ(s->GetTextureGroup(1), secondary->GetTextureGroup(0));
  ASSERT_EQ(1, primary->GetTextureGroupCount());
  EXPECT_EQ(s->GetTextureGroup(0), primary->GetTextureGroup(0));
  EXPECT_NE(nullptr, s->GetTextureGroup(1)->GetCapture());
  s->ReleaseCapture();
  EXPECT_EQ(0, primary->GetTextureGroupCount());
  EXPECT_EQ(0, secondary->GetTextureGroupCount());
  EXPECT_EQ(nullptr, s->GetSecondaryRegion());
  EXPECT_EQ(nullptr, s->GetTextureGroup(1)->GetCapture());
  delete s;
}

TEST_F(DoubleSwitcherTest, WithoutSecondaryRegionOnlyThePrimaryIsCaptured) {
  gxDoubleTextureGroupSwitcher* s = Switcher(true);
  // A null secondary region is a valid request, not a failure: the call still returns true, and
  // group 1 stays without a capture although it holds the paged texture.
  EXPECT_TRUE(s->Capture(primary, nullptr, 0x1));
  EXPECT_EQ(1, primary->GetTextureGroupCount());
  EXPECT_EQ(nullptr, s->GetSecondaryRegion());
  EXPECT_EQ(nullptr, s->GetTextureGroup(1)->GetCapture());
  // No ReleaseCapture comes first, so the destructor has to take group 0 out of the primary
  // region.
  delete s;
  EXPECT_EQ(0, primary->GetTextureGroupCount());
}

TEST_F(DoubleSwitcherTest, AFailedSecondaryCaptureStopsBeforeThePrimary) {
  gxDoubleTextureGroupSwitcher* s = Switcher(false);  // an empty secondary group does not capture
  EXPECT_FALSE(s->Capture(primary, secondary, 0));
  EXPECT_EQ(nullptr, s->GetRegion());
  EXPECT_EQ(0, primary->GetTextureGroupCount());
  // The failed attempt still leaves group 1 listed in the secondary region. Deleting the switcher
  // must remove it, or the region would keep a pointer to a dead group.
  EXPECT_EQ(1, secondary->GetTextureGroupCount());
  delete s;
  EXPECT_EQ(0, secondary->GetTextureGroupCount());
}

TEST_F(DoubleSwitcherTest, DestructionTakesTheSecondaryGroupOutOfItsRegion) {
  gxDoubleTextureGroupSwitcher* s = Switcher(true);
  ASSERT_TRUE(s->Capture(primary, secondary, 0));
  delete s;
  EXPECT_EQ(0, primary->GetTextureGroupCount());
  EXPECT_EQ(0, secondary->GetTextureGroupCount());
}

// ---------------------------------------------------------------- mesh elements

class ElementSwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override { prototypes = new qlPrototypeArchive; }
  void TearDown() override {
    delete prototypes;
  }
  // Element i carries the i-th texture of the list, and a null entry makes an element without a
  // texture. With a null parent the mesh is left to the caller, as when it is handed to a
  // prototype.
  qlMeshSurface* ElementMesh(qlSceneNode* parent, std::initializer_list<qlTexture*> textures) {
    qlMeshSurface* m = new qlMeshSurface;
    for (qlTexture* t : textures) m->AppendElement(qlMaterialDefault, t);
    if (parent) m->SetParent(parent, c_qlSceneNodeInsertTail);
    return m;
  }
  qlPrototypeArchive* prototypes = nullptr;
  // The maps and elements refer to these by address. As fixture members they outlive the scenes,
  // which are locals of the test bodies.
  qlTexture road{"ROAD", ""}, wet{"ROAD_WET", ""}, grass{"GRASS", ""}, kerb{"KERB", ""}, kerbWet{"KERB_WET", ""};
};

TEST_F(ElementSwitcherTest, HarvestsEachElementOnceAndInstancedPrototypesOnce) {
  qlSceneNode root;
  qlMeshSurface* track = ElementMesh(&root, {&road, &grass, nullptr});
  qlSceneNodePrototype* prototype = new qlSceneNodePrototype(ElementMesh(nullptr, {&kerb, &road}));
  // Two instances share one prototype. Walking it per instance would record 1 + 2 + 2 = 5
  // elements; recording it once gives the 3 expected below.
  for (int i = 0; i < 2; ++i) {
    qlSceneNodeInstance* instance = new qlSceneNodeInstance;
    instance->Initialise(prototype);
    instance->SetParent(&root, c_qlSceneNodeInsertTail);
  }
  // Maps a present texture to its replacement. Grass and the null texture have no entry, so the
  // track mesh adds one element out of three.
  const reTextureMap map = {{&road, &wet}, {&kerb, &kerbWet}};
  reMeshElementTextureSwitcher switcher;
  switcher.AddMeshElements(&root, map);
  const std::vector<reMeshElementTextureSwitcher::Element>& e = switcher.GetElements();
  ASSERT_EQ(3u, e.size());
  EXPECT_EQ(&track->GetElement(0), e[0].element);
  EXPECT_EQ(&road, e[0].presentTexture);
  EXPECT_EQ(&wet, e[0].replacementTexture);
  // The recorded pointers must lead into the prototype's own mesh, since that is what both
  // instances draw.
  qlMeshSurface* shared = qlMeshSurfaceUtil::DynamicCastToMeshSurface(prototype->GetSceneNode());
  EXPECT_EQ(&shared->GetElement(0), e[1].element);
  EXPECT_EQ(&kerbWet, e[1].replacementTexture);
  EXPECT_EQ(&shared->GetElement(1), e[2].element);
  EXPECT_FALSE(switcher.IsCompiled());
}

TEST_F(ElementSwitcherTest, AMapWithoutTheTreesTexturesRecordsNothing) {
  RaceDeviceDouble device;
  qlSceneNode root;
  ElementMesh(&root, {&grass});
  reMeshElementTextureSwitcher switcher;
  switcher.AddMeshElements(&root, reTextureMap{{&kerb, &kerbWet}});
  // Compiling with nothing harvested still counts as compiled, but makes no state block on the
  // device.
  switcher.CompileStateBlocks(nullptr, nullptr);
  EXPECT_TRUE(switcher.IsCompiled());
  EXPECT_TRUE(switcher.GetElements().empty());
  EXPECT_EQ(0, device.made);
}

TEST_F(ElementSwitcherTest, CompilingRecordsTheReplacementAndACompileReplacesTheLast) {
  RaceDeviceDouble device;
  qlSceneNode root;
  qlMeshSurface* track = ElementMesh(&root, {&road, &kerb});
  void* own0 = device.CreateStateBlock();
  // Element 0 alone gets a block of its own, so the normal block of element 1 is expected to be
  // null.
  track->GetElement(0).SetRenderStateBlock(own0);
  {
    reMeshElementTextureSwitcher switcher;
    switcher.AddMeshElements(&root, reTextureMap{{&road, &wet}, {&kerb, &kerbWet}});
    switcher.CompileStateBlocks(nullptr, nullptr);
    const std::vector<reMeshElementTextureSwitcher::Element>& e = switcher.GetElements();
    ASSERT_EQ(2u, e.size());
    EXPECT_EQ(own0, e[0].normalStateBlock);
    EXPECT_EQ(nullptr, e[1].normalStateBlock);
    ASSERT_NE(nullptr, e[0].switchedStateBlock);
    EXPECT_EQ(&wet, device.recorded[e[0].switchedStateBlock]);
    EXPECT_EQ(&kerbWet, device.recorded[e[1].switchedStateBlock]);
    EXPECT_EQ(&road, e[0].presentTexture);  // the textures stay known after compiling
    // Copies the number out now, because the next compile deletes the block it is stored in.
    const int first = *static_cast<int*>(e[0].switchedStateBlock);

    switcher.CompileStateBlocks(nullptr, nullptr);
    ASSERT_EQ(2u, device.deleted.size());
    EXPECT_EQ(first, device.deleted[0]);
    // One block made by the test, two by the first compile and two by the second: 1 + 2 + 2 = 5.
    EXPECT_EQ(5, device.made);

    void* own1 = device.CreateStateBlock();
    track->GetElement(1).SetRenderStateBlock(own1);
    // Reads the elements' own blocks again without a compile, for blocks set after the last one.
    switcher.UpdateNormalStateBlocks();
    EXPECT_EQ(own1, e[1].normalStateBlock);
  }
  // The switcher's own blocks go with it; the elements keep theirs.
  EXPECT_EQ(4u, device.deleted.size());
  // Deleted are the two pairs the switcher compiled; still live are own0 and own1, which the test
  // made.
  EXPECT_EQ(2u, device.live.size());
  track->DeleteAllElements();
}

}  // namespace
