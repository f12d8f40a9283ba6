/*
 * Runs a horizontal menu whose entries turn like a ring beneath a highlight fixed at the middle of
 * the bar. m_items holds the entries in their set order, while m_display holds pointers into it in
 * the order shown; m_activeSlot is a position counted from 1, so turning m_display changes which
 * entry is active. SetMax and SetMenuItem fill the entries, and ExecTransition_MoveIn has
 * SetUpText measure and place them. ProcessInput then turns the ring and sets targets, Update
 * moves everything towards them according to m_state, and Render draws the result. Input does
 * nothing until SetUpText has filled m_display.
 */
#include "ui/UI_ItemMenuBar.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "racerender/RE_TextureArchive.h"
#include "sound/RE_UISoundManager.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_Layouts.h"
#include "ui/ZD_Factory.h"

const char* const uiItemMenuBar::Type = "UIItemMenuBar";
const qlColor uiItemMenuBar::c_BarColor(0.0f, 0.0f, 0.0f, 1.0f);
const qlColor uiItemMenuBar::c_HighlightColor(1.0f, 0.90196085f, 0.3529412f, 1.0f);
// The same colour as c_HighlightColor in packed form: 0.90196085 * 255 is 230, or 0xE6, and
// 0.3529412 * 255 is 90, or 0x5A.
const uint32_t uiItemMenuBar::c_HighlightColorPacked = 0xFFFFE65Au;
const qlColor uiItemMenuBar::c_TextHighlightColor(1.0f, 1.0f, 1.0f, 1.0f);
const qlColor uiItemMenuBar::c_TextDisabledColor(0.5f, 0.5f, 0.5f, 1.0f);
const qlColor uiItemMenuBar::c_PulseColor(1.0f, 1.0f, 1.0f, 1.0f);
const qlColor uiItemMenuBar::c_TrimColor(1.0f, 0.90196085f, 0.3529412f, 1.0f);
// Highlight colour minus pulse colour, channel by channel, worked out ahead for PulseColor. Change
// it together with c_HighlightColor or c_PulseColor.
const qlColor uiItemMenuBar::c_PulseColorCal(1.0f - 1.0f, 0.90196085f - 1.0f, 0.3529412f - 1.0f, 1.0f - 1.0f);
const char* const uiItemMenuBar::c_ArrowTextureFilename = "ui\\arrowdot";
const char* const uiItemMenuBar::c_WipeTextureFilename = "ui\\wipe_large";
const char* const uiItemMenuBar::c_HighlightTextureFilename = "ui/pregame/effects/BRONZE";
const char* const uiItemMenuBar::c_FontName = "WHITE39B";
const char* const uiItemMenuBar::c_NotAvailable = "KEY_NOT_AVAILABLE";
// Shared by all menu bars, and set again whenever one of them loads.
qlTexture* uiItemMenuBar::m_ArrowTexture = nullptr;

void AddFactoryMethod_uiItemMenuBar(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemMenuBar>(factory); }

namespace {

// The game's own archive takes precedence when there is one. Loading and deleting both go through
// here, so they pick by the same rule.
qlTextureArchive* Archive() {
  return reTextureArchive::s_instance ? reTextureArchive::s_instance : qlTextureArchive::GetInstance();
}

void Place(qlScreenVertex& v, float x, float y, float u, float tv, uint32_t colour) {
  v.x = x;
  v.y = y;
  v.u = u;
  v.v = tv;
  v.colour = colour;
}

// Truncates instead of rounding, so 0.5 gives 127. The negated test also sends a NaN to 0, which a
// plain comparison would let through to the cast.
uint8_t Channel(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return uint8_t(int(scaled));
}

// r is the part of the move still to go, not the part done: 1 gives start and 0 gives target. From
// 30 to 10 with r at 0.25 the result is 15.
float Lerp(float target, float start, float r) { return target - (target - start) * r; }

}  // namespace

uiItemMenuBar::MenuItem::MenuItem()
    : m_id(0),
      m_smallSize(0.0f, 0.0f),
      m_largeSize(0.0f, 0.0f),
      m_targetX(0), m_startX(0), m_targetY(0), m_startY(0),
      m_targetScale(0.5f),
      m_startScale(0.5f),
      m_disabled(false),
      m_localise(true) {
  SetGameText(true);
}

