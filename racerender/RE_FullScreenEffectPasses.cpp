/*
 * Post-processes the view's frame, mostly by squeezing strips of it into small off-screen
 * surfaces, blurring them there and drawing them back. A pass first checks that it has what it
 * needs, then records device and global state in a reFxStateKeeper and, when it works off screen,
 * opens a reFxPassBracket that ends the frame and detaches its depth buffer. The keeper has to be
 * constructed before the bracket: destructors run in reverse, so the frame is resumed first and
 * the state goes back last. The radial effects warp the frame to polar form with the radius along
 * x, which lets the same horizontal blur helpers smear along the radius. Surfaces a and b are
 * scratch shared by several passes, so nothing in them outlives a strip.
 */
#include "racerender/RE_FullScreenEffectPasses.h"

#include <cmath>

#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurfaceUtility.h"
#include "racerender/RE_FullScreenEffectManager.h"

// Blur depth of effects 2 and 3: a strip is halved this many times less one. It must be at least
// 1, because the odd/even rule that locates the blurred strip would pick b for 0 while the picture
// is still in a.
int g_downsampleCount = 2;
// Subtracted from each colour channel as a byte: 0.66 gives int(168.3) = 168. Keep it within 0 to
// 1, since a larger value would spill into the neighbouring channel when the byte is spread over
// the colour.
float g_isolateHighlightsLevel = 0.66f;
int g_ditherMatrixForDepthOfField = 1;
bool g_doDepthOfFieldBlur = true;
// While set, the frame and depth fetches of the depth-of-field strips run with the vertical strip
// optimisation off; the layers drawn inside the strip turn it on regardless.
bool g_blurWithoutOptimisation = true;
// Adds a kernel pass after each squeeze in the downsample blur of effects 2 to 4. Effect 0
// convolves whatever this says.
bool g_doDownsampleConvolve = false;

namespace {
// 1048576 words, above both thresholds of the depth-of-field pass, so with this default the pass
// is not held back for lack of packet room.
int reFxAmpleVU1Room() { return 1 << 20; }

constexpr float c_rePi = 3.14159265f;
constexpr float c_reHardwareDepthMin = 257.0f;
constexpr float c_reHardwareDepthMax = 16776959.0f;
constexpr uint64_t c_reGS_XYOFFSET_1 = 0x18, c_reGS_XYOFFSET_2 = 0x19;
// The weights add up to 1, so repeated convolving spreads the picture without changing its overall
// brightness.
const float c_reKernel[3] = {0.25f, 0.5f, 0.25f};

qlRenderState reFxRS(int s) { return qlRenderState(s); }
qlRenderOption reFxRO(int o) { return qlRenderOption(o); }

// Packs white with the given alpha in the top byte. Alpha is clamped first so that it cannot
// overflow the byte, then rounded: 0.5 becomes int(128.0) = 128, giving 0x80FFFFFF.
unsigned reFxWhite(float alpha) {
  float a = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
  return unsigned(a * 255.0f + 0.5f) << 24 | 0xFFFFFFu;
}

// Everything a pass may touch, recorded on entry and put back on exit.
class reFxStateKeeper {
 public:
  // Without a device the states and options are recorded as zero and the texture as null; the
  // globals and the register copies are recorded either way.
  reFxStateKeeper() : m_device(qlRenderDeviceBase::s_instance) {
    for (int i = 0; i < c_stateCount; ++i) m_states[i] = m_device ? m_device->GetRenderState(reFxRS(c_states[i])) : 0;
    for (int i = 0; i < 2; ++i) m_options[i] = m_device ? m_device->GetRenderOption(reFxRO(6 + i)) : false;
    m_xy1 = g_ps2GSRegisterArray[c_reGS_XYOFFSET_1];
    m_xy2 = g_ps2GSRegisterArray[c_reGS_XYOFFSET_2];
    m_depthConstant = g_defaultImmediateDepthConstant;
    m_forceBilinear = g_hackForceBilinear;
    m_resampleOffset = g_hackResampleSurfaceOffsetX;
    m_wrapV = g_hackFixPolarWrapV;
    m_stripOptimisation = g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation;
    m_immediateDepth = g_depthConstant;
    m_offsetX = g_offsetX;
    m_offsetY = g_offsetY;
    m_resampleAlpha = g_resampleAlpha;
    m_texture = m_device ? m_device->GetTexture(0) : nullptr;
    for (int i = 0; i < c_textureRegisterCount; ++i) m_textureRegisters[i] = g_ps2GSRegisterArray[c_textureRegisters[i]];
  }
  // Writes back only what differs from the recorded value, so a pass that changed little costs
  // little. Registers and globals are handled even without a device; only the texture, states and
  // options need one.
  ~reFxStateKeeper() {
    // The warps bind their source through the device; the scene's texture
    // and the GS's texture registers go back as they were.
    if (m_device && m_device->GetTexture(0) != m_texture) m_device->SetTexture(0, m_texture);
    // Compared after the texture has been rebound, so whatever that call wrote to these registers
    // is corrected as well.
    for (int i = 0; i < c_textureRegisterCount; ++i)
      if (g_ps2GSRegisterArray[c_textureRegisters[i]] != m_textureRegisters[i])
        qlRenderDevice_PlayStation2::SetGSRegister(c_textureRegisters[i], m_textureRegisters[i]);
    g_offsetX = m_offsetX;
    g_offsetY = m_offsetY;
    g_resampleAlpha = m_resampleAlpha;
    g_hackForceBilinear = m_forceBilinear;
    g_hackResampleSurfaceOffsetX = m_resampleOffset;
    g_hackFixPolarWrapV = m_wrapV;
    g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation = m_stripOptimisation;
    // The setter has to run before g_depthConstant is written back below, so that the recorded
    // immediate depth has the last word.
    if (g_defaultImmediateDepthConstant != m_depthConstant) {
      g_defaultImmediateDepthConstant = m_depthConstant;
      qlPS2Internal_SetImmediateDepthConstant(m_depthConstant);
    }
    // The scene's own immediate depth, which need not be the default's.
    g_depthConstant = m_immediateDepth;
    if (g_ps2GSRegisterArray[c_reGS_XYOFFSET_1] != m_xy1)
      qlRenderDevice_PlayStation2::SetGSRegister(c_reGS_XYOFFSET_1, m_xy1);
    if (g_ps2GSRegisterArray[c_reGS_XYOFFSET_2] != m_xy2)
      qlRenderDevice_PlayStation2::SetGSRegister(c_reGS_XYOFFSET_2, m_xy2);
    if (!m_device) return;
    for (int i = 0; i < c_stateCount; ++i)
      if (m_device->GetRenderState(reFxRS(c_states[i])) != m_states[i])
        m_device->SetRenderState(reFxRS(c_states[i]), m_states[i]);
    for (int i = 0; i < 2; ++i)
      if (m_device->GetRenderOption(reFxRO(6 + i)) != m_options[i]) m_device->SetRenderOption(reFxRO(6 + i), m_options[i]);
  }
  // Sets a state only on change. The old value is not noted here, so s must be one of c_states;
  // another state would keep the pass's value after the keeper is gone.
  void State(int s, int v) {
    if (m_device && m_device->GetRenderState(reFxRS(s)) != v) m_device->SetRenderState(reFxRS(s), v);
  }
  // The same rule for options: only 6 and 7 are recorded and put back.
  void Option(int o, bool v) {
    if (m_device && m_device->GetRenderOption(reFxRO(o)) != v) m_device->SetRenderOption(reFxRO(o), v);
  }
  qlRenderDeviceBase* Device() const { return m_device; }

