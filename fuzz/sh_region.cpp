// The sales region file ("region.txt") over arbitrary text.
#include <cstdint>
#include <memory>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "game/RE_RegionAndBroadcast.h"

// Reads the bytes as text into a region code created with code 0, and counts the input as parsed
// if the serialiser is still good afterwards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    std::unique_ptr<reRegionCode> region(reRegionCode::CreateWithCode(0));
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    region->Serialise(s);
    if (s.Good()) FuzzParsed();
  });
  return 0;
}
