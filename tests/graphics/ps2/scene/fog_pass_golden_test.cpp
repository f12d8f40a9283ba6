// The fog pass on the started console device: a frame whose depth rises
// from the left edge (farthest) to the right (nearest), fogged by the pass,
// read back from the frame buffer as the host GS left it.
#include <cstdlib>

#include "graphics/ps2/QLX_SceneFog_PS2.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/display/display_test_util.h"

namespace {

constexpr int c_width = 128, c_height = 64;
constexpr uint32_t c_fogColour = 0xFF8090A0u;

class FogPass : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    UseScheme(new qlDefaultRenderScheme(c_width, c_height, 32, depthBits));
    fog = new qlxSceneFog_PS2;
    DepthMapping();
  }
  void TearDown() override {
    delete fog;
    DisplayTest::TearDown();
    qlPS2Internal_SetDepthBufferPrecision(24);
  }

  // Depth step i (z / 256) stands for distance 10000 / i.
  static void DepthMapping() {
    g_ps2TransformState[0].SetIdentity();
    g_ps2TransformState[0][3].z = 2560000.0f;
    g_ps2TransformState[0][2].z = 0.0f;
  }
  void Rect(float x0, float y0, float x1, float y1, uint32_t colour) {
    qlScreenVertex a, b;
    a.x = x0, a.y = y0, b.x = x1, b.y = y1;
    a.colour = b.colour = colour;
    device->RenderRect(a, b);
  }
  // Column x at depth 512 x: steps 0 (infinitely far) to 254. Two colours
  // across, each with alpha 0: no pixel marked. Then, with markedBlock, the
  // middle block drawn again with its pixels marked.
  void DepthRamp(bool markedBlock) {
    device->SetTexture(0, nullptr);
    device->SetRenderState(static_cast<qlRenderState>(8), 0);
    device->SetRenderState(static_cast<qlRenderState>(15), int(0xFFFFFFFFu));
    const int saved = g_depthConstant;
    for (int x = 0; x < c_width; ++x) {
      g_depthConstant = 512 * x;
      Rect(float(x), 0, float(x + 1), c_height / 2, 0x00C04020u);
      Rect(float(x), c_height / 2, float(x + 1), c_height, 0x0020A0E0u);
    }
    if (markedBlock) {
      qlRenderDevice_PlayStation2::SetGSRegister(qlGS_FBA_1, 1);
      for (int x = 0; x < 96; ++x) {
        g_depthConstant = 512 * x;
        Rect(float(x), 16, float(x + 1), 48, x < 64 ? 0x00C04020u : 0x0020A0E0u);
      }
      qlRenderDevice_PlayStation2::SetGSRegister(qlGS_FBA_1, 0);
    }
    g_depthConstant = saved;
  }
  // Draws the ramp and the pass in one frame; the frame buffer once drawn.
  Picture Fogged(const uint32_t (&table)[256], bool markedBlock, bool markedPixelsOnly) {
    fog->SetFogTable(table);
    qlRenderSurface* target = nullptr;
    Frame([&] {
      target = device->GetRenderTarget();
      DepthRamp(markedBlock);
      fog->Render(markedPixelsOnly);
      EXPECT_EQ(target, device->GetRenderTarget()) << "the target's frame goes on";
    });
    Frame(nullptr);  // the list above is drawn now
    gsFlush();
    Picture p;
    p.width = c_width;
    p.height = c_height;
    const uint32_t fbp = uint32_t(target->GetMemoryRange().start / 256);
    for (int y = 0; y < c_height; ++y)
      for (int x = 0; x < c_width; ++x) p.px.push_back(0xFF000000u | gsReadPixel(GS_PSMCT32, fbp, 2, x, y));
    return p;
  }

  qlxSceneFog_PS2* fog = nullptr;
  int depthBits = 24;
};

class FogPass32 : public FogPass {
 protected:
  FogPass32() { depthBits = 32; }
};

// Bytes of a GS pixel (0xAABBGGRR).
uint32_t Red(uint32_t p) { return p & 0xFF; }
uint32_t Blue(uint32_t p) { return p >> 16 & 0xFF; }

