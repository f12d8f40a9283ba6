#pragma once
// Morphing meshes. qlMeshVertexTween ("MeshVertexTween") keeps key shapes
// and shows the shape between two neighbouring keys chosen by one shape
// value; on the hardware path every (key, next key) pair is compiled once by
// the device's animation extension and blended on VU1. qlMeshVertexBlend
// ("MeshVertexBlend") adds up to four weighted offset shapes to a neutral
// copy of its vertices on the main processor, and can scale and offset its
// texture coordinates. Main thread only.
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshAnimationInfo.h"
#include "graphics/assets/QL_MeshSurface.h"

class qlAnimationDeviceExtension;

// Stands in an element's geometry slot for the tween's per-key geometry.
class qlGeometrySetTweenProxy : public qlGeometrySet {
 public:
  qlGeometrySetTweenProxy(int keyCount, qlGeometrySet** keys) : m_keyCount(keyCount), m_keys(keys) {}
  ~qlGeometrySetTweenProxy() override {}
  void GetDescription(qlGeometryDescription& d) override;
  void SetShaderBlock(uint32_t block) override;

 private:
  int m_keyCount;
  qlGeometrySet** m_keys;  // the tween's, not owned
};

class qlMeshVertexTween : public qlMeshSurface {
 public:
  struct Key {
    mlVector3D* positions;
    mlVector3D* normals;
  };

  qlMeshVertexTween();
  ~qlMeshVertexTween() override;

  void Render() override;
  void TransformCoordinates(const mlTransform& t) override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;
  void RemapExtendedVertexData(const int32_t* map, int newVertexCount) override;
  bool IsExtendedVertexDataEqual(int a, int b, const qlVertexTolerances& tolerances) override;

  // Value k + f shows key k blended a fraction f towards key k + 1.
  void SetShapeValue(float value);
  // Keys of the current vertex count; key 0 is not filled here.
  void AllocateKeys(int count);
  void DeallocateKeys();
  void CreateTweenGeometrySets();
  void DeleteTweenGeometrySets();

  int GetKeyIndex() const { return m_keyIndex; }
  float GetFraction() const { return m_fraction; }
  int GetKeyCount() const { return m_keyCount; }
  int GetKeyVertexCount() const { return m_vertexCount; }
  Key& GetKey(int k) { return m_keys[k]; }
  // Sizes the keys to the vertex set and copies it into key 0.
  void FillKeyZeroFromVertexSet(int keyCount);
  qlGeometrySet* GetTweenGeometry(int element, int key) const;

  static bool s_hardwareAccelerationEnabled;
  static int s_instanceCount;

 private:
  void Initialise();

  int32_t m_keyIndex;
  float m_fraction;
  int32_t m_keyCount;
  Key* m_keys;
  int32_t m_vertexCount;
  qlGeometrySet*** m_tweenGeometry;
  int32_t m_tweenElementCount;
};

class qlMeshVertexBlend : public qlMeshSurface {
 public:
  static constexpr int c_maxBlends = 4;

  qlMeshVertexBlend();
  ~qlMeshVertexBlend() override;

  void Render() override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  // Ignored with weight 0 or when four blends are present; the set is not
  // referenced and must outlive the blend.
  void AddVertexBlend(qlVertexSet* set, float weight);
  void ClearVertexBlends();
  void BuildNeutralVertexSet();

  int GetBlendCount() const { return m_blendCount; }
  qlVertexSet* GetNeutralVertexSet() const { return m_neutral; }
  void SetTextureOffset(float u, float v) {
    m_textureOffset[0] = u;
    m_textureOffset[1] = v;
  }
  void SetTextureScale(float u, float v) {
    m_textureScale[0] = u;
    m_textureScale[1] = v;
  }

 private:
  void Initialise();

  int32_t m_blendCount;
  qlVertexSet* m_blendSets[c_maxBlends];
  float m_blendWeights[c_maxBlends];
  qlVertexSet* m_neutral;
  bool m_dirty;
  float m_textureOffset[2];
  float m_appliedTextureOffset[2];
  float m_textureScale[2];
  float m_appliedTextureScale[2];
};

class qlMeshVertexBlendMaker {
 public:
  static qlSceneNode* CreateInstance();
};

namespace qlMeshVertexTweenInternal {
// The device's animation extension while any tween lives.
qlAnimationDeviceExtension* AnimationDeviceExtension();
}  // namespace qlMeshVertexTweenInternal
