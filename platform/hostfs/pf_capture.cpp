#include "platform/hostfs/pf_capture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/pf_options.h"

namespace {

std::string s_dir = "captures";
constexpr int c_maxFiles = 4;
std::FILE* s_files[c_maxFiles] = {};
bool s_failed[c_maxFiles] = {};

bool OptCaptureDir(const char* v) {
  if (!*v) return false;
  s_dir = v;
  return true;
}
const HostOption s_captureDirOption("capture-dir", "DIR",
                                    "folder the program's screen captures are written to (default captures)",
                                    &OptCaptureDir);

bool PlainName(const char* name) {
  if (!name || !*name || name[0] == '.' || std::strlen(name) > 128) return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void pfSetCaptureDir(const char* dir) { s_dir = dir && *dir ? dir : "captures"; }
const char* pfCaptureDir() { return s_dir.c_str(); }

int pfCaptureOpen(const char* name) {
  if (!PlainName(name)) return -1;
  int slot = 0;
  while (slot < c_maxFiles && s_files[slot]) ++slot;
  if (slot == c_maxFiles) return -1;
  mkdir(s_dir.c_str(), 0777);
  std::FILE* f = std::fopen((s_dir + "/" + name).c_str(), "wb");
  if (!f) return -1;
  s_files[slot] = f;
  s_failed[slot] = false;
  return slot;
}

size_t pfCaptureWrite(int handle, const void* data, size_t bytes) {
  if (handle < 0 || handle >= c_maxFiles || !s_files[handle]) return 0;
  const size_t n = std::fwrite(data, 1, bytes, s_files[handle]);
  if (n != bytes) s_failed[handle] = true;
  return n;
}

bool pfCaptureClose(int handle) {
  if (handle < 0 || handle >= c_maxFiles || !s_files[handle]) return false;
  const bool ok = std::fclose(s_files[handle]) == 0 && !s_failed[handle];
  s_files[handle] = nullptr;
  return ok;
}
