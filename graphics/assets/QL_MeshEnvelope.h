#pragma once
// qlMeshEnvelope ("MeshEnvelope"): a skinned mesh whose vertices follow the
// nodes of a skeleton, up to four weighted bones a vertex. Each frame the
// bones' skinning matrices are worked out and the vertices deformed on the
// main processor, or, on the hardware path, prebuilt patches (one per bone
// combination of an element, at most five bones each) are drawn through the
// device's animation extension, which never touches the vertex set. Main
// thread only.
#include <map>
#include <set>
#include <vector>

#include "foundation/ML_Matrix.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_MeshAnimationInfo.h"
#include "graphics/assets/QL_MeshSurface.h"

class qlAnimationDeviceExtension;

constexpr int c_qlMeshEnvelopeMaxWeights = 4;
constexpr int c_qlMeshEnvelopeElementMaxBones = 12;

struct qlMeshEnvelopePatch {
  int32_t boneCount;
  int32_t vertexCount;
  qlGeometrySet* geometry;  // one reference
};

struct qlMeshEnvelopeElementPatches {
  std::vector<qlMeshEnvelopePatch> patches;
  int32_t elementBoneCount = 0;
  int32_t elementBones[c_qlMeshEnvelopeElementMaxBones] = {};
};

class qlMeshEnvelope : public qlMeshSurface {
 public:
  struct Bone {
    zorString name;
    qlSceneNode* node = nullptr;
    mlMatrix3x4 skinning = mlMatrix3x4Identity;
    mlMatrix3x4 reference = mlMatrix3x4Identity;
  };
  struct VertexWeightSet {
    int32_t count;
    int32_t bones[c_qlMeshEnvelopeMaxWeights];
    float weights[c_qlMeshEnvelopeMaxWeights];
  };
  struct BoneSet {
    int32_t boneCount;
    int32_t vertexCount;
    int32_t bones[c_qlMeshEnvelopeMaxWeights];
  };

  qlMeshEnvelope();
  ~qlMeshEnvelope() override;

  void Render() override;
  void TransformCoordinates(const mlTransform& t) override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void Validate(qlSceneValidationInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;
  void RemapExtendedVertexData(const int32_t* map, int newVertexCount) override;
  bool IsExtendedVertexDataEqual(int a, int b, const qlVertexTolerances& tolerances) override;

  // Building an envelope in code: bones by name, then one weight set a
  // vertex (weights normalised here), then Prepare sorts and copies.
  void SetSkeletonRoot(const char* name) { m_skeletonRoot = name; }
  void SetBones(const std::vector<zorString>& names);
  void SetWeights(const std::vector<VertexWeightSet>& sets);
  void Prepare();

  void FindBones();
  void SortByBoneSet();
  void BuildVertexCopy();
  void DeformByVertex();
  void DeformByBoneSet();
  void CreateGeometryPatchArray();
  void DeleteGeometryPatchArray();
  void RenderGeometryPatchArray();

  int GetBoneCount() const { return int(m_bones.size()); }
  const Bone& GetBone(int i) const { return m_bones[size_t(i)]; }
  int GetWeightSetCount() const { return int(m_weightSets.size()); }
  const VertexWeightSet& GetWeightSet(int v) const { return m_weightSets[size_t(v)]; }
  const std::vector<BoneSet>& GetBoneSets() const { return m_boneSets; }
  const std::vector<float>& GetWeights() const { return m_weights; }
  const std::vector<qlMeshEnvelopeElementPatches>* GetPatches() const {
    return m_hasPatches ? &m_patches : nullptr;
  }
  const char* GetSkeletonRoot() const { return m_skeletonRoot.c_str(); }

  static bool s_hardwareAccelerationEnabled;
  static int s_instanceCount;

 private:
  void Initialise();
  void CreateGeometryPatchArrayForElement(int e, qlMeshEnvelopeElementPatches& out, bool& tooManyBones);
  void ComputeReferenceMatrix(Bone& b);

  zorString m_skeletonRoot;
  std::vector<Bone> m_bones;
  std::vector<VertexWeightSet> m_weightSets;
  std::vector<mlVector3D> m_referencePositions;
  std::vector<mlVector3D> m_referenceNormals;
  std::vector<BoneSet> m_boneSets;
  std::vector<float> m_weights;
  std::vector<qlMeshEnvelopeElementPatches> m_patches;
  bool m_hasPatches;
};

// The bone field of a weight set: bit b for each bone b (bones below 32).
uint32_t EncodeBoneField(const int* bones, int count);
bool BoneFieldLessThan(uint32_t a, uint32_t b);
// Divides each value by their sum (a zero sum leaves them).
void NormaliseFloatArray(float* values, int count);

extern bool g_qlMeshEnvelopeTraceDuringCompilation;

namespace qlMeshEnvelopeInternal {
qlAnimationDeviceExtension* AnimationDeviceExtension();
}  // namespace qlMeshEnvelopeInternal
