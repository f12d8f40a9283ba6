// Link play's message layer and socket calls, over the socket service's
// in-process pair: the test holds the other console's end and speaks for it
// byte by byte. The virtual clock moves only while the link waits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/ZOR_Profiler.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_kernel.h"
#include "platform/sif/sif_iop.h"
#include "race/RE_LinkSystem.h"
#include "race/WK_Socket.h"
#include "tests/platform/sock/sock_fixture.h"
#include "z8_fatal.h"

namespace linktest {

using socktest::Packet;

constexpr SockAddress c_low{0x0A000001, 5};
constexpr SockAddress c_high{0x0A000001, 7};

typedef std::vector<uint8_t> Bytes;

Bytes Header(uint32_t sent, uint32_t received) { return Packet(sent, received).bytes; }
Bytes With(Bytes b, std::initializer_list<uint8_t> tail) {
  b.insert(b.end(), tail);
  return b;
}

class LinkSystemTest : public testing::Test {
 protected:
  void Start(SockAddress local, SockAddress peer) {
    m_wasVirtual = pfCyclesIsVirtual();
    pfCyclesSetVirtual(true);
    sifIopReset();
    eeKernelReset();
    ASSERT_TRUE(sockStart(SockConfig{SOCK_TRANSPORT_PAIR, local, peer}));
    link = new reLinkSystem;
  }
  void TearDown() override {
    delete link;
    sockStop();
    pfCyclesSetVirtual(m_wasVirtual);
  }
  // The next packet the link sent (empty: none).
  Bytes Sent() {
    uint8_t b[600];
    const uint32_t n = sockPairReceive(b, sizeof b);
    return Bytes(b, b + (n < sizeof b ? n : sizeof b));
  }
  void Hear(const Packet& p) { sockPairSend(p.bytes.data(), p.Size()); }
  // Every message of the packet waiting, the layer's own handled; the race's
  // types noted.
  std::vector<uint8_t> Read() {
    std::vector<uint8_t> types;
    for (uint8_t t = link->GetMessage(); t != 0; t = link->GetMessage()) {
      types.push_back(t);
      if (t == 10) {
        unsigned v;
        link->GetMessageDataStream().Serialise(v);
      } else {
        link->DefaultMessageHandler(t);
      }
    }
    return types;
  }
  // Through the election as the leader (local c_high) to connected.
  void ConnectAsLeader() {
    Start(c_high, c_low);
    link->SetConnectable(true);
    Hear(Packet(0, 0).U8(2));
    ASSERT_TRUE(link->CheckMessages(0));
    Read();
    ASSERT_TRUE(link->SendMessages());  // SlaveMe
    Sent();
    ASSERT_FALSE(link->SendMessages());
    ASSERT_EQ(reLinkSystem::State_Connected, link->GetState());
  }
  // One message 10 in a packet of its own.
  void SendFrame(unsigned frame) {
    link->PutMessage(10);
    link->PutMessageDataStream().Serialise(frame);
    ASSERT_TRUE(link->SendMessages());
  }

  reLinkSystem* link = nullptr;

 private:
  bool m_wasVirtual = false;
};

TEST(LinkAddress, OrderAndRounding) {
  const struct {
    wkAddress a, b;
    bool greater;
  } order[] = {
      {{1, 7}, {1, 5}, true},
      {{1, 5}, {1, 7}, false},
      {{1, 5}, {1, 5}, false},
      {{2, 0}, {1, 0xFFFFFFFFu}, true},
      {{0x80000000u, 0}, {1, 0}, true},  // unsigned words
      {{1, 0x80000000u}, {1, 1}, true},
  };
  for (const auto& c : order)
    EXPECT_EQ(c.greater, c.a > c.b) << c.a.m_word0 << "," << c.a.m_word1 << " > " << c.b.m_word0 << "," << c.b.m_word1;
  EXPECT_TRUE(wkAddress_Broadcast > wkAddress_Self);
  EXPECT_EQ(0xFFFFFFFFu, wkAddress_Broadcast.m_word1);
  const unsigned rounded[][3] = {{8, 64, 64}, {64, 64, 64}, {65, 64, 128}, {0, 64, 0}, {512, 64, 512}};
  for (const auto& r : rounded) EXPECT_EQ(r[2], wkSystem::roundUp(r[0], r[1])) << r[0];
}

// A stand-in for the socket service behind the shared client: it keeps the
// request it was sent and answers a reply the test wrote.
struct FakeService {
  static constexpr uint32_t c_id = 0x7E57534B;
  Bytes request;
  uint8_t reply[512];
  static void Serve(uint32_t, const void* send, uint32_t sendSize, void* reply, uint32_t replySize, void* context) {
    FakeService& s = *static_cast<FakeService*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(send);
    s.request.assign(p, p + sendSize);
    if (reply) std::memcpy(reply, s.reply, replySize < 512 ? replySize : 512);
  }
};

class SocketCallsTest : public testing::Test {
 protected:
  void SetUp() override {
    sifIopReset();
    sifRegisterRpcServer(FakeService::c_id, &FakeService::Serve, &service);
    sceSifInitRpc(0);
    m_saved = g_sifClientData;
    ASSERT_EQ(0, sceSifBindRpc(&g_sifClientData, FakeService::c_id, 0));
    std::memset(service.reply, 0, sizeof service.reply);
  }
  void TearDown() override {
    sifRemoveRpcServer(FakeService::c_id);
    g_sifClientData = m_saved;
  }
  FakeService service;

