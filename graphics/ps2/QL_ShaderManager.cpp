/*
 * Loads a shader group's microcode, numbers the context sources its shaders read, and sends the
 * active shaders' jump table and contexts to VU1. A group is loaded first, because shader blocks
 * hold indices into it; the active shaders are then chosen singly or by block.
 * FlushActiveShaderList places the contexts and writes the table, and FlushActiveShaderContexts
 * then uploads the contexts that were moved or whose sources changed. The device's state writes
 * come in through a source object at the end, which marks the same change bits. The state is
 * static and shared, so one group and one active list exist at a time.
 */
#include "graphics/ps2/QL_ShaderManager.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"

qlShaderGroup* qlShaderManagerState::g_currentShaderGroup = nullptr;
qlShader* qlShaderManagerState::g_loadedShaderArray[c_qlShaderGroupMaxShaders];
int qlShaderManagerState::g_loadedShaderCount = 0;
qlShaderContextSourceBase* qlShaderManagerState::g_loadedSourceArray[c_qlMaxLoadedSources];
int qlShaderManagerState::g_loadedSourceCount = 0;
// One slot longer than the active maximum; the code here keeps that last slot null as an end
// marker.
qlShader* qlShaderManagerState::g_activeShaderArray[c_qlMaxActiveShaders + 1];
int qlShaderManagerState::g_activeShaderCount = 0;
uint32_t qlShaderManagerState::g_currentShaderBlock = c_qlShaderBlockNone;
bool qlShaderManagerState::g_isShaderJumpTableValid = false;
int qlShaderManagerState::g_extraFixedContextSpaceInBytes = 0;
bool qlShaderManagerState::g_forceContextLoadForActiveShader[c_qlMaxActiveShaders + 1];
bool qlShaderManagerState::g_forceContextLoadForAnyShaders = false;
uint32_t qlShaderManagerState::g_activeShaderSources = 0;
uint32_t g_qlShaderManagerInternal_vertexShaderDebugMode = 0;

// These sources wrap globals defined elsewhere. A value written straight to such a global, without
// Publish or MarkChanged, sets no change bit and so triggers no upload.
qlShaderContextSource<mlMatrix4x4> g_transformStateSource_modelToCamera(&g_modelToCamera, "mlMatrix4x4");
qlShaderContextSource<mlMatrix4x4> g_transformStateSource_cameraToDevice(&g_ps2TransformState[0], "mlMatrix4x4");
qlShaderContextSource<qlTransformClipShaderState> g_transformStateSource_clipStatus(&g_clipStatus,
                                                                                   "qlTransformClipShaderState");
qlShaderContextSource<qlColor> g_materialStateSource_materialDiffuse(&g_materialState, "qlColor");
qlShaderContextSource<qlPS2Internal_LightState> g_materialStateSource_lightState(&g_lightState,
                                                                                 "qlPS2Internal_LightState");
qlShaderContextSource<mlMatrix3x4> g_transformStateSource_texture(&g_textureTransform, "mlMatrix3x4");

const char* const qlShaderName_DefaultTransformClip = "DefaultTransformClip";

typedef qlShaderManagerState S;

namespace {

void ClearActive() {
  for (int i = 0; i <= c_qlMaxActiveShaders; ++i) {
    S::g_activeShaderArray[i] = nullptr;
    S::g_forceContextLoadForActiveShader[i] = false;
  }
  S::g_activeShaderCount = 0;
  S::g_forceContextLoadForAnyShaders = false;
}

// Stops at the first null slot, so a shader placed after a gap does not count: with slots 0 and 2
// filled the result is 1.
int CountActive() {
  int n = 0;
  while (n < c_qlMaxActiveShaders && S::g_activeShaderArray[n]) ++n;
  return n;
}

// The device asks for the loaded group when it picks the shader block of a
// model-space primitive's vertex format.
struct InstallCurrentShaderGroup {
  InstallCurrentShaderGroup() {
    // Runs during static initialisation. The lambda reads the pointer when called, so the device
    // sees whichever group is loaded at that moment.
    g_qlRenderDeviceBaseHooks.currentShaderGroup = [] { return qlShaderManagerState::g_currentShaderGroup; };
  }
} s_installCurrentShaderGroup;

void CheckActiveIndex(int index, const char* what) {
  if (index < 0 || index >= c_qlMaxActiveShaders)
    zorFATAL("qlShaderManager::%s() -- active shader index %d out of range 0-3\n", what, index);
}

}  // namespace

