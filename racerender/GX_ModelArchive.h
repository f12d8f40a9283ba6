#pragma once
// gxModelArchive: the game layer of the model archive: the in-game editing
// switch, the track's optimisation, car shaders by part name and the
// mesh-element texture switchers a track load prepares. The console's car,
// wheel and track preparation derives from it.
#include "racerender/RE_MeshElementTextureSwitcher.h"
#include "racerender/RE_ModelArchive.h"
#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_Visitor.h"

class qlTextureGroup;

class gxModelArchive : public reModelArchive {
 public:
  static constexpr int c_maxTextureSwitchers = 8;

  gxModelArchive();
  ~gxModelArchive() override {}

  bool EnableInGameEditing() override;
  void ApplyCarReflectionTexture(qlMeshSurface*) override {}
  void ApplyCarReflectionShader(qlMeshSurface*) override {}
  void PostTrackTextureCapture() override {}
  bool ApplyCarTextures(qlSceneNode*, int) override { return true; }
  // Body, bits, wings and suspension get the reflection shader, other meshes the wheel's.
  bool ApplyCarShaders(qlSceneNode* node, int level) override;
  void OptimiseTrack(qlSceneNode* root) override;
  virtual void ApplyWheelTextures(qlMeshSurface*, int) {}
  virtual void ApplyWheelShaders(qlMeshSurface*, int) {}
  virtual void ApplySpecularShader(qlMeshSurface*) {}

  // At most 8 pairs; a count of 0 clears them.
  void SetTextureSwitchers(reMeshElementTextureSwitcher** switchers, reTextureMap** maps, int count);
  void PrepareTextureSwitchers(qlSceneNode* root, qlTextureGroup* group);
  void UpdateNormalTextureSwitcherStateBlocks(qlSceneNode* root);
  int GetTextureSwitcherCount() const { return m_switcherCount; }

 private:
  reMeshElementTextureSwitcher* m_switchers[c_maxTextureSwitchers];
  reTextureMap* m_maps[c_maxTextureSwitchers];
  int m_switcherCount;
};

class qlTexture;
class qlTextureGroup;

// Hands every texture it visits to the permanent group while the group stays
// within the limit, else to the paged group; a texture either group holds
// is left where it is.
class gxVisitor_AddTexturesToGroupWithOverflow : public qlVisitor_Texture {
 public:
  gxVisitor_AddTexturesToGroupWithOverflow(qlTextureGroup* permanent, qlTextureGroup* paged, int limit)
      : m_permanent(permanent), m_paged(paged), m_limit(limit) {}
  void Visit(qlTexture& texture) const override;

 private:
  qlTextureGroup* m_permanent;
  qlTextureGroup* m_paged;
  int m_limit;
};

// Hands on the nodes that sit on either of two display lists.
class gxVisitor_ForEachNodeOnDisplayLists : public qlVisitor_SceneNode {
 public:
  gxVisitor_ForEachNodeOnDisplayLists(int first, int second, const qlVisitor_SceneNode* inner)
      : m_first(first), m_second(second), m_inner(inner) {}
  void Visit(qlSceneNode& node) const override;

 private:
  int m_first;
  int m_second;
  const qlVisitor_SceneNode* m_inner;
};

// Mesh-element attribute bits the car preparation sets.
enum gxCarElementAttribute : uint32_t {
  gxCarElement_Specular = 0x10000,
  gxCarElement_Reflective = 0x20000,
  gxCarElement_WheelRed = 0x40000,
  gxCarElement_WheelYellow = 0x80000,
  gxCarElement_WheelBlue = 0x100000,
  gxCarElement_WasAlphaBlended = 0x200000,
};

// The model archive the game makes: car bodies, wheels and helmets made
// ready for the car shaders, and the circuit's textures sorted into a
// permanent and a paged group, tagged from the track's lists and captured.
class gxModelArchivePS2 : public gxModelArchive {
 public:
  enum CarShaderBlock : int {
    CarBlock_Reflection = 0,
    CarBlock_Specular = 1,
    CarBlock_Diffuse = 2,
    CarBlock_MarkedSpecular = 3,
    CarBlock_ConstantColour = 4,
    c_carBlockCount = 5,
  };
  static constexpr uint32_t c_noBlock = 0x80000000u;

  gxModelArchivePS2();
  ~gxModelArchivePS2() override {}

  void InitialiseCarShaderBlocks() override;
  void ApplyCarReflectionShader(qlMeshSurface* surface) override;
  void ApplyCarReflectionTexture(qlMeshSurface* surface) override;
  bool ApplyCarTextures(qlSceneNode* node, int level) override;
  void ApplyWheelTextures(qlMeshSurface* wheel, int level) override;
  void ApplyWheelShaders(qlMeshSurface* wheel, int level) override;
  void PostTrackTextureCapture() override;
  void OptimiseTrack(qlSceneNode* root) override;

  uint32_t GetCarShaderBlock(int which) const { return m_carBlocks[which]; }
  qlTextureGroup* GetPermanentGroup() const;
  qlTextureGroup* GetPagedGroup() const;

  // The track's data folder the per-track lists are read from: the current
  // race's, unless one is set here (tools and tests; empty clears it).
  static void SetTrackDataDirectory(const zorString& directory);
  static zorString TrackDataDirectory();
  // The rendered-effects surface's texture that reflective car elements
  // take as stage 1; null or a null answer: none yet.
  static qlTexture* (*s_renderedEffectsTexture)();

 private:
  uint32_t m_carBlocks[c_carBlockCount];
};
