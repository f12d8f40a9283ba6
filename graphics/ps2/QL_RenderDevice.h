/*
 * Defines the interface between drawing code and a device, along with the small value types passed
 * across it. A caller obtains a device from qlRenderDeviceManager, starts it, draws between
 * BeginFrame and EndFrame, and hands it back to the manager for deletion. Running, rendering and
 * current-target state lives in a private block owned by the base class, so overrides must
 * cooperate with the base versions to keep it correct. The hook table lets other managers plug
 * into the base without this header including theirs.
 */
#pragma once
// qlRenderDeviceBase: the abstract render device through which everything
// draws, chooses render states, creates device resources and brackets
// frames. Exactly one device is current (s_instance). The base implements
// every operation with an empty body or a neutral result, so a device
// without a feature stays callable; the console device overrides most.
// Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"
#include "graphics/scene/QL_Viewport.h"
#include "graphics/assets/QL_Color.h"

class qlFaceSet;
class qlFrameBuffer;
class qlGeometrySet;
class qlMaterial;
class qlRenderScheme;
class qlRenderSurface;
class qlShader;
class qlShaderGroup;
class qlTexture;
class qlTextureGroupRegion;
class qlTextureRegion;
class qlVertexSet;
class qlVideoMemoryPartition;
class qlVideoObjectAllocationContext;
struct qlDeviceDepthLayer;
struct qlGeometrySetInfo;
struct qlPrimitiveVertex;
class qlRenderDevicePrimitive;
class qlxConsoleText;

// Numbered states and kinds; the values that matter are given where the
// device interprets them.
enum qlRenderState : int {};
// These enums name no values, so callers cast plain numbers to them. The fixed int type makes
// every int a valid value to cast.
enum qlRenderOption : int {};
enum qlRenderValue : int {};
enum qlRenderTransformState : int {};
enum qlRenderPrimitiveType : int {};
enum qlFrameStatus : int {};
enum qlDeviceCapability : int {};
enum qlRenderDeviceEvent : int {};
enum qlTextureFormat : int {};
enum qlFrameBufferFormat : int {};
enum qlDepthBufferFormat : int {};
// Tells CreateRenderSurface which of the three creators below it is serving, since all of them end
// in that one call.
enum qlRenderSurfaceType : int {
  qlRenderSurfaceType_Texture = 0,
  qlRenderSurfaceType_FrameBuffer = 1,
  qlRenderSurfaceType_DepthBuffer = 2,
};

// Zero is reserved for no frame, so a real frame needs a non-zero index to be told apart.
constexpr int qlFrameIndexNull = 0;

typedef void (*qlRenderDeviceEventCallback)(const void* data);

// A status from 0 to 5 can index frameIndex directly; 6 would be past its end. The zero defaults
// equal qlFrameIndexNull, so a fresh status refers to no frame.
struct qlFramePipelineStatus {
  bool flag = false;
  int frameIndex[6] = {0, 0, 0, 0, 0, 0};  // one per qlFrameStatus 0-5
  uint32_t refreshCount = 0;
  uint32_t fieldType = 0;
};

// The base device returns these defaults for every mode, so code that divides by width or height
// must allow for 0.
struct qlDisplayModeInfo {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  uint8_t flags[4] = {0, 0, 0, 0};
  float pixelAspect = 1.0f;
  float refreshRate = 0.0f;
};

struct qlTextureMemoryStatus {
  uint32_t words[2][5] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
};

// For example, colour 0x80FF0000 has alpha 0x80, full red, and no green or blue. The default 0
// also has zero alpha, so set the colour explicitly.
struct qlScreenVertex {
  float x = 0.0f, y = 0.0f;
  uint32_t colour = 0;  // 0xAARRGGBB
  float u = 0.0f, v = 0.0f;
};

// Both depths default to 0, which is an empty range, so a caller has to fill them in along with
// the size.
struct qlDeviceViewport {
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t colour = 0;
  int depthLayer = 0;
  float minimumDepth = 0.0f, maximumDepth = 0.0f;
};

struct qlDeviceLight {
  int type = 0;
  mlVector3D direction;
  qlColor colour;
};

struct qlPlaneEquation {
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};

// Optional device extensions, each known by its name.
class qlRenderDeviceExtension {
 public:
  // Must stay virtual: DeleteExtension deletes through this base type, and the derived destructor
  // has to run.
  virtual ~qlRenderDeviceExtension() {}
  static bool CompareExtensionID(const char* a, const char* b);
};

// The base setters for textures, targets, partition and display mode record what their getters
// return. An override that neither calls the base setter nor replaces the matching getter leaves
// that getter returning an old value.
class qlRenderDeviceBase {
 public:
  qlRenderDeviceBase();
  virtual ~qlRenderDeviceBase();

