/*
 * Queues timed race messages and draws them at the component's position. Both Print calls pass a
 * copy to Queue, which settles the text objects, wraps long lines and stores the message; Update
 * takes time off and drops what has expired; Render chooses the classes to draw. m_priorityCounts
 * mirrors the queued messages per class, so a change to m_messages must change it too. Drawing
 * also sets the shown flag, which starts the clock of a held message.
 */
#include "view/GX_HeadsUpDisplayConsole.h"

#include <cmath>
#include <cstring>

#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "view/GX_HeadsUpDisplay.h"

namespace {

void ConsoleCopy(char* to, const char* from) {
  const size_t n = from ? strnlen(from, gxHeadsUpDisplayConsole::c_lineCapacity - 1) : 0;
  std::memmove(to, from, n);
  to[n] = '\0';
}

// Null without a manager; Queue stores that null and RenderPriority then skips the line, even if a
// manager exists by then.
gxText2DAdaptor* ConsoleDefaultText() {
  return gxHeadsUpDisplayManager::s_instance ? &gxHudFont(2) : nullptr;
}

}  // namespace

gxHeadsUpDisplayConsole::Line::Line()
    : spacing(0.0f), textObject(nullptr), colour(Color_Yellow), format(Format_Centred) {
  text[0] = '\0';
}

gxHeadsUpDisplayConsole::Line::Line(const char* t, Color c, gxText2DAdaptor* object, Format f, float s)
    : spacing(s), textObject(object), colour(c), format(f) {
  ConsoleCopy(text, t);
}

gxHeadsUpDisplayConsole::Message::Message(float t, Priority p, bool hold)
    : lineCount(0), time(t), priority(p), holdUntilShown(hold), shown(false) {}

void gxHeadsUpDisplayConsole::Message::AddLine(const Line& line) {
  if (lineCount < c_maxLines) lines[lineCount++] = line;
}

float gxHeadsUpDisplayConsole::Message::GetHeight(float gap) const {
  float h = 0.0f;
  for (int i = 0; i < lineCount; ++i) h += lines[i].spacing + LineHeight(lines[i].textObject) + gap;
  return h;
}

gxHeadsUpDisplayConsole::gxHeadsUpDisplayConsole() : m_priorityCounts{0, 0, 0, 0, 0}, m_initialisePending(false) {
  m_messages.reserve(c_maxMessages);
}

qlColor gxHeadsUpDisplayConsole::GetColor(int colour) {
  switch (colour) {
    case Color_Red: return qlColor(0.85f, 0.5f, 0.5f, 1.0f);
    case Color_Green: return qlColor(0.5f, 0.85f, 0.5f, 1.0f);
    case Color_Cyan: return qlColor(0.3f, 0.85f, 0.85f, 1.0f);
    case Color_White: return qlColor(1.0f, 1.0f, 1.0f, 1.0f);
    case Color_Magenta: return qlColor(0.85f, 0.3f, 0.85f, 1.0f);
    case Color_Orange: return qlColor(0.85f, 0.5f, 0.3f, 1.0f);
    default: return qlColor(0.85f, 0.85f, 0.3f, 1.0f);
  }
}

namespace {

// The digit 1 stands for the whole font: 128 texture rows and a glyph extent of 0.125 give 16.
// Anything missing gives 0, hence scale 1 and line height 0.
float ConsoleRawHeight(const gxText2DAdaptor* text) {
  const qlxFont* font = text ? text->GetFont() : nullptr;
  const qlxFontGlyph* g = font ? font->GetGlyph('1') : nullptr;
  const qlTexture* tex = font ? font->GetTexture() : nullptr;
  if (!g || !tex) return 0.0f;
  return float(tex->GetHeight()) * std::fabs(g->b.y - g->a.y);
}

}  // namespace

float gxHeadsUpDisplayConsole::LineScale(const gxText2DAdaptor* text) {
  return ConsoleRawHeight(text) <= 16.0f ? 1.0f : 0.8f;
}

float gxHeadsUpDisplayConsole::LineHeight(const gxText2DAdaptor* text) {
  return ConsoleRawHeight(text) * LineScale(text);
}