uiItemMenuBar::uiItemMenuBar()
    : m_snapToId(-1),
      m_quickExit(false),
      m_wipeEnabled(false),
      m_barTopY(uiLayouts::GetYPoint(3)),
      m_highlightStartLeft(320), m_highlightStartRight(320), m_highlightTargetLeft(320), m_highlightTargetRight(320),
      m_pulseTimer(c_pulseTime),
      m_wipeTexture(nullptr),
      m_wipeStartX(0), m_wipeEndX(0),
      m_count(0),
      m_activeSlot(0),
      m_state(State_Active),
      m_scrollTimeLeft(0),
      m_savedLeftTip(320), m_savedRightTip(320),
      m_collapsed(false),
      m_showDuration(0), m_showTimeLeft(0),
      m_hidden(false),
      m_showDelay(0),
      m_normalTextColor(c_TextHighlightColor),
      m_highlightTexture(nullptr),
      m_font(nullptr) {
  const float Y = m_barTopY;
  m_savedTop = Y;
  m_savedMiddle = Y + 14.0f;
  m_savedBottom = Y + 28.0f;
  Place(m_bar[0], 0, Y, 0, 0, 0xFF000000u);
  Place(m_bar[1], 640, Y, 0, 0, 0xFF000000u);
  Place(m_bar[2], 640, Y + 28, 0, 0, 0xFF000000u);
  Place(m_bar[3], 0, Y + 28, 0, 0, 0xFF000000u);
  const uint32_t h = c_HighlightColorPacked;
  // The highlight is a six-cornered shape listed from the top left, down the left side and up the
  // right: 1 and 4 are the pointed tips at mid height, 0 and 5 the top, 2 and 3 the bottom.
  // SetHighlightExtent and SetOpen rely on this order.
  Place(m_highlight[0], 320, Y, 0.2f, 1.0f, h);
  Place(m_highlight[1], 320, Y + 14, 0.0f, 0.5f, h);
  Place(m_highlight[2], 320, Y + 28, 0.2f, 0.0f, h);
  Place(m_highlight[3], 320, Y + 28, 0.8f, 0.0f, h);
  Place(m_highlight[4], 320, Y + 14, 1.0f, 0.5f, h);
  Place(m_highlight[5], 320, Y, 0.8f, 1.0f, h);
  for (ArrowPair& a : m_arrows) {
    // Vertices 0 and 1 are opposite corners of the left arrow, 2 and 3 of the right one. The right
    // arrow's u runs from 1 to 0, which mirrors the texture.
    Place(a.vertices[0], 0, Y, 0, 0.3f, 0xFFFFFFFFu);
    Place(a.vertices[1], 0, Y + 28, 1, 0.7f, 0xFFFFFFFFu);
    Place(a.vertices[2], 0, Y, 1, 0.3f, 0xFFFFFFFFu);
    Place(a.vertices[3], 0, Y + 28, 0, 0.7f, 0xFFFFFFFFu);
    a.leftStartX = a.rightStartX = 0;
    // Arrows are 100 wide on a bar of 640, so both end positions lie just outside the bar.
    a.leftEndX = -100;
    a.rightEndX = 640;
    a.timeLeft = 0;
    a.inFlight = 0;
  }
  for (int k = 0; k < c_stripes; ++k) {
    Place(m_stripes[k][0], 0, 31.0f * k, 0, 0.5546875f, 0xFF000000u);
    Place(m_stripes[k][1], 0, 31.0f * k + 31.0f, 0, 0.4375f, 0xFF000000u);
  }
  for (int k = 0; k < c_maxItems; ++k) {
    m_items[k].m_id = k;
    m_display[k] = nullptr;
  }
}

uiItemMenuBar::~uiItemMenuBar() {
  for (MenuItem& item : m_items) item.UseFont(nullptr);
  // A bar gone while loaded holds the highlight no longer (the archive keeps it).
  if (m_highlightTexture) --s_highlightUsers;
}

// Clamps to the range the arrays can hold. Call it before SetUpText, which fills m_display for
// exactly m_count entries; SetTextPositions follows those pointers without checking them.
void uiItemMenuBar::SetMax(int count) {
  if (count > c_maxItems) {
    zorTraceOutput("[UI] menu bar: %d entries asked for; it holds %d\n", count, c_maxItems);
    count = c_maxItems;
  }
  m_count = count < 0 ? 0 : count;
}

// Stores the settings without touching the visible text, which SetUpText builds later. An index at
// or above m_count is accepted but not shown until SetMax covers it.
void uiItemMenuBar::SetMenuItem(int index, const zorString& label, bool disabled, int id, bool localise) {
  if (index < 0 || index >= c_maxItems) {
    zorTraceOutput("[UI] menu bar: entry %d \"%s\" refused; it holds %d\n", index, label.c_str(), c_maxItems);
    return;
  }
  MenuItem& item = m_items[index];
  item.m_label = label;
  item.m_disabled = disabled;
  item.m_localise = localise;
  // A negative id means the entry is known by its index.
  item.m_id = id >= 0 ? id : index;
}

