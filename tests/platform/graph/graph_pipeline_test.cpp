// The whole path under the renderer: a DMA chain sends a drawing environment
// through DIRECT, uploads a VU1 program with MPG, unpacks a vertex batch and
// starts the program with MSCAL and MSCNT; the program's XGKICK reaches the
// graphics synthesiser, whose picture is compared with a golden image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/z8_golden.h"
#include "platform/dma/dma.h"
#include "platform/ee/ee_kernel.h"
#include "platform/graph/libgraph.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "platform/gs/gs_priv.h"
#include "platform/mem/pf_arena.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"
#include "platform/dma/dma_test_util.h"

namespace {

using dmatest::Addr;
using dmatest::Tag;
using dmatest::Take;

uint32_t F(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// A small strip program. MSCAL: nothing to set up, stops at 2. MSCNT: the
// batch at ITOP (header n | 0x8000, then per vertex a colour quadword and a
// position quadword) is turned into a Gouraud strip after the batch, using the
// screen offset in quadword 10, and kicked.
uint32_t StripProgram(uint32_t entry) {
  if (entry == 0) return 2;
  const uint32_t b = vu1Itop();
  const uint32_t n = vu1GetWord(b, 0) & 0x7FFF;
  const float ox = vu1GetFloat(10, 0), oy = vu1GetFloat(10, 1);
  const uint32_t out = b + 1 + 2 * n;
  const uint64_t tag = uint64_t(n) | 1ull << 15 | 1ull << 46 | uint64_t(4 | 8) << 47 | 2ull << 60;
  vu1SetWord(out, 0, uint32_t(tag));
  vu1SetWord(out, 1, uint32_t(tag >> 32));
  vu1SetWord(out, 2, 0x51);  // RGBAQ, XYZ2
  vu1SetWord(out, 3, 0);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t c = b + 1 + 2 * k, p = c + 1, o = out + 1 + 2 * k;
    for (int f = 0; f < 4; ++f) vu1SetWord(o, f, vu1GetWord(c, f));
    vu1SetWord(o + 1, 0, uint32_t(std::lround((vu1GetFloat(p, 0) + ox) * 16.0f)));
    vu1SetWord(o + 1, 1, uint32_t(std::lround((vu1GetFloat(p, 1) + oy) * 16.0f)));
    vu1SetWord(o + 1, 2, 0);
    vu1SetWord(o + 1, 3, 0);
  }
  vu1Xgkick(out);
  return 2;
}
vu1ProgramRegistration s_strip("test.GoldenStrip", StripProgram);

void Put64(uint32_t* q, uint64_t lo, uint64_t hi) {
  q[0] = uint32_t(lo);
  q[1] = uint32_t(lo >> 32);
  q[2] = uint32_t(hi);
  q[3] = uint32_t(hi >> 32);
}

void ExpectGolden(const char* name) {
  std::vector<uint32_t> px(2048 * 64);
  int w = 0, h = 0;
  ASSERT_TRUE(gsComposePicture(px.data(), uint32_t(px.size()), &w, &h));
  px.resize(size_t(w) * size_t(h));
  z8ExpectGolden(name, px, w, h);
}

TEST(GraphPipelineTest, Vu1ProgramKickedThroughTheChainDrawsTheGoldenStrip) {
  eeKernelReset();
  gsReset();
  dmaReset();
  vif1Reset();
  vu1Reset();
  sceGsResetGraph(0, SCE_GS_NOINTERLACE, SCE_GS_NTSC, SCE_GS_FRAME);

  const int size = 64;
  sceGsDispEnv disp;
  sceGsSetDefDispEnv(&disp, 0, size, size, 0, 0);
  uint64_t words[5];
  std::memcpy(words, &disp, sizeof words);
  sceGsWritePrivileged(GS_PRIV_PMODE, words[0]);
  sceGsWritePrivileged(GS_PRIV_SMODE2, words[1]);
  sceGsWritePrivileged(GS_PRIV_DISPFB2, words[2]);
  sceGsWritePrivileged(GS_PRIV_DISPLAY2, words[3]);
  sceGsWritePrivileged(GS_PRIV_BGCOLOR, words[4]);

  // 1: drawing environment and a clear, through DIRECT on path 2.
  sceGsDrawEnv1 draw;
  sceGsSetDefDrawEnv(&draw, 0, size, size, 0, 0);
  const uint32_t envQw = 1 + 8 + 4;
  uint32_t* list = Take(64);
  uint32_t* q = list;
  Tag(q, DMA_TAG_CNT, envQw, 0, 0, 0x50000000 | envQw);
  Put64(q + 4, 12 | 1ull << 15 | 1ull << 60, 0xE);
  std::memcpy(q + 8, &draw, sizeof draw);
  const uint64_t x0 = (2048 - size / 2) << 4, y0 = (2048 - size / 2) << 4;
  Put64(q + 40, 6, 0x00);                                          // PRIM sprite
  Put64(q + 44, 0x80402010ull, 0x01);                              // RGBAQ
  Put64(q + 48, x0 | y0 << 16, 0x05);                              // XYZ2
  Put64(q + 52, (x0 + size * 16) | (y0 + size * 16) << 16, 0x05);  // XYZ2
  q += 4 * (1 + envQw);

  // 2: the program image by MPG from a ref tag.
  uint32_t* image = Take(10);
  vu1WriteProgramImage(image, 10, "test.GoldenStrip");
  Tag(q, DMA_TAG_REF, 10, dmaAddressOf(image), 0x10000000, 0x4A000000 | 20 << 16 | 64);
  q += 4;

  // 3: screen offset, program start, the batch and MSCNT.
  Tag(q, DMA_TAG_CNT, 2, 0, 0x01000404, 0x6C01000A);  // STCYCL 4/4, UNPACK V4-32 1 at 10
  Put64(q + 4, uint64_t(F(2048.0f - size / 2)) | uint64_t(F(2048.0f - size / 2)) << 32, 0);
  q[8] = 0x14000000 | 64;  // MSCAL at 32 quadwords
  q[9] = 0x04000000 | 180;  // ITOP 180
  q[10] = 0x01000102;       // STCYCL CL 2, WL 1
  q[11] = 0;
  q += 12;
  const float pos[4][2] = {{6, 6}, {58, 10}, {8, 58}, {56, 54}};
  const uint32_t colours[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF};
  uint32_t* batch = Take(6);
  uint32_t* b = batch;
  *b++ = 0x60010000 | 180;  // UNPACK S-32 1 at 180: the header
  *b++ = 4 | 0x8000;
  *b++ = 0x6E044000 | 181;  // UNPACK V4-8 unsigned 4 at 181 (colours)
  for (uint32_t c : colours) *b++ = c | 0x80000000u;
  *b++ = 0x64040000 | 182;  // UNPACK V2-32 4 at 182 (positions)
  for (const auto& p : pos) {
    *b++ = F(p[0]);
    *b++ = F(p[1]);
  }
  *b++ = 0x17000000;  // MSCNT
  while ((b - batch) % 4) *b++ = 0;
  Tag(q, DMA_TAG_REF, uint32_t(b - batch) / 4, dmaAddressOf(batch), 0, 0);
  q += 4;
  Tag(q, DMA_TAG_END, 0, 0, 0x13000000, 0);

  dmaWriteRegister(D1_QWC, 0);
  dmaWriteRegister(D1_TADR, dmaAddressOf(list));
  dmaWriteRegister(D1_CHCR, 0x145);
  EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
  EXPECT_EQ(vu1StopAddress(), 66u);
  ExpectGolden("vu1_strip");
}

}  // namespace
