// The car preparation on a fixture car built by z8tool mesh-build: body
// elements sorted into reflective, specular and diffuse, wheel elements
// marked by their pure red, yellow and blue materials, each class given its
// shader block; the small parts dropped below the top level of detail; and
// the track preparation's visitors and its missing texture region.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"
#include "tests/z8_run.h"
#include "trackshade_doubles.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

TsTexture s_mpEffects("RENDERED_EFFECTS", 4096);
qlTexture* MpEffects() { return &s_mpEffects; }

// Builds a mesh with the tool, reads it back and lets a test run the archive over it. Members are
// destroyed in reverse order, so m_restore, declared first, outlives the two devices and puts the
// globals back last.
class CarPreparation : public testing::Test {
 protected:
  void SetUp() override {
    m_restore(g_qlMeshDevice)(g_shadersForGhostCar)(gxModelArchivePS2::s_renderedEffectsTexture)(
        qlGeometrySet::s_activeShaderBlock)(g_autoSurfaceBlend);
    g_qlMeshDevice = &m_mesh;
    g_shadersForGhostCar = 4242;
    gxModelArchivePS2::s_renderedEffectsTexture = &MpEffects;
    // The node types are registered last, once the factory and the name registry are up, and Build
    // needs them to read a scene file back. TearDown deletes the loaded trees before it shuts both
    // down.
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
  }
  void TearDown() override {
    for (qlSceneNode* n : m_loaded) delete n;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
  }
  // The fixture's OBJ built into a scene file and read back: one mesh, an
  // element per material.
  qlMeshSurface* Build(const char* name) {
    // The test's name is part of the file name so that cases run side by side do not write over
    // each other. Two builds of one mesh in the same test do share a file, which works because it
    // is read in full before Build returns.
    const std::string out = std::string(Z8_BINARY_DIR) + "/trackshade_" +
                            testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name + ".qtxt";
    std::string output;
    // EXPECT instead of ASSERT, because a function that returns a value cannot use gtest's fatal
    // checks. The returned pointer can thus be null and is for the caller to check.
    EXPECT_EQ(0, z8RunTool("mesh-build '" + std::string(Z8_TEST_DIR) + "/data/" + name + ".obj' '" + out + "'", &output))
        << output;
    std::ifstream in(out, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    bool binary = false;
    qlSceneNode* root = qlSceneFileRead(bytes.str(), &binary);
    // The root is kept for TearDown before the cast is checked, so it is freed even when it is no
    // mesh. The pointer handed back is borrowed from that tree.
    m_loaded.push_back(root);
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(root);
    EXPECT_NE(mesh, nullptr) << name;
    return mesh;
  }
  // Geometry sets of a textured format, so the shader blocks can be read.
  static void GiveGeometry(qlMeshSurface* mesh) {
    for (int i = 0; i < mesh->GetElementCount(); ++i) mesh->GetElement(i).SetGeometrySet(new TsGeometry(7));
  }
  static qlSurfaceProperties& P(qlMeshSurface* m, int i) { return *m->GetElement(i).GetSurfaceProperties(); }
  // Keeps bits 16 to 21, where the marks tested here lie, so that other attribute bits do not
  // upset the comparisons.
  static uint32_t Marks(qlMeshSurface* m, int i) { return m->GetElement(i).GetAttributes() & 0x3F0000u; }

  z8Restore m_restore;
  TsMeshDevice m_mesh;
  TsRenderDevice m_device;
  std::vector<qlSceneNode*> m_loaded;
};

// Element 0 is the livery, 1 is specular alone, 2 earns no mark and 3 is turned into glass below.
// ApplyCarTextures runs first, because the shader blocks expected later follow the marks it
// leaves.
TEST_F(CarPreparation, BodyElementsAreReflectiveSpecularOrDiffuseAndGetTheirBlocks) {
  qlMeshSurface* body = Build("Carbody");
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->GetElementCount(), 4);
  // Alpha blending is set before the archive runs, so element 3 must come out with the
  // WasAlphaBlended mark beside Reflective. The livery ends up alpha blended too but without that
  // mark: the mark tells of the state before the preparation.
  qlRenderStatePackedGroup glass;
  glass.SetPixelBlendMode(qlPixelBlendMode_AlphaBlend);
  glass.SetTextureBlendMode(qlTextureBlendMode_Decal);
  P(body, 3).SetRenderStateGroup(glass);
  qlRenderStatePackedGroup black = P(body, 2).GetRenderStateGroup();
  black.SetTextureBlendMode(qlTextureBlendMode_Decal);
  P(body, 2).SetRenderStateGroup(black);

