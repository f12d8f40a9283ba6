#include "foundation/ML_Function.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/BQ_FileStream.h"
#include "foundation/ZOR_Debug.h"

namespace {

struct KeyPoint {
  int16_t index;
  int16_t value;
};

int16_t ReadBigEndian16(bqBinaryFileInputStream& stream) {
  unsigned short raw = 0;
  stream.Serialise(raw);
  return static_cast<int16_t>(BigToLittleEndian(raw));
}

}  // namespace

uint16_t BigToLittleEndian(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

int testPair(const void* a, const void* b) {
  int16_t fa, fb;
  std::memcpy(&fa, a, sizeof(fa));
  std::memcpy(&fb, b, sizeof(fb));
  return static_cast<int>(fa) - static_cast<int>(fb);
}

mlFunction::mlFunction(const zorString& name, float xMinimum, float xMaximum, float yMinimum, float yMaximum)
    : m_xMinimum(xMinimum), m_xScale(255.0f / (xMaximum - xMinimum)) {
  for (float& entry : m_table) entry = 0.0f;

  bqBinaryFileInputStream stream(name);
  ReadBigEndian16(stream);
  ReadBigEndian16(stream);
  const int count = ReadBigEndian16(stream);

  // The count and indices come from the file: check them before they size or
  // index anything.
  const int size = stream.Size();
  if (count < 0 || (count > 0 && size >= 0 && count > (size - 6) / 4))
    zorFATAL("mlFunction: \"%s\" claims %d key points", name.c_str(), count);

  std::vector<KeyPoint> keys(static_cast<size_t>(count));
  for (KeyPoint& key : keys) {
    key.value = ReadBigEndian16(stream);
    key.index = ReadBigEndian16(stream);
    if (key.index < 0 || key.index > 255)
      zorFATAL("mlFunction: \"%s\" has a key point at index %d, outside 0..255", name.c_str(), key.index);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const KeyPoint& a, const KeyPoint& b) { return testPair(&a, &b) < 0; });

  const float yStep = 1.0f / 255.0f * (yMaximum - yMinimum);
  int prev = -1;
  float last = 0.0f;
  for (const KeyPoint& key : keys) {
    const int i = key.index;
    const float y = yMinimum + static_cast<float>(key.value) * yStep;
    m_table[i] = y;
    if (prev < 0) {
      for (int k = 0; k < i; ++k) m_table[k] = y;
    } else if (i - prev - 1 > 0) {
      // The ramp reaches y one entry before the key point's own index.
      const float step = (m_table[prev] - y) / static_cast<float>(i - prev - 1);
      float v = y;
      for (int k = i - 1; k > prev; --k) {
        m_table[k] = v;
        v += step;
      }
    }
    prev = i;
    last = y;
  }
  if (prev >= 0)
    for (int k = prev + 1; k < c_tableSize; ++k) m_table[k] = last;
  stream.Close();
}

mlFunction::~mlFunction() {}

float mlFunction::Evaluate(float x) const {
  float u = m_xScale * (x - m_xMinimum);
  // Outside [x0, x1] the table would be indexed out of range.
  if (!(u > 0.0f)) u = 0.0f;
  if (u > 255.0f) u = 255.0f;
  const int k = static_cast<int>(u);
  return m_table[k] + (m_table[k + 1] - m_table[k]) * (u - static_cast<float>(k));
}

mlVector4D mlPlaneIntersectingPoints(const mlVector3D& a, const mlVector3D& b, const mlVector3D& c) {
  mlVector3D e1 = b - c;
  e1.Normalise();
  mlVector3D e2 = a - c;
  e2.Normalise();
  mlVector3D n = mlVectorCross(e1, e2);
  n.Normalise();
  return mlVector4D(n.x, n.y, n.z, a * n);
}
