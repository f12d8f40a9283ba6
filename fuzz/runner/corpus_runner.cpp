// Runs a fuzz target over every file of its corpus folder as an ordinary test,
// so the corpus is checked on every CI run without libFuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/runner/fuzz_corpus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// The corpus folder of the target this runner is linked with.
extern const char* const z8FuzzCorpusDir;

TEST(FuzzCorpus, EveryInputRunsCleanlyAndValidOnesParse) {
  for (const std::string& fault : FuzzCheckCorpus(z8FuzzCorpusDir, LLVMFuzzerTestOneInput))
    ADD_FAILURE() << fault;
}

// Prefixes of each input too: truncated files are the commonest damage. Short
// inputs are cut at every byte, longer ones at 16 points spread over them.
TEST(FuzzCorpus, TruncatedInputsRunCleanly) {
  for (const std::string& f : FuzzCorpusFiles(z8FuzzCorpusDir)) {
    const std::vector<uint8_t> bytes = FuzzReadFile(f);
    const size_t step = bytes.size() > 16 ? (bytes.size() + 15) / 16 : 1;
    for (size_t n = 0; n < bytes.size(); n += step) {
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
      EXPECT_EQ(0, LLVMFuzzerTestOneInput(prefix.data(), prefix.size())) << f << " cut at " << n;
    }
  }
}
