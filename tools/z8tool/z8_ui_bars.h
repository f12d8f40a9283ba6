#pragma once
// The UI phase loop's lines for horizontal menu bars: "bar index=I id=D"
// whenever a bar of the active screen has moved to another entry since the
// last look. The bar item's tool wiring installs the reader; with none
// installed the loop prints no bar lines.
//
// The tool wiring stands in for the front-end screens' code, which fills
// the shared items and turns the bar: on entering a screen, an empty
// "MenuBar" gets the kit's six entries, a screen title rolls in the
// screen's heading, the trail gets its block and a stat text its lines;
// left and right that reached the screen turn its bars.
#include <cstdio>
#include <map>
#include <utility>

#include "ui/NV_StringTable.h"
#include "ui/UI_ItemMenuBar.h"
#include "ui/UI_ItemScreenNames.h"
#include "ui/UI_ItemStatText.h"
#include "ui/UI_ItemTitle.h"
#include "ui/ZD_Item.h"
#include "ui/ZD_Screen.h"

// True for a bar, with its focused entry's index and id.
typedef bool (*z8UiBarReader)(const zdItem& item, int* index, int* id);
inline z8UiBarReader g_z8UiBarReader = nullptr;

// A bar seen for the first time is noted without a line.
inline void z8UiReportBars(const zdScreen* screen, std::map<const zdItem*, std::pair<int, int>>* seen, FILE* out) {
  if (!g_z8UiBarReader || !screen) return;
  for (const zdItem* item : screen->GetRenderOrder()) {
    int index = 0, id = 0;
    if (!g_z8UiBarReader(*item, &index, &id)) continue;
    const auto it = seen->find(item);
    if (it != seen->end() && it->second != std::make_pair(index, id)) std::fprintf(out, "bar index=%d id=%d\n", index, id);
    (*seen)[item] = std::make_pair(index, id);
  }
}

// The menu bar's reader: the entry under the highlight, by its index among
// the entries as they were set, and its id.
inline bool z8ReadMenuBar(const zdItem& item, int* index, int* id) {
  const auto* bar = dynamic_cast<const uiItemMenuBar*>(&item);
  if (!bar) return false;
  const int slot = bar->GetActiveSlot();
  if (slot < 1 || slot > bar->GetCount() || !bar->GetDisplayed(slot - 1)) return false;
  *index = int(bar->GetDisplayed(slot - 1) - &bar->GetItem(0));
  *id = bar->GetActiveItemID();
  return true;
}

inline constexpr const char* c_z8KitBarLabels[6] = {"KEY_KIT_BAR_QUICK",  "KEY_KIT_BAR_GRANDPRIX", "KEY_KIT_BAR_CHAMPIONSHIP",
                                                    "KEY_KIT_BAR_TIMETRIAL", "KEY_KIT_BAR_TWOPLAYER", "KEY_KIT_BAR_OPTIONS"};
inline constexpr const char* c_z8KitStatLabels[6] = {"KEY_KIT_STAT_0", "KEY_KIT_STAT_1", "KEY_KIT_STAT_2",
                                                     "KEY_KIT_STAT_3", "KEY_KIT_STAT_4", "KEY_KIT_STAT_5"};

// Before the screen moves in (its items' resources loaded).
inline void z8UiWireKitItems(zdScreen* screen) {
  if (!screen) return;
  const zdItem* heading = screen->GetItem("Heading");
  const zorString* label = heading ? heading->GetTextLabel() : nullptr;
  const zorString title = label ? *label : screen->GetName();
  for (zdItem* item : screen->GetRenderOrder()) {
    if (auto* bar = dynamic_cast<uiItemMenuBar*>(item)) {
      if (bar->GetName() != zorString("MenuBar") || bar->GetCount() > 0) continue;
      bar->SetMax(6);
      for (int k = 0; k < 6; ++k) bar->SetMenuItem(k, zorString(c_z8KitBarLabels[k]), false, 100 + k, true);
      bar->SetDefault(3);
      g_z8UiBarReader = &z8ReadMenuBar;
    } else if (auto* warp = dynamic_cast<uiItemWarpTitle*>(item)) {
      warp->RollLetters(title, false, label != nullptr);
    } else if (dynamic_cast<uiItemScreenNames*>(item)) {
      uiItemScreenNames::PushBlock(title, label != nullptr);
    } else if (auto* stats = dynamic_cast<uiItemStatText*>(item)) {
      zorString lines;
      for (const char* key : c_z8KitStatLabels) {
        lines += nuvesh::stringtable::StringTable_String(zorString(key), nuvesh::stringtable::GetDefaultStringTable());
        lines += "\n";
      }
      stats->SetTextString(lines);
    }
  }
}

// Left or right that reached the screen turns its bars.
inline void z8UiTurnBars(zdScreen* screen, zdInput input, zdPlayer player) {
  if (!screen || (input != zdInput_Left && input != zdInput_Right)) return;
  for (zdItem* item : screen->GetRenderOrder())
    if (auto* bar = dynamic_cast<uiItemMenuBar*>(item)) bar->ProcessInput(input, player);
}
