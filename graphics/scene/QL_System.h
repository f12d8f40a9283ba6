#pragma once
// The graphics library's connection to its render device: when a device
// starts, the prototype archive is created and the scene manager started;
// when it stops, both go (with every scene left).
class qlRenderDeviceBase;
class qlPrototypeArchive;

class qlSystem {
 public:
  static void ConnectRenderDevice(qlRenderDeviceBase* device);
  static void DisconnectRenderDevice(qlRenderDeviceBase* device);
};

namespace qlSystemInternal {
extern qlPrototypeArchive* s_prototypeArchive;
}

// Reports scene nodes left alive; nothing records nodes in this build.
void qlInternal_TraceNodeLeaks();
