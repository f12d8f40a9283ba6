// UDP: one non-blocking socket on the configured address, datagrams to the
// configured peer only.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sock/sock_internal.h"

namespace {

// Address and port go from host to network byte order here; Receive and sockInternal_OpenUdp do
// the reverse.
sockaddr_in ToSockaddr(SockAddress a) {
  sockaddr_in s;
  std::memset(&s, 0, sizeof s);
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(a.ip);
  s.sin_port = htons(uint16_t(a.port));
  return s;
}

class sockUdp : public sockTransportBase {
 public:
  // Takes over the descriptor, which the destructor closes.
  sockUdp(int fd, SockAddress peer) : m_fd(fd), m_peer(ToSockaddr(peer)) {}
  ~sockUdp() override { close(m_fd); }

  bool Send(const uint8_t* data, uint32_t size) override {
    // The socket is never connected, so each send names the peer, and Receive can return datagrams
    // from other senders for the filter to judge. A full send buffer makes this fail at once
    // instead of waiting.
    const ssize_t n = sendto(m_fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer);
    return n == ssize_t(size);
  }

  bool Receive(uint8_t* data, uint32_t capacity, uint32_t* size, SockAddress* from) override {
    sockaddr_in sender;
    // Zeroed so that a missing sender name leaves a family other than AF_INET and the address is
    // reported as 0, port 0.
    std::memset(&sender, 0, sizeof sender);
    iovec io{data, capacity};
    // Room for one control message with a 32-bit count, aligned because the CMSG macros read it as
    // cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
    msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_name = &sender;
    msg.msg_namelen = sizeof sender;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_TRUNC: the datagram's whole length, so a long one is seen as long.
    const ssize_t n = recvmsg(m_fd, &msg, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) return false;  // nothing waits (or an error: read again next call)
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
        // The kernel's count is a running total, so it is stored, not added: 3 and later 5 means 5
        // lost in all. A datagram without this message leaves the last value.
        std::memcpy(&m_overflow, CMSG_DATA(c), sizeof m_overflow);
      }
    }
    *size = uint32_t(n);
    if (sender.sin_family == AF_INET) {
      *from = SockAddress{ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
    } else {
      *from = SockAddress{0, 0};
    }
    return true;
  }

  bool WaitForData(int timeoutMs) override {
    pollfd p{m_fd, POLLIN, 0};
    int r;
    do {
      // poll takes a negative timeout as wait forever; here it becomes 0, just a look. Only an
      // interruption by a signal repeats the call.
      r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (r < 0 && errno == EINTR);
    // An error event alone also makes r positive, hence the test for readable data.
    return r > 0 && (p.revents & POLLIN);
  }

  // Brought up to date only by Receive, so losses show once a later datagram is read.
  uint32_t QueueDrops() const override { return m_overflow; }

 private:
  int m_fd;
  sockaddr_in m_peer;
  uint32_t m_overflow = 0;  // the kernel's count of datagrams dropped on a full queue
};

}  // namespace

// Until sockUdp takes the descriptor over at the end, each failure after the socket is open must
// close it before returning null.
sockTransportBase* sockInternal_OpenUdp(const SockConfig& config, SockAddress* local) {
  char text[32];
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::fprintf(stderr, "link: cannot open a UDP socket: %s\n", std::strerror(errno));
    return nullptr;
  }
  const int on = 1;
  // If this is refused, no overflow messages arrive and QueueDrops stays 0; the transport works
  // all the same.
  setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);  // best effort: only counts
  const sockaddr_in bind_to = ToSockaddr(config.bind);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&bind_to), sizeof bind_to) != 0) {
    std::fprintf(stderr, "link: cannot bind %s: %s\n",
                 sockFormatAddress(config.bind, text, sizeof text), std::strerror(errno));
    close(fd);
    return nullptr;
  }
  sockaddr_in bound;
  socklen_t length = sizeof bound;
  // With port 0 the system picks the port at bind, so the real one has to be asked for.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    std::fprintf(stderr, "link: cannot read the bound address: %s\n", std::strerror(errno));
    close(fd);
    return nullptr;
  }
  *local = SockAddress{ntohl(bound.sin_addr.s_addr), ntohs(bound.sin_port)};
  // Compared after the bind so that a picked port counts too. Both address and port must match:
  // the same address with another port is accepted, which lets two ends run on one host.
  if (*local == config.peer) {
    std::fprintf(stderr, "link: refused: the peer %s is this end's own address\n",
                 sockFormatAddress(config.peer, text, sizeof text));
    close(fd);
    return nullptr;
  }
  return new sockUdp(fd, config.peer);
}
