#include "graphics/ps2/QL_CopyBlueToAlpha.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"

uint32_t* g_blueToAlphaBuffer = nullptr;
int blueToAlphaBufferClients = 0;
uint32_t* g_greenToAlphaBuffer = nullptr;
int greenToAlphaBufferClients = 0;

namespace {

// 12.4 fixed point.
uint64_t Fixed(float v) { return uint64_t(int(v * 16.0f)) & 0xFFFF; }
uint64_t UV(float u, float v) { return Fixed(u) | Fixed(v) << 16; }
uint64_t XY(float x, float y) { return Fixed(x) | Fixed(y) << 16; }

}  // namespace

namespace {

// The 96 sprites over one 64 x 32 page read as an 8-bit texture. Each
// column row of the page holds its pixels' blue bytes in the first two rows
// of its texel rows and their green bytes in the last two, the one kind in
// the order of the pixels, the other turned by four texels; the region
// repeat (bit 3 of u set for blue, clear for green) picks the bytes.
void BuildByteList(uint32_t* w, bool green) {
  uint64_t words[c_qlCopyBlueToAlphaWords / 2];
  int n = 0;
  words[n++] = 0x4400000000008060ull;  // NLOOP 96, EOP, REGLIST, four registers
  words[n++] = 0x3 | 0x5 << 4 | 0x3 << 8 | 0x5 << 12;  // UV, XYZ2, UV, XYZ2
  const float v = green ? 2.0f : 0.0f;
  for (int r = 0; r < 16; ++r) {
    const bool turned = (r & 1) != (green ? 1 : 0);
    const int sprites = turned ? 8 : 4;
    const float du = turned ? 16.0f : 32.0f, dx = turned ? 8.0f : 16.0f;
    const float u0 = turned ? 4.5f : 8.5f, u1 = turned ? 12.5f : 24.5f;
    for (int k = 0; k < sprites; ++k) {
      words[n++] = UV(du * float(k) + u0, 4.0f * float(r) + v + 0.5f);
      words[n++] = XY(dx * float(k), 2.0f * float(r));
      words[n++] = UV(du * float(k) + u1, 4.0f * float(r) + v + 2.5f);
      words[n++] = XY(dx * float(k) + dx, 2.0f * float(r) + 2.0f);
    }
  }
  std::memcpy(w, words, sizeof words);
}

// The same sprites for pages stacked in a frame and a texture one page
// wide: page j 32 pixels and 64 texels on.
void BuildRunList(uint32_t* w, bool green, int rows) {
  uint32_t one[c_qlCopyBlueToAlphaWords];
  BuildByteList(one, green);
  uint64_t page[c_qlCopyBlueToAlphaWords / 2];
  std::memcpy(page, one, sizeof page);
  uint64_t* out = reinterpret_cast<uint64_t*>(w);
  out[0] = 0x4400000000008000ull | uint64_t(96 * rows);
  out[1] = page[1];
  int n = 2;
  for (int j = 0; j < rows; ++j)
    for (int i = 2; i < c_qlCopyBlueToAlphaWords / 2; ++i) {
      // UV words (even) move 64 texels down, XYZ2 words (odd) 32 pixels.
      const bool uv = (i % 2) == 0;
      out[n++] = page[i] + (uint64_t(uint32_t(j * (uv ? 64 : 32) * 16)) << 16);
    }
}

uint32_t* NewList(bool green, const char* who) {
  qlTextureNative_Playstation2_Notify* allocator = qlTextureNative_Playstation2::ms_notify;
  if (!allocator) zorFATAL("%s -- no DMA memory allocator", who);
  uint32_t* w = allocator->AllocDMAMemWords(c_qlCopyBlueToAlphaWords, qlPS2_DMAMemAlign_None);
  BuildByteList(w, green);
  return w;
}

void FreeList(uint32_t** list) {
  if (*list && qlTextureNative_Playstation2::ms_notify)
    qlTextureNative_Playstation2::ms_notify->FreeDMAMem(*list, qlPS2_DMAMemAlign_None);
  *list = nullptr;
}

}  // namespace

void qlPS2Internal_CreateCopyBlueToAlphaCode() {
  if (blueToAlphaBufferClients++ > 0) return;
  g_blueToAlphaBuffer = NewList(false, "qlPS2Internal_CreateCopyBlueToAlphaCode()");
}

void qlPS2Internal_DeleteCopyBlueToAlphaCode() {
  if (blueToAlphaBufferClients <= 0) return;
  if (--blueToAlphaBufferClients > 0) return;
  FreeList(&g_blueToAlphaBuffer);
}

void qlPS2Internal_CreateCopyGreenToAlphaCode() {
  if (greenToAlphaBufferClients++ > 0) return;
  g_greenToAlphaBuffer = NewList(true, "qlPS2Internal_CreateCopyGreenToAlphaCode()");
}

void qlPS2Internal_DeleteCopyGreenToAlphaCode() {
  if (greenToAlphaBufferClients <= 0) return;
  if (--greenToAlphaBufferClients > 0) return;
  FreeList(&g_greenToAlphaBuffer);
}

uint32_t* qlPS2Internal_CreateCopyByteToAlphaRun(bool green, int pages) {
  qlTextureNative_Playstation2_Notify* allocator = qlTextureNative_Playstation2::ms_notify;
  if (!allocator) zorFATAL("qlPS2Internal_CreateCopyByteToAlphaRun() -- no DMA memory allocator");
  if (pages < 1 || pages > c_qlCopyByteToAlphaRunPages)
    zorFATAL("qlPS2Internal_CreateCopyByteToAlphaRun() -- %d pages", pages);
  uint32_t* w = allocator->AllocDMAMemWords(qlPS2Internal_CopyByteToAlphaRunWords(pages), qlPS2_DMAMemAlign_None);
  BuildRunList(w, green, pages);
  return w;
}

void qlPS2Internal_DeleteCopyByteToAlphaRun(uint32_t* list) { FreeList(&list); }
