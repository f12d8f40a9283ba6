#pragma once
// z8tool race: the HUD's driving aids and braking sign, as the HUD's layout
// makes them. The sign is made where the first player's "BrakingSuggestion"
// option is 0 (the default when the run has no options).
struct z8RaceHudAids;

// Before the HUD is made.
z8RaceHudAids* z8RaceHudAidsStart();
// The HUD's race link: whether the layout makes the braking sign.
bool z8RaceHudBrakingSuggestion();
void z8RaceHudAidsStop(z8RaceHudAids* a);
