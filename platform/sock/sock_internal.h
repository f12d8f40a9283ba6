#pragma once
// Shared between the socket service's sources only: what a transport does.
#include <cstdint>

#include "platform/sock/pf_sock.h"

class sockTransportBase {
 public:
  virtual ~sockTransportBase() {}
  // False when the packet could not be sent.
  virtual bool Send(const uint8_t* data, uint32_t size) = 0;
  // The next datagram: true when one was read. *size is its whole length;
  // at most capacity bytes are copied.
  virtual bool Receive(uint8_t* data, uint32_t capacity, uint32_t* size, SockAddress* from) = 0;
  virtual bool WaitForData(int timeoutMs) = 0;
  // Datagrams lost before they could be read, since the start.
  virtual uint32_t QueueDrops() const = 0;
};

// Opens the UDP socket on config.bind; null (with the reason on stderr)
// when it cannot. *local receives the address bound.
sockTransportBase* sockInternal_OpenUdp(const SockConfig& config, SockAddress* local);
sockTransportBase* sockInternal_OpenPair(const SockConfig& config);
