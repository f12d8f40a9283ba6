#include "foundation/OS_IOPMemoryServices_PS2.h"

#include "foundation/ZOR_Debug.h"
#include "platform/sif/sif_iop.h"

void (*osIOPMemoryServices_PS2::s_audioSubsystemMemoryTraceCallback)() = nullptr;

osIOPAddress osIOPMemoryServices_PS2::AllocateUnaligned(uint32_t bytes) {
  const osIOPAddress address = sceSifAllocSysMemory(1, bytes, 0);
  if (address == 0) {
    zorFATAL("osIOPMemoryServices: attempting to alloc %d bytes, largest block is only %d, total "
             "available is %d",
             int(bytes), int(GetLargestFree()), int(GetTotalFree()));
  }
  return address;
}

void osIOPMemoryServices_PS2::DeallocateUnaligned(osIOPAddress address) {
  if (address == 0) zorFATAL("osIOPMemoryServices: Attempting to free NULL");
  if (sceSifFreeSysMemory(address) != 0) zorFATAL("osIOPMemoryServices: sceSifFreeIopHeap() failed");
}

uint32_t osIOPMemoryServices_PS2::GetLargestFree() {
  const int bytes = sceSifQueryMaxFreeMemSize();
  if (bytes < 0) zorFATAL("osIOPMemoryServices: GetLargestFree() failed");
  return uint32_t(bytes);
}

uint32_t osIOPMemoryServices_PS2::GetTotalFree() {
  const int bytes = sceSifQueryTotalFreeMemSize();
  if (bytes < 0) zorFATAL("osIOPMemoryServices: GetTotalFree() failed");
  return uint32_t(bytes);
}

void osIOPMemoryServices_PS2::RegisterAudioSubsystemMemoryTraceCallback(void (*callback)()) {
  s_audioSubsystemMemoryTraceCallback = callback;
}

void (*osIOPMemoryServices_PS2::GetAudioSubsystemMemoryTraceCallback())() {
  return s_audioSubsystemMemoryTraceCallback;
}

osIOPMemoryServices_PS2::MemoryAlignedBlock::~MemoryAlignedBlock() {
  if (m_raw) Deallocate();
}

osIOPAddress osIOPMemoryServices_PS2::MemoryAlignedBlock::Allocate(uint32_t bytes,
                                                                   uint32_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    zorFATAL("osIOPMemoryServices: alignment %u is not a power of two", alignment);
  }
  if (uint64_t(bytes) + alignment - 1 > 0xFFFFFFFFu) {
    zorFATAL("osIOPMemoryServices: attempting to alloc %u bytes aligned to %u", bytes, alignment);
  }
  if (m_raw) Deallocate();
  m_raw = AllocateUnaligned(bytes + alignment - 1);
  return (m_raw + alignment - 1) & ~(alignment - 1);
}

void osIOPMemoryServices_PS2::MemoryAlignedBlock::Deallocate() {
  DeallocateUnaligned(m_raw);
  m_raw = 0;
}
