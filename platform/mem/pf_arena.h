#pragma once
// The host arena: one block of host memory that stands in for the console's
// main memory. The memory manager's pools live in it, and so does everything
// the console's DMA reads, so a DMA address is a 28-bit offset into it.
//
// Guarantees: the base is page-aligned, the size is fixed after pfArenaInit and
// never above 256 MB, the memory stays mapped until the process ends (also
// through static destructors). Never keep a host pointer where the console
// keeps a 32-bit address: convert with pfArenaOffset / pfArenaPointer, which
// end the process on an address outside the arena.
#include <cstdint>

// Largest arena: DMA addresses have 28 bits.
constexpr uint32_t c_pfArenaMaxBytes = 256u * 1024u * 1024u;

// Maps the arena once (bytes rounded up to 16). Later calls, a size of 0 or one
// above c_pfArenaMaxBytes return false and change nothing.
bool pfArenaInit(uint32_t bytes);

// Null and 0 until pfArenaInit succeeded.
uint8_t* pfArenaBase();
uint32_t pfArenaSize();

// True when [p, p + length) lies inside the arena.
bool pfArenaContains(const void* p, uint32_t length);

// Offset of p from the arena base; pfFatal when p lies outside.
uint32_t pfArenaOffset(const void* p);

// Pointer for [offset, offset + length); pfFatal when any of it lies outside.
void* pfArenaPointer(uint32_t offset, uint32_t length);

// Hands out the next `bytes` of the arena (aligned to `alignment`, a power of
// two), for the memory manager's heap; never given back. Null when too little
// is left.
void* pfArenaTake(uint32_t bytes, uint32_t alignment);

// Bytes not yet handed out by pfArenaTake.
uint32_t pfArenaAvailable();

// Size chosen with the host option --heap-mb (default 64 MB).
uint32_t pfArenaConfiguredBytes();
