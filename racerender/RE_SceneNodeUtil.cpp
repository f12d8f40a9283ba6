/*
 * Walks scene trees, and on request the archive's prototypes, to change the mesh surfaces found
 * there: their fog shader blocks, display lists or attributes. Fog values are first stored in
 * shared statics by SetFogShaderBlocks and copied into a visitor when a walk starts. The texture
 * functions load a word file into a set that ignores case and test the stage-0 textures of a
 * mesh's elements against it. A separate visitor replaces a mesh's state blocks.
 */
#include "racerender/RE_SceneNodeUtil.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_Prototype.h"

uint32_t reSceneNodeUtil::s_fogShadersForPT = 0;
uint32_t reSceneNodeUtil::s_fogShadersForPCT = 0;
uint32_t reSceneNodeUtil::s_fogShadersForPNT = 0;
uint32_t reSceneNodeUtil::s_fogShadersForPTT = 0;
uint32_t reSceneNodeUtil::s_fogShadersForPCTT = 0;
uint32_t reSceneNodeUtil::s_fogShadersForPNTT = 0;

namespace {

// The root's tree, then the tree of every prototype of the archive.
template <typename Visit>
void ForEachMeshWithPrototypes(qlSceneNode* root, bool prototypes, Visit visit) {
  // The walk starts with the top node itself and ends when the traversal gives null. Nothing that
  // visit does can stop it: a return inside visit only ends the work on that mesh.
  auto walk = [&](qlSceneNode* top) {
    for (qlSceneNode* n = top; n; n = qlSceneUtil::GetNextInTreeTraversal(top, n))
      if (qlMeshSurface* surface = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n)) visit(*surface);
  };
  if (root) walk(root);
  if (!prototypes) return;
  const qlPrototypeArchive* archive = qlPrototypeArchive::GetInstance();
  if (!archive) return;
  for (int i = 0; i < archive->GetPrototypeCount(); ++i) {
    const qlSceneNodePrototype* prototype = archive->GetPrototype(i);
    if (prototype && prototype->GetSceneNode()) walk(prototype->GetSceneNode());
  }
}

bool ElementIsNamed(const qlMeshElement& element, const reCaseInsensitiveStringSet& names) {
  const qlSurfaceProperties* properties = element.GetSurfaceProperties();
  const qlTexture* texture = properties ? properties->GetTexture(0) : nullptr;
  return texture && names.count(texture->GetName()) > 0;
}

bool AnyElementNamed(const qlMeshSurface& surface, const reCaseInsensitiveStringSet& names) {
  for (int i = 0; i < surface.GetElementCount(); ++i)
    if (ElementIsNamed(surface.GetElement(i), names)) return true;
  return false;
}

}  // namespace

// Names that differ only in case compare as equal, so the set keeps the first spelling inserted,
// and a lookup of ROAD finds Road.
bool reStringLessNoCase::operator()(const zorString& a, const zorString& b) const {
  return zorStringCompareNoCase(a.c_str(), b.c_str()) < 0;
}

reApplyFogShaderBlock::reApplyFogShaderBlock(uint32_t pt, uint32_t pct, uint32_t pnt, uint32_t ptt, uint32_t pctt,
                                             uint32_t pntt)
    : m_pt(pt), m_pct(pct), m_pnt(pnt), m_ptt(ptt), m_pctt(pctt), m_pntt(pntt) {}

void reApplyFogShaderBlock::Visit(qlGeometrySet& set, qlMeshSurface&) const {
  switch (int(set.GetVertexFormat())) {
    case VertexFormat_PT: set.SetShaderBlock(m_pt); break;
    case VertexFormat_PNT: set.SetShaderBlock(m_pnt); break;
    case VertexFormat_PCT: set.SetShaderBlock(m_pct); break;
    case VertexFormat_PTT: set.SetShaderBlock(m_ptt); break;
    case VertexFormat_PNTT: set.SetShaderBlock(m_pntt); break;
    case VertexFormat_PCTT: set.SetShaderBlock(m_pctt); break;
    default: break;
  }
}

