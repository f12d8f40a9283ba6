/*
 * Places render surfaces on whole pages of GS memory and turns each one's size, depth and page
 * into ready-made register values for drawing and, for frame buffers, for display. Each
 * constructor takes the same path: describe the surface, allocate its pages, bind its texture to
 * them, then build its environments from the final page number. Drawing registers reach the GS as
 * a packet in the display list when a surface begins its frame, while display registers are
 * written straight to the privileged registers. The drawing environment in force and the one
 * before it are kept in globals, so a temporary target can be undone by one call with null.
 */
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"

#include "graphics/ps2/QL_PS2Capture.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_PS2Capture.h"
#include "graphics/ps2/QL_PS2Diagnostics.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_VisibilityManager.h"
#include "platform/ee/ee_kernel.h"

// There is a single level of undo: each non-null SetHardwareRenderEnvironment overwrites the saved
// copy, so two targets set in a row cannot both be unwound.
qlGSRenderEnvironment g_renderEnvironment;
qlGSRenderEnvironment g_renderEnvironmentSave;
qlGSDisplayEnvironment g_currentDisplayEnvironment;
// Derived from the last environment passed to qlPS2Internal_SetHardwareDisplayEnvironment, so a
// real one has to be shown before null has a picture to blank.
qlGSDisplayEnvironment g_blankDisplayEnvironment;

bool g_ps2Internal_magnifyDisplay = false;
bool g_ps2Internal_disableDisplayBlending = false;
// Goes into PMODE's ALP while g_ps2Internal_disableDisplayBlending is set; the low eight bits are
// used.
int g_ps2Internal_dualFieldAlphaBlend = 0x80;
bool g_ps2EnableDim = false;
int g_ps2DimValue = 0x40;
// Packed as 0x00RRGGBB: 0x00102030 gives a background of R 0x10, G 0x20, B 0x30.
uint32_t g_ps2DimColor = 0;

// Columns 1 and 2 go to the two entries for the vertical-blank handler. Column 0 of the two offset
// tables shifts the environment that is shown at once.
const int qlPS2Internal_40HzDisplayOffsets::g_alpha[2][3] = {{0, 128, 0}, {0, 128, 0}};
const int qlPS2Internal_40HzDisplayOffsets::g_offset1[2][3] = {{0, 0, 0}, {0, 0, 0}};
const int qlPS2Internal_40HzDisplayOffsets::g_offset2[2][3] = {{0, 1, 1}, {1, 1, 2}};


