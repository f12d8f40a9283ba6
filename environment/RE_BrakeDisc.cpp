/*
 * Makes a brake disc glow by temperature. CreateBrakeDisc looks through a wheel surface for its
 * disc element and ties a render behaviour to that element's geometry set. UpdateDisc then turns
 * the wheel's brake temperature into a colour and leaves it in the behaviour, which hands it to
 * the shader context when the set is drawn. Initialise has to run before the first disc is built,
 * because the constructor reads the texture it fetches.
 */
#include "environment/RE_BrakeDisc.h"

#include <cmath>

#include "environment/GX_SkyRenderStates.h"
#include "environment/RE_CarEffectsTextures.h"
#include "environment/RE_CarRenderHooks.h"
#include "racerender/RE_RenderingInfo.h"
#include "foundation/ZOR_String.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "racerender/RE_EnvironmentLink.h"

// The three temperatures must rise strictly: their differences are divisors in
// BrakeColourFromTemperature.
float reBrakeDiscTweakers::temperatureOfBaseColour = 100.0f;
float reBrakeDiscTweakers::temperatureOfFirstColour = 250.0f;
float reBrakeDiscTweakers::temperatureOfSecondColour = 300.0f;
qlColor reBrakeDiscTweakers::baseColour(0.09f, 0.09f, 0.09f, 1.0f);
qlColor reBrakeDiscTweakers::firstColour(1.0f, 0.092f, 0.0f, 1.0f);
qlColor reBrakeDiscTweakers::secondColour(1.0f, 0.418f, 0.0f, 1.0f);
float reBrakeDiscTweakers::temperatureForBlur = 150.0f;
float reBrakeDiscTweakers::blurMaxAmbientBrightness = 0.8f;
int reBrakeDiscTweakers::blurCountMax = 10;
float reBrakeDiscTweakers::blurFadeFactorPS = 0.8f;
float reBrakeDiscTweakers::blurFadeFactorPF = 0.8f;
const qlTexture* reBrakeDiscTweakers::brakeDiscTexture = nullptr;

namespace {
// Does not clamp f; callers keep it between 0 (gives a) and 1 (gives b).
qlColor reBrakeDiscMix(const qlColor& a, const qlColor& b, float f) {
  return qlColor(a.r + f * (b.r - a.r), a.g + f * (b.g - a.g), a.b + f * (b.b - a.b), a.a + f * (b.a - a.a));
}
}  // namespace

reBrakeDiscRenderBehaviour::reBrakeDiscRenderBehaviour(qlMeshSurface* surface, qlGeometrySet* set)
    : reMeshSurfaceRenderBehaviour_FastCars(surface), m_colour(1.0f, 1.0f, 1.0f, 1.0f), m_geometrySet(set) {}

// The pointer comparison limits the colour to the disc, so other geometry sets of the wheel
// surface pass through unchanged.
int reBrakeDiscRenderBehaviour::PreRenderElement(void*, qlGeometrySet* set) {
  if (set == m_geometrySet && reShaderContext_FastCars::s_currentShaderContext)
    reShaderContext_FastCars::s_currentShaderContext->TransferContextForMaterialColor(m_colour);
  return 0;
}

void reBrakeDisc::Initialise() {
  const float period = reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 0.02f;
  // Turns the fade per second into a fade per frame: 0.8 to the power 0.02 is about 0.9955, and
  // fifty such frames multiply back to 0.8.
  reBrakeDiscTweakers::blurFadeFactorPF = std::pow(reBrakeDiscTweakers::blurFadeFactorPS, period);
  reBrakeDiscTweakers::brakeDiscTexture = reFetchEffectsTexture("discblur", 5);
}

// Flat below the first temperature and from the third upwards, linear between. At 175, f is (175 -
// 100) / 150 = 0.5, so red is halfway from 0.09 to 1.0, or 0.545.
qlColor reBrakeDisc::BrakeColourFromTemperature(float t) {
  const float t0 = reBrakeDiscTweakers::temperatureOfBaseColour;
  const float t1 = reBrakeDiscTweakers::temperatureOfFirstColour;
  const float t2 = reBrakeDiscTweakers::temperatureOfSecondColour;
  if (t < t0) return reBrakeDiscTweakers::baseColour;
  if (t < t1) return reBrakeDiscMix(reBrakeDiscTweakers::baseColour, reBrakeDiscTweakers::firstColour, (t - t0) / (t1 - t0));
  if (t < t2)
    return reBrakeDiscMix(reBrakeDiscTweakers::firstColour, reBrakeDiscTweakers::secondColour, (t - t1) / (t2 - t1));
  return reBrakeDiscTweakers::secondColour;
}

bool reBrakeDisc::IsDiscElement(const qlMeshElement& element) {
  const qlSurfaceProperties* properties = element.GetSurfaceProperties();
  if (!properties) return false;
  const qlTexture* texture = properties->GetTexture(0);
  // A texture settles the matter by its name alone; the colour test below is reached only without
  // one.
  if (texture) return zorStringCompareNoCase(texture->GetName().c_str(), "DISC") == 0;
  // An untextured pure yellow element stands for the disc.
  const qlColor& c = properties->GetMaterial().GetDiffuse();
  return c.r >= 0.99f && c.g >= 0.99f && c.b <= 0.01f;
}

reBrakeDisc* reBrakeDisc::CreateBrakeDisc(qlMeshSurface* surface) {
  if (!surface) return nullptr;
  // The first matching element wins; later ones are not looked at.
  for (int i = 0; i < surface->GetElementCount(); ++i) {
    qlMeshElement& element = surface->GetElement(i);
    if (!IsDiscElement(element)) continue;
    reBrakeDiscRenderBehaviour* behaviour = new reBrakeDiscRenderBehaviour(surface, element.GetGeometrySet());
    return new reBrakeDisc(&element, *behaviour);
  }
  return nullptr;
}

// At least one blur entry is allocated, even if blurCountMax is zero or negative.
reBrakeDisc::reBrakeDisc(qlMeshElement* element, reBrakeDiscRenderBehaviour& behaviour)
    : m_element(element),
      m_blurs(new reBrakeDiscBlur[reBrakeDiscTweakers::blurCountMax > 0 ? reBrakeDiscTweakers::blurCountMax : 1]),
      m_blurCount(0),
      m_blurIndex(0),
      m_stateBlock(reBuildEffectsBlock(reBrakeDiscTweakers::brakeDiscTexture, 4)),
      m_blur(0),
      m_colour(reBrakeDiscTweakers::baseColour),
      m_behaviour(&behaviour) {}

reBrakeDisc::~reBrakeDisc() {
  delete[] m_blurs;
  delete m_stateBlock;
}

void reBrakeDisc::UpdateDisc(const reCarEffectsWheel* wheel) {
  if (!wheel) return;
  const float t = wheel->brakeTemperature;
  m_colour = BrakeColourFromTemperature(t);
  m_behaviour->m_colour = m_colour;
  // Both tests are strict: at daylight 0.5 a disc at 151 sets the flag, one at exactly 150 does
  // not.
  m_blur = (reEnvironmentLink::Daylight() < reBrakeDiscTweakers::blurMaxAmbientBrightness &&
            t > reBrakeDiscTweakers::temperatureForBlur)
               ? 1
               : 0;
}
