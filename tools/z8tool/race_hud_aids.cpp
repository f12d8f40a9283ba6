#include "metagame/MG_Options.h"
#include "tools/z8tool/z8_race_hud_aids.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HudDrivingAids.h"

struct z8RaceHudAids {
  gxHeadsUpDisplayComponent* (*savedAids)() = nullptr;
  gxHeadsUpDisplayComponent* (*savedSign)() = nullptr;
};

z8RaceHudAids* z8RaceHudAidsStart() {
  z8RaceHudAids* a = new z8RaceHudAids;
  a->savedAids = g_hudComponentMakers.drivingAids;
  a->savedSign = g_hudComponentMakers.brakingSuggestion;
  g_hudComponentMakers.drivingAids = []() -> gxHeadsUpDisplayComponent* { return new gxHudComponent_DrivingAids(); };
  g_hudComponentMakers.brakingSuggestion = []() -> gxHeadsUpDisplayComponent* {
    return new gxHudComponent_BrakingSuggestion();
  };
  return a;
}

bool z8RaceHudBrakingSuggestion() {
  return !mgUniversalOptions::s_instance || mgOptions::GetPlayerOptions(0).m_brakingSuggestion == 0;
}

void z8RaceHudAidsStop(z8RaceHudAids* a) {
  if (!a) return;
  g_hudComponentMakers.drivingAids = a->savedAids;
  g_hudComponentMakers.brakingSuggestion = a->savedSign;
  delete a;
}
