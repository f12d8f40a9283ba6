/*
 * Draws a grid of 39 characters with BACK, SPACE and END below it, on which up to two players
 * spell a name for a lap record at the same time. ProcessInput turns a direction into a new cursor
 * through Move and a select into a change of the name through Edit, and Render shows the resulting
 * cursors and names. m_qualifies ties these together: ExecTransition_MoveIn sets it for a player
 * who made a record, and only while it is set can that player steer and be seen. END enters the
 * record and clears the flag. LoadResources must come before Render, as it loads the font and
 * places the texts.
 */
#include <string>

#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ingame/UI_RaceLinks.h"
#include "ingame/UI_ScreenInGamePostRace.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"
#include "ui/RE_UISystem.h"

const char* const uiScreenNameEntry::Type = "UIScreenNameEntry";
const char* const uiScreenNameEntry::c_CharSet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.!#";
const qlColor uiScreenNameEntry::c_Player1Color(240.0f / 255.0f, 230.0f / 255.0f, 160.0f / 255.0f, 1.0f);
const qlColor uiScreenNameEntry::c_Player2Color(158.0f / 255.0f, 227.0f / 255.0f, 225.0f / 255.0f, 1.0f);

namespace {

uint32_t PackTruncated(const qlColor& c) {
  return uint32_t(c.a * 255.0f) << 24 | uint32_t(c.r * 255.0f) << 16 | uint32_t(c.g * 255.0f) << 8 |
         uint32_t(c.b * 255.0f);
}

// The button under a column of the grid: 0-3 BACK, 4-8 SPACE, 9-12 END.
int32_t ButtonOfColumn(int32_t column) {
  // The limits 4 and 9 have to agree with the button cells in Render, which meet at x0 + 120 and
  // x0 + 270. Otherwise Down would land on a button that is not below the letter.
  return column < 4 ? uiScreenNameEntry::Cursor_Back
                    : column < 9 ? uiScreenNameEntry::Cursor_Space : uiScreenNameEntry::Cursor_End;
}

const uint32_t c_panelColour = 0x99000000u;
const qlColor c_lineMain(0.8f, 0.8f, 0.8f, 0.6f);
const qlColor c_lineShade(0.5f, 0.5f, 0.5f, 0.6f);

}  // namespace

// These read the two colours defined further up. Objects in one source file are initialised in the
// order of their definitions, so placed above the colours they could pack values that are not set
// yet.
const uint32_t uiScreenNameEntry::c_Player1ColorPacked = PackTruncated(uiScreenNameEntry::c_Player1Color);
const uint32_t uiScreenNameEntry::c_Player2ColorPacked = PackTruncated(uiScreenNameEntry::c_Player2Color);

uiScreenNameEntry::uiScreenNameEntry()
    : m_gridText(nullptr), m_player1Text(nullptr), m_player2Text(nullptr), m_font(nullptr) {
  for (int i = 0; i < c_charCount; ++i) m_charPositions[i] = mlVector2D(0.0f, 0.0f);
  m_cursors[0] = m_cursors[1] = Cursor_End;
  m_qualifies[0] = m_qualifies[1] = false;
  m_namePositions[0] = m_namePositions[1] = mlVector2D(0.0f, 0.0f);
}

uiScreenNameEntry::~uiScreenNameEntry() {}

