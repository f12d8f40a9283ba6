#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "files_fixture.h"
#include "foundation/BQ_FileRepZip.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/BQ_ZipWriter.h"
#include "foundation/ZOR_Debug.h"
#include "platform/hostfs/pf_hostfs.h"

namespace {

class ZipTest : public FilesTest {
 protected:
  // Puts an archive under the game root and opens it.
  std::unique_ptr<bqZipArchive> OpenArchive(const std::string& name, const std::string& bytes) {
    Put("Z8_DEMO/" + name, bytes);
    return std::unique_ptr<bqZipArchive>(new bqZipArchive(name.c_str(), ""));
  }

  static std::string Read(const char* name, const char* mode, bqErrorCode* error = nullptr) {
    bqFile f;
    if (!f.Open(name, mode)) {
      if (error) *error = f.LastError();
      return "<not opened>";
    }
    if (error) *error = 0;
    return ReadAll(f);
  }

  static std::set<std::string> Names(bqZipArchive& a) {
    std::set<std::string> names;
    for (zorString n = a.GetFirstFileName(); !n.empty(); n = a.GetNextFileName())
      names.insert(n.c_str());
    return names;
  }
};

TEST_F(ZipTest, StandardToolArchiveListsAndReads) {
  for (const char* fixture : {"std.zip", "dd.zip"}) {
    SCOPED_TRACE(fixture);
    bqSetFileSources(2);
    PutFixture(fixture, "Z8_DEMO/Z8Data.zip");
    bqZipArchive archive("Z8Data.zip", "");
    ASSERT_TRUE(archive.IsArchiveOpen());
    EXPECT_EQ((std::set<std::string>{"INTRO.TXT", "BIG.TXT", "RAW.BIN"}), Names(archive));

    bqSetFileSources(0);  // only the archive may answer
    for (const char* name : {"ui\\intro.txt", "UI/INTRO.TXT", "/UI//Intro.txt"})
      EXPECT_EQ("line one\nline two\nlast", Read(name, "r")) << name;
    EXPECT_EQ("line one\r\nline two\r\nlast", Read("ui/intro.txt", "rb"));

    std::string raw;
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < 256; ++b) raw += char(b);
    EXPECT_EQ(raw, Read("data/raw.bin", "rb"));

    const std::string big = Read("data/sub/big.txt", "rb");
    EXPECT_EQ(52603u, big.size());
    EXPECT_EQ(0u, big.find("row 0 value "));
    EXPECT_NE(std::string::npos, big.find("\nrow 2999 value "));
  }
}

TEST_F(ZipTest, StoredMemberReadsStraightFromTheArchive) {
  PutFixture("std.zip", "Z8_DEMO/Z8Data.zip");
  bqZipArchive archive("Z8Data.zip", "");
  bqFile a, b;
  ASSERT_TRUE(a.Open("data/raw.bin", "rb"));
  ASSERT_TRUE(b.Open("data/raw.bin", "rb"));
  EXPECT_FALSE(static_cast<bqFileRepZip*>(a.Rep())->InMemory());
  // Two readers of one archive file take turns without disturbing each other.
  unsigned char x[4], y[4];
  ASSERT_EQ(1, a.Read(x, 4, 1));
  ASSERT_TRUE(b.Seek(256, bqSeek_Start));
  ASSERT_EQ(1, b.Read(y, 4, 1));
  ASSERT_EQ(1, a.Read(x, 4, 1));
  EXPECT_EQ(4, x[0]);
  EXPECT_EQ(0, y[0]);
  EXPECT_EQ(8, a.Tell());
  EXPECT_TRUE(a.Seek(5000, bqSeek_Start));
  EXPECT_EQ(768, a.Tell());
  EXPECT_TRUE(a.Eof());
  EXPECT_EQ(-1, a.Getc());
  // A stored member releases nothing: the handle stays open.
  EXPECT_FALSE(a.Close());
  EXPECT_TRUE(a.IsOpen());
}

TEST_F(ZipTest, LaterArchiveWinsAndClosingRemovesItsEntries) {
  bqZipWriter first, second;
  first.AddFile("shared.txt", "first", 5);
  first.AddFile("only1.txt", "one", 3);
  second.AddFile("SHARED.TXT", "second", 6);
  auto a = OpenArchive("a.zip", first.Finish());
  auto b = OpenArchive("b.zip", second.Finish());
  bqSetFileSources(0);
  EXPECT_EQ("second", Read("shared.txt", "rb"));
  b.reset();
  bqErrorCode error = 0;
  EXPECT_EQ("<not opened>", Read("shared.txt", "rb", &error));
  EXPECT_EQ(bqError_NotInArchive, error);
  EXPECT_EQ("one", Read("only1.txt", "rb"));
  a.reset();
  EXPECT_EQ(nullptr, bqZipFileDirectory::GetDirectory().Root());
}

