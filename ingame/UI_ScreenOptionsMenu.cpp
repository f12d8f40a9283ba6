/*
 * Draws and steps two kinds of value menus whose rows live in parallel arrays indexed by row
 * number. Row texts go in first, since LoadResources measures them to place labels, values and
 * arrows; it also overwrites the values, so the real ones follow it. ExecTransition_MoveIn then
 * snapshots the values and settles the final heights. After that ProcessInput changes the
 * selection and the values, Update moves the arrows beside the selected row, and Render reads it
 * all without changing it. The helpers at the top hold the arithmetic that both menus share.
 */
#include "ingame/UI_ScreenOptionsMenu.h"

#include <cstdio>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ingame/UI_ScreenMenu.h"
#include "ui/NV_StringTable.h"
#include "ui/ZD_ItemText.h"

const char* const uiScreenOptionsMenu::Type = "UIScreenOptionsMenu";
const char* const uiScreenOptionsMenu2Row::Type = "UIScreenOptionsMenu2Row";
const uint32_t uiScreenOptionsMenu::c_MenuSliderInactive = 0xFF7F7F7Fu;
const uint32_t uiScreenOptionsMenu2Row::c_MenuSliderInactive = 0xFF7F7F7Fu;

namespace {

// Without a font the width counts as 0, so a layout pass still yields usable positions, with the
// text starting where its end or middle would have been.
float OptionsWidth(qlxText2D& drawer, const zorString& text) {
  return drawer.GetFont() ? drawer.GetLength(text.c_str(), nullptr) : 0.0f;
}

// This drawer's font comes in as an argument, so callers must pass the same pointer they gave to
// SetFont.
float OptionsWidth(reText2D& drawer, qlxFont* font, const zorString& text) {
  return font ? drawer.GetLength(text.c_str(), nullptr) : 0.0f;
}

zorString OptionsNumber(int value) {
  // The longest int, -2147483648, takes 11 characters and the terminator, so 16 bytes never cut a
  // number short.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return zorString(text);
}

// Both bases keep a list row's shown option inside its options.
int OptionsShown(int value, int count, int capacity) {
  int last = (count < capacity ? count : capacity) - 1;
  if (last < 0) last = 0;
  return value < 0 ? 0 : value > last ? last : value;
}

// The arrow flight of the menus: fast next to the row, slowing towards the
// left edge; the quads restart at their homes once off the screen.
void OptionsFlyArrows(qlScreenVertex* left, qlScreenVertex* right, float a, float home, float W) {
  // The inner edge of the left arrow sets the step for both sides, and it is read before either
  // quad moves, so the two fly as mirror images.
  const float e = left[1].x;
  const float P = uiScreenInGame::c_ArrowPixelsPerFrame;
  // This works out as 2 + P * e / a: 2 + P when the edge is at the label's x, 2 + P / 2 halfway
  // out, and 2 at the screen edge. The constant 2 keeps the arrow moving until it leaves, and the
  // test on a avoids a division by zero.
  const float step = a != 0.0f ? 2.0f + P - P * (a - e) / a : 2.0f + P;
  left[0].x -= step;
  left[1].x -= step;
  if (left[1].x < 0.0f) {
    left[0].x = home - uiScreenInGame::c_ArrowWidth - uiScreenInGame::c_ArrowSpace;
    left[1].x = home - uiScreenInGame::c_ArrowSpace;
  }
  right[0].x += step;
  right[1].x += step;
  if (right[0].x > W) {
    right[0].x = W - home + uiScreenInGame::c_ArrowSpace;
    right[1].x = right[0].x + uiScreenInGame::c_ArrowWidth;
  }
}

// The right quad mirrors the left one about the screen centre, with h as the left arrow's anchor.
// With W = 640 and h = 220 the arrows start c_ArrowSpace to the left of 220 and c_ArrowSpace to
// the right of 420.
void OptionsPlaceArrows(qlScreenVertex* left, qlScreenVertex* right, float h, float y, float W) {
  const float low = y - uiScreenInGame::c_ArrowPixelDownOffset;
  const float high = low + uiScreenInGame::c_ArrowHeight;
  uiInGameArrowQuad(left, h - uiScreenInGame::c_ArrowWidth - uiScreenInGame::c_ArrowSpace, low,
                    h - uiScreenInGame::c_ArrowSpace, high, false);
  uiInGameArrowQuad(right, W - h + uiScreenInGame::c_ArrowSpace, low,
                    W - h + uiScreenInGame::c_ArrowSpace + uiScreenInGame::c_ArrowWidth, high, true);
}

// Only the height changes, so a flight under way carries on sideways when the selection moves. The
// new row's anchor takes effect when OptionsFlyArrows next restarts the quads.
void OptionsMoveArrows(qlScreenVertex* left, qlScreenVertex* right, float y) {
  const float low = y - uiScreenInGame::c_ArrowPixelDownOffset;
  for (qlScreenVertex* q : {left, right}) {
    q[0].y = low;
    q[1].y = low + uiScreenInGame::c_ArrowHeight;
  }
}

}  // namespace

// --- one-row options

