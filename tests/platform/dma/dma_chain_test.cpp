#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/dma/dma.h"
#include "platform/ee/ee_gif.h"
#include "platform/ee/ee_kernel.h"
#include "platform/mem/pf_arena.h"
#include "platform/vif/vif.h"
#include "platform/dma/dma_test_util.h"

namespace {

using dmatest::Addr;
using dmatest::Tag;
using dmatest::Take;

std::vector<uint32_t> g_gifIds;
std::vector<int> g_gifPaths;
void RecordGif(int path, const uint64_t* data, uint32_t qwc) {
  for (uint32_t i = 0; i < qwc; ++i) {
    g_gifIds.push_back(uint32_t(data[i * 2]));
    g_gifPaths.push_back(path);
  }
}

const uint32_t kDirect1 = 0x50000001;

class DmaTest : public testing::Test {
 protected:
  void SetUp() override {
    eeKernelReset();
    dmaReset();
    vif1Reset();
    g_gifIds.clear();
    g_gifPaths.clear();
    eeSetGifSink(RecordGif);
  }
  void TearDown() override {
    eeSetGifSink(nullptr);
    eeKernelReset();
  }
  void Kick(const void* list) {
    dmaWriteRegister(D_STAT, D_STAT_CIS1);
    dmaWriteRegister(D1_QWC, 0);
    dmaWriteRegister(D1_TADR, Addr(list));
    dmaWriteRegister(D1_CHCR, 0x145);
  }
};

// Every tag kind in one chain, calls nested two deep: each tag's single data
// quadword goes to GIF path 2 through DIRECT and carries its order number.
TEST_F(DmaTest, ChainRunsEveryTagKindInOrderAndLeavesMadrAfterTheEnd) {
  uint32_t* main = Take(10);
  uint32_t* refData = Take(1);
  uint32_t* sub1 = Take(6);
  uint32_t* sub2 = Take(2);
  Tag(main + 0, DMA_TAG_CNT, 1, 0, 0, kDirect1);
  main[4] = 1;
  Tag(main + 8, DMA_TAG_REF, 1, Addr(refData), 0, kDirect1);
  refData[0] = 2;
  Tag(main + 12, DMA_TAG_CALL, 1, Addr(sub1), 0, kDirect1);
  main[16] = 3;
  Tag(sub1 + 0, DMA_TAG_CNT, 1, 0, 0, kDirect1);
  sub1[4] = 4;
  Tag(sub1 + 8, DMA_TAG_CALL, 1, Addr(sub2), 0, kDirect1);
  sub1[12] = 5;
  Tag(sub2 + 0, DMA_TAG_RET, 1, 0, 0, kDirect1);
  sub2[4] = 6;
  Tag(sub1 + 16, DMA_TAG_RET, 1, 0, 0, kDirect1);  // where the call returns
  sub1[20] = 7;
  Tag(main + 20, DMA_TAG_NEXT, 1, Addr(main + 28), 0, kDirect1);
  main[24] = 8;
  Tag(main + 28, DMA_TAG_END, 1, 0, 0, kDirect1);
  main[32] = 9;
  Kick(main);
  EXPECT_EQ(g_gifIds, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(g_gifPaths, std::vector<int>(9, 2));
  EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
  EXPECT_EQ((dmaReadRegister(D1_CHCR) >> 4) & 3, 0u);  // call stack empty again
  EXPECT_EQ(dmaReadRegister(D1_MADR), Addr(main + 28) + 32);
  EXPECT_EQ(dmaReadRegister(D1_QWC), 0u);
  EXPECT_EQ(dmaReadRegister(D1_CHCR) >> 16, (uint32_t(DMA_TAG_END) << 12) | 0);
  EXPECT_NE(dmaReadRegister(D_STAT) & D_STAT_CIS1, 0u);
  dmaWriteRegister(D_STAT, D_STAT_CIS1);
  EXPECT_EQ(dmaReadRegister(D_STAT) & D_STAT_CIS1, 0u);
}

TEST_F(DmaTest, RefeAndRetOnAnEmptyStackEndTheChain) {
  uint32_t* list = Take(4);
  uint32_t* data = Take(2);
  data[0] = 11;
  Tag(list, DMA_TAG_REFE, 1, Addr(data), 0, kDirect1);
  Kick(list);
  EXPECT_EQ(g_gifIds, (std::vector<uint32_t>{11}));
  EXPECT_EQ(dmaReadRegister(D1_MADR), Addr(data) + 16);
  g_gifIds.clear();
  Tag(list + 8, DMA_TAG_RET, 1, 0, 0, kDirect1);
  list[12] = 12;
  Kick(list + 8);
  EXPECT_EQ(g_gifIds, (std::vector<uint32_t>{12}));
  EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
}

// Where each tag that ends a chain leaves TADR: refe moves past itself as ref
// does; end and ret with nothing to return to stay on the tag.
TEST_F(DmaTest, TadrAfterTheTagThatEndsTheChain) {
  const struct { uint32_t id; uint32_t after; } cases[] = {
      {DMA_TAG_REFE, 16}, {DMA_TAG_END, 0}, {DMA_TAG_RET, 0}};
  uint32_t* list = Take(4);
  uint32_t* data = Take(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Tag(list, DMA_TAG_CNT, 1, 0, 0, kDirect1);
    Tag(list + 8, c.id, 1, c.id == DMA_TAG_REFE ? Addr(data) : 0, 0, kDirect1);
    Kick(list);
    EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
    EXPECT_EQ(dmaReadRegister(D1_TADR), Addr(list + 8) + c.after);
  }
}

TEST(DmaDeathTest, ThirdLevelCallIsFatal) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        dmaReset();
        vif1Reset();
        uint32_t* a = Take(3);
        Tag(a, DMA_TAG_CALL, 0, Addr(a + 4), 0, 0);
        Tag(a + 4, DMA_TAG_CALL, 0, Addr(a + 8), 0, 0);
        Tag(a + 8, DMA_TAG_CALL, 0, Addr(a), 0, 0);
        dmaWriteRegister(D1_TADR, Addr(a));
        dmaWriteRegister(D1_CHCR, 0x145);
      },
      testing::ExitedWithCode(1), "call at [0-9a-f]{8} nests deeper than two levels");
}

