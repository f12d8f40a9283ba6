#pragma once
#include <cstdint>
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "game/RE_Time.h"

class bqSerialiser;

// A reference lap: a car's place sampled at a fixed interval, with the lap time.
class mgCarTransforms {
 public:
  struct Transform {
    float sector = 0.0f;
    float speed = 0.0f;
    mlQuaternion orientation;
    mlVector3D position;
  };

  mgCarTransforms(int32_t reserve, const reTime& interval);

  // Answers false when the file's sample count cannot be right.
  bool Serialise(bqSerialiser& s);
  reTime GetLapTime() const;

  std::vector<Transform>& GetTransforms() { return m_transforms; }
  const std::vector<Transform>& GetTransforms() const { return m_transforms; }
  const reTime& GetInterval() const { return m_interval; }
  void SetLapTime(const reTime& t) { m_lapTime = t; }

 private:
  std::vector<Transform> m_transforms;
  reTime m_interval;
  reTime m_lapTime;
};
