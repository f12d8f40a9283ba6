/*
 * Turns pad readings and AI driver outputs into car inputs, and owns the controllers that do so. A
 * player's Update resets its inputs, picks a main and perhaps a second port, then merges several
 * axes into one throttle and one brake value. An AI's Update copies what its driver has decided.
 * The manager builds its lists once in the constructor, hands controllers out by index, and
 * deletes them in its destructor, so pointers obtained from it must not outlive it.
 */
#include "race/RE_CarControllers.h"

#include <algorithm>

#include "foundation/ZOR_Debug.h"
#include "input/RE_InputSystem.h"
#include "race/RE_LinkControllers.h"

namespace {

// The action values the input system binds to the racing names.
enum : unsigned {
  c_axisSteering = 1,
  c_axisAccelerateAnalog = 2,
  c_axisBrakeAnalog = 3,
  c_axisAccelerateBrake = 4,
  c_axisGearUpAnalog = 5,
  c_axisGearDownAnalog = 6,
  c_axisCameraPitch = 7,
  // Buttons are single bits, numbered apart from the axes: the value 1 names one axis and also one
  // button.
  c_buttonSteerLeft = 1,
  c_buttonSteerRight = 2,
  c_buttonGearUp = 4,
  c_buttonGearDown = 8,
  c_buttonBrake = 64,
  c_buttonAccelerate = 128,
  c_buttonTCSToggle = 2048,
  c_buttonABSToggle = 4096,
};
const int c_raceConfig = 1;

}  // namespace

rePlayerCarController::rePlayerCarController(int playerIndex) : m_playerIndex(playerIndex) {}

// The answer decides in Update whether the pedal values are used as read or scaled up.
bool rePlayerCarController::IsSteeringWheel(int t) const {
  return t == ilPeripheralType_Joystick || t == ilPeripheralType_NeGcon || t == ilPeripheralType_LogitechUSBWheelA ||
         t == ilPeripheralType_LogitechUSBWheelB || t == ilPeripheralType_SteeringWheel;
}

bool rePlayerCarController::IsUSBSteeringWheel(int t) const {
  return t == ilPeripheralType_LogitechUSBWheelA || t == ilPeripheralType_LogitechUSBWheelB;
}

void rePlayerCarController::Update() {
  // Reset before the early returns, so a missing device or another configuration does not leave
  // last frame's inputs in force.
  ResetControllerInputs();
  const reInputSystem* input = reInputSystem::GetInstance();
  if (!input || input->GetPeripheralConfig(m_playerIndex) != c_raceConfig) return;
  // Ports are numbered from 1 and at most two are read; a negative count becomes zero.
  const int n = std::min(std::max(input->GetNumPorts(m_playerIndex), 0), 2);
  ilPort* ports[2] = {nullptr, nullptr};
  ilPeripheral* devices[2] = {nullptr, nullptr};
  for (int k = 1; k <= 2; ++k) {
    ports[k - 1] = k <= n ? input->GetPort(m_playerIndex, k) : nullptr;
    devices[k - 1] = ports[k - 1] ? ports[k - 1]->PrimaryPeripheral() : nullptr;
  }
  const int count = (devices[0] ? 1 : 0) + (devices[1] ? 1 : 0);
  if (count == 0) return;
  ilPort* main = nullptr;
  ilPort* second = nullptr;
  if (count == 1) {
    // A single device may be on either port, so the port is chosen by where the device is.
    main = devices[0] ? ports[0] : ports[1];
  } else if (IsUSBSteeringWheel(devices[0]->Type())) {
    main = ports[0];
    second = ports[1];
  } else {
    // Unless the first port holds a USB wheel, the second port's device becomes the main one,
    // whatever its type.
    main = ports[1];
    second = ports[0];
  }
  if (ilPeripheral* d = main->PrimaryPeripheral()) m_steeringWheel = IsSteeringWheel(d->Type()) ? 1 : 0;
  SetPitchAnalog(input->AxisValue(main, c_axisCameraPitch, c_raceConfig));
  SetSteeringAnalog(input->AxisValue(main, c_axisSteering, c_raceConfig));
  SetSteeringDigital(input->ButtonCurrent(main, c_buttonSteerLeft, c_raceConfig),
                     input->ButtonCurrent(main, c_buttonSteerRight, c_raceConfig));
  float a = input->AxisValue(main, c_axisAccelerateAnalog, c_raceConfig);
  float b = input->AxisValue(main, c_axisBrakeAnalog, c_raceConfig);
  // One axis can carry both pedals, negative for throttle and positive for brake. A reading of
  // -0.6 raises a to at least 0.6 and leaves b alone; the larger of the sources wins.
  const float c = input->AxisValue(main, c_axisAccelerateBrake, c_raceConfig);
  if (c < 0.0f)
    a = std::max(a, -c);
  else
    b = std::max(b, c);
  // With automatic gears the analog gear axes work as further pedals, up for throttle and down for
  // brake.
  if (m_automaticGears) {
    a = std::max(a, input->AxisValue(main, c_axisGearUpAnalog, c_raceConfig));
    b = std::max(b, input->AxisValue(main, c_axisGearDownAnalog, c_raceConfig));
  }
  // On anything but a wheel, the first fifth of the travel covers the full range: 0.1 becomes 0.5,
  // and 0.2 or more becomes 1. This comes after the merging, so it applies to whichever source
  // won.
  if (m_steeringWheel == 0) {
    a = std::min(5.0f * a, 1.0f);
    b = std::min(5.0f * b, 1.0f);
  }
  SetAccelerationAnalog(a);
  SetBrakeAnalog(b);
  SetAccelerationDigital(input->ButtonCurrent(main, c_buttonAccelerate, c_raceConfig));
  SetBrakeDigital(input->ButtonCurrent(main, c_buttonBrake, c_raceConfig));
  SetGearUp(input->ButtonDown(main, c_buttonGearUp, c_raceConfig));
  SetGearDown(input->ButtonDown(main, c_buttonGearDown, c_raceConfig));
  if (input->ButtonDown(main, c_buttonTCSToggle, c_raceConfig)) SetTCSToggled();
  if (input->ButtonDown(main, c_buttonABSToggle, c_raceConfig)) SetABSToggled();
  // The second device supplies only the digital throttle and brake; its axes, steering, gears and
  // toggles are not read.
  if (second) {
    SetAccelerationDigital(input->ButtonCurrent(second, c_buttonAccelerate, c_raceConfig));
    SetBrakeDigital(input->ButtonCurrent(second, c_buttonBrake, c_raceConfig));
  }
}

