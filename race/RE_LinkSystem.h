#pragma once
// The message layer of link play: one packet a frame, framed with a header
// (magic 1007, sent counter, received counter) and read message by message;
// the search for the other console and the election of the one that leads;
// packet counts that notice a lost peer. The race's messages ride on it.
// Main thread only; the one instance is made by its owner (the race link or
// a tool) and found through GetInstance.
//
// States: 0 off (nothing sent), 1 searching (every packet says
// HelloAnyoneThere), 2 elected (the next packet says SlaveMe), 3 joined
// (connected; the next packet goes out, nothing is read), 4 connected.
#include <cstdint>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/ZOR_String.h"
#include "race/WK_Socket.h"

class reLinkSystem {
 public:
  enum State : int32_t {
    State_Off = 0,
    State_Searching = 1,
    State_Elected = 2,
    State_Joined = 3,
    State_Connected = 4,
  };
  enum Message : uint8_t {
    Message_End = 0,  // a type byte 0 ends the reading of a packet
    Message_Null = 1,
    Message_HelloAnyoneThere = 2,
    Message_SlaveMe = 3,
  };
  static const uint16_t c_magic = 1007;
  static const int c_headerBytes = 10;
  static const int c_bufferBytes = 512;
  // Packets sent while connected without one received before the peer is
  // taken as lost.
  static const int32_t c_lostPeerPackets = 6;

  // Binds the socket calls (fatal when the socket service does not answer),
  // makes the socket, both buffers and streams; state off. A second instance
  // is a fatal error.
  reLinkSystem();
  ~reLinkSystem();
  static reLinkSystem* GetInstance() { return s_instance; }

  // true: off -> searching (else nothing changes); false: off, both counters 0.
  void SetConnectable(bool connectable);
  bool IsConnected() const;

  // Starts a message; an empty packet first gets its header (the sent
  // counter counts on while connected). The payload follows through
  // PutMessageDataStream.
  void PutMessage(unsigned char type);
  bqBinaryMemoryOutputStream& PutMessageDataStream();
  // The packet being built, its length PutMessageDataStream().Tell().
  const uint8_t* GetOutData() const { return m_impl->outBuffer; }
  bqBinaryMemoryInputStream& GetMessageDataStream();
  // The next message's type; 0 once the read position is at or past the
  // packet's end (a payload read past it reads zeros).
  unsigned char GetMessage();
  // The layer's own types 1-3; any other is a fatal error.
  void DefaultMessageHandler(unsigned char type);
  // Once a frame after the caller's messages: adds the state's own message,
  // sends the packet if it holds anything (true) and empties it.
  bool SendMessages();
  // True when a packet with the magic has arrived and its messages wait.
  // Waits up to microseconds of profiler time (0: one look); false at once
  // while joined.
  bool CheckMessages(unsigned int microseconds);

  // The last packet sent, again byte for byte (its counters unchanged), for a
  // peer that may not have had it; false and nothing sent when not connected
  // or nothing went out since the link was made connectable.
  bool ResendLastPacket();
  // The peer is given up: off, as when its packets stop; a new
  // SetConnectable(true) searches again.
  void DropConnection();

  State GetState() const { return m_impl->state; }
  uint32_t GetSentCounter() const { return m_impl->sentCounter; }
  uint32_t GetReceivedCounter() const { return m_impl->receivedCounter; }
  uint32_t GetReceivedSize() const { return m_impl->receivedSize; }
  wkAddress GetLocalAddress() const { return m_impl->localAddress; }
  wkAddress GetRemoteAddress() const { return m_impl->remoteAddress; }
  // Packets the peer numbered but that never arrived while connected.
  uint32_t GetSkippedPackets() const { return m_impl->skippedPackets; }

 private:
  reLinkSystem(const reLinkSystem&) = delete;
  reLinkSystem& operator=(const reLinkSystem&) = delete;

  void OnLinkMessage_Null() {}
  void OnLinkMessage_HelloAnyoneThere();
  void OnLinkMessage_SlaveMe();
  bool getCheckedPacket();

  struct Impl {
    Impl();
    ~Impl();
    wkSocket* socket;
    uint8_t* outBuffer;
    uint8_t* inBuffer;
    bqBinaryMemoryOutputStream outStream;
    bqBinaryMemoryInputStream inStream;
    uint32_t receivedSize;
    uint32_t receivedCounter;
    uint32_t sentCounter;
    State state;
    wkAddress localAddress;
    wkAddress remoteAddress;
    // Beyond the record of the game: what a re-send needs, and the gaps seen.
    uint8_t lastPacket[c_bufferBytes];
    uint32_t lastPacketSize;
    uint32_t skippedPackets;
  };
  Impl* m_impl;
  static reLinkSystem* s_instance;
};

// The local menu position on the linked pre-race screens, and the UI's
// per-player input records. The names are kept, never sent.
class reLinkPreRaceManager {
 public:
  struct UIInput {
    bool flag;      // received, or waiting to be sent
    uint8_t input;  // zdInput
    uint8_t player; // zdPlayer
  };

  reLinkPreRaceManager();
  ~reLinkPreRaceManager();
  static reLinkPreRaceManager* s_instance;

  void SetLocalScreenName(const zorString& name) { m_localScreenName = name; }
  void SetLocalActiveItemName(const zorString& name) { m_localActiveItemName = name; }
  const zorString& GetLocalScreenName() const { return m_localScreenName; }
  const zorString& GetLocalActiveItemName() const { return m_localActiveItemName; }

  // Written and read by the UI directly: receive slots 0-3, send slots by
  // player number 1-4 (index player - 1).
  UIInput m_received[4];
  UIInput m_toSend[4];

 private:
  reLinkPreRaceManager(const reLinkPreRaceManager&) = delete;
  reLinkPreRaceManager& operator=(const reLinkPreRaceManager&) = delete;

  zorString m_localScreenName;
  zorString m_localActiveItemName;
};
