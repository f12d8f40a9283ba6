#pragma once
// Tool tests run programs of this build through the shell: what the command
// printed on its standard output (fold standard error in with "2>&1") and its
// exit status, -1 when it did not exit normally.
#include <sys/wait.h>

#include <cstdio>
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
