/*
 * Draws the in-game standings pages: a shared base paints the background, title, sliding arrows
 * and scroll markers, and the pages for a race session, a series and a time trial add their
 * tables. A page sets its texts before the base loads, because the base measures them to place
 * things. On entry a page reads uiRaceLinks, fills its rows and, except for the time trial,
 * scrolls to the player; the race and series pages refill on every update. Scrolling moves the row
 * coordinates themselves, so m_firstShownRow and the stored y values must change together. Select
 * leads on to the next screen or session.
 */
#include "ingame/UI_ScreenInGameStandings.h"

#include <cmath>
#include <cstdio>

#include "game/RE_Time.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "ingame/UI_RaceLinks.h"
#include "ingame/UI_ScreenInGame.h"
#include "ingame/UI_ScreenInGamePostRace.h"
#include "ingame/UI_ScreenMenu.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"
#include "ui/RE_UISystem.h"
#include "ui/UI_Layouts.h"
#include "ui/UI_System.h"

const char* const uiScreenInGameStandings::Type = "UIScreenInGameStandings";
const char* const uiScreenInGameStandings::c_TitleFont = "univ20";
const char* const uiScreenInGameStandings::c_InstructFont = "univ14";
const uint32_t uiScreenInGameStandings::c_BackgroundColor = 0x99000000u;
const qlColor uiScreenInGameStandings::c_ColorTitle(1.0f, 0.773f, 0.0f, 1.0f);
const qlColor uiScreenInGameStandings::c_ColorInstruct(0.4f, 0.7f, 0.9f, 1.0f);
const qlColor uiScreenInGameStandings::c_ColorStandingsText(1.0f, 1.0f, 1.0f, 1.0f);
const qlColor uiScreenInGameStandings::c_ColorStandingsTextForPlayer(0.4f, 0.7f, 0.9f, 1.0f);
const uint32_t uiScreenInGameStandings::c_ArrowColorPacked = 0xFFFFFFFFu;
const float uiScreenInGameStandings::c_ArrowWidth = 15.0f;
const float uiScreenInGameStandings::c_ArrowHeight = 8.0f;
const float uiScreenInGameStandings::c_ArrowSpaceFromLine = 10.0f;
// The marker spans 34 + 6 = 40 units from its left edge to its point. Both InitPlaces methods
// centre it by subtracting a fixed 20, so a change to either width needs that 20 changed too.
const float uiScreenInGameStandings::c_PlaceArrowWidth = 34.0f;
const float uiScreenInGameStandings::c_PlaceArrowPointWidth = 6.0f;
const float uiScreenInGameStandings::c_PlaceArrowHeight = 21.0f;

namespace {

// Used both to build the arrow quads in LoadResources and to rebuild them when Update restarts the
// slide; the two must agree or the arrows would change width after the first pass.
const float c_stripWidth = 60.0f;

// Returns 0 while the text has no font, so centring and alignment sums still work when a font is
// absent: a centred text then simply starts at the centre line.
float StandingsLength(qlxText2D& text, const zorString& line) {
  return text.GetFont() ? text.GetLength(line.c_str(), nullptr) : 0.0f;
}

qlScreenVertex StandingsVertex(float x, float y, uint32_t colour) {
  qlScreenVertex v;
  v.x = x;
  v.y = y;
  v.colour = colour;
  return v;
}

}  // namespace

// A player row of -1 equals no row index, so no row is drawn in the player colour until a fill
// finds the player.
uiScreenInGameStandings::uiScreenInGameStandings()
    : m_screenWidth(0.0f),
      m_screenHeight(0.0f),
      m_topLineY(0.0f),
      m_bottomLineY(0.0f),
      m_instructionPosition(0.0f, 0.0f),
      m_instruction(nullptr),
      m_titlePosition(0.0f, 0.0f),
      m_title(nullptr),
      m_periodPosition(0.0f, 0.0f),
      m_period(nullptr),
      m_rowText(nullptr),
      m_playerRowText(nullptr),
      m_headingText(nullptr),
      m_showScrollUp(false),
      m_showScrollDown(false),
      m_arrowTexture(nullptr),
      m_leftStripRestartX(0.0f),
      m_rightStripRestartX(0.0f),
      m_player1Row(-1),
      m_player2Row(-1),
      m_titleFont(nullptr),
      m_instructFont(nullptr) {}

uiScreenInGameStandings::~uiScreenInGameStandings() {}

// Stores the texts only and moves nothing. Call it before LoadResources, which measures the texts;
// a caller that changes the period text later has to set m_periodPosition.x again itself.
void uiScreenInGameStandings::SetUp(const zorString& titleKey, const zorString& periodKey, int period) {
  m_titleText = uiLocalised(titleKey);
  m_instructionText = uiLocalised(zorString("KEY_NULL"));
  SetPeriod(periodKey, period);
}

void uiScreenInGameStandings::SetPeriod(const zorString& periodKey, int period) {
  m_periodText = uiSystem::FormatControllerMissing(uiLocalised(periodKey), period);
}

