#pragma once
// The weather's and the scenery's effects in z8tool race, counted together
// (race_weatherfx.cpp): a line each second,
// "weatherfx t=%d coronas=%d streaks=%d drops=%d flags=%d signs=%d": glows
// drawn in the last picture, streaks handed to the rain node, drops showing
// on the lens, flags waving, signs knocked since the session began. Any of
// the three may be null (its counts 0).

struct z8RaceCoronas;
struct z8RaceEnvAnim;
struct z8RaceRain;

struct z8RaceWeatherFx {
  long lastSecond = 0;
};

// After the frame's view: the line at each new whole second.
void z8RaceWeatherFxFrame(z8RaceWeatherFx* fx, long frame, float frameTime, const z8RaceCoronas* coronas,
                          const z8RaceRain* rain, const z8RaceEnvAnim* envAnim);
