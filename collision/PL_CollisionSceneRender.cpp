/*
 * Turns collision edges, faces and ground areas into coloured triangle lists and then into scene
 * nodes for debug drawing. Each database's display method gathers vertices in a local vector,
 * three in a row making one triangle, and hands them through Build to BuildMesh, which cuts the
 * list into mesh surfaces under a fresh root. The scene's CreateDisplay hangs those roots under
 * one render state switcher. Its two normals methods return the spike mesh directly. The meshes
 * hold copies of the geometry, so they must be built again after the collision data changes.
 */
#include "collision/PL_CollisionSceneRender.h"

#include <vector>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneEdges.h"
#include "collision/PL_CollisionSceneFaces.h"
#include "collision/PL_CollisionSceneFacesTwo.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneOptimiser.h"

qlColor c_edgeColor;
qlColor c_normalsColor;
qlColor c_faceColor;
qlColor c_heightMapColor;
bool g_plDebugMeshOptimise = true;

namespace {

// Sets the debug colours during static initialisation. Objects in one source file are initialised
// in order of definition, so the instance has to stay below the colours it fills. Static
// initialisers in other source files may run earlier and must not rely on these values.
struct ColourInitialiser {
  ColourInitialiser() {
    c_edgeColor = qlColor(0.8f, 0.5f, 0.8f, 0.4f);
    c_normalsColor = qlColor(0.9f, 0.1f, 0.1f, 0.4f);
    c_faceColor = qlColor(0.2f, 0.6f, 0.8f, 1.0f);
    c_heightMapColor = qlColor(0.8f, 0.8f, 0.4f, 1.0f);
  }
};
ColourInitialiser s_colourInitialiser;

constexpr int c_optionDepthTest = 6;
constexpr int c_optionDepthWrite = 7;
constexpr uint32_t c_debugVertexAttributes = 0x49;  // position, colour, texture coordinates

// A piece without a material shows as opaque white. Otherwise the first three floats of the debug
// colour are used and alpha is fixed at 1.
qlColor MaterialColour(const plCollisionMaterial* m) {
  if (!m) return qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  const float* c = m->GetDebugColour();
  return qlColor(c[0], c[1], c[2], 1.0f);
}

void Push(std::vector<plVertex>& out, const mlVector3D& p, const qlColor& colour, float u, float v) {
  plVertex x;
  x.position = p;
  x.colour = colour;
  x.texCoord = mlVector2D(u, v);
  out.push_back(x);
}

void PushTriangle(std::vector<plVertex>& out, const mlVector3D& a, const mlVector3D& b, const mlVector3D& c,
                  const qlColor& colour) {
  Push(out, a, colour, 0.0f, 0.0f);
  Push(out, b, colour, 0.0f, 0.0f);
  Push(out, c, colour, 0.0f, 0.0f);
}

// A narrow spike standing on a face: centre -/+ e * 0.1 and centre + normal * 0.5.
void PushSpike(std::vector<plVertex>& out, const mlVector3D& c0, const mlVector3D& c1, const mlVector3D& c2,
               bool parallelogram, const mlVector3D& normal) {
  // A parallelogram's centre is the midpoint of the diagonal from c1 to c2, since its fourth
  // corner is c1 + c2 - c0. With c0 (0, 0, 0), c1 (4, 0, 0) and c2 (0, 2, 0) that is (2, 1, 0),
  // while the triangle's centroid is about (1.33, 0.67, 0).
  const mlVector3D centre = parallelogram ? (c1 + c2) * 0.5f : (c0 + c1 + c2) * 0.33333334f;
  mlVector3D e = c2 - c1;
  e.NormaliseSafe();
  PushTriangle(out, centre - e * 0.1f, centre + e * 0.1f, centre + normal * 0.5f, c_normalsColor);
}

// An empty list still yields a root, only without surfaces: BuildMesh's loop does not run for a
// count of 0, so the null pointer is not read.
qlSceneNode* Build(const std::vector<plVertex>& v) {
  return BuildMesh(int(v.size() / 3), v.empty() ? nullptr : v.data());
}

}  // namespace

// The old values must be read before the options are forced, because PostRenderTree puts back what
// is stored here. The two calls have to come in pairs: a second call in a row would store the
// forced values instead. Without a device nothing is stored or changed.
void plCollisionSceneRenderStateSwitcher::PreRenderTree() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  m_depthTest = device->GetRenderOption(qlRenderOption(c_optionDepthTest)) ? 1 : 0;
  m_depthWrite = device->GetRenderOption(qlRenderOption(c_optionDepthWrite)) ? 1 : 0;
  device->SetRenderOption(qlRenderOption(c_optionDepthTest), true);
  device->SetRenderOption(qlRenderOption(c_optionDepthWrite), true);
}

