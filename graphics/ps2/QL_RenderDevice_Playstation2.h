#pragma once
// qlRenderDevice_PlayStation2: the console render device. This file holds its
// state half: GS register writes and their shadow, the cache of render
// states, options and values and the GS bits each sets, pre-compiled
// render-state blocks, DMA memory and the deferred-free lists, all written
// at the display-list cursor (QL_PS2DisplayList.h). Start-up and the frame
// pipeline build on it.
//
// The GS has two drawing contexts: texture stage 0 draws with context 1 and
// stage 1 with context 2, so a value kept per stage is kept per context.
// Main thread only.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_PS2DMAMemAllocator.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_RenderDevice.h"

struct sceVif1Packet;

// GS register addresses used by the device.
enum : uint64_t {
  qlGS_TEX0_1 = 0x06,
  qlGS_TEX0_2 = 0x07,
  qlGS_CLAMP_1 = 0x08,
  qlGS_CLAMP_2 = 0x09,
  qlGS_TEXA = 0x3B,
  qlGS_FOGCOL = 0x3D,
  qlGS_TEXFLUSH = 0x3F,
  qlGS_ALPHA_1 = 0x42,
  qlGS_ALPHA_2 = 0x43,
  qlGS_DIMX = 0x44,
  qlGS_DTHE = 0x45,
  qlGS_COLCLAMP = 0x46,
  qlGS_TEST_1 = 0x47,
  qlGS_TEST_2 = 0x48,
  qlGS_PABE = 0x49,
  qlGS_FBA_1 = 0x4A,
  qlGS_FBA_2 = 0x4B,
  qlGS_FRAME_1 = 0x4C,
  qlGS_FRAME_2 = 0x4D,
  qlGS_ZBUF_1 = 0x4E,
  qlGS_ZBUF_2 = 0x4F,
};

constexpr int c_qlRenderStateCount = 31;
constexpr int c_qlRenderOptionCount = 16;
constexpr int c_qlRenderValueCount = 22;
constexpr int c_qlRenderStageCount = 2;
// A cached state no write of this frame has reached the GS with yet.
constexpr int c_qlRenderStateUnknown = static_cast<int>(0xDEADBEEFu);

// The last value written (or reported) for every GS register.
extern uint64_t g_ps2GSRegisterArray[128];

// The render-state cache (scratchpad memory on the console).
extern int g_currentRenderStateArray[c_qlRenderStateCount][c_qlRenderStageCount];
extern int g_previousRenderStateArray[c_qlRenderStateCount][c_qlRenderStageCount];
extern bool g_currentRenderStatePersistentArray[c_qlRenderStateCount];
extern bool g_isMultistageRenderStateArray[c_qlRenderStateCount];
extern bool g_currentRenderOptionArray[c_qlRenderOptionCount];
extern float g_currentRenderValueArray[c_qlRenderValueCount];

extern bool g_enableTextureClamp;         // false: every wrap value counts as repeat
extern int g_ditherDefault;               // the dither matrix that dither value 0 means (3)
extern int g_stateBlockMode;              // render state 24
extern uint32_t g_ps2ScreenBackgroundColor;
extern bool g_ps2AlphaFadeEnabled;
extern bool g_ps2Internal_screenSpaceTransformEnabled;
extern bool g_ps2Use32BitVertexColour;
extern float g_ps2Internal_screenSpaceScaleX;
extern float g_ps2Internal_screenSpaceScaleY;
extern float g_ps2Internal_screenSpaceOffsetX;
extern float g_ps2Internal_screenSpaceOffsetY;
extern uint32_t g_qlAlphaInverseHackConstantAlpha;  // 96: the constant of pixel blend 13

// State blocks.
constexpr int g_stateBlockMax = 20000;
extern bool g_useFixedAllocator;      // the 20000-slot pool (true) or the heap
extern bool g_ps2StateBlocksEnabled;  // set while state blocks are compiled

// Display timing, written by the vertical-blank handler (on the field-clock
// thread in real clock mode).
extern std::atomic<uint32_t> g_displayRefreshCount;
extern std::atomic<uint32_t> g_displayFieldType;

class qlxConsoleText;
class qlGeometrySet;
class qlTextureChange;
class qlTextureGroupRegion;
class qlTextureRegion;
class qlVideoMemoryObject;
struct qlDeviceDepthLayer;

struct qlPS2RenderDeviceInternalState {
  static int s_currentTextureStage;  // chosen by render state 16
};