 private:
  static constexpr int c_stateCount = 6;
  // A pass that starts using another render state must add it here and raise c_stateCount, or the
  // change leaks into the scene.
  static constexpr int c_states[c_stateCount] = {4, 6, 7, 8, 15, 23};
  // TEX0, CLAMP and TEX1 of both contexts, TEXA (TEX2 left alone: the
  // passes never write it).
  static constexpr int c_textureRegisterCount = 7;
  static constexpr uint64_t c_textureRegisters[c_textureRegisterCount] = {0x06, 0x07, 0x08, 0x09, 0x14, 0x15, 0x3B};
  qlRenderDeviceBase* m_device;
  qlTexture* m_texture;
  uint64_t m_textureRegisters[c_textureRegisterCount];
  int m_immediateDepth;
  float m_offsetX, m_offsetY, m_resampleAlpha;
  int m_states[c_stateCount];
  bool m_options[2];
  uint64_t m_xy1, m_xy2;
  float m_depthConstant, m_resampleOffset;
  bool m_forceBilinear, m_wrapV, m_stripOptimisation;
};
// Before C++17 a static constexpr array that is indexed at run time needs this definition outside
// the class to link.
constexpr int reFxStateKeeper::c_states[];
constexpr uint64_t reFxStateKeeper::c_textureRegisters[];

// Ends the frame's frame and detaches its depth buffer for the pass.
class reFxPassBracket {
 public:
  // The frame must not be null: it is read in the initialiser list. It is ended before its depth
  // buffer is taken away, and the pointer is held so that the destructor can attach the same
  // buffer again.
  explicit reFxPassBracket(qlFrameBuffer* frame) : m_frame(frame), m_wasRendering(frame->IsRendering()) {
    if (m_wasRendering) m_frame->EndFrame();
    m_depth = m_frame->GetDepthBuffer();
    m_frame->SetDepthBuffer(nullptr);
  }
  // The depth buffer goes back before the frame is begun again, so the scene resumes with it
  // attached. A frame that was not rendering on entry is left ended.
  ~reFxPassBracket() {
    m_frame->SetDepthBuffer(m_depth);
    if (m_wasRendering) m_frame->BeginFrame();
  }

