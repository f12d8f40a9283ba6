#pragma once
// The main processor's 32-bit cycle counter (coprocessor 0 Count): 294,912,000
// ticks per second, wrapping every 2^32 ticks (about 14.56 s).
//
// Real mode derives it from the host's monotonic clock. Virtual mode stops it:
// it moves only by pfCyclesAdvance, so tests and repeatable runs see exactly
// the ticks they ask for. Safe to call from any thread and from the
// vertical-blank handler.
#include <cstdint>

constexpr uint32_t c_pfCyclesPerSecond = 294912000u;

uint32_t pfReadCycleCounter();

// Switching to virtual mode keeps the counter where it is; switching back
// resumes the real clock from that value.
void pfCyclesSetVirtual(bool on);
bool pfCyclesIsVirtual();

// Virtual mode only (ignored in real mode): move the counter on by ticks.
void pfCyclesAdvance(uint64_t ticks);

// Virtual mode only (ignored in real mode): put the counter at value, e.g.
// just below a wrap.
void pfCyclesSetVirtualCount(uint32_t value);
