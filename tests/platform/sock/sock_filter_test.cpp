// The packet filter, rule by rule, as one table.
#include <string>

#include "tests/platform/sock/sock_fixture.h"

namespace {

using socktest::Packet;
using socktest::c_peer;

Packet Header() { return Packet(3, 2); }

Packet Padded(uint32_t size) {
  Packet p = Header();
  while (p.Size() < size) p.U8(1);  // Null messages
  return p;
}

struct Case {
  const char* what;
  Packet packet;
  SockVerdict expected;
  SockAddress from = c_peer;
};

TEST(SockFilter, EachRulePassesAndFails) {
  const Case cases[] = {
      {"bare ten-byte header", Header(), SOCK_DELIVER},
      {"other sender address", Header(), SOCK_DROP_SENDER, SockAddress{0x0A000002, 5}},
      {"other sender port", Header(), SOCK_DROP_SENDER, SockAddress{0x0A000001, 6}},
      {"nine bytes", Header().Cut(1), SOCK_DROP_LENGTH},
      {"496 bytes", Padded(496), SOCK_DELIVER},
      {"497 bytes", Padded(497), SOCK_DROP_LENGTH},
      {"wrong magic", Packet(3, 2, 1008), SOCK_DROP_MAGIC},
      {"link messages 1-3 and 9", Header().U8(1).U8(2).U8(3).U8(9), SOCK_DELIVER},
      {"type 7", Header().U8(7), SOCK_DROP_MESSAGE},
      {"type 12", Header().U8(12), SOCK_DROP_MESSAGE},
      {"type 255", Header().U8(255), SOCK_DROP_MESSAGE},
      {"type 0 ends the packet", Header().U8(0).U8(7).U8(200), SOCK_DELIVER},
      {"type 0 after a message", Header().U8(10).U32(9).U8(0).U8(12), SOCK_DELIVER},
      {"bad type after a good one", Header().U8(10).U32(9).U8(12), SOCK_DROP_MESSAGE},
      {"4 whole", Header().U8(4).U32(1).U32(3).U8('a').U8('b').U8('c').U8(1).U8(2).U32(5), SOCK_DELIVER},
      {"4 with n 0", Header().U8(4).U32(1).U32(0).U8(1).U8(2).U32(5), SOCK_DELIVER},
      {"4 one byte short", Header().U8(4).U32(1).U32(3).U8('a').U8('b').U8('c').U8(1).U8(2).U32(5).Cut(1),
       SOCK_DROP_MESSAGE},
      {"4 n past the packet", Header().U8(4).U32(1).U32(100).U8(1).U8(2).U32(5), SOCK_DROP_MESSAGE},
      {"4 n negative", Header().U8(4).U32(1).U32(0xFFFFFFFF).U8(1).U8(2).U32(5), SOCK_DROP_MESSAGE},
      {"4 n near 2^31", Header().U8(4).U32(1).U32(0x7FFFFFFF).U8(1).U8(2).U32(5), SOCK_DROP_MESSAGE},
      {"5 input 6", Header().U8(5).U8(1).U8(6), SOCK_DELIVER},
      {"5 input 0", Header().U8(5).U8(4).U8(0), SOCK_DELIVER},
      {"5 player above 4", Header().U8(5).U8(9).U8(3), SOCK_DELIVER},
      {"5 input 7", Header().U8(5).U8(1).U8(7), SOCK_DROP_MESSAGE},
      {"5 one byte short", Header().U8(5).U8(1), SOCK_DROP_MESSAGE},
      {"6 pause", Header().U8(6).U8(1), SOCK_DELIVER},
      {"6 message 2", Header().U8(6).U8(2), SOCK_DROP_MESSAGE},
      {"6 one byte short", Header().U8(6), SOCK_DROP_MESSAGE},
      {"8 master car 3", Header().U8(8).U8(3).U8(1).U32(0x007F0000), SOCK_DELIVER},
      {"8 AI car 0", Header().U8(8).U8(0).U8(3), SOCK_DELIVER},
      {"8 car index 4", Header().U8(8).U8(4).U8(1).U32(0), SOCK_DROP_MESSAGE},
      {"8 controller 2", Header().U8(8).U8(0).U8(2).U32(0), SOCK_DROP_MESSAGE},
      {"8 word one byte short", Header().U8(8).U8(0).U8(1).U32(0).Cut(1), SOCK_DROP_MESSAGE},
      {"10 whole", Header().U8(10).U32(77), SOCK_DELIVER},
      {"10 one byte short", Header().U8(10).U32(77).Cut(1), SOCK_DROP_MESSAGE},
      {"11 count 0", Header().U8(11).U32(0), SOCK_DELIVER},
      {"11 count 4", Header().U8(11).U32(4).U32(1).U32(2).U32(3).U32(4), SOCK_DELIVER},
      {"11 count 5", Header().U8(11).U32(5).U32(1).U32(2).U32(3).U32(4).U32(5), SOCK_DROP_MESSAGE},
      {"11 count -1", Header().U8(11).U32(0xFFFFFFFF), SOCK_DROP_MESSAGE},
      {"11 a checksum short", Header().U8(11).U32(2).U32(1).U32(2).Cut(1), SOCK_DROP_MESSAGE},
      {"a whole frame", Header().U8(8).U8(0).U8(1).U32(0x007F0000).U8(10).U32(4).U8(11).U32(1).U32(99)
                             .U8(5).U8(1).U8(2).U8(6).U8(0).U8(3),
       SOCK_DELIVER},
  };
  for (const Case& c : cases) {
    SockCounterMark mark{false, false, 0};
    // The packet lies at the end of its own allocation, so a read past it is
    // caught by the address sanitizer.
    std::vector<uint8_t> exact(c.packet.bytes);
    EXPECT_EQ(c.expected, sockFilterPacket(exact.data(), uint32_t(exact.size()), c.from, c_peer, &mark))
        << c.what;
  }
}

// Counter marks in sequence: local side connected or not, incoming counter,
// verdict.
TEST(SockFilter, CountersMustMoveAheadWhileConnected) {
  struct Step {
    int localSent;  // -1: nothing sent before this packet
    uint32_t incoming;
    SockVerdict expected;
  };
  const Step steps[] = {
      {-1, 0, SOCK_DELIVER},            // nothing sent yet: not connected
      {0, 0, SOCK_DELIVER},             // searching: counter 0 passes
      {0, 9, SOCK_DELIVER},             // any counter passes, no mark kept
      {1, 0, SOCK_DROP_COUNTER},        // connected: a late search packet
      {-1, 5, SOCK_DELIVER},            // the first mark
      {-1, 5, SOCK_DROP_COUNTER},       // a repeat
      {-1, 4, SOCK_DROP_COUNTER},       // older
      {-1, 8, SOCK_DELIVER},            // a gap passes
      {0, 2, SOCK_DELIVER},             // not connected again: the mark is gone
      {2, 1, SOCK_DELIVER},             // connected, no mark: anything but 0
      {-1, 0xFFFFFFFE, SOCK_DROP_COUNTER},  // serial difference: behind 1
      {-1, 0x80000000u, SOCK_DROP_WINDOW},  // 2^31 - 1 ahead of 1
      {-1, 1025, SOCK_DELIVER},             // the window's width ahead of 1
      {-1, 2050, SOCK_DROP_WINDOW},         // one more than the window
      {0, 0xFFFFFF00u, SOCK_DELIVER},       // not connected: a new mark
      {3, 0xFFFFFFFFu, SOCK_DELIVER},
      {-1, 2, SOCK_DELIVER},                // ahead across the wrap
      {-1, 0xFFFFFFFFu, SOCK_DROP_COUNTER}, // behind across the wrap
  };
  SockCounterMark mark{false, false, 0};
  int i = 0;
  for (const Step& s : steps) {
    if (s.localSent >= 0) {
      const Packet sent(uint32_t(s.localSent), 0);
      sockNoteSent(sent.bytes.data(), sent.Size(), &mark);
    }
    const Packet in(s.incoming, 0);
    EXPECT_EQ(s.expected, sockFilterPacket(in.bytes.data(), in.Size(), c_peer, c_peer, &mark))
        << "step " << i;
    ++i;
  }
}

// One stray packet far ahead must not make the real ones after it look old.
TEST(SockFilter, AStrayCounterFarAheadDoesNotStallTheLink) {
  SockCounterMark mark{false, false, 0};
  const Packet sent(7, 0);
  sockNoteSent(sent.bytes.data(), sent.Size(), &mark);
  const Packet first(100, 0);
  ASSERT_EQ(SOCK_DELIVER, sockFilterPacket(first.bytes.data(), first.Size(), c_peer, c_peer, &mark));
  const Packet stray(100 + 0x80000000u - 16, 0);
  EXPECT_EQ(SOCK_DROP_WINDOW, sockFilterPacket(stray.bytes.data(), stray.Size(), c_peer, c_peer, &mark));
  for (uint32_t n = 101; n <= 105; ++n) {
    const Packet next(n, 0);
    EXPECT_EQ(SOCK_DELIVER, sockFilterPacket(next.bytes.data(), next.Size(), c_peer, c_peer, &mark)) << n;
  }
  EXPECT_EQ(105u, mark.mark);
}

TEST(SockFilter, BytesThatAreNotALinkPacketDoNotChangeTheLocalState) {
  SockCounterMark mark{false, false, 0};
  const Packet connected(4, 0);
  sockNoteSent(connected.bytes.data(), connected.Size(), &mark);
  ASSERT_TRUE(mark.localConnected);
  const uint8_t raw[] = {0xEF, 0x04, 0, 0, 0, 0, 0, 0, 0, 0};
  sockNoteSent(raw, sizeof raw, &mark);
  sockNoteSent(raw, 1, &mark);
  EXPECT_TRUE(mark.localConnected);
}

}  // namespace
