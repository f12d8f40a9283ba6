/*
 * Turns numbered render states, options and values into GS register writes in the PS2 display
 * list, and keeps a copy of what was last sent. A state change passes through a cache that drops
 * repeats, then through a packet writer, and the recorded register values serve for
 * read-modify-write, for sending registers again and for capturing state blocks. A state block
 * holds a ready-made register packet that the display list refers to by address, so freed blocks
 * and DMA memory wait in one of two lists while the device is running. The remaining code builds
 * immediate primitive packets and installs the hooks through which asset code reaches the device.
 * The multistage table must be set up before states are set, because it decides which cache column
 * a state uses.
 */
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"

#include <cmath>
#include <new>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_AssetDevice.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderStates.h"
#include "graphics/ps2/QL_TextureChange.h"
#include "platform/graph/libvifpk.h"

// Last value recorded for each GS register address. The device reads this instead of the hardware,
// so code that writes a register by another route must report it through ReportGSRegisterChange,
// or later read-modify-writes start from an old value.
uint64_t g_ps2GSRegisterArray[128];
// Cache of the values last set, indexed by state and then by stage. A state that is not multistage
// uses column 0 whichever stage is selected.
int g_currentRenderStateArray[c_qlRenderStateCount][c_qlRenderStageCount];
// Values saved by InitialiseRenderStateArray for RestoreRenderStateArray. There is one level of
// saving: a second initialise before the restore overwrites it.
int g_previousRenderStateArray[c_qlRenderStateCount][c_qlRenderStageCount];
// States marked here keep their cached values when the state array is initialised or restored.
bool g_currentRenderStatePersistentArray[c_qlRenderStateCount];
bool g_isMultistageRenderStateArray[c_qlRenderStateCount];
bool g_currentRenderOptionArray[c_qlRenderOptionCount];
float g_currentRenderValueArray[c_qlRenderValueCount];

bool g_enableTextureClamp = true;
int g_ditherDefault = 3;
int g_stateBlockMode = 0;
uint32_t g_ps2ScreenBackgroundColor = 0;
bool g_ps2AlphaFadeEnabled = false;
bool g_ps2Internal_screenSpaceTransformEnabled = false;
bool g_ps2Use32BitVertexColour = false;
float g_ps2Internal_screenSpaceScaleX = 1.0f;
float g_ps2Internal_screenSpaceScaleY = 1.0f;
float g_ps2Internal_screenSpaceOffsetX = 0.0f;
float g_ps2Internal_screenSpaceOffsetY = 0.0f;
// The fixed blend factor of pixel blend mode 13. The GS treats 128 as one, so 96 gives 96/128 =
// 0.75 source and 0.25 destination.
uint32_t g_qlAlphaInverseHackConstantAlpha = 96;

// Read both when a block is created and when it is freed, so it must not change while blocks
// exist: a block has to go back to the allocator it came from.
bool g_useFixedAllocator = true;
// While false, CreateStateBlock returns null. CloneStateBlock raises it for the length of its own
// call.
bool g_ps2StateBlocksEnabled = false;

std::atomic<uint32_t> g_displayRefreshCount{0};
std::atomic<uint32_t> g_displayFieldType{2};

// The selected stage. It picks the cache column of multistage states and is added to a register's
// context 1 address to reach context 2.
int qlPS2RenderDeviceInternalState::s_currentTextureStage = 0;
#include "graphics/ps2/QL_ShaderManager.h"
// The shader manager's sources: writes reach the shader contexts.
qlPS2ShaderContextSources* g_ps2ShaderContextSources = qlPS2Internal_GetDeviceShaderContextSources();
void (*g_ps2RecomputeScreenMapping)() = nullptr;

uint32_t* qlPS2_GSRegisterPacketMaker::s_dmaTag = nullptr;
uint32_t* qlPS2_GSRegisterPacketMaker::s_gifTag = nullptr;

// Depth part of the TEST register, indexed by render option 6. Both entries keep the depth test
// enabled: 0x30000 passes always, 0x50000 passes on greater or equal.
uint64_t qlPS2Internal_RenderStateRegisterTable::depthTestArray[2] = {0x30000, 0x50000};
bool qlPS2Internal_RenderStateRegisterTable::depthBufferEnabled = true;
uint64_t qlPS2Internal_RenderStateRegisterTable::ditherRegisterArray[15];
bool qlPS2Internal_RenderStateRegisterTable::renderTargetIs24Bit = false;

namespace {

// Pool set 24: DMA memory, display lists and state blocks.
constexpr uint32_t c_dmaPools = zorMemoryPool_TransferDMA | zorMemoryPool_Normal;

// GIF tag: NLOOP n, EOP, PACKED, one register descriptor A+D.
constexpr uint64_t GifTagAD(int n) { return uint64_t(n) | (1ull << 15) | (1ull << 60); }
constexpr uint64_t c_gifRegisterAD = 0xE;

// One packet of n A+D writes at the cursor: CNT tag with FLUSHA and DIRECT,
// the GIF tag, then the entries.
void WriteRegisterPacket(const uint64_t (*entries)[2], int n) {
  // One quadword for the DMA tag with its two VIF codes, one for the GIF tag, and one for each
  // entry. The counts in the DMA tag and in DIRECT leave out the first quadword: for n = 1, three
  // quadwords are appended and both counts are 2.
  uint32_t* q = qlPS2Internal_AppendToDisplayList(n + 2);
  q[0] = 0x10000000u | uint32_t(n + 1);
  q[1] = 0;
  q[2] = 0x13000000u;
  q[3] = 0x50000000u | uint32_t(n + 1);
  const uint64_t gif[2] = {GifTagAD(n), c_gifRegisterAD};
  std::memcpy(q + 4, gif, 16);
  // An A+D entry has the data in its low 64 bits and the register address in the high 64, which is
  // why entries are ordered value first.
  for (int i = 0; i < n; ++i) std::memcpy(q + 8 + 4 * i, entries[i], 16);
  qlPS2_GSRegisterPacketMaker::s_dmaTag = q;
  qlPS2_GSRegisterPacketMaker::s_gifTag = q + 4;
}

// Passes a valid address through so that it can be used directly as an array index. Callers use it
// before they write a packet, so a bad address stops before anything reaches the display list.
uint64_t CheckedRegister(uint64_t reg) {
  if (reg >= 128) zorFATAL("qlRenderDevice_PlayStation2 -- GS register %llu out of range", (unsigned long long)reg);
  return reg;
}

int CheckedIndex(int index, int count, const char* what) {
  if (index < 0 || index >= count) zorFATAL("qlRenderDevice_PlayStation2 -- %s %d out of range", what, index);
  return index;
}

// Shared by all devices. Its capacity is fixed at g_stateBlockMax when the first block is
// requested or freed through it.
zorFixedAllocator<qlPS2StateBlock>* s_stateBlockAllocator = nullptr;

// Built on first use: the pool lives in the arena, which exists only once
// the memory manager has started.
zorFixedAllocator<qlPS2StateBlock>& StateBlockAllocator() {
  if (!s_stateBlockAllocator) {
    zorMemoryAllocationContext context(c_dmaPools);
    s_stateBlockAllocator = new zorFixedAllocator<qlPS2StateBlock>(g_stateBlockMax);
  }
  return *s_stateBlockAllocator;
}

// Frees at once, without regard to display lists that may still refer to the block.
// DeleteStateBlock decides whether this can happen now or must wait.
void FreeStateBlockNow(void* block) {
  if (!block) return;
  if (g_useFixedAllocator)
    StateBlockAllocator().Free(static_cast<qlPS2StateBlock*>(block));
  else
    zorInternal_OperatorDelete(block);
}

// Fills the dither table during static initialisation, so it holds its values before a device is
// constructed.
struct InstallRenderStateTables {
  InstallRenderStateTables() { qlPS2Internal_RenderStateRegisterTable::SetDitherByDefault(true); }
} s_installRenderStateTables;

}  // namespace

