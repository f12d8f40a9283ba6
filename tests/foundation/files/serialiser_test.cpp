#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

namespace {

// One routine both reads and writes, as the data classes do.
struct Sample {
  zorString info;
  int version = 0;
  float scale = 0;
  int hex = 0;
  bool enabled = false;
  zorString name;
  zorString kind;
  unsigned char data[33] = {};
  int ids[2] = {0, 0};
  zorString childInfo;

  void Serialise(bqSerialiser& s) {
    s.BeginBlock("Config", &info);
    s.TextLabel("Version");
    s.Serialise(version);
    s.TextNewLine();
    s.TextLabel("Scale");
    s.Serialise(scale);
    s.TextNewLine();
    s.TextLabel("Hex");
    s.Serialise(hex);
    s.TextNewLine();
    s.TextLabel("Enabled");
    s.Serialise(enabled);
    s.TextNewLine();
    s.TextLabel("Name");
    s.StringData(name);
    s.TextNewLine();
    s.TextLabel("Kind");
    s.Word(kind);
    s.TextNewLine();
    s.TextLabel("Data");
    s.BinaryData(data, sizeof data);
    s.Comment("a comment inside");
    s.BeginBlock("Child");
    s.TextLabel("Id");
    s.Serialise(ids[0]);
    s.TextNewLine();
    s.EndBlock();
    s.BeginBlock("Child", &childInfo);
    s.TextLabel("Id");
    s.Serialise(ids[1]);
    s.TextNewLine();
    s.EndBlock();
    s.EndBlock();
  }

  void Fill() {
    info = "main settings";
    version = 3;
    scale = 0.5f;
    hex = 16;
    enabled = true;
    name = "tab\there \\ back";
    kind = "Fast";
    for (int i = 0; i < 33; ++i) data[i] = (unsigned char)i;
    ids[0] = 7;
    ids[1] = 8;
    childInfo = "second";
  }

  bool operator==(const Sample& o) const {
    return info == o.info && version == o.version && scale == o.scale && hex == o.hex &&
           enabled == o.enabled && name == o.name && kind == o.kind &&
           std::memcmp(data, o.data, sizeof data) == 0 && ids[0] == o.ids[0] &&
           ids[1] == o.ids[1] && childInfo == o.childInfo;
  }
};

TEST(BinarySerialiser, ByteLayoutOfABlock) {
  unsigned char buffer[64];
  bqBinaryMemoryOutputStream out(buffer, sizeof buffer);
  {
    bqSerialiser s(out);
    zorString info("x");
    s.BeginBlock("A", &info);
    int five = 5;
    s.Serialise(five);
    s.EndBlock();
  }
  const unsigned char expect[] = {'B', 'R', 'E', 'M', '~', 'A', 0, 1, 1, 0, 0, 0,
                                  'x', 8,   0,   0,   0,   5,   0, 0, 0};
  ASSERT_EQ(int(sizeof expect), out.Tell());
  EXPECT_EQ(0, std::memcmp(buffer, expect, sizeof expect));

  bqBinaryMemoryInputStream in(buffer, out.Tell());
  bqSerialiser r(in);
  r.BeginBlock("B");
  EXPECT_FALSE(r.Good());
}

TEST(BinarySerialiser, NestedSizesAndAnonymousBlocks) {
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    s.BeginBlock("Out");
    s.BeginBlock("In");
    short v = 2;
    s.Serialise(v);
    s.EndBlock();
    s.BeginBlock(nullptr);
    char c = 'z';
    s.Serialise(c);
    s.EndBlock();
    s.EndBlock();
  }
  const std::string& b = out.Bytes();
  // "BREM" "~Out\0" flag size | "~In\0" flag size short | size char
  ASSERT_EQ(4u + 6 + 4 + (5 + 4 + 2) + (4 + 1), b.size());
  int32_t outer, inner, anonymous;
  std::memcpy(&outer, &b[10], 4);
  std::memcpy(&inner, &b[19], 4);
  std::memcpy(&anonymous, &b[25], 4);
  EXPECT_EQ(4 + 11 + 5, outer);
  EXPECT_EQ(6, inner);
  EXPECT_EQ(5, anonymous);
}

