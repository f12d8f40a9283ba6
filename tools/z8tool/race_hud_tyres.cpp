/*
 * Lends the race game-mode options carrying damage and tyre wear when neither options singleton
 * exists, and withdraws them at the stop.
 */
#include "metagame/MG_Options.h"
#include "tools/z8tool/z8_race_hud_tyres.h"

struct z8RaceHudTyres {
  mgGameModeOptions options;
  bool installed = false;
};

z8RaceHudTyres* z8RaceHudTyresStart(int damage, int tyreWear) {
  z8RaceHudTyres* t = new z8RaceHudTyres;
  if (!mgGameModeOptions::s_instance && !mgOptionsManager::s_instance) {
    t->options.m_damage = damage;
    t->options.m_tyreWear = tyreWear;
    mgGameModeOptions::s_instance = &t->options;
    t->installed = true;
  }
  return t;
}

void z8RaceHudTyresStop(z8RaceHudTyres* t) {
  if (!t) return;
  // Cleared only while it still points here, so options installed since then stay.
  if (t->installed && mgGameModeOptions::s_instance == &t->options) mgGameModeOptions::s_instance = nullptr;
  delete t;
}
