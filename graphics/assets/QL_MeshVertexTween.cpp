/*
 * Draws meshes whose vertices change shape at run time, in two ways. A tween stores full positions
 * and normals for a row of keys and shows a mix of two neighbours, either through geometry sets
 * that the animation device builds per element and key, or by writing the mix into the vertex set
 * and drawing it on the CPU. A blend keeps an unblended copy of its vertex set and adds weighted
 * offset shapes to it before the same CPU path. Accelerated drawing depends on an earlier optimise
 * pass, which makes the device sets, and all tweens share one device extension.
 */
#include "graphics/assets/QL_MeshVertexTween.h"

#include <cmath>
#include <typeinfo>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_AnimationDevice.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

static qlSceneNodeLibraryClass s_meshVertexBlendLibraryClass(8, "MeshVertexBlend", typeid(qlMeshVertexBlend),
                                                             &qlMeshVertexBlendMaker::CreateInstance);
static qlSceneNodeLibraryClass s_meshVertexTweenLibraryClass(9, "MeshVertexTween", typeid(qlMeshVertexTween),
                                                             &qlSceneNodeMakerTemplate<qlMeshVertexTween>::CreateInstance);

// Read by both Optimise and Render, so it has to be settled before meshes are optimised. A tween
// optimised with it off has no device sets, and turning it on afterwards makes Render find nothing
// to draw for its elements.
bool qlMeshVertexTween::s_hardwareAccelerationEnabled = true;
// Number of live tweens: the step from 0 to 1 creates the shared extension and the step back to 0
// deletes it.
int qlMeshVertexTween::s_instanceCount = 0;

namespace {

qlAnimationDeviceExtension* s_tweenExtension = nullptr;

// Gives up one reference. The outcome of the drop decides what follows: a plain set is deleted
// here, one that belongs to the device goes back through the extension, and a set with other
// holders is left alone.
void DropGeometry(qlGeometrySet* set, qlAnimationDeviceExtension* extension) {
  if (!set) return;
  const qlReleaseOutcome outcome = qlSharedObjectDropReference(*set);
  if (outcome == qlReleaseOutcome_Delete)
    delete set;
  else if (outcome == qlReleaseOutcome_HandToDevice && extension)
    extension->DeleteVertexTweenGeometry(set);
}

// Work on the vertex set's arrays through the mesh's own lock.
void CopyIn(qlVertexSet& set, int n, mlVector3D* positions, mlVector3D* normals) {
  // The lock ranges name their last vertex inclusively, so an empty set would ask for 0 to -1.
  if (n <= 0) return;
  qlVertexIterator<mlVector3D> p, q;
  set.LockPosition(qlVertexSet::Read, 0, n - 1, p);
  set.LockNormal(qlVertexSet::Read, 0, n - 1, q);
  for (int i = 0; i < n; ++i) {
    // An iterator that tests false means the array could not be had; the key then gets zero
    // vectors, so its contents are still defined.
    positions[i] = p ? p[i] : mlVector3D(0, 0, 0);
    normals[i] = q ? q[i] : mlVector3D(0, 0, 0);
  }
  set.Unlock();
}

// The reverse of CopyIn, except that an array the set does not offer is skipped. The caller keeps
// n within the set's vertex count.
void CopyOut(qlVertexSet& set, int n, const mlVector3D* positions, const mlVector3D* normals) {
  if (n <= 0) return;
  qlVertexIterator<mlVector3D> p, q;
  set.LockPosition(qlVertexSet::Write, 0, n - 1, p);
  set.LockNormal(qlVertexSet::Write, 0, n - 1, q);
  for (int i = 0; i < n; ++i) {
    if (p) p[i] = positions[i];
    if (q) q[i] = normals[i];
  }
  set.Unlock();
}

// The weights are 1 - f and f, so f = 0 gives a and f = 1 gives b. SetShapeValue relies on the
// latter to show the last key as the far end of the last pair.
mlVector3D Lerp(const mlVector3D& a, const mlVector3D& b, float f) { return a * (1.0f - f) + b * f; }

}  // namespace

