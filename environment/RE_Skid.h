#pragma once
// Tyre marks: one scheduler owns a fixed pool of mark sets (one texture
// each) and lends them to the cars' mark makers, which start, extend and end
// a mark per wheel while it slips. Marks never time out: they vanish when
// their storage is taken for newer ones, and all are cleared at each
// session start. Nothing allocates after start-up. Main thread only.
#include <cstdint>

#include "ai/RE_HermiteCurve.h"
#include "environment/RE_CarRenderHooks.h"
#include "foundation/ML_Vector.h"
#include "racerender/RE_RenderingInfo.h"

class qlTexture;
class qlRenderDevicePrimitive;
class reCarPhysics;
class reRenderStateBlock;

class reSkidSet {
 public:
  struct Point {
    mlVector3D position;
    float sideX = 0, sideY = 0;
    mlVector3D direction;
    float length = 0;
    reHermiteCurveShortLinearZ curve;
    float curveIndex = 0;
  };
  struct Segment {
    static constexpr int s_maxLength = 128;
    uint8_t pointCount = 0;
    uint8_t halfWidth = 0;
    uint8_t startStrength = 0;
    uint8_t endStrength = 0;
    uint8_t cached = 0;
    float radius = 0;
    float reciprocalLength = 0;
  };

  static const float s_maxStrength, s_reciprocalMaxStrength, s_maxWidth, s_reciprocalMaxWidth;
  static const float s_hermiteDistanceFactor, s_hermiteNormalBias;

  reSkidSet(const qlTexture* texture, float opacity, int maxPoints, int maxSegments);
  virtual ~reSkidSet();
  virtual void Render(qlRenderDevicePrimitive* renderer);

  void StartSkid(float width, float strength);
  void AddPoint(const mlVector3D& position, const mlVector3D& direction, float strength);
  void MoveLastPoint(const mlVector3D& position, const mlVector3D& direction, float strength);
  const mlVector3D& GetLastPoint() const { return m_lastPoint->position; }
  const mlVector3D& GetLastPointDirection() const { return m_lastPoint->direction; }
  const mlVector3D& GetSecondLastPointDirection() const;
  float GetLastTwoPointsDistanceSq() const;
  void Reset();

  const qlTexture* GetTexture() const { return m_texture; }
  int GetSegmentCount() const { return m_segmentCount; }
  int GetSegmentCapacity() const { return m_maxSegments; }
  int GetPointCount() const { return m_pointCount; }
  int GetPointCapacity() const { return m_maxPoints; }
  bool IsVisible() const { return m_visible != 0; }
  void SetVisible(bool v) { m_visible = v ? 1 : 0; }
  bool HasOpenSegment() const { return m_openSegment != nullptr; }
  int GetSegmentsDrawn() const { return m_segmentsDrawn; }
  int GetPointsDrawn() const { return m_pointsDrawn; }
  // Index i counted from the oldest, wrapping.
  Point& GetPt(int i) { return m_points[(FirstPointIndex() + i) % m_maxPoints]; }
  Segment& GetSegment(int i) { return m_segments[(FirstSegmentIndex() + i) % m_maxSegments]; }
  void*& StateBlock() { return m_stateBlock; }

 private:
  Segment* GetFirstFreeSegment();
  void RemoveFirstSegment();
  Point* GetFirstFreePt();
  void SmoothStrength(float strength);
  int FirstPointIndex() const { return static_cast<int>(m_firstPoint - m_points); }
  int FirstSegmentIndex() const { return static_cast<int>(m_firstSegment - m_segments); }
  void CalculatedCachedInformation(Segment& segment, int firstPoint);
  void DrawSegmentVariable(qlRenderDevicePrimitive* renderer, int firstPoint, Segment& segment, float distanceSq);

