#include "foundation/BQ_ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepZip.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "platform/pf_le.h"

namespace {

constexpr uint32_t c_sigLocal = 0x04034b50;
constexpr uint32_t c_sigCentral = 0x02014b50;
constexpr uint32_t c_sigEnd = 0x06054b50;
constexpr uint32_t c_sigDescriptor = 0x08074b50;
constexpr int c_inflateBuffer = 2048;
// Deflate cannot expand data by more than about 1032 to 1: a declared size
// beyond that is damage, not a reason to allocate.
constexpr uint64_t c_maxInflateRatio = 1032;

uint16_t Le16(const uint8_t* p) { return pfGetLe16(p); }
uint32_t Le32(const uint8_t* p) { return pfGetLe32(p); }

bool ReadBytes(bqFile* f, void* out, int n) { return n == 0 || f->Read(out, 1, n) == n; }

bool ReadU32(bqFile* f, uint32_t* v) {
  uint8_t b[4];
  if (!ReadBytes(f, b, 4)) return false;
  *v = Le32(b);
  return true;
}

// Moves forward by n bytes; false when that would pass the end of the file.
bool Skip(bqFile* f, uint64_t n) {
  if (n == 0) return true;
  const uint64_t target = uint64_t(uint32_t(f->Tell())) + n;
  if (target > 0x7FFFFFFFu) return false;
  // Seeks stop at the end of the file: a shorter move means truncation.
  return f->Seek(int32_t(target), bqSeek_Start) && uint64_t(uint32_t(f->Tell())) == target;
}

// The compressed length of a streamed deflate member (flags bit 3 with no
// sizes in its local header): inflate it without keeping the output.
bool MeasureDeflate(bqFile* f, uint64_t* compressed) {
  const int32_t start = f->Tell();
  const int32_t size = f->Size();
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  uint8_t in[c_inflateBuffer];
  uint8_t out[16384];
  int ret = Z_OK;
  int32_t pos = start;
  while (ret != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      const int32_t n = size - pos < c_inflateBuffer ? size - pos : c_inflateBuffer;
      if (n <= 0 || !ReadBytes(f, in, n)) break;
      pos += n;
      zs.next_in = in;
      zs.avail_in = uInt(n);
    }
    zs.next_out = out;
    zs.avail_out = sizeof out;
    ret = inflate(&zs, Z_NO_FLUSH);
    if (ret != Z_OK && ret != Z_STREAM_END) break;
  }
  const bool ok = ret == Z_STREAM_END;
  *compressed = zs.total_in;
  inflateEnd(&zs);
  return ok && f->Seek(start, bqSeek_Start);
}

// A streamed stored member: the data runs up to a descriptor (with its
// signature) whose compressed size is the distance covered. The search reads
// on in growing steps only as far as the descriptor, so a scan over many such
// members reads the archive a bounded number of times.
bool MeasureStored(bqFile* f, uint64_t* compressed) {
  const int32_t start = f->Tell();
  const int32_t size = f->Size();
  // A split archive's file has no size of its own: nothing to measure against.
  if (size < start) return false;
  const size_t total = size_t(size - start);
  std::vector<uint8_t> seen;
  size_t i = 0;
  while (seen.size() < total) {
    const size_t step = std::min(total - seen.size(), std::max<size_t>(64, seen.size()));
    const size_t had = seen.size();
    seen.resize(had + step);
    if (!ReadBytes(f, seen.data() + had, int(step))) return false;
    for (; i + 16 <= seen.size(); ++i) {
      if (Le32(&seen[i]) == c_sigDescriptor && Le32(&seen[i + 8]) == i) {
        *compressed = i;
        return f->Seek(start, bqSeek_Start);
      }
    }
  }
  return false;
}

}  // namespace

struct bqZipArchive::Data {
  ~Data() { delete file; }
  bqFile* file = nullptr;
  int32_t index = 0;
  bqErrorCode error = 0;
  // The central directory's view of each member, for members whose local
  // header leaves its sizes to a data descriptor.
  struct Member {
    int32_t offset;
    uint32_t compressed;
    uint32_t uncompressed;
  };
  std::vector<Member> members;
};

// ---------------------------------------------------------------------------

bqZipFileDirectory::bqZipFileDirectory() : m_useCurrentPath(false), m_root(nullptr) {}

bqZipFileDirectory& bqZipFileDirectory::GetDirectory() {
  static bqZipFileDirectory s_directory;
  return s_directory;
}

