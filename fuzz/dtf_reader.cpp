// Texture files (".dtf") over arbitrary bytes: both readers read a texture
// or refuse it; only an unknown format code for a console texture ends in
// the reader's fatal error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/BQ_MemoryStream.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"

namespace {
struct HeapNotify : qlTextureNative_Playstation2_Notify {
  uint32_t* AllocDMAMemWords(int words, qlPS2_DMAMemAlignType) override {
    return static_cast<uint32_t*>(std::calloc(size_t(words), 4));
  }
  void FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType) override { std::free(p); }
};

void ReadDtfReader(const uint8_t* data, size_t size) {
  {
    bqBinaryMemoryInputStream in(data, int(size));
    qlxDressilTextureFormat reader(&in);
    if (reader.Read()) {
      FuzzParsed();
      uint32_t sum = 0;
      for (int y = 0; y < reader.GetHeight(); ++y)
        for (int x = 0; x < reader.GetWidth(); ++x) sum += reader.GetPixel(x, y);
      if (sum == 0x12345678u) std::printf("!");
    }
  }
  HeapNotify notify;
  qlTextureNative_Playstation2::ms_notify = &notify;
  qlPS2ConverterData desc;
  bqBinaryMemoryInputStream in(data, int(size));
  qlxDressilTextureFormatPS2 reader(&in, &desc);
  if (reader.Read()) {
    FuzzParsed();
    for (int i = 0; i < desc.imageCount; ++i) {
      notify.FreeDMAMem(desc.images[i]->data, qlPS2_DMAMemAlign_128Plus16);
      delete desc.images[i];
    }
  }
  qlTextureNative_Playstation2::ms_notify = nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  FuzzRun([&] { ReadDtfReader(data, size); },
          [&](bool) {
            qlTextureNative_Playstation2::ms_notify = nullptr;  // it lived on the stack
          });
  return 0;
}