// GetActiveDisabled and GetActiveItemLabel follow the flag at once, but the grey text colour is
// applied by SetUpText.
void uiItemMenuBar::SetDisabled(int index, bool disabled) {
  if (index >= 0 && index < c_maxItems) m_items[index].m_disabled = disabled;
}

// Before SetUpText has filled m_display this falls back to the set order, so the active id and
// label can be asked for early. Returns null when the slot is 0 or out of range.
const uiItemMenuBar::MenuItem* uiItemMenuBar::ActiveEntry() const {
  if (m_activeSlot < 1 || m_activeSlot > c_maxItems) return nullptr;
  return m_display[m_activeSlot - 1] ? m_display[m_activeSlot - 1] : &m_items[m_activeSlot - 1];
}

uiItemMenuBar::MenuItem* uiItemMenuBar::ActiveEntry() {
  return const_cast<MenuItem*>(static_cast<const uiItemMenuBar*>(this)->ActiveEntry());
}

int uiItemMenuBar::GetActiveItemID() const {
  const MenuItem* item = ActiveEntry();
  return item ? item->m_id : -1;
}

// Has no fallback to m_items: until SetUpText has run, the answer is disabled.
bool uiItemMenuBar::GetActiveDisabled() const {
  if (m_activeSlot < 1 || m_activeSlot > c_maxItems || !m_display[m_activeSlot - 1]) return true;
  return m_display[m_activeSlot - 1]->m_disabled;
}

// A disabled entry reports the c_NotAvailable key in place of its own label. For a localised entry
// the label is the string table key, not the translated text.
zorString uiItemMenuBar::GetActiveItemLabel() const {
  const MenuItem* item = ActiveEntry();
  if (!item || item->m_disabled) return zorString(c_NotAvailable);
  return item->m_label;
}

// Reads m_items, so it ignores turning. With ids 0, 1 and 2 and slot 2, one press of Right makes
// the active id 2 while this still gives 1.
int uiItemMenuBar::GetDefaultItemID() const {
  return m_activeSlot >= 1 && m_activeSlot <= c_maxItems ? m_items[m_activeSlot - 1].m_id : -1;
}

zorString uiItemMenuBar::GetDefaultItemLabel() const {
  return m_activeSlot >= 1 && m_activeSlot <= c_maxItems ? m_items[m_activeSlot - 1].m_label : zorString();
}

void uiItemMenuBar::ApplyText(MenuItem& item) {
  item.UseFont(m_font);
  item.Render_Setup();
}

// Puts m_display back into set order, which undoes earlier turns, then measures each entry at both
// sizes. The steps build on each other: snapping needs the fresh order and widths, enlarging the
// active entry needs the snapped order, and placing needs all of these.
void uiItemMenuBar::SetUpText() {
  for (int k = 0; k < m_count; ++k) {
    MenuItem& item = m_items[k];
    m_display[k] = &item;
    item.SetFontFile(zorString(c_FontName));
    if (item.m_localise)
      item.SetText(nuvesh::stringtable::StringTable_String(item.m_label, nuvesh::stringtable::GetDefaultStringTable()));
    else
      item.SetText(item.m_label);
    // Without a font the widths stay at zero, so the layout still works but with nothing except
    // the gaps between entries.
    item.m_largeSize = item.m_smallSize = mlVector2D(0.0f, 0.0f);
    item.SetSize(0.75f);
    ApplyText(item);
    if (m_font) item.GetLength(&item.m_largeSize);
    item.SetSize(0.5f);
    ApplyText(item);
    if (m_font) item.GetLength(&item.m_smallSize);
    item.SetColor(item.m_disabled ? c_TextDisabledColor : m_normalTextColor);
    ApplyText(item);
  }
  // Clears pointers left from a longer menu, since ActiveEntry looks at slots beyond m_count.
  for (int k = m_count; k < c_maxItems; ++k) m_display[k] = nullptr;
  if (m_snapToId != -1) SnapToItem(m_snapToId);
  if (m_activeSlot != 0) {
    if (MenuItem* active = ActiveEntry()) {
      active->SetSize(0.75f);
      active->SetColor(active->m_disabled ? c_TextDisabledColor : c_BarColor);
      ApplyText(*active);
    }
  }
  SetTextPositions();
}

void uiItemMenuBar::RenderSetup() {
  for (int k = 0; k < m_count; ++k) ApplyText(m_items[k]);
}

// left and right are the edges of the highlight's straight part; the tips reach 18 units further
// out.
void uiItemMenuBar::SetHighlightExtent(float left, float right) {
  m_highlight[0].x = m_highlight[2].x = left;
  m_highlight[1].x = left - 18.0f;
  m_highlight[3].x = m_highlight[5].x = right;
  m_highlight[4].x = right + 18.0f;
}

