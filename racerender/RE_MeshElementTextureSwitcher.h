#pragma once
// reMeshElementTextureSwitcher: for the mesh elements of a tree whose
// stage-0 texture is a key of a texture map, a second state block that
// shows the mapped texture instead, kept beside the element's own block.
// The records are compiled and kept up to date; nothing switches an element
// to its second block yet. Main thread only.
#include <map>
#include <vector>

#include "graphics/ps2/QL_Visitor.h"

class qlMeshElement;
class qlMeshSurface;
class qlSceneNode;
class qlTexture;
class qlTextureGroup;
class qlTextureGroupRegion;

typedef std::map<qlTexture*, qlTexture*> reTextureMap;

class reMeshElementTextureSwitcher {
 public:
  struct Element {
    qlMeshElement* element;
    qlTexture* presentTexture;
    qlTexture* replacementTexture;
    void* normalStateBlock;    // the element's own, from compiling on
    void* switchedStateBlock;  // made by the switcher when compiled
  };

  reMeshElementTextureSwitcher();
  // Deletes the switched blocks it made.
  ~reMeshElementTextureSwitcher();

  void AddMeshElement(qlMeshElement* element, qlTexture* present, qlTexture* replacement);
  // Each element of the tree at most once: an instanced prototype's
  // elements count the first time the prototype is met.
  void AddMeshElements(qlSceneNode* root, const reTextureMap& map);
  // A compile of the group in the region brackets it when both are given;
  // a later compile replaces the blocks of an earlier one.
  void CompileStateBlocks(qlTextureGroupRegion* region, qlTextureGroup* group);
  // The elements' blocks in the active slot become the normal ones again
  // (optimising a tree replaces them).
  void UpdateNormalStateBlocks();

  bool IsCompiled() const { return m_compiled; }
  const std::vector<Element>& GetElements() const { return m_elements; }

 private:
  reMeshElementTextureSwitcher(const reMeshElementTextureSwitcher&) = delete;
  reMeshElementTextureSwitcher& operator=(const reMeshElementTextureSwitcher&) = delete;

  void DeleteSwitchedBlocks();

  std::vector<Element> m_elements;
  bool m_compiled;
};

class MeshElementHarvester : public qlVisitor_MeshElement {
 public:
  MeshElementHarvester(reMeshElementTextureSwitcher* switcher, const reTextureMap& map)
      : m_switcher(switcher), m_map(map) {}
  void Visit(qlMeshElement& element, qlMeshSurface& surface) const override;

 private:
  reMeshElementTextureSwitcher* m_switcher;
  const reTextureMap& m_map;
};
