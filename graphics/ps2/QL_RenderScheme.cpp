/*
 * Decides which video-memory surfaces a frame is drawn into, filtered through and shown from. The
 * base scheme owns a memory partition and samples the field state at the start of each frame. One
 * derived scheme flips between two equal frame buffers; the other draws into a single large buffer
 * and reduces it into one of two front buffers, overlapping depth and front buffers to save
 * memory. BeginFrame must precede EndFrame, and a particle pass, opened and closed by its own pair
 * of calls, belongs between them. Many steps write graphics registers directly, so most passes end
 * by putting the registers back.
 */
#include "graphics/ps2/QL_RenderScheme.h"

#include <cstdio>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_CopyBlueToAlpha.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderSurfaceUtility.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "graphics/ps2/QL_VideoMemory.h"

int qlRenderScheme::s_schemeCount = 0;

// Without a device the partition is made with a null parent and the display mode stays 0. The
// partition must exist before SetName, which dereferences it. The counter is incremented before it
// is printed, so the first scheme is named "RenderScheme #1"; derived constructors replace that
// name but still use up a number.
qlRenderScheme::qlRenderScheme()
    : m_partition(nullptr), m_displayMode(0), m_frameCount(0), m_displayFieldType(2), m_refreshCount(0), m_rendering(false) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  m_partition = new qlVideoMemoryPartition(device ? device->GetVideoPartition() : nullptr);
  if (device) m_displayMode = device->GetDisplayMode();
  char name[32];
  std::snprintf(name, sizeof(name), "RenderScheme #%d", ++s_schemeCount);
  SetName(name);
}

// Derived destructors have already run by this point, so the surfaces they delete are released
// before the partition that held them. The device is told to drop its scheme pointer when it
// refers to this object, otherwise it would keep a dangling one.
qlRenderScheme::~qlRenderScheme() {
  delete m_partition;
  m_partition = nullptr;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (device && device->GetRenderScheme() == this) device->SetRenderScheme(nullptr);
}

void qlRenderScheme::SetName(const zorString& name) {
  m_name = name;
  m_partition->SetName(name);
}

// Copies the field type and refresh count once, so that decisions taken in the frame's EndFrame
// agree with those taken in its BeginFrame even if the hardware field changes in between. With no
// device the previous values are kept, while the frame counter still advances.
void qlRenderScheme::BeginFrame() {
  m_rendering = true;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    const qlFramePipelineStatus status = device->GetFramePipelineStatus();
    m_displayFieldType = static_cast<int>(status.fieldType);
    m_refreshCount = static_cast<int>(status.refreshCount);
  }
  ++m_frameCount;
}

void qlRenderScheme::EndFrame() { m_rendering = false; }

// ---------------------------------------------------------------- shared

float g_interlaceOffset = 0.25f;
// Gates the vertical line averaging in the default scheme's EndFrame, together with a non-zero
// RS(30). g_forceJitter enters the same block whatever these two say.
bool g_enableScanMask = true;
// Affects the fields that g_fieldToAverageWithMask does not select. While it is false those fields
// are left unfiltered.
bool g_enableScanMaskImproved = false;
bool g_forceJitter = false;
// Compared with the test "field type is 1": true averages on fields of type 1, false on fields of
// any other type.
bool g_fieldToAverageWithMask = true;
bool g_displayTestPattern = false;
// Tested first in DownsampleToFrontBuffer, so it overrides the dual-field paths whatever the
// supersampling mode is.
bool g_supersamplingForceHalving = false;
bool g_enableDualFieldDownsample = true;
// Has an effect for stacked fields only, and only if g_enableDualFieldDownsample is also set. When
// false, stacked fields go through the interleaved path.
bool g_enableDualFieldNonInterleavedDownsample = true;
// Swapped into g_qlHackUseReverseDither for the length of the stacked-field downsample; the former
// value is put back before that path returns.
bool g_qlInternal_useReverseDitherForDownsample = true;
int g_downsampleDither1 = 2;
int g_downsampleDither2 = 2;

namespace {

constexpr uint64_t c_CLAMP_1 = 0x08, c_XYOFFSET_1 = 0x18, c_SCANMSK = 0x22, c_SCISSOR_1 = 0x40, c_TEX1_1 = 0x14;
constexpr uint64_t c_RGBAQ = 0x01, c_PRIM = 0x00;

// The particle-buffer switches that are fixed in this build.
constexpr int c_particleBlurPasses = 1;
// Follows each plus-half pass with a minus-half one, so the two half-pixel filters pull in
// opposite directions instead of adding up to a drift.
constexpr bool c_particleBlurSecondPass = true;
constexpr bool c_particleDepthCopy = true;
// Selects the blend in EndParticleBuffer. The opaque variant covers the back buffer's own
// rectangle; the other one uses blend mode 11 and moves the destination by c_particleBlendOffsetY.
constexpr bool c_particleBlendOpaque = false;
constexpr float c_particleBlendOffsetY = 8.0f;

// Callers use the returned pointer without testing it, so they depend on zorFATAL not coming back.
qlRenderDeviceBase* SchemeDevice(const char* who) {
  if (!qlRenderDeviceBase::s_instance) zorFATAL("%s -- no render device", who);
  return qlRenderDeviceBase::s_instance;
}
// These casts let the code address settings by number. The three enumerations are separate:
// RS(15), RO(14) and RV(15) are unrelated settings, and RS(7) is not RO(7).
qlRenderState RS(int s) { return static_cast<qlRenderState>(s); }
qlRenderOption RO(int o) { return static_cast<qlRenderOption>(o); }
qlRenderValue RV(int v) { return static_cast<qlRenderValue>(v); }
// Writes made here go through the device, and Recorded reads the device's copy back. The Path2
// sequences further down bypass this function, which is why they can finish by restoring registers
// from Recorded.
void GS(uint64_t reg, uint64_t value) { qlRenderDevice_PlayStation2::SetGSRegister(reg, value); }
uint64_t Recorded(uint64_t reg) { return qlRenderDevice_PlayStation2::GetGSRegister(reg); }

// Takes the rectangle by value, so the caller's copy is not moved.
qlDeviceRect Moved(qlDeviceRect r, float dy) {
  r.Translate(0.0f, dy);
  return r;
}

}  // namespace

// Shifts the source rectangle alone and leaves the destination whole, so offsetY chooses which
// source rows land on a given target row. With an offset of 2 a 448-row source is read from 2 to
// 450, so the clamp register decides what the rows past the edge return.
void qlRenderSurfaceUtility_CopySurface(qlRenderSurface* source, qlRenderSurface* destination, float offsetY) {
  qlRenderSurfaceUtility::CopySurfaceRect(source, destination, Moved(source->GetDeviceRect(), offsetY),
                                          destination->GetDeviceRect());
}

