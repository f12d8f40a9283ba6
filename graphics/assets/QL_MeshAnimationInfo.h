#pragma once
// What a skinned or morphing mesh hands the device's animation extension
// while one of its pieces is compiled: the strip compiler reads these.
#include <cstdint>

#include "foundation/ML_Vector.h"

// One (key, next key) pair of a vertex tween, vertex-count entries each.
struct qlMeshVertexTweenDeviceInfo {
  const mlVector3D* basePositions;
  const mlVector3D* baseNormals;
  const mlVector3D* targetPositions;
  const mlVector3D* targetNormals;
  int vertexCount;
};

constexpr int c_qlMeshEnvelopePatchSlots = 8;
constexpr int c_qlMeshEnvelopePatchMaxBones = 5;
constexpr int c_qlMeshEnvelopePatchMaxVertices = 1000;

// One patch vertex: a weight per patch bone slot, then the source vertex.
struct qlMeshEnvelopePatchVertex {
  float weights[c_qlMeshEnvelopePatchSlots];
  int32_t vertexIndex;
};

// A patch as the extension receives it. From boneCount on the record reads
// as the words the compiler walks: bone count, eight bone slots, vertex
// count, then nine words a vertex.
struct qlMeshEnvelopePatchInfo {
  uint16_t* stripIndices;  // a length before each strip
  int stripIndexCount;
  int32_t boneCount;
  int32_t bones[c_qlMeshEnvelopePatchSlots];
  int32_t vertexCount;
  qlMeshEnvelopePatchVertex vertices[c_qlMeshEnvelopePatchMaxVertices];
};
static_assert(sizeof(qlMeshEnvelopePatchVertex) == 36, "nine words a vertex");
