#pragma once
// The game's one input singleton: four controller ports, the players and
// their ports, the configuration sets read from "ctrlps2.txt" and the set
// current on each port. Game code asks it whether action bits of the current
// set are pressed or held on a port and what an axis reads; Update is the
// first input step of every frame. Main thread only.
#include <cstdint>
#include <vector>

#include "input/IL_Peripheral.h"
#include "input/IL_PeripheralConfig.h"
#include "input/IL_Port.h"

class bqStream;

struct rePortMap {
  int player;  // 0-3
  int port;    // port index 0-3
};

class reInputSystem final {
 public:
  // -1 none yet; 0 front end; 1 racing (the player's chosen layout); 2-4 the
  // other racing layouts; 5 title and attract screens; 6 replay.
  typedef int PeripheralConfig;
  static constexpr int c_numConfigSets = 7;
  static constexpr int c_numPlayers = 4;

  reInputSystem();
  ~reInputSystem();
  static reInputSystem* GetInstance() { return s_instance; }

  virtual void Startup();
  virtual void Shutdown();
  virtual void Update();
  virtual ilPort* GetPort(int player, int n) const;
  virtual int GetNumPorts(int player) const;
  virtual int GetNumPlayers() const { return m_numPlayers; }

  // The config argument is not used: the port's peripheral already carries
  // its current set.
  bool ButtonDown(const ilPort* port, unsigned mask, PeripheralConfig config) const;
  bool ButtonCurrent(const ilPort* port, unsigned mask, PeripheralConfig config) const;
  float AxisValue(const ilPort* port, unsigned axis, PeripheralConfig config) const;

  // player 0: every port.
  void SetPeripheralConfig(PeripheralConfig config, int player);
  // Layouts 1-4 read as 1; -1 for a player outside 1 to the number of ports.
  PeripheralConfig GetPeripheralConfig(int player) const;
  void SetPlayerRacingConfig(PeripheralConfig config, int player);
  PeripheralConfig GetPlayerRacingConfig(int player) const;
  void SetRequiredController(int player, bool required);
  void SetUpPlayerPortMapping(const rePortMap* map, int count);

  // Startup's reading of the configuration file alone (the tools' dump):
  // fatal errors as in Startup.
  void ReadControllerConfigs(const char* fileName);
  // The same over an open stream (text, or binary with its header).
  void ReadControllerConfigs(bqStream& stream, const char* fileName);
  const ilPeripheralConfig* GetConfig(int set, ilPeripheralType type) const;
  const ilConfigSymbolicMapping& SymbolicMapping() const { return m_mapping; }
  int NumPresentPeripherals() const { return m_numPresent; }
  uint32_t PeripheralSignature() const { return m_signature; }
  // The set stored for a port index; -1 outside the ports.
  PeripheralConfig PortConfig(int portIndex) const;

  // The action words of the file: every set's (set -1), or those of one set
  // (the racing layouts share theirs; the "TS_" words belong to none).
  static void FillSymbolicMapping(ilConfigSymbolicMapping* mapping, int set);

  // The first required player none of whose ports has a peripheral; 0 none.
  int m_missingControllerPlayer;

 private:
  reInputSystem(const reInputSystem&) = delete;
  reInputSystem& operator=(const reInputSystem&) = delete;
  void ApplyConfigToPort(PeripheralConfig config, int portIndex);
  void DeleteConfigs();

  ilConfigSymbolicMapping m_mapping;
  ilPeripheralConfig* m_configs[c_numConfigSets][ilPeripheralType_TableSize];
  std::vector<PeripheralConfig> m_portConfig;
  std::vector<ilPort*> m_ports;
  std::vector<int> m_playerPorts[c_numPlayers];
  PeripheralConfig m_racingConfig[c_numPlayers];
  int m_numPlayers;
  int m_numPresent;
  uint32_t m_signature;
  uint32_t m_previousSignature;
  std::vector<bool> m_connected;
  std::vector<bool> m_required;

  static reInputSystem* s_instance;
};

extern const char* const c_reControllerConfigFile;  // "ctrlps2.txt"