namespace {

// GS register addresses for A+D writes. The context 2 twin of XYOFFSET_1 and SCISSOR_1 is the next
// address up, which the packet below relies on when it adds 1.
constexpr uint64_t c_surfacePRMODE = 0x1B;
constexpr uint64_t c_surfacePRMODECONT = 0x1A;
constexpr uint64_t c_surfaceXYOFFSET_1 = 0x18;
constexpr uint64_t c_surfaceSCISSOR_1 = 0x40;

// Register structs are edited by field name and travel as 64-bit integers; Bits and Struct are the
// two directions, and Struct of 0 gives a register with all fields clear.
template <typename T>
uint64_t Bits(const T& s) {
  return qlPS2ConvertRegister_StructToInteger(s);
}
template <typename T>
T Struct(uint64_t v) {
  return qlPS2ConvertRegister_IntegerToStruct<T>(v);
}

// Each depth format is the colour format of the same size with 0x30 added, as in 0x0A and 0x3A for
// 16 bits. A depth other than 16 or 24 gets the 32-bit format, so callers check LegalDepth first.
int PixelFormat(int depth, bool depthFormat) {
  if (depth == 16) return depthFormat ? 0x3A : 0x0A;
  if (depth == 24) return depthFormat ? 0x31 : 0x01;
  return depthFormat ? 0x30 : 0x00;
}
// The 32-bit value is 2^32 and not 2^32 - 1, because a float cannot hold the latter. Converting it
// to a 32-bit integer would overflow.
float DepthMaximum(int depth) { return depth == 16 ? 65535.0f : depth == 24 ? 16777215.0f : 4294967296.0f; }
bool LegalDepth(int depth) { return depth == 16 || depth == 24 || depth == 32; }

// The global switch is off just while the texture is constructed, then goes back to what it was,
// so textures created later are not affected. The caller owns the result.
qlTextureNative_Playstation2* CreateSurfaceTexture(int width, int height, int depth) {
  const bool saved = g_qlPS2_enableTextureSystemMemoryAllocation;
  g_qlPS2_enableTextureSystemMemoryAllocation = false;
  qlTextureNative_Playstation2* t = new qlTextureNative_Playstation2(width, height, depth);
  g_qlPS2_enableTextureSystemMemoryAllocation = saved;
  t->SetOption(qlTexture::VideoMemoryOnly, true);
  return t;
}

// Whole pages from the current allocation context; the flag bit asks for
// page alignment.
void AllocatePages(qlRenderSurface* s, int pages, int flagBit) {
  // The context is copied before the flag is added, so the alignment request does not leak into
  // later allocations that use the shared context. Without a current context a default one is
  // built.
  qlVideoObjectAllocationContext c = g_videoAllocationContext
                                         ? *g_videoAllocationContext
                                         : qlVideoObjectAllocationContext(nullptr, qlVideoMemoryPlacement_After, 0);
  c.flags |= flagBit;
  s->Allocate(pages * 8192, c);
}

qlDeviceViewport SurfaceViewport(int width, int height, uint32_t colour) {
  qlDeviceViewport vp;
  vp.x = vp.y = 0;
  vp.width = width;
  vp.height = height;
  vp.colour = colour;
  vp.depthLayer = 0;
  vp.minimumDepth = vp.maximumDepth = 0.0f;
  return vp;
}

// XYOFFSET is 12.4 fixed point, so the constant 8 is half a pixel. The sum is truncated to an
// integer and cut to the register's 16 bits.
uint64_t XYOffset() {
  sceGsXyoffset xy = Struct<sceGsXyoffset>(0);
  xy.OFX = uint32_t(int(8.0f + g_renderPrimitiveOffsetX)) & 0xFFFF;
  xy.OFY = uint32_t(int(8.0f + g_renderPrimitiveOffsetY)) & 0xFFFF;
  return Bits(xy);
}

// ZBUF_1 and TEST_1 for a target with or without its own depth buffer.
void SetDepthRegisters(sceGsZbuf& zbuf, sceGsTest& test, bool hasDepth, int depthPage, int depthFormat) {
  // ZTE stays 1 in both cases, since the GS does not allow 0. A target without depth is handled by
  // ZTST 1 (always pass) and ZMSK 1 (no writes); with depth, ZTST 2 passes values greater than or
  // equal to the stored one.
  if (hasDepth) {
    zbuf.ZMSK = 0;
    zbuf.ZBP = uint32_t(depthPage) & 0x1FF;
    // ZBUF holds just the low four bits of the format: 0x3A becomes 0xA and 0x31 becomes 1.
    zbuf.PSM = uint32_t(depthFormat) & 0xF;
    test.ZTE = 1;
    test.ZTST = 2;
  } else {
    zbuf.ZMSK = 1;
    zbuf.ZBP = 0;
    zbuf.PSM = 0;
    test.ZTE = 1;
    test.ZTST = 1;
  }
}

// Moves a read circuit's picture down by dy lines and leaves the other fields alone. The sum wraps
// at DY's 11 bits.
uint64_t WithDY(uint64_t display, int dy) {
  sceGsDisplay d = Struct<sceGsDisplay>(display);
  d.DY = uint32_t(int(d.DY) + dy) & 0x7FF;
  return Bits(d);
}

void SetAlp(uint64_t& pmode, int alp) {
  sceGsPmode p = Struct<sceGsPmode>(pmode);
  p.ALP = uint32_t(alp) & 0xFF;
  pmode = Bits(p);
}

// A surface without a depth buffer leaves the current precision as it is. 24 and 32 bits both take
// four bytes per pixel, so the format 0x31 tells them apart.
void DepthPrecisionFrom(const qlGSSurfaceInfo& info) {
  if (!info.hasDepthBuffer) return;
  qlPS2Internal_SetDepthBufferPrecision(info.depthBytesPerPixel == 2 ? 16 : info.depthFormat == 0x31 ? 24 : 32);
}

// A depth buffer read back for the visibility test (into the visibility
// memory, no pixels), or a capture to disk.
void Save(qlRenderSurface* s, qlGSRenderEnvironment* env, const char* name) {
  // Both conditions must hold for the visibility path: a depth buffer saved while no visibility
  // transfer is running goes to disk like the other surfaces.
  if (s->GetType() == qlRenderSurfaceType_DepthBuffer && g_qlPS2_isTransferringVisibilityTestBuffer) {
    qlPS2Internal_TransferRenderSurfaceToMemory(s, env, qlVisibilityManagerInternal::g_visibilityBufferMemory,
                                                nullptr);
    return;
  }
  qlPS2Internal_SaveRenderSurfaceToDisk(s, env, zorString(name ? name : ""));
}

}  // namespace

// ---------------------------------------------------------------- surface information

int qlPS2_SurfacePageCount(int width, int height, int bytesPerPixel) {
  // A page is 64 pixels wide and holds 64 rows at two bytes per pixel or 32 at four. Both
  // directions round up: 640x448 takes 10 * 14 = 140 pages at four bytes and 10 * 7 = 70 at two.
  const int rows = 8192 / (64 * bytesPerPixel);
  return ((width + 63) / 64) * ((height + rows - 1) / rows);
}

