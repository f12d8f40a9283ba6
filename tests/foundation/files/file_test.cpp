#include <gtest/gtest.h>

#include <vector>

#include "files_fixture.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipWriter.h"

namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 24);
  }
  return s;
}

class FileTest : public FilesTest {};

TEST_F(FileTest, ModesAndSearchOrder) {
  Put("Z8_DEMO/both.txt", "from disc");
  Put("Z8_DEMO/disc.txt", "only disc");
  bqZipWriter w;
  w.AddFile("both.txt", "from archive", 12);
  Put("Z8_DEMO/a.zip", w.Finish());
  bqZipArchive archive("a.zip", "");

  bqFile f;
  EXPECT_FALSE(f.Open("both.txt", "w"));
  EXPECT_EQ(bqError_BadMode, f.LastError());
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(f.Open("both.txt", ""));

  ASSERT_TRUE(f.Open("both.txt", "rb"));
  EXPECT_EQ("from archive", ReadAll(f));
  ASSERT_TRUE(f.Open("disc.txt", "rb"));
  EXPECT_EQ("only disc", ReadAll(f));
  EXPECT_EQ(9, f.Size());
  char buffer[4];
  EXPECT_EQ(7, f.Read(buffer, 0, 7));  // size 0: nothing read

  bqSetFileSources(0);
  EXPECT_FALSE(f.Open("disc.txt", "rb"));
  EXPECT_EQ(bqError_NotInArchive, f.LastError());
  bqSetFileSources(2);
  EXPECT_FALSE(f.Open("missing.txt", "rb"));
  EXPECT_EQ(0, f.LastError());
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(0, f.Read(buffer, 1, 4));
}

std::vector<int32_t> g_calls;
void Record(int32_t count) { g_calls.push_back(count); }

TEST_F(FileTest, ByteCountCallback) {
  Put("Z8_DEMO/bytes.bin", std::string(100, 'b'));
  bqFile f;
  ASSERT_TRUE(f.Open("bytes.bin", "rb"));
  g_calls.clear();
  bqByteCountReset();
  bqByteCountSetCallback(Record, 0);  // a step below 1 is 1
  char buffer[100];
  f.Read(buffer, 1, 1);
  EXPECT_EQ(std::vector<int32_t>{1}, g_calls);

  g_calls.clear();
  bqByteCountReset();
  bqByteCountSetCallback(Record, 3);
  f.Read(buffer, 1, 10);  // crosses three steps: one call
  EXPECT_EQ(std::vector<int32_t>{10}, g_calls);
  f.Read(buffer, 1, 1);
  EXPECT_EQ(1u, g_calls.size());
  f.Read(buffer, 1, 1);
  EXPECT_EQ((std::vector<int32_t>{10, 12}), g_calls);
  bqByteCountSetCallback(nullptr, 1);
}

// Long play reads past 2 GB without a reset: the count keeps growing and the
// loading bar, which takes a 32-bit count, gets the largest it can hold.
TEST_F(FileTest, ByteCountPassesTwoGigabytes) {
  g_calls.clear();
  bqByteCountReset();
  bqByteCountSetCallback(Record, 0x20000);
  for (int i = 0; i < 3; ++i) bqByteCount(0x40000000);
  EXPECT_EQ(int64_t(3) * 0x40000000, bqByteCountGet());
  EXPECT_EQ((std::vector<int32_t>{0x40000000, 0x7FFFFFFF, 0x7FFFFFFF}), g_calls);
  bqBytesCountReduce(int64_t(3) * 0x40000000);
  EXPECT_EQ(0, bqByteCountGet());
  bqByteCountSetCallback(nullptr, 1);
}

TEST_F(FileTest, HostTextModeDropsEveryCarriageReturn) {
  Put("Z8_DEMO/crlf.txt", "a\r\nb\rc\r\n\xC8");
  bqFile f;
  ASSERT_TRUE(f.Open("CRLF.TXT", "r"));
  EXPECT_EQ("a\nbc\n\xC8", ReadAll(f));
  ASSERT_TRUE(f.Open("crlf.txt", "rb"));
  EXPECT_EQ("a\r\nb\rc\r\n\xC8", ReadAll(f));
  ASSERT_TRUE(f.Seek(0, bqSeek_Start));
  EXPECT_EQ("a", f.Gets());
  EXPECT_EQ("bc", f.Gets());
  EXPECT_EQ(-56, f.Getc());  // a signed byte
  EXPECT_EQ(-1, f.Getc());
}