uiScreenOptionsMenu::uiScreenOptionsMenu()
    : m_selectedText(nullptr),
      m_normalText(nullptr),
      m_disabledText(nullptr),
      m_selectedFont(nullptr),
      m_normalFont(nullptr),
      m_itemCount(0),
      m_selectedItem(0),
      m_arrowTexture(nullptr),
      m_layoutRows(false) {
  // Each row starts as an empty list with value 0. Together with an item count of 0, this is the
  // state in which LoadResources turns to the layout for rows.
  for (int i = 0; i < c_maxItems; ++i) {
    m_labelPositions[i] = m_valuePositions[i] = mlVector2D(0.0f, 0.0f);
    m_arrowAnchorX[i] = 0.0f;
    m_optionCounts[i] = m_values[i] = m_savedValues[i] = 0;
    m_itemHidden[i] = m_itemDisabled[i] = false;
    m_itemTypes[i] = ItemType_List;
  }
  for (qlScreenVertex* q : {m_leftArrow, m_rightArrow})
    for (int i = 0; i < 2; ++i) q[i].colour = 0xFF000000u;
}

uiScreenOptionsMenu::~uiScreenOptionsMenu() {}

// Fills one slot and leaves m_itemCount alone, so SetMenuItemCount must also be called before the
// row is drawn or reached. The text is looked up here, once, and a second call for the same index
// replaces the row.
void uiScreenOptionsMenu::AddMenuItem(int index, const zorString& key, int optionCount, ItemType type) {
  if (index < 0 || index >= c_maxItems) {
    zorTraceOutput("uiScreenOptionsMenu::AddMenuItem -- row %d of \"%s\" is beyond the %d rows\n", index, key.c_str(),
                   c_maxItems);
    return;
  }
  m_itemKeys[index] = key;
  m_itemTexts[index] = uiLocalised(key);
  m_optionCounts[index] = optionCount;
  m_itemTypes[index] = type;
}

// An out-of-range count is pulled to the nearest limit, so 9 becomes 7 and -1 becomes 0. Render
// relies on this, as it indexes the row arrays up to m_itemCount without a further check.
void uiScreenOptionsMenu::SetMenuItemCount(int count) {
  if (count < 0 || count > c_maxItems) {
    zorTraceOutput("uiScreenOptionsMenu::SetMenuItemCount -- %d rows, kept to 0-%d\n", count, c_maxItems);
    count = count < 0 ? 0 : c_maxItems;
  }
  m_itemCount = count;
}

// Storing a text does not raise the row's option count. A text at or past that count stays unseen,
// because GetShownOption stops at the last counted option.
void uiScreenOptionsMenu::AddMenuItemOption(int index, int option, const zorString& key) {
  if (index < 0 || index >= c_maxItems || option < 0 || option >= c_maxOptions) {
    zorTraceOutput("uiScreenOptionsMenu::AddMenuItemOption -- option %d of row %d (\"%s\") is beyond the %d x %d\n",
                   option, index, key.c_str(), c_maxItems, c_maxOptions);
    return;
  }
  m_optionKeys[index][option] = key;
  m_optionTexts[index][option] = uiLocalised(key);
}

// Stores the value for any row type, without limiting it to the row's range. The slider anchor is
// a copy of the value position, raised by 2, so this must run again after a value position
// changes.
void uiScreenOptionsMenu::SetMenuItemSliderValue(int index, int value) {
  if (index < 0 || index >= c_maxItems) return;
  m_values[index] = value;
  m_sliderAnchors[index].x = m_valuePositions[index].x;
  m_sliderAnchors[index].y = m_valuePositions[index].y + 2.0f;
}

int uiScreenOptionsMenu::GetShownOption(int i) const { return OptionsShown(m_values[i], m_optionCounts[i], c_maxOptions); }

float uiScreenOptionsMenu::SliderFraction(int i) const {
  // A count of n means values 0 to n - 1, so 11 options with value 5 give 5 / 10 = 0.5. A single
  // option has no range, and returning 0 avoids dividing by zero.
  const int steps = m_optionCounts[i] - 1;
  return steps > 0 ? float(m_values[i]) / float(steps) : 0.0f;
}

// Looks past hidden and disabled rows: from row 2 with row 1 disabled, up gives 0. The result can
// be -1 or m_itemCount, so it must be checked before it is used as an index. At either end the
// current row comes back without a test of whether it is able.
int uiScreenOptionsMenu::NextAbleMenuItem(int direction) const {
  if (direction == 1) {
    if (m_selectedItem == 0) return 0;
    for (int i = m_selectedItem - 1; i >= 0; --i)
      if (IsAble(i)) return i;
    return -1;
  }
  if (direction == 2) {
    if (m_selectedItem >= m_itemCount - 1) return m_selectedItem;
    for (int i = m_selectedItem + 1; i < m_itemCount; ++i)
      if (IsAble(i)) return i;
    return m_itemCount;
  }
  return 0;
}

void uiScreenOptionsMenu::PlaceArrows(int index) {
  if (index < 0 || index >= c_maxItems) return;
  OptionsPlaceArrows(m_leftArrow, m_rightArrow, m_arrowAnchorX[index], m_labelPositions[index].y, m_screenWidth);
}