// The fog texture reads the top bytes in the colour layout: texel (x, y)
// must hold the step of depth pixel (x, y), whose word lies elsewhere.
TEST_F(FogPass, DepthStepsReachTheTopBytesTheFogTextureReads) {
  qlRenderSurface* depth = scheme->GetDepthBuffer();
  const uint32_t zbp = uint32_t(depth->GetMemoryRange().start / 256);
  // Cells of 4 x 4 pixels, each at its own depth.
  const auto z = [](int x, int y) { return uint32_t(x / 4 * 2048 + y / 4 * 9472 + 0x130000) & 0xFFFFFFu; };
  Frame([&] {
    device->SetTexture(0, nullptr);
    device->SetRenderState(static_cast<qlRenderState>(8), 0);
    const int saved = g_depthConstant;
    for (int y = 0; y < c_height; y += 4)
      for (int x = 0; x < c_width; x += 4) {
        g_depthConstant = int(z(x, y));
        Rect(float(x), float(y), float(x + 4), float(y + 4), 0xFF000000u);
      }
    g_depthConstant = saved;
    device->GetRenderTarget()->EndFrame();
    qlPS2Internal_MoveGreenToAlpha(depth, depth);
    EXPECT_EQ(nullptr, device->GetRenderTarget()) << "the saved target, none, is back";
    scheme->GetFrameBuffer(qlFrameBufferStatus_Back)->BeginFrame();
  });
  Frame(nullptr);
  gsFlush();
  int wrong = 0, moved = 0;
  for (int y = 0; y < c_height; ++y)
    for (int x = 0; x < c_width; ++x) {
      moved += (gsReadPixel(GS_PSMZ32, zbp, 2, x, y) & 0xFFFFFFu) != z(x, y);
      wrong += gsReadPixel(GS_PSMT8H, zbp, 2, x, y) != (z(x, y) >> 8 & 0xFF);
    }
  EXPECT_EQ(0, moved) << "depth values stay";
  EXPECT_EQ(0, wrong) << "texels not holding their pixel's step";
}

// Over a 24-bit buffer the index covers every depth: texel (x, y) holds the
// far or near step of depth pixel (x, y), and the depth stays as it was.
TEST_F(FogPass, TheIndexCoversTheWholeDepthRange) {
  qlRenderSurface* depth = scheme->GetDepthBuffer();
  ASSERT_EQ(24, qlxSceneFog_PS2::DepthBits(depth));
  const uint32_t zbp = uint32_t(depth->GetMemoryRange().start / 256);
  // Cells of 4 x 4 pixels: far depths in the left half, near ones in the right.
  const auto z = [](int x, int y) {
    const uint32_t cell = uint32_t(x / 4 + 32 * (y / 4));
    return x < c_width / 2 ? (cell * 2311u) % 65536u : 65536u + (cell * 1299709u) % (16776959u - 65536u);
  };
  uint32_t table[256];
  qlxSceneFog_PS2::GenerateLinearFog(table, c_fogColour, 100.0f, 1000.0f);
  fog->SetFogTable(table);
  Frame([&] {
    device->SetTexture(0, nullptr);
    device->SetRenderState(static_cast<qlRenderState>(8), 0);
    const int saved = g_depthConstant;
    for (int y = 0; y < c_height; y += 4)
      for (int x = 0; x < c_width; x += 4) {
        g_depthConstant = int(z(x, y));
        Rect(float(x), float(y), float(x + 4), float(y + 4), 0xFF000000u);
      }
    g_depthConstant = saved;
    fog->Render(false);
  });
  Frame(nullptr);
  gsFlush();
  int wrong = 0, moved = 0;
  for (int y = 0; y < c_height; ++y)
    for (int x = 0; x < c_width; ++x) {
      moved += (gsReadPixel(GS_PSMZ32, zbp, 2, x, y) & 0xFFFFFFu) != z(x, y);
      wrong += int(gsReadPixel(GS_PSMT8H, zbp, 2, x, y)) != qlxSceneFog_PS2::IndexOfDepth(z(x, y), 24);
    }
  EXPECT_EQ(0, moved) << "depth values stay";
  EXPECT_EQ(0, wrong) << "texels not holding their pixel's step";
}

