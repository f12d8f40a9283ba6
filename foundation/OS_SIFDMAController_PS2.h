#pragma once
// One DMA transfer from main memory to I/O-processor memory over the SIF. A
// record may be reused only once its transfer has finished; starting it again
// waits for that itself.
#include <cstdint>

#include "foundation/OS_IOPMemoryServices_PS2.h"
#include "platform/sif/sif_iop.h"

class osSIFDMAController_PS2 {
 public:
  static constexpr uint32_t c_maxTransferSize = 0xFFFF0;

  class EEToIOPTransfer {
   public:
    EEToIOPTransfer();
    ~EEToIOPTransfer();  // waits for the transfer to finish

    // Fatal above c_maxTransferSize bytes.
    void SetTransfer(const void* source, osIOPAddress destination, int size);
    void AsynchronousTransfer();
    bool IsAsynchronousTransferComplete() const;
    void WaitUntilAsynchronousTransferComplete();
    void SynchronousTransfer();

    const SifDmaTransfer& GetRequest() const { return m_request; }
    uint32_t GetTransferId() const { return m_transferId; }

   private:
    EEToIOPTransfer(const EEToIOPTransfer&) = delete;
    EEToIOPTransfer& operator=(const EEToIOPTransfer&) = delete;
    SifDmaTransfer m_request;  // source, destination, size, mode
    uint32_t m_transferId;
  };
};
