// The road passes: the frame's choice between the dry highlight and the wet
// reflection, the road's extra state-block passes and shader blocks, the
// texture layout with overflow, and the missing road.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "racerender/GX_TrackReflection.h"
#include "racerender/GX_TrackShaderManager.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_DisplayList_TrackSurface.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_Shaders.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_Viewport.h"
#include "shell/SH_GameConfig.h"
#include "trackshade_doubles.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// Screen queries answered as the race's display would.
class RaceDeviceDoubleForSpot : public TsRenderDevice {
 public:
  void GetTransform(qlRenderTransformState, mlMatrix4x4* out) override { out->SetIdentity(); }
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo info;
    info.width = 640;
    info.height = 448;
    info.pixelAspect = 1.0f;
    return info;
  }
};

// The road the tests share has three elements, numbered in tree order: 0 is grey asphalt with the
// detail texture on stage 1, 1 is the lines with alpha blending and a clamp mode, 2 is the grey
// kerb. Expected values below are indexed this way. There is no TearDown; the globals go back when
// m_restore, the first member and so the last destroyed, goes away.
class RoadPasses : public testing::Test {
 protected:
  void SetUp() override {
    m_restore(g_qlMeshDevice)(gxTrackShaderManager::s_renderPass)(gxTrackShaderManager::s_roadColor)(g_fadeFactor)(
        g_qlAlphaInverseHackConstantAlpha)(reShader_ModifyAlpha::s_ModifyAlphaMultiplier)(
        reShader_ModifyAlpha::s_ModifyAlphaOffset)(reDisplayListManager::s_instance)(qlMeshElement::s_activeStateBlock)(
        qlGeometrySet::s_activeShaderBlock)(gxRoadTextureSpecularRenderBehaviour::s_specularAngleSize)(
        gxRoadTextureSpecularRenderBehaviour::s_specularHeightFactor)(g_gxReflectCars)(
        g_reEnableBrakeLightCoronaReflection);
    g_qlMeshDevice = &m_mesh;
    g_fadeFactor = 1.0f;
    // A road of two meshes under the track: three textured elements.
    m_road = new qlSceneNode;
    // The manager finds the road by this name under the track; without such a node its constructor
    // is fatal.
    m_road->SetName("road");
    m_road->SetParent(&m_track, c_qlSceneNodeInsertTail);
    m_asphalt = AddMesh(m_road, {&m_grey, &m_lines});
    m_kerb = AddMesh(m_road, {&m_grey});
    // Settings that differ from a default group, put on one element alone, so a test can tell
    // whether an element's own state came back or another's.
    qlRenderStatePackedGroup group;
    group.SetPixelBlendMode(qlPixelBlendMode_AlphaBlend);
    group.SetTextureClampMode(1);
    m_asphalt->GetElement(1).GetSurfaceProperties()->SetRenderStateGroup(group);
    m_asphalt->GetElement(0).GetSurfaceProperties()->SetTexture(1, &m_detail);
  }
  qlMeshSurface* AddMesh(qlSceneNode* parent, std::initializer_list<qlTexture*> textures) {
    qlMeshSurface* m = new qlMeshSurface;
    for (qlTexture* t : textures) m->AppendElement(qlMaterialDefault, t);
    m->SetParent(parent, c_qlSceneNodeInsertTail);
    return m;
  }
  // Every element's properties in tree order.
  std::vector<qlSurfaceProperties*> Elements() {
    std::vector<qlSurfaceProperties*> out;
    // Asphalt before kerb, matching the order in which they were hung under the road; tests use
    // the position in this list as the element number.
    for (qlMeshSurface* m : {m_asphalt, m_kerb})
      for (int i = 0; i < m->GetElementCount(); ++i) out.push_back(m->GetElement(i).GetSurfaceProperties());
    return out;
  }

  z8Restore m_restore;
  TsMeshDevice m_mesh;
  TsRenderDevice m_device;
  TsEnvironment m_weather;
  qlSceneNode m_track;
  qlSceneNode* m_road = nullptr;
  qlMeshSurface* m_asphalt = nullptr;
  qlMeshSurface* m_kerb = nullptr;
  TsTexture m_grey{"RSM_ASPHALT", 4096}, m_lines{"RSM_LINES", 1024}, m_detail{"RSM_GRAIN", 512};
};

