// The sound-script language of "z8tool sound-script" over arbitrary text,
// read as the command reads it before it starts the sound system. Each call's
// echoed text, read again, names the same call with the same arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_fork.h"
#include "tools/z8tool/z8_sound_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  FuzzRun([&] {
    std::vector<z8SoundCall> calls;
    const bool understood = z8ParseSoundScript(text, &calls);
    for (const z8SoundCall& c : calls) {
      std::vector<z8SoundCall> again;
      z8ParseSoundScript(c.text, &again);
      const bool same = again.size() == 1 && again[0].owner == c.owner && again[0].call == c.call &&
                        again[0].error == c.error && again[0].integer == c.integer && again[0].name == c.name &&
                        std::memcmp(&again[0].number, &c.number, sizeof c.number) == 0;
      if (!same) {
        std::fprintf(stderr, "tool_sound_script: line %d \"%s\" reads otherwise from its echo\n", c.line,
                     c.text.c_str());
        std::abort();
      }
    }
    if (understood && !calls.empty()) FuzzParsed();
  });
  return 0;
}