// Fonts and styles go onto the texts first because the widths measured further down depend on
// them. Heights count upwards from the bottom of the screen, so a larger number subtracted from H
// lies lower.
void uiScreenNameEntry::LoadResources() {
  // The test keeps a second call from loading the font again, which would upset the balance with
  // the single unload in UnloadResources.
  if (!m_font) m_font = qlxFontManager::LoadFont(c_MenuItemSelectedFont);
  m_gridText.SetFont(m_font);
  m_player1Text.SetFont(m_font);
  m_player2Text.SetFont(m_font);
  m_player1Style.SetColor(c_Player1Color);
  m_player2Style.SetColor(c_Player2Color);
  m_gridStyle.SetColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  m_gridText.SetStyle(m_gridStyle);
  m_player1Text.SetStyle(m_player1Style);
  m_player2Text.SetStyle(m_player2Style);
  SetUp("KEY_HUD_LAPRECORD", "KEY_INSTRUCTION2", true, true);
  uiScreenInGame::LoadResources();
  m_prompt = uiLocalised("KEY_CHAMPIONSHIP_NAMESELECT_ENTERNAME");
  m_backText = uiLocalised("KEY_BACK");
  m_spaceText = uiLocalised("KEY_SPACE");
  m_endText = uiLocalised("KEY_END");
  m_p1Text = uiLocalised("KEY_P1");
  m_p2Text = uiLocalised("KEY_P2");
  // x0 is the left edge of a block 390 wide, 13 columns of 30, and Y is the top of the grid. A
  // screen of 640 by 448 gives 125 and 221. Render works out the same two values, so a change here
  // has to be made there too.
  const float W = m_screenWidth, H = m_screenHeight, x0 = W / 2.0f - 195.0f, Y = H - 227.0f;
  // Without a font the width counts as 0, and the text position then falls on the centre point
  // itself.
  auto grid = [this](const zorString& s) { return m_font ? m_gridText.GetLength(s.c_str(), nullptr) : 0.0f; };
  auto p1 = [this](const zorString& s) { return m_font ? m_player1Text.GetLength(s.c_str(), nullptr) : 0.0f; };
  auto p2 = [this](const zorString& s) { return m_font ? m_player2Text.GetLength(s.c_str(), nullptr) : 0.0f; };
  const float promptWidth = m_titleFont ? m_titleText.GetLength(m_prompt.c_str(), nullptr) : 0.0f;
  m_promptPos = mlVector2D(W / 2.0f - promptWidth / 2.0f, H - 149.0f);
  // The three labels are centred on their buttons, whose middles lie 60, 195 and 330 to the right
  // of x0.
  m_backPos = mlVector2D(x0 + 60.0f - grid(m_backText) / 2.0f, Y - 116.0f);
  m_spacePos = mlVector2D(W / 2.0f - grid(m_spaceText) / 2.0f, Y - 116.0f);
  m_endPos = mlVector2D(W / 2.0f + 135.0f - grid(m_endText) / 2.0f, Y - 116.0f);
  m_p1Pos = mlVector2D(x0 + 30.0f - p1(m_p1Text) / 2.0f, H - 185.0f);
  m_p2Pos = mlVector2D(x0 + 30.0f - p2(m_p2Text) / 2.0f, H - 215.0f);
  m_namePositions[0] = mlVector2D(x0 + 82.0f, H - 185.0f);
  m_namePositions[1] = mlVector2D(x0 + 82.0f, H - 215.0f);
  for (int k = 0; k < c_charCount; ++k) {
    const int r = k / c_rowLength, c = k % c_rowLength;
    const char ch[2] = {c_CharSet[k], 0};
    // Centres the character across its cell and sets it 4 above the lower edge. For k = 14, the
    // letter O, r and c are both 1, so the middle is at x0 + 45 and the height is Y - 56.
    m_charPositions[k] = mlVector2D(x0 + 30.0f * float(c) + 15.0f - grid(ch) / 2.0f, Y - 30.0f * float(r + 1) + 4.0f);
  }
}

void uiScreenNameEntry::UnloadResources() {
  uiScreenInGame::UnloadResources();
  if (m_font) qlxFontManager::UnloadFont(c_MenuItemSelectedFont);
  // Clearing the pointer makes a repeated call harmless to the font and lets the next
  // LoadResources fetch it again.
  m_font = nullptr;
  m_gridText.SetFont(nullptr);
  m_player1Text.SetFont(nullptr);
  m_player2Text.SetFont(nullptr);
}

void uiScreenNameEntry::ExecTransition_MoveIn() {
  // The delay is a global, so it outlives this screen unless ExecTransition_Inactive puts the
  // default back.
  g_uiFrameDelayBetweenProcessedInput = 4.0f;
  uiScreenInGame::ExecTransition_MoveIn();
  uiRaceLinks& links = uiRaceLinks::Get();
  for (int p = 1; p <= 2; ++p) {
    // The entry starts from the name already held for the player, with the cursor on END, so a
    // select straight away enters that name unchanged.
    m_names[p - 1] = links.GetRecordName(p);
    m_cursors[p - 1] = Cursor_End;
  }
  m_qualifies[0] = uiPlayerMadeLapRecord(links, 1);
  // With a single player entrant this stays false, and player 1 has nobody to wait for when
  // choosing END.
  m_qualifies[1] = links.GetPlayerEntrantCount() >= 2 && uiPlayerMadeLapRecord(links, 2);
}

void uiScreenNameEntry::ExecTransition_Inactive() { g_uiFrameDelayBetweenProcessedInput = c_defaultFrameDelay; }

