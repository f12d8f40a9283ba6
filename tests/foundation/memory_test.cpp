#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "platform/cpu/pf_scratchpad.h"
#include "platform/gs/gs_priv.h"
#include "platform/mem/pf_arena.h"

namespace {

// An allocator over a 16-byte aligned buffer of its own.
class AllocatorTest : public testing::Test {
 protected:
  void Make(uint32_t bytes, uint32_t misalign = 0) {
    m_buffer.assign(bytes + 64, 0);
    uint8_t* p = m_buffer.data();
    p += (16 - reinterpret_cast<uintptr_t>(p) % 16) % 16;
    m_start = p + misalign;
    m_a = zorMemoryAllocator::CreateInstance(m_start, bytes);
  }
  void SetUp() override { Make(4096); }
  void TearDown() override { zorMemoryAllocator::DeleteInstance(m_a); }
  uint32_t Offset(const void* p) const { return m_a->GetBlockOffset(p); }

  std::vector<uint8_t> m_buffer;
  uint8_t* m_start = nullptr;
  zorMemoryAllocator* m_a = nullptr;
};

TEST_F(AllocatorTest, NewAllocatorAlignsItsRange) {
  Make(1000, 8);
  void* start = nullptr;
  uint32_t size = 0;
  m_a->GetMemoryRange(&start, &size);
  EXPECT_EQ(m_start + 8, start);
  EXPECT_EQ(static_cast<void*>(m_a), start);
  EXPECT_EQ(992u, size);
  EXPECT_EQ(800u, m_a->GetInitialFree());
  EXPECT_EQ(800u, m_a->GetPoolTotalFree());
  EXPECT_EQ(800u, m_a->GetPoolLargestFree());
  EXPECT_EQ(160u, m_a->GetLastFreeBlock());
  EXPECT_TRUE(m_a->ContainsBlock(m_start + 8));
  EXPECT_TRUE(m_a->ContainsBlock(m_start + 8 + 991));
  EXPECT_FALSE(m_a->ContainsBlock(m_start + 8 + 992));
  EXPECT_FALSE(m_a->ContainsBlock(m_start + 7));
}

TEST_F(AllocatorTest, RequestSizesGiveBlockSizes) {
  struct Case {
    size_t request;
    int32_t low, high;  // data size taken by Allocate and by AllocateHigh
  } cases[] = {{0, 16, 16}, {1, 16, 16}, {8, 16, 16}, {9, 16, 16},  {16, 16, 16},
               {17, 16, 32}, {24, 16, 32}, {25, 32, 32}, {40, 32, 48}, {1000, 992, 1008}};
  for (const Case& c : cases) {
    const uint32_t before = m_a->GetPoolTotalFree();
    void* p = m_a->Allocate(c.request);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(-c.low, m_a->GetBlockSize(p)) << c.request;
    EXPECT_EQ(before - uint32_t(c.low) - 16, m_a->GetPoolTotalFree()) << c.request;
    void* h = m_a->AllocateHigh(c.request);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(-c.high, m_a->GetBlockSize(h)) << c.request;
    m_a->Deallocate(p);
    m_a->Deallocate(h);
    EXPECT_EQ(before, m_a->GetPoolTotalFree()) << c.request;
  }
  EXPECT_EQ(4096u - 192u, m_a->GetPoolLargestFree());
}

TEST_F(AllocatorTest, HighAllocationTakesTheTopOfTheLastFreeBlock) {
  m_a->SetAllocateHigh(true);
  void* p = m_a->Allocate(24);
  EXPECT_EQ(-32, m_a->GetBlockSize(p));
  EXPECT_EQ(4096u - 16u - 32u - 16u, Offset(p));  // right below the end block
  EXPECT_EQ(160u, m_a->GetLastFreeBlock());
  m_a->SetAllocateHigh(false);
  void* q = m_a->Allocate(24);
  EXPECT_EQ(160u, Offset(q));
}

TEST_F(AllocatorTest, OversizedRequestTouchesNothing) {
  const uint32_t before = m_a->GetPoolTotalFree();
  EXPECT_EQ(nullptr, m_a->Allocate(0x8000001));
  EXPECT_EQ(nullptr, m_a->AllocateHigh(0x8000001));
  EXPECT_EQ(before, m_a->GetPoolTotalFree());
  EXPECT_EQ(160u, m_a->GetLastFreeBlock());
  EXPECT_EQ(160u, m_a->GetHint(1));
  // Too large for this range: null as well.
  EXPECT_EQ(nullptr, m_a->Allocate(4096));
  EXPECT_EQ(before, m_a->GetPoolTotalFree());
}

TEST_F(AllocatorTest, FreeingMergesWithBothNeighbours) {
  void* a = m_a->Allocate(100);  // 96
  void* b = m_a->Allocate(200);  // 192
  void* c = m_a->Allocate(300);  // 304
  void* guard = m_a->Allocate(16);
  m_a->Deallocate(a);
  m_a->Deallocate(c);
  const uint32_t before = m_a->GetPoolTotalFree();
  m_a->Deallocate(b);
  EXPECT_EQ(before + 192u + 32u, m_a->GetPoolTotalFree());
  EXPECT_EQ(96 + 192 + 304 + 32, m_a->GetBlockSize(a));
  // The merged block serves a request of its whole size at its start.
  void* all = m_a->Allocate(96 + 192 + 304 + 32);
  EXPECT_EQ(a, all);
  m_a->Deallocate(all);
  m_a->Deallocate(guard);
  EXPECT_EQ(4096u - 192u, m_a->GetPoolTotalFree());
  EXPECT_EQ(4096 - 192, m_a->GetBlockSize(a));
}

TEST_F(AllocatorTest, HintsSkipBlocksTooSmallForTheClass) {
  void* small1 = m_a->Allocate(16);
  void* big = m_a->Allocate(300);  // class 5
  void* small2 = m_a->Allocate(16);
  (void)big;
  const uint32_t after = Offset(small2) + 32;
  EXPECT_EQ(after, m_a->GetHint(1));
  EXPECT_EQ(after, m_a->GetHint(5));
  m_a->Deallocate(small1);
  // Freeing lowers the hints of its class and below only.
  EXPECT_EQ(160u, m_a->GetHint(1));
  EXPECT_EQ(after, m_a->GetHint(2));
  EXPECT_EQ(small1, m_a->Allocate(8));  // a small request finds it again
  m_a->Deallocate(small1);
  void* medium = m_a->Allocate(40);  // class 2 starts past it
  EXPECT_EQ(after, Offset(medium));
  EXPECT_EQ(0u, m_a->GetHint(0));
  EXPECT_EQ(0xFFFFFFFFu, m_a->GetHint(29));
}

// A hint of a larger class may name a block that a merge absorbed; once the
// high end hands out that memory, the hint must not lead into user data.
TEST_F(AllocatorTest, MergedAwayHeadersAreNotUsedByLargerClasses) {
  Make(608);                          // one free block of 416
  void* a = m_a->Allocate(300);       // 304, class 5; the rest (96) follows it
  void* n = m_a->AllocateHigh(96);    // takes the rest whole; hints stay on it
  ASSERT_EQ(Offset(a) + 16 + 304, Offset(n));
  m_a->Deallocate(a);
  m_a->Deallocate(n);                 // merges into a: 416, still class 5
  EXPECT_EQ(416, m_a->GetBlockSize(a));
  void* all = m_a->AllocateHigh(400);  // the whole block again
  ASSERT_EQ(a, all);
  std::memset(all, 0x01, 400);         // user data over the old header
  EXPECT_EQ(nullptr, m_a->Allocate(600));  // class 6: nothing is free
  for (int i = 0; i < 400; ++i) ASSERT_EQ(0x01, static_cast<uint8_t*>(all)[i]);
}

// A larger request of class 2 moves the class's hint past a free 32-byte
// block; a later 32-byte request must still find it when nothing above fits.
TEST_F(AllocatorTest, RequestBehindItsClassHintStillFindsAFreeBlock) {
  Make(608);                     // one free block of 416
  void* x = m_a->Allocate(32);   // 32, class 2
  void* g = m_a->Allocate(16);   // keeps x's block from merging
  m_a->Deallocate(x);
  void* y = m_a->Allocate(48);   // 48, class 2: skips the 32 at the bottom
  void* rest = m_a->Allocate(m_a->GetPoolTotalFree() - 32);  // the whole top block
  ASSERT_NE(nullptr, g);
  ASSERT_NE(nullptr, y);
  ASSERT_NE(nullptr, rest);
  ASSERT_GT(m_a->GetHint(2), Offset(x));
  EXPECT_EQ(x, m_a->Allocate(32));
  EXPECT_EQ(nullptr, m_a->Allocate(16));  // now nothing is free
  const char* fault = "";
  EXPECT_TRUE(m_a->IsConsistent(&fault)) << fault;
}

TEST_F(AllocatorTest, FullAllocatorRecoversItsLastFreeBlock) {
  Make(208);  // one free block of 16
  void* p = m_a->Allocate(16);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(nullptr, m_a->Allocate(1));
  EXPECT_EQ(nullptr, m_a->AllocateHigh(1));
  m_a->Deallocate(p);
  EXPECT_EQ(p, m_a->AllocateHigh(1));
}

TEST_F(AllocatorTest, BackupAndRestoreKeepBlocksInUse) {
  char* a = static_cast<char*>(m_a->Allocate(40));
  char* b = static_cast<char*>(m_a->Allocate(100));
  char* c = static_cast<char*>(m_a->AllocateHigh(30));
  std::strcpy(a, "first block");
  std::strcpy(b, "second block");
  std::strcpy(c, "third block");
  m_a->Deallocate(b);
  std::vector<uint8_t> save(4096);
  const uint32_t used = m_a->BackupPool(save.data());
  EXPECT_LT(used, 4096u);
  const uint32_t totalFree = m_a->GetPoolTotalFree();
  std::memset(m_start, 0xEE, 4096);  // someone else uses the memory
  m_a->RestorePool(save.data());
  EXPECT_STREQ("first block", a);
  EXPECT_STREQ("third block", c);
  EXPECT_EQ(totalFree, m_a->GetPoolTotalFree());
  m_a->Deallocate(a);
  m_a->Deallocate(c);
  EXPECT_EQ(4096u - 192u, m_a->GetPoolTotalFree());
  EXPECT_EQ(4096u - 192u, m_a->GetPoolLargestFree());
}

TEST(AllocatorDeathTest, RangeTooSmallIsAFatalError) {
  alignas(16) static uint8_t buffer[256];
  EXPECT_EXIT(
      {
        dup2(2, 1);
        zorMemoryAllocator::CreateInstance(buffer, 200);
      },
      testing::ExitedWithCode(1),
      "FATAL ERROR\nzorMemoryAllocator::CreateInstance\\(\\) -- range of 200 bytes at .* is too "
      "small\n");
}

// ---------------------------------------------------------------------------
// The memory manager over the host arena.

class MemoryManagerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pfArenaInit(24u << 20);
    g_poolsizeRealTime = 0x10000;
    zorMemoryManager_Startup();
  }
  void SetUp() override { zorMemoryManager::SetAllocationPools(zorMemoryPool_Normal); }
};

