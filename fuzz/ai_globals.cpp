// The AI's global tuning file ("GLOBALS.AI") over arbitrary text, read as the
// start-up reads it; every value goes back to its default afterwards.
#include <cstdint>

#include "ai/RE_RacelineDatabase.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    reRacelineDatabase::SerialiseGlobalData(s);
    if (s.Good()) FuzzParsed();
  }, [](bool) { reRacelineDatabase::ResetGlobalData(); });
  return 0;
}
