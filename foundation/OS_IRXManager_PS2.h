#pragma once
// The I/O-processor module loader: finds a module file along a stack of search
// paths, copies it into IOP memory and starts it there, once per module.
// Started by the platform start-up, before the first module is loaded.
#include <list>
#include <map>

#include "foundation/ZOR_String.h"

class bqFile;

class osIRXManager_PS2 {
 public:
  static void Startup();
  static void Shutdown();
  static bool IsStarted();

  // The front of the stack is tried first. A directory gets a "/" appended
  // unless it ends in "/" or a backslash.
  static void PushSearchPath(const zorString& directory);
  static void PopSearchPath();
  static const std::list<zorString>* GetSearchPaths();

  static bool IsModuleLoaded(const zorString& name);
  // A bare name is tried along the search paths; a name with a device, or
  // starting with "/", a backslash or ".", is opened as it is.
  static bool OpenFile(const zorString& name, bqFile& file);
  // Returns at once when a module of that name (case ignored) is loaded;
  // otherwise loads it, fatal on failure.
  static void LoadModule(const zorString& name, const zorString& arguments);
  static zorString GetErrorMessage(int code);

  static constexpr uint32_t c_transferPieceSize = 0x80000;

 private:
  static std::map<zorString, int>* s_loadedModules;
  static std::list<zorString>* s_searchPaths;
};

void osIRXManager_PS2_Startup();
void osIRXManager_PS2_Shutdown();

// Where a developer reads what to do about a missing module file.
extern const char* g_osIRXManagerFAQLocation;
