#include "foundation/OS_IRXManager_PS2.h"

#include <cstring>

#include "foundation/BQ_File.h"
#include "foundation/OS_IOPMemoryServices_PS2.h"
#include "foundation/OS_SIFDMAController_PS2.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/sif/sif_modules.h"

const char* g_osIRXManagerFAQLocation =
    "docs/files.md: z8tool build-data writes the IOP modules under \\Z8_DEMO\\IOP\\";

std::map<zorString, int>* osIRXManager_PS2::s_loadedModules = nullptr;
std::list<zorString>* osIRXManager_PS2::s_searchPaths = nullptr;

namespace {
void RequireStarted(const char* what) {
  if (!osIRXManager_PS2::IsStarted()) zorFATAL("osIRXManager_PS2::%s() -- Startup() has not been called", what);
}
}  // namespace

void osIRXManager_PS2::Startup() {
  Shutdown();
  s_loadedModules = new std::map<zorString, int>();
  s_searchPaths = new std::list<zorString>();
  PushSearchPath("host0:/usr/local/sce/iop/modules/");
  PushSearchPath("/");
  PushSearchPath("/iop/");
}

void osIRXManager_PS2::Shutdown() {
  delete s_searchPaths;
  delete s_loadedModules;
  s_searchPaths = nullptr;
  s_loadedModules = nullptr;
}

bool osIRXManager_PS2::IsStarted() { return s_loadedModules != nullptr; }

void osIRXManager_PS2::PushSearchPath(const zorString& directory) {
  RequireStarted("PushSearchPath");
  zorString d = directory;
  if (!d.empty() && d.back() != '/' && d.back() != '\\') d += "/";
  s_searchPaths->push_front(d);
}

void osIRXManager_PS2::PopSearchPath() {
  RequireStarted("PopSearchPath");
  if (!s_searchPaths->empty()) s_searchPaths->pop_front();
}

const std::list<zorString>* osIRXManager_PS2::GetSearchPaths() { return s_searchPaths; }

bool osIRXManager_PS2::IsModuleLoaded(const zorString& name) {
  RequireStarted("IsModuleLoaded");
  return s_loadedModules->count(zorStringToLowercase(name.c_str())) != 0;
}

bool osIRXManager_PS2::OpenFile(const zorString& name, bqFile& file) {
  RequireStarted("OpenFile");
  const bool bare = name.find(':') == zorString::npos &&
                    (name.empty() || (name[0] != '/' && name[0] != '\\' && name[0] != '.'));
  if (!bare) return file.Open(name, "rb");
  for (const zorString& path : *s_searchPaths) {
    if (file.Open(path + name, "rb")) return true;
  }
  return false;
}

void osIRXManager_PS2::LoadModule(const zorString& name, const zorString& arguments) {
  RequireStarted("LoadModule");
  if (IsModuleLoaded(name)) return;
  bqFile file;
  if (!OpenFile(name, file)) {
    zorFATAL("osIRXManager_PS2: Unable to open \"%s\" - see the FAQ (%s)\n", name.c_str(),
             g_osIRXManagerFAQLocation);
  }
  const int32_t size = file.Size();
  const uint32_t bytes = (uint32_t(size < 0 ? 0 : size) + 15u) & ~15u;
  zorMemoryAlignedBlock image;
  uint8_t* buffer = static_cast<uint8_t*>(image.Allocate(bytes ? bytes : 16, 32));
  std::memset(buffer, 0, bytes ? bytes : 16);
  if (size > 0) file.Read(buffer, 1, size);

  osIOPMemoryServices_PS2::MemoryAlignedBlock iopImage;
  const osIOPAddress iop = iopImage.Allocate(bytes, 64);
  for (uint32_t offset = 0; offset < bytes; offset += c_transferPieceSize) {
    const uint32_t piece = bytes - offset < c_transferPieceSize ? bytes - offset : c_transferPieceSize;
    osSIFDMAController_PS2::EEToIOPTransfer transfer;
    transfer.SetTransfer(buffer + offset, iop + offset, int(piece));
    transfer.SynchronousTransfer();
  }

  int startResult = 0;
  const int id = sceSifLoadStartModuleBuffer(iop, int(arguments.size()),
                                             arguments.empty() ? nullptr : arguments.c_str(),
                                             &startResult);
  if (id < 0) {
    zorFATAL("osIRXManager_PS2: Error loading module \"%s\", code = %d (\"%s\")\n", name.c_str(), id,
             GetErrorMessage(id).c_str());
  }
  // A module that ended after starting is not resident: a later request loads it again.
  if (startResult == 0 || startResult == 2) {
    (*s_loadedModules)[zorStringToLowercase(name.c_str())] = id;
  }
  iopImage.Deallocate();
  image.Deallocate();
  file.Close();
}

zorString osIRXManager_PS2::GetErrorMessage(int code) {
  switch (code) {
    case -400: return "No memory";
    case -204: return "IOP module file read error";
    case -203: return "IOP module file not found";
    case -201: return "Illegal object format (not IRX)";
    case -200: return "IOP module link error - prerequisite IRX not loaded";
    case -65536: return "Binding IOP module failed";
    case -65537: return "RPC to IOP failed";
    case -65540: return "IOP version does not match";
    default: return zorFormatString("Unknown error (%d)", code);
  }
}

void osIRXManager_PS2_Startup() { osIRXManager_PS2::Startup(); }
void osIRXManager_PS2_Shutdown() { osIRXManager_PS2::Shutdown(); }

void zorLoadIrxModule_PlayStation2(const char* name, const char* directory) {
  if (directory) osIRXManager_PS2::PushSearchPath(directory);
  osIRXManager_PS2::LoadModule(name, zorEmptyString);
  if (directory) osIRXManager_PS2::PopSearchPath();
}
