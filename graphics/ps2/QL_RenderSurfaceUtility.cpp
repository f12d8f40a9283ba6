/*
 * Draws one surface into another as textured triangle strips, in two ways. Copies, resamples and
 * convolutions end in BlendSurfaceRect, which writes its own GS register sequence and then puts
 * back the values held in g_ps2GSRegisterArray; warps build a vertex grid and go through the
 * device's RenderPrimitive. ConvolveSurface passes its shift and weight down through globals, not
 * arguments, so it has to clear g_forceResampleOffset before another copy runs. Register sequences
 * cannot nest: Start, exactly the announced number of Adds, then End.
 */
#include "graphics/ps2/QL_RenderSurfaceUtility.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"

// While set, g_offsetX and g_offsetY replace the offsets that ResampleSurfaceRect derives from its
// filters.
bool g_forceResampleOffset = false;
float g_offsetX = 0.0f;
float g_offsetY = 0.0f;
float g_resampleAlpha = 0.5f;
bool g_hackForceBilinear = false;
float g_hackResampleSurfaceOffsetX = 0.0f;
bool g_hackFixPolarWrapU = false;
bool g_hackFixPolarWrapV = false;
bool g_qlHackBottomLineOut = false;
bool g_qlHackUseReverseDither = false;
bool g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation = true;

namespace {

constexpr uint64_t c_utilPRIM = 0x00;
constexpr uint64_t c_utilRGBAQ = 0x01;
constexpr uint64_t c_utilST = 0x02;
constexpr uint64_t c_utilXYZ2 = 0x05;
constexpr uint64_t c_utilSCISSOR_1 = 0x40;

constexpr int c_stripWidth = 32;
// Sizes the warp's arrays on the stack: 21 x 21 = 441 grid vertices and 2 x 21 = 42 strip
// vertices.
constexpr int c_maxGridCells = 20;

// The open path-2 sequence: registers announced and written so far.
int s_sequenceCount = -1;
// s_sequenceCount is -1 while no sequence is open; 0 is an open sequence that takes no registers.
int s_sequenceWritten = 0;

qlRenderDeviceBase* SurfaceDevice(const char* who) {
  if (!qlRenderDeviceBase::s_instance) zorFATAL("%s -- no render device", who);
  return qlRenderDeviceBase::s_instance;
}

qlRenderState SurfaceRS(int s) { return static_cast<qlRenderState>(s); }
qlRenderOption SurfaceRO(int o) { return static_cast<qlRenderOption>(o); }

// Copies the bits, since the GS takes S, T and Q as raw floats; a cast would convert the value to
// an integer.
uint64_t SurfaceFloatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

uint64_t ST(float s, float t) { return SurfaceFloatBits(s) | SurfaceFloatBits(t) << 32; }

// Packs 16 bits of x, 16 of y and 32 of z. The masks keep the sign bits of a negative coordinate
// out of the next field. Every vertex gets the same depth, g_depthConstant.
uint64_t XYZ2(float x, float y) {
  const uint64_t gx = uint64_t(uint32_t(qlPS2_ConvertScreenXToNative(x)) & 0xFFFFu);
  const uint64_t gy = uint64_t(uint32_t(qlPS2_ConvertScreenYToNative(y)) & 0xFFFFu);
  return gx | gy << 16 | uint64_t(uint32_t(g_depthConstant)) << 32;
}

// The GS depth formats by bits per pixel: as a depth buffer is drawn into,
// and as it is read as a texture.
int DepthFormat(int depth) { return depth == 16 ? 0x3A : depth == 24 ? 0x31 : 0x30; }
int DepthTextureFormat(int depth) { return depth == 16 ? 0x32 : depth == 24 ? 0x31 : 0x30; }

// The GS computes (A - B) * C / 128 + D. The selectors A, B, C and D take two bits each from bit 0
// up, and a fixed C sits in bits 32 to 39, where 0x80 counts as 1. For 0x44, A = 0 (source), B = 1
// (destination), C = 0 (source alpha) and D = 1 (destination), which gives (Cs - Cd) * As + Cd.
uint64_t BlendAlphaRegister(int mode) {
  switch (mode) {
    case 0: return 0x80000000A8ull;  // source colour, no blending
    case 2: return 0x44ull;          // source over destination by source alpha
    case 4: return 0x8000000068ull;  // source plus destination
    case 11: return 0x09ull;         // destination times source alpha plus source
    default: zorFATAL("qlRenderSurfaceUtility::BlendSurfaceRect() -- blend mode %d not supported", mode);
  }
}

}  // namespace