void gxHeadsUpDisplayConsole::WrapLongLines(Message& m) {
  for (int i = 0; i < c_maxLines && i < m.lineCount; ++i) {
    Line& line = m.lines[i];
    const int length = int(std::strlen(line.text));
    if (length <= c_wrapColumn) continue;
    int cut = -1;
    // The search covers indices 24 down to 0, so a piece keeps at most 24 characters, and the
    // space at the cut is dropped. Sixty characters without a space become 24, 24 and 12, because
    // the loop goes on to wrap the inserted rest.
    for (int k = c_wrapColumn - 1; k >= 0; --k)
      if (line.text[k] == ' ') {
        cut = k;
        break;
      }
    const char* rest;
    char remainder[c_lineCapacity];
    if (cut >= 0) {
      ConsoleCopy(remainder, line.text + cut + 1);
      line.text[cut] = '\0';
    } else {
      // The rest is copied out first, since the terminator written next lands on its first
      // character.
      ConsoleCopy(remainder, line.text + (c_wrapColumn - 1));
      line.text[c_wrapColumn - 1] = '\0';
    }
    rest = remainder;
    // No fifth slot: the fourth line is cut like the others, its rest dropped.
    if (i == c_maxLines - 1) break;
    // In a full message the last line gives way to the new one. The shift runs from the end so
    // that no line is overwritten before it has moved.
    const int last = m.lineCount < c_maxLines ? m.lineCount : c_maxLines - 1;
    for (int k = last; k > i + 1; --k) m.lines[k] = m.lines[k - 1];
    Line next(rest, line.colour, line.textObject, line.format, line.spacing);
    line.spacing = 0.0f;
    m.lines[i + 1] = next;
    if (m.lineCount < c_maxLines) ++m.lineCount;
  }
}

void gxHeadsUpDisplayConsole::Queue(Message& m) {
  for (int i = 0; i < m.lineCount; ++i)
    if (!m.lines[i].textObject) m.lines[i].textObject = ConsoleDefaultText();
  WrapLongLines(m);
  m_messages.push_back(m);
  ++m_priorityCounts[m.priority];
}

void gxHeadsUpDisplayConsole::Print(const Message& message) {
  if (int(m_messages.size()) >= c_maxMessages) return;
  Message m = message;
  m.shown = false;
  Queue(m);
}

void gxHeadsUpDisplayConsole::Print(const char* text, float time, Color colour, gxText2DAdaptor* textObject,
                                    Format format, Priority priority, bool holdUntilShown, float spacing) {
  if (int(m_messages.size()) >= c_maxMessages) return;
  Message m(time, priority, holdUntilShown);
  m.AddLine(Line(text, colour, textObject, format, spacing));
  Queue(m);
}

void gxHeadsUpDisplayConsole::Update(float dt) {
  // A held message keeps its full time until it has been drawn once; others age even while a more
  // urgent class hides them.
  for (Message& m : m_messages)
    if (!m.holdUntilShown || m.shown) m.time -= dt;
  for (size_t i = 0; i < m_messages.size();) {
    // A time of exactly zero survives. After an erase i stays put, as the next message has moved
    // into its place.
    if (m_messages[i].time < 0.0f) {
      --m_priorityCounts[m_messages[i].priority];
      m_messages.erase(m_messages.begin() + long(i));
    } else {
      ++i;
    }
  }
}

void gxHeadsUpDisplayConsole::Render() {
  gxHeadsUpDisplayComponentBasicText::Render();
  // Initialise only asks for the clearing, so messages printed between it and this point go as
  // well.
  if (m_initialisePending) {
    m_messages.clear();
    for (int& c : m_priorityCounts) c = 0;
    m_initialisePending = false;
  }
  if (m_owner && m_owner->GetMode() == gxHeadsUpDisplay::Mode_RaceCompleted) return;
  if (qlRenderDeviceBase* device = qlImmediate::GetDevice()) device->SetRenderState(qlRenderState(8), 5);
  // Priority_Always is drawn first, and the y it returns is where the chosen class starts, so the
  // blocks follow on from each other.
  const float y = RenderPriority(Priority_Always, 0.0f);
  for (int p = 0; p < Priority_Always; ++p)
    if (m_priorityCounts[p] != 0) {
      RenderPriority(p, y);
      break;
    }
}

float gxHeadsUpDisplayConsole::RenderPriority(int priority, float y) {
  const bool split = g_hudSettings.playerEntrants >= 2;
  float total = y;
  for (Message& m : m_messages) {
    if (m.priority != priority) continue;
    if (split) {
      // In split screen the messages stack downwards: two of height 18 have their last lines at 18
      // and 36. Otherwise y simply carries on upwards from one message to the next.
      total += m.GetHeight(2.0f);
      y = total;
    }
    m.shown = true;
    // The block grows up the screen from y; its lines go in from the last,
    // so that a wrapped text reads downwards.
    for (int i = m.lineCount - 1; i >= 0; --i) {
      const Line& line = m.lines[i];
      gxText2DAdaptor* text = line.textObject;
      if (!text) continue;
      const qlColor old = text->GetStyle().GetColor();
      text->SetColor(GetColor(line.colour));
      const float x = line.format == Format_Centred && !split ? -0.5f * text->GetLength(line.text) : 0.0f;
      text->Render(line.text, m_position + mlVector2D(x, y), LineScale(text));
      y -= line.spacing + 2.0f + LineHeight(text);
      text->SetColor(old);
    }
    // Classes 0 to 2 show only their oldest message; class 3 and Priority_Always draw all of
    // theirs.
    if (priority <= Priority_2) break;
  }
  return split ? total : y;
}
