#include "platform/hostfs/pf_hostfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/pf_options.h"

namespace {

std::string& Root() {
  static std::string s_root = "build/disc";
  return s_root;
}

bool OnDataRoot(const char* value) {
  if (!value || !*value) return false;
  pfSetDataRoot(value);
  return true;
}

HostOption s_dataRootOption("data-root", "DIR",
                            "folder that stands in for the disc (default build/disc)", OnDataRoot);

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The known device prefixes; anything else before a ":" refuses the name.
bool KnownDevice(const char* name, size_t len) {
  static const char* const s_devices[] = {"host0", "host", "cdrom0", "cdrom"};
  for (const char* d : s_devices)
    if (std::strlen(d) == len && strncasecmp(d, name, len) == 0) return true;
  return false;
}

// Finds the entry of dir named like component, exact first, then ignoring case.
bool FindEntry(const std::string& dir, const std::string& component, std::string* found) {
  struct stat st;
  const std::string exact = dir + "/" + component;
  if (lstat(exact.c_str(), &st) == 0) {
    *found = component;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, component.c_str()) == 0 && std::strcmp(e->d_name, ".") != 0 &&
        std::strcmp(e->d_name, "..") != 0) {
      *found = e->d_name;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

// True when path (which exists) lies inside the root once links are followed.
bool InsideRoot(const std::string& path) {
  char rootReal[PATH_MAX];
  char pathReal[PATH_MAX];
  if (!realpath(Root().c_str(), rootReal) || !realpath(path.c_str(), pathReal)) return false;
  const size_t n = std::strlen(rootReal);
  if (std::strncmp(rootReal, pathReal, n) != 0) return false;
  return pathReal[n] == '\0' || pathReal[n] == '/' || (n == 1 && rootReal[0] == '/');
}

struct HostHandle {
  int fd = -1;
  bool noWait = false;
  int pendingPolls = 0;
};

constexpr int c_maxHandles = 64;
HostHandle s_handles[c_maxHandles];
int s_asyncPolls = 0;

HostHandle* Get(int fd) {
  if (fd < 0 || fd >= c_maxHandles || s_handles[fd].fd < 0) return nullptr;
  return &s_handles[fd];
}

}  // namespace

void pfSetDataRoot(const char* dir) {
  std::string r = dir ? dir : "";
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (r.empty()) r = ".";
  Root() = r;
}

const char* pfDataRoot() { return Root().c_str(); }

bool pfResolvePath(const char* name, char* out, size_t capacity, bool mustExist) {
  if (!name || !out || capacity == 0) return false;
  const char* p = name;
  // A device prefix: everything before the first ":" when it comes before
  // any separator.
  const char* colon = std::strchr(p, ':');
  if (colon) {
    for (const char* q = p; q < colon; ++q)
      if (IsSeparator(*q)) return false;
    if (!KnownDevice(p, size_t(colon - p))) return false;
    p = colon + 1;
    if (std::strchr(p, ':')) return false;
  }
  std::string rest = p;
  // The disc's file version suffix (";1").
  const size_t semi = rest.find(';');
  if (semi != std::string::npos) {
    for (size_t i = semi + 1; i < rest.size(); ++i)
      if (rest[i] < '0' || rest[i] > '9') return false;
    rest.erase(semi);
  }
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || IsSeparator(rest[i])) {
      if (cur == "..") return false;
      if (!cur.empty() && cur != ".") parts.push_back(cur);
      cur.clear();
    } else {
      cur += rest[i];
    }
  }
  std::string path = Root();
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string found;
    if (!FindEntry(path, parts[i], &found)) {
      if (!last || mustExist) return false;
      found = parts[i];
    }
    path += "/" + found;
    struct stat st;
    if (!last) {
      if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!InsideRoot(path)) return false;
  } else {
    if (mustExist) return false;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && !InsideRoot(path.substr(0, slash))) return false;
  }
  if (path.size() + 1 > capacity) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

int sceOpen(const char* name, int flags, ...) {
  if ((flags & 3) != SCE_RDONLY) return PF_HOSTFS_EACCES;
  char path[PATH_MAX];
  if (!pfResolvePath(name, path, sizeof path, true)) return PF_HOSTFS_ENOENT;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return PF_HOSTFS_ENOENT;
  int slot = -1;
  for (int i = 0; i < c_maxHandles; ++i)
    if (s_handles[i].fd < 0) {
      slot = i;
      break;
    }
  if (slot < 0) return PF_HOSTFS_EMFILE;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PF_HOSTFS_ENOENT;
  s_handles[slot].fd = fd;
  s_handles[slot].noWait = (flags & SCE_NOWAIT) != 0;
  s_handles[slot].pendingPolls = 0;
  return slot;
}

int sceClose(int fd) {
  HostHandle* h = Get(fd);
  if (!h) return PF_HOSTFS_EBADF;
  close(h->fd);
  *h = HostHandle();
  return 0;
}

int sceRead(int fd, void* buffer, int bytes) {
  HostHandle* h = Get(fd);
  if (!h) return PF_HOSTFS_EBADF;
  if (bytes < 0 || (!buffer && bytes > 0)) return PF_HOSTFS_EINVAL;
  int total = 0;
  while (total < bytes) {
    const ssize_t n = read(h->fd, static_cast<char*>(buffer) + total, size_t(bytes - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? total : PF_HOSTFS_EINVAL;
    }
    if (n == 0) break;
    total += int(n);
  }
  if (h->noWait) h->pendingPolls = s_asyncPolls;
  return total;
}

int sceLseek(int fd, int offset, int whence) {
  HostHandle* h = Get(fd);
  if (!h) return PF_HOSTFS_EBADF;
  int w;
  switch (whence) {
    case SCE_SEEK_SET: w = SEEK_SET; break;
    case SCE_SEEK_CUR: w = SEEK_CUR; break;
    case SCE_SEEK_END: w = SEEK_END; break;
    default: return PF_HOSTFS_EINVAL;
  }
  const off_t r = lseek(h->fd, off_t(offset), w);
  if (r < 0 || r > 0x7FFFFFFF) return PF_HOSTFS_EINVAL;
  if (h->noWait) h->pendingPolls = s_asyncPolls;
  return int(r);
}

int sceIoctl(int fd, int request, void* argument) {
  HostHandle* h = Get(fd);
  if (!h) return PF_HOSTFS_EBADF;
  if (request != SCE_FS_EXECUTING) return PF_HOSTFS_EINVAL;
  if (h->pendingPolls > 0) {
    --h->pendingPolls;
    return 1;
  }
  return 0;
}

void pfHostFsSetAsyncPolls(int polls) { s_asyncPolls = polls < 0 ? 0 : polls; }

int pfHostFsOpenCount() {
  int n = 0;
  for (const HostHandle& h : s_handles)
    if (h.fd >= 0) ++n;
  return n;
}
