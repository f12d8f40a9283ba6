// The console surfaces: their pages and formats, the render environment
// packet and its restore, the display environments (blank, 40 Hz), the
// capture, the blue-to-alpha sprite list, and the screen-space
// primitive packets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/ps2/QL_CopyBlueToAlpha.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_Shader.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_VisibilityManager.h"
#include "platform/graph/libgraph.h"
#include "platform/gs/gs.h"
#include "platform/hostfs/pf_capture.h"
#include "foundation/files/files_fixture.h"
#include "ps2_test_util.h"

namespace {

// Checks what the console surfaces put into video memory, registers and packets, from page
// allocation to finished primitives. Surfaces take their memory from the root partition that the
// fixture gives the device, and their environments, once made current, appear as register writes
// and in the device's record. The primitive tests read the raw packet words instead. Several tests
// switch globals that steer the display, the capture or the primitive scale, and they put them
// back before they end.
class ConsoleSurfaceTest : public PS2DeviceTest {
 protected:
  void SetUp() override {
    PS2DeviceTest::SetUp();
    root = new qlVideoMemoryPartition(nullptr);
    device->SetVideoPartition(root);
    // The render environment test counts on this offset: its XYOFFSET is 1000 + 8 = 1008.
    g_renderPrimitiveOffsetX = g_renderPrimitiveOffsetY = 1000.0f;
    // With every channel written, the frame buffer mask is zero in the expected FRAME values. Mark
    // then drops the packets this caused.
    device->SetRenderState(RS(15), -1);
    Mark();
  }
  void TearDown() override {
    // The partition goes first, while the base fixture's device still exists.
    delete root;
    PS2DeviceTest::TearDown();
  }
  qlVideoMemoryPartition* root = nullptr;
};

// Turns a register's bit-field struct into its 64-bit value, so that it can be compared or picked
// apart as a number.
template <typename T>
uint64_t U(const T& s) {
  return qlPS2ConvertRegister_StructToInteger(s);
}

// ---------------------------------------------------------------- pages and formats

TEST_F(ConsoleSurfaceTest, PagesAndFormatsByDepth) {
  // A page is 8192 bytes and covers 64 x 32 pixels at 32 bits or 64 x 64 at 16. So 640 x 448 needs
  // 10 x 14 = 140 or 10 x 7 = 70 pages, and 100 x 33 rounds up to 2 x 2 = 4.
  struct Case {
    int width, height, depth;
    int pages, colourFormat, depthFormat;
    // For 32 bits this is 2 to the power 32 and not one less, since a float cannot hold 4294967295
    // exactly.
    float depthMaximum;
  };
  const Case cases[] = {
      {640, 448, 32, 140, 0x00, 0x30, 4294967296.0f},
      {640, 448, 16, 70, 0x0A, 0x3A, 65535.0f},
      {640, 448, 24, 140, 0x01, 0x31, 16777215.0f},
      {100, 33, 32, 4, 0x00, 0x30, 4294967296.0f},  // partial pages count whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    qlFrameBuffer_PlayStation2 fb(c.width, c.height, c.depth);
    // A 24-bit surface counts four bytes a pixel, because the GS stores it in 32-bit words.
    EXPECT_EQ(c.pages, qlPS2_SurfacePageCount(c.width, c.height, c.depth == 16 ? 2 : 4));
    EXPECT_EQ(c.pages * 8192, fb.GetMemoryRange().Size());
    // Buffers must start on a page boundary, as FRAME and ZBUF address memory in whole pages.
    EXPECT_EQ(0, fb.GetMemoryRange().start % 8192);
    EXPECT_EQ(c.colourFormat, fb.GetSurfaceInfo().pixelFormat);
    EXPECT_EQ(fb.GetMemoryRange().start / 8192, fb.GetSurfaceInfo().framePage);
    // Readable as a texture declared 1024 x 1024, bound at the buffer's memory.
    const qlTextureNative_Playstation2* t = static_cast<qlTextureNative_Playstation2*>(fb.GetTexture());
    EXPECT_EQ(1024, t->GetWidth());
    EXPECT_EQ(c.width, t->GetRenderWidth());
    // Texture addresses count in 256-byte blocks, 32 to a page: a buffer at page 3 is read at
    // block 96.
    EXPECT_EQ(fb.GetMemoryRange().start / 256, t->MipMapGSMemAddr(0));
    // The scale follows the declared width of 1024, not the buffer's own width.
    EXPECT_FLOAT_EQ(1.0f / 1024.0f, fb.GetPixelTextureScale().x);

    qlDepthBuffer_PlayStation2 z(c.width, c.height, c.depth);
    EXPECT_EQ(c.depthFormat, z.GetMemorySlot().format);
    // Attaching the depth buffer is what fills in the depth half of the surface info.
    fb.SetDepthBuffer(&z);
    const qlGSSurfaceInfo& info = fb.GetSurfaceInfo();
    EXPECT_TRUE(info.hasDepthBuffer);
    EXPECT_EQ(z.GetMemoryRange().start / 8192, info.depthPage);
    EXPECT_EQ(c.depthFormat, info.depthFormat);
    EXPECT_EQ(c.pages, info.depthPages);
    EXPECT_EQ(c.depthMaximum, info.depthMaximum);
  }
  // A texture render surface's texture is its own size.
  qlTextureRenderSurface_PlayStation2 t(128, 64, 32);
  EXPECT_EQ(128, t.GetTexture()->GetWidth());
  EXPECT_EQ(0xFF0000FFu, t.GetDeviceViewport().colour);
  // 128 x 64 at 32 bits is two pages across and two down.
  EXPECT_EQ(4, t.GetSurfaceInfo().framePages);
}

TEST_F(ConsoleSurfaceTest, IllegalDepthsAreFatal) {
  EXPECT_FATAL(qlFrameBuffer_PlayStation2(64, 64, 8), "Illegal frame buffer depth: 8 bits per pixel");
  EXPECT_FATAL(qlDepthBuffer_PlayStation2(64, 64, 15), "Illegal z buffer depth: 15 bits per pixel");
  qlFrameBuffer_PlayStation2 fb(64, 64, 32);
  // The base depth buffer accepts 12 bits, which lets the bad depth reach the check in
  // UpdateSurfaceInfo.
  qlDepthBuffer odd(64, 64, 12);
  qlGSSurfaceInfo info;
  EXPECT_FATAL(UpdateSurfaceInfo(&info, &fb, &odd), "Illegal z buffer depth: 12 bits per pixel");
}

// A base device that records the depths it is asked for.
class DepthRecordingDevice : public qlRenderDeviceBase {
 public:
  qlRenderSurface* CreateRenderSurface(int, int, int bits, qlRenderSurfaceType, qlVideoObjectAllocationContext*) override {
    // Depth buffers are requested through this call, so the bits that arrive here are the
    // converted format.
    asked.push_back(bits);
    return nullptr;
  }
  std::vector<int> asked;
};

TEST(CreateDepthBuffer, FormatCodesBecomeBitsAndBitsStay) {
  DepthRecordingDevice device;
  // The small numbers are format codes: 0, 1 and 2 mean 16, 24 and 32 bits, and 4 means 24 as
  // well. The values 16, 24 and 32 are already bit counts and pass through.
  for (int f : {0, 1, 2, 4, 16, 24, 32}) device.CreateDepthBuffer(8, 8, static_cast<qlDepthBufferFormat>(f), nullptr);
  EXPECT_EQ((std::vector<int>{16, 24, 32, 24, 16, 24, 32}), device.asked);
}

// ---------------------------------------------------------------- render environments

TEST_F(ConsoleSurfaceTest, RenderEnvironmentByteForByte) {
  // Memory starts at page 3, and both 64 x 32 surfaces take one page, which pins the frame to page
  // 3 and the depth to page 4.
  root->SetMemoryRange(qlVideoMemoryRange{3 * 8192, 4 * 1024 * 1024});
  qlFrameBuffer_PlayStation2 fb(64, 32, 32);
  qlDepthBuffer_PlayStation2 z(64, 32, 24);
  fb.SetDepthBuffer(&z);
  ASSERT_EQ(3, fb.GetSurfaceInfo().framePage);
  ASSERT_EQ(4, fb.GetSurfaceInfo().depthPage);
  const uint64_t xy = uint64_t(1008) | uint64_t(1008) << 32;  // 8 + the device offset
  // One GIF tag of two dwords, then 16 pairs of value and register address, makes 34. The second
  // eight pairs repeat the first for context 2, so the registers both contexts share are written
  // twice.
  const uint64_t expected[34] = {
      0x1000000000008010ull, 0xE,                         // NLOOP 16, EOP, PACKED, one A+D
      3 | 1ull << 16, 0x4C,                               // FRAME_1: page 3, one page wide, CT32
      4 | 1ull << 24, 0x4E,                               // ZBUF_1: page 4, Z24, written
      xy, 0x18,                                           // XYOFFSET_1
      63ull << 16 | 31ull << 48, 0x40,                    // SCISSOR_1
      1, 0x1A,                                            // PRMODECONT
      1, 0x46,                                            // COLCLAMP
      0, 0x45,                                            // DTHE
      1ull << 16 | 2ull << 17, 0x47,                      // TEST_1: depth test, greater or equal
      3 | 1ull << 16, 0x4D, 4 | 1ull << 24, 0x4F, xy, 0x19, 63ull << 16 | 31ull << 48, 0x41,
      1, 0x1A, 1, 0x46, 0, 0x45, 1ull << 16 | 2ull << 17, 0x48,
  };
  // Guards the copy below: if the packet grew or shrank, the comparison would miss its end or read
  // past it.
  static_assert(sizeof(expected) == sizeof(qlGSRenderEnvironment), "the whole packet");
  uint64_t got[34];
  std::memcpy(got, fb.GetRenderEnvironment(), sizeof got);
  for (int i = 0; i < 34; ++i) EXPECT_EQ(expected[i], got[i]) << "dword " << i;

  // Without a depth buffer: depth writes masked, the test always passes.
  qlFrameBuffer_PlayStation2 plain(64, 32, 16);
  const qlGSRenderEnvironment* e = plain.GetRenderEnvironment();
  // Bit 32 of ZBUF is the write mask; the lower word stays zero because there is no depth page to
  // name.
  EXPECT_EQ(1u << 0, uint32_t(U(e->context1.zbuf1) >> 32));
  EXPECT_EQ(0u, uint32_t(U(e->context1.zbuf1) & 0xFFFFFFFF));
  EXPECT_EQ(1ull << 16 | 1ull << 17, U(e->context2.test2));
  EXPECT_EQ(0x0Au, uint32_t(e->context1.frame1.PSM));
}

TEST_F(ConsoleSurfaceTest, BeginFrameSwitchesTheDepthTestWithTheDepthBuffer) {
  qlFrameBuffer_PlayStation2 fb(64, 32, 32);
  qlDepthBuffer_PlayStation2 z(64, 32, 24);
  fb.BeginFrame();
  EXPECT_EQ(1u, uint32_t(fb.GetRenderEnvironment()->context1.zbuf1.ZMSK));
  EXPECT_EQ(1u, uint32_t(fb.GetRenderEnvironment()->context1.test1.ZTST));
  fb.EndFrame();
  // Attached between frames; the next BeginFrame must pick it up, unmask the depth writes and go
  // from ALWAYS (1) to GEQUAL (2).
  fb.SetDepthBuffer(&z);
  fb.BeginFrame();
  EXPECT_EQ(0u, uint32_t(fb.GetRenderEnvironment()->context1.zbuf1.ZMSK));
  EXPECT_EQ(2u, uint32_t(fb.GetRenderEnvironment()->context1.test1.ZTST));
  // The device's record must match the environment, since later state changes build on the
  // recorded bits.
  EXPECT_EQ(U(fb.GetRenderEnvironment()->context1.zbuf1), qlRenderDevice_PlayStation2::GetGSRegister(qlGS_ZBUF_1));
  fb.EndFrame();
}

TEST_F(ConsoleSurfaceTest, SetHardwareRenderEnvironmentNullRestoresThePreviousOne) {
  qlFrameBuffer_PlayStation2 a(64, 32, 32), b(64, 32, 32);
  SetHardwareRenderEnvironment(a.GetRenderEnvironment());
  SetHardwareRenderEnvironment(b.GetRenderEnvironment());
  Writes();
  // The colour write mask leaves the alpha out: FBMSK covers it.
  device->SetRenderState(RS(15), 0x00FFFFFF);
  // Null stands for the environment that was current before the last one, here a's.
  SetHardwareRenderEnvironment(nullptr);
  EXPECT_EQ(0, std::memcmp(&g_renderEnvironment, a.GetRenderEnvironment(), sizeof g_renderEnvironment));
  const RegisterWrites all = Writes();  // the state changes' packets, then the environment's
  ASSERT_GE(all.size(), 11u);
  // The mask change may send packets of its own first, so just the last eleven writes are the
  // environment's.
  const RegisterWrites w(all.end() - 11, all.end());
  // Context 1's frame, depth, offset and scissor come first, then the same for context 2, then
  // PRMODE, PRMODECONT and finally a texture flush.
  const std::vector<uint64_t> order = {0x4C, 0x4E, 0x18, 0x40, 0x4D, 0x4F, 0x19, 0x41, 0x1B, 0x1A, 0x3F};
  ASSERT_EQ(order.size(), w.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], w[i].first) << i;
  // Writing 0x00FFFFFF leaves alpha out, and the inverse, 0xFF000000, goes into the upper word of
  // FRAME.
  EXPECT_EQ(uint64_t(a.GetSurfaceInfo().framePage) | 1ull << 16 | 0xFF000000ull << 32, w[0].second);
  EXPECT_EQ(0x48u, w[8].second) << "Gouraud and blending on";
  EXPECT_EQ(w[0].second, qlRenderDevice_PlayStation2::GetGSRegister(qlGS_FRAME_1)) << "the device's record follows";
}