 private:
  qlFrameBuffer* m_frame;
  qlDepthBuffer* m_depth;
  bool m_wasRendering;
};

// Keeps the default constant and the device's immediate depth in step. Neither is put back here;
// the caller's state keeper does that.
void reFxSetDepthConstant(float t) {
  g_defaultImmediateDepthConstant = t;
  qlPS2Internal_SetImmediateDepthConstant(t);
}

qlDeviceRect reFxRect(const qlRenderSurface* s) { return qlDeviceRect(0, 0, float(s->GetWidth()), float(s->GetHeight())); }

void reFxHorizontalBlurSurface2(qlFrameBuffer* frame, const qlDeviceRect& strip, qlRenderSurface* a, int n,
                                qlRenderSurface* b) {
  // Half of this width is what a has to hold, so it is capped at twice a's width. A wider strip is
  // simply squeezed harder by the copy, because the source rectangle stays the whole strip.
  const float usedW = std::fmin(2.0f * float(a->GetWidth()), strip.x1 - strip.x0);
  const float usedH = std::fmin(float(a->GetHeight()), strip.y1 - strip.y0);
  qlDeviceRect work(0, 0, 0.5f * usedW, usedH);
  g_hackForceBilinear = true;
  {
    // The stretched strip reaches past the frame's right edge: the edge
    // column carries on there. Wrapping would blur the left edge into the
    // right one.
    const uint64_t clamp = 2 | 2ull << 2 | uint64_t((frame->GetWidth() - 1) & 0x3FF) << 14 |
                           uint64_t((frame->GetHeight() - 1) & 0x3FF) << 34;
    // Region clamp on both axes, from 0 to width - 1 and height - 1, so a 640-wide frame stops at
    // column 639. The height limit also covers a last strip that hangs below the frame. The block
    // ends after the copy, because the later steps read a and b and not the frame.
    const qlPS2_GSRegisterContext frameClamp(qlGS_CLAMP_1, clamp);
    qlRenderSurfaceUtility::CopySurfaceRect(frame, a, strip, qlDeviceRect(work.x0 - 1.0f, work.y0, work.x1 - 1.0f, work.y1));
  }
  qlRenderSurfaceUtility::ConvolveSurface(a, nullptr, 0, 1, c_reKernel, work);
  qlRenderSurface* last = a;
  // Each turn halves the width into the other surface and then convolves there; work must shrink
  // between the two so that the kernel covers just the new picture. With n = 2 and work 320 wide
  // the widths are 160, 80 and 40. The number of turns is odd, so for n of 1 or more the result
  // ends in b.
  for (int i = 1; i <= 2 * n - 1; ++i) {
    const bool odd = i & 1;
    qlRenderSurface* from = odd ? a : b;
    qlRenderSurface* to = odd ? b : a;
    qlRenderSurfaceUtility::ResampleSurfaceRect(from, to, qlRenderSurfaceSamplingFilter_MinusHalfAverage,
                                                qlRenderSurfaceSamplingFilter_None, qlRenderSurfaceSamplingScale_Half,
                                                qlRenderSurfaceSamplingScale_One, work, mlVector2D(work.x0, work.y0));
    work.x1 = work.x0 + 0.5f * (work.x1 - work.x0);
    qlRenderSurfaceUtility::ConvolveSurface(to, nullptr, 0, odd ? 0 : 1, c_reKernel, work);
    last = to;
  }
  // Two averaging steps at the smallest size, where one pixel spans the most frame pixels. Their
  // half-pixel offsets are opposite, so the extra softening does not push the picture sideways.
  qlRenderSurface* other = last == a ? b : a;
  qlRenderSurfaceUtility::ResampleSurfaceRect(last, other, qlRenderSurfaceSamplingFilter_PlusHalfAverage,
                                              qlRenderSurfaceSamplingFilter_None, qlRenderSurfaceSamplingScale_One,
                                              qlRenderSurfaceSamplingScale_One, work, mlVector2D(work.x0, work.y0));
  qlRenderSurfaceUtility::ResampleSurfaceRect(other, other, qlRenderSurfaceSamplingFilter_MinusHalfAverage,
                                              qlRenderSurfaceSamplingFilter_None, qlRenderSurfaceSamplingScale_One,
                                              qlRenderSurfaceSamplingScale_One, work, mlVector2D(work.x0, work.y0));
  last = other;
  // Wanted for the doublings only. It is zeroed right after them, since the copy to the frame and
  // the next strip's halvings must run without it and the state keeper acts only when the whole
  // pass is over.
  g_hackResampleSurfaceOffsetX = 0.5f;
  // As many doublings as there were halvings, alternating surfaces again, so work returns to the
  // width it had after the first copy.
  for (int i = 1; i <= 2 * n - 1; ++i) {
    qlRenderSurface* to = last == a ? b : a;
    qlRenderSurfaceUtility::ResampleSurfaceRect(last, to, qlRenderSurfaceSamplingFilter_None,
                                                qlRenderSurfaceSamplingFilter_None, qlRenderSurfaceSamplingScale_Two,
                                                qlRenderSurfaceSamplingScale_One, work, mlVector2D(work.x0, work.y0));
    work.x1 = work.x0 + 2.0f * (work.x1 - work.x0);
    last = to;
  }
  g_hackResampleSurfaceOffsetX = 0.0f;
  // Drawn back over the stretched width: that undoes the stretch, and the
  // part past the frame's edge is clipped.
  qlRenderSurfaceUtility::CopySurfaceRect(last, frame, work, qlDeviceRect(strip.x0, strip.y0, strip.x1, strip.y0 + usedH));
}
}  // namespace

// Asked at the start of each depth-of-field pass for the packet room left. A null pointer is
// allowed and falls back to the same ample figure.
int (*g_reFreeVU1PacketWords)() = reFxAmpleVU1Room;

// ----------------------------------------------------------------- helpers

void rePolarToRectangular::Transform(float u, float v, float& outX, float& outY, unsigned int& colour) {
  // Inputs run from -1 to 1: one becomes a radius of 0 to 1, the other an angle of -pi to pi, and
  // m_swap picks which. Angle 0 points along +y because x takes the sine. Swapped, with scale 1, u
  // = 0 and v = 0.5 give r = 0.5 and a = pi/2, a point 0.5 to the right of the centre. Alpha is 1
  // - (1 - r)^3: 0 at the centre, 0.875 there.
  float r = m_swap ? 0.5f * (1.0f + u) : 0.5f * (1.0f + v);
  const float a = mlAngleNormalise(c_rePi * (m_swap ? v : u));
  r *= m_radiusScale;
  outX = m_centreX + r * mlSinFast(a);
  outY = m_centreY + r * mlCosFast(a);
  const float k = 1.0f - r;
  colour = reFxWhite(1.0f - k * k * k);
}

// Undoes rePolarToRectangular when both use the same centre and swap and a scale of 1: dx = 0.5,
// dy = 0 gives radial 0 and angular 0.5. atan2 takes dx first to match the sine on x. The
// coordinate uses c, clamped to 1 so that it stays on the surface, while r is handed out unclamped
// for the callers' edge fades.
void reRectangularToPolar::Map(float x, float y, float& outX, float& outY, float& c, float& r, float& dy) const {
  const float dx = x - m_centreX;
  dy = y - m_centreY;
  const float a = std::atan2(dx, dy);
  r = m_radiusScale * std::sqrt(dx * dx + dy * dy);
  c = r < 1.0f ? r : 1.0f;
  const float radial = 2.0f * c - 1.0f, angular = a / c_rePi;
  outX = m_swap ? radial : angular;
  outY = m_swap ? angular : radial;
}

void reRectangularToPolar::Transform(float x, float y, float& outX, float& outY, unsigned int& colour) {
  float c, r, dy;
  Map(x, y, outX, outY, c, r, dy);
  // Rises quickly from 0 at the centre, then is faded out between r = 0.7 and 0.9. The factor 5
  // makes the fade start at exactly 1: at r = 0.8, k = 0.992 and alpha = 0.992 x 0.5 = 0.496,
  // before m_alphaScale.
  const float k = 1.0f - (1.0f - c) * (1.0f - c) * (1.0f - c);
  const float alpha = r <= 0.7f ? k : (r < 0.9f ? k * 5.0f * (0.9f - r) : 0.0f);
  colour = reFxWhite(m_alphaScale * alpha);
}

