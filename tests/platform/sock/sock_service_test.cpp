// The RPC server: both calls byte for byte, the counter rule on a link's
// life, staying through IOP reboots, and the configurations it refuses.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/pf_options.h"
#include "platform/hostfs/pf_hostfs.h"
#include "tests/platform/sif/iop_image_root.h"
#include "tests/platform/sock/sock_fixture.h"

namespace {

using socktest::Client;
using socktest::Packet;
using socktest::PairTest;
using socktest::c_local;
using socktest::c_peer;

// The mask in RoundUp works only for a power of two. With 64, 65 + 63 = 128 stays 128, while 64 +
// 63 = 127 is cut back to 64, so an exact multiple does not grow.
TEST(SockLayout, RoundUpGivesTheRequestSizes) {
  EXPECT_EQ(64u, socktest::RoundUp(8, 64));
  EXPECT_EQ(64u, socktest::RoundUp(64, 64));
  EXPECT_EQ(128u, socktest::RoundUp(65, 64));
  EXPECT_EQ(512u, socktest::RoundUp(512, 64));
}

// Call5 fills the whole request with 0xCD before copying the packet in, so a service that
// forwarded the rounded-up size would show up here as a longer packet with 0xCD at its tail.
TEST_F(PairTest, SendTakesExactlyTheClaimedBytesFromRequestsOf64And128) {
  const Packet small = Packet(1, 0).U8(10).U32(1);  // 15 bytes: a 64-byte request
  Packet large(2, 0);
  while (large.Size() < 60) large.U8(1);             // 60 bytes: 68, a 128-byte request
  client.Send(small);
  client.Send(large);
  uint8_t got[600];
  ASSERT_EQ(15u, sockPairReceive(got, sizeof got));
  EXPECT_EQ(small.bytes, std::vector<uint8_t>(got, got + 15));
  ASSERT_EQ(60u, sockPairReceive(got, sizeof got));
  EXPECT_EQ(large.bytes, std::vector<uint8_t>(got, got + 60));
  EXPECT_EQ(0u, sockPairReceive(got, sizeof got));
  EXPECT_EQ(2u, sockCounts().sent);
}

// A refusal still completes the RPC: Call5 returns 0 in every row, and only sendRefused and the
// empty pair tell the request was turned down.
TEST_F(PairTest, SendRefusesRequestsThatDoNotCarryWhatTheyClaim) {
  const uint8_t data[512] = {0xEF, 0x03};
  struct Case {
    const char* what;
    // claimed is the size word inside the request and sendBytes is what the RPC really carries, 8
    // of them for the id and size. So 64 sent bytes hold at most 56 of data, too few for a claim
    // of 60, while 497 + 8 = 505 would fit in 512 and fails on the limit of 496 alone.
    uint32_t socket, claimed, sendBytes;
  } cases[] = {
      {"another socket", 2, 10, 64},
      {"size 0", c_sockSocketId, 0, 64},
      {"above 496", c_sockSocketId, 497, 512},
      {"claims more than was sent", c_sockSocketId, 60, 64},
      {"shorter than its own header", c_sockSocketId, 1, 4},
  };
  uint32_t refused = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(0, client.Call5(c.socket, c.claimed, data, 0, c.sendBytes)) << c.what;
    EXPECT_EQ(++refused, sockCounts().sendRefused) << c.what;
  }
  EXPECT_EQ(0u, sockCounts().sent);
  // With no buffer, sockPairReceive still takes the next packet off the queue and returns its
  // length, as the two calls at the end of this test rely on.
  EXPECT_EQ(0u, sockPairReceive(nullptr, 0));
  // The edges that pass: 1 byte, and 496 in the last 504 bytes of the buffer.
  ASSERT_EQ(0, client.Call5(c_sockSocketId, 1, data, 1, 64));
  ASSERT_EQ(0, client.Call5(c_sockSocketId, 496, data, 496, 512));
  EXPECT_EQ(2u, sockCounts().sent);
  EXPECT_EQ(1u, sockPairReceive(nullptr, 0));
  EXPECT_EQ(496u, sockPairReceive(nullptr, 0));
}