void plCollisionSceneRenderStateSwitcher::PostRenderTree() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->SetRenderOption(qlRenderOption(c_optionDepthTest), m_depthTest != 0);
  device->SetRenderOption(qlRenderOption(c_optionDepthWrite), m_depthWrite != 0);
}

qlSceneNode* BuildMesh(int triangleCount, const plVertex* vertices) {
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  qlTexture* texture = archive ? archive->GetTexture("FrontBack") : nullptr;
  qlSceneNode* root = new qlSceneNode;
  std::vector<uint16_t> indices;
  for (int first = 0; first < triangleCount; first += c_plDebugMeshTriangles) {
    // 1200 triangles become batches of 500, 500 and 200. Vertices are numbered from 0 in each
    // batch, so a full one reaches index 1499. The indices are 16 bits wide, which limits a batch
    // to 21845 triangles.
    const int k = triangleCount - first < c_plDebugMeshTriangles ? triangleCount - first : c_plDebugMeshTriangles;
    const plVertex* in = vertices + 3 * first;
    qlVertexSet* set = qlCreateVertexSet(3 * k, c_debugVertexAttributes);
    {
      qlVertexIteratorGroup it(*set, qlVertexSet::Write);
      for (int i = 0; i < 3 * k; ++i) {
        if (it.position) it.position[i] = in[i].position;
        if (it.color) {
          qlColor c = in[i].colour;
          // Vertex colours are interpolated, so each triangle fades towards this corner and can be
          // told from neighbours of the same colour. The caller's vertices are left as they are.
          if (i % 3 == 0) c = qlColor(0.0f, 0.0f, 0.0f, 0.0f);
          it.color[i] = c;
        }
        if (it.textureCoords) it.textureCoords[i].stage[0] = in[i].texCoord;
      }
      set->Unlock();
    }
    indices.resize(size_t(3 * k));
    // Each index is used once. Triangles cannot share vertices here, because the blackened corner
    // belongs to one triangle alone.
    for (int i = 0; i < 3 * k; ++i) indices[size_t(i)] = uint16_t(i);
    qlFaceSet* faces = new qlFaceSet(qlFaceSet::TriangleList, indices.data(), 3 * k);
    qlMeshSurface* surface = new qlMeshSurface(set, faces);
    // A missing or unloaded texture is no error; the surface is then simply not given one.
    if (texture && texture->IsLoaded())
      if (qlSurfaceProperties* p = surface->GetElement(0).GetSurfaceProperties()) p->SetTexture(0, texture);
    surface->SetParent(root, c_qlSceneNodeInsertTail);
  }
  if (g_plDebugMeshOptimise) {
    // Without the strip bit (0x20): this build's face sets cannot restrip,
    // and the lists draw as they are.
    qlSceneOptimiser::OptimiseTree(root, 0x203aa & ~0x20u);
    qlSceneOptimiser::OptimiseTree(root, 0x4000);
  }
  return root;
}

// A database that returns null adds nothing, and a scene without databases still gives a switcher.
// Each database's root becomes a child of the switcher, in database order.
qlSceneNode* plCollisionScene::CreateDisplay() {
  qlSceneNode* switcher = new plCollisionSceneRenderStateSwitcher;
  for (plCollisionSceneDatabase* d = GetFirstDatabase(); d; d = GetNextDatabase(d))
    if (qlSceneNode* n = d->CreateDisplay()) n->SetParent(switcher, c_qlSceneNodeInsertTail);
  return switcher;
}

// Returns null when there is no height map, so the caller must check. The node is not under a
// switcher, so it draws with whatever depth options are set at the time.
qlSceneNode* plCollisionScene::CreateDisplayGroundNormals() {
  plCollisionSceneHeightMapData* h = GetHeightmapData();
  return h ? h->CreateDisplayGroundNormals() : nullptr;
}

qlSceneNode* plCollisionScene::CreateDisplayFaceNormals() {
  plCollisionSceneFaces* f = GetFaceData();
  return f ? f->CreateDisplayFaceNormals() : nullptr;
}

