/*
 * Holds the mesh side of the scene graph: a surface owns a list of elements and one reference on a
 * shared vertex set, and an element joins indices, surface properties, compiled geometry and
 * recorded device state. Optimise turns the editable data (vertices, faces, properties) into
 * device objects and can then drop the originals. Render draws those objects, while
 * RenderImmediateSlow lights and draws straight from the editable data. Welding, merging and
 * serialising work on the editable data, so they must come before it is dropped. Vertex and
 * geometry sets are reference counted; face sets, properties and state blocks belong to one
 * element.
 */
#include "graphics/assets/QL_MeshSurface.h"

#include <cmath>
#include <cstring>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_Validation.h"

static qlSceneNodeLibraryClass s_meshLibraryClass(1, "Mesh", typeid(qlMeshSurface),
                                                  &qlSceneNodeMakerTemplate<qlMeshSurface>::CreateInstance);

// Makes UpdateBoundingVolume call GenerateVolume in place of GenerateVolumeSlow.
bool g_meshSurfaceGenerateQuickBoundingVolumes = false;
// Points at the element being compiled while qlMeshSurface::Optimise loops over its elements, and
// is null again after that loop.
qlMeshElement* g_quenvarInternal_currentOptimisationMeshElement = nullptr;
int g_quenvarInternal_currentOptimisationMeshElementIndex = 0;
// When false, RenderImmediateSlow overwrites the colour of triangle list vertices with a running
// counter.
bool g_disableEvilStrobingHack = true;

// The slot that the state block methods without a slot argument read and write. It is shared by
// all elements, so changing it switches every mesh to another set of blocks.
uint32_t qlMeshElement::s_activeStateBlock = 0;

namespace {

// Must stay a multiple of three and even: 1998 is 666 whole triangles, so a full buffer never
// splits a list triangle, and an even strip piece keeps the winding of the next one.
constexpr int c_immediateVertices = 1998;
// A tenth of the largest float. A bounding sphere of exactly this radius counts as not yet worked
// out, as does one with a negative radius.
constexpr float c_huge = 3.4028235e37f;

// Passes a valid slot through unchanged, so it can sit inside the index expression; a slot outside
// the array is a fatal error.
int Slot(int slot) {
  if (slot < 0 || slot >= c_qlMeshElementStateBlocks)
    zorFATAL("qlMeshElement -- state block slot %d out of range (0-%d)\n", slot, c_qlMeshElementStateBlocks - 1);
  return slot;
}

// Accepts an empty slot, and does nothing once the device is gone, so elements may be destroyed
// after it.
void DeviceDeleteStateBlock(void* block) {
  if (block && g_qlMeshDevice) g_qlMeshDevice->DeleteStateBlock(block);
}

// Adds the caller's own reference and returns the set, so it can be used in an initialiser. Null
// passes through.
qlGeometrySet* Share(qlGeometrySet* set) {
  if (set) ++set->m_referenceCount;
  return set;
}

// The surface's own behaviour wins over the default one. The result is null when neither is set,
// so callers must test it.
qlMeshElementBehaviour* BehaviourOf(const qlMeshSurface* surface) {
  return surface->GetElementBehaviour() ? surface->GetElementBehaviour() : qlMeshElementBehaviour::s_defaultBehaviour;
}

}  // namespace

// ---------------------------------------------------------------- elements

qlMeshElement::qlMeshElement(const qlMaterial& material, qlTexture* texture)
    : m_faceSet(nullptr), m_geometrySet(nullptr), m_stateBlocks{}, m_surfaceProperties(new qlSurfaceProperties),
      m_attributes(qlMeshElementAttribute_Default) {
  m_surfaceProperties->SetTexture(0, texture);
  m_surfaceProperties->SetMaterial(material);
}

// Face set and properties are copied in depth, while the geometry set is shared through another
// reference. State blocks start empty, because an element deletes its blocks when it dies and two
// owners would delete the same one twice; a copy has to be compiled again to get its own.
qlMeshElement::qlMeshElement(const qlMeshElement& o)
    : m_faceSet(o.m_faceSet ? new qlFaceSet(*o.m_faceSet) : nullptr),
      m_geometrySet(Share(o.m_geometrySet)),
      m_stateBlocks{},
      m_surfaceProperties(o.m_surfaceProperties ? new qlSurfaceProperties(*o.m_surfaceProperties) : nullptr),
      m_attributes(o.m_attributes) {}

qlMeshElement& qlMeshElement::operator=(const qlMeshElement& o) {
  if (this == &o) return *this;
  qlGeometrySet* shared = Share(o.m_geometrySet);
  ReleaseGeometrySet();
  m_geometrySet = shared;
  // The old blocks recorded the state of the old properties, and those of the source stay with the
  // source, so the target ends with none.
  DeleteStateBlocks();
  delete m_faceSet;
  m_faceSet = o.m_faceSet ? new qlFaceSet(*o.m_faceSet) : nullptr;
  delete m_surfaceProperties;
  m_surfaceProperties = o.m_surfaceProperties ? new qlSurfaceProperties(*o.m_surfaceProperties) : nullptr;
  m_attributes = o.m_attributes;
  return *this;
}

qlMeshElement::~qlMeshElement() {
  delete m_surfaceProperties;
  delete m_faceSet;
  ReleaseGeometrySet();
  DeleteStateBlocks();
}

void qlMeshElement::ReleaseGeometrySet() {
  if (m_geometrySet) m_geometrySet->Release();
  m_geometrySet = nullptr;
}

// The new reference is taken before the old one is released; otherwise setting the set already
// held could free it when this element has the last reference.
void qlMeshElement::SetGeometrySet(qlGeometrySet* set) {
  Share(set);
  ReleaseGeometrySet();
  m_geometrySet = set;
}

// Takes ownership of the properties, deleting the old ones unless the same pointer is set again.
// Null leaves the element without properties.
void qlMeshElement::SetSurfaceProperties(qlSurfaceProperties* p) {
  if (p != m_surfaceProperties) delete m_surfaceProperties;
  m_surfaceProperties = p;
}

void qlMeshElement::SetRenderStateBlock(void* block) { SetRenderStateBlock(block, int(s_activeStateBlock)); }

// The element owns the block from here on. A different block already in the slot is deleted;
// setting the same one again leaves it alive.
void qlMeshElement::SetRenderStateBlock(void* block, int slot) {
  void*& b = m_stateBlocks[Slot(slot)];
  if (b && b != block) DeviceDeleteStateBlock(b);
  b = block;
}

void* qlMeshElement::GetRenderStateBlock(int slot) const { return m_stateBlocks[Slot(slot)]; }

// Empties the active slot without deleting the block, which then belongs to the caller.
void* qlMeshElement::DetachRenderStateBlock() {
  void*& b = m_stateBlocks[Slot(int(s_activeStateBlock))];
  void* out = b;
  b = nullptr;
  return out;
}

void qlMeshElement::DeleteStateBlocks() {
  for (void*& b : m_stateBlocks) {
    DeviceDeleteStateBlock(b);
    b = nullptr;
  }
}

