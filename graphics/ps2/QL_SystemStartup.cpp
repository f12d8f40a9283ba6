// The graphics library's start-up and shut-down: its managers in a fixed
// order, with the render device deleted between them on the way down.
#include "graphics/assets/QL_MeshElementBehaviour.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderStates.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_System.h"

bool qlSystem::StartupInternal() {
  TraceVersionAndConfiguration("Quenvar version:", c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlResourceManager::Startup();
  qlShaderManager::Startup();
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  qlPerformanceManager::Startup();
  qlSystemInternal::s_isRunning = true;
  qlMeshElementBehaviour::s_defaultBehaviour = nullptr;
  return true;
}

void qlSystem::Shutdown() {
  qlPerformanceManager::Shutdown();
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
  if (qlRenderDeviceBase::s_instance) qlRenderDeviceManager::DeleteDevice(qlRenderDeviceBase::s_instance);
  qlShaderManager::Shutdown();
  qlResourceManager::Shutdown();
  qlSystemInternal::s_isRunning = false;
}
