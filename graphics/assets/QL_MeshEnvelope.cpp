/*
 * Skins a mesh to a skeleton, either by deforming vertices on the main processor or by drawing
 * patches compiled by the device's animation extension. Prepare sorts the vertices by the bones
 * they use and copies the reference pose; Optimise binds the bones and may compile patches; Render
 * then computes a skinning matrix per bone and takes one of the two paths. Weight sets, the vertex
 * set and the reference copy share one vertex numbering, so a change to one must be followed by
 * the others. The extension is shared by all envelopes and lives while at least one exists.
 */
#include "graphics/assets/QL_MeshEnvelope.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_AnimationDevice.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_Validation.h"

static qlSceneNodeLibraryClass s_meshEnvelopeLibraryClass(6, "MeshEnvelope", typeid(qlMeshEnvelope),
                                                          &qlSceneNodeMakerTemplate<qlMeshEnvelope>::CreateInstance);

// Optimise may give up the vertex set while this is true, so clearing it afterwards leaves the
// main processor's path with nothing to deform.
bool qlMeshEnvelope::s_hardwareAccelerationEnabled = true;
int qlMeshEnvelope::s_instanceCount = 0;
bool g_qlMeshEnvelopeTraceDuringCompilation = false;

namespace {

qlAnimationDeviceExtension* s_envelopeExtension = nullptr;

// Points are row vectors: the first three rows turn and scale, the fourth moves. TransformVector
// leaves the fourth out because a normal has no position.
mlVector3D TransformPoint(const mlMatrix3x4& m, const mlVector3D& p) {
  return m.row[0] * p.x + m.row[1] * p.y + m.row[2] * p.z + m.row[3];
}
mlVector3D TransformVector(const mlMatrix3x4& m, const mlVector3D& v) {
  return m.row[0] * v.x + m.row[1] * v.y + m.row[2] * v.z;
}

// Gives back the one reference a patch holds. When the outcome is to hand the set over, the
// extension that made it deletes it, so this must run while the extension still exists.
void DropPatchGeometry(qlGeometrySet* set) {
  if (!set) return;
  const qlReleaseOutcome outcome = qlSharedObjectDropReference(*set);
  if (outcome == qlReleaseOutcome_Delete)
    delete set;
  else if (outcome == qlReleaseOutcome_HandToDevice && s_envelopeExtension)
    s_envelopeExtension->DeleteEnvelopeGeometry(set);
}

struct Triangle {
  uint16_t v[3];
};

}  // namespace

qlAnimationDeviceExtension* qlMeshEnvelopeInternal::AnimationDeviceExtension() { return s_envelopeExtension; }

// One bit per bone: bones 1 and 4 give 0x12. The mask wraps bone 32 onto bit 0, which is why
// SortByBoneSet uses fields only for fewer than 32 bones.
uint32_t EncodeBoneField(const int* bones, int count) {
  uint32_t field = 0;
  for (int i = 0; i < count; ++i) field |= 1u << (bones[i] & 31);
  return field;
}

// The comparison is signed, so a field with bit 31 set would sort first. With fewer than 32 bones
// that bit stays clear.
bool BoneFieldLessThan(uint32_t a, uint32_t b) { return int32_t(a) < int32_t(b); }

void NormaliseFloatArray(float* values, int count) {
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) sum += values[i];
  // A zero sum would divide by zero, so such weights stay as they are; 1 and 3 become 0.25 and
  // 0.75.
  if (sum == 0.0f) return;
  for (int i = 0; i < count; ++i) values[i] /= sum;
}

qlMeshEnvelope::qlMeshEnvelope() { Initialise(); }

void qlMeshEnvelope::Initialise() {
  AddAttributes(1);
  // Only the step from zero envelopes to one asks for the extension. If the hook is installed
  // later, it is not used until every envelope is gone and a new one is made.
  if (s_instanceCount++ == 0 && g_qlAnimationDeviceHooks.createExtension)
    s_envelopeExtension = g_qlAnimationDeviceHooks.createExtension();
  m_hasPatches = false;
}

qlMeshEnvelope::~qlMeshEnvelope() {
  // The patches go first, because dropping their geometry may need the extension that is deleted
  // below with the last envelope.
  DeleteGeometryPatchArray();
  if (--s_instanceCount == 0 && s_envelopeExtension) {
    if (g_qlAnimationDeviceHooks.deleteExtension) g_qlAnimationDeviceHooks.deleteExtension(s_envelopeExtension);
    s_envelopeExtension = nullptr;
  }
}