// Turns the layout's text items into rows by way of AddMenuItem and AddMenuItemOption, so the same
// limits and text lookup apply. Clearing an item's flags keeps it from being drawn beside the row
// that replaces it.
void uiScreenOptionsMenu::TakeLayoutRows() {
  int n = 0;
  for (zdItem* item : m_renderOrder) {
    auto* text = dynamic_cast<zdItemText*>(item);
    if (!text) continue;
    const zorString& label = *text->GetTextLabel();
    const char* name = item->GetName().c_str();
    if (item->GetName() == "Title") {
      SetUp(label, zorString(), true, false);
      item->SetFlags(0);
      continue;
    }
    // Only the first six characters of the name count, so "Slider" and "SliderVolume" both make a
    // slider. A name with neither prefix makes a list, whether or not it begins with "List".
    const ItemType type = !std::strncmp(name, "Slider", 6)   ? ItemType_Slider
                          : !std::strncmp(name, "Number", 6) ? ItemType_Number
                                                             : ItemType_List;
    if (n >= c_maxItems) {
      zorTraceOutput("uiScreenOptionsMenu -- \"%s\" has more than %d rows: \"%s\" left out\n", GetName().c_str(),
                     c_maxItems, name);
      item->SetFlags(0);
      continue;
    }
    // The width is cut to a whole number and kept at 1 or more, so each row has at least one
    // option.
    int count = int(text->GetWidth());
    if (count < 1) count = 1;
    AddMenuItem(n, label, count, type);
    // For the label "MODE" and a count of 3 the keys are "MODE_0", "MODE_1" and "MODE_2". Stopping
    // at c_maxOptions avoids a warning for each option of a longer row.
    if (type == ItemType_List)
      for (int o = 0; o < count && o < c_maxOptions; ++o)
        AddMenuItemOption(n, o, zorString((std::string(label.c_str()) + "_" + std::to_string(o)).c_str()));
    if (n == 0) m_firstRowItem = item->GetName();
    ++n;
    item->SetFlags(0);
  }
  m_itemCount = n;
  // Set even when no row was found, so a later LoadResources does not go through the layout again.
  m_layoutRows = true;
  // The menu holds the focus itself: focusing an entry's item would show it.
  m_defaultFocus.clear();
}

// A menu that took its rows from the layout ignores the stored state altogether; one filled by
// code restores it as usual.
void uiScreenOptionsMenu::RestoreState(const zdState& state) {
  if (!m_layoutRows) uiScreen::RestoreState(state);
}

void uiScreenOptionsMenu::LoadResources() {
  // This has to come before the width measurements below, which read the row texts. Rows already
  // given by code, or taken on an earlier load, are left as they are.
  if (m_itemCount == 0 && !m_layoutRows) TakeLayoutRows();
  uiScreenInGame::LoadResources();
  // The null tests keep one LoadFont to one UnloadFont, even if this runs twice without an unload
  // between.
  if (!m_selectedFont) m_selectedFont = qlxFontManager::LoadFont(c_MenuItemSelectedFont);
  if (!m_normalFont) m_normalFont = qlxFontManager::LoadFont(c_MenuItemNormalFont);
  // All three drawers share one font, so selected, normal and disabled text differ only by the
  // colour and scale of their styles. Both font and style must be set before OptionsWidth measures
  // anything.
  m_selectedText.SetFont(m_selectedFont);
  m_normalText.SetFont(m_selectedFont);
  m_disabledText.SetFont(m_selectedFont);
  m_selectedStyle.SetColor(c_ColorSelected);
  m_selectedStyle.SetSizeScale(1.0f);
  m_normalStyle.SetColor(c_ColorNormal);
  m_normalStyle.SetSizeScale(0.75f);
  m_disabledStyle.SetColor(qlColorGrey);
  m_disabledStyle.SetSizeScale(0.75f);
  m_selectedText.SetStyle(m_selectedStyle);
  m_normalText.SetStyle(m_normalStyle);
  m_disabledText.SetStyle(m_disabledStyle);
  const float W = m_screenWidth;
  // Each label ends 5 left of the centre and each value starts 5 right of it. With W = 640 a label
  // 100 wide starts at 215 and its value at 325. Rows are 35 apart, the first one 45 under the
  // header line. The hidden and disabled flags are cleared too, so a screen must set them after
  // this call.
  for (int i = 0; i < c_maxItems; ++i) {
    const float y = m_headerLineY - 35.0f * float(i + 1) - 10.0f;
    m_labelPositions[i] = mlVector2D(W / 2.0f - OptionsWidth(m_normalText, m_itemTexts[i]) - 5.0f, y);
    m_valuePositions[i] = mlVector2D(W / 2.0f + 5.0f, y);
    m_itemHidden[i] = m_itemDisabled[i] = false;
  }
  m_arrowTexture = uiInGameArrowTexture();
  // The anchor clears the wider of the row's parts. With W = 640, a list with a label of 100 and
  // an option of 120 gets 320 - 135 = 185. A slider keeps at least 133 from the centre: a label of
  // 90 gives 187, one of 150 gives 170. The option measured is the one shown on entry, before the
  // values are reset below.
  for (int i = 0; i < c_maxItems; ++i) {
    const float label = OptionsWidth(m_normalText, m_itemTexts[i]);
    if (m_itemTypes[i] == ItemType_List) {
      const float option = OptionsWidth(m_selectedText, m_selectedFont, m_optionTexts[i][GetShownOption(i)]);
      m_arrowAnchorX[i] = W / 2.0f - (10.0f + 5.0f + (label > option ? label : option));
    } else if (m_itemTypes[i] == ItemType_Slider) {
      m_arrowAnchorX[i] = label < 133.0f ? W / 2.0f - 133.0f : W / 2.0f - label;
    } else if (m_itemTypes[i] == ItemType_Number) {
      m_arrowAnchorX[i] = W / 2.0f - label - 10.0f;
    }
  }
  PlaceArrows(m_selectedItem);
  // Comes after the position loop because each slider anchor is copied from its value position.
  // Every row gets the value, lists and numbers included.
  for (int i = 0; i < c_maxItems; ++i) SetMenuItemSliderValue(i, 5);
}

