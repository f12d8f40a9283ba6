#pragma once
// Running a fuzz target over a corpus folder outside libFuzzer: every input
// must return 0 without a finding, and every input named "valid_*" must be
// accepted by the target's parser (FuzzParsed), so that a target which never
// reaches its parser fails. A corpus without a valid input fails too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef int (*FuzzTargetFn)(const uint8_t* data, size_t size);

std::vector<std::string> FuzzCorpusFiles(const std::string& dir);
std::vector<uint8_t> FuzzReadFile(const std::string& path);

// One line per fault; empty when the corpus passes.
std::vector<std::string> FuzzCheckCorpus(const std::string& dir, FuzzTargetFn target);