zorString bqZipFileDirectory::FixSlashes(const zorString& path) {
  zorString s = path;
  for (char& c : s) {
    c = char(std::toupper(static_cast<unsigned char>(c)));
    if (c == '\\') c = '/';
  }
  size_t lead = 0;
  while (lead < s.size() && s[lead] == '/') ++lead;
  s.erase(0, lead);
  for (size_t p = s.find(c_bqDoubleSlash); p != zorString::npos; p = s.find(c_bqDoubleSlash, p))
    s.erase(p, 1);
  return s;
}

namespace {

bqZipDirRec* NewRec(const char* name, size_t len) {
  void* mem = zorMallocRelease(offsetof(bqZipDirRec, name) + len + 1);
  if (!mem) zorFATAL("bqZipFileDirectory: out of memory");
  bqZipDirRec* r = static_cast<bqZipDirRec*>(mem);
  r->next = nullptr;
  r->offset = -1;
  r->child = nullptr;
  std::memcpy(r->name, name, len);
  r->name[len] = '\0';
  return r;
}

bqZipDirRec* FindRec(bqZipDirRec* list, const char* name, size_t len) {
  for (bqZipDirRec* r = list; r; r = r->next)
    if (std::strlen(r->name) == len && std::memcmp(r->name, name, len) == 0) return r;
  return nullptr;
}

// Splits at "/"; false when a component is empty or the name too long.
bool SplitPath(const char* path, std::vector<std::pair<const char*, size_t>>* parts) {
  const size_t n = std::strlen(path);
  if (n == 0 || n > size_t(c_bqZipMaxName)) return false;
  size_t from = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || path[i] == '/') {
      if (i == from) return false;
      parts->push_back({path + from, i - from});
      from = i + 1;
    }
  }
  return true;
}

// Unlinks and frees this archive's files; a directory left empty goes too.
void DeleteFrom(bqZipDirRec** link, bqZipArchive* archive) {
  while (bqZipDirRec* r = *link) {
    if (r->offset != -1) {
      if (r->archive == archive) {
        *link = r->next;
        zorFreeRelease(r);
        continue;
      }
    } else {
      DeleteFrom(&r->child, archive);
      if (!r->child) {
        *link = r->next;
        zorFreeRelease(r);
        continue;
      }
    }
    link = &r->next;
  }
}

