// String tables: reading and writing, look-ups, the default table and the
// game's language wrapper.
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "tests/ui/ui_fixture.h"
#include "ui/RE_StringTable.h"

namespace {

using nuvesh::stringtable::GetDefaultStringTable;
using nuvesh::stringtable::StringTable;
using nuvesh::stringtable::StringTable_String;

// The serialiser ends with the inner block, before the text is taken from the stream.
std::string Write(StringTable& table) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    table.Serialise(s);
  }
  return out.Text();
}

// Uses the same Serialise as Write; the input stream makes it read. The text must stay alive
// during the call, as the stream is given its address and length.
void Read(StringTable& table, const std::string& text) {
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  table.Serialise(s);
}

// The labels stand out of order, KEY_A comes twice and one row has a comment, so that reading and
// writing must each change something.
const char* const c_table =
    "~StringTable\n{\n"
    "\t\"KEY_B\"\t\"Bee\"\t\"\"\n"
    "\t\"KEY_A\"\t\"First A\"\t\"a comment\"\n"
    "\t\"KEY_A\"\t\"Second A\"\t\"\"\n"
    "}\n";

class StringsTest : public UiTest {
 protected:
  // Both switches are static and would carry over into the next test. The values set here are the
  // ones under which a missing label gives the label itself, which the default table test relies
  // on.
  void TearDown() override {
    StringTable_String::m_bTestMode = false;
    StringTable_String::m_bMissingStringsUseKey = true;
    UiTest::TearDown();
  }
};

TEST_F(StringsTest, ReadKeepsTheFirstTextOfALabelAndWritesInLabelOrder) {
  StringTable table;
  Read(table, c_table);
  ASSERT_EQ(2u, table.Size());
  EXPECT_EQ("First A", *table.Find("KEY_A"));
  const std::string written = Write(table);
  // Three rows become two: the second KEY_A is dropped, KEY_A moves ahead of KEY_B, and "a
  // comment" is written as an empty string. This output is stable, as the second round trip shows.
  EXPECT_EQ("~StringTable\n{\n\t\"KEY_A\" \"First A\" \"\"\n\t\"KEY_B\" \"Bee\" \"\"\n}\n", written);
  StringTable again;
  Read(again, written);
  EXPECT_EQ(written, Write(again));
  StringTable empty;
  Read(empty, "~StringTable\n{\n}\n");
  EXPECT_EQ(0u, empty.Size());
}

TEST_F(StringsTest, ACutFileKeepsWhatCameBefore) {
  StringTable table;
  // The text ends inside the quotes of KEY_B, so that row is not taken over, while the finished
  // KEY_A row stays.
  Read(table, "~StringTable\n{\n\t\"KEY_A\"\t\"A\"\t\"\"\n\t\"KEY_B\"\t\"B");
  EXPECT_EQ(1u, table.Size());
  EXPECT_EQ("A", *table.Find("KEY_A"));
}

TEST_F(StringsTest, LookUps) {
  StringTable table;
  Read(table, c_table);
  struct Case {
    bool testMode, useKey;
    const char* label;
    const char* text;
  } cases[] = {
      {false, true, "KEY_B", "Bee"},         {false, true, "KEY_NONE", "KEY_NONE"},
      {false, false, "KEY_NONE", "##MISSING STRING##"},
      {true, true, "KEY_B", "YYYBee"},       {true, false, "KEY_NONE", "XXXKEY_NONE"},
  };
  // Test mode marks the result: "YYY" before a text that was found, "XXX" before the label of a
  // missing one. In test mode a missing label is shown even with the key switch off; without test
  // mode that switch chooses between the label and the fixed message.
  for (const Case& c : cases) {
    StringTable_String::m_bTestMode = c.testMode;
    StringTable_String::m_bMissingStringsUseKey = c.useKey;
    EXPECT_EQ(c.text, StringTable_String(c.label, table)) << c.label << " " << c.testMode << c.useKey;
  }
}

TEST_F(StringsTest, DefaultTableFallsBackToTheBuiltInOne) {
  EXPECT_EQ("KEY_B", StringTable_String("KEY_B", GetDefaultStringTable()));
  {
    // The default refers to this very table, not to a copy. Once the block ends and the table is
    // destroyed, the built-in table has to be the default again.
    StringTable table;
    Read(table, c_table);
    nuvesh::stringtable::SetDefaultStringTable(table);
    EXPECT_EQ("Bee", StringTable_String("KEY_B", GetDefaultStringTable()));
  }
  EXPECT_EQ(&nuvesh::stringtable::GetBuiltInStringTable(), &GetDefaultStringTable());
}

TEST_F(StringsTest, LanguagesLoadTheirFiles) {
  Put("Strings/English.txt", "~StringTable\n{\n\t\"KEY_A\"\t\"Yes\"\t\"\"\n}\n");
  Put("Strings/French.txt", "~StringTable\n{\n\t\"KEY_A\"\t\"Oui\"\t\"\"\n}\n");
  reStringTable strings(reStringTable::Table_English);
  EXPECT_EQ(&strings, reStringTable::s_instance);
  EXPECT_EQ(&strings.GetTable(), &GetDefaultStringTable());
  EXPECT_EQ("Yes", StringTable_String("KEY_A", GetDefaultStringTable()));
  strings.SetLanguage(reStringTable::Table_French);
  EXPECT_EQ("Oui", StringTable_String("KEY_A", GetDefaultStringTable()));
  // Neither value selects a file. The number is still stored as the language, but the table keeps
  // the French texts.
  for (int value : {0, 6}) {
    strings.SetLanguage(reStringTable::Table(value));
    EXPECT_EQ(value, strings.GetLanguage());
    EXPECT_EQ("Oui", StringTable_String("KEY_A", GetDefaultStringTable()));
  }
  // German has no file: the table is empty and still the default.
  strings.SetLanguage(reStringTable::Table_German);
  EXPECT_EQ(&strings.GetTable(), &GetDefaultStringTable());
  EXPECT_EQ("KEY_A", StringTable_String("KEY_A", GetDefaultStringTable()));
  EXPECT_FALSE(strings.GetTable().SerialiseFromFilename("Strings/German.txt"));
}

TEST_F(StringsTest, ShippedFilesAreWhatTheWriterMakes) {
  for (const char* language : {"English", "French", "German", "Italian", "Spanish"}) {
    const std::string bytes = UiReadHostFile(std::string(Z8_SOURCE_DIR) + "/data/Strings/" + language + ".txt");
    StringTable table;
    Read(table, bytes);
    EXPECT_LT(0u, table.Size()) << language;
    // A shipped file must already be in the writer's form: sorted by label, without duplicates,
    // with empty comments and the writer's spacing. A hand edit that breaks this fails here even
    // if the table still reads well.
    EXPECT_EQ(bytes, Write(table)) << language;
    EXPECT_NE(nullptr, table.Find("KEY_MENU_START")) << language;
  }
}

}  // namespace
