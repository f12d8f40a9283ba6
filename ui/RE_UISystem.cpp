/*
 * Turns controller and link input into menu commands and steps the current phase's screen system.
 * UpdateZandor drives it: it gathers local input, and link input when networked, hands each to
 * reZdSystem::ProcessInput, then updates the system. ProcessInput passes the input to the active
 * screen and carries out the command string that comes back: go to a screen, pop or exit.
 * InitZandor has to run first, since it creates the phase systems that Shutdown later deletes.
 */
#include "ui/RE_UISystem.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "input/RE_InputSystem.h"
#include "race/RE_LinkRaceManager.h"
#include "race/RE_LinkSystem.h"
#include "sound/RE_UISoundManager.h"
#include "sound/UQ_AudioDevice.h"
#include "ui/ZD_Item.h"

const float c_defaultFrameDelay = 12.0f;
float g_uiFrameDelayBetweenProcessedInput = c_defaultFrameDelay;

namespace {

// Buttons of the front-end set in the order they are tested, with the input
// each gives when newly pressed.
const struct {
  uint32_t mask;
  zdInput input;
} c_uiButtons[] = {{16, zdInput_Select}, {32, zdInput_Cancel}, {4, zdInput_Up},
                   {8, zdInput_Down},    {1, zdInput_Left},    {2, zdInput_Right}};
// Held directions, in the order they are tested.
const struct {
  uint32_t mask;
  zdInput input;
} c_uiRepeats[] = {{1, zdInput_Left}, {2, zdInput_Right}, {4, zdInput_Up}, {8, zdInput_Down}};

}  // namespace

// --- reZdSystem

void (*reZdSystem::s_playSelectSound)() = &reZdSystem::PlaySelectSound;

void reZdSystem::PlaySelectSound() {
  if (reUISoundManager* sounds = reUISoundManager::s_instance) sounds->PlaySelectSound();
}

void reZdSystem::UISound(zdInput input, zdPlayer, const char* command) {
  if (input == zdInput_None || !command || std::strcmp(command, "@exit") != 0) return;
  uqAudioDeviceBase* device = uqAudioDeviceBase::s_instance;
  if (!device) {
    s_playSelectSound();
    return;
  }
  // The sound reaches the module with a frame's packet.
  if (!device->IsInFrame()) {
    device->BeginFrame();
    s_playSelectSound();
    device->EndFrame();
  } else {
    // Ending the frame sends the sound now, and the new one leaves the device inside a frame, as
    // the caller had it.
    s_playSelectSound();
    device->EndFrame();
    device->BeginFrame();
  }
}

void reZdSystem::ProcessInput(zdInput input, zdPlayer player) {
  zdScreen* active = GetActiveScreen();
  // Input is dropped unless the screen's transition mode is zdTransition_Active, so one still
  // moving in or out takes no commands.
  if (!active || active->GetTransitionMode() != zdTransition_Active) return;
  const char* command = active->ProcessInput(input, player);
  // zdInput_None has still gone to the screen above, but the m_last fields keep the last real
  // input.
  if (input != zdInput_None) {
    ++m_processedCount;
    m_lastInput = input;
    m_lastPlayer = player;
    m_lastCommand = command ? command : "";
  }
  UISound(input, player, command);
  if (!command) return;
  // "$Main" calls GoToScreen("Main", false) and "%Main" calls GoToScreen("Main", true); the
  // default item gets the focus only if that call succeeds.
  if (command[0] == '$' || command[0] == '%') {
    const zorString name(command + 1);
    if (GoToScreen(name, command[0] == '%'))
      if (zdScreen* screen = GetScreen(name)) screen->SetFocusedItemDefault();
  } else if (std::strcmp(command, "@pop") == 0) {
    PopState();
  } else if (std::strcmp(command, "@exit") == 0) {
    active->SetTransition(zdTransition_MoveOut);
  }
}

// --- reUISystem

reUISystem::reUISystem()
    : m_screenFactory(nullptr),
      m_itemFactory(nullptr),
      m_currentPhase(UIPhase_None),
      m_networked(false),
      m_playerOverride(-1) {
  for (int i = 0; i < c_phaseCount; ++i) m_systems[i] = nullptr;
  for (int i = 0; i < c_slotCount; ++i) {
    m_held[i] = false;
    m_repeatInput[i] = zdInput_None;
    m_repeatCounter[i] = 0.0f;
  }
}

