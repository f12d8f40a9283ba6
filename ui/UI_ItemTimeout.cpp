/*
 * Counts down a time allowance and answers its end like a select press; the title version polls
 * the controller ports itself and answers select to go on, or cancel after starting the attract
 * mode. The limit comes from the item's data, Reset copies it to the time left when the item moves
 * in, Update lowers that, and ProcessInput reads the resulting flag, which stays set until the
 * next Reset.
 */
#include "ui/UI_ItemTimeout.h"

#include "datadict/TJ_Data.h"
#include "foundation/BQ_Serialiser.h"
#include "input/RE_InputSystem.h"
#include "metagame/MG_MetaGameManager.h"
#include "shell/SH_GameConfig.h"
#include "sound/RE_MusicManager.h"
#include "sound/RE_UISoundManager.h"
#include "ui/UI_GameLinks.h"
#include "ui/UI_System.h"
#include "ui/ZD_Factory.h"

const char* const uiItemTimeout::Type = "UIItemTimeout";
const char* const uiItemTitleTimeout::Type = "uiItemTitleTimeout";

void AddFactoryMethod_uiItemTimeout(zdFactory<zdItem>& factory) { zdAddFactoryMethod<uiItemTimeout>(factory); }
void AddFactoryMethod_uiItemTitleTimeout(zdFactory<zdItem>& factory) {
  zdAddFactoryMethod<uiItemTitleTimeout>(factory);
}

namespace {

const shGameConfigSetting& Config() {
  static const shGameConfigSetting s_defaults;
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
}

const int c_attractGameType = 3;
const int32_t c_noMetaGame = 16;

void StartAttractMode(bool shutDownCurrent) {
  mgMetaGameManager* manager = mgMetaGameManager::s_instance;
  if (!manager) return;
  // The running metagame has to be shut down before another is started; with c_noMetaGame as the
  // current type that step is skipped.
  if (shutDownCurrent && manager->GetCurrentType() != c_noMetaGame) manager->ShutdownMetaGame();
  manager->StartupMetaGame(c_attractGameType);
}

}  // namespace

uiItemTimeout::uiItemTimeout() : m_timeout(0.0f), m_timeLeft(0.0f), m_timedOut(false) {}

uiItemTimeout::~uiItemTimeout() {}

void uiItemTimeout::GetVersion(zorString& version) const {
  zdItem::GetVersion(version);
  addVersionNumberToString(version, 1);
}

bool uiItemTimeout::serialiseCheck(zorString& version) {
  return serialiseCheckTest(version, 1) && zdItem::serialiseCheck(version);
}

void uiItemTimeout::TrumelToZandor() {
  zdItemActive::TrumelToZandor();
  m_timeout = GetTjData(m_tjObject, "m_timeout").GetDataFloat();
}

void uiItemTimeout::serialiseData(bqSerialiser& s) {
  zdItem::serialiseData(s);
  zdItemActive::serialiseData(s);
  // Only the limit is stored; the time left and the flag belong to a run and are set by Reset.
  s.Serialise(m_timeout);
  s.TextNewLine();
}

void uiItemTimeout::Reset() {
  m_timeLeft = m_timeout;
  m_timedOut = false;
}

void uiItemTimeout::ExecTransition_MoveIn() {
  LoadResources();
  Reset();
}

void uiItemTimeout::ExecTransition_Inactive() { UnloadResources(); }

void uiItemTimeout::Update(float seconds) {
  if (m_timedOut) return;
  // With a limit of 1.0 and steps of 0.4 the time left goes 0.6, 0.2, -0.2, so the third call
  // times out. A limit of zero runs out at the first call.
  m_timeLeft -= seconds;
  if (m_timeLeft <= 0.0f) m_timedOut = true;
}

const char* uiItemTimeout::ProcessInput(zdInput input, zdPlayer) {
  if (m_timedOut || input == zdInput_Select) return GetResponse(zdInput_Select);
  return nullptr;
}

void uiItemTitleTimeout::TrumelToZandor() {
  uiItemTimeout::TrumelToZandor();
  // Set after the base class has read the data, so it replaces the limit given there; it takes
  // effect at the next Reset.
  if (Config().m_enableZumpaAttractMode) m_timeout = 5.0f;
}

void uiItemTitleTimeout::Update(float seconds) {
  if (Config().m_enableAttractMode) uiItemTimeout::Update(seconds);
}

void uiItemTitleTimeout::ExecTransition_MoveIn() {
  uiItemTimeout::ExecTransition_MoveIn();
  reInputSystem* input = reInputSystem::GetInstance();
  if (!input) return;
  input->SetPeripheralConfig(c_titleInputSet, 0);
  // Players count from 1 here. None needs a controller until a press on the title makes player 1's
  // required.
  for (int player = 1; player <= input->GetNumPlayers(); ++player) input->SetRequiredController(player, false);
}

void uiItemTitleTimeout::ExecTransition_MoveOut() {
  if (reInputSystem* input = reInputSystem::GetInstance()) input->SetPeripheralConfig(0, 0);
}

const char* uiItemTitleTimeout::ProcessInput(zdInput, zdPlayer) {
  // A disc's attract demo plays itself: no pad is read.
  if (uiGameLinks::Get().GetPlayMode() == 1) {
    StartAttractMode(false);
    return GetResponse(zdInput_Cancel);
  }
  if (reInputSystem* input = reInputSystem::GetInstance()) {
    for (int player = 1; player <= input->GetNumPlayers(); ++player) {
      for (int n = 1; n <= input->GetNumPorts(player); ++n) {
        const ilPort* port = input->GetPort(player, n);
        if (!port) continue;
        const uint32_t down = port->ButtonDown();
        if (down & 0x1u) {
          // Player 1 on ports 0 and 2, player 2 on ports 1 and 3.
          static const rePortMap c_mapping[4] = {{0, 0}, {1, 1}, {0, 2}, {1, 3}};
          // The map counts players from 0, SetRequiredController from 1. Returning from inside the
          // scan lets this press win over a timeout that is already set.
          input->SetUpPlayerPortMapping(c_mapping, 4);
          input->SetRequiredController(1, true);
          if (reUISoundManager::s_instance) reUISoundManager::s_instance->PlaySelectSound();
          return GetResponse(zdInput_Select);
        }
        // Sets the flag without returning, so a 0x1 press on a port scanned later still wins.
        if ((down & 0x2u) && Config().m_enableE3Config) m_timedOut = true;
      }
    }
  }
  if (!m_timedOut) return nullptr;
  // Flipped at each attract start from here, so successive runs see alternating values.
  if (uiSystem::s_instance) uiSystem::s_instance->m_screenStateA = !uiSystem::s_instance->m_screenStateA;
  if (!Config().m_enableAttractMusic) reMusicManager::Stop();
  StartAttractMode(true);
  return GetResponse(zdInput_Cancel);
}
