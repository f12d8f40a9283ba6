#include "platform/mc/mc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/console/pf_console.h"
#include "platform/host/pf_options.h"
#include "platform/pf_le.h"
#include "platform/sif/sif_modules.h"

namespace {

const char* const c_marker = ".z8card";
const char* const c_markerText = "z8 memory card\n";

struct McHandle {
  bool used = false;
  int port = 0;
  std::string hostPath;
  int mode = 0;
  uint32_t position = 0;
  // A handle that writes works on a temporary beside the file, which takes
  // the file's place when the handle is closed.
  int temporary = -1;
  std::string temporaryPath;
  int failed = 0;  // the answer of a write that failed: the close then drops the new contents
};

struct McEntry {
  std::string name;
  uint32_t size;
  bool directory;
};

struct PortState {
  bool known = false;  // a card has been reported since it was inserted
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<McEntry> listing;  // what sceMcGetDir mode 1 goes on with
  size_t listed = 0;
};

struct McState {
  std::string folder;
  bool initialised = false;
  bool pending = false;
  int command = 0;
  int result = 0;
  int pollsLeft = 0;
  std::function<int()> run;
  int completionPolls = 0;
  uint32_t capacity = c_mcDefaultClusters;
  McHandle handles[c_mcMaxOpenFiles];
  PortState ports[2];
  int killAfterWrites = 0;  // test hook: 0 off
};

McState& TheMcState() {
  static McState s_state;
  return s_state;
}

bool ServiceRunning() { return sifIsModuleLoaded("mcserv.irx"); }

// Every call that changes the card folder reports here, so that a test can
// end the process right after any one of them.
void Wrote() {
  McState& s = TheMcState();
  if (s.killAfterWrites > 0 && --s.killAfterWrites == 0) ::_exit(c_mcKilledStatus);
}

// Writes all of data at offset; false with errno set on failure.
bool WriteAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t w = ::pwrite(fd, data, size, off_t(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    Wrote();
    data += w;
    size -= size_t(w);
    offset += uint64_t(w);
  }
  return true;
}

// Temporary files of the layer: a dot name ending in ".tmp".
bool IsTemporaryName(const char* name) {
  const size_t n = std::strlen(name);
  return name[0] == '.' && n > 5 && std::strcmp(name + n - 4, ".tmp") == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path, uint32_t* size = nullptr) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(st.st_size);
  return true;
}

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
    Wrote();
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Writes data to path through a temporary file, flush and rename. 0, or the
// answer for the failure.
int CommitFile(const std::string& path, const uint8_t* data, size_t size) {
  const std::string dir = DirectoryOf(path);
  const std::string base = path.substr(dir.size() + 1);
  const std::string temporary = dir + "/." + base + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return MC_RESULT_DENIED;
  Wrote();
  bool ok = WriteAt(fd, data, size, 0);
  const int writeErrno = errno;
  ok = ok && ::fsync(fd) == 0;
  if (ok) Wrote();
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return writeErrno == ENOSPC ? MC_RESULT_FULL : MC_RESULT_DENIED;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return MC_RESULT_DENIED;
  }
  Wrote();
  SyncDirectory(dir);
  return 0;
}

// Drops a handle; the temporary of a handle that wrote goes with it, so the
// file keeps its previous contents.
void ReleaseHandle(McHandle& h) {
  if (h.temporary >= 0) {
    ::close(h.temporary);
    ::unlink(h.temporaryPath.c_str());
  }
  h = McHandle();
}

// Flushes a writing handle's temporary and renames it over the file. 0, or
// the answer for the failure (the file keeps its previous contents).
int CommitHandle(McHandle& h) {
  bool ok = ::fsync(h.temporary) == 0;
  if (ok) Wrote();
  ok = (::close(h.temporary) == 0) && ok;
  h.temporary = -1;
  if (!ok || ::rename(h.temporaryPath.c_str(), h.hostPath.c_str()) != 0) {
    ::unlink(h.temporaryPath.c_str());
    return MC_RESULT_DENIED;
  }
  Wrote();
  SyncDirectory(DirectoryOf(h.hostPath));
  return 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->insert(out->end(), buffer, buffer + n);
  }
  ::close(fd);
  return true;
}

bool PortFolder(int port, std::string* out) {
  const McState& s = TheMcState();
  if (s.folder.empty() || port < 0 || port > 1) return false;
  *out = s.folder + (port == 0 ? "/port0" : "/port1");
  return true;
}