TEST_F(MemoryManagerTest, StartupBuildsThePools) {
  ASSERT_TRUE(zorMemoryManager::IsRunning());
  zorMemoryAllocator* heap = zorMemoryManager::GetAllocatorForPool(zorMemoryPool_Normal);
  ASSERT_NE(nullptr, heap);
  EXPECT_EQ(g_zorMemoryPool, heap);
  EXPECT_EQ(heap, zorMemoryAllocator::s_pool);
  EXPECT_TRUE(pfArenaContains(zorMemoryManager::GetHeapStart(), zorMemoryManager::GetHeapSize()));
  zorMemoryAllocator* scratch = zorMemoryManager::GetAllocatorForPool(zorMemoryPool_ScratchPad);
  ASSERT_NE(nullptr, scratch);
  EXPECT_EQ(zorScratchPad::s_alloc, scratch);
  void* start = nullptr;
  uint32_t size = 0;
  scratch->GetMemoryRange(&start, &size);
  EXPECT_EQ(pfScratchpadBase() + 0x1E60, start);
  EXPECT_EQ(0x4000u - 0x1E60u, size);
  zorMemoryAllocator* realtime = zorMemoryManager::GetAllocatorForPool(zorMemoryPool_RealTime);
  ASSERT_NE(nullptr, realtime);
  realtime->GetMemoryRange(&start, &size);
  EXPECT_EQ(zorMemoryManager::GetHeapStart() + zorMemoryManager::GetHeapSize(), start);
  EXPECT_EQ(0x10000u, size);
  EXPECT_EQ(nullptr, zorMemoryManager::GetAllocatorForPool(zorMemoryPool_TransferDMA));
  EXPECT_EQ(nullptr, zorMemoryManager::GetAllocatorForPool(2));
  EXPECT_EQ(heap, zorMemoryManager::GetAllocatorForPool(zorMemoryPool_NormalHigh));

  zorMemoryAllocator* active[10];
  ASSERT_EQ(3, zorMemoryManager::GetActivePoolList(active, 10));
  EXPECT_EQ(scratch, active[0]);
  EXPECT_EQ(realtime, active[1]);
  EXPECT_EQ(heap, active[2]);
  EXPECT_EQ(16u, zorMemoryManager::GetAllocationPools());
  EXPECT_EQ(0x300000u, zorMemoryManager::GetPartitionSize(1));

  ASSERT_GE(zorMemoryManager::GetPackagePrefixCount(), 6);
  const char* prefix = nullptr;
  const char* name = nullptr;
  ASSERT_TRUE(zorMemoryManager::GetPackagePrefix(3, &prefix, &name));
  EXPECT_STREQ("ZOR", prefix);
  EXPECT_STREQ("ZOR Support Library", name);
}

