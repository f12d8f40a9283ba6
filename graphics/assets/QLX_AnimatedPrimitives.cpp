#include "graphics/assets/QLX_AnimatedPrimitives.h"

#include <cmath>

#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshEnvelope.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/assets/QL_VertexSet.h"

namespace {

// Two rows of `columns` vertices from x0 to x1 at y = -h and +h, as one strip.
qlVertexSet* Ribbon(int columns, float x0, float x1, float h, uint32_t attributes, std::vector<uint16_t>* strip) {
  qlVertexSet* set = qlCreateVertexSet(2 * columns, attributes);
  qlVertexIterator<mlVector3D> p, n;
  set->LockPosition(qlVertexSet::Write, 0, 2 * columns - 1, p);
  set->LockNormal(qlVertexSet::Write, 0, 2 * columns - 1, n);
  strip->assign(1, uint16_t(2 * columns));
  for (int c = 0; c < columns; ++c) {
    const float x = x0 + (x1 - x0) * float(c) / float(columns - 1);
    for (int r = 0; r < 2; ++r) {
      const int v = 2 * c + r;
      p[v] = mlVector3D(x, r ? h : -h, 0.0f);
      if (n) n[v] = mlVector3D(0.0f, 0.0f, 1.0f);
      strip->push_back(uint16_t(v));
    }
  }
  set->Unlock();
  return set;
}

qlFaceSet* Strips(const std::vector<uint16_t>& indices) {
  return new qlFaceSet(qlFaceSet::TriangleStrips, indices.data(), int(indices.size()));
}

constexpr int c_faceSide = 5;

}  // namespace

qlSceneNode* qlxAnimatedPrimitives::CreateArm() {
  qlSceneNode* root = new qlSceneNode;
  root->SetName("arm");
  qlSceneNode* shoulder = new qlSceneNode;
  shoulder->SetName("shoulder");
  shoulder->SetParent(root, c_qlSceneNodeInsertTail);
  qlSceneNode* elbow = new qlSceneNode;
  elbow->SetName("elbow");
  elbow->SetPosition(mlVector3D(c_armElbowX, 0.0f, 0.0f));
  elbow->SetParent(shoulder, c_qlSceneNodeInsertTail);

  std::vector<uint16_t> strip;
  qlVertexSet* set =
      Ribbon(c_armColumns, 0.0f, 4.0f, 0.4f, qlVertexAttribute_Position | qlVertexAttribute_Normal, &strip);
  qlMeshEnvelope* skin = new qlMeshEnvelope;
  skin->SetName("armSkin");
  skin->SetSkeletonRoot("arm");
  skin->SetVertexSet(set);
  skin->CreateElement(Strips(strip), qlMaterialDefault, nullptr);
  skin->SetBones({"shoulder", "elbow"});
  // Fully the shoulder's up to x = 1.5, fully the elbow's from x = 2.5.
  std::vector<qlMeshEnvelope::VertexWeightSet> weights;
  for (int v = 0; v < 2 * c_armColumns; ++v) {
    const float x = 4.0f * float(v / 2) / float(c_armColumns - 1);
    float e = x - 1.5f;
    e = e < 0.0f ? 0.0f : e > 1.0f ? 1.0f : e;
    qlMeshEnvelope::VertexWeightSet w = {0, {0, 0, 0, 0}, {0, 0, 0, 0}};
    if (e < 1.0f) {
      w.bones[w.count] = 0;
      w.weights[w.count++] = 1.0f - e;
    }
    if (e > 0.0f) {
      w.bones[w.count] = 1;
      w.weights[w.count++] = e;
    }
    weights.push_back(w);
  }
  skin->SetWeights(weights);
  skin->Prepare();
  skin->SetParent(root, c_qlSceneNodeInsertTail);
  return root;
}

qlMeshVertexTween* qlxAnimatedPrimitives::CreateFlag() {
  std::vector<uint16_t> strip;
  qlVertexSet* set = Ribbon(9, -2.0f, 2.0f, 1.0f, qlVertexAttribute_Position | qlVertexAttribute_Normal, &strip);
  qlMeshVertexTween* flag = new qlMeshVertexTween;
  flag->SetName("flag");
  flag->SetVertexSet(set);
  flag->CreateElement(Strips(strip), qlMaterialDefault, nullptr);
  flag->FillKeyZeroFromVertexSet(2);
  // Key 1: the cloth waved up and down along its length, drawn in a little.
  qlMeshVertexTween::Key& from = flag->GetKey(0);
  qlMeshVertexTween::Key& to = flag->GetKey(1);
  for (int v = 0; v < flag->GetKeyVertexCount(); ++v) {
    const mlVector3D p = from.positions[v];
    to.positions[v] = mlVector3D(p.x * 0.9f, p.y + 0.6f * std::sin(1.6f * (p.x + 2.0f)), 0.0f);
    to.normals[v] = from.normals[v];
  }
  return flag;
}

qlMeshVertexBlend* qlxAnimatedPrimitives::CreateFace() {
  const int n = c_faceSide;
  qlVertexSet* set = qlCreateVertexSet(n * n, qlVertexAttribute_Position | qlVertexAttribute_Normal);
  qlVertexIterator<mlVector3D> p, q;
  set->LockPosition(qlVertexSet::Write, 0, n * n - 1, p);
  set->LockNormal(qlVertexSet::Write, 0, n * n - 1, q);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      p[r * n + c] = mlVector3D(-1.0f + 2.0f * float(c) / float(n - 1), -1.0f + 2.0f * float(r) / float(n - 1), 0.0f);
      q[r * n + c] = mlVector3D(0.0f, 0.0f, 1.0f);
    }
  set->Unlock();
  // A strip a pair of rows.
  std::vector<uint16_t> strips;
  for (int r = 0; r + 1 < n; ++r) {
    strips.push_back(uint16_t(2 * n));
    for (int c = 0; c < n; ++c) {
      strips.push_back(uint16_t(r * n + c));
      strips.push_back(uint16_t((r + 1) * n + c));
    }
  }
  qlMeshVertexBlend* face = new qlMeshVertexBlend;
  face->SetName("face");
  face->SetVertexSet(set);
  face->CreateElement(Strips(strips), qlMaterialDefault, nullptr);
  face->BuildNeutralVertexSet();
  return face;
}

std::vector<qlVertexSet*> qlxAnimatedPrimitives::CreateFaceShapes() {
  const int n = c_faceSide;
  std::vector<qlVertexSet*> shapes;
  for (int s = 0; s < 2; ++s) {
    qlVertexSet* set = qlCreateVertexSet(n * n, qlVertexAttribute_Position);
    qlVertexIterator<mlVector3D> p;
    set->LockPosition(qlVertexSet::Write, 0, n * n - 1, p);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        const float x = -1.0f + 2.0f * float(c) / float(n - 1);
        // The smile lifts the bottom row's corners; the brows lift the top row.
        const float lift = s == 0 ? (r == 0 ? 0.4f * x * x : 0.0f) : (r == n - 1 ? 0.3f : 0.0f);
        p[r * n + c] = mlVector3D(0.0f, lift, 0.0f);
      }
    set->Unlock();
    shapes.push_back(set);
  }
  return shapes;
}
