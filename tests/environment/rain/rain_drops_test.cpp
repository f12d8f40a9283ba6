// Raindrops on the lens: their lives, fading, renewal and the camera cut,
// the controller's drop count and camera styles, and what is drawn.
#include <gtest/gtest.h>

#include <cmath>

#include "environment/RE_Rain.h"
#include "foundation/ML_Random.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "environment/effects_device_double.h"
#include "z8_restore.h"

namespace {

class FakeSurface : public qlRenderSurface {
 public:
  explicit FakeSurface(EffectsDeviceDouble* d) : qlRenderSurface(64, 64, 32), device(d) {}
  qlTexture* GetTexture() override { return nullptr; }
  void BeginFrame() override { device->Log("surface begin"); }
  void EndFrame() override { device->Log("surface end"); }
  EffectsDeviceDouble* device;
};

class LensDevice : public EffectsDeviceDouble {
 public:
  qlRenderSurface* CreateRenderSurface(int w, int h, int bits, qlRenderSurfaceType, qlVideoObjectAllocationContext*) override {
    Log("create surface %d %d %d", w, h, bits);
    return new FakeSurface(this);
  }
  void DeleteRenderSurface(qlRenderSurface* s) override {
    Log("delete surface");
    delete s;
  }
  void ClearViewport(uint32_t flags, uint32_t colour, float, int) override { Log("clear %u %08x", flags, colour); }
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo info;
    info.width = 512;
    info.height = 448;
    return info;
  }
};

class RainDropsTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(mlRandom::s_instance)(qlRenderDeviceBase::s_instance)(reRainDropsOnLens::s_adjustableParams)(
        reRainStreaks::s_windVelocity)(gxRainViews::s_instance)(xxx_doLensDrops)(reRainStreaks::s_color)(
        reRainStreaks::s_streakCount)(reRainStreaks::s_maxStreaks)(g_rainNode);
    mlRandom::s_instance = &random;
    qlRenderDeviceBase::s_instance = &device;
    reRainStreaks::s_windVelocity = mlVector3D(0.0f, 0.0f, 0.0f);
    gxRainViews::s_instance = nullptr;
  }
  // A still camera looking straight down into the rain (facing = -1), or
  // level (the rain crosses the view: facing 0).
  static reRainCamera Camera(bool down, int framesSinceCut = 50) {
    reRainCamera c;
    c.forward = down ? mlVector3D(0.0f, 0.0f, 1.0f) : mlVector3D(1.0f, 0.0f, 0.0f);
    c.framesSinceCut = framesSinceCut;
    return c;
  }
  static void SetCount(int n) { reRainDropsOnLens::s_adjustableParams.dropCount = n; }
  static int Count() { return reRainDropsOnLens::s_adjustableParams.dropCount; }
  z8Restore restore;
  mlRandom random;
  LensDevice device;
  const qlDeviceRect rect{0.0f, 0.0f, 512.0f, 448.0f};
};

TEST_F(RainDropsTest, FreshAndRenewedDropsWaitAsLongAsTheyShould) {
  reRainDropsOnLens drops(rect);
  bool someVisible = false;
  for (int i = 0; i < reRainDropsOnLens::c_maxDrops; ++i) {
    const reRainDropsOnLens::DropParams& d = drops.GetDrop(i);
    ASSERT_GE(d.maxLife, 0.5f);
    ASSERT_LE(d.maxLife, 2.0f);
    ASSERT_GE(d.size, 2.0f);
    ASSERT_LE(d.size, 5.0f);
    ASSERT_GE(d.life, -2.0f);
    ASSERT_LE(d.life, d.maxLife);
    ASSERT_GE(d.x, 0.0f);
    ASSERT_LE(d.x, 512.0f);
    ASSERT_LE(d.y, 448.0f);
    someVisible = someVisible || d.life >= 0.0f;
  }
  EXPECT_TRUE(someVisible);
  SetCount(reRainDropsOnLens::c_maxDrops);
  drops.InitialiseDrops(false);
  for (int i = 0; i < reRainDropsOnLens::c_maxDrops; ++i) {
    ASSERT_GE(drops.GetDrop(i).life, -4.0f);
    ASSERT_LE(drops.GetDrop(i).life, -0.05f);
  }
}

