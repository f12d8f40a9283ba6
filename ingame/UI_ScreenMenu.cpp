/*
 * Lays out, animates and draws a vertical in-game text menu and moves its selection. Entries are
 * stored first, as keys with their localised texts; LoadResources then sets the fonts and styles,
 * and from these come the centred positions and the arrows' home x. Each move-in stacks the
 * visible entries again and selects the first, Update flies the two arrows outward, and Render
 * draws from the same position arrays. Up and down change the selection before the input goes on
 * to uiScreen. The arrow helpers at the top are free functions that also work without a menu.
 */
#include "ingame/UI_ScreenMenu.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "racerender/RE_TextureArchive.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"
#include "ui/ZD_ItemText.h"

const char* const uiScreenMenu::Type = "UIScreenMenu";

namespace {

// With no font the width counts as 0, so a centred text then starts at the middle of the screen.
float MenuTextWidth(qlxText2D& drawer, const zorString& text) {
  return drawer.GetFont() ? drawer.GetLength(text.c_str(), nullptr) : 0.0f;
}

float MenuTextWidth(reText2D& drawer, qlxFont* font, const zorString& text) {
  return font ? drawer.GetLength(text.c_str(), nullptr) : 0.0f;
}

}  // namespace

qlTexture* uiInGameArrowTexture() {
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    // The archive's class for new textures is shared state, so it is put back after the lookup;
    // otherwise later textures would be filed as interface ones too.
    const reTextureArchive::TextureClass previous = archive->GetClassForNewTextures();
    archive->SetClassForNewTextures(reTextureArchive::TextureClass_Interface);
    qlTexture* t = archive->GetTexture(uiScreenInGame::c_ArrowTextureFilename);
    archive->SetClassForNewTextures(previous);
    return t;
  }
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  return archive ? archive->GetTexture(uiScreenInGame::c_ArrowTextureFilename) : nullptr;
}

void uiInGameArrowQuad(qlScreenVertex* corners, float x0, float y0, float x1, float y1, bool mirrored) {
  for (int i = 0; i < 2; ++i) {
    corners[i].x = i ? x1 : x0;
    corners[i].y = i ? y1 : y0;
    corners[i].colour = uiScreenInGame::c_ColorSelectedPacked;
    // Unmirrored, u runs 0 to 1 from corner 0 to corner 1; mirrored, it runs 1 to 0, which turns
    // the same picture round.
    corners[i].u = (i == 0) != mirrored ? 0.0f : 1.0f;
    corners[i].v = i ? 0.7f : 0.3f;
  }
}

void uiInGameRenderArrows(qlTexture* texture, const qlScreenVertex* left, const qlScreenVertex* right) {
  if (!qlImmediate::GetDevice()) return;
  qlImmediate::SetTexture(texture);
  qlImmediate::RenderRect(left[0], left[1]);
  qlImmediate::RenderRect(right[0], right[1]);
  // The texture is taken off again so that later immediate drawing does not pick up the arrow.
  qlImmediate::SetTexture(nullptr);
}

uiScreenMenu::uiScreenMenu()
    : m_selectedText(nullptr),
      m_normalText(nullptr),
      m_disabledText(nullptr),
      m_selectedFont(nullptr),
      m_normalFont(nullptr),
      m_itemCount(0),
      m_selectedItem(0),
      m_itemSpacing(0.0f),
      m_arrowTexture(nullptr),
      m_layoutEntries(false) {
  for (int i = 0; i < c_maxItems; ++i) {
    m_normalPositions[i] = m_selectedPositions[i] = mlVector2D(0.0f, 0.0f);
    m_arrowHomeX[i] = 0.0f;
    m_itemHidden[i] = m_itemDisabled[i] = m_layoutDisabled[i] = false;
    m_itemOffsets[i] = 0.0f;
  }
  for (qlScreenVertex* q : {m_leftArrow, m_rightArrow})
    for (int i = 0; i < 2; ++i) q[i].colour = 0xFF000000u;
}

uiScreenMenu::~uiScreenMenu() {}

void uiScreenMenu::AddMenuItem(int index, const zorString& key) {
  if (index < 0 || index >= c_maxItems) {
    zorTraceOutput("uiScreenMenu::AddMenuItem -- entry %d of \"%s\" is beyond the %d entries\n", index, key.c_str(),
                   c_maxItems);
    return;
  }
  m_itemKeys[index] = key;
  m_itemTexts[index] = uiLocalised(key);
}

void uiScreenMenu::SetMenuItemCount(int count) {
  if (count > c_maxItems || count < 0) {
    zorTraceOutput("uiScreenMenu::SetMenuItemCount -- %d entries, kept to 0-%d\n", count, c_maxItems);
    // A count of -3 becomes 0 and 12 becomes 10, so loops up to m_itemCount stay inside the
    // arrays.
    count = count < 0 ? 0 : c_maxItems;
  }
  m_itemCount = count;
}