// ---------------------------------------------------------------- register sequences by path 2

void qlPS2Internal_StartRegisterSequenceViaPath2(int count) {
  if (s_sequenceCount >= 0)
    zorFATAL("qlPS2Internal_StartRegisterSequenceViaPath2() -- a sequence of %d registers is still open",
             s_sequenceCount);
  // NLOOP holds 15 bits.
  if (count < 0 || count > 0x7FFF)
    zorFATAL("qlPS2Internal_StartRegisterSequenceViaPath2() -- %d registers do not fit one GIF tag", count);
  // Three nested lengths must agree. The DMA tag counts what follows it: the GIF tag, n registers
  // and the closing FLUSH quadword, so n + 2. The DIRECT code covers the GIF tag and the
  // registers, n + 1, and the GIF tag's own loop count is n. For 31 registers these are 33, 32 and
  // 31.
  const uint32_t n = uint32_t(count);
  qlPS2Internal_AppendQuadword((n + 2) | 0x10000000u, 0, 0, (n + 1) | 0x50000000u);
  // 0x8000 marks the end of the packet, 0x10000000 asks for one register per loop, and 14 is the
  // A+D format, in which each quadword names the register it writes.
  qlPS2Internal_AppendQuadword(n | 0x8000u, 0x10000000u, 14, 0);
  s_sequenceCount = count;
  s_sequenceWritten = 0;
}

void qlPS2Internal_AddRegisterViaPath2(uint64_t reg, uint64_t value) {
  if (s_sequenceCount < 0 || s_sequenceWritten >= s_sequenceCount)
    zorFATAL("qlPS2Internal_AddRegisterViaPath2() -- register 0x%02x beyond the %d announced", unsigned(reg),
             s_sequenceCount);
  // An A+D quadword: the value in the low 64 bits, the register's address in the high 64.
  qlPS2Internal_AppendQuadword(uint32_t(value), uint32_t(value >> 32), uint32_t(reg), uint32_t(reg >> 32));
  ++s_sequenceWritten;
}

void qlPS2Internal_EndRegisterSequenceViaPath2() {
  if (s_sequenceCount < 0 || s_sequenceWritten != s_sequenceCount)
    zorFATAL("qlPS2Internal_EndRegisterSequenceViaPath2() -- %d registers written of %d announced",
             s_sequenceWritten, s_sequenceCount);
  // This is the last of the n + 2 quadwords the DMA tag counted, so it has to follow even an empty
  // sequence.
  qlPS2Internal_AppendQuadword(0x11000000u, 0, 0, 0);  // FLUSH, NOPs
  s_sequenceCount = -1;
  s_sequenceWritten = 0;
}

// ---------------------------------------------------------------- sampling

float qlRenderSurfaceSamplingFilterOffset(qlRenderSurfaceSamplingFilter filter) {
  switch (filter) {
    case 1: return 1.0f;
    case 2: return -1.0f;
    case 3: return 0.5f;
    case 4: return -0.5f;
    default: return 0.0f;
  }
}

float qlRenderSurfaceSamplingScaleFactor(qlRenderSurfaceSamplingScale scale) {
  return scale == 1 ? 1.0f : scale == 2 ? 2.0f : 0.5f;
}

// ---------------------------------------------------------------- copy and blend

