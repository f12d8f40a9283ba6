#include "foundation/BQ_FileRepDisk.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "foundation/BQ_Directory.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/cd/pf_cd.h"
#include "platform/ee/ee_kernel.h"
#include "platform/hostfs/pf_hostfs.h"

bool g_zorCheckFinalMediaFilenames = false;

namespace {

const char* const c_cdrom0 = "cdrom0:";
// The disc read mode: 255 retries, normal spindle speed, 2048-byte sectors.
const pfCdReadMode s_bqCDMode = {255, 1, 0, 0};

std::deque<bqFileRepDisk::ReadRequest>& Requests() {
  static std::deque<bqFileRepDisk::ReadRequest> s_ReadRequests;
  return s_ReadRequests;
}

int RingDistance(int from, int to) {
  return (to - from + bqFileRepDisk::c_ringSize) % bqFileRepDisk::c_ringSize;
}

}  // namespace

// ---------------------------------------------------------------------------

zorString MassageFilename(const zorString& path, bool onDisc) {
  zorString s = path;
  for (char& c : s) {
    c = char(std::toupper(static_cast<unsigned char>(c)));
    if (c == '/') c = '\\';
  }
  bool refused = false;
  bool seenDot = false;
  int componentLength = 0;
  int extensionLength = 0;
  for (char c : s) {
    if (c == '.') {
      if (seenDot) refused = true;
      seenDot = true;
    } else if (c == '\\') {
      if (seenDot) refused = true;
      componentLength = 0;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      if (seenDot) {
        ++extensionLength;
      } else {
        ++componentLength;
      }
      if (g_zorCheckFinalMediaFilenames && (componentLength > 8 || extensionLength > 3))
        refused = true;
    } else {
      refused = true;
    }
  }
  if (refused && onDisc) return zorString();
  return s;
}

bool RecastFilename(const zorString& name, const char* mode, zorString& path, bool& onDisc) {
  if (!mode || !mode[0]) return false;
  if (name.find(':') != zorString::npos) {
    path = name;
    onDisc = name.compare(0, 5, "cdrom") == 0;
    return true;
  }
  zorString full = bqDirectory::GetRoot();
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
    full += name;
  } else {
    full += bqDirectory::Get();
    full += name;
  }
  onDisc = g_zorUseFinalMedia;
  const zorString massaged = MassageFilename(full, onDisc);
  if (onDisc) {
    if (massaged.empty()) return false;
    path = zorString(c_cdrom0) + massaged + ";1";
  } else {
    path = g_Host0 + "." + massaged;
  }
  return true;
}

bool bqCDAttemptRead(uint32_t sector, uint32_t count, void* buffer) {
  return sceCdRead(sector, count, buffer, &s_bqCDMode) > 0;
}

void bqCDRead(uint32_t sector, uint32_t count, void* buffer) {
  while (!bqCDAttemptRead(sector, count, buffer)) eeWaitHook("bqCDRead");
  eeWaitDone();
}

bool bqCDSearchFile(const zorString& name, bool& found, uint32_t& sector, uint32_t& size) {
  pfCdFileRecord record;
  found = sceCdSearchFile(&record, name.c_str()) > 0;
  if (found) {
    sector = record.lsn;
    size = record.size;
  }
  return found;
}

bool bqCDIsCommandExecuting() { return sceCdSync(1) > 0; }

void bqCDWaitForCommandToFinish() {
  while (sceCdSync(1) != 0) eeWaitHook("bqCDWaitForCommandToFinish");
  eeWaitDone();
}

// ---------------------------------------------------------------------------

bqFileRepDisk::bqFileRepDisk()
    : m_flags(0),
      m_handle(-1),
      m_startSector(0),
      m_transferred(0),
      m_size(0),
      m_position(0),
      m_validEnd(0),
      m_readPos(0),
      m_keepFrom(0),
      m_fillPos(0),
      m_nextSector(0),
      m_ring(nullptr) {}

bqFileRepDisk::~bqFileRepDisk() { Close(); }

