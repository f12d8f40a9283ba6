#include "graphics/scene/QL_System.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_Scene.h"

bool qlSystemInternal::s_isRunning = false;
qlPrototypeArchive* qlSystemInternal::s_prototypeArchive = nullptr;

zorString ExtractVersionString(unsigned version) {
  return zorFormatString("%d.%02d.%02d.%04d", int(version >> 28), int((version >> 24) & 0xF),
                           int((version >> 16) & 0xFF), int(version & 0xFFFF));
}

zorString ExtractConfigurationString(unsigned c) {
  return zorFormatString("%s %s %s %s", (c & qlConfiguration_Debug) ? "debug" : "release",
                           (c & qlConfiguration_Profile) ? "profile" : "",
                           (c & qlConfiguration_LeanAndMean) ? "lean-and-mean" : "",
                           (c & qlConfiguration_Retail) ? "retail" : "");
}

void TraceVersionAndConfiguration(const char* label, unsigned version, unsigned configuration) {
  const zorString v = ExtractVersionString(version);
  const zorString c = ExtractConfigurationString(configuration);
  (void)label;
  (void)v;
  (void)c;
}

void qlSystemInternal_TraceVersionInfo() {
  TraceVersionAndConfiguration("Quenvar version:", c_qlLibraryVersion, c_qlLibraryConfiguration);
}

void qlSystem::CheckVersion(unsigned version, unsigned configuration) {
  if (version == c_qlLibraryVersion && configuration == c_qlLibraryConfiguration) return;
  TraceVersionAndConfiguration("Client version info:", version, configuration);
  TraceVersionAndConfiguration("Library version info:", c_qlLibraryVersion, c_qlLibraryConfiguration);
  zorFATAL("%s\n   client:  version=%08x configuration=%08x\n   library: version=%08x configuration=%08x\n",
           "qlSystem::CheckBuildVersion() -- version/configuration mismatch", version, configuration,
           c_qlLibraryVersion, c_qlLibraryConfiguration);
}

bool qlSystem::IsRunning() { return qlSystemInternal::s_isRunning; }

void qlSystem::ConnectRenderDevice(qlRenderDeviceBase*) {
  if (!qlSystemInternal::s_prototypeArchive) qlSystemInternal::s_prototypeArchive = new qlPrototypeArchive;
  qlSceneManager::Startup();
}

void qlSystem::DisconnectRenderDevice(qlRenderDeviceBase*) {
  qlSceneManager::Shutdown();
  delete qlSystemInternal::s_prototypeArchive;
  qlSystemInternal::s_prototypeArchive = nullptr;
  qlInternal_TraceNodeLeaks();
}

void qlInternal_TraceNodeLeaks() {}