void qlRenderSurfaceUtility::CopySurface(qlRenderSurface* source, qlRenderSurface* destination) {
  if (!source || !destination) zorFATAL("qlRenderSurfaceUtility::CopySurface() -- no surface");
  CopySurfaceRect(source, destination, source->GetDeviceRect(), destination->GetDeviceRect());
}

void qlRenderSurfaceUtility::CopySurfaceRect(qlRenderSurface* source, qlRenderSurface* destination,
                                             const qlDeviceRect& sourceRect, const qlDeviceRect& destinationRect) {
  SurfaceDevice("qlRenderSurfaceUtility::CopySurfaceRect()")->SetRenderState(SurfaceRS(4), 0);
  if (g_forceResampleOffset)
    BlendSurfaceRect(source, destination, sourceRect, destinationRect, qlPixelBlendMode_AlphaBlend, g_resampleAlpha);
  else
    BlendSurfaceRect(source, destination, sourceRect, destinationRect, qlPixelBlendMode_Opaque, 1.0f);
}

void qlRenderSurfaceUtility::BlendSurfaceRect(qlRenderSurface* source, qlRenderSurface* destination,
                                              const qlDeviceRect& rs, const qlDeviceRect& rd,
                                              qlPixelBlendMode blendMode, float alpha) {
  const char* who = "qlRenderSurfaceUtility::BlendSurfaceRect()";
  qlRenderDeviceBase* device = SurfaceDevice(who);
  // Looked up before anything is written, so an unsupported mode stops here with no sequence open.
  const uint64_t alphaRegister = BlendAlphaRegister(blendMode);
  if (!source || !destination) zorFATAL("%s -- no surface", who);
  // The cast also yields null when the surface has no texture at all, so both cases reach the same
  // fatal error.
  const qlTextureNative_Playstation2* texture = dynamic_cast<qlTextureNative_Playstation2*>(source->GetTexture());
  if (!texture) zorFATAL("%s -- the source surface has no GS texture", who);
  const uint64_t* recorded = g_ps2GSRegisterArray;

  // 1-2. Formats.
  const bool sourceIsDepth = source->GetType() == qlRenderSurfaceType_DepthBuffer;
  const int sourceFormat = sourceIsDepth ? DepthTextureFormat(source->GetDepth()) : texture->GetGSFormat();
  // TEXA supplies alpha where texels lack a full alpha channel: 24-bit colour (format 1) gets
  // 0x80, which counts as 1.0, and for 16-bit texels the single alpha bit selects 0 or 0x80.
  const uint64_t texa = (sourceFormat == 1 ? 0x80ull : 0) | 0x80ull << 32;
  const bool destinationIsDepth = destination->GetType() == qlRenderSurfaceType_DepthBuffer;
  int destinationFormat = 0;
  switch (destination->GetDepth()) {
    case 16: destinationFormat = destinationIsDepth ? 0x3A : 0x0A; break;
    case 24: destinationFormat = destinationIsDepth ? 0x31 : 0x01; break;
    case 32: destinationFormat = destinationIsDepth ? 0x30 : 0x00; break;
    default: break;
  }

  // 3. Depth.
  uint64_t zbuf = 1ull << 32;
  uint64_t test = 1ull << 1 | 1ull << 16 | 1ull << 17;  // ATST always, ZTE, ZTST always
  if (const qlDepthBuffer* depth = destination->GetDepthBuffer()) {
    // The caller's depth-write mask is carried over from the recorded register, so a copy writes
    // depth only if ordinary drawing would.
    const uint64_t zmsk = recorded[qlGS_ZBUF_1] & 1ull << 32;
    // The base is counted in units of 8192 bytes: a buffer starting at byte 2097152 gives 256.
    zbuf = uint64_t(depth->GetMemoryRange().start / 8192) & 0x1FF;
    zbuf |= uint64_t(DepthFormat(depth->GetDepth()) & 0xF) << 24 | zmsk;
    // Only a recorded greater-or-equal test (2) is kept; any other recorded mode becomes always
    // (1).
    const uint64_t ztst = (recorded[qlGS_TEST_1] >> 17 & 3) == 2 ? 2 : 1;
    test = 1ull << 1 | 1ull << 16 | ztst << 17;
  }

  // 4. Dither, for 16-bit colour only.
  const uint64_t dthe = destinationFormat == 0x0A ? 1 : 0;
  // If render state 23 is not 0 the matrix stays zero, so dithering is enabled for a 16-bit target
  // but adds nothing.
  uint64_t dimx = 0;
  if (destinationFormat == 0x0A && device->GetRenderState(SurfaceRS(23)) == 0)
    dimx = g_qlHackUseReverseDither ? 0x5342170642530617ull : 0x2424242460606060ull;

  // 5-6. Blend and vertex colour.
  const uint64_t prim = 0x14 | (blendMode != 0 ? 0x40 : 0);
  const int a255 = int(255.0f * alpha);
  // Maps 0..255 to the GS range, where 128 is 1.0. Alpha 1.0 gives 255, then 127 + 1 = 128; alpha
  // 0.5 gives 127, then 63 + 0 = 63. Without the second term full alpha would stop at 127.
  const uint64_t vertexAlpha = uint64_t(a255 / 2 + a255 / 128) & 0xFF;
  // Red, green and blue of 0x80 leave the texture colour unchanged when modulated, and Q = 1.0 in
  // the high half switches off perspective.
  const uint64_t rgbaq = 0x808080ull | vertexAlpha << 24 | SurfaceFloatBits(1.0f) << 32;

  // 7-8. Texture coordinates and screen scale.
  const mlVector2D& pts = source->GetPixelTextureScale();
  const float u0 = rs.x0 * pts.x, u1 = rs.x1 * pts.x;
  const float v0 = rs.y0 * pts.y, v1 = rs.y1 * pts.y;
  // Only the vertex positions take this scale; u below comes from the unscaled x, so the texture
  // mapping does not depend on it.
  const float sx = destination->GetPixelScale().x / g_ps2Internal_screenSpaceScaleX;
  const float sy = destination->GetPixelScale().y / g_ps2Internal_screenSpaceScaleY;

  // 9. Columns.
  const float xmin = rd.x0 < rd.x1 ? rd.x0 : rd.x1;
  const float xmax = rd.x0 < rd.x1 ? rd.x1 : rd.x0;
  std::vector<float> columns;
  if (g_qlHackEnableBlendSurfaceRectVerticalStripOptimisation) {
    // Strip edges fall on multiples of 32 and the outer ones are clamped to the rectangle. For x
    // from 10 to 100, first is 0 and last is 4, so 0, 32, 64, 96, 128 become 10, 32, 64, 96, 100:
    // five columns, four strips.
    const int first = int(std::trunc(rd.x0 / float(c_stripWidth)));
    const int last = int(std::ceil(rd.x1 / float(c_stripWidth)));
    for (int k = first; k <= last; ++k) {
      float x = float(c_stripWidth * k);
      if (x < xmin) x = xmin;
      if (x > xmax) x = xmax;
      columns.push_back(x);
    }
  } else {
    columns.push_back(xmin);
    columns.push_back(xmax);
  }

  // 10. The sequence.
  const int width = destination->GetWidth(), height = destination->GetHeight();
  // Buffer width is in units of 64 pixels, rounded up, so 100 pixels give 2; texture width and
  // height go in as powers of two. Bit 34 takes the texture's alpha into the result.
  const uint64_t tex0 = uint64_t(texture->MipMapGSMemAddr(0) & 0x3FFF) |
                        uint64_t(((texture->GetRenderWidth() + 63) / 64) & 0x3F) << 14 |
                        uint64_t(sourceFormat & 0x3F) << 20 |
                        uint64_t(texture->GetConverterData().widthExponent & 0xF) << 26 |
                        uint64_t(texture->GetConverterData().heightExponent & 0xF) << 30 | 1ull << 34;
  // Set bits in the GS frame mask protect the destination, while render state 15 holds the bits
  // that may be written, hence the inversion.
  const uint32_t fbmsk = ~uint32_t(device->GetRenderState(SurfaceRS(15)));
  const uint64_t frame = (uint64_t(destination->GetMemoryRange().start / 8192) & 0x1FF) |
                         uint64_t(((width + 63) / 64) & 0x3F) << 16 | uint64_t(destinationFormat & 0x3F) << 24 |
                         uint64_t(fbmsk) << 32;
  // Scissor edges are inclusive. A height of 448 gives a last row of 447, or 444 with the switch
  // on, which leaves the bottom three rows untouched.
  const int scissorBottom = g_qlHackBottomLineOut ? height - 4 : height - 1;
  const uint64_t scissor = uint64_t(uint32_t(width - 1) & 0x7FF) << 16 | uint64_t(uint32_t(scissorBottom) & 0x7FF) << 48;

  // 23 is 13 set-up registers, 9 written back and the final TEXFLUSH; each column adds two ST and
  // XYZ2 pairs. Two columns make 31, five make 43. Change this sum with any register added below,
  // or End stops with a fatal error.
  qlPS2Internal_StartRegisterSequenceViaPath2(23 + 4 * int(columns.size()));
  // The source may just have been drawn into, so texels cached from that memory must be dropped
  // before it is read.
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEXFLUSH, 0);
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEX0_1, tex0);
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEXA, texa);
  qlPS2Internal_AddRegisterViaPath2(qlGS_FRAME_1, frame);
  qlPS2Internal_AddRegisterViaPath2(c_utilSCISSOR_1, scissor);
  qlPS2Internal_AddRegisterViaPath2(qlGS_ZBUF_1, zbuf);
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEST_1, test);
  qlPS2Internal_AddRegisterViaPath2(qlGS_DIMX, dimx);
  qlPS2Internal_AddRegisterViaPath2(qlGS_DTHE, dthe);
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEXFLUSH, 0);
  qlPS2Internal_AddRegisterViaPath2(qlGS_ALPHA_1, alphaRegister);
  qlPS2Internal_AddRegisterViaPath2(c_utilPRIM, prim);
  qlPS2Internal_AddRegisterViaPath2(c_utilRGBAQ, rgbaq);
  const float spanX = rd.x1 - rd.x0;
  for (const float x : columns) {
    // A rectangle of no width draws nothing; its u stays finite.
    const float u = spanX != 0.0f ? u0 + (x - rd.x0) / spanX * (u1 - u0) : u0;
    // ST has to precede its XYZ2, because the XYZ2 write is what submits the vertex. Each column
    // gives a lower and an upper vertex, and from the second column on each pair adds two
    // triangles to the strip.
    qlPS2Internal_AddRegisterViaPath2(c_utilST, ST(u, v1));
    qlPS2Internal_AddRegisterViaPath2(c_utilXYZ2, XYZ2(x * sx, rd.y1 * sy));
    qlPS2Internal_AddRegisterViaPath2(c_utilST, ST(u, v0));
    qlPS2Internal_AddRegisterViaPath2(c_utilXYZ2, XYZ2(x * sx, rd.y0 * sy));
  }
  // Puts back the device's state. Another state register changed in the set-up above must be
  // listed here too, or later drawing would run with this copy's value while the device's record
  // says otherwise.
  for (const uint64_t reg : {uint64_t(qlGS_TEX0_1), uint64_t(qlGS_TEXA), uint64_t(qlGS_ALPHA_1),
                             uint64_t(qlGS_FRAME_1), c_utilSCISSOR_1, uint64_t(qlGS_ZBUF_1), uint64_t(qlGS_TEST_1),
                             uint64_t(qlGS_DIMX), uint64_t(qlGS_DTHE)})
    qlPS2Internal_AddRegisterViaPath2(reg, recorded[reg]);
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEXFLUSH, 0);
  qlPS2Internal_EndRegisterSequenceViaPath2();
}