void uiScreenInGameStandings::LoadResources() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  // Without a render device the layout falls back to 640 by 448, so the positions below still get
  // usable values.
  m_screenWidth = device ? float(device->GetDisplayModeInfo(-1).width) : 640.0f;
  m_screenHeight = device ? float(device->GetDisplayModeInfo(-1).height) : 448.0f;
  const float W = m_screenWidth;
  m_background[0] = StandingsVertex(0.0f, m_screenHeight, c_BackgroundColor);
  m_background[1] = StandingsVertex(W, 0.0f, c_BackgroundColor);
  // Y grows upwards on these screens: the title sits at the top line plus 55, and rows further
  // down the list get smaller y values.
  m_topLineY = uiLayouts::GetYPoint(9);
  m_bottomLineY = uiLayouts::GetYPoint(10);
  // Loaded only when the pointer is null, so a repeated LoadResources without an unload between
  // does not load the font a second time.
  if (!m_instructFont) m_instructFont = qlxFontManager::LoadFont(c_InstructFont);
  if (!m_titleFont) m_titleFont = qlxFontManager::LoadFont(c_TitleFont);
  // Ties each text to its style, font, colour and scale. The loop below has to run after the fonts
  // are loaded and before the first StandingsLength call, since the widths depend on the font and
  // scale. The row and player row texts share font and scale, so a width measured with one holds
  // for the other.
  const struct {
    qlxText2D* text;
    qlxText2DStyle* style;
    qlxFont* font;
    const qlColor* colour;
    float scale;
  } texts[] = {{&m_instruction, &m_instructionStyle, m_instructFont, &c_ColorInstruct, 1.0f},
               {&m_title, &m_titleStyle, m_titleFont, &c_ColorTitle, 1.0f},
               {&m_period, &m_periodStyle, m_titleFont, &c_ColorInstruct, 0.8f},
               {&m_rowText, &m_rowStyle, m_instructFont, &c_ColorStandingsText, 1.0f},
               {&m_playerRowText, &m_playerRowStyle, m_instructFont, &c_ColorStandingsTextForPlayer, 1.0f},
               {&m_headingText, &m_headingStyle, m_titleFont, &c_ColorStandingsText, 0.8f}};
  for (const auto& t : texts) {
    t.style->SetColor(*t.colour);
    t.style->SetSizeScale(t.scale);
    t.text->SetFont(t.font);
    t.text->SetStyle(*t.style);
  }
  // Centred by taking half the text width from half the screen width: on a 640 wide screen a text
  // 200 wide starts at 320 - 100 = 220.
  m_instructionPosition =
      mlVector2D(W / 2.0f - StandingsLength(m_instruction, m_instructionText) / 2.0f, m_bottomLineY - 22.0f);
  const float titleLength = StandingsLength(m_title, m_titleText);
  m_titlePosition = mlVector2D(W / 2.0f - titleLength / 2.0f, m_topLineY + 55.0f);
  m_periodPosition = mlVector2D(W / 2.0f - StandingsLength(m_period, m_periodText) / 2.0f, m_topLineY + 28.0f);
  m_arrowTexture = uiInGameArrowTexture();
  const float y = m_titlePosition.y;
  // The strips start 10 units clear of the title on both sides. With a 640 wide screen and a title
  // 200 wide, the left strip runs from 320 - 100 - 10 - 60 = 150 to 210, and the right one from
  // 430 to 490.
  const float left = W / 2.0f - titleLength / 2.0f - 10.0f - c_stripWidth;
  const float right = W / 2.0f + titleLength / 2.0f + 10.0f;
  uiInGameArrowQuad(m_leftArrow, left, y, left + c_stripWidth, y + 22.0f, false);
  uiInGameArrowQuad(m_rightArrow, right, y, right + c_stripWidth, y + 22.0f, true);
  for (qlScreenVertex* q : {m_leftArrow, m_rightArrow}) q[0].colour = q[1].colour = c_ArrowColorPacked;
  // Update slides the quads away from these positions and returns them here, so the starting x
  // values are kept apart from the quads.
  m_leftStripRestartX = left;
  m_rightStripRestartX = right;
  const uint32_t markerColour = qlColorToPacked(c_ColorTitle);
  const float half = c_ArrowWidth / 2.0f;
  const float s = c_ArrowSpaceFromLine, h = c_ArrowHeight;
  // Base below and tip above, so this triangle points up from just under the top line. The down
  // marker is its mirror image, just above the bottom line.
  m_scrollUpMarker[0] = StandingsVertex(W / 2.0f - half, m_topLineY - s - h, markerColour);
  m_scrollUpMarker[1] = StandingsVertex(W / 2.0f, m_topLineY - s, markerColour);
  m_scrollUpMarker[2] = StandingsVertex(W / 2.0f + half, m_topLineY - s - h, markerColour);
  m_scrollDownMarker[0] = StandingsVertex(W / 2.0f - half, m_bottomLineY + s + h, markerColour);
  m_scrollDownMarker[1] = StandingsVertex(W / 2.0f, m_bottomLineY + s, markerColour);
  m_scrollDownMarker[2] = StandingsVertex(W / 2.0f + half, m_bottomLineY + s + h, markerColour);
  uiScreen::LoadResources();
}

// Clears the pointers after unloading, so the next LoadResources loads the fonts again and Render
// skips its text until then. The text objects drop their fonts too, which makes StandingsLength
// return 0 instead of measuring with an unloaded font.
void uiScreenInGameStandings::UnloadResources() {
  if (m_instructFont) qlxFontManager::UnloadFont(c_InstructFont);
  if (m_titleFont) qlxFontManager::UnloadFont(c_TitleFont);
  m_instructFont = m_titleFont = nullptr;
  for (qlxText2D* t : {&m_instruction, &m_title, &m_period, &m_rowText, &m_playerRowText, &m_headingText})
    t->SetFont(nullptr);
  uiScreen::UnloadResources();
}

void uiScreenInGameStandings::Update(float seconds) {
  zdScreen::Update(seconds);
  const float start = m_leftStripRestartX;
  // The step shrinks as the left strip nears the screen edge. With a start of 200 its right edge
  // begins at 260, giving 17 + 15 * 60 / 200 = 21.5 units; at x = 0 the step is 2. A start of 0
  // would divide by zero, so it uses a plain 17. The step is per update and does not scale with
  // the seconds passed.
  const float s = start != 0.0f ? 2.0f + 15.0f - 15.0f * ((start - m_leftArrow[1].x) / start) : 2.0f + 15.0f;
  m_leftArrow[0].x -= s;
  m_leftArrow[1].x -= s;
  m_rightArrow[0].x += s;
  m_rightArrow[1].x += s;
  // Only the left strip is tested. Both move by the same step, so once the left one has fully left
  // the screen both go back to the title together.
  if (m_leftArrow[1].x < 0.0f) {
    m_leftArrow[0].x = m_leftStripRestartX;
    m_leftArrow[1].x = m_leftStripRestartX + c_stripWidth;
    m_rightArrow[0].x = m_rightStripRestartX;
    m_rightArrow[1].x = m_rightStripRestartX + c_stripWidth;
  }
  SetPlayerRowColour(c_ColorStandingsTextForPlayer);
}

// Derived pages call this first, so their rows are drawn over the darkened background and not
// under it.
void uiScreenInGameStandings::Render() {
  if (qlImmediate::GetDevice()) {
    qlImmediate::SetTexture(nullptr);
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
    qlImmediate::RenderRect(m_background[0], m_background[1]);
    qlImmediate::SetBlendMode(qlImmediate::BlendMode_Opaque);
    qlImmediate::SetLineColor(qlColorGrey);
    qlImmediate::RenderLine(0.0f, m_topLineY, m_screenWidth, m_topLineY);
    qlImmediate::RenderLine(0.0f, m_bottomLineY, m_screenWidth, m_bottomLineY);
  }
  if (m_instructFont) m_instruction.RenderImmediate(m_instructionText.c_str(), m_instructionPosition, 0.0f);
  if (m_titleFont) {
    m_title.RenderImmediate(m_titleText.c_str(), m_titlePosition, 0.0f);
    m_period.RenderImmediate(m_periodText.c_str(), m_periodPosition, 0.0f);
  }
  uiInGameRenderArrows(m_arrowTexture, m_leftArrow, m_rightArrow);
  if (qlImmediate::GetDevice()) {
    // The arrows above are drawn with their own texture; it has to be cleared or the plain
    // coloured markers would be textured as well.
    qlImmediate::SetTexture(nullptr);
    if (m_showScrollUp) qlImmediate::RenderTriangle(m_scrollUpMarker[0], m_scrollUpMarker[1], m_scrollUpMarker[2]);
    if (m_showScrollDown)
      qlImmediate::RenderTriangle(m_scrollDownMarker[0], m_scrollDownMarker[1], m_scrollDownMarker[2]);
  }
  uiScreen::Render();
}

