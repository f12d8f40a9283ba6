#include "foundation/BQ_FileRepZip.h"

#include <cstring>

#include "foundation/BQ_Directory.h"
#include "foundation/ZOR_Debug.h"

struct bqFileRepZip::State {
  int32_t start = 0;
  int32_t position = 0;
  int32_t end = 0;
  bool open = false;
  bool binary = false;
  bool inMemory = false;
  uint8_t* buffer = nullptr;  // the inflated member
  bqFile* file = nullptr;     // the archive's file (stored member)
  bqErrorCode error = 0;
};

bqFileRepZip::bqFileRepZip() : m_state(new State) {}

bqFileRepZip::~bqFileRepZip() {
  Close();
  delete m_state;
}

bool bqFileRepZip::InMemory() const { return m_state->inMemory; }

bool bqFileRepZip::Open(const zorString& name, const char* mode) {
  Close();
  State& s = *m_state;
  s = State();
  if (!mode || mode[0] != 'r' || (mode[1] != '\0' && mode[1] != 't' && mode[1] != 'b') ||
      (mode[1] != '\0' && mode[2] != '\0')) {
    s.error = bqError_BadMode;
    return false;
  }
  s.binary = mode[1] == 'b';
  bqZipFileDirectory& dir = bqZipFileDirectory::GetDirectory();
  const zorString path =
      bqZipFileDirectory::FixSlashes(dir.AddPath() ? bqDirectory::Get() + name : name);
  bqZipInfo info = dir.GetArchive(path.c_str());
  if (!info.archive) {
    s.error = bqError_NotInArchive;
    return false;
  }
  int size = 0;
  uint8_t* data = info.archive->Open(info, size, path);
  if (size < 0) {
    s.error = info.archive->Error();
    return false;
  }
  if (data) {
    s.buffer = data;
    s.start = 0;
    s.inMemory = true;
  } else {
    s.file = info.file;
    s.start = info.file->Tell();
  }
  s.position = s.start;
  s.end = s.start + size;
  s.open = true;
  return true;
}

bool bqFileRepZip::Close() {
  State& s = *m_state;
  if (!s.open) return true;
  if (!s.inMemory) return false;  // nothing of the archive is released
  delete[] s.buffer;
  s.buffer = nullptr;
  s.inMemory = false;
  s.open = false;
  s.start = s.position = s.end = 0;
  return true;
}

namespace {
// One byte of the member, no translation; the archive file is moved to the
// position first when another reader moved it.
int RawByte(bqFileRepZip::State& s) {
  if (s.position >= s.end) return -1;
  if (s.inMemory) return s.buffer[s.position++];
  if (s.file->Tell() != s.position) s.file->Seek(s.position, bqSeek_Start);
  uint8_t c;
  if (s.file->Read(&c, 1, 1) != 1) return -1;
  ++s.position;
  return c;
}
}  // namespace

int bqFileRepZip::Read(void* buffer, int size, int count) {
  State& s = *m_state;
  if (!s.open || size <= 0 || count <= 0) return 0;
  const int64_t request64 = int64_t(size) * count;
  const int request = request64 > 0x7FFFFFFF ? 0x7FFFFFFF : int(request64);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int delivered = 0;
  if (s.inMemory) {
    if (s.binary) {
      const int n = s.end - s.position < request ? s.end - s.position : request;
      std::memcpy(out, s.buffer + s.position, size_t(n));
      s.position += n;
      delivered = n;
    } else {
      while (delivered < request && s.position < s.end) {
        uint8_t c = s.buffer[s.position++];
        if (c == '\r' && s.position < s.end && s.buffer[s.position] == '\n') {
          c = '\n';
          ++s.position;
        }
        out[delivered++] = c;
      }
    }
    return delivered / size;
  }
  // Straight from the archive.
  if (s.file->Tell() != s.position) s.file->Seek(s.position, bqSeek_Start);
  if (s.binary) {
    const int n = s.end - s.position < request ? s.end - s.position : request;
    const int got = n > 0 ? s.file->Read(out, 1, n) : 0;
    s.position += got > 0 ? got : 0;
    return (got > 0 ? got : 0) / size;
  }
  while (delivered < request && s.position < s.end) {
    int c = RawByte(s);
    if (c < 0) break;
    if (c == '\r') {
      // CR LF as one LF; a lone CR as LF, the next byte read again.
      if (s.position < s.end) {
        const int32_t at = s.position;
        if (RawByte(s) != '\n') s.position = at;
      }
      c = '\n';
    }
    out[delivered++] = uint8_t(c);
  }
  return delivered / size;
}

