// The module loader, IOP memory and SIF transfers over the host's IOP.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/OS_IOPMemoryServices_PS2.h"
#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/OS_SIFDMAController_PS2.h"
#include "foundation/OS_SNTunerSupport_PS2.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"

namespace {

std::vector<uint32_t> g_transferSizes;

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

class IopServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    sifIopReset();
    char dir[] = "/tmp/z8irxXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_root = dir;
    for (const char* d : {"/IOP", "/Z8_DEMO", "/Z8_DEMO/IOP", "/usr", "/usr/local", "/usr/local/sce",
                          "/usr/local/sce/iop", "/usr/local/sce/iop/modules"}) {
      mkdir((m_root + d).c_str(), 0755);
    }
    pfSetDataRoot(m_root.c_str());
    bqDirectory::ResetForTesting();
    g_zorUseFinalMedia = false;
    osIRXManager_PS2::Startup();
    g_transferSizes.clear();
    sifSetDmaObserver([](const SifDmaTransfer& t) { g_transferSizes.push_back(t.size); });
  }
  void TearDown() override {
    osIRXManager_PS2::Shutdown();
    sifIopReset();
    g_zorUseFinalMedia = true;
    std::system(("rm -rf '" + m_root + "'").c_str());
  }
  std::string m_root;
};

TEST_F(IopServicesTest, BareNamesFollowTheSearchPathsFrontFirst) {
  const std::list<zorString>& paths = *osIRXManager_PS2::GetSearchPaths();
  EXPECT_EQ((std::list<zorString>{"/iop/", "/", "host0:/usr/local/sce/iop/modules/"}), paths);

  WriteFile(m_root + "/usr/local/sce/iop/modules/a.irx", "Z8IRX from-host.irx\n");
  osIRXManager_PS2::LoadModule("a.irx", "");
  EXPECT_TRUE(sifIsModuleLoaded("from-host.irx"));
  WriteFile(m_root + "/b.irx", "Z8IRX from-root.irx\n");
  WriteFile(m_root + "/usr/local/sce/iop/modules/b.irx", "Z8IRX wrong.irx\n");
  osIRXManager_PS2::LoadModule("b.irx", "");
  EXPECT_TRUE(sifIsModuleLoaded("from-root.irx"));
  WriteFile(m_root + "/IOP/C.IRX", "Z8IRX from-iop.irx\n");
  WriteFile(m_root + "/c.irx", "Z8IRX wrong.irx\n");
  osIRXManager_PS2::LoadModule("c.irx", "");
  EXPECT_TRUE(sifIsModuleLoaded("from-iop.irx"));
  EXPECT_FALSE(sifIsModuleLoaded("wrong.irx"));

  // A directory given with the module is tried first, then taken off again.
  WriteFile(m_root + "/Z8_DEMO/IOP/C2.IRX", "Z8IRX from-dir.irx\n");
  WriteFile(m_root + "/IOP/C2.IRX", "Z8IRX wrong.irx\n");
  zorLoadIrxModule_PlayStation2("c2.irx", "\\Z8_DEMO\\IOP");
  EXPECT_TRUE(sifIsModuleLoaded("from-dir.irx"));
  EXPECT_EQ(3u, paths.size());

  // A name with a device or a leading separator is opened as it is.
  WriteFile(m_root + "/Z8_DEMO/IOP/X.IRX", "Z8IRX device.irx\n");
  osIRXManager_PS2::LoadModule("host0:/Z8_DEMO/IOP/X.IRX", "");
  EXPECT_TRUE(sifIsModuleLoaded("device.irx"));
}

TEST_F(IopServicesTest, PushedDirectoriesGetTheirSlash) {
  osIRXManager_PS2::PushSearchPath("\\Z8_DEMO\\IOP");
  EXPECT_EQ("\\Z8_DEMO\\IOP/", osIRXManager_PS2::GetSearchPaths()->front());
  osIRXManager_PS2::PushSearchPath("\\Z8_DEMO\\IOP\\");
  EXPECT_EQ("\\Z8_DEMO\\IOP\\", osIRXManager_PS2::GetSearchPaths()->front());
  osIRXManager_PS2::PushSearchPath("");
  EXPECT_EQ("", osIRXManager_PS2::GetSearchPaths()->front());
  for (int i = 0; i < 3; ++i) osIRXManager_PS2::PopSearchPath();
  EXPECT_EQ("/iop/", osIRXManager_PS2::GetSearchPaths()->front());
}

