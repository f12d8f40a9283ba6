#pragma once
// Little-endian fields of files and records (archives, card records, the
// serialiser's binary form), read and written byte by byte: any byte address
// will do, whatever its alignment, and the host's own byte order never shows.
// Pure functions, safe anywhere.
#include <cstdint>
#include <cstring>
#include <string>

inline uint16_t pfGetLe16(const void* at) {
  const uint8_t* p = static_cast<const uint8_t*>(at);
  return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t pfGetLe32(const void* at) {
  const uint8_t* p = static_cast<const uint8_t*>(at);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void pfPutLe16(void* at, uint16_t v) {
  uint8_t* p = static_cast<uint8_t*>(at);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline void pfPutLe32(void* at, uint32_t v) {
  uint8_t* p = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A float as its 32-bit pattern.
inline void pfPutLeFloat(void* at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  pfPutLe32(at, bits);
}

inline float pfGetLeFloat(const void* at) {
  const uint32_t bits = pfGetLe32(at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Appends to a byte string (writers that grow their output).
inline void pfAppendLe16(std::string& out, uint16_t v) {
  char b[2];
  pfPutLe16(b, v);
  out.append(b, 2);
}

inline void pfAppendLe32(std::string& out, uint32_t v) {
  char b[4];
  pfPutLe32(b, v);
  out.append(b, 4);
}
