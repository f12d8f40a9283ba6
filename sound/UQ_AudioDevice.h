/*
 * Startup, Shutdown, BeginFrame and EndFrame wrap their Do slots in changes to two state flags,
 * while the create, delete and other calls pass straight through. A device registers itself in
 * s_instance when it is constructed, and other library code finds it there. Callers take a device
 * from uqAudioDeviceManager, start it, run BeginFrame and EndFrame in pairs, and hand it back to
 * DeleteDevice. uqSystem keeps a running flag of its own, separate from the device's.
 */
#pragma once
// The sound library's system object and the abstract audio device: the one
// object standing for the sound module, which creates every other library
// object. Public operations are non-virtual and forward to the Do slots; the
// PlayStation 2 device implements them.
#include <cstdint>

#include "foundation/ZOR_String.h"

class uqVoice3D;
class uqMicrophone3D;
class uqToneLibrary;
class uqDigitalFx;
class uqMusicStream;

struct uqHandles {
  static constexpr int Empty = -1;
};

typedef uint32_t uqAttribute;
typedef int uqDeviceCapability;

class uqSystem {
 public:
  // CheckVersion compares both numbers with those the caller was built with, and a difference in
  // either one is fatal.
  static constexpr uint32_t c_version = 0x31110019;
  static constexpr uint32_t c_configuration = 6;
  static void CheckVersion(unsigned version, unsigned configuration);
  static void StartupInternal();
  static void Shutdown();
  static bool IsRunning();
  // Called by the device's Startup before DoStartup and by its Shutdown after DoShutdown; both
  // hooks do nothing here.
  static void ConnectAudioDevice() {}
  static void DisconnectAudioDevice() {}
};

class uqAudioDeviceBase {
 public:
  uqAudioDeviceBase();

  virtual void QueryIopMemory(int& a, int& b, int& c) = 0;
  virtual void QuerySpuMemory(int& a, int& b, int& c) = 0;
  virtual void QueryIopLocalMemory(int& a, int& b, int& c) = 0;
  virtual void SilenceVoices() = 0;
  virtual ~uqAudioDeviceBase();

  void Startup();
  void Shutdown();
  // Reads the flag that Startup sets last and Shutdown clears first, so it is false while either
  // Do slot runs.
  bool IsRunning() const { return m_state[0] != 0; }
  void BeginFrame();
  void EndFrame();
  bool IsInFrame() const { return m_state[1] != 0; }
  void FlushState() { DoFlushState(); }
  bool IsCapabilitySupported(uqDeviceCapability c, int value) const { return DoIsCapabilitySupported(c, value); }
  void SetMono(bool mono) { DoSetMono(mono); }
  // Gives nullptr on a device that does not override the matching slot. What a Create call returns
  // goes back through the Delete call of the same kind, which lets the device drop its own record
  // of the object.
  uqVoice3D* CreateVoice3D(unsigned mask) { return DoCreateVoice3D(mask); }
  void DeleteVoice3D(uqVoice3D* v) { DoDeleteVoice3D(v); }
  uqMicrophone3D* CreateMicrophone3D(unsigned mask) { return DoCreateMicrophone3D(mask); }
  void DeleteMicrophone3D(uqMicrophone3D* m) { DoDeleteMicrophone3D(m); }
  uqToneLibrary* CreateToneLibrary(unsigned mask) { return DoCreateToneLibrary(mask); }
  void DeleteToneLibrary(uqToneLibrary* t) { DoDeleteToneLibrary(t); }
  uqDigitalFx* CreateDigitalFx(unsigned mask) { return DoCreateDigitalFx(mask); }
  void DeleteDigitalFx(uqDigitalFx* f) { DoDeleteDigitalFx(f); }
  uqMusicStream* CreateMusicStream(unsigned mask) { return DoCreateMusicStream(mask); }
  void DeleteMusicStream(uqMusicStream* s) { DoDeleteMusicStream(s); }
  void OpenZipArchive(const zorString& a, const zorString& b) { DoOpenZipArchive(a, b); }
  void CloseZipArchive(const zorString& a, const zorString& b) { DoCloseZipArchive(a, b); }
  void RefreshDebugManager() const { DoRefreshDebugManager(); }
  void Audit_ShowSoundMemoryFragmentationReport() { DoAudit_ShowSoundMemoryFragmentationReport(); }
  void Audit_ShowCommandQueueProfileReport() { DoAudit_ShowCommandQueueProfileReport(); }

  // Set by the constructor and cleared by the destructor of that same object; a second device
  // constructed later takes its place.
  static uqAudioDeviceBase* s_instance;

 protected:
  // The slots default to doing nothing, to false or to nullptr, so a device overrides just those
  // it supports.
  virtual void DoStartup() {}
  virtual void DoShutdown() {}
  virtual void DoBeginFrame() {}
  virtual void DoEndFrame() {}
  virtual void DoFlushState() {}
  virtual bool DoIsCapabilitySupported(uqDeviceCapability, int) const { return false; }
  virtual void DoSetMono(bool) {}
  virtual uqMicrophone3D* DoCreateMicrophone3D(unsigned) { return nullptr; }
  virtual void DoDeleteMicrophone3D(uqMicrophone3D*) {}
  virtual uqVoice3D* DoCreateVoice3D(unsigned) { return nullptr; }
  virtual void DoDeleteVoice3D(uqVoice3D*) {}
  virtual uqToneLibrary* DoCreateToneLibrary(unsigned) { return nullptr; }
  virtual void DoDeleteToneLibrary(uqToneLibrary*) {}
  virtual uqDigitalFx* DoCreateDigitalFx(unsigned) { return nullptr; }
  virtual void DoDeleteDigitalFx(uqDigitalFx*) {}
  virtual uqMusicStream* DoCreateMusicStream(unsigned) { return nullptr; }
  virtual void DoDeleteMusicStream(uqMusicStream*) {}
  virtual void DoOpenZipArchive(const zorString&, const zorString&) {}
  virtual void DoCloseZipArchive(const zorString&, const zorString&) {}
  virtual void DoRefreshDebugManager() const {}
  virtual void DoAudit_ShowSoundMemoryFragmentationReport() {}
  virtual void DoAudit_ShowCommandQueueProfileReport() {}

 private:
  // m_state points into the object's own storage, so a copied pointer would refer to the flags of
  // the other device.
  uqAudioDeviceBase(const uqAudioDeviceBase&) = delete;
  uqAudioDeviceBase& operator=(const uqAudioDeviceBase&) = delete;
  uint8_t* m_state;  // {running, in frame}
  uint8_t m_stateStorage[2];
};

class uqAudioDeviceManager {
 public:
  static uqAudioDeviceBase* CreateDevice();
  static void DeleteDevice(uqAudioDeviceBase* device);
};
