/*
 * Keeps a list of effect managers under one scene node, and updates, resets and draws them
 * together. The group owns its managers and the one texture group they fill. CaptureTextureGroup
 * has to run before Render draws a manager, because Render skips them all while there is no
 * texture group. ReleaseTextureGroup drops the managers' state blocks and, if a region was given,
 * the textures too. Render states changed along the way are put back by a scoped helper.
 */
#include "environment/RE_EffectsManager.h"

#include <algorithm>

#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/scene/QL_Camera.h"

reEffectsManagerGroup* reEffectsManagerGroup::s_instance = nullptr;

// Writes the state only when it differs, and the destructor restores only what was written. If
// state 24 is already 1, a nested scope asking for 1 does nothing and leaves the restore to the
// outer scope.
reScopedRenderState::reScopedRenderState(int state, int value) : m_state(state), m_previous(0), m_changed(false) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  m_previous = device->GetRenderState(static_cast<qlRenderState>(state));
  if (m_previous != value) {
    device->SetRenderState(static_cast<qlRenderState>(state), value);
    m_changed = true;
  }
}

reScopedRenderState::~reScopedRenderState() {
  if (m_changed && qlRenderDeviceBase::s_instance)
    qlRenderDeviceBase::s_instance->SetRenderState(static_cast<qlRenderState>(m_state), m_previous);
}

// ------------------------------------------------------------ manager

reEffectsManager::reEffectsManager() : m_stateBlock(nullptr), m_directRender(false) {}

reEffectsManager::~reEffectsManager() { ReleaseStateBlock(); }

void reEffectsManager::ReleaseStateBlock() {
  if (!m_stateBlock) return;
  if (qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->DeleteStateBlock(m_stateBlock);
  // Clearing the pointer makes a second release do nothing, so the destructor can follow an
  // explicit release.
  m_stateBlock = nullptr;
}

// ------------------------------------------------------------ group

reEffectsManagerGroup::reEffectsManagerGroup() : m_textureGroup(nullptr), m_textureRegion(nullptr) {
  s_instance = this;
  SetName("Visual Effects");
  AddAttributes(qlSceneNodeAttribute_Visible);
}

reEffectsManagerGroup::~reEffectsManagerGroup() {
  // A group constructed later has taken over the pointer, so it is cleared only if it is still
  // ours.
  if (s_instance == this) s_instance = nullptr;
  for (reEffectsManager* m : m_managers) delete m;
  // Emptied before ReleaseTextureGroup, which walks this list and would otherwise call into
  // deleted managers.
  m_managers.clear();
  ReleaseTextureGroup();
  // A group captured without a region is still ours to free.
  delete m_textureGroup;
  m_textureGroup = nullptr;
}

// Takes ownership: the group's destructor deletes the manager. Add each one once, and never null,
// since the loops call through the pointers unchecked.
void reEffectsManagerGroup::AddManager(reEffectsManager* manager) { m_managers.push_back(manager); }

// Unlinks without deleting, so ownership passes back to the caller. An unknown or null manager is
// ignored.
void reEffectsManagerGroup::RemoveManager(reEffectsManager* manager) {
  if (!manager) return;
  std::vector<reEffectsManager*>::iterator it = std::find(m_managers.begin(), m_managers.end(), manager);
  if (it != m_managers.end()) m_managers.erase(it);
}

// Ignores case; if names repeat, the manager added first wins.
reEffectsManager* reEffectsManagerGroup::GetManager(const zorString& name) const {
  for (reEffectsManager* m : m_managers)
    if (zorStringCompareNoCase(m->GetName().c_str(), name.c_str()) == 0) return m;
  return nullptr;
}

void reEffectsManagerGroup::CaptureTextureGroup(qlTextureGroupRegion* region) {
  reScopedRenderState stateBlockMode(24, 1);
  if (m_textureGroup) {
    if (m_textureRegion) m_textureRegion->RemoveTextureGroup(m_textureGroup);
    delete m_textureGroup;
    m_textureGroup = nullptr;
  }
  m_textureGroup = new qlTextureGroup();
  m_textureGroup->SetName("Effects Textures");
  // Managers add their textures first, so that the region captures a filled group.
  for (reEffectsManager* m : m_managers) m->CaptureTextures(m_textureGroup);
  m_textureRegion = region;
  if (region) {
    region->AddTextureGroup(m_textureGroup);
    region->CaptureTextureGroup(m_textureGroup);
    region->BeginStateBlockCompile(m_textureGroup);
  }
  void* previous = nullptr;
  // Each manager receives what the one before it returned, the first receiving null, so list order
  // matters here.
  for (reEffectsManager* m : m_managers) previous = m->CaptureStateBlock(previous);
  if (region) region->EndStateBlockCompile(nullptr);
}

void reEffectsManagerGroup::ReleaseTextureGroup() {
  for (reEffectsManager* m : m_managers) m->ReleaseStateBlock();
  // Without a region the group is kept, and the next capture or the destructor frees it.
  if (m_textureRegion && m_textureGroup) {
    m_textureRegion->RemoveTextureGroup(m_textureGroup);
    delete m_textureGroup;
    m_textureGroup = nullptr;
    m_textureRegion = nullptr;
  }
}

void reEffectsManagerGroup::Update() {
  for (reEffectsManager* m : m_managers) m->Update();
}

void reEffectsManagerGroup::Reset() {
  for (reEffectsManager* m : m_managers) m->Reset();
}

void reEffectsManagerGroup::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  mlTransform cameraToWorld;
  qlSceneDisplay* display = qlGetSceneDisplay();
  if (display && display->GetCamera()) qlSceneUtil::BuildLocalToWorldTransform(cameraToWorld, display->GetCamera());
  const mlMatrix3x4 camera = cameraToWorld.GetMatrix();

  reScopedRenderState dither(23, 1);
  reScopedRenderState stateBlockMode(24, 1);
  device->SetRenderOption(static_cast<qlRenderOption>(7), false);
  device->SetRenderOption(static_cast<qlRenderOption>(15), true);

  // Null when the device uses another kind of scheme; the particle buffer is then skipped and the
  // managers draw without it.
  qlSupersamplingRenderScheme* scheme = dynamic_cast<qlSupersamplingRenderScheme*>(device->GetRenderScheme());
  static const bool s_useParticleBuffer = true;
  if (m_textureGroup) {
    m_textureGroup->Load(m_textureRegion);
    m_textureGroup->Lock();
    // Direct managers draw first, before the particle buffer is opened; the rest draw inside it.
    for (reEffectsManager* m : m_managers)
      if (m->GetDirectRender()) m->Render(camera);
    const bool buffered = scheme && s_useParticleBuffer;
    if (buffered) scheme->StartParticleBuffer();
    for (reEffectsManager* m : m_managers)
      if (!m->GetDirectRender()) m->Render(camera);
    if (buffered) scheme->EndParticleBuffer();
    m_textureGroup->Unlock();
    m_textureGroup->Unload();
  }
  // These two options are set to fixed values, not to what they held before Render.
  device->SetRenderOption(static_cast<qlRenderOption>(15), false);
  device->SetRenderOption(static_cast<qlRenderOption>(7), true);
}
