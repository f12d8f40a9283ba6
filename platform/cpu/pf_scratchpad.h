#pragma once
// The main processor's scratchpad: 16 KB of fast on-chip memory, at 0x70000000
// on the console. Here it is a plain 16 KB array, 64-byte aligned, alive for
// the whole process (its address is a link-time constant, usable by static
// initialisers). It is not in the host arena: DMA never reads it through a
// main-memory address.
#include <cstdint>

constexpr uint32_t c_pfScratchpadBytes = 16384u;
// Where the console maps it; only for messages and traces.
constexpr uint32_t c_pfScratchpadConsoleAddress = 0x70000000u;

extern uint8_t g_pfScratchpad[c_pfScratchpadBytes];

inline uint8_t* pfScratchpadBase() { return g_pfScratchpad; }