// The caller must put the device in the wanted states first, since they are what the block
// records.
void reCreateFirstStateBlock::Visit(qlMeshSurface& surface) const {
  if (surface.GetElementCount() == 0) return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  void* block = device ? device->CreateStateBlock() : nullptr;
  if (block) device->GetStateBlock(block);
  surface.GetElement(0).SetRenderStateBlock(block);
  for (int i = 1; i < surface.GetElementCount(); ++i) surface.GetElement(i).SetRenderStateBlock(nullptr);
}

// The six values share one type, so a swapped pair still compiles: pct comes before pnt here,
// while the vertex formats number PNT 6 and PCT 7. Set them before the fog walk, which copies them
// as it starts.
void reSceneNodeUtil::SetFogShaderBlocks(uint32_t pt, uint32_t pct, uint32_t pnt, uint32_t ptt, uint32_t pctt,
                                         uint32_t pntt) {
  s_fogShadersForPT = pt;
  s_fogShadersForPCT = pct;
  s_fogShadersForPNT = pnt;
  s_fogShadersForPTT = ptt;
  s_fogShadersForPCTT = pctt;
  s_fogShadersForPNTT = pntt;
}

void reSceneNodeUtil::SetMeshSurfacesOnDisplayListsToUseFogShader(qlSceneNode* root, const int* lists, int count) {
  const reApplyFogShaderBlock fog(s_fogShadersForPT, s_fogShadersForPCT, s_fogShadersForPNT, s_fogShadersForPTT,
                                  s_fogShadersForPCTT, s_fogShadersForPNTT);
  // The visitors refer to each other by pointer, so fog and sets must outlive the walk that uses
  // elements.
  const qlVisitor_ForEachGeometrySet sets(&fog);
  const qlVisitor_ForEachElement elements(&sets);
  ForEachMeshWithPrototypes(root, true, [&](qlMeshSurface& surface) {
    for (int i = 0; lists && i < count; ++i)
      if (surface.GetDisplayListIndex() == lists[i]) {
        qlVisitorAliases::ForMeshSurface(surface, elements);
        return;
      }
  });
}

int reSceneNodeUtil::CreateCaseInsensitiveStringSetFromTextFile(const zorString& path,
                                                                reCaseInsensitiveStringSet* names) {
  bqTextFileInputStream stream(path);
  if (stream.Good()) {
    bqSerialiser s(stream);
    for (;;) {
      zorString word;
      s.Word(word);
      if (!s.Good() || word.empty()) break;
      names->insert(word);
    }
  }
  // This is the size of the whole set, not the number of words read: a file holding Road ROAD Kerb
  // gives 2 for an empty set, and names already present count too.
  return int(names->size());
}

void reSceneNodeUtil::SetMeshSurfacesWithTextureFromListToDisplayList(qlSceneNode* root, int list,
                                                                      const zorString& path) {
  reCaseInsensitiveStringSet names;
  if (CreateCaseInsensitiveStringSetFromTextFile(path, &names) == 0) return;
  ForEachMeshWithPrototypes(root, true, [&](qlMeshSurface& surface) {
    if (AnyElementNamed(surface, names)) surface.SetDisplayListIndex(list);
  });
}

void reSceneNodeUtil::SetMeshSurfacesWithTextureFromListAttribute(qlSceneNode* root, uint32_t attributes,
                                                                  const zorString& path, bool all) {
  reCaseInsensitiveStringSet names;
  // Without this return, a call with all set and no names would still tag meshes that have no
  // elements.
  if (CreateCaseInsensitiveStringSetFromTextFile(path, &names) == 0) return;
  ForEachMeshWithPrototypes(root, false, [&](qlMeshSurface& surface) {
    bool tagged;
    if (all) {
      // Starts true and stops at the first unnamed element, so a mesh without elements is tagged;
      // the other branch leaves such a mesh alone.
      tagged = true;
      for (int i = 0; i < surface.GetElementCount() && tagged; ++i) tagged = ElementIsNamed(surface.GetElement(i), names);
    } else {
      tagged = AnyElementNamed(surface, names);
    }
    if (tagged) surface.AddAttributes(attributes);
  });
}