// ---------------------------------------------------------------- building

void qlMeshEnvelope::SetBones(const std::vector<zorString>& names) {
  // Replaces the whole list, so earlier bindings are lost and FindBones has to run again. Call
  // this before SetWeights, which checks bone numbers against the list.
  m_bones.assign(names.size(), Bone());
  for (size_t i = 0; i < names.size(); ++i) m_bones[i].name = names[i];
}

void qlMeshEnvelope::SetWeights(const std::vector<VertexWeightSet>& sets) {
  // Every set is checked before one is stored. The derived tables are not rebuilt here; Prepare
  // does that.
  for (const VertexWeightSet& w : sets) {
    if (w.count < 0 || w.count > c_qlMeshEnvelopeMaxWeights)
      zorFATAL("qlMeshEnvelope::SetWeights() -- \"%s\": a weight set of %d pairs, at most 4\n", GetName(), w.count);
    for (int i = 0; i < w.count; ++i)
      if (w.bones[i] < 0 || w.bones[i] >= GetBoneCount())
        zorFATAL("qlMeshEnvelope::SetWeights() -- \"%s\": bone %d of %d\n", GetName(), w.bones[i], GetBoneCount());
  }
  m_weightSets = sets;
  for (VertexWeightSet& w : m_weightSets)
    if (w.count) NormaliseFloatArray(w.weights, w.count);
}

void qlMeshEnvelope::Prepare() {
  if (GetVertexSet() && GetVertexSet()->GetVertexCount() != GetWeightSetCount())
    zorFATAL("qlMeshEnvelope -- \"%s\": %d weight sets for %d vertices\n", GetName(), GetWeightSetCount(),
             GetVertexSet()->GetVertexCount());
  // The sort below remaps every face index through a table of the vertices.
  RefuseIndicesPastTheVertices("Prepare");
  if (!s_hardwareAccelerationEnabled) SetMeshAttribute(qlMeshSurfaceAttribute_KeepVertexSet, true);
  // The copy must come after the sort, since the sort renumbers the vertices and the deforming
  // loops read reference entry v for vertex v.
  SortByBoneSet();
  BuildVertexCopy();
}

// Keeps the undeformed positions and normals. The main processor's path writes its result into the
// vertex set itself, so without this copy each frame would deform the last one.
void qlMeshEnvelope::BuildVertexCopy() {
  qlVertexSet* set = GetVertexSet();
  const int n = set ? set->GetVertexCount() : 0;
  m_referencePositions.assign(size_t(n), mlVector3D(0, 0, 0));
  m_referenceNormals.assign(size_t(n), mlVector3D(0, 0, 0));
  // The locks take an inclusive last index, which would be -1 for an empty set.
  if (n == 0) return;
  qlVertexIterator<mlVector3D> p, q;
  set->LockPosition(qlVertexSet::Read, 0, n - 1, p);
  set->LockNormal(qlVertexSet::Read, 0, n - 1, q);
  for (int v = 0; v < n; ++v) {
    // An iterator that tests false has no data to give, and its reference entries stay zero.
    if (p) m_referencePositions[size_t(v)] = p[v];
    if (q) m_referenceNormals[size_t(v)] = q[v];
  }
  set->Unlock();
}

