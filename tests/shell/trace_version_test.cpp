// Trace-category labels, the two mask strings and the build revisions.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "shell/SH_TraceMask.h"
#include "shell/SH_VersionManager.h"

namespace {

class TraceMask : public testing::Test {
 protected:
  void SetUp() override { m_saved = zorGetTraceMask(); }
  void TearDown() override { zorSetTraceMask(m_saved); }
  uint32_t m_saved;
};

TEST_F(TraceMask, LabelsOfTheGameCategories) {
  shAssignTraceMaskNames();
  EXPECT_STREQ(g_zorTraceCategoryStringTable[16], "[      UI]");
  EXPECT_STREQ(g_zorTraceCategoryStringTable[19], "[   SHELL]");
  // Longer names are not cut by the format; the table keeps ten characters.
  EXPECT_STREQ(g_zorTraceCategoryStringTable[23], "[MODELARCH");
  EXPECT_STREQ(g_zorTraceCategoryStringTable[30], "[    LINK]");
  EXPECT_STREQ(g_zorTraceCategoryStringTable[31], "[User-16] ");  // bit 31 keeps its label
  EXPECT_EQ(g_customTraceMaskNames[15], nullptr);
}

TEST_F(TraceMask, MaskStrings) {
  struct Case {
    const char* game;
    const char* library;
    uint32_t before;
    uint32_t after;
  };
  const Case cases[] = {
      {"ui,ai", nullptr, 0x0000FFFFu, 0x0003FFFFu},
      {nullptr, "QUENVAR, BREM", 0xFFFF0000u, 0xFFFF000Au},
      // The middle token is cut at the second comma with its blank: no match.
      {nullptr, "QUENVAR, BREM, TRACE", 0, 0x0003u},
      {"", nullptr, 0xFFFFFFFFu, 0x0000FFFFu},
      {nullptr, nullptr, 0x12345678u, 0x12345678u},
      {"all", "none", 0x00000F0Fu, 0xFFFF0000u},
      {"PERFORM,PERFORMANCE,UI", "PERFORMANCE", 0, 0x00012000u},
      {"TRACE,SOUND", "UI,ZOR_PHYSICS", 0, 0x00400020u},  // each half keeps its own names
      {"LINK,,REPLAY", "  ZOR  ", 0, 0x60000800u},
      {"bogus", "ALL", 0, 0x0000FFFFu},
  };
  for (const Case& c : cases) {
    zorSetTraceMask(c.before);
    shSetupTraceMask(c.game, c.library);
    EXPECT_EQ(zorGetTraceMask(), c.after)
        << (c.game ? c.game : "(null)") << " / " << (c.library ? c.library : "(null)");
  }
}

TEST(TraceMaskParse, CursorAndMaskPerToken) {
  const char* text = "Meta, x,CORE";
  const char* cursor = text;
  uint32_t mask = 0x77;
  EXPECT_TRUE(shGetBitmask(&cursor, &mask));
  EXPECT_EQ(mask, 0x00200000u);
  EXPECT_STREQ(cursor, " x,CORE");
  EXPECT_FALSE(shGetBitmask(&cursor, &mask));
  EXPECT_EQ(mask, 0x00200000u);  // unchanged on no match
  EXPECT_STREQ(cursor, "CORE");
  EXPECT_TRUE(shGetBitmask(&cursor, &mask));
  EXPECT_EQ(mask, 0x04000000u);
  EXPECT_EQ(*cursor, '\0');

  const char* blank = "   ";
  cursor = blank;
  EXPECT_FALSE(shGetBitmask(&cursor, &mask));
  EXPECT_EQ(*cursor, '\0');

  EXPECT_STREQ(shMovePtrToChar("a,b", ','), "b");
  EXPECT_STREQ(shMovePtrToChar("ab", ','), "");
}

TEST(VersionManagers, RevisionsFromTheBanners) {
  shVersionManager shell;
  EXPECT_EQ(shVersionManager::s_instance, &shell);
  EXPECT_EQ(shell.GetSourceVersionNumber(), 1846);
  EXPECT_EQ(shell.GetSourceVersionNumber(), 1846);
  reVersionManager engine;
  EXPECT_EQ(reVersionManager::s_instance, &engine);
  EXPECT_EQ(engine.GetSourceVersionNumber(), 907);
  EXPECT_EQ(engine.GetPhysicsVersionNumber(), 58);

  EXPECT_EQ(shParseBannerRevision("Name $Revision: 12 $"), 12);
  EXPECT_EQ(shParseBannerRevision("Name $Revision:"), 0);  // fewer than two blanks
  EXPECT_EQ(shParseBannerRevision("Name only"), 0);
  EXPECT_EQ(shParseBannerRevision("a b 77"), 77);
  EXPECT_EQ(shParseBannerRevision(nullptr), 0);
}

TEST(VersionManagers, InstancesClearOnDestruction) {
  { shVersionManager v; }
  EXPECT_EQ(shVersionManager::s_instance, nullptr);
  { reVersionManager v; }
  EXPECT_EQ(reVersionManager::s_instance, nullptr);
}

}  // namespace