qlAnimationDeviceExtension* qlMeshVertexTweenInternal::AnimationDeviceExtension() { return s_tweenExtension; }

// ---------------------------------------------------------------- proxy

void qlGeometrySetTweenProxy::GetDescription(qlGeometryDescription& d) {
  // Key 0 answers for the whole row; with no key set to ask, d is left as the caller filled it.
  if (m_keyCount > 0 && m_keys && m_keys[0]) m_keys[0]->GetDescription(d);
}

// The proxy sits in the mesh element while Render draws the key sets directly, so a block recorded
// on the proxy alone would have no effect on what is drawn. It is therefore passed on to the key
// sets as well.
void qlGeometrySetTweenProxy::SetShaderBlock(uint32_t block) {
  qlGeometrySet::SetShaderBlock(block);
  for (int k = 0; k < m_keyCount; ++k)
    if (m_keys && m_keys[k]) m_keys[k]->SetShaderBlock(block);
}

// ---------------------------------------------------------------- tween

qlMeshVertexTween::qlMeshVertexTween() { Initialise(); }

// Has to run exactly once per object, because it raises the instance count that the destructor
// lowers. If the hook is not installed when the first tween is made, the extension stays null for
// later tweens too, until the count has returned to 0.
void qlMeshVertexTween::Initialise() {
  if (s_instanceCount++ == 0 && g_qlAnimationDeviceHooks.createExtension)
    s_tweenExtension = g_qlAnimationDeviceHooks.createExtension();
  m_keyIndex = 0;
  m_fraction = 0.0f;
  m_keyCount = 0;
  m_keys = nullptr;
  m_vertexCount = 0;
  m_tweenGeometry = nullptr;
  m_tweenElementCount = 0;
}

qlMeshVertexTween::~qlMeshVertexTween() {
  // The order matters: the geometry sets are walked with m_keyCount, which DeallocateKeys zeroes,
  // and are given back through the extension, which may be deleted below.
  DeleteTweenGeometrySets();
  DeallocateKeys();
  if (--s_instanceCount == 0 && s_tweenExtension) {
    if (g_qlAnimationDeviceHooks.deleteExtension) g_qlAnimationDeviceHooks.deleteExtension(s_tweenExtension);
    s_tweenExtension = nullptr;
  }
}

// Splits v into a pair index and a fraction within the pair. With 3 keys, 1.25 gives index 1 and
// fraction 0.25, a quarter of the way from key 1 to key 2. Negative values clamp to key 0.
void qlMeshVertexTween::SetShapeValue(float v) {
  if (m_keyCount <= 1 || v < 0.0f) {
    // One key has no pair: it shows itself.
    m_keyIndex = 0;
    m_fraction = 0.0f;
    return;
  }
  const float whole = std::trunc(v);
  if (whole < float(m_keyCount - 1)) {
    m_keyIndex = int(whole);
    m_fraction = v - whole;
  } else {
    // At or past the last key the last pair is held at its far end, so that index + 1 is still a
    // key: with 3 keys, both 2.0 and 7.5 give index 1 and fraction 1.
    m_keyIndex = m_keyCount - 2;
    m_fraction = 1.0f;
  }
}

// Sizes the arrays by m_vertexCount, which must be set first. Tween geometry must also be deleted
// beforehand, since its arrays are walked with the key count replaced here.
void qlMeshVertexTween::AllocateKeys(int n) {
  DeallocateKeys();
  m_keyCount = n;
  if (n == 0) return;
  m_keys = new Key[size_t(n)];
  for (int k = 0; k < n; ++k) {
    m_keys[k].positions = new mlVector3D[size_t(m_vertexCount)]();
    m_keys[k].normals = new mlVector3D[size_t(m_vertexCount)]();
  }
}