TEST_F(RainDropsTest, CountFollowsTheRainsDirection) {
  reRainDropsOnLens drops(rect);
  struct Case {
    mlVector3D forward;
    int in, out;
  };
  const Case cases[] = {
      {mlVector3D(0, 0, 1), 3000, 2048},   // cut to 2048 first, all of them into the rain
      {mlVector3D(0, 0, 1), 400, 400},
      {mlVector3D(1, 0, 0), 400, 200},     // across the view: half
      {mlVector3D(0, 0, -1), 400, 0},      // from straight behind: none
  };
  for (const Case& c : cases) {
    reRainCamera camera = Camera(true);
    camera.forward = c.forward;
    SetCount(c.in);
    drops.Update(camera);
    EXPECT_EQ(c.out, Count()) << c.in;
  }
  // No count leaves the drops as they were.
  const float life = drops.GetDrop(0).life;
  SetCount(0);
  drops.Update(Camera(true));
  EXPECT_FLOAT_EQ(life, drops.GetDrop(0).life);
}

TEST_F(RainDropsTest, DropsAgeFasterWithSpeedAndSlowerFromBehind) {
  reRainDropsOnLens drops(rect);
  const float frame = 1.0f / 50.0f;  // no region: the 50 Hz frame
  struct Case {
    float speed;        // units a second along the view
    float ageFactor;
  };
  const Case cases[] = {{0.0f, 1.0f}, {20.0f, 1.0f}, {40.0f, 2.0f}};
  for (const Case& c : cases) {
    reRainCamera camera = Camera(true);
    // Moving sideways at the speed given.
    camera.previousPosition = mlVector3D(-c.speed * frame, 0.0f, 0.0f);
    drops.Drop(0) = {10.0f, 10.0f, 3.0f, 0.1f, 2.0f};
    SetCount(reRainDropsOnLens::c_maxDrops);
    drops.Update(camera);
    EXPECT_NEAR(0.1f + frame * c.ageFactor, drops.GetDrop(0).life, 1e-5f) << c.speed;
  }
  // A waiting drop stays hidden while the rain comes from behind; a visible
  // one ages at a third of the rate and is not renewed.
  reRainCamera across = Camera(false);
  across.forward = mlVector3D(0.8660254f, 0.0f, -0.5f);  // facing 0.5: a quarter of the drops
  drops.Drop(0) = {10.0f, 10.0f, 3.0f, -0.5f, 2.0f};
  drops.Drop(1) = {10.0f, 10.0f, 3.0f, 1.99f, 2.0f};
  SetCount(20);
  drops.Update(across);
  EXPECT_EQ(5, Count());
  EXPECT_FLOAT_EQ(-0.5f, drops.GetDrop(0).life);
  EXPECT_NEAR(1.99f + frame * 0.333f, drops.GetDrop(1).life, 1e-5f);
  EXPECT_FLOAT_EQ(10.0f, drops.GetDrop(1).x);  // past its life, yet not renewed
}

TEST_F(RainDropsTest, ExpiredDropsAreRenewedAndACutRenewsThemAll) {
  reRainDropsOnLens drops(rect);
  drops.Drop(0) = {10.0f, 10.0f, 3.0f, 0.99f, 1.0f};
  SetCount(1);
  drops.Update(Camera(true));
  EXPECT_LT(drops.GetDrop(0).life, -0.05f + 1e-6f);  // renewed with a wait
  EXPECT_NE(10.0f, drops.GetDrop(0).x);
  // One frame after a cut every drop of the count is placed anew (fresh,
  // as the camera faces the rain).
  for (int i = 0; i < 8; ++i) drops.Drop(i) = {1.0f, 1.0f, 3.0f, 0.2f, 2.0f};
  SetCount(8);
  drops.Update(Camera(true, 2));
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(1.0f, drops.GetDrop(i).x);
  SetCount(8);
  drops.Update(Camera(true, 1));
  for (int i = 0; i < 8; ++i) EXPECT_NE(1.0f, drops.GetDrop(i).x) << i;
}

