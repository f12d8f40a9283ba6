/*
 * Cuts a long text at its line feeds into one departing line and a window of the lines after it,
 * and steps both forward on a timer. SetTextString counts the feeds and shows the start; Update
 * drifts the origin, fades the departing line and, when the time is up, takes the drift back and
 * has SetDisplayedText cut the next window. Render draws the two pieces from the same origin so
 * that they move as one. The second class keeps an index into a list filled by its owner and shows
 * that entry at move-in and after each left or right input.
 */
#include "ui/UI_ItemStatText.h"

#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_ItemTitle.h"
#include "ui/UI_Layouts.h"
#include "ui/ZD_Factory.h"

const char* const uiItemStatText::Type = "uiItemStatText";
const char* const uiItemTextSetList::Type = "UIItemTextSetList";

void AddFactoryMethod_uiItemStatText(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemStatText>(factory); }
void AddFactoryMethod_uiItemTextSetList(zdFactory<zdItem>& factory) {
  zdAddFactoryMethod<uiItemTextSetList>(factory);
}

namespace {

// The next line feed after `from`; none stays none.
size_t NextLineFeed(const zorString& text, size_t from) {
  // The guard matters because npos + 1 wraps to 0, and the search would start again at the top.
  // The search begins after `from`, so a feed at index 0 is not found when starting from 0.
  return from == zorString::npos ? zorString::npos : text.find('\n', from + 1);
}

// An end of npos means up to the end of the text, and a start of npos or past the end gives an
// empty string.
zorString Run(const zorString& text, size_t from, size_t to) {
  if (from == zorString::npos || from >= text.size()) return zorString();
  return text.substr(from, to == zorString::npos ? zorString::npos : to - from);
}

}  // namespace

uiItemStatText::uiItemStatText()
    : m_lineCount(0),
      m_currentLine(0),
      m_lineTimer(0.0f),
      m_linesShown(5),
      m_departingText(new qlxText2D(nullptr)),
      m_departingStyle(new qlxText2DStyle) {
  m_style.SetType(qlxText2DStyle::TextStyleType_Wrapped);
  m_style.SetHeight(c_lineHeight);
  m_colour = qlColor(1.0f, 1.0f, 1.0f, 0.75f);
  m_style.SetColor(m_colour);
  m_departingStyle->SetType(qlxText2DStyle::TextStyleType_Wrapped);
  m_departingStyle->SetColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
}

uiItemStatText::~uiItemStatText() {
  delete m_departingText;
  delete m_departingStyle;
}

void uiItemStatText::SetTextString(const zorString& text) {
  m_fullText = text;
  m_lineCount = 0;
  for (size_t p = NextLineFeed(text, 0); p != zorString::npos; p = NextLineFeed(text, p)) ++m_lineCount;
  m_currentLine = 0;
  // Takes back the drift gathered since the last step before the timer is cleared; otherwise the
  // new text would start displaced. At 1.2 s that is 12 units.
  m_origin.y -= c_driftPerSecond * m_lineTimer;
  m_lineTimer = 0.0f;
  SetDisplayedText(0, m_linesShown);
}

void uiItemStatText::SetTextLabel(const zorString& label) {
  m_label = label;
  SetTextString(nuvesh::stringtable::StringTable_String(label, nuvesh::stringtable::GetDefaultStringTable()));
}

// Line `first` becomes the departing line and the `count` lines after it the window. With
// "A\nB\nC\nD", first 0 and count 2, A departs and the window is "\nB\nC"; the pieces keep the
// feed in front of them.
void uiItemStatText::SetDisplayedText(int32_t first, int32_t count) {
  if (m_lineCount == 0) {
    SetText(" ");
    return;
  }
  const zorString& text = m_fullText;
  size_t p = 0;
  for (int32_t i = 0; i < first && p != zorString::npos; ++i) p = NextLineFeed(text, p);
  const size_t q = NextLineFeed(text, p);
  m_departingLine = Run(text, p, q);
  zorString window;
  if (first + count < m_lineCount) {
    size_t r = q;
    for (int32_t i = 0; i < count; ++i) r = NextLineFeed(text, r);
    window = Run(text, q, r);
  } else {
    // The window runs past the end: it goes on from the top of the text.
    if (q != zorString::npos) {
      window = Run(text, q, zorString::npos);
      window += '\n';
    }
    size_t r = 0;
    // Adds as many lines from the top as the window lacks. In the same text, first 2 and count 2
    // leave "\nD" plus a feed, and one step here adds "A". If the text has too few lines, r
    // becomes npos and the whole text is added once.
    for (int32_t i = 0; i < first + count - m_lineCount; ++i) r = NextLineFeed(text, r);
    window += Run(text, 0, r);
  }
  SetText(window);
}