  void* m_stateBlock;
  Segment* m_segments;
  Segment* m_firstSegment;
  int m_segmentCount;
  int m_maxSegments;
  Segment* m_openSegment;
  Point* m_points;
  Point* m_firstPoint;
  int m_pointCount;
  int m_maxPoints;
  Point* m_lastPoint;
  int m_segmentsDrawn;
  int m_pointsDrawn;
  float m_opacity;
  const qlTexture* m_texture;
  mlVector3D* m_centres;
  mlVector3D* m_cameraCentres;
  uint8_t m_visible;

  reSkidSet(const reSkidSet&) = delete;
  reSkidSet& operator=(const reSkidSet&) = delete;
};

class reSkidScheduler : public reUncullableNodeNoTransform {
 public:
  explicit reSkidScheduler(int capacity);
  ~reSkidScheduler() override;

  // Fatal beyond the capacity given to the constructor.
  void CreateSkidSets(const qlTexture* texture, float opacity, int count, int maxPoints, int maxSegments);
  reSkidSet* LockSkidSet(const qlTexture* texture);
  void UnlockSkidSet(reSkidSet& set);
  reSkidSet* FindSkidSetForLock(const qlTexture* texture, bool visible);
  void Reset();
  void Render() override;
  // Draws every set into the given renderer (the device's when null).
  void RenderSets(qlRenderDevicePrimitive* renderer);
  void Optimise(qlSceneOptimiserInfo& info) override;

  int GetSetCount() const { return m_count; }
  reSkidSet* GetSet(int i) const { return m_sets[i]; }
  bool IsLocked(int i) const { return m_locks[i] != 0; }
  // Live segments over all sets.
  int CountSegments() const;

  static reSkidScheduler* s_instance;

 private:
  reSkidSet** m_sets;
  int m_capacity;
  int m_count;
  uint8_t* m_locks;
  int m_cursor;
};

// Mark maker of one car.
class reSkidder : public reSceneNodeNoRenderNoChildrenRender {
 public:
  reSkidder(const reCarPhysics* car, bool humanThresholds);
  ~reSkidder() override;
  void Update() override;
  virtual void GetThresholdValues(bool flag, float* startRoad, float* endRoad, float* startOther, float* endOther);
  virtual float GetSkidStrength(float slip) { return 0.2f * slip; }

  bool IsSkidding(int wheel) const { return m_wheels[wheel].skidding != 0; }
  reSkidSet* GetWheelSet(int wheel) const { return m_wheels[wheel].set; }
  // Textures fetched by name (any may be null); tests set their own.
  void SetTextures(const qlTexture* road, const qlTexture* grass, const qlTexture* driveGrass,
                   const qlTexture* loose);

 private:
  struct Wheel {
    int counter = 0;
    reSkidSet* set = nullptr;
    uint8_t skidding = 0;
    mlVector3D previous;
  };
  Wheel m_wheels[4];
  const reCarPhysics* m_car;
  uint8_t m_flag;
  uint8_t m_initialised;
  const qlTexture* m_road;
  const qlTexture* m_grass;
  const qlTexture* m_driveGrass;
  const qlTexture* m_loose;
  const qlTexture* m_looseDrive;
  const qlTexture* m_grassToDrive;
  const qlTexture* m_driveToGrass;
};

extern float g_recommendedSkidDistanceSq;
extern float g_farTooShortDistanceSq;
extern float g_cosThetaThreshold;
extern float g_minimumLengthForSecondPointSq;
extern float g_reSkidMinCurveIndex;
extern float g_reSkidMinCurveLength;
extern float g_reSkidDistanceToDrawFullCurveSq;
extern float g_reSkidDistanceToDrawLinearSq;
extern int g_reSkidMaxCubicSegments;
extern bool g_reSkidDontDoInnerLoop;
extern bool g_reSkidDontLoopAtAll;

// Surface bits the mark maker tells apart.
enum : uint32_t {
  reSkidSurface_Road = 0x8,
  reSkidSurface_Grass = 0x40 | 0x100,
  reSkidSurface_Loose = 0x10 | 0x20 | 0x200,
};
