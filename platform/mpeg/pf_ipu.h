#pragma once
// The IPU's input side on the host: DMA channel 4 (memory to IPU) and the
// queue of bytes it delivers, which the MPEG stand-in (pf_mpeg.h) decodes.
//
// Writing CHCR (0x1000B400) = 0x101 copies QWC (0x1000B420) quadwords from
// MADR (0x1000B410, an offset into the host arena, bounds-checked) to the end
// of the queue and finishes at once: STR reads back clear. A write with STR
// set and any other mode is a contract break (pfFatal). A transfer of 0
// quadwords delivers nothing. Main thread only.
#include <cstddef>
#include <cstdint>

enum : uint32_t {
  D4_CHCR = 0x1000B400,
  D4_MADR = 0x1000B410,
  D4_QWC = 0x1000B420,
  D4_CHCR_TO_IPU_START = 0x101,
};

bool ipuDmaOwns(uint32_t address);
uint32_t ipuDmaReadRegister(uint32_t address);
void ipuDmaWriteRegister(uint32_t address, uint32_t value);

// Bytes delivered and not yet taken.
size_t ipuQueueSize();
const uint8_t* ipuQueueData();
// Takes n bytes (at most the size) off the front.
void ipuQueueTake(size_t n);
// Empties the queue (the decoder's reset); the registers stay.
void ipuQueueClear();
// Transfers started since the last reset (empty ones included).
uint32_t ipuTransferCount();
// Clears the queue, the registers and the count.
void ipuReset();
