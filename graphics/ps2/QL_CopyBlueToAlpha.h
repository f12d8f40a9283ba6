#pragma once
// The shared sprite lists that copy the blue (or the green) byte of every
// pixel of one 64 x 32 page into its alpha byte: the page is read back as an
// 8-bit indexed texture and each sprite samples the texels that hold those
// bytes. The render schemes and the fog pass use them; the first client of a
// list builds it, the last one frees it. Main thread only.
#include <cstdint>

constexpr int c_qlCopyBlueToAlphaWords = 772;  // GIF tag and 96 sprites
constexpr int c_qlCopyBlueToAlphaQuadwords = c_qlCopyBlueToAlphaWords / 4;

extern uint32_t* g_blueToAlphaBuffer;  // null while no client holds it
extern int blueToAlphaBufferClients;

void qlPS2Internal_CreateCopyBlueToAlphaCode();
void qlPS2Internal_DeleteCopyBlueToAlphaCode();

// The green bytes' list: the same sprites two texel rows lower, the two
// orders of the column rows exchanged; read with bit 3 of u cleared.
extern uint32_t* g_greenToAlphaBuffer;
extern int greenToAlphaBufferClients;

void qlPS2Internal_CreateCopyGreenToAlphaCode();
void qlPS2Internal_DeleteCopyGreenToAlphaCode();

// A list of the caller's own copying one byte of every pixel of `pages`
// consecutive pages (1 to 16) stacked 32 rows apart, read from an 8-bit
// texture one page wide over them; freed by the caller.
constexpr int c_qlCopyByteToAlphaRunPages = 16;
constexpr int qlPS2Internal_CopyByteToAlphaRunWords(int pages) { return 4 + 768 * pages; }
uint32_t* qlPS2Internal_CreateCopyByteToAlphaRun(bool green, int pages);
void qlPS2Internal_DeleteCopyByteToAlphaRun(uint32_t* list);