 private:
  SifRpcClientData m_saved;
};

TEST_F(SocketCallsTest, SendLaysOutTheRequestRoundedTo64Bytes) {
  const struct {
    int size;
    size_t sent;
  } cases[] = {{1, 64}, {56, 64}, {57, 128}, {496, 512}};
  for (const auto& c : cases) {
    Bytes data(size_t(c.size));
    for (int i = 0; i < c.size; ++i) data[size_t(i)] = uint8_t(0x80 + i);
    wkSystem::Send(c_sockSocketId, c.size, data.data());
    ASSERT_EQ(c.sent, service.request.size()) << c.size;
    EXPECT_EQ(c_sockSocketId, sockGetLe32(&service.request[0]));
    EXPECT_EQ(uint32_t(c.size), sockGetLe32(&service.request[4]));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), service.request.begin() + 8)) << c.size;
    for (size_t i = 8 + size_t(c.size); i < c.sent; ++i) ASSERT_EQ(0, service.request[i]) << c.size << " at " << i;
  }
}

TEST_F(SocketCallsTest, ReceiveCopiesAPacketAndDropsAnOverlongReply) {
  const struct {
    uint32_t length;
    int answer;
  } cases[] = {{0, 0}, {10, 10}, {496, 496}, {497, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) {
    sockPutLe32(service.reply + 0, c.length);
    sockPutLe32(service.reply + 4, 0x0A000001);
    sockPutLe32(service.reply + 8, 27101);
    sockPutLe32(service.reply + 12, 9);
    for (int i = 16; i < 512; ++i) service.reply[i] = uint8_t(i);
    uint8_t data[600];
    std::memset(data, 0xCD, sizeof data);
    int tag = -1;
    unsigned a0 = 1, a1 = 1;
    EXPECT_EQ(c.answer, wkSystem::Receive(&tag, &a0, &a1, data)) << c.length;
    if (c.answer > 0) {
      EXPECT_EQ(9, tag);
      EXPECT_EQ(0x0A000001u, a0);
      EXPECT_EQ(27101u, a1);
      EXPECT_EQ(0, std::memcmp(data, service.reply + 16, size_t(c.answer)));
      EXPECT_EQ(0xCD, data[c.answer]);
    } else {
      // Nothing copied, no address taken.
      EXPECT_EQ(0xCD, data[0]);
      EXPECT_EQ(-1, tag);
      EXPECT_EQ(1u, a0);
    }
  }
}

TEST_F(SocketCallsTest, SendingMoreThanAPacketIsFatalNamingTheSize) {
  uint8_t data[600] = {};
  EXPECT_FATAL(wkSystem::Send(c_sockSocketId, 497, data), "wkSystem::Send : 497 bytes do not fit");
  EXPECT_FATAL(wkSystem::Send(c_sockSocketId, 0, data), "wkSystem::Send : 0 bytes do not fit");
  wkSocket socket(c_sockSocketId);
  EXPECT_FATAL(socket.Send(data, 0x80000001u), "wkSocket::Send : 2147483649 bytes do not fit");
}

TEST_F(LinkSystemTest, TheGreaterAddressLeadsTheOtherFollows) {
  Start(c_high, c_low);
  EXPECT_EQ(reLinkSystem::State_Off, link->GetState());
  EXPECT_FALSE(link->SendMessages());  // off: nothing of its own
  link->SetConnectable(true);
  EXPECT_TRUE(link->SendMessages());
  EXPECT_EQ(With(Header(0, 0), {2}), Sent());
  Hear(Packet(0, 0).U8(2));
  ASSERT_TRUE(link->CheckMessages(0));
  EXPECT_EQ(0x0A000001u, link->GetRemoteAddress().m_word0);
  EXPECT_EQ(5u, link->GetRemoteAddress().m_word1);
  Read();
  EXPECT_EQ(reLinkSystem::State_Elected, link->GetState());
  EXPECT_FALSE(link->IsConnected());
  EXPECT_TRUE(link->SendMessages());
  EXPECT_EQ(With(Header(0, 0), {3}), Sent());
  EXPECT_EQ(reLinkSystem::State_Joined, link->GetState());
  EXPECT_TRUE(link->IsConnected());
  // Joined: a packet waits, but nothing is read until the next one is out.
  Hear(Packet(1, 0).U8(10).U32(1));
  EXPECT_FALSE(link->CheckMessages(0));
  EXPECT_FALSE(link->SendMessages());  // an empty packet sends nothing
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(reLinkSystem::State_Connected, link->GetState());
  EXPECT_TRUE(link->CheckMessages(0));
  EXPECT_EQ(std::vector<uint8_t>{10}, Read());
  SendFrame(1);
  EXPECT_EQ(With(Header(1, 1), {10, 1, 0, 0, 0}), Sent());
}

TEST_F(LinkSystemTest, TheSmallerOrAnEqualAddressWaitsForSlaveMe) {
  for (const SockAddress local : {c_low, c_high}) {
    Start(local, c_high);
    link->SetConnectable(true);
    link->SetConnectable(true);  // nothing more while searching
    for (int frame = 0; frame < 3; ++frame) {
      Hear(Packet(0, 0).U8(2));
      ASSERT_TRUE(link->CheckMessages(0));
      Read();
      EXPECT_EQ(reLinkSystem::State_Searching, link->GetState()) << local.port;
      EXPECT_TRUE(link->SendMessages());
      EXPECT_EQ(With(Header(0, 0), {2}), Sent());
    }
    if (local == c_low) {
      Hear(Packet(0, 0).U8(2).U8(3));
      ASSERT_TRUE(link->CheckMessages(0));
      Read();
      EXPECT_EQ(reLinkSystem::State_Joined, link->GetState());
      EXPECT_FALSE(link->SendMessages());
      EXPECT_EQ(reLinkSystem::State_Connected, link->GetState());
    }
    TearDown();
    link = nullptr;
  }
}

// The peer's search packets come twice and late; the link still elects once
// and sends one SlaveMe.
TEST_F(LinkSystemTest, ElectionUnderDuplicationAndDelay) {
  Start(c_high, c_low);
  sockPairSetFaults(SOCK_PAIR_TO_SERVICE, SockPairFaults{0, 0.5, 0.3, 3}, 55);
  link->SetConnectable(true);
  int slaveMes = 0, frames = 0;
  for (; frames < 40 && link->GetState() != reLinkSystem::State_Connected; ++frames) {
    Hear(Packet(0, 0).U8(2));
    if (link->CheckMessages(0)) Read();
    link->SendMessages();
    const Bytes p = Sent();
    if (p == With(Header(0, 0), {3})) ++slaveMes;
    eeFieldClockAdvance(1);
  }
  EXPECT_EQ(reLinkSystem::State_Connected, link->GetState());
  EXPECT_EQ(1, slaveMes);
  EXPECT_GE(frames, 4);  // nothing arrives before the delay
  // Late search packets of the peer change nothing now.
  for (int i = 0; i < 6; ++i) {
    eeFieldClockAdvance(1);
    if (link->CheckMessages(0)) Read();
  }
  EXPECT_EQ(reLinkSystem::State_Connected, link->GetState());
}

TEST_F(LinkSystemTest, CountersMoveOnlyWhileConnected) {
  Start(c_high, c_low);
  link->SetConnectable(true);
  Hear(Packet(9, 4).U8(1));
  ASSERT_TRUE(link->CheckMessages(0));  // not connected: taken, counters kept
  EXPECT_EQ(std::vector<uint8_t>{1}, Read());
  link->PutMessage(1);
  link->SendMessages();
  EXPECT_EQ(With(Header(0, 0), {1, 2}), Sent());
  EXPECT_EQ(0u, link->GetReceivedCounter());
  TearDown();
  link = nullptr;

  ConnectAsLeader();
  SendFrame(1);
  SendFrame(2);
  EXPECT_EQ(With(Header(1, 0), {10, 1, 0, 0, 0}), Sent());
  EXPECT_EQ(With(Header(2, 0), {10, 2, 0, 0, 0}), Sent());
  // The peer's counter is followed, a gap jumped and noted.
  const struct {
    uint32_t peerSent;
    uint32_t received;
    uint32_t skipped;
  } steps[] = {{1, 1, 0}, {2, 2, 0}, {5, 5, 2}, {6, 6, 2}};
  for (const auto& s : steps) {
    Hear(Packet(s.peerSent, 2).U8(10).U32(s.peerSent));
    ASSERT_TRUE(link->CheckMessages(0)) << s.peerSent;
    Read();
    EXPECT_EQ(s.received, link->GetReceivedCounter()) << s.peerSent;
    EXPECT_EQ(s.skipped, link->GetSkippedPackets()) << s.peerSent;
  }
  SendFrame(3);
  EXPECT_EQ(With(Header(3, 6), {10, 3, 0, 0, 0}), Sent());
  link->SetConnectable(false);
  EXPECT_EQ(0u, link->GetSentCounter());
  EXPECT_EQ(0u, link->GetReceivedCounter());
  EXPECT_EQ(reLinkSystem::State_Off, link->GetState());
}

// Six packets out and none back while connected: the peer is gone.
TEST_F(LinkSystemTest, SixUnansweredPacketsLoseThePeer) {
  for (const int unanswered : {5, 6}) {
    ConnectAsLeader();
    for (int i = 1; i <= unanswered; ++i) SendFrame(unsigned(i));
    EXPECT_FALSE(link->CheckMessages(0));
    EXPECT_EQ(unanswered >= 6 ? reLinkSystem::State_Off : reLinkSystem::State_Connected, link->GetState())
        << unanswered;
    if (unanswered >= 6) {
      EXPECT_FALSE(link->ResendLastPacket());
      link->SetConnectable(true);
      EXPECT_EQ(reLinkSystem::State_Searching, link->GetState());
    }
    TearDown();
    link = nullptr;
  }
}

TEST_F(LinkSystemTest, AWaitEndsAtItsTimeOrWithTheFirstPacket) {
  ConnectAsLeader();
  const float start = zorProfiler::GetCurrentTime();
  EXPECT_FALSE(link->CheckMessages(500000));
  const float waited = zorProfiler::GetCurrentTime() - start;
  EXPECT_GE(waited, 0.5f);
  EXPECT_LT(waited, 0.52f);  // within one field of it
  // A packet due four fields from now ends the wait there.
  sockPairSetFaults(SOCK_PAIR_TO_SERVICE, SockPairFaults{0, 0, 0, 4}, 1);
  Hear(Packet(1, 0).U8(10).U32(1));
  const uint32_t field = eeFieldCount();
  EXPECT_TRUE(link->CheckMessages(500000));
  EXPECT_EQ(4u, eeFieldCount() - field);
  // One look takes no time.
  EXPECT_FALSE(link->CheckMessages(0));
  EXPECT_EQ(4u, eeFieldCount() - field);
}

TEST_F(LinkSystemTest, ReadingStopsAtThePacketsEndAndBeyondItReadsZeros) {
  ConnectAsLeader();
  Packet full(1, 0);
  full.U8(11).U32(4);
  for (int i = 0; i < 4; ++i) full.U32(0xA0A0A0A0u + unsigned(i));
  Hear(full);
  ASSERT_TRUE(link->CheckMessages(0));
  // A packet shorter than the one before: the bytes after it are not the old ones.
  Hear(Packet(2, 0).U8(11).U32(1).U32(0x12345678));
  ASSERT_TRUE(link->CheckMessages(0));
  EXPECT_EQ(19u, link->GetReceivedSize());
  ASSERT_EQ(11, link->GetMessage());
  bqBinaryMemoryInputStream& in = link->GetMessageDataStream();
  int count = 0;
  in.Serialise(count);
  EXPECT_EQ(1, count);
  unsigned sums[3] = {};
  for (unsigned& s : sums) in.Serialise(s);  // three targets read where one came
  EXPECT_EQ(0x12345678u, sums[0]);
  EXPECT_EQ(0u, sums[1]);
  EXPECT_EQ(0u, sums[2]);
  EXPECT_EQ(0, link->GetMessage());
  EXPECT_EQ(0, link->GetMessage());
}

TEST_F(LinkSystemTest, AResendRepeatsTheLastPacketByteForByte) {
  Start(c_high, c_low);
  link->SetConnectable(true);
  link->SendMessages();
  Sent();
  EXPECT_FALSE(link->ResendLastPacket()) << "searching";
  TearDown();
  link = nullptr;
  ConnectAsLeader();
  SendFrame(7);
  const Bytes first = Sent();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(link->ResendLastPacket());
    EXPECT_EQ(first, Sent());
  }
  EXPECT_EQ(1u, link->GetSentCounter());
  link->DropConnection();
  EXPECT_FALSE(link->ResendLastPacket());
  EXPECT_TRUE(Sent().empty());
}

