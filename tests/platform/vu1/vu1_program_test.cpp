/*
 * Runs C++ routines in place of VU1 microprograms and checks when they start, at which entry and
 * what they send to the GIF. An image written under a name goes into micro memory, through a DMA
 * chain or directly, and a start at its address runs the routine registered under that name. The
 * test programs record their starts in globals and RecordGif collects what reaches path 1, so a
 * test starts programs and then compares the records. The death tests check that bad images, name
 * clashes and endless packets end the process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/dma/dma.h"
#include "platform/ee/ee_gif.h"
#include "platform/ee/ee_kernel.h"
#include "platform/mem/pf_arena.h"
#include "platform/vif/vif.h"
#include "platform/vu1/vu1.h"
#include "platform/dma/dma_test_util.h"

namespace {

using dmatest::Addr;
using dmatest::Tag;
using dmatest::Take;

std::vector<uint64_t> g_path1;
void RecordGif(int path, const uint64_t* data, uint32_t qwc) {
  if (path == 1) g_path1.insert(g_path1.end(), data, data + qwc * 2);
}

std::vector<uint32_t> g_entries;
std::vector<uint32_t> g_itops;
std::vector<uint32_t> g_tops;

// Entry 0 (MSCAL) puts a one-register GIF packet at quadword 500 and stops at
// 6; entry 6 (MSCNT) sends it.
uint32_t KickProgram(uint32_t entry) {
  g_entries.push_back(entry);
  g_itops.push_back(vu1Itop());
  g_tops.push_back(vu1Top());
  if (entry == 0) {
    vu1SetWord(500, 0, 0x00008001);  // NLOOP 1, EOP
    vu1SetWord(500, 1, 0x10000000);  // PACKED, NREG 1
    vu1SetWord(500, 2, 0x0E);        // A+D
    vu1SetWord(500, 3, 0);
    vu1SetWord(501, 0, 0x12345678);
    vu1SetWord(501, 1, 0);
    vu1SetWord(501, 2, 0x3F);  // TEXFLUSH
    vu1SetWord(501, 3, 0);
  } else {
    vu1Xgkick(500);
  }
  // The stop address counts from the program's start, and the next MSCNT enters there: loaded at
  // 200, the program stops at 206 and comes back with entry 6.
  return 6;
}
vu1ProgramRegistration s_kick("test.Kick", KickProgram);

// A chain program: calls the program whose start is in quadword 5's x.
uint32_t CallerProgram(uint32_t) {
  // 1000 and 1001 are marks before and after the call, not entries, so the list shows that the
  // called program ended before this one went on.
  g_entries.push_back(1000);
  vu1Call(vu1GetWord(5, 0));
  g_entries.push_back(1001);
  return 0;
}
vu1ProgramRegistration s_caller("test.Caller", CallerProgram);

class Vu1Test : public testing::Test {
 protected:
  void SetUp() override {
    eeKernelReset();
    dmaReset();
    vif1Reset();
    vu1Reset();
    g_path1.clear();
    g_entries.clear();
    g_itops.clear();
    g_tops.clear();
    eeSetGifSink(RecordGif);
  }
  void TearDown() override { eeSetGifSink(nullptr); }
  void Kick(const void* list) {
    // CHCR goes last, because its start bit sets the chain going with the QWC and TADR already
    // written. 0x145 also sets chain mode, direction from memory and the transfer of the tags,
    // whose upper words carry the VIF codes.
    dmaWriteRegister(D1_QWC, 0);
    dmaWriteRegister(D1_TADR, Addr(list));
    dmaWriteRegister(D1_CHCR, 0x145);
  }
};

// The micro manager's upload: chunks of at most 127 quadwords by ref tags.
uint32_t* UploadChunks(uint32_t* list, const uint32_t* image, uint32_t qwords, uint32_t destQw) {
  for (uint32_t done = 0; done < qwords;) {
    // MPG counts 64-bit instructions, two to a quadword, in eight bits: 127 quadwords give 254,
    // while 128 would give 256 and spill into the command byte. For 250 quadwords at 100 the tags
    // carry 254 to address 200 and 246 to 454.
    const uint32_t n = qwords - done < 127 ? qwords - done : 127;
    Tag(list, DMA_TAG_REF, n, Addr(image + done * 4), 0x10000000,
        0x4A000000 | (n * 2) << 16 | (destQw + done) * 2);
    list += 4;
    done += n;
  }
  return list;
}

TEST_F(Vu1Test, MpgInChunksThenMscalAndMscntRunTheRegisteredRoutine) {
  uint32_t* image = Take(250);
  vu1WriteProgramImage(image, 250, "test.Kick");
  uint32_t* list = Take(8);
  uint32_t* q = UploadChunks(list, image, 250, 100);
  EXPECT_EQ(q - list, 8);  // two chunks: 127 and 123
  Tag(q, DMA_TAG_CNT, 0, 0, 0x04000010, 0x14000000 | 200);  // ITOP 16, MSCAL at 100 quadwords
  Tag(q + 4, DMA_TAG_END, 0, 0, 0x04000020, 0x17000000);    // ITOP 32, MSCNT
  Kick(list);
  EXPECT_EQ(g_entries, (std::vector<uint32_t>{0, 6}));
  EXPECT_EQ(g_itops, (std::vector<uint32_t>{16, 32}));
  ASSERT_EQ(g_path1.size(), 4u);
  EXPECT_EQ(g_path1[0], 0x1000000000008001ull);
  EXPECT_EQ(g_path1[2], 0x12345678ull);
  EXPECT_EQ(g_path1[3], 0x3Full);
  EXPECT_EQ(vu1StopAddress(), 206u);
}

TEST_F(Vu1Test, DoubleBufferedTopAlternatesBetweenBaseAndBasePlusOffset) {
  uint32_t* image = Take(4);
  vu1WriteProgramImage(image, 4, "test.Kick");
  vu1LoadMicro(0, image, 8);
  // BASE 16 and OFFSET 32, then three starts. Each start takes the current buffer and turns to the
  // other: 16, 48, 16.
  const uint32_t s[] = {0x03000010, 0x02000020, 0x14000000, 0x17000000, 0x17000000};
  vif1Feed(s, 5, 0, 0);
  EXPECT_EQ(g_tops, (std::vector<uint32_t>{16, 48, 16}));
}

// Programs off: the list still unpacks its data and the double buffer still
// turns, but MSCAL and MSCNT run nothing, kick nothing and leave the stop
// address; on again, MSCNT goes on from where the last program stopped.
TEST_F(Vu1Test, ProgramsOffTheListUnpacksButStartsNothing) {
  uint32_t* image = Take(4);
  vu1WriteProgramImage(image, 4, "test.Kick");
  vu1LoadMicro(0, image, 8);
  struct On {
    ~On() { vu1SetPrograms(true); }
  } on;
  vu1SetPrograms(false);
  const uint32_t off[] = {0x03000010, 0x02000020, 0x01000404, 0x6C01000A, 11, 22, 33, 44, 0x14000000, 0x17000000};
  vif1Feed(off, 10, 0, 0);
  EXPECT_TRUE(g_entries.empty());
  EXPECT_TRUE(g_path1.empty());
  for (uint32_t f = 0; f < 4; ++f) EXPECT_EQ(vu1GetWord(10, f), 11 * (f + 1)) << "field " << f;
  EXPECT_EQ(vu1Top(), 48u);  // the second start's buffer
  EXPECT_EQ(vu1StopAddress(), 0u);
  vu1SetPrograms(true);
  const uint32_t run[] = {0x14000000, 0x17000000};
  vif1Feed(run, 2, 0, 0);
  EXPECT_EQ(g_entries, (std::vector<uint32_t>{0, 6}));
  // The two starts that ran nothing turned the buffer twice, so the first real one has 16 again.
  EXPECT_EQ(g_tops, (std::vector<uint32_t>{16, 48}));
  EXPECT_EQ(g_path1.size(), 4u);
}

TEST_F(Vu1Test, ARoutineCallsAnotherProgramBySubroutine) {
  uint32_t* a = Take(3);
  uint32_t* b = Take(4);
  vu1WriteProgramImage(a, 3, "test.Caller");
  vu1WriteProgramImage(b, 4, "test.Kick");
  vu1LoadMicro(0, a, 6);
  vu1LoadMicro(40, b, 8);
  vu1SetWord(5, 0, 40);
  vu1Start(0, 0, 0);
  EXPECT_EQ(g_entries, (std::vector<uint32_t>{1000, 0, 1001}));
}

TEST_F(Vu1Test, AnImageLoadedOverAnotherRunsTheNewProgram) {
  uint32_t* kick = Take(4);
  uint32_t* caller = Take(4);
  vu1WriteProgramImage(kick, 4, "test.Kick");
  vu1WriteProgramImage(caller, 4, "test.Caller");
  vu1SetWord(5, 0, 40);
  vu1LoadMicro(40, kick, 8);
  vu1LoadMicro(0, kick, 8);
  vu1Start(0, 0, 0);
  // Address 0 has already been started as test.Kick. A lookup kept from that start would run it
  // again and record 0 instead of the caller's marks.
  vu1LoadMicro(0, caller, 8);
  vu1Start(0, 0, 0);
  EXPECT_EQ(g_entries, (std::vector<uint32_t>{0, 1000, 0, 1001}));
}

TEST_F(Vu1Test, XgkickPacketRunsOnPastTheEndOfDataMemory) {
  const uint32_t packet[3][4] = {{0x00008002, 0x10000000, 0x0E, 0}, {0x11, 0x22, 0x3F, 0}, {0x33, 0x44, 0x3F, 0}};
  // The tag has NLOOP 2 with one register, so the packet is three quadwords, and the third lies at
  // 0 after 1023.
  const uint32_t at[3] = {1022, 1023, 0};
  for (int i = 0; i < 3; ++i)
    for (int f = 0; f < 4; ++f) vu1SetWord(at[i], f, packet[i][f]);
  vu1Xgkick(1022);
  ASSERT_EQ(g_path1.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_path1[i * 2], uint64_t(packet[i][1]) << 32 | packet[i][0]) << "quadword " << i;
    EXPECT_EQ(g_path1[i * 2 + 1], uint64_t(packet[i][3]) << 32 | packet[i][2]) << "quadword " << i;
  }
}

// The start before the damage matters: an image that passed once must be checked again after a
// load into its range. The zero instructions cover 4 and 5, hence the address in the message. dup2
// sends standard output to standard error, which EXPECT_EXIT matches.
TEST(Vu1DeathTest, AnImageDamagedAfterItRanIsRefused) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        uint32_t image[4 * 4];
        vu1WriteProgramImage(image, 4, "test.Kick");
        vu1LoadMicro(0, image, 8);
        vu1Start(0, 0, 0);
        const uint32_t zero[4] = {};
        vu1LoadMicro(4, zero, 2);
        vu1Start(0, 0, 0);
      },
      testing::ExitedWithCode(1), "program image at micro address 0 is incomplete at 4");
}

// The image is 500 instructions long and only 0 to 253 are loaded, so the message names 254.
TEST(Vu1DeathTest, ProgramOnlyPartlyLoadedIsRefused) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        uint32_t* image = Take(250);
        vu1WriteProgramImage(image, 250, "test.Kick");
        vu1LoadMicro(0, image, 254);  // the first chunk only
        vu1Start(0, 0, 0);
      },
      testing::ExitedWithCode(1), "program image at micro address 0 is incomplete at 254");
}

TEST(Vu1DeathTest, MscalWhereNoProgramLiesIsRefused) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        const uint32_t zero[8] = {};
        vu1LoadMicro(300, zero, 4);
        vu1Start(300, 0, 0);
      },
      testing::ExitedWithCode(1), "VU1: no program image at micro address 300");
}

TEST(Vu1DeathTest, UnregisteredImageAndNameClashAreFatal) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        uint32_t* image = Take(2);
        vu1WriteProgramImage(image, 2, "test.NobodyRegisteredThis");
        vu1LoadMicro(0, image, 4);
        vu1Start(0, 0, 0);
      },
      testing::ExitedWithCode(1), "names no registered program");
  // The static registration already holds the name with another routine. EXPECT_EXIT runs this in
  // a child process, so the registry of the other tests is unchanged.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        vu1RegisterProgram("test.Kick", CallerProgram);
      },
      testing::ExitedWithCode(1), "clashes with the registered \"test.Kick\"");
}

// With all data memory zero no tag has EOP set, and as addresses wrap there is no end of memory to
// stop the search either.
TEST(Vu1DeathTest, XgkickWithoutEndOfPacketIsFatal) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        for (uint32_t q = 0; q < VU1_DATA_QWORDS; ++q)
          for (int f = 0; f < 4; ++f) vu1SetWord(q, f, 0);
        vu1Xgkick(10);
      },
      testing::ExitedWithCode(1), "XGKICK at 10 finds no end of packet");
}

}  // namespace
