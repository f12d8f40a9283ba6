// z8tool ui-dump and strings-dump over the shipped sample and string tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/z8_run.h"

namespace {

const std::string c_data = std::string(Z8_SOURCE_DIR) + "/data";

TEST(UiTool, DumpListsTheSampleWithItsTexts) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("ui-dump --strings '" + c_data + "/Strings/German.txt' '" + c_data + "/UI/SAMPLE.tdb'", &out))
      << out;
  for (const char* expected : {
           "display 640 x 448, 3 screens",
           "screen \"SampleMenu\" UIScreen focus \"MenuStart\" in 4 out 2, 5 items",
           "  item \"MenuLocked\" UIItemText flags 4 (disabled)",
           "    rect 220 308 200 30 align centre size 1 colour 0xFFFFFFFF font \"univ20\"",
           "    label \"KEY_MENU_START\" text \"Starten\"",
           "    up \"MenuQuit\" down \"MenuLocked\" right \"%Empty\" select \"$SampleText\" cancel \"@pop\"",
           "    label \"KEY_SAMPLE_NOT_IN_TABLE\" (missing) text \"KEY_SAMPLE_NOT_IN_TABLE\"",
           "    rect 64 328 512 160 align left size 0.8 colour 0x7FFFCC00",
           "  item \"Rule\" Item flags 3 (visible active)",
       })
    EXPECT_NE(std::string::npos, out.find(expected)) << expected << "\n" << out;
  // Screens come in name order.
  EXPECT_LT(out.find("\"Empty\""), out.find("\"SampleMenu\""));
  EXPECT_LT(out.find("\"SampleMenu\""), out.find("\"SampleText\""));
  ASSERT_EQ(0, z8RunTool("ui-dump --pal '" + c_data + "/UI/SAMPLE.tdb'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("    rect 220 372 200 30")) << out;
  EXPECT_NE(std::string::npos, out.find("label \"KEY_MENU_START\" (missing) text \"KEY_MENU_START\"")) << out;
}

TEST(UiTool, BinaryLayoutsLoadAsTheTextOnes) {
  const std::string dir = std::string(Z8_BINARY_DIR) + "/ui_tool_binary";
  mkdir(dir.c_str(), 0755);
  std::string out, text, binary;
  ASSERT_EQ(0, z8RunTool("db-build '" + c_data + "/UI/PREGAME.tmd' '" + dir + "/PREGAME.bmd'", &out)) << out;
  ASSERT_EQ(0, z8RunTool("db-build '" + c_data + "/UI/SAMPLE.tdb' '" + dir + "/SAMPLE.bdb'", &out)) << out;
  ASSERT_EQ(0, z8RunTool("ui-dump '" + c_data + "/UI/SAMPLE.tdb'", &text)) << text;
  ASSERT_EQ(0, z8RunTool("ui-dump '" + dir + "/SAMPLE.bdb'", &binary)) << binary;
  EXPECT_EQ(text, binary);
}

TEST(UiTool, StringsDumpAndLookUps) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("strings-dump '" + c_data + "/Strings/English.txt'", &out)) << out;
  EXPECT_EQ(0u, out.find("74 entries\n\"Interlude\" \"Interval\"\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\"KEY_MENU_LOCKED\" \"Locked\"\n")) << out;
  ASSERT_EQ(0, z8RunTool("strings-dump '" + c_data + "/Strings/Italian.txt' KEY_MENU_QUIT KEY_NONE", &out)) << out;
  EXPECT_EQ("KEY_MENU_QUIT = \"Esci\"\nKEY_NONE = \"KEY_NONE\" (missing)\n", out);
  EXPECT_EQ(1, z8RunTool("strings-dump /nonexistent/English.txt", &out));
  EXPECT_EQ(1, z8RunTool("ui-dump /nonexistent/SAMPLE.tdb", &out));
  EXPECT_EQ(2, z8RunTool("ui-dump", &out));
}

}  // namespace
