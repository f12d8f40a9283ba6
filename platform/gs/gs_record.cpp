/*
 * Writes the traffic sent to the GS into a dump file and plays such dumps back. The recording
 * functions append to a single open file through put, which drops that file at the first failed
 * write. On the way back, walkDump checks and splits the bytes for two handlers: Replayer drives
 * the GS straight away, while RecordReader packs the records into words that gsReplayRecords can
 * run again later without checking them. Both ways of replaying raise s_replaying for as long as
 * they run, which keeps the recording functions quiet.
 */
#include "platform/gs/gs_record.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_priv.h"
#include "platform/host/pf_options.h"

namespace {

// Null whenever nothing is being recorded. This pointer is the whole recording state, so clearing
// it turns recording off.
FILE* s_file = nullptr;
bool s_replaying = false;  // a replay must not record itself

const char kMagic[8] = {'Z', '8', 'G', 'S', 'D', 'U', 'M', 'P'};
enum { KIND_GIF = 1, KIND_REGISTER = 2, KIND_READ = 3, KIND_VSYNC = 4 };

// After a short write s_file is null, so the remaining puts of the same record do nothing and the
// message appears once. The dump may then end inside a record, which walkDump reports.
void put(const void* p, size_t n) {
  if (s_file && std::fwrite(p, 1, n, s_file) != n) {
    std::fprintf(stderr, "gs: recording stopped, the dump could not be written\n");
    std::fclose(s_file);
    s_file = nullptr;
  }
}
void put8(uint8_t v) { put(&v, 1); }
void put32(uint32_t v) {
  // Shifting fixes the byte order whatever the host's: 1 is written as 01 00 00 00.
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  put(b, 4);
}
void put64(uint64_t v) {
  put32(uint32_t(v));
  put32(uint32_t(v >> 32));
}

// The slot order is the order of a VSYNC record in the file. Recording and setPriv both index
// through it, so a change here would load existing dumps into the wrong registers. i must be 0 to
// 9.
uint64_t* privSlots(GsPrivRegs& r, int i) {
  uint64_t* slots[10] = {&r.PMODE, &r.SMODE1, &r.SMODE2, &r.DISPFB1, &r.DISPLAY1,
                         &r.DISPFB2, &r.DISPLAY2, &r.BGCOLOR, &r.CSR, &r.IMR};
  return slots[i];
}

bool optRecord(const char* value) { return gsRecordOpen(value); }
const HostOption s_recordOption("gs-record", "FILE",
                                "record everything sent to the graphics synthesiser into a dump "
                                "(replay with z8tool gs-replay)",
                                optRecord);

// A cursor over bytes it does not own. A failed take moves nothing, but u64 may have used four
// bytes before it fails, so a caller has to give up after a failure, as walkDump does.
struct Reader {
  const uint8_t* p;
  size_t left;
  bool take(void* out, size_t n) {
    if (n > left) return false;
    if (n == 0) return true;  // an empty record's buffer may be null
    std::memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
  bool u8(uint8_t* v) { return take(v, 1); }
  bool u32(uint32_t* v) {
    uint8_t b[4];
    if (!take(b, 4)) return false;
    *v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
  }
  bool u64(uint64_t* v) {
    uint32_t lo, hi;
    if (!u32(&lo) || !u32(&hi)) return false;
    *v = lo | (uint64_t(hi) << 32);
    return true;
  }
};

}  // namespace

bool gsRecordOpen(const char* path) {
  gsRecordClose();
  s_file = std::fopen(path, "wb");
  if (!s_file) return false;
  put(kMagic, 8);
  put32(1);
  // A put above may have failed and cleared s_file, so a header that could not be written also
  // counts as failure.
  return s_file != nullptr;
}

void gsRecordClose() {
  if (s_file) std::fclose(s_file);
  s_file = nullptr;
}

bool gsRecording() { return s_file != nullptr; }

void gsRecordGif(int path, const uint64_t* data, uint32_t qwc) {
  if (!s_file || s_replaying) return;
  put8(KIND_GIF);
  put8(uint8_t(path));
  put32(qwc);
  // Two words per quadword, sent one by one so that put64 sets their byte order.
  for (uint32_t i = 0; i < qwc * 2; ++i) put64(data[i]);
}

void gsRecordRegister(int address, uint64_t value) {
  if (!s_file || s_replaying) return;
  put8(KIND_REGISTER);
  put8(uint8_t(address));
  put64(value);
}

void gsRecordRead(uint32_t qwc) {
  if (!s_file || s_replaying) return;
  put8(KIND_READ);
  put32(qwc);
}

void gsRecordVSync() {
  if (!s_file || s_replaying) return;
  put8(KIND_VSYNC);
  for (int i = 0; i < 10; ++i) put64(*privSlots(gsPriv(), i));
  // Flushing once a field hands the fields so far to the system even if the program dies later.
  // The loop above may have closed the file, hence the second test.
  if (s_file) std::fflush(s_file);
}

namespace {

// Walks a dump's records, handing each to the replayer or reader; false with
// a message in *error at the first malformed record (those before it handled).
template <class Handler>
bool walkDump(const uint8_t* data, size_t size, Handler& h, const char** error) {
  static const char* const kTruncated = "the dump ends inside a record";
  Reader r{data, size};
  char magic[8];
  uint32_t version = 0;
  *error = nullptr;
  if (!r.take(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) {
    *error = "not a GS dump";
    return false;
  }
  if (!r.u32(&version) || version != 1) {
    *error = "unsupported GS dump version";
    return false;
  }
  // Runs only after the header is accepted, so a file that is no dump leaves the GS as it was.
  h.start();
  while (r.left > 0) {
    uint8_t kind;
    // The loop condition leaves at least one byte, so this cannot fail.
    r.u8(&kind);
    if (kind == KIND_GIF) {
      uint8_t path;
      uint32_t qwc;
      if (!r.u8(&path) || !r.u32(&qwc)) { *error = kTruncated; return false; }
      if (path < 1 || path > 3) { *error = "GIF record on a path other than 1-3"; return false; }
      // Dividing what is left avoids overflow where size_t has 32 bits: 0x10000000 x 16 would wrap
      // to 0 and pass. It also bounds what the handlers allocate by the size of the dump.
      if (qwc > r.left / 16) { *error = kTruncated; return false; }
      h.gif(path, r.p, qwc);
      r.p += size_t(qwc) * 16;
      r.left -= size_t(qwc) * 16;
    } else if (kind == KIND_REGISTER) {
      uint8_t addr;
      uint64_t value;
      if (!r.u8(&addr) || !r.u64(&value)) { *error = kTruncated; return false; }
      h.reg(addr, value);
    } else if (kind == KIND_READ) {
      uint32_t qwc;
      if (!r.u32(&qwc)) { *error = kTruncated; return false; }
      h.read(qwc);
    } else if (kind == KIND_VSYNC) {
      uint64_t v[10];
      bool got = true;
      for (int i = 0; i < 10 && got; ++i) got = r.u64(&v[i]);
      if (!got) { *error = kTruncated; return false; }
      // A handler that asks to stop ends the walk as a success; later records are not examined.
      if (!h.vsync(v)) return true;
    } else {
      *error = "unknown record kind in the dump";
      return false;
    }
  }
  return true;
}

// GIF data as 64-bit words (the dump's are little-endian).
void gifWords(const uint8_t* bytes, uint32_t qwc, uint64_t* out) {
  const size_t words = size_t(qwc) * 2;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The data can start at any byte offset in the dump, so it is copied rather than read through a
  // cast pointer. With no words, out may be null.
  if (words) std::memcpy(out, bytes, words * 8);
#else
  for (size_t i = 0; i < words; ++i) {
    uint64_t w = 0;
    // Builds from the last byte down, so the bytes 01 02 followed by six zeros give 0x0201.
    for (int b = 7; b >= 0; --b) w = (w << 8) | bytes[i * 8 + size_t(b)];
    out[i] = w;
  }
#endif
}

void readBack(uint32_t qwc) {
  // Room for 64 quadwords, whose contents are thrown away. A read of 150 goes as 64, 64 and 22.
  uint64_t sink[2 * 64];
  while (qwc > 0) {
    const uint32_t n = qwc > 64 ? 64 : qwc;
    if (gsReadImage(sink, n) < n) break;  // the rest would read nothing
    qwc -= n;
  }
}

void setPriv(const uint64_t* v) {
  for (int i = 0; i < 10; ++i) *privSlots(gsPriv(), i) = v[i];
}

// Each record sent to the GS as it is read.
struct Replayer {
  bool (*onField)(void*, uint32_t);
  void* user;
  uint32_t field = 0;
  std::vector<uint64_t> buf;  // grown, never shrunk: each record's words are all written before use
  void start() {
    gsReset();
    s_replaying = true;
  }
  void gif(int path, const uint8_t* bytes, uint32_t qwc) {
    if (buf.size() < size_t(qwc) * 2) buf.resize(size_t(qwc) * 2);
    gifWords(bytes, qwc, buf.data());
    gsGifWrite(path, buf.data(), qwc);
  }
  void reg(int addr, uint64_t value) { gsWriteRegister(addr, value); }
  void read(uint32_t qwc) { readBack(qwc); }
  bool vsync(const uint64_t* v) {
    setPriv(v);
    return !onField || onField(user, field++);
  }
};

// Records kept as words: a head word (kind, path or address, count) and the
// record's words after it.
enum : uint64_t { HEAD_KIND = 0xFF };
// Kind in bits 0-7, path or address from bit 8, count in the upper half: a GIF record on path 2
// with 3 quadwords has the head 0x0000000300000201.
uint64_t head(int kind, int aux, uint32_t count) { return uint64_t(kind) | (uint64_t(aux) << 8) | (uint64_t(count) << 32); }

struct RecordReader {
  std::vector<uint64_t>* words;
  void start() {}
  void gif(int path, const uint8_t* bytes, uint32_t qwc) {
    const size_t at = words->size();
    words->push_back(head(KIND_GIF, path, qwc));
    // Growing may move the storage, so the position is kept as an index and data() is taken only
    // afterwards.
    words->resize(at + 1 + size_t(qwc) * 2);
    gifWords(bytes, qwc, words->data() + at + 1);
  }
  void reg(int addr, uint64_t value) {
    words->push_back(head(KIND_REGISTER, addr, 0));
    words->push_back(value);
  }
  void read(uint32_t qwc) { words->push_back(head(KIND_READ, 0, qwc)); }
  bool vsync(const uint64_t* v) {
    words->push_back(head(KIND_VSYNC, 0, 0));
    words->insert(words->end(), v, v + 10);
    return true;
  }
};

}  // namespace

bool gsReplayDump(const uint8_t* data, size_t size, bool (*onField)(void*, uint32_t), void* user,
                  const char** error) {
  Replayer h{onField, user, 0, {}};
  const bool ok = walkDump(data, size, h, error);
  // Cleared after a failure or an early stop too; left set, it would silence all later recording.
  s_replaying = false;
  return ok;
}

bool gsReadDumpRecords(const uint8_t* data, size_t size, GsDumpRecords* out, const char** error) {
  out->words.clear();
  RecordReader h{&out->words};
  if (walkDump(data, size, h, error)) return true;
  out->words.clear();
  return false;
}

// The words must be as gsReadDumpRecords left them: the end is tested only between records, and
// each head's count is what finds the next head.
void gsReplayRecords(const GsDumpRecords& records, bool (*onField)(void*, uint32_t), void* user) {
  gsReset();
  s_replaying = true;
  const uint64_t* w = records.words.data();
  const uint64_t* const end = w + records.words.size();
  uint32_t field = 0;
  while (w < end) {
    const uint64_t h = *w++;
    const uint32_t count = uint32_t(h >> 32);
    switch (h & HEAD_KIND) {
      case KIND_GIF:
        gsGifWrite(int((h >> 8) & 0xFF), w, count);
        w += size_t(count) * 2;
        break;
      case KIND_REGISTER: gsWriteRegister(int((h >> 8) & 0xFF), *w++); break;
      case KIND_READ: readBack(count); break;
      // Only VSYNC is left, since RecordReader stores no other kinds.
      default:
        setPriv(w);
        w += 10;
        // A break here would leave only the switch, so the loop is ended by moving w to the end.
        if (onField && !onField(user, field++)) w = end;
        break;
    }
  }
  s_replaying = false;
}

bool gsLoadDumpFile(const char* path, std::vector<uint8_t>* out) {
  out->clear();
  gzFile f = gzopen(path, "rb");  // reads uncompressed files as they are
  if (!f) return false;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out->insert(out->end(), buf, buf + n);
  // gzread gives 0 at the end of the data and a negative value on an error, and both stop the
  // loop.
  const bool ok = n == 0;
  gzclose(f);
  return ok;
}