void qlMeshVertexTween::DeallocateKeys() {
  for (int k = 0; k < m_keyCount && m_keys; ++k) {
    delete[] m_keys[k].positions;
    delete[] m_keys[k].normals;
  }
  delete[] m_keys;
  m_keys = nullptr;
  m_keyCount = 0;
}

// Takes the vertex count from the current set and copies that set into key 0. The other keys are
// only allocated; the caller fills them.
void qlMeshVertexTween::FillKeyZeroFromVertexSet(int keyCount) {
  m_vertexCount = GetVertexSet() ? GetVertexSet()->GetVertexCount() : 0;
  AllocateKeys(keyCount);
  if (keyCount > 0 && GetVertexSet()) CopyIn(*GetVertexSet(), m_vertexCount, m_keys[0].positions, m_keys[0].normals);
}

// Returns null for an index out of range, for an element that had no face set when the sets were
// built, and for a key the device made nothing for.
qlGeometrySet* qlMeshVertexTween::GetTweenGeometry(int element, int key) const {
  if (!m_tweenGeometry || element < 0 || element >= m_tweenElementCount || key < 0 || key >= m_keyCount) return nullptr;
  return m_tweenGeometry[element] ? m_tweenGeometry[element][key] : nullptr;
}

void qlMeshVertexTween::Render() {
  if (s_hardwareAccelerationEnabled && s_tweenExtension) {
    for (int e = 0; e < GetElementCount(); ++e) {
      ApplyElementState(GetElement(e));
      // m_fraction goes to the device at draw time, so changing the shape value within a pair
      // needs no rebuild, only another set when the pair changes.
      if (qlGeometrySet* g = GetTweenGeometry(e, m_keyIndex))
        s_tweenExtension->RenderVertexTweenGeometry(g, m_fraction);
    }
    return;
  }
  qlVertexSet* set = GetVertexSet();
  if (set && m_keyCount > 0 && m_vertexCount > 0) {
    // The set and the keys may differ in length, so only the vertices both have are written.
    const int n = set->GetVertexCount() < m_vertexCount ? set->GetVertexCount() : m_vertexCount;
    const int i = m_keyIndex;
    // A lone key is its own neighbour, which makes the mix that key itself.
    const int next = i + 1 < m_keyCount ? i + 1 : m_keyCount - 1;
    const float f = m_fraction;
    if (n > 0) {
      qlVertexIterator<mlVector3D> p, q;
      set->LockPosition(qlVertexSet::Write, 0, n - 1, p);
      set->LockNormal(qlVertexSet::Write, 0, n - 1, q);
      for (int v = 0; v < n; ++v) {
        if (p) p[v] = Lerp(m_keys[i].positions[v], m_keys[next].positions[v], f);
        if (q) q[v] = Lerp(m_keys[i].normals[v], m_keys[next].normals[v], f);
      }
      set->Unlock();
    }
  }
  // Draws from the vertex set, which now holds the mixed shape in place of key 0. SerialiseData
  // allows for this when writing.
  RenderImmediateSlow();
}

void qlMeshVertexTween::Optimise(qlSceneOptimiserInfo& info) {
  // The CPU path reads vertices and faces at each draw, so the keep marks must be in place before
  // the base class optimises.
  if (!s_hardwareAccelerationEnabled) {
    SetMeshAttribute(qlMeshSurfaceAttribute_KeepVertexSet, true);
    for (int e = 0; e < GetElementCount(); ++e) {
      qlMeshElement& el = GetElement(e);
      if (qlSurfaceProperties* p = el.GetSurfaceProperties()) p->SetAttribute(1, true);
      el.SetAttribute(qlMeshElementAttribute_KeepFaceSet | qlMeshElementAttribute_ExternalGeometrySet, true);
    }
  } else if (info.flags & qlMeshOptimise_CompileGeometry) {
    // Comes before the base pass because it needs the face sets and the vertex set, and the same
    // flags may ask for those to be dropped.
    CreateTweenGeometrySets();
  }
  qlMeshSurface::Optimise(info);
}

