#pragma once
// qlTextureGroupSwitcher: a state switcher that owns a texture group holding
// every texture its subtree uses. Captured once into a group region, it
// loads and locks the group around the drawing of its subtree, but only when
// the subtree put at least one node into the display list being drawn, so a
// culled subtree costs no texture transfer. It also sets the distance alpha
// fade for the subtree. Main thread only.
#include <cstdint>

#include "graphics/scene/QL_ScenePartition.h"

class qlTextureGroup;
class qlTextureGroupRegion;

class qlTextureGroupSwitcher : public qlSceneStateSwitcher {
 public:
  static constexpr int c_displayListCount = 16;

  explicit qlTextureGroupSwitcher(bool unloadAfterDrawing);
  ~qlTextureGroupSwitcher() override;

  void Cull() override;
  void PreRenderTree() override;
  void PostRenderTree() override;
  virtual void ReleaseCapture();

  // Gathers the subtree's textures (prototypes of instances included) into
  // the group and captures it into region; flags other than 0 then compile
  // the subtree's state blocks for the group. False when the capture fails
  // (the region still holds the group, so ReleaseCapture removes it).
  bool Capture(qlTextureGroupRegion* region, uint32_t optimiserFlags);

  qlTextureGroup* GetTextureGroup() const { return m_group; }
  qlTextureGroupRegion* GetRegion() const { return m_region; }
  // Entries the last cull's subtree added to display list i.
  int GetSubtreeNodeCount(int i) const { return m_subtreeNodeCounts[i]; }

 private:
  int CurrentSubtreeCount() const;

  qlTextureGroup* m_group;
  qlTextureGroupRegion* m_region;
  bool m_unloadAfterDrawing;
  int m_subtreeNodeCounts[c_displayListCount];
  int m_displayListCount;
};

void SetDeviceAlphaFadeParameters();
// From the current scene display's camera and viewport; the fade starts
// farther away for narrow fields of view and small viewports.
float GetAlphaFadeStartForViewSettings();
// The fade start for a field of view in degrees and a viewport width.
float qlAlphaFadeStart(float fieldOfViewDegrees, float viewportWidth);

extern uint8_t g_textureGroupAlphaFadeEnable;
extern float g_standardAlphaFadeStart;
extern float g_alphaFieldOfViewResponsePower;
