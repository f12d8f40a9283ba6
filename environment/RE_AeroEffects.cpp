#include "environment/RE_AeroEffects.h"

#include <cmath>

#include "environment/GX_SkyRenderStates.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/RE_CarEffectsTextures.h"
#include "environment/RE_CarRenderHooks.h"
#include "foundation/ML_Random.h"
#include "foundation/ML_Transform.h"
#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_EnvironmentLink.h"

reContrailTweakers g_contrailTweakers;

const char* const reContrailNullUtil::s_contrailName = "contrail";
const char* const reContrailNullUtil::s_contrailWrongName = "contail";

namespace {
const float c_reContrailMaxIntensity = 0.25f;
int reContrailAlpha(uint32_t c) { return static_cast<int>(c >> 24); }
}  // namespace

reContrailNullUtil::reContrailNullUtil(const reCarModelGeometryInfo* info) : m_count(0), m_overflow(0) {
  if (!info) return;
  for (const reCarNullDefinition& n : info->m_nulls) Read(n.m_name.c_str(), n.m_transform);
}

void reContrailNullUtil::Read(const char* name, const mlTransform& transform) {
  if (!zorStringContainsNoCase(name, s_contrailName) && !zorStringContainsNoCase(name, s_contrailWrongName)) return;
  if (m_count < 2)
    m_positions[m_count++] = transform.GetTranslation();
  else
    m_overflow = 1;
}

reContrailsStateBlock::reContrailsStateBlock() : m_texture(reFetchEffectsTexture("contrail", 14)), m_block(nullptr) {
  static const int states[][2] = {{4, 2}, {8, 2}};
  m_block = gxSkyRecordStateBlock(m_texture, true, states, 2);
}

reContrailsStateBlock::~reContrailsStateBlock() {
  if (m_block) gxSkyDeleteStateBlock(m_block);
}

void reContrailsStateBlock::Apply() const {
  if (m_block) gxSkyApplyBlock(m_block, m_texture);
}

reContrail::reContrail(reLODSwitcher* model, const mlVector3D* emitters, int count)
    : m_car(nullptr), m_model(model), m_count(count < 0 ? 0 : (count > c_maxTrails ? c_maxTrails : count)),
      m_faded(1), m_important(0) {
  RemoveAttributes(qlSceneNodeAttribute_Visible);
  AddAttributes(qlSceneNodeAttribute_VisibleTree);
  for (int i = 0; i < m_count; ++i) {
    reTrail& t = m_trails[i];
    t.emitter = emitters[i];
    const float r = mlRandom::s_instance ? mlRandom::s_instance->GetRandomFloat() : 0.0f;
    t.drawInterval = 0.125f - 0.0138888f * r;
  }
}

void reContrail::Startup(const reCarPhysics* car) { m_car = car; }

int reContrail::GetHeadAlpha() const { return m_count > 0 ? reContrailAlpha(m_trails[0].points[m_trails[0].head].colour) : 0; }

