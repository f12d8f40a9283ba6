/*
 * Converts tone libraries, voice streams and albums between file bytes and memory. Readers share
 * Header for the size, magic and version, then hold counts and offsets against the bytes present
 * before they use them. Writers go through their checks first and emit bytes once nothing is left
 * to refuse. The album pair is built on the voice stream pair, since a part is a complete voice
 * stream. Refusals end in Fail, whose false result the readers and writers pass on.
 */
#include "platform/snd/snd_formats.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Built from single bytes, so neither the host's byte order nor the alignment of p matters.
uint32_t FormatGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void FormatPut32(std::string* out, uint32_t v) {
  const char b[4] = {char(v & 255), char(v >> 8 & 255), char(v >> 16 & 255), char(v >> 24 & 255)};
  out->append(b, 4);
}

// Needs name.size() <= field, or the padding length would wrap round to a huge size_t. The name
// limits are one below the field sizes (123 of 124, 63 of 64), so a name that passed GoodName gets
// at least one NUL.
void PutName(std::string* out, const std::string& name, size_t field) {
  out->append(name);
  out->append(field - name.size(), '\0');
}

void PutPcm(std::string* out, const std::vector<int16_t>& samples) {
  for (int16_t s : samples) {
    // Going through uint16_t makes the shift bring in zeros: -2 becomes 0xFFFE and is written as
    // FE FF.
    const uint16_t u = uint16_t(s);
    const char b[2] = {char(u & 255), char(u >> 8)};
    out->append(b, 2);
  }
}

// Reads 2 * count bytes without a check of its own; the callers compare that size with the file
// first.
void GetPcm(const uint8_t* p, size_t count, std::vector<int16_t>* out) {
  out->resize(count);
  for (size_t i = 0; i < count; ++i) (*out)[i] = int16_t(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
}

// Returns false so that a caller can refuse in one return statement. A null error drops the text,
// and a message longer than 255 characters is cut.
bool Fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(std::string* error, const char* format, ...) {
  if (error) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *error = text;
  }
  return false;
}

// A fixed name field: NUL-terminated within it, at most max characters, printable.
bool ReadName(const uint8_t* p, size_t field, size_t max, std::string* name) {
  // The search ends with the field, so a name without a NUL is refused instead of running on into
  // the next field.
  const void* nul = std::memchr(p, 0, field);
  if (!nul) return false;
  const size_t n = size_t(static_cast<const uint8_t*>(nul) - p);
  if (n == 0 || n > max) return false;
  for (size_t i = 0; i < n; ++i)
    if (p[i] < 0x20 || p[i] == 0x7f) return false;
  name->assign(reinterpret_cast<const char*>(p), n);
  return true;
}

// The writers' counterpart of ReadName. unsigned char lets bytes from 0x80 up pass, as they do on
// reading; a NUL inside the string is refused, since it would cut the name short when read back.
bool GoodName(const std::string& name, size_t max) {
  if (name.empty() || name.size() > max) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool Header(const uint8_t* data, size_t size, const char* magic, size_t bytes, std::string* error) {
  // Callers later subtract the header size from size, which cannot wrap because this test comes
  // first.
  if (size < bytes) return Fail(error, "%zu bytes: shorter than the %zu-byte header", size, bytes);
  if (std::memcmp(data, magic, 4) != 0) return Fail(error, "not a %s file", magic);
  const uint32_t version = FormatGet32(data + 4);
  if (version != c_sndFormatVersion) return Fail(error, "version %u (1 expected)", version);
  return true;
}

constexpr size_t c_vsHeader = 20;

}  // namespace

int sndToneLibrary::Find(const char* name) const {
  // Searches from the back, so the last of several equal names would win. The test in i-- > 0
  // looks at the old value, which lets index 0 be visited too.
  for (size_t i = tones.size(); i-- > 0;)
    if (strcasecmp(tones[i].name.c_str(), name) == 0) return int(i);
  return -1;
}

uint64_t sndToneLibrary::PcmBytes() const {
  uint64_t n = 0;
  for (const sndTone& t : tones) n += uint64_t(t.samples.size()) * 2;
  return n;
}

int sndAlbum::Find(const char* name) const {
  for (size_t i = 0; i < parts.size(); ++i)
    if (strcasecmp(parts[i].name.c_str(), name) == 0) return int(i);
  return -1;
}

char sndFormatOf(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  if (std::memcmp(data, "Z8TL", 4) == 0) return 't';
  if (std::memcmp(data, "Z8VS", 4) == 0) return 'v';
  if (std::memcmp(data, "Z8AL", 4) == 0) return 'a';
  return 0;
}

