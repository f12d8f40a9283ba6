#pragma once
// tsDebugText: formatted diagnostic text at character cells on the screen,
// through the device's console-text extension, with inline colour escapes:
// "^c255,128,0," switches to that colour (each number read from at most 31
// characters and clamped to 0..255), "^c-" back to the call's colour; "^C"
// works alike, and a "^c" without three commas prints as it stands. Each run
// before an escape prints at most 255 characters and moves the column on by
// what it printed. Without an extension nothing prints. An extension the
// device keeps is reached through the device, so after the device's
// shut-down nothing prints and nothing of it is deleted here. The game
// shell makes the one instance (s_instance). Main thread only.
#include <cstdarg>

class qlColor;
class qlRenderDeviceExtension;
class qlxConsoleText;

class tsDebugText {
 public:
  static constexpr int c_maximumRun = 255;
  static constexpr int c_numberCharacters = 31;

  tsDebugText();
  ~tsDebugText();

  __attribute__((format(printf, 5, 6))) void Print(int column, int row, const qlColor& colour, const char* format,
                                                   ...);
  // In opaque pale yellow.
  __attribute__((format(printf, 4, 5))) void Print(int column, int row, const char* format, ...);
  void PrintArgs(int column, int row, const qlColor& colour, const char* format, va_list args);

  // The console text it prints through, or null.
  qlxConsoleText* GetExtension() const;

  static tsDebugText* s_instance;

 private:
  tsDebugText(const tsDebugText&) = delete;
  tsDebugText& operator=(const tsDebugText&) = delete;

  qlRenderDeviceExtension* m_created;  // owned, as the device made it
  qlxConsoleText* m_extension;         // the same, or null
  bool m_deviceKeepsExtension;         // the device's own, asked for at each use
};