TEST_F(ZipTest, DirectoryEntriesAndEnumerationOrder) {
  bqZipWriter w;
  w.AddDirectory("tex");
  w.AddFile("tex/a.tex", "A", 1);
  w.AddFile("b.txt", "B", 1);
  w.AddFile("c.txt", "C", 1);
  auto archive = OpenArchive("t.zip", w.Finish());
  // Records go to the head of their list: a flat archive lists backwards.
  EXPECT_EQ("C.TXT", archive->GetFirstFileName());
  EXPECT_EQ("B.TXT", archive->GetNextFileName());
  EXPECT_EQ("A.TEX", archive->GetNextFileName());
  EXPECT_EQ("", archive->GetNextFileName());

  bqZipWriter dirs;
  dirs.AddDirectory("one");
  dirs.AddDirectory("one/two");
  auto empty = OpenArchive("d.zip", dirs.Finish());
  EXPECT_TRUE(empty->IsArchiveOpen());
  EXPECT_EQ("", empty->GetFirstFileName());
}

TEST_F(ZipTest, LookupsBelowFilesAndOddNamesAreNotFound) {
  bqZipWriter w;
  w.AddFile("file.txt", "x", 1);
  w.AddFile("bad//name.txt", "y", 1);
  w.AddFile("file.txt/inner.txt", "z", 1);
  auto archive = OpenArchive("o.zip", w.Finish());
  bqSetFileSources(0);
  EXPECT_EQ("x", Read("file.txt", "rb"));
  EXPECT_EQ("<not opened>", Read("file.txt/inner.txt", "rb"));
  EXPECT_EQ("<not opened>", Read("bad/name.txt", "rb"));
  EXPECT_EQ(std::set<std::string>{"FILE.TXT"}, Names(*archive));
  EXPECT_EQ("<not opened>", Read(std::string(300, 'a').c_str(), "rb"));
}

TEST_F(ZipTest, CarriageReturnsInTextMode) {
  const std::string text = "a\r\nb\rc\r";
  bqZipWriter w;
  w.AddFile("stored.txt", text.data(), text.size(), bqZipWriter::c_methodStored);
  w.AddFile("deflated.txt", text.data(), text.size(), bqZipWriter::c_methodDeflated);
  auto archive = OpenArchive("crlf.zip", w.Finish());
  // A lone CR: unchanged from memory, a line end straight from the archive.
  EXPECT_EQ("a\nb\nc\n", Read("stored.txt", "r"));
  EXPECT_EQ("a\nb\rc\r", Read("deflated.txt", "rt"));
  bqFile f;
  ASSERT_TRUE(f.Open("deflated.txt", "r"));
  EXPECT_EQ('a', f.Getc());
  EXPECT_EQ('\n', f.Getc());
  EXPECT_EQ("b", f.Gets());
  EXPECT_EQ("c", f.Gets());
  EXPECT_EQ("", f.Gets());
  ASSERT_TRUE(f.Seek(0, bqSeek_Start));
  EXPECT_EQ(0x0D61, f.Getwc());
}

TEST_F(ZipTest, DataDescriptorsAllForms) {
  const std::string data = "descriptor data descriptor data descriptor data";
  bqZipWriter w;
  w.AddFile("d1.txt", data.data(), data.size(), bqZipWriter::c_methodDeflated, bqZipWriter::c_descriptor);
  w.AddFile("d2.txt", data.data(), data.size(), bqZipWriter::c_methodStored, bqZipWriter::c_signedDescriptor);
  w.AddFile("d3.txt", data.data(), data.size(), bqZipWriter::c_methodDeflated, bqZipWriter::c_streamed);
  w.AddFile("d4.txt", data.data(), data.size(), bqZipWriter::c_methodStored, bqZipWriter::c_streamed);
  w.AddFile("last.txt", "end", 3);
  auto archive = OpenArchive("dd.zip", w.Finish());
  for (const char* name : {"d1.txt", "d2.txt", "d3.txt", "d4.txt"}) EXPECT_EQ(data, Read(name, "rb")) << name;
  EXPECT_EQ("end", Read("last.txt", "rb"));
}