// Lock-step over a lossy link: each side answers the other's packet with its
// own and waits for the next. A packet lost either way stalls both until the
// waiting side sends its last one again; the peer, seeing a repeat, sends its
// answer again, and the service keeps the repeats of an answer out.
TEST_F(LinkSystemTest, ResendsCarryALockStepThroughLoss) {
  ConnectAsLeader();
  sockPairSetFaults(SOCK_PAIR_TO_SERVICE, SockPairFaults{0.25, 0.2, 0, 0}, 7);
  sockPairSetFaults(SOCK_PAIR_FROM_SERVICE, SockPairFaults{0.25, 0.2, 0, 0}, 8);
  uint32_t peerSeen = 0;  // the last of our counters the peer answered
  Packet peerLast;
  int resends = 0;
  // The peer: answers every new packet of ours, repeats its answer to a repeat.
  auto peer = [&]() {
    for (Bytes p = Sent(); !p.empty(); p = Sent()) {
      const uint32_t counter = sockGetLe32(&p[2]);
      if (counter > peerSeen) {
        peerSeen = counter;
        peerLast = Packet(counter, counter).U8(10).U32(counter * 100);
      }
      Hear(peerLast);
    }
  };
  const unsigned c_frames = 30;
  for (unsigned frame = 1; frame <= c_frames; ++frame) {
    SendFrame(frame);
    unsigned answer = 0;
    for (int tries = 0; tries < 60 && answer == 0; ++tries) {
      peer();
      if (link->CheckMessages(500000)) {
        ASSERT_EQ(10, link->GetMessage());
        link->GetMessageDataStream().Serialise(answer);
        ASSERT_EQ(0, link->GetMessage());
      } else {
        ASSERT_TRUE(link->ResendLastPacket());
        ++resends;
      }
    }
    ASSERT_EQ(frame * 100, answer) << "frame " << frame;  // the answer to this frame, not a stale one
  }
  EXPECT_GT(resends, 0);
  EXPECT_EQ(c_frames, link->GetReceivedCounter());
  EXPECT_EQ(0u, link->GetSkippedPackets());
}

