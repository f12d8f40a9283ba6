#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/mc/mc.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"

namespace {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void LoadModule(const char* name, const char* needs) {
  char text[128];
  sifFormatModuleImage(name, 0, needs, text, sizeof text);
  const uint32_t at = sceSifAllocIopHeap(sizeof text);
  std::memcpy(sifIopPointer(at, sizeof text), text, sizeof text);
  int start = 0;
  ASSERT_GT(sceSifLoadStartModuleBuffer(at, 0, nullptr, &start), 0);
}

class McTest : public testing::Test {
 protected:
  void SetUp() override {
    sifIopReset();
    mcReset();
    char dir[] = "/tmp/z8mcXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_root = dir;
    mcSetCardFolder(m_root.c_str());
    LoadModule("mcman.irx", nullptr);
    LoadModule("mcserv.irx", "mcman.irx");
    ASSERT_EQ(0, sceMcInit());
  }
  void TearDown() override {
    mcReset();
    mcSetCardFolder(nullptr);
    sifIopReset();
    std::system(("rm -rf '" + m_root + "'").c_str());
  }

  // Finishes the pending request; returns its answer.
  int Sync() {
    int command = -1, result = 0;
    EXPECT_EQ(MC_SYNC_FINISHED, sceMcSync(MC_SYNC_POLL, &command, &result));
    return result;
  }
  std::string Card(int port = 0) { return m_root + (port == 0 ? "/port0" : "/port1"); }

  int Open(const char* name, int mode) {
    EXPECT_EQ(0, sceMcOpen(0, 0, name, mode));
    return Sync();
  }
  int Write(int fd, const std::string& data) {
    EXPECT_EQ(0, sceMcWrite(fd, data.data(), int(data.size())));
    return Sync();
  }
  int Close(int fd) {
    EXPECT_EQ(0, sceMcClose(fd));
    return Sync();
  }
  int Mkdir(const char* name) {
    EXPECT_EQ(0, sceMcMkdir(0, 0, name));
    return Sync();
  }
  void Save(const char* dir, const char* file, const std::string& data) {
    const std::string path = std::string("/") + dir;
    Mkdir(path.c_str());
    const int fd = Open((path + "/" + file).c_str(), MC_OPEN_READ_WRITE | MC_OPEN_CREATE);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(int(data.size()), Write(fd, data));
    ASSERT_EQ(0, Close(fd));
  }

