#pragma once
// The I/O processor's memory, heap, reboot and the SIF DMA channel into it.
//
// IOP memory is one host arena of a development kit's size (8 MB); an IOP
// address is a 32-bit offset into it, never a host pointer. The bottom
// c_sifIopKernelSize bytes stand for the IOP kernel and are never handed out,
// so 0 is never a valid block. Blocks are handed out in 256-byte units, first
// fit from the low end (or the high end for sceSifAllocSysMemory type 1).
//
// SIF DMA copies at once, bounds-checked (a transfer outside IOP memory is a
// platform fatal error); sceSifDmaStat then reports it running for the set
// number of polls (0 by default), so the game's waiting paths can be tested.
//
// Reboot and sync succeed at once: a reboot forgets every IOP block, every
// loaded module and every RPC server but the resident ones, and requires the
// image file to be in the data root (the image itself is never executed).
// Main thread only; nothing here blocks.
#include <cstdint>

constexpr uint32_t c_sifIopMemorySize = 0x800000;  // 8 MB: a development kit's IOP
constexpr uint32_t c_sifIopKernelSize = 0x20000;   // so that 6 MB reserved leaves a retail IOP's free memory
constexpr uint32_t c_sifIopBlockUnit = 256;

// IOP reboot and heap service.
int sceSifRebootIop(const char* imagePath);  // 1 once the reboot has started
int sceSifSyncIop();                         // 1 once the IOP runs again
int sceSifInitIopHeap();                     // 0
uint32_t sceSifAllocIopHeap(uint32_t bytes); // address, or 0 when no block fits
int sceSifFreeIopHeap(uint32_t address);     // 0, or -1 when address is not a block

// IOP system memory. type 0: lowest block that fits, 1: highest, 2: at address.
uint32_t sceSifAllocSysMemory(int type, uint32_t bytes, uint32_t address);  // address or 0
int sceSifFreeSysMemory(uint32_t address);                                  // 0, or -1
int sceSifQueryMaxFreeMemSize();    // bytes of the largest free block, negative on failure
int sceSifQueryTotalFreeMemSize();  // bytes free in all, negative on failure

// The EE's host file service after a change of medium; nothing to reset here.
int sceFsReset();

// SIF DMA from main memory into IOP memory. The first four words are the
// console's request record; the source is a host pointer here.
struct SifDmaTransfer {
  const void* source;
  uint32_t destination;  // IOP address
  uint32_t size;         // bytes
  uint32_t mode;         // 0
};
// Starts count transfers; returns their id (never 0).
uint32_t sceSifSetDma(const SifDmaTransfer* transfers, int count);
// >= 0 while the transfer runs, negative once it has finished.
int sceSifDmaStat(uint32_t id);

// For the in-process modules standing for the IOP's: host view of IOP memory.
// pfFatal when [address, address + length) is outside IOP memory.
uint8_t* sifIopPointer(uint32_t address, uint32_t length);

// Host and test controls.
void sifIopReset();                                // as after power-on: no blocks, no modules, resident servers only
void sifSetCompletionPolls(int polls);             // polls a DMA or a no-wait RPC reports running
int sifCompletionPolls();
void sifIopSetQueryFailure(bool fail);             // memory queries answer -1 (fault injection)
int sifIopRebootCount();                           // reboots since sifIopReset
const char* sifIopLastImage();                     // host path of the last reboot image ("" none)
typedef void (*SifDmaObserver)(const SifDmaTransfer& transfer);
void sifSetDmaObserver(SifDmaObserver observer);   // called for every transfer started
