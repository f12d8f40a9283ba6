/*
 * Keeps the fog and alpha-fade settings with flags that mark them as changed, and a table of
 * counters per resource type. Fog setters store their value and raise a flag, and the colour and
 * enable setters also go through one routine that writes the hardware register. The counter table
 * is named and zeroed by a static object during program start, which also hooks the sampling into
 * the device's frame start. Each sampling moves the running count into the previous one, so a
 * reader sees the finished period while the next one builds up.
 */
#include "graphics/ps2/QL_RenderStates.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"

qlPS2Internal_FogState g_fogState;

// The parameter flags start raised so that the initial ranges count as changed before any setter
// has run.
qlPS2Internal_FogState::qlPS2Internal_FogState()
    : fogColor(0xFFFFFFFFu),
      fogEnabled(false),
      fogStart(1.0f),
      fogEnd(1000.0f),
      fogNearOpacity(0.0f),
      fogFarOpacity(1.0f),
      alphaFadeStart(1.0f),
      alphaFadeEnd(1000.0f),
      alphaFadeEnabled(false),
      alphaFadeParametersChanged(true),
      alphaFadeEnableChanged(true),
      fogParametersChanged(true) {}

// The range setters don't compare with the old value, so storing the same number again still
// raises the flag.
void qlPS2Internal_FogState::SetFogStart(float v) {
  fogStart = v;
  fogParametersChanged = true;
}
void qlPS2Internal_FogState::SetFogEnd(float v) {
  fogEnd = v;
  fogParametersChanged = true;
}
void qlPS2Internal_FogState::SetFogNearOpacity(float v) {
  fogNearOpacity = v;
  fogParametersChanged = true;
}
void qlPS2Internal_FogState::SetFogFarOpacity(float v) {
  fogFarOpacity = v;
  fogParametersChanged = true;
}
void qlPS2Internal_FogState::SetAlphaFadeStart(float v) {
  alphaFadeStart = v;
  alphaFadeParametersChanged = true;
}
void qlPS2Internal_FogState::SetAlphaFadeEnd(float v) {
  alphaFadeEnd = v;
  alphaFadeParametersChanged = true;
}

void qlPS2Internal_FogState::SetFogEnabled(bool on) {
  if (on == fogEnabled) return;
  fogEnabled = on;
  // Must follow the assignment, since the call reads fogEnabled. Switching on writes a colour that
  // was set while fog was off; switching off writes nothing, so the register keeps its last
  // colour.
  ApplyFogColor();
  fogParametersChanged = true;
}

void qlPS2Internal_FogState::SetFogColor(uint32_t colour) {
  if (colour == fogColor) return;
  fogColor = colour;
  ApplyFogColor();
}

// Raises both parameter flags although no stored value changed, so fog and fade ranges are treated
// as stale after a new projection.
void qlPS2Internal_FogState::CameraToScreenChanged() {
  alphaFadeParametersChanged = true;
  fogParametersChanged = true;
}

void qlPS2Internal_FogState::ApplyFogColor() const {
  if (!fogEnabled) return;
  // The top byte of the colour is dropped. For example, 0xFF102030 gives red 0x10, green 0x20 and
  // blue 0x30, and is written as 0x302010.
  const uint64_t red = (fogColor >> 16) & 0xFFu, green = (fogColor >> 8) & 0xFFu, blue = fogColor & 0xFFu;
  qlRenderDevice_PlayStation2::SetGSRegister(qlGS_FOGCOL, red | green << 8 | blue << 16);
}

// ---------------------------------------------------------------- resource manager

