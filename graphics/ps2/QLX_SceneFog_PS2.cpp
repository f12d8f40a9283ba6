#include "graphics/ps2/QLX_SceneFog_PS2.h"

#include <cmath>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_GSTextureLayout.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_CopyBlueToAlpha.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_SceneEnvironment.h"

bool g_qlxSceneFogTouchAllPixels = true;
bool g_qlxSceneFogUseReverseDither = true;
uint64_t g_qlxSceneFogReverseDimxValue = 0x5342170642530617ull;
bool g_qlxSmoothExponential2Fog = true;
int g_qlxSmoothPassesForExponential2Fog = 4;
float g_qlxSmoothIntensityForExponential2Fog = 0.35f;

namespace {

constexpr uint64_t c_gsFBA_1 = 0x4A;
constexpr uint64_t c_gsSCISSOR_1 = 0x40, c_gsSCISSOR_2 = 0x41;
constexpr int c_renderStateAlphaMask = 15;
constexpr int c_fogTextureSize = 1024;
constexpr int c_psmT8H = 0x1B;
constexpr int c_bandLines = 512;
constexpr uint64_t c_TEST_DATE = 1ull << 14, c_TEST_DATM = 1ull << 15;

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

float FogClamp(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // also NaN
  return v > hi ? hi : v;
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

int TruncToInt(float v) {
  if (!(v > -1e9f)) return -1000000000;
  if (v > 1e9f) return 1000000000;
  return static_cast<int>(v);
}

// The distance of table entry i over the depth range the projection maps to.
float StepDistance(int i, float a, float b) {
  return a / (float(qlxSceneFog_PS2::StepDepth(i, qlxSceneFog_PS2::ProjectionDepthBits())) - b);
}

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
    const float f = FogClamp(1.0f - FastExpNegative(x), 0.0f, 1.0f);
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

uint32_t FogPackColour(const qlColor& c) {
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

// ---------------------------------------------------------------- the index over the depth range

int qlxSceneFog_PS2::ProjectionDepthBits() {
  if (c_hardwareDepthMax > 16777216.0f) return 32;
  return c_hardwareDepthMax > 65536.0f ? 24 : 16;
}

int qlxSceneFog_PS2::DepthBits(const qlRenderSurface* depthBuffer) {
  const int d = depthBuffer ? depthBuffer->GetDepth() : 24;
  return d <= 16 ? 16 : d >= 32 ? 32 : 24;
}

namespace {

// The octaves [2^k, 2^(k+1)) of 24-bit depth from k = 16: their first index
// and the width of their steps (2^shift).
struct FogOctave {
  int base, shift;
};
constexpr FogOctave c_fogOctaves[8] = {{128, 10}, {192, 12}, {224, 14}, {240, 16},
                                       {248, 18}, {252, 20}, {254, 22}, {255, 23}};

}  // namespace

int qlxSceneFog_PS2::IndexOfDepth(uint32_t z, int bits) {
  if (bits == 16) return int(z >> 8 & 0xFF);
  if (bits == 32) return int(z >> 24);
  z &= 0xFFFFFFu;
  if (z < (1u << 16)) return int(z >> 9);
  int k = 16;
  while (k < 23 && (z >> (k + 1)) != 0) ++k;
  const FogOctave& o = c_fogOctaves[k - 16];
  return o.base + int((z - (1u << k)) >> o.shift);
}

double qlxSceneFog_PS2::StepDepth(int i, int bits) {
  if (bits == 16) return 256.0 * i;
  if (bits == 32) return 16777216.0 * i;
  // The far steps stand for their start (index 0 for the cleared depth, the
  // farthest), the wider ones above for their middle.
  if (i < 128) return 512.0 * i;
  int k = 16;
  while (k < 23 && i >= c_fogOctaves[k - 15].base) ++k;
  const FogOctave& o = c_fogOctaves[k - 16];
  return std::ldexp(1.0, k) + std::ldexp(double(i - o.base) + 0.5, o.shift);
}

void qlxSceneFog_GetDepthMapping(float* a, float* b) {
  const mlMatrix4x4& viewToScreen = g_ps2TransformState[0];
  *a = viewToScreen.row[3].z;
  *b = viewToScreen.row[2].z;
}

// ---------------------------------------------------------------- qlxSceneFog_PS2

qlxSceneFog_PS2::qlxSceneFog_PS2()
    : m_textureBuffer(nullptr),
      m_texture(nullptr),
      m_slots(new qlGSMemSlot[3]),
      m_lastFogColour(0xFFFFFFFFu),
      m_copyPalettes{},
      m_runLists{},
      m_runRest(0) {
  // The image is the texture buffer's own memory: no system copy of it.
  const bool saved = g_qlPS2_enableTextureSystemMemoryAllocation;
  g_qlPS2_enableTextureSystemMemoryAllocation = false;
  m_texture = new qlTextureNative_Playstation2(c_fogTextureSize, c_fogTextureSize, 8);
  g_qlPS2_enableTextureSystemMemoryAllocation = saved;
  m_texture->SetOption(qlTexture::VideoMemoryOnly, true);
  m_texture->SetPaletteCount(2);
  for (int i = 0; i < 256; ++i) m_palette[i] = uint32_t(i) << 24;
  m_texture->SetActivePalette(0);
  m_texture->SetPaletteEntryArray(m_palette);
}

qlxSceneFog_PS2::~qlxSceneFog_PS2() {
  for (uint32_t* const* lists : m_runLists)
    for (int i = 0; i < 2; ++i)
      if (lists[i]) qlPS2Internal_DeleteCopyByteToAlphaRun(lists[i]);
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    for (int stage = 0; stage < 2; ++stage)
      for (qlTextureNative_Playstation2* p : m_copyPalettes)
        if (p && device->GetTexture(stage) == p) device->SetTexture(stage, nullptr);
  for (qlTextureNative_Playstation2* p : m_copyPalettes) delete p;
  qlTextureNative_Playstation2_ImageData* image = m_texture->ImageData(m_texture->GetPaletteCount());
  if (image->slot == &m_slots[2]) image->RemovedFromGSMem();
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    for (int stage = 0; stage < 2; ++stage)
      if (device->GetTexture(stage) == m_texture) device->SetTexture(stage, nullptr);
  delete m_texture;
  delete[] m_slots;
}

void qlxSceneFog_PS2::SetTextureBuffer(qlRenderSurface* surface) {
  m_textureBuffer = surface;
  qlTextureNative_Playstation2_ImageData* image = m_texture->ImageData(m_texture->GetPaletteCount());
  qlGSMemSlot& slot = m_slots[2];
  if (!surface) {
    if (image->slot == &slot) image->RemovedFromGSMem();
    slot = qlGSMemSlot{};
    return;
  }
  slot.image = image;
  slot.format = uint16_t(c_psmT8H);
  slot.address = uint16_t(surface->GetMemoryRange().start / 256);
  image->AddedToGSMem(&slot);
  image->renderWidth = surface->GetWidth();
}

void qlxSceneFog_PS2::GenerateLinearFog(uint32_t (&table)[256], uint32_t colour, float nearDistance,
                                        float farDistance) {
  float a = 0.0f, b = 0.0f;
  qlxSceneFog_GetDepthMapping(&a, &b);
  for (int i = 0; i < 256; ++i) {
    const float d = StepDistance(i, a, b);
    const float t = FogClamp((d - nearDistance) / (farDistance - nearDistance), 0.0f, 1.0f);
    const int alpha = ClampInt(TruncToInt(256.0f * (1.0f - t)), 0, 255);
    table[i] = uint32_t(255 - alpha) << 24 | (colour & 0xFFFFFFu);
  }
}

void qlxSceneFog_PS2::GenerateExponentialFog(uint32_t (&table)[256], uint32_t colour, int firstIndex, float visibility,
                                             float minTransparency, float maxTransparency) {
  GenerateExponential(table, colour, firstIndex, visibility, minTransparency, maxTransparency, Exponential);
}

void qlxSceneFog_PS2::GenerateExponential2Fog(uint32_t (&table)[256], uint32_t colour, int firstIndex, float visibility,
                                              float minTransparency, float maxTransparency) {
  GenerateExponential(table, colour, firstIndex, visibility, minTransparency, maxTransparency, Exponential2);
  if (g_qlxSmoothExponential2Fog) SmoothTable(table);
}

void qlxSceneFog_PS2::SetFogTable(const uint32_t (&table)[256]) {
  for (int i = 0; i < 256; ++i) m_palette[i] = table[i] ^ 0xFF000000u;
  m_texture->SetActivePalette(0);
  m_texture->SetPaletteEntryArray(m_palette);
  m_lastFogColour = m_palette[255];
}

// ---------------------------------------------------------------- drawing

namespace {

qlRenderState FogRS(int s) { return static_cast<qlRenderState>(s); }
qlRenderOption FogRO(int o) { return static_cast<qlRenderOption>(o); }
void FogGS(uint64_t reg, uint64_t value) { qlRenderDevice_PlayStation2::SetGSRegister(reg, value); }
uint64_t FogRecorded(uint64_t reg) { return qlRenderDevice_PlayStation2::GetGSRegister(reg); }

qlScreenVertex FogVertex(float x, float y, uint32_t colour, float u, float v) {
  qlScreenVertex s;
  s.x = x;
  s.y = y;
  s.colour = colour;
  s.u = u;
  s.v = v;
  return s;
}

uint64_t ScissorBits(int x0, int x1, int y0, int y1) {
  const auto field = [](int v) { return uint64_t(uint32_t(v < 0 ? 0 : v) & 0x7FF); };
  return field(x0) | field(x1) << 16 | field(y0) << 32 | field(y1) << 48;
}

// The registers and render states the passes change, put back as they were.
class SavedFogState {
 public:
  explicit SavedFogState(qlRenderDeviceBase* device) : m_device(device), m_depthConstant(g_depthConstant) {
    for (int i = 0; i < c_registerCount; ++i) m_registers[i] = FogRecorded(c_registers[i]);
    for (int i = 0; i < c_stateCount; ++i) m_states[i] = device->GetRenderState(FogRS(c_states[i]));
    m_texture = device->GetTexture(0);
  }
  ~SavedFogState() {
    m_device->SetTexture(0, m_texture);
    for (int i = 0; i < c_stateCount; ++i) m_device->SetRenderState(FogRS(c_states[i]), m_states[i]);
    for (int i = 0; i < c_registerCount; ++i) FogGS(c_registers[i], m_registers[i]);
    g_depthConstant = m_depthConstant;
  }

 private:
  static constexpr int c_registerCount = 11;
  static constexpr uint64_t c_registers[c_registerCount] = {qlGS_ALPHA_1, qlGS_TEST_1,   qlGS_FBA_1,   qlGS_COLCLAMP,
                                                            qlGS_DTHE,    qlGS_DIMX,     qlGS_TEXA,    qlGS_FRAME_1,
                                                            qlGS_TEX0_1,  c_gsSCISSOR_1, c_gsSCISSOR_2};
  static constexpr int c_stateCount = 4;
  static constexpr int c_states[c_stateCount] = {4, 7, 8, 15};

  qlRenderDeviceBase* m_device;
  uint64_t m_registers[c_registerCount];
  int m_states[c_stateCount];
  const qlTexture* m_texture;
  int m_depthConstant;
};

constexpr uint64_t SavedFogState::c_registers[];
constexpr int SavedFogState::c_states[];

// The current display's viewport rectangle, or the fallback without one.
qlDeviceRect DisplayViewportRect(const qlDeviceRect& fallback) {
  if (g_currentSceneDisplay)
    if (const qlViewport* viewport = g_currentSceneDisplay->GetViewport()) return viewport->GetScreenRect();
  return fallback;
}

}  // namespace

void qlPS2Internal_MoveGreenToAlpha(qlRenderSurface* depthBuffer, qlRenderSurface* textureBuffer) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device || !depthBuffer || !textureBuffer) zorFATAL("qlPS2Internal_MoveGreenToAlpha() -- no device or surface");
  qlRenderSurface* savedTarget = device->GetRenderTarget();
  const bool began = !textureBuffer->IsRendering();
  if (began) textureBuffer->BeginFrame();
  {
    SavedFogState saved(device);
    const qlDeviceRect rect = depthBuffer->GetDeviceRect();
    const int x0 = int(rect.x0), y0 = int(rect.y0), x1 = int(rect.x1), y1 = int(rect.y1);
    device->SetRenderOption(FogRO(14), false);
    const qlDeviceRect view = DisplayViewportRect(rect);
    qlDeviceViewport vp;
    vp.x = int(view.x0);
    vp.y = int(view.y0);
    vp.width = int(view.x1 - view.x0);
    vp.height = int(view.y1 - view.y0);
    vp.colour = 0xFFFFFFFFu;
    vp.depthLayer = 0;
    vp.minimumDepth = 0.0f;
    vp.maximumDepth = 1.0f;
    device->SetViewport(vp);
    // The 16-bit view of the buffer has twice its lines.
    const int o = g_scissorOffset;
    const uint64_t scissor = ScissorBits(x0 - o, x1 - 1 + o, y0 - o, 2 * y1 - 1 + o);
    FogGS(c_gsSCISSOR_1, scissor);
    FogGS(c_gsSCISSOR_2, scissor);

    device->SetRenderOption(FogRO(6), false);
    device->SetRenderOption(FogRO(7), false);
    device->SetRenderState(FogRS(7), 0);
    device->SetRenderState(FogRS(8), 0);
    device->SetRenderState(FogRS(4), 1);
    FogGS(qlGS_ALPHA_1, 0xA8ull | 0x80ull << 32);  // the texel's colour as it is
    FogGS(qlGS_TEST_1, 0x30000);                   // depth test always passes
    FogGS(qlGS_FBA_1, 0);
    FogGS(qlGS_COLCLAMP, 1);
    FogGS(qlGS_DTHE, 0);
    // Written as 16-bit pixels, only their top byte (the words' bits 24-31).
    const uint64_t frame = FogRecorded(qlGS_FRAME_1);
    FogGS(qlGS_FRAME_1, (frame & ~(0x3Full << 24)) | 0x02ull << 24 | 0x3FFFull << 32);
    g_depthConstant = 0;

    qlDepthBuffer_PlayStation2* console = dynamic_cast<qlDepthBuffer_PlayStation2*>(depthBuffer);
    const int start = depthBuffer->GetMemoryRange().start;
    const mlVector2D& pts = depthBuffer->GetPixelTextureScale();
    const uint64_t tbw = uint64_t((depthBuffer->GetWidth() + 63) / 64) & 0x3F;
    for (int s = y0, band = 0; s < y1; s += c_bandLines, ++band) {
      const int e = s + c_bandLines < y1 ? s + c_bandLines : y1;
      const int address = start + band * depthBuffer->GetWidth() * 2048;
      if (console) console->SetTextureGSAddress(address);
      device->SetTexture(0, depthBuffer->GetTexture());
      FogGS(qlGS_TEXA, 0x80ull << 32);
      // The band's words read as 16-bit depth texels.
      FogGS(qlGS_TEX0_1, (uint64_t(address / 256) & 0x3FFF) | tbw << 14 | 0x32ull << 20 | 10ull << 26 | 10ull << 30 |
                          1ull << 34 | 1ull << 35);
      FogGS(qlGS_TEXFLUSH, 0);
      const float v0 = float((2 * s) % 1024);
      const float v1 = v0 + float(2 * (e - s) < 1024 ? 2 * (e - s) : 1024);
      for (int x = x0; x < x1; x += 16)
        device->RenderRect(FogVertex(float(x + 8), float(2 * s), 0xFFFFFFFFu, float(x) * pts.x, v0 * pts.y),
                           FogVertex(float(x + 16), float(2 * e), 0xFFFFFFFFu, float(x + 8) * pts.x, v1 * pts.y));
    }
    if (console) console->SetTextureGSAddress(start);
    device->SetTexture(0, nullptr);
    device->SetRenderOption(FogRO(6), true);
    device->SetRenderOption(FogRO(7), true);
  }  // the registers are back before the frame ends
  if (began) textureBuffer->EndFrame();
  device->SetRenderTarget(savedTarget);
}

namespace {

// A palette whose alpha bytes are the GS's own values, not the library's
// 0-255 halved: the copies write them into the index bytes as they stand.
template <class F>
qlTextureNative_Playstation2* IndexPalette(F alphaOf) {
  qlTextureNative_Playstation2* t = new qlTextureNative_Playstation2(16, 16, 8);
  uint32_t* palette = t->PaletteImageData(0);
  for (int i = 0; i < 256; ++i)
    if (palette) palette[qlClutPosition(i)] = uint32_t(alphaOf(i)) << 24;
  return t;
}

// The blue bytes' classes: the far steps (0), the octaves from 65536 (1),
// 131072 (2-3) and 262144 (4-7), whose low index bits come from the green
// byte; nearer depths (8 and above) take their index from blue alone.
enum FogBlueClass { FogFar, FogOctave16, FogOctave17, FogOctave18, FogNear };
FogBlueClass FogClassOf(int blue) {
  return blue < 1 ? FogFar : blue < 2 ? FogOctave16 : blue < 4 ? FogOctave17 : blue < 8 ? FogOctave18 : FogNear;
}

// The copies in order: a blue copy, then per class the green copy of its
// low bits (destination alpha test: where the index byte's bit 7 is clear),
// each class after the first marked first by a blue copy clearing bit 7
// where the blue byte belongs to it.
struct FogCopy {
  bool blue;
  FogBlueClass cls;  // the class marked, or completed by a green copy
  uint32_t bits;     // of the index byte written
};
constexpr FogCopy c_fogCopyOrder[qlxSceneFog_PS2::c_fogCopies] = {
    {true, FogOctave16, 0xFF},  {false, FogOctave16, 0xBF}, {true, FogOctave17, 0x80}, {false, FogOctave17, 0x8F},
    {true, FogOctave18, 0x80},  {false, FogOctave18, 0x83}, {true, FogFar, 0x80},      {false, FogFar, 0x7F}};
constexpr uint32_t c_fogClassBase[4] = {0u, 1u << 16, 1u << 17, 1u << 18};

// Alpha test: pass where the palette's alpha is below 128 (others keep the
// index byte); destination alpha test: pass where the index byte's bit 7 is
// clear.
constexpr uint64_t c_fogTestBelow128 = 0x1 | 2u << 1 | 0x80u << 4 | 1u << 16 | 1u << 17;
constexpr uint64_t c_fogTestUnmarked = 1u << 14 | 1u << 16 | 1u << 17;

int FogFirstBlue(int blue) {
  const int index = qlxSceneFog_PS2::IndexOfDepth(uint32_t(blue) << 16, 24);
  switch (FogClassOf(blue)) {
    case FogOctave16: return index & 0x7F;  // marked: its green copy comes first
    case FogFar: return 0x80 | index;
    default: return index;
  }
}

}  // namespace

// The 24-bit index, built in the depth words' top bytes by copies of their
// blue (bits 16-23) and green (bits 8-15) bytes through palettes. The first
// blue copy writes the high bits of every index with bit 7 set but in the
// class whose green copy runs first; bit 7 clear marks the class a green
// copy completes (setting it, but for the far steps, which come last).
void qlxSceneFog_PS2::BuildDepthIndex24() {
  for (int k = 0; k < c_fogCopies; ++k) {
    if (m_copyPalettes[k]) continue;
    const FogCopy& copy = c_fogCopyOrder[k];
    const FogBlueClass cls = copy.cls;
    if (k == 0)
      m_copyPalettes[k] = IndexPalette(FogFirstBlue);
    else if (copy.blue)
      m_copyPalettes[k] = IndexPalette([cls](int b) { return FogClassOf(b) == cls ? 0 : 0x80; });
    else
      m_copyPalettes[k] = IndexPalette([cls](int g) {
        const int index = IndexOfDepth(c_fogClassBase[cls] | uint32_t(g) << 8, 24);
        return cls == FogFar ? index : index | 0x80;
      });
  }
  // Runs of pages, each through one list: a full run and the last.
  const qlVideoMemoryRange range = m_textureBuffer->GetMemoryRange();
  const int rest = (range.end / 8192 - range.start / 8192) % c_qlCopyByteToAlphaRunPages;
  for (int green = 0; green < 2; ++green) {
    uint32_t** lists = m_runLists[green];
    if (!lists[0]) lists[0] = qlPS2Internal_CreateCopyByteToAlphaRun(green == 1, c_qlCopyByteToAlphaRunPages);
    if (rest != m_runRest && lists[1]) {
      qlPS2Internal_DeleteCopyByteToAlphaRun(lists[1]);
      lists[1] = nullptr;
    }
    if (rest && !lists[1]) lists[1] = qlPS2Internal_CreateCopyByteToAlphaRun(green == 1, rest);
  }
  m_runRest = rest;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  const qlTexture* saved = device->GetTexture(0);
  for (int k = 0; k < c_fogCopies; ++k) {
    const FogCopy& copy = c_fogCopyOrder[k];
    const uint64_t clamp = copy.blue ? c_qlRegionRepeatBlueBytes : c_qlRegionRepeatGreenBytes;
    const uint64_t test = k == 0 ? c_qlCopyAlphaTestAlways : copy.blue ? c_fogTestBelow128 : c_fogTestUnmarked;
    uint32_t* const* lists = m_runLists[copy.blue ? 0 : 1];
    CopyByteToAlphaInRuns(m_textureBuffer, m_copyPalettes[k], lists[0], lists[1], clamp, test, copy.bits);
  }
  device->SetTexture(0, saved);
}

void qlxSceneFog_PS2::ClearMarks() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderSurface* target = device ? device->GetRenderTarget() : nullptr;
  if (!target) return;
  const bool dualField = g_currentSceneDisplay && g_currentSceneDisplay->GetMotionContext() != -1;
  qlDeviceRect rects[2] = {target->GetDeviceRect(), qlDeviceRect()};
  if (dualField) {
    rects[0] = DisplayViewportRect(rects[0]);
    rects[1] = rects[0];
    rects[1].Translate(0.0f, float(target->GetHeight()) * 0.5f);
  }
  const mlVector2D& ps = target->GetPixelScale();
  SavedFogState saved(device);
  device->SetRenderOption(FogRO(6), false);
  device->SetRenderOption(FogRO(7), false);
  device->SetTexture(0, nullptr);
  device->SetRenderState(FogRS(8), 0);
  device->SetRenderState(FogRS(c_renderStateAlphaMask), int(0x80000000u));
  FogGS(qlGS_FBA_1, 0);
  FogGS(qlGS_TEST_1, 0x30000);  // depth test always passes
  g_depthConstant = 0;
  for (int i = 0; i < (dualField ? 2 : 1); ++i)
    device->RenderRect(FogVertex(rects[i].x0 / ps.x, rects[i].y0 / ps.y, 0, 0.0f, 0.0f),
                       FogVertex(rects[i].x1 / ps.x, rects[i].y1 / ps.y, 0, 0.0f, 0.0f));
  device->SetRenderOption(FogRO(6), true);
  device->SetRenderOption(FogRO(7), true);
}

