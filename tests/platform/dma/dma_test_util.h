#pragma once
// DMA memory and tags for the tests of the DMA walker and what it feeds
// (VIF1, VU1, the graphics pipeline).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/dma/dma.h"
#include "platform/mem/pf_arena.h"

namespace dmatest {

// Zeroed quadwords from the arena (set up on first use).
inline uint32_t* Take(uint32_t qwords) {
  pfArenaInit(16u << 20);
  void* p = pfArenaTake(qwords * 16, 16);
  EXPECT_NE(p, nullptr);
  if (p) std::memset(p, 0, qwords * 16);
  return static_cast<uint32_t*>(p);
}

inline uint32_t Addr(const void* p) { return dmaAddressOf(p); }

// A source-chain tag: id, quadword count and address, then two VIF words.
inline void Tag(uint32_t* q, uint32_t id, uint32_t qwc, uint32_t addr, uint32_t vif0,
                uint32_t vif1) {
  q[0] = id << 28 | qwc;
  q[1] = addr;
  q[2] = vif0;
  q[3] = vif1;
}

}  // namespace dmatest
