/*
 * Loads controller configurations, opens four ports and keeps each port on its current set.
 * Startup reads the file into m_configs, by set and peripheral type, then opens the ports and maps
 * them to players; Shutdown deletes ports and configurations. Update polls the ports and folds the
 * peripheral types it finds into a signature; when that changes, the current sets are applied
 * again, so a newly connected peripheral gets its configuration. Queries go from player to port
 * list to port. Players count from 1 in the calls, but from 0 in the arrays and in rePortMap.
 */
#include "input/RE_InputSystem.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

const char* const c_reControllerConfigFile = "ctrlps2.txt";
reInputSystem* reInputSystem::s_instance = nullptr;

namespace {

// Which sets a word belongs to: 0 the front end, 1 the racing layouts 1-4,
// 5 the title screens, 6 the replay, -1 none ("TS_").
struct Symbol {
  const char* name;
  bool axis;
  // A bit mask for a button, a number for an axis. Two words with the same value in one set mean
  // the same action: BRAKE and REVERSE are both 0x40.
  unsigned value;
  int set;
};

// In insertion order; "TS_BUTTON4" comes twice and keeps its second value.
const Symbol c_symbols[] = {
    {"MENU_LEFT", false, 0x1, 0},          {"MENU_RIGHT", false, 0x2, 0},
    {"MENU_UP", false, 0x4, 0},            {"MENU_DOWN", false, 0x8, 0},
    {"MENU_SELECT", false, 0x10, 0},       {"MENU_BACK", false, 0x20, 0},
    {"MENU_START", false, 0x40, 0},        {"MENU_TS_BUTTON1", false, 0x80, 0},
    {"MENU_TS_BUTTON2", false, 0x20, 0},   {"MENU_TS_BUTTON3", false, 0x100, 0},
    {"MENU_TS_BUTTON4", false, 0x10, 0},   {"MENU_TS_BUTTON5", false, 0x400, 0},
    {"MENU_TS_BUTTON6", false, 0x800, 0},  {"MENU_TS_BUTTON7", false, 0x1000, 0},
    {"MENU_TS_BUTTON8", false, 0x2000, 0}, {"MENU_TS_LEFT", false, 0x1, 0},
    {"MENU_TS_RIGHT", false, 0x2, 0},      {"MENU_TS_UP", false, 0x4, 0},
    {"MENU_TS_DOWN", false, 0x8, 0},       {"DEBUG_SELECT_UI", false, 0x4000, 0},
    {"MENU_LEFTRIGHT", true, 1, 0},        {"MENU_UPDOWN", true, 2, 0},
    {"TS_X1_AXIS_UI", true, 1, -1},        {"TS_Y1_AXIS_UI", true, 2, -1},
    {"TS_X2_AXIS_UI", true, 3, -1},        {"TS_Y2_AXIS_UI", true, 4, -1},
    {"STEER_LEFT", false, 0x1, 1},         {"STEER_RIGHT", false, 0x2, 1},
    {"GEAR_UP", false, 0x4, 1},            {"GEAR_DOWN", false, 0x8, 1},
    {"CHANGE_VIEW", false, 0x10, 1},       {"LOOK_BACK", false, 0x20, 1},
    {"BRAKE", false, 0x40, 1},             {"ACCELERATE", false, 0x80, 1},
    {"REVERSE", false, 0x40, 1},           {"PAUSE", false, 0x200, 1},
    {"DEBUG_SELECT", false, 0x400, 1},     {"TCS_TOGGLE", false, 0x800, 1},
    {"ABS_TOGGLE", false, 0x1000, 1},      {"STEERING", true, 1, 1},
    {"ACCELERATE_ANALOG", true, 2, 1},     {"BRAKE_ANALOG", true, 3, 1},
    {"ACCELERATE_BRAKE", true, 4, 1},      {"GEAR_UP_ANALOG", true, 5, 1},
    {"GEAR_DOWN_ANALOG", true, 6, 1},      {"TITLE_SELECT", false, 0x1, 5},
    {"TITLE_SKIP", false, 0x2, 5},         {"CAMERA_PITCH", true, 7, 1},
    {"TS_BUTTON1", false, 0x40, -1},       {"TS_BUTTON2", false, 0x4000, -1},
    {"TS_BUTTON3", false, 0x800, -1},      {"TS_BUTTON4", false, 0x80, -1},
    {"TS_BUTTON5", false, 0x20, -1},       {"TS_BUTTON6", false, 0x8, -1},
    {"TS_BUTTON7", false, 0x10, -1},       {"TS_BUTTON8", false, 0x4, -1},
    {"TS_UP", false, 0x8000, -1},          {"TS_DOWN", false, 0x10000, -1},
    {"TS_LEFT", false, 0x1, -1},           {"TS_RIGHT", false, 0x2, -1},
    {"TS_SELECT", false, 0x400, -1},       {"TS_START", false, 0x200, -1},
    {"TS_X1_AXIS", true, 1, -1},           {"TS_Y1_AXIS", true, 7, -1},
    {"TS_X2_AXIS", true, 8, -1},           {"TS_Y2_AXIS", true, 9, -1},
    {"TS_L2_AXIS", true, 11, -1},          {"TS_R2_AXIS", true, 10, -1},
    {"REPLAY_CHOOSE_CAR_UP", false, 0x1, 6}, {"REPLAY_CHOOSE_CAR_DOWN", false, 0x2, 6},
    {"REPLAY_CHOOSE_CAMERA", false, 0x4, 6}, {"REPLAY_TOGGLE_HUD", false, 0x8, 6},
    {"REPLAY_CHANGE_VIEW", false, 0x10, 6},  {"REPLAY_LOOK_BACK", false, 0x20, 6},
    {"REPLAY_PAUSE", false, 0x40, 6},        {"TS_BUTTON4", false, 0x200, -1},
    {"TS_BUTTON_SELECT", false, 0x4000, -1}, {"TS_BUTTON_LEFT", false, 0x80, -1},
    {"TS_BUTTON_RIGHT", false, 0x100, -1},
};

bool ValidSet(int set) { return set >= 0 && set < reInputSystem::c_numConfigSets; }
// Players count from 1, so 0 fails here; SetPeripheralConfig deals with its 0, meaning every port,
// before it asks.
bool ValidPlayer(int player) { return player >= 1 && player <= reInputSystem::c_numPlayers; }

}  // namespace

