#include "foundation/ZOR_Debug.h"

#include <cstdio>
#include <cstring>

#include "platform/console/pf_console.h"
#include "platform/gs/gs_priv.h"

bool g_zorIsHandlingFatalError = false;
bool g_zorDisplayFatalError = true;
zorDisplayFatalErrorCallback g_DisplayFatalErrorCallback = nullptr;
volatile uint8_t g_zorInternal_ExitApplication_fudge = 1;
uint32_t g_zorTraceMask = 0xFFFFFFFFu;
zorPerformanceMode g_zorPerformanceMode = zorPerformanceMode_NotRealTime;

char g_zorTraceCategoryStringTable[32][11] = {
    "[?trace?] ", "[Quenvar] ", "[Ulmaris] ", "[Brem]    ", "[Maths]   ", "[Physics] ",
    "[Wakrel]  ", "[Jorrin]  ", "[Hask]    ", "[Yelto]   ", "[Zandor]  ", "[ZOR]     ",
    "[Nuvesh]  ", "[Perform] ", "[ZOR-5]   ", "[ZOR-6]   ", "[User-01] ", "[User-02] ",
    "[User-03] ", "[User-04] ", "[User-05] ", "[User-06] ", "[User-07] ", "[User-08] ",
    "[User-09] ", "[User-10] ", "[User-11] ", "[User-12] ", "[User-13] ", "[User-14] ",
    "[User-15] ", "[User-16] ",
};

namespace {
char s_messageBuffer[4096];
char s_backupMessageBuffer[4096];
const char kRule[] =
    "=======================================================================\n";  // 71 '='
}  // namespace

namespace zorInternal {

FatalErrorStream FatalErrorStream::s_instance;

const char* FormatDebugStringVarArg(const char* format, va_list args) {
  std::vsnprintf(s_messageBuffer, sizeof s_messageBuffer, format, args);
  s_messageBuffer[sizeof s_messageBuffer - 1] = '\0';
  return s_messageBuffer;
}

const char* FormatDebugString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = FormatDebugStringVarArg(format, args);
  va_end(args);
  return text;
}

void FatalErrorStream::operator<<(const char* message) {
  std::snprintf(s_backupMessageBuffer, sizeof s_backupMessageBuffer, "%s", message ? message : "");
  zorFatalError(s_backupMessageBuffer);
}

}  // namespace zorInternal

void zorPlatformOutputDebugString(const char* text) { pfConsoleWrite(text); }

void zorFatalError(const char* message) {
  if (g_zorIsHandlingFatalError)
    zorPlatformOutputDebugString("zorFatalError() -- WARNING: already handling another fatal error!\n");
  g_zorIsHandlingFatalError = true;
  zorPlatformOutputDebugString("\n");
  zorPlatformOutputDebugString(kRule);
  zorPlatformOutputDebugString("FATAL ERROR\n");
  zorPlatformOutputDebugString(message ? message : "");
  zorPlatformOutputDebugString("\n");
  zorPlatformOutputDebugString(kRule);
  zorInternal_SetBorderColorToFatalError();
  if (g_zorDisplayFatalError && g_DisplayFatalErrorCallback) g_DisplayFatalErrorCallback(message);
  zorInternal_ExitApplication();
}

void zorDisplayFatalErrorSetCallback(zorDisplayFatalErrorCallback callback) {
  g_DisplayFatalErrorCallback = callback;
}

void zorInternal_SetBorderColorToFatalError() { zorInternal_SetBorderColor(0xFF0000FFu); }

void zorInternal_SetBorderColor(uint32_t /*color*/) {
  // Black whatever is asked: the register write ignores the caller's colour.
  gsPriv().BGCOLOR = 0xFF000000ull;
}

void zorInternal_ExitApplication() {
  pfConsoleWrite("zorInternal_ExitApplication()\n");
  // The console spins here until a debugger clears the byte; a host process
  // must end instead, with the status a halted program reports.
  pfHaltProcess(1);
}

int GetMaskCategoryIndex(uint32_t mask) {
  if (mask == 0) return 0;
  int index = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++index;
  }
  return index;
}

void zorTraceOutput(const char* format, ...) {
  if (!(g_zorTraceMask & 1u)) return;
  va_list args;
  va_start(args, format);
  const char* text = zorInternal::FormatDebugStringVarArg(format, args);
  va_end(args);
  zorPlatformOutputDebugString(text);
}

void zorTraceOutputWithMask(uint32_t mask, const char* format, va_list args) {
  char line[512];
  line[0] = '\0';
  const int index = GetMaskCategoryIndex(mask);
  size_t used = 0;
  if (index < 32) {
    std::snprintf(line, sizeof line, "%s", g_zorTraceCategoryStringTable[index]);
    used = std::strlen(line);
  }
  const int n = std::vsnprintf(line + used, sizeof line - used, format, args);
  if (n > 0) zorPlatformOutputDebugString(line);
}

void zorSetTraceMask(uint32_t mask) { g_zorTraceMask = mask; }
uint32_t zorGetTraceMask() { return g_zorTraceMask; }

void zorSetTraceMaskName(uint32_t mask, const char* name) {
  const int index = GetMaskCategoryIndex(mask);
  if (index < 16 || index > 31) return;
  char* entry = g_zorTraceCategoryStringTable[index];
  std::memset(entry, ' ', 10);
  const size_t n = name ? std::strlen(name) : 0;
  if (n) std::memcpy(entry, name, n < 10 ? n : 10);
  entry[10] = '\0';
}

void zorPerformanceManagerSetMode(zorPerformanceMode mode) { g_zorPerformanceMode = mode; }
zorPerformanceMode zorPerformanceManagerGetMode() { return g_zorPerformanceMode; }

void zorPerformanceManagerWarning(const char* format, ...) {
  if (g_zorPerformanceMode != zorPerformanceMode_RealTime) return;
  va_list args;
  va_start(args, format);
  zorTraceOutputWithMask(0x2000u, format, args);
  va_end(args);
}
