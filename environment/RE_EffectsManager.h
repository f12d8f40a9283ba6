#pragma once
// reEffectsManager: one kind of race particle effect (smoke, dust, spray,
// debris, heat haze). reEffectsManagerGroup: the scene node and game-wide
// singleton that holds every manager, finds them by name, gathers their
// textures into one group captured once per race, compiles their state
// blocks in one pass, and updates and draws them in list order inside one
// render-state bracket. Main thread only.
#include <vector>

#include "foundation/ML_Matrix.h"
#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_SceneNode.h"

class qlTextureGroup;
class qlTextureGroupRegion;

class reEffectsManager {
 public:
  reEffectsManager();
  // Releases the state block (through the virtual table of the most
  // derived class still alive: the base's here).
  virtual ~reEffectsManager();
  // Builds this manager's state block; gets the block of the manager before it.
  virtual void* CaptureStateBlock(void* previous) = 0;
  virtual void ReleaseStateBlock();
  virtual void CaptureTextures(qlTextureGroup* group) = 0;
  virtual void Update() = 0;
  virtual void Reset() = 0;
  virtual void Render(const mlMatrix3x4& camera) = 0;

  const zorString& GetName() const { return m_name; }
  void SetName(const zorString& name) { m_name = name; }
  void* GetStateBlock() const { return m_stateBlock; }
  bool GetDirectRender() const { return m_directRender; }
  void SetDirectRender(bool on) { m_directRender = on; }

 protected:
  zorString m_name;
  void* m_stateBlock;
  bool m_directRender;

 private:
  reEffectsManager(const reEffectsManager&) = delete;
  reEffectsManager& operator=(const reEffectsManager&) = delete;
};

class reEffectsManagerGroup : public qlSceneNode {
 public:
  reEffectsManagerGroup();
  // Deletes every manager and releases the texture group.
  ~reEffectsManagerGroup() override;

  void Update() override;
  void Render() override;

  // Owned from here on; no check for null or duplicates.
  void AddManager(reEffectsManager* manager);
  // The first entry equal to the pointer, not deleted; null or unknown: nothing.
  void RemoveManager(reEffectsManager* manager);
  // The first manager of that name, ignoring case, or null.
  reEffectsManager* GetManager(const zorString& name) const;
  int GetManagerCount() const { return static_cast<int>(m_managers.size()); }

  void CaptureTextureGroup(qlTextureGroupRegion* region);
  void ReleaseTextureGroup();
  void Reset();

  qlTextureGroup* GetTextureGroup() const { return m_textureGroup; }
  qlTextureGroupRegion* GetTextureRegion() const { return m_textureRegion; }

  static reEffectsManagerGroup* s_instance;

 private:
  qlTextureGroup* m_textureGroup;
  qlTextureGroupRegion* m_textureRegion;
  std::vector<reEffectsManager*> m_managers;
};

// A render state changed for the length of a scope: set only when it
// differs, restored on leaving. Scopes nest, so restorations run in reverse.
class reScopedRenderState {
 public:
  reScopedRenderState(int state, int value);
  ~reScopedRenderState();

 private:
  reScopedRenderState(const reScopedRenderState&) = delete;
  reScopedRenderState& operator=(const reScopedRenderState&) = delete;
  int m_state;
  int m_previous;
  bool m_changed;
};
