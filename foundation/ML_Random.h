#pragma once
// The 16-bit linear congruential random generators. The state always lies in
// 0..65535 and advances as state = (state * 3141 + 13867) mod 65536; the
// sequence from any state is fixed. Callers may step the public state in
// place; the race's replay generator derives from mlRandomGeneratorRange.
#include <cstdint>

class mlRandomGenerator {
 public:
  virtual ~mlRandomGenerator();
};

class mlRandomGeneratorRange : public mlRandomGenerator {
 public:
  mlRandomGeneratorRange() : m_state(1234) {}
  ~mlRandomGeneratorRange() override;

  // Advances the state and returns it (0..65535).
  uint32_t Advance() {
    m_state = (m_state * 3141u + 13867u) & 0xFFFFu;
    return m_state;
  }
  // Advances, then low + ((high - low) * state) * (1/65535): in [low, high].
  float GetRandomInRange(float low, float high) {
    Advance();
    return low + ((high - low) * static_cast<float>(m_state)) * s_reciprocalMax;
  }
  // In [0, 1].
  float GetRandomFloat() { return GetRandomInRange(0.0f, 1.0f); }
  // Advances, then state * n / 65536 (integer division): below n for n > 0.
  uint32_t GetRandomIndex(uint32_t n) {
    Advance();
    return static_cast<uint32_t>((static_cast<uint64_t>(m_state) * n) / s_maxPlusOne);
  }

  uint32_t m_state;

  static const float s_reciprocalMax;  // 1/65535
  static const uint32_t s_maxPlusOne;  // 65536
};

// The general generator, for draws that need not repeat in replays.
class mlRandom : public mlRandomGeneratorRange {
 public:
  mlRandom();
  ~mlRandom() override;

  static mlRandom* s_instance;
};
