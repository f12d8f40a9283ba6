// The car reflection map: the paraboloid mapping, and the map rendered by
// the host GS into a texture surface from texture files of the test's own
// (a flat sky, a small opaque sun, a round mask), with the device's lens,
// viewport and transforms put back afterwards.
#include <ftw.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipArchive.h"
#include "graphics/assets/QL_DTFWriter.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "platform/cd/pf_cd.h"
#include "platform/hostfs/pf_hostfs.h"
#include "racerender/RE_CarReflectionMap.h"
#include "racerender/RE_SceneDisplay.h"
#include "racerender/RE_TextureArchive.h"
#include "racerender/RE_TextureRenderSurface.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "tests/z8_restore.h"

namespace {

TEST(ReflParabolic, DirectionsLandWhereTheParaboloidPutsThem) {
  struct Case {
    mlVector3D d;
    float x, y;
  } cases[] = {
      {mlVector3D(0, 0, 1), 0.5f, 0.5f},              // overhead: the centre
      {mlVector3D(1, 0, 0), 1.0f, 0.5f},              // the horizon: the rim
      {mlVector3D(0, -1, 0), 0.5f, 0.0f},
      {mlVector3D(0.6f, 0, 0.8f), 0.5f + 0.6f / 3.6f, 0.5f},
      // Below the horizon z counts as 0: half the horizontal length out.
      {mlVector3D(0.6f, 0, -0.8f), 0.8f, 0.5f},
      {mlVector3D(0, 0.28f, -0.96f), 0.5f, 0.64f},
  };
  for (const Case& c : cases) {
    const mlVector2D p = reCarReflectionMap::ConvertToParabolic(c.d);
    EXPECT_NEAR(c.x, p.x, 1e-5f) << c.d.x << "," << c.d.y << "," << c.d.z;
    EXPECT_NEAR(c.y, p.y, 1e-5f) << c.d.x << "," << c.d.y << "," << c.d.z;
  }
}

int ReflRemove(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

qlSceneLighting s_reflLighting;
const qlSceneLighting* ReflLighting() { return &s_reflLighting; }
qlSceneNode* s_reflTrack = nullptr;
qlSceneNode* ReflTrack() { return s_reflTrack; }

constexpr int c_reflSize = 64;

float* ReflF(mlMatrix4x4& m) { return &m.row[0].x; }
const float* ReflF(const mlMatrix4x4& m) { return &m.row[0].x; }

class ReflPictures : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    char pattern[] = "/tmp/z8refl_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_root = pattern;
    pfSetDataRoot(m_root.c_str());
    mkdir((m_root + "/Z8_DEMO").c_str(), 0755);
    bqDirectory::ResetForTesting();
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    g_zorUseFinalMedia = false;
    g_fileSystemDisabled = false;
    pfCdSetDiskType(PF_CD_TYPE_NODISC);
    pfCdReset();
    pfCdSetCommandPolls(1);
    pfHostFsSetAsyncPolls(0);
    bqSetFileSources(2);
    bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
    m_savedLoading = qlTexture::GetLoadingMode();
    qlTexture::SetLoadingMode(qlTextureLoadingMode_Immediate);
    m_savedHooks = g_reCarReflectionMapHooks;
    g_reCarReflectionMapHooks.getSceneLighting = &ReflLighting;
    g_reCarReflectionMapHooks.getTrackModel = &ReflTrack;
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    UseScheme(new qlDefaultRenderScheme(128, 64, 32, 24));
    device->SetTextureRegion(nullptr);  // the archive's textures load into the default region
    // Flat sky, opaque white sun, and the mask: clear inside the circle,
    // dark grey outside.
    PutPicture("REFLECTION_SKY", 16, [](int, int) { return 0xFF2040A0u; });
    PutPicture("REFLECTION_SUN", 8, [](int, int) { return 0xFFFFFFFFu; });
    PutPicture("REFLECTION_MASK", 64, [](int x, int y) {
      const float dx = (x + 0.5f - 32.0f) / 32.0f, dy = (y + 0.5f - 32.0f) / 32.0f;
      return dx * dx + dy * dy <= 1.0f ? 0x00000000u : 0xFF505050u;
    });
    m_archive = new reTextureArchive;
  }
  void TearDown() override {
    delete m_archive;
    g_reCarReflectionMapHooks = m_savedHooks;
    qlTexture::SetLoadingMode(m_savedLoading);
    DisplayTest::TearDown();
    nftw(m_root.c_str(), ReflRemove, 16, FTW_DEPTH | FTW_PHYS);
  }
  template <class F>
  void PutPicture(const char* name, int size, F colour) {
    qlDTFPicture p;
    p.width = p.height = size;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) p.colours.push_back(colour(x, y));
    std::string bytes, error;
    ASSERT_TRUE(qlDTFWrite(p, qlDTF_PS2CT32, false, &bytes, &error)) << error;
    const std::string dir = m_root + "/Z8_DEMO/effects";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/PS2").c_str(), 0755);
    FILE* f = std::fopen((dir + "/PS2/" + name + ".dtf").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The map's pixels (0xAARRGGBB) after one frame that renders it.
  std::vector<uint32_t> RenderMap(gxCarReflectionMap& map, reTextureRenderSurface& target) {
    Frame([&] { map.Render(); });
    device->BeginFrame();
    gsFlush();
    const uint32_t bp = uint32_t(target.GetSurface()->GetMemoryRange().start / 256);
    std::vector<uint32_t> px(size_t(c_reflSize * c_reflSize));
    for (int y = 0; y < c_reflSize; ++y)
      for (int x = 0; x < c_reflSize; ++x) {
        const uint32_t p = gsReadPixel(GS_PSMCT32, bp, 1, x, y);
        // GS order is ABGR; alpha 0x80 is opaque.
        const uint32_t a = std::min(255u, (p >> 24) * 2u);
        px[size_t(x + c_reflSize * y)] = a << 24 | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
      }
    device->EndFrame();
    return px;
  }
  static int Channel(uint32_t p, int shift) { return int(p >> shift & 0xFF); }

  std::string m_root;
  qlTextureLoadingMode m_savedLoading = qlTextureLoadingMode_Immediate;
  reCarReflectionMapHooks m_savedHooks;
  reTextureArchive* m_archive = nullptr;
};

TEST_F(ReflPictures, SkySunAndMaskLandWhereTheMapPutsThemAllOpaque) {
  reTextureRenderSurface target("ReflTest", c_reflSize, 32, nullptr);
  ASSERT_EQ(c_reflSize, target.GetSize());
  struct Case {
    mlVector3D light;  // pointing away from the sun
    int sunX, sunY;    // the sun's centre on the map
  } cases[] = {
      {mlVector3D(-0.6f, 0.0f, -0.8f), 43, 32},  // high in the sky
      {mlVector3D(0.0f, 0.6f, 0.8f), 32, 13},    // below the horizon: z taken as 0
  };
  for (const Case& c : cases) {
    s_reflLighting.SetLightState(c.light, qlColor(1, 1, 1, 1), 0.6f, 0.8f);
    gxCarReflectionMap map(&target);
    for (qlTexture* t : {map.GetSkyTexture(), map.GetSunTexture(), map.GetMaskTexture()}) {
      ASSERT_NE(nullptr, t);
      ASSERT_TRUE(t->IsLoaded()) << t->GetName().c_str() << " " << t->GetFileName().c_str();
    }
    const std::vector<uint32_t> px = RenderMap(map, target);
    auto at = [&](int x, int y) { return px[size_t(x + c_reflSize * y)]; };
    SCOPED_TRACE(c.sunX);
    // Every alpha comes out opaque.
    for (uint32_t p : px) ASSERT_EQ(255, Channel(p, 24));
    // The sun adds to the sky at its centre; a pixel 6 away is sky.
    EXPECT_GE(Channel(at(c.sunX, c.sunY), 0), 250);
    EXPECT_GE(Channel(at(c.sunX, c.sunY), 16), 250);
    const int farX = c.sunX > 32 ? c.sunX - 8 : c.sunX + 8;
    EXPECT_NEAR(0x20, Channel(at(farX, c.sunY + 8), 16), 6);
    EXPECT_NEAR(0xA0, Channel(at(farX, c.sunY + 8), 0), 6);
    // Outside the circle the mask's grey covers the sky.
    for (int corner : {0, c_reflSize - 1}) {
      EXPECT_NEAR(0x50, Channel(at(corner, corner), 0), 6);
      EXPECT_NEAR(0x50, Channel(at(corner, corner), 16), 6);
    }
    // Just inside the rim: still sky.
    EXPECT_NEAR(0xA0, Channel(at(4, 32), 0), 6);
  }
}

TEST_F(ReflPictures, TheDevicesLensViewportAndTransformsComeBack) {
  reTextureRenderSurface target("ReflTest", c_reflSize, 32, nullptr);
  s_reflLighting.SetLightState(mlVector3D(0, 0, -1), qlColor(1, 1, 1, 1), 0.6f, 0.8f);
  gxCarReflectionMap map(&target);
  z8Restore restore;
  restore(g_ps2CurrentTanHalfFOV)(g_ps2CurrentFieldOfView)(g_ps2CurrentNearClip)(g_ps2CurrentFarClip)(
      g_ps2CurrentAspectRatio)(g_cameraToScreen);
  Frame([&] {
    qlDeviceViewport v;
    v.x = 3;
    v.y = 5;
    v.width = 100;
    v.height = 50;
    v.colour = 0xFF112233u;
    device->SetViewport(v);
    mlMatrix4x4 a, b;
    for (int i = 0; i < 16; ++i) {
      ReflF(a)[i] = float(i + 1);
      ReflF(b)[i] = float(2 * i - 7);
    }
    device->SetTransform(qlRenderTransformState(1), a);
    device->SetTransform(qlRenderTransformState(5), b);
    g_ps2CurrentTanHalfFOV = 0.7f;
    g_ps2CurrentFieldOfView = 1.1f;
    g_ps2CurrentNearClip = 0.25f;
    g_ps2CurrentFarClip = 900.0f;
    g_ps2CurrentAspectRatio = 1.5f;
    reRenderDeviceTransformStateData before;
    before.Gather();
    const mlMatrix4x4 screenBefore = g_cameraToScreen;
    map.Render();
    reRenderDeviceTransformStateData after;
    after.Gather();
    EXPECT_EQ(0.7f, g_ps2CurrentTanHalfFOV);
    EXPECT_EQ(1.1f, g_ps2CurrentFieldOfView);
    EXPECT_EQ(0.25f, g_ps2CurrentNearClip);
    EXPECT_EQ(900.0f, g_ps2CurrentFarClip);
    EXPECT_EQ(1.5f, g_ps2CurrentAspectRatio);
    EXPECT_EQ(3, after.viewport.x);
    EXPECT_EQ(100, after.viewport.width);
    EXPECT_EQ(0xFF112233u, after.viewport.colour);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(ReflF(before.worldToCamera)[i], ReflF(after.worldToCamera)[i]) << i;
      EXPECT_EQ(ReflF(before.modelToCamera)[i], ReflF(after.modelToCamera)[i]) << i;
      EXPECT_EQ(ReflF(screenBefore)[i], ReflF(g_cameraToScreen)[i]) << i;
    }
    // The frame's target is the device's own again.
    EXPECT_NE(static_cast<qlRenderSurface*>(target.GetSurface()), device->GetRenderTarget());
  });
}