// Needs the sprite list to exist already; the supersampling scheme's constructor makes the call
// that creates the code for this copy, and its destructor the matching delete.
void CopyBlueToAlpha(qlRenderSurface* surface, qlTextureNative_Playstation2* palette) {
  if (!g_blueToAlphaBuffer) zorFATAL("CopyBlueToAlpha() -- the sprite list has not been built");
  CopyByteToAlpha(surface, palette, g_blueToAlphaBuffer, c_qlRegionRepeatBlueBytes, c_qlCopyAlphaTestAlways);
}

// Rewrites alpha by viewing the surface's memory as 8-bit texels, looking each one up in the
// palette and drawing the result back over the same pages. The clamp value picks which byte of a
// pixel is read, and alphaBits which alpha bits may change. It works page by page, replaying one
// prebuilt sprite list with new frame and texture addresses. The palette texture stays bound in
// slot 0 afterwards, so it must outlive that binding.
void CopyByteToAlpha(qlRenderSurface* surface, qlTextureNative_Playstation2* palette, const uint32_t* list,
                     uint64_t clamp, uint64_t test, uint32_t alphaBits) {
  qlRenderDeviceBase* device = SchemeDevice("CopyByteToAlpha()");
  device->SetTexture(0, palette);
  const uint64_t cbp = uint64_t(palette->PaletteGSMemAddr(0)) & 0x3FFF;
  const int w = surface->GetWidth(), h = surface->GetHeight();
  // The count given to each sequence must equal the number of registers added before its end: 13
  // here, 2 per page and 14 for the restore. Adding or removing a register means changing the
  // count as well.
  qlPS2Internal_StartRegisterSequenceViaPath2(13);
  qlPS2Internal_AddRegisterViaPath2(c_RGBAQ, 0x3F80000080808080ull);
  qlPS2Internal_AddRegisterViaPath2(c_CLAMP_1, clamp);  // region repeat in u: the bytes' columns
  qlPS2Internal_AddRegisterViaPath2(qlGS_FBA_1, 0);
  qlPS2Internal_AddRegisterViaPath2(qlGS_PABE, 0);
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEST_1, test);
  qlPS2Internal_AddRegisterViaPath2(c_TEX1_1, 1);
  qlPS2Internal_AddRegisterViaPath2(qlGS_ALPHA_1, 0x8000000088ull);
  qlPS2Internal_AddRegisterViaPath2(qlGS_DTHE, 0);
  qlPS2Internal_AddRegisterViaPath2(qlGS_ZBUF_1, 0x100000000ull);
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEXA, 0);
  qlPS2Internal_AddRegisterViaPath2(c_XYOFFSET_1, 0);
  // Scissor bounds are inclusive, hence the minus one: a 640 by 448 surface gives 639 at bit 16
  // and 447 at bit 48, with both minimums zero.
  qlPS2Internal_AddRegisterViaPath2(
      c_SCISSOR_1, uint64_t(uint32_t(w - 1) & 0x7FF) << 16 | uint64_t(uint32_t(h - 1) & 0x7FF) << 48);
  qlPS2Internal_AddRegisterViaPath2(c_PRIM, 0x156);  // sprite, textured, blended, UV
  qlPS2Internal_EndRegisterSequenceViaPath2();
  const bool depth = surface->GetType() == qlRenderSurfaceType_DepthBuffer;
  const qlVideoMemoryRange range = surface->GetMemoryRange();
  const uint32_t listAddress = GetAddressForDMA(list);
  // Write mask for the frame register, in which a set bit protects that bit of the pixel. Colour
  // is always protected. An alphaBits of 0xFF gives 0x00FFFFFF, so the whole alpha byte is
  // written; 0x80 gives 0x7FFFFFFF, so just the top alpha bit is.
  const uint64_t kept = uint64_t(~(alphaBits & 0xFFu) << 24 & 0xFF000000u) | 0x00FFFFFFull;
  // Memory is walked in 8192-byte pages with range.end exclusive. Both ends are divided with
  // truncation, so the surface should start and end on page boundaries.
  for (int p = range.start / 8192, first = p; p < range.end / 8192; ++p) {
    // The frame base counts pages while the texture base below counts 256-byte blocks, 32 to a
    // page. Page 5 is therefore frame base 5 and texture base 160, both naming the same memory.
    // The frame keeps the surface's real width in units of 64 pixels.
    const uint64_t frame = uint64_t(p & 0x1FF) | uint64_t((w / 64) & 0x3F) << 16 | uint64_t(depth ? 0x30 : 0) << 24 |
                           kept << 32;
    // Bit 61 asks for a palette load and is set for the first page only; later pages reuse the
    // palette already loaded.
    const uint64_t tex0 = uint64_t((32 * p) & 0x3FFF) | 2ull << 14 | 0x13ull << 20 | 10ull << 26 | 10ull << 30 |
                          1ull << 34 | 1ull << 35 | cbp << 37 | uint64_t(p == first ? 1 : 0) << 61;
    qlPS2Internal_StartRegisterSequenceViaPath2(2);
    qlPS2Internal_AddRegisterViaPath2(qlGS_FRAME_1, frame);
    qlPS2Internal_AddRegisterViaPath2(qlGS_TEX0_1, tex0);
    qlPS2Internal_EndRegisterSequenceViaPath2();
    // Queues the list's address and length rather than a copy of its data, so the list has to stay
    // in memory, unchanged, until the transfer has read it.
    qlPS2Internal_AppendQuadword(0x30000000u | uint32_t(c_qlCopyBlueToAlphaQuadwords), listAddress, 0,
                                 0x50000000u | uint32_t(c_qlCopyBlueToAlphaQuadwords));
  }
  // Returns the changed registers to the device's recorded values. RGBAQ and PRIM are not among
  // them, so whatever draws next has to set its own. The closing texture flush makes later reads
  // see the new alpha instead of cached texels.
  qlPS2Internal_StartRegisterSequenceViaPath2(14);
  for (const uint64_t reg : {c_CLAMP_1, uint64_t(qlGS_FBA_1), uint64_t(qlGS_PABE), uint64_t(qlGS_TEST_1), c_TEX1_1,
                             uint64_t(qlGS_ALPHA_1), uint64_t(qlGS_DTHE), uint64_t(qlGS_ZBUF_1), uint64_t(qlGS_TEXA),
                             c_XYOFFSET_1, c_SCISSOR_1, uint64_t(qlGS_TEX0_1), uint64_t(qlGS_FRAME_1)})
    qlPS2Internal_AddRegisterViaPath2(reg, Recorded(reg));
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEXFLUSH, 0);
  qlPS2Internal_EndRegisterSequenceViaPath2();
}

