// The console device's start-up and shut-down: hardware reset and video
// signal, display modes, the display lists, the video memory partitions and
// the regions kept in them, the system textures and the library shaders.
#include <cstring>
#include <vector>

#include "foundation/BQ_File.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QLX_ConsoleText.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_TextureChange.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "platform/ee/ee_kernel.h"
#include "platform/graph/libdev.h"
#include "platform/graph/libdma.h"
#include "platform/graph/libgraph.h"
#include "platform/vif/vif.h"
#include "platform/ee/ee_hw.h"

// ---------------------------------------------------------------- display modes

const int qlPS2DisplayMode_640x448_NTSC = 4 | 7 << 3;
// A mode code packs the width index in bits 0 to 2, the height index in bits 3 to 6, PAL in bit 7
// and field mode in bit 8. This one is 4 + 56 + 128 = 188.
const int qlPS2DisplayMode_640x448_PAL = 4 | 7 << 3 | 1 << 7;
const int qlPS2DisplayMode_640x224_NTSC = 4 | 0 << 3 | 1 << 8;
const int qlPS2DisplayMode_512x448_NTSC = 3 | 7 << 3;
const int qlPS2DisplayMode_Default = qlPS2DisplayMode_640x448_NTSC;
int g_displayMode = qlPS2DisplayMode_640x448_NTSC;
int g_defaultPALDisplayMode = qlPS2DisplayMode_640x448_PAL;
// -1 means no override; another value replaces whatever code SetDisplayMode is given.
int g_forceDisplayMode = -1;
// The shell owns the widescreen flag; programs without the shell (the
// renderer's own tests) see this one, false.
__attribute__((weak)) bool g_isWidescreen = false;
bool g_enablePALTest = false;
uint32_t g_frameOfLastDisplayModeChange = 0;
qlDisplayModeInfo g_ps2DisplayModeInfo;
float g_ps2RefreshRate = 59.940056f;
float g_ps2RefreshPeriod = 1.0f / 59.940056f;

// Primitive coordinates are in sixteenths of a pixel, so one pixel is 16 units. The starting
// values here fit a 640 x 448 mode; SetupScreenToDeviceCoordinateOffsets recomputes them for the
// mode in use.
float g_renderPrimitiveScaleX = 16.0f, g_renderPrimitiveScaleY = 16.0f;
float g_renderPrimitiveOffsetX = 32759.0f - 16.0f * 320.0f, g_renderPrimitiveOffsetY = 32759.0f - 16.0f * 224.0f;
// The same mapping in pixels, as 32759 / 16 = 2047.4375. Between 524288 and 1048576 neighbouring
// floats lie 1/16 apart, so adding a coordinate to this offset rounds it to the sixteenth of a
// pixel grid.
float g_renderPrimitiveOffsetX_snap = 786432.0f + (2047.4375f - 320.0f);
float g_renderPrimitiveOffsetY_snap = 786432.0f + (2047.4375f - 224.0f);
float g_ps2SupersampleOffsetX = 0.0f, g_ps2SupersampleOffsetY = 0.0f;

// True until the first graphics reset, which forces that reset even if the requested signal
// matches the recorded one.
bool g_ps2GraphicsHardwareStateUnknown = true;
int g_ps2PreviousDisplaySignal = -1;
bool g_ps2ResetHardwareEachStartup = false;
bool g_clearVideoMemoryOnStartup = true;
bool g_clearVideoMemoryFirstTimeOnly = false;
int GSbugflg = 0;

int g_dmaBufferWords = 0;
int g_dmaBytesPerBuffer = 0;

qlVideoMemoryPartition* g_videoMemoryRoot = nullptr;
// User and system are children of the root. The default texture region fills the space between the
// end of what the user partition uses and the start of what the system partition uses.
qlVideoMemoryPartition* g_videoMemoryUserPartition = nullptr;
qlVideoMemoryPartition* g_videoMemorySystemPartition = nullptr;
// Size in bytes, counted back from the system partition's lowest used address. A negative value
// lets the region take the whole gap.
int g_qlPS2_DefaultTextureRegionSizeOverride = -1;

qlShader* g_defaultTransformClipShader = nullptr;
qlShader* g_defaultLightShader = nullptr;
qlShader* g_instanceGroupShader = nullptr;
qlShader* g_diffuseLightingQuadric = nullptr;
qlShaderGroup* g_defaultShaderGroup = nullptr;
uint32_t g_shadersForDualPCT, g_shadersForPNT, g_shadersForDualPNT, g_shadersForMeshEnvelopePNT,
    g_shadersForMeshVertexTweenPNT, g_shadersForPCT, g_shadersForDualPCTT, g_shadersForDualPNTT;
uint32_t g_shadersForTrackDualPCT, g_shadersForTrackDualPNT, g_shadersForTrackDualPCTT, g_shadersForTrackDualPNTT,
    g_shadersForTrackPCT, g_shadersForTrackPNT;