void uiItemMenuBar::SnapToItem(int id) {
  if (m_activeSlot < 1 || m_activeSlot > m_count) return;
  if (m_items[m_activeSlot - 1].m_id != id) {
    bool shown = false;
    // Makes sure the id is on show before turning, so an unknown id leaves the order as it was.
    for (int k = 0; k < m_count; ++k) shown = shown || (m_display[k] && m_display[k]->m_id == id);
    // Turns the ring one step at a time, which keeps the entries' cyclic order. With ids 0 1 2 3,
    // slot 2 and id 3 wanted, the order becomes 1 2 3 0, then 2 3 0 1.
    for (int turn = 0; shown && turn < m_count && m_display[m_activeSlot - 1]->m_id != id; ++turn) {
      MenuItem* first = m_display[0];
      for (int k = 0; k + 1 < m_count; ++k) m_display[k] = m_display[k + 1];
      m_display[m_count - 1] = first;
    }
  }
  if (const MenuItem* active = m_display[m_activeSlot - 1])
    SetHighlightExtent(320.0f - active->m_largeSize.x / 2.0f, 320.0f + active->m_largeSize.x / 2.0f);
}

// Positions are left edges, so on the left an entry's own width joins the sum before it is placed,
// and on the right after. With half at 50 and neighbours 40 wide, the active text starts at 270,
// the left neighbour at 182 and the right one at 418. The extra 18 clears the highlight's tip.
void uiItemMenuBar::SetTextPositions() {
  if (m_activeSlot < 1 || m_activeSlot > m_count) return;
  const int a = m_activeSlot - 1;
  MenuItem& A = *m_display[a];
  const float Y = m_barTopY, half = A.m_largeSize.x / 2.0f;
  A.SetPosition(320.0f - half, Y + 3.0f);
  float sum = 0.0f;
  for (int d = 1; a - d >= 0; ++d) {
    MenuItem& item = *m_display[a - d];
    sum += item.m_smallSize.x;
    item.SetPosition(320.0f - half - 18.0f - 30.0f * float(d) - sum, Y + 6.0f);
  }
  sum = 0.0f;
  for (int d = 1; a + d < m_count; ++d) {
    MenuItem& item = *m_display[a + d];
    item.SetPosition(320.0f + half + 18.0f + 30.0f * float(d) + sum, Y + 6.0f);
    sum += item.m_smallSize.x;
  }
  for (int k = 0; k < m_count; ++k) {
    MenuItem& item = *m_display[k];
    ApplyText(item);
    // Start and target are made equal, so no entry has a move pending.
    item.m_targetX = item.m_startX = item.GetTextX();
    item.m_targetY = item.m_startY = item.GetTextY();
    item.m_targetColor = item.m_startColor = item.GetTextColor();
    item.m_targetScale = item.m_startScale = item.GetTextScale();
  }
}

// Without a parent screen the transition counts as complete, so the bar is fully open.
float uiItemMenuBar::Progress() const { return m_parentScreen ? m_parentScreen->GetTransitionFraction() : 1.0f; }

// Opens the bar about its middle line: 0 is shut, 1 is 28 high, and 0.5 with the middle at 100
// spans 93 to 107. The highlight's tips already sit on that line and are not moved. m_savedMiddle
// must be current before the call.
void uiItemMenuBar::SetOpen(float v) {
  const float middle = m_savedMiddle;
  const float top = middle - 14.0f * v, bottom = middle + 14.0f * v;
  m_bar[0].y = m_bar[1].y = top;
  m_bar[2].y = m_bar[3].y = bottom;
  m_highlight[0].y = m_highlight[5].y = top;
  m_highlight[2].y = m_highlight[3].y = bottom;
}

void uiItemMenuBar::ExecTransition_MoveIn() {
  SetUpText();
  // SetUpText sizes the highlight only when a snap id is set, so it is done here for the other
  // case.
  if (const MenuItem* active = m_activeSlot >= 1 && m_activeSlot <= m_count ? m_display[m_activeSlot - 1] : nullptr)
    SetHighlightExtent(320.0f - active->m_largeSize.x / 2.0f, 320.0f + active->m_largeSize.x / 2.0f);
  const float Y = m_barTopY;
  m_savedTop = Y;
  m_savedMiddle = Y + 14.0f;
  m_savedBottom = Y + 28.0f;
  SetOpen(1.0f);
  m_highlight[1].y = m_highlight[4].y = Y + 14.0f;
  for (ArrowPair& a : m_arrows) {
    a.vertices[0].y = a.vertices[2].y = Y;
    a.vertices[1].y = a.vertices[3].y = Y + 28.0f;
  }
  if (!m_hidden) {
    m_state = State_MoveIn;
  } else {
    // A hidden bar is shut and keeps its present state instead of starting to open.
    SetOpen(0.0f);
    m_collapsed = true;
  }
  // Cleared on each entry, so a quick exit has to be requested after moving in.
  m_quickExit = false;
}