// ---------------------------------------------------------------- display environments

qlGSDisplayEnvironment Environment(int dy) {
  qlGSDisplayEnvironment e;
  std::memset(&e, 0, sizeof e);
  sceGsDisplay d = qlPS2ConvertRegister_IntegerToStruct<sceGsDisplay>(0);
  d.DY = uint32_t(dy);
  // The register holds the height less one, so 447 means 448 lines.
  d.DH = 447;
  e.dword[qlGSDisp_DISPLAY1] = e.dword[qlGSDisp_DISPLAY2] = U(d);
  e.dword[qlGSDisp_PMODE] = 0x8002;  // EN2, ALP 0x80
  return e;
}
// DY takes 11 bits from bit 12 of DISPLAY.
uint32_t DY(uint64_t display) { return uint32_t(display >> 12 & 0x7FF); }
uint32_t ALP(uint64_t pmode) { return uint32_t(pmode >> 8 & 0xFF); }

TEST_F(ConsoleSurfaceTest, ANullDisplayEnvironmentShowsTheBackgroundWithTheLastTimings) {
  qlGSDisplayEnvironment e = Environment(50);
  qlPS2Internal_SetHardwareDisplayEnvironment(&e);
  EXPECT_EQ(e.dword[qlGSDisp_PMODE], sceGsReadPrivileged(GS_PRIV_PMODE));
  qlPS2Internal_SetHardwareDisplayEnvironment(nullptr);
  // The second null must not lose the timings that the first one kept.
  qlPS2Internal_SetHardwareDisplayEnvironment(nullptr);
  const sceGsPmode p = qlPS2ConvertRegister_IntegerToStruct<sceGsPmode>(sceGsReadPrivileged(GS_PRIV_PMODE));
  // SLBG blends circuit 1 against the background colour, and ALP 0 gives the circuit no weight, so
  // the background alone is seen.
  EXPECT_EQ(1u, uint32_t(p.SLBG));
  EXPECT_EQ(0u, uint32_t(p.ALP));
  EXPECT_EQ(e.dword[qlGSDisp_DISPLAY2], sceGsReadPrivileged(GS_PRIV_DISPLAY2)) << "shown twice, unchanged";
  EXPECT_EQ(0x8002u, e.dword[qlGSDisp_PMODE]) << "the caller's environment is left alone";
}

