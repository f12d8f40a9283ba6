#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_String.h"
#include "platform/mem/pf_arena.h"

namespace {

// Each test uses a manager of its own, so the program-wide one keeps its state.
class StringManagerTest : public testing::Test {
 protected:
  zorStringManager m_manager;
};

TEST_F(StringManagerTest, RoutesRequestsBySize) {
  struct Case {
    size_t bytes;
    bool small, medium, pool;
  } cases[] = {
      {0, true, false, false},  {1, true, false, false},   {16, true, false, false},
      {17, false, true, false}, {64, false, true, false},  {65, false, false, true},
      {4000, false, false, true},
  };
  for (const Case& c : cases) {
    void* p = m_manager.Allocate(c.bytes);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.small, m_manager.InSmallArea(p)) << c.bytes;
    EXPECT_EQ(c.medium, m_manager.InMediumArea(p)) << c.bytes;
    EXPECT_EQ(c.pool, m_manager.InPool(p)) << c.bytes;
    std::memset(p, 0xAB, c.bytes);
    m_manager.Deallocate(p);
  }
  EXPECT_EQ(0u, m_manager.GetPool().allocationCount);
}

TEST_F(StringManagerTest, FreedBlocksAreReusedFirst) {
  void* a = m_manager.Allocate(10);
  void* b = m_manager.Allocate(10);
  EXPECT_EQ(static_cast<uint8_t*>(a) + 16, b);
  m_manager.Deallocate(a);
  EXPECT_EQ(a, m_manager.Allocate(16));  // a block freed with any size
  EXPECT_EQ(2u, m_manager.GetSmallHandedOut());
}

TEST_F(StringManagerTest, ExhaustedStoresFallThrough) {
  std::vector<void*> small;
  for (uint32_t i = 0; i < zorStringManager::c_smallBlockCount; ++i) small.push_back(m_manager.Allocate(16));
  void* spill = m_manager.Allocate(16);
  EXPECT_TRUE(m_manager.InMediumArea(spill));
  m_manager.Deallocate(spill);
  // Back on the medium list: the next medium request takes it again.
  EXPECT_EQ(spill, m_manager.Allocate(40));

  std::vector<void*> medium;
  for (uint32_t i = 1; i < zorStringManager::c_mediumBlockCount; ++i) medium.push_back(m_manager.Allocate(64));
  void* toPool = m_manager.Allocate(16);
  EXPECT_TRUE(m_manager.InPool(toPool));
  EXPECT_EQ(1u, m_manager.GetPool().allocationCount);
  EXPECT_GE(m_manager.GetPool().peakUsed, 32u);

  // The 64 KB pool itself runs out: the rest comes from the memory manager.
  std::vector<void*> big;
  void* outside = nullptr;
  for (int i = 0; i < 100 && !outside; ++i) {
    void* p = m_manager.Allocate(4000);
    if (!m_manager.InPool(p)) outside = p;
    else big.push_back(p);
  }
  ASSERT_NE(nullptr, outside);
  EXPECT_FALSE(m_manager.InSmallArea(outside) || m_manager.InMediumArea(outside));
  EXPECT_GT(m_manager.GetPool().peakUsed, 0xF000u);
  m_manager.Deallocate(outside);
  for (void* p : big) m_manager.Deallocate(p);
  EXPECT_EQ(1u, m_manager.GetPool().allocationCount);
  m_manager.Deallocate(toPool);
  for (void* p : small) m_manager.Deallocate(p);
  for (void* p : medium) m_manager.Deallocate(p);
}

TEST_F(StringManagerTest, AfterShutdownRequestsGoToTheMemoryManager) {
  void* small = m_manager.Allocate(8);
  void* pooled = m_manager.Allocate(100);
  EXPECT_TRUE(m_manager.Shutdown());
  EXPECT_FALSE(m_manager.IsRunning());
  EXPECT_FALSE(m_manager.Shutdown());
  void* later = m_manager.Allocate(8);
  EXPECT_FALSE(m_manager.InSmallArea(later));
  m_manager.Deallocate(later);   // to zorInternal_LowLevelFree
  m_manager.Deallocate(small);   // still its own block area
  EXPECT_TRUE(m_manager.InPool(pooled));  // kept while it holds a block
  m_manager.Deallocate(pooled);
  EXPECT_FALSE(m_manager.InPool(pooled));  // the last block is back: memory released
  m_manager.Startup();
  EXPECT_TRUE(m_manager.IsRunning());
  EXPECT_EQ(small, m_manager.Allocate(1));
}

