/*
 * Reads tags, sizes and hunk data from a binary stream, with ReadUInt8 as the one place that
 * touches the bytes and the wider reads reversing them afterwards when the swap flag is set.
 */
#include "graphics/assets/QL_IFFParser.h"

#include <cstring>
#include <utility>

#include "platform/pf_le.h"

uint32_t IFFParser::GetUInt32() {
  uint8_t b[4] = {0, 0, 0, 0};
  ReadUInt8(b, 4);
  const uint32_t v = pfGetLe32(b);
  return m_swap ? qlByteSwap32(v) : v;
}

void IFFParser::ReadUInt8(void* buffer, int bytes) {
  if (bytes <= 0) return;
  if (!m_stream->Good()) {
    // A stream that has already failed yields zeros, so callers never see stale buffer contents.
    std::memset(buffer, 0, size_t(bytes));
    return;
  }
  m_stream->Serialise(buffer, bytes);
}

void IFFParser::ReadUInt32(void* buffer, int bytes) {
  ReadUInt8(buffer, bytes);
  if (!m_swap) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  // Only whole groups of four are reversed; with 6 bytes the last two stay as read.
  for (int i = 0; i + 4 <= bytes; i += 4) {
    std::swap(p[i], p[i + 3]);
    std::swap(p[i + 1], p[i + 2]);
  }
}

void IFFParser::ReadUInt16(void* buffer, int bytes) {
  ReadUInt8(buffer, bytes);
  if (!m_swap) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (int i = 0; i + 2 <= bytes; i += 2) std::swap(p[i], p[i + 1]);
}

void IFFParser::Skip(uint32_t bytes) {
  uint8_t scratch[256];
  while (bytes > 0 && m_stream->Good()) {
    const uint32_t n = bytes < sizeof(scratch) ? bytes : uint32_t(sizeof(scratch));
    ReadUInt8(scratch, int(n));
    bytes -= n;
  }
}

IFFForm IFFParser::GetForm() {
  IFFForm f;
  f.tag = GetUInt32();
  f.size = GetUInt32();
  f.type = GetUInt32();
  return f;
}

IFFHunk IFFParser::GetHunk() {
  IFFHunk h;
  h.type = GetUInt32();
  h.size = GetUInt32();
  return h;
}
