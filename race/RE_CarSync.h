#pragma once
// The checksum both the replay's sync check and link play compare: a
// table-driven CRC-32 step (polynomial 0x04C11DB7, most significant bit
// first) fed one byte per 4-byte group of a buffer, as the peer computes it,
// and the three checksums that describe one car.
#include <cstdint>

#include "foundation/BQ_MemoryStream.h"

class reCar;

extern uint32_t RE_Crc32Table[256];
void RE_InitCrc32();
// Only the low 8 bits of value enter.
unsigned RE_Crc32(unsigned value, unsigned crc);
// Whole 4-byte groups enter by their first byte; a 1-3 byte tail by its last.
unsigned RE_Crc32Blob(const unsigned char* data, unsigned length, unsigned crc);
unsigned RE_GetDataChecksum(const void* data, unsigned length, unsigned seed);

// A binary memory stream over the caller's buffer, for one car's state.
class carSyncStream : public bqBinaryMemoryOutputStream {
 public:
  carSyncStream(void* buffer, int size) : bqBinaryMemoryOutputStream(buffer, size) {}
};

class reCarSync {
 public:
  static const int c_stateBufferSize = 5120;
  reCarSync() : m_position(0), m_orientation(0), m_state(0) {}
  reCarSync(const reCarSync& o) = default;
  reCarSync& operator=(const reCarSync& o) {
    m_position = o.m_position;
    m_orientation = o.m_orientation;
    m_state = o.m_state;
    return *this;
  }
  void Generate(reCar& car);
  // FNV-1a over every byte of the car's serialised state (the sync checksum
  // reads one byte in four); the wheels' slip angles and height hints, which
  // writing a state rounds, are put back, so the car is left as it was.
  static uint64_t StateHash(reCar& car);
  // 7 agreeing; bit 1 position, 2 orientation, 4 state lost where they differ.
  unsigned Compare(const reCarSync& o) const;

  uint32_t m_position;
  uint32_t m_orientation;
  uint32_t m_state;
};