// ---------------------------------------------------------------- register table

void qlPS2Internal_RenderStateRegisterTable::SetDitherByDefault(bool on) {
  static const uint64_t c_matrices[7] = {0,
                                         0x1212303012123030ull,
                                         0,
                                         0x2435607135247160ull,
                                         0x6071716060717160ull,
                                         0x2435352424353524ull,
                                         0x2424242460606060ull};
  ditherRegisterArray[0] = on ? 0x2424242460606060ull : 0;
  for (int i = 1; i < 7; ++i) ditherRegisterArray[i] = c_matrices[i];
  ditherRegisterArray[7] = 0;
  // Entries 8 to 14 repeat one digit, 1 to 7, in each nibble: entry 10 becomes 0x3333333333333333,
  // a uniform offset instead of a pattern.
  for (int i = 8; i < 15; ++i) ditherRegisterArray[i] = 0x1111111111111111ull * uint64_t(i - 7);
}

// Changes only the tables. With the depth buffer off, both depth test entries become "always"; the
// GS sees this when options 6 and 7 are next set.
void qlPS2Internal_RenderStateRegisterTable::SetDepthBufferEnabled(bool on) {
  depthBufferEnabled = on;
  depthTestArray[1] = on ? 0x50000 : 0x30000;
}

// ---------------------------------------------------------------- construction

qlRenderDevice_PlayStation2::qlRenderDevice_PlayStation2()
    : m_textureChange(nullptr),
      m_ownTextureChange(new qlTextureChange),
      m_stageOwnContext{false, false},
      m_testDepthPart{0, 0},
      m_testAlphaPart{0, 0},
      m_lastSelectedContext(-1),
      m_currentDmaFreeList(&m_dmaFreeList[0]),
      m_currentStateBlockFreeList(&m_stateBlockFreeList[0]),
      m_defaultTextureRegion(nullptr),
      m_currentTextureRegion(nullptr),
      m_nullTexture(nullptr),
      m_invalidTexture(nullptr),
      m_systemTextureRegion(nullptr),
      m_paletteArea(nullptr),
      m_defaultRenderScheme(nullptr),
      m_currentRenderScheme(nullptr),
      m_secondRenderScheme(nullptr),
      m_renderSchemeSwitchCount(0),
      m_stageTexture{nullptr, nullptr},
      m_renderTarget(nullptr),
      m_consoleText(nullptr) {
  // The values, options and persistent flags are static, so a new device clears what an earlier
  // one may have left.
  for (float& v : g_currentRenderValueArray) v = 0.0f;
  for (bool& o : g_currentRenderOptionArray) o = false;
  for (bool& p : g_currentRenderStatePersistentArray) p = false;
  // Pairs of state and value. These states are only stored, and are marked persistent below so
  // that InitialiseRenderStateArray does not reset them to unknown.
  static const int c_persistent[6][2] = {{25, 3}, {26, 3}, {27, 1}, {28, 0}, {29, 1}, {30, 0}};
  for (const auto& s : c_persistent) SetRenderState(static_cast<qlRenderState>(s[0]), s[1]);
  SetRenderValue(static_cast<qlRenderValue>(17), 1.0f);
  SetRenderValue(static_cast<qlRenderValue>(18), 1.0f);
  for (const auto& s : c_persistent) g_currentRenderStatePersistentArray[s[0]] = true;
  // Assigned after the initial states are set. SetRenderState tests this pointer for null, so
  // texture states set without a texture change object are cached but not forwarded.
  m_textureChange = m_ownTextureChange;
  // Named textures are console textures; they reach this device for DMA memory.
  qlTextureNative_Playstation2::ms_notify = this;
  qlMicrocodeClient::ms_DMAMemAllocator = this;
  SetDisplayMode(qlPS2DisplayMode_Default);
  g_qlCreateNativeTexture = [](const char* name, const char* fileName) -> qlTexture* {
    return new qlTextureNative_Playstation2(name, fileName);
  };
}

qlRenderDevice_PlayStation2::~qlRenderDevice_PlayStation2() {
  // The static pointers are cleared only if they still name this device, so destroying an old
  // device does not unhook a newer one.
  if (qlTextureNative_Playstation2::ms_notify == this) qlTextureNative_Playstation2::ms_notify = nullptr;
  if (qlMicrocodeClient::ms_DMAMemAllocator == this) qlMicrocodeClient::ms_DMAMemAllocator = nullptr;
  delete m_ownTextureChange;
  // Empties both pairs of lists whatever the parity, since no later FreeDeferredMemory call will
  // come for this device.
  FreeAllDeferredMemory();
}

int qlRenderDevice_PlayStation2::Stage(int stage) { return CheckedIndex(stage, c_qlRenderStageCount, "texture stage"); }

// Cache column for a state. The answer depends on the stage selected at the time of the call, and
// on InitialiseRenderStateMultistageInfo having run.
int qlRenderDevice_PlayStation2::Slot(int state) const {
  return g_isMultistageRenderStateArray[state] ? qlPS2RenderDeviceInternalState::s_currentTextureStage : 0;
}

// ---------------------------------------------------------------- GS registers

