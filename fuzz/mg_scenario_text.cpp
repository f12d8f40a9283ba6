// The scenario text reader over arbitrary bytes. What it read, written back
// by the writer (when it accepts it), must read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "metagame/UT_Configuration.h"

namespace {

bool ReadAll(const std::string& text, utConfiguration& c) {
  bqTextMemoryInputStream in(text.data(), static_cast<int>(text.size()));
  bqSerialiser s(in);
  return c.Serialise(s);
}

void RunMgScenarioText(const uint8_t* data, size_t size) {
  utConfigurationScenario first;
  const bool whole = ReadAll(std::string(reinterpret_cast<const char*>(data), size), first);
  zorString text, error;
  if (!utConfigurationWriter::Write(first, &text, &error)) return;
  utConfigurationScenario second;
  zorString again;
  if (!ReadAll(std::string(text.c_str(), text.size()), second) || !utConfigurationWriter::Write(second, &again, &error) ||
      again != text) {
    std::abort();
  }
  if (whole) FuzzParsed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunMgScenarioText(data, size); });
  return 0;
}
