/*
 * Turns string-table labels into console messages for one car. The print functions follow the same
 * path: find the car's console, return at once if there is none, expand the label into a stack
 * buffer of c_lineCapacity, and hand the text over with the numeric colour, format and priority
 * cast to the console's enums.
 */
#include "race/flow/CO_RaceText.h"

#include <cstdio>
#include <cstring>

#include "race/CO_RaceHooks.h"
#include "ui/NV_StringTable.h"
#include "view/GX_HeadsUpDisplayConsole.h"

namespace coRaceText {

const char* Lookup(const char* label, char* out, int size) {
  // The string object lives only until the return, so its text is copied into the caller's buffer,
  // cut to size - 1 characters if longer. Returning out lets the call stand as an argument.
  const nuvesh::stringtable::StringTable_String text(label, nuvesh::stringtable::GetDefaultStringTable());
  std::snprintf(out, size_t(size), "%s", text.c_str());
  return out;
}

namespace {

gxHeadsUpDisplayConsole* ConsoleOf(const reCar* car) {
  coRaceHooks* h = coRaceHooks::Get();
  return h ? h->GetConsole(car) : nullptr;
}

}  // namespace

void Print(const reCar* car, const char* label, float seconds, int32_t colour, int32_t format, int32_t priority,
           bool flag) {
  gxHeadsUpDisplayConsole* console = ConsoleOf(car);
  if (!console) return;
  char text[gxHeadsUpDisplayConsole::c_lineCapacity];
  console->Print(Lookup(label, text, sizeof text), seconds, gxHeadsUpDisplayConsole::Color(colour), nullptr,
                 gxHeadsUpDisplayConsole::Format(format), gxHeadsUpDisplayConsole::Priority(priority), flag, 0.0f);
}

void PrintFormatted(const reCar* car, const char* label, int32_t value, float seconds, int32_t colour, int32_t format,
                    int32_t priority, bool flag) {
  gxHeadsUpDisplayConsole* console = ConsoleOf(car);
  if (!console) return;
  char text[gxHeadsUpDisplayConsole::c_lineCapacity];
  Lookup(label, text, sizeof text);
  // Only a single %d is honoured: the text is ours, but a table may be damaged.
  char out[gxHeadsUpDisplayConsole::c_lineCapacity];
  // For "LAP %d OF" and 3, four characters are copied, then 3, then the text after the
  // two-character mark. A second mark is printed literally, since the table's text is not itself
  // used as the format here.
  const char* at = std::strstr(text, "%d");
  if (at) {
    std::snprintf(out, sizeof out, "%.*s%d%s", int(at - text), text, int(value), at + 2);
  } else {
    std::snprintf(out, sizeof out, "%s", text);
  }
  console->Print(out, seconds, gxHeadsUpDisplayConsole::Color(colour), nullptr, gxHeadsUpDisplayConsole::Format(format),
                 gxHeadsUpDisplayConsole::Priority(priority), flag, 0.0f);
}

void PrintTwoLines(const reCar* car, const char* label1, const char* label2, float seconds, int32_t colour,
                   int32_t format, int32_t priority, bool flag) {
  gxHeadsUpDisplayConsole* console = ConsoleOf(car);
  if (!console) return;
  gxHeadsUpDisplayConsole::Message m(seconds, gxHeadsUpDisplayConsole::Priority(priority), flag);
  char text[gxHeadsUpDisplayConsole::c_lineCapacity];
  // One buffer serves both labels, so the second lookup overwrites the first once its line has
  // been added.
  for (const char* label : {label1, label2})
    m.AddLine(gxHeadsUpDisplayConsole::Line(Lookup(label, text, sizeof text), gxHeadsUpDisplayConsole::Color(colour),
                                            nullptr, gxHeadsUpDisplayConsole::Format(format), 0.0f));
  console->Print(m);
}

}  // namespace coRaceText