TEST_F(RoadPasses, TheSkyStateChoosesTheDryHighlightOrTheWetPass) {
  reDisplayListManager lists(reDisplayListManagerMask_TrackSurface, false);
  reDisplayListManager::s_instance = &lists;
  const qlColor specular(1.0f, 0.9f, 0.8f, 1.0f);
  gxTrackShaderManager manager(&m_track, specular, false);
  ASSERT_TRUE(manager.IsSpecularEnabled());
  // The highlight amount is 1 up to a sky state of 0.25 and falls in a straight line to 0 at 0.6,
  // so 0.425 gives 0.175 / 0.35 = 0.5. Dry road colours are the specular colour times amount and
  // fade. The surface mode is 0 on a dry road, 1 on a wet one with a track reflection and 2 on a
  // wet one without.
  struct Case {
    float sky, wetness, fade;
    bool reflection;
    float amount;
    int pass, surface;
    float roadAlpha, roadRed;
    // On a wet road 127 at wetness 0 and 90 at wetness 1; half way lies 108.5, expected as 108.
    uint32_t constantAlpha;  // unchanged (96) on a dry road
  } cases[] = {
      {0.0f, 0.0f, 1.0f, false, 1.0f, 0, 0, 1.0f, 1.0f, 96},
      {0.25f, 0.0f, 1.0f, false, 1.0f, 0, 0, 1.0f, 1.0f, 96},
      // Half way between: half the highlight, and the sun-facing fade on top.
      {0.425f, 0.0f, 0.5f, true, 0.5f, 0, 0, 0.25f, 0.25f, 96},
      {0.59f, 0.3f, 1.0f, true, 0.01f / 0.35f, 0, 0, 0.01f / 0.35f, 0.01f / 0.35f, 96},
      // From 0.6 on the road is wet: its colour carries the wetness in alpha.
      {0.6f, 1.0f, 1.0f, true, 0.0f, 1, 1, 1.0f, 1.0f, 90},
      {0.6f, 0.0f, 1.0f, true, 0.0f, 1, 1, 0.0f, 1.0f, 127},
      {0.9f, 0.5f, 1.0f, false, 0.0f, 1, 2, 0.5f, 1.0f, 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sky);
    m_weather.skyState = c.sky;
    m_weather.wetness = c.wetness;
    g_fadeFactor = c.fade;
    // Set again for each row, so that a dry row shows Update left it alone and not what an earlier
    // wet row wrote.
    g_qlAlphaInverseHackConstantAlpha = 96;
    // Constructing a reflection makes it the static instance, which is how Update learns of it. It
    // is deleted straight after Update so that the next row can start without one.
    gxTrackReflection* reflection = c.reflection ? new gxTrackReflection(true) : nullptr;
    manager.Update();
    delete reflection;
    EXPECT_NEAR(manager.GetSpecularAmount(), c.amount, 1e-5f);
    EXPECT_EQ(gxTrackShaderManager::s_renderPass, c.pass);
    EXPECT_EQ(lists.GetTrackSurfaceList()->GetTrackSurfaceState().mode, c.surface);
    const qlColor& road = gxTrackShaderManager::s_roadColor;
    EXPECT_NEAR(road.a, c.roadAlpha, 1e-5f);
    EXPECT_NEAR(road.r, c.roadRed, 1e-5f);
    EXPECT_EQ(g_qlAlphaInverseHackConstantAlpha, c.constantAlpha);
    if (c.pass == 1) {
      EXPECT_EQ(road.g, 1.0f);
      EXPECT_EQ(road.b, 1.0f);
      EXPECT_EQ(manager.GetWetValue(), c.wetness);
      EXPECT_EQ(reShader_ModifyAlpha::s_ModifyAlphaMultiplier, c.wetness);
    } else {
      // The specular colour scaled in every channel.
      EXPECT_NEAR(road.g, 0.9f * c.amount * c.fade, 1e-5f);
      // For the row at 0.425 with fade 0.5 the factor is 0.25, so green is 0.225 and blue 0.2.
      EXPECT_NEAR(road.b, 0.8f * c.amount * c.fade, 1e-5f);
    }
  }
}