// ---------------------------------------------------------------- resampling and filtering

void qlRenderSurfaceUtility::ResampleSurface(qlRenderSurface* source, qlRenderSurface* destination,
                                             qlRenderSurfaceSamplingFilter filterX,
                                             qlRenderSurfaceSamplingFilter filterY,
                                             qlRenderSurfaceSamplingScale scaleX, qlRenderSurfaceSamplingScale scaleY) {
  // Only the destination is dereferenced here; ResampleSurfaceRect checks the source. The area
  // sampled is the destination's own rectangle, so at half scale the result fills its top left
  // quarter.
  if (!destination) zorFATAL("qlRenderSurfaceUtility::ResampleSurface() -- no surface");
  ResampleSurfaceRect(source, destination, filterX, filterY, scaleX, scaleY, destination->GetDeviceRect(),
                      mlVector2D(0.0f, 0.0f));
}

void qlRenderSurfaceUtility::ResampleSurfaceRect(qlRenderSurface* source, qlRenderSurface* destination,
                                                 qlRenderSurfaceSamplingFilter filterX,
                                                 qlRenderSurfaceSamplingFilter filterY,
                                                 qlRenderSurfaceSamplingScale scaleX,
                                                 qlRenderSurfaceSamplingScale scaleY, const qlDeviceRect& rect,
                                                 const mlVector2D& offset) {
  const char* who = "qlRenderSurfaceUtility::ResampleSurfaceRect()";
  qlRenderDeviceBase* device = SurfaceDevice(who);
  if (!source || !destination) zorFATAL("%s -- no surface", who);
  const float scx = qlRenderSurfaceSamplingScaleFactor(scaleX);
  const float scy = qlRenderSurfaceSamplingScaleFactor(scaleY);
  // The target is the rectangle's size times the scale, placed at the offset: 256 x 128 at half
  // scale becomes 128 x 64.
  const qlDeviceRect target(offset.x, offset.y, offset.x + scx * (rect.x1 - rect.x0),
                            offset.y + scy * (rect.y1 - rect.y0));

  float ox = qlRenderSurfaceSamplingFilterOffset(filterX);
  float oy = qlRenderSurfaceSamplingFilterOffset(filterY);
  // Half scale moves the sample back by half a pixel: PlusOne ends at 0.5 and PlusHalfAverage at
  // 0.
  if (scx == 0.5f) ox -= 0.5f;
  if (scy == 0.5f) oy -= 0.5f;
  // Forced offsets replace the filter's and the half-scale correction alike;
  // g_hackResampleSurfaceOffsetX is still added afterwards.
  if (g_forceResampleOffset) {
    ox = g_offsetX;
    oy = g_offsetY;
  }
  ox += g_hackResampleSurfaceOffsetX;
  // Only the sampled rectangle moves. The target and the clamp below come from the unmoved one, so
  // samples shifted past an edge repeat the edge pixels.
  qlDeviceRect moved = rect;
  moved.Translate(ox, oy);

  // A frame the caller already opened is left open; only one begun here is ended here.
  const bool began = !destination->IsRendering();
  if (began) destination->BeginFrame();
  const bool averaging = filterX == 3 || filterX == 4 || filterY == 3 || filterY == 4;
  // Doubling always samples points, even with an averaging filter, unless g_hackForceBilinear is
  // set. For ConvolveSurface the averaging filter matters only for this choice, as the forced
  // offsets have replaced its own.
  const bool point = scx == 2.0f || scy == 2.0f || !averaging;
  device->SetRenderState(SurfaceRS(7), point && !g_hackForceBilinear ? 0 : 1);
  device->SetRenderOption(SurfaceRO(7), false);
  device->SetRenderOption(SurfaceRO(6), false);
  {
    // Region clamp on both axes (mode 2), with inclusive limits in whole texels: a rectangle from
    // 0 to 256 clamps u to 0..255. BlendSurfaceRect does not write this register, so the clamp
    // holds while it draws.
    const uint64_t clamp = 2 | 2ull << 2 | uint64_t(int(rect.x0) & 0x3FF) << 4 |
                           uint64_t(int(rect.x1 - 1.0f) & 0x3FF) << 14 | uint64_t(int(rect.y0) & 0x3FF) << 24 |
                           uint64_t(int(rect.y1 - 1.0f) & 0x3FF) << 34;
    const qlPS2_GSRegisterContext regionClamp(qlGS_CLAMP_1, clamp);
    CopySurfaceRect(source, destination, moved, target);
  }
  // Set to 1 whatever the caller had; options 6 and 7 are not put back either.
  device->SetRenderState(SurfaceRS(7), 1);
  if (began) destination->EndFrame();
}

