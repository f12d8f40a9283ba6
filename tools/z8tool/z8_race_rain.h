#pragma once
// The race's rain in the tools: the rain program registered as the shell
// will, the race's one view told to the rain controller the environment
// made (a chase camera on the leader), the controller stepped each frame
// and the drops drawn over the view, counting streaks handed to the rain
// node and drops showing on the lens.
#include <string>
#include <vector>

class reCar;
class z8RaceRender;
class z8RaceWeather;
struct z8RaceRain;

// --rain-sky W: the session's weather held at W (0-1) from the start, so a
// wet run rains at once; false for a word that is no such number.
bool z8RaceRainParse(const std::string& word);
// The race's --weather word: wet or changing sessions may rain.
void z8RaceRainNoteWeather(const std::string& name);
// Rain may fall (--rain-sky, or a wet or changing session): the drawn
// frames' lists must hold a lens of drops.
bool z8RaceRainRequested();
// Null without a drawn race or an environment's rain.
z8RaceRain* z8RaceRainStart(z8RaceWeather* weather, z8RaceRender* render, const std::vector<reCar*>& field);
// Before the frame is drawn: the weather turned into streaks.
void z8RaceRainUpdate(z8RaceRain* rain);
// After the view: the drops on its lens, counted.
void z8RaceRainAfterView(z8RaceRain* rain);
// The counts of the last frame drawn.
struct z8RaceRainCounts {
  int streaks = 0;
  int drops = 0;
};
z8RaceRainCounts z8RaceRainGetCounts(const z8RaceRain* rain);
void z8RaceRainStop(z8RaceRain* rain);
