// Run-time and platform start-up, watched through the platform-call table.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/cpu/pf_scratchpad.h"

namespace {

std::vector<std::string> g_calls;
int g_diskReady = 6;
int g_diskType = 0;
bool g_underTuner = false;
uint32_t g_probeLimit = 0;
int g_probeCalls = 0;
uint8_t g_probeBlock[1];

void Record(const std::string& call) { g_calls.push_back(call); }

zorPS2PlatformCalls Recorder() {
  zorPS2PlatformCalls c = zorPS2DefaultPlatformCalls();
  c.sifInitRpc = [](unsigned mode) { Record("sceSifInitRpc(" + std::to_string(mode) + ")"); return 0; };
  c.cdInit = [](int mode) { Record("sceCdInit(" + std::to_string(mode) + ")"); return 1; };
  c.cdMmode = [](int media) { Record("sceCdMmode(" + std::to_string(media) + ")"); return 1; };
  c.sifRebootIop = [](const char* image) { Record(std::string("sceSifRebootIop(") + image + ")"); return 1; };
  c.sifSyncIop = [] { Record("sceSifSyncIop"); return 1; };
  c.sifInitIopHeap = [] { Record("sceSifInitIopHeap"); return 0; };
  c.sifAllocIopHeap = [](uint32_t bytes) {
    Record("sceSifAllocIopHeap(" + std::to_string(bytes) + ")");
    return uint32_t(0x40000);
  };
  c.sifFreeIopHeap = [](uint32_t address) { Record("sceSifFreeIopHeap(" + std::to_string(address) + ")"); return 0; };
  c.cdDiskReady = [](int mode) { Record("sceCdDiskReady(" + std::to_string(mode) + ")"); return g_diskReady; };
  c.cdGetDiskType = [] { Record("sceCdGetDiskType"); return g_diskType; };
  c.fsReset = [] { Record("sceFsReset"); return 0; };
  c.vpu0Reset = [] { Record("sceVpu0Reset"); };
  c.irxManagerStartup = [] { Record("osIRXManager_PS2_Startup"); };
  c.irxManagerShutdown = [] { Record("osIRXManager_PS2_Shutdown"); };
  c.loadIrxModule = [](const char* name, const char* dir) {
    Record(std::string("load(") + name + (dir ? std::string(", ") + dir : std::string()) + ")");
  };
  c.isRunningUnderSNTuner = [] { return g_underTuner; };
  c.resetProcessorCounters = [] { Record("ResetCounters"); };
  c.setProcessorCounterMode = [](int counter, int mode) {
    Record("SetCounterMode(" + std::to_string(counter) + ", " + std::to_string(mode) + ")");
  };
  c.probeAllocate = [](size_t bytes) -> void* {
    ++g_probeCalls;
    return bytes <= g_probeLimit ? g_probeBlock : nullptr;
  };
  c.probeFree = [](void*) {};
  c.memoryManagerStartup = [] { Record("zorMemoryManager_Startup"); };
  c.memoryManagerShutdown = [] { Record("zorMemoryManager_Shutdown"); };
  c.runStaticInitialisers = [] { Record("static initialisers"); };
  c.runStaticDestructors = [] { Record("static destructors"); };
  return c;
}

class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    zorPS2ResetPlatformSupport();
    zorPS2GetPlatformCalls() = Recorder();
    g_calls.clear();
    g_diskReady = 6;
    g_diskType = 0;
    g_underTuner = false;
    g_probeLimit = 40u * 1024 * 1024 + 5 * 1024 + 100;
    g_probeCalls = 0;
    m_savedTotal = zorPS2TotalMemory;
  }
  void TearDown() override {
    zorPS2ResetPlatformSupport();
    zorPS2TotalMemory = m_savedTotal;
  }
  uint32_t m_savedTotal = 0;
};

TEST_F(StartupTest, SystemStartUpOrderOnAHostWithoutDisc) {
  g_zorForceToolIopTo2MB = true;
  zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
  ASSERT_TRUE(zorStartupRunTimeEnvironment());
  ASSERT_TRUE(zorStartupPlatformEnvironment());
  zorShutdownPlatformEnvironment();
  zorShutdownRunTimeEnvironment();
  const std::vector<std::string> expected = {
      "zorMemoryManager_Startup",
      "static initialisers",
      "sceVpu0Reset",
      "sceSifInitRpc(0)",
      "sceCdInit(0)",
      "sceCdMmode(2)",
      "sceSifInitRpc(0)",
      "sceSifRebootIop(cdrom0:\\Z8_DEMO\\IOP\\IOPRP254.IMG;1)",
      "sceSifSyncIop",
      "sceSifInitRpc(0)",
      "sceSifInitIopHeap",
      "sceSifAllocIopHeap(6291456)",
      "sceCdInit(0)",
      "sceCdDiskReady(1)",
      "sceSifInitRpc(0)",
      "osIRXManager_PS2_Startup",
      "load(sio2man.irx)",
      "sceSifFreeIopHeap(262144)",
      "osIRXManager_PS2_Shutdown",
      "static destructors",
      "zorMemoryManager_Shutdown",
  };
  EXPECT_EQ(expected, g_calls);
  // The image was read with the flag's first value; no disc turned it off.
  EXPECT_FALSE(g_zorUseFinalMedia);
  EXPECT_EQ(0u, zorGetReservedIopBlock());
  EXPECT_EQ(nullptr, zorGetFinalMediaIOPPath());
}

