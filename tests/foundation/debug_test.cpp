#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <unistd.h>

#include "foundation/ZOR_Debug.h"
#include "platform/gs/gs_priv.h"

namespace {

const std::string kRule(71, '=');

std::string TraceWithMask(uint32_t mask, const char* format, ...) {
  testing::internal::CaptureStdout();
  va_list args;
  va_start(args, format);
  zorTraceOutputWithMask(mask, format, args);
  va_end(args);
  return testing::internal::GetCapturedStdout();
}

// Death-test children send standard output to stderr so the banner can be
// matched byte for byte.
TEST(FatalErrorDeathTest, BannerIsExactAndProcessEndsWithStatusOne) {
  const std::string expected = "\n" + kRule + "\nFATAL ERROR\nBad value 3\n" + kRule +
                               "\n\\{bg=ff000000\\}zorInternal_ExitApplication\\(\\)\n";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        gsPriv().BGCOLOR = 0x123456;
        g_DisplayFatalErrorCallback = [](const char*) {
          fflush(stdout);
          fprintf(stderr, "{bg=%llx}", static_cast<unsigned long long>(gsPriv().BGCOLOR));
        };
        zorFATAL("Bad value %d", 3);
      },
      testing::ExitedWithCode(1), expected.c_str());
}

TEST(FatalErrorDeathTest, SecondFatalErrorWarnsAndRunsAgain) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        g_DisplayFatalErrorCallback = [](const char*) {
          g_DisplayFatalErrorCallback = nullptr;
          zorFatalError("second");
        };
        zorFatalError("first");
      },
      testing::ExitedWithCode(1),
      "FATAL ERROR\nfirst\n=+\nzorFatalError\\(\\) -- WARNING: already handling another fatal "
      "error!\n\n=+\nFATAL ERROR\nsecond\n=+\nzorInternal_ExitApplication");
}

TEST(FatalError, LongMessagesAreCutAt4095Characters) {
  const std::string longText(5000, 'x');
  const char* text = zorInternal::FormatDebugString("%s", longText.c_str());
  EXPECT_EQ(4095u, std::string(text).size());
}

TEST(Trace, CategoryIndexIsLowestSetBit) {
  struct Case { uint32_t mask; int index; } cases[] = {
      {0, 0}, {1, 0}, {0x2004, 2}, {0x80000000u, 31}, {0x10000, 16}, {0x2000, 13}};
  for (const Case& c : cases) EXPECT_EQ(c.index, GetMaskCategoryIndex(c.mask)) << c.mask;
}

TEST(Trace, LabelledOutputUsesLowestCategoryAndSkipsEmptyText) {
  EXPECT_EQ("[?trace?] x=1\n", TraceWithMask(0, "x=%d\n", 1));
  EXPECT_EQ("[Ulmaris] hi", TraceWithMask(0x2004, "hi"));
  EXPECT_EQ("", TraceWithMask(0x8, "%s", ""));
  const std::string longText(1000, 'y');
  EXPECT_EQ(511u, TraceWithMask(0x8, "%s", longText.c_str()).size());
}

TEST(Trace, PlainOutputIsGatedByBitZero) {
  const uint32_t saved = zorGetTraceMask();
  zorSetTraceMask(0xFFFFFFFEu);
  testing::internal::CaptureStdout();
  zorTraceOutput("hidden %d", 1);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  zorSetTraceMask(1);
  testing::internal::CaptureStdout();
  zorTraceOutput("shown %d", 2);
  EXPECT_EQ("shown 2", testing::internal::GetCapturedStdout());
  zorSetTraceMask(saved);
}

TEST(Trace, OnlyUserCategoriesCanBeRenamed) {
  zorSetTraceMaskName(0x20, "[Nope]");
  EXPECT_STREQ("[Physics] ", g_zorTraceCategoryStringTable[5]);
  zorSetTraceMaskName(0x10000, "[ABCDEFGHIJK");
  EXPECT_STREQ("[ABCDEFGHI", g_zorTraceCategoryStringTable[16]);
  zorSetTraceMaskName(0x20000, "[Car] ");
  EXPECT_STREQ("[Car]     ", g_zorTraceCategoryStringTable[17]);
  EXPECT_EQ("[Car]     go", TraceWithMask(0x20000, "go"));
  zorSetTraceMaskName(0x40000, nullptr);  // no name: a blank label
  EXPECT_STREQ("          ", g_zorTraceCategoryStringTable[18]);
  zorSetTraceMaskName(0x40000, "[User-03] ");
  zorSetTraceMaskName(0x10000, "[User-01] ");
  zorSetTraceMaskName(0x20000, "[User-02] ");
}

TEST(Trace, PerformanceWarningsOnlyInRealTime) {
  const uint32_t saved = zorGetTraceMask();
  zorSetTraceMask(0);
  zorPerformanceManagerSetMode(zorPerformanceMode_NotRealTime);
  testing::internal::CaptureStdout();
  zorPerformanceManagerWarning("open %s\n", "a.txt");
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  zorPerformanceManagerSetMode(zorPerformanceMode_RealTime);
  testing::internal::CaptureStdout();
  zorPerformanceManagerWarning("open %s\n", "a.txt");
  EXPECT_EQ("[Perform] open a.txt\n", testing::internal::GetCapturedStdout());
  zorPerformanceManagerSetMode(zorPerformanceMode_NotRealTime);
  zorSetTraceMask(saved);
}

}  // namespace
