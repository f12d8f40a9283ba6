#include "graphics/ps2/QLX_SceneFog_PS2.h"

#include <cmath>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/scene/QL_SceneEnvironment.h"

bool g_qlxSceneFogTouchAllPixels = true;
bool g_qlxSceneFogUseReverseDither = true;
uint64_t g_qlxSceneFogReverseDimxValue = 0x5342170642530617ull;
bool g_qlxSmoothExponential2Fog = true;
int g_qlxSmoothPassesForExponential2Fog = 4;
float g_qlxSmoothIntensityForExponential2Fog = 0.35f;

void (*qlxSceneFog_PS2::s_drawPass)(qlxSceneFog_PS2& fog, bool markedPixelsOnly) = nullptr;

namespace {

constexpr uint64_t c_gsFBA_1 = 0x4A;
constexpr int c_renderStateAlphaMask = 15;

// The scale of the fast exponential: 2^23 / ln 2 in the float's exponent.
const float c_fastPowA = -(8388608.0f * std::log(2.7182817f)) / std::log(2.0f);

// e^-x from the bit pattern of 1.0f moved down by x / ln 2 exponent steps;
// patterns below zero are no light at all.
float FastExpNegative(float x) {
  const float v = 1065353216.0f + c_fastPowA * x;
  if (!(v > 0.0f)) return 0.0f;
  if (v >= 2139095040.0f) return INFINITY;
  const int32_t bits = static_cast<int32_t>(v);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

float Clamp(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // also NaN
  return v > hi ? hi : v;
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

int TruncToInt(float v) {
  if (!(v > -1e9f)) return -1000000000;
  if (v > 1e9f) return 1000000000;
  return static_cast<int>(v);
}

float StepDistance(int i, float a, float b) { return a / (256.0f * static_cast<float>(i) - b); }

enum ExponentialKind { Exponential, Exponential2 };

void GenerateExponential(uint32_t (&table)[256], uint32_t colour, int firstIndex, float visibility,
                         float minTransparency, float maxTransparency, ExponentialKind kind) {
  float a = 0.0f, b = 0.0f;
  qlxSceneFog_GetDepthMapping(&a, &b);
  const float density = qlSceneFog::ConvertVisibilityToDensity(visibility);
  const float density2 = std::sqrt(-qlLogFogVisibilityThreshold / (visibility * visibility));
  const int lowest = TruncToInt(256.0f - 256.0f * maxTransparency);
  const int highest = TruncToInt(256.0f - 256.0f * minTransparency);
  if (firstIndex < 0) firstIndex = 0;
  for (int i = 0; i < 256; ++i) {
    if (i < firstIndex) {
      table[i] = 0;
      continue;
    }
    const float d = StepDistance(i, a, b);
    const float x = kind == Exponential ? density * d : (d * density2) * (d * density2);
    const float f = Clamp(1.0f - FastExpNegative(x), 0.0f, 1.0f);
    int alpha = TruncToInt(256.0f * (1.0f - f));
    if (alpha < lowest) alpha = lowest;
    if (alpha > highest) alpha = highest;
    int fog = 255 - alpha;
    if (fog < 0) fog = 0;
    table[i] = uint32_t(fog & 0xFF) << 24 | (colour & 0xFFFFFFu);
  }
}

}  // namespace

// Softens sharp steps of the squared-exponential table: each entry moves
// towards the mean of its neighbours two steps away.
void qlxSceneFog_PS2::SmoothTable(uint32_t (&table)[256]) {
  float c[256][4];
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 4; ++k) c[i][k] = static_cast<float>((table[i] >> (24 - 8 * k)) & 0xFF) / 255.0f;
  const float intensity = g_qlxSmoothIntensityForExponential2Fog;
  for (int pass = 0; pass < g_qlxSmoothPassesForExponential2Fog; ++pass) {
    float previous[256][4];
    std::memcpy(previous, c, sizeof c);
    for (int i = 2; i <= 253; ++i)
      for (int k = 0; k < 4; ++k)
        c[i][k] = previous[i][k] + intensity * ((previous[i - 2][k] + previous[i + 2][k]) * 0.5f - previous[i][k]);
  }
  for (int i = 0; i < 256; ++i) {
    uint32_t e = 0;
    for (int k = 0; k < 4; ++k) e |= (uint32_t(TruncToInt(c[i][k] * 255.0f)) & 0xFFu) << (24 - 8 * k);
    table[i] = e;
  }
}

namespace {

uint32_t PackColour(const qlColor& c) {
  auto byte = [](float v) { return uint32_t(int(v * 255.0f)) & 0xFFu; };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

qlRenderSurface* SchemeDepthBuffer(bool* hasScheme) {
  *hasScheme = false;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderScheme* scheme = device ? device->GetRenderScheme() : nullptr;
  if (!scheme) return nullptr;
  *hasScheme = true;
  return scheme->GetDepthBuffer();
}

void SetAlphaMaskState(uint32_t mask) {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    device->SetRenderState(qlRenderState(c_renderStateAlphaMask), int(mask));
}

bool IsFogPassMode(qlFogRenderMode mode) {
  return mode == qlFogRenderMode_Pass || mode == qlFogRenderMode_MarkedPixels;
}

}  // namespace

void qlxSceneFog_GetDepthMapping(float* a, float* b) {
  const mlMatrix4x4& viewToScreen = g_ps2TransformState[0];
  *a = viewToScreen.row[3].z;
  *b = viewToScreen.row[2].z;
}

// ---------------------------------------------------------------- qlxSceneFog_PS2

qlxSceneFog_PS2::qlxSceneFog_PS2() : m_textureBuffer(nullptr), m_lastFogColour(0xFFFFFFFFu) {
  for (int i = 0; i < 256; ++i) m_palette[i] = uint32_t(i) << 24;
}

qlxSceneFog_PS2::~qlxSceneFog_PS2() {}

void qlxSceneFog_PS2::SetTextureBuffer(qlRenderSurface* surface) { m_textureBuffer = surface; }

void qlxSceneFog_PS2::GenerateLinearFog(uint32_t (&table)[256], uint32_t colour, float nearDistance,
                                        float farDistance) {
  float a = 0.0f, b = 0.0f;
  qlxSceneFog_GetDepthMapping(&a, &b);
  for (int i = 0; i < 256; ++i) {
    const float d = StepDistance(i, a, b);
    const float t = Clamp((d - nearDistance) / (farDistance - nearDistance), 0.0f, 1.0f);
    const int alpha = ClampInt(TruncToInt(256.0f * (1.0f - t)), 0, 255);
    table[i] = uint32_t(255 - alpha) << 24 | (colour & 0xFFFFFFu);
  }
}

void qlxSceneFog_PS2::GenerateExponentialFog(uint32_t (&table)[256], uint32_t colour, int firstIndex,
                                             float visibility, float minTransparency, float maxTransparency) {
  GenerateExponential(table, colour, firstIndex, visibility, minTransparency, maxTransparency, Exponential);
}

void qlxSceneFog_PS2::GenerateExponential2Fog(uint32_t (&table)[256], uint32_t colour, int firstIndex,
                                              float visibility, float minTransparency, float maxTransparency) {
  GenerateExponential(table, colour, firstIndex, visibility, minTransparency, maxTransparency, Exponential2);
  if (g_qlxSmoothExponential2Fog) SmoothTable(table);
}

void qlxSceneFog_PS2::SetFogTable(const uint32_t (&table)[256]) {
  for (int i = 0; i < 256; ++i) m_palette[i] = table[i] ^ 0xFF000000u;
  m_lastFogColour = m_palette[255];
}

void qlxSceneFog_PS2::Render(bool markedPixelsOnly) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderSurface* target = device ? device->GetRenderTarget() : nullptr;
  if (!target || !target->GetDepthBuffer())
    zorFATAL("qlxSceneFog_PS2::Render() requires a render surface with a z buffer\n");
  if (s_drawPass) s_drawPass(*this, markedPixelsOnly);
}

// ---------------------------------------------------------------- the scene fog's passes

qlxSceneFog_PS2& qlSceneFog::GetPS2Fog() {
  if (!m_ps2Fog) m_ps2Fog = new qlxSceneFog_PS2;
  return *static_cast<qlxSceneFog_PS2*>(m_ps2Fog);
}

void qlSceneFog::BeginFogPass(int list) {
  const qlFogRenderMode mode = GetFogRenderMode(list);
  if (!IsFogPassMode(mode)) return;
  bool hasScheme = false;
  qlRenderSurface* depth = SchemeDepthBuffer(&hasScheme);
  if (hasScheme) GetPS2Fog().SetTextureBuffer(depth);
  if (mode == qlFogRenderMode_MarkedPixels) {
    // Every pixel the list writes gets the top bit of its alpha set.
    qlRenderDevice_PlayStation2::SetGSRegister(c_gsFBA_1, 1);
    SetAlphaMaskState(0xFFFFFFFFu);
  }
  UpdateFogTableIfNecessary();
}

void qlSceneFog::EndFogPass(int list) {
  const qlFogRenderMode mode = GetFogRenderMode(list);
  if (m_type != qlFogType_None && IsFogPassMode(mode)) GetPS2Fog().Render(mode == qlFogRenderMode_MarkedPixels);
  if (mode == qlFogRenderMode_MarkedPixels) {
    qlRenderDevice_PlayStation2::SetGSRegister(c_gsFBA_1, 0);
    SetAlphaMaskState(0xFFFFFFu);
  }
}

void qlSceneFog::UpdateFogTableIfNecessary() {
  if (m_type == qlFogType_None) return;
  qlxSceneFog_PS2& fog = GetPS2Fog();
  if (!fog.GetTextureBuffer()) {
    bool hasScheme = false;
    if (qlRenderSurface* depth = SchemeDepthBuffer(&hasScheme)) {
      fog.SetTextureBuffer(depth);
      InvalidateFogTable();
    }
  }
  if (m_fogTableValid) return;
  const uint32_t colour = PackColour(m_colour);
  uint32_t table[256];
  const int firstIndex = m_fogFreeFirstEntry ? 1 : 0;
  switch (m_type) {
    case qlFogType_Linear:
      qlxSceneFog_PS2::GenerateLinearFog(table, colour, m_nearRatio * m_visibility, m_visibility);
      break;
    case qlFogType_Exponential:
      qlxSceneFog_PS2::GenerateExponentialFog(table, colour, firstIndex, m_visibility, m_minTransparency,
                                              m_maxTransparency);
      break;
    case qlFogType_Exponential2:
      qlxSceneFog_PS2::GenerateExponential2Fog(table, colour, firstIndex, m_visibility, m_minTransparency,
                                               m_maxTransparency);
      break;
    default:
      return;
  }
  fog.SetFogTable(table);
  MarkFogTableValid();
}
