// Render surfaces and the surface utility: the register sequences the copy
// and blend write, resampling and filtering, warps, nested surface frames,
// the visibility-buffer step, and a blend of each mode drawn by the host GS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/z8_golden.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_RenderSurfaceUtility.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_VisibilityManager.h"
#include "platform/dma/dma.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "platform/vif/vif.h"
#include "ps2_test_util.h"

namespace {

// What the console surfaces do that the utility relies on: a page-aligned
// place in video memory and a native texture bound to it, declared
// 1024 x 1024 for frame and depth buffers and at the surface's size for a
// texture render surface.
struct GSPlacement {
  // Runs in the constructor bodies below, once the base class knows its size and depth. A page of
  // 8192 bytes holds 64 x 32 pixels at 24 or 32 bits and 64 x 64 at 16, and both sides are rounded
  // up to whole pages. A 640 x 448 surface of 32 bits takes 10 * 14 = 140 pages, one of 16 bits 10
  // * 7 = 70.
  void Place(qlRenderSurface* s, bool ownSize) {
    const bool saved = g_qlPS2_enableTextureSystemMemoryAllocation;
    // The flag is down only while the texture is constructed and then gets its earlier value back,
    // so other textures keep the setting they had.
    g_qlPS2_enableTextureSystemMemoryAllocation = false;
    const int tw = ownSize ? s->GetWidth() : 1024, th = ownSize ? s->GetHeight() : 1024;
    texture.reset(new qlTextureNative_Playstation2(tw, th, s->GetDepth()));
    g_qlPS2_enableTextureSystemMemoryAllocation = saved;
    // One pixel in texture coordinates. It follows the declared size of the texture, so a 64 pixel
    // wide frame buffer spans only 64 / 1024 of u while a texture surface spans all of it.
    s->SetPixelTextureScale(mlVector2D(1.0f / float(tw), 1.0f / float(th)));
    const int rows = s->GetDepth() == 16 ? 64 : 32;
    const int pages = ((s->GetWidth() + 63) / 64) * ((s->GetHeight() + rows - 1) / rows);
    s->Allocate(pages * 8192, qlVideoObjectAllocationContext(nullptr, qlVideoMemoryPlacement_After, 1));
    qlTextureNative_Playstation2_ImageData* image = texture->ImageData(0);
    // The texture of a frame or depth buffer is declared 1024 wide, but its rows in video memory
    // are as wide as the surface. The blend test expects this width in TEX0, as 1 for 64 pixels.
    image->renderWidth = s->GetWidth();
    slot.image = image;
    // Format 2 is entered as 10, the 16-bit layout that the blend test expects in FRAME_1 for a
    // 16-bit frame buffer (0x0A). Other formats pass unchanged.
    slot.format = uint16_t(image->textureFormat == 2 ? 10 : image->textureFormat);
    // Slot addresses count 256-byte blocks, the unit of the TEX0 base, whereas FRAME_1 and ZBUF_1
    // count pages of 8192 bytes. The tests divide the same start address by one or the other.
    slot.address = uint16_t(s->GetMemoryRange().start / 256);
    image->AddedToGSMem(&slot);
  }
  std::unique_ptr<qlTextureNative_Playstation2> texture;
  qlGSMemSlot slot;
};

class TestFrameBuffer : public qlFrameBuffer {
 public:
  TestFrameBuffer(int w, int h, int depth) : qlFrameBuffer(w, h, depth) { gs.Place(this, false); }
  qlTexture* GetTexture() override { return gs.texture.get(); }
  GSPlacement gs;
};

class TestDepthBuffer : public qlDepthBuffer {
 public:
  TestDepthBuffer(int w, int h, int depth) : qlDepthBuffer(w, h, depth) { gs.Place(this, false); }
  qlTexture* GetTexture() override { return gs.texture.get(); }
  // Writes no file. The suffix records whether the transfer flag was up during the call, which
  // can't be seen afterwards because the flag is down again by then.
  void SaveToFile(const char* name) override {
    saves.push_back(std::string(name) + (g_qlPS2_isTransferringVisibilityTestBuffer ? ":transfer" : ":file"));
  }
  GSPlacement gs;
  std::vector<std::string> saves;
};

class TestTextureSurface : public qlTextureRenderSurface {
 public:
  TestTextureSurface(int w, int h, int depth) : qlTextureRenderSurface(w, h, depth) { gs.Place(this, true); }
  qlTexture* GetTexture() override { return gs.texture.get(); }
  GSPlacement gs;
};

class TestScheme : public qlRenderScheme {
 public:
  // Status 1 selects the back buffer and any other value the front, so the capture test can tell
  // which one was asked for.
  qlFrameBuffer* GetFrameBuffer(qlFrameBufferStatus status) override { return status == 1 ? back : front; }
  qlDepthBuffer* GetDepthBuffer() override { return depth; }
  qlFrameBuffer* front = nullptr;
  qlFrameBuffer* back = nullptr;
  qlDepthBuffer* depth = nullptr;
};

// The console device with the primitive path and the scheme, which later
// parts of the device provide, recorded.
class SurfaceTestDevice : public qlRenderDevice_PlayStation2 {
 public:
  void RenderPrimitive(qlRenderPrimitiveType type, const qlPrimitiveVertex* v, int count) override {
    EXPECT_EQ(10, int(type));
    // The vertices are copied, so the strip can be examined after the caller has reused or dropped
    // its array.
    strips.emplace_back(v, v + count);
  }
  qlRenderScheme* GetRenderScheme() override { return scheme; }
  // A target's viewport would reload the VU1 context: only the register
  // packets the utility writes are under test here.
  void SetViewport(const qlDeviceViewport& vp) override { viewports.push_back(vp); }
  std::vector<std::vector<qlPrimitiveVertex>> strips;
  std::vector<qlDeviceViewport> viewports;
  qlRenderScheme* scheme = nullptr;
};

// One GS register write decoded from the VU1 list: the register's number and the 64 bits written
// to it, in list order.
struct Write {
  uint64_t reg;
  uint64_t value;
  bool sequence;  // of a path-2 register sequence, not a device register packet
};

class RenderSurfaceTest : public PS2DeviceTest {
 protected:
  qlRenderDevice_PlayStation2* NewDevice() override { return new SurfaceTestDevice; }
  // The base class comes first because it provides the device, and the partition is set before a
  // test body constructs its surfaces, which allocate video memory at once.
  void SetUp() override {
    PS2DeviceTest::SetUp();
    root = new qlVideoMemoryPartition(nullptr);
    device->SetVideoPartition(root);
    // A fixed mapping: the device's own would recompute it for the display
    // mode whenever a surface switches screen space on.
    savedMapping = g_ps2RecomputeScreenMapping;
    g_ps2RecomputeScreenMapping = nullptr;
    // GS vertex coordinates have four fraction bits. With a scale of 16 and no offset, pixel x is
    // simply 16 * x in an XYZ2 write, which is what the tests compare with.
    g_renderPrimitiveScaleX = g_renderPrimitiveScaleY = 16.0f;
    g_renderPrimitiveOffsetX = g_renderPrimitiveOffsetY = 0.0f;
    g_depthConstant = 0;
    g_ps2Internal_screenSpaceScaleX = g_ps2Internal_screenSpaceScaleY = 1.0f;
    device->SetRenderState(RS(15), -1);  // write every channel
    // Marks last, so that the packets of the set-up itself don't show up in a test's first list.
    Mark();
  }
  // The surfaces are locals of the test bodies and are gone by now, so the partition can be
  // deleted. The mapping is a global and has to be put back for other fixtures.
  void TearDown() override {
    delete root;
    g_ps2RecomputeScreenMapping = savedMapping;
    PS2DeviceTest::TearDown();
  }
  // The cast holds because NewDevice creates this very class.
  SurfaceTestDevice* Device() { return static_cast<SurfaceTestDevice*>(device); }

