#pragma once
// EE timer 0 of the host: the count (0x10000000, 16 bits) and the mode
// (0x10000010). The only mode the program uses is 0x83: count horizontal
// blanks (15,625 a second on PAL, 15,734 on NTSC), counting on. Any other mode
// is a contract break (pfFatal).
//
// Under the virtual field clock every read of the count adds 8 counts, so a
// loop that waits on it ends after a bounded number of turns and runs repeat;
// under the real clock the count is host time since it was written.
#include <cstdint>

enum : uint32_t {
  T0_COUNT = 0x10000000,
  T0_MODE = 0x10000010,
  T0_MODE_HBLANK_COUNT = 0x83,
};

bool eeTimerOwns(uint32_t address);
uint32_t eeTimerReadRegister(uint32_t address);
void eeTimerWriteRegister(uint32_t address, uint32_t value);
// Stops the timer and clears its registers (tests, shut-down).
void eeTimerReset();