void uiScreenOptionsMenu::ExecTransition_MoveIn() {
  uiScreenInGame::ExecTransition_MoveIn();
  int n = 0;
  // Saves the values for undo and closes the gaps left by hidden rows, as n counts visible rows
  // only. With row 1 of three hidden, row 2 moves up to 80 under the header line, where row 1
  // would have been. Values and hidden flags must therefore be final before the move-in.
  for (int i = 0; i < c_maxItems; ++i) {
    m_savedValues[i] = m_values[i];
    m_labelPositions[i].y = m_valuePositions[i].y = m_headerLineY - 35.0f * float(n + 1) - 10.0f;
    if (!m_itemHidden[i]) ++n;
  }
  // Held without focusing the item itself, which would show it again.
  if (m_layoutRows)
    if (zdItem* item = GetItem(m_firstRowItem)) m_focusedItem = item;
}

// The elapsed time goes only to the base; the arrows advance by one step per call. The range test
// matters because SetSelectedItem stores whatever it is given.
void uiScreenOptionsMenu::Update(float seconds) {
  uiScreenInGame::Update(seconds);
  const int s = m_selectedItem;
  if (s < 0 || s >= c_maxItems) return;
  OptionsFlyArrows(m_leftArrow, m_rightArrow, m_labelPositions[s].x, m_arrowAnchorX[s], m_screenWidth);
}

void uiScreenOptionsMenu::Render() {
  uiScreenInGame::Render();
  if (m_itemCount > 0) uiInGameRenderArrows(m_arrowTexture, m_leftArrow, m_rightArrow);
  if (!m_selectedFont) return;
  for (int i = 0; i < m_itemCount; ++i) {
    if (m_itemHidden[i]) continue;
    const bool disabled = m_itemDisabled[i];
    (disabled ? m_disabledText : m_normalText).RenderImmediate(m_itemTexts[i].c_str(), m_labelPositions[i], 0.0f);
    const mlVector2D& p = m_valuePositions[i];
    // Heights grow upwards here, so this point lies 4 below the value position. It is used for the
    // selected value, which is drawn at full scale rather than 0.75.
    const mlVector2D raised(p.x, p.y - 4.0f);
    const mlVector2D anchor(m_sliderAnchors[i].x, m_sliderAnchors[i].y);
    // Looked up for each row type, which is fine because GetShownOption keeps the index within the
    // option texts even when a number row holds a large value.
    const zorString& option = m_optionTexts[i][GetShownOption(i)];
    if (i != m_selectedItem) {
      if (m_itemTypes[i] == ItemType_List)
        (disabled ? m_disabledText : m_normalText).RenderImmediate(option.c_str(), p, 0.0f);
      else if (m_itemTypes[i] == ItemType_Slider)
        RenderSlider(mlVector2D(anchor.x, anchor.y - 4.0f), SliderFraction(i), false, false, true);
      else if (m_itemTypes[i] == ItemType_Number)
        (disabled ? m_disabledText : m_normalText).RenderImmediate(OptionsNumber(m_values[i]).c_str(), p, 0.0f);
      continue;
    }
    if (m_itemTypes[i] == ItemType_List) {
      if (disabled)
        m_disabledText.RenderImmediate(option.c_str(), p, 0.0f);
      else
        m_selectedText.RenderImmediate(option.c_str(), raised, 0.0f);
    } else if (m_itemTypes[i] == ItemType_Slider) {
      RenderSlider(mlVector2D(anchor.x, anchor.y - 3.0f), SliderFraction(i), true, disabled, true);
    } else if (m_itemTypes[i] == ItemType_Number) {
      if (disabled)
        m_disabledText.RenderImmediate(OptionsNumber(m_values[i]).c_str(), p, 0.0f);
      else
        m_selectedText.RenderImmediate(OptionsNumber(m_values[i]).c_str(), raised, 0.0f);
    }
  }
}

// The selection stops at both ends rather than wrapping, and a value stays within 0 to count - 1.
// A list of three still holding 5 shows its last option; left makes it 4, which looks the same, so
// real values need to be set after LoadResources. The input is passed on to uiScreen whether or
// not it was used here.
const char* uiScreenOptionsMenu::ProcessInput(zdInput input, zdPlayer player) {
  const int s = m_selectedItem;
  if (input == zdInput_Up && s > 0) {
    m_selectedItem = s - 1;
    OptionsMoveArrows(m_leftArrow, m_rightArrow, m_labelPositions[m_selectedItem].y);
  } else if (input == zdInput_Down && s >= 0 && s < m_itemCount - 1) {
    m_selectedItem = s + 1;
    OptionsMoveArrows(m_leftArrow, m_rightArrow, m_labelPositions[m_selectedItem].y);
  } else if (input == zdInput_Left && s >= 0 && s < c_maxItems && m_values[s] > 0) {
    --m_values[s];
    if (m_itemTypes[s] == ItemType_Slider) SetMenuItemSliderValue(s, m_values[s]);
  } else if (input == zdInput_Right && s >= 0 && s < c_maxItems && m_values[s] < m_optionCounts[s] - 1) {
    ++m_values[s];
    if (m_itemTypes[s] == ItemType_Slider) SetMenuItemSliderValue(s, m_values[s]);
  }
  return uiScreen::ProcessInput(input, player);
}

