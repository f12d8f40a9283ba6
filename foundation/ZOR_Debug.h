#pragma once
// Fatal errors, trace output and performance warnings: the support library's
// failure and diagnostics channel. Everything goes to the debug console.
//
// The fatal-error idiom of every subsystem:
//   zorInternal::FatalErrorStream::s_instance
//       << zorInternal::FormatDebugString("bad value %d", v);
// (or the zorFATAL macro). It never returns. The formatting buffer is shared:
// a returned pointer is valid only until the next formatting call.
#include <cstdarg>
#include <cstdint>

typedef void (*zorDisplayFatalErrorCallback)(const char* message);

enum zorPerformanceMode : int32_t {
  zorPerformanceMode_RealTime = 0,
  zorPerformanceMode_NotRealTime = 1,
};

extern bool g_zorIsHandlingFatalError;
extern bool g_zorDisplayFatalError;
extern zorDisplayFatalErrorCallback g_DisplayFatalErrorCallback;
extern volatile uint8_t g_zorInternal_ExitApplication_fudge;
extern uint32_t g_zorTraceMask;
extern zorPerformanceMode g_zorPerformanceMode;
extern char g_zorTraceCategoryStringTable[32][11];

namespace zorInternal {

// printf into the shared 4096-byte message buffer (cut at 4095 characters).
const char* FormatDebugString(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* FormatDebugStringVarArg(const char* format, va_list args);

class FatalErrorStream {
 public:
  // Copies the message (it may live in the shared buffer), then zorFatalError.
  [[noreturn]] void operator<<(const char* message);
  static FatalErrorStream s_instance;
};

}  // namespace zorInternal

#define zorFATAL(...) (zorInternal::FatalErrorStream::s_instance << zorInternal::FormatDebugString(__VA_ARGS__))

[[noreturn]] void zorFatalError(const char* message);
void zorDisplayFatalErrorSetCallback(zorDisplayFatalErrorCallback callback);
void zorInternal_SetBorderColorToFatalError();
void zorInternal_SetBorderColor(uint32_t color);
[[noreturn]] void zorInternal_ExitApplication();

void zorPlatformOutputDebugString(const char* text);

void zorTraceOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
void zorTraceOutputWithMask(uint32_t mask, const char* format, va_list args);
void zorSetTraceMask(uint32_t mask);
uint32_t zorGetTraceMask();
void zorSetTraceMaskName(uint32_t mask, const char* name);
int GetMaskCategoryIndex(uint32_t mask);

void zorPerformanceManagerSetMode(zorPerformanceMode mode);
zorPerformanceMode zorPerformanceManagerGetMode();
void zorPerformanceManagerWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