void reRectangularToPolar_ForRadialStreakBlur::Transform(float x, float y, float& outX, float& outY,
                                                         unsigned int& colour) {
  float c, r, dy;
  Map(x, y, outX, outY, c, r, dy);
  // A raised cosine that is 0 at the centre, so the middle of the view stays sharp. 5.4977875 is
  // 1.75 pi, so it reaches 1 at c = 0.571 and the fmin holds it there instead of letting it fall
  // again. Past r = 0.8 the factor drops from 1 to about a third at 0.9, and from there on alpha
  // is 0.
  float alpha = 0.5f - 0.5f * std::cos(std::fmin(5.4977875f * c, c_rePi));
  if (r >= 0.9f)
    alpha = 0.0f;
  else if (r > 0.8f)
    alpha *= 6.6666665f * (0.95f - r);
  // Weakens the streaks on the +y side of the centre only: half strength at dy = 0.5, none from dy
  // = 1. The fmax keeps points further out from going negative.
  if (dy > 0.0f) alpha *= std::fmax(1.0f - dy, 0.0f);
  colour = reFxWhite(m_alphaScale * alpha);
}

float reLargeAngleNormalise(float a) {
  const float turns = a * 0.15915494f;
  return 6.2831855f * (turns - std::floor(turns));
}

