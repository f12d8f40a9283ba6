#include "platform/console/pf_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
FILE* s_consoleStream = nullptr;  // standard output unless changed
FILE* ConsoleStream() { return s_consoleStream ? s_consoleStream : stdout; }
}  // namespace

void pfConsoleWrite(const char* text) {
  if (!text) return;
  std::fputs(text, ConsoleStream());
  if (std::strchr(text, '\n')) std::fflush(ConsoleStream());
}

void pfConsoleUseStandardError(bool on) {
  std::fflush(ConsoleStream());
  s_consoleStream = on ? stderr : nullptr;
}

void pfConsoleFlush() { std::fflush(ConsoleStream()); }

void pfHaltProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

#include <cstdarg>

void pfFatal(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(ConsoleStream(), "platform fatal error: %s\n", text);
  pfHaltProcess(1);
}