// Clearing the pointers lets the next LoadResources load the fonts again, makes Render stop before
// any text, and leaves no drawer holding a font that has been given back.
void uiScreenOptionsMenu::UnloadResources() {
  uiScreenInGame::UnloadResources();
  if (m_selectedFont) qlxFontManager::UnloadFont(c_MenuItemSelectedFont);
  if (m_normalFont) qlxFontManager::UnloadFont(c_MenuItemNormalFont);
  m_selectedFont = m_normalFont = nullptr;
  m_selectedText.SetFont(nullptr);
  m_normalText.SetFont(nullptr);
  m_disabledText.SetFont(nullptr);
}

// --- two-row options

uiScreenOptionsMenu2Row::uiScreenOptionsMenu2Row()
    : m_selectedText(nullptr),
      m_descriptionText(nullptr),
      m_normalText(nullptr),
      m_disabledText(nullptr),
      m_selectedFont(nullptr),
      m_normalFont(nullptr),
      m_itemCount(0),
      m_selectedItem(0),
      m_lastOnScreenItem(0),
      m_arrowTexture(nullptr),
      m_showUpMarker(false),
      m_showDownMarker(false) {
  // No item counts as on screen until LoadResources marks it, so Render skips them all before
  // then.
  for (int i = 0; i < c_maxItems; ++i) {
    m_labelPositions[i] = m_selectedLabelPositions[i] = m_valuePositions[i] = mlVector2D(0.0f, 0.0f);
    m_rightDescriptionPositions[i] = m_leftDescriptionPositions[i] = mlVector2D(0.0f, 0.0f);
    m_arrowAnchorX[i] = 0.0f;
    m_optionCounts[i] = m_values[i] = m_savedValues[i] = 0;
    m_itemHidden[i] = m_itemDisabled[i] = m_itemOnScreen[i] = false;
    m_itemTypes[i] = ItemType_List;
  }
  for (qlScreenVertex* q : {m_leftArrow, m_rightArrow})
    for (int i = 0; i < 2; ++i) q[i].colour = 0xFF000000u;
  for (qlScreenVertex* q : {m_upMarker, m_downMarker})
    for (int i = 0; i < 3; ++i) q[i].colour = 0xFF000000u;
}

uiScreenOptionsMenu2Row::~uiScreenOptionsMenu2Row() {}

// The ItemType numbers differ from those of the one-row menu: 2 is an action here and a slider
// there. Always use the enum of the class being filled, never a bare number. As there, the item
// count is set separately.
void uiScreenOptionsMenu2Row::AddMenuItem(int index, const zorString& key, int optionCount, ItemType type) {
  if (index < 0 || index >= c_maxItems) {
    zorTraceOutput("uiScreenOptionsMenu2Row::AddMenuItem -- item %d of \"%s\" is beyond the %d items\n", index,
                   key.c_str(), c_maxItems);
    return;
  }
  m_itemKeys[index] = key;
  m_itemTexts[index] = uiLocalised(key);
  m_optionCounts[index] = optionCount;
  m_itemTypes[index] = type;
}

void uiScreenOptionsMenu2Row::SetMenuItemCount(int count) {
  if (count < 0 || count > c_maxItems) {
    zorTraceOutput("uiScreenOptionsMenu2Row::SetMenuItemCount -- %d items, kept to 0-%d\n", count, c_maxItems);
    count = count < 0 ? 0 : c_maxItems;
  }
  m_itemCount = count;
}

void uiScreenOptionsMenu2Row::AddMenuItemOption(int index, int option, const zorString& key) {
  if (index < 0 || index >= c_maxItems || option < 0 || option >= c_maxOptions) {
    zorTraceOutput("uiScreenOptionsMenu2Row::AddMenuItemOption -- option %d of item %d (\"%s\") is beyond the %d x %d\n",
                   option, index, key.c_str(), c_maxItems, c_maxOptions);
    return;
  }
  m_optionKeys[index][option] = key;
  m_optionTexts[index][option] = uiLocalised(key);
}

// Gives the texts to the left and right of a slider, drawn only while it is selected.
// PlaceDescriptions uses the width of the left one, so it must run again if that text changes;
// each move-in does this.
void uiScreenOptionsMenu2Row::AddMenuItemOptionDesc(int index, const zorString& leftKey, const zorString& rightKey) {
  if (index < 0 || index >= c_maxItems) return;
  m_leftDescriptions[index] = uiLocalised(leftKey);
  m_rightDescriptions[index] = uiLocalised(rightKey);
}

// CenterOption calls this with the value unchanged, simply to carry the slider anchor along to the
// new x.
void uiScreenOptionsMenu2Row::SetMenuItemSliderValue(int index, int value) {
  if (index < 0 || index >= c_maxItems) return;
  m_values[index] = value;
  m_sliderAnchors[index].x = m_valuePositions[index].x;
  m_sliderAnchors[index].y = m_valuePositions[index].y + 2.0f;
}

