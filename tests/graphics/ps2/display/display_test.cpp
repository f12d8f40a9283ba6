// Pictures as the host GS's read circuits show them: loose primitives,
// rectangles and clears, the two schemes with their filters, the
// blue-to-alpha pass, the particle buffer and the display environments.
#include <cstring>

#include "display_test_util.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2Diagnostics.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderSurfaceUtility.h"
#include "platform/graph/libgraph.h"

namespace {

// Draws small scenes through a started device and checks the result as golden pictures and, in
// places, as single pixels, surface addresses or words of GS memory. A helper picks the display
// mode, builds a scheme and hands it to UseScheme; Show then draws the scene, runs an empty frame
// and composes during a third, because a frame's list is drawn only at the next BeginFrame and
// shown after that. Render state and several global switches are shared between these steps, so a
// switch must stay set for as long as the frames need it and be put back afterwards.
const qlRenderState c_blend = static_cast<qlRenderState>(8);

class Display : public DisplayTest {
 protected:
  // A 128 x 64 default scheme in the 640 x 224 field mode.
  qlDefaultRenderScheme* DefaultScheme(int bits = 32) {
    // UseScheme hands the scheme to the fixture, whose TearDown detaches and deletes it, so a test
    // may use the returned pointer but must not delete it while the fixture still holds it.
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    qlDefaultRenderScheme* s = new qlDefaultRenderScheme(128, 64, bits, 24);
    UseScheme(s);
    return s;
  }
  void Rect(float x0, float y0, float x1, float y1, uint32_t colour) {
    device->RenderRect(V(x0, y0, colour), V(x1, y1, colour));
  }
  void Opaque() { device->SetRenderState(c_blend, 0); }
  // An 8 x 8 texture of four coloured quarters, opaque.
  qlTextureNative_Playstation2* Checker() {
    auto* t = new qlTextureNative_Playstation2(8, 8, 32);
    uint32_t* p = t->BitmapImageData();
    // Equal answers give the first colour: texel 0 (column 0, row 0) has both below 4, texel 36
    // (column 4, row 4) has neither. Texel 4 (column 4, row 0) gets the second colour. Alpha 0x80
    // is 1.0 on the GS.
    for (int i = 0; i < 64; ++i) p[i] = (i % 8 < 4) == (i / 8 < 4) ? 0x80806020u : 0x80204080u;
    return t;
  }
};

// ---------------------------------------------------------------- primitives and clears

TEST_F(Display, RectanglesInPageColumns) {
  DefaultScheme();
  qlTextureNative_Playstation2* t = Checker();
  const Picture p = Show([&] {
    Opaque();
    device->SetTexture(0, nullptr);
    Rect(10, 4, 118, 28, 0xFFC04020u);  // three 64-pixel columns
    Rect(100, 36, 120, 60, 0xFF20C040u);  // one column: a single sprite
    // Textured: 32-pixel columns, the texture repeated four times across.
    device->SetTexture(0, t);
    // u runs from 0 to 4 over 88 pixels, so the texture repeats every 22 pixels and the repeats do
    // not line up with the 32-pixel columns; a column with wrong coordinates breaks the pattern.
    device->RenderRect(V(4, 36, 0xFFFFFFFFu, 0.0f, 0.0f), V(92, 60, 0xFFFFFFFFu, 4.0f, 1.0f));
    // Unbound here, but deleted only after Show has run its two further frames, since the list
    // drawn at the next BeginFrame still samples the texture.
    device->SetTexture(0, nullptr);
  });
  // Colours go in with red in bits 16-23 and come back with red in the low byte: 0xFFC04020 is
  // read as 0xFF2040C0.
  EXPECT_EQ(0xFF2040C0u, p.At(64, 16)) << "untextured: full colour";
  EXPECT_EQ(p.At(11, 16), p.At(117, 16)) << "no seam between the columns";
  z8ExpectGolden("rect_columns", p.px, p.width, p.height);
  delete t;
}

TEST_F(Display, TrianglesLinesAndSprites) {
  DefaultScheme();
  const Picture p = Show([&] {
    device->SetTexture(0, nullptr);
    Opaque();
    device->RenderTriangle2D(V(4, 4, 0xFFFF0000u), V(60, 10, 0xFF00FF00u), V(20, 58, 0xFF0000FFu));
    device->RenderLine2D(V(64, 4, 0xFFFFFFFFu), V(124, 60, 0xFFFFFF00u));
    device->RenderLine2D(V(64, 60, 0xFF00FFFFu), V(124, 32, 0xFFFF00FFu));
    // Each pair of vertices gives two opposite corners, so four vertices make two sprites.
    qlPrimitiveVertex sprites[4] = {{70, 8, 0, 0xFF808080u, 0, 0},
                                    {90, 24, 0, 0xFF808080u, 0, 0},
                                    {100, 40, 0, 0xFFFF8000u, 0, 0},
                                    {120, 56, 0, 0xFFFF8000u, 0, 0}};
    device->RenderPrimitive(static_cast<qlRenderPrimitiveType>(7), sprites, 4);
  });
  z8ExpectGolden("primitives_2d", p.px, p.width, p.height);
}

TEST_F(Display, AModelSpaceLineIsClippedInSoftware) {
  DefaultScheme();
  const Picture p = Show([&] {
    device->SetTexture(0, nullptr);
    Opaque();
    // Clip space is the model space; clip space to the 128 x 64 screen.
    g_wireframeBatchInProgress = true;
    g_modelToDeviceClipSpace.SetIdentity();
    g_modelToDeviceClipSpaceValid = true;  // as set, for the shaders' contexts too
    // Maps x from -1..1 to 0..128 and y from 1..-1 to 0..64, plus the device offset. The vertex
    // (0.5, 0.75) lands at 64 * 0.5 + 64 = 96 and -32 * 0.75 + 32 = 8.
    mlMatrix4x4& toScreen = g_ps2TransformState[2];
    toScreen = mlMatrix4x4(mlVector4D(64, 0, 0, 0), mlVector4D(0, -32, 0, 0), mlVector4D(0, 0, 1, 0),
                           mlVector4D(g_ps2ScreenToDevice_OffsetX + 64, g_ps2ScreenToDevice_OffsetY + 32, 0, 1));
    const qlPrimitiveVertex strip[4] = {{-3.0f, -0.5f, 0, 0xFFFFFFFFu, 0, 0},  // enters at x = -1
                                        {0.5f, 0.75f, 0, 0xFFFF0000u, 0, 0},
                                        {0.75f, -3.0f, 0, 0xFF00FF00u, 0, 0},  // leaves at y = -1
                                        {2.0f, 2.0f, 0, 0xFF0000FFu, 0, 0}};   // wholly outside x = 1
    device->RenderPrimitive(static_cast<qlRenderPrimitiveType>(2), strip, 4);
    // Both flags are global and are dropped inside the callback, so that EndFrame and the two
    // frames Show adds run without them.
    g_wireframeBatchInProgress = false;
    g_modelToDeviceClipSpaceValid = false;
  });
  EXPECT_EQ(0xFF000000u, p.At(1, 50)) << "nothing left of x = -1 beyond the clip";
  z8ExpectGolden("line_clipped", p.px, p.width, p.height);
}

TEST_F(Display, TheThreeKindsOfClear) {
  qlDefaultRenderScheme* s = DefaultScheme();
  qlDepthBuffer* z = s->GetDepthBuffer();
  // gsReadPixel takes its base in 256-byte blocks, and its width in units of 64 pixels, hence the
  // 2 for a 128-pixel buffer.
  const uint32_t zbp = uint32_t(z->GetMemoryRange().start / 256);
  const auto clearIn = [&](int x, uint32_t flags, uint32_t colour) {
    qlDeviceViewport vp;
    vp.x = x;
    vp.y = 0;
    vp.width = 32;
    vp.height = 64;
    device->SetViewport(vp);
    device->ClearViewport(flags, colour, 1.0f, 0);
  };
  Frame([&] {
    Opaque();
    device->SetTexture(0, nullptr);
    // What was there: colour, and a depth that every clear below would replace.
    device->SetRenderOption(static_cast<qlRenderOption>(6), true);
    device->SetRenderOption(static_cast<qlRenderOption>(7), true);
    const int depth = g_depthConstant;
    // Screen vertices carry no depth, so the rectangle takes this constant. The value fits in 24
    // bits and differs from the cleared 0, which lets the reads below tell kept from cleared
    // depth.
    g_depthConstant = 0x123456;
    Rect(0, 0, 128, 64, 0xFF406080u);
    g_depthConstant = depth;
    clearIn(0, 3, 0xFFFF0000u);   // colour and depth
    clearIn(32, 1, 0xFF00FF00u);  // colour only
    clearIn(64, 2, 0xFF0000FFu);  // depth only: no colour written
    clearIn(96, 1, 0x0000FF00u);  // alpha 0: only the alpha channel written
  });
  // The frame is drawn at the next BeginFrame; the one after clears the shared depth buffer.
  device->BeginFrame();
  gsFlush();
  // Columns 16, 48 and 80 are the middles of the first three 32-pixel strips. The clear depth of
  // 1.0 is stored as 0.
  EXPECT_EQ(0u, gsReadPixel(GS_PSMZ24, zbp, 2, 16, 8)) << "depth cleared to the farthest";
  EXPECT_EQ(0x123456u, gsReadPixel(GS_PSMZ24, zbp, 2, 48, 8)) << "a colour clear leaves the depth";
  EXPECT_EQ(0u, gsReadPixel(GS_PSMZ24, zbp, 2, 80, 8));
  device->EndFrame();
  // The BeginFrame and EndFrame pair above takes the place of ShowLast's empty frame, so this
  // composes the same frame that Show would have returned.
  const Picture p = Compose();
  // Column 80 had only its depth cleared and column 110 only its alpha, so both still show the
  // full-screen rectangle.
  EXPECT_EQ(p.At(80, 20), p.At(110, 20)) << "neither writes colour";
  z8ExpectGolden("clears", p.px, p.width, p.height);
}

// ---------------------------------------------------------------- default scheme

TEST_F(Display, DefaultSchemeShowsBufferOneFirstAndBlursMotion) {
  qlDefaultRenderScheme* s = DefaultScheme();
  device->BeginFrame();
  EXPECT_EQ(s->GetFrameBufferByIndex(1), device->GetDisplayTarget()) << "buffer 1 shown first";
  EXPECT_EQ(s->GetFrameBufferByIndex(0), device->GetRenderTarget()) << "buffer 0 drawn first";
  Opaque();
  // Overlaps the next frame's rectangle from x = 56 to 72, so the golden picture holds areas of
  // the old frame alone, the new one alone and both.
  Rect(8, 8, 72, 56, 0xFFFF2000u);
  device->EndFrame();
  // Set only after the first frame is ended, and kept through the three frames of Show, composing
  // included.
  device->SetRenderValue(static_cast<qlRenderValue>(19), 0.3f);
  const Picture p = Show([&] {
    Opaque();
    Rect(56, 8, 120, 56, 0xFF2040FFu);
  });
  device->SetRenderValue(static_cast<qlRenderValue>(19), 0.0f);
  z8ExpectGolden("default_motion_blur", p.px, p.width, p.height);
}

TEST_F(Display, DefaultSchemeScanMaskFilter) {
  DefaultScheme();
  // Set around the whole of Show, since the picture is not composed until its third frame.
  g_forceJitter = true;
  const Picture p = Show([&] {
    Opaque();
    for (int y = 0; y < 64; y += 4) Rect(0, float(y), 128, float(y + 2), 0xFFFFFFFFu);
    Rect(40, 0, 88, 64, 0xFF00C000u);
  });
  g_forceJitter = false;
  z8ExpectGolden("default_scan_mask", p.px, p.width, p.height);
}

// ---------------------------------------------------------------- supersampling scheme

class Supersampling : public Display {
 protected:
  qlSupersamplingRenderScheme* Scheme(qlSupersamplingMode mode) {
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    // The last two arguments are the back buffer's horizontal and vertical scale: fronts of 64 x
    // 32 get a back buffer of 64 x 64.
    auto* s = new qlSupersamplingRenderScheme(64, 32, 32, 32, 24, 1.0f, 2.0f);
    s->SetSupersamplingMode(mode);
    UseScheme(s);
    return s;
  }
  // Horizontal stripes of one line each and a disc-like block, drawn at the
  // back buffer's resolution.
  void Scene() {
    Opaque();
    device->SetTexture(0, nullptr);
    for (int y = 0; y < 32; ++y) Rect(0, float(y), 64, float(y) + 0.5f, y % 2 ? 0xFFFF4000u : 0xFF0040FFu);
    Rect(16, 8, 48, 24, 0xFFFFFFFFu);
  }
};

TEST_F(Supersampling, SurfacesAndTheirAliasesInVideoMemory) {
  qlSupersamplingRenderScheme* s = Scheme(qlSupersamplingMode_Plain);
  using S = qlSupersamplingRenderScheme;
  const auto range = [&](S::Surface i) { return s->GetSurface(i)->GetMemoryRange(); };
  // A GS page is 8192 bytes: 64 x 64 pixels of 4 bytes are 16384 bytes, or 2 pages.
  const auto size = [&](S::Surface i) { return s->GetSurface(i)->GetMemoryRange().Size() / 8192; };
  EXPECT_EQ(64, s->GetSurface(S::HiResBackBuffer)->GetHeight()) << "twice the front height";
  // Pages: 64 x 64 x 32 = 2; fronts 1; the particle buffers 8, their depths 8 and 4.
  const int pages[S::SurfaceCount] = {2, 1, 2, 2, 1, 1, 1, 1, 1, 8, 8, 4, 4, 8, 8, 4, 4};
  // The table is indexed by S::Surface, so its entries must follow the order of that enum.
  for (int i = 0; i < S::SurfaceCount; ++i) EXPECT_EQ(pages[i], size(S::Surface(i))) << i;
  // In order, each after the previous one, except the aliases.
  EXPECT_EQ(range(S::HiResBackBuffer).end, range(S::FrontBuffer0).start);
  // Counting pages from the back buffer's start, it has 0-1, front buffer 0 has 2, depth buffer 0
  // has 3-4, depth buffer 1 has 2-3 and front buffer 1 has 4.
  EXPECT_EQ(range(S::FrontBuffer0).end, range(S::HiResDepthBuffer0).start);
  EXPECT_EQ(range(S::FrontBuffer0).start, range(S::HiResDepthBuffer1).start) << "shares the first front buffer";
  EXPECT_EQ(range(S::HiResDepthBuffer1).end, range(S::FrontBuffer1).start);
  EXPECT_EQ(range(S::HiResDepthBuffer0).start, range(S::HiResDepthBuffer0Upper).start);
  EXPECT_EQ(range(S::HiResDepthBuffer0Upper).end, range(S::HiResDepthBuffer0Lower).start);
  EXPECT_EQ(range(S::HiResDepthBuffer1).start, range(S::HiResDepthBuffer1Upper).start);
  EXPECT_EQ(range(S::HiResDepthBuffer1Upper).end, range(S::HiResDepthBuffer1Lower).start);
  // Each particle colour buffer begins at the lower half of the depth buffer with its number, and
  // its own depth follows directly.
  EXPECT_EQ(range(S::HiResDepthBuffer0Lower).start, range(S::ParticleFrontBuffer0).start);
  EXPECT_EQ(range(S::ParticleFrontBuffer0).end, range(S::ParticleDepthBuffer0).start);
  EXPECT_EQ(range(S::ParticleDepthBuffer0).start, range(S::ParticleDepthBuffer0Upper).start);
  EXPECT_EQ(range(S::ParticleDepthBuffer0Upper).end, range(S::ParticleDepthBuffer0Lower).start);
  EXPECT_EQ(range(S::HiResDepthBuffer1Lower).start, range(S::ParticleFrontBuffer1).start);
  EXPECT_EQ(range(S::ParticleFrontBuffer1).end, range(S::ParticleDepthBuffer1).start);
  EXPECT_EQ(s->GetSurface(S::ParticleDepthBuffer1),
            static_cast<qlFrameBuffer*>(s->GetSurface(S::ParticleFrontBuffer1))->GetDepthBuffer());
  EXPECT_STREQ("hiResDepthBuffer1_lower", s->GetSurface(S::HiResDepthBuffer1Lower)->GetName().c_str());
  // Arrangements: 0 draws with depth buffer 1 into front buffer 0, 1 the other way round.
  EXPECT_EQ(s->GetSurface(S::FrontBuffer0), s->GetFrameBufferForArrangement(0, 0));
  // Depth buffer 1 overlaps front buffer 0, the one this arrangement draws into, and ends just
  // before front buffer 1, so the other front buffer keeps its picture.
  EXPECT_EQ(s->GetSurface(S::HiResDepthBuffer1), s->GetDepthBufferForArrangement(0));
  EXPECT_EQ(s->GetSurface(S::FrontBuffer1), s->GetFrameBufferForArrangement(0, 1));
  EXPECT_EQ(s->GetSurface(S::HiResBackBuffer), s->GetFrameBufferForArrangement(1, 1));
  // The first argument picks the buffer, 0 for front and 1 for back, and the second the
  // arrangement. An index past the back buffer gives null.
  EXPECT_EQ(nullptr, s->GetFrameBufferForArrangement(2, 0));
  EXPECT_EQ(2, s->GetBufferArrangementCount());
}

TEST_F(Supersampling, StackedFieldRectanglesAndHalfScale) {
  qlSupersamplingRenderScheme* s = Scheme(qlSupersamplingMode_StackedFields);
  device->BeginFrame();
  EXPECT_EQ(1.0f, s->GetFrameBuffer(qlFrameBufferStatus_Back)->GetPixelScale().y) << "half of 2";
  // Rectangles 1 and 2 are the two 32-line halves of the 64-line back buffer, both moved down by
  // half a line: 0..32 becomes 0.5..32.5.
  const qlDeviceRect& r1 = s->GetRect(1);
  const qlDeviceRect& r2 = s->GetRect(2);
  EXPECT_EQ(0.5f, r1.y0);
  EXPECT_EQ(32.5f, r1.y1);
  EXPECT_EQ(32.5f, r2.y0);
  EXPECT_EQ(64.5f, r2.y1);
  EXPECT_EQ(32.0f, s->GetRect(3).y1);
  device->EndFrame();
  EXPECT_EQ(1, s->GetCurrentBufferArrangementIndex()) << "switched every frame";
}

TEST_F(Supersampling, DownsamplingModes) {
  struct Case {
    qlSupersamplingMode mode;
    const char* golden;
  };
  for (const Case c : {Case{qlSupersamplingMode_Plain, "supersampling_plain"},
                       Case{qlSupersamplingMode_StackedFields, "supersampling_stacked"},
                       Case{qlSupersamplingMode_InterleavedFields, "supersampling_interleaved"}}) {
    SCOPED_TRACE(c.golden);
    Scheme(c.mode);
    const Picture p = Show([&] { Scene(); });
    z8ExpectGolden(c.golden, p.px, p.width, p.height);
    // UseScheme overwrites the pointer without deleting the old scheme, so each pass cleans up
    // after itself. The scheme is detached before it is deleted, and the pointer nulled so that
    // TearDown does not delete it again.
    device->SetRenderScheme(nullptr);
    delete scheme;
    scheme = nullptr;
  }
}

TEST_F(Supersampling, CopyBlueToAlpha) {
  qlSupersamplingRenderScheme* s = Scheme(qlSupersamplingMode_Plain);
  qlFrameBuffer* front = s->GetFrameBufferForArrangement(0, 0);
  const uint32_t fbp = uint32_t(front->GetMemoryRange().start / 256);
  device->BeginFrame();
  device->EndFrame();  // arrangement 1: front buffer 0 is free to use
  device->BeginFrame();
  // Blue (bits 16-23 in GS memory) down the rows, red across.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) gsWritePixel(GS_PSMCT32, fbp, 1, x, y, uint32_t(x * 4) | uint32_t(y * 8) << 16);
  // This only adds to the frame's list, while the pixels above were written at once, so the
  // pattern is in place when the list runs.
  CopyBlueToAlpha(front, s->GetPaletteTexture());
  device->EndFrame();
  device->BeginFrame();  // the list above is drawn now
  device->EndFrame();
  gsFlush();
  std::vector<uint32_t> alpha(64 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t v = gsReadPixel(GS_PSMCT32, fbp, 1, x, y);
      // Spreads the alpha over three channels as an opaque grey: 0x40 becomes 0xFF404040.
      alpha[size_t(x + 64 * y)] = 0xFF000000u | (v >> 24) * 0x010101u;
    }
  // The pattern was written with alpha 0 everywhere, so these differ only if the pass wrote alpha:
  // blue is 0 in row 0 and 248 in row 31.
  EXPECT_NE(alpha[0], alpha[size_t(64 * 31)]) << "the alpha follows the blue";
  z8ExpectGolden("copy_blue_to_alpha", alpha, 64, 32);
}

TEST_F(Supersampling, ParticleBufferRoundTrip) {
  qlSupersamplingRenderScheme* s = Scheme(qlSupersamplingMode_Plain);
  g_qlHackUseReverseDither = g_qlHackBottomLineOut = false;
  const Picture p = Show([&] {
    Scene();
    s->StartParticleBuffer();
    // State and texture are set again so that the rectangle does not depend on what
    // StartParticleBuffer leaves behind.
    Opaque();
    device->SetTexture(0, nullptr);
    Rect(8, 4, 40, 28, 0xFF00FF80u);
    // Raised only now, after the drawing, so that a false value below must come from
    // EndParticleBuffer.
    g_qlHackUseReverseDither = g_qlHackBottomLineOut = true;
    s->EndParticleBuffer();
    EXPECT_FALSE(g_qlHackUseReverseDither) << "both switches are cleared";
    EXPECT_EQ(s->GetFrameBuffer(qlFrameBufferStatus_Back), device->GetRenderTarget());
  });
  z8ExpectGolden("particle_round_trip", p.px, p.width, p.height);
}

// ---------------------------------------------------------------- display environments and the fader

TEST_F(Display, FullHeightModeMixesBothCircuitsOneLineApart) {
  SelectMode(qlPS2DisplayMode_640x448_NTSC);
  UseScheme(new qlDefaultRenderScheme(128, 64, 32, 24));
  const Picture p = Show([&] {
    Opaque();
    device->SetTexture(0, nullptr);
    // Stripes of a single line show a one-line offset between the circuits over their whole area;
    // the 32-line block shows it only at its edges.
    for (int y = 0; y < 64; y += 8) Rect(0, float(y), 128, float(y + 1), 0xFFFFFFFFu);
    Rect(32, 16, 96, 48, 0xFFE02060u);
  });
  const sceGsPmode pm = qlPS2ConvertRegister_IntegerToStruct<sceGsPmode>(sceGsReadPrivileged(GS_PRIV_PMODE));
  EXPECT_EQ(1u, uint32_t(pm.EN1));
  // ALP weighs one circuit against the other, with 0xFF as full weight, so 0x80 mixes them about
  // half and half.
  EXPECT_EQ(0x80u, uint32_t(pm.ALP));
  z8ExpectGolden("full_height", p.px, p.width, p.height);
}

TEST_F(Display, TheBlankEnvironmentShowsOnlyTheBackground) {
  DefaultScheme();
  Frame([&] {
    Opaque();
    // White over the whole screen, so any part of the frame still shown would stand out against
    // the background.
    Rect(0, 0, 128, 64, 0xFFFFFFFFu);
  });
  ShowLast();
  // The border colour kept (as while dropped frames are shown) makes the background visible.
  sceGsWritePrivileged(GS_PRIV_BGCOLOR, 0x203040);
  g_qlPS2_showDropFramesViaBorderColor = true;
  qlPS2Internal_SetHardwareDisplayEnvironment(nullptr);
  g_qlPS2_showDropFramesViaBorderColor = false;
  Picture p;
  // Composed by hand, because Compose begins a frame first and that would show a drawn buffer
  // again. The array has room for 640 x 512 and is cut to the size reported.
  p.px.assign(size_t(640 * 512), 0);
  ASSERT_TRUE(gsComposePicture(p.px.data(), uint32_t(p.px.size()), &p.width, &p.height));
  p.px.resize(size_t(p.width * p.height));
  EXPECT_EQ(128, p.width);
  // BGCOLOR already has red in its low byte, as the picture does, so the value comes back
  // unswapped with opaque alpha added.
  EXPECT_EQ(0xFF203040u, p.At(64, 32)) << "the background only";
  z8ExpectGolden("blank_environment", p.px, p.width, p.height);
}

}  // namespace
