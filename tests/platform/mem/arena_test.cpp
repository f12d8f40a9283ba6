#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/mem/pf_arena.h"

namespace {

class ArenaTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { pfArenaInit(4u << 20); }
};

TEST_F(ArenaTest, MapsOnceWithinTheLimit) {
  ASSERT_NE(nullptr, pfArenaBase());
  EXPECT_EQ(4u << 20, pfArenaSize());
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pfArenaBase()) % 4096);
  EXPECT_FALSE(pfArenaInit(1u << 20));
  EXPECT_EQ(4u << 20, pfArenaSize());
  EXPECT_EQ(256u << 20, c_pfArenaMaxBytes);
  EXPECT_EQ(64u << 20, pfArenaConfiguredBytes());
}

TEST_F(ArenaTest, ContainsAndConversions) {
  uint8_t* base = pfArenaBase();
  const uint32_t size = pfArenaSize();
  struct Case {
    const void* p;
    uint32_t length;
    bool inside;
  } cases[] = {
      {base, 0, true},           {base, size, true},         {base + size - 1, 1, true},
      {base + size - 1, 2, false}, {base + size, 0, true},   {base - 1, 1, false},
      {base + 16, 0xFFFFFFFFu, false}, {nullptr, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.inside, pfArenaContains(c.p, c.length)) << c.p << "+" << c.length;

  EXPECT_EQ(0u, pfArenaOffset(base));
  EXPECT_EQ(size - 1, pfArenaOffset(base + size - 1));
  EXPECT_EQ(base + 0x1230, pfArenaPointer(0x1230, 16));
  EXPECT_EQ(base + size - 16, pfArenaPointer(size - 16, 16));
  int local = 0;
  EXPECT_FALSE(pfArenaContains(&local, 4));
}

TEST_F(ArenaTest, TakeHandsOutAlignedPiecesInOrder) {
  const uint32_t before = pfArenaAvailable();
  uint8_t* a = static_cast<uint8_t*>(pfArenaTake(100, 16));
  uint8_t* b = static_cast<uint8_t*>(pfArenaTake(10, 256));
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0u, pfArenaOffset(b) % 256);
  EXPECT_GE(b, a + 100);
  EXPECT_EQ(nullptr, pfArenaTake(pfArenaAvailable() + 1, 1));
  EXPECT_EQ(nullptr, pfArenaTake(16, 3));  // not a power of two
  EXPECT_LT(pfArenaAvailable(), before - 110);
}

TEST_F(ArenaTest, AddressesOutsideAreFatal) {
  const uint32_t size = pfArenaSize();
  int local = 0;
  EXPECT_EXIT(pfArenaPointer(size - 8, 16), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(pfArenaPointer(size, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pfArenaOffset(&local);
      },
      testing::ExitedWithCode(1), "platform fatal error: pfArenaOffset: .* is outside the arena");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        pfArenaPointer(0xFFFFFFF0u, 0x20);
      },
      testing::ExitedWithCode(1), "platform fatal error: pfArenaPointer: 0xfffffff0\\+0x20 is outside");
}

TEST(ArenaLimits, RefusesBadSizes) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process whose arena is not mapped yet
  EXPECT_EXIT(
      {
        if (pfArenaBase() || pfArenaContains(&style, 1)) std::exit(9);
        if (pfArenaInit(0) || pfArenaInit(c_pfArenaMaxBytes + 1)) std::exit(10);
        if (!pfArenaInit(c_pfArenaMaxBytes) || pfArenaSize() != c_pfArenaMaxBytes) std::exit(11);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style.c_str());
}

}  // namespace
