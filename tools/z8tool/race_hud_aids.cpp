/*
 * Answers yes to braking suggestions unless player 0's option is non-zero.
 */
#include "metagame/MG_Options.h"
#include "tools/z8tool/z8_race_hud_aids.h"

bool z8RaceHudBrakingSuggestion() {
  return !mgUniversalOptions::s_instance || mgOptions::GetPlayerOptions(0).m_brakingSuggestion == 0;
}
