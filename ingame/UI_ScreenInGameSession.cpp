/*
 * Runs the menu between race weekend sessions, and the circuit screen that its cancel button leads
 * to. LoadResources builds the items and finds the icon texture, ExecTransition_MoveIn then picks
 * a starting item from the session ID and places the icons, and Render draws from those stored
 * positions. ProcessInput either returns a transition string or falls through to
 * uiScreen::ProcessInput. m_confirmShown switches both Render and ProcessInput between the menu
 * and the quit question. The session items, icons and quit handling need the screen name
 * "SessionGP"; under another name the base menu loading is used.
 */
#include "ingame/UI_ScreenInGameSession.h"

#include <algorithm>

#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ingame/UI_RaceLinks.h"
#include "racerender/RE_TextureArchive.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_Layouts.h"
#include "ui/ZD_System.h"

const char* const uiScreenSessionMenu::Type = "UIScreenSessionMenu";
const char* const uiScreenSessionMenu::c_weatherTexture = "ui/weather_icons";
const char* const uiScreenSessionShow::Type = "UIScreenSessionShow";

namespace {

// The order is shared with the key table in LoadResources and with the icon array, where forecasts
// 0 to 3 belong to items 1 to 4. Loops from Item_SetUp to Item_Quit also rely on Yes and No coming
// last.
enum Item { Item_SetUp, Item_Practice, Item_Qualify, Item_WarmUp, Item_Race, Item_Quit, Item_Yes, Item_No, c_items };

// Packs alpha in the top byte, then red, green and blue. Channels are clamped to 0..1 and
// truncated, so 0.5 becomes 127.
uint32_t Pack(const qlColor& c) {
  auto byte = [](float v) { return uint32_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f); };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

bool IsSessionGP(const zorString& name) { return name == "SessionGP"; }

}  // namespace

uiScreenSessionMenu::uiScreenSessionMenu()
    : m_weatherTexture(nullptr),
      m_showRequested(false),
      m_confirmShown(false),
      m_confirmTextPosition(0.0f, 0.0f),
      m_helpShown(false),
      m_helpTextPosition(0.0f, 0.0f),
      m_helpButtonPosition(0.0f, 0.0f),
      m_legendText(nullptr),
      m_legendGlyph(nullptr) {
  m_legendConfirm[0] = m_legendConfirm[1] = mlVector2D(0.0f, 0.0f);
}

uiScreenSessionMenu::~uiScreenSessionMenu() {}

void uiScreenSessionMenu::LoadResources() {
  if (!IsSessionGP(GetName())) {
    uiScreenMenu::LoadResources();
    return;
  }
  SetUp(uiRaceLinks::Get().GetTrackName(), "KEY_NULL", false, true);
  static const char* const c_keys[c_items] = {
      "KEY_CAR_SET_UP_HEADING",     "KEY_RACEWEEKEND_MENU_PRACTICE", "KEY_RACEWEEKEND_MENU_QUALIFY",
      "KEY_RACEWEEKEND_MENU_WARMUP", "KEY_RACEWEEKEND_MENU_RACE",    "KEY_RACEWEEKEND_MENU_QUIT",
      "KEY_YES",                    "KEY_NO"};
  AddMenuItems(c_keys, c_items);
  m_confirmText = uiLocalised("KEY_SURE");
  // Textures fetched here are classed as interface ones, and the previous class is put back so
  // that later loads are not affected. The plain archive is used when there is no
  // reTextureArchive; with neither, the texture stays null and MoveIn falls back to fixed sizes.
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    const reTextureArchive::TextureClass previous = archive->GetClassForNewTextures();
    archive->SetClassForNewTextures(reTextureArchive::TextureClass_Interface);
    m_weatherTexture = archive->GetTexture(c_weatherTexture);
    archive->SetClassForNewTextures(previous);
  } else if (qlTextureArchive* archive = qlTextureArchive::GetInstance()) {
    m_weatherTexture = archive->GetTexture(c_weatherTexture);
  }
  // One slot per item, so an icon shares its item's index. This has to follow AddMenuItems, and
  // only slots 1 to 4 are ever filled.
  m_weatherIcons.resize(size_t(m_itemCount));
  uiScreenMenu::LoadResources();
  m_helpShown = true;
  m_helpText = uiLocalised("KEY_VIEW_CIRCUIT");
  m_helpButton = c_cancelButtonString;
  UpdateHelpButtonPos();
}

