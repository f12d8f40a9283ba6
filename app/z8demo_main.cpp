// z8demo: the demonstration build on the host. Host options are taken first;
// what remains is the demo disc's command line.
#include <cstdio>

#include "platform/host/pf_options.h"

int main(int argc, char** argv) {
  const char* rest[16];
  int restCount = 0;
  switch (hostOptionsParse(argc, argv, rest, 16, &restCount)) {
    case HOST_OPTIONS_HELP: return 0;
    case HOST_OPTIONS_ERROR: return 2;
    case HOST_OPTIONS_OK: break;
  }
  return 0;
}