void uiItemMenuBar::ExecTransition_Active() {
  m_state = State_Active;
  m_collapsed = m_hidden;
}

void uiItemMenuBar::ExecTransition_MoveOut() {
  m_state = State_MoveOut;
  // Taken from the highlight as it stands, so an exit in the middle of a scroll widens from there.
  m_savedLeftTip = m_highlight[1].x;
  m_savedRightTip = m_highlight[4].x;
  m_savedTop = m_barTopY;
  m_savedMiddle = m_barTopY + 14.0f;
  m_savedBottom = m_barTopY + 28.0f;
}

const char* uiItemMenuBar::ProcessInput(zdInput input, zdPlayer) {
  // No turning while the bar opens or closes, as the scroll state would replace the one driving
  // that movement.
  if (m_state == State_Hiding || m_state == State_Showing) return nullptr;
  if (input != zdInput_Left && input != zdInput_Right) return nullptr;
  // Nothing to turn before the entries are set up.
  if (m_count < 1 || m_activeSlot < 1 || m_activeSlot > m_count || !m_display[0]) return nullptr;
  if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlayScrollSound();
  const float Y = m_barTopY;
  const int n = m_count;
  if (input == zdInput_Left) {
    MenuItem* last = m_display[n - 1];
    for (int k = n - 1; k > 0; --k) m_display[k] = m_display[k - 1];
    m_display[0] = last;
    // The entry that wraps round is put beyond the other end first, so it slides in from outside
    // instead of crossing the whole bar.
    if (n >= 2) m_display[0]->SetPosition(m_display[1]->GetTextX() - m_display[0]->m_smallSize.x - 30.0f, Y + 5.0f);
    // Update begins at m_wipeEndX and finishes at m_wipeStartX. Left therefore sweeps the wipe's
    // right edge from -217 to 1152, and Right sweeps it from 1369 down to 0; the u values swap to
    // suit the direction.
    m_wipeStartX = 1152.0f;
    m_wipeEndX = -217.0f;
    for (auto& s : m_stripes) s[0].u = 0.1f, s[1].u = 1.0f;
  } else {
    MenuItem* first = m_display[0];
    for (int k = 0; k + 1 < n; ++k) m_display[k] = m_display[k + 1];
    m_display[n - 1] = first;
    if (n >= 2)
      m_display[n - 1]->SetPosition(m_display[n - 2]->GetTextX() + m_display[n - 2]->m_smallSize.x + 30.0f, Y + 5.0f);
    m_wipeStartX = 0.0f;
    m_wipeEndX = 1369.0f;
    for (auto& s : m_stripes) s[0].u = 1.0f, s[1].u = 0.1f;
  }
  m_state = State_Scrolling;
  m_scrollTimeLeft = c_scrollTime;
  const int a = m_activeSlot - 1;
  MenuItem& A = *m_display[a];
  const float half = A.m_largeSize.x / 2.0f;
  m_highlightStartLeft = m_highlight[0].x;
  m_highlightStartRight = m_highlight[5].x;
  m_highlightTargetLeft = 320.0f - half;
  m_highlightTargetRight = 320.0f + half;
  A.m_targetScale = 0.75f;
  A.m_targetColor = c_BarColor;
  A.m_targetY = Y + 3.0f;
  A.m_targetX = 320.0f - half;
  // Works outward from the active entry, because each target is derived from the neighbour's
  // target set just before it. The entry next to the highlight gets 18 more for the tip.
  for (int k = a - 1; k >= 0; --k) {
    MenuItem& item = *m_display[k];
    const float right = m_display[k + 1]->m_targetX;
    item.m_targetX = k == a - 1 ? right - 18.0f - 30.0f - item.m_smallSize.x : right - 30.0f - item.m_smallSize.x;
  }
  for (int k = a + 1; k < n; ++k) {
    MenuItem& item = *m_display[k];
    const MenuItem& left = *m_display[k - 1];
    item.m_targetX = k == a + 1 ? m_highlightTargetRight + 18.0f + 30.0f : left.m_targetX + left.m_smallSize.x + 30.0f;
  }
  for (int k = 0; k < n; ++k) {
    MenuItem& item = *m_display[k];
    if (k != a) {
      item.m_targetScale = 0.5f;
      item.m_targetY = Y + 6.0f;
      // Also set for disabled entries, but Update and Hide skip their colour, so they stay grey.
      item.m_targetColor = m_normalTextColor;
    }
    // A scroll begun during a scroll goes on from where the entries are.
    item.m_startX = item.GetTextX();
    item.m_startY = item.GetTextY();
    item.m_startColor = item.GetTextColor();
    item.m_startScale = item.GetTextScale();
  }
  return nullptr;
}

