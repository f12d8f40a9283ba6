#include "graphics/scene/QL_SceneEnvironment.h"

#include <cmath>

#include "foundation/ZOR_Debug.h"

const float qlLogFogVisibilityThreshold = std::log(0.02f);


// ---------------------------------------------------------------- lighting

qlSceneLighting::qlSceneLighting()
    : m_colour(1.0f, 1.0f, 1.0f, 1.0f), m_direction(0.0f, 0.0f, -1.0f), m_factor1(0.5f), m_factor2(0.5f) {}

void qlSceneLighting::SetLightState(const mlVector3D& direction, const qlColor& colour, float factor1, float factor2) {
  m_direction = direction;
  m_colour = colour;
  m_factor1 = factor1;
  m_factor2 = factor2;
}

void qlSceneLighting::GetLightState(mlVector3D& direction, qlColor& colour, float& factor1, float& factor2) const {
  direction = m_direction;
  colour = m_colour;
  factor1 = m_factor1;
  factor2 = m_factor2;
}

// ---------------------------------------------------------------- fog

qlSceneFog::qlSceneFog()
    : m_type(qlFogType_None),
      m_colour(0.5f, 0.5f, 0.5f, 1.0f),
      m_nearRatio(0.1f),
      m_visibility(1000.0f),
      m_minTransparency(0.0f),
      m_maxTransparency(1.0f),
      m_ps2Fog(nullptr),
      m_fogFreeFirstEntry(false),
      m_fogTableValid(false) {
  for (int i = 0; i < c_qlFogDisplayListCount; ++i) m_renderMode[i] = qlFogRenderMode_None;
}

qlSceneFog::~qlSceneFog() {
  delete m_ps2Fog;
  m_ps2Fog = nullptr;
}

void qlSceneFog::SetType(qlFogType type) {
  if (type == m_type) return;
  m_type = type;
  InvalidateFogTable();
}

void qlSceneFog::SetColor(const qlColor& colour) {
  if (colour == m_colour) return;
  m_colour = colour;
  InvalidateFogTable();
}

void qlSceneFog::SetVisibility(float visibility) {
  if (visibility == m_visibility || std::fabs(visibility - m_visibility) <= std::fabs(visibility) * 0.01f) return;
  m_visibility = visibility;
  InvalidateFogTable();
}

void qlSceneFog::SetFogNearRatio(float ratio) {
  if (ratio == m_nearRatio || std::fabs(ratio - m_nearRatio) <= std::fabs(m_nearRatio) * 0.01f) return;
  m_nearRatio = ratio;
  InvalidateFogTable();
}

void qlSceneFog::SetMinTransparency(float transparency) {
  if (transparency == m_minTransparency) return;
  m_minTransparency = transparency;
  InvalidateFogTable();
}

void qlSceneFog::SetMaxTransparency(float transparency) {
  if (transparency == m_maxTransparency ||
      std::fabs(transparency - m_maxTransparency) <= std::fabs(m_maxTransparency) * 0.01f)
    return;
  m_maxTransparency = transparency;
  InvalidateFogTable();
}

void qlSceneFog::SetFogRenderMode(int list, qlFogRenderMode mode) {
  if (list < 0 || list >= c_qlFogDisplayListCount)
    zorFATAL("qlSceneFog::SetFogRenderMode() -- display list %d out of range\n", list);
  m_renderMode[list] = mode;
}

qlFogRenderMode qlSceneFog::GetFogRenderMode(int list) const {
  if (list < 0 || list >= c_qlFogDisplayListCount)
    zorFATAL("qlSceneFog::GetFogRenderMode() -- display list %d out of range\n", list);
  return m_renderMode[list];
}

float qlSceneFog::ConvertVisibilityToDensity(float visibility) { return -qlLogFogVisibilityThreshold / visibility; }

// ---------------------------------------------------------------- environment

void (*qlSceneEnvironment::s_applyLighting)(const qlSceneLighting& lighting) = nullptr;

void qlSceneEnvironment::ApplyRenderState() {
  if (s_applyLighting) s_applyLighting(m_lighting);
}
