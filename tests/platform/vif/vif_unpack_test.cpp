#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ee/ee_kernel.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"

namespace {

const uint32_t kUntouched = 0xEEEEEEEE;

uint32_t F(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

struct Expect {
  uint32_t qw;
  uint32_t w[4];
};

struct UnpackCase {
  const char* name;
  std::vector<uint32_t> stream;  // set-up codes, the UNPACK and its data
  std::vector<Expect> expect;
};

uint32_t Unpack(uint32_t cmd, uint32_t num, uint32_t addr) { return cmd << 24 | num << 16 | addr; }

const uint32_t STCYCL_1_1 = 0x01000101;

std::vector<UnpackCase> Cases() {
  const uint32_t one = F(1.0f);
  return {
      {"S-32 fills all four fields", {STCYCL_1_1, Unpack(0x60, 2, 10), 5, 6},
       {{10, {5, 5, 5, 5}}, {11, {6, 6, 6, 6}}}},
      {"V2-32 leaves z and w", {STCYCL_1_1, Unpack(0x64, 1, 20), 1, 2},
       {{20, {1, 2, kUntouched, kUntouched}}}},
      {"V3-32 with CL 3 WL 1 skips two quadwords",
       {0x01000103, Unpack(0x68, 2, 30), 1, 2, 3, 4, 5, 6},
       {{30, {1, 2, 3, kUntouched}},
        {31, {kUntouched, kUntouched, kUntouched, kUntouched}},
        {33, {4, 5, 6, kUntouched}}}},
      {"V4-32", {STCYCL_1_1, Unpack(0x6C, 1, 40), 1, 2, 3, 4}, {{40, {1, 2, 3, 4}}}},
      {"before any STCYCL (write length 0) the unpack is sequential", {Unpack(0x6C, 2, 46), 1, 2, 3, 4, 5, 6, 7, 8},
       {{46, {1, 2, 3, 4}}, {47, {5, 6, 7, 8}}}},
      {"V4-8 signed", {STCYCL_1_1, Unpack(0x6E, 1, 41), 0x7F8001FF},
       {{41, {0xFFFFFFFF, 1, 0xFFFFFF80, 0x7F}}}},
      {"V4-8 unsigned", {STCYCL_1_1, Unpack(0x6E, 1, 0x4000 | 42), 0x7F8001FF},
       {{42, {0xFF, 1, 0x80, 0x7F}}}},
      {"V4-5 with an odd count padded to the word", {STCYCL_1_1, Unpack(0x6F, 3, 43), 0x0000861F, 0x8000, 0x00000000},
       {{43, {0xF8, 0x80, 0x08, 0x80}}, {44, {0, 0, 0, 0}}, {45, {0, 0, 0, 0x80}}}},
      {"masked V2-32 takes Q from STROW",
       {0x30000000, one, one, one, one, 0x20000000, 0x10101010, STCYCL_1_1, Unpack(0x74, 2, 50), F(0.25f),
        F(0.5f), F(2.0f), F(3.0f)},
       {{50, {F(0.25f), F(0.5f), one, kUntouched}}, {51, {F(2.0f), F(3.0f), one, kUntouched}}}},
      {"mask: column, write-protect, row and data",
       {0x31000000, 77, 78, 79, 80, 0x30000000, 10, 20, 30, 40, 0x20000000, 0x1E, STCYCL_1_1,
        Unpack(0x7C, 1, 60), 1, 2, 3, 4},
       {{60, {77, kUntouched, 30, 4}}}},
      {"mask rows follow the write cycle",
       {0x31000000, 77, 78, 79, 80, 0x20000000, 0x00000200, STCYCL_1_1 + 0x0101, Unpack(0x7C, 2, 61), 1, 2, 3, 4,
        5, 6, 7, 8},
       {{61, {1, 2, 3, 4}}, {62, {78, 6, 7, 8}}}},
      {"filling write CL 1 WL 2 fills from STROW",
       {0x30000000, 9, 8, 7, 6, 0x01000201, Unpack(0x6C, 4, 70), 1, 2, 3, 4, 5, 6, 7, 8},
       {{70, {1, 2, 3, 4}}, {71, {9, 8, 7, 6}}, {72, {5, 6, 7, 8}}, {73, {9, 8, 7, 6}}}},
      {"offset mode adds the row",
       {0x30000000, 10, 20, 30, 40, 0x05000001, STCYCL_1_1, Unpack(0x6C, 1, 80), 1, 2, 3, 4, 0x05000000},
       {{80, {11, 22, 33, 44}}}},
      {"difference mode accumulates into the row",
       {0x30000000, 10, 20, 30, 40, 0x05000002, STCYCL_1_1, Unpack(0x6C, 2, 81), 1, 2, 3, 4, 1, 1, 1, 1,
        0x05000000},
       {{81, {11, 22, 33, 44}}, {82, {12, 23, 34, 45}}}},
      {"VU-relative address adds TOPS", {0x03000064, 0x02000032, STCYCL_1_1, Unpack(0x6C, 1, 0x8000 | 5), 1, 2, 3, 4},
       {{105, {1, 2, 3, 4}}}},
      {"addresses wrap at 1024", {STCYCL_1_1, Unpack(0x6C, 2, 1023), 1, 2, 3, 4, 5, 6, 7, 8},
       {{1023, {1, 2, 3, 4}}, {0, {5, 6, 7, 8}}}},
  };
}

class VifUnpackTest : public testing::TestWithParam<size_t> {};

TEST_P(VifUnpackTest, WritesTheExpectedQuadwords) {
  const UnpackCase c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  eeKernelReset();
  vif1Reset();
  for (uint32_t q = 0; q < VU1_DATA_QWORDS; ++q)
    for (int f = 0; f < 4; ++f) vu1SetWord(q, f, kUntouched);
  // Fed in two pieces, as when data runs on into the next DMA tag.
  const uint32_t half = uint32_t(c.stream.size() / 2);
  uint32_t taken = vif1Feed(c.stream.data(), half, 0, 0);
  taken += vif1Feed(c.stream.data() + half, uint32_t(c.stream.size()) - half, half & 3, half * 4);
  EXPECT_EQ(taken, c.stream.size());
  EXPECT_FALSE(vif1Stalled());
  EXPECT_EQ(vifReadRegister(VIF1_STAT) & VIF_STAT_VPS_MASK, 0u);
  for (const Expect& e : c.expect)
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(vu1GetWord(e.qw, f), e.w[f]) << "quadword " << e.qw << " field " << f;
}

INSTANTIATE_TEST_SUITE_P(Formats, VifUnpackTest, testing::Range(size_t(0), Cases().size()));

TEST(VifRegisterTest, CodesSetTheRegistersTheRendererReads) {
  eeKernelReset();
  vif1Reset();
  const uint32_t s[] = {0x07001234, 0x01000304, 0x04000155, 0x00000000};
  vif1Feed(s, 4, 0, 0);
  EXPECT_EQ(vifReadRegister(VIF1_MARK), 0x1234u);
  EXPECT_NE(vifReadRegister(VIF1_STAT) & VIF_STAT_MRK, 0u);
  EXPECT_EQ(vifReadRegister(VIF1_CYCLE), 0x0304u);
  EXPECT_EQ(vifReadRegister(VIF1_ITOPS), 0x155u);
  vifWriteRegister(VIF1_ERR, VIF_ERR_ME0);
  EXPECT_EQ(vifReadRegister(VIF1_ERR), VIF_ERR_ME0);
  vifWriteRegister(VIF0_ERR, VIF_ERR_ME0);
  EXPECT_EQ(vifReadRegister(VIF0_ERR), VIF_ERR_ME0);
  // Waiting for data shows in STAT and NUM.
  const uint32_t partial[] = {STCYCL_1_1, Unpack(0x6C, 2, 0), 1};
  vif1Feed(partial, 3, 0, 0);
  EXPECT_EQ(vifReadRegister(VIF1_STAT) & VIF_STAT_VPS_MASK, 1u);
  EXPECT_EQ(vifReadRegister(VIF1_NUM), 7u);
}

TEST(VifRegisterTest, MaskedInterruptBitDoesNotStall) {
  eeKernelReset();
  vif1Reset();
  vifWriteRegister(VIF1_ERR, VIF_ERR_MII);
  const uint32_t s[] = {0x80000000, 0x07000001};
  EXPECT_EQ(vif1Feed(s, 2, 0, 0), 2u);
  EXPECT_FALSE(vif1Stalled());
  vifWriteRegister(VIF1_ERR, 0);
  EXPECT_EQ(vif1Feed(s, 2, 0, 0), 1u);  // stops after the code with the bit
  EXPECT_TRUE(vif1Stalled());
  vifWriteRegister(VIF1_FBRST, VIF_FBRST_STC);
  EXPECT_FALSE(vif1Stalled());
}

}  // namespace
