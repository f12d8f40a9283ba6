/*
 * Turns the scene trees of a car's levels of detail into one heap-allocated record. Boxes,
 * spheres, wheel centres and nulls come from level 0 alone, in that root's space, while the vertex
 * and triangle counts are taken from each level in turn. The arguments are checked before the
 * record is allocated; once it exists, a failure deletes it and returns null, so the caller gets
 * either a filled record to own or nothing.
 */
#include "tools/cars/CR_MeasureCarGeometry.h"

#include <cmath>
#include <cstdio>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"

namespace {

// The order is also the index order of the record's m_wheelBoxes, m_wheelVolumes and
// m_wheelCentres. The wheel lookup and the exclusion from the body counts both go by these names.
const char* const c_measureWheelNames[4] = {"FLWhl", "FRWhl", "RLWhl", "RRWhl"};

// A box being grown point by point.
struct crExtent {
  // While this is true the box holds no point and is no measurement; the first Add clears it.
  bool empty = true;
  qlBoundingBox box{};
  void Add(const mlVector3D& p) {
    if (empty) {
      // The first point sets both corners. Growing from a zeroed box instead would pull the origin
      // into the result.
      box.minimum = box.maximum = p;
      empty = false;
      return;
    }
    box.minimum = mlVector3D(std::fmin(box.minimum.x, p.x), std::fmin(box.minimum.y, p.y), std::fmin(box.minimum.z, p.z));
    box.maximum = mlVector3D(std::fmax(box.maximum.x, p.x), std::fmax(box.maximum.y, p.y), std::fmax(box.maximum.z, p.z));
  }
  void Add(const crExtent& other) {
    if (other.empty) return;
    Add(other.box.minimum);
    Add(other.box.maximum);
  }
  mlVector3D Centre() const {
    return mlVector3D(0.5f * (box.minimum.x + box.maximum.x), 0.5f * (box.minimum.y + box.maximum.y),
                      0.5f * (box.minimum.z + box.maximum.z));
  }
  // The sphere round the box.
  qlBoundingVolume Sphere() const {
    // The radius is half the box's diagonal, so the sphere can be larger than the tightest one
    // round the points. A box of 2 by 4 by 4 has halves 1, 2 and 2 and gives a radius of 3.
    const mlVector3D c = Centre();
    const float dx = box.maximum.x - c.x, dy = box.maximum.y - c.y, dz = box.maximum.z - c.z;
    return qlBoundingVolume(c, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
};

// Every vertex of the node's subtree meshes, in the root's space.
crExtent crTreeExtent(qlSceneNode* node, const qlSceneNode* root) {
  crExtent e;
  for (qlSceneNode* n = node; n; n = qlSceneUtil::GetNextInTreeTraversal(node, n)) {
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n);
    qlVertexSet* set = mesh ? mesh->GetVertexSet() : nullptr;
    // Plain nodes, and meshes without a vertex set such as crMeshMake returns for empty input, add
    // nothing.
    if (!set || set->GetVertexCount() == 0) continue;
    mlTransform toRoot;
    qlSceneUtil::BuildTransform(toRoot, n, root);
    qlVertexIterator<mlVector3D> position;
    // The range is inclusive, hence the minus one; the count check above keeps it from becoming 0
    // to -1.
    set->LockPosition(qlVertexSet::Read, 0, set->GetVertexCount() - 1, position);
    if (position)
      for (int i = 0; i < set->GetVertexCount(); ++i) e.Add(toRoot.TransformPoint(position[i]));
    set->Unlock();
  }
  return e;
}

// Returns the first match in traversal order, ignoring case. The root itself is tested too, and
// null means that the tree has no such part.
qlSceneNode* crFindChild(qlSceneNode* root, const char* name) {
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
    if (n->GetName() && zorStringCompareNoCase(n->GetName(), name) == 0) return n;
  return nullptr;
}

bool crIsWheelNode(const qlSceneNode* n) {
  for (const char* w : c_measureWheelNames)
    if (n->GetName() && zorStringCompareNoCase(n->GetName(), w) == 0) return true;
  return false;
}

// Strip vertices and triangles of the level's meshes, wheels left out. The
// strip generator is not part of this build: each face set counts as the
// ideal strip of its triangles (triangles + 2), which the stripped set never
// beats.
qlGeometryDescription crBodyCounts(qlSceneNode* level) {
  qlGeometryDescription d;
  for (qlSceneNode* n = level; n; n = qlSceneUtil::GetNextInTreeTraversal(level, n)) {
    bool underWheel = false;
    // One wheel node anywhere up the chain, the node itself included, rules the mesh out, so the
    // tyre and hub below a wheel go with it. The level's root is not tested.
    for (const qlSceneNode* a = n; a && a != level; a = a->GetParent()) underWheel = underWheel || crIsWheelNode(a);
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n);
    if (underWheel || !mesh) continue;
    for (int i = 0; i < mesh->GetElementCount(); ++i) {
      const qlFaceSet* faces = mesh->GetElement(i).GetFaceSet();
      if (!faces) continue;
      int triangles = 0, indices = 0, groups = 0, version = 0, ideal = 0;
      faces->GenerateStats(&triangles, &indices, &groups, &version, &ideal);
      d.vertexCount += faces->GetPrimitiveType() == qlFaceSet::TriangleStrips ? indices : ideal;
      d.triangleCount += triangles;
    }
  }
  return d;
}

}  // namespace