bool g_useLargeConsoleFont = true;
uint32_t g_ps2StartupScreenColor = 0xFF334477u;

namespace {

// Indexed by the width and height fields of a mode code. Those fields can hold up to 7 and 15,
// more than the tables have, so DecodeDisplayMode checks them before indexing.
const int c_widths[5] = {256, 320, 384, 512, 640};
const int c_heights[10] = {224, 240, 256, 320, 352, 384, 416, 448, 480, 512};

int s_startupCount = 0;
// Own the memory of the two display lists; drawList0 and drawList1 merely point into them.
zorMemoryAlignedBlock s_drawListBlocks[2];

// The shader manager keeps the default group; the device owns it.
std::vector<qlShader*> s_defaultShaders;

qlRenderDevice_PlayStation2* Device() {
  return static_cast<qlRenderDevice_PlayStation2*>(qlRenderDeviceBase::s_instance);
}

// Passes both kinds of change in the user partition on to the device, which rebuilds the default
// texture region. With no device instance the event is dropped.
class VideoMemoryLayoutHandler : public qlVideoMemoryLayoutHandler {
 public:
  void HandleAllocation(qlVideoMemoryObject* object) override {
    if (Device()) Device()->HandleVideoMemoryLayoutChange(object);
  }
  void HandleResize(qlVideoMemoryObject* object) override {
    if (Device()) Device()->HandleVideoMemoryLayoutChange(object);
  }
};
VideoMemoryLayoutHandler g_videoMemoryLayoutHandler;

void RecomputeScreenMapping() { SetupScreenToDeviceCoordinateOffsets(); }
// Installs the hook during static initialisation, so code that knows just the function pointer can
// have the mapping recomputed.
struct InstallScreenMapping {
  InstallScreenMapping() { g_ps2RecomputeScreenMapping = &RecomputeScreenMapping; }
} s_installScreenMapping;

}  // namespace

int EncodeDisplayMode(int widthIndex, int heightIndex, int signal, int field) {
  // The fields are not masked, so signal and field must be 0 or 1 and the indices must fit their
  // bits. Width index 4, height index 7, signal 1 and field 0 give 188, the 640 x 448 PAL mode.
  return widthIndex | heightIndex << 3 | signal << 7 | field << 8;
}

void DecodeDisplayMode(int code, int& width, int& height, int& signal, int& field) {
  const int w = code & 7, h = (code >> 3) & 15;
  if (w > 4 || h > 9) zorFATAL("DecodeDisplayMode() -- display mode 0x%03x has no table entry", code);
  width = c_widths[w];
  height = c_heights[h];
  // Returned as a library constant for sceGsResetGraph, not as the 0 or 1 that EncodeDisplayMode
  // takes.
  signal = (code >> 7) & 1 ? SCE_GS_PAL : SCE_GS_NTSC;
  field = (code >> 8) & 1;
}

qlDisplayModeInfo ConvertDisplayModeIndexToInfo(int code) {
  qlDisplayModeInfo info;
  int signal, field;
  DecodeDisplayMode(code, info.width, info.height, signal, field);
  info.bitsPerPixel = 16;
  info.flags[0] = info.flags[2] = field ? 0 : 1;
  info.flags[1] = 1;
  info.flags[3] = 0;
  const bool pal = signal == SCE_GS_PAL;
  // The aspect depends on width, signal and widescreen, not on height. NTSC at 640 gives 1 / 0.93,
  // about 1.075; at 512 it gives 1 / (1.25 * 0.93), about 0.860. Widescreen divides the result by
  // 4/3.
  float k = pal ? 1.099f : 0.93f;
  if (g_isWidescreen) k *= 4.0f / 3.0f;
  info.pixelAspect = 1.0f / ((640.0f / float(info.width)) * k);
  info.refreshRate = pal ? 50.0f : 59.940056f;
  return info;
}

bool DetectPal() {
  // In test mode the presence of the file alone decides, and its contents are not read. Otherwise
  // the answer is the output mode the GS library holds at that moment, so Startup asks before it
  // resets the graphics hardware.
  if (g_enablePALTest) {
    bqFile f;
    const bool found = f.Open("PAL.TXT", "rb");
    if (found) f.Close();
    return found;
  }
  return sceGsGetGParam()->outputMode == SCE_GS_PAL;
}

void qlRenderDevice_PlayStation2::SetDisplayMode(int code) {
  if (g_forceDisplayMode != -1) code = g_forceDisplayMode;
  // Decoding comes first, so a code without a table entry is reported before the current mode and
  // refresh rate are touched.
  g_ps2DisplayModeInfo = ConvertDisplayModeIndexToInfo(code);
  g_displayMode = code;
  g_frameOfLastDisplayModeChange = g_newFrameCount;
  g_ps2RefreshRate = g_ps2DisplayModeInfo.refreshRate;
  g_ps2RefreshPeriod = 1.0f / g_ps2RefreshRate;
  // Reads the width and height stored above, so it has to follow the new mode information.
  SetupScreenToDeviceCoordinateOffsets();
  qlRenderDeviceBase::SetDisplayMode(code);
}