// Same result as CopyByteToAlpha, but one list covers several pages, so fewer register changes are
// queued. The page count is split into full runs and one remainder: if a run were 8 pages, 20
// pages would be drawn as 8, 8 and 4. lastRun must have been built for exactly that remainder and
// may be null when there is none.
void CopyByteToAlphaInRuns(qlRenderSurface* surface, qlTextureNative_Playstation2* palette, const uint32_t* fullRun,
                           const uint32_t* lastRun, uint64_t clamp, uint64_t test, uint32_t alphaBits) {
  qlRenderDeviceBase* device = SchemeDevice("CopyByteToAlphaInRuns()");
  const qlVideoMemoryRange range = surface->GetMemoryRange();
  const int first = range.start / 8192, pages = range.end / 8192 - first;
  const int full = c_qlCopyByteToAlphaRunPages, rest = pages % full;
  // Checked before anything is queued, so a missing list cannot leave a half-built register
  // sequence behind.
  if (!fullRun || (rest && !lastRun)) zorFATAL("CopyByteToAlphaInRuns() -- no list for a run of pages");
  device->SetTexture(0, palette);
  const uint64_t cbp = uint64_t(palette->PaletteGSMemAddr(0)) & 0x3FFF;
  qlPS2Internal_StartRegisterSequenceViaPath2(12);
  qlPS2Internal_AddRegisterViaPath2(c_RGBAQ, 0x3F80000080808080ull);
  qlPS2Internal_AddRegisterViaPath2(c_CLAMP_1, clamp);
  qlPS2Internal_AddRegisterViaPath2(qlGS_FBA_1, 0);
  qlPS2Internal_AddRegisterViaPath2(qlGS_PABE, 0);
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEST_1, test);
  qlPS2Internal_AddRegisterViaPath2(c_TEX1_1, 1);
  qlPS2Internal_AddRegisterViaPath2(qlGS_ALPHA_1, 0x8000000088ull);
  qlPS2Internal_AddRegisterViaPath2(qlGS_DTHE, 0);
  qlPS2Internal_AddRegisterViaPath2(qlGS_ZBUF_1, 0x100000000ull);
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEXA, 0);
  qlPS2Internal_AddRegisterViaPath2(c_XYOFFSET_1, 0);
  qlPS2Internal_AddRegisterViaPath2(c_PRIM, 0x156);  // sprite, textured, blended, UV
  qlPS2Internal_EndRegisterSequenceViaPath2();
  const bool depth = surface->GetType() == qlRenderSurfaceType_DepthBuffer;
  const uint64_t kept = uint64_t(~(alphaBits & 0xFFu) << 24 & 0xFF000000u) | 0x00FFFFFFull;
  // Consecutive pages stacked: a frame one page wide and a texture one
  // 8-bit page wide step a page of memory per 32 pixel rows.
  for (int p = first; p < first + pages; p += full) {
    // Fewer than a full run's pages can be left only on the last turn, and what is left then
    // equals rest.
    const int n = first + pages - p < full ? rest : full;
    const uint64_t frame = uint64_t(p & 0x1FF) | 1ull << 16 | uint64_t(depth ? 0x30 : 0) << 24 | kept << 32;
    const uint64_t tex0 = uint64_t((32 * p) & 0x3FFF) | 2ull << 14 | 0x13ull << 20 | 10ull << 26 | 10ull << 30 |
                          1ull << 34 | 1ull << 35 | cbp << 37 | uint64_t(p == first ? 1 : 0) << 61;
    qlPS2Internal_StartRegisterSequenceViaPath2(3);
    qlPS2Internal_AddRegisterViaPath2(qlGS_FRAME_1, frame);
    qlPS2Internal_AddRegisterViaPath2(qlGS_TEX0_1, tex0);
    // The scissor depends on the run, so it is set here and not in the common block above. A run
    // is 64 pixels wide and 32 rows per page: 4 pages give a last row of 127. The 11-bit field
    // limits a run to 64 pages.
    qlPS2Internal_AddRegisterViaPath2(c_SCISSOR_1, uint64_t(63) << 16 | uint64_t(uint32_t(32 * n - 1) & 0x7FF) << 48);
    qlPS2Internal_EndRegisterSequenceViaPath2();
    // The list length follows from the number of pages in the run; four 32-bit words make one
    // quadword.
    const uint32_t quadwords = uint32_t(qlPS2Internal_CopyByteToAlphaRunWords(n) / 4);
    qlPS2Internal_AppendQuadword(0x30000000u | quadwords, GetAddressForDMA(n == full ? fullRun : lastRun), 0,
                                 0x50000000u | quadwords);
  }
  // Same restore as in CopyByteToAlpha, with the same 14 entries; a register added to the setup
  // needs adding here too.
  qlPS2Internal_StartRegisterSequenceViaPath2(14);
  for (const uint64_t reg : {c_CLAMP_1, uint64_t(qlGS_FBA_1), uint64_t(qlGS_PABE), uint64_t(qlGS_TEST_1), c_TEX1_1,
                             uint64_t(qlGS_ALPHA_1), uint64_t(qlGS_DTHE), uint64_t(qlGS_ZBUF_1), uint64_t(qlGS_TEXA),
                             c_XYOFFSET_1, c_SCISSOR_1, uint64_t(qlGS_TEX0_1), uint64_t(qlGS_FRAME_1)})
    qlPS2Internal_AddRegisterViaPath2(reg, Recorded(reg));
  qlPS2Internal_AddRegisterViaPath2(qlGS_TEXFLUSH, 0);
  qlPS2Internal_EndRegisterSequenceViaPath2();
}

// ---------------------------------------------------------------- default scheme

qlDefaultRenderScheme::qlDefaultRenderScheme(int width, int height, int colourBits, int depthBits)
    : m_frameBuffer0(nullptr), m_frameBuffer1(nullptr), m_current(nullptr), m_depthBuffer(nullptr) {
  // The scheme's partition is made current on the device while the surfaces are created, so they
  // are allocated from it, and is then released. Shrinking has to wait until the last surface
  // exists. Both frame buffers share one depth buffer, since only one of them is drawn at a time.
  qlRenderDeviceBase* device = SchemeDevice("qlDefaultRenderScheme");
  SetName("DefaultScheme");
  device->SetVideoPartition(GetVideoPartition());
  const auto frameBuffer = [&](const char* name) {
    qlFrameBuffer* fb = static_cast<qlFrameBuffer*>(
        device->CreateRenderSurface(width, height, colourBits, qlRenderSurfaceType_FrameBuffer, nullptr));
    fb->SetName(name);
    return fb;
  };
  m_frameBuffer0 = frameBuffer("FrameBuffer0");
  m_frameBuffer1 = frameBuffer("FrameBuffer1");
  m_depthBuffer = static_cast<qlDepthBuffer*>(
      device->CreateRenderSurface(width, height, depthBits, qlRenderSurfaceType_DepthBuffer, nullptr));
  m_depthBuffer->SetName("DepthBuffer");
  m_frameBuffer0->SetDepthBuffer(m_depthBuffer);
  m_frameBuffer1->SetDepthBuffer(m_depthBuffer);
  // BeginFrame flips before drawing, so starting at buffer 1 makes buffer 0 the first one drawn.
  m_current = m_frameBuffer1;
  device->SetVideoPartition(nullptr);
  GetVideoPartition()->ShrinkToFit();
}

