/*
 * The newest generator registers itself as the current one, and its destruction clears the pointer
 * only if still current.
 */
#include "race/RE_ReplayRandom.h"

reReplayRandom* reReplayRandom::s_instance = nullptr;

reReplayRandom::reReplayRandom() : m_seed(0) { s_instance = this; }

reReplayRandom::~reReplayRandom() {
  if (s_instance == this) s_instance = nullptr;
}
