#pragma once
// Memory cards, each port's card a folder on the host.
//
// The card folder (host option --memory-card DIR) holds one folder per port:
// DIR/port0 is the card in port 0 (made, as a fresh formatted card, when
// missing); DIR/port1 is a card in port 1 only when that folder exists.
// Without the option no card is inserted. A card is formatted while its
// folder holds the marker file ".z8card". The card's root holds directories
// (the saves), each holding files; card names are 1 to 31 characters, none of
// / \ * ? or control characters, and none begins with "." (such host names are
// the layer's own and never listed).
//
// A file opened for writing is written into a temporary file beside it;
// closing the handle flushes the temporary, renames it over the file and
// flushes the directory. Until then every reader (and every listing) sees the
// previous file, or none for a new one, so a process that dies at any point
// leaves the previous or the new contents whole. After a write of a handle
// has failed, closing it drops the new contents and answers that failure.
// sceMcInit removes the temporaries that a process which died left behind.
//
// Requests are asynchronous as on the console: a call starts a request
// (0 started, negative when refused: the service is not running, the library
// is not initialised, another request is pending, or the arguments are bad)
// and sceMcSync reports it. One request at a time for both ports. The service
// runs once the module "mcserv.irx" is loaded (platform/sif) and sceMcInit has
// been called. Main thread only.
//
// Answers (the result sceMcSync hands back): >= 0 done (a count, handle or
// position); -1 a newly inserted formatted card (sceMcGetInfo), -2 not
// formatted, -3 card full, -4 not found / bad handle / exists (sceMcMkdir),
// -5 denied, -6 directory not empty, -7 too many open files, -10 no card.
#include <cstdint>

enum : int {
  MC_RESULT_NEW_CARD = -1,
  MC_RESULT_UNFORMATTED = -2,
  MC_RESULT_FULL = -3,
  MC_RESULT_NOT_FOUND = -4,
  MC_RESULT_DENIED = -5,
  MC_RESULT_NOT_EMPTY = -6,
  MC_RESULT_TOO_MANY_FILES = -7,
  MC_RESULT_NO_CARD = -10,
};

// sceMcOpen modes.
enum : int {
  MC_OPEN_READ = 0x0001,
  MC_OPEN_WRITE = 0x0002,
  MC_OPEN_READ_WRITE = 0x0003,
  MC_OPEN_CREATE = 0x0200,
  MC_OPEN_TRUNCATE = 0x0400,  // the new contents start empty, not as a copy
};

// sceMcGetInfo card types.
enum : int {
  MC_TYPE_NONE = 0,
  MC_TYPE_PS2 = 2,
};

// sceMcSync.
enum : int {
  MC_SYNC_WAIT = 0,
  MC_SYNC_POLL = 1,
  MC_SYNC_RUNNING = 0,   // answers
  MC_SYNC_FINISHED = 1,
  MC_SYNC_IDLE = -1,     // no request
};

// Command numbers sceMcSync reports.
enum : int {
  MC_FUNC_GET_INFO = 0x01,
  MC_FUNC_OPEN = 0x02,
  MC_FUNC_CLOSE = 0x03,
  MC_FUNC_SEEK = 0x04,
  MC_FUNC_READ = 0x05,
  MC_FUNC_WRITE = 0x06,
  MC_FUNC_MKDIR = 0x0B,
  MC_FUNC_GET_DIR = 0x0D,
  MC_FUNC_FORMAT = 0x10,
  MC_FUNC_DELETE = 0x0F,
};

// Directory-entry record written by sceMcGetDir, 64 bytes, little-endian:
// 0 creation and 8 modification time (zero: the host keeps none), 16 size
// (unsigned 32-bit), 20 attributes (32-bit, MC_ATTR_*), 32 the name, NUL
// terminated. Directories report size 0. Entries come in name order; the
// "." and ".." entries are not listed.
constexpr uint32_t c_mcDirEntrySize = 64;
constexpr uint32_t c_mcDirEntrySizeOffset = 16;
constexpr uint32_t c_mcDirEntryAttrOffset = 20;
constexpr uint32_t c_mcDirEntryNameOffset = 32;
constexpr uint32_t c_mcMaxNameLength = 31;
enum : uint32_t {
  MC_ATTR_READABLE = 0x01,
  MC_ATTR_WRITABLE = 0x02,
  MC_ATTR_FILE = 0x10,
  MC_ATTR_DIRECTORY = 0x20,
};

constexpr int c_mcMaxOpenFiles = 16;
constexpr uint32_t c_mcClusterSize = 1024;
constexpr uint32_t c_mcDefaultClusters = 8000;  // free clusters of a fresh 8 MB card

int sceMcInit();  // 0, or -1 when "mcserv.irx" is not loaded
int sceMcGetInfo(int port, int slot, int* type, int* freeClusters, int* format);
int sceMcOpen(int port, int slot, const char* name, int mode);
int sceMcClose(int fd);
int sceMcRead(int fd, void* buffer, int size);
int sceMcWrite(int fd, const void* buffer, int size);
int sceMcSeek(int fd, int offset, int origin);  // origin 0 start, 1 current, 2 end
int sceMcMkdir(int port, int slot, const char* name);
// name: an entry path, or a directory path whose last component has * or ?
// wildcards. mode 0 starts a listing, 1 goes on after the last one. The
// answer is the number of records written (at most maxEntries); -4 when the
// directory searched does not exist.
int sceMcGetDir(int port, int slot, const char* name, unsigned mode, int maxEntries, void* table);
int sceMcDelete(int port, int slot, const char* name);
int sceMcFormat(int port, int slot);
// MC_SYNC_POLL: MC_SYNC_RUNNING while the request runs, MC_SYNC_FINISHED with
// *command and *result once it has finished, MC_SYNC_IDLE without a request.
// MC_SYNC_WAIT finishes the request at once.
int sceMcSync(int mode, int* command, int* result);

// Host and test controls.
void mcSetCardFolder(const char* folder);  // null or "" removes every card
const char* mcCardFolder();
bool mcPortFolder(int port, char* out, unsigned capacity);  // the host folder of a port's card
void mcSetCompletionPolls(int polls);      // MC_SYNC_POLL answers running this often first (0)
void mcSetCapacity(uint32_t clusters);     // clusters of every card (c_mcDefaultClusters)
void mcReset();                            // forget handles, requests and card identities
int mcOpenFileCount();
// Test hook: the process ends at once, with status c_mcKilledStatus, right
// after its nth further change to the card folder (a file made, a data write,
// a flush, a rename or a removal); 0 turns it off.
constexpr int c_mcKilledStatus = 86;
void mcSetKillAfterWrites(int writes);
