// The set-up workshop's limits ("workshopData.txt") over arbitrary text.
#include <cstdint>

#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    reCarPhysicsWorkshopData workshop;
    // The stream is asked only once the reader has returned true, and the limits are converted
    // only when both agree.
    if (workshop.Serialise(s) && s.Good()) {
      workshop.ConvertToInternalPhysicsFormat();
      // Reached only if the conversion raised no fatal error.
      FuzzParsed();
    }
  });
  return 0;
}
