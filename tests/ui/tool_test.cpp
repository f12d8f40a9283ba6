// z8tool ui-dump and strings-dump over the shipped sample and string tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/z8_run.h"

namespace {

// Runs z8tool as a separate command through z8RunTool and checks its exit status and the output it
// captured. The dump tests read files from c_data and look for lines the tool must print; the
// build tests have UiBuildFolder write a description into an emptied folder, turn it into a layout
// with ui-build and, where that succeeds, read it back with ui-dump. Made files go under
// Z8_BINARY_DIR, so the source data is only read. The statuses expected are 0 for success, 1 for a
// file or description that is refused and 2 for a missing argument.
const std::string c_data = std::string(Z8_SOURCE_DIR) + "/data";

// Each expected text is searched for on its own, so leading spaces and spacing count but the order
// does not; the position checks after the loop cover the order of the screens.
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
  // The quote right before the name matters: SampleMenu's own select command prints as
  // "$SampleText", which this search passes over because of the dollar sign.
  EXPECT_LT(out.find("\"SampleMenu\""), out.find("\"SampleText\""));
  ASSERT_EQ(0, z8RunTool("ui-dump --pal '" + c_data + "/UI/SAMPLE.tdb'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("    rect 220 372 200 30")) << out;
  // Without --strings no table is loaded, so the key that gave "Starten" above now stands in for
  // its own text and is marked missing.
  EXPECT_NE(std::string::npos, out.find("label \"KEY_MENU_START\" (missing) text \"KEY_MENU_START\"")) << out;
}

// The dictionary and the layout are both converted into one folder, then the layout is dumped in
// either form. Comparing the dumps whole means a difference in any printed value, name or order
// fails.
TEST(UiTool, BinaryLayoutsLoadAsTheTextOnes) {
  const std::string dir = std::string(Z8_BINARY_DIR) + "/ui_tool_binary";
  // The result is not checked because mkdir fails when an earlier run has left the folder there.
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
  // Position 0 pins the start of the output: the count comes first, then the first entry. Adding
  // or removing a string in English.txt changes the 181.
  EXPECT_EQ(0u, out.find("181 entries\n\"Interlude\" \"Interval\"\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\"KEY_MENU_LOCKED\" \"Locked\"\n")) << out;
  // Keys after the file name switch from listing the table to looking up just those keys. One that
  // is not found is printed as its own text and still leaves the status at 0.
  ASSERT_EQ(0, z8RunTool("strings-dump '" + c_data + "/Strings/Italian.txt' KEY_MENU_QUIT KEY_NONE", &out)) << out;
  // An exact comparison, which relies on z8RunTool replacing what the previous command left in
  // out.
  EXPECT_EQ("KEY_MENU_QUIT = \"Esci\"\nKEY_NONE = \"KEY_NONE\" (missing)\n", out);
  EXPECT_EQ(1, z8RunTool("strings-dump /nonexistent/English.txt", &out));
  EXPECT_EQ(1, z8RunTool("ui-dump /nonexistent/SAMPLE.tdb", &out));
  EXPECT_EQ(2, z8RunTool("ui-dump", &out));
}

// A folder of its own with the types' dictionary, and a description in it.
std::string UiBuildFolder(const std::string& name, const std::string& description) {
  const std::string dir = std::string(Z8_BINARY_DIR) + "/" + name;
  std::string out;
  // The folder is deleted first, so nothing from an earlier run or an earlier case can pass for
  // new output. The paths stand in single quotes for the shell, so the name must not contain one.
  z8RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cp '" + c_data + "/UI/PREGAME.tmd' '" + dir + "/'",
               &out);
  FILE* f = std::fopen((dir + "/screens.ui").c_str(), "w");
  if (f) {
    std::fputs(description.c_str(), f);
    std::fclose(f);
  }
  return dir;
}

// The description mixes short words such as at, label and select with plain field names such as
// m_TransInSpeed and the nested m_TextAlign.horizontal. Quotes keep a value with a space or
// semicolon in one piece, and # starts a remark even after a value.
TEST(UiTool, BuildWritesALayoutTheGameLoadsBack) {
  const std::string dir = UiBuildFolder("ui_tool_build",
                                        "# two screens\n"
                                        "dictionary PREGAME.tmd\n"
                                        "screen Front UIScreen\n"
                                        "  focus Go\n"
                                        "  m_TransInSpeed 2.5\n"
                                        "item Go UIItemText   # the one button\n"
                                        "  at 120 330 400 40\n"
                                        "  label KEY_MENU_START\n"
                                        "  m_TextAlign.horizontal Left\n"
                                        "  m_Color 0x7FFFCC00\n"
                                        "  select \"@push;%Menu\"\n"
                                        "  cancel @pop\n"
                                        "item Off UIItemText\n"
                                        "  m_Flag Disabled\n"
                                        "screen Menu UIScreenMenu\n"
                                        "item Go UIItemText\n"
                                        "  label \"KEY_A B\"\n");
  std::string out;
  ASSERT_EQ(0, z8RunTool("ui-build '" + dir + "/screens.ui' '" + dir + "/SCREENS.tdb'", &out)) << out;
  ASSERT_EQ(0, z8RunTool("ui-dump '" + dir + "/SCREENS.tdb'", &out)) << out;
  // Fields left out show their defaults here: Front sets only its speed in, so out is 0; Go has no
  // m_Flag and reads as 3; Menu names no focus and prints an empty one. The colour goes in as
  // 0x7FFFCC00 and comes out as 0xFFFFCC00, since flipping the top bit turns 7F into FF.
  for (const char* expected : {
           "display 640 x 448, 2 screens",
           "screen \"Front\" UIScreen focus \"Go\" in 2.5 out 0, 2 items",
           "  item \"Go\" UIItemText flags 3 (visible active)",
           // y up from the foot, as written.
           "    rect 120 330 400 40 align left size 1 colour 0xFFFFCC00",  // the top bit inverted
           "    label \"KEY_MENU_START\"",
           "    select \"@push;%Menu\" cancel \"@pop\"",
           "  item \"Off\" UIItemText flags 4 (disabled)",
           "screen \"Menu\" UIScreenMenu focus \"\"",
           "    label \"KEY_A B\"",
       })
    EXPECT_NE(std::string::npos, out.find(expected)) << expected << "\n" << out;
}

TEST(UiTool, BuildRefusesABadLineNamingItsFileAndLine) {
  const struct {
    const char* body;  // after the dictionary line
    const char* message;
  } cases[] = {
      {"item Go UIItemText\n", ":2: an item before any screen"},
      {"screen Front UIScreenNowhere\n", ":2: the dictionary has no type \"UIScreenNowhere\""},
      {"screen Front UIScreen\nm_Size 2\n", ":3: type \"UIScreen\" has no field \"m_Size\""},
      {"screen Front UIScreen\nitem Go UIItemText\n  at 10 twenty\n", ":4: at: \"twenty\" is not a number"},
      {"screen Front UIScreen\nitem Go UIItemText\n  m_Flag Hidden\n", ":4: m_Flag: \"Hidden\" is none of its names"},
      {"screen Front UIScreen\nitem Go UIItemText\n  label \"KEY_A\n", ":4: a quote is not closed"},
      {"screen Front UIScreen\nitem Go UIItemText\nitem Go UIItemText\n", ":4: a second item \"Go\""},
      {"screen Front UIScreen\n  m_confirm yes\n", ":3: m_confirm: \"yes\" is not an integer"},
      {"screen Front UIScreen\n  select\n", ":3: \"select\" takes one value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // All cases share one folder name, which works because UiBuildFolder empties it each time.
    const std::string dir = UiBuildFolder("ui_tool_build_bad", std::string("dictionary PREGAME.tmd\n") + c.body);
    std::string out;
    EXPECT_EQ(1, z8RunTool("ui-build '" + dir + "/screens.ui' '" + dir + "/OUT.tdb'", &out)) << out;
    // The message is joined straight onto the file name, so file, line number and wording are
    // checked together.
    EXPECT_NE(std::string::npos, out.find("screens.ui" + std::string(c.message))) << out;
    struct stat st;
    // A non-zero stat means there is no such file: a refused description must not leave a partial
    // layout behind.
    EXPECT_NE(0, stat((dir + "/OUT.tdb").c_str(), &st)) << "nothing written";
  }
  // This case stands outside the table because the loop puts a dictionary line before every body.
  const std::string dir = UiBuildFolder("ui_tool_build_bad", "screen Front UIScreen\n");
  std::string out;
  EXPECT_EQ(1, z8RunTool("ui-build '" + dir + "/screens.ui' '" + dir + "/OUT.tdb'", &out));
  EXPECT_NE(std::string::npos, out.find("screens.ui:1: the description begins with its dictionary")) << out;
}

}  // namespace
