#include "platform/mpeg/pf_ipu.h"

#include <cstring>
#include <vector>

#include "platform/console/pf_console.h"
#include "platform/dma/dma.h"

namespace {
uint32_t s_d4Chcr = 0, s_d4Madr = 0, s_d4Qwc = 0;
std::vector<uint8_t> s_ipuQueue;
size_t s_ipuHead = 0;  // first byte not yet taken
uint32_t s_ipuTransfers = 0;

void IpuTransfer() {
  ++s_ipuTransfers;
  if (s_d4Qwc == 0) return;
  const uint32_t bytes = s_d4Qwc * 16u;
  const uint8_t* from = static_cast<const uint8_t*>(dmaSourcePointer(s_d4Madr, bytes, "DMA channel 4 (to IPU)"));
  // Compact before growing: the queue is taken from the front.
  if (s_ipuHead > 0 && s_ipuHead == s_ipuQueue.size()) {
    s_ipuQueue.clear();
    s_ipuHead = 0;
  } else if (s_ipuHead > (1u << 16)) {
    s_ipuQueue.erase(s_ipuQueue.begin(), s_ipuQueue.begin() + std::ptrdiff_t(s_ipuHead));
    s_ipuHead = 0;
  }
  s_ipuQueue.insert(s_ipuQueue.end(), from, from + bytes);
  s_d4Madr += bytes;
  s_d4Qwc = 0;
}
}  // namespace

bool ipuDmaOwns(uint32_t address) { return address == D4_CHCR || address == D4_MADR || address == D4_QWC; }

uint32_t ipuDmaReadRegister(uint32_t address) {
  if (address == D4_CHCR) return s_d4Chcr;
  if (address == D4_MADR) return s_d4Madr;
  return s_d4Qwc;
}

void ipuDmaWriteRegister(uint32_t address, uint32_t value) {
  if (address == D4_MADR) {
    s_d4Madr = value;
    return;
  }
  if (address == D4_QWC) {
    s_d4Qwc = value & 0xFFFFu;
    return;
  }
  if (!(value & D_CHCR_STR)) {
    s_d4Chcr = value;
    return;
  }
  if (value != D4_CHCR_TO_IPU_START) pfFatal("DMA channel 4: CHCR %08x is not supported (only 0x101)", value);
  IpuTransfer();
  s_d4Chcr = value & ~D_CHCR_STR;
}

size_t ipuQueueSize() { return s_ipuQueue.size() - s_ipuHead; }
const uint8_t* ipuQueueData() { return s_ipuQueue.data() + s_ipuHead; }
void ipuQueueTake(size_t n) {
  const size_t have = ipuQueueSize();
  s_ipuHead += n < have ? n : have;
}
void ipuQueueClear() {
  s_ipuQueue.clear();
  s_ipuHead = 0;
}
uint32_t ipuTransferCount() { return s_ipuTransfers; }
void ipuReset() {
  ipuQueueClear();
  s_d4Chcr = s_d4Madr = s_d4Qwc = 0;
  s_ipuTransfers = 0;
}
