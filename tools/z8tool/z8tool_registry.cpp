// The command registry and the helpers every command shares, apart from the
// program's entry point (z8tool_main.cpp), so that the fuzz programs can run
// the commands' readers too.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/z8tool/z8tool.h"

// Constant-initialised, so it is already null when the static commands in other source files start
// to link themselves in, whatever order those run in.
z8ToolCommand* z8ToolCommand::s_first = nullptr;

z8ToolCommand::z8ToolCommand(const char* name, const char* usage, const char* help, z8ToolMain run)
    : m_name(name), m_usage(usage), m_help(help), m_run(run), m_next(nullptr) {
  // Walks the links themselves, so inserting at the head needs no special case; the list stays
  // sorted by name.
  z8ToolCommand** p = &s_first;
  while (*p && std::strcmp((*p)->m_name, name) < 0) p = &(*p)->m_next;
  m_next = *p;
  *p = this;
}

int z8ToolUsage(const char* name) {
  for (const z8ToolCommand* c = z8ToolCommand::s_first; c; c = c->m_next)
    if (std::strcmp(c->m_name, name) == 0) std::fprintf(stderr, "usage: z8tool %s\n", c->m_usage);
  return 2;
}

bool z8ReadHostFile(const char* path, std::string* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  // fread gives 0 both at the end and on an error; only ferror tells them apart. After a failure
  // *out keeps what was read.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool z8WriteHostFile(const char* path, const std::string& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closes first, so the file is closed even after a short write, and a failed final flush counts
  // too.
  return std::fclose(f) == 0 && ok;
}

bool z8EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}
