/*
 * Declares one abstract visitor type for each kind of item, then iterating visitors that turn one
 * kind into another, then actions that end a chain. The kind an iterating visitor derives from is
 * what it accepts, and the kind of its inner pointer is what it hands on, so the compiler refuses
 * chains whose links do not fit. A chain is built from the inside out: first the action, then each
 * visitor that points to it. The links are plain pointers, so every inner visitor must outlive the
 * run, and what Visit changes lies in the visited items, as Visit is const.
 */
#pragma once
// Visitors: small const function objects that walk part of a scene tree or
// of a mesh. An iterating visitor calls its inner visitor (not owned) once per
// item it finds, so a chain such as "every node, every mesh surface, every
// element, its surface properties, every texture, add it to a group" is built
// from stack objects and run with one call. Nothing is allocated; trees are
// walked with the depth-first traversal function, never by recursion.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_Material.h"

// Forward declarations are enough here, as these types appear only by reference or pointer;
// qlColor and qlMaterial are included because visitors hold them by value.
class qlGeometrySet;
class qlMeshElement;
class qlMeshSurface;
class qlSceneNode;
class qlSurfaceProperties;
class qlTexture;
class qlTextureGroup;

// Has no Visit of its own, because each kind below takes different arguments; it only gives them a
// common base with a virtual destructor.
class qlVisitor {
 public:
  virtual ~qlVisitor() {}
};

class qlVisitor_SceneNode : public qlVisitor {
 public:
  virtual void Visit(qlSceneNode& node) const = 0;
};
class qlVisitor_MeshSurface : public qlVisitor {
 public:
  virtual void Visit(qlMeshSurface& surface) const = 0;
};
// The surface comes along with the element so that visitors further down still know which mesh
// they are working in.
class qlVisitor_MeshElement : public qlVisitor {
 public:
  virtual void Visit(qlMeshElement& element, qlMeshSurface& surface) const = 0;
};
class qlVisitor_SurfaceProperties : public qlVisitor {
 public:
  virtual void Visit(qlSurfaceProperties& properties, qlMeshSurface& surface) const = 0;
};
class qlVisitor_GeometrySet : public qlVisitor {
 public:
  virtual void Visit(qlGeometrySet& set, qlMeshSurface& surface) const = 0;
};
// The end of the narrowing: no surface is passed, so an action on textures cannot tell where a
// texture was found.
class qlVisitor_Texture : public qlVisitor {
 public:
  virtual void Visit(qlTexture& texture) const = 0;
};

// ---------------------------------------------------------------- iterating

class qlVisitor_ForEachNodeInTree : public qlVisitor_SceneNode {
 public:
  // The inner visitor must not be null, since Visit calls it without a check; the same holds for
  // the other iterating visitors.
  explicit qlVisitor_ForEachNodeInTree(const qlVisitor_SceneNode* inner) : m_inner(inner) {}
  void Visit(qlSceneNode& node) const override;

 private:
  const qlVisitor_SceneNode* m_inner;
};

// Also the root of each instance's prototype, just before the instance.
class qlVisitor_ForEachNodeInTreeWithInstances : public qlVisitor_SceneNode {
 public:
  explicit qlVisitor_ForEachNodeInTreeWithInstances(const qlVisitor_SceneNode* inner) : m_inner(inner) {}
  void Visit(qlSceneNode& node) const override;

 private:
  const qlVisitor_SceneNode* m_inner;
};

// The node and descendants where (attributes & mask) != 0 equals wanted.
class qlVisitor_ForEachNodeWithAttribute : public qlVisitor_SceneNode {
 public:
  qlVisitor_ForEachNodeWithAttribute(const qlVisitor_SceneNode* inner, uint32_t mask, bool wanted)
      : m_inner(inner), m_mask(mask), m_wanted(wanted) {}
  void Visit(qlSceneNode& node) const override;

 private:
  const qlVisitor_SceneNode* m_inner;
  // A mask of 0 matches no node when m_wanted is true and every node when it is false.
  uint32_t m_mask;
  bool m_wanted;
};