// Works out the new cursor without touching any state. Left and right wrap within a row, so left
// from 13 gives 25. The buttons form a row of their own, which relies on BACK, SPACE and END
// having consecutive numbers.
int32_t uiScreenNameEntry::Move(int32_t c, zdInput input) {
  const bool onGrid = c >= 0 && c < c_charCount;
  const int32_t row = onGrid ? c / c_rowLength : -1, column = onGrid ? c % c_rowLength : -1;
  switch (input) {
    case zdInput_Left:
      if (onGrid) return column == 0 ? c + 12 : c - 1;
      return c == Cursor_Back ? int32_t(Cursor_End) : c - 1;
    case zdInput_Right:
      if (onGrid) return column == 12 ? c - 12 : c + 1;
      return c == Cursor_End ? int32_t(Cursor_Back) : c + 1;
    case zdInput_Up:
      if (onGrid) return row == 0 ? ButtonOfColumn(column) : c - 13;
      // A button does not remember the column it was entered from; it leads to a fixed column, 1,
      // 6 or 10, here in the bottom row. Up from A goes to BACK, and up again goes to 27, the
      // digit 1, rather than to the 0 in A's own column.
      return c == Cursor_Back ? 27 : c == Cursor_Space ? 32 : 36;
    case zdInput_Down:
      if (onGrid) return row == 2 ? ButtonOfColumn(column) : c + 13;
      // The same three columns in the top row: B, G and K.
      return c == Cursor_Back ? 1 : c == Cursor_Space ? 6 : 10;
    default:
      return c;
  }
}

// Applies one select to the name of player p, who must be 1 or 2 because p - 1 and 2 - p both
// serve as indices. A cursor below c_charCount is used directly as an index into c_CharSet.
void uiScreenNameEntry::Edit(int p, int32_t cursor) {
  reUISoundManager* sound = reUISoundManager::s_instance;
  // Player 2 edits silently.
  const bool loud = p == 1 && sound;
  zorString& name = m_names[p - 1];
  if (cursor < c_charCount || cursor == Cursor_Space) {
    // A name at full length stays as it is, and the new character is dropped.
    if (name.size() < size_t(c_maxNameLength)) {
      const char ch[2] = {cursor == Cursor_Space ? ' ' : c_CharSet[cursor], 0};
      name += ch;
      if (loud) sound->PlaySound(zorString("ui_TextEntry"));
    } else if (loud) {
      sound->PlayInvalidSound();
    }
    return;
  }
  if (cursor == Cursor_Back) {
    // The test for an empty name also keeps size() - 1 from wrapping round to a huge length. The
    // sound that follows plays whether or not a character was removed.
    if (!name.empty()) name = zorString(std::string(name.c_str()).substr(0, name.size() - 1).c_str());
    if (loud) sound->PlayInvalidSound();
    return;
  }
  if (cursor != Cursor_End) return;
  if (loud) sound->PlaySelectSound();
  uiRaceLinks& links = uiRaceLinks::Get();
  links.EnterLapRecord(p, name);
  // 2 - p is the index of the other player, whose unfinished entry keeps the screen from being
  // left here. DoCheat is called only for player 1, and only when player 2 has nothing left to
  // enter; it must then return true for the save and quit to be triggered.
  if (!m_qualifies[2 - p] && (p != 1 || DoCheat(name))) {
    links.GoToScreen("Empty");
    links.TriggerAutoSaveAndQuit();
  }
  // From here on this player's input is ignored and their name and cursor are no longer drawn. It
  // also lets the other player's END pass the test above.
  m_qualifies[p - 1] = false;
}

const char* uiScreenNameEntry::ProcessInput(zdInput input, zdPlayer player) {
  const int p = player == zdPlayer_1 ? 1 : player == zdPlayer_2 ? 2 : 0;
  // A player who does not qualify gives no input.
  if (!p || !m_qualifies[p - 1]) return uiScreen::ProcessInput(zdInput_None, player);
  int32_t& cursor = m_cursors[p - 1];
  // The range test counts on the four directions being consecutive, from Up to Right. This sound
  // plays for either player, unlike the ones in Edit.
  if (input >= zdInput_Up && input <= zdInput_Right) {
    if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlayChangeValueSound();
    cursor = Move(cursor, input);
  } else if (input == zdInput_Select) {
    Edit(p, cursor);
  }
  return uiScreen::ProcessInput(input, player);
}

void uiScreenNameEntry::RenderCell(float x0, float y0, float x1, float y1, int32_t cursor) {
  // m_cursors keeps its value after a player has finished, so the flag has to be tested as well or
  // a stale highlight would remain.
  const bool on1 = m_qualifies[0] && m_cursors[0] == cursor, on2 = m_qualifies[1] && m_cursors[1] == cursor;
  if (!on1 && !on2) return;
  qlScreenVertex a, b;
  a.y = y0;
  b.y = y1;
  a.u = a.v = b.u = b.v = 0.0f;
  if (on1 && on2) {
    // Two cursors on one cell share it, player 1 on the left and player 2 on the right, so a
    // letter cell of 30 gives each of them 15.
    const float mid = (x0 + x1) / 2.0f;
    a.x = x0, b.x = mid, a.colour = b.colour = c_Player1ColorPacked;
    qlImmediate::RenderRect(a, b);
    a.x = mid, b.x = x1, a.colour = b.colour = c_Player2ColorPacked;
    qlImmediate::RenderRect(a, b);
    return;
  }
  a.x = x0, b.x = x1;
  a.colour = b.colour = on1 ? c_Player1ColorPacked : c_Player2ColorPacked;
  qlImmediate::RenderRect(a, b);
}

