/*
 * Lists a corpus folder, runs a target over each file in one process and collects the faults as
 * text, so one bad input does not hide the next.
 */
#include "fuzz/runner/fuzz_corpus.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "fuzz/fuzz_fork.h"

// A folder that cannot be opened gives an empty list, which FuzzCheckCorpus reports as an empty
// corpus.
std::vector<std::string> FuzzCorpusFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      files.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting keeps runs and fault lists repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> FuzzReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

std::vector<std::string> FuzzCheckCorpus(const std::string& dir, FuzzTargetFn target) {
  std::vector<std::string> faults;
  const std::vector<std::string> files = FuzzCorpusFiles(dir);
  if (files.empty()) faults.push_back("empty corpus: " + dir);
  int valid = 0;
  FuzzSetCheckingParses(true);
  for (const std::string& f : files) {
    const std::vector<uint8_t> bytes = FuzzReadFile(f);
    // Clears a mark left by earlier runs, so the take below speaks for this input alone.
    FuzzTakeParsed();
    if (target(bytes.data(), bytes.size()) != 0) faults.push_back(f + ": target returned non-zero");
    const bool parsed = FuzzTakeParsed();
    // For "c/valid_a" rfind gives 1, so the compare starts at 2, the file name.
    if (f.compare(f.rfind('/') + 1, 6, "valid_") == 0) {
      ++valid;
      if (!parsed) faults.push_back(f + ": valid input not accepted by the parser");
    }
  }
  FuzzSetCheckingParses(false);
  // An empty folder already has its fault.
  if (!files.empty() && valid == 0) faults.push_back("no valid_* input in " + dir);
  return faults;
}