qlDefaultRenderScheme::~qlDefaultRenderScheme() {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    device->DeleteRenderSurface(m_depthBuffer);
    device->DeleteRenderSurface(m_frameBuffer0);
    device->DeleteRenderSurface(m_frameBuffer1);
  }
}

// Between BeginFrame and the next flip, "back" is the buffer being drawn and "front" the one from
// the previous frame. Any other status yields null, so callers passing one must test the result.
qlFrameBuffer* qlDefaultRenderScheme::GetFrameBuffer(qlFrameBufferStatus status) {
  if (status == qlFrameBufferStatus_Front) return m_current == m_frameBuffer0 ? m_frameBuffer1 : m_frameBuffer0;
  if (status == qlFrameBufferStatus_Back) return m_current;
  return nullptr;
}

void qlDefaultRenderScheme::BeginFrame() {
  qlRenderScheme::BeginFrame();
  qlRenderDeviceBase* device = SchemeDevice("qlDefaultRenderScheme::BeginFrame()");
  const int interlace = device->GetRenderState(RS(30));
  // Moves the picture slightly on fields of type 1. When RS(30) is 1 both values take the offset;
  // for other non-zero settings RV(15) stays 0 and just RV(16) takes it. With the default of 0.25
  // and RS(30) at 2, a type 1 field gets 0 and 0.25, and any other field gets 0 and 0.
  if (interlace != 0) {
    const float offset = GetDisplayFieldType() == 1 ? g_interlaceOffset : 0.0f;
    device->SetRenderValue(RV(15), interlace == 1 ? offset : 0.0f);
    device->SetRenderValue(RV(16), offset);
    device->SetRenderOption(RO(14), true);
  } else {
    device->SetRenderValue(RV(15), 0.0f);
    device->SetRenderValue(RV(16), 0.0f);
    device->SetRenderOption(RO(14), false);
  }
  // Must come before the flip: m_current still names the buffer finished last frame here, and
  // after the next line it names the one about to be drawn.
  device->SetDisplayTarget(m_current);
  m_current = m_current == m_frameBuffer0 ? m_frameBuffer1 : m_frameBuffer0;
  m_current->BeginFrame();
}

void qlDefaultRenderScheme::EndFrame() {
  qlRenderDeviceBase* device = SchemeDevice("qlDefaultRenderScheme::EndFrame()");
  // The other buffer still holds the previous frame, which makes it the source for the blur below.
  qlFrameBuffer* previous = m_current == m_frameBuffer0 ? m_frameBuffer1 : m_frameBuffer0;
  // The filters draw without depth.
  m_current->EndFrame();
  device->SetRenderOption(RO(14), false);
  // The buffer is ended and begun again around this call so that the change of depth buffer takes
  // effect for the filter passes.
  m_current->SetDepthBuffer(nullptr);
  m_current->BeginFrame();
  device->SetRenderOption(RO(7), false);
  device->SetRenderOption(RO(6), false);
  device->SetRenderState(RS(23), 2);
  // A blur value of zero or less skips the blend. A positive value is the weight with which the
  // previous frame is mixed over the current one.
  const float blur = device->GetRenderValue(RV(19));
  if (blur > 0.0f)
    qlRenderSurfaceUtility::BlendSurfaceRect(previous, m_current, previous->GetDeviceRect(), m_current->GetDeviceRect(),
                                             qlPixelBlendMode_AlphaBlend, blur);
  if ((device->GetRenderState(RS(30)) != 0 && g_enableScanMask) || g_forceJitter) {
    static const float c_weights[3] = {0.5f, 0.0f, 0.5f};
    const qlDeviceRect rect = m_current->GetDeviceRect();
    if ((GetDisplayFieldType() == 1) == g_fieldToAverageWithMask) {
      // Mask 2 stops even lines from being drawn. The surface is both source and target, and the
      // mask keeps the even lines being read unchanged while the odd ones are replaced. It has to
      // be cleared afterwards or later drawing would lose half its lines.
      GS(c_SCANMSK, 2);
      qlRenderSurfaceUtility::ConvolveSurface(m_current, m_current, 1, 3, c_weights, rect);
      GS(c_SCANMSK, 0);
    } else if (g_enableScanMaskImproved) {
      GS(c_SCANMSK, 3);
      qlRenderSurfaceUtility::ConvolveSurface(m_current, m_current, 1, 3, c_weights, rect);
      qlRenderSurfaceUtility::ConvolveSurface(m_current, m_current, 1, 3, c_weights, rect);
      GS(c_SCANMSK, 0);
    }
  }
  m_current->EndFrame();
  // Reattaches the depth buffer removed for the filters, ready for the next time this buffer is
  // drawn.
  m_current->SetDepthBuffer(m_depthBuffer);
  device->SetDisplayTarget(m_current);
  device->SetRenderOption(RO(14), true);
  qlRenderScheme::EndFrame();
}

// ---------------------------------------------------------------- supersampling scheme