TEST_F(RoadPasses, TheRoadIsTaggedAndEachPassCompiledThenPutBack) {
  gxTrackShaderManager manager(&m_track, qlColor(1, 1, 1, 1), false);
  EXPECT_EQ(gxTrackShaderManager::s_instance, &manager);
  EXPECT_EQ(manager.GetRoad(), m_road);
  EXPECT_TRUE(m_road->HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree));
  EXPECT_EQ(m_road->GetDisplayListIndex(), 1);
  EXPECT_NE(dynamic_cast<gxRoadTextureSpecularRenderBehaviour*>(m_road->GetRenderBehaviour()), nullptr);
  // Additive from now on, textures kept.
  for (qlSurfaceProperties* p : Elements()) EXPECT_EQ(p->GetRenderStateGroup().GetPixelBlendMode(), 4);
  // Taken after the constructor, which has already made the road additive: the passes must put
  // back that state, not the one from SetUp.
  const std::vector<qlSurfaceProperties*> before = Elements();
  std::vector<qlRenderStatePackedGroup> groups;
  for (qlSurfaceProperties* p : before) groups.push_back(p->GetRenderStateGroup());

  struct Pass {
    int slot;
    const qlTexture* stage0[3];
    const qlTexture* stage1[3];
  };
  // Without a texture archive no twin is found: slot 3 keeps the road's own
  // textures. Slot 4 projects the specular map with stage 1 cleared.
  manager.FirstPassCompileStateBlocks();
  // One row per slot, with the expected stage 0 and stage 1 textures for elements 0, 1 and 2. The
  // nulls for stage 0 in slot 4 are not compared.
  const Pass passes[] = {{2, {&m_grey, &m_lines, &m_grey}, {&m_detail, nullptr, nullptr}},
                         {3, {&m_grey, &m_lines, &m_grey}, {&m_detail, nullptr, nullptr}},
                         {4, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}}};
  int e = 0;
  for (qlMeshSurface* m : {m_asphalt, m_kerb})
    for (int i = 0; i < m->GetElementCount(); ++i, ++e)
      for (const Pass& p : passes) {
        SCOPED_TRACE(p.slot);
        const TsRecorded* block = static_cast<const TsRecorded*>(m->GetElement(i).GetRenderStateBlock(p.slot));
        ASSERT_NE(block, nullptr) << "element " << e;
        if (p.slot == 4) {
          // No map loaded (no archive): stage 0 is the road's, stage 1 cleared.
          EXPECT_EQ(block->stage1, nullptr);
        } else {
          EXPECT_EQ(block->stage0, p.stage0[e]);
          EXPECT_EQ(block->stage1, p.stage1[e]);
        }
        EXPECT_EQ(m->GetElement(i).GetRenderStateBlock(5), nullptr);
      }
  // The slot index is shared by all elements; left on 4 it would send later work to the last
  // pass's blocks.
  EXPECT_EQ(qlMeshElement::s_activeStateBlock, 0u);
  // Everything as it was before the passes.
  const std::vector<qlSurfaceProperties*> after = Elements();
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i]->GetRenderStateGroup().GetPackedWord(), groups[i].GetPackedWord()) << i;
    EXPECT_EQ(after[i]->GetTexture(0), i == 1 ? &m_lines : &m_grey);
  }
  EXPECT_EQ(after[0]->GetTexture(1), &m_detail);
}

// A round trip: Gather records the group and textures of each element, SetPassProperties
// overwrites them, and Apply puts them back by position. The tree must therefore keep its elements
// and their order between Gather and Apply.
TEST_F(RoadPasses, PassStateGathersAndAppliesInTreeOrder) {
  gxRoadPassState state;
  state.Reserve(gxGetTreeElementCount(m_road));
  EXPECT_EQ(gxGetTreeElementCount(m_road), 3);
  state.Gather(m_road);
  ASSERT_EQ(state.GetCount(), 3);
  EXPECT_EQ(state.Get(0).stage1, &m_detail);
  EXPECT_EQ(state.Get(1).stage0, &m_lines);
  EXPECT_EQ(state.Get(1).group.GetTextureClampMode(), 1);
  gxTrackShaderManager::SetPassProperties(m_road, qlRenderStatePackedGroup(), &m_detail, true);
  for (qlSurfaceProperties* p : Elements()) {
    EXPECT_EQ(p->GetTexture(0), &m_detail);
    EXPECT_EQ(p->GetTexture(1), nullptr);
  }
  state.Apply(m_road);
  EXPECT_EQ(Elements()[1]->GetTexture(0), &m_lines);
  // 2 is the alpha blending SetUp gave to element 1; the default group set in between would have
  // wiped it out.
  EXPECT_EQ(Elements()[1]->GetRenderStateGroup().GetPixelBlendMode(), 2);
  EXPECT_EQ(Elements()[0]->GetTexture(1), &m_detail);
}

