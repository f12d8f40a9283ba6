// The scenario text format: reading, the dictionary and the writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "metagame/UT_Configuration.h"

namespace {

// Parses scenario text held in strings and checks the objects, fields and errors that come out,
// then writes configurations back to text. Read does the parsing in its constructor and keeps the
// configuration with the result flag; Top picks a top-level object and Value reads one of its
// fields by type. Overlong tokens make the result false but keep what was read before, while bad
// indentation and type mistakes end the process, so those cases run as exit tests.
struct Read {
  utConfigurationScenario config;
  bool result = false;
  explicit Read(const std::string& text) {
    bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
    bqSerialiser s(in);
    result = config.Serialise(s);
  }
  // Gives null past the end, so a test can show that an object was not made. The pointer comes
  // from config, so use it while this Read lives.
  const utObject* Top(size_t i) const { return i < config.GetObjects().size() ? config.GetObjects()[i] : nullptr; }
};

// A missing object or field is recorded as a failure and yields T's zero value, so the test
// carries on instead of following a null pointer.
template <class T>
T Value(const utObject* o, const char* name) {
  T v{};
  EXPECT_NE(nullptr, o);
  if (!o) return v;
  utField* f = o->GetField(zorString(name));
  EXPECT_NE(nullptr, f) << name;
  if (f) f->GetValue(v);
  return v;
}

TEST(UtConfiguration, HeadersNestingAndFields) {
  // Fields go to the last header read, whatever their own indent: Key gold has one tab like TRACK
  // but lands in RewardKey. A value may stand on the next line, as 12 does, and a quoted one may
  // run over a line break.
  Read r(
      "# a comment\n"
      "[Race]\n"
      "\tTRACK mon\n"
      "\tlaplimit 3\n"
      "\tRewardKey\n"
      "\tKey gold\n"
      "race\n"
      "\tInitialSession\n"
      "12\n"
      "\tScenarioFilename \"two words\n"
      "and more\"\n"
      "\tKey #notacomment\n"
      "General\n");
  EXPECT_TRUE(r.result);
  ASSERT_EQ(3u, r.config.GetObjects().size());
  const utObject* race = r.Top(0);
  EXPECT_EQ("race", race->GetName());
  EXPECT_EQ(0, race->GetOrdinal());
  EXPECT_EQ("mon", Value<zorString>(race, "Track"));
  EXPECT_EQ(3, Value<int32_t>(race, "LapLimit"));
  EXPECT_EQ("", Value<zorString>(race, "key"));  // went to the RewardKey
  ASSERT_EQ(1u, race->GetChildren().size());
  EXPECT_EQ(1, race->GetChildren()[0]->GetOrdinal());
  EXPECT_EQ("gold", Value<zorString>(race->GetChildren()[0], "Key"));
  const utObject* second = r.Top(1);
  // Ordinals number the headers through the whole text, nested ones included: race 0, rewardkey 1,
  // race 2.
  EXPECT_EQ(2, second->GetOrdinal());
  EXPECT_EQ(12, Value<int32_t>(second, "InitialSession"));
  EXPECT_EQ("two words\nand more", Value<zorString>(second, "ScenarioFilename"));
  EXPECT_EQ("#notacomment", Value<zorString>(second, "Key"));
  EXPECT_EQ("general", r.Top(2)->GetName());
}

TEST(UtConfiguration, FieldKinds) {
  // Booleans accept t or lower-case true. Integers take C prefixes, so 0x10 is 16 and 010 is 8;
  // text that is no number, or one too big for 32 bits, gives 0. The float field gives -1 for bad
  // text, overflow and non-finite values.
  struct Case {
    const char* type;
    const char* field;
    const char* text;
    const char* expected;  // as the writer formats it
  } cases[] = {
      {"General", "Locked", "t", "true"},        {"General", "Locked", "true", "true"},
      {"General", "Locked", "TRUE", "false"},    {"General", "Locked", "1", "false"},
      {"General", "EntrantCount", "0x10", "16"}, {"General", "EntrantCount", "010", "8"},
      {"General", "EntrantCount", "-7", "-7"},   {"General", "EntrantCount", "abc", "0"},
      {"General", "EntrantCount", "99999999999", "0"},
      {"Entrant", "NormalisedPosition", "2.5", "2.5"}, {"Entrant", "NormalisedPosition", "x", "-1"},
      {"Entrant", "NormalisedPosition", "1e999", "-1"},  {"Entrant", "NormalisedPosition", "inf", "-1"},
      {"Entrant", "NormalisedPosition", "nan", "-1"},
  };
  for (const Case& c : cases) {
    Read r(std::string(c.type) + "\n" + c.field + " " + c.text + "\n");
    ASSERT_NE(nullptr, r.Top(0)) << c.text;
    EXPECT_EQ(c.expected, r.Top(0)->GetField(zorString(c.field))->FormatValue()) << c.field << " " << c.text;
  }
}

TEST(UtConfiguration, EndsAndOddEntries) {
  // No line break at the end: the last field is still read.
  EXPECT_EQ(4, Value<int32_t>(Read("Race\nLapLimit 4").Top(0), "LapLimit"));
  // A header that ends the file is dropped.
  EXPECT_EQ(nullptr, Read("Race\nGeneral").Top(1));
  EXPECT_TRUE(Read("").config.GetObjects().empty());
  EXPECT_TRUE(Read("# only\n# comments\n").config.GetObjects().empty());
  // Fields before any header or not declared are skipped with their value.
  Read odd("LapLimit 5\nRace\nBogus 7\nLapLimit 6\n");
  EXPECT_EQ(1u, odd.config.GetObjects().size());
  EXPECT_EQ(6, Value<int32_t>(odd.Top(0), "LapLimit"));
  // Text after a value on the same line loses its first character.
  Read same("Race\nTrack mon xKey gold\n");
  EXPECT_EQ("gold", Value<zorString>(same.Top(0), "Key"));
}

TEST(UtConfiguration, OverlongTokensEndTheRead) {
  // Of 130 characters the first 128 are kept, then reading stops, so LapLimit stays at -1. The
  // 128-character name also stops it, leaving the earlier LapLimit 2 but no General. A value of
  // 127 characters still passes.
  const std::string longValue(130, 'v');
  Read value("Race\nTrack " + longValue + "\nLapLimit 3\n");
  EXPECT_FALSE(value.result);
  ASSERT_NE(nullptr, value.Top(0));
  EXPECT_EQ(zorString(128, 'v'), Value<zorString>(value.Top(0), "Track"));
  EXPECT_EQ(-1, Value<int32_t>(value.Top(0), "LapLimit"));
  Read name("Race\nLapLimit 2\n" + std::string(128, 'n') + " 1\nGeneral\n");
  EXPECT_FALSE(name.result);
  EXPECT_EQ(1u, name.config.GetObjects().size());
  EXPECT_EQ(2, Value<int32_t>(name.Top(0), "LapLimit"));
  EXPECT_TRUE(Read("Race\nTrack " + std::string(127, 'v') + "\n").result);
}

TEST(UtConfiguration, Indentation) {
  std::string chain;
  // Builds eight nested headers, with 0 to 7 tabs; the loop below steps down seven times to reach
  // the last. A ninth level is refused further on.
  for (int i = 0; i < 8; ++i) chain += std::string(static_cast<size_t>(i), '\t') + "Race\n";
  Read deep(chain);
  const utObject* o = deep.Top(0);
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(1u, o->GetChildren().size()) << i;
    o = o->GetChildren()[0];
  }
  const char* bad[][2] = {
      {"Race\n\t\tRewardKey\n", "bad indent on line 2"},
      {"\tRace\n", "bad indent on line 1"},
      {"# c\n\nRace\n\t\tRace\n", "bad indent on line 3"},
  };
  for (auto& b : bad) {
    // EXPECT_EXIT matches the child's stderr, so dup2 sends stdout there too and a message printed
    // on either stream is seen.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          Read r(b[0]);
        },
        testing::ExitedWithCode(1), b[1]);
  }
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Read r(chain + std::string(8, '\t') + "Race\n");
      },
      testing::ExitedWithCode(1), "bad indent on line 9");
  // A shallower header joins the last header one level above it.
  Read back("Race\n\tRewardCondition\n\t\tRewardKey\n\tRewardKey\nCreateGame\n");
  // The second RewardKey has one tab, so it joins Race beside RewardCondition, and CreateGame with
  // none becomes the second top-level object.
  ASSERT_EQ(2u, back.config.GetObjects().size());
  EXPECT_EQ(2u, back.Top(0)->GetChildren().size());
  EXPECT_EQ("rewardkey", back.Top(0)->GetChildren()[1]->GetName());
}

