/*
 * Packs a list of elements into one mesh surface with a single shared vertex set, and supplies the
 * cross product and normalising the generators use. Each element's indices count from its own
 * first vertex and are shifted here to the shared numbering. Normals must be filled in beforehand,
 * as they are written out as they stand.
 */
#include "tools/cars/CR_MeshBuild.h"

#include <cmath>
#include <cstdio>

#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"

mlVector3D crMeshCross(const mlVector3D& a, const mlVector3D& b) {
  return mlVector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A vector too short to normalise gives +Z instead of a division by zero, for instance the summed
// normal of a vertex that no triangle uses.
mlVector3D crMeshUnit(const mlVector3D& a) {
  const float m = std::sqrt(a * a);
  return m > 1e-12f ? a * (1.0f / m) : mlVector3D(0.0f, 0.0f, 1.0f);
}

qlMeshSurface* crMeshMake(const char* name, const std::vector<crMeshElement>& elements) {
  int total = 0;
  for (const crMeshElement& e : elements) total += e.idx.empty() ? 0 : int(e.v.size());
  if (total > 65535) {
    std::fprintf(stderr, "car: %s has %d vertices (at most 65535)\n", name, total);
    return nullptr;
  }
  qlMeshSurface* mesh = new qlMeshSurface;
  mesh->SetName(name);
  // With nothing to draw the caller still gets a named node, so null means failure and not an
  // empty part.
  if (total == 0) return mesh;
  qlVertexSet* set =
      qlCreateVertexSet(total, qlVertexAttribute_Position | qlVertexAttribute_Normal | qlVertexAttribute_TextureCoords);
  set->InitialiseDefaultAttributes();
  {
    qlVertexIteratorGroup it(*set, qlVertexSet::Write);
    int at = 0;
    for (const crMeshElement& e : elements) {
      if (e.idx.empty()) continue;
      for (const crMeshVertex& v : e.v) {
        it.position[at] = v.p;
        it.normal[at] = v.n;
        it.textureCoords[at].stage[0] = mlVector2D(v.u, v.v);
        ++at;
      }
    }
  }
  set->Unlock();
  mesh->SetVertexSet(set);
  int base = 0;
  for (const crMeshElement& e : elements) {
    if (e.idx.empty()) continue;
    std::vector<uint16_t> idx(e.idx);
    // After a first element of 4 vertices, index 0 of the second becomes 4. The sum fits 16 bits
    // because the total was checked above.
    for (uint16_t& i : idx) i = uint16_t(i + base);
    mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, idx.data(), int(idx.size())),
                        qlMaterial(e.colour, 0xFF000000u), e.texture);
    base += int(e.v.size());
  }
  mesh->UpdateBoundingVolume();
  return mesh;
}