TEST_F(PairTest, ReceiveFillsTheReplyLayoutOrAnswersZeroAtOnce) {
  EXPECT_EQ(0u, client.Receive());
  // Receive presets the reply to 0xCD, so zeros here mean the service wrote the whole 16-byte
  // header even though no packet was waiting.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, client.reply[i]) << i;

  const Packet p = Packet(0, 0).U8(2).U8(10).U32(0xA1B2C3D4);
  sockPairSend(p.bytes.data(), p.Size());
  ASSERT_EQ(p.Size(), client.Receive());
  // Length 10 + 1 + 5 = 16, then the sender's address 0x0A000001 with its low byte first, then
  // port 5, then zeros up to the data at offset 16.
  const uint8_t header[16] = {16, 0, 0, 0, 0x01, 0x00, 0x00, 0x0A, 5, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(header, client.reply, 16));
  EXPECT_EQ(p.bytes, client.Data());
  EXPECT_EQ(0u, client.Receive());
}

// Two consoles find each other (counter 0 while searching), the follower's
// old search packets are still queued when it connects, then the peer's
// packets come with repeats, a gap and a late one.
TEST_F(PairTest, CounterRuleOverAnElectionAndAConnectedRun) {
  auto peerSends = [](uint32_t counter, uint8_t type) {
    Packet p = Packet(counter, 0).U8(type);
    // Type 10 carries a four-byte word. Without it the filter would drop the packet for its
    // message, not judge it by its counter.
    if (type == 10) p.U32(counter);
    sockPairSend(p.bytes.data(), p.Size());
  };
  // Yields the counter of the next delivered packet, found behind the 16-byte reply header and the
  // 2-byte magic. The signed 64-bit result keeps -1 for "nothing" apart from counter 0 and from
  // large counters.
  auto delivered = [this]() -> int64_t {
    const uint32_t n = client.Receive();
    return n ? int64_t(socktest::Le32(client.reply + 16 + 2)) : -1;
  };
  client.Send(Packet(0, 0).U8(2));  // searching
  peerSends(0, 2);
  peerSends(0, 2);
  EXPECT_EQ(0, delivered());
  client.Send(Packet(0, 0).U8(3));  // elected: SlaveMe, counter still 0
  // Sending a nonzero counter is what marks the local side connected. The second search packet was
  // queued before this and is still dropped below, so the verdict falls when a packet is taken,
  // not when it arrives.
  client.Send(Packet(1, 0).U8(10).U32(1));  // joined: the first connected packet
  EXPECT_EQ(-1, delivered());  // the queued search packet is dropped, nothing else waits
  peerSends(1, 10);
  peerSends(1, 10);  // duplicate
  peerSends(0, 2);   // late search packet
  peerSends(3, 10);  // a gap
  peerSends(2, 10);  // reordered behind 3
  peerSends(4, 10);
  EXPECT_EQ(1, delivered());
  EXPECT_EQ(3, delivered());
  EXPECT_EQ(4, delivered());
  EXPECT_EQ(-1, delivered());
  // The four are the search packet left in the queue, the repeated 1, the late 0, and 2 arriving
  // after 3 had moved the mark.
  EXPECT_EQ(4u, sockCounts().dropped[SOCK_DROP_COUNTER]);

  // The link is given up (counters back to 0): everything passes again.
  client.Send(Packet(0, 0).U8(2));
  // Counter 2 is behind the old mark of 4, so it passes only because the counter 0 just sent
  // cleared that mark.
  peerSends(2, 10);
  EXPECT_EQ(2, delivered());
}

TEST_F(PairTest, FaultsOfThePairMeetTheCounterRule) {
  // Without this send the counter rule would be off and the repeat and the late packet would both
  // be delivered.
  client.Send(Packet(1, 0).U8(10).U32(1));  // connected
  auto peerSends = [](uint32_t counter) {
    const Packet p = Packet(counter, 0).U8(10).U32(counter);
    sockPairSend(p.bytes.data(), p.Size());
  };
  sockPairSetNextAction(SOCK_PAIR_TO_SERVICE, SOCK_PAIR_ACTION_DUPLICATE);
  peerSends(1);
  // An action covers one packet, so it is set right before the packet it is meant for. The held 2
  // is let go once 3 has passed.
  sockPairSetNextAction(SOCK_PAIR_TO_SERVICE, SOCK_PAIR_ACTION_HOLD);
  peerSends(2);
  peerSends(3);  // 2 comes after it
  std::vector<uint32_t> got;
  while (client.Receive()) got.push_back(socktest::Le32(client.reply + 18));
  EXPECT_EQ((std::vector<uint32_t>{1, 3}), got);
  const SockCounts c = sockCounts();
  // received counts packets before the verdict: 1, 1, 3, 2 arrive, and the second 1 and the 2 are
  // dropped.
  EXPECT_EQ(4u, c.received);
  EXPECT_EQ(2u, c.dropped[SOCK_DROP_COUNTER]);
}