  // Every write since the mark; each packet must be framed as its kind is.
  std::vector<Write> ListWrites() {
    std::vector<Write> out;
    const uint32_t* q = mark;
    while (q < currentVU1Task) {
      // The low half of the DMA tag counts the quadwords after it. The tag's upper two words carry
      // VIF codes, and the second tells the two kinds of packet apart.
      const uint32_t n = q[0] & 0xFFFF;
      EXPECT_EQ(0x10000000u | n, q[0]);
      if (q[2] == 0) {  // VIF NOP: a register sequence
        // After the tag come a GIF tag, the writes and a closing quadword, so n is two more than
        // the writes. DIRECT covers the GIF tag and the writes, n - 1 quadwords. For 3 writes, n
        // is 5, DIRECT says 4 and the GIF tag says 3 with its end-of-packet bit.
        const uint32_t count = n - 2;
        EXPECT_EQ(0x50000000u | (n - 1), q[3]);
        EXPECT_EQ(count | 0x8000u, q[4]);
        EXPECT_EQ(0x10000000u, q[5]);
        // Descriptor 14 is A+D: each quadword holds 64 bits of data and then the register's
        // address, which is why the value is read from words 0 and 1 and the number from words 2
        // and 3.
        EXPECT_EQ(14u, q[6]);
        for (uint32_t i = 0; i < count; ++i) {
          const uint32_t* e = q + 8 + 4 * i;
          out.push_back({uint64_t(e[2]) | uint64_t(e[3]) << 32, uint64_t(e[0]) | uint64_t(e[1]) << 32, true});
        }
        EXPECT_EQ(0x11000000u, q[4 * n]);  // FLUSH closes it
      } else {
        EXPECT_EQ(0x13000000u, q[2]);
        // The GIF tag is one of the n quadwords, which leaves n - 1 writes. Comparing i + 1 with n
        // keeps the unsigned arithmetic from wrapping when n is 0.
        for (uint32_t i = 0; i + 1 < n; ++i) {
          const uint32_t* e = q + 8 + 4 * i;
          out.push_back({uint64_t(e[2]) | uint64_t(e[3]) << 32, uint64_t(e[0]) | uint64_t(e[1]) << 32, false});
        }
      }
      // The tag itself isn't counted in n, hence the extra quadword.
      q += 4 * (n + 1);
    }
    // Reading consumes: the next call starts behind these packets. A test that needs both the
    // device's packets and the sequence must filter one returned list.
    Mark();
    return out;
  }
  // The writes of the one register sequence since the mark.
  std::vector<Write> Sequence() {
    // This consumes the list as ListWrites does, so it is called once after each blend. Writes of
    // several sequences would come back joined together.
    std::vector<Write> seq;
    for (const Write& w : ListWrites())
      if (w.sequence) seq.push_back(w);
    return seq;
  }
  // Returns the first match. A blend writes most registers twice, first its own value and at the
  // end the recorded one, so this yields the value used for drawing. A missing register fails the
  // test but lets it go on with 0.
  static uint64_t Find(const std::vector<Write>& seq, uint64_t reg) {
    for (const Write& w : seq)
      if (w.reg == reg) return w.value;
    ADD_FAILURE() << "no write of register " << reg;
    return 0;
  }
  // ST holds S in the low word and T in the high one, and the high word of RGBAQ is Q, all as
  // float bits.
  static float Lo(uint64_t v) { return Float(uint32_t(v)); }
  static float Hi(uint64_t v) { return Float(uint32_t(v >> 32)); }
  static float Float(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  }