// The texture-change record: turns texture selections into TEX0 and TEX1
// writes of a GS context. The native texture library provides it.
class qlTextureChangeRecord {
 public:
  virtual ~qlTextureChangeRecord() {}
  virtual void SetTextureBlend(int function, int context) = 0;
  virtual void SetBilinear(bool on, int context) = 0;
  virtual void ContextChange(int context) = 0;
  // The alpha environment was written afresh: the next texture writes TEXA.
  virtual void ResetAlphaExpansion() = 0;
};

// The shader context sources the device publishes to. The shader manager
// provides them; each publish marks the source changed.
class qlPS2ShaderContextSources {
 public:
  virtual ~qlPS2ShaderContextSources() {}
  virtual bool GetClipNeeded() = 0;
  virtual void PublishClipNeeded(bool needed) = 0;
  virtual void PublishAmbientColour(const qlColor& colour) = 0;
  // Words of the light state (20 and 21 come from render values 5 and 6).
  virtual float GetLightStateWord(int word) = 0;
  virtual void PublishLightStateWord(int word, float value) = 0;
  virtual qlColor GetMaterialDiffuse() = 0;
  virtual void PublishMaterialDiffuse(const qlColor& colour) = 0;
};
extern qlPS2ShaderContextSources* g_ps2ShaderContextSources;

// Recomputes the screen-to-device mapping (display start-up provides it).
extern void (*g_ps2RecomputeScreenMapping)();

// TEST depth parts and dither matrices, chosen by option 6 and state 23.
struct qlPS2Internal_RenderStateRegisterTable {
  static uint64_t depthTestArray[2];
  static bool depthBufferEnabled;
  static uint64_t ditherRegisterArray[15];
  static bool renderTargetIs24Bit;
  static void SetDitherByDefault(bool on);
  static void SetDepthBufferEnabled(bool on);
  // A 24-bit target has no alpha to mask.
  static void SetRenderTargetIs24Bit(bool on) { renderTargetIs24Bit = on; }
};

// A pre-compiled render-state block: a GIF packet the GS reads where it lies
// (ALPHA_1, TEST_1, TEX0_1, TEX0_2, CLAMP_1) and the material diffuse colour.
struct qlPS2StateBlock {
  uint64_t packet[12];  // GIF tag, then five A+D entries (value, address)
  bool applyMaterialDiffuse;
  uint8_t pad[3];
  qlColor materialDiffuse;  // opacity first
  uint8_t reserved[12];
};
static_assert(sizeof(qlPS2StateBlock) == 128, "one 128-byte slot");

struct qlPS2_GSRegisterPacketMaker {
  static uint32_t* s_dmaTag;  // of the last register packet
  static uint32_t* s_gifTag;
};

// DMA memory and texture notifications reach the device through the
// texture's notification interface (a qlPS2_DMAMemAllocator).
class qlRenderDevice_PlayStation2 : public qlRenderDeviceBase, public qlTextureNative_Playstation2_Notify {
 public:
  qlRenderDevice_PlayStation2();
  ~qlRenderDevice_PlayStation2() override;

  // GS registers: the only way the renderer changes them.
  static void SetGSRegister(uint64_t reg, uint64_t value);
  // reg and reg + 1 (both contexts) take the same value in one packet.
  static void SetGSRegisterPair(uint64_t reg, uint64_t value);
  // For code that writes the register itself.
  static void ReportGSRegisterChange(uint64_t reg, const uint64_t& value);
  static void FlushGSRegister(uint64_t reg);
  static uint64_t GetGSRegister(uint64_t reg);

  // Render states, options and values.
  void SetRenderState(qlRenderState state, int value) override;
  int GetRenderState(qlRenderState state) override;
  void SetRenderStateClipStatus(int clipFlags) override;
  void SetRenderOption(qlRenderOption option, bool on) override;
  bool GetRenderOption(qlRenderOption option) override;
  void SetRenderValue(qlRenderValue value, float v) override;
  float GetRenderValue(qlRenderValue value) override;

  void SetAlphaTest(uint64_t alphaPart, int stage);
  // ALPHA, FBA, PABE and TEXA to their defaults in one packet.
  void SetAlphaEnv();
  void InitialiseRenderStates();
  static void InitialiseRenderStateArray();
  // Frame end: the states set before the frame are the cache's again, and
  // those the frame changed are set again, so the GS holds what the cache says.
  void RestoreRenderStateArray();
  static void InitialiseRenderStateMultistageInfo();
  uint64_t GetTestAlphaPart(int stage) const { return m_testAlphaPart[Stage(stage)]; }
  uint64_t GetTestDepthPart(int stage) const { return m_testDepthPart[Stage(stage)]; }

