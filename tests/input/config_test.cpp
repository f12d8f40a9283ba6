// Configuration blocks: action words, type names, foreign blocks, both forms.
#include <gtest/gtest.h>

#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "input/IL_PeripheralConfig.h"
#include "input/RE_InputSystem.h"
#include "input_test_support.h"

namespace {

// Set -1 asks for the words of every set at once, including the "TS_" words that no single set
// contains.
ilConfigSymbolicMapping AllWords() {
  ilConfigSymbolicMapping m;
  reInputSystem::FillSymbolicMapping(&m, -1);
  return m;
}

// Reads the blocks inside one enclosing block, as the input system does.
std::vector<ilPeripheralConfig*> ReadAll(const std::string& text, const ilConfigSymbolicMapping* words,
                                         bool* good) {
  // The stream reads from the text's own memory, so the text has to stay alive until the
  // serialiser is done with it.
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  s.BeginBlock("ControllerConfigs");
  std::vector<ilPeripheralConfig*> out;
  // One Serialise call can use up several blocks, since it passes over foreign ones. The limit of
  // 16 keeps a reader that makes no progress from looping forever.
  while (s.Good() && !s.BlockEnded() && out.size() < 16) {
    // Starts at type -1, so a config that found no block of its own can be told from one that was
    // read. The caller deletes the returned objects.
    ilPeripheralConfig* c = new ilPeripheralConfig(-1);
    c->Serialise(s, words);
    out.push_back(c);
  }
  s.EndBlock();
  *good = s.Good();
  return out;
}

TEST(InputConfig, ActionWordsOfEverySetAndOfEach) {
  const ilConfigSymbolicMapping all = AllWords();
  EXPECT_EQ(78u, all.Buttons().size() + all.Axes().size());  // 79 insertions, one name twice
  // This name is inserted twice, and the later value is the one that stays.
  EXPECT_EQ(0x200u, all.Buttons().find("TS_BUTTON4")->second);
  EXPECT_EQ(11u, all.Axes().find("TS_L2_AXIS")->second);
  struct Case {
    int set;
    size_t buttons, axes;
    const char* has;
  } cases[] = {{0, 20, 2, "DEBUG_SELECT_UI"}, {1, 13, 7, "CAMERA_PITCH"}, {4, 13, 7, "REVERSE"},
               {5, 2, 0, "TITLE_SKIP"},       {6, 7, 0, "REPLAY_PAUSE"}};
  for (const Case& c : cases) {
    ilConfigSymbolicMapping m;
    reInputSystem::FillSymbolicMapping(&m, c.set);
    EXPECT_EQ(c.buttons, m.Buttons().size()) << c.set;
    EXPECT_EQ(c.axes, m.Axes().size()) << c.set;
    // The sample word may be a button or an axis, so both maps are searched.
    EXPECT_TRUE(m.Buttons().find(c.has) != m.Buttons().end() || m.Axes().find(c.has) != m.Axes().end()) << c.set;
    // find gives 0 when the name begins with "TS_", so anything but 0 passes.
    for (const auto& e : m.Buttons()) EXPECT_NE(0u, e.first.find("TS_")) << e.first;  // "TS_" words are in no set
  }
}

// A word is looked up in the table, digits are taken as a number, and a word found nowhere becomes
// 0 without failing the read. The count of 5 includes "Cross" twice, so the map ends with four
// buttons.
TEST(InputConfig, WordsNumbersAndUnknownWordsGiveTheirValues) {
  const ilConfigSymbolicMapping words = AllWords();
  const std::string text =
      "~ControllerConfigs\n{\n"
      "\t~PeripheralConfigPlaystation2 \"Dual Shock(R)\"\n\t{\n"
      "\t\t5\n\t\t// Number of button mappings\n"
      "\t\t\"Cross\" MENU_SELECT\n"
      "\t\t\"Circle\" 24\n"
      "\t\t\"Square\" XYZ\n"
      "\t\t\"Start\" TS_BUTTON4\n"
      "\t\t\"Cross\" MENU_BACK\n"
      "\t\t1\n\t\t// Number of axis mappings\n"
      "\t\t\"Left X\" MENU_LEFTRIGHT\n"
      "\t}\n}\n";
  bool good = false;
  std::vector<ilPeripheralConfig*> c = ReadAll(text, &words, &good);
  ASSERT_TRUE(good);
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0, c[0]->Type());
  const ilSymbolicMapping& b = c[0]->ButtonFlags();
  EXPECT_EQ(0x20u, b.find("Cross")->second);  // read twice: the later word holds
  EXPECT_EQ(24u, b.find("Circle")->second);
  EXPECT_EQ(0u, b.find("Square")->second);
  EXPECT_EQ(0x200u, b.find("Start")->second);  // inserted twice in the table: its second value
  EXPECT_EQ(1u, c[0]->AxisFlags().find("Left X")->second);
  for (ilPeripheralConfig* p : c) delete p;
}

