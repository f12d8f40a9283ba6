#include "foundation/OS_SIFDMAController_PS2.h"

#include "foundation/ZOR_Debug.h"
#include "platform/ee/ee_kernel.h"

namespace {
volatile uint8_t s_delayToggle = 0;

void Delay() {
  for (int i = 0; i < 10000; ++i) s_delayToggle = uint8_t(s_delayToggle ^ 1);
}
}  // namespace

osSIFDMAController_PS2::EEToIOPTransfer::EEToIOPTransfer() : m_request{nullptr, 0, 0, 0}, m_transferId(0) {}

osSIFDMAController_PS2::EEToIOPTransfer::~EEToIOPTransfer() { WaitUntilAsynchronousTransferComplete(); }

void osSIFDMAController_PS2::EEToIOPTransfer::SetTransfer(const void* source,
                                                          osIOPAddress destination, int size) {
  if (uint32_t(size) > c_maxTransferSize) {
    zorFATAL("EE to IOP DMA transfer too large (%08x bytes, maximum %08x)", uint32_t(size),
             c_maxTransferSize);
  }
  m_request.source = source;
  m_request.destination = destination;
  m_request.size = uint32_t(size);
  m_request.mode = 0;
}

void osSIFDMAController_PS2::EEToIOPTransfer::AsynchronousTransfer() {
  WaitUntilAsynchronousTransferComplete();
  // The DMA reads memory, not the data cache.
  FlushCache(0);
  m_transferId = sceSifSetDma(&m_request, 1);
}

bool osSIFDMAController_PS2::EEToIOPTransfer::IsAsynchronousTransferComplete() const {
  return sceSifDmaStat(m_transferId) < 0;
}

void osSIFDMAController_PS2::EEToIOPTransfer::WaitUntilAsynchronousTransferComplete() {
  if (m_transferId == 0) return;
  while (!IsAsynchronousTransferComplete()) {
    Delay();
    eeWaitHook("SIF DMA to the IOP");
  }
  eeWaitDone();
}

void osSIFDMAController_PS2::EEToIOPTransfer::SynchronousTransfer() {
  AsynchronousTransfer();
  WaitUntilAsynchronousTransferComplete();
}
