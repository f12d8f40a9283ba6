/*
 * Checks how binary and text streams turn bytes into typed values and back, and what they leave
 * behind when a read fails. A case lays bytes in memory, on disk or in a zip archive, pulls them
 * through the overloaded Serialise calls in written order, then compares the target variable, the
 * stream state, the position or the error text. Start values matter, because a refused number is
 * often recognised by the variable still holding what it held before. One test walks the shipped
 * data folder and holds the strict number reader against strtol and atof.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipWriter.h"

namespace {

// The length leaves out the terminating NUL, so the stream ends right after the last visible
// character.
bqTextMemoryInputStream Text(const char* s) { return bqTextMemoryInputStream(s, int(std::strlen(s))); }

TEST(BinaryMemoryStream, ShortReadCopiesWhatIsThere) {
  const unsigned char bytes[3] = {1, 2, 3};
  bqBinaryMemoryInputStream in(bytes, 3);
  // Must start at zero: three bytes arrive for a four-byte int, and the top byte of the expected
  // 0x030201 is the one the read did not reach.
  int v = 0;
  in.Serialise(v);
  EXPECT_FALSE(in.Good());
  EXPECT_FALSE(in);
  EXPECT_EQ(3, in.Tell());
  EXPECT_EQ(0x030201, v);
  // A seek past the end stops at the size, so 100 becomes 3.
  in.Seek(100);
  EXPECT_EQ(3, in.Tell());
  EXPECT_TRUE(in.Eof());
  EXPECT_EQ("***MEMORY STREAM***", in.FileName());
  // Running out of bytes makes the stream bad but leaves the error code at 0.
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
  // Values are packed without padding: the short sits at offset 1, straight after the char. The
  // long counts as 8 bytes, and "hi" takes 3 with its NUL.
  EXPECT_EQ(1 + 2 + 4 + 8 + 4 + 8 + 1 + 3, out.Tell());
  // The unsigned int starts at offset 1 + 2 = 3, so its lowest byte D4 is at 3 and its highest
  // byte A1 at 6.
  EXPECT_EQ(0xD4, buffer[3]);
  EXPECT_EQ(0xA1, buffer[6]);

  // The reader gets just the 31 bytes written, so a read that took more than its writer put there
  // would end in a bad stream.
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
  // Each variable starts as the opposite of what is expected, so a read that left it alone would
  // show. As signed bytes the inputs are -128, -1 and 1.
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
  // The string needs 9 bytes with its NUL and the buffer has 4. The result is a failed stream and
  // an empty string, not the cut "abc" and not the old "xx".
  in.SerialiseBounded(out, sizeof out);
  EXPECT_FALSE(in.Good());
  EXPECT_STREQ("", out);
}

TEST(TextStream, Numbers) {
  auto in = Text("  0x1F\n0xFFFFFFFB 010 65 1.5e2 -7\t");
  int i = 0;
  in.Serialise(i);
  EXPECT_EQ(31, i);
  EXPECT_EQ('\n', in.ReadChar());  // the line end stays for the caller
  unsigned int u = 0;
  in.Serialise(u);
  // 0xFFFFFFFB is 2^32 - 5, so the hexadecimal form may use all 32 bits of an unsigned int.
  EXPECT_EQ(static_cast<unsigned int>(-5), u);
  short octal = 0;
  in.Serialise(octal);
  // A leading zero means octal, as with strtol in base 0: 010 is 8.
  EXPECT_EQ(8, octal);
  char c = 0;
  in.Serialise(c);
  // A char is read as a number too: the token 65 gives the code 65, not the character '6'.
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

// Each token read alone as one kind: refused ones fail the stream and leave
// the value as it was (7).
TEST(TextStream, NumbersAreReadWholeAndMustFit) {
  enum Kind { I8, U8, C8, I16, U16, I32, U32, I64, U64, F32, F64 };
  struct Case {
    Kind kind;
    const char* text;
    bool good;
    double value;
  };
  // Limits are tried on both sides, for example 127 and 128 for a signed char. Plain char is wider
  // than signed char: it takes 255 as -1 but refuses -129. For floats, overflow such as 1e39 is
  // refused while underflow such as 1e-50 becomes 0. "08" fails because 8 is no octal digit. The
  // largest I64 is compared as a double, where both sides round to 2^63.
  const Case cases[] = {
      {I32, "2147483647", true, 2147483647.0}, {I32, "-2147483648", true, -2147483648.0},
      {I32, "2147483648", false, 7},           {I32, "-2147483649", false, 7},
      {I32, "4294967295", false, 7},           {I32, "abc", false, 7},
      {I32, "12abc", false, 7},                {I32, "1e3", false, 7},
      {I32, "1.0", false, 7},                  {I32, "08", false, 7},
      {I32, "0x7FFFFFFF", true, 2147483647.0}, {I32, "-010", true, -8},
      {I32, "+5", true, 5},                    {I32, "-", false, 7},
      {U32, "4294967295", true, 4294967295.0}, {U32, "4294967296", false, 7},
      {U32, "-1", false, 7},                   {U32, "-0", true, 0},
      {I8, "127", true, 127},                  {I8, "128", false, 7},
      {U8, "255", true, 255},                  {U8, "256", false, 7},
      {C8, "255", true, -1},                   {C8, "-129", false, 7},
      {I16, "-32768", true, -32768},           {I16, "32768", false, 7},
      {U16, "65535", true, 65535},             {U16, "65536", false, 7},
      {I64, "9223372036854775807", true, 9223372036854775807.0},
      {I64, "9223372036854775808", false, 7},  {U64, "18446744073709551616", false, 7},
      {F32, "1.5", true, 1.5},                 {F32, "1.5x", false, 7},
      {F32, "1e3", true, 1000},                {F32, "-.25", true, -0.25},
      {F32, "1e39", false, 7},                 {F32, "-1e39", false, 7},
      {F32, "inf", false, 7},                  {F32, "nan", false, 7},
      {F32, "0x10", false, 7},                 {F32, "1e-50", true, 0},
      {F64, "1e308", true, 1e308},             {F64, "1e309", false, 7},
      {F64, "-infinity", false, 7},            {F64, "2.5e", false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = std::string(c.text) + "\n";
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    double got = 0;
    switch (c.kind) {
// Declares the variable with the exact type so that overload resolution picks that type's
// Serialise. The 7 is the mark that a refused token must leave in place, and the braces keep each
// v local to its case.
#define Z8_READ(K, T)  \
  case K: {            \
    T v = static_cast<T>(7); \
    in.Serialise(v);   \
    got = double(v);   \
    break;             \
  }
      Z8_READ(I8, signed char)
      Z8_READ(U8, unsigned char)
      Z8_READ(C8, char)
      Z8_READ(I16, short)
      Z8_READ(U16, unsigned short)
      Z8_READ(I32, int)
      Z8_READ(U32, unsigned int)
      Z8_READ(I64, long)
      Z8_READ(U64, unsigned long)
      Z8_READ(F32, float)
      Z8_READ(F64, double)
#undef Z8_READ
    }
    EXPECT_EQ(c.good, in.Good());
    EXPECT_EQ(c.value, got);
    // The error text is empty exactly when the read succeeded, so a refusal without a message
    // fails here as well.
    EXPECT_EQ(c.good, in.ErrorText()[0] == '\0') << in.ErrorText();
  }
}

// A refusal names the file, the line and the label it was read under, once.
TEST(TextStream, RefusalNamesLineAndKey) {
  const char text[] =
      "~Car\n{\n"
      "\tMass            600\n"
      "\tGears           12abc\n"
      "\tRatio           inf\n"
      "}\n";
  auto in = Text(text);
  bqSerialiser s(in);
  s.BeginBlock("Car");
  int mass = 0, gears = 3;
  float ratio = 1.0f;
  // The label is read before its value, and TextNewLine closes the line afterwards; the label read
  // last is the one an error message names.
  s.TextLabel("Mass");
  s.Serialise(mass);
  s.TextNewLine();
  EXPECT_TRUE(s.Good());
  s.TextLabel("Gears");
  s.Serialise(gears);
  s.TextNewLine();
  s.TextLabel("Ratio");
  s.Serialise(ratio);
  EXPECT_FALSE(s.Good());
  EXPECT_EQ(600, mass);
  EXPECT_EQ(3, gears);
  EXPECT_STREQ("***MEMORY STREAM*** line 4: Gears: \"12abc\" is not a 32-bit integer", s.ErrorText());

  // A value after a block's start carries no earlier block's label.
  auto next = Text("~A\n{\n\tId              1\n}\n~B\n{\n\t9x\n}\n");
  bqSerialiser t(next);
  t.BeginBlock("A");
  int id = 0;
  t.TextLabel("Id");
  t.Serialise(id);
  t.TextNewLine();
  t.EndBlock();
  t.BeginBlock("B");
  t.Serialise(id);
  // The label Id from block A must be gone here: the message goes straight from the line number to
  // the token.
  EXPECT_STREQ("***MEMORY STREAM*** line 7: \"9x\" is not a 32-bit integer", t.ErrorText());
}

// A binary float is checked after its bytes are read: infinities and NaN fail the stream and the
// variable keeps its old value.
TEST(BinaryMemoryStream, FloatsThatAreNotFiniteAreRefused) {
  const float bad[] = {INFINITY, -INFINITY, NAN};
  for (float f : bad) {
    unsigned char bytes[4];
    std::memcpy(bytes, &f, 4);
    bqBinaryMemoryInputStream in(bytes, 4);
    float v = 2.0f;
    in.Serialise(v);
    EXPECT_FALSE(in.Good());
    EXPECT_EQ(2.0f, v);
    // The offset is the position after the four bytes of the float, not where it began.
    EXPECT_STREQ("***MEMORY STREAM*** offset 4: a float that is not finite", in.ErrorText());
  }
  const double d = NAN;
  unsigned char bytes[8];
  std::memcpy(bytes, &d, 8);
  bqBinaryMemoryInputStream in(bytes, 8);
  double v = 2.0;
  in.Serialise(v);
  EXPECT_FALSE(in.Good());
  EXPECT_EQ(2.0, v);
}

// Every number the shipped text files hold reads as the lax reader read it
// (strtol base 0 or atof, the high bits dropped); a token that only began like
// a number stands in a comment, a string or a name. Prose (.md, .py) is not
// data.
TEST(TextStream, ShippedNumbersReadAsBefore) {
  namespace fs = std::filesystem;
  // Mismatches are gathered with file, line and token and reported at the end, so one run shows
  // them all.
  std::vector<std::string> differ;
  int numbers = 0;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(Z8_SOURCE_DIR) + "/data")) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext == ".md" || ext == ".py" || ext == ".png") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    const std::string all = content.str();
    if (all.find('\0') != std::string::npos) continue;  // binary
    std::istringstream lines(all);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
      ++lineNumber;
      const size_t first = line.find_first_not_of(" \t");
      // Lines whose first visible character is '#' are comments. A "//" comment is cut off further
      // down, keeping what stands before it.
      if (first != std::string::npos && line[first] == '#') continue;
      const size_t comment = line.find("//");
      if (comment != std::string::npos) line.erase(comment);
      std::string bare;  // quoted strings are words, not numbers
      bool quoted = false;
      for (char ch : line) {
        if (ch == '"') quoted = !quoted;
        // Quoted characters become spaces instead of vanishing, so the words on either side of a
        // string do not join into one token.
        bare += quoted || ch == '"' ? ' ' : ch;
      }
      std::istringstream words(bare);
      std::string token;
      while (words >> token) {
        const char c0 = token[0];
        const char c1 = token.size() > 1 ? token[1] : '\0';
        const bool numeric = (c0 >= '0' && c0 <= '9') ||
                             ((c0 == '-' || c0 == '+' || c0 == '.') && c1 >= '0' && c1 <= '9');
        // OBJ face corners ("1/2/3") and names ("Shock 2(R)") are no numbers.
        if (!numeric || token.find_first_of("/(") != std::string::npos) continue;
        const std::string where = entry.path().string() + ":" + std::to_string(lineNumber) + " " + token;
        char* end = nullptr;
        const long lax = std::strtol(token.c_str(), &end, 0);
        const std::string text = token + "\n";
        // The whole token is an integer in base 0. It is then read as a long, and also as an int
        // when the value fits one.
        if (*end == '\0') {
          ++numbers;
          bqTextMemoryInputStream in(text.data(), int(text.size()));
          long strict = 0;
          in.Serialise(strict);
          if (!in.Good() || strict != lax) differ.push_back(where);
          if (lax >= INT32_MIN && lax <= INT32_MAX) {
            bqTextMemoryInputStream again(text.data(), int(text.size()));
            int narrow = 0;
            again.Serialise(narrow);
            if (!again.Good() || narrow != int(lax)) differ.push_back(where + " (int)");
          }
        }
        const float laxFloat = float(std::atof(token.c_str()));
        std::strtod(token.c_str(), &end);
        if (*end == '\0') {
          ++numbers;
          bqTextMemoryInputStream in(text.data(), int(text.size()));
          float strict = 0;
          in.Serialise(strict);
          // Compares the bits, so 0 and -0 count as different and the last digit of rounding has
          // to agree.
          if (!in.Good() || std::memcmp(&strict, &laxFloat, 4) != 0) differ.push_back(where + " (float)");
        } else if (*end != '\0') {
          char* intEnd = nullptr;
          std::strtol(token.c_str(), &intEnd, 0);
          if (*intEnd != '\0') differ.push_back(where + " (not a whole number)");
        }
      }
    }
  }
  // Guards against a walk that found next to nothing. A plain integer such as 7 counts twice, once
  // as an integer and once as a float.
  EXPECT_GT(numbers, 1000);
  for (const std::string& d : differ) ADD_FAILURE() << d;
}

TEST(TextStream, TokenLengthLimit) {
  // 35 characters are accepted and 36 refused, whatever the number's value; 35 ones make about
  // 1.1e34, hence the bound below.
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
  // An overlong token sets the value to 0, unlike the other refused numbers, which leave it as it
  // was.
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
    // Starts true, so a refused word shows as true left in place. The match is on the whole word
    // and on case: "falsey" and "True" both fail.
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
  // "gamma" needs 6 bytes and the buffer has 4, so the word is dropped whole and the buffer
  // emptied.
  EXPECT_STREQ("", tiny);
}

TEST(Decorator, SizeIsUnknown) {
  unsigned char buffer[16];
  bqBinaryMemoryOutputStream out(buffer, sizeof buffer);
  bqSerialiser s(out);
  EXPECT_EQ(-1, s.Size());
  // The memory stream reports its capacity, 16, though nothing has been written; the serialiser
  // around it does not pass that size on.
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
  // The size counts raw bytes, both carriage returns included: 4 + 4 + 2 = 10.
  EXPECT_EQ(10, text.Size());

  bqBinaryFileInputStream missing("nothing.bin");
  EXPECT_FALSE(missing.Good());
  // The extra parentheses are needed: without them C++ would take the line for the declaration of
  // a function.
  bqBinaryFileInputStream empty((zorString()));
  EXPECT_FALSE(empty.Good());
  EXPECT_FALSE(empty.Open(""));

  bqZipWriter w;
  w.AddFile("m.txt", "7\r\n8", 4, bqZipWriter::c_methodDeflated);
  Put("Z8_DEMO/s.zip", w.Finish());
  // The archive object has to exist before the open below, since m.txt was put nowhere but inside
  // s.zip.
  bqZipArchive archive("s.zip", "");
  bqBinaryFileInputStream bin;
  ASSERT_TRUE(bin.Open("m.txt"));
  char raw[4];
  bin.SerialiseData(raw, 4);
  EXPECT_TRUE(bin.Good());
  EXPECT_EQ(0, std::memcmp(raw, "7\r\n8", 4));
  // All 4 bytes have been read, so a fifth fails the stream; the seek after it still moves the
  // position.
  bin.SerialiseData(raw, 1);
  EXPECT_FALSE(bin.Good());
  bin.Seek(1);
  EXPECT_EQ(1, bin.Tell());
}

}  // namespace