void qlMeshVertexTween::CreateTweenGeometrySets() {
  // Existing sets are rebuilt only if the vertex set and every element's face set are still there.
  // Otherwise the old ones are kept, as they could not be made again.
  if (m_tweenGeometry) {
    if (!GetVertexSet()) return;
    for (int e = 0; e < GetElementCount(); ++e)
      if (!GetElement(e).GetFaceSet()) return;
    DeleteTweenGeometrySets();
  }
  if (!s_tweenExtension || !GetVertexSet() || m_keyCount == 0) return;
  // The device is given key arrays of m_vertexCount entries alongside this vertex set, so the two
  // must describe the same vertices.
  if (GetVertexSet()->GetVertexCount() != m_vertexCount)
    zorFATAL("qlMeshVertexTween::CreateTweenGeometrySets() -- \"%s\" has keys of %d vertices for a set of %d\n",
             GetName(), m_vertexCount, GetVertexSet()->GetVertexCount());
  m_tweenElementCount = GetElementCount();
  m_tweenGeometry = new qlGeometrySet**[size_t(m_tweenElementCount)]();
  for (int e = 0; e < m_tweenElementCount; ++e) {
    qlMeshElement& el = GetElement(e);
    if (!el.GetFaceSet()) continue;
    m_tweenGeometry[e] = new qlGeometrySet*[size_t(m_keyCount)]();
    for (int k = 0; k < m_keyCount; ++k) {
      // Set k holds the pair from key k to key k + 1, and the last key is paired with itself. With
      // 3 keys the pairs are (0,1), (1,2) and (2,2); with one key, (0,0) is what gets drawn.
      const int n = k + 1 < m_keyCount ? k + 1 : m_keyCount - 1;
      const qlGeometrySetInfo record;
      const qlMeshVertexTweenDeviceInfo pair = {m_keys[k].positions, m_keys[k].normals, m_keys[n].positions,
                                                m_keys[n].normals, m_vertexCount};
      qlGeometrySet* g = s_tweenExtension->CreateVertexTweenGeometry(*GetVertexSet(), *el.GetFaceSet(), record, pair);
      // This reference belongs to m_tweenGeometry and is given up in DeleteTweenGeometrySets.
      if (g) ++g->m_referenceCount;
      m_tweenGeometry[e][k] = g;
    }
    el.SetAttribute(qlMeshElementAttribute_ExternalGeometrySet, true);
  }
  for (int e = 0; e < m_tweenElementCount; ++e) {
    if (!m_tweenGeometry[e]) continue;
    qlMeshElement& el = GetElement(e);
    qlGeometrySetTweenProxy* proxy = new qlGeometrySetTweenProxy(m_keyCount, m_tweenGeometry[e]);
    if (qlGeometrySet* first = m_tweenGeometry[e][0]) {
      // The qualified call records the block on the proxy alone. The override would push the first
      // key's block onto the other key sets.
      proxy->qlGeometrySet::SetShaderBlock(first->GetActiveShaderBlock());
      proxy->SetVertexFormat(first->GetVertexFormat());
      proxy->SetVertexAttributeGroup(first->GetVertexAttributeGroup());
    }
    // As a device-owned set held once: the element's reference and the creation one.
    proxy->m_referenceCount = 1;
    el.SetGeometrySet(proxy);
  }
}