void UpdateSurfaceInfo(qlGSSurfaceInfo* info, qlRenderSurface* surface, qlDepthBuffer* depth) {
  // With no colour surface the depth buffer takes the colour role, so its own memory can be the
  // drawing target. With neither, the information stays all zero.
  qlRenderSurface* colour = surface ? surface : depth;
  std::memset(info, 0, sizeof *info);
  if (!colour) return;
  const int bits = colour->GetDepth();
  if (!LegalDepth(bits)) {
    if (surface) zorFATAL("Illegal frame buffer depth: %d bits per pixel\n", bits);
    zorFATAL("Illegal z buffer depth: %d bits per pixel\n", bits);
  }
  info->width = colour->GetWidth();
  info->height = colour->GetHeight();
  info->depth = bits;
  // 24-bit pixels still occupy four bytes, so they use as many pages as 32-bit ones.
  info->bytesPerPixel = bits == 16 ? 2 : 4;
  info->pixelFormat = PixelFormat(bits, surface == nullptr);
  // Read from the memory range as it is now. The constructors call this before they allocate, so
  // they set framePage again afterwards.
  info->framePage = colour->GetMemoryRange().start / 8192;
  info->framePages = qlPS2_SurfacePageCount(info->width, info->height, info->bytesPerPixel);
  if (!depth) return;
  const int zbits = depth->GetDepth();
  if (!LegalDepth(zbits)) zorFATAL("Illegal z buffer depth: %d bits per pixel\n", zbits);
  info->depthPage = depth->GetMemoryRange().start / 8192;
  info->depthBytesPerPixel = zbits == 16 ? 2 : 4;
  info->depthFormat = PixelFormat(zbits, true);
  info->depthPages = qlPS2_SurfacePageCount(depth->GetWidth(), depth->GetHeight(), info->depthBytesPerPixel);
  info->depthMaximum = DepthMaximum(zbits);
  // A depth buffer described on its own counts as having none: its pages are already the frame,
  // and depth writes to the same pages must stay masked.
  info->hasDepthBuffer = surface != nullptr;
}

// ---------------------------------------------------------------- render environments

void SetupRenderEnvironment(qlGSRenderEnvironment* env, const qlGSSurfaceInfo* info) {
  // The tag and registers form one block that could be sent as it stands. The library fills in
  // defaults for both contexts first; the lines after that replace the fields that depend on where
  // the surface lies, so they must come second.
  std::memset(env->giftag, 0, sizeof env->giftag);
  env->giftag[0] = 16u | 1u << 15 | 1ull << 60;  // NLOOP 16, EOP, PACKED, NREG 1
  env->giftag[1] = 0xE;                          // A+D
  const int16_t psm = int16_t(info->pixelFormat), w = int16_t(info->width), h = int16_t(info->height);
  sceGsSetDefDrawEnv(&env->context1, psm, w, h, 2, int16_t(info->depthFormat));
  sceGsSetDefDrawEnv2(&env->context2, psm, w, h, 2, int16_t(info->depthFormat));
  // Both contexts draw to the same page in the same format. FBMSK 0 lets all bits be written until
  // SetHardwareRenderEnvironment puts in the colour write mask.
  for (sceGsFrame* f : {&env->context1.frame1, &env->context2.frame2}) {
    f->FBP = uint32_t(info->framePage) & 0x1FF;
    f->PSM = uint32_t(info->pixelFormat) & 0x3F;
    f->FBMSK = 0;
  }
  env->context1.xyoffset1 = Struct<sceGsXyoffset>(XYOffset());
  env->context2.xyoffset2 = Struct<sceGsXyoffset>(XYOffset());
  SetDepthRegisters(env->context1.zbuf1, env->context1.test1, info->hasDepthBuffer, info->depthPage,
                    info->depthFormat);
  // Context 2 copies the finished depth registers of context 1, so this has to follow
  // SetDepthRegisters.
  env->context2.zbuf2 = env->context1.zbuf1;
  env->context2.test2 = env->context1.test1;
}

