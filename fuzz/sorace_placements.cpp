// A track's sound placements ("Tracks/NAME/EnvSound.txt") over arbitrary
// text. The zones' voices come from a device that sends nothing; the
// manager and its zones go afterwards.
#include <cstdint>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_Voice3D.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"

namespace {

class FuzzVoice : public uqVoice3D {
 public:
  FuzzVoice() : uqVoice3D(nullptr, 0) {}

 protected:
  bool DoIsAttributeSupported(uqAttribute) const override { return true; }
};

class FuzzDevice : public uqAudioDeviceBase {
 public:
  void QueryIopMemory(int& a, int& b, int& c) override { a = b = c = 0; }
  void QuerySpuMemory(int& a, int& b, int& c) override { a = b = c = 0; }
  void QueryIopLocalMemory(int& a, int& b, int& c) override { a = b = c = 0; }
  void SilenceVoices() override {}

 protected:
  uqVoice3D* DoCreateVoice3D(unsigned) override { return new FuzzVoice(); }
  void DoDeleteVoice3D(uqVoice3D* v) override { delete v; }
};

FuzzDevice* s_fuzzDevice = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    s_fuzzDevice = new FuzzDevice();  // for this input alone: other targets see none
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