  qlVideoMemoryPartition* root = nullptr;
  void (*savedMapping)() = nullptr;
};

constexpr uint64_t c_PRIM = 0, c_RGBAQ = 1, c_ST = 2, c_XYZ2 = 5, c_SCISSOR_1 = 0x40;

// Decodes the whole sequence of a copy and checks it by position: 13 set-up writes, 4 for each
// column of vertices, then 9 restored registers and a texture flush.
TEST_F(RenderSurfaceTest, BlendDrawsStripsOf32PixelsAndWritesTheRecordedRegistersBack) {
  TestFrameBuffer source(640, 448, 32), destination(640, 448, 32);
  // The columns are the x positions where a vertex pair is expected. Strips are cut at multiples
  // of 32 in the destination and not from the left edge, so 16..80 gives 16, 32, 64, 80, with
  // narrower strips at both ends.
  struct {
    bool strips;
    float x0, x1;
    std::vector<float> columns;
  } cases[] = {
      {false, 0, 640, {0, 640}},
      {true, 16, 80, {16, 32, 64, 80}},
      {true, 0, 640, {}},  // k = 0..20
  };
  for (int k = 0; k <= 20; ++k) cases[2].columns.push_back(float(32 * k));
  // Recorded values the sequence must restore.
  for (uint64_t reg : {qlGS_TEX0_1, qlGS_TEXA, qlGS_ALPHA_1, qlGS_FRAME_1, qlGS_ZBUF_1, qlGS_TEST_1, qlGS_DIMX,
                       qlGS_DTHE})
    g_ps2GSRegisterArray[reg] = 0x1000 + reg;
  // Each register gets its own value, 0x1000 plus its number, so a restore that mixes up two of
  // them is noticed.
  g_ps2GSRegisterArray[c_SCISSOR_1] = 0x1040;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << ".." << c.x1 << (c.strips ? " in strips" : " whole"));
    g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation = c.strips;
    qlRenderSurfaceUtility::CopySurfaceRect(&source, &destination, qlDeviceRect(0, 0, 320, 224),
                                            qlDeviceRect(c.x0, 10, c.x1, 100));
    // Switched on again before the assertions, since a failed ASSERT leaves the function and the
    // global would stay changed for later tests.
    g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation = true;
    const std::vector<Write> seq = Sequence();
    // 13 + 10 fixed writes and two ST/XYZ2 pairs per column: 31 writes for the whole rectangle, 39
    // for 16..80 and 107 for the 21 columns.
    ASSERT_EQ(23 + 4 * c.columns.size(), seq.size());
    const uint64_t head[] = {qlGS_TEXFLUSH, qlGS_TEX0_1, qlGS_TEXA, qlGS_FRAME_1, c_SCISSOR_1, qlGS_ZBUF_1,
                             qlGS_TEST_1,   qlGS_DIMX,   qlGS_DTHE, qlGS_TEXFLUSH, qlGS_ALPHA_1, c_PRIM, c_RGBAQ};
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(head[i], seq[i].reg) << i;
    for (size_t i = 0; i < c.columns.size(); ++i) {
      // Within a column the bottom vertex comes before the top one, each with its ST ahead of the
      // XYZ2 that submits it.
      const Write* w = &seq[13 + 4 * i];
      EXPECT_EQ(c_ST, w[0].reg);
      EXPECT_EQ(c_XYZ2, w[1].reg);
      EXPECT_EQ(c_ST, w[2].reg);
      EXPECT_EQ(c_XYZ2, w[3].reg);
      // For x = 32 in 16..80, u is 16 / 64 * 320 / 1024 = 0.078125. Cutting into strips must not
      // change the mapping, so u depends on the whole rectangle and not on the strip.
      const float x = c.columns[i];
      EXPECT_EQ(uint64_t(16 * x) | uint64_t(16 * 100) << 16, w[1].value) << "bottom at " << x;
      EXPECT_EQ(uint64_t(16 * x) | uint64_t(16 * 10) << 16, w[3].value) << "top at " << x;
      // u runs over 0..320 source pixels of a texture 1024 wide.
      EXPECT_FLOAT_EQ((x - c.x0) / (c.x1 - c.x0) * 320.0f / 1024.0f, Lo(w[0].value));
      EXPECT_FLOAT_EQ(224.0f / 1024.0f, Hi(w[0].value));
      EXPECT_FLOAT_EQ(0.0f, Hi(w[2].value));
    }
    const uint64_t tail[] = {qlGS_TEX0_1, qlGS_TEXA, qlGS_ALPHA_1, qlGS_FRAME_1, c_SCISSOR_1,
                             qlGS_ZBUF_1, qlGS_TEST_1, qlGS_DIMX, qlGS_DTHE};
    // The last ten writes, the final flush included. The nine before it must carry what the device
    // has on record, or its later drawing would run with the blend's registers.
    const Write* back = &seq[seq.size() - 10];
    for (size_t i = 0; i < 9; ++i) {
      EXPECT_EQ(tail[i], back[i].reg) << i;
      EXPECT_EQ(g_ps2GSRegisterArray[tail[i]], back[i].value) << i;
    }
    EXPECT_EQ(qlGS_TEXFLUSH, seq.back().reg);
  }
  // The shadow is left as it was: the sequence bypasses the device's record.
  EXPECT_EQ(0x1000 + qlGS_FRAME_1, g_ps2GSRegisterArray[qlGS_FRAME_1]);
}

