#pragma once
// z8tool race: whether the HUD's layout makes the braking sign: where the
// first player's "BrakingSuggestion" option is 0 (the default when the run
// has no options).
bool z8RaceHudBrakingSuggestion();