void qlRenderSurfaceUtility::ConvolveSurface(qlRenderSurface* surface, qlRenderSurface*, int, int axis,
                                             const float* k, const qlDeviceRect& rect) {
  const char* who = "qlRenderSurfaceUtility::ConvolveSurface()";
  qlRenderDeviceBase* device = SurfaceDevice(who);
  if (!k) zorFATAL("%s -- no weights", who);
  // Draws the surface over itself once. One sample, placed between two neighbouring pixels by the
  // ratio of k[1] to k[2], stands for both weights, and the pixel already there keeps the share of
  // k[0]. Weights 2, 1, 1 give a shift of -2 + 1/2 = -1.5 and an alpha of 2/4 = 0.5. Both k[1] +
  // k[2] and the sum of all three are divisors and must not be zero.
  g_forceResampleOffset = true;
  const float shift = -2.0f + k[1] / (k[1] + k[2]);
  g_offsetX = axis == 1 ? shift : 0.0f;
  g_offsetY = axis == 1 ? 0.0f : shift;
  g_resampleAlpha = (k[1] + k[2]) / (k[0] + k[1] + k[2]);
  device->SetRenderState(SurfaceRS(8), 2);
  const qlRenderSurfaceSamplingFilter none = qlRenderSurfaceSamplingFilter_None;
  const qlRenderSurfaceSamplingFilter average = qlRenderSurfaceSamplingFilter_PlusHalfAverage;
  ResampleSurfaceRect(surface, surface, axis == 1 ? none : average, axis == 1 ? average : none,
                      qlRenderSurfaceSamplingScale_One, qlRenderSurfaceSamplingScale_One, rect, mlVector2D(0.0f, 0.0f));
  // Left set, this would turn every later CopySurfaceRect into a blend. The offsets and the alpha
  // keep their last values.
  g_forceResampleOffset = false;
}

