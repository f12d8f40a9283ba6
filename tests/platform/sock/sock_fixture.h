#pragma once
// The game's side of the socket service, written out byte for byte, and a
// builder of link packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ee/ee_kernel.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_rpc.h"
#include "platform/sock/pf_sock.h"

namespace socktest {

inline uint32_t RoundUp(uint32_t value, uint32_t multiple) {
  return (value + multiple - 1) & ~(multiple - 1);
}

inline uint32_t Le32(const uint8_t* p) { return sockGetLe32(p); }

// A link packet: header, then messages appended with the helpers.
struct Packet {
  std::vector<uint8_t> bytes;
  explicit Packet(uint32_t sent = 0, uint32_t received = 0, uint16_t magic = c_sockLinkMagic) {
    U16(magic);
    U32(sent);
    U32(received);
  }
  Packet& U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Packet& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
  Packet& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
  Packet& Cut(size_t n) {
    bytes.resize(bytes.size() - n);
    return *this;
  }
  uint32_t Size() const { return uint32_t(bytes.size()); }
};

// Procedures 5 and 6 as the link system calls them.
struct Client {
  SifRpcClientData rpc{};
  alignas(64) uint8_t request[512];
  alignas(64) uint8_t reply[512];

  bool Bind() {
    sceSifInitRpc(0);
    return sceSifBindRpc(&rpc, c_sockServerId, 0) == 0;
  }
  void Wait() {
    while (sceSifCheckStatRpc(&rpc)) {
    }
  }
  // A raw request: socket id, claimed size, data, and the bytes sent.
  int Call5(uint32_t socket, uint32_t claimed, const void* data, uint32_t dataSize, uint32_t sendBytes) {
    Wait();
    std::memset(request, 0xCD, sizeof request);
    std::memcpy(request + 0, &socket, 4);
    std::memcpy(request + 4, &claimed, 4);
    if (dataSize) std::memcpy(request + 8, data, dataSize);
    return sceSifCallRpc(&rpc, c_sockProcedureSend, SIF_RPC_MODE_NOWAIT, request, int(sendBytes),
                         nullptr, 0, nullptr, nullptr);
  }
  void Send(const Packet& p) {
    ASSERT_EQ(0, Call5(c_sockSocketId, p.Size(), p.bytes.data(), p.Size(), RoundUp(p.Size() + 8, 64)));
  }
  // Length of the packet received (0: none); its bytes from reply + 16.
  uint32_t Receive() {
    Wait();
    std::memset(reply, 0xCD, sizeof reply);
    EXPECT_EQ(0, sceSifCallRpc(&rpc, c_sockProcedureReceive, SIF_RPC_MODE_WAIT, nullptr, 0, reply,
                               int(RoundUp(512, 64)), nullptr, nullptr));
    return Le32(reply);
  }
  std::vector<uint8_t> Data() const {
    return std::vector<uint8_t>(reply + 16, reply + 16 + Le32(reply));
  }
};

constexpr SockAddress c_local{0x0A000001, 7};  // 10.0.0.1:7
constexpr SockAddress c_peer{0x0A000001, 5};

// The service on the pair, bound to a fresh client.
class PairTest : public testing::Test {
 protected:
  void SetUp() override {
    sifIopReset();
    eeKernelReset();
    ASSERT_TRUE(sockStart(SockConfig{SOCK_TRANSPORT_PAIR, c_local, c_peer}));
    ASSERT_TRUE(client.Bind());
  }
  void TearDown() override { sockStop(); }
  Client client;
};

}  // namespace socktest