bool bqFileRepDisk::Open(const zorString& name, const char* mode) {
  Close();
  zorString path;
  bool onDisc = false;
  if (!RecastFilename(name, mode, path, onDisc)) return false;
  if (mode[0] != 'r') return false;
  uint32_t flags = 0;
  if (mode[1] == 'b') {
    flags |= c_flagBinary;
  } else if (mode[1] != 't' && mode[1] != '\0') {
    return false;
  }
  if (mode[1] != '\0' && mode[2] == 'n') flags |= c_flagNonBlocking;

  if (onDisc) {
    bqCDWaitForCommandToFinish();
    const zorString discName =
        path.compare(0, 7, c_cdrom0) == 0 ? path.substr(7) : path.substr(path.find(':') + 1);
    bool found = false;
    uint32_t sector = 0;
    uint32_t size = 0;
    bqCDSearchFile(discName, found, sector, size);
    if (!found || size > 0x7FFFFFFFu) return false;
    m_startSector = sector;
    m_size = int32_t(size);
    flags |= c_flagOnDisc;
  } else if (flags & c_flagNonBlocking) {
    const int probe = sceOpen(path.c_str(), SCE_RDONLY);
    if (probe < 0) return false;
    const int size = sceLseek(probe, 0, SCE_SEEK_END);
    sceClose(probe);
    m_handle = sceOpen(path.c_str(), SCE_RDONLY | SCE_NOWAIT);
    if (m_handle < 0 || size < 0) {
      if (m_handle >= 0) sceClose(m_handle);
      m_handle = -1;
      return false;
    }
    m_size = size;
  } else {
    m_handle = sceOpen(path.c_str(), SCE_RDONLY);
    if (m_handle < 0) return false;
    const int size = sceLseek(m_handle, 0, SCE_SEEK_END);
    if (size < 0 || sceLseek(m_handle, 0, SCE_SEEK_SET) != 0) {
      sceClose(m_handle);
      m_handle = -1;
      return false;
    }
    m_size = size;
  }
  m_flags = flags | c_flagOpen;
  m_position = 0;
  m_ring = static_cast<uint8_t*>(m_ringBlock.Allocate(c_ringSize, 128));
  if (!m_ring) zorFATAL("bqFileRepDisk: out of memory for the read buffer");
  m_validEnd = m_readPos = m_keepFrom = m_fillPos = 0;
  m_nextSector = 0;
  m_transferred = 0;
  if (m_flags & c_flagOnDisc) PreRead();
  return true;
}

bool bqFileRepDisk::Close() {
  if (!(m_flags & c_flagOpen)) return false;
  while (m_flags & (c_flagQueued | c_flagExecuting)) {
    int bytes = 0;
    if (!ReadReqComplete(bytes)) eeWaitHook("bqFileRepDisk::Close");
  }
  eeWaitDone();
  if (m_flags & c_flagOnDisc) {
    bqCDWaitForCommandToFinish();
  } else if (m_handle >= 0) {
    sceClose(m_handle);
  }
  m_flags &= ~uint32_t(c_flagNonBlocking);
  FlushCache(0);
  m_handle = -1;
  m_flags &= ~uint32_t(c_flagOpen);
  m_ringBlock.Deallocate();
  m_ring = nullptr;
  return true;
}

void bqFileRepDisk::PreRead() {
  if (g_fileSystemDisabled) zorFATAL("EE file system accessed while disabled");
  if (!Requests().empty()) zorFATAL("Cannot call PreRead() while ReadReq() is executing");
  if (bqCDIsCommandExecuting()) return;
  m_validEnd = m_fillPos;
  const int kept = RingDistance(m_keepFrom, m_readPos);
  if (kept >= 4096) {
    const int advance = (kept / c_sectorSize) * c_sectorSize - c_sectorSize;
    m_keepFrom = (m_keepFrom + advance) % c_ringSize;
  }
  int freeSectors;
  if (m_keepFrom > m_validEnd) {
    freeSectors = (m_keepFrom - m_validEnd) / c_sectorSize - 1;
  } else {
    freeSectors = (c_ringSize - m_validEnd) / c_sectorSize;
    if (m_keepFrom == 0) --freeSectors;
  }
  const uint32_t fileSectors = (uint32_t(m_size) + c_sectorSize - 1) / c_sectorSize;
  const int64_t left = int64_t(fileSectors) - int64_t(m_nextSector);
  if (freeSectors > left) freeSectors = int(left);
  if (freeSectors <= 0) return;
  if (m_validEnd == 0 && m_keepFrom == 0 && freeSectors > 2) freeSectors = 2;
  bqCDRead(m_startSector + m_nextSector, uint32_t(freeSectors), m_ring + m_validEnd);
  m_nextSector += uint32_t(freeSectors);
  m_fillPos = (m_validEnd + freeSectors * c_sectorSize) % c_ringSize;
}

// The valid bytes from readPos on, along the ring. A ring started again at a
// seek (validEnd and keepFrom 0, readPos inside the first sector) holds
// nothing until its first read lands, though validEnd lies before readPos.
int bqFileRepDisk::ValidAhead() const {
  if (m_validEnd < m_readPos && m_validEnd == 0 && m_keepFrom == 0) return 0;
  return RingDistance(m_readPos, m_validEnd);
}

// Delivers bytes from the ring: binary copies, text drops every CR.
static int Deliver(uint8_t* out, const uint8_t* in, int n, bool binary, int* produced) {
  if (binary) {
    std::memcpy(out, in, size_t(n));
    *produced = n;
    return n;
  }
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (in[i] != 13) out[k++] = in[i];
  *produced = k;
  return n;
}