// The card's folder when a card is in the port; a missing port-0 card is
// made as a fresh formatted card.
bool CardFolder(int port, std::string* folder) {
  if (!PortFolder(port, folder)) return false;
  if (IsDirectory(*folder)) return true;
  if (port != 0) return false;
  ::mkdir(TheMcState().folder.c_str(), 0755);
  if (::mkdir(folder->c_str(), 0755) != 0 && errno != EEXIST) return false;
  const std::string marker = *folder + "/" + c_marker;
  CommitFile(marker, reinterpret_cast<const uint8_t*>(c_markerText), std::strlen(c_markerText));
  return IsDirectory(*folder);
}

bool IsFormatted(const std::string& folder) { return IsFile(folder + "/" + c_marker); }

// 0 when a formatted card is in the port, else its answer.
int CheckCard(int port, std::string* folder) {
  if (!CardFolder(port, folder)) return MC_RESULT_NO_CARD;
  return IsFormatted(*folder) ? 0 : MC_RESULT_UNFORMATTED;
}

bool ValidName(const std::string& name, bool wildcards) {
  if (name.empty() || name.size() > c_mcMaxNameLength || name[0] == '.') return false;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') return false;
    if (!wildcards && (c == '*' || c == '?')) return false;
  }
  return true;
}

// "/A" or "/A/B" into its components; false for anything else.
bool SplitPath(const char* name, std::vector<std::string>* parts, bool wildcardsInLast) {
  parts->clear();
  if (!name) return false;
  std::string p(name);
  size_t at = 0;
  while (at <= p.size()) {
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    if (end > at) parts->push_back(p.substr(at, end - at));
    at = end + 1;
  }
  if (parts->empty() || parts->size() > 2) return false;
  for (size_t i = 0; i < parts->size(); ++i) {
    if (!ValidName((*parts)[i], wildcardsInLast && i + 1 == parts->size())) return false;
  }
  return true;
}

std::vector<McEntry> ListFolder(const std::string& folder) {
  std::vector<McEntry> entries;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return entries;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!ValidName(name, false)) continue;
    const std::string path = folder + "/" + name;
    uint32_t size = 0;
    if (IsDirectory(path)) {
      entries.push_back(McEntry{name, 0, true});
    } else if (IsFile(path, &size)) {
      entries.push_back(McEntry{name, size, false});
    }
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(),
            [](const McEntry& a, const McEntry& b) { return a.name < b.name; });
  return entries;
}

uint32_t Clusters(uint64_t bytes) { return uint32_t((bytes + c_mcClusterSize - 1) / c_mcClusterSize); }

uint32_t UsedClusters(const std::string& folder) {
  uint32_t used = 0;
  for (const McEntry& dir : ListFolder(folder)) {
    used += dir.directory ? 1 : Clusters(dir.size);
    if (!dir.directory) continue;
    for (const McEntry& f : ListFolder(folder + "/" + dir.name)) {
      used += f.directory ? 1 : Clusters(f.size);
    }
  }
  return used;
}

uint32_t FreeClusters(const std::string& folder) {
  const uint32_t used = UsedClusters(folder);
  return used >= TheMcState().capacity ? 0 : TheMcState().capacity - used;
}

// * and ? wildcards. Only the last star needs to be retried, so a pattern of
// many stars costs no more than pattern times name steps.
bool Matches(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != '\0' && *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

void WriteEntries(PortState& port, int maxEntries, void* table, int* count) {
  uint8_t* out = static_cast<uint8_t*>(table);
  int n = 0;
  while (n < maxEntries && port.listed < port.listing.size()) {
    const McEntry& e = port.listing[port.listed++];
    uint8_t* r = out + size_t(n) * c_mcDirEntrySize;
    std::memset(r, 0, c_mcDirEntrySize);
    pfPutLe32(r + c_mcDirEntrySizeOffset, e.directory ? 0 : e.size);
    pfPutLe32(r + c_mcDirEntryAttrOffset,
           MC_ATTR_READABLE | MC_ATTR_WRITABLE | (e.directory ? MC_ATTR_DIRECTORY : MC_ATTR_FILE));
    std::memcpy(r + c_mcDirEntryNameOffset, e.name.data(), e.name.size());
    ++n;
  }
  *count = n;
}

bool FileIsOpen(const std::string& hostPath) {
  for (const McHandle& h : TheMcState().handles) {
    if (h.used && h.hostPath == hostPath) return true;
  }
  return false;
}

bool HandleOpenIn(const std::string& folder) {
  const std::string prefix = folder + "/";
  for (const McHandle& h : TheMcState().handles) {
    if (h.used && h.hostPath.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

void CloseHandlesOfPort(int port) {
  for (McHandle& h : TheMcState().handles) {
    if (h.port == port) ReleaseHandle(h);
  }
}

bool IsOwnTemporary(const std::string& path) {
  for (const McHandle& h : TheMcState().handles) {
    if (h.used && h.temporaryPath == path) return true;
  }
  return false;
}

// Removes the temporaries that writers which died left behind, in the card
// root and in each save directory (never through a link).
void RemoveLeftOverTemporaries(const std::string& folder, int depth) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] == '.' || ::lstat(path.c_str(), &st) != 0) {
      if (IsTemporaryName(e->d_name) && !IsOwnTemporary(path) && ::unlink(path.c_str()) == 0) Wrote();
      continue;
    }
    if (depth == 0 && S_ISDIR(st.st_mode)) RemoveLeftOverTemporaries(path, 1);
  }
  ::closedir(d);
}