qlDisplayModeInfo qlRenderDevice_PlayStation2::GetDisplayModeInfo(int code) {
  if (code == -1 || code == g_displayMode) return g_ps2DisplayModeInfo;
  return ConvertDisplayModeIndexToInfo(code);
}

// ---------------------------------------------------------------- screen mapping

void SetupScreenToDeviceCoordinateOffsets() {
  float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
  // With the transform disabled the scale is 1 and the offset 0, but the supersample offsets are
  // still added afterwards.
  if (g_ps2Internal_screenSpaceTransformEnabled) {
    sx = g_ps2Internal_screenSpaceScaleX;
    sy = g_ps2Internal_screenSpaceScaleY;
    ox = g_ps2Internal_screenSpaceOffsetX;
    oy = g_ps2Internal_screenSpaceOffsetY;
  }
  ox += g_ps2SupersampleOffsetX;
  oy += g_ps2SupersampleOffsetY;
  const int hw = g_ps2DisplayModeInfo.width / 2, hh = g_ps2DisplayModeInfo.height / 2;
  // Places the middle of the screen at 2048 in device space. A 640 x 448 mode gives offsets of
  // 1728 and 1824.
  g_ps2ScreenToDevice_OffsetX = float(2048 - hw);
  g_ps2ScreenToDevice_OffsetY = float(2048 - hh);
  g_renderPrimitiveScaleX = 16.0f * sx;
  g_renderPrimitiveScaleY = 16.0f * sy;
  // ox is added to a value in sixteenths of a pixel, so it counts in those units here. At 640 wide
  // and without an offset this is 32759 - 5120 = 27639.
  g_renderPrimitiveOffsetX = ox + 32759.0f - 16.0f * float(hw);
  g_renderPrimitiveOffsetY = oy + 32759.0f - 16.0f * float(hh);
  g_renderPrimitiveOffsetX_snap = 786432.0f + (2047.4375f - float(hw));
  g_renderPrimitiveOffsetY_snap = 786432.0f + (2047.4375f - float(hh));
}

// Truncates to whole sixteenths of a pixel. At 640 wide with a scale of 1 and no offset, x = 10
// gives 27639 + 160 = 27799.
int qlPS2_ConvertScreenXToNative(float x) { return int(g_renderPrimitiveOffsetX + x * g_renderPrimitiveScaleX); }
int qlPS2_ConvertScreenYToNative(float y) { return int(g_renderPrimitiveOffsetY + y * g_renderPrimitiveScaleY); }

void qlPS2Internal_SetDepthBufferPrecision(int bits) {
  // Keeps a margin of 256 at both ends of the depth range. With 24 bits it runs from 257 to
  // 16776959, with 16 bits from 257 to 65279. The projection's depth terms pick up a change when
  // SetTransform next receives the projection.
  c_hardwareDepthMin = 1.0f + 256.0f;
  // The shift is done in 64 bits because a depth of 32 bits would overflow an int.
  c_hardwareDepthMax = float((int64_t(1) << bits) - 1 - 256);
}

// ---------------------------------------------------------------- hardware

void ApplyHardwareMagicFix() {
  // Sets the ME0 mask, so that a DMA tag mismatch does not stall either VIF.
  eeHwWrite32(VIF0_ERR, VIF_ERR_ME0);
  eeHwWrite32(VIF1_ERR, VIF_ERR_ME0);
}

void qlPS2Internal_SwitchDisplaySignalIfNecessary(int signal) {
  // Resetting the GS restarts the video output, so it is done when the state is unknown or the
  // signal differs, not on each start-up. The error masks are written again either way.
  if (g_ps2GraphicsHardwareStateUnknown || signal != g_ps2PreviousDisplaySignal) {
    sceGsResetGraph(0, SCE_GS_INTERLACE, signal, SCE_GS_FIELD);
    g_ps2GraphicsHardwareStateUnknown = false;
  }
  g_ps2PreviousDisplaySignal = signal;
  ApplyHardwareMagicFix();
}

void InitialiseGraphicsHardware(int signal) {
  sceDevVif0Reset();
  sceDevVif1Reset();
  sceDevVu0Reset();
  sceDevVu1Reset();
  sceGsResetPath();
  sceDmaReset(1);
  sceDmaChan* vif1 = sceDmaGetChan(SCE_DMA_VIF1);
  // Lets the VIF1 channel send the DMA tags themselves along with the data, so VIF codes placed in
  // a tag reach the VIF.
  vif1->chcr.TTE = 1;
  sceDmaGetChan(SCE_DMA_GIF);
  // Has to precede the call below, which tests the flag and clears it once the reset is done.
  if (g_ps2ResetHardwareEachStartup) g_ps2GraphicsHardwareStateUnknown = true;
  qlPS2Internal_SwitchDisplaySignalIfNecessary(signal);
  if (sceGsGetGParam()->version == 3) GSbugflg = 1;
  ApplyHardwareMagicFix();
}