int uiScreenOptionsMenu2Row::GetShownOption(int i) const {
  return OptionsShown(m_values[i], m_optionCounts[i], c_maxOptions);
}

// Unlike the one-row menu, going down with no able item below gives the current selection, not the
// item count. Going up with none able above still gives -1.
int uiScreenOptionsMenu2Row::NextAbleMenuItem(int direction) const {
  if (direction == 1) {
    if (m_selectedItem == 0) return 0;
    for (int i = m_selectedItem - 1; i >= 0; --i)
      if (IsAble(i)) return i;
    return -1;
  }
  if (direction == 2) {
    if (m_selectedItem >= m_itemCount - 1) return m_selectedItem;
    for (int i = m_selectedItem + 1; i < m_itemCount; ++i)
      if (IsAble(i)) return i;
    return m_selectedItem;
  }
  return 0;
}

// Centres the value under its label. A list option is measured at the scale it will be drawn in,
// larger when selected, so the result holds only for the selection and value at the time of the
// call. With W = 640 an option 100 wide starts at 270. Actions have no value and are left alone.
void uiScreenOptionsMenu2Row::CenterOption(int index) {
  if (index < 0 || index >= c_maxItems) return;
  const float W = m_screenWidth;
  switch (m_itemTypes[index]) {
    case ItemType_List: {
      const zorString& option = m_optionTexts[index][GetShownOption(index)];
      const float width = index == m_selectedItem ? OptionsWidth(m_selectedText, m_selectedFont, option)
                                                  : OptionsWidth(m_normalText, option);
      m_valuePositions[index].x = W / 2.0f - width / 2.0f;
      break;
    }
    case ItemType_Slider:
      m_valuePositions[index].x = W / 2.0f - 66.5f;
      SetMenuItemSliderValue(index, m_values[index]);
      break;
    case ItemType_Number:
      m_valuePositions[index].x =
          W / 2.0f - OptionsWidth(m_selectedText, m_selectedFont, OptionsNumber(m_values[index])) / 2.0f;
      break;
    default:
      break;
  }
}

// The texts stand 10 clear of a slider reaching 66.5 to each side of the centre. The left text is
// measured at full scale but drawn at 0.75, so its width is divided by 1.3: with W = 640, a
// measured 130 counts as 100 and the text starts at 143.5. The right text starts at 396.5.
void uiScreenOptionsMenu2Row::PlaceDescriptions(int i) {
  const float W = m_screenWidth;
  const float width = OptionsWidth(m_selectedText, m_selectedFont, m_leftDescriptions[i]);
  m_leftDescriptionPositions[i] = mlVector2D(W / 2.0f - 66.5f - 10.0f - width / 1.3f, m_valuePositions[i].y);
  m_rightDescriptionPositions[i] = mlVector2D(W / 2.0f + 66.5f + 10.0f, m_valuePositions[i].y);
}

// Shows the four items ending at m_lastOnScreenItem and stacks them 50 apart. With the last at 5,
// items 2 to 5 get d = 50, 100, 150 and 200. Items outside the window keep their old heights,
// which does no harm as Render skips them.
void uiScreenOptionsMenu2Row::SetOnScreenItems() {
  for (int i = 0; i < m_itemCount && i < c_maxItems; ++i) {
    m_itemOnScreen[i] = m_lastOnScreenItem - 3 <= i && i <= m_lastOnScreenItem;
    if (!m_itemOnScreen[i]) continue;
    const float d = 50.0f * float(i - m_lastOnScreenItem + 4);
    m_labelPositions[i].y = m_headerLineY - d + 10.0f;
    m_selectedLabelPositions[i].y = m_labelPositions[i].y - 3.0f;
    m_valuePositions[i].y = m_headerLineY - d - 10.0f;
    // The slider anchor and the descriptions are copies of the value height, so they have to
    // follow it each time the window moves.
    if (m_itemTypes[i] == ItemType_Slider) {
      m_leftDescriptionPositions[i].y = m_rightDescriptionPositions[i].y = m_valuePositions[i].y;
      m_sliderAnchors[i].y = m_valuePositions[i].y + 2.0f;
    }
    // An action has no value under it, so its text drops 10 to sit midway between where a label
    // and a value would be. The heights were assigned afresh above, so repeated calls do not add
    // up.
    if (m_itemTypes[i] == ItemType_Action) {
      m_labelPositions[i].y -= 10.0f;
      m_selectedLabelPositions[i].y -= 10.0f;
    }
  }
  // Item 0 leaves the window once the last shown item is 4 or more. With three items and the last
  // at its usual 3, neither marker shows.
  m_showUpMarker = m_lastOnScreenItem >= 4;
  m_showDownMarker = m_lastOnScreenItem < m_itemCount - 1;
}

void uiScreenOptionsMenu2Row::PlaceArrows(int index) {
  if (index < 0 || index >= c_maxItems) return;
  OptionsPlaceArrows(m_leftArrow, m_rightArrow, m_arrowAnchorX[index], m_labelPositions[index].y, m_screenWidth);
}