int McStart(int command, std::function<int()> run) {
  McState& s = TheMcState();
  if (!ServiceRunning() || !s.initialised || s.pending) return -1;
  s.pending = true;
  s.command = command;
  s.pollsLeft = s.completionPolls;
  s.run = std::move(run);
  return 0;
}

bool ValidPort(int port, int slot) { return (port == 0 || port == 1) && slot == 0; }

McHandle* FindHandle(int fd) {
  if (fd < 0 || fd >= c_mcMaxOpenFiles || !TheMcState().handles[fd].used) return nullptr;
  return &TheMcState().handles[fd];
}

// The handle's card is still in its port and formatted: 0, else the answer
// (and the handle is gone).
int CheckHandle(int fd, McHandle** handle) {
  *handle = FindHandle(fd);
  if (!*handle) return MC_RESULT_NOT_FOUND;
  std::string folder;
  const int card = CheckCard((*handle)->port, &folder);
  if (card != 0) {
    ReleaseHandle(**handle);
    return card;
  }
  return 0;
}

int DoGetInfo(int port, int* type, int* freeClusters, int* format) {
  PortState& ps = TheMcState().ports[port];
  std::string folder;
  if (!CardFolder(port, &folder)) {
    ps.known = false;
    if (type) *type = MC_TYPE_NONE;
    if (freeClusters) *freeClusters = 0;
    if (format) *format = 0;
    return MC_RESULT_NO_CARD;
  }
  struct stat st;
  ::stat(folder.c_str(), &st);
  const bool same = ps.known && ps.device == st.st_dev && ps.inode == st.st_ino;
  ps.known = true;
  ps.device = st.st_dev;
  ps.inode = st.st_ino;
  const bool formatted = IsFormatted(folder);
  if (type) *type = MC_TYPE_PS2;
  if (freeClusters) *freeClusters = formatted ? int(FreeClusters(folder)) : 0;
  if (format) *format = formatted ? 1 : 0;
  if (same) return 0;
  return formatted ? MC_RESULT_NEW_CARD : MC_RESULT_UNFORMATTED;
}

