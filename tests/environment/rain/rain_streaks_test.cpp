// Rain streaks: how many the weather asks for, how they fall and are
// renewed, the ground they stand on, and what the rain program draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "environment/RE_Rain.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_VU1_Preview.h"
#include "tests/z8_golden.h"
#include "z8_restore.h"
#include "z8_run.h"

namespace {

// Exercises the rain by setting its statics by hand, calling Render with small made-up cameras,
// and reading back streak positions, node patch counts or drawn pixels. Streak count, wind, frame
// length, default ground and brush are statics shared between views, so the tests set what they
// need, call Update where derived values matter, and render afterwards. The fixture hands these
// statics to restore before changing them. A derived fixture adds the shader's globals and draws
// into a small picture through a VU1 preview, and the last test takes the same drawing through the
// tool's command line.
class RainStreaksTest : public testing::Test {
 protected:
  // The statics are handed to restore first, because the lines after it overwrite some of them and
  // the tests overwrite more.
  void SetUp() override {
    restore(reRainStreaks::s_streakCount)(reRainStreaks::s_maxStreaks)(reRainStreaks::s_alphaClamp)(
        reRainStreaks::s_windVelocity)(reRainStreaks::s_defaultGroundHeight)(reRainStreaks::s_lastFrameDuration)(
        reRainStreaks::s_streakFrequency)(reRainStreaks::s_streakLifetime)(reRainStreaks::s_color)(
        reRainStreaks::s_numViews)(reRainStreaks::s_brush)(mlRandom::s_instance)(g_rainNode)(
        gxRainViews::s_instance)(reRainDropsOnLens::s_adjustableParams)(qlRenderDeviceBase::s_instance);
    qlRenderDeviceBase::s_instance = nullptr;
    mlRandom::s_instance = &random;
    gxRainViews::s_instance = nullptr;
    // Starts without a collision scene, since the ground test depends on there being no height map
    // until it creates one.
    plCollisionScene::Shutdown();
  }
  void TearDown() override { plCollisionScene::Shutdown(); }
  // A still camera at (0, 0, 2) looking along +x, not cut for a while.
  static reRainCamera Still() {
    // Equal current and previous positions mean the camera adds no speed of its own to the
    // streaks. Tests that want a cut set framesSinceCut to 0 on their copy.
    reRainCamera c;
    c.position = c.previousPosition = mlVector3D(0.0f, 0.0f, 2.0f);
    c.framesSinceCut = 50;
    return c;
  }
  z8Restore restore;
  mlRandom random;
};

// StreakCountFor returns the count and, as a side effect, may write s_alphaClamp, so both are
// checked for each sky value.
TEST_F(RainStreaksTest, SkyStateGivesTheCountAndOpacity) {
  struct Case {
    float sky;
    int perView, count;
    float alphaAfter;  // opacity afterwards, starting from 0.25
  };
  const Case cases[] = {
      {0.3f, 200, 0, 0.25f},  {0.5f, 200, 0, 0.25f},    {0.51f, 200, 122, 0.205f},
      {0.6f, 200, 146, 0.25f}, {0.8f, 200, 199, 0.25f},  {0.8f, 100, 99, 0.25f},
      {1.0f, 100, 100, 0.25f},
  };
  for (const Case& c : cases) {
    // Put back to 0.25 before each case, because the 0.51 case leaves 0.205 behind, which would
    // otherwise carry over into the next one.
    reRainStreaks::s_alphaClamp = 0.25f;
    EXPECT_EQ(c.count, gxRainController::StreakCountFor(c.sky, c.perView)) << c.sky << " " << c.perView;
    EXPECT_NEAR(c.alphaAfter, reRainStreaks::s_alphaClamp, 1e-4f) << c.sky;
  }
  // At or below 0.5 the opacity keeps whatever it was.
  reRainStreaks::s_alphaClamp = 0.2f;
  gxRainController::StreakCountFor(0.45f, 200);
  EXPECT_FLOAT_EQ(0.2f, reRainStreaks::s_alphaClamp);
}

TEST_F(RainStreaksTest, ViewsShareTwoHundredStreaks) {
  // Two views of 320 by 224 stand in for a split screen, so the controller has to divide its
  // streaks and give each view its own objects.
  class TwoViews : public gxRainViews {
   public:
    int GetViewCount() const override { return 2; }
    int GetCurrentView() const override { return 1; }
    View GetView(int) const override {
      View v;
      v.viewport = qlDeviceRect(0.0f, 0.0f, 320.0f, 224.0f);
      return v;
    }
  } views;
  // Must be in place before the controller is built, which takes its view count from here. The
  // object is declared first, so it outlives the controller.
  gxRainViews::s_instance = &views;
  // Zeroed so that the 100 expected below has to come from building the controller: 200 streaks
  // shared by 2 views.
  reRainStreaks::s_streakCount = 0;
  gxRainController controller;
  EXPECT_EQ(2, controller.GetViewCount());
  EXPECT_EQ(100, controller.GetStreaksPerView());
  EXPECT_EQ(100, reRainStreaks::s_streakCount);
  EXPECT_NE(controller.GetStreaks(0), controller.GetStreaks(1));
  // The right edge of 320 is that of the viewport from GetView, so the lens drops cover their own
  // view's rectangle.
  EXPECT_FLOAT_EQ(320.0f, controller.GetDrops(1)->GetRect().x1);
}

TEST_F(RainStreaksTest, StillCameraStreaksFallFiftyUnitsASecondAndRenewAtTheGround) {
  reRainStreaks::s_streakCount = 10;
  reRainStreaks::s_windVelocity = mlVector3D(0.0f, 0.0f, 0.0f);
  reRainStreaks streaks(1);
  reRainStreaks::Update();
  // Set by hand after Update so that the step is known: at 50 units a second, a frame of 0.02 s
  // moves a streak down by 1 unit.
  reRainStreaks::s_lastFrameDuration = 0.02f;
  EXPECT_FLOAT_EQ(0.5f, reRainStreaks::s_streakLifetime);  // 25 units at 50 a second
  // Ten streaks living 0.5 s need 20 renewals a second, and the expected rate lies a tenth above
  // that. In a 0.02 s frame it comes to 0.44, less than one streak.
  EXPECT_FLOAT_EQ(22.0f, reRainStreaks::s_streakFrequency);

  // A cut: every streak anew between the death and emitter heights.
  reRainCamera cut = Still();
  cut.framesSinceCut = 0;
  streaks.Render(cut);
  // Without a height map the ground is at 0 here, and the emitter stands 25 above it. The camera's
  // own 10 units of headroom would give just 12, so the ground decides.
  const float death = streaks.GetDeathHeight(), emitter = streaks.GetEmitterHeight();
  EXPECT_FLOAT_EQ(0.0f, death);
  EXPECT_FLOAT_EQ(25.0f, emitter);
  for (int i = 0; i < 10; ++i) {
    const mlVector4D& p = streaks.GetPrevious()[i];
    const mlVector4D& c = streaks.GetCurrent()[i];
    EXPECT_GE(p.z, death);
    EXPECT_LE(p.z, emitter);
    EXPECT_NEAR(p.z - 1.0f, c.z, 1e-4f);  // 50 x 0.02
    EXPECT_FLOAT_EQ(p.x, c.x);
    EXPECT_FLOAT_EQ(p.y, c.y);
  }
  // Inside the fan ahead of the camera, at most 120 from its apex behind it.
  for (int i = 0; i < 10; ++i) {
    const mlVector4D& p = streaks.GetPrevious()[i];
    // The fan's apex lies 24 behind the camera at x = 0, so a reach of 120 from the apex ends 96
    // ahead of the camera.
    EXPECT_GE(p.x, -24.0f - 1e-3f);
    EXPECT_LE(std::hypot(p.x + 24.0f, p.y), 120.0f + 1e-3f);
  }
  // Streaks fall on; the first one below the ground (one a frame at this
  // rate) is placed again at the emitter.
  mlVector4D* current = const_cast<mlVector4D*>(streaks.GetCurrent());
  for (int i = 0; i < 10; ++i) current[i].z = i == 3 || i == 6 ? -0.5f : 10.0f;
  streaks.Render(Still());  // swaps: last frame's current becomes previous
  for (int i = 0; i < 10; ++i) {
    // Index 3 is the first one below the ground: it restarts at 25 and falls 1, giving 24. Index 6
    // is below too but has to wait its turn, so it goes on from -0.5 to -1.5, while the others go
    // from 10 to 9.
    const float expected = i == 3 ? 24.0f : (i == 6 ? -1.5f : 9.0f);
    EXPECT_FLOAT_EQ(expected, streaks.GetCurrent()[i].z) << i;
  }
}

TEST_F(RainStreaksTest, MovingCameraAndWindSlantTheStep) {
  reRainStreaks::s_streakCount = 4;
  reRainStreaks::s_windVelocity = mlVector3D(5.0f, 0.0f, 0.0f);
  reRainStreaks streaks(1);
  reRainStreaks::Update();
  reRainStreaks::s_lastFrameDuration = 0.02f;
  // A frame with the still camera comes first, so that the moving frame has earlier positions to
  // carry on from.
  streaks.Render(Still());
  reRainCamera moving = Still();
  moving.previousPosition = mlVector3D(-1.0f, 0.0f, 2.0f);  // 1 unit along x in a frame
  streaks.Render(moving);
  for (int i = 0; i < 4; ++i) {
    const mlVector4D d = streaks.GetCurrent()[i] - streaks.GetPrevious()[i];
    // One unit in 0.02 s is a camera speed of 50 along x, for which a drift of -30 is expected.
    // Wind adds 5, so the step in x is -25 x 0.02 = -0.5, while the fall in z stays at 1 unit.
    EXPECT_NEAR((-30.0f + 5.0f) * 0.02f, d.x, 1e-4f);
    EXPECT_NEAR(-1.0f, d.z, 1e-4f);
  }
}

TEST_F(RainStreaksTest, GroundComesFromTheHeightMapOrStaysWithoutOne) {
  reRainStreaks::s_streakCount = 2;
  reRainStreaks::s_defaultGroundHeight = 7.0f;
  // No height map at all: the last ground holds and nothing is read.
  reRainStreaks::Update();
  EXPECT_FLOAT_EQ(7.0f, reRainStreaks::s_defaultGroundHeight);
  {
    reRainStreaks streaks(1);
    reRainCamera cut = Still();
    cut.framesSinceCut = 0;
    cut.position.z = 9.0f;
    streaks.Render(cut);
    EXPECT_FLOAT_EQ(7.0f, streaks.GetGroundHeight());
    // Ground 7 plus 25 gives 32, which is above the camera's 9 + 10 = 19, so the ground sets the
    // emitter height.
    EXPECT_FLOAT_EQ(32.0f, streaks.GetEmitterHeight());
  }
  // A height map whose ground lies at -3 under the whole track.
  plCollisionScene::Startup();
  plCollisionSceneHeightMapData* heights = plCollisionScene::GetHeightmapData();
  ASSERT_NE(nullptr, heights);
  const mlVector3D normal = mlVectorZ;
  heights->SetContent(-3.0f, 0.5f, nullptr, 0, nullptr, 0, &normal, 1, 4.0f, 2);
  // Update is what carries the map's height into s_defaultGroundHeight, so it has to run after
  // SetContent. Until then the 7 set at the top still holds.
  reRainStreaks::Update();
  EXPECT_FLOAT_EQ(-3.0f, reRainStreaks::s_defaultGroundHeight);
  reRainStreaks streaks(1);
  reRainCamera cut = Still();
  cut.framesSinceCut = 0;
  streaks.Render(cut);
  EXPECT_FLOAT_EQ(-3.0f, streaks.GetGroundHeight());
  EXPECT_FLOAT_EQ(22.0f, streaks.GetEmitterHeight());
  // High above the ground the emitter stays 10 over the camera.
  cut.position.z = 40.0f;
  streaks.Render(cut);
  // The higher of two heights wins: -3 + 25 = 22 from the ground against 40 + 10 = 50 from the
  // camera.
  EXPECT_FLOAT_EQ(50.0f, streaks.GetEmitterHeight());
}

TEST_F(RainStreaksTest, SuppressedOrPausedViewsHandTheNodeNoPatches) {
  reRainNode node;
  gxRainController controller;
  // Set after the controller is built, because building it writes this count itself, as the
  // two-view test shows.
  reRainStreaks::s_streakCount = 30;
  reRainStreaks* streaks = controller.GetStreaks(0);
  streaks->Render(Still());
  EXPECT_EQ(30, node.GetPatchCount());
  // The node's opacity is on the GS scale, where 128 stands for full, so a clamp of 0.25 arrives
  // as 32.
  EXPECT_FLOAT_EQ(128.0f * reRainStreaks::s_alphaClamp, node.GetAlpha());
  streaks->SetSuppressed(true);
  // A suppressed view still has to be rendered: this call is what replaces the 30 patches of the
  // frame before with 0.
  streaks->Render(Still());
  EXPECT_EQ(0, node.GetPatchCount());
  // A paused controller shows none either, and leaves its drops alone.
  streaks->SetSuppressed(false);
  controller.SetPaused(true);
  reRainDropsOnLens* drops = controller.GetDrops(0);
  // Taken before Render, so that any ageing of the drop during the paused frame would show up as a
  // changed life.
  const float life = drops->GetDrop(0).life;
  controller.Render();
  EXPECT_EQ(0, node.GetPatchCount());
  EXPECT_FLOAT_EQ(life, drops->GetDrop(0).life);
}

// ---------------------------------------------------------------- the program

class RainProgramTest : public RainStreaksTest {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  void SetUp() override {
    RainStreaksTest::SetUp();
    restore(g_ps2Use32BitVertexColour)(g_rainContext)(reShader_Rain::s_modelToClipViaCamera2_last)(
        reShader_Rain::s_modelToClipViaCamera2)(reShader_Rain::s_modelToClipViaCamera2list)(g_antiAliasLines);
    g_antiAliasLines = false;
  }
  // Streaks moving by `step` between frames, drawn from a camera at the
  // origin looking along +z, the last frame's matrix the same as this one's.
  std::vector<uint32_t> Draw(const std::vector<mlVector4D>& previous, const mlVector3D& step, float alpha) {
    std::vector<mlVector4D> current;
    for (const mlVector4D& p : previous) current.push_back(mlVector4D(p.x + step.x, p.y + step.y, p.z + step.z, 1.0f));
    qlVU1Preview preview(64);
    reRegisterRainShader();
    preview.SetChain({"RainShader"}, true, mlMatrix4x4Identity);
    mlMatrix4x4 modelToClip;
    mlMatrixMultiply(modelToClip, g_ps2TransformState[4], g_model2ToCamera2);
    // With one matrix in every slot the camera seems not to have moved between frames, so the
    // length of a drawn streak comes from the step alone.
    for (mlMatrix4x4& m : reShader_Rain::s_modelToClipViaCamera2list) m = modelToClip;
    mlRandom brushRandom;
    reRainStreaks::s_color = qlColor(0.6f, 0.71f, 0.76f, 0.85f);
    reRainStreaks::InitialiseBrush();
    reShader_Rain::RenderRainPatches(1, int(previous.size()), previous.data(), current.data(), reRainStreaks::s_brush,
                                     120.267f, alpha);
    std::vector<uint32_t> px = preview.Finish();
    // The brush is kept until Finish has returned the pixels, and each call to Draw builds its
    // own, so nothing carries over between pictures.
    reRainStreaks::DeleteBrush();
    return px;
  }
  // Counts pixels that differ from the background in any channel. Both pictures must have the same
  // size, since one index runs through both.
  static int Lit(const std::vector<uint32_t>& px, const std::vector<uint32_t>& background) {
    int n = 0;
    for (size_t i = 0; i < px.size(); ++i) n += px[i] != background[i];
    return n;
  }
};

TEST_F(RainProgramTest, StreaksPicture) {
  // The preview's camera sees 100 ahead, half as wide as deep.
  const std::vector<mlVector4D> patches = {mlVector4D(-12.0f, 6.0f, 60.0f, 1.0f),
                                           mlVector4D(14.0f, -4.0f, 80.0f, 1.0f),
                                           mlVector4D(0.0f, 0.0f, 40.0f, 1.0f)};
  z8ExpectGolden("rain_streaks", Draw(patches, mlVector3D(0.0f, -3.0f, 0.0f), 128.0f), 64, 64);
}

TEST_F(RainProgramTest, MorePatchesThanABatchAreAllDrawn) {
  // 22 streaks behind the camera (every line clipped), then one in view.
  std::vector<mlVector4D> patches(22, mlVector4D(0.0f, 0.0f, -60.0f, 1.0f));
  // The clipped streaks alone serve as the background, so any pixel that changes later is due to
  // the one streak in view.
  const std::vector<uint32_t> background = Draw(patches, mlVector3D(0.0f, -8.0f, 0.0f), 128.0f);
  patches.push_back(mlVector4D(0.0f, 0.0f, 50.0f, 1.0f));
  const std::vector<uint32_t> withLast = Draw(patches, mlVector3D(0.0f, -8.0f, 0.0f), 128.0f);
  const std::vector<mlVector4D> alone = {mlVector4D(0.0f, 0.0f, 50.0f, 1.0f)};
  const std::vector<uint32_t> single = Draw(alone, mlVector3D(0.0f, -8.0f, 0.0f), 128.0f);
  EXPECT_GT(Lit(withLast, background), 20);
  // Equality pixel for pixel shows two things: the 22 clipped streaks leave no trace, and the 23rd
  // is drawn just as it would be alone.
  EXPECT_EQ(single, withLast);
  EXPECT_EQ(0, g_rainContext.patchCount);  // every upload used its patches
}

TEST_F(RainProgramTest, OpacityIsCappedByTheContextAndFadesWithDistance) {
  const std::vector<mlVector4D> near = {mlVector4D(0.0f, 0.0f, 40.0f, 1.0f)};
  // Also covers a draw with no patches at all, which must still yield a full picture to compare
  // with.
  const std::vector<uint32_t> background = Draw({}, mlVector3D(0.0f, -8.0f, 0.0f), 128.0f);
  // Near, the cap decides: a quarter of full opacity is fainter than full.
  const std::vector<uint32_t> full = Draw(near, mlVector3D(0.0f, -8.0f, 0.0f), 128.0f);
  const std::vector<uint32_t> quarter = Draw(near, mlVector3D(0.0f, -8.0f, 0.0f), 32.0f);
  // Finds the largest rise in green, bits 8 to 15, over the background. Starting at 0 means that
  // pixels darker than the background are ignored.
  auto brightest = [&](const std::vector<uint32_t>& px) {
    int best = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      const int g = int(px[i] >> 8 & 0xFF) - int(background[i] >> 8 & 0xFF);
      if (g > best) best = g;
    }
    return best;
  };
  // The caps are 128 and 32, four to one. Asking for a bit more than double leaves room for
  // blending and rounding.
  EXPECT_GT(brightest(full), 2 * brightest(quarter));
  EXPECT_GT(brightest(quarter), 0);
}

}  // namespace

namespace {

TEST(RainToolTest, Vu1PacketDrawsTheCloudForEachStreak) {
  const std::string input = std::string(Z8_TEST_DIR) + "/data/rain_cloud.txt";
  const std::string out = std::string(Z8_BINARY_DIR) + "/rain_tool_test.png";
  std::string printed;
  // Each --rain-patch holds six numbers, a position and then the step of one frame: 0,0,50,0,-3,0
  // is a streak 50 ahead that falls 3.
  ASSERT_EQ(0, z8RunTool("vu1-packet '" + input + "' --draw '" + out +
                             "' --chain RainShader --rain-patch 0,0,50,0,-3,0 --rain-patch -14,5,70,0,-3,0 "
                             "--rain-patch 16,-6,40,0,-3,0",
                         &printed))
      << printed;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gsPngRead(out.c_str(), &px, &w, &h));
  std::remove(out.c_str());
  z8ExpectGolden("rain_tool", px, w, h);
  // Three numbers give a position without a step, which the tool must refuse with exit code 2.
  EXPECT_EQ(2, z8RunTool("vu1-packet '" + input + "' --draw x.png --rain-patch 0,0,50", &printed));
}

}  // namespace
