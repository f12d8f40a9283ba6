#include "ingame/UI_PitLinks.h"

namespace {
uiPitLinks g_defaultPitLinks;
uiPitLinks* g_pitLinks = nullptr;
}  // namespace

uiPitLinks& uiPitLinks::Get() { return g_pitLinks ? *g_pitLinks : g_defaultPitLinks; }

void uiPitLinks::Install(uiPitLinks* links) { g_pitLinks = links; }
