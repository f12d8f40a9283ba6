// Runs every fuzz target over every file of its corpus folder as an ordinary
// test, so the corpora are checked on every CI run without libFuzzer. One
// program holds all targets; each target's tests are named after it
// (Corpus/FuzzCorpus.TruncatedInputsRunCleanly/zip_archive).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/runner/fuzz_corpus.h"

namespace {

std::vector<const FuzzCorpusTarget*> Targets() {
  std::vector<const FuzzCorpusTarget*> all;
  for (const FuzzCorpusTarget* t = z8FuzzCorpusTargets; t->name; ++t) all.push_back(t);
  return all;
}

class FuzzCorpus : public testing::TestWithParam<const FuzzCorpusTarget*> {};

TEST_P(FuzzCorpus, EveryInputRunsCleanlyAndValidOnesParse) {
  for (const std::string& fault : FuzzCheckCorpus(GetParam()->dir, GetParam()->target))
    ADD_FAILURE() << fault;
}

// Prefixes of each input too: truncated files are the commonest damage. Short
// inputs are cut at every byte, longer ones at 16 points spread over them.
TEST_P(FuzzCorpus, TruncatedInputsRunCleanly) {
  for (const std::string& f : FuzzCorpusFiles(GetParam()->dir)) {
    const std::vector<uint8_t> bytes = FuzzReadFile(f);
    const size_t step = bytes.size() > 16 ? (bytes.size() + 15) / 16 : 1;
    for (size_t n = 0; n < bytes.size(); n += step) {
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
      EXPECT_EQ(0, GetParam()->target(prefix.data(), prefix.size())) << f << " cut at " << n;
    }
  }
}

// Inputs run in one process, and a fatal error returns to the harness
// mid-read: what a damaged input leaves behind must not change how the next
// one reads. The valid inputs must still parse after every cut input ran.
TEST_P(FuzzCorpus, ValidInputsStillParseAfterDamagedOnes) {
  for (const std::string& f : FuzzCorpusFiles(GetParam()->dir)) {
    const std::vector<uint8_t> bytes = FuzzReadFile(f);
    const size_t step = bytes.size() > 16 ? (bytes.size() + 15) / 16 : 1;
    for (size_t n = 0; n < bytes.size(); n += step) {
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
      GetParam()->target(prefix.data(), prefix.size());
    }
  }
  for (const std::string& fault : FuzzCheckCorpus(GetParam()->dir, GetParam()->target))
    ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzCorpus, testing::ValuesIn(Targets()),
                         [](const testing::TestParamInfo<const FuzzCorpusTarget*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
