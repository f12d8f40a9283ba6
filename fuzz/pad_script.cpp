// Scripted pad and wheel input over arbitrary text: parsed whole, then
// sampled over its frames. The first byte chooses pad or wheel names.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "platform/pad/pad_script.h"

namespace {

void RunPadScript(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return;
  const bool wheel = size > 0 && (data[0] & 1) && data[0] != '#';
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::unique_ptr<PadScriptSource> script(PadScriptSource::FromText(text.c_str(), wheel, &error));
  if (!script) script.reset(PadScriptSource::FromText(text.c_str(), !wheel, &error));
  if (!script) return;
  FuzzParsed();
  PadHostState state;
  for (uint32_t frame = 0; frame < 600; frame += 7) script->Sample(frame, &state);
  script->Sample(0xFFFFFFFFu, &state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunPadScript(data, size); });
  return 0;
}