TEST(DmaDeathTest, AddressOutsideTheArenaIsRefusedByName) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        dmaReset();
        vif1Reset();
        uint32_t* a = Take(1);
        Tag(a, DMA_TAG_REF, 2, 0x0FFFFFF0, 0, 0);
        dmaWriteRegister(D1_TADR, Addr(a));
        dmaWriteRegister(D1_CHCR, 0x145);
      },
      testing::ExitedWithCode(1), "DMA channel 1 data: address 0ffffff0 \\(32 bytes\\) lies outside");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        dmaReset();
        dmaWriteRegister(D1_TADR, 0x80000000);
        dmaWriteRegister(D1_CHCR, 0x145);
      },
      testing::ExitedWithCode(1), "scratchpad address 80000000");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        dmaReset();
        uint32_t* a = Take(1);
        dmaWriteRegister(D1_TADR, Addr(a) + 4);
        dmaWriteRegister(D1_CHCR, 0x145);
      },
      testing::ExitedWithCode(1), "tag: address [0-9a-f]{8} is not quadword aligned");
}

TEST(DmaDeathTest, ChainThatLoopsForEverIsFatal) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        dmaReset();
        vif1Reset();
        uint32_t* a = Take(1);
        Tag(a, DMA_TAG_NEXT, 0, Addr(a), 0, 0);
        dmaWriteRegister(D1_TADR, Addr(a));
        dmaWriteRegister(D1_CHCR, 0x145);
      },
      testing::ExitedWithCode(1), "chain did not end after [0-9]+ tags");
}

// The renderer's list terminator and its VIF1 interrupt handler.
uint32_t g_seenMadrWord = 0;
uint32_t g_seenStat = 0;
int g_interrupts = 0;
bool g_cancelStall = true;
int Vif1Handler(int) {
  const uint32_t madr = dmaReadRegister(D1_MADR);
  g_seenMadrWord = *static_cast<const uint32_t*>(dmaSourcePointer(madr, 16, "test"));
  g_seenStat = vifReadRegister(VIF1_STAT);
  ++g_interrupts;
  if (g_cancelStall) vifWriteRegister(VIF1_FBRST, VIF_FBRST_STC);
  return 0;
}

uint32_t* Terminator(uint32_t* q) {
  Tag(q, DMA_TAG_END, 4, 0, 0, 0);
  q[8] = 0x13000000;   // FLUSHA
  q[12] = 0x80000000;  // NOP with the interrupt bit
  q[20] = 0xAAAAAAAA;
  for (int i = 21; i < 28; ++i) q[i] = 0x11111111;
  return q;
}

TEST_F(DmaTest, InterruptBitRaisesVif1WithMadrAtTheEndMarker) {
  uint32_t* list = Terminator(Take(7));
  g_interrupts = 0;
  g_cancelStall = true;
  const int id = AddIntcHandler(INTC_VIF1, Vif1Handler, -1);
  EnableIntc(INTC_VIF1);
  Kick(list);
  EXPECT_EQ(g_interrupts, 1);
  EXPECT_EQ(g_seenMadrWord, 0xAAAAAAAAu);
  EXPECT_NE(g_seenStat & VIF_STAT_INT, 0u);
  EXPECT_EQ(g_seenStat & (VIF_STAT_ER0 | VIF_STAT_ER1), 0u);
  EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
  EXPECT_EQ(vifReadRegister(VIF1_STAT) & VIF_STAT_INT, 0u);
  RemoveIntcHandler(INTC_VIF1, id);
}