TEST_F(StartupTest, DiscTestChoosesMediaAndPath) {
  struct Case {
    int ready, type;
    bool finalMedia;
    std::vector<std::string> discCalls;  // after sceCdDiskReady
  } cases[] = {
      {2, 0x14, true, {"sceCdGetDiskType", "sceCdMmode(2)", "sceFsReset"}},
      {2, 0x12, true, {"sceCdGetDiskType", "sceCdMmode(1)", "sceFsReset"}},
      {2, 0, false, {"sceCdGetDiskType"}},
      {6, 0x14, false, {}},
  };
  for (const Case& c : cases) {
    zorPS2ResetPlatformSupport();
    zorPS2GetPlatformCalls() = Recorder();
    g_calls.clear();
    g_diskReady = c.ready;
    g_diskType = c.type;
    g_zorUseFinalMedia = false;  // the image comes from the host then
    zorStartupPlatformEnvironment();
    EXPECT_EQ(c.finalMedia, g_zorUseFinalMedia) << c.type;
    EXPECT_EQ("sceSifRebootIop(host0:./IOP/IOPRP254.IMG)", g_calls[4]);
    size_t at = 0;
    while (g_calls[at] != "sceCdDiskReady(1)") ++at;
    const std::vector<std::string> disc(g_calls.begin() + at + 1, g_calls.begin() + at + 1 + c.discCalls.size());
    EXPECT_EQ(c.discCalls, disc) << c.type;
    EXPECT_EQ("sceSifInitRpc(0)", g_calls[at + 1 + c.discCalls.size()]);
    zorShutdownPlatformEnvironment();
  }
}

TEST_F(StartupTest, DebugStationAndTunerSkipTheReservationAndTheDiscTest) {
  g_zorForceToolIopTo2MB = true;
  g_zorPS2DebugStation = true;
  g_diskReady = 2;
  g_diskType = 0x14;
  zorStartupPlatformEnvironment();
  zorShutdownPlatformEnvironment();
  for (const std::string& call : g_calls) {
    EXPECT_EQ(std::string::npos, call.find("IopHeap(")) << call;
    EXPECT_NE("sceCdDiskReady(1)", call);
  }
  EXPECT_FALSE(g_zorUseFinalMedia);
  // Without a path of its own the platform takes "\IOP\".
  EXPECT_EQ("sceSifRebootIop(cdrom0:\\IOP\\IOPRP254.IMG;1)", g_calls[4]);

  g_calls.clear();
  g_zorPS2DebugStation = false;
  g_underTuner = true;
  zorStartupPlatformEnvironment();
  for (const std::string& call : g_calls) EXPECT_EQ(std::string::npos, call.find("sceSifAllocIopHeap")) << call;
  zorShutdownPlatformEnvironment();
}

TEST_F(StartupTest, ProcessorCountersAreProgrammedLast) {
  g_zorProcessorCountersEnabled = true;
  zorStartupPlatformEnvironment();
  const std::vector<std::string> tail(g_calls.end() - 3, g_calls.end());
  EXPECT_EQ((std::vector<std::string>{"ResetCounters", "SetCounterMode(0, 2)", "SetCounterMode(1, 3)"}), tail);
  zorShutdownPlatformEnvironment();
  g_underTuner = true;
  EXPECT_EXIT({ dup2(2, 1); zorStartupPlatformEnvironment(); }, testing::ExitedWithCode(1),
              "Performance counters should not be used when running with SN Tuner");
}

TEST_F(StartupTest, CallsInTheWrongOrderAreFatal) {
  EXPECT_EXIT({ dup2(2, 1); zorShutdownPlatformEnvironment(); }, testing::ExitedWithCode(1),
              "zorShutdownPlatformEnvironment\\(\\) called, but platform NOT started");
  EXPECT_EXIT({ dup2(2, 1); zorShutdownRunTimeEnvironment(); }, testing::ExitedWithCode(1),
              "zorShutdownRunTimeEnvironment\\(\\) called, but RunTimeEnvironment NOT started");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        zorStartupPlatformEnvironment();
        zorStartupPlatformEnvironment();
      },
      testing::ExitedWithCode(1), "zorStartupPlatformEnvironment\\(\\) called, but platform already started");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        zorStartupPlatformEnvironment();
        zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
      },
      testing::ExitedWithCode(1), "Path has already been set: you're not calling me twice");
}

