#pragma once
// The one way the host's DMA, VIF1, VU1 and graphics library hand GIF data to
// the graphics synthesiser. Calls are serialised with the field clock, whose
// vertical blank also reaches the synthesiser, so a real-mode timer thread
// never meets the program inside it.
#include <cstdint>

// GIF data of qwc quadwords on path 1, 2 or 3.
void eeGifWrite(int path, const uint64_t* data, uint32_t qwc);

// Tests: a recording double in place of the synthesiser; null restores it.
typedef void (*eeGifSink)(int path, const uint64_t* data, uint32_t qwc);
void eeSetGifSink(eeGifSink sink);