void qlShaderManager::Startup() {
  S::g_currentShaderBlock = c_qlShaderBlockNone;
  S::g_extraFixedContextSpaceInBytes = 0;
}

void qlShaderManager::Shutdown() {
  S::g_currentShaderGroup = nullptr;
  S::g_loadedShaderCount = 0;
  S::g_loadedSourceCount = 0;
  ClearActive();
}

// Makes the group current: drops the old group's microcode and change bits, loads the new
// programs, then renumbers the sources. The active list ends up empty, so shaders must be chosen
// again afterwards.
void qlShaderManager::LoadShaderGroup(qlShaderGroup& group) {
  // Groups are compared by address, so shaders added to a group that is already current are not
  // picked up by loading it again.
  if (S::g_currentShaderGroup == &group) return;
  if (S::g_currentShaderGroup) {
    for (int i = 0; i < S::g_loadedShaderCount; ++i)
      if (vu1MicroManager) vu1MicroManager->Flush(S::g_loadedShaderArray[i]->GetID());
    // A source that is absent from the new group would otherwise keep its old bit and mark another
    // source's changes.
    for (int i = 0; i < S::g_loadedSourceCount; ++i) S::g_loadedSourceArray[i]->SetChangeBit(0);
  }
  S::g_loadedSourceCount = 0;
  S::g_loadedShaderCount = 0;
  ClearActive();
  S::g_currentShaderGroup = &group;
  for (int i = 0; i < group.GetShaderCount(); ++i) {
    qlShader* shader = group.GetShader(i);
    S::g_loadedShaderArray[S::g_loadedShaderCount++] = shader;
    shader->SetProgramStart(LoadMicrocode(shader->GetID()));
    for (qlShaderContextSourceBase* source : shader->GetContextSources()) {
      bool known = false;
      // A source shared by several shaders is numbered once, so a single change reaches all of
      // them.
      for (int k = 0; k < S::g_loadedSourceCount && !known; ++k) known = S::g_loadedSourceArray[k] == source;
      if (known) continue;
      if (S::g_loadedSourceCount >= c_qlMaxLoadedSources)
        zorFATAL("qlShaderManager::LoadShaderGroup() -- more than %d context sources in the group\n"
                 "Shader name: \"%s\"\nSource: \"%s\"\n",
                 c_qlMaxLoadedSources, shader->GetName(), source->GetName());
      // Bits go out in order of first appearance: the third distinct source gets 1 << 2 = 4.
      source->SetChangeBit(1u << S::g_loadedSourceCount);
      S::g_loadedSourceArray[S::g_loadedSourceCount++] = source;
    }
  }
  // The mask is the union of the shader's source bits. One that reads the sources with bits 1 and
  // 4 gets 5, and a change to either triggers its upload.
  for (int i = 0; i < S::g_loadedShaderCount; ++i) {
    uint32_t mask = 0;
    for (qlShaderContextSourceBase* source : S::g_loadedShaderArray[i]->GetContextSources())
      mask |= source->GetChangeBit();
    S::g_loadedShaderArray[i]->SetSourceMask(mask);
  }
  // Marks every source as changed, since the bits have just been reassigned and earlier change
  // marks no longer mean anything.
  g_shaderSourceChanges = 0xFFFFFFFFu;
  S::g_isShaderJumpTableValid = false;
  S::g_currentShaderBlock = c_qlShaderBlockNone;
}

// Passing null ends the active list at this slot, even if later slots are filled. The jump table
// must be flushed again before it matches the new list.
void qlShaderManager::SetActiveShader(int index, qlShader* shader) {
  CheckActiveIndex(index, "SetActiveShader");
  S::g_activeShaderArray[index] = shader;
  S::g_currentShaderBlock = c_qlShaderBlockNone;
  S::g_activeShaderCount = CountActive();
  S::g_isShaderJumpTableValid = false;
}

qlShader* qlShaderManager::GetActiveShader(int index) {
  CheckActiveIndex(index, "GetActiveShader");
  return S::g_activeShaderArray[index];
}