TEST_F(MemoryManagerTest, PoolSetsChooseThePools) {
  zorMemoryAllocator* scratch = zorMemoryManager::GetAllocatorForPool(zorMemoryPool_ScratchPad);
  zorMemoryAllocator* realtime = zorMemoryManager::GetAllocatorForPool(zorMemoryPool_RealTime);
  zorMemoryAllocator* heap = g_zorMemoryPool;
  std::vector<void*> blocks;
  {
    zorMemoryAllocationContext context(zorMemoryPool_ScratchPad | zorMemoryPool_Normal);
    void* p = nullptr;
    int inScratch = 0;
    for (int i = 0; i < 2000; ++i) {
      p = zorInternal_LowLevelMalloc(64);
      blocks.push_back(p);
      if (!scratch->ContainsBlock(p)) break;
      ++inScratch;
    }
    EXPECT_EQ(int((0x4000 - 0x1E60 - 192) / 80), inScratch);
    EXPECT_TRUE(heap->ContainsBlock(p));
    {
      zorMemoryAllocationContext inner(zorMemoryPool_RealTime | zorMemoryPool_Normal);
      void* r = zorInternal_LowLevelMalloc(64);
      blocks.push_back(r);
      EXPECT_TRUE(realtime->ContainsBlock(r));
    }
    EXPECT_EQ(17u, zorMemoryManager::GetAllocationPools());
  }
  EXPECT_EQ(16u, zorMemoryManager::GetAllocationPools());
  void* normal = zorInternal_LowLevelMalloc(64);
  EXPECT_TRUE(heap->ContainsBlock(normal));
  blocks.push_back(normal);
  for (void* b : blocks) zorInternal_LowLevelFree(b);
  EXPECT_EQ(scratch->GetInitialFree(), scratch->GetPoolTotalFree());
  EXPECT_EQ(realtime->GetInitialFree(), realtime->GetPoolTotalFree());
}