void reInputSystem::FillSymbolicMapping(ilConfigSymbolicMapping* mapping, int set) {
  // The four racing layouts share the words of group 1, so set 3 adds STEER_LEFT and the rest of
  // that group. Set -1 switches the filter below off: it adds the whole table, not just the words
  // marked -1.
  const int group = set >= 1 && set <= 4 ? 1 : set;
  for (const Symbol& s : c_symbols) {
    if (set != -1 && s.set != group) continue;
    if (s.axis)
      mapping->AxisSymbol(s.name, s.value);
    else
      mapping->ButtonSymbol(s.name, s.value);
  }
}

reInputSystem::reInputSystem()
    : m_missingControllerPlayer(0), m_numPlayers(0), m_numPresent(0), m_signature(0), m_previousSignature(0) {
  // The whole vocabulary goes in, because this one mapping serves the blocks of all sets when the
  // file is read.
  FillSymbolicMapping(&m_mapping, -1);
  for (auto& row : m_configs)
    for (ilPeripheralConfig*& slot : row) slot = nullptr;
  for (int i = 0; i < c_numPlayers; ++i) {
    m_racingConfig[i] = 1;
    m_playerPorts[i].reserve(4);
  }
  s_instance = this;
}

reInputSystem::~reInputSystem() {
  // Ports and configurations left by a missing Shutdown would point at each other.
  if (!m_ports.empty()) Shutdown();
  // Still needed when no port was opened: ReadControllerConfigs can fill the table without
  // Startup.
  DeleteConfigs();
  if (s_instance == this) s_instance = nullptr;
}

