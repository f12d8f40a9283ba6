// The blur passes drawn by the host GS on the console device: a one-pixel
// line smeared by the blur between frames, and the depth of field shifting
// only what lies behind its layers, in place on a 32-bit frame and in
// strips on a 16-bit one, and every pass leaving the device as it found it.
#include <algorithm>
#include <cmath>

#include "graphics/ps2/display/display_test_util.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "racerender/RE_FullScreenEffectManager.h"
#include "racerender/RE_FullScreenEffectPasses.h"
#include "graphics/ps2/QL_RenderSurfaceUtility.h"
#include "z8_restore.h"

namespace {

const qlRenderState c_fxBlend = static_cast<qlRenderState>(8);

class FxPictures : public DisplayTest {
 protected:
  qlFrameBuffer* UseDefault(int bits) {
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    auto* s = new qlDefaultRenderScheme(128, 64, bits, 24);
    UseScheme(s);
    return nullptr;
  }
  void Rect(float x0, float y0, float x1, float y1, uint32_t colour) {
    device->RenderRect(V(x0, y0, colour), V(x1, y1, colour));
  }
  // Draws, runs the effect on the frame, and reads that frame back.
  std::vector<uint32_t> Run(reFullScreenEffectManager& m, reFullScreenEffectType effect,
                            const std::function<void()>& draw, int bits = 32) {
    qlFrameBuffer* frame = nullptr;
    Frame([&] {
      frame = scheme->GetFrameBuffer(qlFrameBufferStatus_Back);
      device->SetRenderState(c_fxBlend, 0);
      device->SetTexture(0, nullptr);
      draw();
      m.PerformEffect(effect);
    });
    device->BeginFrame();  // runs the frame's list
    gsFlush();
    const uint32_t bp = uint32_t(frame->GetMemoryRange().start / 256);
    std::vector<uint32_t> px(size_t(128 * 64));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x) {
        const uint32_t p = gsReadPixel(bits == 16 ? GS_PSMCT16S : GS_PSMCT32, bp, 2, x, y);
        px[size_t(x + 128 * y)] = bits == 16 ? ((p & 31) << 3) * 0x010101u : (p & 0xFFFFFFu);
      }
    device->EndFrame();
    return px;
  }
  static int Lit(const std::vector<uint32_t>& px, int y, uint32_t threshold = 0x10) {
    int n = 0;
    for (int x = 0; x < 128; ++x) n += (px[size_t(x + 128 * y)] & 0xFF) > threshold;
    return n;
  }
};

TEST_F(FxPictures, TheBlurBetweenFramesSmearsALineOverFourToTheLevel) {
  UseDefault(32);
  reFullScreenEffectManager m(nullptr);
  m.EnableEffect(reFullScreenEffect_HorizontalBlurBetweenFrames, true);
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  ASSERT_NE(nullptr, m.GetSurface(reFullScreenEffectManager::Surface_HorizontalBlurBuffer0));
  struct Spread {
    double sum = 0, centre = 0, width = 0;
  } spread[3];
  for (int n = 0; n < 3; ++n) {
    m.SetHorizontalBlurLevel(float(n));
    const std::vector<uint32_t> px = Run(m, reFullScreenEffect_HorizontalBlurBetweenFrames, [&] {
      Rect(0, 0, 128, 64, 0xFF000000u);
      Rect(64, 0, 65, 64, 0xFFFFFFFFu);
    });
    // The row's light: its sum, centre and spread (standard deviation).
    Spread& s = spread[n];
    for (int x = 0; x < 128; ++x) s.sum += double(px[size_t(x + 128 * 32)] & 0xFF);
    for (int x = 0; x < 128; ++x) s.centre += x * double(px[size_t(x + 128 * 32)] & 0xFF) / s.sum;
    for (int x = 0; x < 128; ++x)
      s.width += (x - s.centre) * (x - s.centre) * double(px[size_t(x + 128 * 32)] & 0xFF) / s.sum;
    s.width = std::sqrt(s.width);
    // Every row of the strip alike.
    for (int y = 0; y < 64; y += 9) EXPECT_EQ(px[size_t(60 + 128 * 32)], px[size_t(60 + 128 * y)]) << n << " row " << y;
  }
  EXPECT_EQ(255.0, spread[0].sum) << "level 0 draws nothing";
  EXPECT_EQ(64.0, spread[0].centre);
  for (int n = 1; n < 3; ++n) {
    EXPECT_GT(spread[n].sum, 255.0 * 0.25) << "the line is spread, not wiped";
    EXPECT_NEAR(64.0, spread[n].centre, 8.0) << n;
  }
  // Level 1 smears the line over a few pixels; each level spreads it further.
  EXPECT_GT(spread[1].width, 2.0);
  EXPECT_LT(spread[1].width, 8.0);
  EXPECT_GT(spread[2].width, 2.0 * spread[1].width);
}