// A known name or a plain number gives the type. The whole string has to match: a trailing space
// or a letter after the digits gives -1. A number too large for an int stops at the largest one,
// 0x7FFFFFFF.
TEST(InputConfig, InfoStringGivesTheType) {
  struct Case {
    const char* info;
    int type;
  } cases[] = {{"\"Dual Shock(R)\"", 0}, {"\"Logitech USB Wheel B\"", 8}, {"\"3\"", 3},
               {"\"\"", 0},             {"\"Joystick \"", -1},           {"\"3a\"", -1},
               {"\"99999999999999\"", 0x7FFFFFFF}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.info);
    const std::string text = std::string("~ControllerConfigs\n{\n\t~PeripheralConfigPlaystation2 ") + k.info +
                             "\n\t{\n\t\t0\n\t\t0\n\t}\n}\n";
    bool good = false;
    // No word table is needed, because both mapping counts are 0.
    std::vector<ilPeripheralConfig*> c = ReadAll(text, nullptr, &good);
    EXPECT_TRUE(good);
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(k.type, c[0]->Type());
    delete c[0];
  }
}

// Foreign blocks are passed over in the same call that reads the wanted one, before and after it,
// nested blocks included. So one config comes back, and "Cross" has 0x10 from its own block, not
// the 0x20 of MENU_BACK in the first foreign one.
TEST(InputConfig, BlocksOfOtherPlatformsAreSkipped) {
  const ilConfigSymbolicMapping words = AllWords();
  const std::string text =
      "~ControllerConfigs\n{\n"
      "\t~PeripheralConfigOther \"Dual Shock(R)\"\n\t{\n\t\t1\n\t\t\"Cross\" MENU_BACK\n\t\t0\n\t}\n"
      "\t~PeripheralConfigPlaystation2 \"3\"\n\t{\n\t\t1\n\t\t\"Cross\" MENU_SELECT\n\t\t0\n\t}\n"
      "\t~PeripheralConfigOther \"Joystick\"\n\t{\n\t\t~Nested\n\t\t{\n\t\t}\n\t}\n"
      "}\n";
  bool good = false;
  std::vector<ilPeripheralConfig*> c = ReadAll(text, &words, &good);
  EXPECT_TRUE(good);
  ASSERT_EQ(1u, c.size());  // the foreign blocks after it went with it
  EXPECT_EQ(3, c[0]->Type());
  EXPECT_EQ(0x10u, c[0]->ButtonFlags().find("Cross")->second);
  delete c[0];

  // Only foreign blocks: no block is left, the type is -1.
  const std::string foreign = "~ControllerConfigs\n{\n\t~PeripheralConfigOther \"1\"\n\t{\n\t\t0\n\t}\n}\n";
  c = ReadAll(foreign, &words, &good);
  EXPECT_TRUE(good);
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(-1, c[0]->Type());
  delete c[0];
}

// Each value tests a different way of writing: 0x40 has a word in more than one set, 0x4000 is
// known to set 0, and 0x123456 has no word and must appear as the number 1193046. The caller
// deletes the result.
ilPeripheralConfig* Sample() {
  ilPeripheralConfig* c = new ilPeripheralConfig(ilPeripheralType_DualShock);
  c->ButtonFlags().insert("Cross", 0x10);
  c->ButtonFlags().insert("Start", 0x40);
  c->ButtonFlags().insert("Select", 0x4000);
  c->ButtonFlags().insert("L1", 0x123456);
  c->AxisFlags().insert("Left X", 1);
  c->AxisFlags().insert("Right Y", 31);
  return c;
}

typedef std::vector<std::pair<zorString, unsigned>> Entries;
// Copies the map in its own order, so the comparison covers the order of the entries as well as
// their values.
Entries EntriesOf(const ilSymbolicMapping& m) { return Entries(m.begin(), m.end()); }

