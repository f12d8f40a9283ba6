// The game program's operator new and delete, built into this test program
// as into z8demo: the memory manager starts before the static initialisers and
// every C++ allocation of the process, the test framework's too, comes from
// its pools.
#include "app/z8_new.cpp"
#include "app/z8_runtime.cpp"

#include <gtest/gtest.h>

#include "foundation/BQ_ZipWriter.h"
#include "foundation/files/files_fixture.h"

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(GameOperatorNew, AllocationsComeFromTheMainHeap) {
  ASSERT_TRUE(zorMemoryManager::IsRunning());
  const uint32_t before = g_zorMemoryPool->GetPoolTotalFree();
  int* one = new int(7);
  EXPECT_TRUE(g_zorMemoryPool->ContainsBlock(one));
  std::vector<double>* many = new std::vector<double>(1000, 1.5);
  EXPECT_TRUE(g_zorMemoryPool->ContainsBlock(many->data()));
  delete many;
  delete one;
  EXPECT_EQ(before, g_zorMemoryPool->GetPoolTotalFree());
}

TEST(GameOperatorNew, OverAlignedObjects) {
  struct alignas(128) Packet {
    uint8_t bytes[200];
  };
  const uint32_t before = g_zorMemoryPool->GetPoolTotalFree();
  Packet* p = new Packet;
  Packet* array = new Packet[3];
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 128);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(array) % 128);
  EXPECT_TRUE(g_zorMemoryPool->ContainsBlock(array + 2));
  std::memset(array, 0x11, sizeof(Packet) * 3);
  delete p;
  delete[] array;
  EXPECT_EQ(before, g_zorMemoryPool->GetPoolTotalFree());
}

TEST(GameOperatorNew, FollowsTheAllocationContext) {
  std::string* low = new std::string(100, 'a');
  std::string* high = nullptr;
  {
    zorMemoryAllocationContext context(zorMemoryPool_NormalHigh);
    high = new std::string(100, 'b');
  }
  EXPECT_GT(g_zorMemoryPool->GetBlockOffset(high), g_zorMemoryPool->GetBlockOffset(low));
  EXPECT_GT(g_zorMemoryPool->GetBlockOffset(high), g_zorMemoryPool->GetPoolTotalFree());
  delete high;
  delete low;
}

// Host threads (std::thread frees its start record on the new thread) may
// allocate at the same time as the main thread.
TEST(GameOperatorNew, AllocationsFromSeveralThreadsDoNotCollide) {
  auto churn = [] {
    std::vector<std::vector<int>*> blocks;
    for (int i = 0; i < 20000; ++i) {
      blocks.push_back(new std::vector<int>(size_t(i % 37), i));
      if (blocks.size() > 50) {
        for (std::vector<int>* b : blocks) delete b;
        blocks.clear();
      }
    }
    for (std::vector<int>* b : blocks) delete b;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(churn);
  churn();
  for (std::thread& t : threads) t.join();
  const char* fault = "";
  EXPECT_TRUE(g_zorMemoryPool->IsConsistent(&fault)) << fault;
}

TEST(GameOperatorNewDeathTest, TooLargeARequestIsReportedAndEndsTheProgram) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        volatile size_t n = 0x9000000;  // above what one allocator serves
        char* p = new char[n];
        std::printf("returned %p\n", static_cast<void*>(p));
      },
      testing::ExitedWithCode(1),
      "OUT OF MEMORY(.*\n)*   Request size:         09000000 +150994944 +147456K\n");
}

TEST(GameOperatorNew, SilencedOutOfMemoryGivesNullToNothrowNew) {
  g_zorMemoryManager_ignoreOutOfMemoryErrors = true;
  volatile size_t n = 0x9000000;
  char* p = new (std::nothrow) char[n];
  g_zorMemoryManager_ignoreOutOfMemoryErrors = false;
  EXPECT_EQ(nullptr, p);
}

// A damaged member that declares 150 MB from a deflate stream long enough to
// pass the ratio check: its buffer cannot be had, and the open fails with the
// archive error instead of ending the game with the out-of-memory report.
class GameZipMember : public FilesTest {};

TEST_F(GameZipMember, DeclaredSizeBeyondTheHeapFailsTheOpen) {
  std::string noise(160 * 1024, '\0');
  uint32_t seed = 99;
  for (char& c : noise) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
  bqZipWriter w;
  w.AddFile("big.bin", noise.data(), noise.size(), bqZipWriter::c_methodDeflated);
  std::string bytes = w.Finish();
  const uint32_t declared = 150u << 20;
  for (int i = 0; i < 4; ++i) bytes[22 + i] = char((declared >> (8 * i)) & 0xFF);
  Put("Z8_DEMO/big.zip", bytes);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        bqZipArchive archive("big.zip", "");
        bqSetFileSources(0);
        bqFile f;
        const bool opened = f.Open("big.bin", "rb");
        std::fprintf(stderr, "opened %d error %d silenced %d\n", int(opened), int(f.LastError()),
                     int(g_zorMemoryManager_ignoreOutOfMemoryErrors));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "opened 0 error 10 silenced 0");
}

}  // namespace
