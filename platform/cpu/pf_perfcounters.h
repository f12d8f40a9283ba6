#pragma once
// The main processor's two performance counters and their control register
// (coprocessor 0 PCCR, PCR0, PCR1). The host cannot count the console's cache
// events: the control register is recorded as written, the counters read 0
// (a write of 0 clears them; no other value is kept).
//
// Control register fields used: bit 31 counting enabled; bits 1-4 counter 0's
// EXL/K/S/U enables, bits 5-9 its event; bits 11-14 counter 1's enables, bits
// 15-19 its event.
#include <cstdint>

constexpr uint32_t c_pfPerfControlEnable = 1u << 31;
constexpr uint32_t c_pfPerfControlUser0 = 1u << 4;
constexpr uint32_t c_pfPerfControlUser1 = 1u << 14;
constexpr int c_pfPerfEvent0Shift = 5;
constexpr int c_pfPerfEvent1Shift = 15;

void pfPerfWriteControl(uint32_t value);
uint32_t pfPerfReadControl();
// counter 0 or 1; any other index reads 0 and writes nothing.
void pfPerfWriteCounter(int counter, uint32_t value);
uint32_t pfPerfReadCounter(int counter);