// A fractional level stretches the strip past the frame's right edge; what
// lies there is the edge itself. A ramp rising to its right edge stays a
// ramp: it never falls (what wraps round from its dark left edge would pull
// the right edge down) and climbs as evenly as it did.
TEST_F(FxPictures, TheBlurBetweenFramesCarriesTheRightEdgeOnPastIt) {
  UseDefault(32);
  reFullScreenEffectManager m(nullptr);
  m.EnableEffect(reFullScreenEffect_HorizontalBlurBetweenFrames, true);
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  for (const float level : {1.5f, 2.5f, 2.99f}) {
    m.SetHorizontalBlurLevel(level);
    const std::vector<uint32_t> px = Run(m, reFullScreenEffect_HorizontalBlurBetweenFrames, [&] {
      for (int x = 0; x < 128; ++x) Rect(float(x), 0, float(x + 1), 64, 0xFF000000u | uint32_t(2 * x) * 0x010101u);
    });
    // (The few columns at the left edge draw from what lies left of the
    // frame, the edge's darkest.)
    for (int y = 0; y < 64; y += 7) {
      int fall = 0, step = 0;
      for (int x = 8; x < 128; ++x) {
        const int d = int(px[size_t(x + 128 * y)] & 0xFF) - int(px[size_t(x - 1 + 128 * y)] & 0xFF);
        fall = std::max(fall, -d);
        if (x >= 64) step = std::max(step, d);
      }
      EXPECT_LE(fall, 1) << "level " << level << " row " << y;
      EXPECT_LE(step, 4) << "level " << level << " row " << y;
    }
    // Blurred: the dark left edge is lifted by its brighter neighbours.
    EXPECT_GT(int(px[size_t(128 * 32)] & 0xFF), 3) << level;
  }
}

class FxDepthOfField : public FxPictures, public testing::WithParamInterface<int> {};