  gxModelArchivePS2 archive;
  EXPECT_TRUE(archive.ApplyCarTextures(body, 0));
  EXPECT_EQ(Marks(body, 0), uint32_t(gxCarElement_Reflective));
  EXPECT_EQ(Marks(body, 1), uint32_t(gxCarElement_Specular));
  EXPECT_EQ(Marks(body, 2), 0u);  // no red, no green: left as it was
  EXPECT_EQ(Marks(body, 3), uint32_t(gxCarElement_Reflective | gxCarElement_WasAlphaBlended));
  // The reflective livery: the reflection on stage 1, its blue the old
  // colour's intensity, its specular black, alpha blended.
  EXPECT_EQ(P(body, 0).GetTexture(1), &s_mpEffects);
  const qlColor livery = P(body, 0).GetMaterial().GetDiffuse();
  EXPECT_NEAR(livery.r, 204.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(livery.g, 0.1f, 1e-6f);
  // With the old colour 0.8, 0.1, 0.1 this is 0.23912 + 0.05866 + 0.01144 = 0.30922. Red and green
  // keep their old values; blue alone gives way to the intensity.
  EXPECT_NEAR(livery.b, 0.2989f * 0.8f + 0.5866f * 0.1f + 0.1144f * 0.1f, 1e-5f);
  EXPECT_EQ(livery.a, 1.0f);
  EXPECT_EQ(P(body, 0).GetMaterial().GetSpecular(), 0xFF000000u);
  EXPECT_EQ(P(body, 0).GetRenderStateGroup().GetPixelBlendMode(), qlPixelBlendMode_AlphaBlend);
  EXPECT_EQ(P(body, 1).GetRenderStateGroup().GetTextureBlendMode(), qlTextureBlendMode_Highlight2);
  EXPECT_EQ(P(body, 1).GetRenderStateGroup().GetPixelBlendMode(), qlPixelBlendMode_Opaque);
  EXPECT_EQ(P(body, 1).GetTexture(1), nullptr);
  EXPECT_EQ(P(body, 2).GetRenderStateGroup().GetPackedWord(), black.GetPackedWord());

  archive.InitialiseCarShaderBlocks();
  GiveGeometry(body);
  archive.RecurseApplyCarShaders(body, 0);
  const uint32_t expected[] = {archive.GetCarShaderBlock(gxModelArchivePS2::CarBlock_Reflection),
                               archive.GetCarShaderBlock(gxModelArchivePS2::CarBlock_Specular),
                               archive.GetCarShaderBlock(gxModelArchivePS2::CarBlock_Diffuse),
                               archive.GetCarShaderBlock(gxModelArchivePS2::CarBlock_Reflection)};
  for (int i = 0; i < 4; ++i) {
    const qlGeometrySet* set = body->GetElement(i).GetGeometrySet();
    EXPECT_EQ(set->GetShaderBlock(0), expected[i]) << i;
    EXPECT_EQ(set->GetShaderBlock(5), 4242u) << i;  // the ghost car's
  }
  // The index is shared by all geometry sets and picks the slot SetShaderBlock writes. Left at 5
  // after the ghost car's blocks, it would send later writes to the wrong slot.
  EXPECT_EQ(qlGeometrySet::s_activeShaderBlock, 0u);
  // Five blocks of their own, each four stages long.
  for (int b = 0; b < 5; ++b) {
    EXPECT_NE(archive.GetCarShaderBlock(b), gxModelArchivePS2::c_noBlock);
    EXPECT_EQ(m_device.Chain(archive.GetCarShaderBlock(b)).size(), 4u);
  }
}

// The same body as above with the setting off: element 0 falls back from reflective to specular.
// The config is not passed to the archive, which looks the setting up for itself.
TEST_F(CarPreparation, WithCarReflectionsOffRedIsOnlySpecular) {
  shGameConfig config;
  config.m_activeSetting.m_enableCarReflections = false;
  qlMeshSurface* body = Build("Carbody");
  ASSERT_NE(body, nullptr);
  gxModelArchivePS2 archive;
  archive.ApplyCarTextures(body, 0);
  EXPECT_EQ(Marks(body, 0), uint32_t(gxCarElement_Specular));
  EXPECT_EQ(P(body, 0).GetTexture(1), nullptr);
  // 0.1 is the material's own blue; with reflections on it would have become about 0.309.
  EXPECT_NEAR(P(body, 0).GetMaterial().GetDiffuse().b, 0.1f, 1e-6f);  // colour kept
}

TEST_F(CarPreparation, SmallPartsAreDroppedBelowTheTopLevel) {
  gxModelArchivePS2 archive;
  for (int level : {0, 1, 3}) {
    // A fresh mesh for each level, since the preparation changes the mesh in place and can remove
    // its elements.
    qlMeshSurface* bits = Build("Carbody");
    ASSERT_NE(bits, nullptr);
    // The node's name, not the file it was built from, tells the archive which part it has. The
    // same four elements count as small parts under this name.
    bits->SetName("Bits_Front");
    archive.ApplyCarTextures(bits, level);
    SCOPED_TRACE(level);
    if (level == 0) {
      ASSERT_EQ(bits->GetElementCount(), 4);
      EXPECT_EQ(Marks(bits, 0), uint32_t(gxCarElement_Reflective));
    } else {
      EXPECT_EQ(bits->GetElementCount(), 0);
    }
  }
  // A mesh of no known part is not touched.
  qlMeshSurface* other = Build("Carbody");
  other->SetName("Mirror");
  archive.ApplyCarTextures(other, 0);
  for (int i = 0; i < other->GetElementCount(); ++i) EXPECT_EQ(Marks(other, i), 0u);
}

TEST_F(CarPreparation, WheelElementsAreMarkedByTheirPureColours) {
  TsTexture tread("RSM_TREAD", 1024);
  gxModelArchivePS2 archive;
  archive.InitialiseCarShaderBlocks();
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    qlMeshSurface* wheel = Build("Tyre_FL");
    ASSERT_NE(wheel, nullptr);
    ASSERT_EQ(wheel->GetElementCount(), 5);
    P(wheel, 4).SetTexture(0, &tread);
    archive.ApplyCarTextures(wheel, level);
    const uint32_t s = gxCarElement_Specular;
    EXPECT_EQ(Marks(wheel, 0), s | gxCarElement_WheelRed);
    EXPECT_EQ(Marks(wheel, 1), s | gxCarElement_WheelYellow);
    EXPECT_EQ(Marks(wheel, 2), s | gxCarElement_WheelBlue);
    EXPECT_EQ(Marks(wheel, 3), s);  // 1, 0, 0.01 is not red
    EXPECT_EQ(Marks(wheel, 4), s);
    // Red only marks what the hub offset moves: the element draws in its
    // texture's colours. The other markers keep their colours.
    EXPECT_EQ(P(wheel, 0).GetMaterial().GetDiffuse(), qlColor(1, 1, 1, 1));
    EXPECT_EQ(P(wheel, 1).GetMaterial().GetDiffuse(), qlColorYellow);
    EXPECT_EQ(P(wheel, 2).GetMaterial().GetDiffuse(), qlColorBlue);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(P(wheel, i).GetRenderStateGroup().GetTextureBlendMode(), qlTextureBlendMode_Highlight2);
      EXPECT_EQ(P(wheel, i).GetRenderStateGroup().GetPixelBlendMode(), qlPixelBlendMode_AlphaCutOut);
    }
    // The groove inside the tyre (top level only) and the dirt over it.
    qlMeshSurface* groove = qlMeshSurfaceUtil::DynamicCastToMeshSurface(wheel->GetFirstChild());
    ASSERT_NE(groove, nullptr);
    EXPECT_STREQ(groove->GetName(), "Groove");
    EXPECT_EQ(groove->GetVertexSet(), wheel->GetVertexSet());
    // A scale of 0.98 about the wheel's origin: (1, 2, 3) goes to (0.98, 1.96, 2.94). The groove
    // shares the wheel's vertices, so this shrinking is what keeps the two surfaces apart.
    const mlVector3D inside = groove->GetLocalToParentTransform().TransformPoint(mlVector3D(1, 2, 3));
    EXPECT_NEAR(inside.x, 0.98f, 1e-6f);
    EXPECT_NEAR(inside.y, 1.96f, 1e-6f);
    EXPECT_NEAR(inside.z, 2.94f, 1e-6f);
    // The two layers are told apart by position: the groove is the first child, the dirt the last.
    // The dirt's transform leaves points where they are, so it lies right on the tread.
    qlSceneNode* last = wheel->GetChild(wheel->GetChildCount() - 1);
    EXPECT_STREQ(last->GetName(), "Dirty Tread");
    EXPECT_EQ(last->GetLocalToParentTransform().TransformPoint(mlVector3D(1, 2, 3)), mlVector3D(1, 2, 3));
    if (level == 0) {
      ASSERT_EQ(groove->GetElementCount(), 1);
      EXPECT_EQ(groove->GetElement(0).GetAttributes() & s, s);
      EXPECT_EQ(groove->GetElement(0).GetSurfaceProperties()->GetMaterial().GetDiffuse(), qlColor(0, 0, 0, 1));
      EXPECT_EQ(P(wheel, 4).GetRenderStateGroup().GetPixelBlendMode(), qlPixelBlendMode_AlphaCutOut);
    } else {
      EXPECT_EQ(groove->GetElementCount(), 0);
      EXPECT_EQ(P(wheel, 4).GetRenderStateGroup().GetPixelBlendMode(), qlPixelBlendMode_Opaque);
    }
    // No "dirty" texture to be had here: no dirt is drawn.
    EXPECT_EQ(qlMeshSurfaceUtil::DynamicCastToMeshSurface(last)->GetElementCount(), 0);

