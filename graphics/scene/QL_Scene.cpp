#include "graphics/scene/QL_Scene.h"

#include <vector>

#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_SceneNodeFactory.h"

uint32_t qlSceneManager::s_defaultOptimiserOptions = 0;
qlScene* g_currentScene = nullptr;

namespace qlSceneManagerInternal {
std::vector<qlScene*> s_sceneArray;
std::vector<qlSceneNode*> s_sceneNodeArray;  // leak reports; nothing fills it
}  // namespace qlSceneManagerInternal

static qlSceneNodeLibraryClass s_sceneLibraryClass(4, "Scene", typeid(qlScene),
                                                   &qlSceneNodeMakerTemplate<qlScene>::CreateInstance);

qlScene::qlScene() : m_data(new Data) {
  AddAttributes(qlSceneNodeAttribute_Scene);
  m_data->environment = new qlSceneEnvironment;
  qlSceneManager::RegisterScene(this);
}

qlScene::~qlScene() {
  qlSceneManager::UnregisterScene(this);
  delete m_data->environment;
  delete m_data;
  m_data = nullptr;
}

qlSceneEnvironment* qlScene::GetEnvironment() const { return m_data->environment; }

void qlScene::Update() { qlSceneNode::Update(); }

void qlSceneManager::Startup() {
  qlSceneManagerInternal::s_sceneArray.reserve(10);
  qlSceneManagerInternal::s_sceneNodeArray.reserve(500);
}

void qlSceneManager::Shutdown() {
  std::vector<qlScene*>& scenes = qlSceneManagerInternal::s_sceneArray;
  while (!scenes.empty()) {
    qlScene* first = scenes.front();
    delete first;  // unregisters itself
    if (!scenes.empty() && scenes.front() == first) scenes.erase(scenes.begin());
  }
  scenes.clear();
}

void qlSceneManager::RegisterScene(qlScene* scene) { qlSceneManagerInternal::s_sceneArray.push_back(scene); }

void qlSceneManager::UnregisterScene(qlScene* scene) {
  std::vector<qlScene*>& scenes = qlSceneManagerInternal::s_sceneArray;
  for (auto it = scenes.begin(); it != scenes.end(); ++it)
    if (*it == scene) {
      scenes.erase(it);
      return;
    }
}

int qlSceneManager::GetSceneCount() { return static_cast<int>(qlSceneManagerInternal::s_sceneArray.size()); }

qlScene* qlSceneManager::GetSceneByIndex(int index) {
  if (index < 0 || index >= GetSceneCount()) return nullptr;
  return qlSceneManagerInternal::s_sceneArray[index];
}

uint32_t qlSceneManager::GetDefaultOptimisations() { return s_defaultOptimiserOptions; }
void qlSceneManager::SetDefaultOptimisations(uint32_t flags) { s_defaultOptimiserOptions = flags; }

void qlInternal_SetCurrentScene(qlScene* scene) { g_currentScene = scene; }
qlScene* qlGetScene() { return g_currentScene; }
