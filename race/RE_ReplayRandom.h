#pragma once
// The race's replay-reproducible generator: everything random that a replay
// must repeat draws from it, in the same order, after the race seeds it per
// session. One instance, a member of the race.
#include "foundation/ML_Random.h"

class reReplayRandom : public mlRandomGeneratorRange {
 public:
  reReplayRandom();
  ~reReplayRandom() override;
  static reReplayRandom* GetInstance() { return s_instance; }
  // The generator the race draws from (the one made last, unless changed).
  static void Install(reReplayRandom* r) { s_instance = r; }
  void SetSeed(unsigned seed) {
    m_seed = seed;
    m_state = seed;
  }
  unsigned GetSeed() const { return m_seed; }

 private:
  unsigned m_seed;
  static reReplayRandom* s_instance;
};
