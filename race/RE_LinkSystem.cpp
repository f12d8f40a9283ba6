/*
 * Carries packets between two consoles and moves the link through its states. PutMessage builds a
 * packet in the out buffer; SendMessages adds the state's own message, sends the packet and keeps
 * a copy for ResendLastPacket. CheckMessages brings a packet in, after which the caller takes its
 * types from GetMessage and passes the layer's own to DefaultMessageHandler, whose handlers
 * advance the search. The two counters in the header, kept in Impl, show skipped packets and a
 * silent peer. The pre-race class at the end holds menu records and shares no state with the link.
 */
#include "race/RE_LinkSystem.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_Profiler.h"
#include "platform/ee/ee_kernel.h"

reLinkSystem* reLinkSystem::s_instance = nullptr;
reLinkPreRaceManager* reLinkPreRaceManager::s_instance = nullptr;

namespace {
uint8_t* NewLinkBuffer() {
  uint8_t* b = new uint8_t[reLinkSystem::c_bufferBytes];
  std::memset(b, 0, reLinkSystem::c_bufferBytes);
  return b;
}
}  // namespace

// The streams are built over the buffers, which works because Impl declares the buffers first and
// members are initialised in the order of declaration.
reLinkSystem::Impl::Impl()
    : socket(wkSystem::CreateLinkSocket()),
      outBuffer(NewLinkBuffer()),
      inBuffer(NewLinkBuffer()),
      outStream(outBuffer, c_bufferBytes),
      inStream(inBuffer, c_bufferBytes),
      receivedSize(0),
      receivedCounter(0),
      sentCounter(0),
      state(State_Off),
      localAddress(wkSystem::GetLocalAddress()),
      remoteAddress(wkAddress_Self),
      lastPacketSize(0),
      skippedPackets(0) {
  std::memset(lastPacket, 0, sizeof lastPacket);
}

reLinkSystem::Impl::~Impl() {
  delete socket;
  delete[] outBuffer;
  delete[] inBuffer;
}

reLinkSystem::reLinkSystem() : m_impl(nullptr) {
  if (s_instance) zorFATAL("reLinkSystem::reLinkSystem : there is one already\n");
  if (!wkSystem::Bind()) zorFATAL("reLinkSystem::reLinkSystem : the socket service does not answer\n");
  // Impl's constructor makes the socket and asks for the local address, so it runs after Bind has
  // succeeded.
  m_impl = new Impl;
  s_instance = this;
}

reLinkSystem::~reLinkSystem() {
  wkSystem::WaitForCommand();  // the service may still be reading the out buffer's copy
  delete m_impl;
  if (s_instance == this) s_instance = nullptr;
}

void reLinkSystem::SetConnectable(bool connectable) {
  Impl& s = *m_impl;
  if (connectable) {
    if (s.state == State_Off) s.state = State_Searching;
    return;
  }
  s.state = State_Off;
  s.sentCounter = 0;
  s.receivedCounter = 0;
  s.lastPacketSize = 0;
}

bool reLinkSystem::IsConnected() const {
  return m_impl->state == State_Joined || m_impl->state == State_Connected;
}

void reLinkSystem::PutMessage(unsigned char type) {
  Impl& s = *m_impl;
  if (s.outStream.Tell() == 0) {
    // Counted before it is written, so the first packet begun while connected carries 1. Packets
    // of the search carry the counter unraised, and the peer does not count them either, so both
    // sides start level.
    if (IsConnected()) ++s.sentCounter;
    unsigned short magic = c_magic;
    s.outStream.Serialise(magic);
    s.outStream.Serialise(s.sentCounter);
    s.outStream.Serialise(s.receivedCounter);
  }
  s.outStream.Serialise(type);
}

bqBinaryMemoryOutputStream& reLinkSystem::PutMessageDataStream() { return m_impl->outStream; }
bqBinaryMemoryInputStream& reLinkSystem::GetMessageDataStream() { return m_impl->inStream; }

unsigned char reLinkSystem::GetMessage() {
  Impl& s = *m_impl;
  // Past the end too: a payload longer than the packet left the position beyond it.
  if (uint32_t(s.inStream.Tell()) >= s.receivedSize) return 0;
  unsigned char type = 0;
  s.inStream.Serialise(type);
  return type;
}

void reLinkSystem::DefaultMessageHandler(unsigned char type) {
  switch (type) {
    case Message_Null: OnLinkMessage_Null(); break;
    case Message_HelloAnyoneThere: OnLinkMessage_HelloAnyoneThere(); break;
    case Message_SlaveMe: OnLinkMessage_SlaveMe(); break;
    default: zorFATAL("reLinkSystem::DefaultMessageHandler : unknown message %d\n", int(type));
  }
}

