#include "platform/host/pf_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
HostOption*& Head() {
  static HostOption* s_head = nullptr;
  return s_head;
}

HostOption* FindOption(const char* name, size_t len) {
  for (HostOption* o = Head(); o; o = o->m_next) {
    if (std::strlen(o->m_name) == len && std::strncmp(o->m_name, name, len) == 0) return o;
  }
  return nullptr;
}
}  // namespace

HostOption::HostOption(const char* name, const char* valueName, const char* help,
                       HostOptionHandler handler)
    : m_name(name), m_valueName(valueName), m_help(help), m_handler(handler), m_next(nullptr) {
  // Keep the list sorted by name so --help reads well whatever the link order.
  HostOption** p = &Head();
  while (*p && std::strcmp((*p)->m_name, name) < 0) p = &(*p)->m_next;
  m_next = *p;
  *p = this;
}

HostOptionsResult hostOptionsParse(int argc, char** argv, const char** rest, int restCapacity,
                                   int* restCount) {
  int nRest = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--", 2) != 0 || arg[2] == '\0') {
      if (nRest < restCapacity) rest[nRest] = arg;
      ++nRest;
      continue;
    }
    const char* name = arg + 2;
    if (std::strcmp(name, "help") == 0) {
      hostOptionsPrintHelp(stdout, argc > 0 ? argv[0] : "z8demo");
      if (restCount) *restCount = nRest < restCapacity ? nRest : restCapacity;
      return HOST_OPTIONS_HELP;
    }
    const char* eq = std::strchr(name, '=');
    const size_t len = eq ? size_t(eq - name) : std::strlen(name);
    HostOption* opt = FindOption(name, len);
    if (!opt) {
      std::fprintf(stderr, "unknown option: %s (see --help)\n", arg);
      return HOST_OPTIONS_ERROR;
    }
    const char* value = "1";
    if (opt->m_valueName) {
      if (eq) {
        value = eq + 1;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        std::fprintf(stderr, "option --%s needs a value %s\n", opt->m_name, opt->m_valueName);
        return HOST_OPTIONS_ERROR;
      }
    } else if (eq) {
      value = eq + 1;
    }
    if (!opt->m_handler(value)) {
      std::fprintf(stderr, "bad value for --%s: %s\n", opt->m_name, value);
      return HOST_OPTIONS_ERROR;
    }
  }
  if (restCount) *restCount = nRest < restCapacity ? nRest : restCapacity;
  return HOST_OPTIONS_OK;
}

void hostOptionsPrintHelp(FILE* out, const char* programName) {
  std::fprintf(out,
               "usage: %s [language aspect playmode inactivity gameplay] [host options]\n\n"
               "host options:\n",
               programName);
  hostOptionsPrintList(out);
}

void hostOptionsPrintList(FILE* out) {
  for (const HostOption* o = Head(); o; o = o->m_next) {
    char left[64];
    if (o->m_valueName)
      std::snprintf(left, sizeof left, "--%s %s", o->m_name, o->m_valueName);
    else
      std::snprintf(left, sizeof left, "--%s", o->m_name);
    std::fprintf(out, "  %-32s %s\n", left, o->m_help);
  }
  std::fprintf(out, "  %-32s %s\n", "--help", "print this help and exit");
}

bool hostParseInt(const char* text, long min, long max, long* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

bool hostParseBool(const char* text, bool* out) {
  if (!text) return false;
  if (!strcasecmp(text, "1") || !strcasecmp(text, "on") || !strcasecmp(text, "yes") ||
      !strcasecmp(text, "true")) {
    *out = true;
    return true;
  }
  if (!strcasecmp(text, "0") || !strcasecmp(text, "off") || !strcasecmp(text, "no") ||
      !strcasecmp(text, "false")) {
    *out = false;
    return true;
  }
  return false;
}
