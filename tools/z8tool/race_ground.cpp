// The race pictures' stand-in for the track (z8_race_render.h): the collision
// scene's ground areas and wall faces as filled triangles in the colours of
// their materials (asphalt, red and white kerbs, mown grass, gravel, walls),
// each shaded flat by the scene's light, over a plain field at the lowest
// ground. Colours are worked out here, so the meshes need no lighting stage.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneFaces.h"
#include "collision/PL_CollisionSceneFacesTwo.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "collision/PL_CollisionSceneRender.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "tools/z8tool/z8_race_render.h"

namespace {

constexpr int c_rgChunkTriangles = 500;
constexpr float c_rgFieldCell = 64.0f;
constexpr float c_rgFieldMargin = 400.0f;

struct RgVertex {
  mlVector3D p;
  qlColor c;
};

struct RgPalette {
  const char* name;  // lower case, found anywhere in the material's name
  qlColor colour, other;  // other: every second area (kerb stripes, mown grass)
};

const RgPalette c_rgPalette[] = {
    {"road", qlColor(0.30f, 0.30f, 0.32f, 1.0f), qlColor(0.31f, 0.31f, 0.33f, 1.0f)},
    {"pit", qlColor(0.42f, 0.42f, 0.44f, 1.0f), qlColor(0.42f, 0.42f, 0.44f, 1.0f)},
    {"ripple", qlColor(0.78f, 0.10f, 0.08f, 1.0f), qlColor(0.88f, 0.88f, 0.86f, 1.0f)},
    {"kerb", qlColor(0.78f, 0.10f, 0.08f, 1.0f), qlColor(0.88f, 0.88f, 0.86f, 1.0f)},
    {"grass", qlColor(0.22f, 0.50f, 0.15f, 1.0f), qlColor(0.26f, 0.56f, 0.18f, 1.0f)},
    {"sand", qlColor(0.76f, 0.66f, 0.44f, 1.0f), qlColor(0.74f, 0.64f, 0.42f, 1.0f)},
    {"gravel", qlColor(0.62f, 0.58f, 0.50f, 1.0f), qlColor(0.60f, 0.56f, 0.48f, 1.0f)},
    {"tyre", qlColor(0.10f, 0.10f, 0.11f, 1.0f), qlColor(0.85f, 0.85f, 0.85f, 1.0f)},
    {"concrete", qlColor(0.70f, 0.70f, 0.68f, 1.0f), qlColor(0.70f, 0.70f, 0.68f, 1.0f)},
    {"steel", qlColor(0.56f, 0.60f, 0.64f, 1.0f), qlColor(0.56f, 0.60f, 0.64f, 1.0f)},
};
const qlColor c_rgField(0.20f, 0.42f, 0.14f, 1.0f);
const qlColor c_rgUnknown(0.50f, 0.50f, 0.50f, 1.0f);

qlColor RgMaterialColour(const plCollisionMaterial* m, int index) {
  if (!m) return c_rgUnknown;
  std::string name = m->GetName().c_str();
  for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  for (const RgPalette& p : c_rgPalette)
    if (name.find(p.name) != std::string::npos) return index % 2 ? p.other : p.colour;
  return c_rgUnknown;
}

class RgBuilder {
 public:
  explicit RgBuilder(const mlVector3D& light) : m_light(light) { m_light.NormaliseSafe(); }

  // One flat-shaded triangle, wound to face up (walls: either way, lit from
  // either side).
  void Triangle(const mlVector3D& a, const mlVector3D& b, const mlVector3D& c, const qlColor& colour) {
    mlVector3D n = mlVectorCross(b - a, c - a);
    const float length = std::sqrt(n * n);
    if (!(length > 0.0f)) return;
    n = n * (1.0f / length);
    const bool flip = n.z < 0.0f;
    if (flip) n = n * -1.0f;
    // Light falls along m_light; ground faces get its full share, walls the
    // side facing it.
    const float towards = std::fabs(n * m_light);
    const float shade = 0.45f + 0.55f * towards;
    const qlColor lit(colour.r * shade, colour.g * shade, colour.b * shade, 1.0f);
    m_vertices.push_back({a, lit});
    m_vertices.push_back({flip ? c : b, lit});
    m_vertices.push_back({flip ? b : c, lit});
  }
  void Parallelogram(const mlVector3D& c0, const mlVector3D& c1, const mlVector3D& c2, const qlColor& colour) {
    Triangle(c0, c1, c2, colour);
    Triangle(c1, c1 + c2 - c0, c2, colour);
  }