void SetHardwareRenderEnvironment(const qlGSRenderEnvironment* env) {
  // The current environment is saved before env is copied. To go back, pass null and not the
  // address of g_renderEnvironmentSave, which would be overwritten before it is read. A second
  // null in a row reloads the same environment, because restoring leaves the saved copy unchanged.
  if (env) {
    g_renderEnvironmentSave = g_renderEnvironment;
    g_renderEnvironment = *env;
  } else {
    g_renderEnvironment = g_renderEnvironmentSave;
  }
  const qlGSRenderEnvironment& e = g_renderEnvironment;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;

  // Each context's FRAME masks what its colour write mask leaves out.
  uint64_t frame[2] = {Bits(e.context1.frame1), Bits(e.context2.frame2)};
  // State 16 selects the context whose state 15 is then read, so the loop visits both and
  // afterwards puts the selection back to the stage in use. Without a device the environment's own
  // FBMSK is sent.
  if (device) {
    const qlRenderState contextState = static_cast<qlRenderState>(16);
    // The stage in use (the cached state may be unknown at the start of a frame).
    const int kept = qlPS2RenderDeviceInternalState::s_currentTextureStage;
    for (int c = 0; c < 2; ++c) {
      device->SetRenderState(contextState, c);
      const uint32_t mask = uint32_t(device->GetRenderState(static_cast<qlRenderState>(15)));
      // FBMSK is the upper half of FRAME, and a set bit there protects that bit of the pixel,
      // hence the inversion: a write mask of 0x00FFFFFF becomes FBMSK 0xFF000000 and leaves alpha
      // untouched.
      frame[c] = (frame[c] & 0xFFFFFFFFull) | uint64_t(~mask) << 32;
    }
    device->SetRenderState(contextState, kept);
  }
  // Computed afresh and not taken from the environment, so a primitive offset changed since the
  // surface was set up takes effect here.
  const uint64_t xy = XYOffset();
  // PRMODECONT 1 makes the GS take primitive attributes from PRIM, 0 from PRMODE.
  const uint64_t prmodecont = qlPerformanceManager::GetSwitch(static_cast<qlPerformanceSwitch>(12)) ? 1 : 0;
  // Each pair is value first, then register address, the layout of an A+D quadword. TEST is kept
  // in the environment but is not part of this packet. TEXFLUSH comes last so that later texturing
  // does not use texels cached before the target changed.
  const uint64_t entries[][2] = {
      {frame[0], qlGS_FRAME_1},
      {Bits(e.context1.zbuf1), qlGS_ZBUF_1},
      {xy, c_surfaceXYOFFSET_1},
      {Bits(e.context1.scissor1), c_surfaceSCISSOR_1},
      {frame[1], qlGS_FRAME_2},
      {Bits(e.context2.zbuf2), qlGS_ZBUF_2},
      {xy, c_surfaceXYOFFSET_1 + 1},
      {Bits(e.context2.scissor2), c_surfaceSCISSOR_1 + 1},
      {0x48, c_surfacePRMODE},
      {prmodecont, c_surfacePRMODECONT},
      {0, qlGS_TEXFLUSH},
  };
  const int n = int(sizeof entries / sizeof entries[0]);
  // Two quadwords precede the n register writes: one with the DMA tag and VIF codes, one with the
  // GIF tag. The counts in q[0] and q[3] leave out the first, so for 11 writes they are 12 and the
  // allocation is 13.
  uint32_t* q = qlPS2Internal_AppendToDisplayList(n + 2);
  q[0] = 0x10000000u | uint32_t(n + 1);
  q[1] = 0;
  // Holds the new registers back until earlier drawing and transfers have finished, so primitives
  // still under way end up in the old target.
  q[2] = 0x13000000u;  // FLUSHA
  q[3] = 0x50000000u | uint32_t(n + 1);
  const uint64_t gif[2] = {uint64_t(n) | 1u << 15 | 1ull << 60, 0xE};
  std::memcpy(q + 4, gif, 16);
  for (int i = 0; i < n; ++i) {
    std::memcpy(q + 8 + 4 * i, entries[i], 16);
    // Keeps the device's record of register contents in step with what the packet writes. The
    // arguments are address then value, the reverse of the pair.
    qlRenderDevice_PlayStation2::ReportGSRegisterChange(entries[i][1], entries[i][0]);
  }
}

void SetRenderEnvironment(const qlGSRenderEnvironment* env, const qlGSSurfaceInfo*) { SetHardwareRenderEnvironment(env); }

// Adds bare A+D quadwords with no tag. The GIF tag already open in the display list must count
// these two writes, or the GIF would misread what follows.
void qlPS2Internal_SetDefaultRegisters_PRMODE_PRMODECONT_InsidePacket() {
  const uint64_t prmodecont = qlPerformanceManager::GetSwitch(static_cast<qlPerformanceSwitch>(12)) ? 1 : 0;
  const uint64_t entries[2][2] = {{0x48, c_surfacePRMODE}, {prmodecont, c_surfacePRMODECONT}};
  uint32_t* q = qlPS2Internal_AppendToDisplayList(2);
  std::memcpy(q, entries, sizeof entries);
  for (const auto& e : entries) qlRenderDevice_PlayStation2::ReportGSRegisterChange(e[1], e[0]);
}

// Writes the two header quadwords and lets the inside-packet version append the two register
// writes right behind them. Nothing may be appended in between: the count of 3 covers the GIF tag
// and those two quadwords.
void qlPS2Internal_SetDefaultRegisters_PRMODE_PRMODECONT() {
  uint32_t* q = qlPS2Internal_AppendToDisplayList(2);
  q[0] = 0x10000000u | 3u;
  q[1] = 0;
  q[2] = 0x13000000u;
  q[3] = 0x50000000u | 3u;
  // NLOOP 2 with EOP in the low half and one register per loop in the upper bits, matching the two
  // writes that follow.
  const uint64_t gif[2] = {0x1000000000008002ull, 0xE};
  std::memcpy(q + 4, gif, 16);
  qlPS2Internal_SetDefaultRegisters_PRMODE_PRMODECONT_InsidePacket();
}