// Field type 0 moves the picture one line down: 51 is shown and the two entries hold 51 and 52.
// Type 1 and a missing scheme behave alike, with 50 shown and 51 in both entries.
TEST_F(ConsoleSurfaceTest, FortyHertzOffsetsByFieldType) {
  struct Case {
    int fieldType;  // of the device's scheme; -1: no scheme
    uint32_t shown, entry0, entry1;  // DISPLAY2 DY
  };
  const Case cases[] = {{-1, 50, 51, 51}, {1, 50, 51, 51}, {0, 51, 51, 52}};
  g_qlPS2Internal_enableDisplayChangeOnVSync = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fieldType);
    qlRenderScheme scheme;
    if (c.fieldType >= 0) {
      g_displayFieldType = uint32_t(c.fieldType);
      // The scheme takes over the field type when its frame begins, so the global has to be set
      // before this call.
      scheme.BeginFrame();
      device->SetRenderScheme(&scheme);
    }
    // Started away from zero to prove that setting an environment resets it.
    g_vsyncDisplayCounter = 7;
    qlGSDisplayEnvironment e = Environment(50);
    qlPS2Internal_SetHardwareDisplayEnvironment(&e);
    EXPECT_EQ(c.shown, DY(sceGsReadPrivileged(GS_PRIV_DISPLAY2)));
    // The line offset applies to DISPLAY2 alone.
    EXPECT_EQ(50u, DY(sceGsReadPrivileged(GS_PRIV_DISPLAY1)));
    EXPECT_EQ(c.entry0, DY(g_vsyncDisplayEnvironment[0].dword[qlGSDisp_DISPLAY2]));
    EXPECT_EQ(c.entry1, DY(g_vsyncDisplayEnvironment[1].dword[qlGSDisp_DISPLAY2]));
    // The two entries differ in blend weight too: 128 is about half, and 0 gives circuit 1 none.
    EXPECT_EQ(128u, ALP(g_vsyncDisplayEnvironment[0].dword[qlGSDisp_PMODE]));
    EXPECT_EQ(0u, ALP(g_vsyncDisplayEnvironment[1].dword[qlGSDisp_PMODE]));
    EXPECT_EQ(0u, g_vsyncDisplayCounter.load());
    // The scheme lives for one round of the loop, so the device must not keep it.
    device->SetRenderScheme(nullptr);
  }
  g_qlPS2Internal_enableDisplayChangeOnVSync = false;
  g_displayFieldType = 0;
}