TEST_F(FileTest, HostSeeksInsideAndOutsideTheBuffer) {
  const std::string data = Pattern(100000);
  Put("Z8_DEMO/big.bin", data);
  bqFile f;
  ASSERT_TRUE(f.Open("big.bin", "rb"));
  EXPECT_EQ(100000, f.Size());
  std::string got(1000, '\0');
  const int32_t positions[] = {0, 500, 40000, 39000, 99500, 10, 32768, 32767};
  for (int32_t p : positions) {
    ASSERT_TRUE(f.Seek(p, bqSeek_Start));
    EXPECT_EQ(p, f.Tell());
    const int n = f.Read(&got[0], 1, 1000);
    ASSERT_EQ(std::min(1000, 100000 - p), n) << p;
    EXPECT_EQ(data.substr(size_t(p), size_t(n)), got.substr(0, size_t(n))) << p;
  }
  ASSERT_TRUE(f.Seek(-10, bqSeek_End));
  EXPECT_EQ(99990, f.Tell());
  ASSERT_TRUE(f.Seek(20, bqSeek_Current));
  EXPECT_EQ(100000, f.Tell());
  EXPECT_TRUE(f.Eof());
}

TEST_F(FileTest, DiscPathsAndNameRules) {
  zorString path;
  bool onDisc = false;
  g_zorUseFinalMedia = true;
  ASSERT_TRUE(RecastFilename("ui/intro.txt", "r", path, onDisc));
  EXPECT_TRUE(onDisc);
  EXPECT_EQ("cdrom0:\\Z8_DEMO\\UI\\INTRO.TXT;1", path);
  ASSERT_TRUE(RecastFilename("\\z8_mem.ini", "rb", path, onDisc));
  EXPECT_EQ("cdrom0:\\Z8_DEMO\\Z8_MEM.INI;1", path);
  ASSERT_TRUE(RecastFilename("host0:x.y", "r", path, onDisc));
  EXPECT_FALSE(onDisc);
  EXPECT_EQ("host0:x.y", path);
  EXPECT_FALSE(RecastFilename("ui/intro.txt", "", path, onDisc));
  for (const char* bad : {"a-b.txt", "a b.txt", "a.b.txt", "dir.x/file"})
    EXPECT_FALSE(RecastFilename(bad, "r", path, onDisc)) << bad;
  g_zorUseFinalMedia = false;
  ASSERT_TRUE(RecastFilename("ui/intro.txt", "r", path, onDisc));
  EXPECT_FALSE(onDisc);
  EXPECT_EQ("host0:.\\Z8_DEMO\\UI\\INTRO.TXT", path);

  Put("Z8_DEMO/a-b.txt", "hyphen");
  bqFile f;
  EXPECT_TRUE(f.Open("a-b.txt", "rb"));
  g_zorUseFinalMedia = true;
  pfCdSetDiskType(PF_CD_TYPE_PS2DVD);
  EXPECT_FALSE(f.Open("a-b.txt", "rb"));

  g_zorCheckFinalMediaFilenames = true;
  EXPECT_FALSE(RecastFilename("longername.txt", "r", path, onDisc));
  EXPECT_FALSE(RecastFilename("name.text", "r", path, onDisc));
  EXPECT_TRUE(RecastFilename("name8chr.txt", "r", path, onDisc));
  g_zorCheckFinalMediaFilenames = false;
}

class DiscTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    g_zorUseFinalMedia = true;
    pfCdSetDiskType(PF_CD_TYPE_PS2DVD);
  }
  bqFileRepDisk* Disk(bqFile& f) { return static_cast<bqFileRepDisk*>(f.Rep()); }
};

TEST_F(DiscTest, SequentialAndRandomReadsThroughTheRing) {
  const std::string data = Pattern(200000 + 123);
  Put("Z8_DEMO/DATA/RING.BIN", data);
  bqFile f;
  ASSERT_TRUE(f.Open("data/ring.bin", "rb"));
  ASSERT_TRUE(Disk(f)->Flags() & bqFileRepDisk::c_flagOnDisc);
  EXPECT_EQ(int32_t(data.size()), f.Size());
  EXPECT_EQ(data, ReadAll(f));
  EXPECT_TRUE(f.Eof());

  // Reads of odd sizes at odd places, against the bytes on the disc.
  uint32_t x = 99;
  std::string got(70000, '\0');
  for (int i = 0; i < 200; ++i) {
    x = x * 1664525u + 1013904223u;
    const int32_t at = int32_t(x % data.size());
    const int want = int((x >> 8) % 40000);
    if (i % 3 == 0) {
      ASSERT_TRUE(f.Seek(at, bqSeek_Start));
    } else {
      ASSERT_TRUE(f.Seek(-int32_t((x >> 4) % 5000), bqSeek_Current));
    }
    const int32_t from = f.Tell();
    const int n = f.Read(&got[0], 1, want);
    const int expect = std::min<int>(want, int(data.size()) - from);
    ASSERT_EQ(expect, n) << i;
    ASSERT_EQ(data.substr(size_t(from), size_t(n)), got.substr(0, size_t(n))) << i;
  }
}

