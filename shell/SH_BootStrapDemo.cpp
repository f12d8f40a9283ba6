/*
 * Runs a demo session that is either playable under two time limits or an attract run that a
 * button press ends, and also draws a tiled splash picture. An ending found during a race asks the
 * game link to finish the race, and RaceFadeEnded later turns that into KillGame; in the front
 * end, KillGame is called directly. The timers, end reason and flags that steer this live in one
 * shared instance. The splash textures must be fetched by InitialiseSplashScreen before
 * RenderSplashScreen draws them, and RemoveSplashScreenTextures gives them back.
 */
#include "shell/SH_BootStrapDemo.h"

#include <cstdio>

#include "foundation/ZOR_Debug.h"
#include "game/PE_GamePersistence.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "input/IL_Port.h"
#include "input/RE_InputSystem.h"

bool g_choiceMadeNoMoreMCChoiceHACK = false;
// Stays null until a link is installed, so each use here tests it first.
shDemoGameLink* shDemoGameLink::s_instance = nullptr;

namespace {

const char* const c_splashNames[shBootStrapDemo::c_splashTiles] = {
    "loading/splash512/load_00", "loading/splash512/load_01", "loading/splash512/load_02",
    "loading/splash512/load_03", "loading/splash512/load_04", "loading/splash512/load_05",
};

qlRenderState BsState(int s) { return qlRenderState(s); }

}  // namespace

shBootStrapDemo::shBootStrapDemo()
    : m_language(0), m_aspect(0), m_playMode(0), m_inactivityTimeout(0), m_gamePlayTimeout(0) {
  ResetForTesting();
}

shBootStrapDemo::~shBootStrapDemo() {}

shBootStrapDemo* shBootStrapDemo::GetInstance() {
  static shBootStrapDemo s_controller;
  return &s_controller;
}

// Clears the session's state but keeps the language, aspect, play mode and timeouts. Texture
// pointers are dropped without being deleted, so loaded ones must go through
// RemoveSplashScreenTextures first.
void shBootStrapDemo::ResetForTesting() {
  m_inactivityTimer = 0.0f;
  m_gamePlayTimer = 0.0f;
  m_endReason = DemoEndReason_None;
  m_autoSaveDisabled = false;
  m_quitAfterFadeOut = false;
  m_optionsItemsShown = true;
  m_demoEnded = false;
  m_controllerRequired = false;
  for (int i = 0; i < c_splashTiles; ++i) {
    m_splashTextures[i] = nullptr;
    m_splashRects[i][0] = qlScreenVertex();
    m_splashRects[i][1] = qlScreenVertex();
  }
}

void shBootStrapDemo::DisableAllGamesModesExceptQuickRace(shDemoGameModes& modes) {
  const int32_t count = modes.GetGameModeCount();
  // Lock everything first, then reopen the demo's type; the other order would lock it again.
  for (int32_t t = 0; t < count; ++t) modes.SetLocked(t, true);
  modes.SetLocked(c_demoGameType, false);
  const int32_t races = modes.GetRaceCount(c_demoGameType);
  for (int32_t r = 0; r < races; ++r) {
    const zorString abbreviation = modes.GetRaceTrackAbbreviation(c_demoGameType, r);
    modes.SetRaceEnabled(c_demoGameType, r, zorStringCompareNoCase(abbreviation.c_str(), "rsm") == 0);
  }
  modes.SetRaceOptions(c_demoGameType, 2, 0, 0);
}

void shBootStrapDemo::SetDefaultUISettings(int32_t* mainMenuItem, int32_t* trackEntry) const {
  *mainMenuItem = 1;
  *trackEntry = 8;
}

void shBootStrapDemo::DisableAutoSave() {
  if (m_autoSaveDisabled) return;
  if (peGamePersistence* p = peGamePersistence::GetInstance()) p->DisableMetaGameAutoSave();
  g_choiceMadeNoMoreMCChoiceHACK = true;
  m_autoSaveDisabled = true;
}

// ---------------------------------------------------------------- per frame

uint32_t shBootStrapDemo::HeldButtons() const {
  reInputSystem* input = reInputSystem::GetInstance();
  const ilPort* port = input ? input->GetPort(1, 1) : nullptr;
  return port ? port->ButtonCurrent() : 0u;
}

// During a race the given reason is not stored: m_demoEnded makes RaceFadeEnded report
// DemoEndReason_TimeOut instead.
void shBootStrapDemo::EndInRaceOrFrontEnd(DemoEndReason frontEndReason) {
  shDemoGameLink* link = shDemoGameLink::s_instance;
  if (link && link->IsRaceRunning()) {
    m_demoEnded = true;
    link->FinishGame();
  } else if (link) {
    KillGame(frontEndReason);
  }
}

void shBootStrapDemo::CheckButtonPressedInAttract() {
  // m_demoEnded can stay unset here because RaceFadeEnded tests for attract mode first.
  if (m_playMode != PlayMode_Attract || HeldButtons() == 0) return;
  if (shDemoGameLink* link = shDemoGameLink::s_instance) link->FinishGame();
}