// f is the part of the pulse still left, so it falls from 1 to 0. The colour goes from highlight
// to white in the first quarter, holds in the second and returns in the third. At f = 0.375, s is
// 0.5, giving green 242 and blue 172.
uint32_t uiItemMenuBar::PulseColor(float f, bool* changed) {
  *changed = true;
  float s;
  if (f >= 0.75f) {
    s = 1.0f - (f - 0.75f) / 0.25f;
  } else if (f >= 0.5f) {
    *changed = false;
    return 0;
  } else {
    // Below a quarter the same rule runs on past the highlight colour; the
    // channels are clamped when packed.
    s = (f - 0.25f) / 0.25f;
  }
  const qlColor& h = c_HighlightColor;
  const qlColor& d = c_PulseColorCal;
  const uint8_t a = Channel(h.a - d.a * s), r = Channel(h.r - d.r * s), g = Channel(h.g - d.g * s),
                b = Channel(h.b - d.b * s);
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// Walks m_items instead of m_display; the order makes no difference, as m_display is just a
// rearrangement of the same first m_count entries.
void uiItemMenuBar::FinishScroll() {
  for (int k = 0; k < m_count; ++k) {
    MenuItem& item = m_items[k];
    item.m_startX = item.m_targetX;
    item.m_startY = item.m_targetY;
    item.m_startColor = item.m_targetColor;
    item.m_startScale = item.m_targetScale;
  }
}

void uiItemMenuBar::Update(float dt) {
  m_pulseTimer -= dt;
  if (m_pulseTimer <= 0.0f) {
    m_pulseTimer = c_pulseTime;
  } else {
    bool changed = false;
    const uint32_t packed = PulseColor(m_pulseTimer / c_pulseTime, &changed);
    if (changed)
      for (qlScreenVertex& v : m_highlight) v.colour = packed;
  }
  // Exact comparison works because the timer was assigned this very constant above. Each restart
  // launches at most one free arrow pair, and none if all are in flight.
  if (m_pulseTimer == c_pulseTime) {
    for (ArrowPair& a : m_arrows) {
      if (a.inFlight) continue;
      a.inFlight = 1;
      a.timeLeft = c_arrowFlight;
      a.leftStartX = m_highlight[1].x;
      // The right arrow is placed by its left edge, so 100 is taken off to make its outer edge
      // start at the tip.
      a.rightStartX = m_highlight[4].x - 100.0f;
      break;
    }
  }
  for (ArrowPair& a : m_arrows) {
    if (!a.inFlight) continue;
    a.timeLeft -= dt;
    if (a.timeLeft < 0.0f) {
      a.inFlight = 0;
      continue;
    }
    // Squaring the time left makes arrows start fast and slow down: at half time p is 0.25, so
    // three quarters of the way is done. From 200 to -100 the left arrow is then at -25.
    const float p = (a.timeLeft / c_arrowFlight) * (a.timeLeft / c_arrowFlight);
    const float left = a.leftEndX + (a.leftStartX - a.leftEndX) * p;
    const float right = a.rightEndX - (a.rightEndX - a.rightStartX) * p;
    a.vertices[0].x = left;
    a.vertices[1].x = left + 100.0f;
    a.vertices[2].x = right;
    a.vertices[3].x = right + 100.0f;
    // Taken from the bar each frame so that arrows shrink and grow with it.
    a.vertices[0].y = a.vertices[2].y = m_bar[0].y;
    a.vertices[1].y = a.vertices[3].y = m_bar[2].y;
    for (qlScreenVertex& v : a.vertices) v.colour = m_highlight[0].colour;
  }
  switch (m_state) {
    case State_Scrolling: {
      m_scrollTimeLeft -= dt;
      // Clamped at zero so the last frame lands exactly on the targets, however large dt is.
      const float r = (m_scrollTimeLeft > 0.0f ? m_scrollTimeLeft : 0.0f) / c_scrollTime;
      // The state changes first, but the rest of this case still runs and applies the final
      // positions before FinishScroll.
      if (m_scrollTimeLeft <= 0.0f) m_state = State_Active;
      const float right = m_wipeStartX - (m_wipeStartX - m_wipeEndX) * r;
      for (auto& s : m_stripes) {
        s[1].x = right;
        s[0].x = right - 512.0f;
      }
      SetHighlightExtent(Lerp(m_highlightTargetLeft, m_highlightStartLeft, r),
                         Lerp(m_highlightTargetRight, m_highlightStartRight, r));
      for (int k = 0; k < m_count; ++k) {
        MenuItem& item = m_items[k];
        item.SetSize(Lerp(item.m_targetScale, item.m_startScale, r));
        item.SetPosition(Lerp(item.m_targetX, item.m_startX, r), Lerp(item.m_targetY, item.m_startY, r));
        if (!item.m_disabled) {
          const qlColor& t = item.m_targetColor;
          const qlColor& s = item.m_startColor;
          item.SetColor(qlColor(Lerp(t.r, s.r, r), Lerp(t.g, s.g, r), Lerp(t.b, s.b, r), Lerp(t.a, s.a, r)));
        }
        ApplyText(item);
      }
      if (m_state == State_Active) FinishScroll();
      break;
    }
    case State_MoveOut: {
      const float p = Progress();
      if (m_quickExit) {
        m_collapsed = true;
        SetOpen(p);
        break;
      }
      // Splits the exit into thirds as p falls from 1 to 0: the highlight spreads to the full
      // width, holds there, then the bar shuts. At p = 5/6, q is 2.5, and a saved left tip of 200
      // gives a left edge of 100.
      const float q = 3.0f * p;
      if (q > 2.0f) {
        SetHighlightExtent(m_savedLeftTip * (q - 2.0f), 640.0f - (640.0f - m_savedRightTip) * (q - 2.0f));
      } else if (q > 1.0f) {
        SetHighlightExtent(0.0f, 640.0f);
      } else {
        m_collapsed = true;
        SetOpen(q);
      }
      break;
    }
    case State_MoveIn:
      // Render leaves out text and arrows while this is set; ExecTransition_Active clears it for a
      // bar that is not hidden.
      m_collapsed = true;
      SetOpen(Progress());
      break;
    case State_Hiding:
      // Hiding also serves as the waiting state of a delayed Show: while the delay runs the bar
      // stays hidden, and the break skips the closing steps below.
      if (m_showDelay > 0.0f) {
        m_showDelay -= dt;
        if (m_showDelay < 0.0f) {
          m_showDelay = 0.0f;
          m_state = State_Showing;
          m_hidden = false;
        }
        break;
      }
      m_showTimeLeft -= dt;
      if (m_showTimeLeft <= 0.0f) {
        m_showTimeLeft = 0.0f;
        // The state stays at Hiding after closing, so input remains blocked until Show or a
        // transition changes it.
        m_hidden = true;
      }
      m_collapsed = true;
      // A zero duration counts as finished, which avoids dividing by zero; Showing does the same
      // with 1. With a duration of 0.4 and 0.1 left, hiding is at 0.25 and showing at 0.75.
      SetOpen(m_showDuration > 0.0f ? m_showTimeLeft / m_showDuration : 0.0f);
      break;
    case State_Showing:
      m_collapsed = true;
      m_showTimeLeft -= dt;
      if (m_showTimeLeft <= 0.0f) {
        m_showTimeLeft = 0.0f;
        m_state = State_Active;
        m_collapsed = false;
      }
      SetOpen(m_showDuration > 0.0f ? 1.0f - m_showTimeLeft / m_showDuration : 1.0f);
      break;
    default:
      break;
  }
}

void uiItemMenuBar::Render() {
  if (m_hidden) return;
  // Drawn before the bar so that the bar, highlight and text cover it.
  if (m_wipeEnabled && !m_collapsed && m_state == State_Scrolling) {
    qlImmediate::SetTexture(m_wipeTexture);
    for (auto& s : m_stripes) qlImmediate::RenderRect(s[0], s[1]);
  }
  qlImmediate::SetTexture(nullptr);
  qlImmediate::RenderPolygon(m_bar, 4);
  qlImmediate::SetLineColor(c_TrimColor);
  qlImmediate::RenderLine(m_bar[3].x, m_bar[3].y, m_bar[2].x, m_bar[2].y);
  qlImmediate::RenderLine(m_bar[0].x, m_bar[0].y, m_bar[1].x, m_bar[1].y);
  if (!m_collapsed) {
    qlImmediate::SetTexture(m_ArrowTexture);
    for (const ArrowPair& a : m_arrows) {
      if (!a.inFlight) continue;
      qlImmediate::RenderRect(a.vertices[0], a.vertices[1]);
      qlImmediate::RenderRect(a.vertices[2], a.vertices[3]);
    }
  }
  // Drawn a little larger than stored: 3 units (at full height) above and
  // below, 8 to each side.
  qlScreenVertex drawn[6];
  // Enlarges a copy; growing the stored vertices would add up from frame to frame and upset the
  // scroll's starting edges.
  for (int k = 0; k < 6; ++k) drawn[k] = m_highlight[k];
  // Scaled by how far the bar is open: at a height of 14 the growth is 1.5, and a shut bar gets
  // none.
  const float grow = 3.0f * ((m_bar[2].y - m_bar[0].y) / 28.0f);
  drawn[0].y -= grow;
  drawn[5].y -= grow;
  drawn[2].y += grow;
  drawn[3].y += grow;
  for (int k = 0; k < 3; ++k) drawn[k].x -= 8.0f;
  for (int k = 3; k < 6; ++k) drawn[k].x += 8.0f;
  qlImmediate::SetTexture(m_highlightTexture);
  qlImmediate::RenderPolygon(drawn, 6);
  qlImmediate::SetTexture(nullptr);
  if (!m_collapsed)
    for (int k = 0; k < m_count; ++k)
      if (m_display[k]) m_display[k]->Render();
}

// With a delay the bar is hidden at once and Update switches to Showing when the delay has run
// out. The duration is stored now, so the opening still gets its full time afterwards.
void uiItemMenuBar::Show(float time, float delay) {
  if (delay > 0.0f) {
    m_showDelay = delay;
    m_showDuration = m_showTimeLeft = time;
    m_state = State_Hiding;
    m_hidden = true;
  } else {
    m_showDelay = 0.0f;
    m_showDuration = m_showTimeLeft = time;
    m_state = State_Showing;
    m_hidden = false;
  }
}

void uiItemMenuBar::Hide(float time) {
  // Leaving the scroll state stops Update from moving the entries, so an unfinished scroll is
  // completed here on the spot. Otherwise entries and highlight would be left halfway when the bar
  // opens again.
  if (m_state == State_Scrolling) {
    for (int k = 0; k < m_count; ++k) {
      MenuItem& item = m_items[k];
      item.SetSize(item.m_targetScale);
      if (!item.m_disabled) item.SetColor(item.m_targetColor);
      item.SetPosition(item.m_targetX, item.m_targetY);
      ApplyText(item);
    }
    FinishScroll();
    SetHighlightExtent(m_highlightTargetLeft, m_highlightTargetRight);
  }
  m_showDuration = m_showTimeLeft = time;
  m_state = State_Hiding;
  m_showDelay = 0.0f;
  // A zero time takes effect straight away, without waiting for the next Update.
  if (time == 0.0f) m_hidden = true;
}

void uiItemMenuBar::LoadTextures() {
  qlTextureArchive* archive = Archive();
  if (!archive) return;
  reTextureArchive* game = reTextureArchive::s_instance;
  // The class for new textures is a setting of the shared archive, so it is saved and put back,
  // leaving later loads by others unaffected.
  const reTextureArchive::TextureClass saved = game ? game->GetClassForNewTextures() : reTextureArchive::TextureClass_Default;
  if (game) game->SetClassForNewTextures(reTextureArchive::TextureClass_Interface);
  m_ArrowTexture = archive->GetTexture(c_ArrowTextureFilename);
  if (game) game->SetClassForNewTextures(saved);
}

// Number of bars holding the highlight texture. The last one to unload deletes it from the
// archive.
int uiItemMenuBar::s_highlightUsers = 0;

bool uiItemMenuBar::LoadResources() {
  if (!zdItem::LoadResources()) return false;
  LoadTextures();
  if (qlTextureArchive* archive = Archive()) {
    m_wipeTexture = archive->GetTexture(c_WipeTextureFilename);
    m_highlightTexture = archive->GetTexture(c_HighlightTextureFilename);
    // Counted only when a texture was obtained, to match the null checks in UnloadResources and
    // the destructor.
    if (m_highlightTexture) ++s_highlightUsers;
  }
  m_font = qlxFontManager::LoadFont(c_FontName);
  // Covers the whole array and not just m_count, so entries added by a later SetMax have the font
  // as well.
  for (MenuItem& item : m_items) item.UseFont(m_font);
  return true;
}

bool uiItemMenuBar::UnloadResources() {
  if (!zdItem::UnloadResources()) return false;
  // The null test comes first, so a bar that holds no texture does not lower the count.
  if (m_highlightTexture && --s_highlightUsers == 0)
    if (qlTextureArchive* archive = Archive()) archive->DeleteTexture(m_highlightTexture);
  // Clearing the pointer keeps the destructor from counting this bar down a second time.
  m_highlightTexture = nullptr;
  if (m_font) qlxFontManager::UnloadFont(c_FontName);
  m_font = nullptr;
  for (MenuItem& item : m_items) item.UseFont(nullptr);
  return true;
}
