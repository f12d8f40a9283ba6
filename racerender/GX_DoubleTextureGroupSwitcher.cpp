/*
 * Captures two texture groups into two regions, the secondary before the primary, and lends the
 * secondary group and region 1 to the display-list manager. The second group lives as long as the
 * switcher, while its region is only borrowed; a non-null region pointer means the group may still
 * be registered there and has to be taken out.
 */
#include "racerender/GX_DoubleTextureGroupSwitcher.h"

#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_ModelArchive.h"
#include "racerender/RE_TextureArchive.h"

gxDoubleTextureGroupSwitcher::gxDoubleTextureGroupSwitcher(bool unloadAfterDrawing)
    : qlTextureGroupSwitcher(unloadAfterDrawing), m_secondaryGroup(new qlTextureGroup), m_secondaryRegion(nullptr) {}

gxDoubleTextureGroupSwitcher::~gxDoubleTextureGroupSwitcher() {
  // The library destructor releases only its own capture; a region must not
  // keep a deleted group.
  if (m_secondaryRegion) m_secondaryRegion->RemoveTextureGroup(m_secondaryGroup);
  m_secondaryRegion = nullptr;
  m_secondaryGroup->ReleaseCapture();
  delete m_secondaryGroup;
}

qlTextureGroup* gxDoubleTextureGroupSwitcher::GetTextureGroup(int index) const {
  return index == 0 ? qlTextureGroupSwitcher::GetTextureGroup() : m_secondaryGroup;
}

bool gxDoubleTextureGroupSwitcher::Capture(qlTextureGroupRegion* primary, qlTextureGroupRegion* secondary,
                                           uint32_t optimiserFlags) {
  // Stored before the capture is tried, so that after a failure ReleaseCapture or the destructor
  // still finds the region and removes the group.
  m_secondaryRegion = secondary;
  if (secondary) {
    secondary->AddTextureGroup(m_secondaryGroup);
    if (!secondary->CaptureTextureGroup(m_secondaryGroup)) return false;
  }
  // With flags of 0 the caller can open the compile on both regions itself, as
  // gxModelArchivePS2::OptimiseTrack does.
  const bool compile = optimiserFlags != 0 && secondary;
  if (compile) secondary->BeginStateBlockCompile(m_secondaryGroup);
  const bool captured = qlTextureGroupSwitcher::Capture(primary, optimiserFlags);
  if (compile) secondary->EndStateBlockCompile(m_secondaryGroup);
  return captured;
}

void gxDoubleTextureGroupSwitcher::ReleaseCapture() {
  qlTextureGroupSwitcher::ReleaseCapture();
  if (m_secondaryRegion) {
    m_secondaryRegion->RemoveTextureGroup(m_secondaryGroup);
    // Cleared so that a second release, or the destructor, does not remove the group again.
    m_secondaryRegion = nullptr;
  }
  m_secondaryGroup->ReleaseCapture();
}

bool gxSetSecondaryTrackTextures(reDisplayListManager* lists) {
  const reModelArchive* models = reModelArchive::s_instance;
  const reTextureArchive* textures = reTextureArchive::s_instance;
  const gxDoubleTextureGroupSwitcher* switcher =
      models ? dynamic_cast<const gxDoubleTextureGroupSwitcher*>(models->GetTrackTextureSwitcher()) : nullptr;
  qlTextureGroupRegion* region = textures ? textures->GetTextureGroupRegion(1) : nullptr;
  if (!lists || !switcher || !region) return false;
  lists->SetSecondaryTrackTextures(*switcher->GetTextureGroup(1), *region);
  return true;
}