void shBootStrapDemo::CheckStartSelectPressed() {
  // Comparing with the whole mask demands that all its buttons are held together; a plain non-zero
  // test would accept just one.
  if ((HeldButtons() & c_startSelectMask) == c_startSelectMask) EndInRaceOrFrontEnd(DemoEndReason_TimeOut);
}

void shBootStrapDemo::UpdateGamePlayTimer(float dt) {
  if (m_playMode != PlayMode_Playable) return;
  m_gamePlayTimer += dt;
  // Reaching the limit exactly counts as expired: with a timeout of 120, a timer at 120.0 ends the
  // game.
  if (!(m_gamePlayTimer < float(m_gamePlayTimeout))) {
    m_demoEnded = true;
    if (shDemoGameLink* link = shDemoGameLink::s_instance) link->FinishGame();
  }
  // The inactivity timer is advanced from here, so a caller that also updates it directly would
  // count dt twice.
  UpdateInactivityTimer(dt);
}

void shBootStrapDemo::UpdateInactivityTimer(float dt) {
  if (m_playMode != PlayMode_Playable) return;
  if (HeldButtons() != 0) {
    m_inactivityTimer = 0.0f;
    return;
  }
  m_inactivityTimer += dt;
  if (!(m_inactivityTimer < float(m_inactivityTimeout))) EndInRaceOrFrontEnd(DemoEndReason_FrontEndInactivity);
}

float shBootStrapDemo::GetRemainingGamePlayTime() const {
  // Falls below zero once the limit is passed: 120 allowed and 121.5 played gives -1.5.
  return m_playMode == PlayMode_Playable ? float(m_gamePlayTimeout) - m_gamePlayTimer : 0.0f;
}

void shBootStrapDemo::KillGame(DemoEndReason reason) {
  shDemoGameLink* link = shDemoGameLink::s_instance;
  if (link) link->WaitForDisc();
  // Stored before the executor is told to exit, so anything reacting to the exit can already read
  // it.
  m_endReason = reason;
  if (link) link->ExitRunningExecutor();
  m_demoEnded = true;
}

void shBootStrapDemo::RaceFadeEnded() {
  // The order sets the priority: attract mode beats a requested quit, which beats an ended demo.
  // With none of them, the fade belongs to an ordinary race and the session carries on.
  if (m_playMode == PlayMode_Attract)
    KillGame(DemoEndReason_AttractFinished);
  else if (m_quitAfterFadeOut)
    KillGame(DemoEndReason_QuitAfterFade);
  else if (m_demoEnded)
    KillGame(DemoEndReason_TimeOut);
}

// ---------------------------------------------------------------- splash card

void shBootStrapDemo::InitialiseSplashScreen() {
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  for (int i = 0; i < c_splashTiles; ++i) {
    // Six tiles form three columns and two rows, 768 by 512 in all. Tile 4 has column 1 and row 1,
    // so it spans (256, 256) to (512, 512).
    const float column = float(i % 3), row = float(i / 3);
    qlScreenVertex& a = m_splashRects[i][0];
    qlScreenVertex& b = m_splashRects[i][1];
    a.x = 256.0f * column, a.y = 256.0f * row, a.u = 0.0f, a.v = 0.0f;
    b.x = 256.0f * (column + 1.0f), b.y = 256.0f * (row + 1.0f), b.u = 1.0f, b.v = 1.0f;
    a.colour = b.colour = 0xFFFFFFFFu;
    qlTexture* texture = archive ? archive->GetTexture(c_splashNames[i]) : nullptr;
    if (!texture || !texture->IsLoaded()) zorFATAL("Failed to load track background texture %s\n", c_splashNames[i]);
    m_splashTextures[i] = texture;
  }
}

void shBootStrapDemo::RenderSplashScreen() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->SetRenderState(BsState(7), 1);
  for (int i = 0; i < c_splashTiles; ++i) {
    device->SetTexture(0, m_splashTextures[i]);
    device->RenderRect(m_splashRects[i][0], m_splashRects[i][1]);
  }
  device->SetRenderState(BsState(6), 0);
}

void shBootStrapDemo::RemoveSplashScreenTextures() {
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  for (qlTexture*& texture : m_splashTextures) {
    if (texture && archive) archive->DeleteTexture(texture);
    // Cleared even without an archive, so a repeated call finds nothing to delete.
    texture = nullptr;
  }
}

// ---------------------------------------------------------------- trace

const char* shBootStrapDemo::LanguageName(uint16_t language) {
  static const char* const names[] = {"English", "French", "German",     "Spanish",
                                      "Italian", "Dutch",  "Portuguese", "Japanese"};
  return language < 8 ? names[language] : "Unkown";
}

const char* shBootStrapDemo::AspectName(uint16_t aspect) {
  static const char* const names[] = {"4:3", "16:9", "Full"};
  return aspect < 3 ? names[aspect] : "Unkown";
}

const char* shBootStrapDemo::PlayModeName(uint16_t playMode) {
  static const char* const names[] = {"Playable", "Attract"};
  return playMode < 2 ? names[playMode] : "Unkown";
}

void shBootStrapDemo::TraceOutDemoConfig() const {
  char line[96];
  std::snprintf(line, sizeof line, "%s %s %s", LanguageName(m_language), AspectName(m_aspect), PlayModeName(m_playMode));
  (void)line;
}
