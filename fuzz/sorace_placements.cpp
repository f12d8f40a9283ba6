// A track's sound placements ("Tracks/NAME/EnvSound.txt") over arbitrary
// text. The zones' voices come from a device that sends nothing; the
// manager and its zones go afterwards.
#include <cstdint>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "sound/UQ_SilentAudioDevice.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"

namespace {

uqSilentAudioDevice* s_fuzzDevice = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    s_fuzzDevice = new uqSilentAudioDevice();  // for this input alone: other targets see none
    soEnvironmentalSoundManager::Startup();
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    soEnvironmentalSoundManager::s_instance->Serialise(s);
    if (!s.Good()) return;
    FuzzParsed();
    soEnvironmentalSoundManager::s_instance->Update(0.02f);
  }, [](bool) {
    soEnvironmentalSoundManager::Shutdown();
    delete s_fuzzDevice;
    s_fuzzDevice = nullptr;
  });
  return 0;
}