void qlPS2Internal_ClearVideoMemory(int firstBlock, int endBlock) {
  // Block numbers count 256 bytes, and the end is exclusive. An empty or reversed range uploads
  // nothing.
  if (endBlock <= firstBlock) return;
  // One 8 x 8 block of 32-bit zeros serves every upload.
  std::vector<uint8_t> zeros((size_t(endBlock - firstBlock) * 256 + 15) / 16 * 16, 0);
  sceGsLoadImage load;
  for (int block = firstBlock; block < endBlock; ++block) {
    // 8 x 8 pixels of 32 bits are 256 bytes, exactly one block, so stepping the base by one covers
    // the range without gaps.
    sceGsSetDefLoadImage(&load, int16_t(block), 1, 0, 0, 0, 8, 8);
    // The upload is read from memory by DMA, so what the CPU has written must leave the data cache
    // first.
    FlushCache(0);
    sceGsExecLoadImage(&load, zeros.data());
    // Waits for the transfer to finish, since the next pass rewrites the same load packet.
    sceGsSyncPath(0, 0);
  }
}

void WaitForOddDisplayField() {
  FlushCache(0);
  // sceGsSyncV waits for the vertical blank and returns 0 for an even field, so the loop ends at
  // the start of an odd one.
  while (sceGsSyncV(0) == 0) {
  }
}

// ---------------------------------------------------------------- display lists

void qlRenderDevice_PlayStation2::InitialiseDMABuffers() {
  const uint32_t partition = zorMemoryManager::GetPartitionSize(1) / 64 * 64;
  // Dividing by 8 splits the partition into two lists of 4-byte words. A partition of 1048576
  // bytes gives 131072 words, or 524288 bytes per list.
  g_dmaBufferWords = int(partition / 8);
  g_dmaBytesPerBuffer = 4 * g_dmaBufferWords;
  zorMemoryAllocationContext context(zorMemoryPool_TransferDMA | zorMemoryPool_Normal);
  uint32_t** lists[2] = {&drawList0, &drawList1};
  for (int i = 0; i < 2; ++i) {
    // Startup may run again, so a block held from an earlier run is released before the new one is
    // allocated.
    s_drawListBlocks[i].Deallocate();
    *lists[i] = static_cast<uint32_t*>(s_drawListBlocks[i].Allocate(size_t(g_dmaBytesPerBuffer), 64));
    for (int w = 0; w < g_dmaBufferWords; ++w) (*lists[i])[w] = 0xBEEFF00Du;
  }
}

void qlPS2Internal_ReleaseDMABuffers() {
  // Closes the current list before its memory goes, so nothing can be appended to a freed block.
  // Shutdown waits for the DMA to finish before it calls this.
  qlPS2Internal_OpenDisplayList(nullptr, 0);
  for (zorMemoryAlignedBlock& b : s_drawListBlocks) b.Deallocate();
  drawList0 = drawList1 = nullptr;
}

// ---------------------------------------------------------------- video memory

void qlRenderDevice_PlayStation2::InitialiseVideoMemory() {
  g_videoMemoryRoot = new qlVideoMemoryPartition(nullptr);
  g_videoMemoryRoot->SetName("Video Memory (4MB)");
  qlVideoMemoryManager::s_root = g_videoMemoryRoot;
  g_videoMemoryUserPartition = new qlVideoMemoryPartition(g_videoMemoryRoot);
  g_videoMemorySystemPartition = new qlVideoMemoryPartition(g_videoMemoryRoot);
  g_videoMemoryUserPartition->SetName("User");
  g_videoMemorySystemPartition->SetName("System");
  // Makes the user partition the selected one. Code that builds system objects switches to the
  // system partition and must switch back afterwards.
  SetVideoPartition(g_videoMemoryUserPartition);
  // Attached last, once both partitions exist, because the rebuild it triggers reads the used
  // range of each.
  g_videoMemoryUserPartition->SetLayoutHandler(&g_videoMemoryLayoutHandler);
}

void qlRenderDevice_PlayStation2::TerminateVideoMemory() {
  // The manager's root is cleared only if it is still this one, so a root installed by someone
  // else stays in place.
  if (qlVideoMemoryManager::s_root == g_videoMemoryRoot) qlVideoMemoryManager::s_root = nullptr;
  delete g_videoMemoryRoot;
  g_videoMemoryRoot = g_videoMemoryUserPartition = g_videoMemorySystemPartition = nullptr;
  SetVideoPartition(nullptr);
}