void reContrail::Update() {
  reCarEffectsCar car;
  if (!reCarRenderHooks::GetCar(m_car, &car)) return;
  const reContrailTweakers& k = g_contrailTweakers;
  m_important = reCarRenderHooks::IsAsImportantAs(m_car, 4) ? 1 : 0;
  float intensity = k.intensityPerSpeed * (car.speed - k.speedThreshold);
  if (intensity > c_reContrailMaxIntensity) intensity = c_reContrailMaxIntensity;
  const bool suppressed = intensity < 0.001f || reEnvironmentLink::SkyState() > 0.5f || car.damaged;
  if (suppressed && m_faded) {
    RemoveAttributes(qlSceneNodeAttribute_Visible);
    return;
  }
  if (!suppressed) m_faded = 0;
  bool alive = false;
  for (int i = 0; i < m_count; ++i) {
    reTrail& t = m_trails[i];
    t.framePhase += t.drawInterval;
    for (Point& p : t.points) {
      int a = reContrailAlpha(p.colour) + k.alphaChangePerFrame;
      if (a < 0) a = 0;
      if (a > 0) alive = true;
      p.colour = (p.colour & 0x00FFFFFFu) | (uint32_t(a) << 24);
    }
    if (suppressed) continue;
    const mlVector3D p = car.matrix.TransformPoint(t.emitter);
    const uint32_t colour = (uint32_t(static_cast<int>(255.0f * intensity)) << 24) | 0xFFFFFFu;
    Point& head = t.points[t.head];
    if (t.stepCounter >= 1.0f) {
      t.stepCounter -= 1.0f;
      const int slot = t.head == 0 ? c_pointCount - 1 : t.head - 1;
      Point& fresh = t.points[slot];
      float length = 0.0f;
      mlVector3D side(k.halfWidth, 0.0f, 0.0f);
      if (reContrailAlpha(head.colour) > 0 && reContrailAlpha(fresh.colour) > 0) {
        const mlVector3D d = p - head.position;
        length = std::sqrt(d * d);
        if (length < 0.01f) {
          length = 0.0f;
        } else {
          side = mlVectorCross(mlVector3D(0.0f, 0.0f, 1.0f), d);
          if (side.NormaliseSafe())
            side *= k.halfWidth;
          else
            side = mlVector3D(k.halfWidth, 0.0f, 0.0f);
        }
      }
      fresh.position = p;
      fresh.colour = colour;
      fresh.length = length;
      fresh.side = side;
      t.head = slot;
    } else {
      t.stepCounter += 1.0f / static_cast<float>(k.pointDivisor > 0 ? k.pointDivisor : 1);
      const mlVector3D d = p - head.position;
      head.length += std::sqrt(d * d);
      head.position = p;
      head.colour = colour;
    }
    alive = true;
  }
  if (!alive && suppressed) m_faded = 1;
  if (!m_faded && m_important)
    AddAttributes(qlSceneNodeAttribute_Visible);
  else
    RemoveAttributes(qlSceneNodeAttribute_Visible);
}

void reContrail::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !device->GetPrimitiveRenderer()) return;
  RenderTrails(device->GetPrimitiveRenderer());
}

void reContrail::RenderTrails(qlRenderDevicePrimitive* r) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  const reWorldEnvironment* environment = reWorldEnvironment::s_instance;
  if (environment && environment->GetContrailsStateBlock()) environment->GetContrailsStateBlock()->Apply();
  const int previous23 = device ? device->GetRenderState(qlRenderState(23)) : 0;
  gxSkySetState(23, 1);
  gxSkySetOption(7, false);
  gxSkySetOption(15, true);
  r->PrimitiveStartTriStripSet();
  const float h = g_contrailTweakers.halfHeight;
  for (int i = 0; i < m_count; ++i) {
    reTrail& t = m_trails[i];
    if (t.framePhase > 1.0f) {
      // A frame skipped now and then keeps the ribbons from strobing together.
      t.framePhase -= 1.0f;
      continue;
    }
    struct V {
      float x, y, z;
      uint32_t c;
      float u, v;
    };
    V flat[2 * c_pointCount], upright[2 * c_pointCount];
    int n = 0;
    float u = 0.0f;
    for (int k = 0; k < c_pointCount; ++k) {
      const Point& p = t.points[(t.head + k) % c_pointCount];
      if (reContrailAlpha(p.colour) == 0 && k > 0) break;
      const uint32_t c = k == 0 ? (p.colour & 0x00FFFFFFu) : p.colour;
      const mlVector3D a = p.position - p.side, b = p.position + p.side;
      flat[n] = {a.x, a.y, a.z, c, g_contrailTweakers.uPerMetre * u, 0.0f};
      upright[n] = {p.position.x, p.position.y, p.position.z - h, c, g_contrailTweakers.uPerMetre * u, 0.0f};
      ++n;
      flat[n] = {b.x, b.y, b.z, c, g_contrailTweakers.uPerMetre * u, 1.0f};
      upright[n] = {p.position.x, p.position.y, p.position.z + h, c, g_contrailTweakers.uPerMetre * u, 1.0f};
      ++n;
      u += p.length;
    }
    if (n < 3) continue;
    r->PrimitiveStartTriStrip();
    for (int k = 0; k < n; ++k) r->PrimitiveAddTriStripVertex(flat[k].x, flat[k].y, flat[k].z, flat[k].c, flat[k].u, flat[k].v);
    r->PrimitiveStartTriStrip();
    for (int k = 0; k < n; ++k)
      r->PrimitiveAddTriStripVertex(upright[k].x, upright[k].y, upright[k].z, upright[k].c, upright[k].u, upright[k].v);
  }
  r->PrimitiveEndTriStripSet();
  gxSkySetOption(7, true);
  gxSkySetOption(15, false);
  gxSkySetState(23, previous23);
}
