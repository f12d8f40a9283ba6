#pragma once
// The hardware registers the renderer reads and writes directly, by their
// console addresses: DMA (D1_CHCR ... D_STAT, GIF_STAT, platform/dma/dma.h) and
// VIF0/VIF1 (platform/vif/vif.h). Writing D1_CHCR with STR runs the transfer
// (see dma.h). An address that is neither is pfFatal. Main thread only.
#include <cstdint>

uint32_t eeHwRead32(uint32_t address);
void eeHwWrite32(uint32_t address, uint32_t value);
