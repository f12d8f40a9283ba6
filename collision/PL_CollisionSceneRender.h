#pragma once
// Debug display of the static collision scene: each database turns its
// edges, faces or ground areas (and face or ground normals, as small spikes)
// into ordinary mesh surfaces, at most 500 triangles a surface, under a
// switcher that forces depth testing and writing on while they draw and
// sets both back afterwards. The caller owns the nodes returned.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/scene/QL_ScenePartition.h"

struct plVertex {
  mlVector3D position = mlVector3D(0.0f, 0.0f, 0.0f);
  qlColor colour = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  mlVector2D texCoord = mlVector2D(0.0f, 0.0f);
};

class plCollisionSceneRenderStateSwitcher : public qlSceneStateSwitcher {
 public:
  plCollisionSceneRenderStateSwitcher() : m_depthTest(0), m_depthWrite(0) {}
  void PreRenderTree() override;
  void PostRenderTree() override;

 private:
  uint8_t m_depthTest;
  uint8_t m_depthWrite;
};

extern qlColor c_edgeColor;
extern qlColor c_normalsColor;
extern qlColor c_faceColor;
extern qlColor c_heightMapColor;

constexpr int c_plDebugMeshTriangles = 500;

// A new root with one mesh surface per 500 triangles (three vertices each);
// the first vertex of each triangle is made transparent black. The meshes
// are compiled for drawing unless g_plDebugMeshOptimise is off (tools that
// write them to files keep them plain).
extern bool g_plDebugMeshOptimise;
qlSceneNode* BuildMesh(int triangleCount, const plVertex* vertices);
