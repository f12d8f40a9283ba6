#pragma once
// Shared by the spline tests: a handler that records load reports, values of
// every key type made from one number, and the serialiser round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSplines.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"

class RecordedLoadErrors : public yqAnimationManager::ErrorHandler {
 public:
  RecordedLoadErrors() { yqAnimationManager::SetErrorHandler(this); }
  ~RecordedLoadErrors() { yqAnimationManager::SetErrorHandler(nullptr); }
  void HandleFileError(const zorString message) const override { m_reports.push_back(message.c_str()); }
  void DisplayWarning(const zorString message) const override { m_reports.push_back(message.c_str()); }
  mutable std::vector<std::string> m_reports;
};

// A value of each key type from x (packed: x as a fraction of a unit).
inline void MakeValue(float& v, float x) { v = x; }
inline void MakeValue(mlVector3D& v, float x) { v = mlVector3D(x, -2.0f * x, 0.5f + x); }
inline void MakeValue(mlVector4D& v, float x) { v = mlVector4D(x, 1.0f - x, -x, 0.25f * x); }
inline void MakeValue(yqPackedQuaternion& v, float x) { v = yqPackedQuaternion(mlVector4D(x, -x, 0.5f * x, 0.1f)); }

template <typename T>
T Value(float x) {
  T v;
  MakeValue(v, x);
  return v;
}

inline void ExpectSameValue(float a, float b) { EXPECT_EQ(a, b); }
inline void ExpectSameValue(const mlVector3D& a, const mlVector3D& b) { EXPECT_TRUE(a == b) << a.x << " " << b.x; }
inline void ExpectSameValue(const mlVector4D& a, const mlVector4D& b) { EXPECT_TRUE(a == b) << a.x << " " << b.x; }
inline void ExpectSameValue(const yqPackedQuaternion& a, const yqPackedQuaternion& b) {
  EXPECT_TRUE(a == b) << a[0] << " " << b[0];
}

// Writes the spline's block, then each extra block, in one form.
template <typename Write>
std::string WriteBlocks(bool binary, Write write) {
  if (binary) {
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      write(s);
    }
    return out.Bytes();
  }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    write(s);
  }
  return out.Text();
}

// Reads the bytes of WriteBlocks back in the same form.
template <typename Read>
void ReadBlocks(bool binary, const std::string& bytes, Read read) {
  if (binary) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    read(s);
  } else {
    bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    read(s);
  }
}
