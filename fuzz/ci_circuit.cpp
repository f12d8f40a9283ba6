// Circuit descriptions over arbitrary text: parsed, then the centre line and
// the pit lane sampled as the content tools do.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_fork.h"
#include "tools/circuit/CI_Circuit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  FuzzRun([&] {
    ciCircuit circuit;
    std::string error;
    if (!circuit.Parse(std::string(reinterpret_cast<const char*>(data), size), &error)) return;
    FuzzParsed();
    circuit.SampleCentreLine();
    circuit.SamplePitLane();
    circuit.Length();
  });
  return 0;
}
