#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/dma/dma.h"
#include "platform/ee/ee_gif.h"
#include "platform/ee/ee_hw.h"
#include "platform/ee/ee_kernel.h"
#include "platform/graph/libdev.h"
#include "platform/graph/libdma.h"
#include "platform/graph/libgraph.h"
#include "platform/graph/libvifpk.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_priv.h"
#include "platform/mem/pf_arena.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"

namespace {

template <typename T>
uint64_t Bits(const T& v) {
  uint64_t w;
  std::memcpy(&w, &v, 8);
  return w;
}

TEST(LibGraphTest, RegisterStructuresHaveTheGraphicsChipsBitPositions) {
  sceGsFrame frame;
  std::memset(&frame, 0, 8);
  frame.FBP = 0x1FF;
  frame.FBW = 10;
  frame.PSM = 0x02;
  frame.FBMSK = 0xFF000000u;
  EXPECT_EQ(Bits(frame), 0x1FFull | 10ull << 16 | 2ull << 24 | 0xFF000000ull << 32);
  sceGsTex0 tex;
  std::memset(&tex, 0, 8);
  tex.TH = 9;  // straddles the two words
  tex.CLD = 5;
  EXPECT_EQ(Bits(tex), 9ull << 30 | 5ull << 61);
  sceGsDisplay d;
  std::memset(&d, 0, 8);
  d.DX = 638;
  d.DY = 50;
  d.MAGH = 3;
  d.DW = 2559;
  d.DH = 447;
  EXPECT_EQ(Bits(d), 638ull | 50ull << 12 | 3ull << 23 | 2559ull << 32 | 447ull << 44);
  sceGsTest t;
  std::memset(&t, 0, 8);
  t.ZTE = 1;
  t.ZTST = 2;
  EXPECT_EQ(Bits(t), 0x50000ull);
  EXPECT_EQ(sizeof(sceGsDrawEnv1), 128u);
  EXPECT_EQ(sizeof(sceGsDispEnv), 40u);
}

TEST(LibGraphTest, DefaultEnvironmentsForAFullScreenMode) {
  sceGsResetGraph(0, SCE_GS_INTERLACE, SCE_GS_NTSC, SCE_GS_FIELD);
  sceGsDrawEnv1 e1;
  EXPECT_EQ(sceGsSetDefDrawEnv(&e1, 0, 640, 448, 2, 0x31), 8);
  EXPECT_EQ(e1.frame1.FBW, 10u);
  EXPECT_EQ(e1.frame1addr, uint64_t(GS_FRAME_1));
  EXPECT_EQ(e1.zbuf1.ZBP, 140u);  // after 10 x 14 pages of 32-bit frame
  EXPECT_EQ(e1.zbuf1.PSM, 1u);
  EXPECT_EQ(e1.zbuf1.ZMSK, 0u);
  EXPECT_EQ(e1.xyoffset1.OFX, uint64_t(2048 - 320) << 4);
  EXPECT_EQ(e1.xyoffset1.OFY, uint64_t(2048 - 224) << 4);
  EXPECT_EQ(e1.scissor1.SCAX1, 639u);
  EXPECT_EQ(e1.scissor1.SCAY1, 447u);
  EXPECT_EQ(e1.test1.ZTE, 1u);
  EXPECT_EQ(e1.test1.ZTST, 2u);
  EXPECT_EQ(e1.test1addr, uint64_t(GS_TEST_1));
  EXPECT_EQ(e1.prmodecontaddr, uint64_t(GS_PRMODECONT));
  sceGsDrawEnv2 e2;
  sceGsSetDefDrawEnv2(&e2, 2, 512, 224, 0, 0);
  EXPECT_EQ(e2.frame2addr, uint64_t(GS_FRAME_2));
  EXPECT_EQ(e2.zbuf2addr, uint64_t(GS_ZBUF_2));
  EXPECT_EQ(e2.test2addr, uint64_t(GS_TEST_2));
  EXPECT_EQ(e2.zbuf2.ZMSK, 1u);  // no depth test: no depth writes
  EXPECT_EQ(e2.dthe.DTHE, 1u);   // 16-bit frames dither

  struct Row {
    int width, magh, dw;
  } rows[] = {{640, 3, 2559}, {512, 4, 2559}, {384, 5, 2303}, {320, 7, 2559}, {256, 9, 2559}};
  for (const Row& r : rows) {
    sceGsDispEnv disp;
    sceGsSetDefDispEnv(&disp, 0, int16_t(r.width), 448, 0, 0);
    EXPECT_EQ(disp.display.MAGH, uint64_t(r.magh)) << r.width;
    EXPECT_EQ(disp.display.DW, uint64_t(r.dw)) << r.width;
    EXPECT_EQ(disp.display.DH, 447u);
    EXPECT_EQ(disp.dispfb.FBW, uint64_t((r.width + 63) / 64));
    EXPECT_EQ(disp.pmode.EN2, 1u);
    EXPECT_EQ(disp.pmode.MMOD, 1u);
  }
  EXPECT_EQ(sceGsGetGParam()->outputMode, SCE_GS_NTSC);
}

TEST(LibGraphTest, ResetGraphChoosesTheFieldRateAndSyncVAlternates) {
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeKernelReset();
  sceGsResetGraph(0, SCE_GS_INTERLACE, SCE_GS_PAL, SCE_GS_FIELD);
  EXPECT_TRUE(eeFieldClockIsPal());
  EXPECT_EQ(sceGsGetGParam()->outputMode, SCE_GS_PAL);
  std::vector<int> fields;
  for (int i = 0; i < 4; ++i) fields.push_back(sceGsSyncV(0));
  EXPECT_EQ(fields, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(eeFieldCount(), 4u);
  sceGsResetGraph(0, SCE_GS_INTERLACE, SCE_GS_NTSC, SCE_GS_FIELD);
  EXPECT_FALSE(eeFieldClockIsPal());
  EXPECT_EQ(sceGsSyncPath(0, 0), 0);
}

TEST(LibGraphTest, LoadedImageReadsBackUnchanged) {
  gsReset();
  std::vector<uint8_t> image(24 * 10 * 2);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
  sceGsLoadImage li;
  sceGsSetDefLoadImage(&li, 64, 1, GS_PSMCT16, 4, 2, 24, 10);
  EXPECT_EQ(sceGsExecLoadImage(&li, image.data()), 0);
  sceGsStoreImage si;
  sceGsSetDefStoreImage(&si, 64, 1, GS_PSMCT16, 4, 2, 24, 10);
  std::vector<uint8_t> back(image.size() + 16, 0xCD);
  EXPECT_EQ(sceGsExecStoreImage(&si, back.data()), 0);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
  EXPECT_EQ(back[image.size()], 0xCD);  // nothing written past the rectangle
  // A 4-bit image of odd size ends inside its last byte.
  std::vector<uint8_t> nibbles(7 * 3 / 2 + 1, 0x5A);
  sceGsSetDefLoadImage(&li, 128, 1, GS_PSMT4, 0, 0, 7, 3);
  sceGsExecLoadImage(&li, nibbles.data());
  EXPECT_EQ(gsReadPixel(GS_PSMT4, 128, 1, 0, 0), 0xAu);
  EXPECT_EQ(gsReadPixel(GS_PSMT4, 128, 1, 1, 0), 0x5u);
}

std::vector<uint64_t> g_path3;
void RecordPath3(int path, const uint64_t* data, uint32_t qwc) {
  if (path == 3) g_path3.insert(g_path3.end(), data, data + qwc * 2);
}

// 1023 x 129 32-bit pixels: more than one IMAGE tag can carry, and 12 bytes
// into the last quadword.
TEST(LibGraphTest, LargeUploadGoesOutInChunksReadingOnlyTheCallersPixels) {
  const int w = 1023, h = 129;
  const size_t bytes = size_t(w) * h * 4;
  ASSERT_NE(bytes % 16, 0u);
  sceGsLoadImage li;
  sceGsSetDefLoadImage(&li, 0, 16, GS_PSMCT32, 0, 0, w, h);

  // What goes to path 3: the image tags carry every byte once and zeros after.
  std::vector<uint8_t> guarded(bytes + 16, 0xEE);
  for (size_t i = 0; i < bytes; ++i) guarded[i] = uint8_t(i * 13 + i / 251);
  g_path3.clear();
  eeSetGifSink(RecordPath3);
  sceGsExecLoadImage(&li, guarded.data());
  eeSetGifSink(nullptr);
  std::vector<uint8_t> carried;
  size_t q = 5 * 2;  // after the transfer registers
  int chunks = 0;
  while (q < g_path3.size()) {
    const uint32_t nloop = uint32_t(g_path3[q] & 0x7FFF);
    EXPECT_EQ((g_path3[q] >> 58) & 3, 2u);  // IMAGE
    ASSERT_LE(q + 2 + size_t(nloop) * 2, g_path3.size());
    const uint8_t* d = reinterpret_cast<const uint8_t*>(&g_path3[q + 2]);
    carried.insert(carried.end(), d, d + size_t(nloop) * 16);
    q += 2 + size_t(nloop) * 2;
    ++chunks;
  }
  EXPECT_EQ(chunks, 2);
  ASSERT_EQ(carried.size(), (bytes + 15) / 16 * 16);
  EXPECT_TRUE(std::equal(guarded.begin(), guarded.begin() + long(bytes), carried.begin()));
  for (size_t i = bytes; i < carried.size(); ++i) EXPECT_EQ(carried[i], 0) << i;

  // Into local memory from a buffer of exactly the image's size (the
  // sanitizer build sees any read past it), and back.
  gsReset();
  std::vector<uint8_t> exact(guarded.begin(), guarded.begin() + long(bytes));
  sceGsExecLoadImage(&li, exact.data());
  sceGsStoreImage si;
  sceGsSetDefStoreImage(&si, 0, 16, GS_PSMCT32, 0, 0, w, h);
  std::vector<uint8_t> back(bytes);
  sceGsExecStoreImage(&si, back.data());
  EXPECT_TRUE(back == exact);
}

TEST(LibDmaTest, ChannelRecordIsTheLiveRegisterBlock) {
  sceDmaReset(1);
  sceDmaChan* ch1 = sceDmaGetChan(SCE_DMA_VIF1);
  ASSERT_NE(ch1, nullptr);
  EXPECT_EQ(sceDmaGetChan(10), nullptr);
  ch1->chcr.TTE = 1;
  EXPECT_EQ(eeHwRead32(D1_CHCR), D_CHCR_TTE);
  eeHwWrite32(D1_TADR, 0x1230);
  EXPECT_EQ(ch1->tadr, 0x1230u);
}

// The device resets return VIF0, VIF1 and VU1 registers to power-on; VU1's
// data memory keeps what the renderer loaded.
TEST(LibDevTest, ResetsClearTheInterfaceAndUnitRegisters) {
  vif1Reset();
  eeHwWrite32(VIF0_ERR, 3);
  eeHwWrite32(VIF1_ERR, 2);
  const uint32_t codes[] = {0x01000404,                  // STCYCL 4, 4
                            0x05000001,                  // STMOD 1
                            0x070000AB,                  // MARK
                            0x20000000, 0x55555555,      // STMASK
                            0x30000000, 1, 2, 3, 4};     // STROW
  ASSERT_EQ(vif1Feed(codes, 10, 0, 0), 10u);
  ASSERT_EQ(eeHwRead32(VIF1_MASK), 0x55555555u);
  ASSERT_EQ(eeHwRead32(VIF1_R0 + 0x30), 4u);
  vu1Reset();
  vu1Regs().vi[3] = 7;
  vu1Regs().vf[5][0] = 2.0f;
  vu1SetWord(10, 0, 0x1234);

  sceDevVif0Reset();
  EXPECT_EQ(eeHwRead32(VIF0_ERR), 0u);
  EXPECT_EQ(eeHwRead32(VIF1_ERR), 2u);  // VIF1 untouched
  sceDevVif1Reset();
  const uint32_t cleared[] = {VIF1_ERR, VIF1_CYCLE, VIF1_MODE, VIF1_MARK, VIF1_MASK, VIF1_R0 + 0x30};
  for (uint32_t r : cleared) EXPECT_EQ(eeHwRead32(r), 0u) << std::hex << r;
  EXPECT_EQ(eeHwRead32(VIF1_STAT) & VIF_STAT_MRK, 0u);
  EXPECT_EQ(vu1Regs().vi[3], 7);  // VU1 untouched
  sceDevVu1Reset();
  EXPECT_EQ(vu1Regs().vi[3], 0);
  EXPECT_EQ(vu1Regs().vf[5][0], 0.0f);
  EXPECT_EQ(vu1Regs().vf[0][3], 1.0f);  // VF00 stays (0, 0, 0, 1)
  EXPECT_EQ(vu1GetWord(10, 0), 0x1234u);
}

TEST(LibGraphTest, SyncPathReportsAChannelHeldByAVifStall) {
  pfArenaInit(16u << 20);
  eeKernelReset();
  dmaReset();
  vif1Reset();
  uint32_t* list = static_cast<uint32_t*>(pfArenaTake(32, 16));
  std::memset(list, 0, 32);
  list[0] = 0x70000001;  // end, one quadword
  list[4] = 0x80000000;  // NOP with the interrupt bit, no handler
  eeHwWrite32(D1_TADR, dmaAddressOf(list));
  eeHwWrite32(D1_CHCR, 0x145);
  EXPECT_EQ(sceGsSyncPath(0, 0), -1);
  eeHwWrite32(VIF1_FBRST, VIF_FBRST_STC);
  EXPECT_EQ(sceGsSyncPath(0, 0), 0);
}

TEST(LibDmaDeathTest, UnknownHardwareRegisterIsFatal) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        eeHwWrite32(0x10004000, 1);
      },
      testing::ExitedWithCode(1),
              "unknown hardware register 10004000");
}