int DoOpen(int port, const std::string& name, int mode) {
  std::string folder;
  const int card = CheckCard(port, &folder);
  if (card != 0) return card;
  std::vector<std::string> parts;
  if (!SplitPath(name.c_str(), &parts, false)) return MC_RESULT_NOT_FOUND;
  if (parts.size() != 2) return MC_RESULT_DENIED;
  const std::string dir = folder + "/" + parts[0];
  const std::string path = dir + "/" + parts[1];
  if (!IsDirectory(dir)) return MC_RESULT_NOT_FOUND;
  if (IsDirectory(path)) return MC_RESULT_DENIED;
  int fd = -1;
  for (int i = 0; i < c_mcMaxOpenFiles; ++i) {
    if (!TheMcState().handles[i].used) {
      fd = i;
      break;
    }
  }
  if (fd < 0) return MC_RESULT_TOO_MANY_FILES;
  const bool exists = IsFile(path);
  if (!exists && !(mode & MC_OPEN_CREATE)) return MC_RESULT_NOT_FOUND;
  McHandle h;
  if (mode & MC_OPEN_WRITE) {
    // Readers see the previous file (or none) until the handle is closed.
    h.temporaryPath = dir + "/." + parts[1] + ".w" + std::to_string(fd) + ".tmp";
    h.temporary = ::open(h.temporaryPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (h.temporary < 0) return MC_RESULT_DENIED;
    Wrote();
    std::vector<uint8_t> contents;
    if (exists && !(mode & MC_OPEN_TRUNCATE) &&
        (!ReadWholeFile(path, &contents) || !WriteAt(h.temporary, contents.data(), contents.size(), 0))) {
      const int answer = errno == ENOSPC ? MC_RESULT_FULL : MC_RESULT_DENIED;
      ReleaseHandle(h);
      return answer;
    }
  } else if (!exists) {
    const int r = CommitFile(path, nullptr, 0);
    if (r != 0) return r;
  }
  h.used = true;
  h.port = port;
  h.hostPath = path;
  h.mode = mode;
  h.position = 0;
  TheMcState().handles[fd] = h;
  return fd;
}

int DoRead(int fd, void* buffer, int size) {
  McHandle* h;
  const int check = CheckHandle(fd, &h);
  if (check != 0) return check;
  if (!(h->mode & MC_OPEN_READ)) return MC_RESULT_DENIED;
  // A writing handle reads what it has written so far.
  const int file = h->temporary >= 0 ? h->temporary : ::open(h->hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    ReleaseHandle(*h);
    return MC_RESULT_NOT_FOUND;
  }
  int done = 0;
  while (done < size) {
    const ssize_t n = ::pread(file, static_cast<uint8_t*>(buffer) + done, size_t(size - done),
                              off_t(h->position) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += int(n);
  }
  if (file != h->temporary) ::close(file);
  h->position += uint32_t(done);
  return done;
}

uint32_t TemporarySize(const McHandle& h) {
  struct stat st;
  if (::fstat(h.temporary, &st) != 0) return 0;
  return st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(st.st_size);
}

int DoWrite(int fd, const std::vector<uint8_t>& data) {
  McHandle* h;
  const int check = CheckHandle(fd, &h);
  if (check != 0) return check;
  if (!(h->mode & MC_OPEN_WRITE) || h->temporary < 0) return MC_RESULT_DENIED;
  const uint64_t end = uint64_t(h->position) + data.size();
  if (end > 0xFFFFFFFFu) return h->failed = MC_RESULT_FULL;
  if (end > TemporarySize(*h)) {
    // At close the new contents replace the file's clusters.
    std::string folder;
    PortFolder(h->port, &folder);
    uint32_t current = 0;
    IsFile(h->hostPath, &current);
    const uint32_t needed = Clusters(end);
    if (needed > Clusters(current) && needed - Clusters(current) > FreeClusters(folder))
      return h->failed = MC_RESULT_FULL;
  }
  if (!WriteAt(h->temporary, data.data(), data.size(), h->position))
    return h->failed = errno == ENOSPC ? MC_RESULT_FULL : MC_RESULT_DENIED;
  h->position = uint32_t(end);
  return int(data.size());
}

int DoSeek(int fd, int offset, int origin) {
  McHandle* h;
  const int check = CheckHandle(fd, &h);
  if (check != 0) return check;
  uint32_t size = 0;
  if (h->temporary >= 0) {
    size = TemporarySize(*h);
  } else if (!IsFile(h->hostPath, &size)) {
    ReleaseHandle(*h);
    return MC_RESULT_NOT_FOUND;
  }
  int64_t base = 0;
  if (origin == 1) base = h->position;
  else if (origin == 2) base = size;
  else if (origin != 0) return MC_RESULT_DENIED;
  const int64_t target = base + offset;
  if (target < 0 || target > 0x7FFFFFFF) return MC_RESULT_DENIED;
  h->position = uint32_t(target);
  return int(target);
}

int DoMkdir(int port, const std::string& name) {
  std::string folder;
  const int card = CheckCard(port, &folder);
  if (card != 0) return card;
  std::vector<std::string> parts;
  if (!SplitPath(name.c_str(), &parts, false)) return MC_RESULT_NOT_FOUND;
  if (parts.size() != 1) return MC_RESULT_DENIED;
  const std::string path = folder + "/" + parts[0];
  if (IsDirectory(path) || IsFile(path)) return MC_RESULT_NOT_FOUND;
  if (FreeClusters(folder) < 1) return MC_RESULT_FULL;
  if (::mkdir(path.c_str(), 0755) != 0) return MC_RESULT_DENIED;
  SyncDirectory(folder);
  return 0;
}

int DoGetDir(int port, const std::string& name, unsigned mode, int maxEntries, void* table) {
  PortState& ps = TheMcState().ports[port];
  int count = 0;
  if (mode != 0) {
    WriteEntries(ps, maxEntries, table, &count);
    return count;
  }
  ps.listing.clear();
  ps.listed = 0;
  std::string folder;
  const int card = CheckCard(port, &folder);
  if (card != 0) return card;
  std::vector<std::string> parts;
  if (!SplitPath(name.c_str(), &parts, true)) return MC_RESULT_NOT_FOUND;
  std::string searched = folder;
  if (parts.size() == 2) {
    searched += "/" + parts[0];
    if (!IsDirectory(searched)) return MC_RESULT_NOT_FOUND;
  }
  for (const McEntry& e : ListFolder(searched)) {
    if (Matches(parts.back().c_str(), e.name.c_str())) ps.listing.push_back(e);
  }
  WriteEntries(ps, maxEntries, table, &count);
  return count;
}

int DoDelete(int port, const std::string& name) {
  std::string folder;
  const int card = CheckCard(port, &folder);
  if (card != 0) return card;
  std::vector<std::string> parts;
  if (!SplitPath(name.c_str(), &parts, false)) return MC_RESULT_NOT_FOUND;
  std::string path = folder;
  for (const std::string& p : parts) path += "/" + p;
  struct stat link;
  const bool linked = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (IsDirectory(path)) {
    if (!ListFolder(path).empty()) return MC_RESULT_NOT_EMPTY;
    if (HandleOpenIn(path)) return MC_RESULT_DENIED;  // a file being written
    // A linked save goes by its link; the folder it points at stays as it is.
    if (linked) {
      if (::unlink(path.c_str()) != 0) return MC_RESULT_DENIED;
      SyncDirectory(DirectoryOf(path));
      return 0;
    }
    // Left-over temporary files of interrupted writes go with the directory.
    if (DIR* d = ::opendir(path.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' && std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) {
          ::unlink((path + "/" + e->d_name).c_str());
        }
      }
      ::closedir(d);
    }
    if (::rmdir(path.c_str()) != 0) return MC_RESULT_DENIED;
  } else if (IsFile(path)) {
    if (FileIsOpen(path)) return MC_RESULT_DENIED;
    if (::unlink(path.c_str()) != 0) return MC_RESULT_DENIED;
  } else {
    return MC_RESULT_NOT_FOUND;
  }
  SyncDirectory(DirectoryOf(path));
  return 0;
}

void RemoveTree(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    const std::string child = path + "/" + e->d_name;
    // lstat: a link is removed itself, never the folder it points at.
    struct stat st;
    if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      RemoveTree(child);
      ::rmdir(child.c_str());
    } else {
      ::unlink(child.c_str());
    }
  }
  ::closedir(d);
}