namespace {

const char* const c_unknown = "<unknown>";

struct qlResourceManagerInternal {
  static qlResourceStatus s_status[qlResourceType_Count][qlResourceCounter_Count];
  static const char* s_typeName[qlResourceType_Count];
  static const char* s_counterName[qlResourceCounter_Count];
};
qlResourceStatus qlResourceManagerInternal::s_status[qlResourceType_Count][qlResourceCounter_Count];
const char* qlResourceManagerInternal::s_typeName[qlResourceType_Count];
const char* qlResourceManagerInternal::s_counterName[qlResourceCounter_Count];

// Hands the index back unchanged so that the check can sit inside a subscript. The enums are plain
// ints, so a cast can carry a negative or too large value.
int CheckedType(int type) {
  if (type < 0 || type >= qlResourceType_Count) zorFATAL("qlResourceManager -- resource type %d out of range", type);
  return type;
}
int CheckedCounter(int counter) {
  if (counter < 0 || counter >= qlResourceCounter_Count)
    zorFATAL("qlResourceManager -- resource counter %d out of range", counter);
  return counter;
}

// Adapts the hook's int parameter to the enum; the range check happens in BeginSamplingPeriod.
void SampleCounter(int counter) { qlResourceManager::BeginSamplingPeriod(static_cast<qlResourceCounter>(counter)); }

// The device base samples the per-frame counters at every frame start.
struct InstallSampling {
  InstallSampling() {
    // Runs before the hook is set, so the table is ready by the first sampling.
    qlResourceManager::Startup();
    g_qlRenderDeviceBaseHooks.beginSamplingPeriod = &SampleCounter;
  }
} s_installSampling;

}  // namespace

// Calling this again zeroes every counter, including the previous values.
void qlResourceManager::Startup() {
  static const char* const c_types[qlResourceType_Count] = {
      "Vertex",       "VertexGeneric",       "MeshElement",          "StateBlock",
      "SurfaceProperties", "GeometrySet",    "VertexSet",            "FaceSet",
      "Texture",      "Shader",              "SceneDisplay",         "SceneNodePrototype",
      "SceneNodeName", "SceneNodeTransform", "SceneNodeBoundingVolume", "RenderSurface",
      "TextureGroup", "SceneNode",           "Camera",               "Light",
      "MeshSurface",  "Scene",               "SceneNodeInstance",    "StaticSceneNodeGroup",
      "TextureGroupSwitcher", "SceneNodeUpdateBehaviour", "SceneNodeCullBehaviour",
      "SceneNodeRenderBehaviour", "SceneStreamConnection"};
  static const char* const c_counters[qlResourceCounter_Count] = {"Memory", c_unknown, "Instance", "Update",
                                                                   "Cull",   "Render",  "Serialise"};
  for (int t = 0; t < qlResourceType_Count; ++t) qlResourceManagerInternal::s_typeName[t] = c_types[t];
  for (int c = 0; c < qlResourceCounter_Count; ++c) {
    qlResourceManagerInternal::s_counterName[c] = c_counters[c];
    ResetCounterForAllTypes(static_cast<qlResourceCounter>(c));
  }
}

void qlResourceManager::ResetCounter(qlResourceType type, qlResourceCounter counter) {
  qlResourceManagerInternal::s_status[CheckedType(type)][CheckedCounter(counter)] = qlResourceStatus{0, 0, 0};
}

void qlResourceManager::ResetCounterForAllTypes(qlResourceCounter counter) {
  for (int t = 0; t < qlResourceType_Count; ++t) ResetCounter(static_cast<qlResourceType>(t), counter);
}

// Points into the static table, so the pointer stays valid for the whole run, but its current
// count drops to zero at each sampling.
qlResourceStatus* qlResourceManager::GetResourceStatus(qlResourceType type, qlResourceCounter counter) {
  return &qlResourceManagerInternal::s_status[CheckedType(type)][CheckedCounter(counter)];
}

const char* qlResourceManager::GetResourceName(qlResourceType type) {
  const char* name = qlResourceManagerInternal::s_typeName[CheckedType(type)];
  // The name is null until Startup has filled the table.
  return name ? name : c_unknown;
}

const char* qlResourceManager::GetCounterName(qlResourceCounter counter) {
  const char* name = qlResourceManagerInternal::s_counterName[CheckedCounter(counter)];
  return name ? name : c_unknown;
}

void qlResourceManager::BeginSamplingPeriod(qlResourceCounter counter) {
  const int c = CheckedCounter(counter);
  for (int t = 0; t < qlResourceType_Count; ++t) {
    qlResourceStatus& s = qlResourceManagerInternal::s_status[t][c];
    // Copy before clearing: current 12 and previous 7 become current 0 and previous 12.
    s.previous = s.current;
    s.current = 0;
  }
}