void qlRenderDevice_PlayStation2::HandleVideoMemoryLayoutChange(qlVideoMemoryObject*) {
  // Without both partitions there is no gap to measure, so the event is ignored.
  if (!g_videoMemoryUserPartition || !g_videoMemorySystemPartition) return;
  // Before the first default region exists both are null: the first one
  // then becomes current, so textures load from start-up on.
  const bool wasCurrent = m_currentTextureRegion == m_defaultTextureRegion;
  // Cleared before the delete so that the current region does not point at a freed object. A
  // region the caller selected is left current throughout.
  if (wasCurrent) m_currentTextureRegion = nullptr;
  delete m_defaultTextureRegion;
  m_defaultTextureRegion = nullptr;
  const int u = g_videoMemoryUserPartition->GetMemoryRangeUsed().end;
  const int s = g_videoMemorySystemPartition->GetMemoryRangeUsed().start;
  int start = u;
  // The override keeps the top fixed and moves the start. With the system partition in use from
  // 0x3F0000 and an override of 0x80000, the region starts at 0x370000.
  if (g_qlPS2_DefaultTextureRegionSizeOverride >= 0) start = s - g_qlPS2_DefaultTextureRegionSizeOverride;
  // Turns a start beyond the end into an empty range instead of a negative one.
  if (start > s) start = s;
  // The region is built with the system partition selected, while the handler that leads back into
  // this method sits on the user partition.
  SetVideoPartition(g_videoMemorySystemPartition);
  const qlVideoMemoryRange range = {start, s};
  m_defaultTextureRegion = new qlDefaultTextureRegion(range);
  m_defaultTextureRegion->SetMemoryRange(range);
  // Passing null selects the default region, which by now is the new one.
  if (wasCurrent) SetTextureRegion(nullptr);
  SetVideoPartition(g_videoMemoryUserPartition);
}

void qlPS2Internal_SetDefaultTextureRegionSize(int bytes) {
  // Detached first, as the flush below would otherwise run the handler and rebuild the region over
  // the size set here. Later allocations in the user partition then leave it alone too, until
  // InitialiseVideoMemory attaches the handler again.
  if (g_videoMemoryUserPartition) g_videoMemoryUserPartition->SetLayoutHandler(nullptr);
  qlRenderDevice_PlayStation2* device = Device();
  if (device && device->DefaultTextureRegion()) {
    qlTextureRegion* region = device->DefaultTextureRegion();
    const qlVideoMemoryRange r = region->GetMemoryRange();
    // The top stays where it is and the start moves. For 0x100000 bytes ending at 0x3F0000 the
    // region begins at 0x2F0000.
    region->SetMemoryRange(qlVideoMemoryRange{r.end - bytes, r.end});
  }
  if (device) device->FlushTextureMemory();
  g_qlPS2_DefaultTextureRegionSizeOverride = bytes;
}

void qlPS2Internal_TraceVideoMemoryLayout() {
  if (g_videoMemoryRoot) g_videoMemoryRoot->Trace();
}

void qlRenderDevice_PlayStation2::InitialiseTextureManagement() {
  m_defaultTextureRegion = m_currentTextureRegion = nullptr;
  // Noted before the delete, while the pointers can still be compared. A texture change object
  // installed from elsewhere stays in use; the device's own one is replaced.
  const bool ownInUse = !m_textureChange || m_textureChange == m_ownTextureChange;
  delete m_ownTextureChange;
  m_ownTextureChange = new qlTextureChange;
  if (ownInUse) m_textureChange = m_ownTextureChange;
  m_nullTexture = m_invalidTexture = nullptr;
  m_systemTextureRegion = nullptr;
}

void qlRenderDevice_PlayStation2::CreateSystemTextures() {
  SetVideoPartition(g_videoMemorySystemPartition);
  m_systemTextureRegion = new qlTextureGroupRegion;
  // Both textures must exist already; Startup creates them before its first frames.
  qlTextureNative_Playstation2* textures[2] = {m_nullTexture, m_invalidTexture};
  const char* names[2] = {"<NULL>", "<INVALID>"};
  // The region is sized to hold exactly these two textures, so the sum has to be known before the
  // range is allocated.
  int bytes = 0;
  for (int i = 0; i < 2; ++i) {
    textures[i]->SetOption(qlTexture::SystemTexture, true);
    textures[i]->SetName(names[i]);
    bytes += textures[i]->GetMemorySize();
  }
  const qlVideoMemoryRange range = g_videoMemorySystemPartition->AllocateRangeFor(
      m_systemTextureRegion, bytes,
      // The partition as the reference: its top end, whatever was placed last.
      qlVideoObjectAllocationContext(g_videoMemorySystemPartition, qlVideoMemoryPlacement_End, 4));
  m_systemTextureRegion->SetMemoryRange(range);
  qlTextureGroup* group = new qlTextureGroup;
  for (qlTextureNative_Playstation2* t : textures) group->AddTexture(t);
  m_systemTextureRegion->AddTextureGroup(group);
  m_systemTextureRegion->CaptureTextureGroup(group);
  m_systemTextureRegion->SetName("SystemTextures");
  // Loaded before the region is locked: a locked region reports every load
  // as overlapping its (own) locked groups.
  group->Load(m_systemTextureRegion);
  group->Lock();
  // Locked after loading, which makes later loads into this region fail.
  m_systemTextureRegion->SetAttribute(qlTextureRegionAttribute_Locked, true);
  SetVideoPartition(g_videoMemoryUserPartition);
}