TEST_F(PairTest, EveryDropCountsAgainstItsReasonAndTheFirstPrintsALine) {
  const Packet good = Packet(0, 0).U8(2);
  // One byte over the limit, with the right magic and valid type 1 messages behind it, so length
  // is the first rule it can fail.
  std::vector<uint8_t> tooLong(497, 1);
  tooLong[0] = 0xEF;
  tooLong[1] = 0x03;
  testing::internal::CaptureStdout();
  sockPairSendFrom(SockAddress{0x0A000001, 6}, good.bytes.data(), good.Size());
  sockPairSendFrom(SockAddress{0x0A000001, 6}, good.bytes.data(), good.Size());
  sockPairSend(tooLong.data(), uint32_t(tooLong.size()));
  sockPairSend(good.bytes.data(), 9);
  const Packet bad = Packet(0, 0).U8(7);
  sockPairSend(bad.bytes.data(), bad.Size());
  // A single call works through all five bad packets before it answers 0.
  EXPECT_EQ(0u, client.Receive());
  const std::string out = testing::internal::GetCapturedStdout();
  const SockCounts c = sockCounts();
  EXPECT_EQ(2u, c.dropped[SOCK_DROP_SENDER]);
  EXPECT_EQ(2u, c.dropped[SOCK_DROP_LENGTH]);
  EXPECT_EQ(1u, c.dropped[SOCK_DROP_MESSAGE]);
  EXPECT_EQ(5u, c.DroppedTotal());
  EXPECT_NE(std::string::npos, out.find("link: dropped a packet from 10.0.0.1:6: its sender is not the peer"))
      << out;
  size_t lines = 0;
  for (char ch : out) lines += ch == '\n';
  // Five drops fall under three reasons, and only the first of each reason prints.
  EXPECT_EQ(3u, lines) << out;
  char text[200];
  EXPECT_STREQ("sent 0 received 5 delivered 0 dropped 5 (sender 2, length 2, magic 0, counter 0, "
               "message 1, queue 0)",
               sockFormatCounts(c, text, sizeof text));
}

TEST_F(PairTest, AFullQueueDropsAndCounts) {
  const Packet p = Packet(0, 0).U8(2);
  // Nothing was sent from the service, so it is not connected and identical packets with counter 0
  // all pass the filter. The three beyond the limit are counted both by the pair and by the
  // service.
  for (uint32_t i = 0; i < c_sockPairQueueLimit + 3; ++i) sockPairSend(p.bytes.data(), p.Size());
  EXPECT_EQ(3u, sockPairStats(SOCK_PAIR_TO_SERVICE).overflow);
  EXPECT_EQ(3u, sockCounts().dropped[SOCK_DROP_QUEUE]);
  uint32_t delivered = 0;
  while (client.Receive()) ++delivered;
  EXPECT_EQ(c_sockPairQueueLimit, delivered);
}

TEST_F(PairTest, TheServerStaysThroughRebootAndReset) {
  const std::string root = MakeIopImageRoot();
  pfSetDataRoot(root.c_str());
  ASSERT_NE(0, sceSifRebootIop("cdrom0:\\Z8_DEMO\\IOP\\IOPRP254.IMG;1"));
  EXPECT_TRUE(sifIsRpcServerRegistered(c_sockServerId));
  // The client bound before the reboot still reaches it.
  client.Send(Packet(0, 0).U8(2));
  // 10 header bytes and one type byte.
  EXPECT_EQ(11u, sockPairReceive(nullptr, 0));
  sifIopReset();
  // There is no second sockStart after the reset: the new client binds to the registration that
  // stayed, and the pair still carries its packet.
  Client fresh;
  ASSERT_TRUE(fresh.Bind());
  fresh.Send(Packet(0, 0).U8(2));
  EXPECT_EQ(11u, sockPairReceive(nullptr, 0));
  // The statement runs in a child process, so its exit leaves this one alone. EXPECT_EXIT matches
  // stderr only, hence the dup2 that sends stdout there too.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        sifRegisterRpcServer(c_sockServerId, [](uint32_t, const void*, uint32_t, void*, uint32_t, void*) {},
                             nullptr);
      },
      testing::ExitedWithCode(1), "registered twice");
}

