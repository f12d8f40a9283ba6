#pragma once
// A small VIF1 packet builder over caller memory (16-byte aligned, normally
// the display list): DMA cnt tags whose counts close themselves, a DIRECT code
// placed so that its data starts on a quadword, and GIF tags whose NLOOP is
// counted from the data added. Nothing here checks the end of the caller's
// buffer: the caller sizes it.
#include <cstdint>

struct sceVif1Packet {
  uint32_t* pBase;     // start of the packet
  uint32_t* pCurrent;  // next word to write
  uint32_t* pDmaTag;   // open DMA tag, null when none
  uint32_t* pVifCode;  // open DIRECT code, null when none
  uint64_t* pGifTag;   // open GIF tag, null when none
  uint32_t gsData;     // 64-bit words added since the GIF tag opened
};

void sceVif1PkInit(sceVif1Packet* packet, void* base);
// Starts again at the base; open tags and codes are forgotten.
void sceVif1PkReset(sceVif1Packet* packet);
// Closes an open DMA tag and opens a cnt tag (irq sets its interrupt bit); the
// words after it are its two VIF code slots.
void sceVif1PkCnt(sceVif1Packet* packet, uint32_t irq);
// A VIF code or data word.
void sceVif1PkAddCode(sceVif1Packet* packet, uint32_t code);
// Pads with NOPs so that a DIRECT code ends a quadword, and opens it.
void sceVif1PkOpenDirectCode(sceVif1Packet* packet, int irq);
// Sets the open DIRECT code's count to the quadwords written since.
void sceVif1PkCloseDirectCode(sceVif1Packet* packet);
// Opens a GIF tag (its NLOOP is filled when it closes).
void sceVif1PkOpenGifTag(sceVif1Packet* packet, uint64_t tag, uint64_t regs);
// NLOOP = data added / NREG (PACKED: one quadword per register, REGLIST: one
// 64-bit word, padded to the quadword).
void sceVif1PkCloseGifTag(sceVif1Packet* packet);
void sceVif1PkAddGsData(sceVif1Packet* packet, uint64_t data);
// One A+D entry: the value, then the register address.
void sceVif1PkAddGsAD(sceVif1Packet* packet, uint32_t address, uint64_t value);
// Closes an open DMA tag, padding to the quadword; returns the end.
uint32_t* sceVif1PkTerminate(sceVif1Packet* packet);
