#pragma once
// qlStaticSceneNodeGroup: a partition for large static scenery (the track).
// Its descendants carry no transforms of their own and are drawn under the
// group's matrix. The group culls its whole subtree itself, into a flat
// output array with a clip status per node, enters itself once into display
// list 0 and draws the collected nodes in one batch when that list renders
// it. Two culling methods: the recursive CullFast over the tree, and the
// array method over precomputed spheres filtered by a visibility bit array
// that an occlusion system may rewrite (a derived group returns its own
// array from GetVisibilityBitArray). The subtree must not change once the
// array data is built. Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "graphics/scene/QL_ScenePartition.h"

class qlCameraSpaceFrustum;

struct qlFastCullOutputNode {
  qlSceneNode* node;
  uint32_t clipStatus;
};

struct qlFastCullNodeBoundingSphere {
  float x, y, z, radius;
};

// Twelve planes in four groups of three; per group the x, y and z
// components of its three plane vectors (fourth lane 0). The last group's
// planes have offsets; the values are taken relative to the camera.
struct alignas(16) qlFastCullFrustum {
  float group[4][3][4];
  float offset[4];
  float cameraPosition[4];
};

// Two bits per plane in the plane mask: bit 0 tests for wholly inside,
// bit 1 for wholly outside.
enum qlFastCullPlaneType : uint32_t {
  qlFastCullPlaneType_None = 0,
  qlFastCullPlaneType_Outer = 2,
  qlFastCullPlaneType_Both = 3,
};

struct qlFastCullData {
  qlFastCullNodeBoundingSphere* spheres;
  qlSceneNode** nodes;
  qlFastCullFrustum* frustum;
  uint8_t* visibilityBits;
  int count;  // descendants rounded up to a multiple of 8
};

class qlStaticSceneNodeGroup : public qlScenePartition {
 public:
  explicit qlStaticSceneNodeGroup(int capacity);
  ~qlStaticSceneNodeGroup() override;

  void Cull() override;
  void Render() override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void Validate(qlSceneValidationInfo& info) override;
  virtual uint8_t* GetVisibilityBitArray();

  void CullFast(qlSceneNode* node);

  int GetOutputCount() const { return m_outputCount; }
  const qlFastCullOutputNode& GetOutput(int i) const { return m_output[i]; }
  int GetCapacity() const { return m_capacity; }
  const qlFastCullData* GetFastCullData() const { return m_fastCullData; }
  const mlMatrix3x4& GetGroupMatrix() const { return m_groupMatrix; }

  static bool g_staticSceneNodeGroup_useAssemblyCull;
  static bool cullFast_AllChildrenContained;

 private:
  void BuildFastCullData();
  void Append(qlSceneNode* node, uint32_t status);

  qlFastCullOutputNode* m_output;
  int m_outputCount;
  int m_capacity;
  const qlCameraSpaceFrustum* m_frustum;
  mlMatrix3x4 m_groupMatrix;
  qlFastCullData* m_fastCullData;
};

// Nodes below node (not counting it).
int GetNodeDescendentCount(const qlSceneNode* node);
int RoundUpToMultiple(int value, int multiple);
// Most significant bit of byte index / 8 first.
void SetBitInBitArray(uint8_t* bytes, int index);
inline uint32_t GetPlaneMask(int plane, uint32_t type) { return type << (2 * plane); }
// The plane mask of the array method: sides outer only, guard band both,
// size outer only, near and far both, plane 11 unused.
uint32_t qlFastCullPlaneMask();

// The planes of the array method in the group's object space. objectToCamera
// is the group's matrix; its inverse maps the camera-space planes back.
void qlFastCullBuildFrustum(qlFastCullFrustum* out, const qlCameraSpaceFrustum& frustum,
                            const mlMatrix3x4& objectToCamera);
// Plane i's vector and offset out of the grouped layout.
void qlFastCullGetPlane(const qlFastCullFrustum& f, int plane, float* x, float* y, float* z, float* offset);

// Writes the kept nodes of n (a multiple of 8) into output; returns how many.
// Four vector lanes where the host has them; the scalar loop gives the same
// results bit for bit.
int qlInternal_ApplyFrustumCullingToNodeArrayScalar(qlFastCullOutputNode* output, int n, qlSceneNode* const* nodes,
                                                    const qlFastCullNodeBoundingSphere* spheres,
                                                    const qlFastCullFrustum& frustum, const uint8_t* visibilityBits);
int qlInternal_ApplyFrustumCullingToNodeArray(qlFastCullOutputNode* output, int n, qlSceneNode* const* nodes,
                                              const qlFastCullNodeBoundingSphere* spheres,
                                              const qlFastCullFrustum& frustum, const uint8_t* visibilityBits);
