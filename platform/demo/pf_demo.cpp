#include "platform/demo/pf_demo.h"

#include "platform/console/pf_console.h"
#include "platform/gs/gs_priv.h"

namespace {

uint16_t ParseLaunchValue(const char* text) {
  uint16_t value = 0;
  for (const char* p = text; p && *p; ++p)
    value = uint16_t(value * 10u + uint16_t(uint8_t(*p) - uint8_t('0')));
  return value;
}

void Store(uint16_t* out, uint16_t value) {
  if (out) *out = value;
}

}  // namespace

void sceeDemoStart(int argc, char** argv, uint16_t* language, uint16_t* aspect,
                   uint16_t* playMode, uint16_t* inactivityTimeout, uint16_t* gamePlayTimeout) {
  Store(language, c_pfDemoDefaultLanguage);
  Store(aspect, c_pfDemoDefaultAspect);
  Store(playMode, c_pfDemoDefaultPlayMode);
  Store(inactivityTimeout, c_pfDemoDefaultInactivityTimeout);
  Store(gamePlayTimeout, c_pfDemoDefaultGamePlayTimeout);
  if (argc < 6 || !argv) return;
  Store(language, ParseLaunchValue(argv[1]));
  Store(aspect, ParseLaunchValue(argv[2]));
  Store(playMode, ParseLaunchValue(argv[3]));
  Store(inactivityTimeout, ParseLaunchValue(argv[4]));
  Store(gamePlayTimeout, ParseLaunchValue(argv[5]));
}

void sceeDemoEnd(int /*argc*/, char** /*argv*/) {
  GsPrivRegs& gs = gsPriv();
  gs.PMODE = 0;
  gs.BGCOLOR = 0;
  pfHaltProcess(0);
}