// Copies bytes because a direct 64-bit load from an unaligned address faults on the EE.
uint64_t GetDoubleWordFromUnalignedMemory(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// ---------------------------------------------------------------- display environments

void SetupDisplayEnvironment(qlGSDisplayEnvironment* env, const qlGSSurfaceInfo* info) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  // The mode comes from the device if there is one, otherwise from the global mode information, so
  // a display environment can be built before the device exists.
  const qlDisplayModeInfo mode = device ? device->GetDisplayModeInfo(-1) : g_ps2DisplayModeInfo;
  sceGsDispEnv d;
  sceGsSetDefDispEnv(&d, int16_t(info->pixelFormat), int16_t(mode.width), int16_t(mode.height), 0, 0);
  sceGsDispfb fb2 = d.dispfb;
  fb2.FBP = uint32_t(info->framePage) & 0x1FF;
  // The buffer width is counted in units of 64 pixels and rounded up, the same rounding as in the
  // page count: 640 gives 10.
  fb2.FBW = uint32_t((info->width + 63) / 64) & 0x3F;
  sceGsDisplay display2 = d.display;
  display2.DX = 638;
  display2.DY = 50;
  // MAGH stores the horizontal magnification less one, and DW counts magnified units less one. A
  // 640-pixel picture with MAGH 3 therefore gets DW 640 * 4 - 1 = 2559.
  const uint32_t m = display2.MAGH + 1;
  // Clamped to the mode, so a buffer larger than the screen shows its top left part.
  const uint32_t w = uint32_t(info->width < mode.width ? info->width : mode.width);
  const uint32_t h = uint32_t(info->height < mode.height ? info->height : mode.height);
  sceGsPmode pmode = d.pmode;
  sceGsSmode2 smode2 = d.smode2;
  sceGsDispfb fb1 = Struct<sceGsDispfb>(0);
  sceGsDisplay display1 = Struct<sceGsDisplay>(0);
  if (mode.flags[2]) {
    // Both read circuits show the frame, one line apart, mixed half and half.
    fb1 = fb2;
    display1 = display2;
    pmode.EN1 = pmode.EN2 = 1;
    pmode.ALP = 0x80;
    smode2.FFMD = 0;
    // Circuit 2 starts one line further down the buffer and so has one line fewer to show. For 448
    // lines DH is 446 (447 lines) on circuit 2 and 447 (448 lines) on circuit 1.
    fb2.DBX = 0;
    fb2.DBY = 1;
    display2.DW = (w * m - 1) & 0xFFF;
    display2.DH = (h - 2) & 0x7FF;
    display1.DW = (w * m - 1) & 0xFFF;
    display1.DH = (h - 1) & 0x7FF;
  } else {
    // Circuit 2 alone shows the frame. In FFMD 1 each field reads all the buffer's lines, so h
    // lines cover 2 * h on screen: 224 lines give DH 447. Circuit 1's registers stay zero.
    pmode.EN1 = 0;
    pmode.EN2 = 1;
    pmode.SLBG = 0;
    pmode.ALP = 0;
    smode2.FFMD = 1;
    display2.DW = (w * m - 1) & 0xFFF;
    display2.DH = (2 * h - 1) & 0x7FF;
  }
  env->dword[qlGSDisp_PMODE] = Bits(pmode);
  env->dword[qlGSDisp_SMODE2] = Bits(smode2);
  env->dword[qlGSDisp_DISPFB2] = Bits(fb2);
  env->dword[qlGSDisp_DISPLAY2] = Bits(display2);
  env->dword[qlGSDisp_BGCOLOR] = Bits(d.bgcolor);
  env->dword[qlGSDisp_DISPFB1] = Bits(fb1);
  env->dword[qlGSDisp_DISPLAY1] = Bits(display1);
  FlushCache(0);
}

