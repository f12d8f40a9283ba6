#include "platform/cd/pf_cd.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/pf_options.h"
#include "platform/hostfs/pf_hostfs.h"

namespace {

// Sectors below this stand for the disc's own volume records.
constexpr uint32_t c_firstFileSector = 1000;

struct Extent {
  std::string path;
  uint32_t lsn;
  uint32_t sectors;
};

struct Drive {
  int diskType = PF_CD_TYPE_NODISC;
  int commandPolls = 1;
  std::vector<Extent> extents;
  uint32_t nextLsn = c_firstFileSector;
  bool busy = false;
  int pollsLeft = 0;
  uint32_t lsn = 0;
  uint32_t sectors = 0;
  uint8_t* buffer = nullptr;
  uint32_t readCount = 0;
};

Drive& TheDrive() {
  static Drive s_drive;
  return s_drive;
}

bool OnMedia(const char* value) {
  if (strcasecmp(value, "none") == 0) {
    pfCdSetDiskType(PF_CD_TYPE_NODISC);
  } else if (strcasecmp(value, "dvd") == 0) {
    pfCdSetDiskType(PF_CD_TYPE_PS2DVD);
  } else {
    return false;
  }
  return true;
}

HostOption s_mediaOption("cd-media", "none|dvd",
                         "medium in the drive: none (read through host files) or dvd (the data "
                         "root as a disc of 2048-byte sectors)",
                         OnMedia);

const Extent* FindExtent(uint32_t lsn) {
  for (const Extent& e : TheDrive().extents)
    if (lsn >= e.lsn && lsn < e.lsn + e.sectors) return &e;
  return nullptr;
}

// Copies the sectors of the command into its buffer; sectors of no file read
// as zeros.
void CdComplete() {
  Drive& d = TheDrive();
  for (uint32_t i = 0; i < d.sectors; ++i) {
    uint8_t* out = d.buffer + size_t(i) * PF_CD_SECTOR_SIZE;
    std::memset(out, 0, PF_CD_SECTOR_SIZE);
    const uint32_t lsn = d.lsn + i;
    const Extent* e = FindExtent(lsn);
    if (!e) continue;
    const int fd = open(e->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const off_t at = off_t(lsn - e->lsn) * PF_CD_SECTOR_SIZE;
    size_t done = 0;
    while (done < PF_CD_SECTOR_SIZE) {
      const ssize_t n = pread(fd, out + done, PF_CD_SECTOR_SIZE - done, at + off_t(done));
      if (n <= 0) break;
      done += size_t(n);
    }
    close(fd);
  }
  d.busy = false;
  d.buffer = nullptr;
}

// One poll of a running command; true while it still runs.
bool CdPoll() {
  Drive& d = TheDrive();
  if (!d.busy) return false;
  if (d.pollsLeft > 0) {
    --d.pollsLeft;
    return true;
  }
  CdComplete();
  return false;
}

}  // namespace

int sceCdInit(int mode) { return 1; }

int sceCdMmode(int media) { return 1; }

int sceCdDiskReady(int mode) {
  return TheDrive().diskType == PF_CD_TYPE_NODISC ? PF_CD_NOT_READY : PF_CD_READY;
}

int sceCdGetDiskType() { return TheDrive().diskType; }

int sceCdSearchFile(pfCdFileRecord* record, const char* name) {
  Drive& d = TheDrive();
  if (!record || !name || d.diskType == PF_CD_TYPE_NODISC) return 0;
  char path[PATH_MAX];
  if (!pfResolvePath(name, path, sizeof path, true)) return 0;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) return 0;
  const uint32_t size = uint32_t(st.st_size);
  const Extent* found = nullptr;
  for (const Extent& e : d.extents)
    if (e.path == path) found = &e;
  if (!found) {
    uint32_t sectors = (size + PF_CD_SECTOR_SIZE - 1) / PF_CD_SECTOR_SIZE;
    // Files keep the room they had when first found; a larger one is moved.
    if (sectors == 0) sectors = 1;
    d.extents.push_back(Extent{path, d.nextLsn, sectors});
    d.nextLsn += sectors;
    found = &d.extents.back();
  } else if (size > found->sectors * uint32_t(PF_CD_SECTOR_SIZE)) {
    const uint32_t sectors = (size + PF_CD_SECTOR_SIZE - 1) / PF_CD_SECTOR_SIZE;
    d.extents.push_back(Extent{path, d.nextLsn, sectors});
    d.nextLsn += sectors;
    found = &d.extents.back();
  }
  std::memset(record, 0, sizeof *record);
  record->lsn = found->lsn;
  record->size = size;
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  std::snprintf(record->name, sizeof record->name, "%.15s", base);
  return 1;
}

int sceCdRead(uint32_t lsn, uint32_t sectors, void* buffer, const pfCdReadMode* mode) {
  Drive& d = TheDrive();
  if (d.busy) {
    CdPoll();  // the drive goes on while the caller retries
    return 0;
  }
  if (d.diskType == PF_CD_TYPE_NODISC || !buffer || sectors == 0 || sectors > 0x10000) return 0;
  d.busy = true;
  d.pollsLeft = d.commandPolls;
  d.lsn = lsn;
  d.sectors = sectors;
  d.buffer = static_cast<uint8_t*>(buffer);
  ++d.readCount;
  return 1;
}

int sceCdSync(int mode) {
  Drive& d = TheDrive();
  if (mode == 0) {
    if (d.busy) CdComplete();
    return 0;
  }
  return CdPoll() ? 1 : 0;
}

void pfCdSetDiskType(int type) { TheDrive().diskType = type; }

void pfCdSetCommandPolls(int polls) { TheDrive().commandPolls = polls < 0 ? 0 : polls; }

void pfCdReset() {
  Drive& d = TheDrive();
  if (d.busy) CdComplete();
  d.extents.clear();
  d.nextLsn = c_firstFileSector;
  d.readCount = 0;
}

uint32_t pfCdReadCount() { return TheDrive().readCount; }
