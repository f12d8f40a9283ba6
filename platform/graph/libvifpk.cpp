#include "platform/graph/libvifpk.h"

#include <cstring>

#include "platform/console/pf_console.h"

namespace {

uint32_t WordInQuad(const uint32_t* p) { return uint32_t(reinterpret_cast<uintptr_t>(p) >> 2) & 3; }

void PadToQuad(sceVif1Packet* p) {
  while (WordInQuad(p->pCurrent) != 0) *p->pCurrent++ = 0;
}

void CloseDmaTag(sceVif1Packet* p) {
  if (!p->pDmaTag) return;
  PadToQuad(p);
  const uint32_t qwc = uint32_t(p->pCurrent - (p->pDmaTag + 4)) / 4;
  if (qwc > 0xFFFF) pfFatal("VIF1 packet: DMA tag of %u quadwords", qwc);
  p->pDmaTag[0] = (p->pDmaTag[0] & 0xFFFF0000u) | qwc;
  p->pDmaTag = nullptr;
}

}  // namespace

void sceVif1PkInit(sceVif1Packet* packet, void* base) {
  if (reinterpret_cast<uintptr_t>(base) & 15) pfFatal("VIF1 packet: base %p is not quadword aligned", base);
  packet->pBase = static_cast<uint32_t*>(base);
  sceVif1PkReset(packet);
}

void sceVif1PkReset(sceVif1Packet* packet) {
  packet->pCurrent = packet->pBase;
  packet->pDmaTag = nullptr;
  packet->pVifCode = nullptr;
  packet->pGifTag = nullptr;
  packet->gsData = 0;
}

void sceVif1PkCnt(sceVif1Packet* packet, uint32_t irq) {
  CloseDmaTag(packet);
  PadToQuad(packet);
  packet->pDmaTag = packet->pCurrent;
  packet->pCurrent[0] = 0x10000000u | (irq ? 0x80000000u : 0);
  packet->pCurrent[1] = 0;
  packet->pCurrent += 2;
}

void sceVif1PkAddCode(sceVif1Packet* packet, uint32_t code) { *packet->pCurrent++ = code; }

void sceVif1PkOpenDirectCode(sceVif1Packet* packet, int irq) {
  while (WordInQuad(packet->pCurrent) != 3) *packet->pCurrent++ = 0;
  packet->pVifCode = packet->pCurrent;
  *packet->pCurrent++ = 0x50000000u | (irq ? 0x80000000u : 0);
}

void sceVif1PkCloseDirectCode(sceVif1Packet* packet) {
  if (!packet->pVifCode) pfFatal("VIF1 packet: DIRECT closed while none is open");
  PadToQuad(packet);
  const uint32_t qwc = uint32_t(packet->pCurrent - (packet->pVifCode + 1)) / 4;
  if (qwc > 0xFFFF) pfFatal("VIF1 packet: DIRECT of %u quadwords", qwc);
  packet->pVifCode[0] = (packet->pVifCode[0] & 0xFFFF0000u) | qwc;
  packet->pVifCode = nullptr;
}

void sceVif1PkOpenGifTag(sceVif1Packet* packet, uint64_t tag, uint64_t regs) {
  PadToQuad(packet);
  packet->pGifTag = reinterpret_cast<uint64_t*>(packet->pCurrent);
  const uint64_t words[2] = {tag & ~uint64_t(0x7FFF), regs};
  std::memcpy(packet->pCurrent, words, 16);
  packet->pCurrent += 4;
  packet->gsData = 0;
}

void sceVif1PkCloseGifTag(sceVif1Packet* packet) {
  if (!packet->pGifTag) pfFatal("VIF1 packet: GIF tag closed while none is open");
  uint64_t tag;
  std::memcpy(&tag, packet->pGifTag, 8);
  uint32_t nreg = uint32_t(tag >> 60) & 0xF;
  if (nreg == 0) nreg = 16;
  const uint32_t flg = uint32_t(tag >> 58) & 3;
  uint32_t nloop;
  if (flg == 0) {
    nloop = packet->gsData / 2 / nreg;
  } else if (flg == 1) {
    nloop = packet->gsData / nreg;
    if (packet->gsData & 1) sceVif1PkAddGsData(packet, 0);
  } else {
    nloop = packet->gsData / 2;
  }
  if (nloop > 0x7FFF) pfFatal("VIF1 packet: GIF tag with NLOOP %u", nloop);
  tag = (tag & ~uint64_t(0x7FFF)) | nloop;
  std::memcpy(packet->pGifTag, &tag, 8);
  packet->pGifTag = nullptr;
}

void sceVif1PkAddGsData(sceVif1Packet* packet, uint64_t data) {
  std::memcpy(packet->pCurrent, &data, 8);
  packet->pCurrent += 2;
  ++packet->gsData;
}

void sceVif1PkAddGsAD(sceVif1Packet* packet, uint32_t address, uint64_t value) {
  sceVif1PkAddGsData(packet, value);
  sceVif1PkAddGsData(packet, address);
}

uint32_t* sceVif1PkTerminate(sceVif1Packet* packet) {
  CloseDmaTag(packet);
  PadToQuad(packet);
  return packet->pCurrent;
}