// Each row blends one pairing of source and destination and looks at the fields of the registers
// written. The second part turns on the switches one blend doesn't normally show.
TEST_F(RenderSurfaceTest, BlendRegistersFollowTheSurfaceFormatsModesAndSwitches) {
  TestTextureSurface s32(64, 32, 32), s24(64, 32, 24);
  TestDepthBuffer z16(64, 32, 16), z24(64, 32, 24), z32(64, 32, 32);
  TestFrameBuffer d16(64, 32, 16), d24(64, 32, 24), d32(64, 32, 32);
  const qlDeviceRect r(0, 0, 64, 32);
  // The formats on both sides, the mode, the alpha and the dither state are varied together.
  // Dithering is expected for a 16-bit frame buffer only, not for the 16-bit depth buffer in the
  // last row, and with render state 23 at 1 the matrix is zero.
  struct {
    qlRenderSurface* source;
    qlRenderSurface* destination;
    int mode;
    float alpha;
    int dither;  // render state 23
    // ALPHA_1 picks A, B, C, D for (A - B) * C + D. 0xA8 with a fixed 0x80 gives the source alone,
    // 0x44 mixes source and destination by source alpha, 0x68 adds the source to the destination,
    // and 0x09 adds the destination times source alpha to the source. PRIM 0x14 is a textured
    // triangle strip, and 0x54 adds the blending bit.
    uint64_t psm, texa, framePsm, dthe, dimx, alphaRegister, prim, vertexAlpha;
  } cases[] = {
      {&s32, &d32, 0, 1.0f, 0, 0x00, 0x80ull << 32, 0x00, 0, 0, 0x80000000A8ull, 0x14, 128},
      {&s24, &d24, 2, 0.5f, 0, 0x01, 0x80ull << 32 | 0x80, 0x01, 0, 0, 0x44, 0x54, 63},
      {&z16, &d16, 4, 0.0f, 0, 0x32, 0x80ull << 32, 0x0A, 1, 0x2424242460606060ull, 0x8000000068ull, 0x54, 0},
      {&z24, &d16, 11, 0.75f, 1, 0x31, 0x80ull << 32, 0x0A, 1, 0, 0x09, 0x54, 96},  // 191: 95 + 1
      {&z32, &z16, 0, 1.0f, 0, 0x30, 0x80ull << 32, 0x3A, 0, 0, 0x80000000A8ull, 0x14, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " psm " << c.psm);
    device->SetRenderState(RS(23), c.dither);
    // Setting the render state may write packets of its own, so the mark is moved past them.
    Mark();
    qlRenderSurfaceUtility::BlendSurfaceRect(c.source, c.destination, r, r, qlPixelBlendMode(c.mode), c.alpha);
    const std::vector<Write> seq = Sequence();
    const uint64_t tex0 = Find(seq, qlGS_TEX0_1);
    EXPECT_EQ(uint64_t(c.source->GetMemoryRange().start / 256), tex0 & 0x3FFF);
    EXPECT_EQ(1u, tex0 >> 14 & 0x3F);  // render width 64
    EXPECT_EQ(c.psm, tex0 >> 20 & 0x3F);
    const bool ownSize = c.source == &s32 || c.source == &s24;
    // TEX0 stores the declared size as powers of two: 64 x 32 gives 6 and 5, while the 1024 x 1024
    // of the depth buffers gives 10 and 10.
    EXPECT_EQ(ownSize ? 6u : 10u, tex0 >> 26 & 0xF);
    EXPECT_EQ(ownSize ? 5u : 10u, tex0 >> 30 & 0xF);
    EXPECT_EQ(1u, tex0 >> 34 & 7);  // TCC, modulate
    EXPECT_EQ(c.texa, Find(seq, qlGS_TEXA));
    const uint64_t frame = Find(seq, qlGS_FRAME_1);
    // FRAME_1 addresses whole pages, which works only because the surfaces start on a page
    // boundary.
    EXPECT_EQ(uint64_t(c.destination->GetMemoryRange().start / 8192), frame & 0x1FF);
    EXPECT_EQ(1u, frame >> 16 & 0x3F);
    EXPECT_EQ(c.framePsm, frame >> 24 & 0x3F);
    EXPECT_EQ(0u, frame >> 32);  // every channel written
    EXPECT_EQ(c.dthe, Find(seq, qlGS_DTHE));
    EXPECT_EQ(c.dimx, Find(seq, qlGS_DIMX));
    EXPECT_EQ(c.alphaRegister, Find(seq, qlGS_ALPHA_1));
    EXPECT_EQ(c.prim, Find(seq, c_PRIM));
    const uint64_t rgbaq = Find(seq, c_RGBAQ);
    // 0x80 stands for 1.0 when the texture is modulated, so the colour channels pass unchanged.
    // The alpha is scaled to 0..255 and halved: 0.5 gives 127 and then 63, while 1.0 gives 255 and
    // then 127 + 1 = 128.
    EXPECT_EQ(0x808080u | c.vertexAlpha << 24, rgbaq & 0xFFFFFFFF);
    EXPECT_FLOAT_EQ(1.0f, Hi(rgbaq));
    // No depth buffer: depth writes masked, depth test always.
    EXPECT_EQ(1ull << 32, Find(seq, qlGS_ZBUF_1));
    // 0x30002 is the depth test enabled with the method "always", and an alpha method of "always"
    // whose test is off.
    EXPECT_EQ(0x30002u, Find(seq, qlGS_TEST_1));
  }

  // Reverse dither, the write mask, the bottom-line switch.
  device->SetRenderState(RS(23), 0);
  device->SetRenderState(RS(15), 0x00FFFFFF);
  g_qlHackUseReverseDither = true;
  g_qlHackBottomLineOut = true;
  Mark();
  qlRenderSurfaceUtility::BlendSurfaceRect(&s32, &d16, r, r, qlPixelBlendMode_Opaque, 1.0f);
  g_qlHackUseReverseDither = false;
  g_qlHackBottomLineOut = false;
  const std::vector<Write> seq = Sequence();
  EXPECT_EQ(0x5342170642530617ull, Find(seq, qlGS_DIMX));
  // The mask in FRAME_1 is the inverse of the render state: a set bit protects. Writing 0x00FFFFFF
  // therefore leaves alpha alone with 0xFF000000.
  EXPECT_EQ(0xFF000000ull, Find(seq, qlGS_FRAME_1) >> 32);
  // The limits are inclusive. The surface has rows 0..31, and with the switch on the scissor ends
  // at 28, which leaves out the last three.
  EXPECT_EQ(uint64_t(63) << 16 | uint64_t(28) << 48, Find(seq, c_SCISSOR_1));
}

// With a depth buffer attached to the destination, the sequence takes the depth method and the
// depth write mask from the registers the device has recorded, instead of masking and always
// passing.
TEST_F(RenderSurfaceTest, BlendIntoASurfaceWithADepthBufferTestsByTheDevicesDepthTest) {
  TestTextureSurface source(64, 64, 32);
  TestFrameBuffer destination(64, 64, 32);
  TestDepthBuffer depth(64, 64, 24);
  destination.SetDepthBuffer(&depth);
  const qlDeviceRect r(0, 0, 64, 64);
  struct {
    // Bit 32 of ZBUF_1 masks depth writes. In TEST_1 the method sits in bits 17 and 18, so 0x50000
    // holds 2 (greater or equal) and 0x30000 holds 1 (always).
    uint64_t recordedZbuf, recordedTest, ztst;
  } cases[] = {{1ull << 32, 0x50000, 2}, {0, 0x30000, 1}};
  for (const auto& c : cases) {
    g_ps2GSRegisterArray[qlGS_ZBUF_1] = c.recordedZbuf;
    g_ps2GSRegisterArray[qlGS_TEST_1] = c.recordedTest;
    qlRenderSurfaceUtility::BlendSurfaceRect(&source, &destination, r, r, qlPixelBlendMode_Opaque, 1.0f);
    const std::vector<Write> seq = Sequence();
    // The page of the depth buffer, format 1 for its 24 bits, and the recorded write mask carried
    // over.
    EXPECT_EQ(uint64_t(depth.GetMemoryRange().start / 8192) | 0x1ull << 24 | c.recordedZbuf,
              Find(seq, qlGS_ZBUF_1));
    EXPECT_EQ(0x10002u | c.ztst << 17, Find(seq, qlGS_TEST_1));
  }
}

