#include "platform/gs/gs_png.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/host/pf_options.h"

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void putBE32(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v >> 24));
  out->push_back(uint8_t(v >> 16));
  out->push_back(uint8_t(v >> 8));
  out->push_back(uint8_t(v));
}

uint32_t getBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void chunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t size) {
  putBE32(out, uint32_t(size));
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  if (size) out->insert(out->end(), data, data + size);
  const uLong crc = crc32(0, out->data() + start, uInt(size + 4));
  putBE32(out, uint32_t(crc));
}

int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

int s_level = 1;

bool optPngLevel(const char* v) {
  long n = 0;
  if (!hostParseInt(v, 0, 9, &n)) return false;
  s_level = int(n);
  return true;
}
const HostOption s_pngLevelOption("png-level", "N",
                                  "deflate level of the PNG pictures written (0-9, default 1: fast; the "
                                  "pixels are the same at every level)",
                                  optPngLevel);

// A picture of this many bytes or more is deflated in parts side by side.
const size_t kPartBytes = 256 * 1024;
const int kMostParts = 4;

// One part of a zlib stream as raw deflate blocks: a part before the last
// ends with a sync flush (on a byte boundary), the last finishes the stream.
struct DeflatePart {
  const uint8_t* in;
  size_t size;
  bool last;
  std::vector<uint8_t> out;
  uLong adler;
  bool ok;
};

void deflatePart(DeflatePart* p, int level) {
  p->ok = false;
  p->adler = adler32(adler32(0, nullptr, 0), p->in, uInt(p->size));
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  p->out.resize(deflateBound(&zs, uLong(p->size)) + 64);
  zs.next_in = const_cast<Bytef*>(p->in);
  zs.avail_in = uInt(p->size);
  zs.next_out = p->out.data();
  zs.avail_out = uInt(p->out.size());
  const int r = deflate(&zs, p->last ? Z_FINISH : Z_SYNC_FLUSH);
  p->ok = zs.avail_in == 0 && (p->last ? r == Z_STREAM_END : (r == Z_OK && zs.avail_out > 0));
  p->out.resize(p->out.size() - zs.avail_out);
  deflateEnd(&zs);
}

// The zlib stream of raw: one compress2 for small pictures; large ones in
// parts deflated on threads of their own and joined (each part loses only
// the matches reaching back into the part before it). Either is a single
// zlib stream for any reader.
bool zlibStream(const std::vector<uint8_t>& raw, int level, std::vector<uint8_t>* z) {
  const unsigned cores = std::thread::hardware_concurrency();
  int parts = int(raw.size() / kPartBytes);
  if (parts > kMostParts) parts = kMostParts;
  if (cores && parts > int(cores)) parts = int(cores);
  if (parts < 2) {
    uLongf zsize = compressBound(uLong(raw.size()));
    z->resize(zsize);
    if (compress2(z->data(), &zsize, raw.data(), uLong(raw.size()), level) != Z_OK) return false;
    z->resize(zsize);
    return true;
  }
  std::vector<DeflatePart> part(static_cast<size_t>(parts));
  const size_t step = raw.size() / size_t(parts);
  for (int i = 0; i < parts; ++i) {
    part[size_t(i)].in = raw.data() + step * size_t(i);
    part[size_t(i)].size = i + 1 < parts ? step : raw.size() - step * size_t(i);
    part[size_t(i)].last = i + 1 == parts;
  }
  std::vector<std::thread> threads;
  for (int i = 1; i < parts; ++i) threads.emplace_back(deflatePart, &part[size_t(i)], level);
  deflatePart(&part[0], level);
  for (auto& t : threads) t.join();
  // The zlib header (the level's FLEVEL as zlib writes it), the parts, the
  // Adler-32 of the whole.
  const int flevel = level < 2 ? 0 : (level < 6 ? 1 : (level == 6 ? 2 : 3));
  const uint32_t cmf = 0x78, flg0 = uint32_t(flevel) << 6;
  z->assign({uint8_t(cmf), uint8_t(flg0 + (31 - (cmf * 256 + flg0) % 31) % 31)});
  uLong adler = part[0].adler;
  for (size_t i = 0; i < part.size(); ++i) {
    if (!part[i].ok) return false;
    if (i) adler = adler32_combine(adler, part[i].adler, z_off_t(part[i].size));
    z->insert(z->end(), part[i].out.begin(), part[i].out.end());
  }
  for (int k = 3; k >= 0; --k) z->push_back(uint8_t(adler >> (8 * k)));
  return true;
}

}  // namespace