// Groups vertices that use the same bones, so that DeformByBoneSet can look up matrices once per
// run. With 32 bones or more no runs are made, the vertex order stays, and Render falls back to
// DeformByVertex.
void qlMeshEnvelope::SortByBoneSet() {
  m_boneSets.clear();
  const int n = GetWeightSetCount();
  if (GetBoneCount() < 32) {
    std::vector<uint32_t> field(static_cast<size_t>(n));
    for (int v = 0; v < n; ++v) field[size_t(v)] = EncodeBoneField(m_weightSets[size_t(v)].bones, m_weightSets[size_t(v)].count);
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int v = 0; v < n; ++v) order[size_t(v)] = v;
    // A stable sort keeps vertices with equal fields in their old order, so a mesh that is already
    // sorted is not moved.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return BoneFieldLessThan(field[size_t(a)], field[size_t(b)]); });
    std::vector<int32_t> remap(size_t(n) + 1);
    bool moved = false;
    for (int i = 0; i < n; ++i) {
      // order lists old indices by new place; remap is its inverse. Fields 5, 6, 1 give the order
      // 2, 0, 1 and the remap 1, 2, 0: old vertex 0 becomes vertex 1.
      remap[size_t(order[size_t(i)])] = i;
      moved |= order[size_t(i)] != i;
    }
    if (moved) {
      // Without a vertex set of the same size there is no geometry to renumber, and only the
      // weight sets move.
      if (GetVertexSet() && GetVertexSet()->GetVertexCount() == n)
        RemapGeometry(remap.data(), n);
      else
        RemapExtendedVertexData(remap.data(), n);
    }
    for (int v = 0; v < n;) {
      const VertexWeightSet& first = m_weightSets[size_t(v)];
      const uint32_t f = EncodeBoneField(first.bones, first.count);
      int end = v + 1;
      while (end < n && EncodeBoneField(m_weightSets[size_t(end)].bones, m_weightSets[size_t(end)].count) == f) ++end;
      BoneSet set = {first.count, end - v, {0, 0, 0, 0}};
      for (int i = 0; i < first.count; ++i) set.bones[i] = first.bones[i];
      m_boneSets.push_back(set);
      v = end;
    }
  }
  // Lays all weights end to end in the final vertex order, because DeformByBoneSet reads them with
  // a single running index.
  m_weights.clear();
  for (const VertexWeightSet& w : m_weightSets)
    for (int i = 0; i < w.count; ++i) m_weights.push_back(w.weights[i]);
}

void qlMeshEnvelope::RemapExtendedVertexData(const int32_t* map, int newCount) {
  std::vector<VertexWeightSet> fresh(size_t(newCount), VertexWeightSet{0, {0, 0, 0, 0}, {0, 0, 0, 0}});
  // An entry outside 0 to newCount - 1 drops its vertex. If two old vertices share a new index the
  // later one wins, and a new index nobody maps to keeps a count of 0, which means the reference
  // pose.
  for (int v = 0; v < GetWeightSetCount(); ++v)
    if (map[v] >= 0 && map[v] < newCount) fresh[size_t(map[v])] = m_weightSets[size_t(v)];
  m_weightSets.swap(fresh);
  BuildVertexCopy();
}

// Two vertices match only if they list the same bones in the same order and each pair of weights
// differs by no more than the tolerance.
bool qlMeshEnvelope::IsExtendedVertexDataEqual(int a, int b, const qlVertexTolerances& t) {
  const VertexWeightSet& x = m_weightSets[size_t(a)];
  const VertexWeightSet& y = m_weightSets[size_t(b)];
  if (x.count != y.count) return false;
  for (int i = 0; i < x.count; ++i) {
    if (x.bones[i] != y.bones[i]) return false;
    const float d = x.weights[i] - y.weights[i];
    if (d > t.boneWeight || -d > t.boneWeight) return false;
  }
  return true;
}

// ---------------------------------------------------------------- bones

void qlMeshEnvelope::ComputeReferenceMatrix(Bone& b) {
  mlTransform t;
  qlSceneUtil::BuildTransform(t, b.node, this);
  mlMatrixInvert(b.reference, t.GetMatrix());
}

// Binds bones by name and takes their present pose as the reference. A bone already bound is not
// searched for again, but its reference matrix is recomputed, so a call with the skeleton posed
// makes that pose the new reference.
void qlMeshEnvelope::FindBones() {
  for (Bone& b : m_bones) {
    // The nearest ancestor holding the name: an actor's copy binds its own
    // skeleton, not the prototype's beside it in the same scene.
    for (qlSceneNode* root = this; root && !b.node; root = root->GetParent())
      b.node = root->FindNode(b.name.c_str());
    if (b.node) ComputeReferenceMatrix(b);
  }
}

void qlMeshEnvelope::TransformCoordinates(const mlTransform& t) {
  qlMeshSurface::TransformCoordinates(t);
  // The base call has changed the vertices, so the reference copy and the inverse matrices must be
  // taken again to match them.
  BuildVertexCopy();
  for (Bone& b : m_bones)
    if (b.node) ComputeReferenceMatrix(b);
}

