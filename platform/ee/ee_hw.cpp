#include "platform/ee/ee_hw.h"

#include "platform/console/pf_console.h"
#include "platform/dma/dma.h"
#include "platform/ee/ee_timer.h"
#include "platform/mpeg/pf_ipu.h"
#include "platform/vif/vif.h"

namespace {
bool IsVif(uint32_t a) { return a >= 0x10003800 && a < 0x10004000; }
bool IsDma(uint32_t a) { return (a >= 0x10008000 && a < 0x1000F000) || a == GIF_STAT; }
}  // namespace

uint32_t eeHwRead32(uint32_t address) {
  if (ipuDmaOwns(address)) return ipuDmaReadRegister(address);
  if (eeTimerOwns(address)) return eeTimerReadRegister(address);
  if (IsDma(address)) return dmaReadRegister(address);
  if (IsVif(address)) return vifReadRegister(address);
  pfFatal("read of unknown hardware register %08x", address);
}

void eeHwWrite32(uint32_t address, uint32_t value) {
  if (ipuDmaOwns(address)) return ipuDmaWriteRegister(address, value);
  if (eeTimerOwns(address)) return eeTimerWriteRegister(address, value);
  if (IsDma(address)) return dmaWriteRegister(address, value);
  if (IsVif(address)) return vifWriteRegister(address, value);
  pfFatal("write of %08x to unknown hardware register %08x", value, address);
}