int DoFormat(int port) {
  std::string folder;
  if (!CardFolder(port, &folder)) return MC_RESULT_NO_CARD;
  CloseHandlesOfPort(port);
  // The marker goes first: a format cut short leaves an unformatted card.
  ::unlink((folder + "/" + c_marker).c_str());
  SyncDirectory(folder);
  RemoveTree(folder);
  const int r = CommitFile(folder + "/" + c_marker, reinterpret_cast<const uint8_t*>(c_markerText),
                           std::strlen(c_markerText));
  return r == 0 ? 0 : MC_RESULT_DENIED;
}

void ServiceLoaded() {
  // A fresh mcserv: the library must be initialised again.
  McState& s = TheMcState();
  s.initialised = false;
  s.pending = false;
  for (McHandle& h : s.handles) ReleaseHandle(h);
}

struct McRegistration {
  McRegistration() { sifRegisterModuleService("mcserv.irx", &ServiceLoaded); }
} s_mcRegistration;

HostOption s_cardOption("memory-card", "DIR",
                        "memory-card folder: DIR/port0 is the card in port 0 (made when missing), "
                        "DIR/port1 the card in port 1 when it exists; without it no card",
                        [](const char* value) {
                          mcSetCardFolder(value);
                          return true;
                        });

}  // namespace

int sceMcInit() {
  if (!ServiceRunning()) return -1;
  TheMcState().initialised = true;
  for (int port = 0; port < 2; ++port) {
    std::string folder;
    if (PortFolder(port, &folder) && IsDirectory(folder)) RemoveLeftOverTemporaries(folder, 0);
  }
  return 0;
}

int sceMcGetInfo(int port, int slot, int* type, int* freeClusters, int* format) {
  if (!ValidPort(port, slot)) return -1;
  return McStart(MC_FUNC_GET_INFO,
               [=] { return DoGetInfo(port, type, freeClusters, format); });
}