qlSupersamplingRenderScheme::qlSupersamplingRenderScheme(int width, int height, int backBits, int frontBits,
                                                         int depthBits, float scaleX, float scaleY)
    : m_surfaces{},
      m_arrangement(0),
      m_filtered(false),
      m_nominalScale(scaleX, scaleY),
      m_scale(scaleX, scaleY),
      m_mode(qlSupersamplingMode_Plain),
      m_palette(nullptr),
      m_particleSavedStates{},
      m_particleSavedDepthTest(false),
      m_particleSavedSetups{},
      m_particleSavedXYOffset(0),
      m_particleFront(nullptr) {
  qlRenderDeviceBase* device = SchemeDevice("qlSupersamplingRenderScheme");
  SetName("SupersamplingScheme");
  device->SetVideoPartition(GetVideoPartition());
  // Conversion to int truncates, so a scale that does not give a whole number of pixels loses the
  // fraction.
  const int W = int(float(width) * scaleX), H = int(float(height) * scaleY);
  struct Entry {
    const char* name;
    int width, height, bits;
    qlRenderSurfaceType type;
    int at;  // the surface it starts at, or -1: after the previous object
  };
  const qlRenderSurfaceType F = qlRenderSurfaceType_FrameBuffer, D = qlRenderSurfaceType_DepthBuffer;
  // The order must match the surface enumeration, because entry i is stored in m_surfaces[i], and
  // "at" may name only an earlier entry. HiResDepthBuffer1 starts on FrontBuffer0, and
  // FrontBuffer1 follows it, over the tail of HiResDepthBuffer0. Each depth buffer thus shares
  // memory with the front buffer filled at the end of its own frame, and leaves alone the one on
  // display. The particle surfaces in turn start on the lower halves of the depth buffers.
  const Entry entries[SurfaceCount] = {
      {"HiResBackBuffer", W, H, backBits, F, -1},
      {"FrontBuffer0", width, height, frontBits, F, -1},
      {"HiResDepthBuffer0", W, H, depthBits, D, -1},
      {"HiResDepthBuffer1", W, H, depthBits, D, FrontBuffer0},
      {"FrontBuffer1", width, height, frontBits, F, -1},
      {"hiResDepthBuffer0_upper", W, H / 2, depthBits, D, HiResDepthBuffer0},
      {"hiResDepthBuffer0_lower", W, H / 2, depthBits, D, -1},
      {"hiResDepthBuffer1_upper", W, H / 2, depthBits, D, HiResDepthBuffer1},
      {"hiResDepthBuffer1_lower", W, H / 2, depthBits, D, -1},
      {"ParticleFrontBuffer0", 128, 128, 32, F, HiResDepthBuffer0Lower},
      {"ParticleDepthBuffer0", 128, 128, 24, D, -1},
      {"ParticleDepthBuffer0_upper", 128, 64, 24, D, ParticleDepthBuffer0},
      {"ParticleDepthBuffer0_lower", 128, 64, 24, D, -1},
      {"ParticleFrontBuffer1", 128, 128, 32, F, HiResDepthBuffer1Lower},
      {"ParticleDepthBuffer1", 128, 128, 24, D, -1},
      {"ParticleDepthBuffer1_upper", 128, 64, 24, D, ParticleDepthBuffer1},
      {"ParticleDepthBuffer1_lower", 128, 64, 24, D, -1},
  };
  for (int i = 0; i < SurfaceCount; ++i) {
    const Entry& e = entries[i];
    // The context is built on every turn but passed on only when the entry names a surface to
    // start at.
    qlVideoObjectAllocationContext at(e.at >= 0 ? m_surfaces[e.at] : nullptr, qlVideoMemoryPlacement_Start,
                                      e.type == F ? 1 : 2);
    m_surfaces[i] = device->CreateRenderSurface(e.width, e.height, e.bits, e.type, e.at >= 0 ? &at : nullptr);
    m_surfaces[i]->SetName(e.name);
  }
  // These pairings are fixed for the life of the scheme, unlike the large back buffer, whose depth
  // buffer is chosen afresh in each BeginFrame.
  static_cast<qlFrameBuffer*>(m_surfaces[ParticleFrontBuffer0])
      ->SetDepthBuffer(static_cast<qlDepthBuffer*>(m_surfaces[ParticleDepthBuffer0]));
  static_cast<qlFrameBuffer*>(m_surfaces[ParticleFrontBuffer1])
      ->SetDepthBuffer(static_cast<qlDepthBuffer*>(m_surfaces[ParticleDepthBuffer1]));
  GetVideoPartition()->ShrinkToFit();
  device->SetVideoPartition(nullptr);
  qlVideoMemoryManager::TraceDetails();

  // Uploaded like any texture: its palette is what the pass looks up.
  m_palette = new qlTextureNative_Playstation2(16, 16, 8);
  uint32_t entriesArray[256];
  // Inverts the looked-up byte and places it in the alpha position: index 0 gives 0xFF000000, 0x40
  // gives 0xBF000000 and 255 gives 0. Strong blue therefore ends as low alpha.
  for (int i = 0; i < 256; ++i) entriesArray[i] = uint32_t(255 - i) << 24;
  m_palette->SetPaletteEntryArray(entriesArray);
  qlPS2Internal_CreateCopyBlueToAlphaCode();
}

qlSupersamplingRenderScheme::~qlSupersamplingRenderScheme() {
  qlPS2Internal_DeleteCopyBlueToAlphaCode();
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    // Deletes in reverse order of creation, so surfaces placed on top of others go before the ones
    // they start at.
    for (int i = SurfaceCount - 1; i >= 0; --i) device->DeleteRenderSurface(m_surfaces[i]);
    // The blue-to-alpha copy leaves the palette bound to slot 0; unbinding it first keeps the
    // device from holding a pointer to the texture deleted below.
    device->SetTexture(0, nullptr);
  }
  delete m_palette;
}

// GetFrameBuffer passes its status cast to int, so this relies on the front status being 0 and the
// back status being 1. The large back buffer is the same in both arrangements; just the front
// buffer alternates.
qlFrameBuffer* qlSupersamplingRenderScheme::GetFrameBufferForArrangement(int status, int arrangement) const {
  if (status == 0)
    return static_cast<qlFrameBuffer*>(m_surfaces[arrangement == 1 ? FrontBuffer1 : FrontBuffer0]);
  if (status == 1) return static_cast<qlFrameBuffer*>(m_surfaces[HiResBackBuffer]);
  return nullptr;
}

// The crossed numbering is deliberate in effect: arrangement 0 fills FrontBuffer0 and uses
// HiResDepthBuffer1, which begins at the same memory, while FrontBuffer1 can stay on display.
// Pairing equal numbers would let the depth of a new frame overwrite the picture being shown.
qlDepthBuffer* qlSupersamplingRenderScheme::GetDepthBufferForArrangement(int arrangement) const {
  return static_cast<qlDepthBuffer*>(m_surfaces[arrangement == 1 ? HiResDepthBuffer0 : HiResDepthBuffer1]);
}

qlFrameBuffer* qlSupersamplingRenderScheme::GetFrameBuffer(qlFrameBufferStatus status) {
  return GetFrameBufferForArrangement(int(status), m_arrangement);
}

// Reports whatever is attached now, so the answer changes from frame to frame once BeginFrame has
// attached the other depth buffer.
qlDepthBuffer* qlSupersamplingRenderScheme::GetDepthBuffer() {
  return static_cast<qlFrameBuffer*>(m_surfaces[HiResBackBuffer])->GetDepthBuffer();
}

