/*
 * Packs link packets into RPC requests for the socket service and unpacks its replies. wkSocket
 * adds its identifier and passes the data to wkSystem, which copies it into a static buffer behind
 * a small header and hands it over without waiting. That buffer stays in use after the call
 * returns, so both directions first wait for the shared client to fall idle. Bind has to succeed
 * before the first packet is moved.
 */
#include "race/WK_Socket.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "platform/sock/pf_sock.h"

const wkAddress wkAddress_Self = {0, 0};
const wkAddress wkAddress_Broadcast = {0xFFFFFFFFu, 0xFFFFFFFFu};

SifRpcClientData g_sifClientData = {};

namespace {
// Aligned to 64 bytes to match the transfer lengths, which are rounded up to 64, so a transfer
// covers whole blocks of its own buffer.
alignas(64) uint8_t s_wkSendBuffer[wkSystem::c_bufferBytes];
alignas(64) uint8_t s_wkReceiveBuffer[wkSystem::c_bufferBytes];

static_assert(wkSystem::c_packetMax == int(c_sockPacketMax), "the service's packet size");
static_assert(wkSystem::c_bufferBytes == int(c_sockReplyBytes), "the service's reply size");

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

bool operator>(const wkAddress& a, const wkAddress& b) {
  return a.m_word0 > b.m_word0 || (a.m_word0 == b.m_word0 && a.m_word1 > b.m_word1);
}

bool operator==(const wkAddress& a, const wkAddress& b) {
  return a.m_word0 == b.m_word0 && a.m_word1 == b.m_word1;
}

void wkSocket::Send(const void* data, unsigned int size) {
  // A size beyond int would turn negative and pass as small: name it whole.
  if (size > unsigned(wkSystem::c_packetMax))
    zorFATAL("wkSocket::Send : %u bytes do not fit a link packet (at most %d)\n", size,
             wkSystem::c_packetMax);
  wkSystem::Send(int(m_id), int(size), data);
}

bool wkSystem::Bind() {
  if (IsBound()) return true;
  sceSifInitRpc(0);
  return sceSifBindRpc(&g_sifClientData, c_sockServerId, 0) == 0;
}

bool wkSystem::IsBound() { return g_sifClientData.serve != nullptr; }

// The caller owns the returned object. Two of them carry the same identifier and so stand for one
// socket at the service.
wkSocket* wkSystem::CreateLinkSocket() { return new wkSocket(c_sockSocketId); }

wkAddress wkSystem::GetLocalAddress() {
  const SockAddress a = sockLocalAddress();
  return wkAddress{a.ip, a.port};
}

// multiple must be a power of two, since the mask clears the low bits: 100 with 64 gives 163, cut
// down to 128, while 512 stays 512.
unsigned int wkSystem::roundUp(unsigned int value, unsigned int multiple) {
  return (value + multiple - 1) & ~(multiple - 1);
}

void wkSystem::WaitForCommand() {
  // The client reports busy for a bounded number of polls.
  while (sceSifCheckStatRpc(&g_sifClientData)) {
    // volatile keeps the empty loop from being optimised away; it spaces out the polls.
    for (volatile int i = 0; i < 10000; ++i) {
    }
  }
}

void wkSystem::Send(int socket, int size, const void* data) {
  if (size < 1 || size > c_packetMax)
    zorFATAL("wkSystem::Send : %d bytes do not fit a link packet (1 to %d)\n", size, c_packetMax);
  // Must come before the buffer is touched: the previous packet was sent without waiting and may
  // still be read from it.
  WaitForCommand();
  PutLe32(s_wkSendBuffer + c_sockRequestSocket, uint32_t(socket));
  PutLe32(s_wkSendBuffer + c_sockRequestSize, uint32_t(size));
  std::memcpy(s_wkSendBuffer + c_sockRequestData, data, size_t(size));
  const unsigned bytes = roundUp(unsigned(size) + c_sockRequestData, 64);
  // The bytes rounded over come along: keep them from an earlier packet.
  std::memset(s_wkSendBuffer + c_sockRequestData + size, 0, bytes - c_sockRequestData - unsigned(size));
  sceSifCallRpc(&g_sifClientData, c_sockProcedureSend, SIF_RPC_MODE_NOWAIT, s_wkSendBuffer, int(bytes),
                nullptr, 0, nullptr, nullptr);
}

int wkSystem::Receive(int* tag, unsigned int* address0, unsigned int* address1, void* data) {
  WaitForCommand();
  // Clears the header only, so the length of an earlier reply cannot be taken for a new one. When
  // 0 is returned, data and the out parameters are left untouched.
  std::memset(s_wkReceiveBuffer, 0, c_sockReplyData);
  if (sceSifCallRpc(&g_sifClientData, c_sockProcedureReceive, SIF_RPC_MODE_WAIT, nullptr, 0, s_wkReceiveBuffer,
                    int(roundUp(c_bufferBytes, 64)), nullptr, nullptr) != 0) {
    return 0;
  }
  const uint32_t length = GetLe32(s_wkReceiveBuffer + c_sockReplyLength);
  // More than the reply holds: no packet of the game, and copying it would
  // read past the reply.
  if (length == 0 || length > uint32_t(c_packetMax)) return 0;
  std::memcpy(data, s_wkReceiveBuffer + c_sockReplyData, length);
  *address0 = GetLe32(s_wkReceiveBuffer + c_sockReplyAddress0);
  *address1 = GetLe32(s_wkReceiveBuffer + c_sockReplyAddress1);
  *tag = int(GetLe32(s_wkReceiveBuffer + c_sockReplyTag));
  return int(length);
}