TEST_F(RoadPasses, ShaderBlocksGoToEverySlotByVertexFormat) {
  qlShader transformClip;
  m_restore(g_defaultTransformClipShader);
  g_defaultTransformClipShader = &transformClip;
  gxTrackShaderManager manager(&m_track, qlColor(1, 1, 1, 1), false);
  // Formats 5, 7 and 11 are the ones the road passes draw and 6 is one they do not, so the fourth
  // set shows what PostOptimise leaves alone.
  TsGeometry* sets[] = {new TsGeometry(5), new TsGeometry(7), new TsGeometry(11), new TsGeometry(6)};
  m_asphalt->GetElement(0).SetGeometrySet(sets[0]);
  m_asphalt->GetElement(1).SetGeometrySet(sets[1]);
  m_kerb->GetElement(0).SetGeometrySet(sets[2]);
  m_kerb->AppendElement(qlMaterialDefault, nullptr).SetGeometrySet(sets[3]);
  // SetShaderBlock writes to the slot named by the static index, so stepping the index puts 777
  // into all six slots of the fourth set.
  for (int slot = 0; slot < 6; ++slot) {
    qlGeometrySet::s_activeShaderBlock = uint32_t(slot);
    sets[3]->SetShaderBlock(777);
  }
  qlGeometrySet::s_activeShaderBlock = 0;
  manager.PostOptimise();
  EXPECT_EQ(qlGeometrySet::s_activeShaderBlock, 0u);
  const int formats[] = {5, 7, 11};
  for (int slot : {0, 2, 3, 4, 5})
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(slot * 100 + formats[f]);
      const uint32_t block = manager.GetShaderBlock(slot, formats[f]);
      EXPECT_EQ(sets[f]->GetShaderBlock(slot), block);
      // Each slot's block is a block of its own.
      for (int other : {0, 2, 3, 4, 5}) {
        if (other != slot) {
          EXPECT_NE(manager.GetShaderBlock(other, formats[f]), block);
        }
      }
      const std::vector<qlShader*>& chain = m_device.Chain(block);
      // Format 5 counts as untextured except in slot 4, whose pass projects a map onto the road.
      // In slot 0 its chain has the clip shader at index 2, in slot 4 at index 1 followed by null.
      const bool untextured = formats[f] == 5 && slot != 4;
      const bool textured = formats[f] == 7 || (formats[f] == 11 && slot == 5);
      // With 60 Hz rendering (the default) U is the transform-clip shader:
      // last of the plain chains, and after the first stage of the others.
      ASSERT_EQ(chain.size(), 4u);
      EXPECT_EQ(chain[3], nullptr);
      EXPECT_EQ(chain[untextured ? 2 : 1], g_defaultTransformClipShader);
      if (!untextured) {
        EXPECT_EQ(chain[2], nullptr);
      }
      EXPECT_TRUE(untextured || textured || slot == 4 || formats[f] == 11);
    }
  // A format the passes do not draw is left alone.
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(sets[3]->GetShaderBlock(slot), 777u);
  // 0x80000000 is returned where there is no block: slot 1 is not filled by the passes and format
  // 6 is not drawn.
  EXPECT_EQ(manager.GetShaderBlock(1, 7), 0x80000000u);
  EXPECT_EQ(manager.GetShaderBlock(0, 6), 0x80000000u);
}