std::vector<uint64_t> g_path2;
void RecordGif(int path, const uint64_t* data, uint32_t qwc) {
  if (path == 2) g_path2.insert(g_path2.end(), data, data + qwc * 2);
}

// The immediate line packet of the renderer: cnt tag, DIRECT, a REGLIST tag
// for PRIM and one for the vertex registers.
TEST(LibVifPkTest, PacketClosesItsCountsAndRunsThroughTheChain) {
  pfArenaInit(16u << 20);
  uint32_t* buf = static_cast<uint32_t*>(pfArenaTake(64 * 16, 16));
  std::memset(buf, 0xAB, 64 * 16);
  sceVif1Packet pk;
  sceVif1PkInit(&pk, buf);
  sceVif1PkReset(&pk);
  sceVif1PkCnt(&pk, 0);
  sceVif1PkOpenDirectCode(&pk, 0);
  sceVif1PkOpenGifTag(&pk, 1ull << 60 | 1ull << 58 | 1ull << 15, 0x0);  // REGLIST, PRIM
  sceVif1PkAddGsData(&pk, 1);                                           // line
  sceVif1PkCloseGifTag(&pk);
  sceVif1PkOpenGifTag(&pk, 2ull << 60 | 1ull << 58 | 1ull << 15, 0x51);  // RGBAQ, XYZ2
  for (int v = 0; v < 2; ++v) {
    sceVif1PkAddGsData(&pk, 0x80FFFFFFull);
    sceVif1PkAddGsData(&pk, uint64_t(0x8000 + v * 160));
  }
  sceVif1PkCloseGifTag(&pk);
  sceVif1PkCloseDirectCode(&pk);
  uint32_t* end = sceVif1PkTerminate(&pk);
  // tag + PRIM tag + PRIM (padded) + vertex tag + 2 quadwords of vertices.
  ASSERT_EQ(end - buf, 4 * 6);
  EXPECT_EQ(buf[0], 0x10000005u);
  EXPECT_EQ(buf[2], 0u);
  EXPECT_EQ(buf[3], 0x50000005u);
  EXPECT_EQ(buf[4] & 0x7FFF, 1u);  // NLOOP of the PRIM tag
  EXPECT_EQ(buf[8], 1u);
  EXPECT_EQ(buf[10], 0u);          // REGLIST padding
  EXPECT_EQ(buf[12] & 0x7FFF, 2u);  // two vertices

  // An end tag after the packet runs it.
  end[0] = 0x70000000;
  end[1] = end[2] = end[3] = 0;
  g_path2.clear();
  eeSetGifSink(RecordGif);
  dmaReset();
  vif1Reset();
  eeHwWrite32(D1_QWC, 0);
  eeHwWrite32(D1_TADR, dmaAddressOf(buf));
  eeHwWrite32(D1_CHCR, 0x145);
  eeSetGifSink(nullptr);
  ASSERT_EQ(g_path2.size(), 10u);
  EXPECT_EQ(g_path2[2], 1u);
  EXPECT_EQ(g_path2[9], uint64_t(0x8000 + 160));
}

}  // namespace