TEST_P(FxDepthOfField, OnlyWhatLiesBehindTheLayerMovesAndTheDeviceIsRestored) {
  const int bits = GetParam();
  UseDefault(bits);
  z8Restore restore;
  restore(g_cameraToProjection)(g_depthConstant)(g_defaultImmediateDepthConstant);
  // Camera distance d projects to 257 + k d: 100 lands half-way through the depth range.
  const float span = 16776959.0f - 257.0f;
  g_cameraToProjection = mlMatrix4x4(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0),
                                     mlVector4D(0, 0, 0.5f * span / 100.0f, 0), mlVector4D(0, 0, 257.0f, 1));
  EXPECT_NEAR(0.5f, reConvertDepthToDefaultImmediateDepthConstant(100.0f), 1e-6f);
  reFullScreenEffectManager m(nullptr);
  m.EnableEffect(reFullScreenEffect_DepthOfFieldBlur, true);
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  EXPECT_EQ(bits < 24, m.GetSurface(reFullScreenEffectManager::Surface_FullWidthHorizontalStripBuffer) != nullptr)
      << "a 16-bit frame works in strips, a 32-bit one in place";
  // One layer at the begin distance; intensity 4 shifts by 2 pixels.
  m.BeginFrame(reFullScreenEffect_LensProperties(mlVector3D(), 100.0f, 1000.0f, 4.0f, 1, 1));
  m.EndFrame();
  const qlRenderOption depthTest = static_cast<qlRenderOption>(6), depthWrite = static_cast<qlRenderOption>(7);
  bool testAfter = false, writeAfter = false;
  int ditherAfter = -1, ditherBefore = -1;
  float constantAfter = -1.0f;
  const std::vector<uint32_t> px = Run(m, reFullScreenEffect_None, [&] {
    device->SetRenderOption(depthTest, true);
    device->SetRenderOption(depthWrite, true);
    const int saved = g_depthConstant;
    g_depthConstant = 0xF00000;  // near: the left half
    Rect(0, 0, 64, 64, 0xFF202020u);
    Rect(30, 0, 31, 64, 0xFFFFFFFFu);
    g_depthConstant = 0x080000;  // far: the right half
    Rect(64, 0, 128, 64, 0xFF202020u);
    Rect(90, 0, 91, 64, 0xFFFFFFFFu);
    g_depthConstant = saved;
    g_defaultImmediateDepthConstant = 0.25f;
    ditherBefore = device->GetRenderState(static_cast<qlRenderState>(23));
    m.PerformEffect(reFullScreenEffect_DepthOfFieldBlur);
    testAfter = device->GetRenderOption(depthTest);
    writeAfter = device->GetRenderOption(depthWrite);
    ditherAfter = device->GetRenderState(static_cast<qlRenderState>(23));
    constantAfter = g_defaultImmediateDepthConstant;
  }, bits);
  // Lit or not, whatever the 16-bit frame's dither does to the dark grey.
  auto lit = [&](int x, int y) { return (px[size_t(x + 128 * y)] & 0xFF) > 0xC0; };
  for (int y : {2, 20, 27, 40, 55}) {
    EXPECT_TRUE(lit(30, y)) << "the near line stays, row " << y;
    EXPECT_FALSE(lit(28, y)) << y;
    EXPECT_TRUE(lit(88, y)) << "the far line moves by half the intensity, row " << y;
    EXPECT_FALSE(lit(90, y)) << y;
  }
  EXPECT_TRUE(testAfter);
  EXPECT_TRUE(writeAfter);
  EXPECT_EQ(ditherBefore, ditherAfter);
  EXPECT_EQ(0.25f, constantAfter);
}

INSTANTIATE_TEST_SUITE_P(Depths, FxDepthOfField, testing::Values(32, 16));

TEST_F(FxPictures, TheSpectralPassAddsBlurredHighlightsWithoutTheShift) {
  UseDefault(32);
  reFullScreenEffectManager m(nullptr);
  m.EnableEffect(reFullScreenEffect_SpectralShiftAndBlur, true);
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  m.BeginFrame(g_reFullScreenEffect_LensProperties_Default);  // spectral shift 1
  m.EndFrame();
  const std::vector<uint32_t> px = Run(m, reFullScreenEffect_SpectralShiftAndBlur, [&] {
    Rect(0, 0, 128, 64, 0xFF202020u);
    Rect(60, 0, 68, 64, 0xFFFFFFFFu);
  });
  auto red = [&](int x) { return int(px[size_t(x + 128 * 32)] & 0xFF); };
  auto blue = [&](int x) { return int(px[size_t(x + 128 * 32)] >> 16 & 0xFF); };
  EXPECT_EQ(0x20, red(8)) << "dark pixels far from the highlight stay";
  EXPECT_EQ(0x20, red(120));
  EXPECT_EQ(0xFF, red(64));
  EXPECT_GT(red(57), 0x20 + 8) << "the highlight glows beside the bar";
  EXPECT_GT(red(70), 0x20 + 8);
  for (int x = 0; x < 128; ++x) EXPECT_NEAR(red(x), blue(x), 1) << "no colour fringe at " << x;
}