TEST_F(DiscTest, SeekingBackAShortWayKeepsTheRing) {
  const std::string data = Pattern(100000);
  Put("Z8_DEMO/RING.BIN", data);
  bqFile f;
  ASSERT_TRUE(f.Open("ring.bin", "rb"));
  std::string got(3000, '\0');
  ASSERT_EQ(3000, f.Read(&got[0], 1, 3000));
  const uint32_t next = Disk(f)->NextSector();
  const uint32_t reads = pfCdReadCount();
  ASSERT_TRUE(f.Seek(-100, bqSeek_Current));
  EXPECT_EQ(2900, Disk(f)->RingReadPos());
  EXPECT_EQ(next, Disk(f)->NextSector());
  EXPECT_EQ(reads, pfCdReadCount());
  ASSERT_EQ(100, f.Read(&got[0], 1, 100));
  EXPECT_EQ(data.substr(2900, 100), got.substr(0, 100));

  // Far back: the ring starts again at the target's sector.
  ASSERT_EQ(3000, f.Read(&got[0], 1, 3000));
  ASSERT_TRUE(f.Seek(50000, bqSeek_Start));
  ASSERT_EQ(3000, f.Read(&got[0], 1, 3000));
  ASSERT_TRUE(f.Seek(100, bqSeek_Start));
  EXPECT_EQ(100, Disk(f)->RingReadPos());
  EXPECT_EQ(0, Disk(f)->RingKeepFrom());
  ASSERT_EQ(3000, f.Read(&got[0], 1, 3000));
  EXPECT_EQ(data.substr(100, 3000), got);
}

// A ring started again at a seek holds nothing valid until its first read
// lands: neither a second seek nor a read may take its stale bytes.
TEST_F(DiscTest, SeeksAfterARestartReadTheDisc) {
  const std::string data = Pattern(60000);
  Put("Z8_DEMO/RESTART.BIN", data);
  Put("Z8_DEMO/OTHER.BIN", Pattern(9000));
  bqFile f;
  ASSERT_TRUE(f.Open("restart.bin", "rb"));
  std::string got(6000, '\0');
  ASSERT_TRUE(f.Seek(5000, bqSeek_Start));
  ASSERT_TRUE(f.Seek(10000, bqSeek_Start));
  ASSERT_EQ(6000, f.Read(&got[0], 1, 6000));
  EXPECT_TRUE(data.substr(10000, 6000) == got);

  // Another file's read-ahead keeps the drive busy when this one reads.
  bqFile other;
  ASSERT_TRUE(other.Open("other.bin", "rb"));
  ASSERT_TRUE(f.Seek(30500, bqSeek_Start));
  char c;
  ASSERT_EQ(1, other.Read(&c, 1, 1));
  ASSERT_EQ(6000, f.Read(&got[0], 1, 6000));
  EXPECT_TRUE(data.substr(30500, 6000) == got);
}

TEST_F(DiscTest, TextModeDropsCarriageReturns) {
  Put("Z8_DEMO/T.TXT", "one\r\ntwo\rthree\r\n");
  bqFile f;
  ASSERT_TRUE(f.Open("t.txt", "r"));
  EXPECT_EQ("one\ntwothree\n", ReadAll(f));
}

TEST_F(DiscTest, ReadWhileDisabledIsFatal) {
  Put("Z8_DEMO/D.BIN", "data");
  bqFile f;
  ASSERT_TRUE(f.Open("d.bin", "rb"));
  pfCdSetCommandPolls(5);
  f.Seek(0, bqSeek_Start);
  bqDisableFileSystem();  // waits for the drive first
  EXPECT_EQ(0, sceCdSync(1));
  EXPECT_TRUE(g_fileSystemDisabled);
  char c;
  EXPECT_FATAL(f.Read(&c, 1, 1), "EE file system accessed while disabled");
  bqEnableFileSystem();
  EXPECT_FALSE(g_fileSystemDisabled);
  EXPECT_EQ(1, f.Read(&c, 1, 1));
  EXPECT_EQ('d', c);
}

class RequestTest : public FilesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    if (GetParam()) {
      g_zorUseFinalMedia = true;
      pfCdSetDiskType(PF_CD_TYPE_PS2DVD);
      pfCdSetCommandPolls(3);
    } else {
      pfHostFsSetAsyncPolls(3);
    }
  }
};