void qlRenderDevice_PlayStation2::DeleteSystemTextures() {
  if (!m_systemTextureRegion) return;
  // Takes the group at index 0 each time, because removing it at the end of the pass moves the
  // next one up.
  while (m_systemTextureRegion->GetTextureGroupCount() > 0) {
    qlTextureGroup* group = m_systemTextureRegion->GetTextureGroup(0);
    group->Unlock();
    // The system option and the capture are undone before the textures are deleted, reversing what
    // CreateSystemTextures set up.
    for (int i = 0; i < group->GetTextureCount(); ++i) group->GetTexture(i)->SetOption(qlTexture::SystemTexture, false);
    group->ReleaseCapture();
    for (int i = 0; i < group->GetTextureCount(); ++i) {
      qlTexture* t = group->GetTexture(i);
      // The device's pointers are cleared before the delete, so SetTexture cannot pick up a freed
      // null or invalid texture.
      if (t == m_nullTexture) m_nullTexture = nullptr;
      if (t == m_invalidTexture) m_invalidTexture = nullptr;
      delete t;
    }
    m_systemTextureRegion->RemoveTextureGroup(group);
    delete group;
  }
  delete m_systemTextureRegion;
  m_systemTextureRegion = nullptr;
}

void qlRenderDevice_PlayStation2::CreateHigh8PaletteArea() {
  SetVideoPartition(g_videoMemorySystemPartition);
  m_paletteArea = new qlVideoMemoryObject(g_videoMemorySystemPartition);
  // Placed just below the system texture region, which must therefore exist already. Shutdown
  // deletes this area before that region for the same reason.
  m_paletteArea->Allocate(0, qlVideoObjectAllocationContext(m_systemTextureRegion, qlVideoMemoryPlacement_Before, 8));
  m_paletteArea->SetName("SystemPalettes");
  m_paletteArea->SetPlacementAnchorExcluded(true);
  const qlVideoMemoryRange r = m_paletteArea->GetMemoryRange();
  // Addresses are converted from bytes to 256-byte blocks. The running pointer starts at the base,
  // so the area begins empty.
  g_high8PaletteAreaBase = g_high8PaletteAreaPtr = r.start / 256;
  g_high8PaletteAreaTop = r.end / 256;
  SetVideoPartition(g_videoMemoryUserPartition);
}

void qlRenderDevice_PlayStation2::DeleteHigh8PaletteArea() {
  delete m_paletteArea;
  m_paletteArea = nullptr;
}

// ---------------------------------------------------------------- display and shaders

void qlRenderDevice_PlayStation2::InitialiseDisplay(int width, int height) {
  // Translates buffer format numbers into bit depths, with unlisted numbers falling back to 16
  // bits for colour and 24 for depth.
  const auto frameBits = [](int f) { return f == 2 ? 24 : (f == 4 || f == 5) ? 32 : 16; };
  const auto depthBits = [](int f) { return f == 2 ? 32 : (f == 1 || f == 4) ? 24 : f == 0 ? 16 : 24; };
  const int bits1 = frameBits(GetRenderState(static_cast<qlRenderState>(25)));
  const int bits2 = frameBits(GetRenderState(static_cast<qlRenderState>(26)));
  const int zbits = depthBits(GetRenderState(static_cast<qlRenderState>(27)));
  const float fx = GetRenderValue(static_cast<qlRenderValue>(17));
  const float fy = GetRenderValue(static_cast<qlRenderValue>(18));
  qlRenderScheme* scheme = nullptr;
  // One factor above 1 is enough to choose supersampling. That scheme takes both colour depths,
  // while the default one uses the first alone.
  if (fx > 1.0f || fy > 1.0f) {
    scheme = new qlSupersamplingRenderScheme(width, height, bits2, bits1, zbits, fx, fy);
  } else {
    scheme = new qlDefaultRenderScheme(width, height, bits1, zbits);
  }
  // Kept apart from the current scheme because the device owns this one and deletes it in
  // Shutdown, whichever scheme is selected by then.
  m_defaultRenderScheme = scheme;
  SetRenderScheme(scheme);
  g_frameOfLastDisplayModeChange = 0;
  if (qlFrameBuffer* fb = scheme->GetFrameBuffer(qlFrameBufferStatus_Back)) SetViewport(fb->GetDeviceViewport());
}

