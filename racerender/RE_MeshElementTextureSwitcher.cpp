/*
 * Collects the mesh elements whose first texture is a key in a texture map and builds each a
 * second state block that uses the replacement texture. AddMeshElements walks the tree with nested
 * visitors that end in Visit, which records the matches in m_elements. CompileStateBlocks then
 * works through that list, so elements added later have no switched block until it runs again.
 */
#include "racerender/RE_MeshElementTextureSwitcher.h"

#include <set>

#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_RenderStateGroup.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_SceneNodeInstance.h"

void MeshElementHarvester::Visit(qlMeshElement& element, qlMeshSurface& surface) const {
  const qlSurfaceProperties* properties = element.GetSurfaceProperties();
  qlTexture* texture = properties ? properties->GetTexture(0) : nullptr;
  if (!texture) return;
  const reTextureMap::const_iterator found = m_map.find(texture);
  if (found != m_map.end()) m_switcher->AddMeshElement(&element, texture, found->second);
}

reMeshElementTextureSwitcher::reMeshElementTextureSwitcher() : m_compiled(false) {}

reMeshElementTextureSwitcher::~reMeshElementTextureSwitcher() { DeleteSwitchedBlocks(); }

// Only the switched blocks are deleted; the normal ones are borrowed from the elements. Clearing
// the pointer makes a repeated call harmless.
void reMeshElementTextureSwitcher::DeleteSwitchedBlocks() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  for (Element& e : m_elements) {
    if (e.switchedStateBlock && device) device->DeleteStateBlock(e.switchedStateBlock);
    e.switchedStateBlock = nullptr;
  }
}

void reMeshElementTextureSwitcher::AddMeshElement(qlMeshElement* element, qlTexture* present,
                                                  qlTexture* replacement) {
  m_elements.push_back(Element{element, present, replacement, nullptr, nullptr});
}

void reMeshElementTextureSwitcher::AddMeshElements(qlSceneNode* root, const reTextureMap& map) {
  if (!root) return;
  // Each visitor holds a pointer to the one before it, so all of them must stay alive until the
  // walk ends.
  const MeshElementHarvester harvester(this, map);
  const qlVisitor_ForEachElement elements(&harvester);
  const qlVisitor_ForEachMeshSurface surfaces(&elements);
  const qlVisitor_ForEachNodeInTree prototypeTree(&surfaces);
  std::set<const qlSceneNodePrototype*> seen;
  for (qlSceneNode* node = root; node; node = qlSceneUtil::GetNextInTreeTraversal(root, node)) {
    if (const qlSceneNodeInstance* instance = dynamic_cast<const qlSceneNodeInstance*>(node)) {
      const qlSceneNodePrototype* prototype = instance->GetPrototype();
      // Instances may share a prototype. The set lets its elements in once, so ten instances of
      // one prototype do not yield ten entries per element.
      if (prototype && prototype->GetSceneNode() && seen.insert(prototype).second)
        qlVisitorAliases::ForSceneNode(*prototype->GetSceneNode(), prototypeTree);
      continue;
    }
    if (qlMeshSurface* surface = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node))
      qlVisitorAliases::ForMeshSurface(*surface, elements);
  }
}

void reMeshElementTextureSwitcher::CompileStateBlocks(qlTextureGroupRegion* region, qlTextureGroup* group) {
  m_compiled = true;
  // Blocks from an earlier compile are released first, since the loop overwrites their pointers.
  DeleteSwitchedBlocks();
  const bool bracket = region && group;
  if (bracket) region->BeginStateBlockCompile(group);
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  for (Element& e : m_elements) {
    e.normalStateBlock = e.element->GetActiveRenderStateBlock();
    e.switchedStateBlock = device ? device->CreateStateBlock() : nullptr;
    if (!e.switchedStateBlock) continue;
    // The replacement texture, render states and material go onto the device before GetStateBlock
    // is called for the new block; the geometry set is applied to the block itself afterwards.
    device->SetTexture(0, e.replacementTexture);
    if (const qlSurfaceProperties* properties = e.element->GetSurfaceProperties()) {
      qlRenderStateManager::ApplyStateGroup(properties->GetRenderStateGroup());
      device->SetMaterial(properties->GetMaterial());
    }
    device->GetStateBlock(e.switchedStateBlock);
    if (qlGeometrySet* set = e.element->GetGeometrySet()) device->ApplyGeometrySetToStateBlock(e.switchedStateBlock, set);
  }
  if (bracket) region->EndStateBlockCompile(group);
}

// Fetches the borrowed pointers again after the elements' active blocks have changed, without
// rebuilding the switched ones.
void reMeshElementTextureSwitcher::UpdateNormalStateBlocks() {
  for (Element& e : m_elements) e.normalStateBlock = e.element->GetActiveRenderStateBlock();
}