  // IsRunning is not virtual and reads only the base state, so an override must call this version.
  // Otherwise DeleteDevice sees a stopped device and skips its Shutdown.
  virtual void Startup();
  virtual void Shutdown();
  // An override must call the base here and in EndFrame too, because IsRendering and the sampling
  // hooks depend on them.
  virtual void BeginFrame();
  virtual void EndFrame();
  // Creators give null on a device without the feature, so check the result. Return each object to
  // the matching Delete method of the device that made it.
  virtual qlVertexSet* CreateVertexSet(int vertexCount, uint32_t attributes) { return nullptr; }
  virtual void DeleteVertexSet(qlVertexSet*) {}
  virtual qlGeometrySet* CreateGeometrySet(qlVertexSet&, qlFaceSet&, const qlGeometrySetInfo&) { return nullptr; }
  virtual void DeleteGeometrySet(qlGeometrySet*) {}
  // State blocks travel as void pointers, so the compiler cannot catch a block of the wrong kind.
  // Pass only blocks made by the same device.
  virtual void* CreateStateBlock() { return nullptr; }
  virtual void DeleteStateBlock(void*) {}
  virtual void* CloneStateBlock(void*) { return nullptr; }
  virtual qlShader* CreateShader(const char* standardName) { return nullptr; }
  virtual void DeleteShader(qlShader*) {}
  virtual qlRenderDeviceExtension* CreateExtension(const char* id) { return nullptr; }
  virtual void DeleteExtension(qlRenderDeviceExtension* extension);
  // The console text the device keeps (null when it has none). The device
  // deletes it at shut-down, so a user asks here each time it prints.
  virtual qlxConsoleText* GetConsoleText() const { return nullptr; }
  // The three creators that follow call this virtual method with a bit depth and a type, so
  // overriding it alone serves all of them.
  virtual qlRenderSurface* CreateRenderSurface(int width, int height, int bitsPerPixel, qlRenderSurfaceType type,
                                               qlVideoObjectAllocationContext* context) {
    return nullptr;
  }
  virtual qlRenderSurface* CreateTextureRenderSurface(int width, int height, qlTextureFormat format,
                                                      qlVideoObjectAllocationContext* context);
  virtual qlRenderSurface* CreateFrameBuffer(int width, int height, qlFrameBufferFormat format,
                                             qlVideoObjectAllocationContext* context);
  virtual qlRenderSurface* CreateDepthBuffer(int width, int height, qlDepthBufferFormat format,
                                             qlVideoObjectAllocationContext* context);
  virtual void DeleteRenderSurface(qlRenderSurface*) {}
  virtual qlTextureGroupRegion* CreateTextureGroupRegion(int size, qlVideoObjectAllocationContext*) { return nullptr; }
  virtual void DeleteTextureGroupRegion(qlTextureGroupRegion*) {}
  virtual void Render(qlVertexSet&, qlFaceSet&) {}
  virtual void ProcessVertexSet(qlVertexSet&) {}
  virtual void RenderGeometrySet(qlGeometrySet&, void* stateBlock) {}
  virtual void RenderLine2D(const qlScreenVertex&, const qlScreenVertex&) {}
  virtual void RenderTriangle2D(const qlScreenVertex&, const qlScreenVertex&, const qlScreenVertex&) {}
  // Two opposite corners describe the whole rectangle, each with its own colour and texture
  // coordinates.
  virtual void RenderRect(const qlScreenVertex& topLeft, const qlScreenVertex& bottomRight) {}
  virtual void RenderPrimitive(qlRenderPrimitiveType, const qlPrimitiveVertex*, int count) {}
  virtual qlRenderDevicePrimitive* GetPrimitiveRenderer() { return nullptr; }
  // Indices are 16 bits wide, so one call can address vertices 0 to 65535 at most.
  virtual void RenderPrimitiveIndexed(qlRenderPrimitiveType, const qlPrimitiveVertex*, int vertexCount,
                                      const uint16_t* indices, int indexCount) {}
  virtual void SetLight(int index, const qlDeviceLight&) {}
  virtual void SetLightEnabled(int index, bool) {}
  virtual void SetViewport(const qlDeviceViewport&) {}
  virtual void ClearViewport(uint32_t flags, uint32_t colour, float depth, int stencil) {}
  virtual void SetMaterial(const qlMaterial&) {}
  virtual void SetTexture(int stage, const qlTexture* texture);
  virtual void GetStateBlock(void* stateBlock) {}
  virtual void SetStateBlock(void* stateBlock) {}
  virtual void ApplyGeometrySetToStateBlock(void* stateBlock, qlGeometrySet*) {}
  virtual bool OptimiseStateBlock(void* previous, void* stateBlock) { return false; }
  virtual void SetClipPlane(int index, const qlPlaneEquation&) {}
  virtual void SetDisplayMode(int mode);
  virtual void SetRenderState(qlRenderState, int value) {}
  virtual void SetRenderStateClipStatus(int clipFlags) {}
  virtual void SetRenderOption(qlRenderOption, bool) {}
  virtual void SetRenderValue(qlRenderValue, float) {}
  // The base discards what SetRenderState receives and answers 0 here, so reading a state back
  // proves nothing on a device without an override.
  virtual int GetRenderState(qlRenderState) { return 0; }
  virtual bool GetRenderOption(qlRenderOption) { return false; }
  virtual float GetRenderValue(qlRenderValue) { return 0.0f; }
  virtual void SetDepthLayer(int layer, const qlDeviceDepthLayer&) {}
  virtual void SetTransform(qlRenderTransformState, const mlMatrix4x4&) {}
  virtual void SetTransformModelToCamera(const mlMatrix3x4&, uint32_t flags) {}
  virtual qlPlaneEquation GetClipPlane(int index);
  // The base leaves the output matrix untouched, and GetViewport likewise, so initialise the
  // argument before calling.
  virtual void GetTransform(qlRenderTransformState, mlMatrix4x4*) {}
  virtual void GetViewport(qlDeviceViewport&) {}
  virtual qlTexture* GetTexture(int stage);
  virtual qlMaterial* GetMaterial() { return nullptr; }
  virtual void SetShader(int slot, qlShader*) {}
  virtual qlShader* GetShader(int slot) { return nullptr; }
  virtual void SetShaderBlock(uint32_t block) {}
  virtual uint32_t GetShaderBlock() { return 0; }
  virtual void LoadShaderGroup(qlShaderGroup&) {}
  virtual qlShaderGroup* GetShaderGroup();
  virtual void SetTextureRegion(qlTextureRegion*) {}
  virtual void FlushTextureMemory() {}
  virtual qlTextureRegion* GetTextureRegion() { return nullptr; }
  virtual qlTextureMemoryStatus GetTextureMemoryStatus();
  virtual void SetRenderScheme(qlRenderScheme*) {}
  virtual qlRenderScheme* GetRenderScheme() { return nullptr; }
  virtual void SetVideoPartition(qlVideoMemoryPartition* partition);
  virtual qlVideoMemoryPartition* GetVideoPartition();
  virtual void SetRenderTarget(qlRenderSurface* target);
  virtual qlRenderSurface* GetRenderTarget();
  virtual void SetDisplayTarget(qlFrameBuffer* target);
  virtual qlFrameBuffer* GetDisplayTarget();
  virtual int GetDisplayMode();
  // With a count of 0, a loop over the display modes simply does not run on a base device.
  virtual int GetDisplayModeCount() { return 0; }
  virtual qlDisplayModeInfo GetDisplayModeInfo(int mode);
  virtual qlFramePipelineStatus GetFramePipelineStatus();
  virtual bool IsCapabilitySupported(qlDeviceCapability, int) { return false; }
  virtual void SetEventCallback(qlRenderDeviceEvent, qlRenderDeviceEventCallback callback) {}
  virtual qlRenderDeviceEventCallback GetEventCallback(qlRenderDeviceEvent) { return nullptr; }