  std::string m_root;
};

TEST_F(McTest, ServiceNeedsTheModuleAndInit) {
  sifIopReset();
  mcReset();
  int type = 0;
  EXPECT_EQ(-1, sceMcInit());
  EXPECT_EQ(-1, sceMcGetInfo(0, 0, &type, nullptr, nullptr));
  LoadModule("mcman.irx", nullptr);
  LoadModule("mcserv.irx", "mcman.irx");
  EXPECT_EQ(-1, sceMcGetInfo(0, 0, &type, nullptr, nullptr));  // not initialised
  EXPECT_EQ(0, sceMcInit());
  EXPECT_EQ(0, sceMcGetInfo(0, 0, &type, nullptr, nullptr));
  EXPECT_EQ(-1, sceMcGetInfo(0, 0, &type, nullptr, nullptr));  // one request at a time
  EXPECT_EQ(-1, sceMcGetInfo(2, 0, &type, nullptr, nullptr));
  EXPECT_EQ(MC_RESULT_NEW_CARD, Sync());
  EXPECT_EQ(MC_SYNC_IDLE, sceMcSync(MC_SYNC_POLL, nullptr, nullptr));
}

TEST_F(McTest, CardInfoReportsInsertionFormatAndAbsence) {
  int type = -1, freeClusters = -1, format = -1;
  ASSERT_EQ(0, sceMcGetInfo(0, 0, &type, &freeClusters, &format));
  EXPECT_EQ(MC_RESULT_NEW_CARD, Sync());
  EXPECT_EQ(MC_TYPE_PS2, type);
  EXPECT_EQ(int(c_mcDefaultClusters), freeClusters);
  EXPECT_EQ(1, format);
  EXPECT_TRUE(Exists(Card(0) + "/.z8card"));
  sceMcGetInfo(0, 0, &type, &freeClusters, nullptr);
  EXPECT_EQ(0, Sync());  // the same card

  Save("BXKTQW-80734 GPC01", "data", std::string(1500, 'x'));
  sceMcGetInfo(0, 0, &type, &freeClusters, nullptr);
  EXPECT_EQ(0, Sync());
  EXPECT_EQ(int(c_mcDefaultClusters) - 1 - 2, freeClusters);  // directory + two clusters

  // Port 1 holds a card only when its folder exists; an unformatted one lacks the marker.
  sceMcGetInfo(1, 0, &type, &freeClusters, &format);
  EXPECT_EQ(MC_RESULT_NO_CARD, Sync());
  EXPECT_EQ(MC_TYPE_NONE, type);
  mkdir(Card(1).c_str(), 0755);
  sceMcGetInfo(1, 0, &type, &freeClusters, &format);
  EXPECT_EQ(MC_RESULT_UNFORMATTED, Sync());
  EXPECT_EQ(0, format);
  EXPECT_EQ(0, sceMcOpen(1, 0, "/A/b", MC_OPEN_READ));
  EXPECT_EQ(MC_RESULT_UNFORMATTED, Sync());
  ASSERT_EQ(0, sceMcFormat(1, 0));
  EXPECT_EQ(0, Sync());
  sceMcGetInfo(1, 0, &type, &freeClusters, &format);
  EXPECT_EQ(0, Sync());
  EXPECT_EQ(1, format);

  // Without a card folder there is no card at all.
  mcSetCardFolder(nullptr);
  sceMcGetInfo(0, 0, &type, nullptr, nullptr);
  EXPECT_EQ(MC_RESULT_NO_CARD, Sync());
  sceMcMkdir(0, 0, "/X");
  EXPECT_EQ(MC_RESULT_NO_CARD, Sync());
}

TEST_F(McTest, RequestsRunUntilTheSetPolls) {
  mcSetCompletionPolls(2);
  int type = 0, command = 0, result = 99;
  sceMcGetInfo(0, 0, &type, nullptr, nullptr);
  EXPECT_EQ(MC_SYNC_RUNNING, sceMcSync(MC_SYNC_POLL, &command, &result));
  EXPECT_EQ(MC_SYNC_RUNNING, sceMcSync(MC_SYNC_POLL, &command, &result));
  EXPECT_EQ(99, result);
  EXPECT_EQ(MC_SYNC_FINISHED, sceMcSync(MC_SYNC_POLL, &command, &result));
  EXPECT_EQ(MC_FUNC_GET_INFO, command);
  EXPECT_EQ(MC_RESULT_NEW_CARD, result);
  sceMcMkdir(0, 0, "/A");
  EXPECT_EQ(MC_SYNC_FINISHED, sceMcSync(MC_SYNC_WAIT, &command, &result));
  EXPECT_EQ(MC_FUNC_MKDIR, command);
  EXPECT_EQ(0, result);
}

TEST_F(McTest, FilesOpenReadWriteSeekAndClose) {
  EXPECT_EQ(MC_RESULT_NOT_FOUND, Open("/SAVE/game", MC_OPEN_READ));  // no directory
  EXPECT_EQ(0, Mkdir("/SAVE"));
  EXPECT_EQ(MC_RESULT_NOT_FOUND, Mkdir("/SAVE"));  // exists
  EXPECT_EQ(MC_RESULT_NOT_FOUND, Open("/SAVE/game", MC_OPEN_READ));
  const int fd = Open("/SAVE/game", MC_OPEN_READ_WRITE | MC_OPEN_CREATE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(11, Write(fd, "hello world"));
  // Nothing reaches the card before the close; the handle reads its own writes.
  EXPECT_FALSE(Exists(Card() + "/SAVE/game"));
  ASSERT_EQ(0, sceMcSeek(fd, 6, 0));
  EXPECT_EQ(6, Sync());
  EXPECT_EQ(5, Write(fd, "cards"));
  sceMcSeek(fd, -3, 2);
  EXPECT_EQ(8, Sync());
  char buffer[16] = {};
  ASSERT_EQ(0, sceMcRead(fd, buffer, 16));
  EXPECT_EQ(3, Sync());  // only what is there
  EXPECT_STREQ("rds", buffer);
  sceMcSeek(fd, 0, 0);
  Sync();
  sceMcRead(fd, buffer, 11);
  EXPECT_EQ(11, Sync());
  EXPECT_EQ(0, std::memcmp("hello cards", buffer, 11));
  EXPECT_EQ(0, Close(fd));
  EXPECT_EQ("hello cards", ReadHostFile(Card() + "/SAVE/game"));
  EXPECT_EQ(MC_RESULT_NOT_FOUND, Close(fd));  // handle gone

  // Mode rules: a read-only handle cannot write, a directory is no file, the
  // root holds no files, names are checked.
  const int ro = Open("/SAVE/game", MC_OPEN_READ);
  EXPECT_EQ(MC_RESULT_DENIED, Write(ro, "x"));
  Close(ro);
  EXPECT_EQ(MC_RESULT_DENIED, Open("/SAVE", MC_OPEN_READ));
  EXPECT_EQ(MC_RESULT_DENIED, Open("/rootfile", MC_OPEN_READ_WRITE | MC_OPEN_CREATE));
  const char* badNames[] = {"/SAVE/.z8card", "/SAVE/a*b", "/../x", "/SAVE/a\\b",
                            "/SAVE/0123456789012345678901234567890123"};
  for (const char* n : badNames) {
    EXPECT_EQ(MC_RESULT_NOT_FOUND, Open(n, MC_OPEN_READ_WRITE | MC_OPEN_CREATE)) << n;
  }
  EXPECT_EQ(0, mcOpenFileCount());
}

TEST_F(McTest, TooManyOpenFilesAndFullCard) {
  Mkdir("/S");
  std::vector<int> fds;
  for (int i = 0; i < c_mcMaxOpenFiles; ++i) {
    fds.push_back(Open(("/S/f" + std::to_string(i)).c_str(), MC_OPEN_READ_WRITE | MC_OPEN_CREATE));
    ASSERT_GE(fds.back(), 0);
  }
  EXPECT_EQ(MC_RESULT_TOO_MANY_FILES, Open("/S/one-more", MC_OPEN_READ_WRITE | MC_OPEN_CREATE));
  for (int fd : fds) Close(fd);

  mcSetCapacity(4);  // the directory takes one cluster, three remain
  const int fd = Open("/S/big", MC_OPEN_READ_WRITE | MC_OPEN_CREATE);
  EXPECT_EQ(3000, Write(fd, std::string(3000, 'a')));
  EXPECT_EQ(MC_RESULT_FULL, Write(fd, std::string(100, 'b')));  // a fourth cluster
  EXPECT_EQ(MC_RESULT_FULL, Close(fd));  // nothing of it reaches the card
  EXPECT_FALSE(Exists(Card() + "/S/big"));
  Save("S", "big", std::string(3000, 'a'));
  const int again = Open("/S/big", MC_OPEN_READ_WRITE);
  EXPECT_EQ(10, Write(again, std::string(10, 'c')));  // rewriting needs no space
  EXPECT_EQ(0, Close(again));
  EXPECT_EQ(std::string(10, 'c') + std::string(2990, 'a'), ReadHostFile(Card() + "/S/big"));
  EXPECT_EQ(MC_RESULT_FULL, Mkdir("/T"));
}

TEST_F(McTest, GetDirListsMatchingEntriesInNameOrder) {
  Save("BXKTQW-80734 GPC02", "icon.sys", std::string(964, 'i'));
  Save("BXKTQW-80734 GPC02", "data", "12345");
  Save("BXKTQW-80734 CHAMP", "data", "1");
  uint8_t table[4 * c_mcDirEntrySize];
  auto name = [&](int i) {
    return std::string(reinterpret_cast<char*>(table + i * c_mcDirEntrySize + c_mcDirEntryNameOffset));
  };
  auto size = [&](int i) {
    uint32_t v;
    std::memcpy(&v, table + i * c_mcDirEntrySize + c_mcDirEntrySizeOffset, 4);
    return v;
  };
  ASSERT_EQ(0, sceMcGetDir(0, 0, "/*", 0, 4, table));
  EXPECT_EQ(2, Sync());  // the marker is not listed
  EXPECT_EQ("BXKTQW-80734 CHAMP", name(0));
  EXPECT_EQ("BXKTQW-80734 GPC02", name(1));

  sceMcGetDir(0, 0, "/BXKTQW-80734 GPC02/*", 0, 1, table);
  EXPECT_EQ(1, Sync());
  EXPECT_EQ("data", name(0));
  EXPECT_EQ(5u, size(0));
  sceMcGetDir(0, 0, nullptr, 1, 4, table);  // go on
  EXPECT_EQ(1, Sync());
  EXPECT_EQ("icon.sys", name(0));
  EXPECT_EQ(964u, size(0));
  uint32_t attr;
  std::memcpy(&attr, table + c_mcDirEntryAttrOffset, 4);
  EXPECT_TRUE(attr & MC_ATTR_FILE);

  sceMcGetDir(0, 0, "/BXKTQW-80734 GPC02/icon.sys", 0, 1, table);
  EXPECT_EQ(1, Sync());
  sceMcGetDir(0, 0, "/BXKTQW-80734 GPC02/missing", 0, 1, table);
  EXPECT_EQ(0, Sync());
  sceMcGetDir(0, 0, "/NOSUCHDIR/data", 0, 1, table);
  EXPECT_EQ(MC_RESULT_NOT_FOUND, Sync());
  sceMcGetDir(0, 0, "/BXKTQW-80734 GP?0*", 0, 4, table);
  EXPECT_EQ(1, Sync());
}

// A pattern of many stars against long names is answered at once, not after
// trying every way the stars could split the name.
TEST_F(McTest, GetDirWildcardsTakeLinearTime) {
  const std::string as(31, 'a');
  const std::string ab = std::string(30, 'a') + "b";
  Save("S", as.c_str(), "1");
  Save("S", ab.c_str(), "2");
  std::string pattern;
  for (int i = 0; i < 15; ++i) pattern += "*a";
  pattern += "b";
  uint8_t table[4 * c_mcDirEntrySize];
  ASSERT_EQ(0, sceMcGetDir(0, 0, ("/S/" + pattern).c_str(), 0, 4, table));
  ASSERT_EQ(1, Sync());
  EXPECT_EQ(ab, std::string(reinterpret_cast<char*>(table + c_mcDirEntryNameOffset)));
  const struct {
    const char* pattern;
    int matches;
  } cases[] = {{"*", 2}, {"a*b", 1}, {"*a", 1}, {"?*b", 1}, {"a?", 0}, {"**a*a**", 2}, {"*c*", 0}};
  for (const auto& c : cases) {
    sceMcGetDir(0, 0, (std::string("/S/") + c.pattern).c_str(), 0, 4, table);
    EXPECT_EQ(c.matches, Sync()) << c.pattern;
  }
}

TEST_F(McTest, DeleteFilesAndEmptyDirectoriesOnly) {
  Save("S", "a", "1");
  sceMcDelete(0, 0, "/S");
  EXPECT_EQ(MC_RESULT_NOT_EMPTY, Sync());
  const int fd = Open("/S/a", MC_OPEN_READ);
  sceMcDelete(0, 0, "/S/a");
  EXPECT_EQ(MC_RESULT_DENIED, Sync());  // open
  Close(fd);
  sceMcDelete(0, 0, "/S/a");
  EXPECT_EQ(0, Sync());
  sceMcDelete(0, 0, "/S/a");
  EXPECT_EQ(MC_RESULT_NOT_FOUND, Sync());
  sceMcDelete(0, 0, "/S");
  EXPECT_EQ(0, Sync());
  EXPECT_FALSE(Exists(Card() + "/S"));
}

// A link in the card folder is removed, never followed: formatting must not
// reach the folder it points at.
TEST_F(McTest, FormatRemovesLinksWithoutFollowingThem) {
  Save("S", "a", "1");
  const std::string outside = m_root + "/outside";
  mkdir(outside.c_str(), 0755);
  { std::ofstream(outside + "/keep") << "keep"; }
  ASSERT_EQ(0, symlink(outside.c_str(), (Card() + "/LINKED").c_str()));
  ASSERT_EQ(0, symlink(outside.c_str(), (Card() + "/S/LINKED").c_str()));
  // Deleting a linked save takes the link away and leaves what it points at.
  const std::string empty = m_root + "/empty";
  mkdir(empty.c_str(), 0755);
  { std::ofstream(empty + "/.hidden") << "hidden"; }
  ASSERT_EQ(0, symlink(empty.c_str(), (Card() + "/EMPTY").c_str()));
  sceMcDelete(0, 0, "/EMPTY");
  EXPECT_EQ(0, Sync());
  EXPECT_EQ("hidden", ReadHostFile(empty + "/.hidden"));
  struct stat st;
  EXPECT_NE(0, lstat((Card() + "/EMPTY").c_str(), &st));
  sceMcFormat(0, 0);
  EXPECT_EQ(0, Sync());
  EXPECT_EQ("keep", ReadHostFile(outside + "/keep"));
  EXPECT_NE(0, lstat((Card() + "/LINKED").c_str(), &st));
  EXPECT_FALSE(Exists(Card() + "/S"));
}

TEST_F(McTest, FormatEmptiesTheCardAndDropsItsHandles) {
  Save("S", "a", "1");
  const int fd = Open("/S/a", MC_OPEN_READ);
  sceMcFormat(0, 0);
  EXPECT_EQ(0, Sync());
  EXPECT_FALSE(Exists(Card() + "/S"));
  EXPECT_TRUE(Exists(Card() + "/.z8card"));
  char c;
  sceMcRead(fd, &c, 1);
  EXPECT_EQ(MC_RESULT_NOT_FOUND, Sync());
}

// The child replaces /S/data (or makes it) in three writes and is ended by
// the host layer right after its nth change to the card folder, for every n
// until it finishes. The card always holds the old or the new file whole; the
// next start-up removes what the dead writer left behind.
TEST_F(McTest, KilledWriterLeavesTheOldOrTheNewFileWhole) {
  const std::string old = "old save " + std::string(3000, 'o') + " end";
  struct Case {
    const char* what;
    std::string replacement;
    int mode;
    bool existing;
  } cases[] = {
      {"shorter", "new" + std::string(100, 'n'), MC_OPEN_WRITE | MC_OPEN_CREATE | MC_OPEN_TRUNCATE, true},
      {"equal", std::string(old.size(), 'e'), MC_OPEN_READ_WRITE | MC_OPEN_CREATE, true},
      {"longer", std::string(9000, 'l'), MC_OPEN_READ_WRITE | MC_OPEN_CREATE, true},
      {"new file", std::string(500, 'f'), MC_OPEN_READ_WRITE | MC_OPEN_CREATE, false},
  };
  for (const Case& c : cases) {
    Mkdir("/S");
    if (c.existing) Save("S", "data", old);
    int killed = 0;
    for (int n = 1;; ++n) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        mcSetKillAfterWrites(n);
        const int fd = Open("/S/data", c.mode);
        const size_t third = c.replacement.size() / 3;
        bool ok = fd >= 0;
        for (size_t at = 0; ok && at < c.replacement.size(); at += third) {
          const std::string part = c.replacement.substr(at, third);
          ok = Write(fd, part) == int(part.size());
        }
        ok = ok && Close(fd) == 0;
        _exit(ok ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      ASSERT_TRUE(WIFEXITED(status)) << c.what << " " << n;
      const bool present = Exists(Card() + "/S/data");
      const std::string now = ReadHostFile(Card() + "/S/data");
      if (WEXITSTATUS(status) == 0) {
        EXPECT_EQ(c.replacement, now) << c.what;
        break;
      }
      ASSERT_EQ(c_mcKilledStatus, WEXITSTATUS(status)) << c.what << " " << n;
      ++killed;
      if (c.existing) {
        EXPECT_TRUE(now == old || now == c.replacement) << c.what << " killed after " << n;
      } else {
        EXPECT_TRUE(!present || now == c.replacement) << c.what << " killed after " << n;
      }
      // Start-up again: the dead writer's temporary goes, the file stays.
      ASSERT_EQ(0, sceMcInit());
      std::vector<std::string> hidden;
      for (const char* name : {".data.w0.tmp", ".data.tmp"})
        if (Exists(Card() + "/S/" + name)) hidden.push_back(name);
      EXPECT_TRUE(hidden.empty()) << c.what << " " << n << " " << hidden[0];
      EXPECT_EQ(now, ReadHostFile(Card() + "/S/data"));
    }
    EXPECT_GE(killed, 5) << c.what;  // open, three writes, flush, rename at least
    sceMcDelete(0, 0, "/S/data");
    EXPECT_EQ(0, Sync());
    sceMcDelete(0, 0, "/S");
    EXPECT_EQ(0, Sync());
  }
}

// Readers, listings and deletes see the previous file while a handle writes.
TEST_F(McTest, WritingHandleLeavesThePreviousFileVisibleUntilClosed) {
  Save("S", "data", "previous");
  const int w = Open("/S/data", MC_OPEN_WRITE | MC_OPEN_TRUNCATE);
  ASSERT_GE(w, 0);
  EXPECT_EQ(3, Write(w, "new"));
  const int r = Open("/S/data", MC_OPEN_READ);
  char buffer[16] = {};
  sceMcRead(r, buffer, sizeof buffer);
  EXPECT_EQ(8, Sync());
  EXPECT_STREQ("previous", buffer);
  Close(r);
  uint8_t table[c_mcDirEntrySize];
  sceMcGetDir(0, 0, "/S/*", 0, 1, table);
  EXPECT_EQ(1, Sync());  // the temporary is no entry
  EXPECT_EQ(8u, table[c_mcDirEntrySizeOffset]);
  sceMcDelete(0, 0, "/S/data");
  EXPECT_EQ(MC_RESULT_DENIED, Sync());
  EXPECT_EQ(0, Close(w));
  EXPECT_EQ("new", ReadHostFile(Card() + "/S/data"));
  // A handle that is dropped (here by a new service) leaves the file as it was.
  const int dropped = Open("/S/data", MC_OPEN_READ_WRITE);
  Write(dropped, "xyz!");
  mcReset();
  EXPECT_EQ("new", ReadHostFile(Card() + "/S/data"));
  EXPECT_FALSE(Exists(Card() + "/S/.data.w0.tmp"));
}

}  // namespace