// ---------------------------------------------------------------- capture

TEST_F(ConsoleSurfaceTest, SaveToFileCapturesTheSurfaceOrFeedsTheVisibilityTest) {
  // One folder a test: CTest runs the cases of this file side by side.
  std::string dir = std::string(Z8_BINARY_DIR) + "/render_surface_ps2_test";
  mkdir(dir.c_str(), 0777);
  dir += "/capture";
  mkdir(dir.c_str(), 0777);
  // A picture left by an earlier run would otherwise pass for this one's.
  std::remove((dir + "/shot.tga").c_str());
  pfSetCaptureDir(dir.c_str());
  qlFrameBuffer_PlayStation2 fb(64, 32, 32);
  qlDepthBuffer_PlayStation2 z(64, 32, 32);
  // FBP counts pages and gsWritePixel takes blocks, hence the factor of 32 below.
  const sceGsFrame f = fb.GetRenderEnvironment()->context1.frame1;
  // The depth buffer has a render environment of its own in which its memory is the frame, which
  // gives the address to fill it through.
  const sceGsFrame zf = z.GetRenderEnvironment()->context1.frame1;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      // The pixel carries its own position, x in red and y in green, so a flipped or shifted
      // capture shows up in the values.
      gsWritePixel(GS_PSMCT32, f.FBP * 32, f.FBW, x, y, 0x80000000u | uint32_t(x) | uint32_t(y) << 8);
      // Written as colour words: the read-back takes 32-bit depth as colour.
      gsWritePixel(GS_PSMCT32, zf.FBP * 32, zf.FBW, x, y, 0x1000u + uint32_t(x + 64 * y));
    }

  fb.SaveToFile("shot.tga");
  const std::string file = ReadHostFile(dir + "/shot.tga");
  // An 18-byte TGA header and four bytes a pixel: 18 + 8192 = 8210.
  ASSERT_EQ(18u + 64 * 32 * 4, file.size());
  EXPECT_EQ(64, uint8_t(file[12]));
  EXPECT_EQ(32, uint8_t(file[14]));
  // Bottom row first, 0xAARRGGBB: red from the stored word's low byte.
  auto word = [&](size_t at) {
    uint32_t v;
    // Copied because offsets after an 18-byte header are not aligned for a 32-bit read.
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  // The first row in the file is y = 31 (0x1F). Pixel x = 5 was stored as 0x80001F05 and comes out
  // with red and blue exchanged.
  EXPECT_EQ(0x80051F00u, word(18 + 5 * 4));
  EXPECT_EQ(0x80020000u, word(18 + (size_t(31) * 64 + 2) * 4));

  // The visibility test reads the depth buffer into its memory, no file.
  std::vector<uint32_t> memory(64 * 64, 0);
  qlVisibilityManagerInternal::g_visibilityBufferMemory = memory.data();
  // While this is set, SaveToFile fills the visibility memory instead of writing a picture.
  g_qlPS2_isTransferringVisibilityTestBuffer = true;
  z.SaveToFile("depth.tga");
  g_qlPS2_isTransferringVisibilityTestBuffer = false;
  qlVisibilityManagerInternal::g_visibilityBufferMemory = nullptr;
  pfSetCaptureDir(nullptr);
  EXPECT_TRUE(ReadHostFile(dir + "/depth.tga").empty());
  EXPECT_EQ(0x1000u, memory[0]);
  // Rows arrive top first here, unlike in the file: pixel (3, 7) lands at 3 + 64 * 7 = 451 and
  // holds 0x11C3.
  EXPECT_EQ(0x1000u + 3 + 64 * 7, memory[3 + 64 * 7]);
}