void qlRenderDevice_PlayStation2::InitialiseShaderManagement() {
  // Comes first, since CreateShader looks names up in the microcode shader manager.
  InitMicrocodeManager();
  // These indices follow the order of the names array below, and N is their count. A new shader
  // needs an entry at the same position in both.
  enum { TC, Li, IG, DLQ, TS, TSS, PP, ME, MVT, CM, TT, AF, DTx, DTr, DTDT, LC, N };
  const char* names[N] = {qlShaderName_DefaultTransformClip, qlShaderName_DefaultLighting,
                          qlShaderName_InstanceGroup,        qlShaderName_DiffuseLightingQuadric,
                          qlShaderName_TransformSprite,      qlShaderName_TransformSpriteSmudge,
                          qlShaderName_ParticlePhysics,      qlShaderName_MeshEnvelope,
                          qlShaderName_MeshVertexTween,      qlShaderName_ConstantMaterial,
                          qlShaderName_TextureTransform,     qlShaderName_AlphaFog,
                          qlShaderName_DualTexture,          qlShaderName_DualTransform,
                          qlShaderName_DualTextureDualTransform, qlShaderName_LineClip};
  qlShader* s[N];
  for (int i = 0; i < N; ++i) s[i] = CreateShader(names[i]);
  // Keeps the references taken by CreateShader so that Shutdown can drop them. Names that were not
  // found are null and are left out.
  for (int i = 0; i < N; ++i)
    if (s[i]) s_defaultShaders.push_back(s[i]);
  g_defaultTransformClipShader = s[TC];
  g_defaultLightShader = s[Li];
  g_instanceGroupShader = s[IG];
  g_diffuseLightingQuadric = s[DLQ];
  g_defaultShaderGroup = new qlShaderGroup;
  for (int i : {TC, Li, IG, DLQ, TS, DTr, DTDT, TSS, PP, CM, ME, MVT, TT, AF, DTx, LC})
    if (s[i]) g_defaultShaderGroup->AddShader(s[i]);
  LoadShaderGroup(*g_defaultShaderGroup);
  // Puts a chain of shaders into consecutive slots and returns the block the manager has for it.
  // The null after the last one ends the chain, so shaders left by a longer chain are not
  // included: light, dual transform and clip fill slots 0 to 2, and slot 3 is cleared.
  const auto block = [this](std::initializer_list<qlShader*> chain) {
    int slot = 0;
    for (qlShader* shader : chain) SetShader(slot++, shader);
    SetShader(slot, nullptr);
    return GetShaderBlock();
  };
  qlShaderGroup& g = *g_defaultShaderGroup;
  const uint32_t a = block({s[TC]});
  // Formats 3 and 7 share one block; 2 and 6, and 1 and 5, are paired in the same way further
  // down.
  g.SetVertexFormatShaderBlock(3, a);
  g.SetVertexFormatShaderBlock(7, a);
  g_shadersForDualPCT = block({s[DTr], s[TC]});
  g.SetVertexFormatShaderBlock(11, block({s[DTx], s[TC]}));
  block({s[DTDT], s[TC]});
  g.SetVertexFormatShaderBlock(13, block({s[TSS]}));
  const uint32_t f = block({s[Li], s[TC]});
  g.SetVertexFormatShaderBlock(2, f);
  g.SetVertexFormatShaderBlock(6, f);
  g_shadersForPNT = f;
  g_shadersForDualPNT = block({s[Li], s[DTr], s[TC]});
  g.SetVertexFormatShaderBlock(15, block({s[LC]}));
  g.SetVertexFormatShaderBlock(10, block({s[Li], s[DTx], s[TC]}));
  block({s[Li], s[DTDT], s[TC]});
  const uint32_t k = block({s[CM], s[TC]});
  g.SetVertexFormatShaderBlock(1, k);
  g.SetVertexFormatShaderBlock(5, k);
  g.SetVertexFormatShaderBlock(9, block({s[CM], s[DTx], s[TC]}));
  block({s[CM], s[DTDT], s[TC]});
  g_shadersForMeshEnvelopePNT = block({s[ME], s[Li], s[TC]});
  g_shadersForMeshVertexTweenPNT = block({s[MVT], s[Li], s[TC]});
  SetShader(2, nullptr);
  // The track values are copies by value, so they are taken after the blocks above have been
  // assigned. A later change to one of those does not reach them.
  g_shadersForTrackDualPCT = g_shadersForDualPCT;
  g_shadersForTrackDualPNT = g_shadersForDualPNT;
  g_shadersForTrackDualPCTT = g_shadersForDualPCTT;
  g_shadersForTrackDualPNTT = g_shadersForDualPNTT;
  g_shadersForTrackPCT = g_shadersForPCT;
  g_shadersForTrackPNT = g_shadersForPNT;
}

// ---------------------------------------------------------------- start-up and shut-down