// Draws from back to front: blended panels and lines first, then the highlights, then the texts
// that must stay readable on top of them.
void uiScreenNameEntry::Render() {
  uiScreenInGame::Render();
  if (!qlImmediate::GetDevice()) return;
  const float W = m_screenWidth, H = m_screenHeight, x0 = W / 2.0f - 195.0f, Y = H - 227.0f;
  qlImmediate::SetTexture(nullptr);
  qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
  auto rect = [](float xa, float ya, float xb, float yb, uint32_t colour) {
    qlScreenVertex a, b;
    a.x = xa, a.y = ya, b.x = xb, b.y = yb;
    a.u = a.v = b.u = b.v = 0.0f;
    a.colour = b.colour = colour;
    qlImmediate::RenderRect(a, b);
  };
  // The grid panel is 120 high for three rows of letters and the button row. The name panel above
  // it is 60 high, one row of 30 for each player.
  rect(x0, Y, x0 + 390.0f, Y - 120.0f, c_panelColour);
  rect(x0, H - 159.0f, x0 + 390.0f, H - 219.0f, c_panelColour);
  auto shadedLine = [&](float y) {
    qlImmediate::SetLineColor(c_lineShade);
    qlImmediate::RenderLine(x0, y + 1.0f, x0 + 390.0f, y + 1.0f);
    qlImmediate::RenderLine(x0, y - 1.0f, x0 + 390.0f, y - 1.0f);
    qlImmediate::SetLineColor(c_lineMain);
    qlImmediate::RenderLine(x0, y, x0 + 390.0f, y);
  };
  // Five lines enclose the four rows of the grid, and three enclose the two name rows.
  for (int k = 0; k < 5; ++k) shadedLine(Y - 30.0f * float(k));
  for (int k = 0; k < 3; ++k) shadedLine(H - 159.0f - 30.0f * float(k));
  qlImmediate::SetLineColor(c_lineMain);
  for (int c = 0; c <= 13; ++c) {
    // The button row splits into BACK 120, SPACE 150 and END 120 wide.
    const bool full = c == 0 || c == 4 || c == 9 || c == 13;
    const float x = x0 + 30.0f * float(c);
    qlImmediate::RenderLine(x, Y, x, full ? Y - 120.0f : Y - 90.0f);
  }
  for (float x : {x0, x0 + 60.0f, x0 + 390.0f}) qlImmediate::RenderLine(x, H - 159.0f, x, H - 219.0f);
  qlImmediate::SetBlendMode(qlImmediate::BlendMode_Opaque);
  if (m_titleFont) m_titleText.RenderImmediate(m_prompt.c_str(), m_promptPos, 0.0f);
  // The prompt depends on the title font, so it can still appear without m_font; names, letters
  // and highlights cannot.
  if (!m_font) return;
  if (m_qualifies[0]) {
    m_player1Text.RenderImmediate(m_p1Text.c_str(), m_p1Pos, 0.0f);
    m_player1Text.RenderImmediate(m_names[0].c_str(), m_namePositions[0], 0.0f);
  }
  if (m_qualifies[1]) {
    m_player2Text.RenderImmediate(m_p2Text.c_str(), m_p2Pos, 0.0f);
    m_player2Text.RenderImmediate(m_names[1].c_str(), m_namePositions[1], 0.0f);
  }
  for (int k = 0; k < c_charCount; ++k) {
    const float cx = x0 + 30.0f * float(k % c_rowLength), cy = Y - 30.0f * float(k / c_rowLength);
    // The highlights get a loop of their own before the letters, since a filled cell drawn later
    // would cover its character.
    RenderCell(cx, cy, cx + 30.0f, cy - 30.0f, k);
  }
  for (int k = 0; k < c_charCount; ++k) {
    const char ch[2] = {c_CharSet[k], 0};
    m_gridText.RenderImmediate(ch, m_charPositions[k], 0.0f);
  }
  RenderCell(x0, Y - 90.0f, x0 + 120.0f, Y - 120.0f, Cursor_Back);
  RenderCell(x0 + 120.0f, Y - 90.0f, x0 + 270.0f, Y - 120.0f, Cursor_Space);
  RenderCell(x0 + 270.0f, Y - 90.0f, x0 + 390.0f, Y - 120.0f, Cursor_End);
  m_gridText.RenderImmediate(m_backText.c_str(), m_backPos, 0.0f);
  m_gridText.RenderImmediate(m_spaceText.c_str(), m_spacePos, 0.0f);
  m_gridText.RenderImmediate(m_endText.c_str(), m_endPos, 0.0f);
}

void AddFactoryMethod_uiScreenNameEntry(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenNameEntry>(factory);
}