void qlMeshElement::SetAttribute(uint32_t bits, bool on) {
  if (on)
    m_attributes |= bits;
  else
    m_attributes &= ~bits;
}

qlGeometryDescription qlMeshElement::GetDescription() const {
  qlGeometryDescription d;
  if (m_geometrySet)
    m_geometrySet->GetDescription(d);
  else
    qlGeometryDescriptionReset(d);
  return d;
}

// Works in a fixed order: release, delete, compile geometry, then compile the state block. The
// block comes last because the geometry set is applied to it. With both release and compile flags
// set the geometry is thus rebuilt from scratch. Elements marked as having an external geometry
// set keep it through both steps.
void qlMeshElement::Optimise(qlVertexSet* vertexSet, const qlSceneOptimiserInfo& info, qlMeshSurface* surface) {
  g_quenvarInternal_currentOptimisationMeshElement = this;
  const uint32_t flags = info.flags;
  const bool external = (m_attributes & qlMeshElementAttribute_ExternalGeometrySet) != 0;
  if ((flags & qlMeshOptimise_ReleaseGeometry) && !external) ReleaseGeometrySet();
  if (flags & qlMeshOptimise_DeleteStateBlocks) DeleteStateBlocks();
  if ((flags & qlMeshOptimise_CompileGeometry) && !external && vertexSet && m_faceSet && g_qlMeshDevice) {
    // A damaged file must not send the compiler outside the arrays.
    const char* problem = m_faceSet->CheckIndices(vertexSet->GetVertexCount());
    if (*problem)
      zorFATAL("qlMeshElement::Optimise() -- element %d of mesh \"%s\" has %s\n",
               g_quenvarInternal_currentOptimisationMeshElementIndex, surface ? surface->GetName() : "", problem);
    qlGeometrySetInfo geometryInfo;
    if (m_surfaceProperties) {
      const uint32_t a = m_surfaceProperties->GetAttributes();
      // Bits 0x1, 0x4 and 0x8 keep their positions. Attributes of 0x7 give flags 0x5, and a
      // missing texture in stage 1 then adds 0x8, making 0xD.
      geometryInfo.flags = (a & 0x1) | (a & 0x4) | (a & 0x8);
      if (!m_surfaceProperties->GetTexture(1)) geometryInfo.flags |= 0x8;
      g_qlMeshDevice->SetMaterial(m_surfaceProperties->GetMaterial());
    }
    qlGeometrySet* set = g_qlMeshDevice->CreateGeometrySet(*vertexSet, *m_faceSet, geometryInfo);
    // The old set is let go only once the new one has been made, then the element takes its own
    // reference on the new one. A null result leaves the element with no geometry.
    ReleaseGeometrySet();
    m_geometrySet = set;
    Share(set);
  }
  if ((flags & qlMeshOptimise_CompileStateBlocks) && m_surfaceProperties && g_qlMeshDevice) {
    qlMeshElementBehaviour* behaviour = qlMeshElementBehaviour::s_defaultBehaviour;
    const bool keep = behaviour ? behaviour->Optimise(surface, this, &info) : true;
    // With no default behaviour the block is always built. If the behaviour answers false, the
    // active slot is emptied instead, and the element falls back on its surface properties when
    // drawn.
    if (keep) {
      void*& block = m_stateBlocks[Slot(int(s_activeStateBlock))];
      // A block already in the slot is filled again rather than replaced, so compiling twice makes
      // no second block.
      if (!block) block = g_qlMeshDevice->CreateStateBlock();
      // The calls below change the device's textures, states and material, so they are bracketed
      // by saving and restoring its draw position.
      void* position = g_qlMeshDevice->SaveDrawPosition();
      g_qlMeshDevice->SetTexture(0, m_surfaceProperties->GetTexture(0));
      g_qlMeshDevice->SetTexture(1, m_surfaceProperties->GetTexture(1));
      qlRenderStateManager::ApplyStateGroup(m_surfaceProperties->GetRenderStateGroup());
      g_qlMeshDevice->SetMaterial(m_surfaceProperties->GetMaterial());
      if (block) {
        g_qlMeshDevice->GetStateBlock(block);
        if (m_geometrySet) g_qlMeshDevice->ApplyGeometrySetToStateBlock(block, m_geometrySet);
      }
      g_qlMeshDevice->RestoreDrawPosition(position);
    } else {
      void*& block = m_stateBlocks[Slot(int(s_activeStateBlock))];
      DeviceDeleteStateBlock(block);
      block = nullptr;
    }
  }
}

// Reads several layouts. Version 2 names its texture, versions below 3 hold a bare material,
// version 3 brought the surface properties block and version 4 the attributes. The geometry set,
// face set and properties are optional: the reader looks at the name of the next block to learn
// whether each was written, so their order must not change.
void qlMeshElement::Serialise(bqSerialiser& s) {
  const int version = qlSerialiseVersion(s, 4, qlVersionCompatibility_Backward);
  if (version == 2) {
    zorString name;
    if (s.IsOutput() && m_surfaceProperties && m_surfaceProperties->GetTexture(0))
      name = m_surfaceProperties->GetTexture(0)->GetName();
    s.TextFormatting("Texture\t");
    s.StringData(name);
    s.TextNewLine();
    // Without a texture archive the name is read, to keep the stream in step, and then ignored.
    if (s.IsInput() && !name.empty() && qlTextureArchive::GetInstance()) {
      if (!m_surfaceProperties) m_surfaceProperties = new qlSurfaceProperties;
      m_surfaceProperties->SetTexture(0, qlTextureArchive::GetInstance()->GetTexture(name.c_str()));
    }
  }
  if (version < 3) {
    qlMaterial material = m_surfaceProperties ? m_surfaceProperties->GetMaterial() : qlMaterialDefault;
    qlSerialise(s, material);
    if (s.IsInput()) {
      if (!m_surfaceProperties) m_surfaceProperties = new qlSurfaceProperties;
      m_surfaceProperties->SetMaterial(material);
    }
  }
  if (s.IsInput()) {
    if (qlNextBlockIs(s, "GeometrySet")) {
      if (!g_qlMeshDevice) zorFATAL("qlMeshElement::Serialise() -- no render device to read a geometry set\n");
      qlGeometrySet* set = g_qlMeshDevice->ReadGeometrySet(s);
      ReleaseGeometrySet();
      m_geometrySet = Share(set);
    }
  } else if (m_geometrySet) {
    m_geometrySet->Serialise(s);
  }
  // The old face set goes even when the stream holds none, so that reading into a used element
  // leaves no stale indices.
  if (s.IsInput()) {
    delete m_faceSet;
    m_faceSet = nullptr;
    if (qlNextBlockIs(s, "MeshFaceSet")) m_faceSet = new qlFaceSet(qlFaceSet::TriangleList);
  }
  if (m_faceSet) m_faceSet->Serialise(s);
  if (version >= 3) {
    if (s.IsInput()) {
      delete m_surfaceProperties;
      m_surfaceProperties = nullptr;
      if (qlNextBlockIs(s, "SurfaceProperties")) m_surfaceProperties = new qlSurfaceProperties;
    }
    if (m_surfaceProperties) m_surfaceProperties->Serialise(s);
  }
  if (version >= 4) {
    // Only the upper sixteen bits, the default attributes and the manual blend flag are stored.
    // The remaining bits keep their present value on reading, whatever the stream contains.
    const uint32_t stored = 0xFFFF0000u | qlMeshElementAttribute_Default | qlMeshElementAttribute_ManualPixelBlend;
    unsigned bits = m_attributes & stored;
    qlSerialiseUnsignedInt(s, bits, "attributes");
    if (s.IsInput()) m_attributes = (m_attributes & ~stored) | (bits & stored);
  }
  // The blend mode is derived again from the texture and material after reading, unless the
  // element is marked as having a manual one. This has to follow both the properties and the
  // attributes, since it uses what they just read.
  if (s.IsInput() && !(m_attributes & qlMeshElementAttribute_ManualPixelBlend) && m_surfaceProperties) {
    qlRenderStatePackedGroup group = m_surfaceProperties->GetRenderStateGroup();
    group.SetPixelBlendMode(qlRenderStateManager::GetDefaultPixelBlend(m_surfaceProperties->GetTexture(0),
                                                                       &m_surfaceProperties->GetMaterial()));
    m_surfaceProperties->SetRenderStateGroup(group);
  }
}

