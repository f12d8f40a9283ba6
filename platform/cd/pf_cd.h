#pragma once
// The disc drive, over the data root folder (platform/hostfs) presented as a
// disc of 2048-byte sectors. Files get their sectors when first searched for,
// one after the other; a file's last sector is padded with zeros.
//
// Commands are asynchronous as on the console: sceCdRead starts a read and
// returns at once; the sectors land in the buffer when a later sceCdSync poll
// (or a blocking sceCdSync(0)) sees the command finish. Only one command runs
// at a time: sceCdRead while busy is refused (0). Main thread only.
//
// The medium in the drive is a host option (--cd-media none|dvd, default
// none: the program then reads through host file I/O); tests set it directly.
#include <cstdint>

enum : int {
  PF_CD_INIT = 0,       // sceCdInit mode: initialise
  PF_CD_MEDIA_CD = 1,   // sceCdMmode
  PF_CD_MEDIA_DVD = 2,
  PF_CD_READY = 2,      // sceCdDiskReady results
  PF_CD_NOT_READY = 6,
  PF_CD_TYPE_NODISC = 0x00,  // sceCdGetDiskType results
  PF_CD_TYPE_PS2DVD = 0x14,
  PF_CD_SECTOR_SIZE = 2048,
};

// A file's record as sceCdSearchFile fills it.
struct pfCdFileRecord {
  uint32_t lsn;   // first sector
  uint32_t size;  // bytes
  char name[16];
  uint8_t date[8];
};

// The read mode passed to sceCdRead.
struct pfCdReadMode {
  uint8_t tryCount;     // retries, 0 = 256
  uint8_t spindleCtrl;  // 0 fastest, 1 normal
  uint8_t dataPattern;  // 0: 2048-byte data sectors
  uint8_t pad;
};

int sceCdInit(int mode);               // 1
int sceCdMmode(int media);             // 1
int sceCdDiskReady(int mode);          // PF_CD_READY when a medium is in, else PF_CD_NOT_READY
int sceCdGetDiskType();                // PF_CD_TYPE_PS2DVD or PF_CD_TYPE_NODISC
// name: "\DIR\FILE.EXT;1" as on the disc (case and slashes as pfResolvePath
// accepts them). 1 when found, 0 when not.
int sceCdSearchFile(pfCdFileRecord* record, const char* name);
// 1 when the drive accepted the read, 0 when busy or out of range.
int sceCdRead(uint32_t lsn, uint32_t sectors, void* buffer, const pfCdReadMode* mode);
// mode 0: wait until idle, returns 0. mode 1: 1 while a command runs, else 0.
int sceCdSync(int mode);

// Host and test controls.
void pfCdSetDiskType(int type);       // what the drive holds
void pfCdSetCommandPolls(int polls);  // sceCdSync(1) polls a read stays busy (default 1)
void pfCdReset();                     // forget sector assignments; the drive goes idle
uint32_t pfCdReadCount();             // sceCdRead commands accepted since pfCdReset
