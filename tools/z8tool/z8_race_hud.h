#pragma once
// The race harness's heads-up displays: the manager after the views, one
// HUD per game view (the view holds it), or one over the whole picture
// without views; mode 0x1 at the start and 0x8 once the subject car has
// finished, as race control will choose; flags forced on the subject car's
// race status as the race rules will set them; each second, with --hud-text,
// the strings each HUD drew.
#include <string>
#include <vector>

class reCar;
class z8RaceExecutor;

struct z8RaceHudOptions {
  struct Flag {
    std::string kind;  // blue, yellow, stopgo, dq
    long from = 0, to = -1;  // frames; -1: to the end
  };
  std::vector<Flag> flags;
  bool on = true;
  bool text = false;
  bool attract = false;  // the race link answers race type 3
  // "KIND" or "KIND:F0-F1" (KIND blue, yellow, stopgo or dq); false for another form.
  bool AddFlag(const std::string& option);
};

struct z8RaceHud;
// After the views; null when there is no device to draw on.
z8RaceHud* z8RaceHudStart(z8RaceExecutor* executor, reCar* subject, int laps, const z8RaceHudOptions& options);
// The end of start-up: every HUD placed and reset.
void z8RaceHudInitialise(z8RaceHud* hud);
// After the views' update: flags, modes and (without views) the HUD's update.
void z8RaceHudFrame(z8RaceHud* hud, long frame);
// After the views are drawn.
void z8RaceHudRender(z8RaceHud* hud, long frame);
void z8RaceHudStop(z8RaceHud* hud);
// Console 0 of the car's HUD, null when it has none.
class gxHeadsUpDisplayConsole;
gxHeadsUpDisplayConsole* z8RaceHudConsole(z8RaceHud* hud, const reCar* car);
