/*
 * Implements the visitors that walk scene nodes, mesh surfaces and elements, and the small actions
 * at the end of such a chain. Control passes from each iterating visitor to its inner one,
 * narrowing from node to surface to element to properties, geometry set or texture; missing parts
 * are skipped silently. The actions change the item they are given, and the blend actions share
 * one helper.
 */
#include "graphics/ps2/QL_Visitor.h"

#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_SceneNodeInstance.h"

void qlVisitor_ForEachNodeInTree::Visit(qlSceneNode& node) const {
  // The next node is looked up from n after the inner visitor returns, so that visitor must not
  // delete n. Passing the starting node as well bounds the walk to its tree.
  for (qlSceneNode* n = &node; n; n = qlSceneUtil::GetNextInTreeTraversal(&node, n)) m_inner->Visit(*n);
}

void qlVisitor_ForEachNodeInTreeWithInstances::Visit(qlSceneNode& node) const {
  for (qlSceneNode* n = &node; n; n = qlSceneUtil::GetNextInTreeTraversal(&node, n)) {
    // Only the prototype's root node is handed on, not its descendants, and a prototype with
    // several instances in the tree is visited once for each.
    if (qlSceneNodeInstance* instance = dynamic_cast<qlSceneNodeInstance*>(n))
      if (qlSceneNodePrototype* p = instance->GetPrototype())
        if (qlSceneNode* root = p->GetSceneNode()) m_inner->Visit(*root);
    m_inner->Visit(*n);
  }
}

// With mask 0x6, a node with attributes 0x2 counts as having them, since one common bit is enough;
// wanted = false selects nodes with none of the bits. Descendants of a node that fails are still
// tested.
void qlVisitor_ForEachNodeWithAttribute::Visit(qlSceneNode& node) const {
  for (qlSceneNode* n = &node; n; n = qlSceneUtil::GetNextInTreeTraversal(&node, n))
    if (((n->GetAttributes() & m_mask) != 0) == m_wanted) m_inner->Visit(*n);
}

void qlVisitor_ForEachMeshSurface::Visit(qlSceneNode& node) const {
  if (qlMeshSurface* surface = qlMeshSurfaceUtil::DynamicCastToMeshSurface(&node)) m_inner->Visit(*surface);
}

void qlVisitor_ForEachElement::Visit(qlMeshSurface& surface) const {
  for (int i = 0; i < surface.GetElementCount(); ++i) m_inner->Visit(surface.GetElement(i), surface);
}

// The comparison is exact, with no tolerance. A requested colour whose alpha is not 1 matches no
// element, whatever its red, green and blue.
void qlVisitor_ForEachElementWithColor::Visit(qlMeshSurface& surface) const {
  for (int i = 0; i < surface.GetElementCount(); ++i) {
    qlMeshElement& e = surface.GetElement(i);
    const qlSurfaceProperties* p = e.GetSurfaceProperties();
    if (!p) continue;
    const qlColor& d = p->GetMaterial().GetDiffuse();
    if (1.0f == m_colour.a && d.r == m_colour.r && d.g == m_colour.g && d.b == m_colour.b)
      m_inner->Visit(e, surface);
  }
}

void qlVisitor_ForEachElementWithTexture::Visit(qlMeshSurface& surface) const {
  for (int i = 0; i < surface.GetElementCount(); ++i) {
    qlMeshElement& e = surface.GetElement(i);
    const qlSurfaceProperties* p = e.GetSurfaceProperties();
    // An element without surface properties is treated like one without a texture and skipped.
    const qlTexture* t = p ? p->GetTexture(0) : nullptr;
    if (t && zorStringCompareNoCase(t->GetName().c_str(), m_name.c_str()) == 0) m_inner->Visit(e, surface);
  }
}