// Unpacks a block into the active list. Bits 0-2 hold the shader count and each following group of
// six bits holds a group index. For example, 0x22A gives 0x22A & 7 = 2 shaders, with indices
// (0x22A >> 3) & 63 = 5 and (0x22A >> 9) & 63 = 1.
void qlShaderManager::SetShaderBlock(uint32_t block) {
  const int n = int(block & 7);
  // The three count bits can hold up to 7, more than the active array has room for.
  if (n > c_qlMaxActiveShaders) zorFATAL("qlShaderManager::SetShaderBlock() -- block 0x%08X names %d shaders\n", block, n);
  qlShaderGroup* group = S::g_currentShaderGroup;
  for (int i = 0; i < n; ++i) {
    const int index = int(block >> (3 + 6 * i)) & 63;
    if (!group || index >= group->GetShaderCount())
      zorFATAL("qlShaderManager::SetShaderBlock() -- block 0x%08X names shader %d of a group of %d\n", block, index,
               group ? group->GetShaderCount() : 0);
    S::g_activeShaderArray[i] = group->GetShader(index);
  }
  // Clears leftovers from a longer list, including the end marker; a later SetActiveShader
  // recounts up to the first null and would otherwise count them.
  for (int i = n; i <= c_qlMaxActiveShaders; ++i) S::g_activeShaderArray[i] = nullptr;
  S::g_activeShaderCount = n;
  S::g_currentShaderBlock = c_qlShaderBlockNone;
  S::g_isShaderJumpTableValid = false;
}

// The inverse of SetShaderBlock, built from the active list on each call. Active shaders 5 and 1
// give 2 | 5 << 3 | 1 << 9 = 0x22A. An active shader from outside the current group is fatal,
// because it has no index to pack.
uint32_t qlShaderManager::GetShaderBlock() {
  uint32_t block = uint32_t(S::g_activeShaderCount);
  for (int i = 0; i < S::g_activeShaderCount; ++i) {
    qlShader* shader = S::g_activeShaderArray[i];
    const int index = FindShaderIndexInGroup(S::g_currentShaderGroup, shader);
    if (index < 0 || !IsShaderLoaded(shader))
      zorFATAL("qlShaderManager::GetShaderBlock() -- active shader %d is not loaded\nShader name: \"%s\"\n", i,
               shader->GetName());
    block |= uint32_t(index) << (3 + 6 * i);
  }
  return block;
}

bool qlShaderManager::IsShaderLoaded(const qlShader* shader) {
  for (int i = 0; i < S::g_loadedShaderCount; ++i)
    if (S::g_loadedShaderArray[i] == shader) return true;
  return false;
}

// Takes effect at the next FlushActiveShaderList, which divides by 16 to get quadwords, so bytes
// beyond a multiple of 16 are dropped.
void qlShaderManager::ReserveExtraFixedContextSpace(int bytes) { S::g_extraFixedContextSpaceInBytes = bytes; }

// Appends the jump table packet: a header quadword, then a pair of words with the shader count and
// debug mode, then a program start and context address for each active shader. It also assigns the
// context addresses, so it has to run before the contexts are uploaded.
void qlShaderManager::FlushActiveShaderList() {
  const int n = S::g_activeShaderCount;
  // There are n + 1 pairs, two to a quadword, rounded up: 3 shaders make 4 pairs in 2 quadwords,
  // and 2 shaders make 3 pairs, also in 2.
  const int quadwords = (n >> 1) + 1;
  uint32_t* q = qlPS2Internal_AppendToDisplayList(1 + quadwords);
  q[0] = 0x10000000u | uint32_t(quadwords);
  q[1] = 0;
  q[2] = 0x01000404u;
  q[3] = 0x64000004u | uint32_t(n + 1) << 16;
  uint32_t* item = q + 4;
  item[0] = uint32_t(n);
  item[1] = g_qlShaderManagerInternal_vertexShaderDebugMode;
  // Contexts without a fixed address are packed one after another, starting past the reserved
  // extra space. Addresses count quadwords.
  int dynamic = c_qlDynamicContextBase + S::g_extraFixedContextSpaceInBytes / 16;
  uint32_t sources = 0;
  for (int i = 0; i < n; ++i) {
    qlShader* shader = S::g_activeShaderArray[i];
    int address = shader->GetContextAddressFixed();
    if (address == 0) {
      address = dynamic;
      dynamic += shader->GetContextSize();
      // This tests the end of the context, so one that finishes exactly at the limit still fits.
      if (dynamic > c_qlContextLimit)
        zorFATAL("qlShaderManager::FlushActiveShaderList() -- context of active shader %d ends at %d, past %d\n"
                 "Shader name: \"%s\"\n",
                 i, dynamic, c_qlContextLimit, shader->GetName());
      // The context may have moved, or another shader's may have used this space, so it is
      // uploaded even if none of its sources changed. Contexts at fixed addresses rely on the
      // change bits alone.
      S::g_forceContextLoadForActiveShader[i] = true;
      S::g_forceContextLoadForAnyShaders = true;
    }
    shader->SetContextAddress(address);
    item[2 + 2 * i] = uint32_t(shader->GetProgramStart());
    item[3 + 2 * i] = uint32_t(address);
    sources |= shader->GetSourceMask();
  }
  // An even shader count leaves half of the last quadword unused, and it is zeroed here: with n =
  // 2 those are words 6 and 7.
  if ((n & 1) == 0) {
    item[2 + 2 * n] = 0;
    item[3 + 2 * n] = 0;
  }
  S::g_isShaderJumpTableValid = true;
  S::g_activeShaderSources = sources;
}

