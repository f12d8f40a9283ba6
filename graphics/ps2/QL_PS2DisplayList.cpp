/*
 * Hands out space in the list being built from a single moving cursor: opening sets the bounds,
 * and each append checks the room, advances, and leaves the caller to fill the words.
 */
#include "graphics/ps2/QL_PS2DisplayList.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "platform/mem/pf_arena.h"

uint32_t* startVU1Task = nullptr;
uint32_t* currentVU1Task = nullptr;
uint32_t* currentVU1TaskEnd = nullptr;

void qlPS2Internal_OpenDisplayList(uint32_t* start, uint32_t bytes) {
  if (start && (bytes % 16 != 0 || !pfArenaContains(start, bytes)))
    zorFATAL("qlPS2Internal_OpenDisplayList() -- a list of %u bytes outside the DMA arena", bytes);
  startVU1Task = start;
  currentVU1Task = start;
  currentVU1TaskEnd = start ? start + bytes / 4 : nullptr;
}

uint32_t* qlPS2Internal_AppendToDisplayList(int quadwords) {
  // The pointers count 32-bit words, so 40 words left hold 10 quadwords and asking for 11 is
  // fatal. A closed cursor fails here too.
  if (!currentVU1Task || quadwords < 0 || (currentVU1TaskEnd - currentVU1Task) / 4 < quadwords)
    zorFATAL("BeginDisplayListDmaTransfer() -- DMA list overflow");
  uint32_t* at = currentVU1Task;
  currentVU1Task += 4 * quadwords;
  return at;
}

void qlPS2Internal_AppendQuadword(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  uint32_t* q = qlPS2Internal_AppendToDisplayList(1);
  q[0] = w0;
  q[1] = w1;
  q[2] = w2;
  q[3] = w3;
}

uint32_t GetAddressForDMA(const void* p) { return pfArenaOffset(p) & 0x0FFFFFFFu; }