// ---------------------------------------------------------------- blue to alpha

struct HeapAllocator : qlTextureNative_Playstation2_Notify {
  // Counting allocations and frees shows when the shared list is really built and released, as
  // opposed to merely gaining or losing a client.
  uint32_t* AllocDMAMemWords(int words, qlPS2_DMAMemAlignType) override {
    ++allocations;
    return static_cast<uint32_t*>(zorInternal_OperatorNew(size_t(words) * 4));
  }
  void FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType) override {
    ++frees;
    zorInternal_OperatorDelete(p);
  }
  int allocations = 0, frees = 0;
};

TEST(CopyBlueToAlphaCode, NinetySixSpritesSharedByCountedClients) {
  zorMemoryManager_Startup();
  HeapAllocator heap;
  qlTextureNative_Playstation2_Notify* saved = qlTextureNative_Playstation2::ms_notify;
  // Installed for this test and put back at the end, because the allocator is a local.
  qlTextureNative_Playstation2::ms_notify = &heap;
  qlPS2Internal_CreateCopyBlueToAlphaCode();
  qlPS2Internal_CreateCopyBlueToAlphaCode();
  EXPECT_EQ(1, heap.allocations);
  ASSERT_NE(nullptr, g_blueToAlphaBuffer);
  uint64_t w[c_qlCopyBlueToAlphaWords / 2];
  std::memcpy(w, g_blueToAlphaBuffer, sizeof w);
  // The tag asks for 0x60 = 96 loops of four registers in REGLIST form. Sixteen rows alternating
  // between four and eight sprites give 8 * 4 + 8 * 8 = 96.
  EXPECT_EQ(0x4400000000008060ull, w[0]);
  // Read from the low digit up, this is UV, XYZ2, UV, XYZ2: the two corners of a sprite.
  EXPECT_EQ(0x5353ull, w[1]);
  // Coordinates have four fraction bits, with y from bit 16 up: 8.5 becomes 136.
  const auto fixed = [](float a, float b) { return uint64_t(int(a * 16)) | uint64_t(int(b * 16)) << 16; };
  // Row 0: four sprites 16 pixels wide; row 1: eight 8 wide; the last at row 15.
  const uint64_t first[4] = {fixed(8.5f, 0.5f), fixed(0, 0), fixed(24.5f, 2.5f), fixed(16, 2)};
  const uint64_t row1[4] = {fixed(4.5f, 4.5f), fixed(0, 2), fixed(12.5f, 6.5f), fixed(8, 4)};
  const uint64_t last[4] = {fixed(16 * 7 + 4.5f, 60.5f), fixed(56, 30), fixed(16 * 7 + 12.5f, 62.5f), fixed(64, 32)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(first[i], w[2 + i]) << i;
    // Skips the two tag dwords and the four sprites of row 0, at four dwords a sprite.
    EXPECT_EQ(row1[i], w[2 + 4 * 4 + i]) << i;
    EXPECT_EQ(last[i], w[c_qlCopyBlueToAlphaWords / 2 - 4 + i]) << i;
  }
  qlPS2Internal_DeleteCopyBlueToAlphaCode();
  EXPECT_EQ(0, heap.frees) << "one client left";
  qlPS2Internal_DeleteCopyBlueToAlphaCode();
  EXPECT_EQ(1, heap.frees);
  EXPECT_EQ(nullptr, g_blueToAlphaBuffer);
  qlPS2Internal_DeleteCopyBlueToAlphaCode();  // an unmatched release changes nothing
  EXPECT_EQ(1, heap.frees);
  qlTextureNative_Playstation2::ms_notify = saved;
}