void qlRenderDevice_PlayStation2::Startup() {
  ++s_startupCount;
  g_hackDisableClear = false;
  qlRenderDeviceBase::Startup();
  if (g_clearVideoMemoryOnStartup) {
    // 16384 blocks of 256 bytes are the GS's whole 4 MB.
    qlPS2Internal_ClearVideoMemory(0, 16384);
    if (g_clearVideoMemoryFirstTimeOnly) g_clearVideoMemoryOnStartup = false;
  }
  g_newFrameCount = 0;
  g_modelToDeviceClipSpaceValid = false;
  g_currentViewport = g_nullViewport;
  InitialiseDMABuffers();
  InitialiseTimingGlobals();
  const int mode = DetectPal() ? g_defaultPALDisplayMode : g_displayMode;
  int width, height, signal, field;
  DecodeDisplayMode(mode, width, height, signal, field);
  // Must follow the choice of mode, because it may reset the GS, whose output mode DetectPal
  // reads.
  InitialiseGraphicsHardware(signal);
  InitialiseVideoMemory();
  m_currentRenderScheme = nullptr;
  m_secondRenderScheme = nullptr;
  m_renderSchemeSwitchCount = 0;
  SetupScreenToDeviceCoordinateOffsets();
  // Clears the region and system texture pointers, so it has to run before the two textures are
  // created below.
  InitialiseTextureManagement();
  InitialiseViewportAndDepthLayers();
  InitialiseInterruptCallbacks();
  SetRenderState(static_cast<qlRenderState>(14), int(g_ps2StartupScreenColor));
  FreeDeferredMemory(0);
  if (g_useLargeConsoleFont)
    m_consoleText = new qlxConsoleText_Generic(this);
  else
    m_consoleText = new qlxConsoleText_Playstation2(this);
  m_nullTexture = new qlTextureNative_Playstation2(0xFFFFFFFFu);
  m_invalidTexture = new qlTextureNative_Playstation2(0xFFFF00FFu);
  InitialiseFramePipeline();
  for (uint32_t i = 0; i < g_ps2StartupSequenceFrameCount; ++i) {
    // The qualified calls bypass virtual dispatch, so an override in a derived class does not run
    // here. These frames are shown before shaders and system textures are set up.
    qlRenderDevice_PlayStation2::BeginFrame();
    qlRenderDevice_PlayStation2::EndFrame();
  }
  InitialiseShaderManagement();
  InitialiseLightingState();
  InitialiseRenderStates();
  qlPS2_PerformanceProfile::Startup();
  CreateSystemTextures();
  // Needs the system texture region as its placement reference. Both calls leave the user
  // partition selected for the display set up next.
  CreateHigh8PaletteArea();
  InitialiseDisplay(width, height);
  ConnectDevice();
}

void qlRenderDevice_PlayStation2::Shutdown() {
  g_hackDisableClear = true;
  qlPS2_PerformanceProfile::Shutdown();
  SetRenderState(static_cast<qlRenderState>(14), int(0xFF000000u));
  delete m_consoleText;
  m_consoleText = nullptr;
  // The shader manager must not keep the group it had loaded: a later group
  // at the same address would pass for loaded.
  if (qlShaderManagerState::g_currentShaderGroup == g_defaultShaderGroup) qlShaderManager::Shutdown();
  // The group goes before the shaders it lists. The loop below then gives back one reference for
  // each shader that was found at start-up.
  delete g_defaultShaderGroup;
  g_defaultShaderGroup = nullptr;
  for (qlShader* s : s_defaultShaders) DeleteShader(s);
  s_defaultShaders.clear();
  WaitForDisplayListDmaToFinish();
  WaitForDisplayListDmaToFinish();
  DeleteHigh8PaletteArea();
  DeleteSystemTextures();
  DisconnectDevice();
  // A texture change object installed from elsewhere is left in place; the pointer is cleared only
  // if it refers to the one about to be deleted.
  if (m_textureChange == m_ownTextureChange) m_textureChange = nullptr;
  delete m_ownTextureChange;
  m_ownTextureChange = nullptr;
  m_currentTextureRegion = nullptr;
  // Regions and surfaces have to go before TerminateVideoMemory, which deletes the partitions they
  // are placed in.
  delete m_defaultTextureRegion;
  m_defaultTextureRegion = nullptr;
  // Deleting the current scheme clears it through SetRenderScheme (null).
  qlRenderScheme* scheme = m_defaultRenderScheme;
  m_defaultRenderScheme = nullptr;
  // The device's pointers are dropped before the scheme is deleted, so code reached from its
  // destructor does not find it as the current scheme.
  if (m_currentRenderScheme == scheme) m_currentRenderScheme = nullptr;
  delete scheme;
  TerminateVideoMemory();
  FreeAllDeferredMemory();
  RemoveInterruptCallbacks();
  KillMicrocodeManager();
  // The DMA may still be reading a list, so its memory is released only after this wait.
  WaitForDisplayListDmaToFinish();
  qlPS2Internal_ReleaseDMABuffers();
  qlRenderDeviceBase::Shutdown();
}