void qlMeshEnvelope::Validate(qlSceneValidationInfo& info) {
  for (const Bone& b : m_bones)
    if (!b.node)
      qlValidationManager::ThrowError("envelope \"%s\": bone \"%s\" has no node; its vertices keep the reference pose\n",
                                      GetName(), b.name.c_str());
  qlMeshSurface::Validate(info);
}

// ---------------------------------------------------------------- drawing

void qlMeshEnvelope::Render() {
  for (Bone& b : m_bones) {
    if (!b.node) {
      b.skinning = mlMatrix3x4Identity;  // an unbound bone leaves its vertices where they are
      continue;
    }
    mlTransform current;
    qlSceneUtil::BuildTransform(current, b.node, this);
    mlMatrixMultiply(b.skinning, current.GetMatrix(), b.reference);
  }
  // All three are needed: patches may be compiled while acceleration is switched off, and without
  // the extension nothing can draw them.
  if (s_hardwareAccelerationEnabled && m_hasPatches && s_envelopeExtension) {
    RenderGeometryPatchArray();
    return;
  }
  if (!m_boneSets.empty())
    DeformByBoneSet();
  else
    DeformByVertex();
  // Compiled geometry would show the reference pose: the deformed vertices
  // are drawn as they stand.
  RenderImmediateSlow();
}

// Each result is the weighted sum of the reference vertex moved by each of its bones. With weights
// 0.25 and 0.75, where the first bone rests and the second has moved 4 along x, a vertex at x = 0
// lands at 3. A vertex without weights gets its reference values back. Blended normals are not
// brought back to unit length.
void qlMeshEnvelope::DeformByVertex() {
  qlVertexSet* set = GetVertexSet();
  const int n = set ? std::min(set->GetVertexCount(), GetWeightSetCount()) : 0;
  // Stops when there is nothing to deform or the reference copy is too short to index.
  if (n <= 0 || int(m_referencePositions.size()) < n) return;
  qlVertexIterator<mlVector3D> p, q;
  set->LockPosition(qlVertexSet::Write, 0, n - 1, p);
  set->LockNormal(qlVertexSet::Write, 0, n - 1, q);
  for (int v = 0; v < n; ++v) {
    const VertexWeightSet& w = m_weightSets[size_t(v)];
    const mlVector3D& rp = m_referencePositions[size_t(v)];
    const mlVector3D& rn = m_referenceNormals[size_t(v)];
    mlVector3D pos = w.count ? mlVector3D(0, 0, 0) : rp;
    mlVector3D nrm = w.count ? mlVector3D(0, 0, 0) : rn;
    for (int i = 0; i < w.count; ++i) {
      const mlMatrix3x4& m = m_bones[size_t(w.bones[i])].skinning;
      pos += TransformPoint(m, rp) * w.weights[i];
      nrm += TransformVector(m, rn) * w.weights[i];
    }
    if (p) p[v] = pos;
    if (q) q[v] = nrm;
  }
  set->Unlock();
}

void qlMeshEnvelope::DeformByBoneSet() {
  qlVertexSet* set = GetVertexSet();
  const int n = set ? std::min(set->GetVertexCount(), GetWeightSetCount()) : 0;
  if (n <= 0 || int(m_referencePositions.size()) < n) return;
  qlVertexIterator<mlVector3D> p, q;
  set->LockPosition(qlVertexSet::Write, 0, n - 1, p);
  set->LockNormal(qlVertexSet::Write, 0, n - 1, q);
  int v = 0;
  size_t weight = 0;
  for (const BoneSet& bs : m_boneSets) {
    const mlMatrix3x4* m[c_qlMeshEnvelopeMaxWeights];
    // Matrices are looked up once for the whole run instead of once per vertex and bone.
    for (int i = 0; i < bs.boneCount; ++i) m[i] = &m_bones[size_t(bs.bones[i])].skinning;
    for (int k = 0; k < bs.vertexCount && v < n; ++k, ++v) {
      const mlVector3D& rp = m_referencePositions[size_t(v)];
      const mlVector3D& rn = m_referenceNormals[size_t(v)];
      mlVector3D pos = bs.boneCount ? mlVector3D(0, 0, 0) : rp;
      mlVector3D nrm = bs.boneCount ? mlVector3D(0, 0, 0) : rn;
      for (int i = 0; i < bs.boneCount; ++i) {
        // The index runs on across all runs, so it must advance by exactly boneCount for every
        // vertex handled.
        const float w = m_weights[weight++];
        pos += TransformPoint(*m[i], rp) * w;
        nrm += TransformVector(*m[i], rn) * w;
      }
      if (p) p[v] = pos;
      if (q) q[v] = nrm;
    }
  }
  set->Unlock();
}