    GiveGeometry(wheel);
    archive.ApplyCarShaders(wheel, level);
    // Red leads to the marked specular block and yellow to the constant colour block. Blue has its
    // own mark but shares the plain specular block with the two elements that have no colour mark.
    const uint32_t blocks[] = {archive.GetCarShaderBlock(gxModelArchivePS2::CarBlock_MarkedSpecular),
                               archive.GetCarShaderBlock(gxModelArchivePS2::CarBlock_ConstantColour),
                               archive.GetCarShaderBlock(gxModelArchivePS2::CarBlock_Specular),
                               archive.GetCarShaderBlock(gxModelArchivePS2::CarBlock_Specular),
                               archive.GetCarShaderBlock(gxModelArchivePS2::CarBlock_Specular)};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(wheel->GetElement(i).GetGeometrySet()->GetShaderBlock(0), blocks[i]) << i;
      EXPECT_EQ(wheel->GetElement(i).GetGeometrySet()->GetShaderBlock(5), 4242u) << i;
    }
  }
}

class TrackPreparation : public testing::Test {
 protected:
  qlSceneNode* Node(qlSceneNode* parent, int list) {
    qlSceneNode* n = new qlSceneNode;
    n->SetDisplayListIndex(list);
    n->SetParent(parent, c_qlSceneNodeInsertTail);
    return n;
  }
};