TEST_F(FxPictures, TheRadialPassOnlyBrightensInsideItsCircle) {
  UseDefault(32);
  reFullScreenEffectManager m(nullptr);
  m.EnableEffect(reFullScreenEffect_RadialSpectralShiftAndBlur, true);
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  ASSERT_NE(nullptr, m.GetCurrentFullScreenOffScreenBuffer());
  m.BeginFrame(g_reFullScreenEffect_LensProperties_Default);
  m.EndFrame();
  const std::vector<uint32_t> px = Run(m, reFullScreenEffect_RadialSpectralShiftAndBlur, [&] {
    Rect(0, 0, 128, 64, 0xFF202020u);
    Rect(60, 28, 68, 36, 0xFFFFFFFFu);
  });
  auto grey = [&](int x, int y) { return int(px[size_t(x + 128 * y)] >> 8 & 0xFF); };
  // Corners lie outside radius 0.9 of the frame: untouched.
  EXPECT_EQ(0x20, grey(0, 0));
  EXPECT_EQ(0x20, grey(127, 63));
  EXPECT_EQ(0xFF, grey(64, 32));
  int brightened = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      brightened += (x < 58 || x > 69 || y < 26 || y > 37) && grey(x, y) > 0x24;
  EXPECT_GT(brightened, 20) << "the blurred highlight spreads round the bright square";
  // Additive: nothing darker than it was.
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 128; x += 5) EXPECT_GE(grey(x, y), 0x1F) << x << "," << y;
}

TEST_F(FxPictures, ALensWhoseMarginFillsTheStripDrawsInPlace) {
  UseDefault(16);
  z8Restore restore;
  restore(g_cameraToProjection)(g_depthConstant)(g_defaultImmediateDepthConstant);
  const float span = 16776959.0f - 257.0f;
  g_cameraToProjection = mlMatrix4x4(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0),
                                     mlVector4D(0, 0, 0.5f * span / 100.0f, 0), mlVector4D(0, 0, 257.0f, 1));
  reFullScreenEffectManager m(nullptr);
  m.EnableEffect(reFullScreenEffect_DepthOfFieldBlur, true);
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  ASSERT_NE(nullptr, m.GetSurface(reFullScreenEffectManager::Surface_FullWidthHorizontalStripBuffer));
  // 4 layers x 7.5 + 2 = a 32-row margin: strips would never advance.
  m.BeginFrame(reFullScreenEffect_LensProperties(mlVector3D(), 100.0f, 1000.0f, 7.5f, 4, 1));
  m.EndFrame();
  const std::vector<uint32_t> px = Run(m, reFullScreenEffect_None, [&] {
    device->SetRenderOption(static_cast<qlRenderOption>(6), true);
    device->SetRenderOption(static_cast<qlRenderOption>(7), true);
    const int saved = g_depthConstant;
    g_depthConstant = 0x080000;  // far
    Rect(0, 0, 128, 64, 0xFF202020u);
    Rect(90, 0, 91, 64, 0xFFFFFFFFu);
    g_depthConstant = saved;
    m.PerformEffect(reFullScreenEffect_DepthOfFieldBlur);
  }, 16);
  EXPECT_LT(px[size_t(90 + 128 * 10)] & 0xFF, 0xC0u) << "the far line was moved";
}

