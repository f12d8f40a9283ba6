#include "shell/SH_BootStrapDemo.h"

shBootStrapDemo::shBootStrapDemo()
    : m_language(0), m_aspect(0), m_playMode(0), m_inactivityTimeout(0), m_gamePlayTimeout(0) {}

shBootStrapDemo::~shBootStrapDemo() {}

shBootStrapDemo* shBootStrapDemo::GetInstance() {
  static shBootStrapDemo s_controller;
  return &s_controller;
}

void shBootStrapDemo::DisableAllGamesModesExceptQuickRace(shDemoGameModes& modes) {
  const int32_t count = modes.GetGameModeCount();
  for (int32_t t = 0; t < count; ++t) modes.SetLocked(t, true);
  modes.SetLocked(c_demoGameType, false);
  const int32_t races = modes.GetRaceCount(c_demoGameType);
  for (int32_t r = 0; r < races; ++r) {
    const zorString abbreviation = modes.GetRaceTrackAbbreviation(c_demoGameType, r);
    modes.SetRaceEnabled(c_demoGameType, r, zorStringCompareNoCase(abbreviation.c_str(), "rsm") == 0);
  }
  modes.SetRaceOptions(c_demoGameType, 2, 0, 0);
}