bool sndReadToneLibrary(const uint8_t* data, size_t size, sndToneLibrary* out, std::string* error) {
  // Cleared at once and filled by the swap at the end, so a refused file leaves an empty library,
  // not a half-read one.
  out->tones.clear();
  if (!Header(data, size, "Z8TL", 12, error)) return false;
  const uint32_t count = FormatGet32(data + 8);
  // 64 bits, because a large count times 148 overflows 32. In a 308-byte file 296 bytes follow the
  // header: two tones pass, three (444) do not. Coming before the vector is sized, this also keeps
  // a false count from asking for more entries than the file could hold.
  if (uint64_t(count) * c_sndToneEntryBytes > size - 12)
    return Fail(error, "%u tones do not fit the file", count);
  std::vector<sndTone> tones(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 12 + size_t(i) * c_sndToneEntryBytes;
    sndTone& t = tones[i];
    if (!ReadName(e, 124, c_sndToneNameMax, &t.name)) return Fail(error, "tone %u: bad name", i);
    t.rate = FormatGet32(e + 124);
    const uint32_t flags = FormatGet32(e + 128);
    t.loop = (flags & 1) != 0;
    t.loopStart = FormatGet32(e + 132);
    t.loopEnd = FormatGet32(e + 136);
    const uint32_t offset = FormatGet32(e + 140);
    const uint32_t samples = FormatGet32(e + 144);
    if (t.rate < c_sndMinRate || t.rate > c_sndMaxRate)
      return Fail(error, "tone \"%s\": rate %u", t.name.c_str(), t.rate);
    if (flags & ~1u) return Fail(error, "tone \"%s\": flags %08x", t.name.c_str(), flags);
    // The first test keeps size - offset from wrapping. In a 1000-byte file with offset 900, 50
    // samples (100 bytes) fit and 51 do not.
    if (offset > size || uint64_t(samples) * 2 > size - offset)
      return Fail(error, "tone \"%s\": data outside the file", t.name.c_str());
    if (t.loop && !(t.loopStart < t.loopEnd && t.loopEnd <= samples))
      return Fail(error, "tone \"%s\": loop %u-%u of %u samples", t.name.c_str(), t.loopStart,
                  t.loopEnd, samples);
    for (uint32_t j = 0; j < i; ++j)
      if (strcasecmp(tones[j].name.c_str(), t.name.c_str()) == 0)
        return Fail(error, "tone \"%s\" twice", t.name.c_str());
    GetPcm(data + offset, samples, &t.samples);
  }
  out->tones.swap(tones);
  return true;
}

bool sndReadVoiceStream(const uint8_t* data, size_t size, sndVoiceStream* out, std::string* error) {
  // Nothing is stored in *out until the checks have passed, so a refused stream leaves the
  // caller's old one in place.
  if (!Header(data, size, "Z8VS", c_vsHeader, error)) return false;
  const uint32_t rate = FormatGet32(data + 8);
  const uint32_t channels = FormatGet32(data + 12);
  const uint32_t frames = FormatGet32(data + 16);
  if (rate < c_sndMinRate || rate > c_sndMaxRate) return Fail(error, "rate %u", rate);
  if (channels != 1 && channels != 2) return Fail(error, "%u channels", channels);
  // A 44-byte file has 24 bytes after the header, enough for 6 stereo frames of 4 bytes. Bytes
  // beyond the stated frames are ignored.
  if (uint64_t(frames) * channels * 2 > size - c_vsHeader)
    return Fail(error, "%u frames do not fit the file", frames);
  out->rate = rate;
  out->channels = channels;
  GetPcm(data + c_vsHeader, size_t(frames) * channels, &out->samples);
  return true;
}

bool sndReadAlbum(const uint8_t* data, size_t size, sndAlbum* out, std::string* error) {
  out->parts.clear();
  if (!Header(data, size, "Z8AL", 12, error)) return false;
  const uint32_t count = FormatGet32(data + 8);
  if (uint64_t(count) * c_sndPartEntryBytes > size - 12)
    return Fail(error, "%u parts do not fit the file", count);
  std::vector<sndAlbumPart> parts(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 12 + size_t(i) * c_sndPartEntryBytes;
    sndAlbumPart& p = parts[i];
    if (!ReadName(e, 64, c_sndPartNameMax, &p.name)) return Fail(error, "part %u: bad name", i);
    const uint32_t offset = FormatGet32(e + 64);
    const uint32_t bytes = FormatGet32(e + 68);
    if (offset > size || bytes > size - offset)
      return Fail(error, "part \"%s\": outside the file", p.name.c_str());
    for (uint32_t j = 0; j < i; ++j)
      if (strcasecmp(parts[j].name.c_str(), p.name.c_str()) == 0)
        return Fail(error, "part \"%s\" twice", p.name.c_str());
    std::string why;
    // Passing the part's own size, not the rest of the file, keeps a stream from reading into its
    // neighbour.
    if (!sndReadVoiceStream(data + offset, bytes, &p.stream, &why))
      return Fail(error, "part \"%s\": %s", p.name.c_str(), why.c_str());
  }
  out->parts.swap(parts);
  return true;
}