TEST_F(RenderSurfaceTest, UnsupportedBlendModesAndUnbalancedSequencesAreFatal) {
  TestTextureSurface source(64, 64, 32);
  TestFrameBuffer destination(64, 64, 32);
  const qlDeviceRect r(0, 0, 64, 64);
  EXPECT_FATAL(qlRenderSurfaceUtility::BlendSurfaceRect(&source, &destination, r, r, qlPixelBlendMode(6), 1.0f),
               "BlendSurfaceRect.*blend mode 6 not supported");
  // The count is announced at the start because the DMA tag, the DIRECT code and the GIF tag all
  // contain it. A sequence ended with fewer writes would make the hardware read on into whatever
  // follows.
  EXPECT_FATAL(
      {
        qlPS2Internal_StartRegisterSequenceViaPath2(3);
        qlPS2Internal_AddRegisterViaPath2(qlGS_TEXFLUSH, 0);
        qlPS2Internal_EndRegisterSequenceViaPath2();
      },
      "1 registers written of 3 announced");
}

// Each row resamples a 64 x 32 rectangle to (2, 3) and checks the shift of the texture
// coordinates, the size drawn, the filter picked and the clamp around it.
TEST_F(RenderSurfaceTest, ResamplingMovesTheSourceByTheFiltersOffsetAndClampsToTheRectangle) {
  TestTextureSurface source(128, 64, 32);
  TestTextureSurface destination(128, 64, 32);
  const qlDeviceRect rect(8, 4, 72, 36);
  // Filters 1 and 2 move the source by +1 and -1, 3 and 4 by +0.5 and -0.5, and 0 not at all.
  // Scales 0, 1 and 2 halve, keep and double the size. Halving takes another 0.5 off, so filter 3
  // at half size ends at 0. A forced offset replaces the filters' own.
  struct {
    int filterX, filterY, scaleX, scaleY;
    bool forceOffset, forceBilinear;
    float hackX;
    float ox, oy, destinationWidth, destinationHeight;
    const char* textureFilter;
  } cases[] = {
      {3, 0, 0, 1, false, false, 0.0f, 0.0f, 0.0f, 32, 32, "bilinear@0"},   // half size: 0.5 - 0.5
      {1, 2, 1, 1, false, false, 0.0f, 1.0f, -1.0f, 64, 32, "point@0"},     // no averaging
      {4, 3, 2, 1, false, false, 0.0f, -0.5f, 0.5f, 128, 32, "point@0"},    // doubling samples points
      {0, 0, 1, 1, false, true, 0.25f, 0.25f, 0.0f, 64, 32, "bilinear@0"},  // forced, and the x hack
      {1, 1, 1, 1, true, false, 0.0f, 0.75f, -0.25f, 64, 32, "point@0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "filters " << c.filterX << "," << c.filterY << " scales " << c.scaleX << ","
                                    << c.scaleY);
    g_forceResampleOffset = c.forceOffset;
    // Set in every row, although only the last one, with the offset forced, may use them. The
    // other rows show that they are ignored otherwise.
    g_offsetX = 0.75f;
    g_offsetY = -0.25f;
    g_hackForceBilinear = c.forceBilinear;
    g_hackResampleSurfaceOffsetX = c.hackX;
    g_ps2GSRegisterArray[qlGS_CLAMP_1] = 0x5;
    device->SetRenderState(RS(7), -1);  // neither filter, so both choices show
    textureChange.calls.clear();
    Mark();
    qlRenderSurfaceUtility::ResampleSurfaceRect(&source, &destination, qlRenderSurfaceSamplingFilter(c.filterX),
                                                qlRenderSurfaceSamplingFilter(c.filterY),
                                                qlRenderSurfaceSamplingScale(c.scaleX),
                                                qlRenderSurfaceSamplingScale(c.scaleY), rect, mlVector2D(2, 3));
    g_forceResampleOffset = false;
    g_hackForceBilinear = false;
    g_hackResampleSurfaceOffsetX = 0.0f;
    EXPECT_FALSE(destination.IsRendering());  // begun and ended by the call
    std::vector<std::string> filters;
    for (const std::string& call : textureChange.calls)
      if (call.find("point") == 0 || call.find("bilinear") == 0) filters.push_back(call);
    ASSERT_FALSE(filters.empty());
    // The first filter call is the choice made for the draw and the last one is what the call
    // leaves behind, which is bilinear whichever was used.
    EXPECT_EQ(c.textureFilter, filters.front());
    EXPECT_EQ("bilinear@0", filters.back());
    EXPECT_EQ(1, device->GetRenderState(RS(7)));
    const std::vector<Write> writes = ListWrites();
    // CLAMP_1: region clamp over the rectangle before the move, then the old value.
    std::vector<uint64_t> clamps;
    for (const Write& w : writes)
      if (w.reg == qlGS_CLAMP_1) clamps.push_back(w.value);
    // Region clamp on both axes with inclusive limits: u 8..71 and v 4..35 for the rectangle 8..72
    // by 4..36. It keeps shifted or bilinear samples from picking up texels outside the rectangle.
    const uint64_t region = 0xA | 8ull << 4 | 71ull << 14 | 4ull << 24 | 35ull << 34;
    EXPECT_EQ((std::vector<uint64_t>{region, 0x5}), clamps);
    // Filtered from the list already read, since calling Sequence() here would find nothing after
    // the mark.
    std::vector<Write> seq;
    for (const Write& w : writes)
      if (w.sequence) seq.push_back(w);
    // More than the 23 fixed writes means that at least one column was drawn, so the indices from
    // 13 on are vertices.
    ASSERT_GT(seq.size(), 23u);
    // First column: u at the moved left edge; destination from the offset.
    EXPECT_FLOAT_EQ((8.0f + c.ox) / 128.0f, Lo(seq[13].value));
    EXPECT_FLOAT_EQ((36.0f + c.oy) / 64.0f, Hi(seq[13].value));
    EXPECT_FLOAT_EQ((4.0f + c.oy) / 64.0f, Hi(seq[15].value));
    // Ten writes close the sequence, so the eleventh from the end is the top vertex of the last
    // column. At half size its x is 16 * (2 + 32) = 544.
    const uint64_t lastXYZ = seq[seq.size() - 11].value;
    EXPECT_EQ(uint64_t(16.0f * (2.0f + c.destinationWidth)), lastXYZ & 0xFFFF);
    EXPECT_EQ(uint64_t(16.0f * 3.0f), lastXYZ >> 16 & 0xFFFF);
    EXPECT_EQ(uint64_t(16.0f * (3.0f + c.destinationHeight)), seq[14].value >> 16 & 0xFFFF);
    EXPECT_EQ(c.forceOffset ? 0x44u : 0x80000000A8ull, Find(seq, qlGS_ALPHA_1));
  }
  g_offsetX = g_offsetY = 0.0f;
}

