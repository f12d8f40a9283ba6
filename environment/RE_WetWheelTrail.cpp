#include "environment/RE_WetWheelTrail.h"

#include <cmath>
#include <cstdio>

#include "environment/GX_SkyRenderStates.h"
#include "environment/RE_CarEffects.h"
#include "environment/RE_CarEffectsTextures.h"
#include "environment/RE_CarRenderHooks.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_EnvironmentLink.h"

reWetWheelTrail::SprayProperty reWetWheelTrail::s_precalculatedSprayProperties[10][10];

namespace {

const float c_reWetInvSpeedToOpacity = 200.0f;

float reWetClamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void reWetBuildSprayTable() {
  static bool built = false;
  if (built) return;
  built = true;
  for (int n = 1; n < 10; ++n)
    for (int j = 0; j < n; ++j) {
      const float t = 1.0f - static_cast<float>(j) / static_cast<float>(n);
      reWetWheelTrail::SprayProperty& p = reWetWheelTrail::s_precalculatedSprayProperties[n][j];
      const float s = 1.0f / (10.0f * t);
      p.scale = s < 1.0f ? s : 1.0f;
      p.alpha = t < 0.2f ? 255.0f * (0.5f + 2.5f * t) : 255.0f * (1.0f - t);
      p.vStart = 5.0f * t;
    }
}

uint32_t reWetColour(int grey, int alpha) {
  alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
  const uint32_t g = static_cast<uint32_t>(grey) & 0xFFu;
  return (uint32_t(alpha) << 24) | (g << 16) | (g << 8) | g;
}

int reWetGrey() { return (static_cast<int>(64.0f * reEnvironmentLink::Daylight()) + 190) & 255; }

}  // namespace

reWetWheelTrail::reWetWheelTrail(const reCarPhysics* car, bool forced)
    : m_car(car),
      m_distance(0.0f),
      m_intensity(0.0f),
      m_active(0),
      m_forced(forced ? 1 : 0),
      m_left(c_ringCapacity),
      m_right(c_ringCapacity),
      m_side(0.0f, 1.0f, 0.0f),
      m_axles(0.0f, 1.0f, 0.0f),
      m_rearHalfWidth(0.0f) {
  reWetBuildSprayTable();
}

void reWetWheelTrail::Update() {
  reCarEffectsCar car;
  if (!reCarRenderHooks::GetCar(m_car, &car)) return;
  m_active = (m_forced || reCarRenderHooks::IsAsImportantAs(m_car, 6)) ? 1 : 0;
  if (!m_active) {
    m_left.Clear();
    m_right.Clear();
    return;
  }
  const float period = reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 0.02f;
  m_distance += car.speed * period;
  mlVector3D l = car.wheels[2].contactPoint, r = car.wheels[3].contactPoint;
  l.z += 0.015f;
  r.z += 0.015f;
  m_left.Add(l);
  m_right.Add(r);
  m_intensity = reWetClamp01((car.speed - 10.0f) / c_reWetInvSpeedToOpacity) *
                reWetClamp01(10.0f * (reEnvironmentLink::SkyState() - 0.5f));
  m_side = car.side;
  m_axles = car.wheels[2].axle + car.wheels[3].axle;
  if (!m_axles.NormaliseSafe()) m_axles = car.side;
  m_rearHalfWidth = 0.5f * car.rearTyreWidth;
}

bool reWetWheelTrail::Drawable() const { return m_car && m_active && m_intensity > 0.01f; }

void reWetWheelTrail::RenderTyreMarks(qlRenderDevicePrimitive* r) {
  if (!Drawable()) return;
  const int grey = reWetGrey();
  const float scroll = 0.1f * m_distance - std::floor(0.1f * m_distance);
  const mlVector3D side = m_axles * m_rearHalfWidth;
  for (int w = 0; w < 2; ++w) {
    const reCircularArray<mlVector3D>& ring = GetRing(w);
    const int n = ring.Size();
    r->PrimitiveStartTriStrip();
    for (int i = 0; i < n; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(n);
      const float width = 1.0f + (1.0f - f);
      const int alpha = static_cast<int>(255.0f * m_intensity * f * f);
      const float u = 5.0f * (1.0f - f) - scroll;
      const mlVector3D p = ring[i];
      const uint32_t c = reWetColour(grey, alpha);
      r->PrimitiveAddTriStripVertex(p.x + width * side.x, p.y + width * side.y, p.z + width * side.z + 0.005f, c, u,
                                    0.0f);
      r->PrimitiveAddTriStripVertex(p.x - width * side.x, p.y - width * side.y, p.z - width * side.z + 0.005f, c, u,
                                    1.0f);
    }
  }
}

