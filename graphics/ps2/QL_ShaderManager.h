#pragma once
// The shader manager: one shader group loaded at a time (its programs
// resident in micro memory, its sources numbered), up to four active shaders
// chained on every batch, the shader list the resident shader-manager
// program reads at VU1 quadwords 4-8, and the context uploads. A draw sets
// its block, flushes the list when the jump table is invalid and the
// contexts when a source they read changed. Limits (64 shaders a group, 32
// sources a loaded group, 4 active, contexts below quadword 117) are fatal
// errors, never writes over VU1 memory. Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_Shader.h"

constexpr uint32_t c_qlShaderBlockNone = 0x80000000u;
constexpr uint32_t c_qlShaderBlockVertexFormat = 0x80000001u;
constexpr int c_qlMaxActiveShaders = 4;
constexpr int c_qlMaxLoadedSources = 32;
constexpr int c_qlDynamicContextBase = 53;
constexpr int c_qlContextLimit = 117;

struct qlShaderManagerState {
  static qlShaderGroup* g_currentShaderGroup;
  static qlShader* g_loadedShaderArray[c_qlShaderGroupMaxShaders];
  static int g_loadedShaderCount;
  static qlShaderContextSourceBase* g_loadedSourceArray[c_qlMaxLoadedSources];
  static int g_loadedSourceCount;
  static qlShader* g_activeShaderArray[c_qlMaxActiveShaders + 1];
  static int g_activeShaderCount;
  static uint32_t g_currentShaderBlock;
  static bool g_isShaderJumpTableValid;
  static int g_extraFixedContextSpaceInBytes;
  static bool g_forceContextLoadForActiveShader[c_qlMaxActiveShaders + 1];
  static bool g_forceContextLoadForAnyShaders;
  static uint32_t g_activeShaderSources;
};
extern uint32_t g_qlShaderManagerInternal_vertexShaderDebugMode;

class qlShaderManager {
 public:
  static void Startup();
  static void Shutdown();
  static void LoadShaderGroup(qlShaderGroup& group);
  static void SetActiveShader(int index, qlShader* shader);
  static qlShader* GetActiveShader(int index);
  static void SetShaderBlock(uint32_t block);
  static uint32_t GetShaderBlock();
  static bool IsShaderLoaded(const qlShader* shader);
  static void ReserveExtraFixedContextSpace(int bytes);
  static void FlushActiveShaderList();
  static void FlushActiveShaderContexts();
};

// The device's sources.
extern qlShaderContextSource<mlMatrix4x4> g_transformStateSource_modelToCamera;
extern qlShaderContextSource<mlMatrix4x4> g_transformStateSource_cameraToDevice;
extern qlShaderContextSource<qlTransformClipShaderState> g_transformStateSource_clipStatus;
extern qlShaderContextSource<qlColor> g_materialStateSource_materialDiffuse;
extern qlShaderContextSource<qlPS2Internal_LightState> g_materialStateSource_lightState;
extern qlShaderContextSource<mlMatrix3x4> g_transformStateSource_texture;

// The default transform-and-clip stage: context at the fixed addresses 13-21.
class qlShader_TransformClip : public qlShader {
 public:
  qlShader_TransformClip();
  ~qlShader_TransformClip() override;
  void LoadContext() override;
};

extern const char* const qlShaderName_DefaultTransformClip;

class qlPS2ShaderContextSources;
// The sources the render-state cache publishes clip status, ambient, light
// words and material diffuse to (the device's g_ps2ShaderContextSources).
qlPS2ShaderContextSources* qlPS2Internal_GetDeviceShaderContextSources();