// Runs the convolution once along each axis, 1 being x and 0 being y, and checks the blend it is
// made of.
TEST_F(RenderSurfaceTest, ConvolvingBlendsTheSurfaceOntoItselfShiftedAndWeighted) {
  TestTextureSurface surface(128, 64, 32);
  const float weights[3] = {1.0f, 2.0f, 2.0f};
  const qlDeviceRect rect(0, 0, 128, 64);
  for (int axis : {1, 0}) {
    SCOPED_TRACE(axis);
    Mark();
    qlRenderSurfaceUtility::ConvolveSurface(&surface, nullptr, 0, axis, weights, rect);
    EXPECT_FALSE(g_forceResampleOffset);
    // (2 + 2) / (1 + 2 + 2) = 0.8: the share of the outer weights in the sum. The global keeps
    // this value after the call, so the test sets it back at the end.
    EXPECT_FLOAT_EQ(0.8f, g_resampleAlpha);
    const std::vector<Write> seq = Sequence();
    ASSERT_GT(seq.size(), 23u);
    EXPECT_EQ(0x44u, Find(seq, qlGS_ALPHA_1));
    EXPECT_EQ(0x54u, Find(seq, c_PRIM));
    // 255 * 0.8 is 204, halved 102, plus 1 gives a vertex alpha of 103, about 0.8 on a scale where
    // 128 is one.
    EXPECT_EQ(uint64_t(int(255 * 0.8f) / 2 + 1), Find(seq, c_RGBAQ) >> 24 & 0xFF);
    // -2 + 2 / (2 + 2) along the axis.
    EXPECT_FLOAT_EQ((axis == 1 ? -1.5f : 0.0f) / 128.0f, Lo(seq[15].value));
    EXPECT_FLOAT_EQ((axis == 1 ? 0.0f : -1.5f) / 64.0f, Hi(seq[15].value));
  }
  g_resampleAlpha = 0.5f;
  g_offsetX = g_offsetY = 0.0f;
}

// A half-turn about the centre, darkening the right half.
struct Mirror : qlRenderSurfaceTransform {
  // Coordinates run from -1 to 1 across the picture, in and out. The left edge, x = -1, gives 1
  // and so u = (1 + 1) / 2 = 1. The colour is written only right of the centre and otherwise keeps
  // the caller's value. The middle column has x = 0 and stays white.
  void Transform(float x, float y, float& ox, float& oy, unsigned int& colour) override {
    ox = -x;
    oy = -y;
    if (x > 0.0f) colour = 0x80FFFFFF;
  }
};

// Samples the far edge of the source on either side: a polar warp's seam.
struct Seam : qlRenderSurfaceTransform {
  explicit Seam(float left) : leftX(left) {}
  // With leftX 0.9 the left vertex samples u = 0.95 and the right one 0.05, independent of the
  // row.
  void Transform(float x, float y, float& ox, float& oy, unsigned int&) override {
    ox = x < 0.0f ? leftX : -leftX;
    oy = y;
  }
  float leftX;
};

TEST_F(RenderSurfaceTest, InverseTransformsDrawOneStripPerColumnBand) {
  TestTextureSurface source(64, 64, 32);
  TestTextureSurface destination(128, 64, 32);
  Mirror mirror;
  qlRenderSurfaceUtility::TransformSurfaceInverse(&source, &destination, mirror, 2, 3, qlPixelBlendMode_AlphaBlend);
  // A reference to the device's record, which grows with each call. It has to be cleared between
  // transforms or the strip counts would add up.
  std::vector<std::vector<qlPrimitiveVertex>>& strips = Device()->strips;
  ASSERT_EQ(2u, strips.size());
  for (int i = 0; i < 2; ++i) {
    // Three rows of cells need four rows of vertices, two each: left, then right.
    ASSERT_EQ(8u, strips[size_t(i)].size());
    for (int j = 0; j <= 3; ++j) {
      for (int side = 0; side < 2; ++side) {
        const qlPrimitiveVertex& v = strips[size_t(i)][size_t(2 * j + side)];
        // The right side of one strip is the left side of the next, so both must compute the same
        // vertex or a gap would show between them.
        const int column = i + side;
        EXPECT_FLOAT_EQ(64.0f * float(column), v.x);
        EXPECT_FLOAT_EQ(64.0f * float(j) / 3.0f, v.y);
        EXPECT_FLOAT_EQ(1.0f - float(column) / 2.0f, v.u);
        EXPECT_NEAR(1.0f - float(j) / 3.0f, v.v, 1e-6f);
        EXPECT_EQ(column == 2 ? 0x80FFFFFFu : 0xFFFFFFFFu, v.colour);
      }
    }
  }
  EXPECT_EQ(source.GetTexture(), device->GetTexture(0));
  EXPECT_EQ(2, device->GetRenderState(RS(8)));
  EXPECT_FALSE(destination.IsRendering());
  strips.clear();

  // The polar seam: a pair that would sample back across the whole picture
  // is moved across the wrap instead, by the source width (u 1.0).
  struct {
    float leftX;
    bool fix;
    float left, right;
  } seams[] = {
      {0.9f, false, 0.95f, 0.05f}, {0.9f, true, -0.05f, 0.05f},
      {-0.9f, false, 0.05f, 0.95f}, {-0.9f, true, 0.05f, -0.05f},
      {0.2f, true, 0.6f, 0.4f},  // less than half apart: kept
  };
  for (const auto& c : seams) {
    SCOPED_TRACE(testing::Message() << c.leftX << (c.fix ? " fixed" : ""));
    Seam seam(c.leftX);
    g_hackFixPolarWrapU = c.fix;
    qlRenderSurfaceUtility::TransformSurfaceInverse(&source, &destination, seam, 1, 1, qlPixelBlendMode_Opaque);
    g_hackFixPolarWrapU = false;
    ASSERT_EQ(1u, strips.size());
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(c.left, strips[0][size_t(2 * j)].u, 1e-6f);
      EXPECT_NEAR(c.right, strips[0][size_t(2 * j + 1)].u, 1e-6f);
    }
    strips.clear();
  }

  EXPECT_FATAL(qlRenderSurfaceUtility::TransformSurfaceInverse(&source, &destination, mirror, 21, 4,
                                                               qlPixelBlendMode_Opaque),
               "TransformSurfaceInverseRect.*21 x 4");
}

