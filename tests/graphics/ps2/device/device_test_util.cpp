#include "device_test_util.h"

#include <cstdio>

#include "graphics/ps2/QL_VideoMemory.h"

std::vector<std::string> g_deviceLog;

namespace {

std::string State() {
  return std::string(" frames=") + std::to_string(g_newFrameCount) +
         (g_VSyncHandlerID >= 0 ? " handlers" : "") + (g_videoMemoryRoot ? " vram" : "") +
         (g_defaultShaderGroup ? " shaders" : "") + (qlPrototypeArchive::GetInstance() ? " library" : "");
}

void* CreateConsoleText(qlRenderDevice_PlayStation2*, bool large) {
  char colour[16];
  std::snprintf(colour, sizeof(colour), " %08x", g_ps2ScreenBackgroundColor);
  g_deviceLog.push_back(std::string(large ? "console text large" : "console text small") + colour + State());
  return new int(7);
}
void DeleteConsoleText(void* text) {
  g_deviceLog.push_back("console text deleted" + State());
  delete static_cast<int*>(text);
}
}  // namespace

void (*StartedDeviceTest::s_beforeStartup)() = nullptr;

void StartedDeviceTest::SetUp() {
  eeKernelReset();
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  pfCyclesSetVirtual(true);
  dmaReset();
  vif1Reset();
  vu1Reset();
  gsReset();
  g_deviceLog.clear();
  g_qlPS2DeviceHooks = qlPS2DeviceHooks{};
  g_qlPS2DeviceHooks.createConsoleText = &CreateConsoleText;
  g_qlPS2DeviceHooks.deleteConsoleText = &DeleteConsoleText;
  zorMemoryManager::SetPartitionSize(1, 256 * 1024);
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  device = new qlRenderDevice_PlayStation2;
  if (s_beforeStartup) s_beforeStartup();
  device->Startup();
}

void StartedDeviceTest::TearDown() {
  qlSystem::Shutdown();  // deletes the device after shutting it down
  device = nullptr;
  g_qlPS2DeviceHooks = qlPS2DeviceHooks{};
  eeKernelReset();
}