TEST_F(RoadPasses, WithoutTheHighlightTheRoadIsPlainAndTheFrameDoesNothing) {
  shGameConfig config;
  config.m_activeSetting.m_enableSpecularTrack = false;
  {
    gxTrackShaderManager manager(&m_track, qlColor(1, 1, 1, 1), false);
    EXPECT_FALSE(manager.IsSpecularEnabled());
    EXPECT_EQ(m_road->GetRenderBehaviour(), nullptr);
    // The packed word is 0 for element 1 as well, so its alpha blending and clamp mode from SetUp
    // have been reset, not kept.
    for (qlSurfaceProperties* p : Elements()) EXPECT_EQ(p->GetRenderStateGroup().GetPackedWord(), 0u);
    // With the highlight on, this sky state would move the pass to 1, so a pass still at 0 shows
    // that Update left it alone.
    m_weather.skyState = 0.9f;
    gxTrackShaderManager::s_renderPass = 0;
    manager.Update();
    manager.FirstPassCompileStateBlocks();
    manager.PostOptimise();
    EXPECT_EQ(gxTrackShaderManager::s_renderPass, 0);
    EXPECT_EQ(m_asphalt->GetElement(0).GetRenderStateBlock(2), nullptr);
    EXPECT_TRUE(m_device.chains.empty());
  }
  // Reduced detail alone also switches it off.
  config.m_activeSetting.m_enableSpecularTrack = true;
  {
    gxTrackShaderManager manager(&m_track, qlColor(1, 1, 1, 1), true);
    EXPECT_FALSE(manager.IsSpecularEnabled());
  }
}

TEST_F(RoadPasses, ATrackWithoutARoadIsFatal) {
  qlSceneNode empty;
  EXPECT_FATAL(gxTrackShaderManager(&empty, qlColor(1, 1, 1, 1), false),
               "Failed to find the road node -- please update your roadTextures.txt");
  EXPECT_FATAL(gxTrackShaderManager(nullptr, qlColor(1, 1, 1, 1), false), "Failed to find the road node");
}

TEST(RoadTextures, OverflowGoesToTheSecondGroupAndNothingTwice) {
  TsTexture a("A", 600), b("B", 400), c("C", 1), d("D", 100);
  qlTextureGroup group, overflow;
  gxAddTextureToGroupWithOverflow(&a, &group, &overflow, 1000);
  gxAddTextureToGroupWithOverflow(&b, &group, &overflow, 1000);  // exactly to the limit: still in
  gxAddTextureToGroupWithOverflow(&c, &group, &overflow, 1000);  // one byte over
  EXPECT_TRUE(group.ContainsTexture(&a));
  EXPECT_TRUE(group.ContainsTexture(&b));
  EXPECT_EQ(group.GetMemorySize(), 1000);
  EXPECT_TRUE(overflow.ContainsTexture(&c));
  // Already held by either group: not added again anywhere.
  qlTextureGroup roomy;
  gxAddTextureToGroupWithOverflow(&c, &roomy, &overflow, 1000);
  EXPECT_EQ(roomy.GetTextureCount(), 0);
  // The limit of 5000 rules out lack of space as the reason the texture is not added again.
  gxAddTextureToGroupWithOverflow(&a, &group, &overflow, 5000);
  EXPECT_EQ(group.GetTextureCount(), 2);
  EXPECT_EQ(overflow.GetTextureCount(), 1);
  gxAddTextureToGroupWithOverflow(&d, &group, nullptr, 1000);  // no overflow group: dropped
  EXPECT_EQ(group.GetTextureCount(), 2);
}