TEST(SockService, TransportNoneCountsSendsAndDeliversNothing) {
  sifIopReset();
  ASSERT_TRUE(sockStart(SockConfig{SOCK_TRANSPORT_NONE, c_local, c_peer}));
  Client client;
  ASSERT_TRUE(client.Bind());
  // The send succeeds and is counted though it goes nowhere, so to the caller this transport looks
  // like a peer that stays silent.
  client.Send(Packet(1, 0).U8(10).U32(1));
  EXPECT_EQ(0u, client.Receive());
  EXPECT_FALSE(sockWaitForData(0));
  EXPECT_EQ(1u, sockCounts().sent);
  EXPECT_TRUE(sockLocalAddress() == c_local);
}

TEST(SockService, RefusedConfigurationsLeaveTransportNone) {
  const uint32_t lo = 0x7F000001;
  struct Case {
    const char* what;
    SockAddress bind, peer;
  } cases[] = {
      {"wildcard bind", {0, 27100}, {lo, 27101}},
      {"wildcard peer", {lo, 27100}, {0, 27101}},
      {"broadcast bind", {0xFFFFFFFF, 27100}, {lo, 27101}},
      {"broadcast peer", {lo, 27100}, {0xFFFFFFFF, 27101}},
      {"multicast bind", {0xE0000001, 27100}, {lo, 27101}},
      {"multicast peer", {lo, 27100}, {0xEFFFFFFA, 27101}},
      {"peer is the local address", {lo, 27100}, {lo, 27100}},
      {"loopback bind, outside peer", {lo, 27100}, {0x0A000001, 27101}},
      {"peer without port", {lo, 27100}, {lo, 0}},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sockStart(SockConfig{SOCK_TRANSPORT_UDP, c.bind, c.peer})) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("link: refused")) << c.what << ": " << err;
    EXPECT_EQ(SOCK_TRANSPORT_NONE, sockCurrentTransport()) << c.what;
  }
}

TEST(SockService, HostOptionsTakeLiteralsOnly) {
  // The parsed options outlive a call, so these checks of the defaults hold only if nothing before
  // has changed them. The last parse of this test puts the same values back.
  const SockConfig before = sockOptionsConfig();
  EXPECT_EQ(SOCK_TRANSPORT_NONE, before.transport);
  EXPECT_EQ(0x7F000001u, before.bind.ip);
  EXPECT_EQ(27100u, before.bind.port);
  EXPECT_TRUE(before.peer == (SockAddress{0x7F000001, 27101}));
  // Takes its arguments by value because it inserts the program name in front, where argv[0]
  // belongs. The captured stderr is thrown away to keep the expected error texts out of the test
  // output.
  auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "z8demo");
    const char* rest[4];
    int n = 0;
    testing::internal::CaptureStderr();
    const HostOptionsResult r =
        hostOptionsParse(int(args.size()), const_cast<char**>(args.data()), rest, 4, &n);
    testing::internal::GetCapturedStderr();
    return r;
  };
  // 127.1 is a short form some address parsers accept, and 65536 is one past the largest port. A
  // peer needs a port other than 0, while the local port may be 0, as the accepted line below
  // shows.
  for (const char* bad : {"--link=tcp", "--link-bind=localhost", "--link-bind=127.1",
                          "--link-port=65536", "--link-peer=127.0.0.1", "--link-peer=127.0.0.1:0",
                          "--link-peer=host:27101", "--link-peer=127.0.0.1:x"}) {
    EXPECT_EQ(HOST_OPTIONS_ERROR, parse({bad})) << bad;
  }
  // Covers both spellings, the value after a space and after an equals sign, in one command line.
  ASSERT_EQ(HOST_OPTIONS_OK,
            parse({"--link", "udp", "--link-bind", "10.1.2.3", "--link-port=0", "--link-peer", "10.1.2.4:9"}));
  const SockConfig c = sockOptionsConfig();
  EXPECT_EQ(SOCK_TRANSPORT_UDP, c.transport);
  EXPECT_TRUE(c.bind == (SockAddress{0x0A010203, 0}));
  EXPECT_TRUE(c.peer == (SockAddress{0x0A010204, 9}));
  ASSERT_EQ(HOST_OPTIONS_OK, parse({"--link=none", "--link-bind=127.0.0.1", "--link-port=27100",
                                    "--link-peer=127.0.0.1:27101"}));
}

}  // namespace