TEST_F(MemoryManagerTest, HighMaskMakesEveryAllocationComeFromTheTop) {
  zorMemoryAllocator* heap = g_zorMemoryPool;
  void* low = zorInternal_LowLevelMalloc(32);
  void* high = nullptr;
  void* alsoHigh = nullptr;
  {
    zorMemoryAllocationContext context(zorMemoryPool_NormalHigh);
    EXPECT_TRUE(heap->GetAllocateHigh());
    high = zorInternal_LowLevelMalloc(32);   // code that knows nothing of the context
    alsoHigh = zorMallocRelease(32);
  }
  EXPECT_FALSE(heap->GetAllocateHigh());
  void* lowAgain = zorInternal_LowLevelMalloc(32);
  EXPECT_GT(heap->GetBlockOffset(high), heap->GetPoolTotalFree());
  EXPECT_LT(heap->GetBlockOffset(alsoHigh), heap->GetBlockOffset(high));
  EXPECT_LT(heap->GetBlockOffset(lowAgain), heap->GetBlockOffset(alsoHigh));
  EXPECT_LT(heap->GetBlockOffset(low), 0x100000u);
  EXPECT_LT(heap->GetBlockOffset(lowAgain), 0x100000u);
  for (void* p : {low, high, alsoHigh, lowAgain}) zorFreeRelease(p);
}