// Links node visitors to surface visitors. It tests just the node it is given, so it needs a
// tree-walking visitor around it to reach descendants.
class qlVisitor_ForEachMeshSurface : public qlVisitor_SceneNode {
 public:
  explicit qlVisitor_ForEachMeshSurface(const qlVisitor_MeshSurface* inner) : m_inner(inner) {}
  void Visit(qlSceneNode& node) const override;

 private:
  const qlVisitor_MeshSurface* m_inner;
};

// Links surface visitors to element visitors, going through the elements in index order.
class qlVisitor_ForEachElement : public qlVisitor_MeshSurface {
 public:
  explicit qlVisitor_ForEachElement(const qlVisitor_MeshElement* inner) : m_inner(inner) {}
  void Visit(qlMeshSurface& surface) const override;

 private:
  const qlVisitor_MeshElement* m_inner;
};

// Elements whose material colour (alpha taken as 1) equals the colour.
class qlVisitor_ForEachElementWithColor : public qlVisitor_MeshSurface {
 public:
  qlVisitor_ForEachElementWithColor(const qlVisitor_MeshElement* inner, const qlColor& colour)
      : m_inner(inner), m_colour(colour) {}
  void Visit(qlMeshSurface& surface) const override;

 private:
  const qlVisitor_MeshElement* m_inner;
  // Its alpha must be exactly 1, or no element is visited.
  qlColor m_colour;
};

// Elements whose stage-0 texture has the name, ignoring case.
class qlVisitor_ForEachElementWithTexture : public qlVisitor_MeshSurface {
 public:
  qlVisitor_ForEachElementWithTexture(const qlVisitor_MeshElement* inner, const zorString& name)
      : m_inner(inner), m_name(name) {}
  void Visit(qlMeshSurface& surface) const override;

 private:
  const qlVisitor_MeshElement* m_inner;
  // Held by value, so the string passed in need not outlive the constructor call.
  zorString m_name;
};

// Links element visitors to the actions on surface properties, such as the blend, texture and
// material ones below.
class qlVisitor_ForEachSurfaceProperties : public qlVisitor_MeshElement {
 public:
  explicit qlVisitor_ForEachSurfaceProperties(const qlVisitor_SurfaceProperties* inner) : m_inner(inner) {}
  void Visit(qlMeshElement& element, qlMeshSurface& surface) const override;

 private:
  const qlVisitor_SurfaceProperties* m_inner;
};

// Links element visitors to geometry set visitors; an element without a set is passed over.
class qlVisitor_ForEachGeometrySet : public qlVisitor_MeshElement {
 public:
  explicit qlVisitor_ForEachGeometrySet(const qlVisitor_GeometrySet* inner) : m_inner(inner) {}
  void Visit(qlMeshElement& element, qlMeshSurface& surface) const override;

 private:
  const qlVisitor_GeometrySet* m_inner;
};

// Stage 0, then stage 1, where a texture is set.
class qlVisitor_ForEachTexture : public qlVisitor_SurfaceProperties {
 public:
  explicit qlVisitor_ForEachTexture(const qlVisitor_Texture* inner) : m_inner(inner) {}
  void Visit(qlSurfaceProperties& properties, qlMeshSurface& surface) const override;

 private:
  const qlVisitor_Texture* m_inner;
};

// ---------------------------------------------------------------- actions

class qlVisitor_ApplyDisplayListIndex : public qlVisitor_SceneNode {
 public:
  explicit qlVisitor_ApplyDisplayListIndex(int index) : m_index(index) {}
  void Visit(qlSceneNode& node) const override;

 private:
  int m_index;
};

// One class serves both directions: m_set chooses between adding the mask's attributes and
// removing them.
class qlVisitor_ApplySceneNodeAttribute : public qlVisitor_SceneNode {
 public:
  qlVisitor_ApplySceneNodeAttribute(uint32_t mask, bool set) : m_mask(mask), m_set(set) {}
  void Visit(qlSceneNode& node) const override;

 private:
  uint32_t m_mask;
  bool m_set;
};

// Calls AddTexture once per visit, so a texture used by two elements is offered to the group
// twice.
class qlVisitor_AddTexturesToGroup : public qlVisitor_Texture {
 public:
  explicit qlVisitor_AddTexturesToGroup(qlTextureGroup* group) : m_group(group) {}
  void Visit(qlTexture& texture) const override;

