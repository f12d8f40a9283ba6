/*
 * Turns tables of boxes into one level of detail of the test car: a root node with one mesh per
 * named part and a few empty nodes that mark places. crTestCar::BuildLevel passes each table to
 * crAddPart, which skips the boxes its level no longer shows, builds the others with crBoxMesh and
 * merges them into a single mesh under the root. Box offsets are baked into the vertices in car
 * space, so only the empty nodes are given a node position.
 */
#include "tools/cars/CR_TestCar.h"

#include <cstdio>

#include "graphics/assets/QLX_MeshPrimitives.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_VertexSet.h"

namespace {

constexpr unsigned c_vertexAttributes = qlVertexAttribute_Position | qlVertexAttribute_Normal | qlVertexAttribute_TextureCoords;

// A box: its centre, its half sizes, and the lowest level that drops it
// (7: kept by every level).
struct crBox {
  float cx, cy, cz;
  float hx, hy, hz;
  // A box is built while level < droppedAt, so 3 keeps it in levels 0 to 2.
  int droppedAt;
};

struct crPart {
  const char* name;
  qlColor colour;
  const crBox* boxes;
  int count;
};

// Each part's table has at least one box marked 7. That is what keeps every part's node present
// down to level 6.
const crBox c_body[] = {
    {0.2f, 0.0f, 0.35f, 1.4f, 0.3f, 0.25f, 7},    // monocoque
    {2.1f, 0.0f, 0.25f, 0.5f, 0.15f, 0.12f, 7},   // nose
    {-0.1f, 0.55f, 0.3f, 0.7f, 0.25f, 0.2f, 7},   // left pod
    {-0.1f, -0.55f, 0.3f, 0.7f, 0.25f, 0.2f, 7},  // right pod
    {-0.3f, 0.0f, 0.75f, 0.3f, 0.12f, 0.15f, 5},  // air box
    {-1.4f, 0.0f, 0.35f, 0.3f, 0.2f, 0.15f, 3},   // gearbox
    {0.5f, 0.0f, 0.62f, 0.25f, 0.25f, 0.04f, 2},  // cockpit rim
};
const crBox c_frontWing[] = {
    {2.5f, 0.0f, 0.1f, 0.2f, 0.85f, 0.04f, 7},
    {2.5f, 0.85f, 0.15f, 0.2f, 0.02f, 0.08f, 4},  // end plates
    {2.5f, -0.85f, 0.15f, 0.2f, 0.02f, 0.08f, 4},
};
const crBox c_rearWing[] = {
    {-1.9f, 0.0f, 0.85f, 0.2f, 0.5f, 0.05f, 7},
    {-1.9f, 0.5f, 0.7f, 0.25f, 0.02f, 0.2f, 4},  // end plates
    {-1.9f, -0.5f, 0.7f, 0.25f, 0.02f, 0.2f, 4},
    {-1.9f, 0.0f, 0.6f, 0.05f, 0.05f, 0.2f, 2},  // pillar
};
const crBox c_bits[] = {
    {-0.05f, 0.0f, 0.75f, 0.05f, 0.15f, 0.1f, 7},  // roll hoop
    {0.6f, 0.4f, 0.7f, 0.05f, 0.08f, 0.03f, 3},    // mirrors
    {0.6f, -0.4f, 0.7f, 0.05f, 0.08f, 0.03f, 3},
};
// The rows run front left, front right, rear left, rear right; BuildLevel pairs them by index with
// its name tables.
const crBox c_suspension[4][1] = {
    {{1.3f, 0.55f, 0.33f, 0.3f, 0.25f, 0.02f, 7}},
    {{1.3f, -0.55f, 0.33f, 0.3f, 0.25f, 0.02f, 7}},
    {{-1.1f, 0.55f, 0.33f, 0.25f, 0.25f, 0.02f, 7}},
    {{-1.1f, -0.55f, 0.33f, 0.25f, 0.25f, 0.02f, 7}},
};
// The hub's half width exceeds the tyre's by 0.02 (0.17 against 0.15 in front), so it shows on
// both faces. Centre height and half height are both 0.33, which puts the tyre's underside at z =
// 0.
const crBox c_wheels[4][2] = {
    {{1.6f, 0.8f, 0.33f, 0.33f, 0.15f, 0.33f, 7}, {1.6f, 0.8f, 0.33f, 0.2f, 0.17f, 0.2f, 1}},      // tyre, hub
    {{1.6f, -0.8f, 0.33f, 0.33f, 0.15f, 0.33f, 7}, {1.6f, -0.8f, 0.33f, 0.2f, 0.17f, 0.2f, 1}},
    {{-1.3f, 0.8f, 0.33f, 0.33f, 0.2f, 0.33f, 7}, {-1.3f, 0.8f, 0.33f, 0.2f, 0.22f, 0.2f, 1}},
    {{-1.3f, -0.8f, 0.33f, 0.33f, 0.2f, 0.33f, 7}, {-1.3f, -0.8f, 0.33f, 0.2f, 0.22f, 0.2f, 1}},
};

// The box is made about the origin and its vertices are then moved to the box's centre. The caller
// owns the mesh.
qlMeshSurface* crBoxMesh(const crBox& b) {
  qlMeshSurface* m = new qlMeshSurface(CreateBoxVertexSet8(b.hx, b.hy, b.hz, c_vertexAttributes),
                                       CreateCubeFaceSet8Vertices());
  m->GetVertexSet()->Transform(mlTransform(mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f), mlVector3D(b.cx, b.cy, b.cz), 1.0f));
  return m;
}