  // What the texture operations tell the state cache.
  // The device's own texture-change record is the one in use unless another is set.
  void SetTextureChangeRecord(qlTextureChangeRecord* record) { m_textureChange = record; }
  qlTextureChange* GetTextureChange() const { return m_ownTextureChange; }
  void SetStageOwnContext(int stage, bool on) { m_stageOwnContext[Stage(stage)] = on; }
  void SetLastSelectedContext(int context) { m_lastSelectedContext = context; }
  int GetLastSelectedContext() const { return m_lastSelectedContext; }

  // State blocks.
  void* CreateStateBlock() override;
  void DeleteStateBlock(void* block) override;
  void* CloneStateBlock(void* block) override;
  void GetStateBlock(void* block) override;
  void SetStateBlock(void* block) override;
  void ApplyGeometrySetToStateBlock(void* block, qlGeometrySet* set) override;
  bool OptimiseStateBlock(void* previous, void* block) override;
  static void DeleteStateBlockMemoryInList(std::vector<void*>& list);

  // DMA memory, from the arena that DMA reads.
  uint32_t* AllocDMAMemWords(int words, qlPS2_DMAMemAlignType align) override;
  // While the device runs the block is freed two frames later.
  void FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType align) override;

  // Makes the deferred-free lists of a frame parity current and frees what
  // they hold (nothing that list could read is still being drawn).
  void FreeDeferredMemory(int parity);
  // Frees everything in all four lists (shut-down).
  void FreeAllDeferredMemory();
  int GetDeferredCount(int parity, bool stateBlocks) const;

  // Start-up and shut-down (QL_RenderDevice_Playstation2_Startup.cpp).
  void Startup() override;
  void Shutdown() override;
  void SetDisplayMode(int code) override;
  qlDisplayModeInfo GetDisplayModeInfo(int code) override;
  int GetDisplayModeCount() override { return 512; }
  void InitialiseDMABuffers();
  void InitialiseVideoMemory();
  void TerminateVideoMemory();
  void HandleVideoMemoryLayoutChange(qlVideoMemoryObject* object);
  void InitialiseTextureManagement();
  void CreateSystemTextures();
  void DeleteSystemTextures();
  void CreateHigh8PaletteArea();
  void DeleteHigh8PaletteArea();
  void InitialiseDisplay(int width, int height);
  void InitialiseShaderManagement();
  void ApplyDisplayOffsets() {}
  qlTextureRegion* DefaultTextureRegion() const { return m_defaultTextureRegion; }
  qlTextureNative_Playstation2* GetNullTexture() const { return m_nullTexture; }
  qlTextureNative_Playstation2* GetInvalidTexture() const { return m_invalidTexture; }
  qlTextureGroupRegion* GetSystemTextureRegion() const { return m_systemTextureRegion; }
  qlVideoMemoryObject* GetPaletteArea() const { return m_paletteArea; }
  qlxConsoleText* GetConsoleText() const override { return m_consoleText; }

  // The frame pipeline (QL_RenderDevice_Playstation2_Pipeline.cpp).
  void BeginFrame() override;
  void EndFrame() override;
  qlFramePipelineStatus GetFramePipelineStatus() override;
  void SetRenderScheme(qlRenderScheme* scheme) override;
  qlRenderScheme* GetRenderScheme() override;
  void SetDisplayTarget(qlFrameBuffer* target) override;
  void SwitchDisplayTarget();
  void BeginDisplayListDmaTransfer(bool execute);
  void InitialiseInterruptCallbacks();
  void RemoveInterruptCallbacks();

  // Transforms, viewport, light, material, textures and resources
  // (QL_RenderDevice_Playstation2_Resources.cpp).
  void SetTransform(qlRenderTransformState state, const mlMatrix4x4& m) override;
  void SetTransformModelToCamera(const mlMatrix3x4& m, uint32_t clipFlags) override;
  void GetTransform(qlRenderTransformState state, mlMatrix4x4* out) override;
  void SetViewport(const qlDeviceViewport& vp) override;
  void GetViewport(qlDeviceViewport& vp) override;
  void SetDepthLayer(int layer, const qlDeviceDepthLayer& d) override;
  void InitialiseViewportAndDepthLayers();
  void SetRenderTarget(qlRenderSurface* target) override;
  void SetLight(int index, const qlDeviceLight& light) override;
  void SetLightEnabled(int, bool) override {}
  void InitialiseLightingState();
  void SetMaterial(const qlMaterial& m) override;
  void SetTexture(int stage, const qlTexture* texture) override;
  qlTexture* GetTexture(int stage) override;
  void SetTextureRegion(qlTextureRegion* region) override;
  qlTextureRegion* GetTextureRegion() override;
  void FlushTextureMemory() override;
  void FlushTexture(qlTextureNative_Playstation2* texture);
  void TextureDeleted(qlTextureNative_Playstation2* texture) override;
  qlTextureNative_Playstation2_Stats* CreateTextureStats() override { return nullptr; }
  qlRenderSurface* CreateRenderSurface(int width, int height, int bits, qlRenderSurfaceType type,
                                       qlVideoObjectAllocationContext* context) override;
  void DeleteRenderSurface(qlRenderSurface* surface) override;
  qlTextureGroupRegion* CreateTextureGroupRegion(int size, qlVideoObjectAllocationContext* context) override;
  void DeleteTextureGroupRegion(qlTextureGroupRegion* region) override;
  qlShader* CreateShader(const char* standardName) override;
  void DeleteShader(qlShader* shader) override;
  void SetShader(int slot, qlShader* shader) override;
  qlShader* GetShader(int slot) override;
  void SetShaderBlock(uint32_t block) override;
  uint32_t GetShaderBlock() override;
  void LoadShaderGroup(qlShaderGroup& group) override;
  qlPlaneEquation GetClipPlane(int index) override;
  // "AnimationExtension": a new object with the skinned and morphing mesh
  // entry points; "ConsoleText": the device's own console text (made at
  // Startup, null before), which DeleteExtension leaves alone.
  qlRenderDeviceExtension* CreateExtension(const char* id) override;
  void DeleteExtension(qlRenderDeviceExtension* extension) override;

  // Loose primitives, lines and clears (QL_RenderDevice_Playstation2_Primitives.cpp).
  // Types 5 and 12 or more draw nothing; 7, 10 and 11 are screen space.
  void RenderPrimitive(qlRenderPrimitiveType type, const qlPrimitiveVertex* vertices, int count) override;
  void RenderLine2D(const qlScreenVertex& a, const qlScreenVertex& b) override;
  void RenderTriangle2D(const qlScreenVertex& a, const qlScreenVertex& b, const qlScreenVertex& c) override;
  // Drawn in 64-pixel columns untextured, 32-pixel ones textured.
  void RenderRect(const qlScreenVertex& topLeft, const qlScreenVertex& bottomRight) override;
  // Bit 0 colour, bit 1 depth; depth is always cleared to 0 (the farthest),
  // so the depth and stencil values are not used.
  void ClearViewport(uint32_t flags, uint32_t colour, float depth, int stencil) override;
  void Render(qlVertexSet& vertices, qlFaceSet& faces) override;
  // The software line path: model space to clip space, clipped, to screen.
  void RenderLinePrimitives(qlRenderPrimitiveType type, const qlPrimitiveVertex* vertices, int count);
  void RenderLineProjectionSpace(uint32_t colour0, uint32_t colour1, mlVector4D p0, mlVector4D p1);
  void RenderLine(uint32_t colour0, uint32_t colour1, const mlVector4D& p0, const mlVector4D& p1);
  static bool ClipSegment(float& t0, float& t1, float p, float q);
  static mlVector4D TransformModelToClip(const mlVector4D& p);
  static mlVector4D TransformClipToAffineScreen(const mlVector4D& p);
  // Vertex and geometry sets and the primitive renderer
  // (QL_RenderDevice_Playstation2_Geometry.cpp).
  qlVertexSet* CreateVertexSet(int vertexCount, uint32_t attributes) override;
  void DeleteVertexSet(qlVertexSet* set) override;
  qlGeometrySet* CreateGeometrySet(qlVertexSet& vertexSet, qlFaceSet& faceSet, const qlGeometrySetInfo& info) override;
  void DeleteGeometrySet(qlGeometrySet* set) override;
  void RenderGeometrySet(qlGeometrySet& set, void* stateBlock) override;
  qlRenderDevicePrimitive* GetPrimitiveRenderer() override;

 private:
  static int Stage(int stage);
  int Slot(int state) const;
  void ApplyPixelBlend(int stage, int mode);
  void ApplyClipStatus(int flags);
  void WriteTest(int stage);
  void RenderScreenSprites(const qlPrimitiveVertex* vertices, int count);

  qlTextureChangeRecord* m_textureChange;
  qlTextureChange* m_ownTextureChange;  // owned
  bool m_stageOwnContext[2];
  uint64_t m_testDepthPart[2];
  uint64_t m_testAlphaPart[2];
  int m_lastSelectedContext;
  std::vector<void*> m_dmaFreeList[2];
  std::vector<void*> m_stateBlockFreeList[2];
  std::vector<void*>* m_currentDmaFreeList;
  std::vector<void*>* m_currentStateBlockFreeList;

  qlTextureRegion* m_defaultTextureRegion;
  qlTextureRegion* m_currentTextureRegion;
  qlTextureNative_Playstation2* m_nullTexture;
  qlTextureNative_Playstation2* m_invalidTexture;
  qlTextureGroupRegion* m_systemTextureRegion;
  qlVideoMemoryObject* m_paletteArea;
  qlRenderScheme* m_defaultRenderScheme;
  qlRenderScheme* m_currentRenderScheme;
  qlRenderScheme* m_secondRenderScheme;
  int m_renderSchemeSwitchCount;
  const qlTexture* m_stageTexture[2];
  qlRenderSurface* m_renderTarget;
  qlxConsoleText* m_consoleText;
};