TEST(RoadSpotlight, TheConeIsHeldInRangeAndTheFadeFollowsTheSun) {
  z8Restore restore;
  restore(gxRoadTextureSpecularRenderBehaviour::s_specularAngleSize)(
      gxRoadTextureSpecularRenderBehaviour::s_specularHeightFactor);
  gxRoadTextureSpecularRenderBehaviour::s_specularAngleSize = 0.35f;
  gxRoadTextureSpecularRenderBehaviour::s_specularHeightFactor = 0.002f;
  // The angle is the size plus the factor times the height difference, held between 0 and pi: 0.35
  // + 0.002 * 10 = 0.37; 4000 up gives 8.35 and is cut to pi; 1000 down gives -1.65 and becomes 0.
  EXPECT_NEAR(gxRoadTextureSpecularRenderBehaviour::SpotAngle(110.0f, 100.0f), 0.37f, 1e-6f);
  EXPECT_NEAR(gxRoadTextureSpecularRenderBehaviour::SpotAngle(4000.0f, 0.0f), 3.14159265f, 1e-6f);
  EXPECT_EQ(gxRoadTextureSpecularRenderBehaviour::SpotAngle(-1000.0f, 0.0f), 0.0f);
  const mlVector3D sun(0.6f, 0.8f, 0.5f);
  // The fade is the squared cosine between the two ground directions plus 0.5, with a top of 1 and
  // a negative cosine counted as 0. Heights play no part: the view's -0.3 and the sun's 0.5 change
  // nothing. Straight at the sun 1 + 0.5 is cut to 1, and the last row gives 0.36 + 0.5 = 0.86.
  const struct {
    mlVector3D view;
    float fade;
  } cases[] = {
      {mlVector3D(0.6f, 0.8f, -0.3f), 1.0f},    // straight at the sun
      {mlVector3D(-0.6f, -0.8f, 0.0f), 0.5f},   // away from it
      {mlVector3D(0.8f, -0.6f, 0.0f), 0.5f},    // across it
      {mlVector3D(1.0f, 0.0f, 0.0f), 0.6f * 0.6f + 0.5f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(gxRoadTextureSpecularRenderBehaviour::FadeFactor(c.view, sun), c.fade, 1e-5f) << c.view.x;
}

// The highlight's spotlight for a camera over the road, with and without a
// viewed car (no collision scene here: the ground is the car's own height).
class RoadSpotlightPlacement : public testing::Test {
 protected:
  void SetUp() override {
    m_restore(gxTrackShaderManager::s_renderPass)(gxTrackShaderManager::s_roadColor)(g_fadeFactor)(
        gxRoadTextureSpecularRenderBehaviour::s_specularSunDirection)(
        gxRoadTextureSpecularRenderBehaviour::s_specularAngleSize)(
        gxRoadTextureSpecularRenderBehaviour::s_specularHeightFactor)(
        gxRoadTextureSpecularRenderBehaviour::s_getViewedCarPosition)(
        reShader_DualProjectiveTexture::s_projectionMatrix1)(reShader_DualProjectiveTexture::s_projectionMatrix2)(
        reShader_DualProjectiveTexture::s_color)(reRenderingInfo::s_prevCameraToWorld)(
        reRenderingInfo::s_viewIDEnabled);
    m_viewport.SetScreenRect(qlDeviceRect(0, 0, 512, 448));
    m_scene = new qlScene;
    m_camera = new qlCamera;  // looks along +x
    m_camera->SetParent(m_scene, c_qlSceneNodeInsertTail);
    m_camera->SetPosition(mlVector3D(100.0f, 0.0f, 600.0f));
    m_camera->SetClipRange(1.0f, 1000.0f);
    m_display.SetCamera(m_camera);
    m_display.SetViewport(&m_viewport);
  }
  void TearDown() override { delete m_scene; }
  // The spotlight the behaviour should have set, built here by hand.
  static mlMatrix4x4 Spot(reProjector p, const mlVector3D& at, const mlVector3D& d, float angle) {
    // p is a copy of the behaviour's projector, so its other settings carry over to the expected
    // matrix and the behaviour's own is not changed.
    p.SetSpotlight(at, d, angle);
    p.SetAspectRatio(1.0f);
    return p.CalculateWorldToProjectionSpace();
  }
  static void ExpectMatrix(const mlMatrix4x4& a, const mlMatrix4x4& b) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(a.row[r].x, b.row[r].x, 1e-4f) << r;
      EXPECT_NEAR(a.row[r].y, b.row[r].y, 1e-4f) << r;
      EXPECT_NEAR(a.row[r].z, b.row[r].z, 1e-4f) << r;
      EXPECT_NEAR(a.row[r].w, b.row[r].w, 1e-4f) << r;
    }
  }
  // Installed as the source of the viewed car's position; true tells the caller that p has been
  // filled. Its z of 50 becomes the height of the mirror plane.
  static bool CarAt(mlVector3D* p) {
    *p = mlVector3D(10.0f, 10.0f, 50.0f);
    return true;
  }

  z8Restore m_restore;
  RaceDeviceDoubleForSpot m_device;
  qlViewport m_viewport;
  qlScene* m_scene = nullptr;
  qlCamera* m_camera = nullptr;
  qlSceneDisplay m_display;
};