reCarModelGeometryInfo* crMeasureCarGeometry(qlSceneNode* const* levels, int levelCount) {
  if (!levels || levelCount < 1 || levelCount > reCarModelGeometryInfo::c_maxLevelCount) {
    std::fprintf(stderr, "car geometry: %d levels (1-7 wanted)\n", levelCount);
    return nullptr;
  }
  for (int i = 0; i < levelCount; ++i)
    if (!levels[i]) {
      std::fprintf(stderr, "car geometry: level %d has no tree\n", i);
      return nullptr;
    }
  qlSceneNode* root = levels[0];
  reCarModelGeometryInfo* g = new reCarModelGeometryInfo;
  // The wheels are still part of this extent; only the body counts leave them out.
  const crExtent model = crTreeExtent(root, root);
  if (model.empty) {
    std::fprintf(stderr, "car geometry: %s holds no vertices\n", root->GetName());
    delete g;
    return nullptr;
  }
  g->m_modelBox = model.box;
  g->m_modelVolume = model.Sphere();
  for (int w = 0; w < 4; ++w) {
    qlSceneNode* wheel = crFindChild(root, c_measureWheelNames[w]);
    // A missing or empty wheel is no error: its entries keep the values the record was created
    // with.
    if (!wheel) continue;
    const crExtent e = crTreeExtent(wheel, root);
    if (e.empty) continue;
    g->m_wheelBoxes[w] = e.box;
    g->m_wheelVolumes[w] = e.Sphere();
    g->m_wheelCentres[w] = e.Centre();
  }
  if (qlSceneNode* wing = crFindChild(root, "FWing")) g->m_frontWingBox = crTreeExtent(wing, root).box;
  if (qlSceneNode* wing = crFindChild(root, "RWing")) g->m_rearWingBox = crTreeExtent(wing, root).box;
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n)) {
    // Only childless nodes below the root that are no mesh get through, so an empty mesh node is
    // not taken for a null.
    if (n == root || n->GetFirstChild() || qlMeshSurfaceUtil::DynamicCastToMeshSurface(n)) continue;
    mlTransform toRoot;
    qlSceneUtil::BuildTransform(toRoot, n, root);
    if (n->GetName() && zorStringCompareNoCase(n->GetName(), "Driver") == 0) {
      g->m_driverPosition = toRoot.GetTranslation();
      g->m_driverOrientation = toRoot.GetRotation();
      // The driver's place has its own fields and stays out of the list of nulls.
      continue;
    }
    reCarNullDefinition null;
    null.m_name = n->GetName() ? n->GetName() : "";
    null.m_transform = toRoot;
    g->m_nulls.push_back(null);
  }
  g->m_levelCount = levelCount;
  for (int i = 0; i < levelCount; ++i) {
    g->m_levels[i] = crBodyCounts(levels[i]);
    // Checked for each level, so a single level with nothing but wheels rejects the whole car.
    if (g->m_levels[i].vertexCount == 0 || g->m_levels[i].triangleCount == 0) {
      std::fprintf(stderr, "car geometry: level %d (%s) has no body geometry\n", i, levels[i]->GetName());
      delete g;
      return nullptr;
    }
  }
  return g;
}
