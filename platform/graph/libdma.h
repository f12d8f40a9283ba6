#pragma once
// The DMA library the renderer calls: a reset and the channel records. A
// record is where the channel's registers live (platform/dma/dma.h); setting
// chcr.TTE there is how the renderer asks for tags to reach VIF1.
#include "platform/dma/dma.h"

enum {
  SCE_DMA_VIF0 = 0,
  SCE_DMA_VIF1 = 1,
  SCE_DMA_GIF = 2,
};

// Stops every channel and clears their registers (mode 1), as at start-up.
int sceDmaReset(int mode);
// The record of a channel 0 to 9 (null for another number).
sceDmaChan* sceDmaGetChan(int id);
