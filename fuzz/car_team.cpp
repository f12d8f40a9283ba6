// The team-difference file reader over arbitrary text.
#include <cstdint>

#include "car/RE_CarStaticPhysicsDatabase.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    int32_t version = 0;
    reCarStaticPhysicsDatabase::DifferenceMap teams;
    // The version and the map are locals of the body, so each input starts from zero and an empty
    // map.
    reCarStaticPhysicsDatabase::SerialiseDifferences(s, &version, &teams);
    // A good stream that gave no team is not marked.
    if (s.Good() && !teams.empty()) FuzzParsed();
  });
  return 0;
}