void qlSupersamplingRenderScheme::BeginFrame() {
  qlRenderScheme::BeginFrame();
  qlRenderDeviceBase* device = SchemeDevice("qlSupersamplingRenderScheme::BeginFrame()");
  // Cleared so that EndFrame runs the downsample, unless DownsampleToFrontBuffer is called earlier
  // in the frame and sets it.
  m_filtered = false;
  qlFrameBuffer* back = GetFrameBuffer(qlFrameBufferStatus_Back);
  qlFrameBuffer* front = GetFrameBuffer(qlFrameBufferStatus_Front);
  const float W = float(back->GetWidth()), H = float(back->GetHeight());
  const float w = float(front->GetWidth()), h = float(front->GetHeight());
  m_rects[0] = qlDeviceRect(0.0f, 0.0f, W, float(g_qlBetwixtFieldOffset));
  // Rectangles 1 and 2 are the upper and lower halves of the back buffer, each moved down half a
  // pixel: for a height of 448 they span 0.5 to 224.5 and 224.5 to 448.5. Rectangles 3 and 4 are
  // the full front buffer, one for each field.
  m_rects[1] = qlDeviceRect(0.0f, 0.5f, W, 0.5f + H / 2.0f);
  m_rects[2] = qlDeviceRect(0.0f, 0.5f + H / 2.0f, W, 0.5f + H);
  m_rects[3] = qlDeviceRect(0.0f, 0.0f, w, h);
  m_rects[4] = qlDeviceRect(0.0f, 0.0f, w, h);
  back->SetDepthBuffer(GetDepthBufferForArrangement(m_arrangement));
  device->SetRenderOption(RO(14), true);
  // Stacked fields each get half the buffer's height, so the vertical scale is halved as well; a
  // scale of 2 becomes 1.
  back->SetPixelScale(mlVector2D(m_scale.x, m_mode == qlSupersamplingMode_StackedFields ? m_scale.y / 2.0f : m_scale.y));
  device->SetDisplayTarget(back);
  back->BeginFrame();
  // Forces the depth registers to be written again.
  device->SetRenderOption(RO(7), false);
  device->SetRenderOption(RO(6), false);
  device->SetRenderOption(RO(7), true);
  device->SetRenderOption(RO(6), true);
}

void qlSupersamplingRenderScheme::EndFrame() {
  qlRenderDeviceBase* device = SchemeDevice("qlSupersamplingRenderScheme::EndFrame()");
  qlFrameBuffer* back = GetFrameBuffer(qlFrameBufferStatus_Back);
  if (g_displayTestPattern) {
    device->SetRenderOption(RO(14), false);
    device->SetTexture(0, nullptr);
    qlRenderDeviceUtility::SetTransparencyEnabled(false);
    qlScreenVertex a, b;
    a.x = 100.0f;
    a.y = 100.0f;
    b.x = 300.0f;
    b.y = 140.0f;
    a.colour = b.colour = 0xFFFFFFFFu;
    device->RenderLine2D(a, b);
  }
  // The back buffer may already have been ended by an early downsample, hence the test.
  if (back->IsRendering()) back->EndFrame();
  back->SetPixelScale(mlVector2D(1.0f, 1.0f));
  if (!m_filtered) DownsampleToFrontBuffer();
  qlFrameBuffer* front = GetFrameBuffer(qlFrameBufferStatus_Front);
  // Closes the BeginFrame that DownsampleToFrontBuffer issued on this buffer, whether that ran
  // just now or earlier in the frame.
  front->EndFrame();
  device->SetDisplayTarget(front);
  // Flipped after the last use of this frame's front buffer, because GetFrameBuffer and the depth
  // choice both depend on it.
  m_arrangement ^= 1;
  qlRenderScheme::EndFrame();
}

// Fills the front buffer from the back buffer and leaves the front buffer begun, so more can be
// drawn on it at its own resolution before EndFrame closes it. Since the front buffer shares
// memory with this frame's depth buffer, depth contents cannot be relied on after this call.
void qlSupersamplingRenderScheme::DownsampleToFrontBuffer() {
  qlRenderDeviceBase* device = SchemeDevice("qlSupersamplingRenderScheme::DownsampleToFrontBuffer()");
  qlFrameBuffer* back = GetFrameBuffer(qlFrameBufferStatus_Back);
  qlFrameBuffer* target = GetFrameBuffer(qlFrameBufferStatus_Front);
  device->SetRenderState(RS(23), 2);
  target->BeginFrame();
  if (g_supersamplingForceHalving)
    qlRenderSurfaceUtility::ResampleSurface(back, target, qlRenderSurfaceSamplingFilter_None,
                                            qlRenderSurfaceSamplingFilter_PlusHalfAverage,
                                            qlRenderSurfaceSamplingScale_One, qlRenderSurfaceSamplingScale_Half);
  else if ((m_mode == qlSupersamplingMode_StackedFields || m_mode == qlSupersamplingMode_InterleavedFields) &&
           g_enableDualFieldDownsample)
    DownsampleDualFieldToFrontBuffer();
  else
    qlRenderSurfaceUtility::CopySurface(back, target);
  m_filtered = true;
}