// Must run while m_keyCount and m_tweenElementCount still have the values the arrays were built
// with. Sets shared with a clone survive, since only this mesh's reference is dropped.
void qlMeshVertexTween::DeleteTweenGeometrySets() {
  if (!m_tweenGeometry) return;
  for (int e = 0; e < m_tweenElementCount; ++e) {
    if (!m_tweenGeometry[e]) continue;
    for (int k = 0; k < m_keyCount; ++k) DropGeometry(m_tweenGeometry[e][k], s_tweenExtension);
    delete[] m_tweenGeometry[e];
  }
  delete[] m_tweenGeometry;
  m_tweenGeometry = nullptr;
  m_tweenElementCount = 0;
}

// The keys are copies separate from the vertex set, so the base class's transform does not reach
// them. Key 0 has to move too, or the next CPU draw would write the old shape back.
void qlMeshVertexTween::TransformCoordinates(const mlTransform& t) {
  qlMeshSurface::TransformCoordinates(t);
  for (int k = 0; k < m_keyCount; ++k)
    for (int v = 0; v < m_vertexCount; ++v) {
      m_keys[k].positions[v] = t.TransformPoint(m_keys[k].positions[v]);
      m_keys[k].normals[v] = t.TransformVector(m_keys[k].normals[v]);
    }
}

// Moves key data to the new vertex order, where map[old] is the new index and entries out of range
// are dropped. When several old vertices share a target the last one wins: with map {0, 1, 0},
// vertex 2 overwrites vertex 0. That is harmless only if they agree in every key, which
// IsExtendedVertexDataEqual tests.
void qlMeshVertexTween::RemapExtendedVertexData(const int32_t* map, int newCount) {
  for (int k = 0; k < m_keyCount; ++k) {
    mlVector3D* p = new mlVector3D[size_t(newCount)]();
    mlVector3D* n = new mlVector3D[size_t(newCount)]();
    for (int v = 0; v < m_vertexCount; ++v) {
      const int to = map[v];
      if (to < 0 || to >= newCount) continue;
      p[to] = m_keys[k].positions[v];
      n[to] = m_keys[k].normals[v];
    }
    delete[] m_keys[k].positions;
    delete[] m_keys[k].normals;
    m_keys[k].positions = p;
    m_keys[k].normals = n;
  }
  // Updated after the loop, because each key is still read with the old count.
  m_vertexCount = newCount;
}

// Two vertices count as equal only if they match in every key, as a pair that coincides in one key
// may part in another. Squared lengths are compared: a gap of 0.1 against a tolerance of 0.01 is
// 0.01 > 0.0001, so the pair is kept apart.
bool qlMeshVertexTween::IsExtendedVertexDataEqual(int a, int b, const qlVertexTolerances& t) {
  for (int k = 0; k < m_keyCount; ++k) {
    const mlVector3D dp = m_keys[k].positions[a] - m_keys[k].positions[b];
    const mlVector3D dn = m_keys[k].normals[a] - m_keys[k].normals[b];
    if (dp * dp > t.position * t.position || dn * dn > t.normal * t.normal) return false;
  }
  return true;
}

