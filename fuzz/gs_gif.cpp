// Random GIF streams into the host GS: tags, packed and register-list data,
// image transfers both ways and the read circuits, with arbitrary privileged
// registers. Nothing may read or write outside local memory (sanitizer runs).
//
// Input: 80 bytes of privileged registers (PMODE, SMODE1, SMODE2, DISPFB1,
// DISPLAY1, DISPFB2, DISPLAY2, BGCOLOR, CSR, IMR; missing bytes are zero), then
// operations: a byte op; op % 4 < 3 sends the next byte's count of quadwords on
// path op % 4 + 1 (zero-padded at the end of the input); op % 4 == 3 reads back
// the next byte's count of quadwords.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fork.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_priv.h"

namespace {

void RunGsGif(const uint8_t* data, size_t size) {
  if (size > 4096) return;  // larger inputs only repeat what these cover, slowly
  gsReset();
  uint64_t priv[10] = {};
  if (size) std::memcpy(priv, data, size < sizeof priv ? size : sizeof priv);
  GsPrivRegs& p = gsPriv();
  uint64_t* slots[10] = {&p.PMODE, &p.SMODE1, &p.SMODE2, &p.DISPFB1, &p.DISPLAY1,
                         &p.DISPFB2, &p.DISPLAY2, &p.BGCOLOR, &p.CSR, &p.IMR};
  for (int i = 0; i < 10; ++i) *slots[i] = priv[i];
  size_t pos = sizeof priv;
  std::vector<uint64_t> q;
  while (pos + 2 <= size) {
    const uint8_t op = data[pos], count = data[pos + 1];
    pos += 2;
    q.assign(size_t(count) * 2 + 2, 0);
    if (op % 4 == 3) {
      gsReadImage(q.data(), count);
      continue;
    }
    const size_t bytes = size_t(count) * 16;
    const size_t have = size - pos < bytes ? size - pos : bytes;
    std::memcpy(q.data(), data + pos, have);
    pos += have;
    gsGifWrite(op % 4 + 1, q.data(), count);
  }
  // Pictures up to 256x256 are composed whole; a larger one is refused
  // after its size is worked out (each pixel costs the same, so larger
  // ones would only slow the runs).
  static std::vector<uint32_t> picture(256 * 256);
  int w = 0, h = 0;
  gsComposePicture(picture.data(), uint32_t(picture.size()), &w, &h);
  // Accepted: the stream drew or stored something in local memory.
  if (FuzzCheckingParses()) {
    const uint8_t* memory = gsLocalMemory();
    for (size_t i = 0; i < GS_LOCAL_MEMORY_BYTES; ++i) {
      if (memory[i]) {
        FuzzParsed();
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunGsGif(data, size); });
  return 0;
}