// ---------------------------------------------------------------- warps

void qlRenderSurfaceUtility::TransformSurfaceInverse(qlRenderSurface* source, qlRenderSurface* destination,
                                                     qlRenderSurfaceTransform& transform, int columns, int rows,
                                                     qlPixelBlendMode blendMode) {
  if (!source || !destination) zorFATAL("qlRenderSurfaceUtility::TransformSurfaceInverse() -- no surface");
  TransformSurfaceInverseRect(source, destination, transform, columns, rows, blendMode, source->GetDeviceRect(),
                              destination->GetDeviceRect());
}

void qlRenderSurfaceUtility::TransformSurfaceInverseRect(qlRenderSurface* source, qlRenderSurface* destination,
                                                         qlRenderSurfaceTransform& transform, int columns, int rows,
                                                         qlPixelBlendMode blendMode, const qlDeviceRect& rs,
                                                         const qlDeviceRect& rd) {
  const char* who = "qlRenderSurfaceUtility::TransformSurfaceInverseRect()";
  qlRenderDeviceBase* device = SurfaceDevice(who);
  if (!source || !destination) zorFATAL("%s -- no surface", who);
  if (columns > c_maxGridCells || rows > c_maxGridCells)
    zorFATAL("%s -- a grid of %d x %d cells, at most %d x %d", who, columns, rows, c_maxGridCells, c_maxGridCells);
  // Also keeps the grid loop from dividing by a zero column or row count.
  if (columns < 1 || rows < 1) return;  // no cells, nothing to draw

  // 1. The grid, (columns + 1) x (rows + 1) vertices, column-major.
  const mlVector2D& pts = source->GetPixelTextureScale();
  const float u0 = rs.x0 * pts.x, u1 = rs.x1 * pts.x;
  const float v0 = rs.y0 * pts.y, v1 = rs.y1 * pts.y;
  qlPrimitiveVertex grid[(c_maxGridCells + 1) * (c_maxGridCells + 1)];
  const int stride = rows + 1;
  for (int i = 0; i <= columns; ++i) {
    for (int j = 0; j <= rows; ++j) {
      // The destination vertices stay on a regular grid and only the texture coordinates are
      // warped. With 4 columns px runs -1, -0.5, 0, 0.5, 1. A returned qx of -1 samples u0, 0 the
      // middle and 1 u1; values beyond that are not clamped.
      const float px = 2.0f * float(i) / float(columns) - 1.0f;
      const float py = 2.0f * float(j) / float(rows) - 1.0f;
      float qx = 0.0f, qy = 0.0f;
      unsigned int colour = 0xFFFFFFFFu;
      transform.Transform(px, py, qx, qy, colour);
      qlPrimitiveVertex& g = grid[i * stride + j];
      g.u = u0 + 0.5f * (1.0f + qx) * (u1 - u0);
      g.v = v0 + 0.5f * (1.0f + qy) * (v1 - v0);
      g.x = rd.x0 + 0.5f * (px + 1.0f) * (rd.x1 - rd.x0);
      g.y = rd.y0 + 0.5f * (py + 1.0f) * (rd.y1 - rd.y0);
      g.z = 0.0f;
      g.colour = colour;
    }
  }

  // 2. SurfaceDevice set-up.
  device->SetTexture(0, source->GetTexture());
  const bool began = !destination->IsRendering();
  if (began) destination->BeginFrame();
  device->SetRenderOption(SurfaceRO(7), false);
  device->SetRenderOption(SurfaceRO(6), false);
  device->SetRenderState(SurfaceRS(4), 2);
  device->SetRenderState(SurfaceRS(8), blendMode);

  // 3. One strip per column band.
  const float wrapU = float(source->GetWidth()) * pts.x;
  const float wrapV = float(source->GetHeight()) * pts.y;
  qlPrimitiveVertex strip[2 * (c_maxGridCells + 1)];
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j <= rows; ++j) {
      qlPrimitiveVertex& left = strip[2 * j];
      qlPrimitiveVertex& right = strip[2 * j + 1];
      // Copies, so a seam correction for this band does not reach the next one, which shares the
      // right-hand grid column.
      left = grid[i * stride + j];
      right = grid[(i + 1) * stride + j];
      // A polar warp's seam: the pair should sample across the wrap, not
      // back through the whole picture.
      if (g_hackFixPolarWrapU) {
        // A gap of half the picture or more is taken as the seam. With wrapU = 1, left 0.95 and
        // right 0.05 differ by 0.9, so left becomes -0.05 and the pair spans 0.1.
        if (right.u - left.u >= 0.5f * wrapU) right.u -= wrapU;
        if (left.u - right.u >= 0.5f * wrapU) left.u -= wrapU;
      }
      if (g_hackFixPolarWrapV) {
        if (right.v - left.v >= 0.5f * wrapV) right.v -= wrapV;
        if (left.v - right.v >= 0.5f * wrapV) left.v -= wrapV;
      }
    }
    device->RenderPrimitive(static_cast<qlRenderPrimitiveType>(10), strip, 2 * (rows + 1));
  }

  // 4.
  if (began) destination->EndFrame();
}
