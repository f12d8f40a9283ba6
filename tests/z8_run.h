#pragma once
// Tool tests run programs of this build through the shell: what the command
// printed on its standard output (fold standard error in with "2>&1") and its
// exit status, -1 when it did not exit normally.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline int z8RunCommand(const std::string& command, std::string* output) {
  output->clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output->append(buffer, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// z8tool with arguments (quoted by the caller), standard error folded in.
inline int z8RunTool(const std::string& arguments, std::string* output) {
  return z8RunCommand("'" + std::string(Z8_BINARY_DIR) + "/tools/z8tool' " + arguments + " 2>&1", output);
}

// A disc laid out by build-data from the project's data/ folder, for tests
// that only read it. Under CTest it is built once a run, by the test
// "z8_test_disc" that such tests require, and named by Z8_TEST_DISC
// (tests/CMakeLists.txt); run alone, a test builds its own into DIR/disc.
// The disc's path, or "" with build-data's output when that failed.
inline std::string z8DataDisc(const std::string& dir, std::string* output) {
  output->clear();
  const char* shared = std::getenv("Z8_TEST_DISC");
  if (shared && *shared) return shared;
  const std::string disc = dir + "/disc";
  if (z8RunTool("build-data '" + std::string(Z8_SOURCE_DIR) + "/data' '" + disc + "'", output) != 0) return "";
  return disc;
}

// A stamp of the data/ files or folders named (relative to data/) and of the
// tool that builds discs from them: a test that keeps a disc between runs
// builds it again when the stamp changes.
inline std::string z8DataStamp(const std::string& paths) {
  std::string out;
  z8RunCommand("cd '" + std::string(Z8_SOURCE_DIR) + "/data' && (find " + paths +
                   " -type f | LC_ALL=C sort | xargs cat; stat -c '%s %Y' '" + std::string(Z8_BINARY_DIR) +
                   "/tools/z8tool') | cksum",
               &out);
  return out.substr(0, out.find(' '));
}