void qlRenderDevice_PlayStation2::SetGSRegister(uint64_t reg, uint64_t value) {
  g_ps2GSRegisterArray[CheckedRegister(reg)] = value;
  const uint64_t entry[1][2] = {{value, reg}};
  WriteRegisterPacket(entry, 1);
}

// Writes one value to two neighbouring addresses in one packet, which suits registers that exist
// once for each GS context, such as TEST_1 and TEST_2.
void qlRenderDevice_PlayStation2::SetGSRegisterPair(uint64_t reg, uint64_t value) {
  g_ps2GSRegisterArray[CheckedRegister(reg)] = value;
  g_ps2GSRegisterArray[CheckedRegister(reg + 1)] = value;
  const uint64_t entries[2][2] = {{value, reg}, {value, reg + 1}};
  WriteRegisterPacket(entries, 2);
}

// Updates the record without sending anything, for a register whose packet was written by other
// means.
void qlRenderDevice_PlayStation2::ReportGSRegisterChange(uint64_t reg, const uint64_t& value) {
  g_ps2GSRegisterArray[CheckedRegister(reg)] = value;
}

// Sends the recorded value again. This is needed after something has changed the register on the
// GS without changing the record, as the packet of a state block does.
void qlRenderDevice_PlayStation2::FlushGSRegister(uint64_t reg) { SetGSRegister(reg, g_ps2GSRegisterArray[CheckedRegister(reg)]); }

uint64_t qlRenderDevice_PlayStation2::GetGSRegister(uint64_t reg) { return g_ps2GSRegisterArray[CheckedRegister(reg)]; }

// Overrides a register for the life of the object. The old value is read in the initialiser list,
// before the body overwrites the record. Nested objects on one register must end in reverse order,
// or the wrong value is put back.
qlPS2_GSRegisterContext::qlPS2_GSRegisterContext(uint64_t reg, uint64_t value)
    : m_register(reg), m_savedValue(qlRenderDevice_PlayStation2::GetGSRegister(reg)) {
  qlRenderDevice_PlayStation2::SetGSRegister(reg, value);
}

qlPS2_GSRegisterContext::~qlPS2_GSRegisterContext() {
  qlRenderDevice_PlayStation2::SetGSRegister(m_register, m_savedValue);
}

// ---------------------------------------------------------------- render states

void qlRenderDevice_PlayStation2::WriteTest(int stage) {
  SetGSRegister(qlGS_TEST_1 + stage, m_testAlphaPart[stage] | m_testDepthPart[stage]);
}

void qlRenderDevice_PlayStation2::SetAlphaTest(uint64_t alphaPart, int stage) {
  m_testAlphaPart[Stage(stage)] = alphaPart;
  WriteTest(stage);
}

// Reduces the clip flags to one yes or no and publishes it only when the answer changes, so
// different flag values with the same meaning cause no update.
void qlRenderDevice_PlayStation2::ApplyClipStatus(int flags) {
  const bool needed = (flags & 0x24) != 0 || (flags & 0x1B000000) != 0;
  if (g_ps2ShaderContextSources && g_ps2ShaderContextSources->GetClipNeeded() != needed)
    g_ps2ShaderContextSources->PublishClipNeeded(needed);
}

namespace {
// AREF is eight bits: a larger reference must not spill into AFAIL.
uint64_t AlphaPart(int reference, uint64_t test) { return (uint64_t(uint32_t(reference) & 0xFFu) << 4) | test; }
constexpr uint64_t c_testGEqual = 0xB;   // ATE, GEQUAL
constexpr uint64_t c_testGreater = 0xD;  // ATE, GREATER
constexpr uint64_t c_testOff = 0xA;      // GEQUAL, ATE clear
}  // namespace

// Writes the blend equation and the alpha test that belongs to it. The GS computes (A - B) * C /
// 128 + D, with the four choices in the low byte of ALPHA and the fixed factor from bit 32. The
// default 0x80000000A8 is therefore source * 128/128 + 0, which is opaque. The references come
// from the cache, so they must be current before the mode is set.
void qlRenderDevice_PlayStation2::ApplyPixelBlend(int stage, int mode) {
  const auto reference = [stage](int state) {
    return g_currentRenderStateArray[state][g_isMultistageRenderStateArray[state] ? stage : 0];
  };
  uint64_t alpha = 0x80000000A8ull;
  uint64_t alphaPart = AlphaPart(0, c_testGEqual);
  switch (mode) {
    // 0x44 is (source - destination) * source alpha + destination, the usual transparency blend.
    // Mode 9 uses the same equation with its own reference.
    case 2: alpha = 0x44; alphaPart = AlphaPart(reference(17), c_testGEqual); break;
    // Source * 1 + destination: additive, with source alpha ignored by the blend.
    case 4: alpha = 0x8000000068ull; alphaPart = AlphaPart(reference(18), c_testGEqual); break;
    case 6: alphaPart = AlphaPart(64, c_testGEqual); break;
    // Destination * source alpha, so the source colour adds nothing. The reference is stored
    // relative to 128, the GS value for full alpha: a stored 1 is sent as 129.
    case 8: alpha = 0x89; alphaPart = AlphaPart(reference(19) + 128, c_testGEqual); break;
    case 9: alpha = 0x44; alphaPart = AlphaPart(reference(20), c_testGEqual); break;
    // Source * source alpha + destination: additive, scaled by alpha.
    case 10: alpha = 0x8000000048ull; alphaPart = AlphaPart(reference(22), c_testGEqual); break;
    // Destination * source alpha + source.
    case 11: alpha = 0x09; alphaPart = AlphaPart(reference(21), c_testGEqual); break;
    // (0 - source) * 1 + destination: subtracts the source from the destination.
    case 12: alpha = 0x8000000062ull; alphaPart = AlphaPart(reference(22), c_testGEqual); break;
    case 13:
      // Blends by the constant instead of source alpha. The alpha test is left disabled in this
      // mode, although its reference is still filled in.
      alpha = uint64_t(g_qlAlphaInverseHackConstantAlpha) << 32 | 0x64;
      alphaPart = AlphaPart(reference(17), c_testOff);
      break;
    default: break;  // 0, 1, 3, 5, 7, 14 and above: opaque
  }
  SetGSRegister(qlGS_ALPHA_1 + stage, alpha);
  SetAlphaTest(alphaPart, stage);
}

