#pragma once
// Tool wiring for the background kit screen, standing in for the main
// menu's code: an empty "TypeBar" gets the nine background types (ids 0 to
// 8), and when the bar has turned the background swaps, through its fade,
// to the type under the highlight.
#include "frontend/UI_ItemModelBG.h"
#include "ui/UI_ItemMenuBar.h"
#include "ui/ZD_Screen.h"

inline constexpr const char* c_z8BackgroundBarLabels[9] = {
    "KEY_KIT_BAR_QUICK",  "KEY_KIT_BAR_GRANDPRIX", "KEY_KIT_BAR_CHAMPIONSHIP", "KEY_KIT_BAR_TIMETRIAL",
    "KEY_KIT_BAR_TWOPLAYER", "KEY_KIT_BAR_REPLAY",  "KEY_KIT_BAR_OPTIONS",      "KEY_KIT_BAR_CHALLENGE",
    "KEY_KIT_BAR_RECORDS"};

inline uiItemMenuBar* z8UiBackgroundBar(zdScreen* screen) {
  if (!screen) return nullptr;
  for (zdItem* item : screen->GetRenderOrder())
    if (auto* bar = dynamic_cast<uiItemMenuBar*>(item))
      if (bar->GetName() == zorString("TypeBar")) return bar;
  return nullptr;
}

inline void z8UiWireBackground(zdScreen* screen) {
  uiItemMenuBar* bar = z8UiBackgroundBar(screen);
  if (!bar || bar->GetCount() > 0) return;
  bar->SetMax(9);
  for (int k = 0; k < 9; ++k) bar->SetMenuItem(k, zorString(c_z8BackgroundBarLabels[k]), false, k, true);
  bar->SetDefault(1);  // slots count from 1: the quick race first
  bar->SetUpText();    // the screen has already moved in
}

// The focused bar turns itself; a new type under its highlight swaps the
// background through its fade.
inline void z8UiFollowBackgroundBar(zdScreen* screen, int* shown) {
  uiItemMenuBar* bar = z8UiBackgroundBar(screen);
  if (!bar || bar->GetCount() == 0) return;
  const int type = bar->GetActiveItemID();
  if (type == *shown) return;
  *shown = type;
  if (uiModelBG* bg = uiModelBG::s_instance) bg->SwapModelWithFade(type);
}