void ExpectSame(const ilPeripheralConfig& a, const ilPeripheralConfig& b) {
  EXPECT_EQ(a.Type(), b.Type());
  EXPECT_EQ(EntriesOf(a.ButtonFlags()), EntriesOf(b.ButtonFlags()));
  EXPECT_EQ(EntriesOf(a.AxisFlags()), EntriesOf(b.AxisFlags()));
}

TEST(InputConfig, TextFormRoundTripsThroughTheWordsOfOneSet) {
  ilConfigSymbolicMapping set0;
  reInputSystem::FillSymbolicMapping(&set0, 0);
  ilPeripheralConfig* c = Sample();
  bqTextStringOutputStream out;
  {
    // The inner scope ends the serialiser before the text is looked at.
    bqSerialiser s(out);
    s.BeginBlock("ControllerConfigs");
    c->Serialise(s, &set0);
    s.EndBlock();
  }
  const std::string& text = out.Text();
  EXPECT_NE(std::string::npos, text.find("~PeripheralConfigPlaystation2 \"Dual Shock(R)\"")) << text;
  EXPECT_NE(std::string::npos, text.find("\"Start\" MENU_START")) << text;
  EXPECT_NE(std::string::npos, text.find("\"Select\" DEBUG_SELECT_UI")) << text;
  EXPECT_NE(std::string::npos, text.find("\"L1\" 1193046")) << text;  // no word has it
  EXPECT_NE(std::string::npos, text.find("Number of axis mappings")) << text;
  // Read back with every set's words, as the game does.
  const ilConfigSymbolicMapping all = AllWords();
  bool good = false;
  std::vector<ilPeripheralConfig*> back = ReadAll(text, &all, &good);
  EXPECT_TRUE(good);
  ASSERT_EQ(1u, back.size());
  ExpectSame(*c, *back[0]);
  delete back[0];

  // With every word, a value is written as its first name: BRAKE for 0x40.
  bqTextStringOutputStream out2;
  {
    bqSerialiser s(out2);
    // MENU_START and BRAKE both mean 0x40, so the set used for writing decides the word. Either
    // one reads back as the same value, which is why the round trip above works with the larger
    // table.
    c->Serialise(s, &all);
  }
  EXPECT_NE(std::string::npos, out2.Text().find("\"Start\" BRAKE")) << out2.Text();
  delete c;
}

// No word table is passed in either direction, so the mappings go through as plain values. Type 10
// shows that a type without a name survives the trip too.
TEST(InputConfig, BinaryFormRoundTrips) {
  ilPeripheralConfig* c = Sample();
  ilPeripheralConfig* other = new ilPeripheralConfig(10);  // no name: written as a number
  other->ButtonFlags().insert("X", 7);
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    s.BeginBlock("ControllerConfigs");
    c->Serialise(s, nullptr);
    other->Serialise(s, nullptr);
    s.EndBlock();
  }
  bqBinaryMemoryInputStream in(out.Bytes().data(), int(out.Bytes().size()));
  bqSerialiser s(in);
  s.BeginBlock("ControllerConfigs");
  // none starts at 5 so that its -1 at the end shows the call changed it. The block holds two
  // configs, and a third read must report nothing left without spoiling the stream.
  ilPeripheralConfig a(-1), b(-1), none(5);
  a.Serialise(s, nullptr);
  b.Serialise(s, nullptr);
  none.Serialise(s, nullptr);
  s.EndBlock();
  EXPECT_TRUE(s.Good());
  ExpectSame(*c, a);
  ExpectSame(*other, b);
  EXPECT_EQ(-1, none.Type());
  delete c;
  delete other;
}

// The text ends after one of two billion announced mappings, with both closing braces missing.
// Reading has to give up at the end of the stream, and the program then stops on the brace it
// cannot find.
TEST(InputConfigDeath, TruncatedMappingStopsAtTheFirstBadRead) {
  // A count far beyond the lines: the loop ends with the stream, not after
  // two billion turns.
  const std::string text =
      "~ControllerConfigs\n{\n\t~PeripheralConfigPlaystation2 \"0\"\n\t{\n\t\t2000000000\n\t\t\"Cross\" 16\n";
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  s.BeginBlock("ControllerConfigs");
  ilPeripheralConfig c(-1);
  EXPECT_FATAL(c.Serialise(s, nullptr), "EndBlock: '}' expected");
}

}  // namespace
