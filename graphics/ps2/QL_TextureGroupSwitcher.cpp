/*
 * Brackets the drawing of a subtree with the loading of its textures and a distance alpha fade.
 * Capture comes first: it gathers the subtree's textures into the group and has the region lay
 * them out. Each Cull then records how many entries the subtree added to each display list, and
 * PreRenderTree and PostRenderTree read that count to decide whether the group is loaded and
 * locked, then unlocked. The count must not change between those two calls, or the locks no longer
 * balance.
 */
#include "graphics/ps2/QL_TextureGroupSwitcher.h"

#include <cmath>

#include "foundation/ML_Scalar.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Viewport.h"

uint8_t g_textureGroupAlphaFadeEnable = 1;
float g_standardAlphaFadeStart = 30.0f;
// Applied to the tangent of half the field of view. Below 1 it softens the response: a tangent of
// 0.5 becomes about 0.66. Exactly 1 skips the power.
float g_alphaFieldOfViewResponsePower = 0.6f;

namespace {
// Plain numbers, cast to the render device's own enum types where they are used.
constexpr int c_renderStateTextureGroup = 24;
constexpr int c_renderOptionAlphaFade = 13;
constexpr int c_renderValueFadeStart = 11;
constexpr int c_renderValueFadeEnd = 12;
}  // namespace

// Divides the standard start by the tangent term and by the width relative to 640. At 90 degrees
// the tangent is about 1, so a width of 640 gives about 30 and a width of 320 about 60. Both
// arguments must be above zero, since both end up as divisors.
float qlAlphaFadeStart(float fieldOfViewDegrees, float viewportWidth) {
  float t = mlTanFast(0.5f * fieldOfViewDegrees * 0.017453292f);
  const float w = viewportWidth / 640.0f;
  if (g_alphaFieldOfViewResponsePower != 1.0f) t = std::pow(t, g_alphaFieldOfViewResponsePower);
  return g_standardAlphaFadeStart / t / w;
}

float GetAlphaFadeStartForViewSettings() {
  const qlSceneDisplay* display = qlGetSceneDisplay();
  const qlCamera* camera = display ? display->GetCamera() : nullptr;
  const qlViewport* viewport = display ? display->GetViewport() : nullptr;
  // Without a camera or viewport there is nothing to scale by, so the unscaled start is used.
  if (!camera || !viewport) return g_standardAlphaFadeStart;
  const qlDeviceRect rect = viewport->GetScreenRect();
  return qlAlphaFadeStart(camera->GetFieldOfView(), rect.x1 - rect.x0);
}

void SetDeviceAlphaFadeParameters() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  if (g_textureGroupAlphaFadeEnable) {
    const float s = GetAlphaFadeStartForViewSettings();
    device->SetRenderOption(qlRenderOption(c_renderOptionAlphaFade), g_textureGroupAlphaFadeEnable != 0);
    device->SetRenderValue(qlRenderValue(c_renderValueFadeStart), s);
    // The end lies a million times farther out than the start, so a start of 30 ends at 30,000,000
    // and the ramp is very gradual.
    device->SetRenderValue(qlRenderValue(c_renderValueFadeEnd), 1000000.0f * s);
  } else {
    device->SetRenderOption(qlRenderOption(c_renderOptionAlphaFade), false);
  }
}

qlTextureGroupSwitcher::qlTextureGroupSwitcher(bool unloadAfterDrawing)
    : m_group(new qlTextureGroup),
      m_region(nullptr),
      m_unloadAfterDrawing(unloadAfterDrawing),
      m_subtreeNodeCounts{},
      m_displayListCount(c_displayListCount) {
  AddAttributes(qlSceneNodeAttribute_Visible);
}

qlTextureGroupSwitcher::~qlTextureGroupSwitcher() {
  // Not virtual dispatch here: a derived class's part is gone already.
  qlTextureGroupSwitcher::ReleaseCapture();
  // The region lists the group by plain pointer, so the group has to leave the region before it is
  // deleted.
  delete m_group;
}