reUISystem::~reUISystem() {
  // The systems were built with the factories, so they are deleted before them.
  for (int i = 0; i < c_phaseCount; ++i) DeletePhaseSystem(i);
  delete m_itemFactory;
  delete m_screenFactory;
}

void reUISystem::DeletePhaseSystem(int phase) {
  delete m_systems[phase];
  m_systems[phase] = nullptr;
}

// Overwrites its pointers without freeing what they held, so a second call needs Shutdown first.
void reUISystem::InitZandor() {
  m_screenFactory = new zdFactory<zdScreen>;
  m_itemFactory = new zdFactory<zdItem>;
  for (int i = 0; i < c_phaseCount; ++i) {
    m_systems[i] = new reZdSystem(m_itemFactory, m_screenFactory);
    m_systems[i]->SetDevice(qlRenderDeviceBase::s_instance);
  }
}

void reUISystem::Shutdown() {
  for (int i = 0; i < c_phaseCount; ++i) {
    if (!m_systems[i]) continue;
    m_systems[i]->Shutdown(true);
    DeletePhaseSystem(i);
  }
  delete m_itemFactory;
  m_itemFactory = nullptr;
  delete m_screenFactory;
  m_screenFactory = nullptr;
}

void reUISystem::LoadResources() {
  if (reZdSystem* s = GetCurrentSystem()) s->LoadResources();
}

void reUISystem::UnloadResources() {
  if (reZdSystem* s = GetCurrentSystem()) s->UnloadResources();
}

void reUISystem::GoToScreen(const zorString& name) {
  if (reZdSystem* s = GetCurrentSystem()) s->GoToScreen(name, true);
}

void reUISystem::RenderZandor() {
  reZdSystem* s = GetCurrentSystem();
  if (s && !s->IsInactive()) s->Render();
}

// Gives at most one input per call: a newly pressed button wins over a held direction, and the
// tables' order decides between several. Slots count from 1; a slot out of range or a null port
// gives zdInput_None.
zdInput reUISystem::ProcessInputPort(ilPort* port, int slot) {
  if (slot < 1 || slot > c_slotCount) return zdInput_None;
  const int i = slot - 1;
  m_held[i] = false;
  const uint32_t pressed = port ? port->ButtonDown() : 0;
  const uint32_t held = port ? port->ButtonCurrent() : 0;
  for (const auto& b : c_uiButtons) {
    if (pressed & b.mask) {
      m_repeatCounter[i] = 0.0f;
      return b.input;
    }
  }
  for (const auto& r : c_uiRepeats) {
    if (held & r.mask) {
      m_repeatInput[i] = r.input;
      m_held[i] = true;
      break;
    }
  }
  if (!m_held[i]) return zdInput_None;
  m_repeatCounter[i] += 1.0f;
  // At the default delay of 12 the counter runs from 1 to 12 after a press without a result; the
  // 13th held call makes it 13, returns the direction and starts again from 0.
  if (m_repeatCounter[i] > g_uiFrameDelayBetweenProcessedInput) {
    m_repeatCounter[i] = 0.0f;
    return m_repeatInput[i];
  }
  return zdInput_None;
}

// Scans players and their ports in order and stops at the first input, so later ports are not
// polled in this call and their repeat counters stand still. The outputs are written only when it
// returns true.
bool reUISystem::FirstLocalInput(bool configTest, zdInput* input, int* player) {
  reInputSystem* in = reInputSystem::GetInstance();
  if (!in) return false;
  const int first = m_playerOverride != -1 ? m_playerOverride : 1;
  const int last = m_playerOverride != -1 ? m_playerOverride : in->GetNumPlayers();
  for (int p = first; p <= last; ++p) {
    for (int n = 1; n <= in->GetNumPorts(p); ++n) {
      if (configTest) {
        const int config = in->GetPeripheralConfig(p);
        if (config != 0 && config != 5) continue;
      }
      // The slot picks the repeat state: by port number when configTest is set, by player
      // otherwise.
      const zdInput got = ProcessInputPort(in->GetPort(p, n), configTest ? n : p);
      if (got != zdInput_None) {
        *input = got;
        *player = p;
        return true;
      }
    }
  }
  return false;
}