int bqFileRepDisk::ReadDisc(uint8_t* out, int bytes) {
  PreRead();
  int delivered = 0;
  const bool binary = (m_flags & c_flagBinary) != 0;
  while (delivered < bytes) {
    // Up to validEnd, or to the ring's end when validEnd has wrapped.
    int available = ValidAhead();
    if (available > c_ringSize - m_readPos) available = c_ringSize - m_readPos;
    if (available > m_size - m_position) available = m_size - m_position;
    if (available <= 0) {
      if (m_position >= m_size) break;
      PreRead();
      eeWaitHook("bqFileRepDisk::Read");
      continue;
    }
    int take = available;
    if (!binary) {
      // Only as many raw bytes as there is room for after dropping CRs.
      if (take > bytes - delivered) take = bytes - delivered;
    } else if (take > bytes - delivered) {
      take = bytes - delivered;
    }
    int produced = 0;
    Deliver(out + delivered, m_ring + m_readPos, take, binary, &produced);
    delivered += produced;
    m_readPos += take;
    m_position += take;
    if (m_readPos == c_ringSize) m_readPos = 0;
  }
  eeWaitDone();
  PreRead();
  return delivered;
}

int bqFileRepDisk::ReadHost(uint8_t* out, int bytes) {
  int delivered = 0;
  const bool binary = (m_flags & c_flagBinary) != 0;
  while (delivered < bytes) {
    if (m_readPos >= m_validEnd) {
      // Nothing to ask the host for at the end; the buffer stays for a seek
      // back into it (a text reader that fails at the end counts its lines).
      if (m_position >= m_size) break;
      const int got = sceRead(m_handle, m_ring, c_ringSize);
      if (got <= 0) {  // a read error: the read ends here
        m_readPos = m_validEnd = 0;
        break;
      }
      m_readPos = 0;
      m_validEnd = got;
    }
    int take = m_validEnd - m_readPos;
    if (take > bytes - delivered) take = bytes - delivered;
    int produced = 0;
    Deliver(out + delivered, m_ring + m_readPos, take, binary, &produced);
    delivered += produced;
    m_readPos += take;
    m_position += take;
  }
  return delivered;
}