void gsPngSetLevel(int level) { s_level = level < 0 ? 0 : (level > 9 ? 9 : level); }
int gsPngLevel() { return s_level; }

bool gsPngWrite(const char* path, const uint32_t* rgba, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const size_t stride = size_t(width) * 4 + 1;
  std::vector<uint8_t> raw(stride * size_t(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &raw[stride * size_t(y)];
    row[0] = 0;
    const uint32_t* const in = rgba + size_t(y) * size_t(width);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(row + 1, in, size_t(width) * 4);  // the words are R G B A in memory
#else
    for (int x = 0; x < width; ++x) {
      const uint32_t c = in[x];
      row[1 + x * 4] = uint8_t(c);
      row[2 + x * 4] = uint8_t(c >> 8);
      row[3 + x * 4] = uint8_t(c >> 16);
      row[4 + x * 4] = uint8_t(c >> 24);
    }
#endif
  }
  std::vector<uint8_t> z;
  if (!zlibStream(raw, s_level, &z)) return false;
  std::vector<uint8_t> file(kSignature, kSignature + 8);
  uint8_t ihdr[13];
  const uint32_t w = uint32_t(width), h = uint32_t(height);
  ihdr[0] = uint8_t(w >> 24); ihdr[1] = uint8_t(w >> 16); ihdr[2] = uint8_t(w >> 8); ihdr[3] = uint8_t(w);
  ihdr[4] = uint8_t(h >> 24); ihdr[5] = uint8_t(h >> 16); ihdr[6] = uint8_t(h >> 8); ihdr[7] = uint8_t(h);
  ihdr[8] = 8;   // bit depth
  ihdr[9] = 6;   // RGBA
  ihdr[10] = 0;
  ihdr[11] = 0;
  ihdr[12] = 0;
  chunk(&file, "IHDR", ihdr, 13);
  chunk(&file, "IDAT", z.data(), z.size());
  chunk(&file, "IEND", nullptr, 0);
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

bool gsPngRead(const char* path, std::vector<uint32_t>* rgba, int* width, int* height) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0) return false;
  size_t pos = 8;
  uint32_t w = 0, h = 0;
  int channels = 0;
  std::vector<uint8_t> idat;
  while (pos + 12 <= data.size()) {
    const uint32_t len = getBE32(&data[pos]);
    if (len > data.size() - pos - 12) return false;
    const uint8_t* type = &data[pos + 4];
    const uint8_t* body = &data[pos + 8];
    if (!std::memcmp(type, "IHDR", 4)) {
      if (len < 13) return false;
      w = getBE32(body);
      h = getBE32(body + 4);
      if (body[8] != 8 || body[10] != 0 || body[11] != 0 || body[12] != 0) return false;
      channels = body[9] == 6 ? 4 : (body[9] == 2 ? 3 : 0);
      if (!channels || w == 0 || h == 0 || w > 16384 || h > 16384) return false;
    } else if (!std::memcmp(type, "IDAT", 4)) {
      idat.insert(idat.end(), body, body + len);
    } else if (!std::memcmp(type, "IEND", 4)) {
      break;
    }
    pos += 12 + len;
  }
  if (!channels) return false;
  const size_t stride = size_t(w) * size_t(channels);
  std::vector<uint8_t> raw((stride + 1) * h);
  uLongf rawSize = uLongf(raw.size());
  if (uncompress(raw.data(), &rawSize, idat.data(), uLong(idat.size())) != Z_OK ||
      rawSize != raw.size())
    return false;
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  rgba->assign(size_t(w) * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = &raw[(stride + 1) * y];
    const int filter = row[0];
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= size_t(channels) ? cur[i - channels] : 0;
      const int b = prev[i];
      const int c = i >= size_t(channels) ? prev[i - channels] : 0;
      int v = row[1 + i];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += paeth(a, b, c); break;
        default: return false;
      }
      cur[i] = uint8_t(v);
    }
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &cur[x * size_t(channels)];
      (*rgba)[size_t(y) * w + x] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                   (uint32_t(channels == 4 ? p[3] : 255) << 24);
    }
    prev.swap(cur);
  }
  *width = int(w);
  *height = int(h);
  return true;
}
