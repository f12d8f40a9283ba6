#pragma once
// Contrails: thin vapour ribbons from a fast car's wing tips, one node per
// car with up to two trails fed from the model's "contrail" nulls, fading
// out behind the car. All contrails share one state block, which the world
// environment owns. Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "racerender/RE_RenderingInfo.h"

class qlRenderDevicePrimitive;
struct qlPrimitiveVertex;
class qlTexture;
class reCarModelGeometryInfo;
class reCarPhysics;
class reLODSwitcher;
class reRenderStateBlock;
class mlTransform;

struct reContrailTweakers {
  float halfWidth = 0.075f;
  float halfHeight = 0.075f;
  float uPerMetre = 0.25f;
  float intensityPerSpeed = 0.0625f;
  float speedThreshold = 69.444443f;  // 250 km/h
  int alphaChangePerFrame = -4;
  int pointDivisor = 1;
};
extern reContrailTweakers g_contrailTweakers;

// Finds a model's contrail emitters among its named nulls.
class reContrailNullUtil {
 public:
  static const char* const s_contrailName;
  static const char* const s_contrailWrongName;

  explicit reContrailNullUtil(const reCarModelGeometryInfo* info);
  void Read(const char* name, const mlTransform& transform);

  mlVector3D m_positions[2];
  int m_count;
  uint8_t m_overflow;
};

class reContrailsStateBlock {
 public:
  reContrailsStateBlock();
  ~reContrailsStateBlock();
  void Apply() const;
  const qlTexture* GetTexture() const { return m_texture; }

 private:
  const qlTexture* m_texture;
  reRenderStateBlock* m_block;
  reContrailsStateBlock(const reContrailsStateBlock&) = delete;
  reContrailsStateBlock& operator=(const reContrailsStateBlock&) = delete;
};

class reContrail : public reUncullableNodeNoTransform {
 public:
  static constexpr int c_pointCount = 8;
  static constexpr int c_maxTrails = 2;
  static const int s_contrailDisplayListIndex = 3;

  struct Point {
    mlVector3D position;
    uint32_t colour = 0;  // transparent: an unlaid point is never drawn
    float length = 0;
    mlVector3D side = mlVector3D(0.0f, 1.0f, 0.0f);
  };
  struct reTrail {
    mlVector3D emitter;
    Point points[c_pointCount];
    int head = 0;
    float stepCounter = 0;
    float framePhase = 0;
    float drawInterval = 0.125f;
  };

  reContrail(reLODSwitcher* model, const mlVector3D* emitters, int count);
  ~reContrail() override {}
  void Startup(const reCarPhysics* car);
  void Shutdown() { m_car = nullptr; }
  void Update() override;
  void Render() override;
  void RenderTrails(qlRenderDevicePrimitive* r);

  bool IsShown() const { return HasAttributes(qlSceneNodeAttribute_Visible); }
  bool IsFaded() const { return m_faded != 0; }
  int GetTrailCount() const { return m_count; }
  const reTrail& GetTrail(int i) const { return m_trails[i]; }
  // The alpha of the newest point of the first trail (0 without one).
  int GetHeadAlpha() const;

 private:
  const reCarPhysics* m_car;
  reLODSwitcher* m_model;
  reTrail m_trails[c_maxTrails];
  int m_count;
  uint8_t m_faded;
  uint8_t m_important;
};

// Short screen-space streaks following bright lights across the screen; the
// corona sets size them, feed a point per light per frame and draw them.
class reLightTrailSet {
 public:
  struct Trail {
    mlVector3D* points = nullptr;  // screen x, y, depth
    uint8_t head = 0;
    uint8_t count = 0;
    uint8_t brightness = 0;
  };

  reLightTrailSet();
  ~reLightTrailSet();
  void SetTrailCount(int trails, int points);
  void FreeTrails();
  // Projects the point with the current view; off screen shortens the trail.
  void UpdateTrail(int trail, const mlVector3D& worldPosition, uint8_t brightness);
  // The same for a point already on the screen of that size.
  void UpdateTrailOnScreen(int trail, const mlVector3D& screen, uint8_t brightness, float width, float height);
  void Render();
  // The strip of a trail (2 vertices a point, newest first); its count.
  int BuildStrip(int trail, qlPrimitiveVertex* out, int capacity) const;
  void Optimise(qlSceneOptimiserInfo& info);
  static void DeleteStateBlock();
  // A camera cut: every trail empties.
  void ClearTrails();
  // The owner's look for its lights (half width in screen units).
  void SetColour(uint32_t colour) { m_colour = colour; }
  void SetHalfWidth(float halfWidth) { m_halfWidth = halfWidth; }
  // Its light is not drawn: the trail empties.
  void SwitchOffTrail(int trail) {
    if (trail >= 0 && trail < m_count) m_trails[trail].count = 0;
  }

  int GetTrailCount() const { return m_count; }
  const Trail& GetTrail(int i) const { return m_trails[i]; }
  bool IsEmpty() const { return m_empty != 0; }

  static void* s_lightTrailStateBlock;

 private:
  Trail* m_trails;
  int m_count;
  uint8_t m_empty;
  uint8_t m_ringSize;
  uint32_t m_colour;
  float m_halfWidth;
};
