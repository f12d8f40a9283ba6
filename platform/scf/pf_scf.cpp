#include "platform/scf/pf_scf.h"

#include <strings.h>

#include "platform/host/pf_options.h"

namespace {

int s_aspect = 0;

bool OnConsoleAspect(const char* value) {
  if (!strcasecmp(value, "4:3")) {
    s_aspect = 0;
    return true;
  }
  if (!strcasecmp(value, "full")) {
    s_aspect = 1;
    return true;
  }
  if (!strcasecmp(value, "16:9")) {
    s_aspect = 2;
    return true;
  }
  long v = 0;
  if (!hostParseInt(value, 0, 2, &v)) return false;
  s_aspect = int(v);
  return true;
}

HostOption s_consoleAspectOption("console-aspect", "4:3|full|16:9",
                                 "the console's television aspect setting (0, 1, 2; default 4:3)",
                                 OnConsoleAspect);

}  // namespace

int sceScfGetAspect() { return s_aspect; }

void pfScfSetAspect(int aspect) { s_aspect = aspect; }