TEST_F(RoadSpotlightPlacement, TheSpotStandsBetweenTheCameraAndTheSunsMirrorPoint) {
  gxRoadTextureSpecularRenderBehaviour behaviour;
  gxRoadTextureSpecularRenderBehaviour::s_specularSunDirection = mlVector3D(0.48f, 0.6f, 0.64f);
  gxRoadTextureSpecularRenderBehaviour::s_specularAngleSize = 0.35f;
  gxRoadTextureSpecularRenderBehaviour::s_specularHeightFactor = 0.002f;
  gxTrackShaderManager::s_renderPass = 0;
  gxTrackShaderManager::s_roadColor = qlColor(0.5f, 0.4f, 0.3f, 0.9f);
  const mlVector3D e(100.0f, 0.0f, 600.0f), sun(0.48f, 0.6f, 0.64f);
  const struct {
    bool car;
    float plane;  // the mirror plane's height
  } cases[] = {{false, 500.0f}, {true, 50.0f}};
  // Carries the spot from one case to the next. Both cases run on the same behaviour, so their
  // order matters: the second projection of the car case is averaged with the spot of the case
  // without a car.
  mlVector3D previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plane);
    gxRoadTextureSpecularRenderBehaviour::s_getViewedCarPosition = c.car ? &CarAt : nullptr;
    const reProjector before = gxRoadTextureSpecularRenderBehaviour::s_environment.Projector();
    {
      // PreRender finds the view through the rendering info, so info has to be alive during the
      // call; the braces end it before the results are checked.
      reRenderingInfo info(&m_display, m_scene, 0, 0, 0, false);
      behaviour.PreRender();
    }
    // The sun's mirror point under the plane, the spot 137.4 m from the camera away from it.
    const mlVector3D s(3000.0f * sun.x, 3000.0f * sun.y, 2.0f * c.plane - 3000.0f * sun.z);
    mlVector3D d = s - e;
    d.NormaliseSafe();
    // Stepping back along d puts the spot behind and above the camera, at about (32, -91, 677) in
    // the first case.
    const mlVector3D spot = e - d * 137.4f;
    const float angle = 0.35f + 0.002f * (600.0f - c.plane);
    ExpectMatrix(reShader_DualProjectiveTexture::s_projectionMatrix1, Spot(before, spot, d, angle));
    // The second projection sits half way from this view's last spot.
    ExpectMatrix(reShader_DualProjectiveTexture::s_projectionMatrix2, Spot(before, (previous + spot) * 0.5f, d, angle));
    EXPECT_NEAR(behaviour.GetPreviousSpot(0).x, spot.x, 1e-3f);
    EXPECT_NEAR(behaviour.GetPreviousSpot(0).z, spot.z, 1e-3f);
    previous = spot;
    EXPECT_EQ(reShader_DualProjectiveTexture::s_color, gxTrackShaderManager::s_roadColor);
    // Looking along +x: the cosine to the sun's ground direction, squared, plus a half.
    const float cosine = 0.48f / std::sqrt(0.48f * 0.48f + 0.6f * 0.6f);
    // 0.2304 / 0.5904 + 0.5 is about 0.890, below the cap of 1. The camera's view is the same in
    // both cases, so the value does not change with the car.
    EXPECT_NEAR(g_fadeFactor, cosine * cosine + 0.5f, 1e-5f);
  }
}

TEST_F(RoadSpotlightPlacement, TheWetPassProjectsFromTheViewsCamera) {
  gxRoadTextureSpecularRenderBehaviour behaviour;
  gxTrackShaderManager::s_renderPass = 1;
  // An identity matrix is left here as a marker; finding it again afterwards shows that the wet
  // pass does not write the highlight's projection.
  reShader_DualProjectiveTexture::s_projectionMatrix1 = mlMatrix4x4Identity;
  {
    reRenderingInfo info(&m_display, m_scene, 0, 0, 0, false);
    behaviour.PreRender();
  }
  // The wet pass makes the behaviour's environment the current one, and its projector must now
  // match one built straight from the view's camera.
  EXPECT_EQ(reShaderEnvironmentContextSource<reProjectiveTextureEnvironment>::Instance().GetEnvironment(),
            &gxRoadTextureSpecularRenderBehaviour::s_environment);
  ExpectMatrix(gxRoadTextureSpecularRenderBehaviour::s_environment.Projector().CalculateWorldToProjectionSpace(),
               reProjector(*m_camera).CalculateWorldToProjectionSpace());
  ExpectMatrix(reShader_DualProjectiveTexture::s_projectionMatrix1, mlMatrix4x4Identity);  // the highlight's is left
}

}  // namespace
