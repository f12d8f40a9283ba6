#include "foundation/BQ_File.h"

#include <cstdint>
#include <utility>

#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_FileRepZip.h"
#include "foundation/ZOR_Debug.h"
#include "platform/cd/pf_cd.h"
#include "platform/ee/ee_kernel.h"

namespace {
bqFileSources file_sources = 2;
// Archives before the disc; nothing changes it.
const int zip_first = 1;

// 64 bits: long play and movie streaming read past 2 GB without a reset.
int64_t bytesread = 0;
int32_t bytespercallback = 0;
int64_t bytesfornextcallback = 0;
bqByteCountCallback g_byteCountCallback = nullptr;
}  // namespace

bool g_fileSystemDisabled = false;

bqFileSources bqGetFileSources() { return file_sources; }
void bqSetFileSources(bqFileSources sources) { file_sources = sources; }

void bqByteCountSetCallback(bqByteCountCallback callback, int32_t bytesPerCallback) {
  g_byteCountCallback = callback;
  bytespercallback = bytesPerCallback < 1 ? 1 : bytesPerCallback;
  bytesfornextcallback = bytesread + bytespercallback;
}

void bqByteCountReset() {
  bytesread = 0;
  bytesfornextcallback = bytespercallback;
}

void bqBytesCountReduce(int64_t bytes) { bytesread -= bytes; }

void bqByteCount(int64_t bytes) {
  bytesread += bytes;
  if (g_byteCountCallback && bytesread >= bytesfornextcallback) {
    const int64_t step = bytespercallback < 1 ? 1 : bytespercallback;
    // One call however many steps the read crossed.
    if (bytesread - bytesfornextcallback >= step) {
      bytesfornextcallback += ((bytesread - bytesfornextcallback) / step) * step;
    }
    while (bytesfornextcallback <= bytesread) bytesfornextcallback += step;
    // The loading bar takes a 32-bit count; past that it is full anyway.
    g_byteCountCallback(bytesread > INT32_MAX ? INT32_MAX : int32_t(bytesread));
  }
}

int64_t bqByteCountGet() { return bytesread; }

void bqDisableFileSystem() {
  while (sceCdSync(1) != 0) eeWaitHook("bqDisableFileSystem");
  eeWaitDone();
  g_fileSystemDisabled = true;
}

void bqEnableFileSystem() {
  while (sceCdSync(1) != 0) eeWaitHook("bqEnableFileSystem");
  eeWaitDone();
  g_fileSystemDisabled = false;
}

// ---------------------------------------------------------------------------

bqFileRep::~bqFileRep() {}

bool bqFileRep::ReadReq(void* buffer, int size, int count) { zorFATAL("Not implemented"); }

bool bqFileRep::ReadReqComplete(int& bytesRead) { return true; }

bqErrorCode bqFileRep::LastError() { return 0; }

// ---------------------------------------------------------------------------

bqFile::bqFile() : m_rep(nullptr), m_error(0), m_name(zorEmptyString) {}

bqFile::~bqFile() { delete m_rep; }

bool bqFile::Open(const zorString& name, const char* mode) {
  zorPerformanceManagerWarning("bqFile::Open(%s) shouldn't be called realtime\n", name.c_str());
  if (m_rep) {
    m_rep->Close();
    m_error = m_rep->LastError();
    delete m_rep;
    m_rep = nullptr;
  }
  m_name = name;
  if (!mode || mode[0] != 'r') {
    m_error = bqError_BadMode;
    return false;
  }
  (void)zip_first;
  bqFileRep* zip = new bqFileRepZip();
  if (zip->Open(name, mode)) {
    m_rep = zip;
    return true;
  }
  m_error = zip->LastError();
  delete zip;
  if (file_sources == 0) return false;
  bqFileRep* disk = new bqFileRepDisk();
  if (disk->Open(name, mode)) {
    m_rep = disk;
    return true;
  }
  m_error = disk->LastError();
  delete disk;
  return false;
}

bool bqFile::Close() {
  if (!m_rep) return true;
  if (!m_rep->Close()) return false;
  m_error = m_rep->LastError();
  delete m_rep;
  m_rep = nullptr;
  m_name = zorEmptyString;
  return true;
}

int bqFile::Read(void* buffer, int size, int count) {
  if (!m_rep) return 0;
  if (size < 1) return count;
  const int n = m_rep->Read(buffer, size, count);
  bqByteCount(int64_t(n) * size);
  return n;
}

bool bqFile::ReadReq(void* buffer, int size, int count) {
  if (!m_rep) return false;
  if (!m_rep->ReadReq(buffer, size, count)) return false;
  bqByteCount(int64_t(size) * count);
  return true;
}

bool bqFile::ReadReqComplete(int& bytesRead) {
  if (!m_rep) return true;
  return m_rep->ReadReqComplete(bytesRead);
}

int bqFile::Getc() {
  if (!m_rep) return 0;
  bqByteCount(1);
  return m_rep->Getc();
}

int bqFile::Getwc() {
  if (!m_rep) return 0;
  bqByteCount(2);
  return m_rep->Getwc();
}

zorString bqFile::Gets() {
  if (!m_rep) return zorString();
  zorString s = m_rep->Gets();
  bqByteCount(int32_t(s.length()));
  return s;
}

bool bqFile::Seek(int32_t offset, bqSeekType type) { return m_rep ? m_rep->Seek(offset, type) : false; }

int32_t bqFile::Tell() { return m_rep ? m_rep->Tell() : 0; }

int32_t bqFile::Size() { return m_rep ? m_rep->Size() : 0; }

bool bqFile::Eof() { return m_rep ? m_rep->Eof() : true; }

bqErrorCode bqFile::LastError() { return m_rep ? m_rep->LastError() : m_error; }

void bqFile::Swap(bqFile& other) {
  std::swap(m_rep, other.m_rep);
  std::swap(m_error, other.m_error);
  std::swap(m_name, other.m_name);
}

int bqFile::Printf(const char* format, ...) { return 0; }

void bqFile::SetError(bqErrorCode code) { m_error = code; }