// Derived pages end here after handling the input themselves, unless they return a result of their
// own first. The sound plays for up and down even when the list is already at its end and did not
// move.
const char* uiScreenInGameStandings::ProcessInput(zdInput input, zdPlayer player) {
  if ((input == zdInput_Up || input == zdInput_Down) && reUISoundManager::s_instance)
    reUISoundManager::s_instance->PlaySound(zorString("ui_TextEntry"));
  return uiScreen::ProcessInput(input, player);
}

// Changes a global delay that outlives this screen, so ExecTransition_Inactive has to put the
// default back. A derived page that overrides this must call it, as the pages here do.
void uiScreenInGameStandings::ExecTransition_MoveIn() { g_uiFrameDelayBetweenProcessedInput = c_inputDelay; }

void uiScreenInGameStandings::ExecTransition_Inactive() { g_uiFrameDelayBetweenProcessedInput = c_defaultFrameDelay; }

// ---------------------------------------------------------------- race page

const char* const uiScreenInGameStandingsRace::Type = "UIScreenInGameStandingsRace";
const char* const uiScreenInGameStandingsRace::c_HeadPosKey = "KEY_RACESTANDINGS_POS";
const char* const uiScreenInGameStandingsRace::c_HeadDriverKey = "KEY_RACESTANDINGS_DRIVER";
const char* const uiScreenInGameStandingsRace::c_HeadRaceTimeKey = "KEY_RACESTANDINGS_RACETIME";
const char* const uiScreenInGameStandingsRace::c_HeadLapTimeKey = "KEY_RECORDS_LAPTIME";
const char* const uiScreenInGameStandingsRace::c_HeadKMHKey = "KEY_RACESTANDINGS_KMH";
const char* const uiScreenInGameStandingsRace::c_DISKey = "KEY_DSQ";

namespace {

// These sessions are measured by best lap; SetStandings uses race time for the others.
bool IsPracticeOrQualifying(int32_t session) {
  return session == 2 || session == 4 || session == 6 || session == 8 || session == 10;
}

// The prefix goes in front of the formatted time; callers pass "+" for gaps and penalties.
zorString TimeText(float seconds, reTime::Format format, const char* prefix = "") {
  char buffer[64];
  reTime(seconds).ToString(buffer, format, prefix, false);
  return zorString(buffer);
}

zorString SpeedText(float speed) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", double(speed));
  return zorString(buffer);
}

}  // namespace

uiScreenInGameStandingsRace::uiScreenInGameStandingsRace()
    : m_firstShownRow(0), m_carCount(0), m_speedDivisor(1.0f) {}

uiScreenInGameStandingsRace::~uiScreenInGameStandingsRace() {}

// Shifts the columns right by 64 when the screen is exactly 640 wide and leaves them alone at
// other widths. Headings and rows both build on it, so they stay in line.
float uiScreenInGameStandingsRace::Offset() const { return m_screenWidth == 640.0f ? 64.0f : 0.0f; }

void uiScreenInGameStandingsRace::LoadResources() {
  // Has to come before the base LoadResources, which measures the title to centre it and to place
  // the arrows. The title key is replaced on entry according to the session.
  SetUp(zorString("KEY_RACESTANDINGS"), zorString("KEY_NULL"), 0);
  ShowScrollMarkers(true, true);
  m_firstShownRow = 0;
  uiScreenInGameStandings::LoadResources();
  const float o = Offset(), y = m_topLineY + 5.0f;
  m_posHeadingPos = mlVector2D(36.0f + o, y);
  m_driverHeadingPos = mlVector2D(82.0f + o, y);
  m_timeHeadingPos = mlVector2D(300.0f + o, y);
  m_speedHeadingPos = mlVector2D(445.0f + o, y);
  m_posHeading = uiLocalised(zorString(c_HeadPosKey));
  m_driverHeading = uiLocalised(zorString(c_HeadDriverKey));
  m_raceTimeHeading = uiLocalised(zorString(c_HeadRaceTimeKey));
  // Both time headings are loaded here so that entering the page only has to pick one of them.
  m_lapTimeHeading = uiLocalised(zorString(c_HeadLapTimeKey));
  m_timeHeading = m_raceTimeHeading;
  const bool miles = uiRaceLinks::Get().GetSpeedometerOption(0) != 0;
  m_speedHeading = uiLocalised(zorString(miles ? "KEY_DRIVINGOPTIONS_MENU_SPEEDOMETER_1" : c_HeadKMHKey));
  // Speeds are worked out in km/h and divided by this before printing, so 1 leaves them as they
  // are. It must be set from the same option as the heading, or the unit shown would not match the
  // numbers.
  m_speedDivisor = miles ? c_milesDivisor : 1.0f;
  m_dsqText = uiLocalised(zorString(c_DISKey));
  m_retiredText = uiLocalised(zorString("KEY_RETIRED"));
  // Needs the heading texts and positions and m_topLineY, so it runs last.
  InitPlaces();
}

// Lays the rows out as if the list were unscrolled. A caller showing a later row must follow with
// MoveRows by c_rowSpacing for each row scrolled past. The x of the time and speed is left to the
// fill methods, because it depends on the width of the text.
void uiScreenInGameStandingsRace::InitPlaces() {
  const float headingLength = StandingsLength(m_rowText, m_posHeading);
  const float L = m_posHeadingPos.x + headingLength / 2.0f - 20.0f;
  const float centre = m_posHeadingPos.x + headingLength / 2.0f;
  const uint32_t colour = qlColorToPacked(c_ColorTitle);
  const float w = c_PlaceArrowWidth, p = c_PlaceArrowPointWidth, h = c_PlaceArrowHeight;
  for (int i = 0; i < c_places; ++i) {
    Place& place = m_places[i];
    const float B = m_topLineY - 42.0f - c_rowSpacing * float(i);
    // The six corners make an arrow-shaped plate: a notch of depth p in the left side and a point
    // of the same depth on the right.
    const float xs[6] = {L, L + p, L, L + w, L + w + p, L + w};
    const float ys[6] = {B, B + h / 2.0f, B + h, B + h, B + h / 2.0f, B};
    for (int k = 0; k < 6; ++k) place.marker[k] = StandingsVertex(xs[k], ys[k], colour);
    char number[16];
    std::snprintf(number, sizeof number, "%d", i + 1);
    place.number = number;
    // Measured with m_headingText because Render draws the number with that text; its font and
    // scale differ from those of the row text.
    place.numberPos = mlVector2D(centre - StandingsLength(m_headingText, place.number) / 2.0f, B + 2.0f);
    place.namePos = mlVector2D(m_driverHeadingPos.x, B + 4.0f);
    place.timePos.y = B + 4.0f;
    place.speedPos.y = B + 4.0f;
  }
}

// Moves all rows, not just the visible ones, so that rows entering the window are already in
// place. Positive dy moves the list up. The shift adds up, so each call has to match an equal
// change of m_firstShownRow.
void uiScreenInGameStandingsRace::MoveRows(float dy) {
  for (Place& place : m_places) {
    for (qlScreenVertex& v : place.marker) v.y += dy;
    for (mlVector2D* pos : {&place.numberPos, &place.namePos, &place.timePos, &place.speedPos}) pos->y += dy;
  }
}