void reLinkSystem::OnLinkMessage_HelloAnyoneThere() {
  Impl& s = *m_impl;
  // Both consoles may hear a hello, but the comparison holds on just one of them, the one with the
  // higher address; the other stays searching until SlaveMe joins it.
  if (s.state == State_Searching && s.localAddress > s.remoteAddress) s.state = State_Elected;
}

void reLinkSystem::OnLinkMessage_SlaveMe() {
  Impl& s = *m_impl;
  if (s.state == State_Searching) s.state = State_Joined;
}

bool reLinkSystem::SendMessages() {
  Impl& s = *m_impl;
  switch (s.state) {
    case State_Joined: s.state = State_Connected; break;
    case State_Elected:
      // Put while the state is still elected, so this packet does not raise the sent counter.
      PutMessage(Message_SlaveMe);
      s.state = State_Joined;
      break;
    case State_Searching: PutMessage(Message_HelloAnyoneThere); break;
    default: break;
  }
  const int size = s.outStream.Tell();
  if (size == 0) return false;
  if (!s.outStream.Good())
    zorFATAL("reLinkSystem::SendMessages : the packet is longer than its %d-byte buffer\n", c_bufferBytes);
  s.socket->Send(s.outBuffer, unsigned(size));
  std::memcpy(s.lastPacket, s.outBuffer, size_t(size));
  s.lastPacketSize = uint32_t(size);
  // Position 0 is what makes the next PutMessage write a new header.
  s.outStream.Seek(0);
  return true;
}

bool reLinkSystem::ResendLastPacket() {
  Impl& s = *m_impl;
  if (!IsConnected() || s.lastPacketSize == 0) return false;
  // The sent counter stays as it is, so re-sending does not bring the link closer to the
  // c_lostPeerPackets limit.
  s.socket->Send(s.lastPacket, s.lastPacketSize);
  return true;
}

void reLinkSystem::DropConnection() {
  m_impl->state = State_Off;
  m_impl->lastPacketSize = 0;
}

bool reLinkSystem::getCheckedPacket() {
  Impl& s = *m_impl;
  s.inStream.Seek(0);
  s.inStream.SetGood(true);
  int tag = 0;
  unsigned int address0 = 0, address1 = 0;
  const int size = wkSystem::Receive(&tag, &address0, &address1, s.inBuffer);
  s.receivedSize = size > 0 ? uint32_t(size) : 0;
  if (size > 0) {
    // What lies beyond the packet reads as zeros, never as an older packet.
    std::memset(s.inBuffer + size, 0, size_t(c_bufferBytes - size));
    s.remoteAddress = wkAddress{address0, address1};
    unsigned short magic = 0;
    s.inStream.Serialise(magic);
    if (magic != c_magic || size < c_headerBytes) {
      s.receivedSize = 0;
      return false;
    }
    uint32_t peerSent = 0, peerReceived = 0;
    s.inStream.Serialise(peerSent);
    s.inStream.Serialise(peerReceived);
    if (IsConnected()) {
      ++s.receivedCounter;
      // With 5 received and a packet numbered 8, the counter goes to 6, two packets (6 and 7) are
      // added to the skipped ones, and the counter is set to 8. A repeat gives a negative
      // difference and adds nothing.
      if (s.receivedCounter != peerSent) {
        if (int32_t(peerSent - s.receivedCounter) > 0) s.skippedPackets += peerSent - s.receivedCounter;
        s.receivedCounter = peerSent;
      }
    }
    return true;
  }
  // Sent 20 against received 14 switches the link off. The signed difference stays right when the
  // counters wrap to 0.
  if (IsConnected() && int32_t(s.sentCounter - s.receivedCounter) >= c_lostPeerPackets) s.state = State_Off;
  return false;
}

bool reLinkSystem::CheckMessages(unsigned int microseconds) {
  if (m_impl->state == State_Joined) return false;
  if (microseconds == 0) return getCheckedPacket();
  const float start = zorProfiler::GetCurrentTime();
  const float limit = float(microseconds) * 0.000001f;
  float now = start;
  bool arrived = false;
  for (;;) {
    if (now - start >= limit) break;
    if (getCheckedPacket()) {
      arrived = true;
      break;
    }
    // The virtual clock moves only while the program waits.
    eeWaitHook("reLinkSystem::CheckMessages");
    now = zorProfiler::GetCurrentTime();
  }
  eeWaitDone();
  return arrived;
}

reLinkPreRaceManager::reLinkPreRaceManager() {
  if (s_instance) zorFATAL("reLinkPreRaceManager::reLinkPreRaceManager : there is one already\n");
  std::memset(m_received, 0, sizeof m_received);
  std::memset(m_toSend, 0, sizeof m_toSend);
  s_instance = this;
}

reLinkPreRaceManager::~reLinkPreRaceManager() {
  if (s_instance == this) s_instance = nullptr;
}