int bqFileRepZip::Getc() {
  uint8_t c;
  return Read(&c, 1, 1) == 1 ? int(c) : -1;
}

int bqFileRepZip::Getwc() {
  State& s = *m_state;
  if (!s.open || s.end - s.position < 2) return -1;
  const int lo = RawByte(s);
  const int hi = RawByte(s);
  if (lo < 0 || hi < 0) return -1;
  return lo | (hi << 8);
}

zorString bqFileRepZip::Gets() {
  State& s = *m_state;
  zorString line;
  if (!s.open) return line;
  for (;;) {
    const int c = RawByte(s);
    if (c < 0) return line;
    if (c == '\n') return line;
    if (c == '\r') {
      const int32_t at = s.position;
      if (RawByte(s) != '\n') s.position = at;
      return line;
    }
    line += char(c);
  }
}

bool bqFileRepZip::Seek(int32_t offset, bqSeekType type) {
  State& s = *m_state;
  if (!s.open) return false;
  int64_t target;
  switch (type) {
    case bqSeek_Start: target = int64_t(s.start) + offset; break;
    case bqSeek_End: target = int64_t(s.end) - offset; break;
    case bqSeek_Current: target = int64_t(s.position) + offset; break;
    default: return false;
  }
  if (target < s.start) target = s.start;
  if (target > s.end) target = s.end;
  s.position = int32_t(target);
  return true;
}

int32_t bqFileRepZip::Tell() { return m_state->open ? m_state->position - m_state->start : 0; }

int32_t bqFileRepZip::Size() { return m_state->open ? m_state->end - m_state->start : 0; }

bool bqFileRepZip::Eof() { return m_state->open ? m_state->position >= m_state->end : true; }

bqErrorCode bqFileRepZip::LastError() { return m_state->error; }

int bqFileRepZip::Write(const void* buffer, int size, int count) { return 0; }
int bqFileRepZip::Putc(int c) { return -1; }
int bqFileRepZip::Putwc(int c) { return -1; }

// ---------------------------------------------------------------------------

bqFileMultiSource::bqFileMultiSource(bqFile* first, bqFile* second)
    : m_count(2), m_current(0), m_position(0) {
  m_sources[0] = first;
  m_sources[1] = second;
}

bqFileMultiSource::~bqFileMultiSource() {
  delete m_sources[0];
  delete m_sources[1];
}

int bqFileMultiSource::Read(void* buffer, int size, int count) {
  int last = 0;
  for (int k = 0; k < m_count; ++k) {
    const int i = (m_current + k) % m_count;
    bqFile* src = m_sources[i];
    if (!src->Seek(m_position, bqSeek_Start)) {
      SetError(src->LastError());
      return last;
    }
    last = src->Read(buffer, size, count);
    if (last == count) {
      m_position = src->Tell();
      m_current = i;
      return last;
    }
    SetError(src->LastError());
  }
  return last;
}

bool bqFileMultiSource::Seek(int32_t offset, bqSeekType type) {
  for (int k = 0; k < m_count; ++k) {
    const int i = (m_current + k) % m_count;
    bqFile* src = m_sources[i];
    if (src->Seek(offset, type)) {
      m_current = i;
      m_position = src->Tell();
      return true;
    }
    SetError(src->LastError());
  }
  return false;
}

int32_t bqFileMultiSource::Tell() { return m_position; }