void qlSupersamplingRenderScheme::DownsampleDualFieldToFrontBuffer() {
  qlRenderDeviceBase* device = SchemeDevice("qlSupersamplingRenderScheme::DownsampleDualFieldToFrontBuffer()");
  qlFrameBuffer* back = GetFrameBuffer(qlFrameBufferStatus_Back);
  qlFrameBuffer* target = GetFrameBuffer(qlFrameBufferStatus_Front);
  // Stacked fields: each half of the back buffer is stretched over the full target while the scan
  // mask admits alternate lines. With 448 rows on both sides, the upper 224 rows supply the even
  // lines and the lower 224 the odd ones, which weaves the two fields together.
  if (m_mode == qlSupersamplingMode_StackedFields && g_enableDualFieldNonInterleavedDownsample) {
    const bool reverse = g_qlHackUseReverseDither;
    g_qlHackUseReverseDither = g_qlInternal_useReverseDitherForDownsample;
    device->SetRenderState(RS(23), g_downsampleDither1);
    // Filters the strip at the top of the back buffer in place, before either half is copied, so
    // the first field picks up the result.
    if (g_dualFieldBlurEven)
      qlRenderSurfaceUtility::ResampleSurfaceRect(back, back, qlRenderSurfaceSamplingFilter_None,
                                                  qlRenderSurfaceSamplingFilter_MinusHalfAverage,
                                                  qlRenderSurfaceSamplingScale_One, qlRenderSurfaceSamplingScale_One,
                                                  m_rects[0], mlVector2D(0.0f, 0.0f));
    GS(c_SCANMSK, 3);  // odd lines not drawn
    device->SetRenderState(RS(23), g_downsampleDither2);
    qlRenderSurfaceUtility::CopySurfaceRect(back, target, m_rects[1], m_rects[3]);
    GS(c_SCANMSK, 2);  // even lines not drawn
    qlRenderSurfaceUtility::CopySurfaceRect(back, target, m_rects[2], m_rects[4]);
    GS(c_SCANMSK, 0);
    g_qlHackUseReverseDither = reverse;
    return;
  }
  // Interleaved: full alpha in the back buffer, then even source rows to
  // one field and odd rows to the other, each blended with its neighbours.
  back->BeginFrame();
  // Restricts drawing to the alpha byte, so the white rectangle fills alpha without touching the
  // picture.
  device->SetRenderState(RS(15), int(0xFF000000u));
  GS(qlGS_FBA_1, 1);
  qlRenderDeviceUtility::SetTransparencyEnabled(false);
  qlRenderDeviceUtility::RenderRect(back->GetDeviceRect(), 0xFFFFFFFFu);
  back->EndFrame();
  device->SetRenderState(RS(15), int(0xFFFFFFFFu));
  device->SetRenderState(RS(23), g_downsampleDither1);
  device->SetRenderState(RS(7), 1);
  device->SetRenderState(RS(7), 0);
  const qlDeviceRect backRect = back->GetDeviceRect(), targetRect = target->GetDeviceRect();
  // Three draws build a weighted mean of rows from the same field. After the copy at offset 0 and
  // the half blend at offset 4, each counts 0.5; the half blend at offset 2 then halves both. The
  // final weights are 0.25, 0.5 and 0.25, so the centre row has to be drawn last.
  GS(c_CLAMP_1, 0x3FE00000Cull);  // region repeat in v: even rows
  GS(c_SCANMSK, 3);
  qlRenderSurfaceUtility_CopySurface(back, target, 0.0f);
  qlRenderSurfaceUtility::BlendSurfaceRect(back, target, Moved(backRect, 4.0f), targetRect,
                                           qlPixelBlendMode_AlphaBlend, 0.5f);
  qlRenderSurfaceUtility::BlendSurfaceRect(back, target, Moved(backRect, 2.0f), targetRect,
                                           qlPixelBlendMode_AlphaBlend, 0.5f);
  // The odd field uses two draws, at offsets 2 and 0, and ends as an equal mix of both.
  GS(c_CLAMP_1, 0x7FE00000Cull);  // odd rows
  GS(c_SCANMSK, 2);
  qlRenderSurfaceUtility_CopySurface(back, target, 2.0f);
  qlRenderSurfaceUtility::BlendSurfaceRect(back, target, backRect, targetRect, qlPixelBlendMode_AlphaBlend, 0.5f);
  // Both registers are cleared, or later textured drawing would keep skipping rows and lines.
  GS(c_CLAMP_1, 0);
  GS(c_SCANMSK, 0);
}

// ---------------------------------------------------------------- particle buffer

void qlSupersamplingRenderScheme::StartParticleBuffer() {
  qlRenderDeviceBase* device = SchemeDevice("qlSupersamplingRenderScheme::StartParticleBuffer()");
  // Must follow GetDepthBufferForArrangement: arrangement 1 draws with HiResDepthBuffer0, so set 0
  // holds the depth of the current frame.
  const bool set0 = m_arrangement == 1;
  qlFrameBuffer* front = static_cast<qlFrameBuffer*>(m_surfaces[set0 ? ParticleFrontBuffer0 : ParticleFrontBuffer1]);
  qlRenderSurface* upper = m_surfaces[set0 ? ParticleDepthBuffer0Upper : ParticleDepthBuffer1Upper];
  qlRenderSurface* lower = m_surfaces[set0 ? ParticleDepthBuffer0Lower : ParticleDepthBuffer1Lower];
  qlRenderSurface* sceneUpper = m_surfaces[set0 ? HiResDepthBuffer0Upper : HiResDepthBuffer1Upper];
  m_particleFront = front;
  // The position in this list is the index EndParticleBuffer uses: slot 0 holds state 7, slot 1
  // state 4, slot 2 state 15 and slot 3 state 23.
  const int kept[4] = {7, 4, 15, 23};
  for (int i = 0; i < 4; ++i) m_particleSavedStates[i] = device->GetRenderState(RS(kept[i]));
  m_particleSavedDepthTest = device->GetRenderOption(RO(6));
  device->GetViewport(m_particleSavedViewport);
  // The field setups are shared globals, so their 16-byte contents are kept before
  // SetDualTranformRegisters is called below.
  std::memcpy(m_particleSavedSetups[0], c_firstFieldRegisterSetup2, 16);
  std::memcpy(m_particleSavedSetups[1], c_firstFieldRegisterSetup3, 16);
  std::memcpy(m_particleSavedSetups[2], c_secondFieldRegisterSetup2, 16);
  std::memcpy(m_particleSavedSetups[3], c_secondFieldRegisterSetup3, 16);

  qlFrameBuffer* back = GetFrameBuffer(qlFrameBufferStatus_Back);
  const qlDeviceViewport bv = back->GetDeviceViewport();
  const float hv = float(bv.height), yv = float(bv.y);
  // Works out to 2 for any positive viewport height, and the test avoids dividing by zero for an
  // empty one. topFactor is the viewport's top as a fraction of its height, doubled: a top of 56
  // with a height of 224 gives 0.5.
  const float heightFactor = hv > 0.0f ? hv / (hv / 2.0f) : 0.0f;
  const float topFactor = hv > 0.0f ? yv * heightFactor / hv : 0.0f;
  back->EndFrame();
  device->SetRenderState(RS(7), 0);
  device->SetRenderState(RS(15), int(0xFFFFFFFFu));
  GS(c_SCANMSK, 0);
  GS(c_SCISSOR_1, uint64_t(uint32_t(back->GetWidth() - 1) & 0x7FF) << 16 |
                      uint64_t(uint32_t(back->GetHeight() - 1) & 0x7FF) << 48);
  m_particleSavedXYOffset = Recorded(c_XYOFFSET_1);
  GS(c_XYOFFSET_1, m_particleSavedXYOffset);
  if (c_particleDepthCopy) {
    // Scales a surface's rectangle by the two factors. Source and destination go through the same
    // function, so the copy keeps its proportions.
    const auto band = [&](qlRenderSurface* s) {
      qlDeviceRect r = s->GetDeviceRect();
      const float bottom = r.y1;
      r.y0 = bottom * topFactor;
      r.y1 = bottom * (topFactor + heightFactor);
      return r;
    };
    // Reads the upper half of the scene depth only, then duplicates the reduced copy, so both
    // fields test against the same depth.
    qlRenderSurfaceUtility::CopySurfaceRect(sceneUpper, upper, band(sceneUpper), band(upper));
    qlRenderSurfaceUtility::CopySurfaceRect(upper, lower, band(upper), band(lower));
  }
  front->BeginFrame();
  // The two fields land in the upper and lower 64 rows.
  const uint64_t y0 = uint64_t(64.0f * topFactor), y1 = uint64_t(64.0f * (topFactor + heightFactor)) - 1;
  // Scissor limits are inclusive, which is why y1 has one taken off. The second field's limits are
  // the first's moved down 64 rows.
  const uint64_t scissorFirst = 127ull << 16 | y0 << 32 | y1 << 48;
  const uint64_t scissorSecond = 127ull << 16 | (y0 + 64) << 32 | (y1 + 64) << 48;
  const uint64_t xy = m_particleSavedXYOffset;
  const uint64_t ofy = xy >> 32 & 0xFFFF;
  // The offset register counts sixteenths of a pixel, so adding 8 is half a pixel.
  const uint64_t xyFirst = (xy & 0xFFFFull) | ((ofy + 8) & 0xFFFF) << 32;
  // The offset is subtracted from a vertex position, so lowering it moves drawing down. 64 rows
  // are 1024 sixteenths, and 8 minus 1024 is -1016: the same half pixel as the first field, 64
  // rows lower.
  const uint64_t xySecond = (xy & 0xFFFFull) | ((ofy - 1016) & 0xFFFF) << 32;
  SetDualTranformRegisters(0, c_SCISSOR_1, scissorFirst, scissorSecond);
  SetDualTranformRegisters(1, c_XYOFFSET_1, xyFirst, xySecond);
  device->ClearViewport(1, 0x01000000u, 1.0f, 0);
  qlDeviceViewport vp = m_particleSavedViewport;
  const mlVector2D ps = front->GetPixelScale();
  // Converts the saved viewport to the particle buffer's pixel scale, truncating to whole pixels.
  // Vertically the 0.5 cancels a heightFactor of 2, leaving the height divided by the pixel scale.
  vp.x = int(float(vp.x) / ps.x);
  vp.width = int(float(vp.width) / ps.x);
  vp.y = int(float(vp.y) * 0.5f * topFactor / ps.y);
  vp.height = int(float(vp.height) * 0.5f * heightFactor / ps.y);
  device->SetViewport(vp);
  GS(c_XYOFFSET_1, xyFirst);
  device->SetRenderState(RS(23), 2);
  device->SetRenderState(RS(7), m_particleSavedStates[0]);
  device->SetRenderState(RS(15), int(0xFFFFFFFFu));
}