TEST(UtConfiguration, DictionaryAndFieldErrors) {
  utDictionaryScenario d;
  EXPECT_EQ(8u, d.GetTypes().size());
  for (const char* name : {"Race", "race", "[RACE]", "GameModeRestrictions", "rewardcondition"})
    EXPECT_TRUE(d.Contains(zorString(name))) << name;
  EXPECT_FALSE(d.Contains(zorString("[Rac")));
  EXPECT_FALSE(d.Contains(zorString("Races")));
  // The caller owns the object from NewObject, hence the delete at the end. It was not read from a
  // text, so its ordinal is -1.
  utObject* o = d.NewObject(zorString("Challenge"));
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(-1, o->GetOrdinal());
  float period = 0;
  o->GetField(zorString("aicontrolperiod"))->GetDefault(period);
  EXPECT_FLOAT_EQ(-1.0f, period);
  EXPECT_TRUE(o->GetField(zorString("RollingStart"))->IsDefault());
  EXPECT_EQ(nullptr, d.NewObject(zorString("Nothing")));
  EXPECT_EXIT(
      {
        dup2(2, 1);
        int32_t v;
        o->GetField(zorString("Weather"))->GetValue(v);
      },
      testing::ExitedWithCode(1), "incorrect type assumption");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        utObjectRace r;
        bqTextStringOutputStream out;
        bqSerialiser s(out);
        utConfigurationScenario c;
        c.Serialise(s);
      },
      testing::ExitedWithCode(1), "can only serialise text streams as input");
  delete o;
}