TEST_F(IopServicesTest, ModulesLoadOnceByNameCaseIgnoredUnlessTheyEnd) {
  WriteFile(m_root + "/IOP/LIBSD.IRX", "Z8IRX libsd.irx\n");
  osIRXManager_PS2::LoadModule("libsd.irx", "");
  osIRXManager_PS2::LoadModule("libsd.irx", "");
  osIRXManager_PS2::LoadModule("LIBSD.IRX", "");
  EXPECT_EQ(1u, g_transferSizes.size());
  EXPECT_TRUE(osIRXManager_PS2::IsModuleLoaded("LibSd.Irx"));

  WriteFile(m_root + "/IOP/ONCE.IRX", "Z8IRX once.irx start=1\n");
  osIRXManager_PS2::LoadModule("once.irx", "");
  osIRXManager_PS2::LoadModule("once.irx", "");
  EXPECT_EQ(3u, g_transferSizes.size());
  EXPECT_FALSE(osIRXManager_PS2::IsModuleLoaded("once.irx"));

  // The argument text reaches the module; the IOP buffer is given back.
  WriteFile(m_root + "/IOP/ULMARIS3.IRX", "Z8IRX Ulmaris3.irx\n");
  const uint32_t freeBefore = osIOPMemoryServices_PS2::GetTotalFree();
  osIRXManager_PS2::LoadModule("Ulmaris3.irx", "RETAIL=1;HEAPSIZE=500;");
  EXPECT_STREQ("RETAIL=1;HEAPSIZE=500;", sifModuleArguments("ulmaris3.irx"));
  EXPECT_EQ(freeBefore, osIOPMemoryServices_PS2::GetTotalFree());
}

TEST_F(IopServicesTest, ALargeModuleTravelsInPiecesOfHalfAMegabyte) {
  std::string image = "Z8IRX big.irx\n";
  image.resize(1300000, 'x');
  WriteFile(m_root + "/IOP/BIG.IRX", image);
  osIRXManager_PS2::LoadModule("big.irx", "");
  EXPECT_EQ((std::vector<uint32_t>{524288, 524288, 251424}), g_transferSizes);
  EXPECT_TRUE(sifIsModuleLoaded("big.irx"));

  // A size that is not a multiple of 16 is rounded up.
  WriteFile(m_root + "/IOP/ODD.IRX", "Z8IRX odd.irx\n!");
  g_transferSizes.clear();
  osIRXManager_PS2::LoadModule("odd.irx", "");
  EXPECT_EQ((std::vector<uint32_t>{16}), g_transferSizes);
}

TEST_F(IopServicesTest, ModuleFailuresAreFatal) {
  EXPECT_EXIT({ dup2(2, 1); osIRXManager_PS2::LoadModule("missing.irx", ""); }, testing::ExitedWithCode(1),
              "osIRXManager_PS2: Unable to open \"missing.irx\" - see the FAQ \\(");
  WriteFile(m_root + "/IOP/BAD.IRX", "\x7f" "ELF\n");
  EXPECT_EXIT({ dup2(2, 1); osIRXManager_PS2::LoadModule("bad.irx", ""); }, testing::ExitedWithCode(1),
              "osIRXManager_PS2: Error loading module \"bad.irx\", code = -201 \\(\"Illegal object "
              "format \\(not IRX\\)\"\\)");
}

TEST(IrxErrorMessages, TableAndUnknownCodes) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {-400, "No memory"},
      {-204, "IOP module file read error"},
      {-203, "IOP module file not found"},
      {-201, "Illegal object format (not IRX)"},
      {-200, "IOP module link error - prerequisite IRX not loaded"},
      {-65536, "Binding IOP module failed"},
      {-65537, "RPC to IOP failed"},
      {-65540, "IOP version does not match"},
      {-1, "Unknown error (-1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, osIRXManager_PS2::GetErrorMessage(c.code)) << c.code;
}

class IopMemoryTest : public testing::Test {
 protected:
  void SetUp() override { sifIopReset(); }
  void TearDown() override { sifIopReset(); }
};