// Lays out the legend as one centred line: each piece starts at x0 plus the measured width of the
// text before it. A 200 wide line on a 640 wide screen starts at 220. Since the centring depends
// on m_helpShown, call this again whenever that flag changes. Without a font the widths count as
// zero.
void uiScreenSessionMenu::UpdateHelpButtonPos() {
  m_legendTextStyle.SetColor(c_colorInstruct);
  m_legendGlyphStyle.SetColor(c_colorButton);
  m_legendText.SetFont(GetPromptFont());
  m_legendGlyph.SetFont(GetPromptFont());
  m_legendText.SetStyle(m_legendTextStyle);
  m_legendGlyph.SetStyle(m_legendGlyphStyle);
  auto width = [this](const zorString& s) {
    return m_legendText.GetFont() ? m_legendText.GetLength(s.c_str(), nullptr) : 0.0f;
  };
  const zorString confirm = m_confirmString + " " + c_confirmButtonString;
  const zorString help = confirm + "  " + m_helpText + " " + m_helpButton;
  const float x0 = m_screenWidth / 2.0f - width(m_helpShown ? help : confirm) / 2.0f;
  const float y = uiLayouts::GetYPoint(10) - 25.0f;
  m_legendConfirm[0] = mlVector2D(x0, y);
  m_legendConfirm[1] = mlVector2D(x0 + width(m_confirmString + " "), y);
  m_helpTextPosition = mlVector2D(x0 + width(confirm + "  "), y);
  m_helpButtonPosition = mlVector2D(x0 + width(confirm + "  " + m_helpText + " "), y);
}

// Picks one of five 25-pixel rows. Each limit belongs to the band above it, so 0.25 gives rows 100
// to 125 while 0.24 gives 75 to 100; from 0.83 upwards the result is 50 to 75.
void uiScreenSessionMenu::WeatherRows(float m, float* top, float* bottom) {
  float t = 50.0f;
  if (m < 0.25f)
    t = 75.0f;
  else if (m < 0.43f)
    t = 100.0f;
  else if (m < 0.5f)
    t = 0.0f;
  else if (m < 0.83f)
    t = 25.0f;
  *top = t;
  *bottom = t + c_iconHeight;
}

void uiScreenSessionMenu::ExecTransition_MoveIn() {
  uiScreenMenu::ExecTransition_MoveIn();
  m_showRequested = false;
  m_outSpeed = 0.0f;
  if (IsSessionGP(GetName()) && m_itemCount == c_items) {
    uiRaceLinks& links = uiRaceLinks::Get();
    m_itemHidden[Item_Yes] = m_itemHidden[Item_No] = true;
    const int s = links.GetCurrentSessionID();
    // Maps the session ID to its menu item: 0 and 1 give set-up, 2 to 9 qualifying, 10 and 11
    // warm-up, 12 to 19 the race, and 20 upwards quit.
    SelectMenuItem(s < 2 ? 0 : s < 10 ? 2 : s < 12 ? 3 : s < 20 ? 4 : 5);
    for (int i : {Item_SetUp, Item_Practice, Item_Qualify, Item_WarmUp, Item_Quit}) m_itemDisabled[i] = true;
    // The item just chosen may be one that was greyed above, so a simulated press of Down moves on
    // through MoveSelection. It must come after the disabling loop, and the selection stays put if
    // no item in range is found.
    ProcessInput(zdInput_Down, zdPlayer_1);
    int widest = 0;
    // Starting below zero makes the first item count even when there is no font and every width is
    // 0.
    float widestNormal = -1.0f;
    for (int i = 0; i < m_itemCount; ++i) {
      const float w = m_normalText.GetFont() ? m_normalText.GetLength(m_itemTexts[i].c_str(), nullptr) : 0.0f;
      if (w > widestNormal) widestNormal = w, widest = i;
    }
    // Half the selected-style width of the widest label. Labels are centred on the screen, so
    // adding this to the middle puts the icons in one column clear of the text.
    const float h = (m_selectedFont ? m_selectedText.GetLength(m_itemTexts[widest].c_str(), nullptr) : 0.0f) / 2.0f;
    const float q = m_selectedFont ? m_selectedText.GetLength(m_confirmText.c_str(), nullptr) : 0.0f;
    // The x centres the question; DisplayConfirm later replaces the y and keeps this x.
    m_confirmTextPosition = mlVector2D(m_screenWidth / 2.0f - q / 2.0f, m_headerLineY - 100.0f);
    m_helpShown = true;
    // The fallback sizes also keep the texture coordinate divisions below from dividing by zero.
    const float texW = m_weatherTexture && m_weatherTexture->GetWidth() > 0 ? float(m_weatherTexture->GetWidth()) : 32.0f;
    const float texH =
        m_weatherTexture && m_weatherTexture->GetHeight() > 0 ? float(m_weatherTexture->GetHeight()) : 128.0f;
    for (int i = 0; i < 4; ++i) {
      float top = 0.0f, bottom = 0.0f;
      WeatherRows(links.GetSessionForecastMax(i), &top, &bottom);
      // Corner 0 is the top left and corner 1 the bottom right, as y grows upwards here. With a
      // 128 high texture, a forecast of 0.3 gives v from 100/128 to 125/128.
      qlScreenVertex* c = m_weatherIcons[size_t(i + 1)].corners;
      c[0].x = m_screenWidth / 2.0f + h + 10.0f;
      c[0].y = m_normalPositions[i + 1].y + 15.0f + c_iconHeight / 4.0f;
      c[0].u = 0.0f;
      c[0].v = top / texH;
      c[1].x = c[0].x + c_iconWidth;
      c[1].y = c[0].y - c_iconHeight;
      c[1].u = c_iconWidth / texW;
      c[1].v = bottom / texH;
      c[0].colour = c[1].colour = 0xFFFFFFFFu;
    }
  }
  PlaceArrows(m_selectedItem);
}

