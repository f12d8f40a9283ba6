#include "game/RE_ScreenFader.h"

#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderSurface.h"

reScreenFader* reScreenFader::s_instance = nullptr;

reScreenFader::reScreenFader()
    : m_colour(0.0f, 0.0f, 0.0f, 0.0f),
      m_active(false),
      m_target(0.0f),
      m_start(0.0f),
      m_duration(0.0f),
      m_elapsed(0.0f),
      m_left(0.0f),
      m_top(0.0f),
      m_right(1.0f),
      m_bottom(1.0f) {
  s_instance = this;
}

reScreenFader::~reScreenFader() {
  if (s_instance == this) s_instance = nullptr;
}

void reScreenFader::SetFadeLevel(float level) {
  m_active = level != 0.0f;
  m_colour.a = level;
  m_duration = 0.0f;
  m_elapsed = 0.0f;
}

void reScreenFader::SetFadeTarget(float target, float seconds) {
  m_target = target;
  m_start = m_colour.a;
  m_duration = seconds;
  m_elapsed = 0.0f;
  m_active = true;
}

void reScreenFader::Update(float frameSeconds) {
  if (m_duration <= 0.0f) return;
  // The level lags the clock by one frame: the first update keeps the start.
  m_colour.a = m_start + (m_target - m_start) * m_elapsed / m_duration;
  m_elapsed += frameSeconds;
  if (m_elapsed >= m_duration) {
    m_duration = 0.0f;
    m_elapsed = 0.0f;
    m_colour.a = m_target;
    if (m_target == 0.0f) m_active = false;
  }
}

void reScreenFader::SetRectangle(const mlVector2D& topLeft, const mlVector2D& bottomRight) {
  m_left = topLeft.x;
  m_top = topLeft.y;
  m_right = bottomRight.x;
  m_bottom = bottomRight.y;
}

void reScreenFader::Render() {
  if (!m_active) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  qlRenderSurface* target = device->GetRenderTarget();
  if (!target) return;
  const float w = float(target->GetWidth()), h = float(target->GetHeight());
  const auto channel = [](float v) { return uint32_t(int(255.0f * v)) & 0xFF; };
  const uint32_t colour =
      channel(m_colour.a) << 24 | channel(m_colour.r) << 16 | channel(m_colour.g) << 8 | channel(m_colour.b);
  qlScreenVertex a, b;
  a.x = m_left * w;
  a.y = m_top * h;
  b.x = m_right * w;
  b.y = m_bottom * h;
  a.colour = b.colour = colour;
  device->SetTexture(0, nullptr);
  device->SetRenderState(static_cast<qlRenderState>(8), 2);
  device->RenderRect(a, b);
  device->SetRenderState(static_cast<qlRenderState>(8), 0);
}
