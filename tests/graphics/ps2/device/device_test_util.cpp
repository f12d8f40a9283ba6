#include "device_test_util.h"

#include <cstdio>

#include "graphics/ps2/QL_VideoMemory.h"

std::vector<std::string> g_deviceLog;
std::vector<uint64_t> g_appliedEnvironments;

namespace {

int s_frameBuffers[8];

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
qlRenderScheme* CreateDefaultScheme(int w, int h, int bits, int depth) {
  g_deviceLog.push_back("scheme " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(bits) + "/" +
                        std::to_string(depth) + State());
  return new LoggingScheme;
}
qlRenderScheme* CreateSupersamplingScheme(int w, int h, int bits2, int bits1, int depth, float fx, float fy) {
  g_deviceLog.push_back("supersampling " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(bits2) +
                        "/" + std::to_string(bits1) + "/" + std::to_string(depth) + " " +
                        std::to_string(int(fx)) + "x" + std::to_string(int(fy)));
  return new LoggingScheme;
}
void GetEnvironment(qlFrameBuffer* fb, qlGSDisplayEnvironment* out, int* dx, int* dy) {
  const int id = int(reinterpret_cast<int*>(fb) - s_frameBuffers);
  for (uint64_t& d : out->dword) d = 0;
  out->dword[0] = 0x100u + uint64_t(id);
  out->dword[3] = out->dword[6] = uint64_t(3) << 23 | 0xFFE;  // MAGH 3, DX near the top of its field
  *dx = 1;
  *dy = 2;
}
void SetEnvironment(const qlGSDisplayEnvironment* env) { g_appliedEnvironments.push_back(env ? env->dword[0] : 0); }

}  // namespace

LoggingScheme::~LoggingScheme() {
  g_deviceLog.push_back("scheme deleted" + State() +
                        (static_cast<qlRenderDevice_PlayStation2*>(qlRenderDeviceBase::s_instance)
                                 ->GetSystemTextureRegion()
                             ? " systemtextures"
                             : ""));
}

void (*StartedDeviceTest::s_beforeStartup)() = nullptr;

qlFrameBuffer* FakeFrameBuffer(int id) { return reinterpret_cast<qlFrameBuffer*>(&s_frameBuffers[id]); }

void StartedDeviceTest::SetUp() {
  eeKernelReset();
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  pfCyclesSetVirtual(true);
  dmaReset();
  vif1Reset();
  vu1Reset();
  gsReset();
  g_deviceLog.clear();
  g_appliedEnvironments.clear();
  g_qlPS2DeviceHooks = qlPS2DeviceHooks{};
  g_qlPS2DeviceHooks.createConsoleText = &CreateConsoleText;
  g_qlPS2DeviceHooks.deleteConsoleText = &DeleteConsoleText;
  g_qlPS2DeviceHooks.createDefaultScheme = &CreateDefaultScheme;
  g_qlPS2DeviceHooks.createSupersamplingScheme = &CreateSupersamplingScheme;
  g_qlPS2DeviceHooks.getHardwareDisplayEnvironment = &GetEnvironment;
  g_qlPS2DeviceHooks.setHardwareDisplayEnvironment = &SetEnvironment;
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