int sceMcOpen(int port, int slot, const char* name, int mode) {
  if (!ValidPort(port, slot) || !name) return -1;
  const std::string n(name);
  return McStart(MC_FUNC_OPEN, [=] { return DoOpen(port, n, mode); });
}

int sceMcClose(int fd) {
  return McStart(MC_FUNC_CLOSE, [=] {
    McHandle* h = FindHandle(fd);
    if (!h) return int(MC_RESULT_NOT_FOUND);
    const int answer = h->failed ? h->failed : h->temporary >= 0 ? CommitHandle(*h) : 0;
    ReleaseHandle(*h);
    return answer;
  });
}

int sceMcRead(int fd, void* buffer, int size) {
  if (size < 0 || (size > 0 && !buffer)) return -1;
  return McStart(MC_FUNC_READ, [=] { return DoRead(fd, buffer, size); });
}

int sceMcWrite(int fd, const void* buffer, int size) {
  if (size < 0 || (size > 0 && !buffer)) return -1;
  // The data is taken when the request starts, as the console's DMA would.
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> data(p, p + size);
  return McStart(MC_FUNC_WRITE, [fd, data] { return DoWrite(fd, data); });
}

int sceMcSeek(int fd, int offset, int origin) {
  return McStart(MC_FUNC_SEEK, [=] { return DoSeek(fd, offset, origin); });
}

int sceMcMkdir(int port, int slot, const char* name) {
  if (!ValidPort(port, slot) || !name) return -1;
  const std::string n(name);
  return McStart(MC_FUNC_MKDIR, [=] { return DoMkdir(port, n); });
}

int sceMcGetDir(int port, int slot, const char* name, unsigned mode, int maxEntries, void* table) {
  if (!ValidPort(port, slot) || maxEntries < 0 || (maxEntries > 0 && !table)) return -1;
  if (mode == 0 && !name) return -1;
  const std::string n(name ? name : "");
  return McStart(MC_FUNC_GET_DIR, [=] { return DoGetDir(port, n, mode, maxEntries, table); });
}

int sceMcDelete(int port, int slot, const char* name) {
  if (!ValidPort(port, slot) || !name) return -1;
  const std::string n(name);
  return McStart(MC_FUNC_DELETE, [=] { return DoDelete(port, n); });
}

int sceMcFormat(int port, int slot) {
  if (!ValidPort(port, slot)) return -1;
  return McStart(MC_FUNC_FORMAT, [=] { return DoFormat(port); });
}

int sceMcSync(int mode, int* command, int* result) {
  McState& s = TheMcState();
  if (!s.pending) return MC_SYNC_IDLE;
  if (mode == MC_SYNC_POLL && s.pollsLeft > 0) {
    --s.pollsLeft;
    return MC_SYNC_RUNNING;
  }
  s.pending = false;
  std::function<int()> run = std::move(s.run);
  s.run = nullptr;
  const int answer = run();
  if (command) *command = s.command;
  if (result) *result = answer;
  return MC_SYNC_FINISHED;
}

void mcSetCardFolder(const char* folder) {
  McState& s = TheMcState();
  s.folder = folder ? folder : "";
  while (s.folder.size() > 1 && s.folder.back() == '/') s.folder.pop_back();
  for (PortState& p : s.ports) p = PortState();
}

const char* mcCardFolder() { return TheMcState().folder.c_str(); }

bool mcPortFolder(int port, char* out, unsigned capacity) {
  std::string folder;
  if (!PortFolder(port, &folder) || !out || folder.size() + 1 > capacity) return false;
  std::memcpy(out, folder.c_str(), folder.size() + 1);
  return true;
}

void mcSetCompletionPolls(int polls) { TheMcState().completionPolls = polls < 0 ? 0 : polls; }
void mcSetCapacity(uint32_t clusters) { TheMcState().capacity = clusters; }

void mcReset() {
  McState& s = TheMcState();
  s.pending = false;
  s.run = nullptr;
  s.completionPolls = 0;
  s.capacity = c_mcDefaultClusters;
  s.killAfterWrites = 0;
  for (McHandle& h : s.handles) ReleaseHandle(h);
  for (PortState& p : s.ports) p = PortState();
}

int mcOpenFileCount() {
  int n = 0;
  for (const McHandle& h : TheMcState().handles) n += h.used ? 1 : 0;
  return n;
}

void mcSetKillAfterWrites(int writes) { TheMcState().killAfterWrites = writes < 0 ? 0 : writes; }
