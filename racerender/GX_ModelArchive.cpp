#include "racerender/GX_ModelArchive.h"

#include <cctype>
#include <string>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"

namespace {

bool gxContainsNoCase(const char* text, const char* part) {
  std::string a(text ? text : ""), b(part);
  for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
  return a.find(b) != std::string::npos;
}

}  // namespace

gxModelArchive::gxModelArchive() : m_switchers{}, m_maps{}, m_switcherCount(0) { s_trackSwitcherDisplayListIndex = 12; }

bool gxModelArchive::EnableInGameEditing() {
  return shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_enableIngameEditing;
}

bool gxModelArchive::ApplyCarShaders(qlSceneNode* node, int level) {
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node);
  if (!mesh) return true;
  const char* name = mesh->GetName();
  if (gxContainsNoCase(name, "Carbody") || gxContainsNoCase(name, "Bits") || gxContainsNoCase(name, "Wing") ||
      gxContainsNoCase(name, "Sus"))
    ApplyCarReflectionShader(mesh);
  else
    ApplyWheelShaders(mesh, level);
  return true;
}

void gxModelArchive::OptimiseTrack(qlSceneNode* root) {
  if (!root) return;
  if (g_reModelArchiveHooks.initialiseWorldEnvironment) g_reModelArchiveHooks.initialiseWorldEnvironment(root);
  qlSceneOptimiser::Optimise(root, EnableInGameEditing() ? 0x84203 : 0x84383, nullptr);
}

void gxModelArchive::SetTextureSwitchers(reMeshElementTextureSwitcher** switchers, reTextureMap** maps, int count) {
  if (count < 0 || count > c_maxTextureSwitchers)
    zorFATAL("gxModelArchive::SetTextureSwitchers -- %d switchers, at most %d", count, c_maxTextureSwitchers);
  for (int i = 0; i < c_maxTextureSwitchers; ++i) {
    m_switchers[i] = i < count ? switchers[i] : nullptr;
    m_maps[i] = i < count ? maps[i] : nullptr;
  }
  m_switcherCount = count;
}

void gxModelArchive::PrepareTextureSwitchers(qlSceneNode* root, qlTextureGroup* group) {
  for (int i = 0; i < m_switcherCount; ++i) {
    if (!m_switchers[i] || !m_maps[i] || m_maps[i]->empty()) continue;
    m_switchers[i]->AddMeshElements(root, *m_maps[i]);
    if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
      device->SetRenderOption(static_cast<qlRenderOption>(7), true);
      device->SetRenderOption(static_cast<qlRenderOption>(6), true);
    }
    qlTextureGroupRegion* region = nullptr;
    if (group && reTextureArchive::s_instance)
      region = reTextureArchive::s_instance->CreateTextureGroupRegion(0, 0, nullptr);
    m_switchers[i]->CompileStateBlocks(region, group);
  }
}

void gxModelArchive::UpdateNormalTextureSwitcherStateBlocks(qlSceneNode*) {
  for (int i = 0; i < m_switcherCount; ++i)
    if (m_switchers[i]) m_switchers[i]->UpdateNormalStateBlocks();
}