// Follows the render target and the screen-space scale through a texture frame begun inside a
// buffer's frame. The two surfaces have different scales, so it is visible whose is in force.
TEST_F(RenderSurfaceTest, ATextureSurfaceSuspendsTheTargetItInterrupts) {
  TestFrameBuffer frame(64, 64, 32);
  TestTextureSurface texture(32, 32, 32);
  frame.SetPixelScale(mlVector2D(1.0f, 2.0f));
  texture.SetPixelScale(mlVector2D(0.5f, 0.25f));
  frame.BeginFrame();
  EXPECT_EQ(&frame, device->GetRenderTarget());
  EXPECT_TRUE(device->GetRenderOption(RO(14)));
  EXPECT_EQ(2.0f, g_ps2Internal_screenSpaceScaleY);
  texture.BeginFrame();
  EXPECT_FALSE(frame.IsRendering());
  EXPECT_TRUE(texture.IsRendering());
  EXPECT_EQ(&texture, device->GetRenderTarget());
  EXPECT_EQ(0.5f, g_ps2Internal_screenSpaceScaleX);
  EXPECT_EQ(0.25f, g_ps2Internal_screenSpaceScaleY);
  texture.EndFrame();
  EXPECT_FALSE(texture.IsRendering());
  // Ending the inner surface resumes the outer one with its target and scale, so the caller can go
  // on drawing and still has to end the outer frame itself.
  EXPECT_TRUE(frame.IsRendering());
  EXPECT_EQ(&frame, device->GetRenderTarget());
  EXPECT_EQ(2.0f, g_ps2Internal_screenSpaceScaleY);
  frame.EndFrame();
  EXPECT_EQ(nullptr, device->GetRenderTarget());
  // Alone, it resumes nothing.
  texture.BeginFrame();
  // The surface must have forgotten the frame it interrupted earlier, or this would start that
  // frame again with nobody to end it.
  texture.EndFrame();
  EXPECT_EQ(nullptr, device->GetRenderTarget());
  EXPECT_FALSE(frame.IsRendering());
  g_ps2Internal_screenSpaceScaleX = g_ps2Internal_screenSpaceScaleY = 1.0f;

  // A scheme's depth buffer or its own, never both.
  TestDepthBuffer own(32, 32, 24), schemes(32, 32, 24);
  TestScheme scheme;
  scheme.depth = &schemes;
  texture.SetDepthBuffer(&own);
  EXPECT_EQ(&own, texture.GetDepthBuffer());
  // The later setter wins: a scheme takes the place of the surface's own buffer, and setting a
  // buffer again drops the scheme.
  texture.SetRenderScheme(&scheme);
  EXPECT_EQ(&schemes, texture.GetDepthBuffer());
  texture.SetDepthBuffer(&own);
  EXPECT_EQ(nullptr, texture.GetRenderScheme());
  EXPECT_EQ(&own, texture.GetDepthBuffer());
}

TEST_F(RenderSurfaceTest, SurfacesTraceTheirSizeAndDepth) {
  // Static, because a lambda that becomes a plain function pointer can't capture a local. It
  // survives a repeated run of the test, hence the clear.
  static std::string traced;
  traced.clear();
  g_qlVideoMemoryTraceOutput = [](const char* text) { traced += text; };
  TestFrameBuffer frame(64, 32, 16);
  frame.SetName("HiResBackBuffer");
  frame.Trace();
  // Unhooked before the surface is destroyed, so nothing traced later ends up in the string.
  g_qlVideoMemoryTraceOutput = nullptr;
  EXPECT_NE(std::string::npos, traced.find("FrameBuffer"));
  EXPECT_NE(std::string::npos, traced.find("\"HiResBackBuffer\""));
  // The expected ending is 15 characters long, newline included. The count of newlines below
  // confirms that the trace is a single line.
  EXPECT_EQ("  64x32 16-bit\n", traced.substr(traced.size() - 15));
  EXPECT_EQ(1u, size_t(std::count(traced.begin(), traced.end(), '\n')));
  // Generic defaults.
  EXPECT_EQ(qlRenderSurfaceType_FrameBuffer, frame.GetType());
  EXPECT_EQ(64.0f, frame.GetDeviceRect().x1);
  EXPECT_EQ(32.0f, frame.GetDeviceRect().y1);
}

