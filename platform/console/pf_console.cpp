#include "platform/console/pf_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void pfConsoleWrite(const char* text) {
  if (!text) return;
  std::fputs(text, stdout);
  if (std::strchr(text, '\n')) std::fflush(stdout);
}

void pfConsoleFlush() { std::fflush(stdout); }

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
  std::fprintf(stdout, "platform fatal error: %s\n", text);
  pfHaltProcess(1);
}
