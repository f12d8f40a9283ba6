#pragma once
// The UI phase loop's lines for horizontal menu bars: "bar index=I id=D"
// whenever a bar of the active screen has moved to another entry since the
// last look. The bar item's tool wiring installs the reader; with none
// installed the loop prints no bar lines.
#include <cstdio>
#include <map>
#include <utility>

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