void qlPS2Internal_SetHardwareDisplayEnvironment(qlGSDisplayEnvironment* given) {
  // With SLBG 1 the picture is mixed with the background colour, and ALP 0 gives circuit 1 no
  // weight, so the background alone is seen. Sizes and positions stay those of the real picture.
  if (given) {
    g_blankDisplayEnvironment = *given;
    sceGsPmode p = Struct<sceGsPmode>(g_blankDisplayEnvironment.dword[qlGSDisp_PMODE]);
    p.ALP = 0;
    p.SLBG = 1;
    g_blankDisplayEnvironment.dword[qlGSDisp_PMODE] = Bits(p);
  }
  // The switches below change what is shown, never the caller's environment
  // (nor the blank one, which would drift each time it is shown).
  qlGSDisplayEnvironment env = given ? *given : g_blankDisplayEnvironment;
  // A reference into the local copy, so edits made through it reach the registers. The switches
  // apply in order and a later one overwrites the ALP of an earlier one: dimming wins.
  uint64_t& pmode = env.dword[qlGSDisp_PMODE];
  if (g_ps2Internal_magnifyDisplay) {
    for (int i : {qlGSDisp_DISPLAY2, qlGSDisp_DISPLAY1}) {
      sceGsDisplay d = Struct<sceGsDisplay>(env.dword[i]);
      // MAGH and MAGV hold the factor less one, so 15 and 3 magnify 16 times across and 4 times
      // down. DW and DH are left alone, so a small part of the frame fills the same area.
      d.MAGH = 15;
      d.MAGV = 3;
      env.dword[i] = Bits(d);
    }
    sceGsPmode p = Struct<sceGsPmode>(pmode);
    p.EN1 = 0;
    p.ALP = 0;
    pmode = Bits(p);
  }
  if (g_ps2Internal_disableDisplayBlending) {
    SetAlp(pmode, g_ps2Internal_dualFieldAlphaBlend);
    sceGsDisplay d1 = Struct<sceGsDisplay>(env.dword[qlGSDisp_DISPLAY1]);
    d1.DY = (d1.DY + 1) & 0x7FF;
    d1.DH = (d1.DH - 2) & 0x7FF;
    env.dword[qlGSDisp_DISPLAY1] = Bits(d1);
    sceGsDisplay d2 = Struct<sceGsDisplay>(env.dword[qlGSDisp_DISPLAY2]);
    d2.DH = (d2.DH - 2) & 0x7FF;
    env.dword[qlGSDisp_DISPLAY2] = Bits(d2);
  }
  if (g_ps2EnableDim) {
    // Mixes towards g_ps2DimColor in place of circuit 2. On the scale where 0x80 is an even mix,
    // the default 0x40 leaves circuit 1 about a quarter of the weight.
    sceGsPmode p = Struct<sceGsPmode>(pmode);
    p.ALP = uint32_t(g_ps2DimValue) & 0xFF;
    p.SLBG = 1;
    pmode = Bits(p);
    sceGsBgcolor bg = Struct<sceGsBgcolor>(env.dword[qlGSDisp_BGCOLOR]);
    bg.R = (g_ps2DimColor >> 16) & 0xFF;
    bg.G = (g_ps2DimColor >> 8) & 0xFF;
    bg.B = g_ps2DimColor & 0xFF;
    env.dword[qlGSDisp_BGCOLOR] = Bits(bg);
  }
  if (g_qlPS2Internal_enableDisplayChangeOnVSync.load()) {
    qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
    qlRenderScheme* scheme = device ? device->GetRenderScheme() : nullptr;
    // No device or no scheme selects row 0.
    const int row = scheme && scheme->GetDisplayFieldType() == 0 ? 1 : 0;
    using T = qlPS2Internal_40HzDisplayOffsets;
    // The vertical-blank handler reads the entries and the counter.
    const bool wasEnabled = DisableIntc(INTC_VBLANK_S) == 1;
    // Both entries are copied before env is shifted, so each table offset counts from the same
    // unshifted position. For row 1 and a DY of 50 on circuit 2, env shows at 51 and the entries
    // at 51 and 52, with ALP 128 and 0. Those ALP values replace whatever the switches above set.
    g_vsyncDisplayEnvironment[0] = g_vsyncDisplayEnvironment[1] = env;
    g_vsyncDisplayCounter = 0;
    env.dword[qlGSDisp_DISPLAY1] = WithDY(env.dword[qlGSDisp_DISPLAY1], T::g_offset1[row][0]);
    env.dword[qlGSDisp_DISPLAY2] = WithDY(env.dword[qlGSDisp_DISPLAY2], T::g_offset2[row][0]);
    for (int k = 0; k < 2; ++k) {
      qlGSDisplayEnvironment& v = g_vsyncDisplayEnvironment[k];
      SetAlp(v.dword[qlGSDisp_PMODE], T::g_alpha[row][k + 1]);
      v.dword[qlGSDisp_DISPLAY1] = WithDY(v.dword[qlGSDisp_DISPLAY1], T::g_offset1[row][k + 1]);
      v.dword[qlGSDisp_DISPLAY2] = WithDY(v.dword[qlGSDisp_DISPLAY2], T::g_offset2[row][k + 1]);
    }
    // Turned on again only if it was on before, so a caller that had masked the interrupt itself
    // keeps it masked.
    if (wasEnabled) EnableIntc(INTC_VBLANK_S);
  }
  qlPS2Internal_ApplyHardwareDisplayRegisters(&env);
}

void qlPS2Internal_ApplyHardwareDisplayRegisters(qlGSDisplayEnvironment* env) {
  sceGsWritePrivileged(GS_PRIV_PMODE, env->dword[qlGSDisp_PMODE]);
  sceGsWritePrivileged(GS_PRIV_SMODE2, env->dword[qlGSDisp_SMODE2]);
  sceGsWritePrivileged(GS_PRIV_DISPFB2, env->dword[qlGSDisp_DISPFB2]);
  sceGsWritePrivileged(GS_PRIV_DISPLAY2, env->dword[qlGSDisp_DISPLAY2]);
  // The border colour shows dropped frames while that switch is on.
  if (!g_qlPS2_showDropFramesViaBorderColor) sceGsWritePrivileged(GS_PRIV_BGCOLOR, env->dword[qlGSDisp_BGCOLOR]);
  sceGsWritePrivileged(GS_PRIV_DISPLAY1, env->dword[qlGSDisp_DISPLAY1]);
  sceGsWritePrivileged(GS_PRIV_DISPFB1, env->dword[qlGSDisp_DISPFB1]);
  // Records what was asked for, including a background colour that may have been held back above.
  g_currentDisplayEnvironment = *env;
}