void uiScreenInGameStandingsRace::UpdateMarkers() {
  // Up shows while rows are hidden above the window, down while some remain below it. With no more
  // cars than c_shownRows the difference is zero or negative, and neither marker shows at row 0.
  ShowScrollMarkers(m_firstShownRow > 0, m_firstShownRow < m_carCount - c_shownRows);
}

float uiScreenInGameStandingsRace::AlignedX(const mlVector2D& headingPos, const zorString& heading,
                                            const zorString& text) {
  // Lines up the right edge of the text with that of its heading. A heading at 300 that is 80 wide
  // ends at 380, so a text 60 wide starts at 320.
  return headingPos.x + StandingsLength(m_rowText, heading) - StandingsLength(m_rowText, text);
}

// Rebuilds the page on entry in an order that matters: the time heading first, because the fill
// aligns to it; then the fill, because it finds the player rows; then the scroll position, which
// depends on those rows.
void uiScreenInGameStandingsRace::ExecTransition_MoveIn() {
  uiScreenInGameStandings::ExecTransition_MoveIn();
  m_outSpeed = 0.0f;
  uiRaceLinks& race = uiRaceLinks::Get();
  const int32_t session = race.GetCurrentSessionID();
  const char* title = "KEY_SESSION_STANDING";
  if (session == 2 || session == 4 || session == 6 || session == 8)
    title = "KEY_PRACTICESTANDINGS";
  else if (session == 10)
    title = "KEY_QUALIFYSTANDINGS";
  else if (session == 20)
    title = "KEY_RACESTANDINGS";
  SetUp(zorString(title), zorString("KEY_NULL"), 0);
  const int32_t laps = race.GetSessionLapCount();
  // The lap shown is capped at the session's lap count, so a current lap of 11 in a 10 lap session
  // is passed on as 10.
  if (laps > 0) SetPeriod(zorString("KEY_NULL"), std::min(race.GetCurrentLap(), laps));
  m_timeHeading = race.IsBestLapSession() ? m_lapTimeHeading : m_raceTimeHeading;
  // In any HUD mode but 16, entering the page speeds up time and hides the HUDs. ProcessInput
  // tests the same mode when deciding whether Select may return "@pop".
  if (race.GetHudMode(0) != 16) {
    race.AccelerateTime(c_accelerateFactor);
    race.HideHuds();
  }
  // The fill sets these only when it meets a player, so without the reset a row from an earlier
  // visit could stay highlighted.
  m_player1Row = m_player2Row = -1;
  // A car still running keeps its time text between fills: not one from an
  // earlier session.
  for (Place& place : m_places) place.time = zorString();
  if (session == 10)
    SetStandings_Qualifying();
  else
    SetStandings();
  // Takes the better placed of the two players and puts four rows above him: rows 12 and 7 give 7
  // - 4 = 3. With no first player the value is -1, which ends up at row 0.
  int32_t first = m_player1Row;
  if (m_player2Row >= 0 && m_player2Row < m_player1Row) first = m_player2Row;
  first -= 4;
  // The lower limit is applied last, because m_carCount - c_shownRows is negative for a short
  // field and the first row must not be.
  first = std::max(0, std::min(first, m_carCount - c_shownRows));
  m_firstShownRow = first;
  // Resets the y values before the shift is applied. Without it MoveRows would add to the scroll
  // left over from the last visit.
  InitPlaces();
  MoveRows(c_rowSpacing * float(m_firstShownRow));
  UpdateMarkers();
}

void uiScreenInGameStandingsRace::Update(float seconds) {
  // Refills before the base update so that times, order and flashing texts follow the session
  // while the page is open.
  Fill(uiRaceLinks::Get().IsBestLapSession());
  uiScreenInGameStandings::Update(seconds);
}

void uiScreenInGameStandingsRace::Fill(bool qualifying) {
  if (qualifying)
    SetStandings_Qualifying();
  else
    SetStandings();
}

// Fills the rows from the current order. The leader shows a total time, finished cars behind him
// show a gap or the laps they are down, and the speed is an average. Rows are rewritten in place,
// so whatever a branch leaves alone stays from the previous fill.
void uiScreenInGameStandingsRace::SetStandings() {
  uiRaceLinks& race = uiRaceLinks::Get();
  const int32_t session = race.GetCurrentSessionID();
  const int32_t sessionLaps = race.GetSessionLapCount();
  // The reference lap for counting laps down, capped at the session's length when it has one.
  const int32_t N = sessionLaps > 0 ? std::min(race.GetCurrentLap(), sessionLaps) : race.GetCurrentLap();
  if (race.IsTimeAccelerated()) {
    m_periodText = uiLocalised(zorString("KEY_SIMULATING"));
  } else {
    SetPeriod(zorString("KEY_NULL"), N);
  }
  // The text can change with every fill, for instance between the simulating text and the lap, so
  // it is centred again each time.
  m_periodPosition.x = m_screenWidth / 2.0f - StandingsLength(m_period, m_periodText) / 2.0f;
  m_carCount = race.GetCarCount();
  uiRaceLinks::StandingsEntry leader;
  // Gaps are measured against the first entry; without one the rows are left as they were.
  if (!race.GetStandingsEntry(0, leader)) return;
  const bool practice = IsPracticeOrQualifying(session);
  // The leader's figure that the gaps below are taken from, before any penalty.
  const float R = practice ? leader.bestLap : leader.raceTime;
  const float D = race.GetLapLength();
  const float now = race.GetSimulationTime();
  const zorString dashes("---");
  for (int32_t p = 0; p < c_places && p < m_carCount; ++p) {
    uiRaceLinks::StandingsEntry e;
    if (!race.GetStandingsEntry(p, e)) continue;
    Place& place = m_places[p];
    if (e.player == 1) m_player1Row = p;
    if (e.player == 2) m_player2Row = p;
    // In session 20 this is the car's lap counter, which is one ahead of the laps it has
    // completed, so the code below uses v - 1. The minimum of 1 stands for no completed lap.
    int32_t v = 1;
    if (session == 20)
      v = std::max(1, e.lap);
    else if (sessionLaps > 0)
      v = sessionLaps;
    // Time in hours, so that kilometres divided by it give km/h.
    const float h = (practice ? e.bestLap : e.raceTime + e.penalty) / 3600.0f;
    place.name = e.name;
    if (p == 0) {
      // A penalised leader alternates between total and penalty over five seconds, about 2.5
      // seconds each. At now = 13 the phase is 2.6 - 2 = 0.6, so the penalty shows.
      const float phase = now / 5.0f - std::floor(now / 5.0f);
      if (e.penalty > 0.0f && phase > 0.5f)
        place.time = TimeText(e.penalty, reTime::Format_MinSec, "+");
      else
        place.time = TimeText(R + e.penalty, reTime::Format_HourMinSecMilli);
    } else if (e.finished) {
      if (session == 20 && float(v - 1) < float(N)) {
        // With N = 10 and a lap counter of 9 the car has done 8 laps and is 2 down. A counter of
        // 11 means 10 laps done, so it gets a time gap instead.
        const int32_t n = int32_t(float(N) - float(v - 1));
        place.time = uiSystem::FormatControllerMissing(
            uiLocalised(zorString(n == 1 ? "KEY_LAP" : "KEY_NUM_LAPS")), n);
      } else {
        const float T = practice ? e.bestLap : e.raceTime;
        // Here the penalty alternates within each second of simulation time, half a second each,
        // faster than for the leader.
        if (e.penalty > 0.0f && now - std::floor(now) > 0.5f)
          place.time = TimeText(e.penalty, reTime::Format_MinSec, "+");
        else
          place.time = TimeText(T + e.penalty - R, reTime::Format_MinSecMilli, "+");
      }
    }
    // Runs after the time text is set because these cases override it. Disqualified comes before
    // retired. The retired case applies only while FrequencyPhase(2) is true; otherwise such a car
    // drops to the two speed cases.
    if (e.disqualified) {
      place.speed = dashes;
      place.time = m_dsqText;
    } else if (e.retired && race.FrequencyPhase(2)) {
      place.speed = dashes;
      place.time = m_retiredText;
    } else if (v <= 1 || h <= 0.00001f) {
      // No completed lap, or a time of at most 0.00001 h (0.036 s), gives no meaningful average,
      // and dividing by it could produce a huge number.
      place.speed = place.time = dashes;
    } else {
      // Laps done times lap length over hours: 10 laps of 5 km in 0.25 h make 200 km/h.
      place.speed = SpeedText(float(v - 1) * D / h / m_speedDivisor);
    }
    // The texts were just replaced and may have another width, so both columns are aligned again
    // on every fill.
    place.timePos.x = AlignedX(m_timeHeadingPos, m_timeHeading, place.time);
    place.speedPos.x = AlignedX(m_speedHeadingPos, m_speedHeading, place.speed);
  }
}

