#pragma once
// IFFParser: reads the chunks of an IFF-style file ("FORM", size, type, then
// hunks of type, size, data) from a binary stream, optionally with the bytes
// of every 32-bit or 16-bit value reversed (a byte-swapped file). A short
// read leaves the stream not good; callers check Good().
#include <cstdint>

#include "foundation/BQ_Stream.h"

// Four characters in reading order, as the number a little-endian read gives.
constexpr uint32_t qlIFFTag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}

inline uint32_t qlByteSwap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

struct IFFForm {
  uint32_t tag, size, type;
};
struct IFFHunk {
  uint32_t type, size;
};

class IFFParser {
 public:
  explicit IFFParser(bqBinaryInputStream* stream) : m_stream(stream), m_swap(false) {}
  virtual ~IFFParser() {}

  void SetSwap(bool swap) { m_swap = swap; }
  bool GetSwap() const { return m_swap; }
  uint32_t GetUInt32();
  void ReadUInt32(void* buffer, int bytes);
  void ReadUInt16(void* buffer, int bytes);
  void ReadUInt8(void* buffer, int bytes);
  // Reads and drops bytes (the data of a hunk nobody reads).
  void Skip(uint32_t bytes);
  IFFForm GetForm();
  IFFHunk GetHunk();
  zorString FileName() const { return m_stream->FileName(); }
  bool Good() const { return m_stream->Good(); }

 private:
  bqBinaryInputStream* m_stream;
  bool m_swap;
};