TEST(BinarySerialiser, RoundTripAndNavigation) {
  Sample a;
  a.Fill();
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    a.Serialise(s);
  }
  const std::string bytes = out.Bytes();
  {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    Sample b;
    b.Serialise(s);
    EXPECT_TRUE(s.Good());
    EXPECT_TRUE(a == b);
    EXPECT_EQ(0, s.Depth());
  }
  {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    zorString name, info;
    s.PeekBlockInfo(name, info);
    EXPECT_EQ("Config", name);
    EXPECT_EQ("main settings", info);
    EXPECT_EQ(4, s.Tell());
    EXPECT_EQ("Config", s.PeekBlockType());
    s.SkipBlock();
    EXPECT_TRUE(s.Good());
    EXPECT_EQ(int(bytes.size()), s.Tell());
  }
  {
    // Leaving a block early, and a block read short of its end.
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    s.BeginBlock("Config");
    EXPECT_FALSE(s.BlockEnded());
    int v;
    s.Serialise(v);
    s.ExitBlock();
    EXPECT_TRUE(s.Good());
    bqBinaryMemoryInputStream in2(bytes.data(), int(bytes.size()));
    bqSerialiser s2(in2);
    s2.BeginBlock("Config");
    s2.Serialise(v);
    s2.EndBlock();
    EXPECT_FALSE(s2.Good());
  }
}

TEST(BinarySerialiser, StringLimits) {
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    zorString ok(549, 's'), tooLong(550, 'l'), word(128, 'w');
    s.StringData(ok);
    s.StringData(tooLong);
    s.Word(word);
  }
  const std::string bytes = out.Bytes();
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  zorString a, b("unchanged"), c("same");
  s.StringData(a);
  EXPECT_EQ(549u, a.size());
  EXPECT_TRUE(s.Good());
  s.StringData(b);
  EXPECT_FALSE(s.Good());
  EXPECT_EQ("unchanged", b);

  // A word longer than 127 is refused, also when read as binary.
  const size_t at = 4 + 4 + 549 + 4 + 550;
  const std::string w = "BREM" + bytes.substr(at);
  bqBinaryMemoryInputStream in3(w.data(), int(w.size()));
  bqSerialiser s3(in3);
  s3.Word(c);
  EXPECT_FALSE(s3.Good());
  EXPECT_EQ("same", c);

  // A string or word cut short by the end of the stream leaves the value.
  for (int word = 0; word < 2; ++word) {
    const char cut[] = "BREM\x0A\0\0\0abc";
    bqBinaryMemoryInputStream in4(cut, int(sizeof cut - 1));
    bqSerialiser s4(in4);
    zorString d("kept");
    if (word) {
      s4.Word(d);
    } else {
      s4.StringData(d);
    }
    EXPECT_FALSE(s4.Good());
    EXPECT_EQ("kept", d) << word;
  }
}

TEST(BinarySerialiser, BadStreamsAreFatal) {
  const char junk[] = "JUNKJUNK";
  bqBinaryMemoryInputStream in(junk, 8);
  EXPECT_FATAL(bqSerialiser s(in), "\\*\\*\\*MEMORY STREAM\\*\\*\\* is not a binary file");
  bqBinaryMemoryInputStream bad(junk, 8);
  bad.SetGood(false);
  EXPECT_FATAL(bqSerialiser s(bad), "Attempting to serialise in from a bad Brem binary stream");
}

class TextFixture : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    PutFixture("sample.txt", "Z8_DEMO/sample.txt");
    PutFixture("missing_brace.txt", "Z8_DEMO/missing_brace.txt");
  }
};

TEST_F(TextFixture, ReadsTheFixture) {
  bqTextFileInputStream in("sample.txt");
  ASSERT_TRUE(in.Good());
  bqSerialiser s(in);
  Sample b;
  b.Serialise(s);
  EXPECT_TRUE(s.Good());
  Sample a;
  a.Fill();
  EXPECT_EQ(a.info, b.info);
  EXPECT_EQ(3, b.version);
  EXPECT_EQ(0.5f, b.scale);
  EXPECT_EQ(16, b.hex);
  EXPECT_TRUE(b.enabled);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ("Fast", b.kind);
  EXPECT_EQ(0, std::memcmp(a.data, b.data, 33));
  EXPECT_EQ(7, b.ids[0]);
  EXPECT_EQ(8, b.ids[1]);
  EXPECT_EQ("second", b.childInfo);
}

