// Main memory and the memory manager come up before any static initialiser
// of the program runs, so that objects built during static initialisation
// (strings of global settings, tables) come from the pools as on the console.
// Host options are not parsed yet at that point: only --heap-mb is looked for
// here; main's parser reports a bad value.
#include <cstring>

#include "foundation/ZOR_MemoryManager.h"
#include "platform/host/pf_options.h"
#include "platform/mem/pf_arena.h"

namespace {
uint32_t EarlyHeapBytes(int argc, char** argv) {
  uint32_t bytes = pfArenaConfiguredBytes();
  for (int i = 1; argv && i < argc; ++i) {
    const char* value = nullptr;
    if (std::strcmp(argv[i], "--heap-mb") == 0 && i + 1 < argc) {
      value = argv[i + 1];
    } else if (std::strncmp(argv[i], "--heap-mb=", 10) == 0) {
      value = argv[i] + 10;
    }
    long mb = 0;
    if (value && hostParseInt(value, 1, long(c_pfArenaMaxBytes >> 20), &mb)) bytes = uint32_t(mb) << 20;
  }
  return bytes;
}

void StartMemoryBeforeStaticInitialisers(int argc, char** argv, char** /*envp*/) {
  if (!pfArenaInit(EarlyHeapBytes(argc, argv))) return;  // main reports it
  g_poolsizeRealTime = 0x10000;
  zorMemoryManager_Startup();
}
}  // namespace

// Runs before the program's static initialisers (and after the C library's).
__attribute__((section(".preinit_array"), used)) void (*const z8_preinitMemory)(int, char**, char**) =
    StartMemoryBeforeStaticInitialisers;
