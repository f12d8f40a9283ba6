/*
 * Compiles and draws skinned and morphing meshes by passing their geometry to the render device.
 * Data the device's compile step needs beyond its arguments travels through globals that are set
 * just before the call, and the pointers among them are cleared straight after. A static object
 * installs the hooks through which mesh code obtains and releases this extension.
 */
#include "graphics/ps2/QL_AnimationDeviceExtension.h"

#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader_Material.h"

qlGeometrySet* qlAnimationDeviceExtension_PlayStation2::CreateEnvelopeGeometry(
    qlVertexSet& vertices, qlFaceSet& faces, const qlGeometrySetInfo& info, const qlMeshEnvelopePatchInfo& patch,
    const int* localToGlobalBones, int boneCount) {
  // The microcode client reads what is being compiled from these.
  g_quenvarInternal_currentMeshEnvelopeBeingCompiled = &patch.boneCount;
  // These have to be in place before CreateGeometrySet runs. They point at the caller's data, so
  // they are reset once it returns and must not be relied on later.
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping = localToGlobalBones;
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneCount = boneCount;
  qlGeometrySet* set = m_device->CreateGeometrySet(vertices, faces, info);
  // The envelope shaders are attached only after creation succeeds; a failed creation is passed
  // back as null.
  if (set) set->SetShaderBlock(g_shadersForMeshEnvelopePNT);
  g_quenvarInternal_currentMeshEnvelopeBeingCompiled = nullptr;
  g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping = nullptr;
  return set;
}

void qlAnimationDeviceExtension_PlayStation2::DeleteEnvelopeGeometry(qlGeometrySet* set) {
  m_device->DeleteGeometrySet(set);
}

void qlAnimationDeviceExtension_PlayStation2::RenderEnvelopeGeometry(qlGeometrySet* set) {
  if (set) m_device->RenderGeometrySet(*set, nullptr);
}

// The matrices go to the shader class and not to a particular geometry set.
void qlAnimationDeviceExtension_PlayStation2::LoadMatrixArray(const mlMatrix3x4* const* matrices, int count) {
  qlShader_MeshEnvelope::LoadMatrixArray(matrices, count);
}

qlGeometrySet* qlAnimationDeviceExtension_PlayStation2::CreateVertexTweenGeometry(
    qlVertexSet& vertices, qlFaceSet& faces, const qlGeometrySetInfo& info, const qlMeshVertexTweenDeviceInfo& tween) {
  // Same pattern as for envelopes: the tween description is visible through the global only while
  // the set is being created.
  g_quenvarInternal_currentMeshVertexTweenBeingCompiled = &tween;
  qlGeometrySet* set = m_device->CreateGeometrySet(vertices, faces, info);
  if (set) set->SetShaderBlock(g_shadersForMeshVertexTweenPNT);
  g_quenvarInternal_currentMeshVertexTweenBeingCompiled = nullptr;
  return set;
}

void qlAnimationDeviceExtension_PlayStation2::DeleteVertexTweenGeometry(qlGeometrySet* set) {
  m_device->DeleteGeometrySet(set);
}

void qlAnimationDeviceExtension_PlayStation2::RenderVertexTweenGeometry(qlGeometrySet* set, float alpha) {
  // The alpha belongs to the shader class, not the set, so it is set right before the draw that
  // uses it.
  qlShader_MeshVertexTween::SetTweenAlpha(alpha);
  if (set) m_device->RenderGeometrySet(*set, nullptr);
}

namespace {

qlAnimationDeviceExtension* CreateForMeshes() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return nullptr;
  // The two extension interfaces are unrelated bases of one object, so only a dynamic_cast can
  // cross between them. It gives null if the device returns null or another kind of extension.
  return dynamic_cast<qlAnimationDeviceExtension*>(device->CreateExtension(c_qlAnimationExtensionID));
}

// Casts back to the device's own extension type, and does nothing for null.
void DeleteForMeshes(qlAnimationDeviceExtension* extension) {
  qlRenderDeviceExtension* e = dynamic_cast<qlRenderDeviceExtension*>(extension);
  if (!e) return;
  // Deletion goes through the device while one exists; otherwise the extension is deleted
  // directly.
  if (qlRenderDeviceBase::s_instance)
    qlRenderDeviceBase::s_instance->DeleteExtension(e);
  else
    delete e;
}

struct InstallAnimationHooks {
  InstallAnimationHooks() {
    // Runs during static initialisation. Hooks that are already installed are kept, and the pair
    // is always set together.
    if (!g_qlAnimationDeviceHooks.createExtension) g_qlAnimationDeviceHooks = {CreateForMeshes, DeleteForMeshes};
  }
} s_installAnimationHooks;

}  // namespace