void qlRenderDevice_PlayStation2::SetRenderState(qlRenderState state, int value) {
  const int s = CheckedIndex(state, c_qlRenderStateCount, "render state");
  const int slot = Slot(s);
  const int stage = qlPS2RenderDeviceInternalState::s_currentTextureStage;
  int& cached = g_currentRenderStateArray[s][slot];
  // A repeated value ends here and writes no packet. Code that changes the GS behind the cache
  // must therefore also change the cache, or the next set of the same value will have no effect.
  if (cached == value) return;
  cached = value;
  switch (s) {
    case 0: ApplyClipStatus(value); break;
    case 2: g_fogState.SetFogColor(static_cast<uint32_t>(value)); break;
    case 4:
      if (m_textureChange) m_textureChange->SetTextureBlend(value == 4 ? 3 : value == 1 ? 1 : 0, stage);
      break;
    case 6: {
      const int wrap = g_enableTextureClamp ? value : 0;
      // CLAMP holds the horizontal mode in bits 0 and 1 and the vertical mode in bits 2 and 3.
      // Value 3 clamps both (5), 2 clamps horizontally (1), 1 clamps vertically (4), and 0 repeats
      // both.
      const uint64_t clamp = wrap == 3 ? 5 : wrap == 2 ? 1 : wrap == 1 ? 4 : 0;
      SetGSRegister(qlGS_CLAMP_1 + stage, clamp);
      break;
    }
    case 7:
      if (m_textureChange) m_textureChange->SetBilinear(value > 0, stage);
      break;
    case 8: ApplyPixelBlend(stage, value); break;
    case 9:
      if (g_ps2ShaderContextSources) g_ps2ShaderContextSources->PublishAmbientColour(qlColorFromPacked(uint32_t(value)));
      break;
    case 14: g_ps2ScreenBackgroundColor = static_cast<uint32_t>(value); break;
    case 15: {
      const uint32_t argb = static_cast<uint32_t>(value);
      // The value arrives as ARGB while the GS keeps red in the low byte, so red and blue change
      // places. A set bit in the frame mask blocks writing, hence the inversion: 0x00FF0000 (red
      // only) becomes 0x000000FF, then the mask 0xFFFFFF00.
      uint32_t abgr = (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
      uint32_t fbmsk = ~abgr;
      if (qlPS2Internal_RenderStateRegisterTable::renderTargetIs24Bit) fbmsk &= 0x00FFFFFFu;
      // The low word holds the frame buffer's address, width and format and is kept from the
      // record. The record must therefore be right before the write mask is set.
      const uint64_t frame = (g_ps2GSRegisterArray[qlGS_FRAME_1 + stage] & 0xFFFFFFFFull) | uint64_t(fbmsk) << 32;
      SetGSRegister(qlGS_FRAME_1 + stage, frame);
      break;
    }
    case 16: {
      const int selected = Stage(value);
      // The stage changes after the slot for this state has been chosen, so the selection itself
      // is cached in column 0.
      qlPS2RenderDeviceInternalState::s_currentTextureStage = selected;
      // Returning to the context already in use, or choosing a stage without a context of its own,
      // makes no context change. The initial -1 ensures that the first real selection counts.
      if (m_stageOwnContext[selected] && selected != m_lastSelectedContext) {
        if (m_textureChange) m_textureChange->ContextChange(selected);
        m_lastSelectedContext = selected;
      }
      break;
    }
    case 17: case 18: case 19: case 20: case 21: {
      static const int c_modeOf[5] = {2, 4, 8, 9, 11};
      // A reference matters to the GS only while its blend mode is active on the stage: state 17
      // with mode 2, 18 with 4, 19 with 8, 20 with 9, 21 with 11. Otherwise it stays in the cache
      // until ApplyPixelBlend reads it.
      if (g_currentRenderStateArray[8][stage] == c_modeOf[s - 17])
        SetAlphaTest(AlphaPart(s == 19 ? value + 128 : value, c_testGreater), stage);
      break;
    }
    case 23: {
      // Zero stands for g_ditherDefault, initially 3. Value 2 still loads its matrix but switches
      // dithering off.
      const int dither = CheckedIndex(value == 0 ? g_ditherDefault : value, 15, "dither value");
      SetGSRegister(qlGS_DIMX, qlPS2Internal_RenderStateRegisterTable::ditherRegisterArray[dither]);
      SetGSRegister(qlGS_DTHE, value == 2 ? 0 : 1);
      break;
    }
    case 24:
      g_stateBlockMode = value;
      // State blocks send their registers without recording them. Leaving state block mode sends
      // the recorded values of these four registers again, so that direct drawing does not inherit
      // them from the last block.
      if (value == 0) {
        FlushGSRegister(qlGS_ALPHA_1);
        FlushGSRegister(qlGS_TEST_1);
        FlushGSRegister(qlGS_TEX0_1);
        FlushGSRegister(qlGS_TEX0_2);
      }
      break;
    default: break;  // stored only
  }
}

int qlRenderDevice_PlayStation2::GetRenderState(qlRenderState state) {
  const int s = CheckedIndex(state, c_qlRenderStateCount, "render state");
  return g_currentRenderStateArray[s][Slot(s)];
}

// Direct route for state 0. It shares column 0 of the cache with SetRenderState, so the two can be
// mixed and still drop repeats.
void qlRenderDevice_PlayStation2::SetRenderStateClipStatus(int clipFlags) {
  int& cached = g_currentRenderStateArray[0][0];
  if (cached == clipFlags) return;
  cached = clipFlags;
  ApplyClipStatus(clipFlags);
}

// Unlike a render state, an option has no test for repeats: setting the same value again writes
// its register again.
void qlRenderDevice_PlayStation2::SetRenderOption(qlRenderOption option, bool on) {
  const int o = CheckedIndex(option, c_qlRenderOptionCount, "render option");
  const int stage = qlPS2RenderDeviceInternalState::s_currentTextureStage;
  g_currentRenderOptionArray[o] = on;
  switch (o) {
    case 3: g_fogState.SetFogEnabled(on); break;
    case 6:
      m_testDepthPart[stage] = qlPS2Internal_RenderStateRegisterTable::depthTestArray[on ? 1 : 0];
      WriteTest(stage);
      break;
    case 7: {
      const bool write = on && qlPS2Internal_RenderStateRegisterTable::depthBufferEnabled;
      // Bit 32 of ZBUF blocks depth writes, so it is set when writing is off. With the depth
      // buffer disabled it stays set even if the option asks for writes; the other bits come from
      // the record.
      const uint64_t zbuf = (g_ps2GSRegisterArray[qlGS_ZBUF_1 + stage] & ~(1ull << 32)) | (write ? 0 : 1ull << 32);
      SetGSRegister(qlGS_ZBUF_1 + stage, zbuf);
      break;
    }
    case 13:
      g_ps2AlphaFadeEnabled = on;
      // The changed flag is raised only on a real change and is not cleared here.
      if (g_fogState.alphaFadeEnabled != on) {
        g_fogState.alphaFadeEnabled = on;
        g_fogState.alphaFadeEnableChanged = true;
      }
      break;
    case 14:
      g_ps2Internal_screenSpaceTransformEnabled = on;
      // The callback is null until one is installed; until then only the flag changes.
      if (g_ps2RecomputeScreenMapping) g_ps2RecomputeScreenMapping();
      break;
    case 15: g_ps2Use32BitVertexColour = on; break;
    default: break;
  }
}

bool qlRenderDevice_PlayStation2::GetRenderOption(qlRenderOption option) {
  return g_currentRenderOptionArray[CheckedIndex(option, c_qlRenderOptionCount, "render option")];
}

void qlRenderDevice_PlayStation2::SetRenderValue(qlRenderValue value, float v) {
  const int i = CheckedIndex(value, c_qlRenderValueCount, "render value");
  g_currentRenderValueArray[i] = v;
  switch (i) {
    case 1: g_fogState.SetFogStart(v); break;
    case 2: g_fogState.SetFogEnd(v); break;
    case 3: g_fogState.SetFogNearOpacity(v); break;
    case 4: g_fogState.SetFogFarOpacity(v); break;
    case 11: g_fogState.SetAlphaFadeStart(v); break;
    case 12: g_fogState.SetAlphaFadeEnd(v); break;
    case 5:
    case 6: {
      // Values 5 and 6 go to light state words 20 and 21, and are published only when they differ
      // from what the sources hold.
      const int word = i == 5 ? 20 : 21;
      if (g_ps2ShaderContextSources && g_ps2ShaderContextSources->GetLightStateWord(word) != v)
        g_ps2ShaderContextSources->PublishLightStateWord(word, v);
      break;
    }
    // The scale and offset values are only stored. Unlike option 14, setting them does not call
    // g_ps2RecomputeScreenMapping.
    case 13: g_ps2Internal_screenSpaceScaleX = v; break;
    case 14: g_ps2Internal_screenSpaceScaleY = v; break;
    case 15: g_ps2Internal_screenSpaceOffsetX = v; break;
    case 16: g_ps2Internal_screenSpaceOffsetY = v; break;
    default: break;
  }
}

float qlRenderDevice_PlayStation2::GetRenderValue(qlRenderValue value) {
  return g_currentRenderValueArray[CheckedIndex(value, c_qlRenderValueCount, "render value")];
}

void qlRenderDevice_PlayStation2::SetAlphaEnv() {
  const uint64_t entries[6][2] = {{0x44, qlGS_ALPHA_1}, {0, qlGS_FBA_1},  {0x44, qlGS_ALPHA_2},
                                  {0, qlGS_FBA_2},      {0, qlGS_PABE}, {0x80ull << 32, qlGS_TEXA}};
  // One packet for six registers takes 8 quadwords, where six SetGSRegister calls would take 18.
  WriteRegisterPacket(entries, 6);
  // Recorded, so that later write-backs of the recorded values restore these.
  for (const auto& e : entries) ReportGSRegisterChange(e[1], e[0]);
  if (m_textureChange) m_textureChange->ResetAlphaExpansion();
}

// The order matters. The array goes to unknown first, so the sets below are not dropped as
// repeats, and the multistage table must be ready before SetRenderState picks a cache column.
void qlRenderDevice_PlayStation2::InitialiseRenderStates() {
  InitialiseRenderStateArray();
  for (int stage = 0; stage < c_qlRenderStageCount; ++stage) {
    // Enables the alpha test with "always pass" and a depth test of greater or equal. These parts
    // are only stored here; they reach the GS with the next WriteTest for the stage.
    m_testAlphaPart[stage] = 3;
    m_testDepthPart[stage] = 0x50000;
  }
  InitialiseRenderStateMultistageInfo();
  SetRenderState(static_cast<qlRenderState>(24), 0);
  SetGSRegister(qlGS_COLCLAMP, 1);
  SetGSRegister(qlGS_DTHE, 1);
  SetRenderState(static_cast<qlRenderState>(14), 0x3F3F3F3F);
  SetRenderState(static_cast<qlRenderState>(7), 1);
  SetRenderState(static_cast<qlRenderState>(4), 0);
}

void qlRenderDevice_PlayStation2::InitialiseRenderStateArray() {
  for (int s = 0; s < c_qlRenderStateCount; ++s) {
    if (g_currentRenderStatePersistentArray[s]) continue;
    for (int stage = 0; stage < c_qlRenderStageCount; ++stage) {
      g_previousRenderStateArray[s][stage] = g_currentRenderStateArray[s][stage];
      // Unknown marks a value the cache cannot vouch for, so the next set goes through to the GS.
      g_currentRenderStateArray[s][stage] = c_qlRenderStateUnknown;
    }
  }
  // The alpha references receive usable defaults straight in the cache, because a blend mode may
  // read them before they are set. Nothing is sent.
  g_currentRenderStateArray[17][0] = 1;
  g_currentRenderStateArray[17][1] = 0;
  for (int s : {18, 19, 20, 22}) g_currentRenderStateArray[s][0] = g_currentRenderStateArray[s][1] = 1;
  g_currentRenderStateArray[21][0] = g_currentRenderStateArray[21][1] = 0;
}

// Undoes InitialiseRenderStateArray. It swaps the saved values back in, keeps the ones it
// replaces, and then sends the states that differ. Without an earlier initialise there are no
// saved values to return to.
void qlRenderDevice_PlayStation2::RestoreRenderStateArray() {
  int left[c_qlRenderStateCount][c_qlRenderStageCount];
  for (int s = 0; s < c_qlRenderStateCount; ++s) {
    if (g_currentRenderStatePersistentArray[s]) continue;
    for (int stage = 0; stage < c_qlRenderStageCount; ++stage) {
      left[s][stage] = g_currentRenderStateArray[s][stage];
      g_currentRenderStateArray[s][stage] = g_previousRenderStateArray[s][stage];
    }
  }
  // A frame drawn between loads (the loading screen's) leaves its own states
  // in the GS: restoring only the cache would make a later set of the old
  // value a skipped repeat, and state blocks compiled then would miss it.
  // Every value is back in the cache before any is set, so a blend reads its
  // restored alpha reference; the stage selection goes last.
  const int selected = qlPS2RenderDeviceInternalState::s_currentTextureStage;
  // A state of no stage of its own writes the registers of the stage selected
  // before the frame.
  const int restoredStage = g_currentRenderStateArray[16][0] == c_qlRenderStateUnknown
                                ? selected
                                : Stage(g_currentRenderStateArray[16][0]);
  // SetRenderState would skip a value already in the cache, so the value left by the frame is put
  // back first. If blend mode 2 was saved and the frame left 0, the cache goes to 0 and then
  // SetRenderState(8, 2) writes the registers.
  const auto setAgain = [&](int s, int stage) {
    const int wanted = g_currentRenderStateArray[s][stage];
    // A state the frame never set still holds the value from before it.
    if (wanted == c_qlRenderStateUnknown || left[s][stage] == c_qlRenderStateUnknown || wanted == left[s][stage]) return;
    g_currentRenderStateArray[s][stage] = left[s][stage];
    SetRenderState(static_cast<qlRenderState>(s), wanted);
  };
  for (int s = 0; s < c_qlRenderStateCount; ++s) {
    if (g_currentRenderStatePersistentArray[s] || s == 16) continue;
    for (int stage = 0; stage < (g_isMultistageRenderStateArray[s] ? c_qlRenderStageCount : 1); ++stage) {
      // SetRenderState takes its stage from this variable, so it is moved for each write and put
      // back after the loop.
      qlPS2RenderDeviceInternalState::s_currentTextureStage = g_isMultistageRenderStateArray[s] ? stage : restoredStage;
      setAgain(s, stage);
    }
  }
  qlPS2RenderDeviceInternalState::s_currentTextureStage = selected;
  if (!g_currentRenderStatePersistentArray[16]) setAgain(16, 0);
}

void qlRenderDevice_PlayStation2::InitialiseRenderStateMultistageInfo() {
  for (bool& m : g_isMultistageRenderStateArray) m = false;
  // State 22 is absent from this list, so its reference is shared by both stages and read from
  // column 0, both here in the device and in SetPixelBlend.
  for (int s : {4, 7, 8, 15, 17, 18, 19, 20, 21}) g_isMultistageRenderStateArray[s] = true;
}

// ---------------------------------------------------------------- state blocks

void* qlRenderDevice_PlayStation2::CreateStateBlock() {
  if (!g_ps2StateBlocksEnabled) return nullptr;
  zorMemoryAllocationContext context(c_dmaPools);
  if (g_useFixedAllocator) {
    zorFixedAllocator<qlPS2StateBlock>& pool = StateBlockAllocator();
    qlPS2StateBlock* block = pool.Allocate();
    if (!block)
      zorFATAL("qlRenderDevice_PlayStation2::CreateStateBlock() failed\nState block count = %d\n",
               static_cast<int>(pool.GetCapacity()));
    return block;
  }
  void* block = zorInternal_OperatorNew(sizeof(qlPS2StateBlock));
  if (!block) zorFATAL("qlRenderDevice_PlayStation2::CreateStateBlock() failed");
  return block;
}

void qlRenderDevice_PlayStation2::DeleteStateBlock(void* block) {
  if (!block) return;
  // SetStateBlock puts the block's address in the display list, not a copy. While the device runs,
  // the DMA may still have to read the block, so it is queued until FreeDeferredMemory returns to
  // this list.
  if (IsRunning())
    m_currentStateBlockFreeList->push_back(block);
  else
    FreeStateBlockNow(block);
}

void qlRenderDevice_PlayStation2::DeleteStateBlockMemoryInList(std::vector<void*>& list) {
  for (void* block : list) FreeStateBlockNow(block);
  list.clear();
}

// Works even while state blocks are disabled, and then restores the setting. With a null source it
// returns a block into which nothing has been copied.
void* qlRenderDevice_PlayStation2::CloneStateBlock(void* block) {
  const bool saved = g_ps2StateBlocksEnabled;
  g_ps2StateBlocksEnabled = true;
  void* clone = CreateStateBlock();
  g_ps2StateBlocksEnabled = saved;
  if (clone && block) std::memcpy(clone, block, sizeof(qlPS2StateBlock));
  return clone;
}

// Captures the recorded registers, not the hardware, so values sent by an earlier state block are
// not picked up.
void qlRenderDevice_PlayStation2::GetStateBlock(void* block) {
  qlPS2StateBlock* b = static_cast<qlPS2StateBlock*>(block);
  b->materialDiffuse =
      g_ps2ShaderContextSources ? g_ps2ShaderContextSources->GetMaterialDiffuse() : qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  b->applyMaterialDiffuse = true;
  GetTexture(0);
  GetTexture(1);
  static const uint64_t c_registers[5] = {qlGS_ALPHA_1, qlGS_TEST_1, qlGS_TEX0_1, qlGS_TEX0_2, qlGS_CLAMP_1};
  b->packet[0] = GifTagAD(5);
  b->packet[1] = c_gifRegisterAD;
  for (int i = 0; i < 5; ++i) {
    // The order fixes where the utility functions find each value: ALPHA_1 in word 2, TEST_1 in 4,
    // TEX0_1 in 6, TEX0_2 in 8 and CLAMP_1 in 10. Changing the list means changing those indices
    // as well.
    b->packet[2 + 2 * i] = g_ps2GSRegisterArray[c_registers[i]];
    b->packet[3 + 2 * i] = c_registers[i];
  }
}

// The block must stay alive and unchanged until the DMA has read it, since later edits would show
// in draws already queued.
void qlRenderDevice_PlayStation2::SetStateBlock(void* block) {
  const qlPS2StateBlock* b = static_cast<const qlPS2StateBlock*>(block);
  if (b->applyMaterialDiffuse && g_ps2ShaderContextSources &&
      g_ps2ShaderContextSources->GetMaterialDiffuse() != b->materialDiffuse)
    g_ps2ShaderContextSources->PublishMaterialDiffuse(b->materialDiffuse);
  // A REF tag to 6 quadwords, the GIF tag and five entries, followed by FLUSHA and DIRECT with the
  // same count. The registers sent are not recorded.
  qlPS2Internal_AppendQuadword(0x30000006u, GetAddressForDMA(b), 0x13000000u, 0x50000006u);
}

void qlRenderDevice_PlayStation2::ApplyGeometrySetToStateBlock(void* block, qlGeometrySet* set) {
  // A null set counts as group 0, which applies the diffuse colour. Group 0x8 alone does not apply
  // it; 0xC does, because bit 0x4 decides first.
  const uint32_t group = set ? set->GetVertexAttributeGroup() : 0;
  static_cast<qlPS2StateBlock*>(block)->applyMaterialDiffuse = (group & 0x4) != 0 || (group & (0x8 | 0x10)) == 0;
}

// Drops the diffuse update when the previous block has bitwise the same colour. This holds only if
// the previous block is applied directly before this one, so reordering blocks afterwards
// invalidates it.
bool qlRenderDevice_PlayStation2::OptimiseStateBlock(void* previous, void* block) {
  const qlPS2StateBlock* p = static_cast<const qlPS2StateBlock*>(previous);
  qlPS2StateBlock* b = static_cast<qlPS2StateBlock*>(block);
  if (p && b && std::memcmp(&p->materialDiffuse, &b->materialDiffuse, sizeof(qlColor)) == 0)
    b->applyMaterialDiffuse = false;
  return true;
}

// Colours may differ by up to 1/256 in each component: 0.500 and 0.503 match, 0.500 and 0.505 do
// not. Register packets must match exactly, and applyMaterialDiffuse is not compared.
bool qlRenderStateBlockUtility::AreStateBlocksEquivalent(const void* a, const void* b) {
  const qlPS2StateBlock* x = static_cast<const qlPS2StateBlock*>(a);
  const qlPS2StateBlock* y = static_cast<const qlPS2StateBlock*>(b);
  // Walks the colour as four consecutive floats, which depends on a being the first member of
  // qlColor.
  const float* cx = &x->materialDiffuse.a;
  const float* cy = &y->materialDiffuse.a;
  // Written as a negated "less or equal" so that a NaN component counts as different.
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(cx[i] - cy[i]) <= 0.00390625f)) return false;
  return std::memcmp(x->packet, y->packet, sizeof(x->packet)) == 0;
}