// Only takes the group out of its region. The capture stays with the group until the group is
// deleted or captured again. A second call does nothing.
void qlTextureGroupSwitcher::ReleaseCapture() {
  if (!m_region) return;
  m_region->RemoveTextureGroup(m_group);
  m_region = nullptr;
}

void qlTextureGroupSwitcher::Cull() {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  int before[c_displayListCount] = {};
  for (int i = 0; i < m_displayListCount; ++i) {
    const qlDisplayList* list = info ? info->GetDisplayList(i) : nullptr;
    before[i] = list ? list->GetNodeCount() : 0;
  }
  qlSceneStateSwitcher::Cull();
  for (int i = 0; i < m_displayListCount; ++i) {
    const qlDisplayList* list = info ? info->GetDisplayList(i) : nullptr;
    // Two entries are taken off as not belonging to the subtree. A list that grows from 10 to 15
    // entries records 3; one that did not grow, or is missing, records -2, which later reads as
    // nothing to draw.
    m_subtreeNodeCounts[i] = (list ? list->GetNodeCount() : 0) - before[i] - 2;
  }
}

int qlTextureGroupSwitcher::CurrentSubtreeCount() const {
  const qlSceneDisplay* display = qlGetSceneDisplay();
  const int i = display ? display->GetCurrentDisplayListIndex() : GetDisplayListIndex();
  // An index outside the recorded lists counts as an empty subtree, so no texture transfer happens
  // for it.
  return i >= 0 && i < m_displayListCount ? m_subtreeNodeCounts[i] : 0;
}

void qlTextureGroupSwitcher::PreRenderTree() {
  if (CurrentSubtreeCount() > 0) {
    m_group->Load(m_region);
    // The lock keeps UnloadOverlappingGroups from unloading this group while a group nested in its
    // subtree loads.
    m_group->Lock();
  }
  // Set even for an empty subtree; PostRenderTree likewise resets it without looking at the count.
  SetDeviceAlphaFadeParameters();
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    device->SetRenderState(qlRenderState(c_renderStateTextureGroup), 1);
}

void qlTextureGroupSwitcher::PostRenderTree() {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    device->SetRenderState(qlRenderState(c_renderStateTextureGroup), 0);
    device->SetRenderOption(qlRenderOption(c_renderOptionAlphaFade), false);
  }
  if (CurrentSubtreeCount() >= 1) {
    m_group->Unlock();
    // Unloading only clears the loaded mark, so the next PreRenderTree with something to draw
    // queues the upload again.
    if (m_unloadAfterDrawing) m_group->Unload();
  }
}

bool qlTextureGroupSwitcher::Capture(qlTextureGroupRegion* region, uint32_t optimiserFlags) {
  if (qlSceneNode* first = GetFirstChild()) {
    const zorString name = zorString("TextureGroupSwitcher:") + first->GetName();
    SetName(name.c_str());
  }
  // The chain is built from the inside out: each visitor keeps a pointer to the one before, and
  // the last one walks the nodes. They are all locals, so they must live until the traversal
  // returns.
  const qlVisitor_AddTexturesToGroup add(m_group);
  const qlVisitor_ForEachTexture textures(&add);
  const qlVisitor_ForEachSurfaceProperties properties(&textures);
  const qlVisitor_ForEachElement elements(&properties);
  const qlVisitor_ForEachMeshSurface surfaces(&elements);
  const qlVisitor_ForEachNodeInTreeWithInstances nodes(&surfaces);
  qlVisitorAliases::ForSceneNode(*this, nodes);

  m_region = region;
  region->AddTextureGroup(m_group);
  if (!region->CaptureTextureGroup(m_group)) return false;
  if (optimiserFlags == 0) return true;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  // The compile needs the images attached to this group's slots, which this call sees to. The fade
  // option is on while compiling and is left off afterwards, whatever it was before.
  region->BeginStateBlockCompile(m_group);
  if (device) device->SetRenderOption(qlRenderOption(c_renderOptionAlphaFade), true);
  qlSceneOptimiser::Optimise(this, optimiserFlags, nullptr);
  if (device) device->SetRenderOption(qlRenderOption(c_renderOptionAlphaFade), false);
  region->EndStateBlockCompile(m_group);
  return true;
}
