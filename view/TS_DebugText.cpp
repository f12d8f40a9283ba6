/*
 * Prints formatted text at a character cell through the device's console-text extension, splitting
 * it at inline colour escapes. Both Print forms hand over to PrintArgs, which formats first and
 * then scans the result, so escapes may also come from the arguments. The constructor settles
 * whether the extension is this object's own or the device's, and GetExtension and the destructor
 * depend on that choice.
 */
#include "view/TS_DebugText.h"

#include <cstdlib>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QLX_ConsoleText.h"
#include "graphics/ps2/QL_RenderDevice.h"

tsDebugText* tsDebugText::s_instance = nullptr;

namespace {

// A colour number before its comma, from at most its first 31 characters.
int ColourNumber(const char* from, const char* comma) {
  char digits[tsDebugText::c_numberCharacters + 1];
  size_t n = size_t(comma - from);
  // Cutting to the buffer's length keeps the copy and its terminator inside 32 bytes. A field
  // without digits reads as 0, and "300" becomes 255.
  if (n > size_t(tsDebugText::c_numberCharacters)) n = size_t(tsDebugText::c_numberCharacters);
  std::memcpy(digits, from, n);
  digits[n] = '\0';
  const long v = std::strtol(digits, nullptr, 10);
  return v < 0 ? 0 : v > 255 ? 255 : int(v);
}

// After "^c": three numbers each ended by a comma; the character after the
// third, or null when there are not three commas.
const char* ReadColour(const char* p, uint32_t* colour) {
  int rgb[3];
  for (int& c : rgb) {
    const char* comma = std::strchr(p, ',');
    if (!comma) return nullptr;
    c = ColourNumber(p, comma);
    p = comma + 1;
  }
  *colour = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
  return p;
}

}  // namespace

tsDebugText::tsDebugText() : m_created(nullptr), m_extension(nullptr), m_deviceKeepsExtension(false) {
  s_instance = this;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    qlRenderDeviceExtension* extension = device->CreateExtension(qlxConsoleTextExtensionID);
    // The device's own console text goes at its shut-down: never kept here.
    if (extension && extension == device->GetConsoleText()) {
      m_deviceKeepsExtension = true;
    } else {
      m_created = extension;
      m_extension = dynamic_cast<qlxConsoleText*>(extension);
    }
  }
}

tsDebugText::~tsDebugText() {
  // Freed through m_created, since m_extension is null when the device made an extension of
  // another type.
  if (m_created) {
    if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
      device->DeleteExtension(m_created);
    else
      delete m_created;
  }
  s_instance = nullptr;
}

qlxConsoleText* tsDebugText::GetExtension() const {
  if (!m_deviceKeepsExtension) return m_extension;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  return device ? device->GetConsoleText() : nullptr;
}

void tsDebugText::Print(int column, int row, const qlColor& colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintArgs(column, row, colour, format, args);
  va_end(args);
}

void tsDebugText::Print(int column, int row, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintArgs(column, row, qlColor(1.0f, 1.0f, 0.5f, 1.0f), format, args);
  va_end(args);
}

void tsDebugText::PrintArgs(int column, int row, const qlColor& colour, const char* format, va_list args) {
  qlxConsoleText* const extension = GetExtension();
  if (!extension) return;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    device->SetRenderState(static_cast<qlRenderState>(8), 2);
  const char* text = zorInternal::FormatDebugStringVarArg(format, args);
  const uint32_t own = qlColorToPacked(colour);
  extension->SetColor(own);
  const char* s = text;
  const char* p = text;
  // s marks the start of the text not yet printed and p scans ahead. For "Lap ^c255,0,0,12" the
  // first four characters print in the call's colour, the column moves on by four and "12" prints
  // in 0xFFFF0000.
  for (;;) {
    if (*p == '\0') {
      if (p > s) extension->Print(column, row, "%s", s);
      return;
    }
    if (p[0] != '^' || (p[1] != 'c' && p[1] != 'C')) {
      ++p;
      continue;
    }
    int count = int(p - s);
    // A longer run is cut here and its rest dropped, as s then jumps to the escape.
    if (count > c_maximumRun) count = c_maximumRun;
    if (count > 0) extension->Print(column, row, "%.*s", count, s);
    column += count;
    s = p;
    uint32_t rgb = 0;
    if (p[2] == '-') {
      extension->SetColor(own);
      s = p = p + 3;
    } else if (const char* after = ReadColour(p + 2, &rgb)) {
      extension->SetColor(rgb);
      s = p = after;
    } else {
      // Only p moves past the '^'; s stays on it, so the failed escape prints with the text that
      // follows.
      ++p;
    }
  }
}
