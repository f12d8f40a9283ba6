#pragma once
// z8tool race: the damage and tyre-wear options the HUD's tyre and damage
// display reads, answered by game-mode options of the harness's own where
// the run has none.
struct z8RaceHudTyres;

// Before the HUD is made; damage is the --damage setting (0-2), tyreWear 0
// or 1.
z8RaceHudTyres* z8RaceHudTyresStart(int damage, int tyreWear);
void z8RaceHudTyresStop(z8RaceHudTyres* t);