void uiScreenSessionMenu::Render() {
  uiScreenMenu::Render();
  if (!m_legendText.GetFont()) return;
  m_legendText.RenderImmediate(m_confirmString.c_str(), m_legendConfirm[0], 0.0f);
  m_legendGlyph.RenderImmediate(c_confirmButtonString, m_legendConfirm[1], 0.0f);
  if (m_confirmShown) {
    if (m_selectedFont) m_selectedText.RenderImmediate(m_confirmText.c_str(), m_confirmTextPosition, 0.0f);
    return;
  }
  m_legendText.RenderImmediate(m_helpText.c_str(), m_helpTextPosition, 0.0f);
  m_legendGlyph.RenderImmediate(m_helpButton.c_str(), m_helpButtonPosition, 0.0f);
  // Items 1 to 4 are read below, so five slots are needed; the array is empty when the screen has
  // another name.
  if (!qlImmediate::GetDevice() || m_weatherIcons.size() < 5) return;
  qlImmediate::SetTexture(m_weatherTexture);
  for (int i = Item_Practice; i <= Item_Race; ++i) {
    // Disabled is tested first, so a greyed item keeps the grey tint even while selected.
    const uint32_t tint = m_itemDisabled[i]       ? Pack(c_ColorDisabled)
                          : i == m_selectedItem   ? c_ColorSelectedPacked
                                                  : c_ColorNormalPacked;
    // Tinting a copy leaves the stored corners untouched for the next frame.
    qlScreenVertex c[2] = {m_weatherIcons[size_t(i)].corners[0], m_weatherIcons[size_t(i)].corners[1]};
    c[0].colour = c[1].colour = tint;
    qlImmediate::RenderRect(c[0], c[1]);
  }
  qlImmediate::SetTexture(nullptr);
}

// Swaps the menu for the question with Yes above No. With the header line at 400, Yes sits at 285
// and No at 250. No starts selected, so a repeated press of select backs out instead of quitting.
// The legend is left to the caller, which must clear m_helpShown and lay it out again.
void uiScreenSessionMenu::DisplayConfirm() {
  m_confirmShown = true;
  for (int i = Item_SetUp; i <= Item_Quit; ++i) m_itemHidden[i] = true;
  m_itemHidden[Item_Yes] = m_itemHidden[Item_No] = false;
  m_normalPositions[Item_Yes].y = m_headerLineY - 105.0f - 10.0f;
  m_selectedPositions[Item_Yes].y = m_normalPositions[Item_Yes].y - c_MenuSliderSelectedExtraHeight;
  m_normalPositions[Item_No].y = m_headerLineY - 140.0f - 10.0f;
  m_selectedPositions[Item_No].y = m_normalPositions[Item_No].y - c_MenuSliderSelectedExtraHeight;
  m_confirmTextPosition.y = m_headerLineY - 35.0f - 10.0f - c_MenuSliderSelectedExtraHeight;
  SelectMenuItem(Item_No);
  PlaceArrows(Item_No);
}