void qlRenderStateBlockUtility::SetTextureBlend(void* block, int mode) {
  uint64_t& tex0 = static_cast<qlPS2StateBlock*>(block)->packet[6];
  const uint64_t function = mode == 4 ? 3 : mode == 1 ? 1 : 0;
  // Bits 35 and 36 of TEX0 select the texture function. The mapping is the one render state 4
  // uses, applied here to TEX0_1 only.
  tex0 = (tex0 & ~(3ull << 35)) | function << 35;
}

// Edits a captured block in place, without touching the device's registers. It handles modes 0, 2,
// 10 and 13 and leaves the block as it was for others. References come from the render states
// current at the time of the call, not at the time of capture.
void qlRenderStateBlockUtility::SetPixelBlend(void* block, int mode) {
  qlPS2StateBlock* b = static_cast<qlPS2StateBlock*>(block);
  uint64_t& alpha = b->packet[2];
  uint64_t& test = b->packet[4];
  const int stage = qlPS2RenderDeviceInternalState::s_currentTextureStage;
  // Replaces the equation and keeps the captured fixed factor in the high word.
  const auto setLowWord = [&alpha](uint64_t low) { alpha = (alpha & ~0xFFFFFFFFull) | low; };
  const auto setReference = [&test](int reference) {
    // Replaces only the 8 reference bits, so the comparison and the depth test stay as captured.
    test = (test & ~(0xFFull << 4)) | (uint64_t(uint32_t(reference) & 0xFFu) << 4);
  };
  switch (mode) {
    case 0:
      setLowWord(0xA8);
      test = (test & ~0xFFFull) | 11;
      break;
    case 10:
      setLowWord(0x48);
      setReference(g_currentRenderStateArray[22][0]);
      break;
    case 2:
      setLowWord(0x44);
      setReference(g_currentRenderStateArray[17][stage]);
      break;
    case 13:
      alpha = uint64_t(g_qlAlphaInverseHackConstantAlpha) << 32 | 100;
      test = (test & ~0xFFFull) | AlphaPart(g_currentRenderStateArray[17][stage], c_testOff);
      break;
    default: break;
  }
}

