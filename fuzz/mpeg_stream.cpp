// Movies over arbitrary bytes: a stream on a small ring (the full-screen
// ring for program streams) demultiplexes (a
// program stream when the bytes start with a pack) and decodes through the
// decoder's callbacks, playing until it stops. Allowed ends: pictures, the
// movie's end, or one of the stream's fatal errors; anything the host layer
// takes for a broken contract, or a crash, is a finding.
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/ZOR_MemoryManager.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "platform/mpeg/pf_ipu.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_MusicStream.h"
#include "ui/FMV_StreamPS2.h"
#include "ui/FMV_System.h"

namespace {

struct MpegFuzzNotify : qlTextureNative_Playstation2_Notify {
  uint32_t* AllocDMAMemWords(int words, qlPS2_DMAMemAlignType) override {
    return static_cast<uint32_t*>(zorInternal_OperatorNew(size_t(words) * 4));
  }
  void FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType) override {
    if (p) zorInternal_OperatorDelete(p);
  }
};

struct MpegFuzzMusic : uqMusicStream {
  MpegFuzzMusic() : uqMusicStream(nullptr, 1) {}
  bool DoIsAttributeSupported(uqAttribute) const override { return true; }
};

struct MpegFuzzDevice : uqAudioDeviceBase {
  void QueryIopMemory(int&, int&, int&) override {}
  void QuerySpuMemory(int&, int&, int&) override {}
  void QueryIopLocalMemory(int&, int&, int&) override {}
  void SilenceVoices() override {}
  uqMusicStream* DoCreateMusicStream(unsigned) override { return new MpegFuzzMusic; }
  void DoDeleteMusicStream(uqMusicStream* s) override { delete s; }
};

void RunMpegStream(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    zorMemoryManager_Startup();
    started = true;
  }
  static MpegFuzzNotify notify;
  static MpegFuzzDevice device;
  qlTextureNative_Playstation2::ms_notify = &notify;
  uqAudioDeviceBase::s_instance = &device;
  const bool pss = size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xBA;
  const std::string dir = FuzzTempDir();
  FuzzUseDataRoot(dir);
  const std::string name = pss ? "z8fuzz_movie.pss" : "z8fuzz_movie.m2v";
  if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  ipuReset();
  // The full-screen item's ring for program streams, whose sound shares it.
  fmvStream* s = fmvSystem::CreateStream(name.c_str(), 50.0f, pss ? 512000 : 65536, 0);
  s->Play(false);
  fmvStreamPS2* ps2 = static_cast<fmvStreamPS2*>(s);
  bool pictures = false;
  for (int i = 0; i < 2000 && (s->IsPlaying() || ps2->IsStarting()); ++i) {
    s->Update();
    pictures = pictures || ps2->LastPicture() >= 0;
  }
  if (pictures) FuzzParsed();
}

void ResetMpegStream() {
  fmvSystem::Shutdown();
  g_MissedVideoEndCount = 0;
  qlTextureNative_Playstation2::ms_notify = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunMpegStream(data, size); }, [](bool) { ResetMpegStream(); });
  return 0;
}