// Takes 1 for up and 2 for down. An index outside the items means there is nowhere to go, so
// neither the selection nor the sound is triggered.
void uiScreenSessionMenu::MoveSelection(int direction) {
  const int i = NextAbleMenuItem(direction);
  if (i < 0 || i > m_itemCount - 1) return;
  SelectMenuItem(i);
  PlaceArrows(i);
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlayChangeValueSound();
}

// Returns a transition string when the race is chosen before session 20, else null so that
// ProcessInput carries on to the base class. With the parade lap on, it fades to session 14 and
// goes to the fuel and tyre screen, in its 2P form for meta-game type 15; otherwise it fades to
// session 20 and exits.
const char* uiScreenSessionMenu::Select() {
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlaySelectSound();
  uiRaceLinks& links = uiRaceLinks::Get();
  const int s = links.GetCurrentSessionID();
  if (m_selectedItem == Item_Race && s < 20) {
    if (links.IsParadeLapEnabled()) {
      links.FadeToSession(14, true);
      m_outSpeed = 3.4f;
      return links.GetMetaGameType() == 15 ? "%FuelAndTyreSelect2P" : "%FuelAndTyreSelect";
    }
    links.FadeToSession(20, true);
    return "@exit";
  }
  if (m_selectedItem == Item_Quit) {
    DisplayConfirm();
    m_helpShown = false;
    UpdateHelpButtonPos();
  }
  return nullptr;
}

const char* uiScreenSessionMenu::ProcessInput(zdInput input, zdPlayer player) {
  const bool sessionGP = IsSessionGP(GetName()) && m_itemCount == c_items;
  if (!m_confirmShown) {
    // Cancel only sets the request; the screen changes on a later call that carries no input. The
    // current state is pushed first, so the "@pop" returned by the circuit screen has something to
    // go back to.
    if (input == zdInput_None && m_showRequested) {
      m_showRequested = false;
      zdState state = GetState();
      state.SetFlags(1);
      if (m_system) m_system->PushState(state);
      return "%SessionShow";
    }
    if (input == zdInput_Up || input == zdInput_Down) MoveSelection(input == zdInput_Up ? 1 : 2);
    if (input == zdInput_Select && sessionGP)
      if (const char* r = Select()) return r;
    if (input == zdInput_Cancel) m_showRequested = true;
  } else if (sessionGP) {
    if (input == zdInput_Up || input == zdInput_Down) MoveSelection(input == zdInput_Up ? 1 : 2);
    if (input == zdInput_Select) {
      if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlaySelectSound();
      uiRaceLinks& links = uiRaceLinks::Get();
      if (m_selectedItem == Item_Yes) {
        for (int i = Item_SetUp; i <= Item_Quit; ++i) m_itemHidden[i] = false;
        m_itemHidden[Item_Yes] = m_itemHidden[Item_No] = true;
        // A new lap record goes to name entry without starting the save here; otherwise the empty
        // screen is requested and the auto-save and quit follows at once.
        if (uiNewLapRecord(links)) {
          links.GoToScreen("NameEntry");
        } else {
          links.GoToScreen("Empty");
          links.TriggerAutoSaveAndQuit();
        }
      } else if (m_selectedItem == Item_No) {
        // Undoes DisplayConfirm and returns to the quit item. m_helpShown has to be set before
        // UpdateHelpButtonPos, which centres the longer legend line again.
        m_confirmShown = false;
        for (int i = Item_SetUp; i <= Item_Quit; ++i) m_itemHidden[i] = false;
        m_itemHidden[Item_Yes] = m_itemHidden[Item_No] = true;
        m_cancel = false;
        m_helpShown = true;
        UpdateHelpButtonPos();
        SelectMenuItem(Item_Quit);
        PlaceArrows(Item_Quit);
      }
    }
  }
  return uiScreen::ProcessInput(input, player);
}

// Cancel returns before the base class sees it; other input is passed on.
const char* uiScreenSessionShow::ProcessInput(zdInput input, zdPlayer player) {
  if (input == zdInput_Cancel) return "@pop";
  return uiScreen::ProcessInput(input, player);
}

void AddFactoryMethod_uiScreenSessionMenu(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenSessionMenu>(factory);
}
void AddFactoryMethod_uiScreenSessionShow(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenSessionShow>(factory);
}