// Streamed stored members are measured as the scan passes them: opening the
// archive reads each byte a bounded number of times, however many members.
TEST_F(ZipTest, ManyStreamedStoredMembersOpenInOnePass) {
  bqZipWriter w;
  for (int i = 0; i < 10000; ++i) {
    const std::string data = "member " + std::to_string(i);
    w.AddFile(("s" + std::to_string(i)).c_str(), data.data(), data.size(), bqZipWriter::c_methodStored,
              bqZipWriter::c_streamed);
  }
  const std::string bytes = w.Finish();
  Put("Z8_DEMO/many.zip", bytes);
  bqByteCountReset();
  bqZipArchive archive("many.zip", "");
  ASSERT_TRUE(archive.IsArchiveOpen());
  EXPECT_LE(bqByteCountGet(), int64_t(4 * bytes.size()));
  EXPECT_EQ("member 9999", Read("s9999", "rb"));
  EXPECT_EQ("member 0", Read("S0", "rb"));
}

TEST_F(ZipTest, ByteCountingOfMembers) {
  std::string text(5000, 'q');
  bqZipWriter w;
  w.AddFile("s.bin", text.data(), text.size(), bqZipWriter::c_methodStored);
  w.AddFile("d.bin", text.data(), text.size(), bqZipWriter::c_methodDeflated);
  auto archive = OpenArchive("count.zip", w.Finish());
  // The local header's 30 bytes are read through the archive's file; a
  // stored member is counted twice, a deflated one once.
  bqByteCountReset();
  EXPECT_EQ(text, Read("s.bin", "rb"));
  EXPECT_EQ(30 + 2 * 5000, bqByteCountGet());
  bqByteCountReset();
  EXPECT_EQ(text, Read("d.bin", "rb"));
  EXPECT_EQ(30 + 5000, bqByteCountGet());
}

TEST_F(ZipTest, SplitArchiveReadsThroughBothFiles) {
  bqZipWriter w;
  std::string payload(3000, 'p');
  w.AddFile("p.bin", payload.data(), payload.size(), bqZipWriter::c_methodStored);
  const std::string bytes = w.Finish();
  Put("Z8_DEMO/part1.zip", bytes);
  Put("Z8_DEMO/part2.zip", bytes);
  bqZipArchive archive("part1.zip", "part2.zip");
  ASSERT_TRUE(archive.IsArchiveOpen());
  EXPECT_EQ(payload, Read("p.bin", "rb"));
}

// Split archives have no size to measure a streamed member against: such a
// member is damage, not a crash.
TEST_F(ZipTest, SplitArchiveWithAStreamedMemberIsTheHeaderError) {
  for (int method : {bqZipWriter::c_methodStored, bqZipWriter::c_methodDeflated}) {
    bqZipWriter w;
    w.AddFile("s.bin", "streamed", 8, method, bqZipWriter::c_streamed);
    const std::string bytes = w.Finish();
    Put("Z8_DEMO/part1.zip", bytes);
    Put("Z8_DEMO/part2.zip", bytes);
    EXPECT_FATAL(bqZipArchive("part1.zip", "part2.zip"),
                 "Failed to find header signature for part1.zip")
        << method;
  }
}

TEST_F(ZipTest, MultiSourceMakesTheFileThatServedFirst) {
  const std::string bytes = std::string(1000, 'a') + std::string(1000, 'b');
  Put("Z8_DEMO/short.bin", bytes.substr(0, 1000));  // the same offsets, cut short
  Put("Z8_DEMO/full.bin", bytes);
  bqFile* a = new bqFile;
  bqFile* b = new bqFile;
  ASSERT_TRUE(a->Open("short.bin", "rb"));
  ASSERT_TRUE(b->Open("full.bin", "rb"));
  bqFileMultiSource multi(a, b);
  char buffer[10];
  ASSERT_EQ(1, multi.Read(buffer, 10, 1));
  EXPECT_EQ(0, multi.Current());
  ASSERT_TRUE(multi.Seek(1500, bqSeek_Start));
  EXPECT_EQ(0, multi.Current());  // the short file took the seek (clamped)
  ASSERT_EQ(1, multi.Read(buffer, 10, 1));
  EXPECT_EQ(1, multi.Current());
  EXPECT_EQ('b', buffer[0]);
  EXPECT_EQ(1010, multi.Tell());
  ASSERT_EQ(1, multi.Read(buffer, 10, 1));  // asked of the full file first
  EXPECT_EQ(1, multi.Current());
}

TEST_F(ZipTest, MissingArchiveIsNotOpen) {
  bqZipArchive archive("nothing.zip", "");
  EXPECT_FALSE(archive.IsArchiveOpen());
  EXPECT_EQ("", archive.GetFirstFileName());
}