void qlxSceneFog_PS2::Render(bool markedPixelsOnly) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderSurface* target = device ? device->GetRenderTarget() : nullptr;
  if (!target || !target->GetDepthBuffer())
    zorFATAL("qlxSceneFog_PS2::Render() requires a render surface with a z buffer\n");
  qlRenderSurface* depth = target->GetDepthBuffer();
  if (!m_textureBuffer) SetTextureBuffer(depth);

  // The index bytes over the whole depth range of the buffer: 16-bit depth
  // is its own top byte moved up, 32-bit depth already has it in place.
  const int bits = DepthBits(depth);
  target->EndFrame();
  if (bits == 16) qlPS2Internal_MoveGreenToAlpha(depth, m_textureBuffer);
  if (bits == 24) BuildDepthIndex24();
  target->BeginFrame();

  // In dual-field rendering the second field's image lies below the first.
  const int motionContext = g_currentSceneDisplay ? g_currentSceneDisplay->GetMotionContext() : -1;
  const bool dualField = motionContext != -1;
  qlDeviceRect rects[2] = {target->GetDeviceRect(), qlDeviceRect()};
  if (dualField) {
    rects[0] = DisplayViewportRect(rects[0]);
    rects[1] = rects[0];
    rects[1].Translate(0.0f, float(target->GetHeight()) * 0.5f);
  }
  const int rectCount = dualField ? 2 : 1;
  const mlVector2D& ps = target->GetPixelScale();
  const mlVector2D& pts = target->GetPixelTextureScale();
  const auto draw = [&](const qlDeviceRect& r, uint32_t colour) {
    device->RenderRect(FogVertex(r.x0 / ps.x, r.y0 / ps.y, colour, r.x0 * pts.x, r.y0 * pts.y),
                       FogVertex(r.x1 / ps.x, r.y1 / ps.y, colour, r.x1 * pts.x, r.y1 * pts.y));
  };
  // A 32-bit depth pixel's word lies, in the colour layout the fog texture
  // reads, 32 pixels across and 16 down within its page: the fog sprite is
  // drawn in 32 x 16 tiles, each reading the tile its depth words fill.
  const auto drawFog = [&](const qlDeviceRect& r) {
    if (bits != 32) {
      draw(r, 0xFFFFFFFFu);
      return;
    }
    for (float y = std::floor(r.y0 / 16.0f) * 16.0f; y < r.y1; y += 16.0f)
      for (float x = std::floor(r.x0 / 32.0f) * 32.0f; x < r.x1; x += 32.0f) {
        const float a = x < r.x0 ? r.x0 : x, b = y < r.y0 ? r.y0 : y;
        const float c = x + 32.0f > r.x1 ? r.x1 : x + 32.0f, d = y + 16.0f > r.y1 ? r.y1 : y + 16.0f;
        const float dx = (int(x) & 32) ? -32.0f : 32.0f, dy = (int(y) & 16) ? -16.0f : 16.0f;
        device->RenderRect(FogVertex(a / ps.x, b / ps.y, 0xFFFFFFFFu, (a + dx) * pts.x, (b + dy) * pts.y),
                           FogVertex(c / ps.x, d / ps.y, 0xFFFFFFFFu, (c + dx) * pts.x, (d + dy) * pts.y));
      }
  };

  SavedFogState saved(device);
  device->SetRenderOption(FogRO(6), true);
  device->SetRenderOption(FogRO(7), false);
  device->SetRenderState(FogRS(7), 0);
  device->SetRenderState(FogRS(8), 0);
  device->SetRenderState(FogRS(4), 1);
  device->SetTexture(0, nullptr);
  device->SetTexture(0, m_texture);
  device->SetRenderState(FogRS(c_renderStateAlphaMask), int(0xFFFFFFFFu));
  FogGS(qlGS_COLCLAMP, 1);
  FogGS(qlGS_DTHE, 0);
  FogGS(qlGS_TEXA, 0x80ull << 32);
  // Frame and fog colour by the fog's transparency: 128 keeps the frame.
  FogGS(qlGS_ALPHA_1, 1);
  FogGS(qlGS_FBA_1, g_qlxSceneFogTouchAllPixels ? 1 : 0);
  const uint64_t test = FogRecorded(qlGS_TEST_1) | (markedPixelsOnly ? c_TEST_DATE | c_TEST_DATM : 0);
  FogGS(qlGS_TEST_1, test);
  FogGS(qlGS_TEXFLUSH, 0);
  // The nearest depth of the buffer: the sprites cover every depth.
  g_depthConstant = int(uint32_t(int64_t(1) << bits) - 1u);

  if (motionContext == 1) {
    // The first field's pass marked its pixels: clear the marks first.
    device->SetTexture(0, nullptr);
    device->SetRenderState(FogRS(c_renderStateAlphaMask), int(0xFF000000u));
    FogGS(qlGS_ALPHA_1, 0xA9);
    FogGS(qlGS_FBA_1, 0);
    FogGS(qlGS_TEST_1, 0x31000);
    for (int i = 0; i < rectCount; ++i) draw(rects[i], 0x3F000000u);
    device->SetTexture(0, m_texture);
    device->SetRenderState(FogRS(c_renderStateAlphaMask), int(0xFFFFFFFFu));
    FogGS(qlGS_ALPHA_1, 1);
    FogGS(qlGS_FBA_1, g_qlxSceneFogTouchAllPixels ? 1 : 0);
    FogGS(qlGS_TEST_1, test);
  }

  FogGS(qlGS_DIMX, g_qlxSceneFogUseReverseDither ? g_qlxSceneFogReverseDimxValue : FogRecorded(qlGS_DIMX));
  for (int i = 0; i < rectCount; ++i) drawFog(rects[i]);

  if (g_qlxSceneFogTouchAllPixels) {
    // Pixels the fog sprite left unmarked take the last step's fog.
    FogGS(qlGS_FBA_1, 0);
    device->SetRenderOption(FogRO(6), false);
    FogGS(qlGS_TEST_1, (FogRecorded(qlGS_TEST_1) | c_TEST_DATE) & ~c_TEST_DATM);
    device->SetTexture(0, nullptr);
    for (int i = 0; i < rectCount; ++i) draw(rects[i], m_lastFogColour);
  }
  device->SetRenderOption(FogRO(6), true);
  device->SetRenderOption(FogRO(7), true);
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
    // Only the list's own pixels are to be marked.
    if (m_type != qlFogType_None) GetPS2Fog().ClearMarks();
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
  const uint32_t colour = FogPackColour(m_colour);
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
