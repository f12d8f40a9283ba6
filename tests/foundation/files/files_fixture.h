#pragma once
// A fresh data root per test: the disc folder with the game's root
// \Z8_DEMO\ in it, host file access, archives searched relative to the
// current directory, and nothing counted yet.
#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipArchive.h"
#include "platform/cd/pf_cd.h"
#include "platform/hostfs/pf_hostfs.h"

#include "tests/z8_fatal.h"

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

inline std::string ReadHostFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8files_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_root = pattern;
    pfSetDataRoot(m_root.c_str());
    mkdir((m_root + "/Z8_DEMO").c_str(), 0755);
    bqDirectory::ResetForTesting();
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    g_zorUseFinalMedia = false;
    g_fileSystemDisabled = false;
    pfCdSetDiskType(PF_CD_TYPE_NODISC);
    pfCdReset();
    pfCdSetCommandPolls(1);
    pfHostFsSetAsyncPolls(0);
    bqSetFileSources(2);
    bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
    bqByteCountSetCallback(nullptr, 1);
    bqByteCountReset();
  }
  void TearDown() override {
    g_fileSystemDisabled = false;
    nftw(m_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  // Writes a file at a path relative to the disc folder, making its folders.
  void Put(const std::string& relative, const std::string& bytes) {
    std::string path = m_root;
    size_t from = 0;
    for (size_t slash; (slash = relative.find('/', from)) != std::string::npos; from = slash + 1) {
      path = m_root + "/" + relative.substr(0, slash);
      mkdir(path.c_str(), 0755);
    }
    FILE* f = std::fopen((m_root + "/" + relative).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  void PutFixture(const std::string& fixture, const std::string& relative) {
    Put(relative, ReadHostFile(std::string(Z8_TEST_DIR) + "/fixtures/" + fixture));
  }

  // The whole content of a file as the game reads it.
  static std::string ReadAll(bqFile& f) {
    std::string out;
    char buffer[1000];
    int n;
    while ((n = f.Read(buffer, 1, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    return out;
  }

  std::string m_root;
};