// ---------------------------------------------------------------- memory slots

void SetTextureMemoryRange(qlTextureNative_Playstation2* texture, qlGSMemSlot* slot, const qlVideoMemoryRange& range) {
  // The slot's address counts 256-byte blocks, 32 to a page: page 140 starts at byte 1146880,
  // which is block 4480.
  qlTextureNative_Playstation2_ImageData* image = texture->ImageData(0);
  slot->image = image;
  // 16-bit surfaces are drawn in format 10, whose layout in memory differs from format 2, so the
  // texture must be read with 10 as well.
  slot->format = uint16_t(image->textureFormat == 2 ? 10 : image->textureFormat);
  slot->address = uint16_t(range.start / 256);
  // The image is told about a slot that belongs to the surface object, so the destructors call
  // RemovedFromGSMem before that slot goes away.
  image->AddedToGSMem(slot);
}

// ---------------------------------------------------------------- frame buffers

qlFrameBuffer_PlayStation2::qlFrameBuffer_PlayStation2(int width, int height, int depth)
    : qlFrameBuffer(width, height, depth), m_texture(CreateSurfaceTexture(1024, 1024, depth)) {
  // The texture is declared 1024x1024 whatever the buffer's size, so a pixel coordinate scales by
  // 1/1024: pixel 320 is at 0.3125. The real width is kept in renderWidth.
  SetPixelTextureScale(mlVector2D(1.0f / 1024.0f, 1.0f / 1024.0f));
  m_texture->ImageData(0)->renderWidth = width;
  std::memset(&m_displayEnvironment, 0, sizeof m_displayEnvironment);
  std::memset(&m_renderEnvironment, 0, sizeof m_renderEnvironment);
  // The description comes first because allocation needs its page count. The page number is known
  // after allocation, and both environments must wait for it.
  UpdateSurfaceInfo(&m_info, this, nullptr);
  AllocatePages(this, m_info.framePages, 1);
  m_info.framePage = GetMemoryRange().start / 8192;
  SetTextureMemoryRange(m_texture, &m_slot, GetMemoryRange());
  SetupRenderEnvironment(&m_renderEnvironment, &m_info);
  SetupDisplayEnvironment(&m_displayEnvironment, &m_info);
  SetDeviceViewport(SurfaceViewport(width, height, 0xFF000000u));
}

qlFrameBuffer_PlayStation2::~qlFrameBuffer_PlayStation2() {
  m_texture->ImageData(0)->RemovedFromGSMem();
  delete m_texture;
}

void qlFrameBuffer_PlayStation2::BeginFrame() {
  qlFrameBuffer::BeginFrame();
  sceGsZbuf& zbuf = m_renderEnvironment.context1.zbuf1;
  sceGsTest& test = m_renderEnvironment.context1.test1;
  const bool depth = GetDepthBuffer() != nullptr;
  // Depth writing and testing follow the depth buffer attached now. The page and format stay as
  // SetDepthBuffer last built them.
  zbuf.ZMSK = depth ? 0 : 1;
  test.ZTE = 1;
  test.ZTST = depth ? 2 : 1;
  SetHardwareRenderEnvironment(&m_renderEnvironment);
  DepthPrecisionFrom(m_info);
}

void qlFrameBuffer_PlayStation2::SetDepthBuffer(qlDepthBuffer* depthBuffer) {
  qlFrameBuffer::SetDepthBuffer(depthBuffer);
  // Recomputes the description from nothing, so a null depth buffer clears the old depth fields
  // and the rebuilt render environment masks depth.
  UpdateSurfaceInfo(&m_info, this, depthBuffer);
  SetupDisplayEnvironment(&m_displayEnvironment, &m_info);
  SetupRenderEnvironment(&m_renderEnvironment, &m_info);
}

void qlFrameBuffer_PlayStation2::SaveToFile(const char* fileName) { Save(this, &m_renderEnvironment, fileName); }

// ---------------------------------------------------------------- depth buffers

