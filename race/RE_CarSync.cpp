/*
 * Reduces a car to numbers that can be compared between two simulations. Generate makes separate
 * checksums for position, orientation and serialised state, so Compare can tell which part
 * differs, while StateHash folds the serialised bytes into one 64-bit value. Both save the wheel
 * fields that writing disturbs and restore them afterwards. RE_GetDataChecksum builds the table on
 * demand; code calling RE_Crc32 or RE_Crc32Blob directly must run RE_InitCrc32 first.
 */
#include "race/RE_CarSync.h"

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

uint32_t RE_Crc32Table[256];

namespace {
bool s_crcTableBuilt = false;
}

void RE_InitCrc32() {
  if (s_crcTableBuilt) return;
  for (uint32_t i = 0; i < 256; ++i) {
    // The index starts in the top byte and is reduced over eight shifts. Index 1 reaches the top
    // bit after seven, so its entry is the polynomial itself.
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    RE_Crc32Table[i] = c;
  }
  s_crcTableBuilt = true;
}

unsigned RE_Crc32(unsigned value, unsigned crc) {
  return (crc << 8) ^ RE_Crc32Table[((crc >> 24) ^ value) & 0xFFu];
}

unsigned RE_Crc32Blob(const unsigned char* data, unsigned length, unsigned crc) {
  const unsigned groups = length / 4;
  for (unsigned g = 0; g < groups; ++g) {
    const unsigned char* p = data + 4 * g;
    const unsigned word = unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
    crc = RE_Crc32(word, crc);
  }
  const unsigned tail = length % 4;
  if (tail) {
    unsigned word = 0;
    // Shifting leaves the last byte lowest, the one RE_Crc32 uses: a 10-byte buffer contributes
    // bytes 0, 4 and 9.
    for (unsigned i = 0; i < tail; ++i) word = (word << 8) | data[4 * groups + i];
    crc = RE_Crc32(word, crc);
  }
  return crc;
}

unsigned RE_GetDataChecksum(const void* data, unsigned length, unsigned seed) {
  RE_InitCrc32();
  return RE_Crc32Blob(static_cast<const unsigned char*>(data), length, seed);
}

void reCarSync::Generate(reCar& car) {
  const mlVector3D& p = car.GetPosition();
  // The zero fills a fourth float and makes 16 bytes. Both sides of a comparison must use this
  // same layout.
  const float position[4] = {p.x, p.y, p.z, 0.0f};
  m_position = RE_GetDataChecksum(position, sizeof position, 0);
  const mlQuaternion& q = car.GetPhysics()->GetParticle()->GetOrientation();
  const float orientation[4] = {q.w, q.x, q.y, q.z};
  m_orientation = RE_GetDataChecksum(orientation, sizeof orientation, 0);
  unsigned char buffer[c_stateBufferSize];
  carSyncStream stream(buffer, c_stateBufferSize);
  int written = 0;
  bool good = false;
  // Writing a wheel drops its ground-query hint and rounds its slip angle
  // to the stored form: both are put back, so checking a car never changes
  // how it drives on.
  reCarPhysics& physics = *car.GetPhysics();
  int32_t hints[4];
  mlAngleVector slips[4];
  for (int i = 0; i < 4; ++i) {
    hints[i] = physics.GetWheel(i)->m_heightCache;
    slips[i] = physics.GetWheel(i)->m_slipAngle;
  }
  {
    bqSerialiser s(stream);
    car.Serialise(s);
    good = s.Good();
    written = s.Tell();
  }
  for (int i = 0; i < 4; ++i) {
    physics.GetWheel(i)->m_heightCache = hints[i];
    physics.GetWheel(i)->m_slipAngle = slips[i];
  }
  if (!good || written > c_stateBufferSize) zorFATAL("reCarSync::Generate - car physics chunk too small?\n");
  // Only the bytes written are summed, since the rest of the buffer is uninitialised and would
  // differ between runs.
  m_state = RE_GetDataChecksum(buffer, unsigned(written), 0);
}

unsigned reCarSync::Compare(const reCarSync& o) const {
  // Starts with all three agreeing and clears a bit per difference: if only the orientation
  // differs, the result is 7 - 2 = 5.
  unsigned mask = 7;
  if (m_position != o.m_position) mask &= ~1u;
  if (m_orientation != o.m_orientation) mask &= ~2u;
  if (m_state != o.m_state) mask &= ~4u;
  return mask;
}

uint64_t reCarSync::StateHash(reCar& car) {
  // One static buffer serves all calls, so two must not run at the same time.
  static uint8_t bytes[c_stateBufferSize];
  bqBinaryMemoryOutputStream out(bytes, int(sizeof bytes));
  reCarPhysics& p = *car.GetPhysics();
  int32_t hints[4];
  mlAngleVector slips[4];
  for (int i = 0; i < 4; ++i) {
    hints[i] = p.GetWheel(i)->m_heightCache;
    slips[i] = p.GetWheel(i)->m_slipAngle;
  }
  int n = 0;
  {
    bqSerialiser s(out);
    car.Serialise(s);
    n = s.Tell();
  }
  for (int i = 0; i < 4; ++i) {
    p.GetWheel(i)->m_heightCache = hints[i];
    p.GetWheel(i)->m_slipAngle = slips[i];
  }
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}
