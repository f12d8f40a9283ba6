#pragma once
// The shared sprite list that copies the blue byte of every pixel of one
// 64 x 32 page into its alpha byte: the page is read back as an 8-bit
// indexed texture and each sprite samples the texels that hold the blue
// bytes. The render schemes and the fog pass use it; the first client
// builds it, the last one frees it. Main thread only.
#include <cstdint>

constexpr int c_qlCopyBlueToAlphaWords = 772;  // GIF tag and 96 sprites
constexpr int c_qlCopyBlueToAlphaQuadwords = c_qlCopyBlueToAlphaWords / 4;

extern uint32_t* g_blueToAlphaBuffer;  // null while no client holds it
extern int blueToAlphaBufferClients;

void qlPS2Internal_CreateCopyBlueToAlphaCode();
void qlPS2Internal_DeleteCopyBlueToAlphaCode();