TEST_F(FxPictures, EveryRowOfTheStripsShiftsAlikeWithSeveralLayers) {
  // Each layer's copy of a strip onto itself must read the strip as it was:
  // reading pixels the same copy moved shifts those rows once more.
  UseDefault(16);
  z8Restore restore;
  restore(g_cameraToProjection)(g_depthConstant)(g_defaultImmediateDepthConstant);
  const float span = 16776959.0f - 257.0f;
  g_cameraToProjection = mlMatrix4x4(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0),
                                     mlVector4D(0, 0, 0.5f * span / 100.0f, 0), mlVector4D(0, 0, 257.0f, 1));
  reFullScreenEffectManager m(nullptr);
  m.EnableEffect(reFullScreenEffect_DepthOfFieldBlur, true);
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  ASSERT_NE(nullptr, m.GetSurface(reFullScreenEffectManager::Surface_FullWidthHorizontalStripBuffer));
  for (int layers = 1; layers <= 3; ++layers) {
    // Intensity 4: every layer the far pixels lie behind moves them by (2, 2).
    m.BeginFrame(reFullScreenEffect_LensProperties(mlVector3D(), 100.0f, 1000.0f, 4.0f, layers, 1));
    m.EndFrame();
    const std::vector<uint32_t> px = Run(m, reFullScreenEffect_None, [&] {
      device->SetRenderOption(static_cast<qlRenderOption>(6), true);
      device->SetRenderOption(static_cast<qlRenderOption>(7), true);
      const int saved = g_depthConstant;
      g_depthConstant = 0x080000;  // far
      Rect(0, 0, 128, 64, 0xFF202020u);
      for (const float x : {20.0f, 55.0f, 90.0f}) Rect(x, 0, x + 1, 64, 0xFFFFFFFFu);
      g_depthConstant = saved;
      m.PerformEffect(reFullScreenEffect_DepthOfFieldBlur);
    }, 16);
    // Rows whose source lies inside the frame; the lines clear of the right margin.
    for (int y = 0; y + 2 * layers < 64; ++y)
      for (const int x : {20, 55, 90}) {
        const int to = x - 2 * layers;
        EXPECT_GT(px[size_t(to + 128 * y)] & 0xFF, 0xC0u) << layers << " layers, line " << x << " row " << y;
        EXPECT_LT(px[size_t(to - 2 + 128 * y)] & 0xFF, 0xC0u) << layers << " layers, line " << x << " row " << y;
      }
  }
}

TEST_F(FxPictures, TheStreakBlurSmearsBetweenTheSharpCentreAndEdge) {
  UseDefault(32);
  z8Restore restore;
  restore(g_qlInternal_requestDualFieldRendering);
  reFullScreenEffectManager m(nullptr);
  m.EnableEffect(reFullScreenEffect_HighSpeedBlur, true);
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  std::vector<uint32_t> pictures[2];
  for (int dual = 0; dual < 2; ++dual) {
    g_qlInternal_requestDualFieldRendering = dual == 1;
    m.SetHighSpeedBlur(1.0f, 0.0f);
    pictures[dual] = Run(m, reFullScreenEffect_HighSpeedBlur, [&] {
      Rect(0, 0, 128, 64, 0xFF202020u);
      for (int x = 4; x < 128; x += 12) Rect(float(x), 0, float(x + 3), 64, 0xFFFFFFFFu);
    });
  }
  const std::vector<uint32_t>& px = pictures[0];
  auto grey = [&](int x, int y) { return int(px[size_t(x + 128 * y)] >> 8 & 0xFF); };
  EXPECT_EQ(0xFF, grey(4, 0)) << "the corner stays sharp";
  EXPECT_EQ(0x20, grey(2, 0));
  int changed = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool bar = (x - 4) % 12 < 3;
      changed += grey(x, y) != (bar ? 0xFF : 0x20);
    }
  EXPECT_GT(changed, 200) << "the bars are streaked";
  EXPECT_NE(pictures[0], pictures[1]) << "two fields are streaked apart";
}

// What a pass may change while it runs and must put back: the device's
// render states and options, the GS registers it records, the depth
// constants, the frame's and depth buffer's pixel scales and the surface
// utility's switches.
struct FxDeviceRecord {
  std::vector<int> states;
  std::vector<bool> options;
  std::vector<uint64_t> registers;
  int depthConstant = 0;
  float immediateDepth = 0.0f;
  mlVector2D frameScale, depthScale;
  std::vector<float> switches;