void qlRenderStateBlockUtility::SetOpacity(void* block, float opacity) {
  qlPS2StateBlock* b = static_cast<qlPS2StateBlock*>(block);
  b->materialDiffuse.a = opacity;
  // Raised again in case OptimiseStateBlock or ApplyGeometrySetToStateBlock cleared it; otherwise
  // SetStateBlock would ignore the new colour. The other diffuse setters do the same.
  b->applyMaterialDiffuse = true;
}

void qlRenderStateBlockUtility::SetDiffuseNoOpacity(void* block, const qlColor& colour) {
  qlPS2StateBlock* b = static_cast<qlPS2StateBlock*>(block);
  b->materialDiffuse.r = colour.r;
  b->materialDiffuse.g = colour.g;
  b->materialDiffuse.b = colour.b;
  b->applyMaterialDiffuse = true;
}

void qlRenderStateBlockUtility::SetDiffuseAndOpacity(void* block, const qlColor& colour) {
  qlPS2StateBlock* b = static_cast<qlPS2StateBlock*>(block);
  b->materialDiffuse = colour;
  b->applyMaterialDiffuse = true;
}

qlColor qlRenderStateBlockUtility::GetDiffuseAndOpacity(const void* block) {
  return static_cast<const qlPS2StateBlock*>(block)->materialDiffuse;
}