void uiItemStatText::ExecTransition_MoveIn() {
  m_currentLine = 0;
  m_lineTimer = 0.0f;
  m_x = uiItemTitle::c_TitlePositionX;
  // With five lines shown this is 120 units beyond layout point 3.
  m_y = uiLayouts::GetYPoint(3) + c_lineHeight * float(m_linesShown - 1);
  m_style.SetType(qlxText2DStyle::TextStyleType_Wrapped);
  uiItemText::ExecTransition_MoveIn();
  // The style is applied again after the base class's move-in, so the alpha of 0.7 replaces the
  // constructor's 0.75.
  m_style.SetColor(qlColor(1.0f, 1.0f, 1.0f, 0.7f));
  m_style.SetHeight(c_lineHeight);
  m_textObject->SetStyle(m_style);
  m_departingStyle->SetType(qlxText2DStyle::TextStyleType_Wrapped);
  m_departingStyle->SetColor(qlColor(1.0f, 1.0f, 1.0f, 0.7f));
  m_departingStyle->SetHeight(c_lineHeight);
  m_departingText->SetFont(m_font);
  m_departingText->SetStyle(*m_departingStyle);
  // The departing line wraps within the window's own rectangle.
  m_departingText->SetContext(m_textObject->GetContext());
}

void uiItemStatText::Update(float seconds) {
  m_lineTimer += seconds;
  m_origin.y += c_driftPerSecond * seconds;
  qlColor fade = m_departingStyle->GetColor();
  // The fade goes by updates, not by seconds: from 0.7 in steps of 0.0075 it reaches 0 at the 94th
  // update.
  if (fade.a > 0.0f) fade.a = fade.a > c_fadePerUpdate ? fade.a - c_fadePerUpdate : 0.0f;
  m_departingStyle->SetColor(fade);
  m_departingText->SetStyle(*m_departingStyle);
  if (m_lineTimer > c_lineTime) {
    // Removes the whole drift, including any overshoot past three seconds, just as the text moves
    // on a line. A timer at 3.02 takes back 30.2 units, so no error builds up.
    m_origin.y -= c_driftPerSecond * m_lineTimer;
    m_lineTimer = 0.0f;
    // The index runs from 0 to m_lineCount inclusive because n feeds separate n + 1 lines. With
    // three feeds it goes 0, 1, 2, 3 and back to 0.
    if (++m_currentLine > m_lineCount) m_currentLine = 0;
    SetDisplayedText(m_currentLine, m_linesShown);
    fade.a = 0.7f;
    m_departingStyle->SetColor(fade);
  }
  uiItemText::Update(seconds);
}

void uiItemStatText::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (device) device->SetRenderState(static_cast<qlRenderState>(8), 2);
  // The departing line sits one line height from the window's origin and shares its drift. Without
  // a font it is left out.
  if (!m_departingLine.empty() && m_departingText->GetFont())
    m_departingText->RenderImmediate(m_departingLine.c_str(), mlVector2D(m_origin.x, m_origin.y + c_lineHeight), 0.0f);
  uiItemText::Render();
  if (device) device->SetRenderState(static_cast<qlRenderState>(8), 0);
}

uiItemTextSetList::uiItemTextSetList()
    : m_lastIndex(0), m_startIndex(0), m_entriesAreLabels(true), m_currentIndex(0) {}

uiItemTextSetList::~uiItemTextSetList() {}

// An index outside the list leaves the text shown before in place, while the index itself still
// moves on.
void uiItemTextSetList::ShowEntry() {
  // An owner may leave the last index beyond its list: nothing to show there.
  if (m_currentIndex < 0 || size_t(m_currentIndex) >= m_entries.size()) return;
  if (m_entriesAreLabels)
    SetTextLabel(m_entries[size_t(m_currentIndex)]);
  else
    SetText(m_entries[size_t(m_currentIndex)]);
}

void uiItemTextSetList::ExecTransition_MoveIn() {
  // The entry is set before the base class's move-in, so that already runs with the right text.
  m_currentIndex = m_startIndex;
  ShowEntry();
  uiItemText::ExecTransition_MoveIn();
}

const char* uiItemTextSetList::ProcessInput(zdInput input, zdPlayer player) {
  if (input == zdInput_Left) {
    // m_lastIndex is itself a valid stop, not a count. With m_lastIndex 3, left from 0 goes to 3
    // and right from 3 goes to 0.
    if (--m_currentIndex < 0) m_currentIndex = m_lastIndex;
    ShowEntry();
  } else if (input == zdInput_Right) {
    if (++m_currentIndex > m_lastIndex) m_currentIndex = 0;
    ShowEntry();
  }
  return uiItemText::ProcessInput(input, player);
}