// Damage: the game's own errors, never a crash.
TEST_F(ZipTest, TruncatedArchiveIsTheHeaderError) {
  const std::string bytes = ReadHostFile(std::string(Z8_TEST_DIR) + "/fixtures/std.zip");
  for (size_t cut : {size_t(0), size_t(2), size_t(40), size_t(5000), bytes.size() - 30, bytes.size() - 20}) {
    Put("Z8_DEMO/cut.zip", bytes.substr(0, cut));
    EXPECT_FATAL(bqZipArchive("cut.zip", ""),
                "Failed to find header signature for cut.zip")
        << cut;
  }
}

// A caller that unwinds from the fatal error (the fuzz harness throws from
// its fatal-error callback) gets the archive's file back: a fatal run leaks
// no host handle and no read buffer.
struct ZipTestFatal {};
void ZipTestThrow(const char*) { throw ZipTestFatal(); }

TEST_F(ZipTest, DamagedArchiveUnwoundFromItsFatalErrorLetsGoOfItsFile) {
  Put("Z8_DEMO/cut.zip", std::string("PK\x03", 3));
  const int open = pfHostFsOpenCount();
  const zorDisplayFatalErrorCallback callback = g_DisplayFatalErrorCallback;
  const bool display = g_zorDisplayFatalError;
  g_zorDisplayFatalError = true;
  zorDisplayFatalErrorSetCallback(ZipTestThrow);
  bool threw = false;
  for (int i = 0; i < 3; ++i) {
    try {
      std::unique_ptr<bqZipArchive> archive(new bqZipArchive("cut.zip", ""));
    } catch (const ZipTestFatal&) {
      threw = true;
    }
    g_zorIsHandlingFatalError = false;
  }
  zorDisplayFatalErrorSetCallback(callback);
  g_zorDisplayFatalError = display;
  EXPECT_TRUE(threw);
  EXPECT_EQ(open, pfHostFsOpenCount());
}

TEST_F(ZipTest, OverlongNameIsTheHeaderError) {
  bqZipWriter w;
  w.AddFile(std::string(256, 'n').c_str(), "x", 1);
  Put("Z8_DEMO/long.zip", w.Finish());
  EXPECT_FATAL(bqZipArchive("long.zip", ""), "Failed to find header signature");
}

TEST_F(ZipTest, UnsupportedMethodIsFatal) {
  bqZipWriter w;
  w.AddFile("m.txt", "abc", 3, bqZipWriter::c_methodStored);
  std::string bytes = w.Finish();
  bytes[8] = 12;  // local header: method 12
  auto archive = OpenArchive("m.zip", bytes);
  EXPECT_FATAL(Read("m.txt", "rb"),
              "Can't read file \"M.TXT\" because it's compressed \\(unsupported compression method 12\\)\\.");
}

TEST_F(ZipTest, MemberThatDoesNotInflateToItsSizeIsDamaged) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "some text to compress " + std::to_string(i);
  struct Case {
    const char* what;
    int offset;  // from the start of the compressed data, or -1
    uint32_t size;  // the declared uncompressed size
  };
  const Case cases[] = {
      {"corrupt stream", 10, uint32_t(text.size())},
      {"declared longer", -1, uint32_t(text.size() + 10)},
      {"declared shorter", -1, uint32_t(text.size() - 10)},
      {"absurd size", -1, 0x7FFFFFF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bqSetFileSources(2);
    bqZipWriter w;
    w.AddFile("z.txt", text.data(), text.size(), bqZipWriter::c_methodDeflated);
    std::string bytes = w.Finish();
    const size_t data = 30 + 5;
    if (c.offset >= 0) {
      for (int i = 0; i < 40; ++i) bytes[data + c.offset + i] = char(0xFF);
    }
    for (int i = 0; i < 4; ++i) bytes[22 + i] = char((c.size >> (8 * i)) & 0xFF);
    auto archive = OpenArchive("z.zip", bytes);
    bqSetFileSources(0);
    bqErrorCode error = 0;
    EXPECT_EQ("<not opened>", Read("z.txt", "rb", &error));
    EXPECT_EQ(bqError_BadArchive, error);
  }
}

TEST_F(ZipTest, CompressedDataPastTheEndIsTheCorruptError) {
  bqZipWriter w;
  std::string text(3000, 'x');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
  w.AddFile("z.txt", text.data(), text.size(), bqZipWriter::c_methodDeflated,
            bqZipWriter::c_descriptor);
  std::string bytes = w.Finish();
  // With a descriptor the central directory's sizes count; this one claims
  // more compressed bytes than the file holds.
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(std::string::npos, central);
  bytes[central + 20] = char(0xFF);
  bytes[central + 21] = char(0xFF);
  bytes[central + 22] = char(0x0F);
  auto archive = OpenArchive("c.zip", bytes);
  EXPECT_FATAL(Read("z.txt", "rb"), "ZIP error: file corrupt");
}

}  // namespace