// ---------------------------------------------------------------- screen-space packets

// The x of each vertex of the last rectangle's packet, in pixels.
std::vector<float> RectangleColumns(const std::vector<uint32_t>& words) {
  std::vector<float> xs;
  // The GIF tag follows four words of DMA and VIF codes, and its low 15 bits count the vertices.
  const uint32_t nloop = words[4] & 0x7FFF;
  for (uint32_t i = 0; i < nloop; ++i) {
    // A vertex takes 12 words, and its position is the third group of four.
    const uint32_t* xyz = words.data() + 8 + 12 * i + 8;
    // Undoes the offset of 16000 and the scale of 16 that the test sets up, so the two must change
    // together.
    xs.push_back(float(int(xyz[0]) - 16000) / 16.0f);
  }
  return xs;
}

TEST_F(ConsoleSurfaceTest, RectanglesSplitIntoPageColumns) {
  // The fixture resets the offset but not the scale, which is why the scale is saved here.
  const float savedScale = g_renderPrimitiveScaleX;
  g_renderPrimitiveOffsetX = 16000.0f;
  g_renderPrimitiveScaleX = 16.0f;
  qlScreenVertex a, b;
  a.x = 10.0f;
  b.x = 110.0f;
  b.y = 20.0f;
  a.colour = 0x80FF4020u;
  device->RenderRect(a, b);  // untextured: 64-pixel columns
  std::vector<uint32_t> words = Words();
  EXPECT_EQ(0x30224000u, words[5]) << "a strip, untextured";
  // From x = 10 to 110 there is one column border, at 64, and each edge has a top and a bottom
  // vertex.
  EXPECT_EQ((std::vector<float>{10, 10, 64, 64, 110, 110}), RectangleColumns(words));
  // The DMA count covers three quadwords a vertex, the GIF tag and a closing quadword. The DIRECT
  // code below leaves out the closing one.
  EXPECT_EQ(0x10000000u | (6 * 3 + 2), words[0]);
  EXPECT_EQ(0x50000000u | (6 * 3 + 1), words[3]);
  // Untextured keeps full colour; only the alpha is halved.
  EXPECT_EQ((std::vector<uint32_t>{0xFF, 0x40, 0x20, 0x41}), std::vector<uint32_t>(words.begin() + 12, words.begin() + 16));
  qlTextureNative_Playstation2 texture(8, 8, 32);
  device->SetTexture(0, &texture);
  ASSERT_EQ(&texture, device->GetTexture(0));
  Mark();
  device->RenderRect(a, b);  // textured: 32-pixel columns
  words = Words();
  EXPECT_EQ(0x302A4000u, words[5]);
  // Halving the column width adds the borders at 32 and 96.
  EXPECT_EQ((std::vector<float>{10, 10, 32, 32, 64, 64, 96, 96, 110, 110}), RectangleColumns(words));
  // Textured colour is modulated, where 0x80 means one, so the colour is halved: 0xFF becomes 0x80
  // and 0x40 becomes 0x20.
  EXPECT_EQ((std::vector<uint32_t>{0x80, 0x20, 0x10, 0x41}), std::vector<uint32_t>(words.begin() + 12, words.begin() + 16));
  device->SetTexture(0, nullptr);
  // Within one column: a single sprite, the bottom-right corner first without a kick.
  Mark();
  // 10 to 60 stays below the border at 64. The texture had to be removed first, or the 32-pixel
  // columns would still split it.
  b.x = 60.0f;
  device->RenderRect(a, b);
  words = Words();
  ASSERT_EQ(36u, words.size());
  EXPECT_EQ(0x10000008u, words[0]);
  EXPECT_EQ(0x30234000u, words[5]);
  // Bit 15 of the position's last word holds back drawing. It is set on the first corner and clear
  // on the second, at word 31, so the sprite is drawn once both are in.
  EXPECT_EQ(0x8000u, words[19]) << "no drawing kick";
  EXPECT_EQ(0u, words[31]);
  EXPECT_EQ(0x11000000u, words[32]);
  g_renderPrimitiveScaleX = savedScale;
}

