#pragma once
// I/O-processor memory for the main processor's code: allocations that fail
// loudly, and blocks with a chosen alignment. IOP addresses are 32-bit
// offsets into the IOP's memory, never host pointers.
#include <cstdint>

typedef uint32_t osIOPAddress;

class osIOPMemoryServices_PS2 {
 public:
  // Fatal when no block fits.
  static osIOPAddress AllocateUnaligned(uint32_t bytes);
  // Fatal for address 0 and when the IOP refuses the free.
  static void DeallocateUnaligned(osIOPAddress address);
  static uint32_t GetLargestFree();
  static uint32_t GetTotalFree();

  // The sound device's hook for tracing IOP memory; null clears it.
  static void RegisterAudioSubsystemMemoryTraceCallback(void (*callback)());
  static void (*GetAudioSubsystemMemoryTraceCallback())();

  class MemoryAlignedBlock {
   public:
    MemoryAlignedBlock() : m_raw(0) {}
    ~MemoryAlignedBlock();
    // alignment: a power of two. Returns the aligned address.
    osIOPAddress Allocate(uint32_t bytes, uint32_t alignment);
    void Deallocate();
    osIOPAddress GetRaw() const { return m_raw; }

   private:
    MemoryAlignedBlock(const MemoryAlignedBlock&) = delete;
    MemoryAlignedBlock& operator=(const MemoryAlignedBlock&) = delete;
    osIOPAddress m_raw;
  };

 private:
  static void (*s_audioSubsystemMemoryTraceCallback)();
};
