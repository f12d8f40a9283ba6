#pragma once
// Host file I/O over the data root: the folder that stands in for the disc and
// for the development host's file server. Every name is resolved inside the
// root: device prefixes ("host0:", "cdrom0:") and leading "\" or "/" are
// dropped, "\" and "/" are alike, components match without regard to case,
// "." components are skipped and any ".." refuses the name. No name resolves
// outside the root, whatever it carries.
//
// Files open read-only. Calls run on the main thread; a no-wait (SCE_NOWAIT)
// file's read is served at once but reported as executing through sceIoctl
// for the set number of polls, so the game's polling paths run.
#include <cstddef>
#include <cstdint>

// The data root (host option --data-root DIR, default "build/disc").
void pfSetDataRoot(const char* dir);
const char* pfDataRoot();

// A game file name to a host path inside the data root. mustExist false lets
// the last component be missing (its folder must exist). False when not
// found, when the result would not fit, or when the name would leave the root.
bool pfResolvePath(const char* name, char* out, size_t capacity, bool mustExist);

// sceOpen flags.
enum : int {
  SCE_RDONLY = 0x0001,
  SCE_WRONLY = 0x0002,
  SCE_RDWR = 0x0003,
  SCE_NOWAIT = 0x8000,
};
// sceLseek origins.
enum : int {
  SCE_SEEK_SET = 0,
  SCE_SEEK_CUR = 1,
  SCE_SEEK_END = 2,
};
// sceIoctl commands.
enum : int {
  SCE_FS_EXECUTING = 1,  // 1 while an asynchronous operation runs, 0 when done
};
// Negative results.
enum : int {
  PF_HOSTFS_ENOENT = -2,
  PF_HOSTFS_EBADF = -9,
  PF_HOSTFS_EACCES = -13,
  PF_HOSTFS_EINVAL = -22,
  PF_HOSTFS_EMFILE = -24,
};

// A handle >= 0, or a negative error. Only read-only opens are accepted.
int sceOpen(const char* name, int flags, ...);
int sceClose(int fd);
// Bytes read (0 at the end), or a negative error.
int sceRead(int fd, void* buffer, int bytes);
// The new position, or a negative error.
int sceLseek(int fd, int offset, int whence);
int sceIoctl(int fd, int request, void* argument);

// Test controls: how many SCE_FS_EXECUTING polls a no-wait operation reports
// as still executing (default 0), and how many handles are open.
void pfHostFsSetAsyncPolls(int polls);
int pfHostFsOpenCount();
