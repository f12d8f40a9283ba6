#include "shell/SH_TraceMask.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/ZOR_Debug.h"

const char* const g_customTraceMaskNames[16] = {
    "UI",   "AI",        "GFX",  "SHELL", "PHYSICS",  "META", "SOUND", "MODELARCHIVE",
    "LOADPROFILE", "ANIMATION", "CORE", "INPUT", "LANGUAGE", "REPLAY", "LINK", nullptr,
};

namespace {

struct LibraryKeyword {
  const char* name;
  uint32_t mask;
};

const LibraryKeyword s_libraryKeywords[] = {
    {"TRACE", 0x0001},   {"QUENVAR", 0x0002},     {"ULMARIS", 0x0004}, {"BREM", 0x0008},
    {"MATHS", 0x0010},   {"ZOR_PHYSICS", 0x0020}, {"WAKREL", 0x0040},  {"JORRIN", 0x0080},
    {"HASK", 0x0100},    {"YELTO", 0x0200},       {"ZANDOR", 0x0400},  {"ZOR", 0x0800},
    {"NUVESH", 0x1000},  {"PERFORM", 0x2000},     {"PERFORMANCE", 0x2000},
    {"ALL", 0xFFFFFFFFu}, {"NONE", 0},
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

uint32_t ParseMaskString(const char* text) {
  uint32_t result = 0;
  const char* cursor = text;
  do {
    uint32_t mask = 0;
    if (shGetBitmask(&cursor, &mask)) result |= mask;
  } while (*cursor != '\0');
  return result;
}

}  // namespace

void shAssignTraceMaskNames() {
  for (int i = 0; i < 15; ++i) {
    char label[32];
    std::snprintf(label, sizeof label, "[%8s]", g_customTraceMaskNames[i]);
    zorSetTraceMaskName(0x10000u << i, label);
  }
}

const char* shMovePtrToChar(const char* text, char c) {
  const char* p = std::strchr(text, c);
  return p && c != '\0' ? p + 1 : text + std::strlen(text);
}

bool shGetBitmask(const char** cursor, uint32_t* mask) {
  const char* text = *cursor;
  // Keywords are short; a longer token matches nothing and is only skipped.
  char token[64];
  bool tooLong = false;
  const char* comma = std::strchr(text, ',');
  if (comma) {
    const size_t n = size_t(comma - text);
    tooLong = n >= sizeof token;
    if (!tooLong) {
      std::memcpy(token, text, n);
      token[n] = '\0';
    }
  } else {
    // The first blank-delimited word, as "%s" reads it.
    const char* p = text;
    while (IsSpace(*p)) ++p;
    if (*p == '\0') {
      *cursor = shMovePtrToChar(text, ',');
      return false;
    }
    const char* e = p;
    while (*e && !IsSpace(*e)) ++e;
    const size_t n = size_t(e - p);
    tooLong = n >= sizeof token;
    if (!tooLong) {
      std::memcpy(token, p, n);
      token[n] = '\0';
    }
  }
  *cursor = shMovePtrToChar(text, ',');
  if (tooLong) return false;

  for (int i = 0; g_customTraceMaskNames[i]; ++i) {
    if (strcasecmp(token, g_customTraceMaskNames[i]) == 0) {
      *mask = 0x10000u << i;
      return true;
    }
  }
  for (const LibraryKeyword& k : s_libraryKeywords) {
    if (strcasecmp(token, k.name) == 0) {
      *mask = k.mask;
      return true;
    }
  }
  return false;
}

void shSetupTraceMask(const char* gameMask, const char* libraryMask) {
  if (gameMask) {
    const uint32_t bits = ParseMaskString(gameMask);
    zorSetTraceMask((bits & 0xFFFF0000u) | (zorGetTraceMask() & 0x0000FFFFu));
  }
  if (libraryMask) {
    const uint32_t bits = ParseMaskString(libraryMask);
    zorSetTraceMask((bits & 0x0000FFFFu) | (zorGetTraceMask() & 0xFFFF0000u));
  }
}
