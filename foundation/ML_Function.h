#pragma once
// mlFunction: a 256-step curve read from a small big-endian key-point file
// and evaluated by linear interpolation (the engine-sound curves); and the
// plane through three points.
#include <cstdint>
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class mlFunction {
 public:
  // Reads the curve file name: two ignored 16-bit values, a signed 16-bit key
  // count, then per key point a value 0..255 and a table index 0..255.
  mlFunction(const zorString& name, float xMinimum, float xMaximum, float yMinimum, float yMaximum);
  ~mlFunction();

  // x is clamped into the table's range.
  float Evaluate(float x) const;

  // Inspection for tests and tools.
  float GetTableEntry(int i) const { return m_table[i]; }
  static const int c_tableSize = 257;

 private:
  float m_xMinimum;
  float m_xScale;  // 255 / (x maximum - x minimum)
  float m_table[c_tableSize];
};

// The plane's unit normal in x, y, z and its distance term in w: points p of
// the plane satisfy p . n = w.
mlVector4D mlPlaneIntersectingPoints(const mlVector3D& a, const mlVector3D& b, const mlVector3D& c);

uint16_t BigToLittleEndian(uint16_t value);
// Difference of the first 16-bit fields of two key-point records (a sort
// comparison); each argument points at a record of two int16_t.
int testPair(const void* a, const void* b);