// ---------------------------------------------------------------- DMA memory

uint32_t* qlRenderDevice_PlayStation2::AllocDMAMemWords(int words, qlPS2_DMAMemAlignType align) {
  if (words < 0) zorFATAL("qlRenderDevice_PlayStation2::AllocDMAMemWords() -- %d words", words);
  zorMemoryAllocationContext context(c_dmaPools);
  if (align == qlPS2_DMAMemAlign_None)
    return static_cast<uint32_t*>(zorInternal_OperatorNew(size_t(words) * 4));
  const int extra = align == qlPS2_DMAMemAlign_128Plus16 ? 32 : 16;
  uint32_t* start = static_cast<uint32_t*>(zorInternal_OperatorNew(size_t(words + extra) * 4));
  if (!start) return nullptr;
  // Starting at 1 leaves room for the offset word even when the heap block is already aligned. If
  // the block lies 16 bytes past a 64-byte boundary, pad 12 reaches the next one (16 + 48 = 64)
  // and 12 is stored in the word before it.
  for (int pad = 1; pad <= extra; ++pad) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(start + pad);
    const bool aligned = align == qlPS2_DMAMemAlign_128Plus16 ? (p - 16) % 128 == 0 : p % 64 == 0;
    if (aligned) {
      start[pad - 1] = static_cast<uint32_t>(pad);
      return start + pad;
    }
  }
  zorFATAL("qlRenderDevice_PlayStation2::AllocDMAMemWords() -- heap block not word aligned");
  return nullptr;
}

