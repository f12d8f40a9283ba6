#include "foundation/ML_Random.h"

const float mlRandomGeneratorRange::s_reciprocalMax = 1.0f / 65535.0f;
const uint32_t mlRandomGeneratorRange::s_maxPlusOne = 65536;

mlRandomGenerator::~mlRandomGenerator() {}

mlRandomGeneratorRange::~mlRandomGeneratorRange() {}

mlRandom* mlRandom::s_instance = nullptr;

mlRandom::mlRandom() { s_instance = this; }

mlRandom::~mlRandom() {
  if (s_instance == this) s_instance = nullptr;
}
