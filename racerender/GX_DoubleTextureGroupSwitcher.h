#pragma once
// gxDoubleTextureGroupSwitcher: the track's texture-group switcher. Beside
// the library switcher's group (the permanent textures, region 0) it owns a
// second group captured into a second region (the paged textures, region 1),
// which the game views hand to the display-list manager every frame.
// Main thread only.
#include <cstdint>

#include "graphics/ps2/QL_TextureGroupSwitcher.h"

class gxDoubleTextureGroupSwitcher : public qlTextureGroupSwitcher {
 public:
  explicit gxDoubleTextureGroupSwitcher(bool unloadAfterDrawing);
  // Takes the secondary group out of its region before deleting it.
  ~gxDoubleTextureGroupSwitcher() override;

  void ReleaseCapture() override;

  using qlTextureGroupSwitcher::GetTextureGroup;
  // 0: the library switcher's group; any other index the secondary group
  // (never null).
  qlTextureGroup* GetTextureGroup(int index) const;
  qlTextureGroupRegion* GetSecondaryRegion() const { return m_secondaryRegion; }

  // The secondary group into its region (none when the region is null), then
  // the primary capture; flags other than 0 compile state blocks for the
  // secondary group around it. False, before the primary capture, when the
  // secondary capture fails.
  bool Capture(qlTextureGroupRegion* primary, qlTextureGroupRegion* secondary, uint32_t optimiserFlags);

 private:
  qlTextureGroup* m_secondaryGroup;
  qlTextureGroupRegion* m_secondaryRegion;
};

class reDisplayListManager;
// A view's step after the display-list manager's BeginFrame, every frame:
// the track switcher's second group (the model archive's) and the texture
// archive's region 1, when both exist, go to the manager, which holds them
// while the road draws. False, and nothing set, when either is missing.
bool gxSetSecondaryTrackTextures(reDisplayListManager* lists);