TEST_F(ConsoleSurfaceTest, PrimitiveTypesThatDrawNothingOrBypassTheShaders) {
  qlPrimitiveVertex v[4] = {};
  // The device must ignore these types without sending a single word.
  for (int t : {5, 12, 13, 40}) device->RenderPrimitive(static_cast<qlRenderPrimitiveType>(t), v, 4);
  EXPECT_TRUE(Words().empty());
  sources.calls.clear();
  const uint32_t block = device->GetShaderBlock();
  // These types send packets, yet must leave both the selected shader block and the clip status
  // untouched.
  for (int t : {7, 10, 11}) device->RenderPrimitive(static_cast<qlRenderPrimitiveType>(t), v, 4);
  EXPECT_FALSE(Words().empty());
  EXPECT_EQ(block, device->GetShaderBlock());
  EXPECT_TRUE(sources.calls.empty()) << "the clip status is left as it was";
}

// The model-space kinds, the software line strip among them, select their
// format's block from the group and ask for clipping before they draw.
class BlockRecordingDevice : public qlRenderDevice_PlayStation2 {
 public:
  // Stores the block without passing it on, so a test can read which one a primitive asked for.
  void SetShaderBlock(uint32_t block) override { m_block = block; }
  uint32_t GetShaderBlock() override { return m_block; }
  uint32_t m_block = 0;
};

