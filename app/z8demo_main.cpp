// z8demo: the demonstration build on the host. Host options are taken first;
// what remains is the demo disc's command line.
#include <cstdio>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_String.h"
#include "game/race/CO_RaceLink.h"
#include "platform/demo/pf_demo.h"
#include "platform/ee/ee_kernel.h"
#include "platform/host/pf_options.h"
#include "platform/sock/pf_sock.h"
#include "shell/SH_BootStrapDemo.h"
#include "platform/mem/pf_arena.h"

namespace {
// The support library: main memory, the pools, the string stores. Main
// memory and the pools normally started before the static initialisers.
void StartSupportLibrary() {
  if (!pfArenaBase() && !pfArenaInit(pfArenaConfiguredBytes()))
    zorFATAL("z8demo -- cannot map %u bytes of main memory", pfArenaConfiguredBytes());
  if (!zorMemoryManager::IsRunning()) {
    g_poolsizeRealTime = 0x10000;
    zorMemoryManager_Startup();
  }
  zorStringManager::GetInstance()->Startup();
}

void StopSupportLibrary() {
  // The string stores stay until the process ends: static strings are still
  // released after this.
  zorMemoryManager_Shutdown();
}
}  // namespace

int main(int argc, char** argv) {
  const char* rest[16];
  int restCount = 0;
  switch (hostOptionsParse(argc, argv, rest, 16, &restCount)) {
    case HOST_OPTIONS_HELP: return 0;
    case HOST_OPTIONS_ERROR: return 2;
    case HOST_OPTIONS_OK: break;
  }
  eeFieldClockStartup();
  // The I/O processor's socket service runs before the game boots.
  if (!sockStartFromOptions()) return 2;

  // The demo disc's launch values: the program name, then what is left after
  // the host options.
  char* demoArgv[17];
  demoArgv[0] = argv[0];
  for (int i = 0; i < restCount; ++i) demoArgv[i + 1] = const_cast<char*>(rest[i]);
  shBootStrapDemo* demo = shBootStrapDemo::GetInstance();
  sceeDemoStart(restCount + 1, demoArgv, &demo->m_language, &demo->m_aspect, &demo->m_playMode,
                &demo->m_inactivityTimeout, &demo->m_gamePlayTimeout);

  StartSupportLibrary();
  zorTraceOutput("z8demo: support library started: heap %uK, %uK free\n",
                 zorMemoryManager::GetHeapSize() / 1024, g_zorMemoryPool->GetPoolTotalFree() / 1024);
  {
    // The meta-game reaches the race objects through this link from the first
    // scenario load to the last race, so it lives as long as the game does.
    coRaceLink raceLink;
    if (sockCurrentTransport() == SOCK_TRANSPORT_UDP) {
      const SockCounts counts = sockCounts();
      char text[200];
      zorTraceOutput("z8demo: link %s; sends refused %u, failed %u\n",
                     sockFormatCounts(counts, text, sizeof text), counts.sendRefused, counts.sendErrors);
    }
  }
  sockStop();
  StopSupportLibrary();
  sceeDemoEnd(restCount + 1, demoArgv);
}
