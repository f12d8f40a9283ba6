#pragma once
// The console's real-time clock read through the disc library: sceCdReadClock.
// Each field is one byte of two packed decimal digits (0x59 is 59); the year
// holds its last two digits. Here the clock is the host's local time, or a
// fixed date (host option --rtc-date, or cdClockSetFixed in tests) so that runs
// can repeat. Never blocks.
#include <cstdint>

struct sceCdCLOCK {
  uint8_t stat;  // 0: read correctly
  uint8_t second;
  uint8_t minute;
  uint8_t hour;
  uint8_t pad;
  uint8_t day;
  uint8_t month;
  uint8_t year;
};

// Fills *clock and returns 1; returns 0 (and writes nothing) for a null pointer.
int sceCdReadClock(sceCdCLOCK* clock);

// Fixes the clock at a date (year 2000-2099, month 1-12, day 1-31, hour 0-23,
// minute and second 0-59); false and unchanged when a field is out of range.
bool cdClockSetFixed(int year, int month, int day, int hour, int minute, int second);
// Back to the host's local time.
void cdClockClearFixed();