TEST(UtConfigurationWriter, RoundTripsAndRefuses) {
  const std::string source =
      "Race\n\tTrack mon\n\tLocked t\n\tKey \"a b\"\n\tRewardCondition\n\t\tGoalLapTime 81.25\n\t\tRewardKey\n\t\t\tKey gold\n"
      "Race\n\tTrack \"\"\n"
      "Challenge\n\tAIControlPeriod 0.1\n\tTimeLimitMinutes 0x2\n";
  Read first(source);
  zorString text, error;
  ASSERT_TRUE(utConfigurationWriter::Write(first.config, &text, &error)) << error;
  EXPECT_NE(std::string::npos, text.find("\tkey \"a b\"\n"));
  EXPECT_EQ(std::string::npos, text.find("raceType"));  // defaults are left out
  // Reading the output and writing it again must give the same text, which shows the format is
  // stable; the value checks below compare with the source.
  Read second(text.c_str());
  zorString again;
  ASSERT_TRUE(utConfigurationWriter::Write(second.config, &again, &error));
  EXPECT_EQ(text, again);
  EXPECT_EQ("", Value<zorString>(second.Top(1), "Track"));
  EXPECT_FLOAT_EQ(0.1f, Value<float>(second.Top(2), "AIControlPeriod"));
  EXPECT_EQ(2, Value<int32_t>(second.Top(2), "TimeLimitMinutes"));
  EXPECT_EQ("gold", Value<zorString>(second.Top(0)->GetChildren()[0]->GetChildren()[0], "Key"));

  // The empty string selects a case built in code: 126 letters and a space make 127 characters, a
  // length the reader still accepts, and the space calls for quotes on top. The other row has a
  // quote inside the value, which can be read but not written.
  for (const char* bad : {"Race\nKey a\"b\n", ""}) {
    Read r(*bad ? bad : "Race\nKey " + std::string(127, 'k') + "\n");
    if (!*bad) static_cast<utFieldString*>(r.Top(0)->GetField(zorString("Key")))->Set(zorString(126, 'k') + " ");
    EXPECT_FALSE(utConfigurationWriter::Write(r.config, &text, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