TEST_F(MemoryManagerTest, AlignedBlockAsksForTheSlack) {
  static size_t s_lastRequest = 0;
  zorMemoryAllocateFunction saved = zorMemoryAllocateCallback;
  zorMemoryAllocateCallback = [](size_t n) {
    s_lastRequest = n;
    return zorInternal_LowLevelMalloc(n);
  };
  struct Case {
    size_t size;
    uint32_t alignment;
    size_t request;
  } cases[] = {{100, 64, 148}, {100, 16, 100}, {100, 1, 100}, {10, 128, 122}};
  for (const Case& c : cases) {
    zorMemoryAlignedBlock block;
    uint8_t* p = static_cast<uint8_t*>(block.Allocate(c.size, c.alignment));
    EXPECT_EQ(c.request, s_lastRequest) << c.size << "/" << c.alignment;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % c.alignment);
    EXPECT_EQ(p, block.GetAlignedMemory());
    std::memset(p, 0x5A, c.size);
    EXPECT_TRUE(g_zorMemoryPool->ContainsBlock(p + c.size - 1));
  }
  zorMemoryAllocateCallback = saved;

  zorMemoryAlignedBlock high;
  high.SetAllocateHigh(true);
  void* top = high.Allocate(64, 16);
  EXPECT_GT(g_zorMemoryPool->GetBlockOffset(top), g_zorMemoryPool->GetPoolTotalFree());
  EXPECT_EQ(16u, zorMemoryManager::GetAllocationPools());
  high.Deallocate();
  EXPECT_EQ(nullptr, high.GetAlignedMemory());
}

TEST_F(MemoryManagerTest, FixedAllocatorReusesReturnedSlots) {
  struct Slot {
    uint8_t bytes[16];
  };
  zorFixedAllocator<Slot> slots(2);
  Slot* a = slots.Allocate();
  Slot* b = slots.Allocate();
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(a + 1, b);
  EXPECT_EQ(nullptr, slots.Allocate());
  slots.Free(a);
  EXPECT_EQ(a, slots.Allocate());
  EXPECT_EQ(nullptr, slots.Allocate());
}

TEST_F(MemoryManagerTest, OperatorNewPathAndOddFrees) {
  void* p = zorInternal_OperatorNew(0);  // a request of 0 becomes 1
  EXPECT_TRUE(g_zorMemoryPool->ContainsBlock(p));
  EXPECT_EQ(-16, g_zorMemoryPool->GetBlockSize(p));
  zorInternal_OperatorDelete(p);
  zorInternal_OperatorDelete(nullptr);
  int onStack = 0;
  const uint32_t before = g_zorMemoryPool->GetPoolTotalFree();
  zorInternal_LowLevelFree(&onStack);  // in no pool: ignored once the heap exists
  EXPECT_EQ(before, g_zorMemoryPool->GetPoolTotalFree());

  int* array = new int[4];
  zorDeleteArray(array);
  EXPECT_EQ(nullptr, array);
  std::string* s = new std::string("x");
  zorDelete(s);
  EXPECT_EQ(nullptr, s);
}

TEST_F(MemoryManagerTest, SilencedOutOfMemoryReturnsNull) {
  zorMemoryAllocationContext context(zorMemoryPool_TransferDMA);  // selects nothing
  g_zorMemoryManager_ignoreOutOfMemoryErrors = true;
  EXPECT_EQ(nullptr, zorInternal_LowLevelMalloc(16));
  EXPECT_EQ(nullptr, zorInternal_OperatorNew(16));
  g_zorMemoryManager_ignoreOutOfMemoryErrors = false;
}

std::string EscapeRegex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

TEST_F(MemoryManagerTest, OutOfMemoryReportEndsTheProgram) {
  const std::string rule = "[HEAP]  ---------------------------------------------------------------\n";
  const std::string title = "[HEAP]  ------------------------ OUT OF MEMORY ------------------------\n";
  const std::string banner = EscapeRegex(rule + title + rule);
  // The child is a copy of this process: the heap's figures are these.
  const uint32_t totalFree = g_zorMemoryPool->GetPoolTotalFree();
  const uint32_t largest = g_zorMemoryPool->GetPoolLargestFree();
  const uint32_t heapSize = zorMemoryManager::GetHeapSize();
  char figures[512];
  std::snprintf(figures, sizeof figures,
                "   Request size:         00012345       74565       72K\n"
                "   Largest free block:   %08x %11d %8dK\n"
                "   Total free memory:    %08x %11d %8dK\n"
                "   Total heap size:      %08x %11d %8dK\n",
                largest, int(largest), int(largest / 1024), totalFree, int(totalFree),
                int(totalFree / 1024), heapSize, int(heapSize), int(heapSize / 1024));
  const std::string expected =
      "^" + banner +
      "Tracing stack as hex:\n([0-9a-f]{8} -- [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8}\n){40}" +
      banner +
      EscapeRegex(std::string("[HEAP]  -- Memory allocation failed on the following request:\n"
                              "[Perform] zorMemoryAllocator::GetLargestFree() should never be called "
                              "during real-time periods - it's very very slow!\n") +
                  figures + "new handler called, border ff000000\n") +
      "$";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        zorSetTraceMask(0);  // the report turns every category on
        zorPerformanceManagerSetMode(zorPerformanceMode_RealTime);
        gsPriv().BGCOLOR = 0x123456;
        zorSetNewHandler([] {
          std::printf("new handler called, border %llx\n", static_cast<unsigned long long>(gsPriv().BGCOLOR));
        });
        zorMemoryManager::SetAllocationPools(zorMemoryPool_TransferDMA);  // selects nothing
        zorInternal_LowLevelMalloc(0x12345);
        std::printf("returned\n");
      },
      testing::ExitedWithCode(1), expected.c_str());
}

