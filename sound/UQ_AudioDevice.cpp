/*
 * Implements the library's version check and running flag, and the order of steps around a
 * device's Do slots. The manager creates the PlayStation 2 device, whose constructor registers it
 * in s_instance; Startup, paired frames and Shutdown then follow on that object.
 */
#include "sound/UQ_AudioDevice.h"

#include "foundation/ZOR_Debug.h"
#include "sound/UQ3_Debug.h"
#include "sound/UQ_AudioDevice_PlayStation2.h"

namespace uqSystemInternal {
bool s_isRunning = false;
}

void uqSystem::CheckVersion(unsigned version, unsigned configuration) {
  if (version != c_version || configuration != c_configuration)
    zorFATAL(
        "uqSystem::CheckBuildVersion() -- version/configuration mismatch\n   client:  version=%08x "
        "configuration=%08x\n   library: version=%08x configuration=%08x\n",
        version, configuration, c_version, c_configuration);
}

void uqSystem::StartupInternal() {
  uqPerformanceManager::Startup();
  uqSystemInternal::s_isRunning = true;
}

void uqSystem::Shutdown() {
  uqPerformanceManager::Shutdown();
  uqSystemInternal::s_isRunning = false;
}

bool uqSystem::IsRunning() { return uqSystemInternal::s_isRunning; }

uqAudioDeviceBase* uqAudioDeviceBase::s_instance = nullptr;

uqAudioDeviceBase::uqAudioDeviceBase() : m_state(m_stateStorage), m_stateStorage{0, 0} { s_instance = this; }

uqAudioDeviceBase::~uqAudioDeviceBase() {
  // A derived device shuts itself down first; this catches a base left running.
  if (IsRunning()) m_state[0] = 0;
  // A newer device may have registered itself since, and its registration must survive this one's
  // destruction.
  if (s_instance == this) s_instance = nullptr;
}

void uqAudioDeviceBase::Startup() {
  uqPerformanceManagerWarning("uqAudioDeviceBase::Startup");
  uqSystem::ConnectAudioDevice();
  DoStartup();
  // Set only once DoStartup has returned, so IsRunning is still false while the device starts;
  // Shutdown clears it before DoShutdown for the same effect.
  m_state[0] = 1;
}

void uqAudioDeviceBase::Shutdown() {
  uqPerformanceManagerWarning("uqAudioDeviceBase::Shutdown");
  m_state[0] = 0;
  DoShutdown();
  uqSystem::DisconnectAudioDevice();
}

void uqAudioDeviceBase::BeginFrame() {
  m_state[1] = 1;
  DoBeginFrame();
}

void uqAudioDeviceBase::EndFrame() {
  // The in-frame flag is cleared afterwards, so IsInFrame is true inside both DoBeginFrame and
  // DoEndFrame.
  DoEndFrame();
  m_state[1] = 0;
}

uqAudioDeviceBase* uqAudioDeviceManager::CreateDevice() {
  uqPerformanceManagerWarning("uqAudioDeviceManager::CreateDevice");
  return new uqAudioDevice_PlayStation2();
}

void uqAudioDeviceManager::DeleteDevice(uqAudioDeviceBase* device) {
  uqPerformanceManagerWarning("uqAudioDeviceManager::DeleteDevice");
  if (!device) return;
  // Shut down while the object is still whole, so the virtual DoShutdown reaches the derived
  // device.
  if (device->IsRunning()) device->Shutdown();
  delete device;
}