// Lists best laps as absolute times rather than gaps, with the time left in the session above the
// table. It shares the row storage and player rows with SetStandings.
void uiScreenInGameStandingsRace::SetStandings_Qualifying() {
  uiRaceLinks& race = uiRaceLinks::Get();
  if (race.IsTimeAccelerated())
    m_periodText = uiLocalised(zorString("KEY_SIMULATING"));
  else
    m_periodText = TimeText(race.GetRemainingSessionTime(), reTime::Format_MinSec);
  m_periodPosition.x = m_screenWidth / 2.0f - StandingsLength(m_period, m_periodText) / 2.0f;
  m_carCount = race.GetCarCount();
  const float D = race.GetLapLength();
  for (int32_t p = 0; p < c_places && p < m_carCount; ++p) {
    uiRaceLinks::StandingsEntry e;
    if (!race.GetStandingsEntry(p, e)) continue;
    Place& place = m_places[p];
    if (e.player == 1) m_player1Row = p;
    if (e.player == 2) m_player2Row = p;
    place.name = e.name;
    // A best lap of 0 means no time yet; the test also keeps the speed below from dividing by
    // zero.
    if (e.bestLap > 0.0f) {
      place.time = TimeText(e.bestLap, reTime::Format_MinSecMilli);
      // Lap length in km becomes metres per second, then km/h: 5 km in 90 s is 55.556 m/s, or
      // 200.000 km/h.
      place.speed = SpeedText(3.6f * (1000.0f * D / e.bestLap) / m_speedDivisor);
    } else {
      place.time = place.speed = zorString("---");
    }
    const zorString& heading = m_lapTimeHeading;
    place.timePos.x = AlignedX(m_timeHeadingPos, heading, place.time);
    place.speedPos.x = AlignedX(m_speedHeadingPos, m_speedHeading, place.speed);
  }
}

void uiScreenInGameStandingsRace::Render() {
  uiScreenInGameStandings::Render();
  // The headings and row texts all use this font, so without it only the base part of the page is
  // drawn.
  if (!m_instructFont) return;
  const int32_t session = uiRaceLinks::Get().GetCurrentSessionID();
  m_rowText.RenderImmediate(m_posHeading.c_str(), m_posHeadingPos, 0.0f);
  m_rowText.RenderImmediate(m_driverHeading.c_str(), m_driverHeadingPos, 0.0f);
  m_rowText.RenderImmediate((session == 10 ? m_lapTimeHeading : m_timeHeading).c_str(), m_timeHeadingPos, 0.0f);
  m_rowText.RenderImmediate(m_speedHeading.c_str(), m_speedHeadingPos, 0.0f);
  // Draws the window of c_shownRows rows starting at the first shown one. No offset is applied
  // here, as MoveRows has already put these rows between the lines. The c_places limit keeps the
  // index inside m_places.
  const int32_t first = std::max(0, m_firstShownRow);
  for (int32_t r = first; r < first + c_shownRows && r < c_places; ++r) {
    Place& place = m_places[r];
    if (qlImmediate::GetDevice()) {
      qlImmediate::SetTexture(nullptr);
      qlImmediate::RenderPolygon(place.marker, 6);
    }
    if (m_titleFont) m_headingText.RenderImmediate(place.number.c_str(), place.numberPos, 0.0f);
    qlxText2D& text = (r == m_player1Row || r == m_player2Row) ? m_playerRowText : m_rowText;
    text.RenderImmediate(place.name.c_str(), place.namePos, 0.0f);
    text.RenderImmediate(place.time.c_str(), place.timePos, 0.0f);
    text.RenderImmediate(place.speed.c_str(), place.speedPos, 0.0f);
  }
}

const char* uiScreenInGameStandingsRace::ProcessInput(zdInput input, zdPlayer player) {
  uiRaceLinks& race = uiRaceLinks::Get();
  if (input == zdInput_Up) {
    if (m_firstShownRow > 0) {
      // The index and the y values change together, and only when a row remains in that direction,
      // so the list cannot run past its ends.
      --m_firstShownRow;
      MoveRows(-c_rowSpacing);
    }
    UpdateMarkers();
  } else if (input == zdInput_Down) {
    if (m_firstShownRow < m_carCount - c_shownRows) {
      ++m_firstShownRow;
      MoveRows(c_rowSpacing);
    }
    UpdateMarkers();
  } else if (input == zdInput_Select) {
    if (race.GetPlayerEntrantCount() == 1 && race.GetHudMode(0) == 16) return "@pop";
    // While time is accelerated Select goes no further than the return below, so the page cannot
    // be left for the next session until the acceleration has ended.
    if (race.GetSessionState() != 7) race.AccelerateTime(c_accelerateFactor);
    if (race.IsTimeAccelerated()) return "";
    const int32_t session = race.GetCurrentSessionID();
    // A series goes to the driver table first; that page's own Select then leads to the
    // constructor table.
    if (session == 20 && race.IsRaceSeries()) {
      race.GoToScreen(zorString("PostRaceDriverStandings"));
      return uiScreenInGameStandings::ProcessInput(input, player);
    }
    // Chooses the page that follows the event. Types outside these groups leave it null, and
    // Select then falls through to the base handling.
    const int32_t type = race.GetMetaGameType();
    const char* final = nullptr;
    if (type == 1 || type == 4 || type == 15)
      final = "%PostRace";
    else if (type == 2)
      final = "%PostRaceChampionship";
    else if (type >= 5 && type <= 14)
      final = "%PostRaceZ8World";
    if (final) {
      // These sessions are followed by another one, so the final page is passed over and the next
      // session is faded in.
      if (session == 2 || session == 4 || session == 6 || session == 8 || session == 12) {
        race.FadeToSession(race.GetNextSessionID(), true);
        m_outSpeed = 4.0f;
        return "%SessionGP";
      }
      if (session == 10) {
        // Session 10 names its successor directly instead of asking for the next session.
        race.FadeToSession(11, true);
        m_outSpeed = 4.0f;
        return "%SessionGP";
      }
      // A fresh reward is shown before the final page, and no fade is started in that case.
      if (uiScreenReward::IsFreshReward()) {
        race.GoToScreen(zorString("ShowRewards"));
        return uiScreenInGameStandings::ProcessInput(input, player);
      }
      race.FadeToSession(race.GetNextSessionID(), true);
      m_outSpeed = 4.0f;
      return final;
    }
  }
  return uiScreenInGameStandings::ProcessInput(input, player);
}