void qlMeshEnvelope::RenderGeometryPatchArray() {
  if (!s_envelopeExtension) return;
  for (int e = 0; e < GetElementCount() && e < int(m_patches.size()); ++e) {
    const qlMeshEnvelopeElementPatches& ep = m_patches[size_t(e)];
    ApplyElementState(GetElement(e));
    const mlMatrix3x4* matrices[c_qlMeshEnvelopeElementMaxBones];
    // Matrices go up in the order of elementBones, the same list CreateEnvelopeGeometry received,
    // so matrix numbers agree with the compiled patches.
    for (int i = 0; i < ep.elementBoneCount; ++i) matrices[i] = &m_bones[size_t(ep.elementBones[i])].skinning;
    s_envelopeExtension->LoadMatrixArray(matrices, ep.elementBoneCount);
    for (const qlMeshEnvelopePatch& p : ep.patches) s_envelopeExtension->RenderEnvelopeGeometry(p.geometry);
  }
}

// ---------------------------------------------------------------- hardware patches

void qlMeshEnvelope::Optimise(qlSceneOptimiserInfo& info) {
  // Binding comes first, while the skeleton should still stand in its reference pose.
  FindBones();
  if (info.flags & qlMeshOptimise_CompileGeometry) {
    if (s_envelopeExtension) {
      DeleteGeometryPatchArray();
      CreateGeometryPatchArray();
    }
    // From here the patches hold everything needed for drawing, so the elements are marked as
    // having outside geometry and the vertex set is let go.
    if (s_hardwareAccelerationEnabled && m_hasPatches) {
      for (int e = 0; e < GetElementCount(); ++e)
        GetElement(e).SetAttribute(qlMeshElementAttribute_ExternalGeometrySet, true);
      SetVertexSet(nullptr);
    }
  }
  if (!(s_hardwareAccelerationEnabled && m_hasPatches)) {
    // The main processor's path draws from the vertex set and the faces.
    SetMeshAttribute(qlMeshSurfaceAttribute_KeepVertexSet, true);
    for (int e = 0; e < GetElementCount(); ++e)
      GetElement(e).SetAttribute(qlMeshElementAttribute_KeepFaceSet | qlMeshElementAttribute_ExternalGeometrySet,
                                 true);
  }
  for (int e = 0; e < GetElementCount(); ++e)
    if (qlSurfaceProperties* p = GetElement(e).GetSurfaceProperties()) p->SetAttribute(1, true);
  // The base optimiser runs last, when the attributes that say what to keep are already set.
  qlMeshSurface::Optimise(info);
}

void qlMeshEnvelope::CreateGeometryPatchArray() {
  DeleteGeometryPatchArray();
  if (!GetVertexSet()) return;
  // Results gather in a local list and are swapped in only when every element succeeded, so a
  // failure leaves no half-built patches behind.
  std::vector<qlMeshEnvelopeElementPatches> all(static_cast<size_t>(GetElementCount()));
  bool tooManyBones = false;
  for (int e = 0; e < GetElementCount() && !tooManyBones; ++e) {
    // Names the element being compiled for code reached from the call, and is cleared straight
    // after it.
    g_quenvarInternal_currentOptimisationMeshElement = &GetElement(e);
    CreateGeometryPatchArrayForElement(e, all[size_t(e)], tooManyBones);
    g_quenvarInternal_currentOptimisationMeshElement = nullptr;
  }
  if (tooManyBones) {
    // No hardware form: the envelope stays on the main processor.
    for (qlMeshEnvelopeElementPatches& ep : all)
      for (qlMeshEnvelopePatch& p : ep.patches) DropPatchGeometry(p.geometry);
    SetMeshAttribute(qlMeshSurfaceAttribute_KeepVertexSet, true);
    return;
  }
  m_patches.swap(all);
  m_hasPatches = true;
}

