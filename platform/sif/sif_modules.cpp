#include "platform/sif/sif_modules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/console/pf_console.h"
#include "platform/sif/sif_internal.h"
#include "platform/sif/sif_iop.h"

namespace {

struct ModuleService {
  std::string name;
  void (*onLoad)();
};

struct Loaded {
  std::string name;
  std::string arguments;
  int id;
};

struct ModuleState {
  std::vector<ModuleService> services;
  std::vector<Loaded> loaded;
  int nextId = 1;
};

ModuleState& TheModuleState() {
  static ModuleState s_state;
  return s_state;
}

Loaded* FindLoaded(const char* name) {
  for (Loaded& m : TheModuleState().loaded) {
    if (strcasecmp(m.name.c_str(), name) == 0) return &m;
  }
  return nullptr;
}

constexpr uint32_t c_maxHeader = 255;
constexpr const char* c_magic = "Z8IRX";

}  // namespace

void sifInternal_ResetModules() {
  TheModuleState().loaded.clear();
  TheModuleState().nextId = 1;
}

void sifRegisterModuleService(const char* moduleName, void (*onLoad)()) {
  if (!moduleName || !onLoad) pfFatal("sifRegisterModuleService: name and function needed");
  TheModuleState().services.push_back(ModuleService{moduleName, onLoad});
}

bool sifIsModuleLoaded(const char* moduleName) { return moduleName && FindLoaded(moduleName); }

const char* sifModuleArguments(const char* moduleName) {
  const Loaded* m = moduleName ? FindLoaded(moduleName) : nullptr;
  return m ? m->arguments.c_str() : nullptr;
}

int sifLoadedModuleCount() { return int(TheModuleState().loaded.size()); }

int sceSifLoadStartModuleBuffer(uint32_t iopAddress, int argLength, const char* args,
                                int* startResult) {
  if (startResult) *startResult = 0;
  if (iopAddress == 0 || iopAddress >= c_sifIopMemorySize) return SIF_MODULE_ERROR_ILLEGAL_FORMAT;
  // The header line, cut at the end of IOP memory.
  const uint32_t room = c_sifIopMemorySize - iopAddress;
  const uint32_t scan = room < c_maxHeader + 1 ? room : c_maxHeader + 1;
  const char* image = reinterpret_cast<const char*>(sifIopPointer(iopAddress, scan));
  uint32_t length = 0;
  while (length < scan && image[length] != '\0' && image[length] != '\n') ++length;
  if (length == scan) return SIF_MODULE_ERROR_ILLEGAL_FORMAT;
  std::string line(image, length);
  if (!line.empty() && line.back() == '\r') line.pop_back();

  std::vector<std::string> words;
  for (size_t at = 0; at < line.size();) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  if (words.size() < 2 || words[0] != c_magic) return SIF_MODULE_ERROR_ILLEGAL_FORMAT;
  const std::string& name = words[1];
  int start = 0;
  for (size_t i = 2; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.compare(0, 6, "start=") == 0) {
      char* end = nullptr;
      const long v = std::strtol(w.c_str() + 6, &end, 10);
      if (end == w.c_str() + 6 || *end != '\0' || v < -1000 || v > 1000) {
        return SIF_MODULE_ERROR_ILLEGAL_FORMAT;
      }
      start = int(v);
    } else if (w.compare(0, 6, "needs=") == 0) {
      if (!FindLoaded(w.c_str() + 6)) return SIF_MODULE_ERROR_LINK;
    } else {
      return SIF_MODULE_ERROR_ILLEGAL_FORMAT;
    }
  }
  if (startResult) *startResult = start;

  // A resident module stays; loading it again answers with the module that runs.
  if (Loaded* m = FindLoaded(name.c_str())) return m->id;
  ModuleState& s = TheModuleState();
  const int id = s.nextId++;
  if (start != 0 && start != 2) return id;
  std::string arguments;
  if (args && argLength > 0) arguments.assign(args, strnlen(args, size_t(argLength)));
  s.loaded.push_back(Loaded{name, arguments, id});
  // Copy: a service may register further services while it starts.
  const std::vector<ModuleService> services = s.services;
  for (const ModuleService& svc : services) {
    if (strcasecmp(svc.name.c_str(), name.c_str()) == 0) svc.onLoad();
  }
  return id;
}

uint32_t sifFormatModuleImage(const char* moduleName, int startResult, const char* needs,
                              char* text, uint32_t capacity) {
  if (!moduleName || !text || capacity == 0) return 0;
  int n;
  if (needs && *needs) {
    n = std::snprintf(text, capacity, "%s %s start=%d needs=%s\n", c_magic, moduleName, startResult,
                      needs);
  } else {
    n = std::snprintf(text, capacity, "%s %s start=%d\n", c_magic, moduleName, startResult);
  }
  if (n < 0 || uint32_t(n) >= capacity) {
    text[0] = '\0';
    return 0;
  }
  return uint32_t(n);
}