void qlShaderManager::FlushActiveShaderContexts() {
  // The snapshot decides which unforced shaders load, so a bit marked by a LoadContext during the
  // loop does not pull in later shaders.
  const uint32_t changes = g_shaderSourceChanges;
  for (int i = 0; i < S::g_activeShaderCount; ++i) {
    qlShader* shader = S::g_activeShaderArray[i];
    if (S::g_forceContextLoadForActiveShader[i]) {
      const uint32_t saved = g_shaderSourceChanges;
      // With all bits set, a LoadContext that tests single sources treats each one as changed and
      // sends its whole context. The real bits are put back for the shaders that follow.
      g_shaderSourceChanges = 0xFFFFFFFFu;
      shader->LoadContext();
      g_shaderSourceChanges = saved;
      S::g_forceContextLoadForActiveShader[i] = false;
    } else if (shader->GetSourceMask() & changes) {
      shader->LoadContext();
    }
  }
  g_shaderSourceChanges = 0;
  S::g_forceContextLoadForAnyShaders = false;
}

// ---------------------------------------------------------------- transform and clip

qlShader_TransformClip::qlShader_TransformClip() {
  SetClassName("qlShader_TransformClip");
  // With a fixed address this context is not forced by a list flush; it reloads when one of the
  // three sources below changes.
  SetContextAddressFixed(clipShaderContextAddress);
  AddContextSource(&g_transformStateSource_modelToCamera);
  AddContextSource(&g_transformStateSource_cameraToDevice);
  AddContextSource(&g_transformStateSource_clipStatus);
}

qlShader_TransformClip::~qlShader_TransformClip() {}

// The clip data is sent only while clipping is on, but the enable word goes out either way so that
// the VU1 side also learns when clipping is turned off. Clip status is one of the sources, so
// switching it on brings the clip data along.
void qlShader_TransformClip::LoadContext() {
  if (g_clipStatus) LoadClipContext();
  uint32_t* clipEnabled = qlPS2Internal_SetupContextTransferPacket(16, clipShaderContextAddress + 8);
  clipEnabled[0] = g_clipStatus ? 1u : 0u;
}

// ---------------------------------------------------------------- the device's sources

namespace {

// What the render-state cache publishes: each write goes through a source,
// so the contexts that read it reload.
class DeviceShaderContextSources : public qlPS2ShaderContextSources {
 public:
  bool GetClipNeeded() override { return g_clipStatus != 0; }
  void PublishClipNeeded(bool needed) override { g_transformStateSource_clipStatus.Publish(needed ? 1 : 0); }
  void PublishAmbientColour(const qlColor& colour) override {
    // Only one field changes, so it is written in place and the whole light state is marked as
    // changed.
    g_lightState.ambient = colour;
    g_materialStateSource_lightState.MarkChanged();
  }
  float GetLightStateWord(int word) override {
    float v;
    // Words are addressed by byte offset, so word 5 starts at byte 20. Copying the bytes avoids
    // reading the structure through a float pointer.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&g_lightState) + 4 * CheckedWord(word), 4);
    return v;
  }
  void PublishLightStateWord(int word, float value) override {
    std::memcpy(reinterpret_cast<uint8_t*>(&g_lightState) + 4 * CheckedWord(word), &value, 4);
    g_materialStateSource_lightState.MarkChanged();
  }
  qlColor GetMaterialDiffuse() override { return g_materialState; }
  void PublishMaterialDiffuse(const qlColor& colour) override { g_materialStateSource_materialDiffuse.Publish(colour); }

 private:
  static int CheckedWord(int word) {
    // Valid words are 0-21, which keeps access within the first 88 bytes of the light state.
    if (word < 0 || word >= 22) zorFATAL("qlPS2Internal_LightState -- word %d out of range\n", word);
    return word;
  }
};

DeviceShaderContextSources s_deviceShaderContextSources;

}  // namespace

// The object is static, so the caller must not delete it.
qlPS2ShaderContextSources* qlPS2Internal_GetDeviceShaderContextSources() { return &s_deviceShaderContextSources; }