void uiScreenMenu::SetMenuText(int index, const zorString& key) {
  if (index < 0 || index >= c_maxItems) return;
  AddMenuItem(index, key);
  // The two positions are measured separately because the selected and normal styles differ in
  // scale, so the same text has two widths and two left edges.
  m_selectedPositions[index].x = m_screenWidth / 2.0f - MenuTextWidth(m_selectedText, m_selectedFont, m_itemTexts[index]) / 2.0f;
  m_normalPositions[index].x = m_screenWidth / 2.0f - MenuTextWidth(m_normalText, m_itemTexts[index]) / 2.0f;
}

void uiScreenMenu::SetMenuTextLocalised(int index, const zorString& text) {
  if (index < 0 || index >= c_maxItems) return;
  // The text is already localised, so it is stored as its own key and not looked up.
  m_itemKeys[index] = m_itemTexts[index] = text;
  m_selectedPositions[index].x = m_screenWidth / 2.0f - MenuTextWidth(m_selectedText, m_selectedFont, text) / 2.0f;
  m_normalPositions[index].x = m_screenWidth / 2.0f - MenuTextWidth(m_normalText, text) / 2.0f;
}

// Needs the fonts and styles set, as every x comes from a measured width. It also enables every
// entry, as SetMenuYs does, so disabling has to come afterwards.
void uiScreenMenu::SetMenuXs() {
  for (int i = 0; i < c_maxItems; ++i) {
    m_itemDisabled[i] = false;
    m_selectedPositions[i].x = m_screenWidth / 2.0f - MenuTextWidth(m_selectedText, m_selectedFont, m_itemTexts[i]) / 2.0f;
    m_normalPositions[i].x = m_screenWidth / 2.0f - MenuTextWidth(m_normalText, m_itemTexts[i]) / 2.0f;
  }
}

void uiScreenMenu::SetMenuYs() {
  int n = 0;
  for (int i = 0; i < c_maxItems; ++i) {
    m_itemDisabled[i] = false;
    // n counts the visible entries so far. With the header line at 300, entry 0 lies at 300 - 35 -
    // 10 = 255 and entry 1 at 220; if entry 0 is hidden, entry 1 moves up to 255.
    m_normalPositions[i].y = m_headerLineY - c_rowPitch * float(n + 1) - 10.0f;
    m_selectedPositions[i].y = m_normalPositions[i].y - c_MenuSliderSelectedExtraHeight;
    if (!m_itemHidden[i]) ++n;
  }
}

void uiScreenMenu::PlaceArrows(int index) {
  const float h = index >= 0 && index < c_maxItems ? m_arrowHomeX[index] : 0.0f;
  const float y = index >= 0 && index < c_maxItems ? m_selectedPositions[index].y : 0.0f;
  uiInGameArrowQuad(m_leftArrow, h - c_ArrowWidth - c_ArrowSpace, y, h - c_ArrowSpace, y + c_ArrowHeight, false);
  // The text is centred, so its right edge mirrors its left: on a 640 wide screen with h = 200,
  // the right arrow starts c_ArrowSpace beyond 440.
  uiInGameArrowQuad(m_rightArrow, m_screenWidth - h + c_ArrowSpace, y, m_screenWidth - h + c_ArrowSpace + c_ArrowWidth,
                    y + c_ArrowHeight, true);
}

void uiScreenMenu::AddMenuItems(const char* const* keys, int count) {
  for (int i = 0; i < count; ++i) AddMenuItem(i, keys[i]);
  SetMenuItemCount(count);
  SelectMenuItem(0);
}

// Only the arrows' y follows the new entry; their x is left alone, so they fly on from where they
// are. Whether the entry is hidden or disabled is not checked here, which is left to the caller.
void uiScreenMenu::SelectMenuItem(int index) {
  if (index < 0 || index >= c_maxItems) return;
  m_selectedItem = index;
  const float y = m_selectedPositions[index].y;
  for (qlScreenVertex* q : {m_leftArrow, m_rightArrow}) {
    q[0].y = y;
    q[1].y = y + c_ArrowHeight;
  }
}

void uiScreenMenu::TakeLayoutEntries() {
  int n = 0;
  for (zdItem* item : m_renderOrder) {
    auto* text = dynamic_cast<zdItemText*>(item);
    if (!text) continue;
    const zorString& label = *text->GetTextLabel();
    if (item->GetName() == "Title") {
      SetUp(label, zorString(), true, false);
    } else if (n < c_maxItems) {
      AddMenuItem(n, label);
      // The flags must be read before SetFlags(0) below clears them, or every entry would count as
      // disabled.
      m_layoutDisabled[n] = (item->GetFlags() & zdItem::c_flagActive) == 0;
      m_layoutItemNames[n] = item->GetName();
      ++n;
    } else {
      zorTraceOutput("uiScreenMenu -- \"%s\" has more than %d entries: \"%s\" left out\n", GetName().c_str(),
                     c_maxItems, item->GetName().c_str());
    }
    // Drawn by the menu, not by itself.
    item->SetFlags(0);
  }
  m_itemCount = n;
  // Set even when no entry was found, so that a later LoadResources does not go through the items
  // again with their flags cleared.
  m_layoutEntries = true;
  // The menu holds the focus itself: focusing an entry's item would show it.
  m_defaultFocus.clear();
}