TEST_F(StartupTest, FinalMediaPathMustBeAnAbsoluteDirectory) {
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"", "Empty path not valid: did you mean \"\\\\\"\\?"},
      {"IOP\\", "Absolute path must begin with \"\\\\\""},
      {"\\IOP", "Path must end with \"\\\\\""},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT({ dup2(2, 1); zorSetFinalMediaIOPPath(c.path); }, testing::ExitedWithCode(1), c.message) << c.path;
  }
  zorSetFinalMediaIOPPath("\\");
  EXPECT_STREQ("\\", zorGetFinalMediaIOPPath());
  EXPECT_STREQ("\\", g_zorFinalMediaIOPPath);
}

TEST_F(StartupTest, MemoryProbeFindsTheSizeInKilobytesOnceOnly) {
  ASSERT_TRUE(zorStartupRunTimeEnvironment());
  EXPECT_EQ(40u * 1024 * 1024 + 5 * 1024, zorPS2TotalMemory);
  EXPECT_FALSE(g_zorMemoryManager_ignoreOutOfMemoryErrors);
  const int probes = g_probeCalls;
  g_calls.clear();
  EXPECT_TRUE(zorStartupRunTimeEnvironment());
  EXPECT_EQ(probes, g_probeCalls);
  EXPECT_TRUE(g_calls.empty());

  // Everything above 128 MB available: 129 MB is found at the first try.
  g_probeLimit = 0xFFFFFFFFu;
  EXPECT_EQ(129u * 1024 * 1024, zorProbeMemorySize());
  g_probeLimit = 0;
  EXPECT_EQ(0u, zorProbeMemorySize());
}

TEST(ProbeAllocation, IsCappedByTheHostArena) {
  EXPECT_EQ(nullptr, zorPS2ProbeAllocate(size_t(512) * 1024 * 1024));
  void* small = zorPS2ProbeAllocate(1024);
  EXPECT_NE(nullptr, small);
  free(small);
}

TEST(ScratchPad, SaveAndRestoreKeepTheStaticDataAndThePool) {
  uint8_t* pad = pfScratchpadBase();
  for (uint32_t i = 0; i < g_zorScratchPadStaticDataSize; ++i) pad[i] = uint8_t(i * 7);
  zorScratchPad::SaveToMainMemory();
  for (uint32_t i = 0; i < c_pfScratchpadBytes; ++i) pad[i] = 0xEE;
  zorScratchPad::RestoreFromMainMemory();
  for (uint32_t i = 0; i < g_zorScratchPadStaticDataSize; ++i) ASSERT_EQ(uint8_t(i * 7), pad[i]) << i;
}

}  // namespace

#include "foundation/BQ_Directory.h"
#include "foundation/OS_IRXManager_PS2.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"

namespace {

// The host's own services over the game's data: the image and the modules
// are the placeholders the data root carries.
TEST(PlatformOnTheHost, StartsFromTheDataRootAndLoadsEveryModule) {
  zorPS2ResetPlatformSupport();
  sifIopReset();
  pfSetDataRoot(Z8_SOURCE_DIR "/data");
  bqDirectory::ResetForTesting();
  g_zorForceToolIopTo2MB = true;
  zorSetFinalMediaIOPPath("\\Z8_DEMO\\IOP\\");
  bqDirectory::SetRoot("\\Z8_DEMO\\");
  ASSERT_TRUE(zorStartupPlatformEnvironment());
  EXPECT_EQ(1, sifIopRebootCount());
  EXPECT_NE(std::string::npos, std::string(sifIopLastImage()).find("Z8_DEMO/IOP/IOPRP254.IMG"));
  EXPECT_FALSE(g_zorUseFinalMedia);  // no disc in the host's drive
  EXPECT_TRUE(sifIsModuleLoaded("sio2man.irx"));
  EXPECT_EQ(int(0x200000 - c_sifIopKernelSize), sceSifQueryTotalFreeMemSize());
  for (const char* m : {"libsd.irx", "Ulmaris3.irx", "mcman.irx", "padman.irx", "usbd.irx", "lgdev.irx",
                        "mcserv.irx"}) {
    zorLoadIrxModule_PlayStation2(m, nullptr);
    EXPECT_TRUE(sifIsModuleLoaded(m)) << m;
  }
  zorShutdownPlatformEnvironment();
  EXPECT_EQ(int(c_sifIopMemorySize - c_sifIopKernelSize), sceSifQueryTotalFreeMemSize());
  EXPECT_FALSE(osIRXManager_PS2::IsStarted());
  zorPS2ResetPlatformSupport();
  bqDirectory::ResetForTesting();
  sifIopReset();
}

}  // namespace
