#include "platform/cd/cd_clock.h"

#include <cstdio>
#include <ctime>

#include "platform/host/pf_options.h"

namespace {
bool s_fixed = false;
int s_fields[6];  // year, month, day, hour, minute, second

uint8_t Bcd(int value) { return uint8_t(((value / 10) % 10) << 4 | (value % 10)); }

bool ParseDate(const char* value) {
  int f[6];
  char tail = 0;
  if (std::sscanf(value, "%d-%d-%dT%d:%d:%d%c", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &tail) != 6)
    return false;
  return cdClockSetFixed(f[0], f[1], f[2], f[3], f[4], f[5]);
}

HostOption s_dateOption("rtc-date", "YYYY-MM-DDTHH:MM:SS",
                        "fix the console clock at this date (default: local time)", ParseDate);
}  // namespace

bool cdClockSetFixed(int year, int month, int day, int hour, int minute, int second) {
  if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  const int f[6] = {year, month, day, hour, minute, second};
  for (int i = 0; i < 6; ++i) s_fields[i] = f[i];
  s_fixed = true;
  return true;
}

void cdClockClearFixed() { s_fixed = false; }

int sceCdReadClock(sceCdCLOCK* clock) {
  if (!clock) return 0;
  int f[6];
  if (s_fixed) {
    for (int i = 0; i < 6; ++i) f[i] = s_fields[i];
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    f[0] = local.tm_year + 1900;
    f[1] = local.tm_mon + 1;
    f[2] = local.tm_mday;
    f[3] = local.tm_hour;
    f[4] = local.tm_min;
    f[5] = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  }
  clock->stat = 0;
  clock->year = Bcd(f[0] % 100);
  clock->month = Bcd(f[1]);
  clock->day = Bcd(f[2]);
  clock->hour = Bcd(f[3]);
  clock->minute = Bcd(f[4]);
  clock->second = Bcd(f[5]);
  clock->pad = 0;
  return 1;
}
