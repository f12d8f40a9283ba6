#pragma once
// The link race's car controllers and what the link reaches of the race's
// cars through them. A master drives a source car from the pads but keeps
// last frame's word current until the link manager commits the new one, so
// both consoles drive it with the same word on the same frame; a slave
// drives a target car with the words that arrive.
#include <cstdint>

#include "car/RE_CarController.h"
#include "race/RE_CarControllers.h"
#include "race/RE_LinkRaceManager.h"

class reLinkMasterCarController : public rePlayerCarController {
 public:
  explicit reLinkMasterCarController(int playerIndex);
  void Update() override;
  void PutLinkControllerMessage(unsigned char carIndex) override;
  void OnLinkControllerMessage() override;
  void UseLatestControllerInputs() override;
  uint32_t GetLatestWord() const { return m_latest; }

 private:
  uint32_t m_latest;
};

class reLinkSlaveCarController : public reCarController {
 public:
  void Update() override {}
  int GetPlayerIndex() const override { return 0; }
  void PutLinkControllerMessage(unsigned char carIndex) override;
  void OnLinkControllerMessage() override;
  void UseLatestControllerInputs() override;
};

// The controllers' messages written into and read from the link system's
// message streams (its instance at each call); installs itself as the
// controllers' channel while it lives.
class reLinkControllerChannel : public reCarControllerLinkChannel {
 public:
  reLinkControllerChannel();
  ~reLinkControllerChannel() override;
  void PutMessage(unsigned char type) override;
  void PutByte(unsigned char b) override;
  void PutWord(uint32_t w) override;
  unsigned char GetByte() override;
  uint32_t GetWord() override;
};

// The link race manager's view of real cars: each car's own controller, its
// position and its physics body's orientation, the race's checksum.
class reLinkRaceCars : public reLinkCarAccess {
 public:
  void PutLinkControllerMessage(reCar* car, unsigned char index) override;
  // Through the car's controller, as if read from the link.
  void SetTargetInputs(reCar* car, uint32_t word) override;
  void UseLatestControllerInputs(reCar* car) override;
  void SetNeutralInputs(reCar* car) override;
  void GetSyncPose(const reCar* car, float position[3], float orientation[4]) override;
  uint32_t GetDataChecksum(const void* data, int size, uint32_t seed) override;
};
