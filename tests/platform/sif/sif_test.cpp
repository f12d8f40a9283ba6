/*
 * Checks the host's version of the console's I/O processor (IOP): its memory, DMA into it, remote
 * calls, commands, module loading and reboot. Most tests allocate IOP memory, copy bytes in
 * through sifIopPointer and pass the resulting address on, as a program on the main processor
 * would. All of this state belongs to the process, so the fixture resets it around each test.
 * Completion is counted in status polls instead of time, which makes the waiting exact. Fatal
 * errors are provoked in a child process, whose exit code and message are then matched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/hostfs/pf_hostfs.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"
#include "platform/sif/sif_rpc.h"
#include "tests/platform/sif/iop_image_root.h"

namespace {

class SifTest : public testing::Test {
 protected:
  // Tests change the completion polls and the query failure without putting them back, so the next
  // test depends on this reset.
  void SetUp() override { sifIopReset(); }
  void TearDown() override { sifIopReset(); }
};

// Writes a placeholder image into fresh IOP memory; returns its address.
uint32_t PlaceImage(const std::string& text) {
  // The extra byte is for the closing zero, which travels with the text.
  const uint32_t address = sceSifAllocIopHeap(uint32_t(text.size() + 1));
  std::memcpy(sifIopPointer(address, uint32_t(text.size() + 1)), text.c_str(), text.size() + 1);
  return address;
}

TEST_F(SifTest, FreshIopHasAllButTheKernelFree) {
  // The queries return a signed number because a negative one reports failure, hence the casts.
  EXPECT_EQ(int(c_sifIopMemorySize - c_sifIopKernelSize), sceSifQueryTotalFreeMemSize());
  EXPECT_EQ(int(c_sifIopMemorySize - c_sifIopKernelSize), sceSifQueryMaxFreeMemSize());
  // The development kit's reservation leaves a retail console's free memory.
  const uint32_t reserved = sceSifAllocIopHeap(0x600000);
  ASSERT_NE(0u, reserved);
  // IOP memory is 0x800000 bytes here. Less the reserved 0x600000 that leaves 0x200000, and the
  // kernel's part still comes off.
  EXPECT_EQ(int(0x200000 - c_sifIopKernelSize), sceSifQueryTotalFreeMemSize());
  EXPECT_EQ(0, sceSifFreeIopHeap(reserved));
  EXPECT_EQ(int(c_sifIopMemorySize - c_sifIopKernelSize), sceSifQueryTotalFreeMemSize());
}

TEST_F(SifTest, SystemMemoryFirstFitLowHighAndAtAddress) {
  // The first argument picks the place: 0 the lowest fit, 1 the highest, 2 the address given last.
  // Sizes round up to units of 256, so 100 takes 256 bytes, 300 takes 512 and 1000 takes 1024.
  const uint32_t a = sceSifAllocSysMemory(0, 100, 0);
  const uint32_t b = sceSifAllocSysMemory(0, 300, 0);
  EXPECT_EQ(c_sifIopKernelSize, a);             // lowest, never 0
  EXPECT_EQ(c_sifIopKernelSize + 256, b);       // whole units
  const uint32_t high = sceSifAllocSysMemory(1, 1000, 0);
  EXPECT_EQ(c_sifIopMemorySize - 1024, high);
  EXPECT_EQ(0, sceSifFreeSysMemory(a));
  // The hole left by a is found first again; a block too big for it goes after b.
  EXPECT_EQ(a, sceSifAllocSysMemory(0, 256, 0));
  // The 300 bytes at b fill two units, so the next free address is b + 512.
  EXPECT_EQ(b + 512, sceSifAllocSysMemory(0, 257, 0));
  EXPECT_EQ(0u, sceSifAllocSysMemory(2, 256, b));  // taken
  EXPECT_EQ(0x100000u, sceSifAllocSysMemory(2, 256, 0x100000));
  // The block at 0x100000 is one unit long, so this address is just past its end and starts no
  // block.
  EXPECT_EQ(-1, sceSifFreeSysMemory(0x100100));  // not a block
  EXPECT_EQ(-1, sceSifFreeSysMemory(0));
}

TEST_F(SifTest, ExhaustionAnswersZeroAndQueriesStayExact) {
  const uint32_t all = c_sifIopMemorySize - c_sifIopKernelSize;
  EXPECT_EQ(0u, sceSifAllocSysMemory(1, all + 1, 0));
  // Rounding this size up to a whole unit would wrap to 0 in 32 bits, so a request for nearly 4 GB
  // could pass for an empty one.
  EXPECT_EQ(0u, sceSifAllocSysMemory(1, 0xFFFFFFFFu, 0));
  const uint32_t low = sceSifAllocSysMemory(0, all / 2, 0);
  const uint32_t high = sceSifAllocSysMemory(1, all / 4, 0);
  ASSERT_NE(0u, low);
  ASSERT_NE(0u, high);
  // One block at the bottom and one at the top leave a single hole between them, so the total and
  // the largest free size must agree. The sums are exact only while a half and a quarter of the
  // memory are whole units.
  EXPECT_EQ(int(all - all / 2 - all / 4), sceSifQueryTotalFreeMemSize());
  EXPECT_EQ(sceSifQueryTotalFreeMemSize(), sceSifQueryMaxFreeMemSize());
  // Only about a quarter is left, so a second half cannot fit.
  EXPECT_EQ(0u, sceSifAllocSysMemory(0, all / 2, 0));
  sifIopSetQueryFailure(true);
  EXPECT_LT(sceSifQueryMaxFreeMemSize(), 0);
  EXPECT_LT(sceSifQueryTotalFreeMemSize(), 0);
}

TEST_F(SifTest, DmaCopiesIntoIopMemoryAndReportsCompletionAfterSetPolls) {
  const uint32_t dest = sceSifAllocIopHeap(64);
  const char text[] = "stream data";
  SifDmaTransfer t{text, dest, sizeof text, 0};
  uint32_t id = sceSifSetDma(&t, 1);
  EXPECT_NE(0u, id);
  // A negative status means the transfer is finished; 0 or more means it is still under way.
  EXPECT_LT(sceSifDmaStat(id), 0);  // at once by default
  EXPECT_STREQ(text, reinterpret_cast<const char*>(sifIopPointer(dest, sizeof text)));

  sifSetCompletionPolls(2);
  id = sceSifSetDma(&t, 1);
  // With two polls set, the first two answers are pending and the third is done. The fourth shows
  // that a finished transfer stays finished.
  EXPECT_GE(sceSifDmaStat(id), 0);
  EXPECT_GE(sceSifDmaStat(id), 0);
  EXPECT_LT(sceSifDmaStat(id), 0);
  EXPECT_LT(sceSifDmaStat(id), 0);
}

TEST_F(SifTest, DmaOutsideIopMemoryIsFatal) {
  // Death tests match only stderr, so dup2 points stdout there too and the message is seen
  // whichever stream it is printed on. The transfer starts 16 bytes before the end of memory and
  // is 32 long, so half of it falls outside.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        static uint8_t bytes[32];
        SifDmaTransfer t;
        t.source = bytes;
        t.destination = c_sifIopMemorySize - 16;
        t.size = 32;
        t.mode = 0;
        sceSifSetDma(&t, 1);
      },
      testing::ExitedWithCode(1), "platform fatal error: sceSifSetDma: transfer to 007ffff0");
  // 0xFFFFFFF0 plus 32 wraps round to 0x10, so a range check that only compared the 32-bit sum
  // with the memory size would let this through.
  EXPECT_EXIT({ dup2(2, 1); sifIopPointer(0xFFFFFFF0u, 32); }, testing::ExitedWithCode(1),
              "outside IOP memory");
}

struct EchoServer {
  int calls = 0;
  uint32_t lastProcedure = 0;
  std::vector<uint8_t> lastSend;
};

// Notes the call in the EchoServer passed as context at registration, and answers with twice the
// procedure number so that a test can tell which call a reply belongs to.
void Echo(uint32_t procedure, const void* send, uint32_t sendSize, void* reply, uint32_t replySize,
          void* context) {
  EchoServer* s = static_cast<EchoServer*>(context);
  ++s->calls;
  s->lastProcedure = procedure;
  const uint8_t* p = static_cast<const uint8_t*>(send);
  s->lastSend.assign(p, p + sendSize);
  // Calls without a reply pass a null buffer with size 0, so the size must be checked before
  // writing.
  if (replySize >= 4) {
    const uint32_t word = procedure * 2;
    std::memcpy(reply, &word, 4);
  }
}

// A global, because the end function is a plain function pointer and its lambda can capture
// nothing.
int g_endCalls = 0;

TEST_F(SifTest, RpcBindCallAndStatusPolling) {
  EchoServer server;
  SifRpcClientData client{};
  sceSifInitRpc(0);
  // Binding fails with a negative answer and leaves serve null until a server with this number is
  // registered.
  EXPECT_LT(sceSifBindRpc(&client, 0x514E95, 0), 0);  // no module serves it yet
  EXPECT_EQ(nullptr, client.serve);
  sifRegisterRpcServer(0x514E95, &Echo, &server);
  ASSERT_EQ(0, sceSifBindRpc(&client, 0x514E95, 0));
  EXPECT_NE(nullptr, client.serve);

  const uint32_t send[2] = {7, 9};
  uint32_t reply = 0;
  EXPECT_EQ(0, sceSifCallRpc(&client, 23, SIF_RPC_MODE_WAIT, send, 8, &reply, 4, nullptr, nullptr));
  // Procedure 23 doubled.
  EXPECT_EQ(46u, reply);
  EXPECT_EQ(8u, server.lastSend.size());
  EXPECT_EQ(0, sceSifCheckStatRpc(&client));

  // A no-wait call is busy for the set polls; its end function runs on the
  // poll that finds it finished.
  sifSetCompletionPolls(3);
  g_endCalls = 0;
  EXPECT_EQ(0, sceSifCallRpc(&client, 21, SIF_RPC_MODE_NOWAIT, send, 8, nullptr, 0,
                             [](void*) { ++g_endCalls; }, nullptr));
  EXPECT_EQ(1, sceSifCheckStatRpc(&client));
  EXPECT_EQ(1, sceSifCheckStatRpc(&client));
  EXPECT_EQ(0, g_endCalls);
  // The third poll runs the end function yet still answers busy; only the fourth answers 0. A
  // caller waiting for 0 therefore finds the end function already run.
  EXPECT_EQ(1, sceSifCheckStatRpc(&client));
  EXPECT_EQ(1, g_endCalls);
  EXPECT_EQ(0, sceSifCheckStatRpc(&client));
  EXPECT_EQ(2, server.calls);
}

TEST_F(SifTest, RpcCallOnBusyClientIsFatal) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        static EchoServer server;
        static SifRpcClientData client{};
        sifRegisterRpcServer(1, &Echo, &server);
        sceSifBindRpc(&client, 1, 0);
        sifSetCompletionPolls(5);
        sceSifCallRpc(&client, 21, SIF_RPC_MODE_NOWAIT, nullptr, 0, nullptr, 0, nullptr, nullptr);
        sceSifCallRpc(&client, 22, SIF_RPC_MODE_NOWAIT, nullptr, 0, nullptr, 0, nullptr, nullptr);
      },
      testing::ExitedWithCode(1), "call 22 to server 00000001 while the previous call still runs");
}

TEST_F(SifTest, GetOtherDataReadsIopMemory) {
  const uint32_t block = sceSifAllocIopHeap(16);
  std::memcpy(sifIopPointer(block, 5), "abcd", 5);
  char out[5] = {};
  SifRpcReceiveData rd{};
  EXPECT_EQ(0, sceSifGetOtherData(&rd, block, out, 5, 0));
  EXPECT_STREQ("abcd", out);
}

// What the command handler saw. It is kept in a global because the handler is a lambda without
// captures.
struct Seen {
  SifCmdHeader header;
  char payload[16];
  void* data;
};
Seen g_seen;

TEST_F(SifTest, CommandsReachTheirHandlerWithHeaderAndPayload) {
  SifCmdHandlerData table[10] = {};
  EXPECT_EQ(nullptr, sceSifSetCmdBuffer(table, 10));
  int tag = 0;
  sceSifAddCmdHandler(1, [](void* packet, void* data) {
    std::memcpy(&g_seen.header, packet, sizeof g_seen.header);
    std::memcpy(g_seen.payload, static_cast<uint8_t*>(packet) + sizeof(SifCmdHeader), 4);
    g_seen.data = data;
  }, &tag);
  EXPECT_FALSE(sifSendCmdToEE(0, 0, 0, nullptr, 0));  // no handler
  EXPECT_TRUE(sifSendCmdToEE(1, 0x1234, 1, "open", 4));
  EXPECT_EQ(1, g_seen.header.command);
  EXPECT_EQ(0x1234u, g_seen.header.destination);
  EXPECT_EQ(1u, g_seen.header.option);
  // The size covers the 16-byte header as well as the 4 bytes of payload.
  EXPECT_EQ(20u, g_seen.header.size);
  EXPECT_EQ(0, std::memcmp("open", g_seen.payload, 4));
  EXPECT_EQ(&tag, g_seen.data);
  sceSifRemoveCmdHandler(1);
  EXPECT_FALSE(sifSendCmdToEE(1, 0, 0, nullptr, 0));
  // Setting a buffer returns the one before it. The table lives on this test's stack, so it has to
  // be detached before the test returns.
  EXPECT_EQ(table, sceSifSetCmdBuffer(nullptr, 0));
  // With the table detached there are 0 entries, so any command number is outside it. The message
  // is matched as a regular expression, hence the escaped brackets.
  EXPECT_EXIT({ dup2(2, 1); sceSifAddCmdHandler(3, nullptr, nullptr); }, testing::ExitedWithCode(1),
              "command 3 outside the command table \\(0 entries\\)");
}

int g_serviceLoads = 0;

TEST_F(SifTest, LoadingAPlaceholderSwitchesItsServiceOnOnce) {
  // Under --gtest_repeat this body runs again in the same process; the flag keeps the service
  // registered once, so one load still counts as one.
  static bool registered = false;
  if (!registered) {
    sifRegisterModuleService("TESTSVC.IRX", [] { ++g_serviceLoads; });
    registered = true;
  }
  g_serviceLoads = 0;
  // Starts at a value the module does not return, so the 0 expected below must have been written
  // by the load.
  int start = -9;
  const uint32_t image = PlaceImage("Z8IRX testsvc.irx\n");
  // The argument length, 9, leaves out the closing zero. Module names match whatever their case:
  // the service, the image and the queries all spell this one differently.
  const int id = sceSifLoadStartModuleBuffer(image, 9, "HEAP=500;", &start);
  EXPECT_GT(id, 0);
  EXPECT_EQ(0, start);
  EXPECT_EQ(1, g_serviceLoads);
  EXPECT_TRUE(sifIsModuleLoaded("TestSvc.irx"));
  EXPECT_STREQ("HEAP=500;", sifModuleArguments("testsvc.irx"));
  // A resident module is not started twice.
  EXPECT_EQ(id, sceSifLoadStartModuleBuffer(image, 0, nullptr, &start));
  EXPECT_EQ(1, g_serviceLoads);
  EXPECT_EQ(1, sifLoadedModuleCount());

  // An unknown module stays resident doing nothing.
  EXPECT_GT(sceSifLoadStartModuleBuffer(PlaceImage("Z8IRX sio2man.irx start=2"), 0, nullptr, &start), 0);
  EXPECT_EQ(2, start);
  EXPECT_TRUE(sifIsModuleLoaded("sio2man.irx"));
}

TEST_F(SifTest, ModuleImagesThatDoNotStayOrDoNotLink) {
  int start = 0;
  char text[64];
  ASSERT_NE(0u, sifFormatModuleImage("once.irx", 1, nullptr, text, sizeof text));
  // A start result of 1 means the module ran and did not stay: the load still gives a valid id,
  // but nothing is resident afterwards.
  EXPECT_GT(sceSifLoadStartModuleBuffer(PlaceImage(text), 0, nullptr, &start), 0);
  EXPECT_EQ(1, start);
  EXPECT_FALSE(sifIsModuleLoaded("once.irx"));

  ASSERT_NE(0u, sifFormatModuleImage("mcserv.irx", 0, "mcman.irx", text, sizeof text));
  // This image names mcman.irx as a module it needs, and that one is not loaded.
  EXPECT_EQ(SIF_MODULE_ERROR_LINK, sceSifLoadStartModuleBuffer(PlaceImage(text), 0, nullptr, &start));
  EXPECT_FALSE(sifIsModuleLoaded("mcserv.irx"));

  // In turn: no Z8IRX mark, no module name, a start result that is not a number, and an unknown
  // word after the name.
  const char* bad[] = {"ELF garbage\n", "Z8IRX\n", "Z8IRX a.irx start=x\n", "Z8IRX a.irx what\n"};
  for (const char* b : bad) {
    EXPECT_EQ(SIF_MODULE_ERROR_ILLEGAL_FORMAT,
              sceSifLoadStartModuleBuffer(PlaceImage(b), 0, nullptr, &start))
        << b;
  }
  // A header that never ends within its 256 bytes is not ours either.
  EXPECT_EQ(SIF_MODULE_ERROR_ILLEGAL_FORMAT,
            sceSifLoadStartModuleBuffer(PlaceImage("Z8IRX " + std::string(300, 'a')), 0, nullptr,
                                        &start));
  EXPECT_EQ(SIF_MODULE_ERROR_ILLEGAL_FORMAT, sceSifLoadStartModuleBuffer(0, 0, nullptr, &start));
  // Eight bytes cannot hold the image text, and the formatter answers 0 instead of a length.
  EXPECT_EQ(0u, sifFormatModuleImage("x.irx", 0, nullptr, text, 8));
}

void SinkServer(uint32_t, const void*, uint32_t, void*, uint32_t, void*) {}

TEST_F(SifTest, RebootForgetsModulesServersAndMemory) {
  const std::string root = MakeIopImageRoot();
  // The reboot looks its image up under the data root, so the root must be set first.
  pfSetDataRoot(root.c_str());
  int start = 0;
  sceSifLoadStartModuleBuffer(PlaceImage("Z8IRX libsd.irx"), 0, nullptr, &start);
  sifRegisterRpcServer(5, &SinkServer, nullptr);
  SifRpcClientData client{};
  // Binds before the reboot so that the client holds a binding whose server then goes away.
  ASSERT_EQ(0, sceSifBindRpc(&client, 5, 0));

  // Reboot and sync answer nonzero on success, the reverse of calls such as sceSifBindRpc.
  EXPECT_NE(0, sceSifRebootIop("cdrom0:\\Z8_DEMO\\IOP\\IOPRP254.IMG;1"));
  EXPECT_NE(0, sceSifSyncIop());
  EXPECT_EQ(1, sifIopRebootCount());
  EXPECT_FALSE(sifIsModuleLoaded("libsd.irx"));
  EXPECT_FALSE(sifIsRpcServerRegistered(5));
  EXPECT_EQ(int(c_sifIopMemorySize - c_sifIopKernelSize), sceSifQueryTotalFreeMemSize());
  // The old binding must fail with an error and not reach the server that was dropped.
  EXPECT_LT(sceSifCallRpc(&client, 1, 0, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_NE(std::string::npos, std::string(sifIopLastImage()).find("IOPRP254.IMG"));

  // The same image through the other device prefix, with forward slashes and in lower case: the
  // lookup ignores case.
  EXPECT_NE(0, sceSifRebootIop("host0:./z8_demo/iop/ioprp254.img"));
  // The file name is right but the Z8_DEMO directory is left out, so the whole path counts and not
  // just the name.
  EXPECT_EXIT({ dup2(2, 1); sceSifRebootIop("cdrom0:\\IOP\\IOPRP254.IMG;1"); },
              testing::ExitedWithCode(1), "IOP image .* not found under the data root");
}

}  // namespace