// Frees the table and nulls its slots, so a second call, as from the destructor after Shutdown,
// finds nothing to free.
void reInputSystem::DeleteConfigs() {
  bool any = false;
  for (auto& row : m_configs)
    for (ilPeripheralConfig*& slot : row) {
      any = any || slot;
      delete slot;
      slot = nullptr;
    }
  // The registry pointed at them.
  if (any) ilPort::ClearDefaultConfigs();
}

void reInputSystem::ReadControllerConfigs(const char* fileName) {
  bqTextFileInputStream stream{zorString(fileName)};
  if (!stream.Good()) zorFATAL("Couldn't open controller config file <%s>\n", fileName);
  ReadControllerConfigs(stream, fileName);
  stream.Close();
}

// Takes each block's set from its position in the file: counting from 0, block n goes to set n %
// 7, in the column of its own type. Blocks 0 to 6 fill sets 0 to 6 and block 7 is set 0 again, so
// the file must list its blocks in set order, seven to a round.
void reInputSystem::ReadControllerConfigs(bqStream& stream, const char* fileName) {
  bqSerialiser s(stream);
  s.BeginBlock("ControllerConfigs");
  int count = 0;
  while (s.Good() && !s.BlockEnded()) {
    ilPeripheralConfig* config = new ilPeripheralConfig(ilPeripheralType_None);
    const int at = s.Tell();
    config->Serialise(s, &m_mapping);
    // A configuration that reads nothing would be read again for ever.
    if (s.Good() && s.Tell() == at) s.Refuse(nullptr, "a configuration block is expected");
    const ilPeripheralType type = config->Type();
    // A file cut short leaves the block open with nothing more to read.
    if (!s.Good() || type < -1 || type >= ilPeripheralType_TableSize || (type == -1 && s.Eof())) {
      delete config;
      zorFATAL("Error reading config %d from file %s\n%s\n", count, fileName, s.ErrorText());
    }
    // Such a block stores nothing but is still counted, so it holds its place and the blocks after
    // it keep their sets.
    if (type == ilPeripheralType_None) {
      delete config;
    } else {
      // Registered before the slot's old configuration is deleted, so the registry is given the
      // replacement while both still exist.
      ilPort::SetDefaultConfig(config);
      ilPeripheralConfig*& slot = m_configs[count % c_numConfigSets][type];
      delete slot;
      slot = config;
    }
    ++count;
  }
  // Catches a failure the loop body could not report, such as one in BeginBlock: the loop then
  // never runs and count is still 0.
  if (!s.Good()) zorFATAL("Error reading config %d from file %s\n%s\n", count, fileName, s.ErrorText());
  s.EndBlock();
}

// The file is read first, so default configurations are registered by the time ilPort::Open runs.
// Ports are appended to m_ports, so a second Startup needs a Shutdown before it.
void reInputSystem::Startup() {
  ReadControllerConfigs(c_reControllerConfigFile);
  for (ilPortID id = 0; id < 4; ++id) m_ports.push_back(ilPort::Open(id, ilPeripheralType_DualShock));
  m_connected.assign(m_ports.size(), false);
  m_portConfig.assign(m_ports.size(), -1);
  m_required.assign(c_numPlayers, false);
  for (size_t i = 0; i < m_ports.size(); ++i) {
    ilPeripheral* primary = m_ports[i] ? m_ports[i]->PrimaryPeripheral() : nullptr;
    // Recorded here so that the first Update does not set the analogue state again. The signature
    // is still 0, so that Update does apply the sets as soon as one peripheral is present.
    m_connected[i] = primary != nullptr;
    if (primary) primary->SetAnalogState(true, false);
  }
  // Pairs of player and port, both from 0: player 1 gets ports 0 and 2, player 2 ports 1 and 3.
  // GetPort(1, 2) therefore returns m_ports[2].
  const rePortMap c_fixed[4] = {{0, 0}, {1, 1}, {0, 2}, {1, 3}};
  SetUpPlayerPortMapping(c_fixed, 4);
}