void reUISystem::ProcessZandorInputLocal() {
  reZdSystem* s = GetCurrentSystem();
  if (!s) return;
  zdInput input = zdInput_None;
  int player = 0;
  if (FirstLocalInput(true, &input, &player))
    s->ProcessInput(input, zdPlayer(player));
  else
    s->ProcessInput(zdInput_None, zdPlayer_None);
}

void reUISystem::SendNamesAndInput(int slot, zdInput input, int player) {
  reLinkPreRaceManager* preRace = reLinkPreRaceManager::s_instance;
  if (!preRace || slot < 1 || slot > c_slotCount) return;
  reZdSystem* s = GetCurrentSystem();
  zdScreen* active = s ? s->GetActiveScreen() : nullptr;
  zdItem* focus = active ? active->GetFocusedItem() : nullptr;
  preRace->SetLocalScreenName(active ? active->GetName() : zorEmptyString);
  preRace->SetLocalActiveItemName(focus ? focus->GetName() : zorEmptyString);
  reLinkPreRaceManager::UIInput& send = preRace->m_toSend[slot - 1];
  send.flag = true;
  send.input = uint8_t(input);
  send.player = uint8_t(player);
}

// Feeds the system in a fixed order: race manager commands, pre-race entries, then local input.
// Each can change the screen that the next one acts on.
void reUISystem::ProcessZandorInputNetworked() {
  reZdSystem* s = GetCurrentSystem();
  if (!s) return;
  if (reLinkRaceManager* race = reLinkRaceManager::s_instance) {
    for (int slot = 0; slot < c_slotCount; ++slot) {
      if (!race->IsUICommandWaiting(slot)) continue;
      const int input = race->GetWaitingUICommand(slot);
      const int player = race->GetWaitingUIPlayer(slot);
      s->ProcessInput(zdInput(input), zdPlayer(player));
    }
  }
  if (reLinkPreRaceManager* preRace = reLinkPreRaceManager::s_instance) {
    for (int slot = 0; slot < c_slotCount; ++slot) {
      reLinkPreRaceManager::UIInput& got = preRace->m_received[slot];
      if (!got.flag) continue;
      // Cleared before the check, so a dropped entry is not taken up again by the next update.
      // Player 0 passes, as SendNamesAndInput sends it along with zdInput_None.
      got.flag = false;
      // What the peer sent is checked like any packet field.
      if (got.player > 4 || got.input > zdInput_Cancel) {
        zorTraceOutput("[UI] link input %u of player %u in slot %d is not a UI input; dropped\n", unsigned(got.input),
                       unsigned(got.player), slot);
        continue;
      }
      s->ProcessInput(zdInput(got.input), zdPlayer(got.player));
    }
  }
  zdInput input = zdInput_None;
  int player = 0;
  if (FirstLocalInput(false, &input, &player)) {
    // The race manager's slots count from 0: player 2 goes to slot 1.
    if (reLinkRaceManager* race = reLinkRaceManager::s_instance) race->SetInputToSend(player - 1, input, player);
    // Runs before ProcessInput so that the names sent are those of the screen and item the input
    // was made on.
    SendNamesAndInput(player, input, player);
    s->ProcessInput(input, zdPlayer(player));
    return;
  }
  s->ProcessInput(zdInput_None, zdPlayer_None);
  SendNamesAndInput(1, zdInput_None, 0);
}

bool reUISystem::UpdateZandor(float seconds) {
  reZdSystem* s = GetCurrentSystem();
  if (!s || s->IsInactive()) return true;
  if (!m_networked) {
    ProcessZandorInputLocal();
    // Runs after ProcessInput, so the names show where the input led; without a pre-race manager
    // it does nothing.
    SendNamesAndInput(1, zdInput_None, 0);
  } else {
    ProcessZandorInputNetworked();
  }
  s->Update(seconds);
  // Asked again because the update may have finished the system; true tells the caller that
  // nothing is left to run.
  return s->IsInactive();
}