  static FxDeviceRecord Of(qlRenderDeviceBase* device, qlRenderScheme* scheme) {
    FxDeviceRecord r;
    for (int i = 0; i < c_qlRenderStateCount; ++i) r.states.push_back(device->GetRenderState(qlRenderState(i)));
    for (int i = 0; i < c_qlRenderOptionCount; ++i) r.options.push_back(device->GetRenderOption(qlRenderOption(i)));
    r.registers.assign(g_ps2GSRegisterArray, g_ps2GSRegisterArray + 128);
    r.depthConstant = g_depthConstant;
    r.immediateDepth = g_defaultImmediateDepthConstant;
    r.frameScale = scheme->GetFrameBuffer(qlFrameBufferStatus_Back)->GetPixelScale();
    if (qlDepthBuffer* d = scheme->GetDepthBuffer()) r.depthScale = d->GetPixelScale();
    r.switches = {float(g_hackForceBilinear), g_hackResampleSurfaceOffsetX, float(g_hackFixPolarWrapU),
                  float(g_hackFixPolarWrapV), float(g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation),
                  float(g_forceResampleOffset), g_offsetX, g_offsetY};
    return r;
  }
};

TEST_F(FxPictures, EveryPassLeavesTheDeviceAsItFoundIt) {
  struct {
    reFullScreenEffectType effect;
    int bits;
  } cases[] = {{reFullScreenEffect_HorizontalBlurBetweenFrames, 16},
               {reFullScreenEffect_DepthOfFieldBlur, 16},
               {reFullScreenEffect_DepthOfFieldBlur, 32},
               {reFullScreenEffect_SpectralShiftAndBlur, 32},
               {reFullScreenEffect_RadialSpectralShiftAndBlur, 32},
               {reFullScreenEffect_HighSpeedBlur, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.effect)) + " on " + std::to_string(c.bits) + " bits");
    UseDefault(c.bits);
    z8Restore restore;
    restore(g_cameraToProjection)(g_depthConstant)(g_defaultImmediateDepthConstant);
    const float span = 16776959.0f - 257.0f;
    g_cameraToProjection = mlMatrix4x4(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0),
                                       mlVector4D(0, 0, 0.5f * span / 100.0f, 0), mlVector4D(0, 0, 257.0f, 1));
    reFullScreenEffectManager m(nullptr);
    m.EnableEffect(c.effect, true);
    m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
    m.BeginFrame(reFullScreenEffect_LensProperties(mlVector3D(), 100.0f, 1000.0f, 2.0f, 3, 1));
    m.EndFrame();
    m.SetHorizontalBlurLevel(2.5f);
    m.SetHighSpeedBlur(1.0f, 0.0f);
    FxDeviceRecord before, after;
    auto picture = [&](bool pass) {
      return Run(m, reFullScreenEffect_None, [&] {
        // Depth test on, writing off, a dither of the scene's own.
        device->SetRenderOption(static_cast<qlRenderOption>(6), true);
        device->SetRenderOption(static_cast<qlRenderOption>(7), false);
        device->SetRenderState(static_cast<qlRenderState>(23), 2);
        g_depthConstant = 0x080000;
        g_defaultImmediateDepthConstant = 0.375f;
        Rect(0, 0, 128, 64, 0xFF202020u);
        Rect(60, 0, 68, 64, 0xFFFFFFFFu);
        if (!pass) return;
        before = FxDeviceRecord::Of(device, scheme);
        m.PerformEffect(c.effect);
        after = FxDeviceRecord::Of(device, scheme);
      }, c.bits);
    };
    const std::vector<uint32_t> plain = picture(false);
    EXPECT_NE(plain, picture(true)) << "the pass draws";
    EXPECT_EQ(before.states, after.states);
    EXPECT_EQ(before.options, after.options);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(before.registers[size_t(i)], after.registers[size_t(i)]) << "GS register " << i;
    EXPECT_EQ(before.depthConstant, after.depthConstant);
    EXPECT_EQ(before.immediateDepth, after.immediateDepth);
    EXPECT_EQ(before.frameScale.x, after.frameScale.x);
    EXPECT_EQ(before.frameScale.y, after.frameScale.y);
    EXPECT_EQ(before.depthScale.x, after.depthScale.x);
    EXPECT_EQ(before.depthScale.y, after.depthScale.y);
    EXPECT_EQ(before.switches, after.switches);
  }
}

}  // namespace