// Blurs the particle buffer, derives its alpha from blue, blends it onto the back buffer and then
// reopens the back buffer with the state saved by StartParticleBuffer. A call without a matching
// start is fatal, and so is a second one, because the pointer is cleared at the end.
void qlSupersamplingRenderScheme::EndParticleBuffer() {
  qlRenderDeviceBase* device = SchemeDevice("qlSupersamplingRenderScheme::EndParticleBuffer()");
  qlFrameBuffer* front = m_particleFront;
  if (!front) zorFATAL("qlSupersamplingRenderScheme::EndParticleBuffer() -- no particle buffer started");
  qlFrameBuffer* back = GetFrameBuffer(qlFrameBufferStatus_Back);
  // The field offset set for the particles would also displace the filter passes, so the original
  // goes back first.
  GS(c_XYOFFSET_1, m_particleSavedXYOffset);
  device->SetRenderOption(RO(6), false);
  GS(c_CLAMP_1, 5);  // clamp in both directions
  for (int i = 0; i < c_particleBlurPasses; ++i) {
    qlRenderSurfaceUtility::ResampleSurface(front, front, qlRenderSurfaceSamplingFilter_PlusHalfAverage,
                                            qlRenderSurfaceSamplingFilter_PlusHalfAverage,
                                            qlRenderSurfaceSamplingScale_One, qlRenderSurfaceSamplingScale_One);
    if (c_particleBlurSecondPass)
      qlRenderSurfaceUtility::ResampleSurface(front, front, qlRenderSurfaceSamplingFilter_MinusHalfAverage,
                                              qlRenderSurfaceSamplingFilter_MinusHalfAverage,
                                              qlRenderSurfaceSamplingScale_One, qlRenderSurfaceSamplingScale_One);
  }
  if (front->IsRendering()) front->EndFrame();
  // Runs after the blur, so that alpha follows the softened blue values and not the sharp ones.
  CopyBlueToAlpha(front, m_palette);
  device->SetRenderState(RS(4), 1);
  device->SetRenderState(RS(23), 0);
  device->SetRenderState(RS(15), int(0xFFFFFFFFu));
  // Masks out alpha, so the blend changes the back buffer's colour but leaves its alpha as it was.
  device->SetRenderState(RS(15), int(0x00FFFFFFu));
  GS(c_SCANMSK, 0);
  GS(c_XYOFFSET_1, m_particleSavedXYOffset);
  GS(c_CLAMP_1, 5);
  device->SetRenderOption(RO(6), false);
  // The blend happens only if both flags are set. They are cleared below in either case, so they
  // must be raised again for each particle buffer that is to appear.
  if (g_qlHackUseReverseDither && g_qlHackBottomLineOut) {
    if (c_particleBlendOpaque)
      qlRenderSurfaceUtility::BlendSurfaceRect(front, back, front->GetDeviceRect(), back->GetDeviceRect(),
                                               qlPixelBlendMode_Opaque, 1.0f);
    else
      qlRenderSurfaceUtility::BlendSurfaceRect(front, back, front->GetDeviceRect(),
                                               Moved(back->GetDeviceRect(), c_particleBlendOffsetY),
                                               qlPixelBlendMode(11), 1.0f);
  }
  g_qlHackUseReverseDither = false;
  g_qlHackBottomLineOut = false;
  const qlDeviceViewport own = back->GetDeviceViewport();
  // The saved viewport is in place just while BeginFrame runs, so drawing resumes with it; the
  // buffer's own viewport is then put back for later frames.
  back->SetDeviceViewport(m_particleSavedViewport);
  back->BeginFrame();
  back->SetDeviceViewport(own);
  // Returned after the blur and blend passes, so the field setups are again what they were before
  // StartParticleBuffer.
  std::memcpy(c_firstFieldRegisterSetup2, m_particleSavedSetups[0], 16);
  std::memcpy(c_firstFieldRegisterSetup3, m_particleSavedSetups[1], 16);
  std::memcpy(c_secondFieldRegisterSetup2, m_particleSavedSetups[2], 16);
  std::memcpy(c_secondFieldRegisterSetup3, m_particleSavedSetups[3], 16);
  device->SetRenderState(RS(23), m_particleSavedStates[3]);
  device->SetRenderState(RS(15), m_particleSavedStates[2]);
  device->SetRenderState(RS(7), m_particleSavedStates[0]);
  device->SetRenderState(RS(4), m_particleSavedStates[1]);
  device->SetRenderOption(RO(6), m_particleSavedDepthTest);
  m_particleFront = nullptr;
}
