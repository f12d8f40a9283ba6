#include "platform/gs/gs_png.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  uLongf zsize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(zsize);
  if (compress2(z.data(), &zsize, raw.data(), uLong(raw.size()), s_level) != Z_OK) return false;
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
  chunk(&file, "IDAT", z.data(), zsize);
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