void reWetWheelTrail::RenderSpray(qlRenderDevicePrimitive* r) {
  if (!Drawable()) return;
  const int grey = reWetGrey();
  const float scroll = 0.1f * m_distance - std::floor(0.1f * m_distance);
  const mlVector3D up(0.0f, 0.0f, 0.3f);
  const mlVector3D directions[2] = {up + m_side * 0.15f, up - m_side * 0.15f};
  for (int w = 0; w < 2; ++w) {
    const reCircularArray<mlVector3D>& ring = GetRing(w);
    const int n = ring.Size();
    r->PrimitiveStartTriStrip();
    for (int i = 0; i < n && n < 10; ++i) {
      const SprayProperty& p = s_precalculatedSprayProperties[n][i];
      const mlVector3D a = ring[i];
      const mlVector3D b = a + directions[w] * p.scale;
      const uint32_t c = reWetColour(grey, static_cast<int>(m_intensity * p.alpha));
      const float u = p.vStart - scroll;
      r->PrimitiveAddTriStripVertex(a.x, a.y, a.z, c, u, 0.0f);
      r->PrimitiveAddTriStripVertex(b.x, b.y, b.z, c, u, 1.0f);
    }
  }
}

// ---------------------------------------------------------------- manager

reWetWheelTrailManager* reWetWheelTrailManager::s_instance = nullptr;

reWetWheelTrailManager::reWetWheelTrailManager() : m_trails(), m_count(0) {
  s_instance = this;
  m_sprayTexture = reFetchEffectsTexture("rainwheelstream", 5);
  m_tyreTexture = reFetchEffectsTexture("tyre_wet", 5);
  m_sprayBlock = reBuildEffectsBlock(m_sprayTexture, 2);
  m_tyreBlock = reBuildEffectsBlock(m_tyreTexture, 2);
}

reWetWheelTrailManager::~reWetWheelTrailManager() {
  for (int i = 0; i < m_count; ++i) delete m_trails[i];
  delete m_sprayBlock;
  delete m_tyreBlock;
  if (s_instance == this) s_instance = nullptr;
}

reWetWheelTrail* reWetWheelTrailManager::CreateWetWheelTrail(const reCarPhysics* car, bool forced) {
  if (m_count >= c_maxTrails) {
    char allocated[16];
    std::snprintf(allocated, sizeof allocated, "%d", c_maxTrails);
    zorFATAL("reWetWheelTrailManager::CreateWetWheelTrail -- overran allocation of wet wheel trails (%s allocated)",
             allocated);
  }
  reWetWheelTrail* t = new reWetWheelTrail(car, forced);
  m_trails[m_count++] = t;
  return t;
}

bool reWetWheelTrailManager::IsShown() const { return HasAttributes(qlSceneNodeAttribute_Visible); }

void reWetWheelTrailManager::Update() {
  for (int i = 0; i < m_count; ++i) m_trails[i]->Update();
  if (reEnvironmentLink::Wetness() > 0.01f)
    AddAttributes(qlSceneNodeAttribute_Visible);
  else
    RemoveAttributes(qlSceneNodeAttribute_Visible);
}

void reWetWheelTrailManager::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !device->GetPrimitiveRenderer()) return;
  RenderTrails(device->GetPrimitiveRenderer());
}

void reWetWheelTrailManager::RenderTrails(qlRenderDevicePrimitive* r) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  gxSkySetOption(15, true);
  const int previous23 = device ? device->GetRenderState(qlRenderState(23)) : 1;
  if (previous23 != 1) gxSkySetState(23, 1);
  // A set a trail, both wheels' strips in it, in the car's motion.
  m_sprayBlock->Apply();
  for (int i = 0; i < m_count; ++i) {
    const reCarEffectsMotion motion(m_trails[i]->GetCar());
    r->PrimitiveStartTriStripSet();
    m_trails[i]->RenderSpray(r);
    r->PrimitiveEndTriStripSet();
  }
  m_tyreBlock->Apply();
  for (int i = 0; i < m_count; ++i) {
    const reCarEffectsMotion motion(m_trails[i]->GetCar());
    r->PrimitiveStartTriStripSet();
    m_trails[i]->RenderTyreMarks(r);
    r->PrimitiveEndTriStripSet();
  }
  if (previous23 != 1) gxSkySetState(23, previous23);
  gxSkySetOption(15, false);
}
