#pragma once
// The socket calls of link play: a packet handed to the I/O processor's
// socket service (procedure 5, no wait) and the next received one fetched
// from it (procedure 6, waits for the reply), both over one RPC client.
// Main thread only. Send returns before the service has taken the data;
// every call first waits until the previous call on the client has finished.
// A packet is at most 496 bytes: sending more is a fatal error, and a reply
// claiming more is dropped.
#include <cstdint>

#include "platform/sif/sif_rpc.h"

// A network address of two words; here the socket service's (IPv4 address
// in host order, port).
struct wkAddress {
  uint32_t m_word0;
  uint32_t m_word1;
};

bool operator>(const wkAddress& a, const wkAddress& b);
bool operator==(const wkAddress& a, const wkAddress& b);

extern const wkAddress wkAddress_Self;       // (0, 0)
extern const wkAddress wkAddress_Broadcast;  // (0xFFFFFFFF, 0xFFFFFFFF)

// A socket of the socket service.
class wkSocket {
 public:
  explicit wkSocket(uint32_t id) : m_id(id) {}
  void Send(const void* data, unsigned int size);
  uint32_t GetID() const { return m_id; }

 private:
  uint32_t m_id;  // the socket's identifier at the service
};

// The client shared by both calls.
extern SifRpcClientData g_sifClientData;

class wkSystem {
 public:
  static const int c_bufferBytes = 512;
  static const int c_packetMax = 496;

  // Binds the client to the socket service (once); false when it does not
  // answer.
  static bool Bind();
  static bool IsBound();
  // The socket that carries link packets, and this end's address words.
  static wkSocket* CreateLinkSocket();
  static wkAddress GetLocalAddress();

  // size 1-496 bytes of data; anything else is a fatal error naming it.
  static void Send(int socket, int size, const void* data);
  // The next packet: its length (0: none waiting, or a reply claiming more
  // than 496 bytes, which is dropped), copied to data (496 bytes at least),
  // with the sender's address words and the service's tag.
  static int Receive(int* tag, unsigned int* address0, unsigned int* address1, void* data);

  static unsigned int roundUp(unsigned int value, unsigned int multiple);
  static void WaitForCommand();
};