bool sndWriteToneLibrary(const sndToneLibrary& lib, std::string* out, std::string* error) {
  // The first pass checks the tones and adds up the file size. Tones of 100 and 50 samples give a
  // table end of 308, data at 308 and 508, and a total of 608.
  const uint64_t table = 12 + uint64_t(lib.tones.size()) * c_sndToneEntryBytes;
  uint64_t offset = table;
  for (size_t i = 0; i < lib.tones.size(); ++i) {
    const sndTone& t = lib.tones[i];
    if (!GoodName(t.name, c_sndToneNameMax)) return Fail(error, "tone %zu: bad name", i);
    for (size_t j = 0; j < i; ++j)
      if (strcasecmp(lib.tones[j].name.c_str(), t.name.c_str()) == 0)
        return Fail(error, "tone \"%s\" twice", t.name.c_str());
    if (t.rate < c_sndMinRate || t.rate > c_sndMaxRate)
      return Fail(error, "tone \"%s\": rate %u", t.name.c_str(), t.rate);
    if (t.loop && !(t.loopStart < t.loopEnd && t.loopEnd <= t.samples.size()))
      return Fail(error, "tone \"%s\": bad loop", t.name.c_str());
    offset += uint64_t(t.samples.size()) * 2;
  }
  // No offset written below exceeds this total, so the casts to uint32_t lose nothing.
  if (offset > 0xFFFFFFFFu) return Fail(error, "library over 4 GB");
  out->clear();
  out->append("Z8TL", 4);
  FormatPut32(out, c_sndFormatVersion);
  FormatPut32(out, uint32_t(lib.tones.size()));
  offset = table;
  for (const sndTone& t : lib.tones) {
    PutName(out, t.name, 124);
    FormatPut32(out, t.rate);
    FormatPut32(out, t.loop ? 1 : 0);
    FormatPut32(out, t.loop ? t.loopStart : 0);
    FormatPut32(out, t.loop ? t.loopEnd : 0);
    FormatPut32(out, uint32_t(offset));
    FormatPut32(out, uint32_t(t.samples.size()));
    offset += uint64_t(t.samples.size()) * 2;
  }
  // Must follow the order of the entry loop, which handed out the offsets as a running sum.
  for (const sndTone& t : lib.tones) PutPcm(out, t.samples);
  return true;
}

bool sndWriteVoiceStream(const sndVoiceStream& vs, std::string* out, std::string* error) {
  if (vs.rate < c_sndMinRate || vs.rate > c_sndMaxRate) return Fail(error, "rate %u", vs.rate);
  if (vs.channels != 1 && vs.channels != 2) return Fail(error, "%u channels", vs.channels);
  // Comes after the channel check, which rules out a modulo by zero.
  if (vs.samples.size() % vs.channels) return Fail(error, "a partial frame");
  if (uint64_t(vs.samples.size()) * 2 + c_vsHeader > 0xFFFFFFFFu) return Fail(error, "over 4 GB");
  out->clear();
  out->append("Z8VS", 4);
  FormatPut32(out, c_sndFormatVersion);
  FormatPut32(out, vs.rate);
  FormatPut32(out, vs.channels);
  FormatPut32(out, vs.Frames());
  PutPcm(out, vs.samples);
  return true;
}

bool sndWriteAlbum(const sndAlbum& album, std::string* out, std::string* error) {
  // Parts are encoded in full first, because the table ahead of the data needs their sizes.
  std::vector<std::string> bodies(album.parts.size());
  uint64_t offset = 12 + uint64_t(album.parts.size()) * c_sndPartEntryBytes;
  for (size_t i = 0; i < album.parts.size(); ++i) {
    const sndAlbumPart& p = album.parts[i];
    if (!GoodName(p.name, c_sndPartNameMax)) return Fail(error, "part %zu: bad name", i);
    for (size_t j = 0; j < i; ++j)
      if (strcasecmp(album.parts[j].name.c_str(), p.name.c_str()) == 0)
        return Fail(error, "part \"%s\" twice", p.name.c_str());
    std::string why;
    if (!sndWriteVoiceStream(p.stream, &bodies[i], &why))
      return Fail(error, "part \"%s\": %s", p.name.c_str(), why.c_str());
    offset += bodies[i].size();
  }
  if (offset > 0xFFFFFFFFu) return Fail(error, "album over 4 GB");
  out->clear();
  out->append("Z8AL", 4);
  FormatPut32(out, c_sndFormatVersion);
  FormatPut32(out, uint32_t(album.parts.size()));
  offset = 12 + uint64_t(album.parts.size()) * c_sndPartEntryBytes;
  for (size_t i = 0; i < album.parts.size(); ++i) {
    PutName(out, album.parts[i].name, 64);
    FormatPut32(out, uint32_t(offset));
    FormatPut32(out, uint32_t(bodies[i].size()));
    offset += bodies[i].size();
  }
  for (const std::string& b : bodies) out->append(b);
  return true;
}