void reInputSystem::Shutdown() {
  // Ports go before the configurations, because their peripherals were configured from pointers
  // held in m_configs.
  for (ilPort* port : m_ports) delete port;
  m_ports.clear();
  m_connected.clear();
  m_required.clear();
  m_portConfig.clear();
  m_signature = 0;
  m_previousSignature = 0;
  m_numPresent = 0;
  DeleteConfigs();
  ilPort::ClearDefaultConfigs();
}

// Replaces the whole mapping. A null map or a count of 0 leaves every player without ports, and
// entries out of range are skipped. The order of a player's entries is the order GetPort numbers
// them in.
void reInputSystem::SetUpPlayerPortMapping(const rePortMap* map, int count) {
  for (auto& list : m_playerPorts) list.clear();
  for (int i = 0; map && i < count; ++i) {
    if (map[i].player < 0 || map[i].player >= c_numPlayers) continue;
    if (map[i].port < 0 || map[i].port > 3) continue;
    m_playerPorts[map[i].player].push_back(map[i].port);
  }
  // Counts players that have a port. Update walks players 1 to this number, so a map should fill
  // players from 0 upwards without gaps.
  m_numPlayers = 0;
  for (const auto& list : m_playerPorts)
    if (!list.empty()) ++m_numPlayers;
}

ilPort* reInputSystem::GetPort(int player, int n) const {
  if (!ValidPlayer(player)) return nullptr;
  const std::vector<int>& list = m_playerPorts[player - 1];
  if (n < 1 || n > int(list.size())) return nullptr;
  const int index = list[n - 1];
  // The player lists outlive Shutdown while m_ports is emptied, so a listed index may have no port
  // behind it.
  if (index < 0 || index >= int(m_ports.size())) return nullptr;
  return m_ports[index];
}

int reInputSystem::GetNumPorts(int player) const {
  return ValidPlayer(player) ? int(m_playerPorts[player - 1].size()) : 0;
}

// True if at least one bit of the mask is set, so a mask of 0x3 asks for either of two actions. A
// null port reads as not pressed.
bool reInputSystem::ButtonDown(const ilPort* port, unsigned mask, PeripheralConfig) const {
  return port && (port->ButtonDown() & mask) != 0;
}

bool reInputSystem::ButtonCurrent(const ilPort* port, unsigned mask, PeripheralConfig) const {
  return port && (port->ButtonCurrent() & mask) != 0;
}

float reInputSystem::AxisValue(const ilPort* port, unsigned axis, PeripheralConfig) const {
  return port ? port->AxisValue(axis) : 0.0f;
}

// Set 1 is first replaced by the stored racing layout, so m_portConfig keeps the layout really in
// use, say 3, and GetPeripheralConfig turns it back into 1. An invalid set such as -1 configures
// nothing, but it is stored and the peripheral is still updated.
void reInputSystem::ApplyConfigToPort(PeripheralConfig config, int p) {
  if (config == 1 && p >= 0 && p < c_numPlayers) config = m_racingConfig[p];
  ilPort* port = p >= 0 && p < int(m_ports.size()) ? m_ports[p] : nullptr;
  if (port) {
    if (ValidSet(config)) {
      // This registration is static and not tied to port p: after calls for several ports, the set
      // applied last is the one left registered.
      for (ilPeripheralType t = 0; t < ilPeripheralType_TableSize; ++t)
        if (m_configs[config][t]) ilPort::SetDefaultConfig(m_configs[config][t]);
    }
    if (ilPeripheral* primary = port->PrimaryPeripheral()) {
      if (ValidSet(config) && primary->Type() >= 0 && primary->Type() < ilPeripheralType_TableSize &&
          m_configs[config][primary->Type()])
        primary->Configure(m_configs[config][primary->Type()], false);
      // Held buttons show as held at once, and none of them as a new press.
      for (int i = 0; i < 3; ++i) primary->Update(true);
      primary->Update(false);
    }
  }
  if (p >= 0 && p < int(m_portConfig.size())) m_portConfig[p] = config;
}