void qlMeshEnvelope::CreateGeometryPatchArrayForElement(int e, qlMeshEnvelopeElementPatches& out,
                                                        bool& tooManyBones) {
  const qlFaceSet* faces = GetElement(e).GetFaceSet();
  if (!faces) return;
  const int vertexCount = GetVertexSet()->GetVertexCount();
  // Triangles under their bone combination, and the element's bones.
  std::map<std::set<int>, std::vector<Triangle>> combinations;
  std::set<int> elementBones;
  for (int g = 0; g < faces->GetFaceGroupCount(); ++g) {
    // A strip of L gives L - 2 triangles; a list group is one triangle.
    const qlFaceGroup group = faces->GetFaceGroup(g);
    // A strip group stores its length at start and its indices after it; a list group has three
    // bare indices.
    const bool strip = group.primitiveType == qlFaceSet::TriangleStrips;
    const int first = strip ? group.start + 1 : group.start;
    int length = strip ? group.indices[group.start] : 3;
    // A length that runs past the index array is cut back. A strip of 5 gives 3 triangles, while a
    // list group left with fewer than 3 indices gives none.
    if (first + length > group.indexCount) length = group.indexCount - first;
    const int triangles = strip ? length - 2 : (length == 3 ? 1 : 0);
    for (int t = 0; t < triangles; ++t) {
      const uint16_t* i = group.indices + first + t;
      Triangle tri = {{i[0], i[1], i[2]}};
      std::set<int> bones;
      for (uint16_t v : tri.v) {
        if (v >= vertexCount || v >= GetWeightSetCount())
          zorFATAL("qlMeshEnvelope -- \"%s\": element %d uses vertex %d of %d\n", GetName(), e, v, vertexCount);
        const VertexWeightSet& w = m_weightSets[v];
        for (int k = 0; k < w.count; ++k) bones.insert(w.bones[k]);
      }
      elementBones.insert(bones.begin(), bones.end());
      combinations[bones].push_back(tri);
    }
  }
  // The matrix array for one element has a fixed size. One element above it makes the caller give
  // up patches for the whole envelope.
  if (int(elementBones.size()) > c_qlMeshEnvelopeElementMaxBones) {
    tooManyBones = true;
    return;
  }
  out.elementBoneCount = 0;
  // A set iterates in ascending order, so the matrix order does not depend on the order of the
  // faces.
  for (int b : elementBones) out.elementBones[out.elementBoneCount++] = b;
  // The record has room for 1000 vertices of 36 bytes, so it sits on the heap and is reused for
  // every piece.
  std::unique_ptr<qlMeshEnvelopePatchInfo> patch(new qlMeshEnvelopePatchInfo());
  for (const auto& combination : combinations) {
    // Ascending vertex indices; degenerate triangles are dropped.
    std::vector<uint16_t> list;
    for (const Triangle& t : combination.second) {
      // Sorting discards the winding, so the alternating direction of triangles cut from a strip
      // needs no correction above.
      uint16_t v[3] = {t.v[0], t.v[1], t.v[2]};
      std::sort(v, v + 3);
      if (v[0] == v[1] || v[1] == v[2]) continue;
      list.insert(list.end(), v, v + 3);
    }
    if (list.empty()) continue;
    std::vector<uint16_t> strips;
    int type = 0, count = int(list.size());
    uint16_t* made = GenTriStrip_Optimise(&type, &count, list.data(), false, false, nullptr);
    // If stripping yields no usable strips, each triangle becomes a strip of its own: the length
    // 3, then its indices. The returned array belongs to this function and is freed once copied.
    if (made && count > 0 && type == 1) {
      strips.assign(made, made + count);
    } else {
      for (size_t t = 0; t < list.size(); t += 3) strips.insert(strips.end(), {3, list[t], list[t + 1], list[t + 2]});
    }
    delete[] made;
    // Pieces of at most 1000 strip vertices, cut at strip boundaries; a
    // longer strip is cut with two vertices overlapping after an even count.
    std::vector<std::vector<uint16_t>> pieces(1);
    int inPiece = 0;
    for (size_t i = 0; i < strips.size();) {
      const int length = strips[i];
      const uint16_t* s = &strips[i + 1];
      i += 1 + size_t(length);
      int at = 0;
      while (at < length) {
        int n = length - at;
        if (inPiece + n > c_qlMeshEnvelopePatchMaxVertices) {
          // A strip that does not fit beside earlier ones starts a fresh piece and is measured
          // again; only a strip too long for an empty piece is cut.
          if (inPiece > 0) {
            pieces.emplace_back();
            inPiece = 0;
            continue;
          }
          n = c_qlMeshEnvelopePatchMaxVertices;
        }
        pieces.back().push_back(uint16_t(n));
        pieces.back().insert(pieces.back().end(), s + at, s + at + n);
        inPiece += n;
        if (at + n >= length) break;
        // Stepping back two repeats the last edge. A strip of 1500 becomes 0-999 and 998-1499,
        // whose 998 + 500 triangles are the original 1498.
        at += n - 2;
      }
    }
    for (const std::vector<uint16_t>& piece : pieces) {
      if (piece.empty()) continue;
      qlMeshEnvelopePatchInfo& p = *patch;
      p.boneCount = std::min(int(combination.first.size()), c_qlMeshEnvelopePatchMaxBones);
      // Unused slots hold -1, which matches no bone number.
      for (int s = 0; s < c_qlMeshEnvelopePatchSlots; ++s) p.bones[s] = -1;
      int slot = 0;
      for (int b : combination.first)
        if (slot < p.boneCount) p.bones[slot++] = b;
      p.vertexCount = 0;
      for (size_t i = 0; i < piece.size();) {
        const int length = piece[i++];
        for (int k = 0; k < length; ++k, ++i) {
          // One record per strip entry, so a vertex shared by two strips appears twice. Cutting
          // the pieces to 1000 entries keeps this within the array.
          qlMeshEnvelopePatchVertex& r = p.vertices[p.vertexCount++];
          for (float& w : r.weights) w = 0.0f;
          const VertexWeightSet& w = m_weightSets[piece[i]];
          for (int j = 0; j < w.count; ++j) {
            // Finds the patch slot of each bone. With patch bones 1, 2, 5, a vertex listing bones
            // 5 and 1 writes its weights to slots 2 and 0.
            int at = 0;
            while (at < p.boneCount && p.bones[at] != w.bones[j]) ++at;
            r.weights[at] = w.weights[j];  // a bone beyond the patch's lands in the unused slot after them
          }
          r.vertexIndex = piece[i];
        }
      }
      std::vector<uint16_t> indices(piece);
      // The pointer is good only during this pass of the loop, since indices is destroyed at its
      // end.
      p.stripIndices = indices.data();
      p.stripIndexCount = int(indices.size());
      qlMeshEnvelopePatch kept = {p.boneCount, p.vertexCount, nullptr};
      if (s_envelopeExtension) {
        qlFaceSet faceSet(qlFaceSet::TriangleStrips, indices.data(), int(indices.size()));
        // A cleared record: the normals go in the transposed groups of four
        // that the envelope program skins and the light stage after it reads.
        const qlGeometrySetInfo record;
        kept.geometry = s_envelopeExtension->CreateEnvelopeGeometry(*GetVertexSet(), faceSet, record, p,
                                                                    out.elementBones, out.elementBoneCount);
        // The patch takes its own reference beside the creation one; DropPatchGeometry gives it
        // back.
        if (kept.geometry) ++kept.geometry->m_referenceCount;
      }
      out.patches.push_back(kept);
    }
  }
}