TEST_F(TextFixture, WalksBlocksItDoesNotKnow) {
  bqTextFileInputStream in("sample.txt");
  bqSerialiser s(in);
  s.BeginBlock("Config");
  s.SeekBlockEnd();
  s.EndBlock("");
  EXPECT_TRUE(s.Good());
  EXPECT_TRUE(s.Eof());

  bqTextFileInputStream in2("sample.txt");
  bqSerialiser t(in2);
  t.BeginBlock("Config");
  int children = 0;
  while (!t.BlockEnded() && t.Good()) {
    const zorString type = t.PeekBlockType();
    if (!t.Good()) {
      // A field: skip its line.
      t.SetGood(true);
      zorString label;
      t.Word(label);
      while (!t.Eof() && in2.ReadChar() != '\n') {
      }
      continue;
    }
    EXPECT_EQ("Child", type);
    t.SkipBlock();
    ++children;
  }
  t.EndBlock();
  EXPECT_EQ(2, children);
}

TEST_F(TextFixture, MissingBraceIsFatal) {
  bqTextFileInputStream in("missing_brace.txt");
  bqSerialiser s(in);
  s.BeginBlock("Config");
  int v;
  s.TextLabel("Version");
  s.Serialise(v);
  s.TextNewLine();
  EXPECT_FATAL(s.EndBlock(), "EndBlock: '}' expected in missing_brace.txt");
}

TEST(TextSerialiser, LabelWidths) {
  const char text[] = "Count           5\nA_label_of_20_chars_ 6\n";
  bqTextMemoryInputStream in(text, int(sizeof text - 1));
  bqSerialiser s(in);
  int a = 0, b = 0;
  s.TextLabel("Count");
  EXPECT_EQ(16, s.Tell());
  s.Serialise(a);
  s.TextNewLine();
  s.TextLabel("A_label_of_20_chars_");
  EXPECT_EQ(18 + 21, s.Tell());
  s.Serialise(b);
  EXPECT_EQ(5, a);
  EXPECT_EQ(6, b);
  s.Indent(-5);
  EXPECT_EQ(0, s.Depth());
  EXPECT_FALSE(s.Good());
}

TEST(TextSerialiser, StringEscapesAndLimits) {
  const std::string text = "\"a\\tb\\nc\\qd\\\" \"" + std::string(549, 'y') + "\" \"" +
                           std::string(550, 'x') + "\"";
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  zorString a, b, c("kept");
  s.StringData(a);
  EXPECT_EQ("a\tb\ncqd", a);  // an escaped quote still ends the string
  s.StringData(b);
  EXPECT_EQ(549u, b.size());
  EXPECT_TRUE(s.Good());
  s.StringData(c);
  EXPECT_FALSE(s.Good());
  EXPECT_EQ("kept", c);
}

TEST(TextSerialiser, WriterLayoutAndRoundTrip) {
  Sample a;
  a.Fill();
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    a.Serialise(s);
  }
  const std::string expect =
      "~Config \"main settings\"\n"
      "{\n"
      "\tVersion         3\n"
      "\tScale           0.5\n"
      "\tHex             16\n"
      "\tEnabled         true\n"
      "\tName            \"tab\\there \\\\ back\"\n"
      "\tKind            Fast\n"
      "\tData            \n"
      "\t000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n"
      "\t20\n"
      "\t// a comment inside\n"
      "\t~Child\n"
      "\t{\n"
      "\t\tId              7\n"
      "\t}\n"
      "\t~Child \"second\"\n"
      "\t{\n"
      "\t\tId              8\n"
      "\t}\n"
      "}\n";
  EXPECT_EQ(expect, out.Text());

  bqTextMemoryInputStream in(out.Text().data(), int(out.Text().size()));
  bqSerialiser r(in);
  Sample b;
  b.Serialise(r);
  EXPECT_TRUE(r.Good());
  EXPECT_TRUE(a == b);
}