// 32-bit depth holds its own index in its top byte: the pass copies nothing
// over it, and each pixel takes the fog of its own depth although its word
// lies elsewhere in the layout the fog texture reads. Entry i of the table
// fogs white over black by i / 255.
TEST_F(FogPass32, EachPixelTakesTheFogOfItsTopDepthBits) {
  qlRenderSurface* depth = scheme->GetDepthBuffer();
  ASSERT_EQ(32, qlxSceneFog_PS2::DepthBits(depth));
  const uint32_t zbp = uint32_t(depth->GetMemoryRange().start / 256);
  const auto z = [](int x, int y) { return uint32_t(x / 4 + 32 * (y / 4)) * 8388593u + 257u; };
  uint32_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint32_t(i) << 24 | 0xFFFFFFu;
  fog->SetFogTable(table);
  qlRenderSurface* target = nullptr;
  Frame([&] {
    target = device->GetRenderTarget();
    device->SetTexture(0, nullptr);
    device->SetRenderState(static_cast<qlRenderState>(8), 0);
    const int saved = g_depthConstant;
    for (int y = 0; y < c_height; y += 4)
      for (int x = 0; x < c_width; x += 4) {
        g_depthConstant = int(z(x, y));
        Rect(float(x), float(y), float(x + 4), float(y + 4), 0xFF000000u);
      }
    g_depthConstant = saved;
    fog->Render(false);
  });
  Frame(nullptr);
  gsFlush();
  const uint32_t fbp = uint32_t(target->GetMemoryRange().start / 256);
  int wrong = 0, moved = 0;
  for (int y = 0; y < c_height; ++y)
    for (int x = 0; x < c_width; ++x) {
      moved += gsReadPixel(GS_PSMZ32, zbp, 2, x, y) != z(x, y);
      const int fogged = int(gsReadPixel(GS_PSMCT32, fbp, 2, x, y) & 0xFF);
      wrong += std::abs(fogged - qlxSceneFog_PS2::IndexOfDepth(z(x, y), 32)) > 2;
    }
  EXPECT_EQ(0, moved) << "depth values stay";
  EXPECT_EQ(0, wrong) << "pixels not fogged by their own depth";
}

TEST_F(FogPass, LinearFog) {
  uint32_t table[256];
  qlxSceneFog_PS2::GenerateLinearFog(table, c_fogColour, 100.0f, 1000.0f);
  const Picture p = Fogged(table, false, false);
  // Columns up to step 10 (x 5) lie beyond the fog's end, from step 100
  // (x 50) nearer than its start.
  EXPECT_EQ(0xFFA09080u, p.At(2, 10)) << "the fog colour";
  EXPECT_EQ(0xFFE0A020u, p.At(100, 40)) << "the frame as drawn";
  EXPECT_LT(Red(p.At(10, 10)), 0xC0u);
  EXPECT_GT(Red(p.At(10, 10)), 0x80u);
  z8ExpectGolden("fog_linear", p.px, p.width, p.height);
}

TEST_F(FogPass, ExponentialFog) {
  uint32_t table[256];
  qlxSceneFog_PS2::GenerateExponentialFog(table, c_fogColour, 0, 300.0f, 0.0f, 1.0f);
  const Picture p = Fogged(table, false, false);
  EXPECT_EQ(0xFFA09080u, p.At(0, 10));
  // Fog thins towards the near side without ever reaching none.
  EXPECT_LT(Blue(p.At(40, 50)), Blue(p.At(120, 50)));
  EXPECT_NE(0xFFE0A020u, p.At(120, 50));
  z8ExpectGolden("fog_exponential", p.px, p.width, p.height);
}

TEST_F(FogPass, MarkedPixelsOnly) {
  uint32_t table[256];
  qlxSceneFog_PS2::GenerateLinearFog(table, c_fogColour, 100.0f, 1000.0f);
  const Picture p = Fogged(table, true, true);
  EXPECT_EQ(0xFFA09080u, p.At(2, 20)) << "marked, far: fogged";
  EXPECT_EQ(0xFF2040C0u, p.At(2, 10)) << "unmarked, far: the nearest step's fog, none";
  EXPECT_EQ(0xFFE0A020u, p.At(100, 40)) << "marked, near: no fog";
  z8ExpectGolden("fog_marked_pixels", p.px, p.width, p.height);
}

}  // namespace