// Set during shut-down: clears do nothing.
extern bool g_hackDisableClear;
// Set while a wireframe batch keeps its own model-to-clip matrix.
extern bool g_wireframeBatchInProgress;
extern float g_qlPS2Internal_wireframeBias;  // 1.01
// Appends ST, RGBAQ and XYZ2 for each vertex (at least one) to an open GIF tag.
struct qlPrimitiveVertex;
void qlPS2Internal_CopyPrimitiveVertexArrayToDMA_Textured(sceVif1Packet* packet, const qlPrimitiveVertex* vertices,
                                                          int count);

// Saves a register's shadowed value and sets a new one; the destructor sets
// the saved value back.
class qlPS2_GSRegisterContext {
 public:
  qlPS2_GSRegisterContext(uint64_t reg, uint64_t value);
  ~qlPS2_GSRegisterContext();

 private:
  uint64_t m_register;
  uint64_t m_savedValue;
};

// The platform register structures (sceGsZbuf, sceGsFrame, sceGsTex0 ...) as
// 64-bit values, bits unchanged.
template <typename T>
uint64_t qlPS2ConvertRegister_StructToInteger(const T& s) {
  static_assert(sizeof(T) == 8, "a GS register is 64 bits");
  uint64_t v;
  std::memcpy(&v, &s, 8);
  return v;
}
template <typename T>
T qlPS2ConvertRegister_IntegerToStruct(uint64_t v) {
  static_assert(sizeof(T) == 8, "a GS register is 64 bits");
  T s;
  std::memcpy(&s, &v, 8);
  return s;
}
template <typename T>
void SetGSRegisterFromStruct(const T& s, uint64_t reg) {
  qlRenderDevice_PlayStation2::SetGSRegister(reg, qlPS2ConvertRegister_StructToInteger(s));
}
template <typename T>
void GetGSRegisterIntoStruct(T& s, uint64_t reg) {
  s = qlPS2ConvertRegister_IntegerToStruct<T>(qlRenderDevice_PlayStation2::GetGSRegister(reg));
}

