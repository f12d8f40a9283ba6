// Runs a fuzz target over every file of its corpus folder as an ordinary test,
// so the corpus is checked on every CI run without libFuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> CorpusFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      files.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return files;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace

TEST(FuzzCorpus, EveryInputRunsCleanly) {
  const std::vector<std::string> files = CorpusFiles(Z8_FUZZ_CORPUS);
  ASSERT_FALSE(files.empty()) << "empty corpus: " << Z8_FUZZ_CORPUS;
  for (const std::string& f : files) {
    const std::vector<uint8_t> bytes = ReadAll(f);
    SCOPED_TRACE(f);
    EXPECT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
  }
}

// Prefixes of each input too: truncated files are the commonest damage. Short
// inputs are cut at every byte, longer ones at 16 points spread over them.
TEST(FuzzCorpus, TruncatedInputsRunCleanly) {
  for (const std::string& f : CorpusFiles(Z8_FUZZ_CORPUS)) {
    const std::vector<uint8_t> bytes = ReadAll(f);
    const size_t step = bytes.size() > 16 ? (bytes.size() + 15) / 16 : 1;
    for (size_t n = 0; n < bytes.size(); n += step) {
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
      LLVMFuzzerTestOneInput(prefix.data(), prefix.size());
    }
  }
}