TEST_F(RainDropsTest, SpritesFadeOverTheirLifeAndHideOutsideIt) {
  reRainDropsOnLens drops(rect);
  drops.SetCameraStyle(reRainDropsOnLens::Style_Full);
  const reRainDropsOnLens::DropParams cases[] = {
      {100.0f, 50.0f, 4.0f, 0.0f, 2.0f},   // new: opaque
      {100.0f, 50.0f, 4.0f, 1.0f, 2.0f},   // half way: half
      {100.0f, 50.0f, 4.0f, 2.0f, 2.0f},   // at its max life: alpha 0
      {100.0f, 50.0f, 4.0f, 2.01f, 2.0f},  // past it: transparent black
      {100.0f, 50.0f, 4.0f, -0.3f, 2.0f},  // waiting: transparent black
  };
  for (int i = 0; i < 5; ++i) drops.Drop(i) = cases[i];
  SetCount(5);
  drops.Render(rect);
  const qlPrimitiveVertex* list = reRainDropsOnLens::s_dropRenderer->GetDropList();
  const uint32_t want[5] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00FFFFFFu, 0u, 0u};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(want[i], list[2 * i].colour) << i;
  EXPECT_FLOAT_EQ(96.0f, list[0].x);
  EXPECT_FLOAT_EQ(46.0f, list[0].y);
  EXPECT_FLOAT_EQ(104.0f, list[1].x);
  EXPECT_FLOAT_EQ(54.0f, list[1].y);
  EXPECT_EQ(0xBFD8F2F2u, list[1].colour);
  EXPECT_FLOAT_EQ(0.25f, list[0].u);
  // Only the showing drops are sent, each sprite in its fade on both corners.
  ASSERT_FALSE(device.drawn.empty());
  const std::vector<qlPrimitiveVertex>& sent = device.drawn.back();
  ASSERT_EQ(4u, sent.size());
  EXPECT_EQ(0xFFFFFFFFu, sent[1].colour);
  EXPECT_EQ(0x7FFFFFFFu, sent[2].colour);
  EXPECT_EQ(0x7FFFFFFFu, sent[3].colour);
  EXPECT_FLOAT_EQ(104.0f, sent[3].x);
  // The dimmed style shows three quarters.
  drops.SetCameraStyle(reRainDropsOnLens::Style_Dimmed);
  drops.Render(rect);
  EXPECT_EQ(uint32_t(int(255.0f * 0.75f)) << 24 | 0xFFFFFFu, list[0].colour);
}

TEST_F(RainDropsTest, StyleNoneDrawsNothingAndNoDropsStillDrawsTheLens) {
  reRainDropsOnLens drops(rect);
  SetCount(10);
  device.log.clear();
  drops.Render(rect);  // style 0
  EXPECT_TRUE(device.log.empty());
  drops.SetCameraStyle(reRainDropsOnLens::Style_Full);
  SetCount(0);
  drops.Render(rect);
  EXPECT_EQ(1u, device.Lines("surface begin").size());
  EXPECT_EQ(3u, device.Lines("primitive 10 34").size());  // the lens: three strips
  EXPECT_TRUE(device.Lines("primitive 7").empty());
  for (int i = 0; i < 10; ++i) drops.Drop(i) = {50.0f, 50.0f, 3.0f, i < 6 ? 0.5f : -1.0f, 2.0f};
  SetCount(10);
  device.log.clear();
  drops.Render(rect);
  EXPECT_EQ(std::vector<std::string>{"primitive 7 12"}, device.Lines("primitive 7"));  // the six showing
  // Every state the drops change is put back.
  EXPECT_TRUE(device.options[6]);
  EXPECT_TRUE(device.options[7]);
}