// Operations on a state block's bytes.
class qlRenderStateBlockUtility {
 public:
  // Colours within 1/256 per component and identical packets.
  static bool AreStateBlocksEquivalent(const void* a, const void* b);
  static void SetTextureBlend(void* block, int textureBlendMode);
  static void SetPixelBlend(void* block, int pixelBlendMode);
  static void SetOpacity(void* block, float opacity);
  static void SetDiffuseNoOpacity(void* block, const qlColor& colour);
  static void SetDiffuseAndOpacity(void* block, const qlColor& colour);
  static qlColor GetDiffuseAndOpacity(const void* block);
};

// Immediate primitives by GIF path 2, over a platform VIF1 packet: one PRIM
// write, then vertex lists of (ST,) RGBAQ, XYZ2 registers.
class qlPacketMakerPath2Big {
 public:
  qlPacketMakerPath2Big(sceVif1Packet* packet, int primitiveType, bool textured);
  void StartPrimitiveList();
  void StartPrimitiveListEntry();
  void StartPrimitive();
  void EndPacketCnt();
  uint64_t GetPrimValue() const { return m_prim; }

 private:
  sceVif1Packet* m_packet;
  uint64_t m_tagA, m_regsA;
  uint64_t m_tagB, m_regsB;
  uint64_t m_prim;
};