void uiScreenOptionsMenu2Row::LoadResources() {
  uiScreenInGame::LoadResources();
  if (!m_selectedFont) m_selectedFont = qlxFontManager::LoadFont(c_MenuItemSelectedFont);
  if (!m_normalFont) m_normalFont = qlxFontManager::LoadFont(c_MenuItemNormalFont);
  m_selectedText.SetFont(m_selectedFont);
  m_descriptionText.SetFont(m_selectedFont);
  m_normalText.SetFont(m_selectedFont);
  m_disabledText.SetFont(m_selectedFont);
  m_selectedStyle.SetColor(c_ColorSelected);
  m_selectedStyle.SetSizeScale(1.0f);
  m_descriptionStyle.SetColor(c_ColorSelected);
  m_descriptionStyle.SetSizeScale(0.75f);
  m_normalStyle.SetColor(c_ColorNormal);
  m_normalStyle.SetSizeScale(0.75f);
  m_disabledStyle.SetColor(qlColorGrey);
  m_disabledStyle.SetSizeScale(0.75f);
  m_selectedText.SetStyle(m_selectedStyle);
  m_descriptionText.SetStyle(m_descriptionStyle);
  m_normalText.SetStyle(m_normalStyle);
  m_disabledText.SetStyle(m_disabledStyle);
  const float W = m_screenWidth;
  // Labels are centred twice because an action's text is drawn at full scale when selected and at
  // 0.75 otherwise, and each width needs its own start. Value x stays 0 until CenterOption runs at
  // move-in. PlaceDescriptions comes last as it reads the value height set just before.
  for (int i = 0; i < c_maxItems; ++i) {
    const float label = m_headerLineY - 50.0f * float(i + 1) + 10.0f;
    m_labelPositions[i] = mlVector2D(W / 2.0f - OptionsWidth(m_normalText, m_itemTexts[i]) / 2.0f, label);
    m_selectedLabelPositions[i] =
        mlVector2D(W / 2.0f - OptionsWidth(m_selectedText, m_selectedFont, m_itemTexts[i]) / 2.0f, label - 3.0f);
    m_valuePositions[i] = mlVector2D(0.0f, m_headerLineY - 50.0f * float(i + 1) - 10.0f);
    m_itemHidden[i] = m_itemDisabled[i] = false;
    m_itemOnScreen[i] = true;
    if (m_itemTypes[i] == ItemType_Slider) PlaceDescriptions(i);
  }
  m_arrowTexture = uiInGameArrowTexture();
  // Labels and values are centred here, so one anchor 100 left of the centre serves every item,
  // whatever its text width.
  for (int i = 0; i < c_maxItems; ++i) m_arrowAnchorX[i] = W / 2.0f - 100.0f;
  PlaceArrows(m_selectedItem);
  for (int i = 0; i < c_maxItems; ++i) SetMenuItemSliderValue(i, 5);
  const uint32_t colour = qlColorToPacked(c_ColorNormal);
  // Each marker is a triangle 15 wide and 8 high, kept between the header and footer lines. The
  // upper one points up with its tip 10 below the header line, the lower one points down with its
  // tip 10 above the footer line.
  const float up[3][2] = {{W / 2.0f - 7.5f, m_headerLineY - 18.0f}, {W / 2.0f, m_headerLineY - 10.0f},
                          {W / 2.0f + 7.5f, m_headerLineY - 18.0f}};
  const float down[3][2] = {{W / 2.0f - 7.5f, m_footerLineY + 18.0f}, {W / 2.0f, m_footerLineY + 10.0f},
                            {W / 2.0f + 7.5f, m_footerLineY + 18.0f}};
  for (int k = 0; k < 3; ++k) {
    m_upMarker[k].x = up[k][0];
    m_upMarker[k].y = up[k][1];
    m_downMarker[k].x = down[k][0];
    m_downMarker[k].y = down[k][1];
    m_upMarker[k].colour = m_downMarker[k].colour = colour;
    m_upMarker[k].u = m_upMarker[k].v = m_downMarker[k].u = m_downMarker[k].v = 0.0f;
  }
  m_showUpMarker = m_showDownMarker = false;
}

void uiScreenOptionsMenu2Row::ExecTransition_MoveIn() {
  // The title ticker keeps running from where it was.
  uiScreen::ExecTransition_MoveIn();
  // The values must be final by now, since they are saved for undo and their texts are measured
  // for centring. The description heights set here are provisional; SetOnScreenItems corrects them
  // for the sliders in the window.
  for (int i = 0; i < c_maxItems; ++i) {
    if (m_itemTypes[i] == ItemType_Slider) PlaceDescriptions(i);
    m_savedValues[i] = m_values[i];
    CenterOption(i);
  }
  // Each move-in starts with the window on the first four items.
  m_lastOnScreenItem = 3;
  SetOnScreenItems();
}

void uiScreenOptionsMenu2Row::Update(float seconds) {
  uiScreenInGame::Update(seconds);
  const int s = m_selectedItem;
  if (s < 0 || s >= c_maxItems) return;
  OptionsFlyArrows(m_leftArrow, m_rightArrow, m_labelPositions[s].x, m_arrowAnchorX[s], m_screenWidth);
}