void uiScreenMenu::FocusLayoutEntry() {
  // Held without focusing the item itself, which would show it again.
  if (m_layoutEntries && m_selectedItem >= 0 && m_selectedItem < m_itemCount)
    if (zdItem* item = GetItem(m_layoutItemNames[m_selectedItem])) m_focusedItem = item;
}

void uiScreenMenu::RestoreState(const zdState& state) {
  if (!m_layoutEntries) uiScreen::RestoreState(state);
}

void uiScreenMenu::LoadResources() {
  if (m_itemCount == 0 && !m_layoutEntries) TakeLayoutEntries();
  uiScreenInGame::LoadResources();
  // Loaded only while null, so a repeated call takes no second load for the single unload in
  // UnloadResources.
  if (!m_selectedFont) m_selectedFont = qlxFontManager::LoadFont(c_MenuItemSelectedFont);
  if (!m_normalFont) m_normalFont = qlxFontManager::LoadFont(c_MenuItemNormalFont);
  m_selectedText.SetFont(m_selectedFont);
  m_normalText.SetFont(m_selectedFont);
  m_disabledText.SetFont(m_selectedFont);
  m_selectedStyle.SetColor(c_ColorSelected);
  // The three drawers share one font, so this scale against 0.75 is what makes the selected entry
  // larger.
  m_selectedStyle.SetSizeScale(1.0f);
  m_normalStyle.SetColor(c_ColorNormal);
  m_normalStyle.SetSizeScale(0.75f);
  m_disabledStyle.SetColor(c_ColorDisabled);
  m_disabledStyle.SetSizeScale(0.75f);
  m_selectedText.SetStyle(m_selectedStyle);
  m_normalText.SetStyle(m_normalStyle);
  m_disabledText.SetStyle(m_disabledStyle);
  SetMenuYs();
  SetMenuXs();
  m_arrowTexture = uiInGameArrowTexture();
  // Must follow SetMenuXs, which works out these positions; the arrows start from here and return
  // here after each flight.
  for (int i = 0; i < m_itemCount; ++i) m_arrowHomeX[i] = m_selectedPositions[i].x;
  PlaceArrows(m_selectedItem);
}

void uiScreenMenu::ExecTransition_MoveIn() {
  float offset = 0.0f;
  int n = 0;
  for (int i = 0; i < c_maxItems; ++i) {
    // Offsets add up, so one set on entry 2 shifts entry 2 and all those after it. A hidden
    // entry's offset still counts, though the entry takes no row.
    offset += m_itemOffsets[i];
    if (m_itemHidden[i]) continue;
    m_normalPositions[i].y = offset + (m_headerLineY - float(n + 1) * (c_rowPitch + m_itemSpacing) - 10.0f);
    m_selectedPositions[i].y = m_normalPositions[i].y - c_MenuSliderSelectedExtraHeight;
    // Called once the entry's y is known, because SelectMenuItem copies it to the arrows.
    if (n == 0) SelectMenuItem(i);
    ++n;
  }
  for (int i = 0; i < c_maxItems; ++i) {
    m_itemDisabled[i] = false;
    m_selectedPositions[i].x = m_screenWidth / 2.0f - MenuTextWidth(m_selectedText, m_selectedFont, m_itemTexts[i]) / 2.0f;
  }
  uiScreenInGame::ExecTransition_MoveIn();
  if (m_layoutEntries) {
    // The loop above has just enabled everything, so the layout's disabled entries are marked
    // again.
    for (int i = 0; i < m_itemCount; ++i) m_itemDisabled[i] = m_layoutDisabled[i];
    // The first able entry, as up and down would reach it.
    if (!IsAble(m_selectedItem)) {
      const int next = NextAbleMenuItem(2);
      // With no able entry, next equals m_itemCount and the selection stays on the first visible
      // entry.
      if (next >= 0 && next < m_itemCount) SelectMenuItem(next);
    }
    FocusLayoutEntry();
  }
}