TEST(TextSerialiser, WriterRefusesWhatTheReaderCannotRead) {
  bqTextStringOutputStream out;
  bqSerialiser s(out);
  zorString quote("a\"b");
  s.StringData(quote);
  EXPECT_FALSE(s.Good());
  s.SetGood(true);
  zorString spaced("two words");
  s.Word(spaced);
  EXPECT_FALSE(s.Good());
}

TEST(TextSerialiser, BinaryDataOf33BytesSpansTwoLines) {
  unsigned char data[33];
  for (int i = 0; i < 33; ++i) data[i] = (unsigned char)(0xF0 + i % 16);
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    s.BinaryData(data, 33);
  }
  EXPECT_EQ("\nF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF\nF0\n", out.Text());
  bqTextMemoryInputStream in(out.Text().data(), int(out.Text().size()));
  bqSerialiser r(in);
  unsigned char back[33] = {};
  r.BinaryData(back, 33);
  EXPECT_EQ(0, std::memcmp(data, back, 33));
}

}  // namespace

// Empty blocks (nothing but their braces) at the top and nested, skipped
// unread, in both forms: the reader must land on the next sibling.
TEST(Serialiser, SkipsEmptyBlocks) {
  auto write = [](bqSerialiser& s) {
    s.BeginBlock("Empty");
    s.EndBlock();
    s.BeginBlock("Outer");
    s.BeginBlock("Empty");
    s.EndBlock();
    s.BeginBlock("Child");
    int id = 42;
    s.TextLabel("Id");
    s.Serialise(id);
    s.TextNewLine();
    s.EndBlock();
    s.EndBlock();
  };
  auto read = [](bqSerialiser& s) {
    s.SkipBlock();
    s.BeginBlock("Outer");
    s.SkipBlock();
    s.BeginBlock("Child");
    int id = 0;
    s.TextLabel("Id");
    s.Serialise(id);
    s.TextNewLine();
    s.EndBlock();
    s.EndBlock();
    EXPECT_TRUE(s.Good());
    EXPECT_EQ(42, id);
    EXPECT_EQ(0, s.Depth());
  };
  bqTextStringOutputStream text;
  {
    bqSerialiser s(text);
    write(s);
  }
  bqTextMemoryInputStream textIn(text.Text().data(), int(text.Text().size()));
  bqSerialiser textReader(textIn);
  read(textReader);

  bqBinaryGrowingOutputStream binary;
  {
    bqSerialiser s(binary);
    write(s);
  }
  const std::string bytes = binary.Bytes();
  bqBinaryMemoryInputStream binaryIn(bytes.data(), int(bytes.size()));
  bqSerialiser binaryReader(binaryIn);
  read(binaryReader);
}

// Hand-written empty blocks: the skip lands on the next sibling whatever the
// layout of the braces.
TEST(TextSerialiser, SkipsEmptyBlocksOfEveryLayout) {
  const char* const cases[] = {
      "~O\n{\n\t~A\n\t{\n\t}\n\t~B\n\t{\n\t}\n}\n",
      "~O\n{\n\t~A\n\t{}\n\t~B\n\t{\n\t}\n}\n",
      "~O\n{\n\t~A \"info\"\n\t{\n\t}\n\t~B\n\t{\n\t}\n}\n",
      "~O\n{\n\t~A\n\t{\n\n\t}\n\t~B\n\t{\n\t}\n}\n",
      "~O\n{\n\t~A\n\t{  \n\t}\n\t~B\n\t{\n\t}\n}\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    bqTextMemoryInputStream in(text, int(std::strlen(text)));
    bqSerialiser s(in);
    s.BeginBlock("O");
    s.SkipBlock();
    EXPECT_EQ("B", s.PeekBlockType());
    s.SkipBlock();
    s.EndBlock();
    EXPECT_TRUE(s.Good());
    EXPECT_EQ(0, s.Depth());
  }
}
