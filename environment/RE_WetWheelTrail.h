#pragma once
// On a wet track each car's rear wheels leave short-lived dark streaks and
// throw up a ribbon of spray. One manager node owns a trail per car (at most
// 22); each trail keeps the last few ground points of the two rear wheels.
// Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "racerender/RE_RenderingInfo.h"

class qlRenderDevicePrimitive;
class qlTexture;
class reCarPhysics;
class reRenderStateBlock;

// A small ring keeping at most capacity - 1 elements, the oldest first.
template <class T>
class reCircularArray {
 public:
  explicit reCircularArray(int capacity)
      : m_start(capacity >= 2 ? new T[capacity] : nullptr), m_end(m_start ? m_start + capacity : nullptr) {
    m_first = m_write = m_start;
  }
  ~reCircularArray() { delete[] m_start; }
  void Add(const T& v) {
    if (!m_start) return;
    *m_write = v;
    if (++m_write == m_end) m_write = m_start;
    if (m_write == m_first && ++m_first == m_end) m_first = m_start;
  }
  int Size() const {
    if (!m_start) return 0;
    const long n = m_write - m_first;
    return static_cast<int>(n >= 0 ? n : n + (m_end - m_start));
  }
  const T& operator[](int i) const {
    const long capacity = m_end - m_start;
    return m_start[((m_first - m_start) + i) % capacity];
  }
  void Clear() { m_first = m_write = m_start; }

 private:
  T* m_start;
  T* m_first;
  T* m_write;
  T* m_end;
  reCircularArray(const reCircularArray&) = delete;
  reCircularArray& operator=(const reCircularArray&) = delete;
};

class reWetWheelTrail {
 public:
  static constexpr int c_ringCapacity = 10;
  struct SprayProperty {
    float scale, alpha, vStart;
  };
  static SprayProperty s_precalculatedSprayProperties[10][10];

  reWetWheelTrail(const reCarPhysics* car, bool forced);
  void Update();
  void RenderTyreMarks(qlRenderDevicePrimitive* r);
  void RenderSpray(qlRenderDevicePrimitive* r);

  float GetIntensity() const { return m_intensity; }
  float GetDistance() const { return m_distance; }
  bool IsActive() const { return m_active != 0; }
  const reCarPhysics* GetCar() const { return m_car; }
  const reCircularArray<mlVector3D>& GetRing(int side) const { return side == 0 ? m_left : m_right; }

 private:
  bool Drawable() const;
  const reCarPhysics* m_car;
  float m_distance;
  float m_intensity;
  uint8_t m_active;
  uint8_t m_forced;
  reCircularArray<mlVector3D> m_left;
  reCircularArray<mlVector3D> m_right;
  // The car state of the last update, for drawing.
  mlVector3D m_side;
  mlVector3D m_axles;
  float m_rearHalfWidth;
};

class reWetWheelTrailManager : public reUncullableNodeNoTransform {
 public:
  static constexpr int c_maxTrails = 22;

  reWetWheelTrailManager();
  ~reWetWheelTrailManager() override;
  // Fatal past the 22nd.
  reWetWheelTrail* CreateWetWheelTrail(const reCarPhysics* car, bool forced);
  void Update() override;
  void Render() override;
  void RenderTrails(qlRenderDevicePrimitive* r);

  int GetTrailCount() const { return m_count; }
  reWetWheelTrail* GetTrail(int i) const { return m_trails[i]; }
  bool IsShown() const;

  static reWetWheelTrailManager* s_instance;

 private:
  reRenderStateBlock* m_sprayBlock;
  reRenderStateBlock* m_tyreBlock;
  const qlTexture* m_sprayTexture;
  const qlTexture* m_tyreTexture;
  reWetWheelTrail* m_trails[c_maxTrails];
  int m_count;
};