void qlMeshEnvelope::DeleteGeometryPatchArray() {
  for (qlMeshEnvelopeElementPatches& ep : m_patches)
    for (qlMeshEnvelopePatch& p : ep.patches) DropPatchGeometry(p.geometry);
  m_patches.clear();
  m_hasPatches = false;
}

// ---------------------------------------------------------------- files and clones

void qlMeshEnvelope::SerialiseData(bqSerialiser& s) {
  int version = 1;
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  // An input block with another version number is skipped whole, and the envelope keeps what it
  // had.
  if (s.IsInput() && version != 1) {
    s.SeekBlockEnd();
    return;
  }
  s.TextFormatting("skeleton root:\t");
  qlSerialise(s, m_skeletonRoot);
  s.TextNewLine();
  int boneCount = GetBoneCount();
  s.TextFormatting("boneCount:\t");
  s.Serialise(boneCount);
  s.TextNewLine();
  if (s.IsInput()) {
    // Each bone name needs at least a byte, so a count above the bytes left cannot be true and is
    // refused before memory is taken for it.
    if (!s.Good() || boneCount < 0 || boneCount > qlSerialiserBytesLeft(s))
      zorFATAL("qlMeshEnvelope::SerialiseData() -- envelope \"%s\": %d bones\n", GetName(), boneCount);
    // Patches compiled from the previous data no longer fit what is being read.
    DeleteGeometryPatchArray();
    m_bones.assign(size_t(boneCount), Bone());
  }
  s.TextFormatting("boneArray:\n");
  s.TextNewLine();
  for (Bone& b : m_bones) {
    qlSerialise(s, b.name);
    s.TextNewLine();
  }
  int vertexCount = GetWeightSetCount();
  s.TextFormatting("vertexCount:\t");
  s.Serialise(vertexCount);
  s.TextNewLine();
  if (s.IsInput()) {
    if (!s.Good() || vertexCount < 0 || vertexCount > qlSerialiserBytesLeft(s))
      zorFATAL("qlMeshEnvelope::SerialiseData() -- envelope \"%s\": %d weight sets\n", GetName(), vertexCount);
    m_weightSets.assign(size_t(vertexCount), VertexWeightSet{0, {0, 0, 0, 0}, {0, 0, 0, 0}});
  }
  s.TextFormatting("vertexWeightSetArray:\n");
  for (int v = 0; v < vertexCount; ++v) {
    VertexWeightSet& w = m_weightSets[size_t(v)];
    s.Serialise(w.count);
    // The count is checked before the loop below uses it to index the fixed arrays of four.
    if (s.IsInput() && (!s.Good() || w.count < 0 || w.count > c_qlMeshEnvelopeMaxWeights))
      zorFATAL("qlMeshEnvelope::SerialiseData() -- envelope \"%s\": vertex %d has %d weights, at most 4\n", GetName(),
               v, w.count);
    for (int i = 0; i < w.count; ++i) {
      s.Serialise(w.bones[i]);
      s.Serialise(w.weights[i]);
      if (s.IsInput() && (w.bones[i] < 0 || w.bones[i] >= boneCount))
        zorFATAL("qlMeshEnvelope::SerialiseData() -- envelope \"%s\": vertex %d names bone %d of %d\n", GetName(), v,
                 w.bones[i], boneCount);
    }
    s.TextNewLine();
  }
  // Weights are normalised before Prepare, which copies them into the flat array.
  if (s.IsInput())
    for (VertexWeightSet& w : m_weightSets)
      if (w.count) NormaliseFloatArray(w.weights, w.count);
  qlMeshSurface::SerialiseData(s);
  if (s.IsInput()) {
    // The vertex set arrives with the base data just read, so the two counts can only be compared
    // here.
    const int n = GetVertexSet() ? GetVertexSet()->GetVertexCount() : 0;
    if (n != vertexCount)
      zorFATAL("qlMeshEnvelope::SerialiseData() -- envelope \"%s\": vertexCount %d for a vertex set of %d\n",
               GetName(), vertexCount, n);
    Prepare();
  }
}