TEST_F(DmaTest, StallWithoutHandlerKeepsTheChannelBusyUntilStc) {
  uint32_t* list = Terminator(Take(7));
  Kick(list);
  EXPECT_NE(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
  EXPECT_TRUE(vif1Stalled());
  vifWriteRegister(VIF1_FBRST, VIF_FBRST_STC);
  EXPECT_FALSE(vif1Stalled());
  EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
  // Delivered once the cause is enabled; the handler then sees the stall gone.
  g_interrupts = 0;
  g_cancelStall = false;
  const int id = AddIntcHandler(INTC_VIF1, Vif1Handler, -1);
  EnableIntc(INTC_VIF1);
  EXPECT_EQ(g_interrupts, 1);
  RemoveIntcHandler(INTC_VIF1, id);
}

TEST_F(DmaTest, InvalidCodeStallsWithTheErrorBitAndAnInterrupt) {
  uint32_t* list = Take(2);
  Tag(list, DMA_TAG_END, 1, 0, 0, 0x7B000000);  // a 5-bit unpack of three fields does not exist
  g_interrupts = 0;
  g_cancelStall = true;
  const int id = AddIntcHandler(INTC_VIF1, Vif1Handler, -1);
  EnableIntc(INTC_VIF1);
  Kick(list);
  EXPECT_EQ(g_interrupts, 1);
  EXPECT_NE(g_seenStat & VIF_STAT_ER1, 0u);
  EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
  RemoveIntcHandler(INTC_VIF1, id);
}

// A tag that arrives while a code still waits for its data: an error unless
// ERR masks it (the renderer masks it at start-up).
TEST_F(DmaTest, TagInsideACodesDataStallsUnlessMasked) {
  uint32_t* list = Take(3);
  Tag(list, DMA_TAG_CNT, 0, 0, 0x01000101, 0x6C010000);  // UNPACK V4-32 of 1 with no data
  Tag(list + 4, DMA_TAG_END, 1, 0, 0, 0);
  g_interrupts = 0;
  g_cancelStall = true;
  const int id = AddIntcHandler(INTC_VIF1, Vif1Handler, -1);
  EnableIntc(INTC_VIF1);
  Kick(list);
  EXPECT_EQ(g_interrupts, 1);
  EXPECT_NE(g_seenStat & VIF_STAT_ER0, 0u);
  vif1Reset();
  vifWriteRegister(VIF1_ERR, VIF_ERR_ME0);
  Kick(list);
  EXPECT_EQ(g_interrupts, 1);
  EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
  RemoveIntcHandler(INTC_VIF1, id);
}

// Blocks of several quadwords whose ends fall inside a DIRECT's data, and a
// stall on an interrupt bit in the middle of a block: VIF1 takes every word
// once and in order, nothing after the stalling code before STC, the rest of
// that block from the word after it.
TEST_F(DmaTest, BlocksEndInsideCodesDataAndAStallResumesMidBlock) {
  uint32_t* list = Take(12);
  uint32_t* refData = Take(3);
  const uint32_t kNop = 0, kNopInterrupt = 0x80000000;
  Tag(list + 0, DMA_TAG_CNT, 2, 0, 0, 0);
  list[7] = 0x50000005;  // DIRECT of 5: ids 1 to 5 over three blocks
  list[8] = 1;
  Tag(list + 12, DMA_TAG_REF, 3, Addr(refData), 0, 0);
  for (uint32_t i = 0; i < 3; ++i) refData[4 * i] = 2 + i;
  Tag(list + 16, DMA_TAG_CNT, 4, 0, 0, 0);
  list[20] = 5;
  list[24] = kNop;
  list[25] = kNop;
  list[26] = kNopInterrupt;
  list[27] = 0x50000002;  // the word right after the stall
  list[28] = 6;
  list[32] = 7;
  Tag(list + 36, DMA_TAG_END, 2, 0, 0, 0);
  list[43] = 0x50000001;
  list[44] = 8;
  dmaWriteRegister(D_STAT, D_STAT_CIS1);
  dmaWriteRegister(D1_QWC, 0);
  dmaWriteRegister(D1_TADR, Addr(list));
  dmaWriteRegister(D1_CHCR, 0x105);  // chain, tags not sent to VIF1
  EXPECT_TRUE(vif1Stalled());
  EXPECT_NE(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
  EXPECT_EQ(g_gifIds, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  vifWriteRegister(VIF1_FBRST, VIF_FBRST_STC);
  EXPECT_FALSE(vif1Stalled());
  EXPECT_EQ(g_gifIds, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
  EXPECT_EQ(dmaReadRegister(D1_MADR), Addr(list + 48));
  EXPECT_EQ(vifReadRegister(VIF1_STAT) & VIF_STAT_VPS_MASK, 0u);  // waiting for a code
}

TEST_F(DmaTest, NormalModeAndALeftoverCountSendFromMadr) {
  uint32_t* data = Take(2);
  data[3] = kDirect1;
  data[4] = 21;
  dmaWriteRegister(D1_MADR, Addr(data));
  dmaWriteRegister(D1_QWC, 2);
  dmaWriteRegister(D1_CHCR, 0x101);
  EXPECT_EQ(g_gifIds, (std::vector<uint32_t>{21}));
  EXPECT_EQ(dmaReadRegister(D1_MADR), Addr(data) + 32);
  EXPECT_EQ(dmaReadRegister(D1_CHCR) & D_CHCR_STR, 0u);
}

}  // namespace