void uiScreenOptionsMenu2Row::Render() {
  uiScreenInGame::Render();
  if (m_itemCount > 0) uiInGameRenderArrows(m_arrowTexture, m_leftArrow, m_rightArrow);
  if (m_selectedFont) {
    for (int i = 0; i < m_itemCount; ++i) {
      if (!m_itemOnScreen[i]) continue;
      // A disabled item shows only its label in the disabled style; its value, slider or number is
      // left out.
      if (m_itemDisabled[i]) {
        m_disabledText.RenderImmediate(m_itemTexts[i].c_str(), m_labelPositions[i], 0.0f);
        continue;
      }
      const ItemType type = m_itemTypes[i];
      // An action's label is its only text and is drawn further down in the style that fits the
      // selection, so drawing it here as well would put it on screen twice.
      if (type != ItemType_Action) m_normalText.RenderImmediate(m_itemTexts[i].c_str(), m_labelPositions[i], 0.0f);
      const mlVector2D& p = m_valuePositions[i];
      const mlVector2D raised(p.x, p.y - 4.0f);
      const mlVector2D slider(m_sliderAnchors[i].x, m_sliderAnchors[i].y - 4.0f);
      // Sliders here use a fixed scale of ten, not the item's option count as in the one-row menu.
      // Value 5 gives 0.5, and a slider needs a count of 11 for its top value to give 1.
      const float fraction = float(m_values[i]) / 10.0f;
      const zorString& option = m_optionTexts[i][GetShownOption(i)];
      if (i == m_selectedItem) {
        if (type == ItemType_List) {
          m_selectedText.RenderImmediate(option.c_str(), raised, 0.0f);
        } else if (type == ItemType_Slider) {
          RenderSlider(slider, fraction, true, false, true);
          m_descriptionText.RenderImmediate(m_rightDescriptions[i].c_str(), m_rightDescriptionPositions[i], 0.0f);
          m_descriptionText.RenderImmediate(m_leftDescriptions[i].c_str(), m_leftDescriptionPositions[i], 0.0f);
        } else if (type == ItemType_Action) {
          m_selectedText.RenderImmediate(m_itemTexts[i].c_str(), m_selectedLabelPositions[i], 0.0f);
        } else if (type == ItemType_Number) {
          m_selectedText.RenderImmediate(OptionsNumber(m_values[i]).c_str(), raised, 0.0f);
        }
      } else {
        if (type == ItemType_List)
          m_normalText.RenderImmediate(option.c_str(), p, 0.0f);
        else if (type == ItemType_Slider)
          RenderSlider(slider, fraction, false, false, true);
        else if (type == ItemType_Action)
          m_normalText.RenderImmediate(m_itemTexts[i].c_str(), m_labelPositions[i], 0.0f);
        else if (type == ItemType_Number)
          m_normalText.RenderImmediate(OptionsNumber(m_values[i]).c_str(), p, 0.0f);
      }
    }
  }
  // The markers need no font, so they stand outside the font test. Clearing the texture first
  // keeps the arrows' or the text's texture off the triangles.
  if (qlImmediate::GetDevice()) {
    qlImmediate::SetTexture(nullptr);
    if (m_showUpMarker) qlImmediate::RenderTriangle(m_upMarker[0], m_upMarker[1], m_upMarker[2]);
    if (m_showDownMarker) qlImmediate::RenderTriangle(m_downMarker[0], m_downMarker[1], m_downMarker[2]);
  }
}

// Same stepping rules as the one-row menu. The window is not scrolled here: m_lastOnScreenItem
// stays as it is, and moving the window takes SetLastOnScreenItem followed by SetOnScreenItems,
// which also changes the label heights that the arrows are placed by.
const char* uiScreenOptionsMenu2Row::ProcessInput(zdInput input, zdPlayer player) {
  const int s = m_selectedItem;
  if (input == zdInput_Up && s > 0) {
    m_selectedItem = s - 1;
    OptionsMoveArrows(m_leftArrow, m_rightArrow, m_labelPositions[m_selectedItem].y);
  } else if (input == zdInput_Down && s >= 0 && s < m_itemCount - 1) {
    m_selectedItem = s + 1;
    OptionsMoveArrows(m_leftArrow, m_rightArrow, m_labelPositions[m_selectedItem].y);
  } else if (input == zdInput_Left && s >= 0 && s < c_maxItems && m_values[s] > 0) {
    --m_values[s];
    if (m_itemTypes[s] == ItemType_Slider) SetMenuItemSliderValue(s, m_values[s]);
  } else if (input == zdInput_Right && s >= 0 && s < c_maxItems && m_values[s] < m_optionCounts[s] - 1) {
    ++m_values[s];
    if (m_itemTypes[s] == ItemType_Slider) SetMenuItemSliderValue(s, m_values[s]);
  }
  return uiScreen::ProcessInput(input, player);
}

// Mirrors LoadResources: fonts are given back by the names they were loaded under, and all four
// drawers let go of them.
void uiScreenOptionsMenu2Row::UnloadResources() {
  uiScreenInGame::UnloadResources();
  if (m_selectedFont) qlxFontManager::UnloadFont(c_MenuItemSelectedFont);
  if (m_normalFont) qlxFontManager::UnloadFont(c_MenuItemNormalFont);
  m_selectedFont = m_normalFont = nullptr;
  for (qlxText2D* t : {&m_normalText, &m_disabledText}) t->SetFont(nullptr);
  m_selectedText.SetFont(nullptr);
  m_descriptionText.SetFont(nullptr);
}

// Registers only the one-row menu, the one that can build its rows from a layout alone.
void AddFactoryMethod_uiScreenOptionsMenu(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenOptionsMenu>(factory);
}
