// The preference file ("\\z8_mem.ini": the page and section names last used)
// over arbitrary bytes, read at start-up beside a fixed "z8.ini" whose
// section it chooses.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "shell/SH_GameConfig.h"

namespace {

// Writes each input as "z8_mem.ini" into a temporary folder, starts a configuration with that
// folder as data root, and counts the input as parsed when the previous section name is non-empty
// and shorter than 256 characters. The folder is made once per process, and its path is shared by
// the setup, each run and the exit handler. The second callback shuts the configuration down and
// clears the startup section.
std::string s_memRoot;

bool SetupShMemIni() {
  std::string pattern = FuzzTempDir() + "/z8fuzz_mem_XXXXXX";
  if (!mkdtemp(&pattern[0])) return false;
  s_memRoot = pattern;
  FILE* f = std::fopen((s_memRoot + "/z8.ini").c_str(), "wb");
  if (!f) return false;
  std::fputs("[Common]\nm_raceLaps 3\n[race]\nm_raceLaps 5\n[Quick]\nm_skipUI 1\n", f);
  std::fclose(f);
  // The files go first because rmdir only removes an empty folder.
  std::atexit([] {
    std::remove((s_memRoot + "/z8.ini").c_str());
    std::remove((s_memRoot + "/z8_mem.ini").c_str());
    rmdir(s_memRoot.c_str());
  });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const bool s_ready = SetupShMemIni();
  if (!s_ready) {
    std::fprintf(stderr, "sh_mem_ini: cannot set up the data root\n");
    std::abort();
  }
  FILE* f = std::fopen((s_memRoot + "/z8_mem.ini").c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  FuzzUseDataRoot(s_memRoot);
  // Declared outside both callbacks so that the second can still reach it; it stays null if
  // construction never finished.
  std::unique_ptr<shGameConfig> config;
  FuzzRun(
      [&] {
        config.reset(new shGameConfig);
        config->Startup();
        const char* section = config->GetPreviousSectionName();
        if (section && section[0] && std::strlen(section) < 256) FuzzParsed();
      },
      [&](bool) {
        if (config && config->IsRunning()) config->Shutdown();
        config.reset();
        shGameConfig::SetStartupSection(nullptr);
      });
  return 0;
}