void uiScreenMenu::Update(float seconds) {
  uiScreenInGame::Update(seconds);
  const int s = m_selectedItem;
  if (s < 0 || s >= c_maxItems) return;
  // a is the entry's left edge and e the left arrow's inner edge; the step works out as 2 +
  // c_ArrowPixelsPerFrame * e / a. With a = 200, it is 2 + c_ArrowPixelsPerFrame at e = 200, half
  // that speed plus 1 at e = 100, and 2 at the screen edge. It is applied per call and not scaled
  // by seconds.
  const float a = m_selectedPositions[s].x;
  const float e = m_leftArrow[1].x;
  // Fast next to the entry, slowing towards the left edge; an entry at x 0
  // gives no ratio, so the arrows fly at full speed.
  const float step = a != 0.0f ? 2.0f + c_ArrowPixelsPerFrame - c_ArrowPixelsPerFrame * (a - e) / a
                               : 2.0f + c_ArrowPixelsPerFrame;
  m_leftArrow[0].x -= step;
  m_leftArrow[1].x -= step;
  // The inner edge has passed the screen's left side, so the whole arrow is out of view and can
  // jump home unseen.
  if (m_leftArrow[1].x < 0.0f) {
    m_leftArrow[0].x = m_arrowHomeX[s] - c_ArrowWidth - c_ArrowSpace;
    m_leftArrow[1].x = m_arrowHomeX[s] - c_ArrowSpace;
  }
  m_rightArrow[0].x += step;
  m_rightArrow[1].x += step;
  if (m_rightArrow[0].x > m_screenWidth) {
    m_rightArrow[0].x = m_screenWidth - m_arrowHomeX[s] + c_ArrowSpace;
    m_rightArrow[1].x = m_rightArrow[0].x + c_ArrowWidth;
  }
}

void uiScreenMenu::Render() {
  uiScreenInGame::Render();
  if (m_itemCount > 0) uiInGameRenderArrows(m_arrowTexture, m_leftArrow, m_rightArrow);
  if (!m_selectedFont) return;
  for (int i = 0; i < m_itemCount; ++i) {
    if (m_itemHidden[i]) continue;
    // Tested before the selection, so a disabled entry is drawn grey even while it is the selected
    // one.
    if (m_itemDisabled[i])
      m_disabledText.RenderImmediate(m_itemTexts[i].c_str(), m_normalPositions[i], 0.0f);
    else if (i == m_selectedItem)
      m_selectedText.RenderImmediate(m_itemTexts[i].c_str(), m_selectedPositions[i], 0.0f);
    else
      m_normalText.RenderImmediate(m_itemTexts[i].c_str(), m_normalPositions[i], 0.0f);
  }
}

int uiScreenMenu::NextAbleMenuItem(int direction) {
  if (direction == 1) {
    int i = m_selectedItem - 1;
    // From entry 0 the search starts at entry 0 itself, giving 0 if it is able and -1 if not.
    if (i < 0) i = 0;
    for (;;) {
      if (i < c_maxItems && IsAble(i)) return i;
      if (i == 0) return -1;
      --i;
    }
  }
  if (direction == 2) {
    int i = m_selectedItem + 1;
    if (i < 0) i = 0;
    for (;;) {
      // Covers an empty menu and a selection already on the last entry. With four entries and
      // entry 2 disabled, down from 1 gives 3, and down from 3 gives 4, which ProcessInput takes
      // as no move.
      if (i > m_itemCount - 1) return m_itemCount;
      if (IsAble(i)) return i;
      if (i == m_itemCount - 1) return m_itemCount;
      ++i;
    }
  }
  return 0;
}

const char* uiScreenMenu::ProcessInput(zdInput input, zdPlayer player) {
  if (input == zdInput_Up) {
    const int i = NextAbleMenuItem(1);
    if (i >= 0) {
      if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlayChangeValueSound();
      SelectMenuItem(i);
    }
  } else if (input == zdInput_Down) {
    const int i = NextAbleMenuItem(2);
    if (i >= 0 && i <= m_itemCount - 1) {
      if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlayChangeValueSound();
      SelectMenuItem(i);
    }
  }
  // The focus is brought in line with the selection before the base handles the input, so the base
  // works with the entry now selected.
  FocusLayoutEntry();
  return uiScreen::ProcessInput(input, player);
}

void uiScreenMenu::UnloadResources() {
  uiScreenInGame::UnloadResources();
  if (m_selectedFont) qlxFontManager::UnloadFont(c_MenuItemSelectedFont);
  if (m_normalFont) qlxFontManager::UnloadFont(c_MenuItemNormalFont);
  // Null pointers make the next LoadResources load the fonts again and stop Render before its
  // texts; the drawers are cleared too, so none keeps a font that was given back.
  m_selectedFont = m_normalFont = nullptr;
  m_selectedText.SetFont(nullptr);
  m_normalText.SetFont(nullptr);
  m_disabledText.SetFont(nullptr);
}

void AddFactoryMethod_uiScreenMenu(zdFactory<zdScreen>& factory) { zdAddFactoryMethod<uiScreenMenu>(factory); }