void AddFactoryMethod_uiScreenInGameStandingsRace(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenInGameStandingsRace>(factory);
}

// ------------------------------------------------------- series tables

const char* const uiScreenInGameStandingsDriver::Type = "UIScreenInGameStandingsDriver";
const char* const uiScreenInGameStandingsConstructor::Type = "UIScreenInGameStandingsConstructor";

// One class serves both tables. The flag picks the title, the columns, the data source and where
// Select leads.
uiScreenInGameStandingsSeries::uiScreenInGameStandingsSeries(bool drivers)
    : m_drivers(drivers),
      m_titleKey(drivers ? "KEY_DRIVERSTANDINGS" : "KEY_CONSTRUCTORSTANDINGS"),
      m_firstShownRow(0),
      m_rowCount(0) {}

void uiScreenInGameStandingsSeries::LoadResources() {
  // The 5 is a temporary number that gives the base a text to measure; ExecTransition_MoveIn puts
  // in the real race number and centres the text again.
  SetUp(zorString(m_titleKey), zorString("KEY_AFTERRACE"), 5);
  ShowScrollMarkers(true, true);
  m_firstShownRow = 0;
  uiScreenInGameStandings::LoadResources();
  const float o = m_screenWidth == 640.0f ? 64.0f : 0.0f, y = m_topLineY + 5.0f;
  m_posHeadingPos = mlVector2D(36.0f + o, y);
  // The team table has no driver column. Its driver heading position stays unset, which does no
  // harm because Render draws neither that heading nor the names in that mode.
  if (m_drivers) {
    m_driverHeadingPos = mlVector2D(97.0f + o, y);
    m_teamHeadingPos = mlVector2D(300.0f + o, y);
    m_pointsHeadingPos = mlVector2D(445.0f + o, y);
  } else {
    m_teamHeadingPos = mlVector2D(88.0f + o, y);
    m_pointsHeadingPos = mlVector2D(425.0f + o, y);
  }
  m_posHeading = uiLocalised(zorString("KEY_RACESTANDINGS_POS"));
  m_driverHeading = uiLocalised(zorString("KEY_RACESTANDINGS_DRIVER"));
  m_teamHeading = uiLocalised(zorString("KEY_RACESTANDINGS_TEAM"));
  m_pointsHeading = uiLocalised(zorString("KEY_RACESTANDINGS_POINTS"));
  InitPlaces();
}

// The same plate geometry as on the race page, limited to Rows() entries. Points get only a y
// here, since Fill centres them by their width.
void uiScreenInGameStandingsSeries::InitPlaces() {
  const float headingLength = StandingsLength(m_rowText, m_posHeading);
  const float L = m_posHeadingPos.x + headingLength / 2.0f - 20.0f;
  const float centre = m_posHeadingPos.x + headingLength / 2.0f;
  const uint32_t colour = qlColorToPacked(c_ColorTitle);
  const float w = c_PlaceArrowWidth, p = c_PlaceArrowPointWidth, h = c_PlaceArrowHeight;
  for (int i = 0; i < Rows(); ++i) {
    Place& place = m_places[i];
    const float B = m_topLineY - 42.0f - c_rowSpacing * float(i);
    const float xs[6] = {L, L + p, L, L + w, L + w + p, L + w};
    const float ys[6] = {B, B + h / 2.0f, B + h, B + h, B + h / 2.0f, B};
    for (int k = 0; k < 6; ++k) place.marker[k] = StandingsVertex(xs[k], ys[k], colour);
    char number[16];
    std::snprintf(number, sizeof number, "%d", i + 1);
    place.number = number;
    place.numberPos = mlVector2D(centre - StandingsLength(m_headingText, place.number) / 2.0f, B + 2.0f);
    place.namePos = mlVector2D(m_driverHeadingPos.x, B + 4.0f);
    place.teamPos = mlVector2D(m_teamHeadingPos.x, B + 4.0f);
    place.pointsPos.y = B + 4.0f;
  }
}

void uiScreenInGameStandingsSeries::MoveRows(float dy) {
  for (int i = 0; i < Rows(); ++i) {
    Place& place = m_places[i];
    for (qlScreenVertex& v : place.marker) v.y += dy;
    for (mlVector2D* pos : {&place.numberPos, &place.namePos, &place.teamPos, &place.pointsPos}) pos->y += dy;
  }
}

void uiScreenInGameStandingsSeries::UpdateMarkers() {
  ShowScrollMarkers(m_firstShownRow > 0, m_firstShownRow < m_rowCount - c_shownRows);
}

// Copies the standings into consecutive rows. The row number advances only for entries that could
// be read, so a failed read leaves no gap in the table. Rows past the last entry are not cleared
// here; ExecTransition_MoveIn does that on entry.
void uiScreenInGameStandingsSeries::Fill() {
  uiRaceLinks& race = uiRaceLinks::Get();
  const int32_t count = m_drivers ? race.GetDriverStandingsCount() : race.GetTeamStandingsCount();
  const float pointsCentre = m_pointsHeadingPos.x + StandingsLength(m_rowText, m_pointsHeading) / 2.0f;
  int32_t row = 0;
  for (int32_t i = 0; i < count && row < Rows(); ++i) {
    uiRaceLinks::SeriesEntry e;
    if (!(m_drivers ? race.GetDriverStanding(i, e) : race.GetTeamStanding(i, e))) continue;
    Place& place = m_places[row];
    place.name = m_drivers ? e.name : zorString();
    // A team's own name goes into the team column, which is the one drawn in both tables.
    place.team = m_drivers ? e.team : e.name;
    char points[24];
    // The cast drops any fraction, so 12.5 points print as 12. The trailing space counts in the
    // width used for centring.
    std::snprintf(points, sizeof points, "%d ", int(e.points));
    place.points = points;
    place.pointsPos.x = pointsCentre - StandingsLength(m_rowText, place.points) / 2.0f;
    // Bit 1 marks the first player and bit 2 the second. A value of 3 sets both to the same row,
    // as when two players share a team.
    if (e.players & 1) m_player1Row = row;
    if (e.players & 2) m_player2Row = row;
    ++row;
  }
}

