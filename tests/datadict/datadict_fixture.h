/*
 * Puts the process-wide file and dictionary state into a known form around each test. SetUp makes
 * a temporary folder, points the file layer at it and copies the fixtures in through PutFixture,
 * which hands the bytes to Put. TearDown unloads the dictionaries and then deletes the folder. Put
 * and Get use plain host calls instead of the engine's streams, so a test can compare what the
 * engine wrote with bytes read independently. The two Binary helpers run the writer into memory
 * and leave the folder alone.
 */
#pragma once
// A fresh data root per test holding copies of the text fixtures, host file
// access from the root folder, and no dictionaries loaded.
#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "platform/hostfs/pf_hostfs.h"

#include "tests/z8_fatal.h"

// Callback for nftw. remove deletes files and empty folders alike, and a non-zero result stops the
// walk.
inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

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

class DataDictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/z8datadict_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_root = pattern;
    pfSetDataRoot(m_root.c_str());
    bqDirectory::ResetForTesting();
    g_zorUseFinalMedia = false;
    bqSetFileSources(2);
    tjDictionaryManager::RemoveAllDictionaries();
    g_lastTrumelErrorType = 0;
    for (const char* f : {"base.tmd", "game.tmd", "level.tdb"}) PutFixture(f, f);
  }
  void TearDown() override {
    tjDictionaryManager::RemoveAllDictionaries();
    // FTW_DEPTH visits the contents before their folder, because a folder must be empty to be
    // removed. FTW_PHYS keeps the walk from following symbolic links out of the test folder.
    nftw(m_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  // Writes a file at a path relative to the data root, making its folders.
  void Put(const std::string& relative, const std::string& bytes) {
    // Makes one folder for each slash: "a/b/c.tmd" makes "a" and then "a/b". The result of mkdir
    // is ignored, as the folder may exist already.
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
      mkdir((m_root + "/" + relative.substr(0, slash)).c_str(), 0755);
    FILE* f = std::fopen((m_root + "/" + relative).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  void PutFixture(const std::string& fixture, const std::string& relative) {
    Put(relative, ReadHostFile(std::string(Z8_TEST_DIR) + "/fixtures/" + fixture));
  }
  std::string Get(const std::string& relative) { return ReadHostFile(m_root + "/" + relative); }

  // The binary form of a loaded dictionary or database, as z8tool writes it.
  static std::string BinaryDictionary(const tjDictionary& d, const std::vector<zorString>& includes) {
    bqBinaryGrowingOutputStream out;
    {
      // The inner scope ends the serialiser's life before the bytes are taken from the stream.
      bqSerialiser s(out);
      tjWriter::WriteDictionary(d, includes, s);
    }
    return out.Bytes();
  }
  static std::string BinaryDatabase(tjDatabase& db, const std::vector<zorString>& includes, bool flatten) {
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      tjWriter::WriteDatabase(db, includes, flatten, s);
    }
    return out.Bytes();
  }

  std::string m_root;
};