TEST_F(IopMemoryTest, AlignedBlocksAndTheirRelease) {
  const uint32_t before = osIOPMemoryServices_PS2::GetTotalFree();
  {
    osIOPMemoryServices_PS2::MemoryAlignedBlock block;
    const osIOPAddress a = block.Allocate(1000, 4096);
    EXPECT_EQ(0u, a % 4096);
    EXPECT_GE(a, block.GetRaw());
    EXPECT_LT(a, block.GetRaw() + 4096);
    EXPECT_LT(osIOPMemoryServices_PS2::GetTotalFree(), before);
  }
  EXPECT_EQ(before, osIOPMemoryServices_PS2::GetTotalFree());
  osIOPMemoryServices_PS2::RegisterAudioSubsystemMemoryTraceCallback([] {});
  EXPECT_NE(nullptr, osIOPMemoryServices_PS2::GetAudioSubsystemMemoryTraceCallback());
  osIOPMemoryServices_PS2::RegisterAudioSubsystemMemoryTraceCallback(nullptr);
  EXPECT_EQ(nullptr, osIOPMemoryServices_PS2::GetAudioSubsystemMemoryTraceCallback());
}

TEST_F(IopMemoryTest, FailuresAreFatalWithTheFigures) {
  const int all = int(c_sifIopMemorySize - c_sifIopKernelSize);
  EXPECT_EXIT({ dup2(2, 1); osIOPMemoryServices_PS2::AllocateUnaligned(9000000); }, testing::ExitedWithCode(1),
              ("osIOPMemoryServices: attempting to alloc 9000000 bytes, largest block is only " +
               std::to_string(all) + ", total available is " + std::to_string(all))
                  .c_str());
  EXPECT_EXIT({ dup2(2, 1); osIOPMemoryServices_PS2::DeallocateUnaligned(0); }, testing::ExitedWithCode(1),
              "osIOPMemoryServices: Attempting to free NULL");
  EXPECT_EXIT({ dup2(2, 1); osIOPMemoryServices_PS2::DeallocateUnaligned(0x30000); }, testing::ExitedWithCode(1),
              "osIOPMemoryServices: sceSifFreeIopHeap\\(\\) failed");
  sifIopSetQueryFailure(true);
  EXPECT_EXIT({ dup2(2, 1); osIOPMemoryServices_PS2::GetLargestFree(); }, testing::ExitedWithCode(1),
              "osIOPMemoryServices: GetLargestFree\\(\\) failed");
  EXPECT_EXIT({ dup2(2, 1); osIOPMemoryServices_PS2::GetTotalFree(); }, testing::ExitedWithCode(1),
              "osIOPMemoryServices: GetTotalFree\\(\\) failed");
}

TEST_F(IopMemoryTest, TransfersUpToTheLimitAndTheirWaits) {
  static uint8_t source[osSIFDMAController_PS2::c_maxTransferSize];
  for (uint32_t i = 0; i < sizeof source; ++i) source[i] = uint8_t(i * 13);
  osIOPMemoryServices_PS2::MemoryAlignedBlock block;
  const osIOPAddress dest = block.Allocate(sizeof source, 64);
  osSIFDMAController_PS2::EEToIOPTransfer transfer;
  EXPECT_EQ(0u, transfer.GetTransferId());
  transfer.SetTransfer(source, dest, int(sizeof source));
  transfer.SynchronousTransfer();
  EXPECT_EQ(0, std::memcmp(source, sifIopPointer(dest, sizeof source), sizeof source));

  sifSetCompletionPolls(3);
  transfer.AsynchronousTransfer();
  EXPECT_FALSE(transfer.IsAsynchronousTransferComplete());
  transfer.WaitUntilAsynchronousTransferComplete();
  EXPECT_TRUE(transfer.IsAsynchronousTransferComplete());
  // Starting again waits for the previous transfer first.
  transfer.AsynchronousTransfer();
  const uint32_t first = transfer.GetTransferId();
  transfer.AsynchronousTransfer();
  EXPECT_NE(first, transfer.GetTransferId());
  EXPECT_LT(sceSifDmaStat(first), 0);

  EXPECT_EXIT(
      {
        dup2(2, 1);
        osSIFDMAController_PS2::EEToIOPTransfer t;
        t.SetTransfer(source, dest, int(osSIFDMAController_PS2::c_maxTransferSize + 1));
      },
      testing::ExitedWithCode(1), "EE to IOP DMA transfer too large \\(000ffff1 bytes, maximum 000ffff0\\)");
}

TEST(SNTuner, NeverAttachedOnTheHost) {
  EXPECT_FALSE(osSNTunerSupport_PS2::IsRunningUnderSNTuner());
  osSNTunerSupport_PS2::EndOfFrameMarker();
}

}  // namespace
