#include "ingame/UI_RaceLinks.h"

#include "ui/UI_System.h"

namespace {
uiRaceLinks g_defaultLinks;
uiRaceLinks* g_links = nullptr;
}  // namespace

uiRaceLinks& uiRaceLinks::Get() { return g_links ? *g_links : g_defaultLinks; }
void uiRaceLinks::Install(uiRaceLinks* links) { g_links = links; }

bool uiPlayerMadeLapRecord(uiRaceLinks& links, int32_t player) {
  const int32_t slots = links.GetRecordsPerTrack();
  if (slots <= 0) return false;
  const float record = links.GetRecordTime(slots - 1);
  const float lap = links.GetPlayerBestLap(player);
  return lap > 0.0f && (record <= 0.0f || lap < record);
}

bool uiNewLapRecord(uiRaceLinks& links) {
  if (uiPlayerMadeLapRecord(links, 1)) return true;
  return links.GetPlayerEntrantCount() >= 2 && uiPlayerMadeLapRecord(links, 2);
}

void uiRaceLinks::GoToScreen(const zorString& name) {
  if (uiSystem::s_instance) uiSystem::s_instance->GoToScreen(name);
}
void uiRaceLinks::ResetTwoPlayerMenus() {
  if (uiSystem::s_instance) uiSystem::s_instance->ResetMPMenuStateToInactive();
}
void uiRaceLinks::OpenTwoPlayerCarSetUp(int32_t player) {
  // Mode 0: the player's panel is in the menu.
  if (uiSystem::s_instance) uiSystem::s_instance->SetMPCarSetUpMode(player - 1, 0);
}
void uiRaceLinks::SetReturnStraightToRace() {
  if (uiSystem::s_instance) uiSystem::s_instance->m_raceAgain = true;
}
void uiRaceLinks::SetReturnToChallengeSelect() {
  if (uiSystem::s_instance) uiSystem::s_instance->m_backToChallengeSelection = true;
}
