#pragma once
// What skinned and morphing meshes ask of the render device's animation
// extension ("AnimationExtension"). The device lives in a library above this
// one: it fills g_qlAnimationDeviceHooks when it is linked, and tests install
// doubles. A null hook means no extension: the meshes then draw on the main
// processor only.
#include "foundation/ML_Matrix.h"
#include "graphics/assets/QL_MeshAnimationInfo.h"

class qlFaceSet;
class qlGeometrySet;
class qlVertexSet;
struct qlGeometrySetInfo;

class qlAnimationDeviceExtension {
 public:
  virtual ~qlAnimationDeviceExtension() {}
  // New sets hold one reference for the caller and one for the device.
  virtual qlGeometrySet* CreateEnvelopeGeometry(qlVertexSet& vertices, qlFaceSet& faces, const qlGeometrySetInfo& info,
                                                const qlMeshEnvelopePatchInfo& patch,
                                                const int* localToGlobalBones, int boneCount) = 0;
  virtual void DeleteEnvelopeGeometry(qlGeometrySet* set) = 0;
  virtual void RenderEnvelopeGeometry(qlGeometrySet* set) = 0;
  // The skinning matrices of an element's bones, in its bone order.
  virtual void LoadMatrixArray(const mlMatrix3x4* const* matrices, int count) = 0;
  virtual qlGeometrySet* CreateVertexTweenGeometry(qlVertexSet& vertices, qlFaceSet& faces,
                                                   const qlGeometrySetInfo& info,
                                                   const qlMeshVertexTweenDeviceInfo& tween) = 0;
  virtual void DeleteVertexTweenGeometry(qlGeometrySet* set) = 0;
  virtual void RenderVertexTweenGeometry(qlGeometrySet* set, float alpha) = 0;
};

struct qlAnimationDeviceHooks {
  // The current device's extension, or null.
  qlAnimationDeviceExtension* (*createExtension)();
  void (*deleteExtension)(qlAnimationDeviceExtension* extension);
};

extern qlAnimationDeviceHooks g_qlAnimationDeviceHooks;
