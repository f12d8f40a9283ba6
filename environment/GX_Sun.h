#pragma once
// The sun and moon of the world environment, moving on circular rails with
// the time of day (they draw nothing), the astronomical reference frame,
// and the drawn sun: a camera-facing sprite along the scene light's
// direction, tinted by its height and faded by cloud, with glare and spikes
// while it is seen. Main thread only.
#include <cstdint>

#include "environment/GX_SkyRenderStates.h"
#include "foundation/ML_Vector.h"
#include "racerender/RE_RenderingInfo.h"

class gxPalette;
class qlTexture;
class qlVisibilityTestNode;

// Seconds since midnight plus an offset; the two are added.
struct reTimeOfDay {
  float seconds = 25200.0f;  // 07:00
  float offset = 0.0f;
  float Total() const { return seconds + offset; }
};

struct reSateliteRail {
  reSateliteRail() {}
  reSateliteRail(const mlVector3D& north, const mlVector3D& centre, const mlVector3D& midnight);
  mlVector3D PointAt(const reTimeOfDay& time) const;

  mlVector3D m_north;
  mlVector3D m_centre;
  float m_radius = 0.0f;
  float m_midnightAngle = 0.0f;
  mlVector3D m_v;
  mlVector3D m_u;
};

extern bool g_reSunTimeOverrideEnable;
extern reTimeOfDay g_reSunTimeOverride;
extern bool g_reSunPositionOverrideEnable;
extern mlVector3D g_reSunPositionOverride;
extern bool g_reSunRailOverrideEnable;
extern mlVector3D g_reNorth;
extern mlVector3D g_reSunRailRotationCentre;
extern mlVector3D g_reSunRailMidnightPosition;
extern bool g_reMoonRailOverrideEnable;
extern mlVector3D g_reMoonRailAssumedNorth;
extern mlVector3D g_reMoonRailRotationCentre;
extern mlVector3D g_reMoonRailMidnightPosition;

class reSun : public reSceneNodeNoRenderNoChildrenRender {
 public:
  explicit reSun(const mlVector3D& direction);
  ~reSun() override {}
  void Update() override;

  const mlVector3D& GetSunPosition() const { return m_position; }
  const reSateliteRail& GetRail() const { return m_rail; }
  void SetOverridePosition(bool on, const mlVector3D& p) { m_override = on; m_overridePosition = p; }

 private:
  mlVector3D m_position;
  reSateliteRail m_rail;
  mlVector3D m_overridePosition;
  bool m_override;
};

class reMoon : public reSceneNodeNoRenderNoChildrenRender {
 public:
  reMoon();
  ~reMoon() override {}
  void Update() override;

  const mlVector3D& GetMoonPosition() const { return m_position; }
  void SetOverridePosition(bool on, const mlVector3D& p) { m_override = on; m_overridePosition = p; }

 private:
  mlVector3D m_position;
  reSateliteRail m_rail;
  mlVector3D m_overridePosition;
  bool m_override;
};

struct reSolarReference {
  void Update(int dayOfYear, const reTimeOfDay& time);

  mlVector3D m_up;
  mlVector3D m_east;
  mlVector3D m_north;
  mlVector3D m_observerFromSun;
  mlVector3D m_earthToSun;
};

class gxSun : public reUncullableNodeNoTransform {
 public:
  // Its four sprites from the texture archive: "sky\sun_flare_0" (core),
  // "sky\sun_glare", "sky\sun_spike" and "sky\sun_flare_1".
  gxSun();
  // The same given (tests); each may be null (drawn untextured).
  gxSun(qlTexture* core, qlTexture* glare, qlTexture* spike, qlTexture* flare1);
  ~gxSun() override;

  void Cull() override;
  void Render() override;
  void Optimise(qlSceneOptimiserInfo& info) override;

  // Camera position + the sun's direction x distance; the direction is the
  // scene light's reversed (its own scene's, else the view's).
  mlVector3D ComputePosition(float distance, mlVector3D* direction) const;
  // (1 - the world environment's sky state) to the fourth: 1 with none.
  static float Clearness();
  void ComputeColors(const mlVector3D& direction, uint32_t* core, uint32_t* glare, uint32_t* spikes) const;
  void ComputeVisibility();
  void ApplyVisibilityTest() {}
  void RenderCore(float size, const mlVector3D& position, uint32_t colour);
  void RenderGlare(float size, const mlVector3D& position, uint32_t colour);
  void RenderSpikes(const mlVector3D& position, uint32_t colour);
  void DrawSprite(float size, const mlVector3D& position, uint32_t colour);

  float GetVisibility() const { return m_visibility; }
  void SetVisibility(float v) { m_visibility = v; }
  const gxPalette& GetGradient() const { return *m_gradient; }

  static const float s_spikeLengths[21];
  static gxSun* s_instance;

 private:
  void CreatePalette();

  gxPalette* m_gradient;
  qlTexture* m_textures[4];
  float m_visibility;
  qlVisibilityTestNode* m_visibilityTest;
  void* m_blocks[3];
};