// The index-th (counting down) file of archive in depth-first order.
const bqZipDirRec* FindNth(const bqZipDirRec* list, bqZipArchive* archive, int32_t* index) {
  for (const bqZipDirRec* r = list; r; r = r->next) {
    if (r->offset != -1) {
      if (r->archive == archive && --*index == 0) return r;
    } else if (const bqZipDirRec* found = FindNth(r->child, archive, index)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace

void bqZipFileDirectory::AddEntry(const char* name, bqZipArchive* archive, int32_t offset) {
  const size_t n = std::strlen(name);
  if (n == 0 || name[n - 1] == '/') return;  // a directory entry
  std::vector<std::pair<const char*, size_t>> parts;
  // Names with an empty component are skipped.
  if (!SplitPath(name, &parts)) return;
  bqZipDirRec** list = &m_root;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    bqZipDirRec* r = FindRec(*list, parts[i].first, parts[i].second);
    if (r) {
      // A file used as a directory, or a directory named as a file: skipped.
      if (last != (r->offset != -1)) return;
    } else {
      r = NewRec(parts[i].first, parts[i].second);
      r->next = *list;
      *list = r;
      if (last) r->offset = 0;  // made a file below
    }
    if (last) {
      r->offset = offset;
      r->archive = archive;
    } else {
      list = &r->child;
    }
  }
}

bqZipInfo bqZipFileDirectory::GetArchive(const char* path) const {
  bqZipInfo none = {nullptr, 0, nullptr};
  std::vector<std::pair<const char*, size_t>> parts;
  if (!path || !SplitPath(path, &parts)) return none;
  const bqZipDirRec* list = m_root;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bqZipDirRec* r = FindRec(const_cast<bqZipDirRec*>(list), parts[i].first, parts[i].second);
    if (!r) return none;
    const bool last = i + 1 == parts.size();
    if (r->offset != -1) {
      if (!last) return none;  // a path continuing below a file
      bqZipInfo info = {r->archive, r->offset, nullptr};
      return info;
    }
    if (last) return none;
    list = r->child;
  }
  return none;
}

void bqZipFileDirectory::DelEntries(bqZipArchive* archive) { DeleteFrom(&m_root, archive); }

// ---------------------------------------------------------------------------

bqZipArchive::bqZipArchive(const zorString& name, const zorString& name2) : m_data(new Data) {
  if (name2.empty()) {
    bqFile* f = new bqFile;
    if (f->Open(name, "rb")) {
      m_data->file = f;
    } else {
      m_data->error = f->LastError();
      delete f;
    }
  } else {
    bqFile* a = new bqFile;
    bqFile* b = new bqFile;
    const bool okA = a->Open(name, "rb");
    const bool okB = okA && b->Open(name2, "rb");
    if (okA && okB) {
      m_data->file = new bqFileMultiSource(a, b);
    } else {
      m_data->error = okA ? b->LastError() : a->LastError();
      delete a;
      delete b;
    }
  }
  bqFile* f = m_data->file;
  if (!f) return;

  bqZipFileDirectory& dir = bqZipFileDirectory::GetDirectory();
  bool damaged = false;
  while (!damaged) {
    uint32_t sig = 0;
    if (!ReadU32(f, &sig)) {
      damaged = true;
      break;
    }
    if (sig == c_sigEnd) break;
    if (sig == c_sigLocal) {
      uint8_t h[26];
      if (!ReadBytes(f, h, sizeof h)) {
        damaged = true;
        break;
      }
      const uint16_t flags = Le16(h + 2);
      const uint16_t method = Le16(h + 4);
      uint64_t compressed = Le32(h + 14);
      if (!Skip(f, uint64_t(Le16(h + 22)) + Le16(h + 24))) {
        damaged = true;
        break;
      }
      if ((flags & 8) && compressed == 0) {
        // Streamed: the sizes follow the data.
        const bool measured = method == 8 ? MeasureDeflate(f, &compressed)
                                          : MeasureStored(f, &compressed);
        if (!measured) {
          damaged = true;
          break;
        }
      }
      if (!Skip(f, compressed)) {
        damaged = true;
        break;
      }
      if (flags & 8) {
        // The descriptor, with or without its optional signature.
        uint32_t next = 0;
        const int32_t at = f->Tell();
        const bool signedDescriptor = ReadU32(f, &next) && next == c_sigDescriptor;
        f->Seek(at, bqSeek_Start);
        if (!Skip(f, signedDescriptor ? 16 : 12)) {
          damaged = true;
          break;
        }
      }
      continue;
    }
    if (sig == c_sigCentral) {
      uint8_t h[42];
      if (!ReadBytes(f, h, sizeof h)) {
        damaged = true;
        break;
      }
      const uint32_t compressed = Le32(h + 16);
      const uint32_t uncompressed = Le32(h + 20);
      const uint16_t nameLength = Le16(h + 24);
      const uint16_t extraLength = Le16(h + 26);
      const uint16_t commentLength = Le16(h + 28);
      const uint32_t offset = Le32(h + 38);
      // Longer names and offsets past 2 GB do not fit the tree: damage.
      if (nameLength > c_bqZipMaxName || offset > 0x7FFFFFFFu) {
        damaged = true;
        break;
      }
      char entry[c_bqZipMaxName + 1];
      if (!ReadBytes(f, entry, nameLength)) {
        damaged = true;
        break;
      }
      entry[nameLength] = '\0';
      for (int i = 0; i < nameLength; ++i)
        entry[i] = char(std::toupper(static_cast<unsigned char>(entry[i])));
      if (!Skip(f, uint64_t(extraLength) + commentLength)) {
        damaged = true;
        break;
      }
      dir.AddEntry(entry, this, int32_t(offset));
      m_data->members.push_back(Data::Member{int32_t(offset), compressed, uncompressed});
      continue;
    }
    damaged = true;
  }
  if (damaged) {
    m_data->error = bqError_BadArchive;
    zorFATAL("Failed to find header signature for %s\n", name.c_str());
  }
}

bqZipArchive::~bqZipArchive() {
  bqZipFileDirectory::GetDirectory().DelEntries(this);
}

bool bqZipArchive::IsArchiveOpen() const { return m_data->file != nullptr; }

bqErrorCode bqZipArchive::Error() const { return m_data->error; }

bqFile* bqZipArchive::File() const { return m_data->file; }

zorString bqZipArchive::GetFirstFileName() {
  m_data->index = 0;
  return GetNextFileName();
}

zorString bqZipArchive::GetNextFileName() {
  ++m_data->index;
  int32_t n = m_data->index;
  const bqZipDirRec* r = FindNth(bqZipFileDirectory::GetDirectory().Root(), this, &n);
  return r ? zorString(r->name) : zorString();
}

uint8_t* bqZipArchive::Open(bqZipInfo& info, int& size, const zorString& name) {
  size = -1;
  bqFile* f = m_data->file;
  info.file = f;
  if (!f) return nullptr;
  uint8_t h[30];
  if (!f->Seek(info.offset, bqSeek_Start) || f->Tell() != info.offset ||
      !ReadBytes(f, h, sizeof h) || Le32(h) != c_sigLocal ||
      !Skip(f, uint64_t(Le16(h + 26)) + Le16(h + 28))) {
    m_data->error = bqError_BadArchive;
    return nullptr;
  }
  const uint16_t flags = Le16(h + 6);
  const uint16_t method = Le16(h + 8);
  uint32_t compressed = Le32(h + 18);
  uint32_t uncompressed = Le32(h + 22);
  if (flags & 8) {
    for (const Data::Member& m : m_data->members)
      if (m.offset == info.offset) {
        compressed = m.compressed;
        uncompressed = m.uncompressed;
      }
  }
  if (uncompressed > 0x7FFFFFFFu ||
      uint64_t(uint32_t(f->Tell())) + (method == 0 ? uncompressed : compressed) > 0x7FFFFFFFu) {
    m_data->error = bqError_BadArchive;
    return nullptr;
  }
  if (method == 8) {
    bqBytesCountReduce(int64_t(compressed));
    uint8_t* data = Inflate(f, compressed, uncompressed);
    if (!data) {
      m_data->error = bqError_BadArchive;
      zorTraceOutput("ZIP error: %s is damaged\n", name.c_str());
      return nullptr;
    }
    size = int(uncompressed);
    return data;
  }
  if (method != 0) {
    m_data->error = bqError_BadArchive;
    zorFATAL("Can't read file \"%s\" because it's compressed (unsupported compression method %d).",
             name.c_str(), int(method));
  }
  size = int(uncompressed);
  return nullptr;
}

bool bqZipArchive::MemberInfo(int32_t offset, int* method, uint32_t* compressed,
                              uint32_t* uncompressed) {
  bqFile* f = m_data->file;
  uint8_t h[30];
  if (!f || !f->Seek(offset, bqSeek_Start) || f->Tell() != offset || !ReadBytes(f, h, sizeof h) ||
      Le32(h) != c_sigLocal)
    return false;
  *method = Le16(h + 8);
  *compressed = Le32(h + 18);
  *uncompressed = Le32(h + 22);
  if (Le16(h + 6) & 8) {
    for (const Data::Member& m : m_data->members)
      if (m.offset == offset) {
        *compressed = m.compressed;
        *uncompressed = m.uncompressed;
      }
  }
  return true;
}

uint8_t* Inflate(bqFile* file, uint32_t compressedSize, uint32_t uncompressedSize) {
  if (uint64_t(uncompressedSize) > uint64_t(compressedSize) * c_maxInflateRatio + 64) return nullptr;
  // One byte more than declared, so a stream that runs past its size shows.
  // A damaged size may ask for more than the heap has: this one allocation
  // may answer null (the open then fails) instead of ending the game.
  const bool silenced = g_zorMemoryManager_ignoreOutOfMemoryErrors;
  g_zorMemoryManager_ignoreOutOfMemoryErrors = true;
  uint8_t* out = new (std::nothrow) uint8_t[size_t(uncompressedSize) + 1];
  g_zorMemoryManager_ignoreOutOfMemoryErrors = silenced;
  if (!out) return nullptr;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
    delete[] out;
    return nullptr;
  }
  zs.next_out = out;
  zs.avail_out = uInt(uncompressedSize) + 1;
  uint8_t in[c_inflateBuffer];
  uint32_t left = compressedSize;
  bool ok = false;
  for (;;) {
    if (zs.avail_in == 0 && left > 0) {
      const int n = left < uint32_t(c_inflateBuffer) ? int(left) : c_inflateBuffer;
      if (file->Read(in, 1, n) != n) {
        inflateEnd(&zs);
        delete[] out;
        zorFATAL("ZIP error: file corrupt");
      }
      left -= uint32_t(n);
      zs.next_in = in;
      zs.avail_in = uInt(n);
    }
    const int ret = inflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      ok = zs.total_out == uncompressedSize;
      break;
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR) break;  // damaged stream
    if (zs.avail_out == 0) break;                   // runs past the size
    if (zs.avail_in == 0 && left == 0) break;       // ends early
    if (ret == Z_BUF_ERROR && zs.avail_in > 0) break;
  }
  inflateEnd(&zs);
  if (!ok) {
    delete[] out;
    return nullptr;
  }
  return out;
}