TEST_F(LinkSystemTest, FatalErrors) {
  ConnectAsLeader();
  EXPECT_FATAL(link->DefaultMessageHandler(7), "reLinkSystem::DefaultMessageHandler : unknown message 7\n");
  EXPECT_FATAL(link->DefaultMessageHandler(12), "unknown message 12\n");
  EXPECT_FATAL(reLinkSystem second, "reLinkSystem::reLinkSystem : there is one already");
  auto fill = [this](int bytes) {
    link->PutMessage(1);
    for (int i = 0; i < bytes - 11; ++i) {
      unsigned char b = 1;
      link->PutMessageDataStream().Serialise(b);
    }
    link->SendMessages();
  };
  EXPECT_FATAL(fill(497), "wkSocket::Send : 497 bytes do not fit a link packet \\(at most 496\\)");
  EXPECT_FATAL(fill(600), "reLinkSystem::SendMessages : the packet is longer than its 512-byte buffer");
  fill(496);
  EXPECT_EQ(496u, Sent().size());
}

TEST(LinkPreRace, KeepsTheLocalNamesAndEmptySlots) {
  EXPECT_EQ(nullptr, reLinkPreRaceManager::s_instance);
  {
    reLinkPreRaceManager m;
    EXPECT_EQ(&m, reLinkPreRaceManager::s_instance);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FALSE(m.m_received[i].flag);
      EXPECT_FALSE(m.m_toSend[i].flag);
      EXPECT_EQ(0, m.m_toSend[i].input + m.m_toSend[i].player + m.m_received[i].input);
    }
    char name[] = "TrackSelect";
    m.SetLocalScreenName(name);
    m.SetLocalActiveItemName("Laps");
    name[0] = 'X';  // a copy is kept
    EXPECT_EQ("TrackSelect", std::string(m.GetLocalScreenName().c_str()));
    EXPECT_EQ("Laps", std::string(m.GetLocalActiveItemName().c_str()));
    EXPECT_FATAL(reLinkPreRaceManager second, "reLinkPreRaceManager::reLinkPreRaceManager : there is one already");
  }
  EXPECT_EQ(nullptr, reLinkPreRaceManager::s_instance);
}

}  // namespace linktest
