#pragma once
// DMA channel 1 (to VIF1) of the host. Every address is a 28-bit offset into
// the host arena (platform/mem/pf_arena.h); a tag or data outside it, a
// scratchpad address or a quadword-misaligned one ends the process with a
// message naming the address, never a wild read.
//
// Writing CHCR with STR set runs the whole transfer synchronously before the
// write returns: chain mode walks the tags (cnt, next, ref, refs, refe, call
// with a two-level stack, ret, end), handing tag words (with TTE) and data to
// VIF1. When VIF1 stalls on an interrupt bit, the channel stays busy (CHCR STR
// set) until FBRST STC lets VIF1 go on. A chain longer than 16,777,216 tags is
// taken for a loop and is fatal. Main thread only.
#include <cstdint>

// Register addresses (the console's memory map).
enum : uint32_t {
  D1_CHCR = 0x10009000,
  D1_MADR = 0x10009010,
  D1_QWC = 0x10009020,
  D1_TADR = 0x10009030,
  D1_ASR0 = 0x10009040,
  D1_ASR1 = 0x10009050,
  D_CTRL = 0x1000E000,
  D_STAT = 0x1000E010,
  D_PCR = 0x1000E020,
  GIF_STAT = 0x10003020,
};

// CHCR bits.
enum : uint32_t {
  D_CHCR_DIR = 1u << 0,
  D_CHCR_MOD_CHAIN = 1u << 2,
  D_CHCR_TTE = 1u << 6,
  D_CHCR_TIE = 1u << 7,
  D_CHCR_STR = 1u << 8,
  D_STAT_CIS1 = 1u << 1,
};

// DMA tag IDs (bits 28 to 30 of a tag's first word).
enum {
  DMA_TAG_REFE = 0,
  DMA_TAG_CNT = 1,
  DMA_TAG_NEXT = 2,
  DMA_TAG_REF = 3,
  DMA_TAG_REFS = 4,
  DMA_TAG_CALL = 5,
  DMA_TAG_RET = 6,
  DMA_TAG_END = 7,
};

// CHCR as the library's channel record shows it.
struct sceDmaChcr {
  uint32_t DIR : 1;
  uint32_t : 1;
  uint32_t MOD : 2;
  uint32_t ASP : 2;
  uint32_t TTE : 1;
  uint32_t TIE : 1;
  uint32_t STR : 1;
  uint32_t : 7;
  uint32_t TAG : 16;
};

// A channel's registers, one every 16 bytes as on the console. The record of
// channel 1 is where its registers live: fields may be read and written, but a
// transfer starts only through dmaWriteRegister (D1_CHCR).
struct sceDmaChan {
  sceDmaChcr chcr;
  uint32_t p0[3];
  uint32_t madr;
  uint32_t p1[3];
  uint32_t qwc;
  uint32_t p2[3];
  uint32_t tadr;
  uint32_t p3[3];
  uint32_t as0;
  uint32_t p4[3];
  uint32_t as1;
  uint32_t p5[3];
  uint32_t p6[8];
  uint32_t sadr;
  uint32_t p7[3];
};

uint32_t dmaReadRegister(uint32_t address);
void dmaWriteRegister(uint32_t address, uint32_t value);

// The registers of a channel (0 to 9); only channel 1 transfers.
sceDmaChan* dmaChannel(int channel);

// Stops every channel and clears their registers and D_STAT.
void dmaReset();

// Host memory for a DMA range; pfFatal (naming `what` and the address) when it
// leaves the arena, is a scratchpad address or is not quadword aligned.
const void* dmaSourcePointer(uint32_t address, uint32_t bytes, const char* what);
// The DMA address of host memory inside the arena (pfFatal outside).
uint32_t dmaAddressOf(const void* p);
