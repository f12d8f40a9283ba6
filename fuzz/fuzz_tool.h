#pragma once
// Readers that live in z8tool's commands are fuzzed through the command, as
// the tool runs it: the input is written to files in a folder of the
// target's own, and the command reads them from there.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "tools/z8tool/z8tool.h"

// The command's exit status (0 done, 1 refused, 2 bad arguments); aborts,
// which the fuzzer reports, when no such command exists.
inline int FuzzToolCommand(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (const z8ToolCommand* c = z8ToolCommand::s_first; c; c = c->m_next)
    if (std::strcmp(c->m_name, argv[0]) == 0) return c->m_run(int(copy.size()), argv.data());
  std::fprintf(stderr, "fuzz: no z8tool command %s\n", argv[0]);
  std::abort();
}

inline void FuzzRemoveTree(const std::string& dir);

inline std::vector<std::string>& FuzzToolFolders() {
  static std::vector<std::string> s_folders;
  return s_folders;
}

// A new folder under FuzzTempDir() for the target's files, removed when the process
// ends.
inline std::string FuzzToolFolder(const char* name) {
  std::string pattern = FuzzTempDir() + "/z8fuzz_" + name + "_XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    std::perror("fuzz: mkdtemp");
    std::abort();
  }
  if (FuzzToolFolders().empty())
    std::atexit([] {
      for (const std::string& dir : FuzzToolFolders()) FuzzRemoveTree(dir);
    });
  FuzzToolFolders().push_back(pattern);
  return pattern;
}

inline bool FuzzPutFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

inline bool FuzzPutFile(const std::string& path, const std::string& bytes) {
  return FuzzPutFile(path, bytes.data(), bytes.size());
}

// Removes a folder a command wrote into, with everything in it.
inline void FuzzRemoveTree(const std::string& dir) {
  nftw(dir.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }, 8,
       FTW_DEPTH | FTW_PHYS);
}
