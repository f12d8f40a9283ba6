#include <gtest/gtest.h>
#include <ftw.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cd/pf_cd.h"
#include "platform/hostfs/pf_hostfs.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

class HostFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8hostfs_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_base = pattern;
    m_root = m_base + "/Disc";
    mkdir(m_root.c_str(), 0755);
    mkdir((m_root + "/Z8_DEMO").c_str(), 0755);
    mkdir((m_root + "/Z8_DEMO/Ui").c_str(), 0755);
    Write(m_root + "/Z8_DEMO/Ui/Intro.txt", "intro");
    Write(m_base + "/secret.txt", "outside");
    pfSetDataRoot(m_root.c_str());
    pfHostFsSetAsyncPolls(0);
    pfCdReset();
    pfCdSetDiskType(PF_CD_TYPE_PS2DVD);
    pfCdSetCommandPolls(1);
  }
  void TearDown() override {
    pfCdSetDiskType(PF_CD_TYPE_NODISC);
    nftw(m_base.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  static void Write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string Resolve(const char* name, bool mustExist = true) {
    char out[PATH_MAX];
    return pfResolvePath(name, out, sizeof out, mustExist) ? std::string(out) : std::string("<refused>");
  }

  std::string m_base;
  std::string m_root;
};

TEST_F(HostFsTest, NamesResolveInsideTheRoot) {
  const std::string intro = m_root + "/Z8_DEMO/Ui/Intro.txt";
  for (const char* name : {"host0:.\\Z8_DEMO\\UI\\INTRO.TXT", "cdrom0:\\Z8_DEMO\\UI\\INTRO.TXT;1",
                           "/z8_demo/ui/intro.txt", "\\Z8_DEMO//Ui\\.\\intro.TXT", "z8_demo/ui/intro.txt"})
    EXPECT_EQ(intro, Resolve(name)) << name;
  EXPECT_EQ(m_root + "/Z8_DEMO/new.txt", Resolve("/Z8_DEMO/new.txt", false));
  EXPECT_EQ("<refused>", Resolve("/Z8_DEMO/nodir/new.txt", false));
  EXPECT_EQ("<refused>", Resolve("/Z8_DEMO/missing.txt"));
  char tiny[8];
  EXPECT_FALSE(pfResolvePath("/Z8_DEMO/Ui/Intro.txt", tiny, sizeof tiny, true));
}

TEST_F(HostFsTest, NamesThatWouldLeaveTheRootAreRefused) {
  const std::string absolute = m_base + "/secret.txt";
  symlink((m_base + "/secret.txt").c_str(), (m_root + "/Z8_DEMO/link.txt").c_str());
  const std::string cases[] = {
      "../secret.txt",
      "host0:../secret.txt",
      "cdrom0:\\..\\SECRET.TXT;1",
      "/Z8_DEMO/../../secret.txt",
      "Z8_DEMO\\..\\..\\secret.txt",
      "c:\\secret.txt",
      "host1:secret.txt",
      "host0:host0:secret.txt",
      "Z8_DEMO/link.txt",
      "intro.txt;x",
  };
  for (const std::string& name : cases) EXPECT_EQ("<refused>", Resolve(name.c_str())) << name;
  // An absolute host path is a name under the root, not the host's file.
  EXPECT_EQ("<refused>", Resolve(absolute.c_str()));
  EXPECT_LT(sceOpen(("host0:" + absolute).c_str(), SCE_RDONLY), 0);
  EXPECT_LT(sceOpen("host0:../secret.txt", SCE_RDONLY), 0);
}

TEST_F(HostFsTest, FileCalls) {
  EXPECT_EQ(PF_HOSTFS_EACCES, sceOpen("host0:Z8_DEMO/Ui/Intro.txt", SCE_WRONLY));
  EXPECT_EQ(PF_HOSTFS_ENOENT, sceOpen("host0:Z8_DEMO/Ui", SCE_RDONLY));
  const int fd = sceOpen("host0:Z8_DEMO/Ui/Intro.txt", SCE_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(5, sceLseek(fd, 0, SCE_SEEK_END));
  EXPECT_EQ(1, sceLseek(fd, 1, SCE_SEEK_SET));
  char buffer[16];
  EXPECT_EQ(4, sceRead(fd, buffer, sizeof buffer));
  EXPECT_EQ(0, std::memcmp(buffer, "ntro", 4));
  EXPECT_EQ(0, sceRead(fd, buffer, sizeof buffer));
  EXPECT_EQ(0, sceIoctl(fd, SCE_FS_EXECUTING, nullptr));
  EXPECT_EQ(0, sceClose(fd));
  EXPECT_EQ(PF_HOSTFS_EBADF, sceRead(fd, buffer, 1));

  pfHostFsSetAsyncPolls(2);
  const int nw = sceOpen("host0:Z8_DEMO/Ui/Intro.txt", SCE_RDONLY | SCE_NOWAIT);
  ASSERT_GE(nw, 0);
  EXPECT_EQ(5, sceRead(nw, buffer, 16));
  EXPECT_EQ(1, sceIoctl(nw, SCE_FS_EXECUTING, nullptr));
  EXPECT_EQ(1, sceIoctl(nw, SCE_FS_EXECUTING, nullptr));
  EXPECT_EQ(0, sceIoctl(nw, SCE_FS_EXECUTING, nullptr));
  sceClose(nw);
  EXPECT_EQ(0, pfHostFsOpenCount());
}

TEST_F(HostFsTest, DiscSectorsAndCommands) {
  std::string big(5000, 'b');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  Write(m_root + "/Z8_DEMO/BIG.BIN", big);
  EXPECT_EQ(PF_CD_READY, sceCdDiskReady(1));
  EXPECT_EQ(PF_CD_TYPE_PS2DVD, sceCdGetDiskType());
  pfCdFileRecord intro, file;
  ASSERT_EQ(1, sceCdSearchFile(&intro, "\\Z8_DEMO\\UI\\INTRO.TXT;1"));
  ASSERT_EQ(1, sceCdSearchFile(&file, "\\Z8_DEMO\\BIG.BIN;1"));
  EXPECT_EQ(5u, intro.size);
  EXPECT_EQ(5000u, file.size);
  EXPECT_EQ(intro.lsn + 1, file.lsn);  // one sector each, in the order found
  EXPECT_EQ(0, sceCdSearchFile(&file, "\\..\\SECRET.TXT;1"));
  ASSERT_EQ(1, sceCdSearchFile(&file, "\\Z8_DEMO\\BIG.BIN;1"));

  std::string sectors(3 * 2048, 'x');
  ASSERT_EQ(1, sceCdRead(file.lsn, 3, &sectors[0], nullptr));
  EXPECT_EQ(0, sceCdRead(file.lsn, 1, &sectors[0], nullptr));  // busy
  // The data lands when the command finishes, not before.
  EXPECT_EQ('x', sectors[0]);
  while (sceCdSync(1) != 0) {
  }
  EXPECT_EQ(big, sectors.substr(0, 5000));
  EXPECT_EQ(std::string(3 * 2048 - 5000, '\0'), sectors.substr(5000));
  EXPECT_EQ(1u, pfCdReadCount());

  pfCdSetDiskType(PF_CD_TYPE_NODISC);
  EXPECT_EQ(PF_CD_NOT_READY, sceCdDiskReady(1));
  EXPECT_EQ(0, sceCdSearchFile(&file, "\\Z8_DEMO\\BIG.BIN;1"));
  EXPECT_EQ(0, sceCdRead(file.lsn, 1, &sectors[0], nullptr));
}

}  // namespace