class MpCounter : public qlVisitor_SceneNode {
 public:
  void Visit(qlSceneNode& node) const override { seen.push_back(&node); }
  mutable std::vector<qlSceneNode*> seen;
};

TEST_F(TrackPreparation, OnlyNodesOnEitherListAreHandedOn) {
  qlSceneNode root;
  qlSceneNode* sorted = Node(&root, 6);
  Node(&root, 0);
  qlSceneNode* overlay = Node(sorted, 11);
  Node(&root, 1);
  // The visitors are chained by pointer: the tree walk hands nodes to the list filter, which
  // passes those on list 6 or 11 to the counter. Each must outlive the one that points to it.
  MpCounter counter;
  const gxVisitor_ForEachNodeOnDisplayLists lists(6, 11, &counter);
  const qlVisitor_ForEachNodeInTree tree(&lists);
  tree.Visit(root);
  EXPECT_EQ(counter.seen, (std::vector<qlSceneNode*>{sorted, overlay}));
}

TEST_F(TrackPreparation, TheOverflowVisitorFillsThePermanentGroupToItsLimit) {
  TsTexture a("A", 700), b("B", 300), c("C", 10);
  qlTextureGroup permanent, paged;
  // Held before the visitor starts, so its 10 bytes count towards the limit and both later visits
  // with it change nothing.
  permanent.AddTexture(&c);
  const gxVisitor_AddTexturesToGroupWithOverflow visitor(&permanent, &paged, 1010);
  for (qlTexture* t : {static_cast<qlTexture*>(&a), static_cast<qlTexture*>(&c), static_cast<qlTexture*>(&b),
                       static_cast<qlTexture*>(&c)})
    visitor.Visit(*t);
  EXPECT_EQ(permanent.GetTextureCount(), 3);  // 10 + 700 + 300: exactly the limit
  EXPECT_EQ(paged.GetTextureCount(), 0);
  // One more byte would make 1011, past the limit of 1010, so it goes to the paged group.
  TsTexture d("D", 1);
  visitor.Visit(d);
  EXPECT_TRUE(paged.ContainsTexture(&d));
}

TEST_F(TrackPreparation, WithoutThePermanentRegionTheTrackIsRefused) {
  TsEnvironment environment;
  reTextureArchive textures;
  gxModelArchivePS2 archive;
  qlSceneNode* root = new qlSceneNode;
  // The message is matched as a pattern, hence the escaped full stop. The test still owns the root
  // after the refusal and deletes it.
  EXPECT_FATAL(archive.OptimiseTrack(root), "Unable to get permanent texture group region for track textures\\.");
  delete root;
}

}  // namespace