// Projects a point d in front of the camera and rescales its depth to 0 to 1 across the hardware
// range. It uses the projection held in g_cameraToProjection at the time of the call. A zero w is
// taken as depth 0, which falls below the range and clamps to 0.
float reConvertDepthToDefaultImmediateDepthConstant(float d) {
  const mlVector4D p = g_cameraToProjection.TransformVector(mlVector4D(0.0f, 0.0f, d, 1.0f));
  const float z = p.w != 0.0f ? p.z / p.w : 0.0f;
  float t = (z - c_reHardwareDepthMin) / (c_reHardwareDepthMax - c_reHardwareDepthMin);
  return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// The GS counts these offsets in sixteenths of a pixel, so the 8 is half a pixel; x sits in the
// low word and y in the high one. Both drawing contexts get the same value, and the state keeper
// puts the scene's back.
void reResetXYOffset() {
  const uint64_t x = uint64_t(uint32_t(8.0f + g_renderPrimitiveOffsetX));
  const uint64_t y = uint64_t(uint32_t(8.0f + g_renderPrimitiveOffsetY));
  qlRenderDevice_PlayStation2::SetGSRegister(c_reGS_XYOFFSET_1, x | y << 32);
  qlRenderDevice_PlayStation2::SetGSRegister(c_reGS_XYOFFSET_2, x | y << 32);
}

// ----------------------------------------------------------------- effect 0

void reFullScreenEffectManager::PerformHorizontalBlurBetweenFrames() {
  // Written as a negated comparison so that a NaN level also leaves the frame alone.
  if (!(m_horizontalBlurLevel > 0.0f)) return;
  qlFrameBuffer* frame = GetFrameBuffer();
  qlRenderSurface* a = m_surfaces[Surface_HorizontalBlurBuffer0];
  qlRenderSurface* b = m_surfaces[Surface_HorizontalBlurBuffer1];
  if (!frame || !a || !b) {
    WarnMissingSurfaces(reFullScreenEffect_HorizontalBlurBetweenFrames);
    return;
  }
  reFxStateKeeper keep;
  // Only this marker is replaced with a real value; anything else found in state 6 is left for the
  // pass to run with.
  if (keep.Device() && keep.Device()->GetRenderState(reFxRS(6)) == int(0xDEADBEEF)) keep.State(6, 0);
  keep.State(23, 0);
  reFxPassBracket bracket(frame);
  reResetXYOffset();
  // Rows of the strips are the frame's own rows, whatever the scheme's scale.
  const mlVector2D frameScale = frame->GetPixelScale();
  frame->SetPixelScale(mlVector2D(1, 1));
  const int n = int(m_horizontalBlurLevel);
  const float f = m_horizontalBlurLevel - float(n);
  const float w = float(frame->GetWidth());
  // The whole part of the level sets the number of halvings and the fraction widens the strip
  // being squeezed, so the blur grows smoothly between levels. At level 1.4 and w = 640, f = 0.4
  // and the strip is 640 / 0.7 = 914 wide. Near f = 1 it nears four times w, the same as the two
  // extra halvings of the next level, unless the 1024 cap cuts in first.
  const float stretched = std::fmin(w * w / (w - 0.75f * w * f), 1024.0f);
  for (int row = 0; row < frame->GetHeight(); row += a->GetHeight())
    reFxHorizontalBlurSurface2(frame, qlDeviceRect(0, float(row), stretched, float(row + a->GetHeight())), a, n, b);
  // Before the bracket closes, because closing it may begin the frame again.
  frame->SetPixelScale(frameScale);
}

// ----------------------------------------------------------------- effect 1

void reFullScreenEffectManager::PerformDepthOfFieldBlur() {
  if (!g_doDepthOfFieldBlur) return;
  const int free = g_reFreeVU1PacketWords ? g_reFreeVU1PacketWords() : reFxAmpleVU1Room();
  // Two thresholds keep the effect from flickering: it stops below 180000 words and returns only
  // at 220000. With 200000 free it carries on if it was running and stays off if it was not.
  if (m_skippingDepthOfField) {
    if (free < 220000) return;
    m_skippingDepthOfField = false;
  } else if (free < 180000) {
    m_skippingDepthOfField = true;
    return;
  }
  qlFrameBuffer* frame = GetFrameBuffer();
  if (!frame) return;
  const int count = m_lens.m_farDepthOfFieldLayerCount;
  const float intensity = m_lens.m_farDepthOfFieldIntensity;
  const float nearDepth = reConvertDepthToDefaultImmediateDepthConstant(m_lens.m_farDepthOfFieldBegin);
  const float farDepth = reConvertDepthToDefaultImmediateDepthConstant(m_lens.m_farDepthOfFieldEnd);
  // Layers are spaced evenly in converted depth, not in camera distance. Three layers sit at the
  // near depth, halfway and the far depth; a single one takes the near depth, which also avoids
  // dividing by zero.
  auto layerDepth = [&](int i) {
    return count < 2 ? nearDepth : nearDepth + (float(i) / float(count - 1)) * (farDepth - nearDepth);
  };
  const float shift = 0.5f * intensity;
  reFxStateKeeper keep;
  qlRenderSurface* strip = m_surfaces[Surface_FullWidthHorizontalStripBuffer];
  qlRenderSurface* stripDepth = m_surfaces[Surface_FullWidthHorizontalStripDepthBuffer];
  // Rows and columns a strip gives up so that the layers never need pixels from outside it. Each
  // layer moves half the intensity, so this is twice the total drift plus 2: four layers at 1.5
  // drift 3 pixels and get a margin of 6 + 2 = 8.
  const int margin = int(std::ceil(float(count) * intensity)) + 2;
  const int stripHeight = 32;
  // A margin that eats the strip would never advance: draw in place instead.
  const bool inPlace = frame->GetDepth() >= 24 || !strip || !stripDepth || margin >= stripHeight;

  // Each layer copies the target onto itself from shift pixels right and down, at its own depth.
  // It reads what the layers before it left, so the blur builds up with the layer number and the
  // order from near to far matters.
  auto runLayers = [&](qlRenderSurface* target, const qlDeviceRect& rect) {
    const qlDeviceRect from(rect.x0 + shift, rect.y0 + shift, rect.x1 + shift, rect.y1 + shift);
    for (int i = 0; i < count; ++i) {
      reFxSetDepthConstant(layerDepth(i));
      qlRenderSurfaceUtility::CopySurfaceRect(target, target, from, rect);
    }
  };

  if (inPlace) {
    // No bracket here: the frame has to be rendering for the layers and keeps its own depth buffer
    // attached.
    const bool wasRendering = frame->IsRendering();
    if (!wasRendering) frame->BeginFrame();
    keep.State(6, 3);
    keep.State(7, 1);
    keep.Option(7, false);
    keep.Option(6, true);
    keep.State(23, g_ditherMatrixForDepthOfField);
    runLayers(frame, reFxRect(frame));
    if (!wasRendering) frame->EndFrame();
    return;
  }

  const bool wasRendering = frame->IsRendering();
  qlRenderScheme* scheme = keep.Device() ? keep.Device()->GetRenderScheme() : nullptr;
  qlDepthBuffer* schemeDepth = scheme ? scheme->GetDepthBuffer() : nullptr;
  const mlVector2D frameScale = frame->GetPixelScale();
  const mlVector2D depthScale = schemeDepth ? schemeDepth->GetPixelScale() : mlVector2D(1, 1);
  {
    reFxPassBracket bracket(frame);
    reResetXYOffset();
    frame->SetPixelScale(mlVector2D(1, 1));
    if (schemeDepth) schemeDepth->SetPixelScale(mlVector2D(1, 1));
    keep.State(6, 3);
    keep.State(7, 1);
    keep.State(23, 0);
    keep.Option(7, false);
    // At least 1, since a margin of 32 or more went the in-place way. With a margin of 8 the step
    // is 24, and a 448-row frame takes (448 + 23) / 24 = 19 strips.
    const int step = stripHeight - margin;
    const int strips = (frame->GetHeight() + step - 1) / step;
    const float width = float(frame->GetWidth());
    // Strips must go from top to bottom. Each one fetches 32 rows but writes back only the first
    // step rows, so the next starts on rows that are still unblurred. The overlap is what the
    // layers of the upper strip read from below.
    for (int s = 0; s < strips; ++s) {
      const float row = float(s * step);
      const qlDeviceRect rows(0, row, width, row + float(stripHeight));
      const qlDeviceRect local(0, 0, width, float(stripHeight));
      // Option 6 is on for the layers alone; the plain copies in and out of the strip run with it
      // off.
      keep.Option(6, false);
      if (g_blurWithoutOptimisation) g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation = false;
      qlRenderSurfaceUtility::CopySurfaceRect(frame, strip, rows, local);
      if (schemeDepth) qlRenderSurfaceUtility::CopySurfaceRect(schemeDepth, stripDepth, rows, local);
      keep.Option(6, true);
      // A self-copy drawn as the strip's two triangles would read, in its
      // second, pixels its first moved; square columns keep every read
      // ahead of the writes.
      g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation = true;
      runLayers(strip, local);
      keep.Option(6, false);
      // The bottom margin rows belong to the next strip. The last margin columns are not written
      // either, because their layers would have read past the right edge, so the frame keeps its
      // sharp pixels there.
      qlRenderSurfaceUtility::CopySurfaceRect(
          strip, frame, qlDeviceRect(0, 0, width - float(margin), float(stripHeight - margin)),
          qlDeviceRect(0, row, width - float(margin), row + float(stripHeight - margin)));
    }
    frame->SetPixelScale(frameScale);
    if (schemeDepth) schemeDepth->SetPixelScale(depthScale);
  }
  (void)wasRendering;
}

// ----------------------------------------------------------------- effects 2-4

namespace {

qlDeviceRect reFxMovedRight(const qlDeviceRect& r, float dx) { return qlDeviceRect(r.x0 + dx, r.y0, r.x1 + dx, r.y1); }

// The blurred strip ends in A for odd n and in B for even n; the work
// rectangle is left at its smallest.
void reFxStartHorizontalDownsampleBlur(qlRenderSurface* source, qlRenderSurface* a, qlRenderSurface* b, int n,
                                       const qlDeviceRect& sourceRect, qlDeviceRect& work) {
  qlRenderSurfaceUtility::CopySurfaceRect(source, a, reFxMovedRight(sourceRect, 0.5f), work);
  if (g_doDownsampleConvolve) qlRenderSurfaceUtility::ConvolveSurface(a, nullptr, 0, 1, c_reKernel, work);
  // Halves n - 1 times, since the first copy already filled a. With n = 4 and work 320 wide the
  // widths are 160, 80 and 40, held in b, a and b. The caller's work is updated because the way
  // back has to start from the smallest rectangle.
  for (int i = 1; i <= n - 1; ++i) {
    const qlDeviceRect half(work.x0, work.y0, work.x0 + 0.5f * (work.x1 - work.x0), work.y1);
    const bool odd = i & 1;
    qlRenderSurface* from = odd ? a : b;
    qlRenderSurface* to = odd ? b : a;
    qlRenderSurfaceUtility::CopySurfaceRect(from, to, reFxMovedRight(work, 0.5f), half);
    if (g_doDownsampleConvolve) qlRenderSurfaceUtility::ConvolveSurface(to, nullptr, 0, odd ? 0 : 1, c_reKernel, half);
    work = half;
  }
}

// The chain starts from the surface given third (b), whichever holds the
// blurred strip.
void reFxEndHorizontalDownsampleBlur(qlRenderSurface* destination, qlRenderSurface* a, qlRenderSurface* b, int n,
                                     const qlDeviceRect& destinationRect, qlDeviceRect work,
                                     qlPixelBlendMode blend, float factor) {
  // Chosen so that the first copy reads the third argument for odd and even n alike. Counting i
  // down to 1 makes the last copy write q, which is the surface blended below; with n = 1 there is
  // no copy and q is the third argument itself.
  qlRenderSurface* p = (n & 1) ? a : b;
  qlRenderSurface* q = (n & 1) ? b : a;
  for (int i = n - 1; i >= 1; --i) {
    const qlDeviceRect target(work.x0, work.y0, work.x0 + 2.0f * (work.x1 - work.x0), work.y1);
    if (i & 1)
      qlRenderSurfaceUtility::CopySurfaceRect(p, q, work, target);
    else
      qlRenderSurfaceUtility::CopySurfaceRect(q, p, work, target);
    work = target;
  }
  qlRenderSurfaceUtility::BlendSurfaceRect(q, destination, work, destinationRect, blend, factor);
}

// Leaves 3 x max(pixel - level, 0).
void reFxIsolateHighlights(qlRenderSurface* surface, reFxStateKeeper& keep) {
  // Begins the surface only if it is not rendering already and ends only what it began, so a frame
  // the caller has open stays open.
  const bool began = !surface->IsRendering();
  if (began) surface->BeginFrame();
  if (keep.Device()) keep.Device()->SetTexture(0, nullptr);
  keep.State(8, 12);
  // The multiplication repeats the byte in all three colour channels: 168 gives 0xFFA8A8A8.
  const int grey = int(g_isolateHighlightsLevel * 255.0f);
  qlRenderDeviceUtility::RenderRect(reFxRect(surface), 0xFF000000u | uint32_t(grey) * 0x010101u);
  if (began) surface->EndFrame();
  for (int i = 0; i < 2; ++i)
    qlRenderSurfaceUtility::BlendSurfaceRect(surface, surface, reFxRect(surface), reFxRect(surface),
                                             qlPixelBlendMode_Additive, 1.0f);
}

// Colour write masks in the frame's memory order: red lowest.
constexpr int c_reMaskRed = 0x000000FF, c_reMaskBlue = 0x00FF0000, c_reMaskColour = 0x00FFFFFF;

void reFxApplySpectralShift(qlRenderSurface* source, qlRenderSurface* destination, int shift, reFxStateKeeper& keep) {
  if (shift == 0) {
    qlRenderSurfaceUtility::CopySurface(source, destination);
    return;
  }
  const bool began = !destination->IsRendering();
  if (began) destination->BeginFrame();
  // A shift of 2 either way moves a channel by a whole pixel, other non-zero values by half a
  // pixel. The sign decides which of red and blue goes which way; green stays where the plain copy
  // put it.
  const bool wide = shift == 2 || shift == -2;
  qlRenderSurfaceUtility::CopySurface(source, destination);
  keep.State(15, shift < 0 ? c_reMaskRed : c_reMaskBlue);
  qlRenderSurfaceUtility::ResampleSurface(source, destination,
                                          wide ? qlRenderSurfaceSamplingFilter_MinusOne
                                               : qlRenderSurfaceSamplingFilter_MinusHalfAverage,
                                          qlRenderSurfaceSamplingFilter_None, qlRenderSurfaceSamplingScale_One,
                                          qlRenderSurfaceSamplingScale_One);
  // Reading the destination itself works because the mask kept this channel untouched by the step
  // before, so it still holds the plain copy.
  keep.State(15, shift < 0 ? c_reMaskBlue : c_reMaskRed);
  qlRenderSurfaceUtility::ResampleSurface(destination, destination,
                                          wide ? qlRenderSurfaceSamplingFilter_PlusOne
                                               : qlRenderSurfaceSamplingFilter_PlusHalfAverage,
                                          qlRenderSurfaceSamplingFilter_None, qlRenderSurfaceSamplingScale_One,
                                          qlRenderSurfaceSamplingScale_One);
  // Opens all three colour channels again; otherwise the copies that follow would write only the
  // channel shifted last.
  keep.State(15, c_reMaskColour);
  if (began) destination->EndFrame();
}

void reFxApplySpectralShiftAndHorizontalBlur(qlRenderSurface* source, qlRenderSurface* a, qlRenderSurface* b,
                                             int shift, qlPixelBlendMode blend, float factor,
                                             reFxStateKeeper& keep) {
  g_hackForceBilinear = true;
  keep.State(6, 3);
  keep.State(7, 1);
  const int n = g_downsampleCount;
  const int stripHeight = a->GetHeight();
  const int strips = (source->GetHeight() + stripHeight - 1) / stripHeight;
  for (int s = 0; s < strips; ++s) {
    const float row = float(s * stripHeight);
    const qlDeviceRect strip(0, row, float(source->GetWidth()), row + float(stripHeight));
    // Made afresh for each strip, because the downsample leaves it at its smallest.
    qlDeviceRect work = reFxRect(a);
    reFxStartHorizontalDownsampleBlur(source, a, b, n, strip, work);
    qlRenderSurface* blurred = (n & 1) ? a : b;
    qlRenderSurface* spare = (n & 1) ? b : a;
    reFxIsolateHighlights(blurred, keep);
    reFxApplySpectralShift(blurred, spare, shift, keep);
    // As the game has it: the chain starts from the highlights, not from the
    // shifted copy, so the shift never reaches the picture (and nothing in
    // the game enables these effects).
    reFxEndHorizontalDownsampleBlur(source, spare, blurred, n, strip, work, blend, factor);
  }
}

}  // namespace

void reFullScreenEffectManager::PerformSpectralShiftAndBlur() {
  qlFrameBuffer* frame = GetFrameBuffer();
  qlRenderSurface* a = m_surfaces[Surface_HorizontalBlurBuffer0];
  qlRenderSurface* b = m_surfaces[Surface_HorizontalBlurBuffer1];
  if (!frame || !a || !b) {
    WarnMissingSurfaces(reFullScreenEffect_SpectralShiftAndBlur);
    return;
  }
  reFxStateKeeper keep;
  const mlVector2D frameScale = frame->GetPixelScale();
  {
    reFxPassBracket bracket(frame);
    frame->SetPixelScale(mlVector2D(1, 1));
    // The frame is both source and destination. That works because each strip is fetched before
    // its own rows are blended, and no later strip reads those rows.
    reFxApplySpectralShiftAndHorizontalBlur(frame, a, b, m_lens.m_spectralShift, qlPixelBlendMode_Additive, 0.35f,
                                            keep);
    frame->SetPixelScale(frameScale);
  }
}

void reFullScreenEffectManager::PerformRadialSpectralShiftAndBlur() {
  qlFrameBuffer* frame = GetFrameBuffer();
  qlRenderSurface* polar = GetCurrentFullScreenOffScreenBuffer();
  qlRenderSurface* a = m_surfaces[Surface_HorizontalBlurBuffer0];
  qlRenderSurface* b = m_surfaces[Surface_HorizontalBlurBuffer1];
  if (!frame || !polar || !a || !b) {
    WarnMissingSurfaces(reFullScreenEffect_RadialSpectralShiftAndBlur);
    return;
  }
  reFxStateKeeper keep;
  const mlVector2D frameScale = frame->GetPixelScale();
  {
    reFxPassBracket bracket(frame);
    frame->SetPixelScale(mlVector2D(1, 1));
    // Swapped, so the radius runs along the rows of the polar surface and the horizontal blur
    // becomes a blur towards and away from the centre.
    rePolarToRectangular toPolar(1.0f, 0.0f, 0.0f, true);
    qlRenderSurfaceUtility::TransformSurfaceInverse(frame, polar, toPolar, 20, 20, qlPixelBlendMode_Opaque);
    // Opaque, since the blurred strips replace the polar picture; the strength of 0.35 is applied
    // only on the way back, through the alpha of the second warp.
    reFxApplySpectralShiftAndHorizontalBlur(polar, a, b, m_lens.m_spectralShift, qlPixelBlendMode_Opaque, 1.0f, keep);
    g_hackFixPolarWrapV = true;
    reRectangularToPolar back(1.0f, 0.0f, 0.0f, 0.35f, true);
    qlRenderSurfaceUtility::TransformSurfaceInverse(polar, frame, back, 20, 20, qlPixelBlendMode_Additive);
    frame->SetPixelScale(frameScale);
  }
}

namespace {

// The streaks of the high-speed blur: the frame (or one field's half) in
// polar form, blurred along the radius, banded in alpha by angle and time,
// and laid back over the frame fading out at the centre and the edge.
void reFxApplyRadialStreakBlur(qlFrameBuffer* frame, qlRenderSurface* polar, qlRenderSurface* a, qlRenderSurface* b,
                               float intensity, float centreOffset, float time, int field, reFxStateKeeper& keep) {
  if (intensity < 0.0f) return;
  g_hackForceBilinear = true;
  keep.State(6, 3);
  keep.State(7, 1);
  keep.State(8, 0);
  const float w = float(frame->GetWidth()), h = float(frame->GetHeight());
  // A negative field means the whole frame. Otherwise the two fields are stacked in it, 0 in the
  // top half and 1 in the bottom half, and each is warped as a full picture of its own.
  const qlDeviceRect rect = field < 0 ? qlDeviceRect(0, 0, w, h)
                                      : field == 0 ? qlDeviceRect(0, 0, w, 0.5f * h) : qlDeviceRect(0, 0.5f * h, w, h);
  rePolarToRectangular toPolar(1.0f, 0.0f, centreOffset, true);
  qlRenderSurfaceUtility::TransformSurfaceInverseRect(frame, polar, toPolar, 20, 20, qlPixelBlendMode_Opaque, rect,
                                                      reFxRect(polar));
  // Runs from 4 to 6 as the intensity goes from 0 to 1. The whole part sets the halvings and the
  // fraction narrows the first copy: 0.25 gives 4.5, so n = 4, f = 0.5 and a width of 0.625 of
  // a's, 200 for a 320-wide a.
  const float level = 4.0f + 2.0f * intensity;
  const int n = int(level);
  const float f = level - float(n);
  const int strips = (polar->GetHeight() + a->GetHeight() - 1) / a->GetHeight();
  for (int s = 0; s < strips; ++s) {
    const float row = float(s * a->GetHeight());
    const qlDeviceRect strip(0, row, float(polar->GetWidth()), row + float(a->GetHeight()));
    qlDeviceRect work(0, 0, float(a->GetWidth()) * (1.0f - 0.75f * f), float(a->GetHeight()));
    reFxStartHorizontalDownsampleBlur(polar, a, b, n, strip, work);
    qlRenderSurface* blurred = (n & 1) ? a : b;
    qlRenderSurface* other = (n & 1) ? b : a;
    reFxEndHorizontalDownsampleBlur(polar, other, blurred, n, strip, work, qlPixelBlendMode_Opaque, 1.0f);
  }
  qlRenderSurfaceUtility::ResampleSurface(polar, polar, qlRenderSurfaceSamplingFilter_None,
                                          qlRenderSurfaceSamplingFilter_PlusHalfAverage,
                                          qlRenderSurfaceSamplingScale_One, qlRenderSurfaceSamplingScale_One);
  // The bands live in the alpha channel, so they are drawn only when the polar surface has 32
  // bits.
  if (polar->GetDepth() == 32 && keep.Device()) {
    // Alpha bands: the streaks' strength round the centre, moving with time.
    qlPrimitiveVertex strip[70];
    // 35 rows of two vertices fill the 70 exactly. Rows are angles, and the two waves make 4 and
    // 14 whole turns from top to bottom, so the pattern matches where the first and last rows
    // meet. The time factors have opposite signs, so the waves slide against each other.
    for (int i = 0; i <= 34; ++i) {
      const float t = float(i) / 34.0f;
      const float a1 = mlAngleNormalise(reLargeAngleNormalise(0.5f * time + 8.0f * c_rePi * t));
      const float a2 = mlAngleNormalise(reLargeAngleNormalise(-1.125f * time + 28.0f * c_rePi * t));
      // The product of the sines runs from -1 to 1, so the sum runs from -0.5 to 1 and needs the
      // clamp before it is packed: 0 gives 0.25, or alpha 63, and a negative product of a third or
      // more gives no streak.
      float band = 0.25f + 0.75f * mlSinFast(a1) * mlSinFast(a2);
      band = band < 0.0f ? 0.0f : (band > 1.0f ? 1.0f : band);
      const uint32_t colour = uint32_t(band * 255.0f) << 24 | 0xFFFFFFu;
      const float y = t * float(polar->GetHeight());
      strip[2 * i] = {0.0f, y, 0.0f, colour, 0.0f, 0.0f};
      strip[2 * i + 1] = {float(polar->GetWidth()), y, 0.0f, colour, 0.0f, 0.0f};
    }
    const bool began = !polar->IsRendering();
    if (began) polar->BeginFrame();
    keep.Device()->SetTexture(0, nullptr);
    // Only alpha is written from here, so the white of the band vertices and the black of the two
    // clearing rectangles leave the blurred colours alone.
    keep.State(15, int(0xFF000000u));
    keep.Device()->RenderPrimitive(qlRenderPrimitiveType(10), strip, 70);
    // The top and bottom rows clear: no streak wraps round.
    const float ph = float(polar->GetHeight()), pw = float(polar->GetWidth());
    qlRenderDeviceUtility::RenderRect(qlDeviceRect(0, 0, pw, 1), 0x00000000u);
    qlRenderDeviceUtility::RenderRect(qlDeviceRect(0, ph - 1.0f, pw, ph), 0x00000000u);
    keep.State(15, c_reMaskColour | int(0xFF000000u));
    if (began) polar->EndFrame();
  }
  g_hackFixPolarWrapV = true;
  const bool wasRendering = frame->IsRendering();
  if (!wasRendering) frame->BeginFrame();
  keep.State(23, frame->GetDepth() < 24 ? 1 : 0);
  keep.State(4, 2);
  keep.State(6, 3);
  // The scale is 1 / 1.35, so the streaks are laid back 1.35 times larger than the picture they
  // came from. The fade that starts at r = 0.8 then begins 1.08 from the centre and ends at 1.215,
  // which with no centre offset touches only the corners.
  reRectangularToPolar_ForRadialStreakBlur back(0.7407407f, 0.0f, centreOffset, intensity, true);
  qlRenderSurfaceUtility::TransformSurfaceInverseRect(polar, frame, back, 20, 20, qlPixelBlendMode_AlphaBlend,
                                                      reFxRect(polar), rect);
  if (!wasRendering) frame->EndFrame();
}

}  // namespace

void reFullScreenEffectManager::PerformHighSpeedBlur() {
  if (!(m_highSpeedBlurIntensity > 0.0f)) return;
  qlFrameBuffer* frame = GetFrameBuffer();
  qlRenderSurface* polar = GetCurrentFullScreenOffScreenBuffer();
  qlRenderSurface* a = m_surfaces[Surface_HorizontalBlurBuffer0];
  qlRenderSurface* b = m_surfaces[Surface_HorizontalBlurBuffer1];
  if (!frame || !polar || !a || !b) {
    WarnMissingSurfaces(reFullScreenEffect_HighSpeedBlur);
    return;
  }
  reFxStateKeeper keep;
  const mlVector2D frameScale = frame->GetPixelScale();
  reFxPassBracket bracket(frame);
  frame->SetPixelScale(mlVector2D(1, 1));
  // With two fields in the frame the streaks are built twice, each time overwriting the polar
  // surface. The first field's bands are timed half a game frame earlier, 1/60 s at 30 frames a
  // second, so they move evenly from field to field.
  if (g_qlInternal_requestDualFieldRendering) {
    reFxApplyRadialStreakBlur(frame, polar, a, b, m_highSpeedBlurIntensity, m_highSpeedBlurCentreOffset,
                              m_accumulatedTime - 0.5f * GameFrameDuration(), 0, keep);
    reFxApplyRadialStreakBlur(frame, polar, a, b, m_highSpeedBlurIntensity, m_highSpeedBlurCentreOffset,
                              m_accumulatedTime, 1, keep);
  } else {
    reFxApplyRadialStreakBlur(frame, polar, a, b, m_highSpeedBlurIntensity, m_highSpeedBlurCentreOffset,
                              m_accumulatedTime, -1, keep);
  }
  frame->SetPixelScale(frameScale);
}
