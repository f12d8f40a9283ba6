#include "race/flow/GX_PitHUD.h"

gxPitHUD::gxPitHUD(int32_t viewIndex)
    : m_visible(false),
      m_flags{false, false},
      m_renderMode(RenderMode_Gauge),
      m_pressure(1.0f),
      m_power(1.0f),
      m_targetPosition(0.5f),
      m_pitTime(0.0f),
      m_splitShown(false),
      m_splitTimer(0.0f),
      m_splitTime(0.0f),
      m_expectedTime(0.0f),
      m_finalTimer(0.0f),
      m_growth(0.0f),
      m_helpStep(0),
      m_viewIndex(viewIndex) {}

void gxPitHUD::Reset() {
  m_splitShown = false;
  m_splitTimer = 0.0f;
  m_flags[0] = m_flags[1] = false;
  m_helpStep = 0;
}

void gxPitHUD::Update(float dt) {
  if (!m_splitShown) return;
  m_splitTimer += dt;
  if (m_splitTimer > c_splitTimeShown) m_splitShown = false;
}
