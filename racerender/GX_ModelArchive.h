#pragma once
// gxModelArchive: the game layer of the model archive: the in-game editing
// switch, the track's optimisation, car shaders by part name and the
// mesh-element texture switchers a track load prepares. The console's car,
// wheel and track preparation derives from it.
#include "racerender/RE_MeshElementTextureSwitcher.h"
#include "racerender/RE_ModelArchive.h"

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