void uiScreenInGameStandingsSeries::ExecTransition_MoveIn() {
  uiScreenInGameStandings::ExecTransition_MoveIn();
  uiRaceLinks& race = uiRaceLinks::Get();
  m_rowCount = m_drivers ? race.GetCarCount() : race.GetWorldTeamCount() - 1;
  // The race index counts from 0, so index 0 is shown as race 1.
  SetUp(zorString(m_titleKey), zorString("KEY_AFTERRACE"), race.GetMetaRaceIndex() + 1);
  m_periodPosition.x = m_screenWidth / 2.0f - StandingsLength(m_period, m_periodText) / 2.0f;
  m_player1Row = m_player2Row = -1;
  // Clears the old texts first, because Fill writes only as many rows as there are entries.
  for (Place& place : m_places) place.name = place.team = place.points = zorString();
  Fill();
  int32_t first = m_player1Row;
  if (m_player2Row >= 0 && m_player2Row < m_player1Row) first = m_player2Row;
  // Leaves four rows above the better placed player and limits the result to the list, with 0 as
  // the final lower bound for short tables.
  m_firstShownRow = std::max(0, std::min(first - 4, m_rowCount - c_shownRows));
  // Back to the unscrolled layout first, so that the shift below does not add to an earlier one.
  InitPlaces();
  MoveRows(c_rowSpacing * float(m_firstShownRow));
  UpdateMarkers();
}

void uiScreenInGameStandingsSeries::Update(float seconds) {
  Fill();
  uiScreenInGameStandings::Update(seconds);
}

void uiScreenInGameStandingsSeries::Render() {
  uiScreenInGameStandings::Render();
  if (!m_instructFont) return;
  m_rowText.RenderImmediate(m_posHeading.c_str(), m_posHeadingPos, 0.0f);
  if (m_drivers) m_rowText.RenderImmediate(m_driverHeading.c_str(), m_driverHeadingPos, 0.0f);
  m_rowText.RenderImmediate(m_teamHeading.c_str(), m_teamHeadingPos, 0.0f);
  m_rowText.RenderImmediate(m_pointsHeading.c_str(), m_pointsHeadingPos, 0.0f);
  const int32_t first = std::max(0, m_firstShownRow);
  for (int32_t r = first; r < first + c_shownRows && r < Rows(); ++r) {
    Place& place = m_places[r];
    if (qlImmediate::GetDevice()) {
      qlImmediate::SetTexture(nullptr);
      qlImmediate::RenderPolygon(place.marker, 6);
    }
    if (m_titleFont) m_headingText.RenderImmediate(place.number.c_str(), place.numberPos, 0.0f);
    qlxText2D& text = (r == m_player1Row || r == m_player2Row) ? m_playerRowText : m_rowText;
    if (m_drivers) text.RenderImmediate(place.name.c_str(), place.namePos, 0.0f);
    text.RenderImmediate(place.team.c_str(), place.teamPos, 0.0f);
    text.RenderImmediate(place.points.c_str(), place.pointsPos, 0.0f);
  }
}

const char* uiScreenInGameStandingsSeries::ProcessInput(zdInput input, zdPlayer player) {
  uiRaceLinks& race = uiRaceLinks::Get();
  if (input == zdInput_Up || input == zdInput_Down) {
    if (input == zdInput_Up && m_firstShownRow > 0) {
      --m_firstShownRow;
      MoveRows(-c_rowSpacing);
    } else if (input == zdInput_Down && m_firstShownRow < m_rowCount - c_shownRows) {
      ++m_firstShownRow;
      MoveRows(c_rowSpacing);
    }
    UpdateMarkers();
  } else if (input == zdInput_Select) {
    // The driver table leads to the constructor table; only the latter decides, by game type, what
    // comes after the series tables.
    if (m_drivers) {
      race.GoToScreen(zorString("PostRaceConstuctorStandings"));
    } else {
      const int32_t type = race.GetMetaGameType();
      if (type == 2) {
        // Tested in order of priority: a fresh reward first, then the credits, and the
        // championship page when neither applies.
        if (uiScreenReward::IsFreshReward()) {
          race.GoToScreen(zorString("ShowRewards"));
        } else if (uiScreenReward::PlayCredits()) {
          race.PushFakeState(zorString("PostRaceChampionship"), zorString("Test"));
          race.GoToScreen(zorString("Credits"));
        } else {
          race.GoToScreen(zorString("PostRaceChampionship"));
        }
      } else if (type >= 5 && type <= 14) {
        race.GoToScreen(zorString(uiScreenReward::IsFreshReward() ? "ShowRewards" : "PostRaceZ8World"));
      }
    }
  }
  return uiScreenInGameStandings::ProcessInput(input, player);
}

// ------------------------------------------------------- time trial

const char* const uiScreenInGameStandingsTimeTrial::Type = "uiScreenInGameStandingsTimeTrial";

uiScreenInGameStandingsTimeTrial::uiScreenInGameStandingsTimeTrial()
    : m_namePos(0.0f, 0.0f), m_legal(), m_firstShownRow(0), m_lapCount(0), m_bestRow{-1, -1, -1, -1} {}

void uiScreenInGameStandingsTimeTrial::LoadResources() {
  SetUp(zorString("KEY_TIMETRIAL"), zorString("KEY_AFTERLAPS"), 5);
  ShowScrollMarkers(false, false);
  m_firstShownRow = 0;
  uiScreenInGameStandings::LoadResources();
  const float o = m_screenWidth == 640.0f ? 64.0f : 0.0f, y = m_topLineY + 5.0f;
  // Column positions shared by headings and cells: 0 is the lap number, 1 to 3 the sectors, 4 the
  // lap time. Changing one moves the heading and its cells together.
  static const float c_x[5] = {57.0f, 122.0f, 212.0f, 302.0f, 397.0f};
  static const char* const c_keys[5] = {"KEY_HUD_LAP", "KEY_HUD_S1", "KEY_HUD_S2", "KEY_HUD_S3",
                                        "KEY_RECORDS_LAPTIME"};
  for (int c = 0; c < 5; ++c) {
    m_headingPos[c] = mlVector2D(c_x[c] + o, y);
    m_headings[c] = uiLocalised(zorString(c_keys[c]));
  }
  for (int i = 0; i < c_rows; ++i) {
    Place& place = m_places[i];
    // Row positions are set only here, together with m_firstShownRow = 0. Entering the page again
    // does not reset them, so a scroll position lasts until the resources are next loaded.
    const float rowY = m_topLineY - c_rowSpacing * float(i + 1) - 11.0f;
    place.lapPos = mlVector2D(c_x[0] + o, rowY);
    for (int s = 0; s < 3; ++s) place.sectorPos[s] = mlVector2D(c_x[s + 1] + o, rowY);
    place.timePos = mlVector2D(c_x[4] + o, rowY);
  }
}