// Covers only the vertices the faces use, not the whole set. If there are no positions, or no
// usable index, the box keeps its huge starting extents, so it encloses everything rather than
// nothing.
qlBoundingBox qlMeshElement_GetBoundingBox(qlVertexSet& set, const qlFaceSet& faces) {
  qlBoundingBox box;
  box.minimum = mlVector3D(-c_huge, -c_huge, -c_huge);
  box.maximum = mlVector3D(c_huge, c_huge, c_huge);
  if (!set.IsAttributeSupported(qlVertexAttribute_Position) || set.GetVertexCount() == 0) return box;
  qlVertexIterator<mlVector3D> p;
  set.LockPosition(qlVertexSet::Read, 0, set.GetVertexCount() - 1, p);
  const int n = set.GetVertexCount();
  bool first = true;
  auto use = [&](int v) {
    if (v >= n || !p) return;
    const mlVector3D& q = p[v];
    if (first) {
      box.minimum = mlVector3D(q.x, q.y, q.z);
      box.maximum = box.minimum;
      first = false;
      return;
    }
    // Testing the minimum only when the maximum did not grow is enough: both start at the first
    // vertex, so a value can't pass both ends at once.
    for (int k = 0; k < 3; ++k) {
      if (q[k] > box.maximum[k])
        box.maximum[k] = q[k];
      else if (q[k] < box.minimum[k])
        box.minimum[k] = q[k];
    }
  };
  const uint16_t* idx = faces.GetIndexArray();
  const int count = faces.GetIndexCount();
  if (faces.GetPrimitiveType() == qlFaceSet::TriangleList) {
    // One or two indices left over after the last whole triangle are ignored.
    for (int i = 0; i < (count / 3) * 3; ++i) use(idx[i]);
  } else if (faces.GetPrimitiveType() == qlFaceSet::TriangleStrips) {
    // Strips are stored one after another, each as a length followed by its indices. The array
    // 4,0,1,2,3,3,5,6,7 has a strip of four at position 0 and one of three at position 5. A strip
    // that runs past the end stops the walk, and one shorter than three has no triangle and is
    // stepped over.
    for (int i = 0; i < count;) {
      const int length = idx[i];
      if (i + 1 + length > count) break;
      if (length >= 3)
        for (int k = 0; k < length; ++k) use(idx[i + 1 + k]);
      i += 1 + length;
    }
  }
  set.Unlock();
  return box;
}

// ---------------------------------------------------------------- surfaces

qlMeshSurface::qlMeshSurface() : m_vertexSet(nullptr), m_behaviour(nullptr), m_meshAttributes(0) {
  AddAttributes(qlSceneNodeAttribute_MeshSurface | qlSceneNodeAttribute_Visible);
}

// Takes over the face set, which CreateElement copies and deletes. The caller keeps its own
// reference on the vertex set, if it has one.
qlMeshSurface::qlMeshSurface(qlVertexSet* vertexSet, qlFaceSet* faceSet) : qlMeshSurface() {
  qlFaceSet* sets[1] = {faceSet};
  Initialise(vertexSet, sets, nullptr, nullptr, 1);
}

qlMeshSurface::~qlMeshSurface() {
  delete m_behaviour;
  m_meshAttributes &= ~qlMeshSurfaceAttribute_KeepVertexSet;
  SetVertexSet(nullptr);
  DeleteAllElements();
}

