#include <gtest/gtest.h>

#include <cstring>

#include "files_fixture.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipWriter.h"

namespace {

bqTextMemoryInputStream Text(const char* s) { return bqTextMemoryInputStream(s, int(std::strlen(s))); }

TEST(BinaryMemoryStream, ShortReadCopiesWhatIsThere) {
  const unsigned char bytes[3] = {1, 2, 3};
  bqBinaryMemoryInputStream in(bytes, 3);
  int v = 0;
  in.Serialise(v);
  EXPECT_FALSE(in.Good());
  EXPECT_FALSE(in);
  EXPECT_EQ(3, in.Tell());
  EXPECT_EQ(0x030201, v);
  in.Seek(100);
  EXPECT_EQ(3, in.Tell());
  EXPECT_TRUE(in.Eof());
  EXPECT_EQ("***MEMORY STREAM***", in.FileName());
  EXPECT_EQ(0, in.LastError());
}

TEST(BinaryMemoryStream, ValuesRoundTripLittleEndian) {
  unsigned char buffer[64];
  bqBinaryMemoryOutputStream out(buffer, sizeof buffer);
  char c = 'c';
  short s = -2;
  unsigned int u = 0xA1B2C3D4u;
  long l = -3;
  float f = 0.25f;
  double d = -1e300;
  bool b = true;
  out.Serialise(c);
  out.Serialise(s);
  out.Serialise(u);
  out.Serialise(l);
  out.Serialise(f);
  out.Serialise(d);
  out.Serialise(b);
  char word[] = "hi";
  out.Serialise(word, 0);
  ASSERT_TRUE(out.Good());
  EXPECT_EQ(1 + 2 + 4 + 8 + 4 + 8 + 1 + 3, out.Tell());
  EXPECT_EQ(0xD4, buffer[3]);
  EXPECT_EQ(0xA1, buffer[6]);

  bqBinaryMemoryInputStream in(buffer, out.Tell());
  char c2;
  short s2;
  unsigned int u2;
  long l2;
  float f2;
  double d2;
  bool b2 = false;
  in.Serialise(c2);
  in.Serialise(s2);
  in.Serialise(u2);
  in.Serialise(l2);
  in.Serialise(f2);
  in.Serialise(d2);
  in.Serialise(b2);
  char w2[8];
  in.SerialiseBounded(w2, sizeof w2);
  EXPECT_TRUE(in.Good());
  EXPECT_EQ(c, c2);
  EXPECT_EQ(s, s2);
  EXPECT_EQ(u, u2);
  EXPECT_EQ(l, l2);
  EXPECT_EQ(f, f2);
  EXPECT_EQ(d, d2);
  EXPECT_TRUE(b2);
  EXPECT_STREQ("hi", w2);

  // A bool byte is true only when positive as a signed byte.
  const unsigned char bools[3] = {0x80, 0xFF, 0x01};
  bqBinaryMemoryInputStream bin(bools, 3);
  bool x = true, y = true, z = false;
  bin.Serialise(x);
  bin.Serialise(y);
  bin.Serialise(z);
  EXPECT_FALSE(x);
  EXPECT_FALSE(y);
  EXPECT_TRUE(z);

  // Writing past the buffer copies what fits and fails.
  unsigned char small[2];
  bqBinaryMemoryOutputStream tight(small, 2);
  int big = 7;
  tight.Serialise(big);
  EXPECT_FALSE(tight.Good());
  EXPECT_EQ(2, tight.Tell());
}

TEST(BinaryMemoryStream, BoundedStringRead) {
  const char bytes[] = "abcdefgh";  // with its NUL
  bqBinaryMemoryInputStream in(bytes, sizeof bytes);
  char out[4] = "xx";
  in.SerialiseBounded(out, sizeof out);
  EXPECT_FALSE(in.Good());
  EXPECT_STREQ("", out);
}

TEST(TextStream, Numbers) {
  auto in = Text("  0x1F\n-5 010 65 1.5e2 -7\t");
  int i = 0;
  in.Serialise(i);
  EXPECT_EQ(31, i);
  EXPECT_EQ('\n', in.ReadChar());  // the line end stays for the caller
  unsigned int u = 0;
  in.Serialise(u);
  EXPECT_EQ(static_cast<unsigned int>(-5), u);
  short octal = 0;
  in.Serialise(octal);
  EXPECT_EQ(8, octal);
  char c = 0;
  in.Serialise(c);
  EXPECT_EQ(65, c);
  float f = 0;
  in.Serialise(f);
  EXPECT_EQ(150.0f, f);
  long l = 0;
  in.Serialise(l);
  EXPECT_EQ(-7, l);
  EXPECT_TRUE(in.Good());
  in.Serialise(i);  // nothing left
  EXPECT_FALSE(in.Good());
}

TEST(TextStream, TokenLengthLimit) {
  const std::string ok = std::string(35, '1') + " ";
  const std::string bad = std::string(36, '1') + " ";
  bqTextMemoryInputStream a(ok.data(), int(ok.size()));
  double v = 0;
  a.Serialise(v);
  EXPECT_TRUE(a.Good());
  EXPECT_GT(v, 1e34);
  bqTextMemoryInputStream b(bad.data(), int(bad.size()));
  int i = 9;
  b.Serialise(i);
  EXPECT_FALSE(b.Good());
  EXPECT_EQ(0, i);
}

TEST(TextStream, Bools) {
  struct Case {
    const char* text;
    bool good;
    bool value;
  };
  const Case cases[] = {
      {"true ", true, true}, {" false\n", true, false}, {"True ", false, true},
      {"falsey ", false, true}, {"yes ", false, true},
  };
  for (const Case& c : cases) {
    auto in = Text(c.text);
    bool v = true;
    in.Serialise(v);
    EXPECT_EQ(c.good, in.Good()) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
  auto in = Text("false\nX");
  bool v;
  in.Serialise(v);
  EXPECT_EQ('X', in.ReadChar());  // the line end after the token is consumed
}

TEST(TextStream, Words) {
  auto in = Text("  alpha beta\ngamma");
  char w[16];
  in.SerialiseBounded(w, sizeof w);
  EXPECT_STREQ("alpha", w);
  in.SerialiseBounded(w, sizeof w);
  EXPECT_STREQ("beta", w);
  EXPECT_EQ('\n', in.ReadChar());
  char tiny[4] = "zz";
  in.SerialiseBounded(tiny, sizeof tiny);
  EXPECT_FALSE(in.Good());
  EXPECT_STREQ("", tiny);
}

TEST(Decorator, SizeIsUnknown) {
  unsigned char buffer[16];
  bqBinaryMemoryOutputStream out(buffer, sizeof buffer);
  bqSerialiser s(out);
  EXPECT_EQ(-1, s.Size());
  EXPECT_EQ(16, out.Size());
  int p1, p2;
  s.GetPrecision(p1, p2);
  EXPECT_EQ(-1, p1);
  EXPECT_EQ(-1, p2);
}

class FileStreamTest : public FilesTest {};

TEST_F(FileStreamTest, TextAndBinaryFileStreams) {
  Put("Z8_DEMO/values.txt", "12\r\n  34\r\n");
  bqTextFileInputStream text("values.txt");
  ASSERT_TRUE(text.Good());
  int a = 0, b = 0;
  text.Serialise(a);
  text.Serialise(b);
  EXPECT_EQ(12, a);
  EXPECT_EQ(34, b);
  EXPECT_EQ("values.txt", text.FileName());
  EXPECT_EQ(10, text.Size());

  bqBinaryFileInputStream missing("nothing.bin");
  EXPECT_FALSE(missing.Good());
  bqBinaryFileInputStream empty((zorString()));
  EXPECT_FALSE(empty.Good());
  EXPECT_FALSE(empty.Open(""));

  bqZipWriter w;
  w.AddFile("m.txt", "7\r\n8", 4, bqZipWriter::c_methodDeflated);
  Put("Z8_DEMO/s.zip", w.Finish());
  bqZipArchive archive("s.zip", "");
  bqBinaryFileInputStream bin;
  ASSERT_TRUE(bin.Open("m.txt"));
  char raw[4];
  bin.SerialiseData(raw, 4);
  EXPECT_TRUE(bin.Good());
  EXPECT_EQ(0, std::memcmp(raw, "7\r\n8", 4));
  bin.SerialiseData(raw, 1);
  EXPECT_FALSE(bin.Good());
  bin.Seek(1);
  EXPECT_EQ(1, bin.Tell());
}

}  // namespace