qlDepthBuffer_PlayStation2::qlDepthBuffer_PlayStation2(int width, int height, int depth)
    : qlDepthBuffer(width, height, depth), m_texture(CreateSurfaceTexture(1024, 1024, depth)) {
  SetPixelTextureScale(mlVector2D(1.0f / 1024.0f, 1.0f / 1024.0f));
  m_texture->ImageData(0)->renderWidth = width;
  std::memset(&m_renderEnvironment, 0, sizeof m_renderEnvironment);
  // A local is enough here: once the environment is built, nothing in this class needs the
  // description again.
  qlGSSurfaceInfo info;
  UpdateSurfaceInfo(&info, nullptr, this);
  AllocatePages(this, info.framePages, 2);
  info.framePage = GetMemoryRange().start / 8192;
  SetTextureMemoryRange(m_texture, &m_slot, GetMemoryRange());
  SetupRenderEnvironment(&m_renderEnvironment, &info);
  SetDeviceViewport(SurfaceViewport(width, height, 0xFF000000u));
  // Must follow SetTextureMemoryRange, which has just stored the texture's colour format. Depth
  // formats are laid out differently in memory, so reading the buffer back needs the depth one.
  m_slot.format = uint16_t(depth == 16 ? 0x3A : depth == 24 ? 0x31 : 0x30);
}

qlDepthBuffer_PlayStation2::~qlDepthBuffer_PlayStation2() {
  m_texture->ImageData(0)->RemovedFromGSMem();
  delete m_texture;
}

void qlDepthBuffer_PlayStation2::BeginFrame() {
  qlDepthBuffer::BeginFrame();
  SetHardwareRenderEnvironment(&m_renderEnvironment);
}

void qlDepthBuffer_PlayStation2::SaveToFile(const char* fileName) { Save(this, &m_renderEnvironment, fileName); }

void qlDepthBuffer_PlayStation2::SetTextureGSAddress(int address) {
  // The address is in bytes, like the start of the range. The depth format is saved across the
  // rebinding because SetTextureMemoryRange would replace it with the colour format.
  const qlVideoMemoryRange r{address, GetMemoryRange().end};
  SetMemoryRange(r);
  const uint16_t format = m_slot.format;
  SetTextureMemoryRange(m_texture, &m_slot, r);
  m_slot.format = format;
}

// ---------------------------------------------------------------- texture render surfaces

qlTextureRenderSurface_PlayStation2::qlTextureRenderSurface_PlayStation2(int width, int height, int depth)
    : qlTextureRenderSurface(width, height, depth), m_texture(CreateSurfaceTexture(width, height, depth)) {
  // Unlike the frame and depth buffers, the texture here has the surface's own size, so one pixel
  // is 1/width by 1/height of it.
  SetPixelTextureScale(mlVector2D(1.0f / float(width), 1.0f / float(height)));
  std::memset(&m_renderEnvironment, 0, sizeof m_renderEnvironment);
  UpdateSurfaceInfo(&m_info, this, nullptr);
  AllocatePages(this, m_info.framePages, 1);
  m_info.framePage = GetMemoryRange().start / 8192;
  SetTextureMemoryRange(m_texture, &m_slot, GetMemoryRange());
  SetupRenderEnvironment(&m_renderEnvironment, &m_info);
  SetDeviceViewport(SurfaceViewport(m_texture->GetWidth(), m_texture->GetHeight(), 0xFF0000FFu));
}

qlTextureRenderSurface_PlayStation2::~qlTextureRenderSurface_PlayStation2() {
  m_texture->ImageData(0)->RemovedFromGSMem();
  delete m_texture;
}

void qlTextureRenderSurface_PlayStation2::BeginFrame() {
  qlTextureRenderSurface::BeginFrame();
  // A scheme's depth buffer may have changed since the last frame.
  if (GetRenderScheme()) UpdateSurfaceInfo(&m_info, this, GetRenderScheme()->GetDepthBuffer());
  // UpdateSurfaceInfo changes the description alone, so the new depth page has to be copied into
  // the registers before they are loaded.
  SetDepthRegisters(m_renderEnvironment.context1.zbuf1, m_renderEnvironment.context1.test1, m_info.hasDepthBuffer,
                    m_info.depthPage, m_info.depthFormat);
  SetHardwareRenderEnvironment(&m_renderEnvironment);
  DepthPrecisionFrom(m_info);
}

void qlTextureRenderSurface_PlayStation2::SetDepthBuffer(qlDepthBuffer* depthBuffer) {
  qlTextureRenderSurface::SetDepthBuffer(depthBuffer);
  // Asks GetDepthBuffer after the base class has taken the new one, so the description follows
  // what the surface reports and not the argument.
  UpdateSurfaceInfo(&m_info, this, GetDepthBuffer());
  SetupRenderEnvironment(&m_renderEnvironment, &m_info);
}

void qlTextureRenderSurface_PlayStation2::SetRenderScheme(qlRenderScheme* scheme) {
  qlTextureRenderSurface::SetRenderScheme(scheme);
  // The depth buffer is asked for again once the scheme is set, and the environment is rebuilt to
  // match the answer.
  UpdateSurfaceInfo(&m_info, this, GetDepthBuffer());
  SetupRenderEnvironment(&m_renderEnvironment, &m_info);
}

void qlTextureRenderSurface_PlayStation2::SaveToFile(const char* fileName) {
  Save(this, &m_renderEnvironment, fileName);
}
