// The socket service's packet filter over arbitrary datagrams. Input: one
// byte of counter state (bit 0 local side connected, bit 1 a mark kept), four
// bytes of mark, then the datagram. Whatever the filter delivers is read back
// the way the game's message handlers read it; a read past the packet, a type
// that would reach the game's fatal error, or a broken counter rule aborts.
// Parsed: the filter delivered the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fork.h"
#include "platform/sock/pf_sock.h"

namespace {

// A bounded reader: any read past the end marks it broken.
struct SockLinkPacketReader {
  const uint8_t* data;
  uint32_t size;
  uint32_t at;
  bool broken = false;
  uint32_t Take(uint32_t n) {
    if (n > size - at) {
      broken = true;
      at = size;
      return 0;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n && i < 4; ++i) v |= uint32_t(data[at + i]) << (8 * i);
    at += n;
    return v;
  }
};

void Require(bool condition) {
  if (!condition) std::abort();
}

// The receiving side's handling of each message of a delivered packet.
void ReadAsTheGame(const uint8_t* data, uint32_t size) {
  SockLinkPacketReader r{data, size, 10};
  while (r.at < size) {
    const uint32_t type = r.Take(1);
    if (type == 0) break;
    switch (type) {
      case 1: case 2: case 3: case 9: break;
      case 4: {
        r.Take(4);
        const int32_t n = int32_t(r.Take(4));
        Require(n >= 0);
        r.Take(uint32_t(n));
        r.Take(1);
        r.Take(1);
        r.Take(4);
        break;
      }
      case 5:
        r.Take(1);
        Require(r.Take(1) <= 6);
        break;
      case 6: Require(r.Take(1) <= 1); break;
      case 8: {
        Require(r.Take(1) < 4);
        const uint32_t controller = r.Take(1);
        Require(controller == 1 || controller == 3);
        if (controller == 1) r.Take(4);
        break;
      }
      case 10: r.Take(4); break;
      case 11: {
        const int32_t count = int32_t(r.Take(4));
        Require(count >= 0 && count <= 4);
        for (int32_t i = 0; i < count; ++i) r.Take(4);
        break;
      }
      default: std::abort();  // the game's default handler would stop the program
    }
    Require(!r.broken);
  }
}

}  // namespace

namespace {

void RunSockLinkPacket(const uint8_t* data, size_t size) {
  if (size < 5) return;
  SockCounterMark mark{(data[0] & 1) != 0, (data[0] & 2) != 0, 0};
  std::memcpy(&mark.mark, data + 1, 4);
  const SockCounterMark before = mark;
  // The datagram alone in its own allocation, so that reading past it is seen.
  const std::vector<uint8_t> datagram(data + 5, data + size);
  const uint32_t n = uint32_t(datagram.size() < 4096 ? datagram.size() : 4096);
  const SockAddress peer{0x7F000001, 27101};
  const SockVerdict v = sockFilterPacket(datagram.data(), n, peer, peer, &mark);
  Require(v >= SOCK_DELIVER && v < SOCK_VERDICT_COUNT);
  if (v != SOCK_DELIVER) return;
  FuzzParsed();
  Require(n >= c_sockPacketMin && n <= c_sockPacketMax);
  Require(datagram[0] == 0xEF && datagram[1] == 0x03);
  const uint32_t counter = uint32_t(datagram[2]) | uint32_t(datagram[3]) << 8 |
                           uint32_t(datagram[4]) << 16 | uint32_t(datagram[5]) << 24;
  if (before.localConnected) {
    Require(counter != 0);
    if (before.haveMark) Require(int32_t(counter - before.mark) > 0);
    Require(mark.haveMark && mark.mark == counter);
  } else {
    Require(!mark.haveMark);
  }
  ReadAsTheGame(datagram.data(), n);
  uint8_t types[c_sockPacketMax];
  Require(sockPacketMessageTypes(datagram.data(), n, types, int(sizeof types)) >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunSockLinkPacket(data, size); });
  return 0;
}