void qlMeshVertexTween::CloneData(qlSceneNode& node) const {
  qlMeshSurface::CloneData(node);
  qlMeshVertexTween* clone = dynamic_cast<qlMeshVertexTween*>(&node);
  if (!clone) return;
  // Has to precede AllocateKeys, which replaces the key count the clone's old sets are walked
  // with.
  clone->DeleteTweenGeometrySets();
  clone->m_vertexCount = m_vertexCount;
  clone->AllocateKeys(m_keyCount);
  for (int k = 0; k < m_keyCount; ++k)
    for (int v = 0; v < m_vertexCount; ++v) {
      clone->m_keys[k].positions[v] = m_keys[k].positions[v];
      clone->m_keys[k].normals[v] = m_keys[k].normals[v];
    }
  clone->m_keyIndex = m_keyIndex;
  clone->m_fraction = m_fraction;
  if (m_tweenGeometry) {
    clone->m_tweenElementCount = m_tweenElementCount;
    clone->m_tweenGeometry = new qlGeometrySet**[size_t(m_tweenElementCount)]();
    for (int e = 0; e < m_tweenElementCount; ++e) {
      if (!m_tweenGeometry[e]) continue;
      clone->m_tweenGeometry[e] = new qlGeometrySet*[size_t(m_keyCount)]();
      for (int k = 0; k < m_keyCount; ++k) {
        qlGeometrySet* g = m_tweenGeometry[e][k];
        // The device sets are shared rather than rebuilt: the clone has its own pointer arrays and
        // one reference on each set.
        if (g) ++g->m_referenceCount;
        clone->m_tweenGeometry[e][k] = g;
      }
      // The cloned element's proxy must read the clone's own array.
      if (e < clone->GetElementCount()) {
        qlGeometrySetTweenProxy* proxy = new qlGeometrySetTweenProxy(m_keyCount, clone->m_tweenGeometry[e]);
        if (qlGeometrySet* first = clone->m_tweenGeometry[e][0]) {
          proxy->qlGeometrySet::SetShaderBlock(first->GetActiveShaderBlock());
          proxy->SetVertexFormat(first->GetVertexFormat());
          proxy->SetVertexAttributeGroup(first->GetVertexAttributeGroup());
        }
        proxy->m_referenceCount = 1;
        clone->GetElement(e).SetGeometrySet(proxy);
      }
    }
  }
}

void qlMeshVertexTween::SerialiseData(bqSerialiser& s) {
  int version = 3;
  s.TextFormatting("VertexTween Version\t");
  s.Serialise(version);
  s.TextNewLine();
  if (s.IsInput() && (version < 1 || version > 3))
    zorFATAL("qlMeshVertexTween::SerialiseData() -- \"%s\": VertexTween version %d, at most 3\n", GetName(), version);
  // CPU drawing may have left a mixed shape in the vertex set. Key 0 is stored only as the mesh's
  // own vertices, so it is put back before they are written.
  if (s.IsOutput() && GetVertexSet() && m_keyCount > 0)
    CopyOut(*GetVertexSet(), m_vertexCount < GetVertexSet()->GetVertexCount() ? m_vertexCount
                                                                              : GetVertexSet()->GetVertexCount(),
            m_keys[0].positions, m_keys[0].normals);
  // Output is in version 3, which writes the mesh data first and the node's data at the very end.
  // Versions 1 and 2 have the whole base data here, version 2 inside a named block.
  if (version == 1) {
    qlMeshSurface::SerialiseData(s);
  } else if (version == 2) {
    s.BeginBlock("meshSurface");
    qlMeshSurface::SerialiseData(s);
    s.EndBlock();
  } else {
    SerialiseMeshData(s);
  }
  int keyCount = m_keyCount;
  qlSerialise(s, keyCount, "keyCount");
  if (s.IsInput()) {
    DeleteTweenGeometrySets();
    const int n = GetVertexSet() ? GetVertexSet()->GetVertexCount() : 0;
    // Every stored key takes at least a word per vertex coordinate.
    const int left = qlSerialiserBytesLeft(s);
    // Key 0 came with the mesh, so keyCount - 1 keys remain, with six coordinates per vertex. For
    // 3 keys of 100 vertices, fewer than 1200 bytes left is refused before anything is allocated.
    // The product is taken in double so that a huge count cannot overflow an int.
    if (!s.Good() || keyCount < 1 || (n > 0 && double(keyCount - 1) * n * 6 > double(left)))
      zorFATAL("qlMeshVertexTween::SerialiseData() -- \"%s\": %d keys of %d vertices do not fit the %d bytes left\n",
               GetName(), keyCount, n, left);
    FillKeyZeroFromVertexSet(keyCount);
  }
  s.BeginBlock("keyArray");
  for (int k = 1; k < m_keyCount; ++k) {
    int number = k;
    qlSerialise(s, number, "key");
    if (s.IsInput()) {
      if (!s.Good() || number < 1 || number >= m_keyCount)
        zorFATAL("qlMeshVertexTween::SerialiseData() -- \"%s\": key %d of %d\n", GetName(), number, m_keyCount);
      // On input the stored number picks the slot and the loop continues from there: with 5 keys,
      // a stored 4 is the last one read.
      k = number;
    }
    for (int v = 0; v < m_vertexCount; ++v) qlSerialise(s, m_keys[k].positions[v]);
    for (int v = 0; v < m_vertexCount; ++v) qlSerialise(s, m_keys[k].normals[v]);
  }
  s.EndBlock();
  if (version == 3) qlSceneNode::SerialiseData(s);
}