TEST_F(RainDropsTest, LensModelRingsAndStrips) {
  reRainDropsOnLens drops(rect);
  qlPrimitiveVertex* v = reRaindropRenderer_PS2::CreateDropModelVerts(16, 3);
  // The outer ring: a circle of diameter 14 about (8, 8), its texture
  // coordinates round the edge of the displayed frame (512 x 448).
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(7.0f, std::hypot(v[i].x - 8.0f, v[i].y - 8.0f), 1e-4f) << i;
    EXPECT_NEAR(0.5f, std::hypot((v[i].u - 0.25f) / 0.5f, (v[i].v - 0.21875f) / 0.4375f), 1e-4f) << i;
  }
  // Inner rings sample nearer the middle.
  EXPECT_LT(std::hypot((v[16].u - 0.25f) / 0.5f, (v[16].v - 0.21875f) / 0.4375f), 0.5f - 1e-3f);
  // The centre, shifted by the ring step 1.75.
  EXPECT_FLOAT_EQ(8.0f, v[48].x);
  EXPECT_FLOAT_EQ(9.75f, v[48].y);
  EXPECT_FLOAT_EQ(0.25f, v[48].u);
  EXPECT_FLOAT_EQ(0.21875f, v[48].v);
  const reRaindropRenderer_PS2& r = *reRainDropsOnLens::s_dropRenderer;
  EXPECT_EQ(34, r.GetVerticesPerStrip());
  EXPECT_EQ(3, r.GetStripCount());
  const qlPrimitiveVertex* m = r.GetDropModel();
  auto same = [](const qlPrimitiveVertex& a, const qlPrimitiveVertex& b) { return a.x == b.x && a.y == b.y; };
  EXPECT_TRUE(same(m[0], v[0]));        // strip 0: ring 0, then ring 1
  EXPECT_TRUE(same(m[1], v[16]));
  EXPECT_TRUE(same(m[34], v[32]));      // strip 1 (odd): ring 2 first
  EXPECT_TRUE(same(m[35], v[16]));
  EXPECT_TRUE(same(m[68], v[32]));      // the last strip ends in the centre
  EXPECT_TRUE(same(m[69], v[48]));
  EXPECT_TRUE(same(m[32], m[0]));       // closed
  EXPECT_TRUE(same(m[33], m[1]));
  delete[] v;
}

TEST_F(RainDropsTest, SharedRendererLivesWithTheDropSets) {
  EXPECT_EQ(nullptr, reRainDropsOnLens::s_dropRenderer);
  {
    reRainDropsOnLens a(rect);
    reRaindropRenderer_PS2* shared = reRainDropsOnLens::s_dropRenderer;
    ASSERT_NE(nullptr, shared);
    {
      reRainDropsOnLens b(rect);
      EXPECT_EQ(shared, reRainDropsOnLens::s_dropRenderer);
      EXPECT_EQ(2, reRainDropsOnLens::s_dropRendererRefCount);
    }
    EXPECT_EQ(shared, reRainDropsOnLens::s_dropRenderer);
  }
  EXPECT_EQ(nullptr, reRainDropsOnLens::s_dropRenderer);
  EXPECT_EQ(1u, device.Lines("create surface 64 64 32").size());
  EXPECT_EQ(1u, device.Lines("delete surface").size());
}

TEST_F(RainDropsTest, CameraStylesByCameraKind) {
  struct Case {
    gxRainViews::CameraKind kind;
    int groupCamera, style;
  };
  const Case cases[] = {
      {gxRainViews::Camera_Slew, 0, 1},       {gxRainViews::Camera_Player, 0, 0},
      {gxRainViews::Camera_Player, 1, 0},     {gxRainViews::Camera_Player, 2, 1},
      {gxRainViews::Camera_Targeting, 2, 0},  {gxRainViews::Camera_Replay, 1, 0},
      {gxRainViews::Camera_Replay, 0, 2},     {gxRainViews::Camera_Blimp, 0, 0},
      {gxRainViews::Camera_TrackIntro, 0, 2}, {gxRainViews::Camera_Pit, 0, 2},
      {gxRainViews::Camera_PreRace, 0, 2},    {gxRainViews::Camera_None, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.style, gxRainController::CameraStyleFor(c.kind, c.groupCamera)) << int(c.kind) << " " << c.groupCamera;
}

}  // namespace
