#pragma once
// The race over the link: once a frame each console sends the inputs of the
// cars its own players drive (source cars) and simulates only when the
// other's inputs for the frame have arrived (target cars), with one frame of
// input delay; checksums of the source cars' poses find a divergence. While
// paused the exchange carries the players' menu inputs and the pause
// request. Main thread only; needs the reLinkSystem instance.
//
// A packet that does not come: each Receive in exchange state 2 waits 0.5 s
// and then sends this console's last packet again (the peer's service drops
// repeats); after 60 of them (30 s) the peer is lost: the link goes off,
// synchronised becomes false, the target cars' inputs neutral, and the race
// goes on without the link. So it does at once when the link layer drops
// the peer after the exchange began.
//
// A lost packet costs no frame of inputs: each race packet carries the
// previous packet's inputs again, with their frame number, before its own
// (docs/link.md). A console a packet ahead has its next packet taken in place
// of a lost one; the inputs of the lost frame are taken from it, its own are
// kept for the frame after, and so are its checksums, which belong to that
// frame.
//
// A field that differs from the peer's never misreads a packet: checksums are
// read by the sender's count (a count other than the target cars here is out
// of step), an AI's marker for a target car is passed over, and a master's
// word for an index without a target car is skipped.
#include <cstdint>

class reCar;

// What link play reaches of the race's cars: each car's controller link
// operations, the pose its checksum covers, and the checksum. The race
// installs it; the link never owns it.
class reLinkCarAccess {
 public:
  virtual ~reLinkCarAccess() {}
  // The source car's controller writes its message 8 (type, index, its bytes).
  virtual void PutLinkControllerMessage(reCar* car, unsigned char index) = 0;
  // The target car's controller takes a master's word that came over the link.
  virtual void SetTargetInputs(reCar* car, uint32_t word) = 0;
  virtual void UseLatestControllerInputs(reCar* car) = 0;
  // The car's controller word goes neutral (the peer is lost).
  virtual void SetNeutralInputs(reCar* car) = 0;
  // The car's position (x, y, z) and its physics body's orientation quaternion.
  virtual void GetSyncPose(const reCar* car, float position[3], float orientation[4]) = 0;
  virtual uint32_t GetDataChecksum(const void* data, int size, uint32_t seed) = 0;
};

class reLinkRaceManager {
 public:
  enum From { From_Source = 0, From_Target = 1 };
  enum UIMessage : int { UIMessage_None = 0, UIMessage_PauseRequest = 1 };
  enum ExchangeState { Exchange_NotStarted = 0, Exchange_Ready = 1, Exchange_Sent = 2 };
  static const int c_maxCars = 4;
  static const unsigned int c_waitMicroseconds = 500000;
  static const int c_timeoutsBeforeLost = 60;

  // Sets the instance and makes the link connectable; cars is the race's.
  explicit reLinkRaceManager(reLinkCarAccess* cars);
  ~reLinkRaceManager();
  static reLinkRaceManager* s_instance;

  // At most four of each; a fifth is a fatal error. The other console's
  // source car i must be this one's target car i.
  void AddSourceCar(reCar* car);
  void AddTargetCar(reCar* car);

  // Once a frame: Receive before the simulation, Send after it.
  void Receive();
  void Send();
  // False: the race skips its car simulation this frame. Always true once
  // the peer is lost.
  bool AllowSimulate() const { return m_cars.allowSimulate || m_peerLost; }
  bool IsSynchronised() const { return m_cars.synchronised; }
  bool IsPeerLost() const { return m_peerLost; }
  void SetUIMode(bool paused) { m_uiMode = paused; }
  bool GetUIMode() const { return m_uiMode; }
  int GetExchangeState() const { return m_cars.exchangeState; }
  uint32_t GetFrameCounter() const { return m_cars.frameCounter; }

  unsigned int generateCRC(From from, int index);

  // UI commands by local slot 0-3 (UI player p uses slot p - 1); slots
  // outside 0-3 are ignored.
  void SetInputToSend(int slot, int input, int player);
  bool IsUICommandWaiting(int slot) const;
  int GetWaitingUICommand(int slot);
  int GetWaitingUIPlayer(int slot);
  void SetUIMessageToSend(UIMessage message);
  bool IsUIMessageWaiting() const { return m_ui.messageWaiting; }
  UIMessage PeakAtWaitingUIMessage() const { return U08ToUIMessage(m_ui.receivedMessage); }
  UIMessage GetWaitingUIMessage();

  static uint8_t UIMessageToU08(UIMessage message) { return message == UIMessage_PauseRequest ? 1 : 0; }
  static UIMessage U08ToUIMessage(uint8_t b) { return b == 1 ? UIMessage_PauseRequest : UIMessage_None; }
  static uint8_t ZdPlayerToU08(int player) { return player >= 0 && player <= 4 ? uint8_t(player) : 0; }
  // The other console's players 1-4 are UI players 5-8 here.
  static int U08ToZdPlayer(uint8_t b) { return b >= 1 && b <= 4 ? b + 4 : 0; }
  static uint8_t ZdInputToU08(int input) { return input >= 1 && input <= 6 ? uint8_t(input) : 0; }
  static int U08ToZdInput(uint8_t b) { return b >= 1 && b <= 6 ? b : 0; }

 private:
  reLinkRaceManager(const reLinkRaceManager&) = delete;
  reLinkRaceManager& operator=(const reLinkRaceManager&) = delete;

  // The inputs of one frame as a packet carries them.
  struct FrameInputs {
    bool numbered;  // a message 10 closed them
    uint32_t frame;
    bool hasWord[c_maxCars];
    uint32_t words[c_maxCars];
  };
  struct Checksums {
    int count;
    uint32_t sums[c_maxCars];
  };

  void HandlePacket();
  void TakeInputs(const FrameInputs& inputs);
  void CompareChecksums(const Checksums& sums);
  void PutPreviousInputs();
  void PutUICommands();
  void PutChecksums();
  void LosePeer();

  struct CarRecord {
    reCar* sourceCars[c_maxCars];
    int sourceCount;
    reCar* targetCars[c_maxCars];
    int targetCount;
    bool allowSimulate;
    uint32_t frameCounter;
    int exchangeState;
    bool synchronised;
  };
  struct UIRecord {
    bool sendFlags[4];
    bool waitingFlags[4];
    uint8_t inputToSend[4];
    uint8_t receivedInput[4];
    uint8_t playerToSend[4];
    uint8_t receivedPlayer[4];
    bool messageSendFlag;
    bool messageWaiting;
    uint8_t messageToSend;
    uint8_t receivedMessage;
  };

  bool m_uiMode;
  CarRecord m_cars;
  UIRecord m_ui;
  reLinkCarAccess* m_access;
  int m_timeouts;  // Receives in a row that waited in vain
  bool m_peerLost;
  // The peer's frame whose inputs come next, and those of the frame after
  // when a packet brought them early.
  uint32_t m_nextFrame;
  bool m_haveEarly;
  FrameInputs m_early;
  Checksums m_earlySums;
  // This console's last inputs sent (messages 8 or 9 and 10), to be sent again.
  uint8_t m_previousInputs[64];
  int m_previousSize;
};