 private:
  // Not owned, and must not be null when a texture is visited.
  qlTextureGroup* m_group;
};

// Has no state: the device is looked up at each visit, so one must exist by the time the chain
// runs for it to have an effect.
class qlVisitor_CreateRenderStateBlock : public qlVisitor_MeshElement {
 public:
  void Visit(qlMeshElement& element, qlMeshSurface& surface) const override;
};

// Clears the element's block by setting null; unlike the creating visitor it does not need a
// device.
class qlVisitor_DeleteRenderStateBlock : public qlVisitor_MeshElement {
 public:
  void Visit(qlMeshElement& element, qlMeshSurface& surface) const override;
};

// Sets both blend modes in one write of the render state group; the two classes below change one
// mode and keep the other.
class qlVisitor_ApplyBlendModes : public qlVisitor_SurfaceProperties {
 public:
  // The stored values are wider than what is used: Visit keeps 4 bits of the texture blend and 5
  // of the pixel blend.
  qlVisitor_ApplyBlendModes(uint16_t textureBlend, uint8_t pixelBlend)
      : m_textureBlend(textureBlend), m_pixelBlend(pixelBlend) {}
  void Visit(qlSurfaceProperties& properties, qlMeshSurface& surface) const override;

 private:
  uint16_t m_textureBlend;
  uint8_t m_pixelBlend;
};

class qlVisitor_ApplyTextureBlend : public qlVisitor_SurfaceProperties {
 public:
  explicit qlVisitor_ApplyTextureBlend(uint16_t textureBlend) : m_textureBlend(textureBlend) {}
  void Visit(qlSurfaceProperties& properties, qlMeshSurface& surface) const override;

 private:
  uint16_t m_textureBlend;
};

class qlVisitor_ApplyPixelBlend : public qlVisitor_SurfaceProperties {
 public:
  explicit qlVisitor_ApplyPixelBlend(uint8_t pixelBlend) : m_pixelBlend(pixelBlend) {}
  void Visit(qlSurfaceProperties& properties, qlMeshSurface& surface) const override;

 private:
  uint8_t m_pixelBlend;
};

class qlVisitor_ApplyTexture : public qlVisitor_SurfaceProperties {
 public:
  // The order is texture then stage, the reverse of the SetTexture call it ends in.
  qlVisitor_ApplyTexture(qlTexture* texture, int stage) : m_texture(texture), m_stage(stage) {}
  void Visit(qlSurfaceProperties& properties, qlMeshSurface& surface) const override;

 private:
  // A plain pointer that this visitor neither owns nor checks; it must stay valid until the chain
  // has run.
  qlTexture* m_texture;
  int m_stage;
};

class qlVisitor_ApplyMaterial : public qlVisitor_SurfaceProperties {
 public:
  explicit qlVisitor_ApplyMaterial(const qlMaterial& material) : m_material(material) {}
  void Visit(qlSurfaceProperties& properties, qlMeshSurface& surface) const override;

 private:
  // A copy, so the caller's material may change or go away before the chain runs.
  qlMaterial m_material;
};

// Acts on geometry sets, so it goes inside qlVisitor_ForEachGeometrySet rather than the surface
// properties visitor.
class qlVisitor_ApplyShaderBlock : public qlVisitor_GeometrySet {
 public:
  explicit qlVisitor_ApplyShaderBlock(uint32_t block) : m_block(block) {}
  void Visit(qlGeometrySet& set, qlMeshSurface& surface) const override;

 private:
  uint32_t m_block;
};

// Entry points that start a chain with the item first and the visitor second. The const reference
// allows the outermost visitor to be a temporary, which lives until the call has finished.
class qlVisitorAliases {
 public:
  static void ForSceneNode(qlSceneNode& node, const qlVisitor_SceneNode& visitor) { visitor.Visit(node); }
  static void ForMeshSurface(qlMeshSurface& surface, const qlVisitor_MeshSurface& visitor) {
    visitor.Visit(surface);
  }
};
