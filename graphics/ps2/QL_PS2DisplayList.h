#pragma once
// The display-list write cursor. Everything drawn in a frame is appended at
// currentVU1Task, in whole quadwords, into the list being built
// [startVU1Task, currentVU1TaskEnd). Room is checked before every write:
// running out is the list-overflow fatal error, never a write past the list.
// The list lives in the host arena, where DMA reads it. Main thread only.
#include <cstdint>

extern uint32_t* startVU1Task;
extern uint32_t* currentVU1Task;
extern uint32_t* currentVU1TaskEnd;

// Makes [start, start + bytes) the list being built; bytes is a multiple of
// 16 and the list must lie in the host arena. A null start closes the cursor.
void qlPS2Internal_OpenDisplayList(uint32_t* start, uint32_t bytes);

// The write position for `quadwords` more quadwords, which the cursor then
// moves past; the list-overflow fatal error when they do not fit.
uint32_t* qlPS2Internal_AppendToDisplayList(int quadwords);

// Writes four words as one quadword at the cursor.
void qlPS2Internal_AppendQuadword(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

// The DMA controller's 28-bit address of host memory inside the arena; any
// other pointer is a fatal error (the DMA could not reach it).
uint32_t GetAddressForDMA(const void* p);