// ---------------------------------------------------------------- blend

qlSceneNode* qlMeshVertexBlendMaker::CreateInstance() { return new qlMeshVertexBlend; }

qlMeshVertexBlend::qlMeshVertexBlend() { Initialise(); }

void qlMeshVertexBlend::Initialise() {
  m_blendCount = 0;
  for (int i = 0; i < c_maxBlends; ++i) {
    m_blendSets[i] = nullptr;
    m_blendWeights[i] = 0.0f;
  }
  m_neutral = nullptr;
  m_dirty = false;
  m_textureOffset[0] = m_textureOffset[1] = 0.0f;
  m_appliedTextureOffset[0] = m_appliedTextureOffset[1] = 0.0f;
  m_textureScale[0] = m_textureScale[1] = 1.0f;
  m_appliedTextureScale[0] = m_appliedTextureScale[1] = 1.0f;
}

qlMeshVertexBlend::~qlMeshVertexBlend() {
  if (m_neutral) m_neutral->Release();
}

// A zero weight or a full list leaves the blends unchanged without a report. No reference is
// counted on the set, so the caller must keep it alive while it is listed.
void qlMeshVertexBlend::AddVertexBlend(qlVertexSet* set, float weight) {
  if (m_blendCount >= c_maxBlends || weight == 0.0f) return;
  m_blendSets[m_blendCount] = set;
  m_blendWeights[m_blendCount] = weight;
  ++m_blendCount;
  m_dirty = true;
}

void qlMeshVertexBlend::ClearVertexBlends() {
  // The dirty mark makes the next Render copy the neutral positions back even though no shape is
  // left to add.
  m_blendCount = 0;
  m_dirty = true;
}

// Copies whatever the vertex set holds at this moment, so it belongs at a point where no blend has
// been written into it, such as right after loading.
void qlMeshVertexBlend::BuildNeutralVertexSet() {
  if (m_neutral) m_neutral->Release();
  m_neutral = nullptr;
  if (!GetVertexSet()) return;
  m_neutral = GetVertexSet()->Clone();
  if (m_neutral) ++m_neutral->m_referenceCount;
}