void qlRenderDevice_PlayStation2::FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType align) {
  if (!p) return;
  // Steps back by the offset kept just before the pointer to find the address the heap returned. A
  // caller that overwrites that word makes the block impossible to free correctly.
  uint32_t* block = align == qlPS2_DMAMemAlign_None ? p : p - p[-1];
  if (IsRunning())
    m_currentDmaFreeList->push_back(block);
  else
    zorInternal_OperatorDelete(block);
}

// Makes one pair of lists current and frees what was queued in it last time. With alternating
// parity, a block deleted under parity 0 survives the call with 1 and is freed by the next call
// with 0, which gives the DMA time to finish with it.
void qlRenderDevice_PlayStation2::FreeDeferredMemory(int parity) {
  const int pair = parity & 1;
  m_currentDmaFreeList = &m_dmaFreeList[pair];
  m_currentStateBlockFreeList = &m_stateBlockFreeList[pair];
  for (void* block : *m_currentDmaFreeList) zorInternal_OperatorDelete(block);
  m_currentDmaFreeList->clear();
  DeleteStateBlockMemoryInList(*m_currentStateBlockFreeList);
}

void qlRenderDevice_PlayStation2::FreeAllDeferredMemory() {
  for (int pair = 0; pair < 2; ++pair) {
    for (void* block : m_dmaFreeList[pair]) zorInternal_OperatorDelete(block);
    m_dmaFreeList[pair].clear();
    DeleteStateBlockMemoryInList(m_stateBlockFreeList[pair]);
  }
}

int qlRenderDevice_PlayStation2::GetDeferredCount(int parity, bool stateBlocks) const {
  const int pair = parity & 1;
  return static_cast<int>(stateBlocks ? m_stateBlockFreeList[pair].size() : m_dmaFreeList[pair].size());
}

// ---------------------------------------------------------------- immediate packets

namespace {
constexpr uint64_t c_gifRegList = 1;
constexpr uint64_t c_gifRegPRIM = 0x0, c_gifRegRGBAQ = 0x1, c_gifRegST = 0x2, c_gifRegXYZ2 = 0x5;
// REGLIST format with end of packet set and a loop count of zero. Each loop supplies one 64-bit
// value for each of nreg registers.
constexpr uint64_t GifTagRegList(int nreg) { return (1ull << 15) | c_gifRegList << 58 | uint64_t(nreg) << 60; }
}  // namespace

// Opens the packet through to the DIRECT code and prepares two GIF tags: A sets the primitive
// type, B carries the vertices. EndPacketCnt must close what is opened here.
qlPacketMakerPath2Big::qlPacketMakerPath2Big(sceVif1Packet* packet, int primitiveType, bool textured)
    : m_packet(packet) {
  sceVif1PkReset(packet);
  sceVif1PkCnt(packet, 0);
  sceVif1PkOpenDirectCode(packet, 0);
  m_tagA = GifTagRegList(1);
  m_regsA = c_gifRegPRIM;
  if (textured) {
    m_tagB = GifTagRegList(3);
    // Registers are listed from the low nibble up, giving 0x512: texture coordinates, colour, then
    // position. Vertex data must follow this order, with position last because writing XYZ2
    // completes the vertex.
    m_regsB = c_gifRegST | c_gifRegRGBAQ << 4 | c_gifRegXYZ2 << 8;
  } else {
    m_tagB = GifTagRegList(2);
    m_regsB = c_gifRegRGBAQ | c_gifRegXYZ2 << 4;
  }
  // Bit 3 selects smooth shading, bit 4 texturing and bit 6 alpha blending. Primitive type 3 with
  // a texture gives 3 + 8 + 16 + 64 = 0x5B.
  m_prim = uint64_t(primitiveType) | 1u << 3 | (textured ? 1u << 4 : 0u) | 1u << 6;
}

void qlPacketMakerPath2Big::StartPrimitiveList() {
  // A non-null pGifTag means a tag is still open, normally the vertex tag of the previous
  // primitive. It has to be closed before another can be opened.
  if (m_packet->pGifTag) sceVif1PkCloseGifTag(m_packet);
  sceVif1PkOpenGifTag(m_packet, m_tagA, m_regsA);
  sceVif1PkAddGsData(m_packet, m_prim);
  sceVif1PkCloseGifTag(m_packet);
}

// Leaves the vertex tag open so that the caller can add vertices. The next Start call or
// EndPacketCnt closes it.
void qlPacketMakerPath2Big::StartPrimitiveListEntry() {
  if (m_packet->pGifTag) sceVif1PkCloseGifTag(m_packet);
  sceVif1PkOpenGifTag(m_packet, m_tagB, m_regsB);
}

void qlPacketMakerPath2Big::StartPrimitive() {
  StartPrimitiveList();
  StartPrimitiveListEntry();
}

// Closes from the inside out: GIF tag, DIRECT code, then the packet.
void qlPacketMakerPath2Big::EndPacketCnt() {
  if (m_packet->pGifTag) sceVif1PkCloseGifTag(m_packet);
  sceVif1PkCloseDirectCode(m_packet);
  sceVif1PkTerminate(m_packet);
}

// ---------------------------------------------------------------- asset hooks

namespace {
// With no device instance this does nothing, so the set is not deleted. The other hooks also check
// for an instance, and reading a texture without one gives null.
void DeviceDeleteGeometrySet(qlGeometrySet* set) {
  if (qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->DeleteGeometrySet(set);
}
const qlTexture* DeviceGetTexture(int stage) {
  return qlRenderDeviceBase::s_instance ? qlRenderDeviceBase::s_instance->GetTexture(stage) : nullptr;
}
void DeviceSetTexture(int stage, const qlTexture* texture) {
  if (qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->SetTexture(stage, texture);
}
void DeviceSetRenderState(int state, int value) {
  if (qlRenderDeviceBase::s_instance)
    qlRenderDeviceBase::s_instance->SetRenderState(static_cast<qlRenderState>(state), value);
}
// Installed during static initialisation, before a device exists. The hooks look up s_instance on
// each call, so they follow whichever device is current.
struct InstallAssetHooks {
  InstallAssetHooks() {
    g_qlAssetDeviceHooks =
        qlAssetDeviceHooks{&DeviceDeleteGeometrySet, &DeviceGetTexture, &DeviceSetTexture, &DeviceSetRenderState};
  }
} s_installAssetHooks;
}  // namespace