// Takes over each face set in the array. Materials and textures may be null as whole arrays,
// giving default materials and no textures. Elements already present are kept, and the new ones go
// after them.
void qlMeshSurface::Initialise(qlVertexSet* vertexSet, qlFaceSet** faceSets, const qlMaterial* materials,
                               qlTexture** textures, int count) {
  m_meshAttributes = 0;
  AddAttributes(qlSceneNodeAttribute_MeshSurface | qlSceneNodeAttribute_Visible);
  SetVertexSet(vertexSet);
  m_elements.reserve(size_t(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i)
    CreateElement(faceSets[i], materials ? materials[i] : qlMaterialDefault, textures ? textures[i] : nullptr);
}

// Adds the new reference before releasing the old one, so that setting the same set again can't
// free it. Null just gives up the surface's reference.
void qlMeshSurface::SetVertexSet(qlVertexSet* set) {
  if (set) ++set->m_referenceCount;
  if (m_vertexSet) m_vertexSet->Release();
  m_vertexSet = set;
}

// The reference returned points into the element vector and holds only until the next element is
// added or removed.
qlMeshElement& qlMeshSurface::AppendElement(const qlMaterial& material, qlTexture* texture) {
  m_elements.emplace_back(material, texture);
  return m_elements.back();
}

// Copies the face set and deletes the one passed in, so it must come from new and must not be used
// afterwards. Null makes an element without faces. Returns the new element's index.
int qlMeshSurface::CreateElement(qlFaceSet* faceSet, const qlMaterial& material, qlTexture* texture) {
  qlMeshElement& e = AppendElement(material, texture);
  if (faceSet) e.SetFaceSet(new qlFaceSet(*faceSet));
  delete faceSet;
  return GetElementCount() - 1;
}

// An index out of range is ignored. Elements after the deleted one move down by one, so indices
// and references held to them go stale.
void qlMeshSurface::DeleteElement(int index) {
  if (index < 0 || index >= GetElementCount()) return;
  m_elements.erase(m_elements.begin() + index);
}

void qlMeshSurface::DeleteAllElements() { m_elements.clear(); }

void qlMeshSurface::SetMeshAttribute(uint32_t bits, bool on) {
  if (on)
    m_meshAttributes |= bits;
  else
    m_meshAttributes &= ~bits;
}

// Copies the positions into a plain array first, because the volume generators take one, and so
// that the vertex set is unlocked before they run.
void qlMeshSurface::UpdateBoundingVolume() {
  if (!m_vertexSet) return;
  const int n = m_vertexSet->GetVertexCount();
  std::vector<mlVector3D> points(size_t(n > 0 ? n : 0));
  if (n > 0) {
    qlVertexIterator<mlVector3D> p;
    m_vertexSet->LockPosition(qlVertexSet::Read, 0, n - 1, p);
    if (p)
      for (int i = 0; i < n; ++i) points[size_t(i)] = p[i];
    m_vertexSet->Unlock();
  }
  qlBoundingVolume volume;
  if (g_meshSurfaceGenerateQuickBoundingVolumes)
    volume.GenerateVolume(n, points.data());
  else
    volume.GenerateVolumeSlow(n, points.data());
  SetBoundingVolume(volume);
}

// The order of the steps matters. Merging, welding and stripping change the faces and vertices
// that compiling reads, so they run first; dropping face sets, properties and the vertex set
// destroys those inputs, so it runs last. The flags choose the steps, and what the compiled
// elements add up to goes into the caller's description.
void qlMeshSurface::Optimise(qlSceneOptimiserInfo& info) {
  const uint32_t flags = info.flags;
  // The welds and strips below index vertex tables by the faces' indices.
  RefuseIndicesPastTheVertices("Optimise");
  qlGeometryDescription total;
  qlGeometryDescriptionReset(total);
  if (flags & qlMeshOptimise_MergeElements) OptimiseElements();
  const float radius = GetBoundingVolume().GetSphereRadius();
  // A radius of c_huge or below zero marks a volume that was never worked out; any other counts as
  // present and is rebuilt only when asked for outright.
  if (m_vertexSet && ((flags & qlMeshOptimise_BoundingVolume) ||
                      ((flags & qlMeshOptimise_BoundingVolumeIfMissing) && (radius == c_huge || radius < 0.0f))))
    UpdateBoundingVolume();
  qlSceneNode::Optimise(info);
  if (flags & qlMeshOptimise_ShiftTextureCoords) OptimiseTextureCoords();
  if (flags & qlMeshOptimise_WeldVertices) ReduceVertexSet(nullptr);
  if ((flags & qlMeshOptimise_StripFaces) && m_vertexSet) {
    std::vector<int32_t> map(size_t(m_vertexSet->GetVertexCount()) + 1);
    BuildVertexPositionMap(map.data());
    for (qlMeshElement& e : m_elements) {
      if ((e.GetAttributes() & qlMeshElementAttribute_KeepFaceSet) || !e.GetFaceSet()) continue;
      int out = 0;
      e.GetFaceSet()->Optimise(true, false, &out);
    }
  }
  if (flags & (qlMeshOptimise_CompileStateBlocks | qlMeshOptimise_CompileGeometry | qlMeshOptimise_ReleaseGeometry |
               qlMeshOptimise_DeleteStateBlocks)) {
    for (int i = 0; i < GetElementCount(); ++i) {
      // The element and its index are published before the call; the index goes into the fatal
      // message about bad face indices.
      g_quenvarInternal_currentOptimisationMeshElement = &m_elements[size_t(i)];
      g_quenvarInternal_currentOptimisationMeshElementIndex = i;
      m_elements[size_t(i)].Optimise(m_vertexSet, info, this);
      qlGeometryDescriptionAccumulate(total, m_elements[size_t(i)].GetDescription());
    }
    g_quenvarInternal_currentOptimisationMeshElement = nullptr;
    if (flags & qlMeshOptimise_CompileStateBlocks) OptimiseStateChanges();
  }
  if (flags & qlMeshOptimise_MergeStateChanges) OptimiseStateChanges();
  if (flags & qlMeshOptimise_DropFaceSets)
    for (qlMeshElement& e : m_elements)
      if (!(e.GetAttributes() & qlMeshElementAttribute_KeepFaceSet)) {
        delete e.GetFaceSet();
        e.SetFaceSet(nullptr);
      }
  // Properties go only if a compiled block stands in the active slot, since otherwise nothing
  // would be left to set the element's state from.
  if (flags & qlMeshOptimise_DropSurfaceProperties)
    for (qlMeshElement& e : m_elements)
      if (!(e.GetAttributes() & qlMeshElementAttribute_KeepSurfaceProperties) && e.GetActiveRenderStateBlock())
        e.SetSurfaceProperties(nullptr);
  if ((flags & qlMeshOptimise_DropVertexSet) && !(m_meshAttributes & qlMeshSurfaceAttribute_KeepVertexSet))
    SetVertexSet(nullptr);
  qlGeometryDescriptionAccumulate(info.description, total);
}

// Joins elements whose surface properties are equal, so they draw in one go. Properties A, B, A
// become two elements: the third is folded into the first and deleted. Elements without properties
// are never joined.
void qlMeshSurface::OptimiseElements() {
  for (int i = GetElementCount() - 2; i >= 0; --i) {
    // Both loops run from the back, so deleting element j moves only elements already compared
    // with i. The references a and b are stale after the deletion and are fetched anew on each
    // pass.
    for (int j = GetElementCount() - 1; j >= i + 1; --j) {
      qlMeshElement& a = m_elements[size_t(i)];
      qlMeshElement& b = m_elements[size_t(j)];
      if (!a.GetSurfaceProperties() || !b.GetSurfaceProperties() ||
          *a.GetSurfaceProperties() != *b.GetSurfaceProperties())
        continue;
      if (a.GetFaceSet() && b.GetFaceSet()) {
        const qlFaceSet& fa = *a.GetFaceSet();
        const qlFaceSet& fb = *b.GetFaceSet();
        std::vector<uint16_t> all(fa.GetIndexArray(), fa.GetIndexArray() + fa.GetIndexCount());
        all.insert(all.end(), fb.GetIndexArray(), fb.GetIndexArray() + fb.GetIndexCount());
        qlFaceSet* merged = new qlFaceSet(fa.GetPrimitiveType(), all.data(), int(all.size()));
        delete a.GetFaceSet();
        a.SetFaceSet(merged);
      }
      DeleteElement(j);
    }
  }
}

// Compares neighbours and drops the later block when the device reports that it is not needed
// after the earlier one; the element then draws with the state left by its predecessor. This makes
// the order of the elements matter. Going from the back lets a run collapse: with three equal
// blocks the third is dropped against the second, then the second against the first. From the
// front, the second would be gone before the third could be compared with it.
void qlMeshSurface::OptimiseStateChanges() {
  if (!g_qlMeshDevice) return;
  for (int i = GetElementCount() - 2; i >= 0; --i) {
    qlMeshElement& a = m_elements[size_t(i)];
    qlMeshElement& b = m_elements[size_t(i + 1)];
    void* ba = a.GetActiveRenderStateBlock();
    void* bb = b.GetActiveRenderStateBlock();
    if (!ba || !bb || (b.GetAttributes() & qlMeshElementAttribute_KeepStateBlock)) continue;
    if (!g_qlMeshDevice->OptimiseStateBlock(ba, bb)) {
      // Detaching first empties the slot, so the element doesn't keep a pointer to a deleted
      // block.
      g_qlMeshDevice->DeleteStateBlock(b.DetachRenderStateBlock());
    }
  }
}

// Moves texture coordinates nearer to zero by an even whole number, which leaves a repeating or
// mirrored texture looking the same. The vertices are shared by all elements, so one element that
// clamps a direction stops the shift in that direction for the whole mesh.
void qlMeshSurface::OptimiseTextureCoords() {
  bool shiftU = true, shiftV = true;
  for (const qlMeshElement& e : m_elements) {
    if (!e.GetSurfaceProperties()) continue;
    const int m = e.GetSurfaceProperties()->GetRenderStateGroup().GetTextureClampMode();
    if (m == 2 || m == 3) shiftU = false;
    if (m == 1 || m == 3) shiftV = false;
  }
  if ((!shiftU && !shiftV) || !m_vertexSet || !m_vertexSet->IsAttributeSupported(qlVertexAttribute_TextureCoords))
    return;
  const int n = m_vertexSet->GetVertexCount();
  // The locked range ends at n - 1 and the search starts from vertex 0, so an empty set has to
  // leave here.
  if (n == 0) return;
  qlVertexIterator<qlVertexTextureCoords> t;
  m_vertexSet->LockTextureCoords(qlVertexSet::ReadWrite, 0, n - 1, t);
  if (!t) {
    m_vertexSet->Unlock();
    return;
  }
  for (int k = 0; k < m_vertexSet->GetTextureStageCount(); ++k) {
    float minU = t[0].stage[k].x, maxU = minU, minV = t[0].stage[k].y, maxV = minV;
    for (int i = 1; i < n; ++i) {
      const mlVector2D& c = t[i].stage[k];
      minU = c.x < minU ? c.x : minU;
      maxU = c.x > maxU ? c.x : maxU;
      minV = c.y < minV ? c.y : minV;
      maxV = c.y > maxV ? c.y : maxV;
    }
    // The midpoint is halved, cut towards zero and doubled to get an even shift. Coordinates from
    // 6 to 8 give 14 / 4 = 3.5, cut to 3, so 6 is taken off and they run from 0 to 2. From -5 to
    // -3 gives -2, a shift of -4, and they end at -1 to 1.
    const float du = 2.0f * std::trunc((minU + maxU) / 4.0f);
    const float dv = 2.0f * std::trunc((minV + maxV) / 4.0f);
    for (int i = 0; i < n; ++i) {
      if (shiftU) t[i].stage[k].x -= du;
      if (shiftV) t[i].stage[k].y -= dv;
    }
  }
  m_vertexSet->Unlock();
}

// Sends each vertex to the first earlier one at the same place, or to itself. The map needs room
// for one entry per vertex. Each vertex is tested against those before it, so the time grows with
// the square of the count.
void qlMeshSurface::BuildVertexPositionMap(int32_t* map) {
  if (!m_vertexSet) return;
  const int n = m_vertexSet->GetVertexCount();
  qlVertexTolerances tolerances;
  // With every other tolerance at its maximum, position is what decides; the extended data check
  // still lets a derived class keep vertices apart.
  tolerances.SetAllToMaximum();
  tolerances.position = 0.0001f;
  qlVertexIterator<mlVector3D> p;
  if (n > 0) m_vertexSet->LockPosition(qlVertexSet::Read, 0, n - 1, p);
  for (int v = 0; v < n; ++v) {
    map[v] = v;
    if (!p) continue;
    for (int u = 0; u < v; ++u)
      if ((p[v] - p[u]).MagnitudeSquared() <= 0.0001f * 0.0001f && IsExtendedVertexDataEqual(v, u, tolerances)) {
        map[v] = u;
        break;
      }
  }
  m_vertexSet->Unlock();
}

// Guards code that uses face indices to read vertex tables: an index past the vertex count is
// fatal, with the element named. CheckIndices answers with an empty string when all is well, and
// elements without faces pass.
void qlMeshSurface::RefuseIndicesPastTheVertices(const char* caller) const {
  if (!m_vertexSet) return;
  const int n = m_vertexSet->GetVertexCount();
  for (int i = 0; i < GetElementCount(); ++i) {
    const qlFaceSet* faces = m_elements[size_t(i)].GetFaceSet();
    const char* problem = faces ? faces->CheckIndices(n) : "";
    if (*problem) zorFATAL("qlMeshSurface::%s() -- element %d of mesh \"%s\" has %s\n", caller, i, GetName(), problem);
  }
}

// Welds vertices that agree within the default tolerances. While searching, a kept vertex holds
// its new index and a duplicate holds the complement of its keeper's index, which is negative even
// for index 0. Vertices A, B, A, C give 0, 1, -1, 2, and the last pass turns that into 0, 1, 0, 2
// with three kept. The search is quadratic in the vertex count.
void qlMeshSurface::ReduceVertexSet(const int32_t* given) {
  if (!m_vertexSet) return;
  const int n = m_vertexSet->GetVertexCount();
  // The remap reads the map at every index, whether or not anything welds.
  RefuseIndicesPastTheVertices("ReduceVertexSet");
  std::vector<int32_t> map(size_t(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) map[size_t(i)] = i;
  const qlVertexTolerances tol;
  qlVertexSet& set = *m_vertexSet;
  qlVertexIteratorGroup g(set, qlVertexSet::Read);
  qlVertexIterator<mlVector3D> tangent;
  const bool tangents = set.IsAttributeSupported(qlVertexAttribute_Tangent);
  if (tangents && n > 0) set.LockTangent(qlVertexSet::Read, 0, n - 1, tangent);
  const int stages = set.GetTextureStageCount();
  auto sq = [](float v) { return v * v; };
  auto matches = [&](int v, int u) {
    if ((g.position[v] - g.position[u]).MagnitudeSquared() > sq(tol.position)) return false;
    if (g.normal && (g.normal[v] - g.normal[u]).MagnitudeSquared() > sq(tol.normal)) return false;
    if (g.textureCoords)
      for (int k = 0; k < stages; ++k) {
        const mlVector2D d = g.textureCoords[v].stage[k] - g.textureCoords[u].stage[k];
        if (d.MagnitudeSquared() > sq(tol.textureCoordinate)) return false;
      }
    if (g.color) {
      const qlColor& a = g.color[v];
      const qlColor& b = g.color[u];
      if (sq(a.r - b.r) + sq(a.g - b.g) + sq(a.b - b.b) + sq(a.a - b.a) > sq(tol.color)) return false;
    }
    if (tangents && tangent) {
      // Eight tangents a vertex; the first three are compared.
      const mlVector3D* tv = &tangent[v];
      const mlVector3D* tu = &tangent[u];
      bool any = false;
      for (int k = 0; k < 3; ++k)
        if ((tv[k] - tu[k]).MagnitudeSquared() <= tol.tangent) any = true;
      if (!any) return false;
    }
    // Gives derived classes the last word; an envelope, for one, has bone weights on its vertices
    // that a remap must also carry over.
    return IsExtendedVertexDataEqual(v, u, tol);
  };
  int kept = 0;
  if (g.position) {
    for (int v = 0; v < n; ++v) {
      bool duplicate = false;
      for (int u = 0; u < v; ++u) {
        // Only kept vertices are candidates. Otherwise a row of vertices, each just within
        // tolerance of the next, could weld into one far from its last member.
        if (map[size_t(u)] < 0) continue;
        if (matches(v, u)) {
          map[size_t(v)] = ~map[size_t(u)];
          duplicate = true;
          break;
        }
      }
      if (!duplicate) map[size_t(v)] = kept++;
    }
    for (int v = 0; v < n; ++v)
      if (map[size_t(v)] < 0) map[size_t(v)] = ~map[size_t(v)];
  } else {
    kept = n;
  }
  // Unlocked before the remap, which locks the same set again for its copy.
  set.Unlock();
  (void)given;
  // When nothing was welded the map is the identity, and the vertex set is left as it is.
  if (kept != n) RemapGeometry(map.data(), kept);
}

// Builds a new vertex set with the same attributes and moves everything that refers to vertices
// over to it: the set, the indices of all elements and the extended data. The map needs an entry
// below newCount for each old vertex. Where several share a target, the copy from the highest old
// index is the one that stays.
void qlMeshSurface::RemapGeometry(const int32_t* map, int newCount) {
  qlVertexSet& old = *m_vertexSet;
  const int n = old.GetVertexCount();
  qlVertexSet* fresh = qlCreateVertexSet(newCount, old.GetAttributes());
  {
    qlVertexIteratorGroup from(old, qlVertexSet::Read);
    qlVertexIteratorGroup to(*fresh, qlVertexSet::Write);
    for (int v = 0; v < n; ++v) to.CopyVertex(map[v], v, from);
  }
  if (old.IsAttributeSupported(qlVertexAttribute_Tangent) && n > 0 && newCount > 0) {
    qlVertexIterator<mlVector3D> a, b;
    old.LockTangent(qlVertexSet::Read, 0, n - 1, a);
    fresh->LockTangent(qlVertexSet::Write, 0, newCount - 1, b);
    if (a && b)
      for (int v = 0; v < n; ++v)
        for (int k = 0; k < 3; ++k) (&b[map[v]])[k] = (&a[v])[k];
  }
  fresh->Unlock();
  old.Unlock();
  // May free the old set, so its locks are released first and it must not be touched after this.
  SetVertexSet(fresh);
  for (qlMeshElement& e : m_elements)
    if (e.GetFaceSet()) e.GetFaceSet()->RemapIndexArray(map);
  // Lets a derived class move its own per-vertex data; without it an envelope's weights would no
  // longer line up with the vertices.
  RemapExtendedVertexData(map, newCount);
}

// ---------------------------------------------------------------- drawing

void qlMeshSurface::ApplyElementState(const qlMeshElement& e) {
  if (!g_qlMeshDevice) return;
  if (void* block = e.GetActiveRenderStateBlock()) {
    g_qlMeshDevice->SetStateBlock(block);
  } else if (const qlSurfaceProperties* p = e.GetSurfaceProperties()) {
    g_qlMeshDevice->SetMaterial(p->GetMaterial());
    p->Apply(&e);
  }
}

namespace {

void DrawGeometry(const qlMeshElement& e) {
  if (e.GetGeometrySet()) g_qlMeshDevice->RenderGeometrySet(*e.GetGeometrySet());
}

qlPrimitiveVertex* ImmediateVertices() {
  // Allocated at first use and kept until the program ends. Every immediate draw shares it, so its
  // contents last only until the next batch is filled.
  static qlPrimitiveVertex* s_vertices = new qlPrimitiveVertex[c_immediateVertices];
  return s_vertices;
}
uint32_t s_strobe = 0;

}  // namespace

void qlMeshSurface::Render() {
  if (!g_qlMeshDevice || m_elements.empty()) return;
  qlMeshElementBehaviour* behaviour = BehaviourOf(this);
  if (behaviour) {
    for (int i = 0; i < GetElementCount(); ++i) {
      qlMeshElement& e = m_elements[size_t(i)];
      if (!behaviour->Render(this, &e, i)) break;
      ApplyElementState(e);
      DrawGeometry(e);
    }
  } else if (m_elements[0].GetActiveRenderStateBlock()) {
    // Testing the first element alone tells whether the mesh was compiled, because
    // OptimiseStateChanges only ever removes the block of the later element in a pair. An element
    // without a block here relies on the state set before it.
    for (const qlMeshElement& e : m_elements) {
      if (void* block = e.GetActiveRenderStateBlock()) g_qlMeshDevice->SetStateBlock(block);
      DrawGeometry(e);
    }
  } else {
    for (const qlMeshElement& e : m_elements) {
      ApplyElementState(e);
      DrawGeometry(e);
    }
  }
}

namespace {

// A scene light as it is without a scene.
struct LightState {
  mlVector3D direction{0.0f, 0.0f, -1.0f};
  qlColor colour{1.0f, 1.0f, 1.0f, 1.0f};
  float factor1 = 0.5f, factor2 = 0.5f;
};

}  // namespace

// Draws from the vertex and face sets, lighting each vertex on the main processor, so it works
// without compiled geometry but shows nothing once those sets have been dropped.
void qlMeshSurface::RenderImmediateSlow() {
  if (!g_qlMeshDevice || !m_vertexSet) return;
  const int vertexCount = m_vertexSet->GetVertexCount();
  if (vertexCount == 0) return;
  // Option 15 is forced on for the drawing and put back at the end, so any new exit from here on
  // must restore it too.
  const bool savedOption = g_qlMeshDevice->GetRenderOption(15);
  g_qlMeshDevice->SetRenderOption(15, true);
  // The light of the scene being drawn (or, outside a render, the mesh's own).
  LightState light;
  qlScene* scene = qlGetScene() ? qlGetScene() : GetScene();
  if (qlSceneEnvironment* environment = scene ? scene->GetEnvironment() : nullptr)
    environment->GetLighting().GetLightState(light.direction, light.colour, light.factor1, light.factor2);
  mlVector3D L = light.direction;
  if (GetScene()) {
    mlTransform toWorld;
    qlSceneUtil::BuildLocalToWorldTransform(toWorld, this);
    // The light is brought into the mesh's own space once, which saves transforming every normal
    // into the world.
    L = toWorld.TransformVectorInverse(L);
  }
  // A direction too short to normalise is replaced by a fixed one. The vector is then turned round
  // to point towards the light, so that a surface facing it gets a positive dot product.
  if (!L.NormaliseSafe()) L.Set(0.0f, 0.0f, -1.0f);
  L = -L;
  qlVertexIterator<mlVector3D> position, normal;
  qlVertexIterator<qlVertexTextureCoords> tex;
  qlVertexIterator<qlColor> colour;
  m_vertexSet->LockPosition(qlVertexSet::Read, 0, vertexCount - 1, position);
  m_vertexSet->LockTextureCoords(qlVertexSet::Read, 0, vertexCount - 1, tex);
  m_vertexSet->LockColor(qlVertexSet::Read, 0, vertexCount - 1, colour);
  // Vertex colours replace lighting altogether, so normals are locked only when there are no
  // colours. With neither, every vertex gets the flat colour.
  if (!colour) m_vertexSet->LockNormal(qlVertexSet::Read, 0, vertexCount - 1, normal);
  qlPrimitiveVertex* out = ImmediateVertices();
  qlMeshElementBehaviour* behaviour = BehaviourOf(this);
  for (int index = 0; index < GetElementCount(); ++index) {
    qlMeshElement& e = m_elements[size_t(index)];
    if (behaviour && !behaviour->Render(this, &e, index)) continue;
    const qlFaceSet* faces = e.GetFaceSet();
    if (!faces) continue;
    // Elements without surface properties draw with the defaults.
    static const qlSurfaceProperties s_defaults;
    const qlSurfaceProperties& props = e.GetSurfaceProperties() ? *e.GetSurfaceProperties() : s_defaults;
    if (void* block = e.GetActiveRenderStateBlock()) {
      g_qlMeshDevice->SetStateBlock(block);
    } else {
      qlRenderStateManager::ApplyStateGroup(props.GetRenderStateGroup());
      g_qlMeshDevice->SetMaterial(props.GetMaterial());
    }
    g_qlMeshDevice->SetTexture(0, props.GetTexture(0));
    const qlColor& m = props.GetMaterial().GetDiffuse();
    // D is the diffuse colour tinted by the light and carries the opacity. A is the untinted
    // diffuse colour with zero alpha, so the ambient share never adds to the opacity.
    qlColor D(m.r * light.colour.r, m.g * light.colour.g, m.b * light.colour.b, props.GetMaterial().GetOpacity());
    qlColorClampToValidRange(D);
    const uint32_t flat = qlColorToPacked(D);
    const qlColor A(m.r, m.g, m.b, 0.0f);
    auto vertex = [&](int v, qlPrimitiveVertex* o) {
      if (v >= vertexCount) v = 0;  // indices were checked when read; stay inside regardless
      const mlVector3D p = position ? position[v] : mlVector3D();
      o->x = p.x;
      o->y = p.y;
      o->z = p.z;
      o->u = tex ? tex[v].stage[0].x : 0.0f;
      o->v = tex ? tex[v].stage[0].y : 0.0f;
      if (colour) {
        o->colour = qlColorToPacked(colour[v]);
      } else if (normal) {
        // With both factors at 0.5 and a normal straight at the light, k is 1. A diffuse value of
        // 0.6 under white light then gives 0.6 + 0.6 * 0.5 = 0.9. A normal facing away would make
        // k negative; it is held at 0, which leaves the ambient 0.3.
        float k = 2.0f * light.factor2 * (L * normal[v]);
        k = k < 0.0f ? 0.0f : k > 2.0f ? 2.0f : k;
        qlColor c(D.r * k + A.r * light.factor1, D.g * k + A.g * light.factor1, D.b * k + A.b * light.factor1,
                  D.a);
        qlColorClampToValidRange(c);
        o->colour = qlColorToPacked(c);
      } else {
        o->colour = flat;
      }
    };
    const uint16_t* idx = faces->GetIndexArray();
    const int count = faces->GetIndexCount();
    if (faces->GetPrimitiveType() == qlFaceSet::TriangleStrips) {
      for (int i = 0; i < count;) {
        const int length = idx[i];
        // A length that claims more indices than the array holds is cut at its end.
        const int end = i + 1 + length < count ? i + 1 + length : count;
        // A long strip goes in pieces of at most 1998 vertices, each
        // starting with the previous piece's last two; pieces end at an
        // even count so the winding carries on.
        int at = i + 1;
        // A strip of 3000 goes as 1998 vertices, then moves on by 1996 and sends the remaining
        // 1004. That makes 1996 + 1002 = 2998 triangles, the same as the undivided strip.
        while (end - at >= 3) {
          int n = end - at < c_immediateVertices ? end - at : c_immediateVertices;
          if (at + n < end && (n & 1)) --n;
          for (int k = 0; k < n; ++k) vertex(idx[at + k], &out[k]);
          g_qlMeshDevice->RenderPrimitive(4, out, n);
          if (at + n >= end) break;
          at += n - 2;
        }
        i = end;
      }
    } else if (faces->GetPrimitiveType() == qlFaceSet::TriangleList) {
      int filled = 0;
      // Cuts the count down to whole triangles.
      const int used = (count / 3) * 3;
      for (int i = 0; i < used; ++i) {
        vertex(idx[i], &out[filled]);
        if (!g_disableEvilStrobingHack) out[filled].colour = ++s_strobe;
        if (++filled == c_immediateVertices) {
          g_qlMeshDevice->RenderPrimitive(3, out, filled);
          filled = 0;
        }
      }
      // Sends the last batch, which is seldom full; nothing is sent when the buffer was just
      // emptied.
      if (filled) g_qlMeshDevice->RenderPrimitive(3, out, filled);
    } else {
      zorFATAL("qlMeshSurface::RenderImmediateSlow() -- unsupported primitive type");
    }
  }
  m_vertexSet->Unlock();
  g_qlMeshDevice->SetRenderOption(15, savedOption);
}

// ---------------------------------------------------------------- node operations

void qlMeshSurface::TransformCoordinates(const mlTransform& t) {
  if (m_vertexSet) {
    // The device and this surface account for two references, so a third means that another holder
    // would see its vertices move.
    if (m_vertexSet->m_referenceCount >= 3) {
      // Others share the set: transform a copy of our own.
      if (qlVertexSet* copy = m_vertexSet->Clone()) {
        SetVertexSet(copy);
      }
    }
    if (m_vertexSet->IsLocked()) m_vertexSet->Unlock();
    m_vertexSet->Transform(t);
  }
  qlSceneNode::TransformCoordinates(t);
}

// Fills a clone with the node data and, if it is a mesh surface, the mesh data. Clone option 0x1
// asks for a vertex set of its own; without it, or if the copy can't be made, the clone shares
// this one by reference.
void qlMeshSurface::CloneData(qlSceneNode& node) const {
  qlSceneNode::CloneData(node);
  qlMeshSurface* clone = dynamic_cast<qlMeshSurface*>(&node);
  if (!clone) return;
  qlVertexSet* set = m_vertexSet;
  if (set && (GetDefaultCloneOptions() & 0x1)) {
    if (qlVertexSet* copy = m_vertexSet->Clone()) {
      clone->SetVertexSet(copy);
      set = nullptr;
    }
  }
  if (set) clone->SetVertexSet(set);
  for (const qlMeshElement& e : m_elements) {
    const qlMaterial& material = e.GetSurfaceProperties() ? e.GetSurfaceProperties()->GetMaterial() : qlMaterialDefault;
    clone->CreateElement(e.GetFaceSet() ? new qlFaceSet(*e.GetFaceSet()) : nullptr, material, nullptr);
    // The assignment replaces everything CreateElement just set up, bringing textures, attributes
    // and the shared geometry set along. State blocks are not carried over, so the clone has to
    // compile its own.
    clone->m_elements.back() = e;
  }
  // The behaviour is cloned rather than shared because each surface deletes its own in the
  // destructor.
  if (m_behaviour)
    if (qlMeshElementBehaviour* b = m_behaviour->Clone()) clone->AttachElementBehaviour(b);
  clone->m_meshAttributes = m_meshAttributes;
}

void qlMeshSurface::Validate(qlSceneValidationInfo& info) {
  if ((info.m_flags & qlSceneValidationFlag_Geometry) && m_vertexSet) {
    m_vertexSet->Validate();
    const qlBoundingVolume& volume = GetBoundingVolume();
    const float r = volume.GetSphereRadius();
    const int n = m_vertexSet->GetVertexCount();
    // A volume that was never worked out is skipped, since comparing vertices with it would say
    // nothing.
    if (r != c_huge && r >= 0.0f && n > 0) {
      qlVertexIterator<mlVector3D> p;
      m_vertexSet->LockPosition(qlVertexSet::Read, 0, n - 1, p);
      if (p)
        for (int i = 0; i < n; ++i)
          if (!volume.Contains(p[i]))
            qlValidationManager::ThrowError(
                "vertex position #%d (%10.6f %10.6f %10.6f) exceeds node's bounding sphere by %10.6f units\n", i,
                p[i].x, p[i].y, p[i].z, volume.GetDistanceTo(p[i]));
      m_vertexSet->Unlock();
    }
  }
  if (info.m_flags & qlSceneValidationFlag_Materials) {
    for (int i = 0; i < GetElementCount(); ++i) {
      qlValidationContext context("mesh element %d", i);
      if (m_elements[size_t(i)].GetSurfaceProperties())
        m_elements[size_t(i)].GetSurfaceProperties()->GetMaterial().Validate();
    }
  }
  qlSceneNode::Validate(info);
}

// Adds up the face statistics of all elements that have faces. The outputs are, in order,
// triangles, groups, indices, the number of elements, the ideal count and a version. The version
// is not a sum but that of the last element with faces. All six pointers are written without a
// test, so none may be null.
void qlMeshSurface::GenerateStats(int* a, int* b, int* c, int* d, int* e, int* f) {
  int triangles = 0, groups = 0, indices = 0, ideal = 0, version = 0;
  for (const qlMeshElement& el : m_elements) {
    if (!el.GetFaceSet()) continue;
    int t, n, g, v, i;
    el.GetFaceSet()->GenerateStats(&t, &n, &g, &v, &i);
    triangles += t;
    groups += g;
    indices += n;
    ideal += i;
    version = v;
  }
  *a = triangles;
  *b = groups;
  *c = indices;
  *d = GetElementCount();
  *e = ideal;
  *f = version;
}

// The mesh part comes before the node part in the stream, and both directions run through here, so
// the order is part of the file format.
void qlMeshSurface::SerialiseData(bqSerialiser& s) {
  SerialiseMeshData(s);
  qlSceneNode::SerialiseData(s);
}

void qlMeshSurface::SerialiseMeshData(bqSerialiser& s) {
  int count = GetElementCount();
  qlSerialise(s, count, "elementCount");
  // Always written, but optional when reading: a stream without the block leaves the mesh
  // attributes as they are.
  const bool extended = s.IsOutput() || qlNextBlockIs(s, "ExtendedInfo");
  if (extended) {
    s.BeginBlock("ExtendedInfo");
    qlSerialiseVersion(s, 1, qlVersionCompatibility_Backward);
    // Only the upper half of the attributes is stored. On reading, the lower half keeps its
    // present value.
    unsigned bits = m_meshAttributes & 0xFFFF0000u;
    qlSerialiseUnsignedInt(s, bits, "attributes");
    if (s.IsInput()) m_meshAttributes = (m_meshAttributes & 0xFFFFu) | (bits & 0xFFFF0000u);
    s.EndBlock();
    s.TextNewLine();
  }
  if (s.IsInput()) {
    qlVertexSet* set = nullptr;
    qlVertexSetSerialise(&set, s);
    if (set) {
      SetVertexSet(set);  // the surface's reference beside the device's
    } else {
      SetVertexSet(nullptr);
    }
  } else {
    qlVertexSet* set = m_vertexSet;
    qlVertexSetSerialise(&set, s);
  }
  s.TextNewLine();
  s.BeginBlock("ElementArray");
  if (s.IsInput()) {
    // Each element takes at least its version field: a count the block
    // cannot hold is refused before anything is made for it.
    const int left = qlSerialiserBytesLeft(s);
    // Dividing the bytes left, rather than multiplying the count, can't overflow. With 80 bytes
    // left at most 10 elements are accepted.
    if (!s.Good() || count < 0 || count > left / 8)
      zorFATAL("qlMeshSurface::SerialiseData() -- %d elements do not fit the %d bytes left in %s\n", count, left,
               s.FileName().c_str());
    DeleteAllElements();
    m_elements.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
      qlMeshElement& e = AppendElement(qlMaterialDefault, nullptr);
      zorString name;
      s.BeginBlock(zorFormatString("Element%d", i).c_str(), &name);
      e.Serialise(s);
      s.EndBlock();
    }
  } else {
    for (int i = 0; i < count; ++i) {
      zorString name;
      s.BeginBlock(zorFormatString("Element%d", i).c_str());
      m_elements[size_t(i)].Serialise(s);
      s.EndBlock();
    }
  }
  s.EndBlock();
  s.TextNewLine();
}

// ---------------------------------------------------------------- utilities

qlMeshSurface* qlMeshSurfaceUtil::DynamicCastToMeshSurface(qlSceneNode* node) {
  // Goes by the attribute bit, which the surface's constructor sets, instead of a dynamic cast.
  // The cast is valid only while no other kind of node carries that bit.
  if (!node || !(node->GetAttributes() & qlSceneNodeAttribute_MeshSurface)) return nullptr;
  return static_cast<qlMeshSurface*>(node);
}

void qlMeshSurfaceUtil::AppendMeshElement(qlMeshSurface* destination, qlMeshSurface* source, int index) {
  // Appends an empty element and assigns over it, so faces and properties are copied and the
  // geometry set is shared. Face indices arrive unchanged and still count from the source's first
  // vertex.
  qlMeshElement& e = destination->AppendElement(qlMaterialDefault, nullptr);
  e = source->GetElement(index);
}

// Puts the source's vertices behind the destination's and appends its elements, with their indices
// moved to match. If the destination had 100 vertices, a source triangle 0, 1, 2 becomes 100, 101,
// 102. The source itself is not changed. If either surface lacks a vertex set, nothing is merged
// and the indices stay as they are.
void qlMeshSurfaceUtil::AppendMeshSurface(qlMeshSurface* destination, qlMeshSurface* source) {
  int offset = 0;
  if (destination->GetVertexSet() && source->GetVertexSet()) {
    // Read before the merged set goes in, because afterwards the count would include the source's
    // vertices.
    offset = destination->GetVertexSet()->GetVertexCount();
    qlVertexSet* merged = qlVertexSetUtility::MergeVertexSets(*destination->GetVertexSet(), *source->GetVertexSet());
    destination->SetVertexSet(merged);
  }
  for (int i = 0; i < source->GetElementCount(); ++i) {
    AppendMeshElement(destination, source, i);
    qlMeshElement& e = destination->GetElement(destination->GetElementCount() - 1);
    if (e.GetFaceSet()) e.GetFaceSet()->TranslateIndexArray(offset);
  }
}
