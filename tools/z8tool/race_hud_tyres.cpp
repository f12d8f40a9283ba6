#include "metagame/MG_Options.h"
#include "tools/z8tool/z8_race_hud_tyres.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HudTyreTemperature.h"
#include "view/GX_HudWatermark.h"

struct z8RaceHudTyres {
  mgGameModeOptions options;
  bool installed = false;
  gxHeadsUpDisplayComponent* (*savedMaker)() = nullptr;
  gxHeadsUpDisplayComponent* (*savedWatermark)() = nullptr;
};

z8RaceHudTyres* z8RaceHudTyresStart(int damage, int tyreWear) {
  z8RaceHudTyres* t = new z8RaceHudTyres;
  if (!mgGameModeOptions::s_instance && !mgOptionsManager::s_instance) {
    t->options.m_damage = damage;
    t->options.m_tyreWear = tyreWear;
    mgGameModeOptions::s_instance = &t->options;
    t->installed = true;
  }
  t->savedMaker = g_hudComponentMakers.tyreTemperature;
  g_hudComponentMakers.tyreTemperature = []() -> gxHeadsUpDisplayComponent* {
    return new gxHudComponent_DMC1_TyreTemperature();
  };
  // The layout makes the logo in the attract race alone.
  t->savedWatermark = g_hudComponentMakers.watermark;
  g_hudComponentMakers.watermark = []() -> gxHeadsUpDisplayComponent* { return new gxHudComponent_QRVRacingWatermark(); };
  return t;
}

void z8RaceHudTyresStop(z8RaceHudTyres* t) {
  if (!t) return;
  g_hudComponentMakers.tyreTemperature = t->savedMaker;
  g_hudComponentMakers.watermark = t->savedWatermark;
  if (t->installed && mgGameModeOptions::s_instance == &t->options) mgGameModeOptions::s_instance = nullptr;
  delete t;
}
