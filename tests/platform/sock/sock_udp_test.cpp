// UDP on loopback: the service against a peer in a forked child, and a third
// socket whose packets must not pass. Every wait is a bounded poll.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/sock/sock_fixture.h"

namespace {

using socktest::Client;
using socktest::Packet;

constexpr int c_waitMs = 5000;

// A loopback UDP socket on a port the kernel picks.
int OpenUdpLoopback(SockAddress* address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *address = SockAddress{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
  return fd;
}

void SendTo(int fd, SockAddress to, const void* data, size_t size) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(to.ip);
  a.sin_port = htons(uint16_t(to.port));
  sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// The peer: a datagram too long to pass, then the first datagram it gets
// back to its sender. Exit status 3 when that sender is not expected.
[[noreturn]] void PeerChild(int fd, SockAddress expected) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, c_waitMs) != 1) _exit(2);
  uint8_t buffer[600];
  sockaddr_in from{};
  socklen_t n = sizeof from;
  const ssize_t size = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
  const SockAddress sender{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
  if (size <= 0 || !(sender == expected)) _exit(3);
  uint8_t tooLong[600] = {0xEF, 0x03, 1};
  SendTo(fd, sender, tooLong, sizeof tooLong);
  SendTo(fd, sender, buffer, size_t(size));
  _exit(0);
}

TEST(SockUdp, LoopbackExchangeWithAForkedPeerAndAStranger) {
  sifIopReset();
  SockAddress peer{}, stranger{};
  const int peerFd = OpenUdpLoopback(&peer);
  const int strangerFd = OpenUdpLoopback(&stranger);
  ASSERT_GE(peerFd, 0);
  ASSERT_GE(strangerFd, 0);
  ASSERT_TRUE(sockStart(SockConfig{SOCK_TRANSPORT_UDP, {INADDR_LOOPBACK, 0}, peer}));
  const SockAddress local = sockLocalAddress();
  EXPECT_EQ(uint32_t(INADDR_LOOPBACK), local.ip);
  EXPECT_NE(0u, local.port);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) PeerChild(peerFd, local);

  // The stranger's packet is well formed and ahead: only its sender is wrong.
  const Packet strangers = Packet(9, 0).U8(10).U32(9);
  SendTo(strangerFd, local, strangers.bytes.data(), strangers.Size());
  Client client;
  ASSERT_TRUE(client.Bind());
  const Packet mine = Packet(1, 0).U8(10).U32(1);
  client.Send(mine);

  uint32_t length = 0;
  for (int turn = 0; turn < 8 && length == 0; ++turn) {
    if (!sockWaitForData(c_waitMs)) break;
    length = client.Receive();
  }
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer child status " << status;
  ASSERT_EQ(mine.Size(), length);
  EXPECT_EQ(mine.bytes, client.Data());
  EXPECT_EQ(peer.ip, socktest::Le32(client.reply + 4));
  EXPECT_EQ(peer.port, socktest::Le32(client.reply + 8));
  const SockCounts c = sockCounts();
  EXPECT_EQ(1u, c.sent);
  EXPECT_EQ(3u, c.received);
  EXPECT_EQ(1u, c.delivered);
  EXPECT_EQ(1u, c.dropped[SOCK_DROP_SENDER]);
  EXPECT_EQ(1u, c.dropped[SOCK_DROP_LENGTH]);
  EXPECT_EQ(0u, c.sendErrors);

  // No address reuse: the peer's port cannot be bound a second time.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sockStart(SockConfig{SOCK_TRANSPORT_UDP, peer, stranger}));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("cannot bind"));
  sockStop();
  close(peerFd);
  close(strangerFd);
}

TEST(SockUdp, ReceiveReadsAtMost64DatagramsPerCall) {
  sifIopReset();
  SockAddress peer{};
  const int peerFd = OpenUdpLoopback(&peer);
  ASSERT_GE(peerFd, 0);
  ASSERT_TRUE(sockStart(SockConfig{SOCK_TRANSPORT_UDP, {INADDR_LOOPBACK, 0}, peer}));
  const Packet bad(0, 0, 1);  // wrong magic
  for (int i = 0; i < 64; ++i) SendTo(peerFd, sockLocalAddress(), bad.bytes.data(), bad.Size());
  const Packet good = Packet(0, 0).U8(2);
  SendTo(peerFd, sockLocalAddress(), good.bytes.data(), good.Size());
  Client client;
  ASSERT_TRUE(client.Bind());
  ASSERT_TRUE(sockWaitForData(c_waitMs));
  EXPECT_EQ(0u, client.Receive());
  EXPECT_EQ(64u, sockCounts().dropped[SOCK_DROP_MAGIC]);
  ASSERT_TRUE(sockWaitForData(c_waitMs));
  EXPECT_EQ(good.Size(), client.Receive());
  EXPECT_EQ(65u, sockCounts().received);
  EXPECT_EQ(0u, sockCounts().dropped[SOCK_DROP_QUEUE]);
  sockStop();
  close(peerFd);
}

}  // namespace