class ModelSpacePrimitiveTest : public PS2DeviceTest {
 protected:
  // Supplies the recording device in place of the usual one, which makes the cast in the test
  // below valid.
  qlRenderDevice_PlayStation2* NewDevice() override { return new BlockRecordingDevice; }
  void SetUp() override {
    PS2DeviceTest::SetUp();
    savedGroup = qlShaderManagerState::g_currentShaderGroup;
    savedClip = device->GetRenderState(RS(0));
  }
  void TearDown() override {
    // Restored through the device, so this has to come before the base TearDown.
    device->SetRenderState(RS(0), savedClip);
    qlShaderManagerState::g_currentShaderGroup = savedGroup;
    PS2DeviceTest::TearDown();
  }
  qlShaderGroup* savedGroup = nullptr;
  int savedClip = 0;
};

TEST_F(ModelSpacePrimitiveTest, EachSelectsItsBlockAndAsksForClipping) {
  qlShaderGroup group;
  // The blocks are distinct, so the one selected gives away the format: types 2 and 4 use format
  // 3, type 1 uses 15 and type 8 uses 13.
  group.SetVertexFormatShaderBlock(3, 0x1230u);
  group.SetVertexFormatShaderBlock(13, 0x1310u);
  group.SetVertexFormatShaderBlock(15, 0x1510u);
  qlShaderManagerState::g_currentShaderGroup = &group;
  BlockRecordingDevice* recording = static_cast<BlockRecordingDevice*>(device);
  const struct {
    int type;
    uint32_t block;
  } cases[] = {{2, 0x1230u}, {1, 0x1510u}, {4, 0x1230u}, {8, 0x1310u}};
  for (const auto& c : cases) {
    // A value that no case expects, so a primitive that selects nothing fails.
    recording->m_block = 0x77u;
    // Zeroed so that the primitive's clip flags are a change and not a skipped repeat. The calls
    // are cleared afterwards because this set may publish one itself.
    device->SetRenderState(RS(0), 0);
    sources.calls.clear();
    qlPrimitiveVertex v[3] = {};
    v[1].x = 1.0f;
    v[2].y = 1.0f;
    device->RenderPrimitive(static_cast<qlRenderPrimitiveType>(c.type), v, 3);
    EXPECT_EQ(c.block, recording->m_block) << "type " << c.type;
    EXPECT_EQ(0x1B00003F, device->GetRenderState(RS(0))) << "type " << c.type;
    EXPECT_EQ(std::vector<std::string>{"clip1"}, sources.calls) << "type " << c.type;
  }
}

}  // namespace
