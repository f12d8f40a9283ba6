/*
 * Puts different sources of driving input behind the one reCarController interface, so the manager
 * can update them without knowing their kind. Player and AI controllers fetch their inputs in
 * Update, whereas a ghost waits for SetControllerInputs. The manager keeps a separate list for
 * each kind, which is what lets its typed getters cast without a check.
 */
#pragma once
// The race's controllers: the player's (from the pads), the AI's (from its
// driver's outputs) and the ghost's (fed a stored word each frame), and the
// manager that owns every controller of a race and updates them once a
// frame, list by list: players, link masters, link slaves, AI, ghosts.
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarController.h"

class rePlayerCarController : public reCarController {
 public:
  explicit rePlayerCarController(int playerIndex);
  void Update() override;
  int GetPlayerIndex() const override { return m_playerIndex; }
  void PutLinkControllerMessage(unsigned char carIndex) override;
  void OnLinkControllerMessage() override;
  void UseLatestControllerInputs() override;
  bool IsSteeringWheel(int peripheralType) const;
  bool IsUSBSteeringWheel(int peripheralType) const;

 protected:
  // Handed to the input system unchanged; the manager numbers players from 1.
  int32_t m_playerIndex;
};

class reAiCarController : public reCarController {
 public:
  reAiCarController();
  void Update() override;
  // The driver's outputs do not go into a link message: a no-input message takes their place, and
  // on receipt a byte is skipped, not applied.
  void PutLinkControllerMessage(unsigned char carIndex) override { PutNoInputMessage(carIndex); }
  void OnLinkControllerMessage() override { SkipLinkMessageByte(); }
  void UseLatestControllerInputs() override {}
  // The driver is borrowed and must stay valid while set, because Update calls it. Null turns
  // Update into a no-op.
  void SetAiDriverInControl(reCarAiDriverLink* driver) { m_aiDriver = driver; }
  reCarAiDriverLink* GetAiDriverInControl() const { return m_aiDriver; }

 private:
  reCarAiDriverLink* m_aiDriver;
};

class reGhostCarController : public reCarController {
 public:
  // Empty, so the word last supplied survives the manager's update.
  void Update() override {}
  void PutLinkControllerMessage(unsigned char carIndex) override { PutNoInputMessage(carIndex); }
  void OnLinkControllerMessage() override { SkipLinkMessageByte(); }
  void UseLatestControllerInputs() override {}
  // Replaces the whole packed word; nothing of the previous frame is merged in.
  void SetControllerInputs(uint32_t word) { m_packed = word; }
};

class reCarControllerManager {
 public:
  reCarControllerManager(int players, int linkSlaves, int aiControllers, bool link, int ghostsPerPlayer);
  ~reCarControllerManager();
  // A copy would hold the same raw pointers, and both destructors would delete them.
  reCarControllerManager(const reCarControllerManager&) = delete;
  reCarControllerManager& operator=(const reCarControllerManager&) = delete;
  static reCarControllerManager* GetInstance() { return s_instance; }

  void Reset();
  void Update();
  reCarController* GetPlayerCarController(int i) const;
  reCarController* GetLinkSlaveCarController(int i) const { return At(m_linkSlaves, i); }
  // The cast holds because the constructor puts nothing but reAiCarController objects into m_ai.
  reAiCarController* GetAiCarController(int i) const { return static_cast<reAiCarController*>(At(m_ai, i)); }
  reGhostCarController* GetGhostCarController(int player, int slot) const;
  // Zero when the manager was built with link set; LinkMasterCount then gives the local players.
  int PlayerCount() const { return int(m_players.size()); }
  int LinkMasterCount() const { return int(m_linkMasters.size()); }
  int LinkSlaveCount() const { return int(m_linkSlaves.size()); }
  int AiCount() const { return int(m_ai.size()); }
  int GhostCount() const { return int(m_ghosts.size()); }

 private:
  static reCarController* At(const std::vector<reCarController*>& list, int i);

  std::vector<reCarController*> m_players;
  std::vector<reCarController*> m_linkMasters;
  std::vector<reCarController*> m_linkSlaves;
  std::vector<reCarController*> m_ai;
  std::vector<reCarController*> m_ghosts;
  static reCarControllerManager* s_instance;
};
