#include "graphics/scene/QL_System.h"

#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_Scene.h"

qlPrototypeArchive* qlSystemInternal::s_prototypeArchive = nullptr;

void qlSystem::ConnectRenderDevice(qlRenderDeviceBase* device) {
  if (!qlSystemInternal::s_prototypeArchive) qlSystemInternal::s_prototypeArchive = new qlPrototypeArchive;
  qlSceneManager::Startup();
}

void qlSystem::DisconnectRenderDevice(qlRenderDeviceBase* device) {
  qlSceneManager::Shutdown();
  delete qlSystemInternal::s_prototypeArchive;
  qlSystemInternal::s_prototypeArchive = nullptr;
  qlInternal_TraceNodeLeaks();
}

void qlInternal_TraceNodeLeaks() {}