  bool IsRunning() const;
  bool IsRendering() const;
  // Public, but not tracked: the base Shutdown disconnects only what the base Startup connected. A
  // device that calls this itself must also call DisconnectDevice.
  void ConnectDevice();
  void DisconnectDevice();

  static qlRenderDeviceBase* s_instance;

 private:
  // A copy would share m_state, and the second destructor would delete it again.
  qlRenderDeviceBase(const qlRenderDeviceBase&) = delete;
  qlRenderDeviceBase& operator=(const qlRenderDeviceBase&) = delete;

  struct State;
  State* m_state;
};

// Hooks the renderer's managers fill when they exist; each may stay null.
struct qlRenderDeviceBaseHooks {
  void (*beginSamplingPeriod)(int counter);  // the resource manager's counters
  void (*endProfilerSamplingPeriod)();       // the renderer's profiler
  qlShaderGroup* (*currentShaderGroup)();    // the shader manager's group
  qlVideoMemoryPartition* (*userPartition)();  // the user video partition
  // The device returned is later destroyed with delete in DeleteDevice, so it must be allocated
  // with new.
  qlRenderDeviceBase* (*createConsoleDevice)();  // the console device
};
// Entries may be filled during static initialisation or later; the base tests each pointer before
// calling through it.
extern qlRenderDeviceBaseHooks g_qlRenderDeviceBaseHooks;

class qlRenderDeviceManager {
 public:
  // The console device when one is built in, else a base device (not started).
  static qlRenderDeviceBase* CreateDevice();
  // Shuts a running device down, then deletes it; null is ignored.
  static void DeleteDevice(qlRenderDeviceBase* device);
};

class qlRenderDeviceUtility {
 public:
  // Render state 8 (pixel blend) then 4 (texture blend): 2 on, 0 off.
  static void SetTransparencyEnabled(bool on);
  // Does nothing when no device is current. The colour is passed on as 0xAARRGGBB, and blending
  // stays as last set, so call SetTransparencyEnabled first if alpha matters.
  static void RenderRect(const qlDeviceRect& rect, uint32_t colour);
};

// The fatal-error display callback: the console device's fatal-error screen.
void qlInternal_RenderFatalErrorScreen(const char* message);