// Only the row with both a buffer and the switch may save, and it must do so once, with the
// transfer flag up during the call and down afterwards.
TEST_F(RenderSurfaceTest, TheVisibilityStepCopiesTheDepthBufferOnlyWhenSetAndEnabled) {
  using namespace qlVisibilityManagerInternal;
  TestDepthBuffer depth(64, 64, 24);
  struct {
    bool set, enabled;
    std::vector<std::string> saves;
  } cases[] = {{false, true, {}}, {true, false, {}}, {true, true, {":transfer"}}};
  for (const auto& c : cases) {
    depth.saves.clear();
    g_visibilityDepthBuffer = c.set ? &depth : nullptr;
    g_visibilityTestEnabled = c.enabled;
    qlPS2Internal_TransferVisibilityTestBuffer();
    EXPECT_EQ(c.saves, depth.saves);
    EXPECT_FALSE(g_qlPS2_isTransferringVisibilityTestBuffer);
  }
  // The buffer is a local of this test, so the global must not go on pointing to it.
  g_visibilityDepthBuffer = nullptr;
  g_visibilityTestEnabled = false;

  g_visibilityTestNodeCount = 1;
  qlVisibilityManager::DeleteTestNode(new qlVisibilityTestNode);
  EXPECT_EQ(0, g_visibilityTestNodeCount);
}

// Captures once without a scheme and once with one, and reads the device's render target in
// between.
TEST_F(RenderSurfaceTest, ACaptureDrawsIntoTheSchemesBackBuffer) {
  TestFrameBuffer front(64, 64, 32), back(64, 64, 32);
  TestScheme scheme;
  scheme.front = &front;
  scheme.back = &back;
  qlTextureGroup group;
  group.CreateCapture();
  EXPECT_EQ(nullptr, device->GetRenderTarget());  // no scheme, no change
  group.ReleaseCapture();
  Device()->scheme = &scheme;
  group.CreateCapture();
  EXPECT_EQ(&back, device->GetRenderTarget());
  // Released while the scheme is still set, because the scheme and its buffers are locals that the
  // device must not keep after the test.
  group.ReleaseCapture();
  Device()->scheme = nullptr;
}

// ---------------------------------------------------------------- the host GS


TEST_F(RenderSurfaceTest, EachBlendModeDrawnByTheHostGS) {
  gsReset();
  dmaReset();
  vif1Reset();
  TestFrameBuffer destination(64, 64, 32);
  TestTextureSurface source(64, 64, 32);
  const uint32_t dbp = uint32_t(destination.GetMemoryRange().start / 256);
  const uint32_t sbp = uint32_t(source.GetMemoryRange().start / 256);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Red follows x, green y, and blue falls from 192 to 66 without going below zero. Alpha
      // rises from 0 to 126, just under the 128 that counts as one, so the alpha modes show a
      // ramp.
      const uint32_t s = uint32_t(x * 4) | uint32_t(y * 4) << 8 | uint32_t(0xC0 - (x + y)) << 16 |
                         uint32_t(2 * x) << 24;
      gsWritePixel(GS_PSMCT32, sbp, 1, x, y, s);
      // A chequerboard of 8 pixel squares, so that the parts where the destination shows through
      // are recognisable.
      const bool dark = ((x >> 3) + (y >> 3)) & 1;
      gsWritePixel(GS_PSMCT32, dbp, 1, x, y, dark ? 0x80603020u : 0x80305070u);
    }
  }
  // The console's mapping for a 64 x 64 screen: centred on 2048, half a pixel in.
  g_renderPrimitiveOffsetX = g_renderPrimitiveOffsetY = 32759.0f - 16.0f * 32.0f;
  // The offset is 32247 + 8 = 32255. A vertex for pixel x is at 16 * x + 32247 and lands at 16 * x
  // - 8, half a pixel early, so that each pixel samples the middle of its texel.
  const uint64_t offset = uint64_t(int(8.0f + g_renderPrimitiveOffsetX));
  qlRenderDevice_PlayStation2::SetGSRegister(0x18, offset | offset << 32);
  // Each blend has a 32 x 32 quarter of the destination to itself, so one picture shows all four.
  struct {
    qlDeviceRect from, to;
    qlPixelBlendMode mode;
    float alpha;
  } blends[] = {
      {{0, 0, 16, 16}, {0, 0, 32, 32}, qlPixelBlendMode_Opaque, 1.0f},  // magnified twice
      {{32, 0, 64, 32}, {32, 0, 64, 32}, qlPixelBlendMode_AlphaBlend, 1.0f},
      {{0, 32, 32, 64}, {0, 32, 32, 64}, qlPixelBlendMode_Additive, 0.5f},
      {{32, 32, 64, 64}, {32, 32, 64, 64}, qlPixelBlendMode(11), 1.0f},
  };
  for (const auto& b : blends)
    qlRenderSurfaceUtility::BlendSurfaceRect(&source, &destination, b.from, b.to, b.mode, b.alpha);
  // The packets only lead from one to the next. Without this end tag the transfer would run past
  // the last of them.
  qlPS2Internal_AppendQuadword(0x70000000u, 0, 0, 0);  // end
  dmaWriteRegister(D1_QWC, 0);
  // Starts at the head of the list and not at the mark, so the offset written above and the
  // device's set-up are executed as well.
  dmaWriteRegister(D1_TADR, GetAddressForDMA(list));
  // From memory, chain mode, tag transfer, start. The tag transfer matters: the VIF codes sit in
  // the upper half of each DMA tag and would not reach the VIF without it.
  dmaWriteRegister(D1_CHCR, 0x145);
  // Drawing has to be finished before video memory is read.
  gsFlush();
  std::vector<uint32_t> px(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) px[size_t(x + 64 * y)] = gsReadPixel(GS_PSMCT32, dbp, 1, x, y);
  // The opaque copy is the source magnified: each texel covers 2 x 2 pixels.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(gsReadPixel(GS_PSMCT32, sbp, 1, x / 2, y / 2), px[size_t(x + 64 * y)]) << x << "," << y;
  // The device's recorded registers are back in the GS.
  EXPECT_EQ(g_ps2GSRegisterArray[qlGS_FRAME_1], gsReadRegister(GS_FRAME_1));
  EXPECT_EQ(g_ps2GSRegisterArray[qlGS_ALPHA_1], gsReadRegister(GS_ALPHA_1));
  // The golden picture covers the other three quarters, which have no formula of their own here.
  z8ExpectGolden("blend_surface_rect", px, 64, 64);
}

}  // namespace