// Reads the archived laps once, on entry; this page does not refill while it is open. It formats
// the sector and lap times and finds the best legal value in each column.
void uiScreenInGameStandingsTimeTrial::ExecTransition_MoveIn() {
  uiScreenInGameStandings::ExecTransition_MoveIn();
  uiRaceLinks& race = uiRaceLinks::Get();
  m_lapCount = race.GetArchivedLapCount();
  SetUp(zorString("KEY_TIMETRIAL"), zorString("KEY_AFTERLAPS"), 5);
  SetPeriod(zorString("KEY_AFTERLAPS"), m_lapCount);
  m_nameText = race.GetPlayerDriverName(1);
  // Name and period share one line and are centred as a pair. On a 640 wide screen, widths of 100
  // and 140 put the name at 320 - 120 = 200 and the period at 200 + 100 + 10 = 310. The name is
  // measured with m_period because Render draws it with that text.
  const float N = StandingsLength(m_period, m_nameText), P = StandingsLength(m_period, m_periodText);
  m_namePos = mlVector2D(m_screenWidth / 2.0f - (N + P) / 2.0f, m_topLineY + 28.0f);
  m_periodPosition.x = m_namePos.x + N + 10.0f;
  for (Place& place : m_places) {
    place.lap = place.time = zorString();
    for (zorString& s : place.sector) s = zorString();
  }
  // Also matters when there are no laps: the placeholder row then counts as not legal, so it is
  // drawn grey and a best row left from an earlier visit cannot be highlighted.
  for (bool& legal : m_legal) legal = false;
  if (m_lapCount <= 0) {
    m_places[0].lap = "--";
    for (zorString& s : m_places[0].sector) s = "-.---";
    m_places[0].time = "-:--:---";
  } else {
    float best[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int c = 0; c < 4; ++c) m_bestRow[c] = -1;
    // The rows end at 99: later laps are not read.
    const int32_t laps = std::min<int32_t>(m_lapCount, c_rows);
    // Archived laps count from 1 and rows from 0, hence k - 1.
    for (int32_t k = 1; k <= laps; ++k) {
      uiRaceLinks::ArchivedLap lap;
      race.GetArchivedLap(k, lap);
      Place& place = m_places[k - 1];
      char number[16];
      std::snprintf(number, sizeof number, "%d", int(k));
      place.lap = number;
      // sector2 is the time from the start of the lap to the second split, so the first sector is
      // taken off. Splits of 30 and 65 with a lap of 95 give sectors of 30, 35 and 30.
      const float S1 = lap.sector1, S2 = lap.sector2 - S1, S3 = lap.lap - (S1 + S2), L = lap.lap;
      const float times[4] = {S1, S2, S3, L};
      m_legal[k - 1] = lap.legal;
      for (int c = 0; c < 4; ++c) {
        // Times under the threshold are shown as dashes and cannot become a best time.
        const bool valid = !(times[c] < c_threshold);
        zorString& text = c < 3 ? place.sector[c] : place.time;
        if (c < 3)
          text = valid ? TimeText(times[c], reTime::Format_Compact) : zorString("-.---");
        else
          text = valid ? TimeText(times[c], reTime::Format_MinSecMilli) : zorString("-:--:---");
        // Only legal laps count, and 0 in best means nothing found yet. The strict comparison
        // keeps the earlier lap on a tie. Columns are judged separately, so the highlighted cells
        // can lie in different rows.
        if (lap.legal && valid && (times[c] < best[c] || best[c] == 0.0f)) {
          best[c] = times[c];
          m_bestRow[c] = k - 1;
        }
      }
    }
  }
  if (m_firstShownRow == 0) m_showScrollUp = false;
  if (m_firstShownRow == m_lapCount - c_shownRows) m_showScrollDown = false;
}

// Shifts the cells of all rows; as on the other pages, call it only together with a matching step
// of m_firstShownRow.
void uiScreenInGameStandingsTimeTrial::MoveRows(float dy) {
  for (Place& place : m_places) {
    place.lapPos.y += dy;
    place.timePos.y += dy;
    for (mlVector2D& p : place.sectorPos) p.y += dy;
  }
}

void uiScreenInGameStandingsTimeTrial::UpdateMarkers() {
  ShowScrollMarkers(m_firstShownRow != 0, m_firstShownRow != m_lapCount - c_shownRows);
}

void uiScreenInGameStandingsTimeTrial::Render() {
  uiScreenInGameStandings::Render();
  if (!m_instructFont) return;
  for (int c = 0; c < 5; ++c) m_rowText.RenderImmediate(m_headings[c].c_str(), m_headingPos[c], 0.0f);
  if (m_titleFont) m_period.RenderImmediate(m_nameText.c_str(), m_namePos, 0.0f);
  if (m_firstShownRow < 0) m_firstShownRow = 0;
  for (int32_t r = m_firstShownRow; r < m_firstShownRow + c_shownRows && r < c_rows; ++r) {
    Place& place = m_places[r];
    m_rowText.RenderImmediate(place.lap.c_str(), place.lapPos, 0.0f);
    const bool legal = m_legal[r];
    if (!legal) {
      // Laps that are not legal are drawn grey by switching the style of the shared row text. It
      // is put back at the end of the row, or later rows and the headings of the next frame would
      // turn grey too.
      qlxText2DStyle grey = m_rowStyle;
      grey.SetColor(qlColor(0.5f, 0.5f, 0.5f, 1.0f));
      m_rowText.SetStyle(grey);
    }
    for (int c = 0; c < 4; ++c) {
      // Chosen per cell rather than per row, so that only the best sector or lap time stands out
      // in the player colour.
      qlxText2D& text = legal && m_bestRow[c] == r ? m_playerRowText : m_rowText;
      const zorString& s = c < 3 ? place.sector[c] : place.time;
      text.RenderImmediate(s.c_str(), c < 3 ? place.sectorPos[c] : place.timePos, 0.0f);
    }
    if (!legal) m_rowText.SetStyle(m_rowStyle);
  }
}

const char* uiScreenInGameStandingsTimeTrial::ProcessInput(zdInput input, zdPlayer player) {
  if (input == zdInput_Up) {
    if (m_firstShownRow > 0) {
      --m_firstShownRow;
      MoveRows(-c_rowSpacing);
    }
    UpdateMarkers();
  } else if (input == zdInput_Down) {
    if (m_firstShownRow < m_lapCount - c_shownRows) {
      ++m_firstShownRow;
      MoveRows(c_rowSpacing);
    }
    UpdateMarkers();
  } else if (input == zdInput_Select) {
    uiRaceLinks::Get().GoToScreen(zorString("PostRaceTimeTrial"));
  }
  return uiScreenInGameStandings::ProcessInput(input, player);
}

void AddFactoryMethod_uiScreenInGameStandingsDriver(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenInGameStandingsDriver>(factory);
}

void AddFactoryMethod_uiScreenInGameStandingsConstructor(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenInGameStandingsConstructor>(factory);
}

void AddFactoryMethod_uiScreenInGameStandingsTimeTrial(zdFactory<zdScreen>& factory) {
  zdAddFactoryMethod<uiScreenInGameStandingsTimeTrial>(factory);
}
