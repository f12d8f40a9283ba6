#include "graphics/ps2/QL_CopyBlueToAlpha.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"

uint32_t* g_blueToAlphaBuffer = nullptr;
int blueToAlphaBufferClients = 0;

namespace {

// 12.4 fixed point.
uint64_t Fixed(float v) { return uint64_t(int(v * 16.0f)) & 0xFFFF; }
uint64_t UV(float u, float v) { return Fixed(u) | Fixed(v) << 16; }
uint64_t XY(float x, float y) { return Fixed(x) | Fixed(y) << 16; }

}  // namespace

void qlPS2Internal_CreateCopyBlueToAlphaCode() {
  if (blueToAlphaBufferClients++ > 0) return;
  qlTextureNative_Playstation2_Notify* allocator = qlTextureNative_Playstation2::ms_notify;
  if (!allocator) zorFATAL("qlPS2Internal_CreateCopyBlueToAlphaCode() -- no DMA memory allocator");
  uint32_t* w = allocator->AllocDMAMemWords(c_qlCopyBlueToAlphaWords, qlPS2_DMAMemAlign_None);
  uint64_t words[c_qlCopyBlueToAlphaWords / 2];
  int n = 0;
  words[n++] = 0x4400000000008060ull;  // NLOOP 96, EOP, REGLIST, four registers
  words[n++] = 0x3 | 0x5 << 4 | 0x3 << 8 | 0x5 << 12;  // UV, XYZ2, UV, XYZ2
  // Even rows hold the blue bytes of 16-pixel runs, odd rows of 8-pixel runs.
  for (int r = 0; r < 16; ++r) {
    const bool odd = r & 1;
    const int sprites = odd ? 8 : 4;
    const float du = odd ? 16.0f : 32.0f, dx = odd ? 8.0f : 16.0f;
    const float u0 = odd ? 4.5f : 8.5f, u1 = odd ? 12.5f : 24.5f;
    for (int k = 0; k < sprites; ++k) {
      words[n++] = UV(du * float(k) + u0, 4.0f * float(r) + 0.5f);
      words[n++] = XY(dx * float(k), 2.0f * float(r));
      words[n++] = UV(du * float(k) + u1, 4.0f * float(r) + 2.5f);
      words[n++] = XY(dx * float(k) + dx, 2.0f * float(r) + 2.0f);
    }
  }
  std::memcpy(w, words, sizeof words);
  g_blueToAlphaBuffer = w;
}

void qlPS2Internal_DeleteCopyBlueToAlphaCode() {
  if (blueToAlphaBufferClients <= 0) return;
  if (--blueToAlphaBufferClients > 0) return;
  if (g_blueToAlphaBuffer && qlTextureNative_Playstation2::ms_notify)
    qlTextureNative_Playstation2::ms_notify->FreeDMAMem(g_blueToAlphaBuffer, qlPS2_DMAMemAlign_None);
  g_blueToAlphaBuffer = nullptr;
}