void qlMeshEnvelope::CloneData(qlSceneNode& node) const {
  qlMeshSurface::CloneData(node);
  qlMeshEnvelope* clone = dynamic_cast<qlMeshEnvelope*>(&node);
  if (!clone) return;
  // Drops the references of the clone's own patches before the list is overwritten, or they would
  // never be given back.
  clone->DeleteGeometryPatchArray();
  clone->m_bones = m_bones;
  for (Bone& b : clone->m_bones) b.node = nullptr;  // the clone finds its own skeleton
  clone->m_weightSets = m_weightSets;
  clone->m_boneSets = m_boneSets;
  clone->m_weights = m_weights;
  // Once Optimise has let the vertex set go there is nothing to copy from, so the reference pose
  // comes from the source envelope.
  if (clone->GetVertexSet()) {
    clone->BuildVertexCopy();
  } else {
    clone->m_referencePositions = m_referencePositions;
    clone->m_referenceNormals = m_referenceNormals;
  }
  clone->m_patches = m_patches;
  // The compiled geometry is shared, not duplicated. Each copied pointer adds a reference, so
  // either envelope can be destroyed first.
  for (qlMeshEnvelopeElementPatches& ep : clone->m_patches)
    for (qlMeshEnvelopePatch& p : ep.patches)
      if (p.geometry) ++p.geometry->m_referenceCount;
  clone->m_hasPatches = m_hasPatches;
  clone->m_skeletonRoot = m_skeletonRoot;
}