// A node of the reflection set: draws a red square at a fixed place of the
// map when the map's display renders it.
class ReflSign : public qlSceneNode {
 public:
  ReflSign() {
    SetName("sign");
    AddAttributes(qlSceneNodeAttribute_Visible);
    SetPosition(mlVector3D(0.0f, 0.0f, 10.0f));  // overhead
    SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f));
    SetDisplayListIndex(0);
  }
  void Render() override {
    ++renders;
    qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
    d->SetTexture(0, nullptr);
    d->SetRenderState(qlRenderState(8), 0);
    qlRenderDeviceUtility::RenderRect(qlDeviceRect(20.0f, 20.0f, 30.0f, 30.0f), 0xFFFF0000u);
  }
  int renders = 0;
};

TEST_F(ReflPictures, TheSectorSetDrawsThroughTheManagerExceptInCheapMode) {
  reTextureRenderSurface target("ReflTest", c_reflSize, 32, nullptr);
  s_reflLighting.SetLightState(mlVector3D(0, 0, -1), qlColor(1, 1, 1, 1), 0.6f, 0.8f);
  // The track model's named nodes: one present, two missing.
  qlSceneNode track, reflect;
  reflect.SetName("reflect");
  reflect.SetParent(&track, c_qlSceneNodeInsertTail);
  s_reflTrack = &track;
  qlScene scene;
  ReflSign* sign = new ReflSign;  // the scene's
  sign->SetParent(&scene, c_qlSceneNodeInsertTail);
  z8Restore restore;
  restore(gxCarReflectionMap::s_cheapMode)(reDisplayListManager::s_instance);
  reDisplayListManager lists(0xfff, false);
  reDisplayListManager::s_instance = &lists;
  {
    gxCarReflectionMap map(&target);
    map.SetWorldScene(&scene);
    EXPECT_EQ(&scene, map.GetCamera()->GetParent());
    EXPECT_EQ(nullptr, map.GetTrackNode(0));
    EXPECT_EQ(&reflect, map.GetTrackNode(2));
    map.OptimiseVisiblity(false);  // the missing nodes are skipped
    EXPECT_EQ(0u, reflect.GetAttributes() & 3u);
    map.OptimiseVisiblity(true);
    EXPECT_EQ(3u, reflect.GetAttributes() & 3u);

    auto red = [&](const std::vector<uint32_t>& px) { return px[size_t(25 + c_reflSize * 25)] == 0xFFFF0000u; };
    // No set (no subject car leaves the node list alone): sky, sun and mask.
    EXPECT_FALSE(red(RenderMap(map, target)));
    EXPECT_EQ(0, sign->renders);
    const std::vector<qlSceneNode*> set = {sign};
    map.GetSceneDisplay()->SetNodeList(&set);
    const std::vector<uint32_t> full = RenderMap(map, target);
    EXPECT_TRUE(red(full));
    EXPECT_EQ(1, sign->renders);
    EXPECT_NEAR(0xA0, Channel(full[size_t(40 + c_reflSize * 40)], 0), 6);  // the sky around it
    // The manager is left as it was found.
    EXPECT_EQ(&lists, reDisplayListManager::s_instance);
    gxCarReflectionMap::SetCheapMode(true);
    EXPECT_FALSE(red(RenderMap(map, target)));
    EXPECT_EQ(1, sign->renders);
    map.GetSceneDisplay()->SetNodeList(nullptr);
  }
  s_reflTrack = nullptr;
  reflect.SetParent(nullptr, 0);
}

}  // namespace
