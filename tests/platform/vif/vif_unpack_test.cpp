/*
 * Feeds VIF1 command streams in pieces and checks what they leave in VU1 data memory and the VIF
 * registers. A table of short streams with worked results runs through both the general decode and
 * the loops chosen per format. A second test has no expected values: it makes up streams from a
 * fixed seed and holds the format loops to what the general decode wrote. The tests share one VIF1
 * and one data memory, so each resets them before it feeds anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "platform/ee/ee_kernel.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"

namespace {

// Fills data memory before each table case, so a field the unpack must skip can be told from one
// written with zero.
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

// Num is not masked, so it must stay within 0xFF. Addr carries flags too: 0x8000 adds TOPS, 0x4000
// leaves narrow elements without sign extension. Unpack(0x6C, 2, 46) is 0x6C02002E.
uint32_t Unpack(uint32_t cmd, uint32_t num, uint32_t addr) { return cmd << 24 | num << 16 | addr; }

const uint32_t STCYCL_1_1 = 0x01000101;

// Num counts quadwords written, not read: filling with CL 1 and WL 2, num 4 needs data for two
// only. BASE 100 and OFFSET 50 leave TOPS at 100, so the relative address 5 lands on 105.
std::vector<UnpackCase> Cases() {
  const uint32_t one = F(1.0f);
  // Mask fields take two bits each from x upward: 0 data, 1 row, 2 column, 3 no write. 0x1E is
  // therefore column, protect, row, data, which gives 77, untouched, 30, 4. In the V4-5 case
  // 0x861F splits into 31, 16, 1 and a top bit; the first three shift left by 3 to 0xF8, 0x80,
  // 0x08 and the bit becomes 0x80. Its three halfwords fill two words, and the last zero word is a
  // NOP.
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

// The unpack loops are chosen per format; the general decode stays as the
// reference. Tests that pick one put the default back.
struct UnpackPaths {
  // The switch outlives the object, so keep it as a named local until the last word is fed; a
  // temporary would put the default back at once.
  explicit UnpackPaths(bool fast) { vif1SetUnpackFastPaths(fast); }
  ~UnpackPaths() { vif1SetUnpackFastPaths(true); }
};

class VifUnpackTest : public testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(VifUnpackTest, WritesTheExpectedQuadwords) {
  const UnpackCase c = Cases()[std::get<0>(GetParam())];
  SCOPED_TRACE(c.name);
  const UnpackPaths paths(std::get<1>(GetParam()));
  eeKernelReset();
  vif1Reset();
  for (uint32_t q = 0; q < VU1_DATA_QWORDS; ++q)
    for (int f = 0; f < 4; ++f) vu1SetWord(q, f, kUntouched);
  // Fed in two pieces, as when data runs on into the next DMA tag.
  const uint32_t half = uint32_t(c.stream.size() / 2);
  // The cut can fall inside the data: the six words of the V4-32 case split at 3, after its first
  // data word. The last two arguments follow the place in the stream, here word 3 of a quadword
  // and byte 12.
  uint32_t taken = vif1Feed(c.stream.data(), half, 0, 0);
  taken += vif1Feed(c.stream.data() + half, uint32_t(c.stream.size()) - half, half & 3, half * 4);
  EXPECT_EQ(taken, c.stream.size());
  EXPECT_FALSE(vif1Stalled());
  // An unpack still short of data leaves a nonzero state here, so a case with too few words fails
  // even if its quadwords match.
  EXPECT_EQ(vifReadRegister(VIF1_STAT) & VIF_STAT_VPS_MASK, 0u);
  for (const Expect& e : c.expect)
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(vu1GetWord(e.qw, f), e.w[f]) << "quadword " << e.qw << " field " << f;
}

INSTANTIATE_TEST_SUITE_P(Formats, VifUnpackTest,
                         testing::Combine(testing::Range(size_t(0), Cases().size()), testing::Bool()));

// What an unpack leaves: all of data memory and the row registers (which
// difference mode writes).
struct UnpackResult {
  std::vector<uint32_t> memory;
  uint32_t row[4];
};

// whole: the data in one piece after the code (read where it lies), else a
// word at a time (collected first).
UnpackResult RunStream(const std::vector<uint32_t>& setup, uint32_t unpack, uint32_t seed, bool fast,
                       bool whole = false) {
  const UnpackPaths paths(fast);
  eeKernelReset();
  vif1Reset();
  // The multiplier is odd, so no two words get the same filler and a misplaced write shows in the
  // comparison.
  for (uint32_t q = 0; q < VU1_DATA_QWORDS; ++q)
    for (int f = 0; f < 4; ++f) vu1SetWord(q, f, (q * 4 + uint32_t(f)) * 0x9E3779B9u);
  EXPECT_EQ(vif1Feed(setup.data(), uint32_t(setup.size()), 0, 0), setup.size());
  vif1Feed(&unpack, 1, 0, 0);
  // Random data words until the unpack has all it asked for.
  uint32_t x = seed | 1;
  std::vector<uint32_t> data;
  // The largest unpack is 256 quadwords of four words, 1024 in all, so 2000 turns are enough and
  // only a decode that never finishes runs into the guard.
  for (int guard = 0; (vifReadRegister(VIF1_STAT) & VIF_STAT_VPS_MASK) != 0 && guard < 2000; ++guard) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (!whole) {
      vif1Feed(&x, 1, 0, 0);
    } else {
      data.push_back(x);
      // NUM stands still while nothing is fed, so it meets the collected size once, when the data
      // is complete; for two V4-32 quadwords that is at the eighth word. The 1 and 4 place the
      // data one word after the code.
      if (data.size() == vifReadRegister(VIF1_NUM))
        EXPECT_EQ(vif1Feed(data.data(), uint32_t(data.size()), 1, 4), data.size());
    }
  }
  EXPECT_EQ(vifReadRegister(VIF1_STAT) & VIF_STAT_VPS_MASK, 0u);
  UnpackResult r;
  r.memory.assign(reinterpret_cast<const uint32_t*>(vu1DataMemory()),
                  reinterpret_cast<const uint32_t*>(vu1DataMemory()) + VU1_DATA_QWORDS * 4);
  for (int k = 0; k < 4; ++k) r.row[k] = vifReadRegister(VIF1_R0 + 0x10 * uint32_t(k));
  return r;
}

// Every element format, signed and unsigned, masked and not, under each mode
// and write cycle (sequential, skipping, filling), VU-relative and wrapping
// at the end of memory: the per-format loops write what the general decode
// writes.
TEST(VifUnpackPathsTest, FormatLoopsMatchTheGeneralDecode) {
  struct Cycle {
    uint32_t cl, wl;
  };
  // In order: two sequential cycles, one that skips, two that fill, and the zero lengths that hold
  // before any STCYCL.
  const Cycle cycles[] = {{1, 1}, {4, 4}, {3, 1}, {1, 3}, {2, 5}, {0, 0}};
  uint32_t x = 12345;
  auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (uint32_t vn = 0; vn < 4; ++vn)
    for (uint32_t vl = 0; vl < 4; ++vl) {
      if (vl == 3 && vn != 3) continue;  // not a format
      // Thirteen formats, four modes, two mask and two sign choices and six cycles make 1248
      // streams, each run three times.
      for (uint32_t mode = 0; mode < 4; ++mode)
        for (const bool masked : {false, true})
          for (const bool usn : {false, true})
            for (const Cycle& cy : cycles) {
              // Rows and columns of random words, a random mask with all four
              // choices, the mode, the cycle, and TOPS for a relative address.
              std::vector<uint32_t> setup = {0x30000000, next(), next(), next(), next(),
                                             0x31000000, next(), next(), next(), next(),
                                             0x20000000, next(),
                                             0x05000000 | mode,
                                             0x01000000 | cy.wl << 8 | cy.cl,
                                             0x03000000 | (next() & 0x3FF),
                                             0x02000000 | (next() & 0x3FF)};
              const uint32_t num = next() & 0xFF;  // 0 is 256
              const bool relative = next() & 1;
              // One choice starts within the last 31 quadwords or at 1024, which the mask below
              // turns into 0, so long unpacks run over the end of memory.
              const uint32_t addr = (next() & 1) ? 1024 - (next() & 31) : next() & 0x3FF;
              const uint32_t cmd = 0x60 | (masked ? 0x10 : 0) | vn << 2 | vl;
              const uint32_t unpack = cmd << 24 | num << 16 | (relative ? 0x8000 : 0) |
                                      (usn ? 0x4000 : 0) | (addr & 0x3FF);
              const uint32_t seed = next();
              const UnpackResult general = RunStream(setup, unpack, seed, false);
              SCOPED_TRACE(testing::Message() << "vn " << vn << " vl " << vl << " mode " << mode << " masked "
                                              << masked << " usn " << usn << " cl " << cy.cl << " wl " << cy.wl
                                              << " num " << num << " addr " << addr);
              for (const bool whole : {false, true}) {
                SCOPED_TRACE(whole ? "data in one piece" : "data a word at a time");
                const UnpackResult fast = RunStream(setup, unpack, seed, true, whole);
                // Ends at the size when nothing differs. A stop at 405 reads as quadword 101,
                // field 1.
                size_t firstDiff = 0;
                while (firstDiff < general.memory.size() && general.memory[firstDiff] == fast.memory[firstDiff])
                  ++firstDiff;
                EXPECT_EQ(firstDiff, general.memory.size()) << "first different word: quadword " << firstDiff / 4
                                                             << " field " << firstDiff % 4;
                for (int k = 0; k < 4; ++k) EXPECT_EQ(fast.row[k], general.row[k]) << "row " << k;
                if (HasFailure()) return;
              }
            }
    }
}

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
  // One of the eight words of two V4-32 quadwords has arrived, so NUM reads 7.
  vif1Feed(partial, 3, 0, 0);
  EXPECT_EQ(vifReadRegister(VIF1_STAT) & VIF_STAT_VPS_MASK, 1u);
  EXPECT_EQ(vifReadRegister(VIF1_NUM), 7u);
}

TEST(VifRegisterTest, MaskedInterruptBitDoesNotStall) {
  eeKernelReset();
  vif1Reset();
  vifWriteRegister(VIF1_ERR, VIF_ERR_MII);
  // The first code is a NOP with the interrupt bit, the second a MARK. With the interrupt masked
  // both are taken; unmasked, the stall comes before the MARK.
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
