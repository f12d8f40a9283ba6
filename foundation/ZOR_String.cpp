// PROVISIONAL: block areas and the overflow pool are filled in with the memory
// manager; until then the manager hands every request to malloc.
#include "foundation/ZOR_String.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <strings.h>

#include "foundation/ZOR_Debug.h"

const zorString zorEmptyString;

zorStringManager* zorStringManager::GetInstance() {
  static zorStringManager s_manager;
  return &s_manager;
}
zorStringManager::zorStringManager() {}
zorStringManager::~zorStringManager() {}
void zorStringManager::Startup() { m_running = true; }
bool zorStringManager::Shutdown() { m_running = false; return true; }
void* zorStringManager::Allocate(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void zorStringManager::Deallocate(void* p) { std::free(p); }
void zorStringManager::ReportStatus() {}
bool zorStringManager::InSmallArea(const void*) const { return false; }
bool zorStringManager::InMediumArea(const void*) const { return false; }
bool zorStringManager::InPool(const void*) const { return false; }

zorString zorFormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = zorInternal::FormatDebugStringVarArg(format, args);
  va_end(args);
  return zorString(text);
}

bool zorStringContainsNoCase(const char* text, const char* part) {
  if (!part || !*part) return true;
  if (!text) return false;
  for (const char* t = text; *t; ++t) {
    const char* a = t;
    const char* b = part;
    while (*a && *b && std::toupper(static_cast<unsigned char>(*a)) ==
                           std::toupper(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    if (!*b) return true;
  }
  return false;
}

int zorStringCompareNoCase(const char* a, const char* b) { return strcasecmp(a, b); }

zorString zorStringToLowercase(const char* text) {
  zorString s(text ? text : "");
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

zorString zorStringToUppercase(const char* text) {
  zorString s(text ? text : "");
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
