/*
 * Puts the simulated hardware back to its reset state and starts a device on it before each test,
 * then shuts the graphics library and device down afterwards, so that tests do not see each
 * other's machine state.
 */
#include "device_test_util.h"

void (*StartedDeviceTest::s_beforeStartup)() = nullptr;

void StartedDeviceTest::SetUp() {
  eeKernelReset();
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  pfCyclesSetVirtual(true);
  dmaReset();
  vif1Reset();
  vu1Reset();
  gsReset();
  g_qlPS2DeviceHooks = qlPS2DeviceHooks{};
  // The two display lists share partition 1, so each gets 128 KB, the maximum the overflow test
  // expects.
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
