#include "graphics/assets/QLX_MeshPrimitives.h"

#include <vector>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"

qlVertexSet* CreateBoxVertexSet8(float sx, float sy, float sz, unsigned attributes) {
  qlVertexSet* set = qlCreateVertexSet(8, attributes);
  set->InitialiseDefaultAttributes();
  qlVertexIterator<mlVector3D> position, normal;
  qlVertexIterator<qlVertexTextureCoords> tex;
  set->LockPosition(qlVertexSet::Write, 0, 7, position);
  set->LockNormal(qlVertexSet::Write, 0, 7, normal);
  set->LockTextureCoords(qlVertexSet::Write, 0, 7, tex);
  for (int i = 0; i < 8; ++i) {
    const mlVector3D p((i & 1) ? sx : -sx, (i & 2) ? sy : -sy, (i & 4) ? sz : -sz);
    if (position) position[i].Set(p.x, p.y, p.z);
    if (normal) {
      mlVector3D n = p;
      n.Normalise();
      normal[i].Set(n.x, n.y, n.z);
    }
    if (tex) tex[i].stage[0] = mlVector2D((i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f);
  }
  set->Unlock();
  return set;
}

qlFaceSet* CreateCubeFaceSet8Vertices() {
  static const uint16_t c_indices[36] = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                         2, 3, 6, 3, 7, 6, 0, 2, 4, 2, 6, 4, 1, 5, 7, 3, 1, 7};
  return new qlFaceSet(qlFaceSet::TriangleList, c_indices, 36);
}

namespace {

// The surface takes a reference beside the device's creation reference,
// so the set goes when the surface does.
qlMeshSurface* MakeSurface(const char* name, qlVertexSet* set, qlFaceSet* faces) {
  qlMeshSurface* surface = new qlMeshSurface(set, faces);
  surface->SetName(name);
  return surface;
}

}  // namespace

qlMeshSurface* qlxMeshPrimitives::CreateCube(float size, unsigned attributes) {
  return MakeSurface("cube", CreateBoxVertexSet8(size, size, size, attributes), CreateCubeFaceSet8Vertices());
}

qlMeshSurface* qlxMeshPrimitives::CreateGrid(float size, int columns, int rows, unsigned attributes) {
  if (columns < 1 || rows < 1) zorFATAL("qlxMeshPrimitives::CreateGrid() -- %d x %d cells\n", columns, rows);
  const int W = columns + 1;
  if (int64_t(W) * (rows + 1) > 65536)
    zorFATAL("qlxMeshPrimitives::CreateGrid() -- %d x %d cells need more than 65536 vertices\n", columns, rows);
  qlVertexSet* set = qlCreateVertexSet(W * (rows + 1), attributes);
  set->InitialiseDefaultAttributes();
  const int n = set->GetVertexCount();
  qlVertexIterator<mlVector3D> position, normal;
  qlVertexIterator<qlVertexTextureCoords> tex;
  set->LockPosition(qlVertexSet::Write, 0, n - 1, position);
  const bool normals = set->IsAttributeSupported(qlVertexAttribute_Normal);
  const bool texture = set->IsAttributeSupported(qlVertexAttribute_TextureCoords);
  if (normals) set->LockNormal(qlVertexSet::Write, 0, n - 1, normal);
  if (texture) set->LockTextureCoords(qlVertexSet::Write, 0, n - 1, tex);
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c < W; ++c) {
      const int v = r * W + c;
      if (position)
        position[v].Set((2.0f * float(r) / float(rows) - 1.0f) * size, (2.0f * float(c) / float(columns) - 1.0f) * size,
                        0.0f);
      if (normal) normal[v].Set(0.0f, 0.0f, 1.0f);
      if (tex) tex[v].stage[0] = mlVector2D(float(r) / float(rows), float(c) / float(columns));
    }
  }
  set->Unlock();
  std::vector<uint16_t> indices;
  auto strip = [&](int r, int fromColumn, int pairs) {
    indices.push_back(uint16_t(2 * pairs));
    for (int c = fromColumn; c < fromColumn + pairs; ++c) {
      indices.push_back(uint16_t(r * W + c));
      indices.push_back(uint16_t((r + 1) * W + c));
    }
  };
  for (int r = 0; r < rows; ++r) {
    const int length = 2 * W - 2;
    if (length >= 124) {
      const int full = length / 124;
      for (int k = 0; k < full; ++k) strip(r, 62 * k, 63);
      if (length % 124) {
        const int from = 62 * full;
        strip(r, from, W - from);
      }
    } else {
      strip(r, 0, W);
    }
  }
  qlFaceSet* faces = new qlFaceSet(qlFaceSet::TriangleStrips, indices.data(), int(indices.size()));
  return MakeSurface("grid", set, faces);
}