qlSceneNode* plCollisionSceneEdgeData::CreateDisplay() {
  std::vector<plVertex> v;
  for (int i = 0; i < GetEdgeCount(); ++i) {
    const plEdge& e = GetEdge(i);
    // An edge has no area of its own, so it is drawn as a sliver: the edge is the base, and the
    // tip lies a tenth of the normal away from its midpoint, which shows the side the normal
    // faces.
    PushTriangle(v, e.m_a, e.m_b, (e.m_a + e.m_b) * 0.5f + e.m_normal * 0.1f, c_edgeColor);
  }
  return Build(v);
}

qlSceneNode* plCollisionSceneFaceData::CreateDisplay() {
  std::vector<plVertex> v;
  for (int i = 0; i < GetFaceCount(); ++i) {
    const plCollisionFace& f = GetFace(i);
    mlVector3D c0, c1, c2;
    f.GetVertices(&c0, &c1, &c2);
    const qlColor colour = MaterialColour(f.m_material);
    // The coordinates follow the face's two directions, with (1, 1) at the fourth corner. The
    // texture therefore spans a parallelogram once, and a plain triangle shows half of it.
    Push(v, c0, colour, 0.0f, 0.0f);
    Push(v, c1, colour, 1.0f, 0.0f);
    Push(v, c2, colour, 0.0f, 1.0f);
    if (f.IsParallelogram()) {
      Push(v, c1, colour, 1.0f, 0.0f);
      Push(v, c2, colour, 0.0f, 1.0f);
      Push(v, c1 + c2 - c0, colour, 1.0f, 1.0f);
    }
  }
  return Build(v);
}

qlSceneNode* plCollisionSceneFaceData::CreateDisplayFaceNormals() {
  std::vector<plVertex> v;
  for (int i = 0; i < GetFaceCount(); ++i) {
    const plCollisionFace& f = GetFace(i);
    mlVector3D c0, c1, c2;
    f.GetVertices(&c0, &c1, &c2);
    PushSpike(v, c0, c1, c2, f.IsParallelogram(), f.m_normal);
  }
  return Build(v);
}

qlSceneNode* plCollisionSceneFaceDataTwo::CreateDisplay() {
  std::vector<plVertex> v;
  for (int i = 0; i < GetFaceCount(); ++i) {
    const plCollisionFaceTwo& f = GetFace(i);
    mlVector3D c[3];
    f.GetVertices(c);
    PushTriangle(v, c[0], c[1], c[2], MaterialColour(f.m_material));
  }
  return Build(v);
}

qlSceneNode* plCollisionSceneFaceDataTwo::CreateDisplayFaceNormals() {
  std::vector<plVertex> v;
  for (int i = 0; i < GetFaceCount(); ++i) {
    const plCollisionFaceTwo& f = GetFace(i);
    mlVector3D c[3];
    f.GetVertices(c);
    // These faces have just three corners, so the spike stands on the centroid.
    PushSpike(v, c[0], c[1], c[2], false, f.m_normal);
  }
  return Build(v);
}

qlSceneNode* plCollisionSceneHeightMapData::CreateDisplay() {
  std::vector<plVertex> v;
  for (int i = 0; i < GetAreaCount(); ++i) {
    const plHeightMapArea& a = GetArea(i);
    mlVector3D c0, c1, c2;
    a.GetVertices(&c0, &c1, &c2, GetSurfaces());
    const qlColor colour = MaterialColour(a.m_material);
    PushTriangle(v, c0, c1, c2, colour);
    // Height is linear in x and y, so the fourth corner lies on the same slope: corners at heights
    // 1, 3 and 4 put it at 3 + 4 - 1 = 6.
    if (a.IsParallelogram()) PushTriangle(v, c1, c2, c1 + c2 - c0, colour);
  }
  return Build(v);
}

qlSceneNode* plCollisionSceneHeightMapData::CreateDisplayGroundNormals() {
  std::vector<plVertex> v;
  for (int i = 0; i < GetAreaCount(); ++i) {
    const plHeightMapArea& a = GetArea(i);
    mlVector3D c0, c1, c2;
    a.GetVertices(&c0, &c1, &c2, GetSurfaces());
    // An index outside the table falls back to straight up instead of reading past the end. With
    // 10 normals, index 9 is looked up and index 10 gives (0, 0, 1).
    const mlVector3D normal = a.m_normal < GetNormalCount() ? GetNormal(a.m_normal) : mlVector3D(0.0f, 0.0f, 1.0f);
    PushSpike(v, c0, c1, c2, a.IsParallelogram(), normal);
  }
  return Build(v);
}
