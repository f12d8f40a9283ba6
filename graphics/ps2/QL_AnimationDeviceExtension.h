#pragma once
// The animation extension of the render device ("AnimationExtension"):
// skinned (envelope) and morphing (vertex-tween) meshes are compiled and
// drawn through it, so the meshes never name the console device.
#include "graphics/ps2/QL_RenderDevice.h"

#include "graphics/assets/QL_AnimationDevice.h"

class qlAnimationDeviceExtension_PlayStation2 : public qlRenderDeviceExtension, public qlAnimationDeviceExtension {
 public:
  explicit qlAnimationDeviceExtension_PlayStation2(qlRenderDeviceBase* device) : m_device(device) {}
  qlGeometrySet* CreateEnvelopeGeometry(qlVertexSet& vertices, qlFaceSet& faces, const qlGeometrySetInfo& info,
                                        const qlMeshEnvelopePatchInfo& patch, const int* localToGlobalBones,
                                        int boneCount) override;
  void DeleteEnvelopeGeometry(qlGeometrySet* set) override;
  void RenderEnvelopeGeometry(qlGeometrySet* set) override;
  void LoadMatrixArray(const mlMatrix3x4* const* matrices, int count) override;
  qlGeometrySet* CreateVertexTweenGeometry(qlVertexSet& vertices, qlFaceSet& faces, const qlGeometrySetInfo& info,
                                           const qlMeshVertexTweenDeviceInfo& tween) override;
  void DeleteVertexTweenGeometry(qlGeometrySet* set) override;
  void RenderVertexTweenGeometry(qlGeometrySet* set, float alpha) override;

 private:
  qlRenderDeviceBase* m_device;
};

constexpr const char* c_qlAnimationExtensionID = "AnimationExtension";