void reInputSystem::SetPeripheralConfig(PeripheralConfig config, int player) {
  if (player == 0) {
    for (int p = 0; p < int(m_portConfig.size()); ++p) ApplyConfigToPort(config, p);
    return;
  }
  if (!ValidPlayer(player)) return;
  const std::vector<int> ports = m_playerPorts[player - 1];
  for (int p : ports) ApplyConfigToPort(config, p);
}

// Reads the entry of port index player - 1 directly, without the player's port list.
reInputSystem::PeripheralConfig reInputSystem::GetPeripheralConfig(int player) const {
  if (player < 1 || player > int(m_portConfig.size())) return -1;
  const PeripheralConfig c = m_portConfig[player - 1];
  return c >= 1 && c <= 4 ? 1 : c;
}

reInputSystem::PeripheralConfig reInputSystem::PortConfig(int portIndex) const {
  return portIndex >= 0 && portIndex < int(m_portConfig.size()) ? m_portConfig[portIndex] : -1;
}

// Only stores the choice. It reaches a port when set 1 is next applied, by SetPeripheralConfig or
// after a change of peripherals.
void reInputSystem::SetPlayerRacingConfig(PeripheralConfig config, int player) {
  if (ValidPlayer(player)) m_racingConfig[player - 1] = config;
}

reInputSystem::PeripheralConfig reInputSystem::GetPlayerRacingConfig(int player) const {
  return ValidPlayer(player) ? m_racingConfig[player - 1] : 1;
}

// m_required is empty until Startup, which also resets it, so a call made earlier has no effect.
void reInputSystem::SetRequiredController(int player, bool required) {
  if (ValidPlayer(player) && player <= int(m_required.size())) m_required[player - 1] = required;
}

const ilPeripheralConfig* reInputSystem::GetConfig(int set, ilPeripheralType type) const {
  if (!ValidSet(set) || type < 0 || type >= ilPeripheralType_TableSize) return nullptr;
  return m_configs[set][type];
}

// The ports are polled first, since the presence checks, the signature and the search for a
// missing controller all rest on what this frame's poll found.
void reInputSystem::Update() {
  ilPort::UpdateAll(false);
  m_previousSignature = m_signature;
  m_signature = 0;
  m_numPresent = 0;
  if (m_connected.size() < m_ports.size()) m_connected.resize(m_ports.size(), false);
  for (size_t i = 0; i < m_ports.size(); ++i) {
    ilPeripheral* primary = m_ports[i] ? m_ports[i]->PrimaryPeripheral() : nullptr;
    if (!primary) {
      // Forgetting the connection makes a peripheral that comes back go through SetAnalogState
      // again.
      m_connected[i] = false;
      continue;
    }
    ++m_numPresent;
    // Four bits per port hold type + 1, so an empty port stays 0 and differs from type 0. Type 1
    // on port 0 and type 0 on port 1 give 0x12. Types above 14 would spill into the next port's
    // bits.
    m_signature |= uint32_t(primary->Type() + 1) << (4 * i);
    if (!m_connected[i]) primary->SetAnalogState(true, false);
    m_connected[i] = true;
  }
  // GetPeripheralConfig gives 1 for a racing layout, and applying 1 looks the chosen layout up
  // again.
  if (m_signature != m_previousSignature)
    for (int n = 1; n <= m_numPlayers; ++n) SetPeripheralConfig(GetPeripheralConfig(n), n);
  m_missingControllerPlayer = 0;
  // The lowest player number wins. A required player with no ports mapped counts as missing too.
  for (int player = 1; player <= c_numPlayers; ++player) {
    if (player > int(m_required.size()) || !m_required[player - 1]) continue;
    bool any = false;
    for (int p : m_playerPorts[player - 1])
      if (p < int(m_connected.size()) && m_connected[p]) any = true;
    if (!any) {
      m_missingControllerPlayer = player;
      break;
    }
  }
}