// Over the memory manager's heap (in a child process, so the heap of the
// other tests is untouched): after a shut-down, blocks the heap hands out in
// the old pool's memory go back to the heap, and pool blocks still out at the
// shut-down go back to the pool, whose memory returns with the last of them.
TEST(StringManagerDeathTest, ShutdownGivesEveryBlockBackToItsStore) {
  EXPECT_EXIT(
      {
        pfArenaInit(24u << 20);
        g_poolsizeRealTime = 0x10000;
        zorMemoryManager_Startup();
        zorMemoryAllocator* heap = g_zorMemoryPool;
        zorStringManager* manager = new zorStringManager;
        const uint32_t withPool = heap->GetPoolTotalFree();
        manager->Shutdown();
        const uint32_t withoutPool = heap->GetPoolTotalFree();
        if (withoutPool <= withPool) std::exit(10);
        for (int i = 0; i < 10; ++i) manager->Deallocate(manager->Allocate(8));
        if (heap->GetPoolTotalFree() != withoutPool) std::exit(11);

        manager->Startup();
        if (heap->GetPoolTotalFree() != withPool) std::exit(12);
        void* pooled = manager->Allocate(100);
        if (!manager->InPool(pooled)) std::exit(13);
        std::memset(pooled, 0x5A, 100);
        manager->Shutdown();
        void* later = manager->Allocate(8);
        std::memset(later, 0x33, 8);
        manager->Deallocate(later);
        if (heap->GetPoolTotalFree() != withPool) std::exit(14);  // pool memory still held
        manager->Deallocate(pooled);
        if (heap->GetPoolTotalFree() != withoutPool) std::exit(15);
        const char* fault = "";
        if (!heap->IsConsistent(&fault)) std::exit(16);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ZorString, StorageComesFromTheStringManager) {
  const int32_t before = zorCharAllocator<char>::s_allocationCount;
  {
    zorString s("a string long enough to need its own storage");
    EXPECT_EQ(before + 1, zorCharAllocator<char>::s_allocationCount);
    EXPECT_TRUE(zorStringManager::GetInstance()->InMediumArea(s.data()));
    s += s;  // 90 characters: the overflow pool
    EXPECT_TRUE(zorStringManager::GetInstance()->InPool(s.data()));
  }
  EXPECT_EQ(before, zorCharAllocator<char>::s_allocationCount);
  EXPECT_TRUE(zorEmptyString.empty());
}

// The running total only grows; long play passes 2^31 allocations.
TEST(ZorString, AllocationTotalCountsPastTwoToTheThirtyOne) {
  const auto saved = zorCharAllocator<char>::s_allocationTotal;
  zorCharAllocator<char>::s_allocationTotal = 0x7FFFFFFF;
  { zorString s("a string long enough to need its own storage"); }
  const uint64_t total = uint64_t(zorCharAllocator<char>::s_allocationTotal);
  zorCharAllocator<char>::s_allocationTotal = saved;
  EXPECT_EQ(uint64_t(0x80000000u), total);
}

TEST(ZorString, HelperFunctions) {
  EXPECT_TRUE(zorStringContainsNoCase("TrackWETSurface", "Wet"));
  EXPECT_TRUE(zorStringContainsNoCase("anything", ""));
  EXPECT_TRUE(zorStringContainsNoCase("", ""));
  EXPECT_FALSE(zorStringContainsNoCase("Track", "Tracks"));
  EXPECT_EQ(0, zorStringCompareNoCase("abc", "ABC"));
  EXPECT_LT(zorStringCompareNoCase("abc", "abd"), 0);
  EXPECT_EQ("mixed case 1", zorStringToLowercase("MiXeD CaSe 1"));
  EXPECT_EQ("MIXED CASE 1", zorStringToUppercase("MiXeD CaSe 1"));
  EXPECT_EQ("lap 3 of 12", zorFormatString("lap %d of %d", 3, 12));
  EXPECT_EQ(4095u, zorFormatString("%5000s", "x").size());
}

}  // namespace