TEST_P(RequestTest, RequestNearTheEndTransfersWhatIsLeft) {
  const std::string data = Pattern(3 * 2048 + 1000);
  Put("Z8_DEMO/MOVIE.PSS", data);
  bqFile f;
  ASSERT_TRUE(f.Open("movie.pss", "rbn"));
  std::vector<char> buffer(4096);
  int bytes = -1;
  ASSERT_TRUE(f.ReadReq(buffer.data(), 2048, 2));
  int polls = 0;
  while (!f.ReadReqComplete(bytes)) ++polls;
  EXPECT_GT(polls, 0);
  EXPECT_EQ(4096, bytes);
  EXPECT_EQ(data.substr(0, 4096), std::string(buffer.data(), 4096));
  ASSERT_TRUE(f.Seek(3 * 2048, bqSeek_Start));
  ASSERT_TRUE(f.ReadReq(buffer.data(), 4096, 1));
  while (!f.ReadReqComplete(bytes)) {
  }
  EXPECT_EQ(1000, bytes);
  EXPECT_EQ(data.substr(3 * 2048), std::string(buffer.data(), 1000));
  EXPECT_EQ(int32_t(data.size()), f.Tell());
  // At the end a request completes at once with nothing.
  ASSERT_TRUE(f.ReadReq(buffer.data(), 2048, 1));
  ASSERT_TRUE(f.ReadReqComplete(bytes));
  EXPECT_EQ(0, bytes);
  // A plain read of a non-blocking file goes through a request.
  ASSERT_TRUE(f.Seek(2048, bqSeek_Start));
  EXPECT_EQ(2048, f.Read(buffer.data(), 1, 2048));
  EXPECT_EQ(data.substr(2048, 2048), std::string(buffer.data(), 2048));
  EXPECT_TRUE(f.Close());
}

TEST_P(RequestTest, ProtocolErrorsAreFatal) {
  Put("Z8_DEMO/MOVIE.PSS", Pattern(10000));
  Put("Z8_DEMO/PLAIN.BIN", Pattern(10));
  std::vector<char> buffer(8192);
  bqFile f;
  ASSERT_TRUE(f.Open("movie.pss", "rbn"));
  EXPECT_FATAL(f.ReadReq(buffer.data(), 1000, 1),
              "Can only read multiples of 2048 bytes on non-blocking file");
  auto twice = [&] {
    f.ReadReq(buffer.data(), 2048, 1);
    f.ReadReq(buffer.data(), 2048, 1);
  };
  EXPECT_FATAL(twice(), "Can only have one ReadReq\\(\\) per file at any one time");
  bqFile plain;
  ASSERT_TRUE(plain.Open("plain.bin", "rb"));
  int bytes;
  EXPECT_FATAL(plain.ReadReq(buffer.data(), 2048, 1),
              "Can only call ReadReq\\(\\) on non-blocking file");
  EXPECT_FATAL(plain.ReadReqComplete(bytes),
              "File not opened in NOWAIT state");
}

TEST_P(RequestTest, TwoFilesQueueInOrder) {
  const std::string a = Pattern(4096), b = Pattern(6144);
  Put("Z8_DEMO/A.PSS", a);
  Put("Z8_DEMO/B.PSS", b.substr(0, 6144));
  bqFile fa, fb;
  ASSERT_TRUE(fa.Open("a.pss", "rbn"));
  ASSERT_TRUE(fb.Open("b.pss", "rbn"));
  std::vector<char> ba(4096), bb(6144);
  ASSERT_TRUE(fa.ReadReq(ba.data(), 4096, 1));
  ASSERT_TRUE(fb.ReadReq(bb.data(), 6144, 1));
  EXPECT_EQ(2, bqFileRepDisk::PendingRequestCount());
  int bytesA = -1, bytesB = -1;
  bool doneA = false, doneB = false;
  bool bBeforeA = false;
  while (!doneA || !doneB) {
    if (!doneB && fb.ReadReqComplete(bytesB)) {
      doneB = true;
      bBeforeA = !doneA;
    }
    if (!doneA) doneA = fa.ReadReqComplete(bytesA);
  }
  EXPECT_FALSE(bBeforeA);
  EXPECT_EQ(4096, bytesA);
  EXPECT_EQ(6144, bytesB);
  EXPECT_EQ(a, std::string(ba.data(), 4096));
  EXPECT_EQ(b, std::string(bb.data(), 6144));
}

INSTANTIATE_TEST_SUITE_P(HostAndDisc, RequestTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Disc" : "Host");
                         });

TEST_F(FileTest, ArchiveMembersHaveNoRequests) {
  bqZipWriter w;
  w.AddFile("m.bin", "member", 6);
  Put("Z8_DEMO/r.zip", w.Finish());
  bqZipArchive archive("r.zip", "");
  bqFile f;
  ASSERT_TRUE(f.Open("m.bin", "rb"));
  char buffer[2048];
  EXPECT_FATAL(f.ReadReq(buffer, 2048, 1), "Not implemented");
}

}  // namespace