void qlMeshVertexBlend::Render() {
  qlVertexSet* set = GetVertexSet();
  if (set) {
    // A changed vertex count means the old copy no longer matches the set vertex for vertex.
    if (!m_neutral || m_neutral->GetVertexCount() != set->GetVertexCount()) BuildNeutralVertexSet();
    const int n = set->GetVertexCount();
    if (m_neutral && n > 0) {
      if (m_textureOffset[0] != m_appliedTextureOffset[0] || m_textureOffset[1] != m_appliedTextureOffset[1] ||
          m_textureScale[0] != m_appliedTextureScale[0] || m_textureScale[1] != m_appliedTextureScale[1]) {
        qlVertexIterator<qlVertexTextureCoords> from, to;
        m_neutral->LockTextureCoords(qlVertexSet::Read, 0, n - 1, from);
        set->LockTextureCoords(qlVertexSet::Write, 0, n - 1, to);
        if (from && to)
          for (int v = 0; v < n; ++v) {
            // The offset is taken off before scaling: 0.75 with offset 0.25 and scale 2 gives 1.0.
            // Reading from the neutral set keeps repeated changes from piling up.
            to[v].stage[0].x = m_textureScale[0] * (from[v].stage[0].x - m_textureOffset[0]);
            to[v].stage[0].y = m_textureScale[1] * (from[v].stage[0].y - m_textureOffset[1]);
          }
        set->Unlock();
        m_neutral->Unlock();
        for (int i = 0; i < 2; ++i) {
          m_appliedTextureOffset[i] = m_textureOffset[i];
          m_appliedTextureScale[i] = m_textureScale[i];
        }
      }
      if (m_dirty) {
        qlVertexIterator<mlVector3D> from, to;
        m_neutral->LockPosition(qlVertexSet::Read, 0, n - 1, from);
        set->LockPosition(qlVertexSet::Write, 0, n - 1, to);
        if (from && to)
          for (int v = 0; v < n; ++v) to[v] = from[v];
        set->Unlock();
        m_neutral->Unlock();
        for (int b = 0; b < m_blendCount; ++b) {
          qlVertexSet* shape = m_blendSets[b];
          // The output set cannot serve as a shape, since it would be read while it is being
          // written.
          if (!shape || shape == set) continue;
          // A shape of fewer vertices offsets only those it has.
          const int m = shape->GetVertexCount() < n ? shape->GetVertexCount() : n;
          if (m <= 0) continue;
          qlVertexIterator<mlVector3D> offset, out;
          shape->LockPosition(qlVertexSet::Read, 0, m - 1, offset);
          set->LockPosition(qlVertexSet::Write, 0, m - 1, out);
          // Shapes hold offsets, not finished positions: a neutral 2.0 with an offset of 0.5 at
          // weight 0.4 becomes 2.2. Further shapes add to that result, and the weights are not
          // normalised.
          if (offset && out)
            for (int v = 0; v < m; ++v) out[v] = out[v] + offset[v] * m_blendWeights[b];
          set->Unlock();
          shape->Unlock();
        }
        m_dirty = false;
      }
    }
  }
  RenderImmediateSlow();
}

void qlMeshVertexBlend::Optimise(qlSceneOptimiserInfo& info) {
  // Blending always draws on the CPU, so vertices and faces are marked to be kept whatever the
  // tween's acceleration switch says, and before the base class optimises.
  SetMeshAttribute(qlMeshSurfaceAttribute_KeepVertexSet, true);
  for (int e = 0; e < GetElementCount(); ++e) {
    qlMeshElement& el = GetElement(e);
    if (qlSurfaceProperties* p = el.GetSurfaceProperties()) p->SetAttribute(1, true);
    el.SetAttribute(qlMeshElementAttribute_KeepFaceSet | qlMeshElementAttribute_ExternalGeometrySet, true);
  }
  qlMeshSurface::Optimise(info);
}

void qlMeshVertexBlend::SerialiseData(bqSerialiser& s) {
  qlMeshSurface::SerialiseData(s);
  // The freshly read vertices carry no blend yet, which makes this the point to take the neutral
  // copy.
  if (s.IsInput()) BuildNeutralVertexSet();
}

void qlMeshVertexBlend::CloneData(qlSceneNode& node) const {
  qlMeshSurface::CloneData(node);
  qlMeshVertexBlend* clone = dynamic_cast<qlMeshVertexBlend*>(&node);
  if (!clone) return;
  if (clone->GetVertexSet() && clone->GetVertexSet() == GetVertexSet()) {
    // Blending writes positions: the clone needs its own set.
    if (qlVertexSet* copy = GetVertexSet()->Clone()) {
      clone->SetVertexSet(copy);
    }
    clone->SetMeshAttribute(qlMeshSurfaceAttribute_KeepVertexSet, true);
  }
  // The source's blend list is not carried over; the clone starts with none and has its own
  // neutral copy, taken from the set it now holds.
  clone->ClearVertexBlends();
  clone->BuildNeutralVertexSet();
}
