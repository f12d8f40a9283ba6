#pragma once
// qlSystem: the graphics library's entry point. A client states the library
// version and build configuration it was built against (a mismatch stops the
// program), then starts the library's managers; when a render device starts,
// the prototype archive is created and the scene manager started, and when it
// stops both go (with every scene left).
#include "foundation/ZOR_String.h"

class qlRenderDeviceBase;
class qlPrototypeArchive;

constexpr unsigned c_qlLibraryVersion = 0x21110044u;      // 2.01.17.0068
constexpr unsigned c_qlLibraryConfiguration = 1054u;      // release, lean-and-mean
enum : unsigned {
  qlConfiguration_Debug = 0x1,
  qlConfiguration_Profile = 0x2,
  qlConfiguration_LeanAndMean = 0x4,
  qlConfiguration_Retail = 0x10,
};

class qlSystem {
 public:
  static void CheckVersion(unsigned version, unsigned configuration);
  // Starts the managers in the library's order; answers true.
  static bool StartupInternal();
  static bool IsRunning();
  static void Shutdown();
  static void ConnectRenderDevice(qlRenderDeviceBase* device);
  static void DisconnectRenderDevice(qlRenderDeviceBase* device);
};

namespace qlSystemInternal {
extern bool s_isRunning;
extern qlPrototypeArchive* s_prototypeArchive;
}

// "%d.%02d.%02d.%04d" of the version's four fields.
zorString ExtractVersionString(unsigned version);
// "debug"/"release", "profile", "lean-and-mean", "retail", blank-separated.
zorString ExtractConfigurationString(unsigned configuration);
// Builds the texts for a trace line under the label; this build writes none.
void TraceVersionAndConfiguration(const char* label, unsigned version, unsigned configuration);
void qlSystemInternal_TraceVersionInfo();

// Reports scene nodes left alive; nothing records nodes in this build.
void qlInternal_TraceNodeLeaks();