int bqFileRepDisk::Read(void* buffer, int size, int count) {
  if (!(m_flags & c_flagOpen) || size <= 0 || count <= 0) return 0;
  const int64_t request64 = int64_t(size) * count;
  if (request64 > 0x7FFFFFFF) return 0;
  const int request = int(request64);
  if (m_flags & c_flagNonBlocking) {
    ReadReq(buffer, size, count);
    int bytes = 0;
    while (!ReadReqComplete(bytes)) eeWaitHook("bqFileRepDisk::Read");
    eeWaitDone();
    return bytes;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int delivered = (m_flags & c_flagOnDisc) ? ReadDisc(out, request) : ReadHost(out, request);
  return delivered == request ? count : delivered / size;
}

int bqFileRepDisk::Getc() {
  if (!(m_flags & c_flagOpen)) return -1;
  signed char c;
  if (Read(&c, 1, 1) != 1) return -1;
  return c;
}

int bqFileRepDisk::Getwc() { return -1; }

zorString bqFileRepDisk::Gets() {
  zorString line;
  if (!(m_flags & c_flagOpen)) return line;
  for (;;) {
    char c;
    if (Read(&c, 1, 1) != 1) break;
    if (c == '\r') continue;
    if (c == '\n' || c == '\0') break;
    line += c;
  }
  return line;
}

bool bqFileRepDisk::Seek(int32_t offset, bqSeekType type) {
  if (!(m_flags & c_flagOpen)) return false;
  int64_t target;
  switch (type) {
    case bqSeek_Start: target = offset; break;
    case bqSeek_End: target = int64_t(m_size) + offset; break;
    case bqSeek_Current: target = int64_t(m_position) + offset; break;
    default: return false;
  }
  if (target < 0) target = 0;
  if (target > m_size) target = m_size;
  const int64_t delta = target - m_position;

  if (!(m_flags & c_flagOnDisc)) {
    const int64_t bufferStart = int64_t(m_position) - m_readPos;
    if (target >= bufferStart && target <= bufferStart + m_validEnd) {
      m_readPos = int(target - bufferStart);
      m_position = int32_t(target);
      return true;
    }
    m_readPos = m_validEnd = 0;
    const int r = sceLseek(m_handle, int(target), SCE_SEEK_SET);
    if (m_flags & c_flagNonBlocking) WaitForExecutionComplete();
    m_position = int32_t(target);
    return r >= 0;
  }

  m_position = int32_t(target);
  if ((delta >= 0 && delta <= ValidAhead()) ||
      (delta < 0 && -delta <= RingDistance(m_keepFrom, m_readPos))) {
    m_readPos = int((m_readPos + delta + c_ringSize) % c_ringSize);
    return true;
  }
  m_validEnd = m_keepFrom = m_fillPos = 0;
  m_readPos = int(target % c_sectorSize);
  m_nextSector = uint32_t(target / c_sectorSize);
  if (!(m_flags & c_flagNonBlocking)) {
    bqCDWaitForCommandToFinish();
    PreRead();
    bqCDWaitForCommandToFinish();
  }
  return true;
}

int32_t bqFileRepDisk::Tell() { return (m_flags & c_flagOpen) ? m_position : 0; }

int32_t bqFileRepDisk::Size() { return (m_flags & c_flagOpen) ? m_size : 0; }

bool bqFileRepDisk::Eof() { return (m_flags & c_flagOpen) ? m_position >= m_size : true; }

bqErrorCode bqFileRepDisk::LastError() { return 0; }

int bqFileRepDisk::Write(const void* buffer, int size, int count) { return 0; }
int bqFileRepDisk::Putc(int c) { return -1; }
int bqFileRepDisk::Putwc(int c) { return -1; }

bool bqFileRepDisk::ReadReq(void* buffer, int size, int count) {
  if (!(m_flags & c_flagNonBlocking)) zorFATAL("Can only call ReadReq() on non-blocking file\n");
  const int64_t bytes = int64_t(size) * count;
  if (bytes % c_sectorSize != 0 || bytes < 0 || bytes > 0x7FFFFFFF)
    zorFATAL("Can only read multiples of %d bytes on non-blocking file\n", c_sectorSize);
  if (m_flags & c_flagQueued) zorFATAL("Can only have one ReadReq() per file at any one time\n");
  m_flags &= ~uint32_t(c_flagCompleted);
  if (m_position < m_size) {
    Requests().push_back(ReadRequest{this, buffer, int(bytes)});
    m_flags |= c_flagQueued;
  } else {
    m_transferred = 0;
    m_flags |= c_flagCompleted;
  }
  ProcessReadRequests();
  return true;
}

bool bqFileRepDisk::ReadReqComplete(int& bytesRead) {
  if (!(m_flags & c_flagNonBlocking)) zorFATAL("File not opened in NOWAIT state\n");
  ProcessReadRequests();
  if (!(m_flags & c_flagCompleted)) return false;
  m_flags &= ~uint32_t(c_flagCompleted);
  bytesRead = m_transferred;
  m_transferred = 0;
  return true;
}

void bqFileRepDisk::ProcessReadRequests() {
  std::deque<ReadRequest>& queue = Requests();
  if (queue.empty()) return;
  ReadRequest& first = queue.front();
  bqFileRepDisk* rep = first.rep;
  if (!(rep->m_flags & c_flagExecuting)) {
    rep->ExecuteReadRequest(first);
    return;
  }
  const bool executing = (rep->m_flags & c_flagOnDisc)
                             ? bqCDIsCommandExecuting()
                             : sceIoctl(rep->m_handle, SCE_FS_EXECUTING, nullptr) > 0;
  if (executing) return;
  rep->m_flags &= ~uint32_t(c_flagQueued | c_flagExecuting);
  rep->m_flags |= c_flagCompleted;
  const int left = rep->m_size - rep->m_position;
  rep->m_transferred = left < first.bytes ? left : first.bytes;
  rep->m_position += rep->m_transferred;
  queue.pop_front();
  if (!queue.empty()) queue.front().rep->ExecuteReadRequest(queue.front());
}

int bqFileRepDisk::PendingRequestCount() { return int(Requests().size()); }

void bqFileRepDisk::ExecuteReadRequest(ReadRequest& request) {
  bool accepted;
  if (m_flags & c_flagOnDisc) {
    if (request.bytes % c_sectorSize != 0)
      zorFATAL("ReadReq() currently only accepts multiple of 2kbytes for final media");
    const uint32_t sector = uint32_t(m_position) / c_sectorSize;
    const uint32_t count = uint32_t(request.bytes) / c_sectorSize;
    accepted = bqCDAttemptRead(m_startSector + sector, count, request.buffer);
    if (accepted) m_nextSector = sector + count;
  } else {
    accepted = sceRead(m_handle, request.buffer, request.bytes) >= 0;
  }
  if (accepted) m_flags |= c_flagExecuting;
}

void bqFileRepDisk::WaitForExecutionComplete() {
  if (!(m_flags & c_flagNonBlocking)) return;
  if (m_flags & c_flagOnDisc) {
    bqCDWaitForCommandToFinish();
  } else {
    while (sceIoctl(m_handle, SCE_FS_EXECUTING, nullptr) > 0) eeWaitHook("sceIoctl");
    eeWaitDone();
  }
}
