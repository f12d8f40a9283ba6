// The track surfaces' physics ("trackPhysicsData.txt") over arbitrary text.
#include <cstdint>

#include "car/RE_TrackPhysicsData.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    reTrackPhysicsData track;
    // The reader's own answer and the stream's state must both be good; if either is not, the body
    // still ends normally, only without the mark.
    if (track.Serialise(s) && s.Good()) FuzzParsed();
  });
  return 0;
}