// Works per element, so properties shared by several elements are visited once for each of them.
void qlVisitor_ForEachSurfaceProperties::Visit(qlMeshElement& element, qlMeshSurface& surface) const {
  if (qlSurfaceProperties* p = element.GetSurfaceProperties()) m_inner->Visit(*p, surface);
}

void qlVisitor_ForEachGeometrySet::Visit(qlMeshElement& element, qlMeshSurface& surface) const {
  if (qlGeometrySet* g = element.GetGeometrySet()) m_inner->Visit(*g, surface);
}

// The surface is dropped here, as texture visitors take the texture alone.
void qlVisitor_ForEachTexture::Visit(qlSurfaceProperties& properties, qlMeshSurface& surface) const {
  for (int stage = 0; stage < 2; ++stage)
    if (qlTexture* t = properties.GetTexture(stage)) m_inner->Visit(*t);
}

void qlVisitor_ApplyDisplayListIndex::Visit(qlSceneNode& node) const { node.SetDisplayListIndex(m_index); }

void qlVisitor_ApplySceneNodeAttribute::Visit(qlSceneNode& node) const {
  if (m_set)
    node.AddAttributes(m_mask);
  else
    node.RemoveAttributes(m_mask);
}

void qlVisitor_AddTexturesToGroup::Visit(qlTexture& texture) const { m_group->AddTexture(&texture); }

void qlVisitor_CreateRenderStateBlock::Visit(qlMeshElement& element, qlMeshSurface& surface) const {
  // Without a device the element keeps whatever block it had. Otherwise the new block goes through
  // the device's GetStateBlock before the element receives it.
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  void* block = device->CreateStateBlock();
  device->GetStateBlock(block);
  element.SetRenderStateBlock(block);
}

void qlVisitor_DeleteRenderStateBlock::Visit(qlMeshElement& element, qlMeshSurface& surface) const {
  element.SetRenderStateBlock(nullptr);
}

namespace {
// A null pointer leaves that blend mode as it is. The masks keep the low 4 bits of the texture
// blend and the low 5 of the pixel blend: 0x12 becomes 2 and 0x25 becomes 5.
void SetBlends(qlSurfaceProperties& p, const int* textureBlend, const int* pixelBlend) {
  // Edits a copy of the whole group and writes it back, so the other states packed in it are kept.
  qlRenderStatePackedGroup g = p.GetRenderStateGroup();
  if (textureBlend) g.SetTextureBlendMode(qlTextureBlendMode(*textureBlend & 0xF));
  if (pixelBlend) g.SetPixelBlendMode(qlPixelBlendMode(*pixelBlend & 0x1F));
  p.SetRenderStateGroup(g);
}
}  // namespace

void qlVisitor_ApplyBlendModes::Visit(qlSurfaceProperties& properties, qlMeshSurface&) const {
  // Widened to int locals because SetBlends takes int pointers and the members are narrower types.
  const int t = m_textureBlend, p = m_pixelBlend;
  SetBlends(properties, &t, &p);
}

void qlVisitor_ApplyTextureBlend::Visit(qlSurfaceProperties& properties, qlMeshSurface&) const {
  const int t = m_textureBlend;
  SetBlends(properties, &t, nullptr);
}

void qlVisitor_ApplyPixelBlend::Visit(qlSurfaceProperties& properties, qlMeshSurface&) const {
  const int p = m_pixelBlend;
  SetBlends(properties, nullptr, &p);
}

void qlVisitor_ApplyTexture::Visit(qlSurfaceProperties& properties, qlMeshSurface&) const {
  // The stage is passed on unchecked, while qlVisitor_ForEachTexture looks only at stages 0 and 1.
  properties.SetTexture(m_stage, m_texture);
}

void qlVisitor_ApplyMaterial::Visit(qlSurfaceProperties& properties, qlMeshSurface&) const {
  properties.SetMaterial(m_material);
}

void qlVisitor_ApplyShaderBlock::Visit(qlGeometrySet& set, qlMeshSurface&) const { set.SetShaderBlock(m_block); }
