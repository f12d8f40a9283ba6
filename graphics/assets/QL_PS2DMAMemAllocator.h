#pragma once
// How native textures and microcode clients reach the render device's DMA
// memory: blocks in the host arena, where DMA reads them. The device
// implements it; the assets only see this interface.
#include <cstdint>

enum qlPS2_DMAMemAlignType : int {
  qlPS2_DMAMemAlign_None = 0,
  qlPS2_DMAMemAlign_128Plus16 = 1,  // 16 bytes past a 128-byte boundary
  qlPS2_DMAMemAlign_64 = 2,
};

class qlPS2_DMAMemAllocator {
 public:
  virtual uint32_t* AllocDMAMemWords(int words, qlPS2_DMAMemAlignType align) = 0;
  virtual void FreeDMAMem(uint32_t* p, qlPS2_DMAMemAlignType align) = 0;
  virtual ~qlPS2_DMAMemAllocator() {}
};
