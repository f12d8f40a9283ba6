#pragma once
// z8tool race: the HUD's tyre and damage display and the attract race's
// watermark, as the HUD's layout makes them, the display with the damage and tyre-wear options the race runs under answered
// by game-mode options of the harness's own where the run has none.
struct z8RaceHudTyres;

// Before the HUD is made; damage is the --damage setting (0-2), tyreWear 0
// or 1.
z8RaceHudTyres* z8RaceHudTyresStart(int damage, int tyreWear);
void z8RaceHudTyresStop(z8RaceHudTyres* t);
