// z8tool race's weather-effects line (z8_race_weatherfx.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/z8tool/z8_race_coronas.h"
#include "tools/z8tool/z8_race_envanim.h"
#include "tools/z8tool/z8_race_rain.h"
#include "tools/z8tool/z8_race_weatherfx.h"

// Prints a line of weather-effect counts whenever the race clock reaches a later whole second;
// fx->lastSecond remembers the last one printed, so the frames in between print nothing.
void z8RaceWeatherFxFrame(z8RaceWeatherFx* fx, long frame, float frameTime, const z8RaceCoronas* coronas,
                          const z8RaceRain* rain, const z8RaceEnvAnim* envAnim) {
  if (!fx) return;
  // The small bias absorbs float rounding: frame 49 at 0.02f gives about 0.99999998, which would
  // truncate to 0, not 1.
  const long second = long(double(frame + 1) * double(frameTime) + 1e-6);
  if (second <= fx->lastSecond) return;
  fx->lastSecond = second;
  const z8RaceRainCounts r = z8RaceRainGetCounts(rain);
  const z8RaceEnvAnimCounts e = z8RaceEnvAnimGetCounts(envAnim);
  std::printf("weatherfx t=%ld coronas=%d streaks=%d drops=%d flags=%d signs=%d\n", second,
              z8RaceCoronasCount(coronas), r.streaks, r.drops, e.flags, e.signs);
}