// Fatal, as are the two methods below: when link is set, the manager builds link masters in place
// of plain player controllers.
void rePlayerCarController::PutLinkControllerMessage(unsigned char) {
  zorFATAL("rePlayerCarController::PutLinkControllerMessage : player shouldn't send!\n");
}

void rePlayerCarController::OnLinkControllerMessage() {
  zorFATAL("rePlayerCarController::OnLinkControllerMessage : player shouldn't receive!\n");
}

void rePlayerCarController::UseLatestControllerInputs() {
  zorFATAL("rePlayerCarController::UseLatestControllerInputs : player has no latest inputs!\n");
}

// ---------------------------------------------------------------------------

reAiCarController::reAiCarController() : m_aiDriver(nullptr) { m_steeringWheel = 1; }

void reAiCarController::Update() {
  // Unlike the player's Update, this returns with the previous inputs untouched when the
  // controller is idle or has no driver.
  if (!m_inUse || !m_aiDriver) return;
  // The gear bits are this frame's requests: left set, they would shift
  // again every frame.
  m_packed &= ~(reCarInput_GearUp | reCarInput_GearDown);
  SetSteeringAnalog(m_aiDriver->GetSteeringOutput());
  SetAccelerationAnalog(m_aiDriver->GetThrottleOutput());
  SetBrakeAnalog(m_aiDriver->GetBrakeOutput());
  SetGearUp(m_aiDriver->GetGearUpFlag());
  SetGearDown(m_aiDriver->GetGearDownFlag());
}

// ---------------------------------------------------------------------------

reCarControllerManager* reCarControllerManager::s_instance = nullptr;

reCarControllerManager::reCarControllerManager(int players, int linkSlaves, int aiControllers, bool link,
                                               int ghostsPerPlayer) {
  s_instance = this;
  // Player numbers start at 1, as the controllers pass them to the input system. Since link is the
  // same for the whole loop, at most one of the two lists is filled.
  for (int i = 1; i <= players; ++i) {
    if (link)
      m_linkMasters.push_back(new reLinkMasterCarController(i));
    else
      m_players.push_back(new rePlayerCarController(i));
  }
  for (int i = 0; i < linkSlaves; ++i) m_linkSlaves.push_back(new reLinkSlaveCarController());
  for (int i = 0; i < aiControllers; ++i) m_ai.push_back(new reAiCarController());
  // One ghost for each link slave plus the players' own: one slave and two players with three
  // ghosts each make 1 + 2 * 3 = 7.
  for (int i = 0; i < linkSlaves + players * ghostsPerPlayer; ++i) m_ghosts.push_back(new reGhostCarController());
  Reset();
}

reCarControllerManager::~reCarControllerManager() {
  // If a newer manager has registered itself since, its registration must survive this one's
  // destruction.
  if (s_instance == this) s_instance = nullptr;
  for (std::vector<reCarController*>* list : {&m_players, &m_linkMasters, &m_linkSlaves, &m_ai, &m_ghosts}) {
    for (reCarController* c : *list) delete c;
    list->clear();
  }
}

void reCarControllerManager::Reset() {
  for (std::vector<reCarController*>* list : {&m_players, &m_linkMasters, &m_linkSlaves, &m_ai, &m_ghosts})
    for (reCarController* c : *list) c->ResetControllerInputs();
}

void reCarControllerManager::Update() {
  for (std::vector<reCarController*>* list : {&m_players, &m_linkMasters, &m_linkSlaves, &m_ai, &m_ghosts})
    for (reCarController* c : *list) c->Update();
}

reCarController* reCarControllerManager::At(const std::vector<reCarController*>& list, int i) {
  if (i < 0 || i >= int(list.size())) zorFATAL("reCarControllerManager -- controller %d of %d\n", i, int(list.size()));
  return list[size_t(i)];
}

reCarController* reCarControllerManager::GetPlayerCarController(int i) const {
  // A negative index gives null, while one past the end is fatal in At. Without plain players the
  // index refers to the link masters.
  if (i < 0) return nullptr;
  return m_players.empty() ? At(m_linkMasters, i) : At(m_players, i);
}

reGhostCarController* reCarControllerManager::GetGhostCarController(int player, int slot) const {
  // Ghosts are grouped by slot, then by player, both counted from 0: with two plain players,
  // player 1 in slot 2 is at 1 + 2 * 2 = 5.
  return static_cast<reGhostCarController*>(At(m_ghosts, player + slot * int(m_players.size())));
}
