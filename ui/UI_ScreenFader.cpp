/*
 * Holds the fade state of two layers and paints them through static helpers that take the layer to
 * work on, so both follow the same rules. A duration above zero marks a running fade, which Step
 * advances and SetLevel cancels.
 */
#include "ui/UI_ScreenFader.h"

#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderSurface.h"

uiScreenFader* uiScreenFader::s_instance = nullptr;

uiScreenFader::uiScreenFader() {
  for (Layer& layer : m_layers) layer.colour = qlColor(0.0f, 0.0f, 0.0f, 0.0f);
  s_instance = this;
}

uiScreenFader::~uiScreenFader() {
  // Destroying an older fader must not clear the pointer of a newer one.
  if (s_instance == this) s_instance = nullptr;
}

void uiScreenFader::SetRectangle2nd(const mlVector2D& topLeft, const mlVector2D& bottomRight) {
  m_layers[1].topLeft = topLeft;
  m_layers[1].bottomRight = bottomRight;
}

void uiScreenFader::SetLevel(Layer& layer, float level) {
  layer.colour.a = level;
  layer.on = level != 0.0f;
  layer.duration = 0.0f;
  layer.elapsed = 0.0f;
}

void uiScreenFader::SetTarget(Layer& layer, float target, float time) {
  // Starting from the present alpha lets a new fade take over from a running one without a jump.
  layer.start = layer.colour.a;
  layer.target = target;
  layer.duration = time;
  layer.elapsed = 0.0f;
  layer.on = true;
}

void uiScreenFader::Step(Layer& layer, float dt) {
  if (!(layer.duration > 0.0f)) return;
  // The level trails the clock by one step and lands on the target exactly.
  layer.colour.a = layer.start + (layer.target - layer.start) * (layer.elapsed / layer.duration);
  // Fading 0 to 1 over 1 second in steps of 0.5, the first call leaves 0, and the second computes
  // 0.5 but then reaches the end and sets 1.
  layer.elapsed += dt;
  if (layer.elapsed >= layer.duration) {
    layer.duration = 0.0f;
    layer.elapsed = 0.0f;
    layer.colour.a = layer.target;
    if (layer.target == 0.0f) layer.on = false;
  }
}

void uiScreenFader::Draw(Layer& layer, bool wholeTarget) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!layer.on || !device) return;
  qlRenderSurface* target = device->GetRenderTarget();
  if (!target) return;
  qlScreenVertex a, b;
  // For the whole target the corners are fractions of its size; otherwise they are used directly.
  if (wholeTarget) {
    const float w = float(target->GetWidth()), h = float(target->GetHeight());
    a.x = w * layer.topLeft.x;
    a.y = h * layer.topLeft.y;
    b.x = w * layer.bottomRight.x;
    b.y = h * layer.bottomRight.y;
  } else {
    a.x = layer.topLeft.x;
    a.y = layer.topLeft.y;
    b.x = layer.bottomRight.x;
    b.y = layer.bottomRight.y;
  }
  a.colour = b.colour = qlColorToPacked(layer.colour);
  device->SetTexture(0, nullptr);
  device->SetRenderState(qlRenderState(8), 2);
  device->RenderRect(a, b);
  device->SetRenderState(qlRenderState(8), 0);
}