  qlSceneNode* Build() const {
    qlSceneNode* root = new plCollisionSceneRenderStateSwitcher;
    std::vector<uint16_t> indices;
    const int triangles = int(m_vertices.size() / 3);
    for (int first = 0; first < triangles; first += c_rgChunkTriangles) {
      const int k = std::min(c_rgChunkTriangles, triangles - first);
      qlVertexSet* set = qlCreateVertexSet(3 * k, qlVertexAttribute_Position | qlVertexAttribute_Color);
      {
        qlVertexIteratorGroup it(*set, qlVertexSet::Write);
        for (int i = 0; i < 3 * k; ++i) {
          const RgVertex& v = m_vertices[size_t(3 * first + i)];
          if (it.position) it.position[i] = v.p;
          if (it.color) it.color[i] = v.c;
        }
        set->Unlock();
      }
      indices.resize(size_t(3 * k));
      for (int i = 0; i < 3 * k; ++i) indices[size_t(i)] = uint16_t(i);
      qlMeshSurface* surface = new qlMeshSurface(set, new qlFaceSet(qlFaceSet::TriangleList, indices.data(), 3 * k));
      surface->SetName("Ground");
      surface->SetParent(root, c_qlSceneNodeInsertTail);
    }
    // As the collision display compiles its lists (no restripping).
    qlSceneOptimiser::OptimiseTree(root, 0x203aa & ~0x20u);
    qlSceneOptimiser::OptimiseTree(root, 0x4000);
    return root;
  }
  int GetTriangleCount() const { return int(m_vertices.size() / 3); }

 private:
  mlVector3D m_light;
  std::vector<RgVertex> m_vertices;
};

}  // namespace

qlSceneNode* z8RaceGroundCreate(const mlVector3D& lightDirection) {
  RgBuilder b(lightDirection);
  float lowest = 0.0f;
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  bool any = false;
  auto extend = [&](const mlVector3D& p) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    lowest = any ? std::min(lowest, p.z) : p.z;
    any = true;
  };
  if (plCollisionSceneHeightMapData* h = plCollisionScene::GetHeightmapData()) {
    for (int i = 0; i < h->GetAreaCount(); ++i) {
      const plHeightMapArea& a = h->GetArea(i);
      if (a.m_surface == plHeightMapArea::c_noSurface) continue;
      mlVector3D c0, c1, c2;
      a.GetVertices(&c0, &c1, &c2, h->GetSurfaces());
      const qlColor colour = RgMaterialColour(a.m_material, i);
      if (a.IsParallelogram()) {
        b.Parallelogram(c0, c1, c2, colour);
        extend(c1 + c2 - c0);
      } else {
        b.Triangle(c0, c1, c2, colour);
      }
      extend(c0), extend(c1), extend(c2);
    }
    if (any) lowest = std::min(lowest, h->GetDefaultHeight());
  }
  for (plCollisionSceneDatabase* d = plCollisionScene::GetFirstDatabase(); d; d = plCollisionScene::GetNextDatabase(d)) {
    if (auto* f = dynamic_cast<plCollisionSceneFaceData*>(d)) {
      for (int i = 0; i < f->GetFaceCount(); ++i) {
        const plCollisionFace& face = f->GetFace(i);
        mlVector3D c0, c1, c2;
        face.GetVertices(&c0, &c1, &c2);
        const qlColor colour = RgMaterialColour(face.m_material, i);
        if (face.IsParallelogram())
          b.Parallelogram(c0, c1, c2, colour);
        else
          b.Triangle(c0, c1, c2, colour);
      }
    } else if (auto* f2 = dynamic_cast<plCollisionSceneFaceDataTwo*>(d)) {
      for (int i = 0; i < f2->GetFaceCount(); ++i) {
        const plCollisionFaceTwo& face = f2->GetFace(i);
        mlVector3D c[3];
        face.GetVertices(c);
        b.Triangle(c[0], c[1], c[2], RgMaterialColour(face.m_material, i));
      }
    }
  }
  if (b.GetTriangleCount() == 0) return nullptr;
  if (any) {
    // The field beyond the run-off, a little below the lowest ground so that
    // it never shows through the track; in cells so that the clip handles it.
    const float z = lowest - 0.5f;
    const int nx = int(std::ceil((x1 - x0 + 2 * c_rgFieldMargin) / c_rgFieldCell));
    const int ny = int(std::ceil((y1 - y0 + 2 * c_rgFieldMargin) / c_rgFieldCell));
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const float x = x0 - c_rgFieldMargin + float(i) * c_rgFieldCell;
        const float y = y0 - c_rgFieldMargin + float(j) * c_rgFieldCell;
        b.Parallelogram(mlVector3D(x, y, z), mlVector3D(x + c_rgFieldCell, y, z), mlVector3D(x, y + c_rgFieldCell, z),
                        c_rgField);
      }
  }
  return b.Build();
}