// Allocations before the start-up and after the shut-down.
TEST(MemoryManagerLifecycleDeathTest, CopesWithAllocationsOutsideItsLifetime) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing started
  EXPECT_EXIT(
      {
        if (zorMemoryManager::IsRunning()) std::exit(10);
        void* early = zorInternal_OperatorNew(100);  // the C library's
        if (!early || pfArenaContains(early, 1)) std::exit(11);
        std::memset(early, 1, 100);
        pfArenaInit(8u << 20);
        zorMemoryManager_Startup();
        void* mid = zorInternal_OperatorNew(100);
        if (!pfArenaContains(mid, 100) || !g_zorMemoryPool->ContainsBlock(mid)) std::exit(12);
        zorInternal_OperatorDelete(early);  // ignored: the heap exists now
        zorMemoryManager_Shutdown();
        if (zorMemoryManager::IsRunning() || zorMemoryAllocator::s_pool) std::exit(13);
        void* late = zorInternal_OperatorNew(100);  // the pools still serve
        if (!pfArenaContains(late, 100)) std::exit(14);
        zorInternal_OperatorDelete(late);
        zorInternal_OperatorDelete(mid);
        void* foreign = std::malloc(10);
        zorInternal_OperatorDelete(foreign);  // no heap: back to the C library
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style.c_str());
}

}  // namespace

namespace {

// Random low and high allocations and frees over a small range: every block's
// contents survive and the bookkeeping stays consistent after each step.
TEST_F(AllocatorTest, RandomWorkloadKeepsBlocksAndBookkeeping) {
  Make(64 * 1024);
  struct Live {
    uint8_t* p;
    size_t n;
    uint8_t fill;
  };
  std::vector<Live> live;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const char* fault = "";
  for (int step = 0; step < 20000; ++step) {
    const uint32_t r = next();
    if (live.empty() || r % 100 < 55) {
      const size_t n = (r >> 8) % 7 == 0 ? (r >> 12) % 3000 : (r >> 12) % 120;
      const bool high = (r >> 20) % 4 == 0;
      uint8_t* p = static_cast<uint8_t*>(high ? m_a->AllocateHigh(n) : m_a->Allocate(n));
      // Null only when no free block is large enough.
      const uint32_t dataSize = high ? (n == 0 ? 16u : (uint32_t(n) + 15u) & ~15u)
                                     : (n <= 8 ? 16u : (uint32_t(n) + 7u) & ~15u);
      if (!p) ASSERT_LT(m_a->GetPoolLargestFree(), dataSize) << "step " << step;
      if (p) {
        const uint8_t fill = uint8_t(r >> 24) | 1;
        std::memset(p, fill, n);
        live.push_back({p, n, fill});
      }
    } else {
      const size_t i = (r >> 8) % live.size();
      for (size_t k = 0; k < live[i].n; ++k) ASSERT_EQ(live[i].fill, live[i].p[k]) << "step " << step;
      m_a->Deallocate(live[i].p);
      live[i] = live.back();
      live.pop_back();
    }
    ASSERT_TRUE(m_a->IsConsistent(&fault)) << fault << " at step " << step;
  }
  for (const Live& l : live) {
    for (size_t k = 0; k < l.n; ++k) ASSERT_EQ(l.fill, l.p[k]);
    m_a->Deallocate(l.p);
  }
  ASSERT_TRUE(m_a->IsConsistent(&fault)) << fault;
  EXPECT_EQ(m_a->GetInitialFree(), m_a->GetPoolTotalFree());
  EXPECT_EQ(m_a->GetInitialFree(), m_a->GetPoolLargestFree());
}

}  // namespace