void crAddPart(qlSceneNode* root, const crPart& part, int level) {
  // The first box kept becomes the part's mesh; each later one is appended to it and then deleted.
  qlMeshSurface* mesh = nullptr;
  for (int i = 0; i < part.count; ++i) {
    if (level >= part.boxes[i].droppedAt) continue;
    qlMeshSurface* box = crBoxMesh(part.boxes[i]);
    if (!mesh) {
      mesh = box;
      continue;
    }
    qlMeshSurfaceUtil::AppendMeshSurface(mesh, box);
    delete box;
  }
  if (!mesh) return;
  for (int i = 0; i < mesh->GetElementCount(); ++i)
    mesh->GetElement(i).GetSurfaceProperties()->SetMaterial(qlMaterial(part.colour, 0xFF000000u));
  mesh->SetName(part.name);
  mesh->SetParent(root, c_qlSceneNodeInsertTail);
}

void crAddNull(qlSceneNode* root, const char* name, const mlVector3D& at) {
  qlSceneNode* null = new qlSceneNode;
  null->SetName(name);
  null->SetPosition(at);
  null->SetParent(root, c_qlSceneNodeInsertTail);
}

}  // namespace

qlSceneNode* crTestCar::BuildLevel(const char* name, int level) {
  static const char* const c_suspensionNames[4] = {"FLSus", "FRSus", "RLSus", "RRSus"};
  static const char* const c_wheelNames[4] = {"FLWhl", "FRWhl", "RLWhl", "RRWhl"};
  const qlColor blue(0.1f, 0.2f, 0.8f, 1.0f), grey(0.5f, 0.5f, 0.5f, 1.0f), black(0.05f, 0.05f, 0.05f, 1.0f);
  qlSceneNode* root = new qlSceneNode;
  char rootName[128];
  // A level of 3 and the name "car" give "car03". The buffer holds 127 characters, so a name may
  // have at most 125 if both digits are to fit.
  std::snprintf(rootName, sizeof rootName, "%s%02d", name ? name : "", level);
  root->SetName(rootName);
  crAddPart(root, crPart{"Carbody", blue, c_body, int(sizeof c_body / sizeof c_body[0])}, level);
  crAddPart(root, crPart{"FWing", grey, c_frontWing, int(sizeof c_frontWing / sizeof c_frontWing[0])}, level);
  crAddPart(root, crPart{"RWing", grey, c_rearWing, int(sizeof c_rearWing / sizeof c_rearWing[0])}, level);
  crAddPart(root, crPart{"Bits", grey, c_bits, int(sizeof c_bits / sizeof c_bits[0])}, level);
  for (int i = 0; i < 4; ++i) crAddPart(root, crPart{c_suspensionNames[i], grey, c_suspension[i], 1}, level);
  for (int i = 0; i < 4; ++i) crAddPart(root, crPart{c_wheelNames[i], black, c_wheels[i], 2}, level);
  crAddNull(root, "Driver", mlVector3D(0.1f, 0.0f, 0.45f));
  crAddNull(root, "contrail", mlVector3D(-1.9f, 0.5f, 0.9f));
  crAddNull(root, "contrail", mlVector3D(-1.9f, -0.5f, 0.9f));
  return root;
}
