// The socket service: its RPC server, host options and counts.
#include "platform/sock/pf_sock.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/pf_console.h"
#include "platform/host/pf_options.h"
#include "platform/sif/sif_rpc.h"
#include "platform/sock/sock_internal.h"

namespace {

constexpr uint32_t c_loopbackDefault = 0x7F000001;  // 127.0.0.1

// State behind the RPC calls and the public functions. The one mark is passed to both sockNoteSent
// and sockFilterPacket, so what was sent can influence what is accepted. config.transport says
// what is running, not what was asked for: a stop or a failed start sets it to none.
struct SockService {
  SockConfig config{SOCK_TRANSPORT_NONE, {c_loopbackDefault, 27100}, {c_loopbackDefault, 27101}};
  SockAddress local{c_loopbackDefault, 27100};
  sockTransportBase* transport = nullptr;  // null: transport none
  SockCounterMark mark{false, false, 0};
  SockCounts counts{};
  bool reported[SOCK_VERDICT_COUNT] = {};
};

// Built on the first call, so code that runs during static initialization also gets a constructed
// object.
SockService& TheSockService() {
  static SockService s_service;
  return s_service;
}

// Kept apart from the service's config, so starting with another config or stopping leaves the
// host options as they were set.
SockConfig& Options() {
  static SockConfig s_options{SOCK_TRANSPORT_NONE, {c_loopbackDefault, 27100},
                              {c_loopbackDefault, 27101}};
  return s_options;
}

static_assert(c_sockCounterWindow == 1024, "the window's drop line names it");

const char* ReasonText(SockVerdict v) {
  switch (v) {
    case SOCK_DROP_SENDER: return "its sender is not the peer";
    case SOCK_DROP_LENGTH: return "its length is outside 10-496 bytes";
    case SOCK_DROP_MAGIC: return "it is not a link packet";
    case SOCK_DROP_COUNTER: return "its sent counter is not ahead of the last one";
    case SOCK_DROP_MESSAGE: return "a message in it is unknown, cut short or out of range";
    case SOCK_DROP_QUEUE: return "the receive queue was full";
    case SOCK_DROP_WINDOW: return "its sent counter is more than 1024 ahead of the last one";
    default: return "?";
  }
}

// Counts each drop but prints only the first of its kind: five packets with one verdict give a
// count of 5 and one line. sockStart rearms the lines.
void CountDrop(SockService& s, SockVerdict v, SockAddress from) {
  ++s.counts.dropped[v];
  if (s.reported[v]) return;
  s.reported[v] = true;
  char address[32];
  char line[160];
  std::snprintf(line, sizeof line, "link: dropped a packet from %s: %s (further ones counted only)\n",
                sockFormatAddress(from, address, sizeof address), ReasonText(v));
  pfConsoleWrite(line);
}

// Checks the request header, then passes the packet on. Nothing is returned to the caller, so a
// refusal or an error shows only in the counts.
void SockSend(SockService& s, const uint8_t* request, uint32_t requestSize) {
  // Must come first: the header reads below need these bytes, and requestSize - c_sockRequestData
  // would wrap if the request were shorter.
  if (requestSize < c_sockRequestData) {
    ++s.counts.sendRefused;
    return;
  }
  const uint32_t socket = sockGetLe32(request + c_sockRequestSocket);
  const uint32_t size = sockGetLe32(request + c_sockRequestSize);
  if (socket != c_sockSocketId || size == 0 || size > c_sockPacketMax ||
      size > requestSize - c_sockRequestData) {
    ++s.counts.sendRefused;
    return;
  }
  const uint8_t* packet = request + c_sockRequestData;
  // Noted before the send, so the mark is updated even when the transport fails. Without a
  // transport the packet goes nowhere but still counts as sent.
  sockNoteSent(packet, size, &s.mark);
  if (s.transport && !s.transport->Send(packet, size)) {
    ++s.counts.sendErrors;
    return;
  }
  ++s.counts.sent;
}

// Fills the reply with the first packet that passes the filter. The header is zeroed up front, so
// a call that delivers nothing leaves a length of 0.
void Receive(SockService& s, uint8_t* reply) {
  std::memset(reply, 0, c_sockReplyData);
  if (!s.transport) return;
  // The bound keeps a run of dropped packets from holding the call; the rest wait for a later one.
  for (int i = 0; i < c_sockReadsPerCall; ++i) {
    uint32_t size = 0;
    SockAddress from{0, 0};
    if (!s.transport->Receive(reply + c_sockReplyData, c_sockReplyBytes - c_sockReplyData, &size,
                              &from)) {
      break;
    }
    ++s.counts.received;
    const SockVerdict v =
        sockFilterPacket(reply + c_sockReplyData, size, from, s.config.peer, &s.mark);
    if (v == SOCK_DELIVER) {
      ++s.counts.delivered;
      sockPutLe32(reply + c_sockReplyLength, size);
      sockPutLe32(reply + c_sockReplyAddress0, from.ip);
      sockPutLe32(reply + c_sockReplyAddress1, from.port);
      sockPutLe32(reply + c_sockReplyTag, 0);
      return;
    }
    CountDrop(s, v, from);
  }
  // Packets are read straight into the reply, so the bytes of a dropped one must be cleared when
  // nothing is delivered.
  std::memset(reply + c_sockReplyData, 0, c_sockReplyBytes - c_sockReplyData);
}

void SockServe(uint32_t procedure, const void* send, uint32_t sendSize, void* reply, uint32_t replySize,
           void*) {
  SockService& s = TheSockService();
  if (procedure == c_sockProcedureSend) {
    SockSend(s, static_cast<const uint8_t*>(send), sendSize);
  } else if (procedure == c_sockProcedureReceive) {
    // Receive clears and fills up to c_sockReplyBytes without knowing the area's size, so a
    // smaller one would be overrun.
    if (replySize < c_sockReplyBytes)
      pfFatal("socket service: procedure 6 needs a %u-byte reply area, not %u", c_sockReplyBytes,
              replySize);
    Receive(s, static_cast<uint8_t*>(reply));
  } else {
    pfFatal("socket service: no procedure %u", procedure);
  }
}

// In the IOP's boot image: reachable from host start, through every reboot.
struct Resident {
  Resident() { sifRegisterResidentRpcServer(c_sockServerId, &SockServe, nullptr); }
} s_resident;

bool IsWildcard(uint32_t ip) { return ip == 0; }
bool IsBroadcast(uint32_t ip) { return ip == 0xFFFFFFFFu; }
bool IsMulticast(uint32_t ip) { return (ip >> 28) == 0xE; }
bool IsLoopback(uint32_t ip) { return (ip >> 24) == 127; }

// Why an address cannot be one end of the link; null when it can.
const char* AddressFault(uint32_t ip) {
  if (IsWildcard(ip)) return "a wildcard address";
  if (IsBroadcast(ip)) return "a broadcast address";
  if (IsMulticast(ip)) return "a multicast address";
  return nullptr;
}

// The result is always false, so a check can report and fail in one return statement.
bool Refuse(const char* what, SockAddress a, const char* why) {
  char text[32];
  std::fprintf(stderr, "link: refused: the %s %s is %s\n", what, sockFormatAddress(a, text, sizeof text),
               why);
  return false;
}

// The first failed rule decides the message. A bind port of 0 passes, while the peer must have a
// real port.
bool CheckUdpConfig(const SockConfig& c) {
  if (const char* why = AddressFault(c.bind.ip)) return Refuse("bind address", c.bind, why);
  if (const char* why = AddressFault(c.peer.ip)) return Refuse("peer", c.peer, why);
  if (c.peer.port == 0 || c.peer.port > 65535) return Refuse("peer", c.peer, "without a port");
  if (c.bind.port > 65535) return Refuse("bind address", c.bind, "out of range");
  if (c.bind == c.peer) return Refuse("peer", c.peer, "this end's own address");
  if (IsLoopback(c.bind.ip) && !IsLoopback(c.peer.ip))
    return Refuse("peer", c.peer, "not reachable from a loopback bind address");
  return true;
}

bool LinkOption(const char* value) {
  if (std::strcmp(value, "none") == 0) {
    Options().transport = SOCK_TRANSPORT_NONE;
  } else if (std::strcmp(value, "udp") == 0) {
    Options().transport = SOCK_TRANSPORT_UDP;
  } else {
    return false;
  }
  return true;
}

bool BindOption(const char* value) { return sockParseAddress(value, &Options().bind.ip); }

// Parsed into a local first, so a bad value leaves the earlier port in place.
bool PortOption(const char* value) {
  long port = 0;
  if (!hostParseInt(value, 0, 65535, &port)) return false;
  Options().bind.port = uint32_t(port);
  return true;
}

bool PeerOption(const char* value) { return sockParseAddressPort(value, &Options().peer); }

HostOption s_linkOption("link", "none|udp",
                        "link play socket service: none (default) or udp to one peer", LinkOption);
HostOption s_linkBindOption("link-bind", "ADDR",
                            "link play: IPv4 address to bind (default 127.0.0.1)", BindOption);
HostOption s_linkPortOption("link-port", "PORT", "link play: UDP port to bind (default 27100)",
                            PortOption);
HostOption s_linkPeerOption("link-peer", "ADDR:PORT",
                            "link play: the one peer whose packets pass (default 127.0.0.1:27101)",
                            PeerOption);

}  // namespace

SockConfig sockOptionsConfig() { return Options(); }

// Counts, mark and local address survive a stop, so the totals can still be read; sockStart resets
// them.
void sockStop() {
  SockService& s = TheSockService();
  delete s.transport;
  s.transport = nullptr;
  s.config.transport = SOCK_TRANSPORT_NONE;
}

// The old transport is deleted before a new one opens, and counts, mark and reported flags start
// afresh.
bool sockStart(const SockConfig& config) {
  SockService& s = TheSockService();
  sockStop();
  s.counts = SockCounts{};
  s.mark = SockCounterMark{false, false, 0};
  std::memset(s.reported, 0, sizeof s.reported);
  s.config = config;
  s.local = config.bind;
  switch (config.transport) {
    case SOCK_TRANSPORT_NONE: return true;
    case SOCK_TRANSPORT_PAIR: s.transport = sockInternal_OpenPair(config); return true;
    case SOCK_TRANSPORT_UDP:
      // sockStop left transport null, so a refused config and a failed open both reach the
      // fallback below.
      if (CheckUdpConfig(config)) s.transport = sockInternal_OpenUdp(config, &s.local);
      if (s.transport) return true;
      break;
  }
  // After a failure the service behaves as with transport none. The local address is restored
  // because the open call was given a pointer to it.
  s.config.transport = SOCK_TRANSPORT_NONE;
  s.local = config.bind;
  return false;
}

bool sockStartFromOptions() { return sockStart(Options()); }

SockTransport sockCurrentTransport() { return TheSockService().config.transport; }
SockAddress sockLocalAddress() { return TheSockService().local; }
SockAddress sockPeerAddress() { return TheSockService().config.peer; }

// The transport's own queue drops are added to the copy, so repeated calls don't add them twice.
SockCounts sockCounts() {
  const SockService& s = TheSockService();
  SockCounts c = s.counts;
  if (s.transport) c.dropped[SOCK_DROP_QUEUE] += s.transport->QueueDrops();
  return c;
}

// Window drops are folded into the counter figure: 2 counter and 1 window drops print as counter
// 3. Refused and failed sends are not shown.
char* sockFormatCounts(const SockCounts& c, char* text, size_t capacity) {
  std::snprintf(text, capacity,
                "sent %u received %u delivered %u dropped %u (sender %u, length %u, magic %u, "
                "counter %u, message %u, queue %u)",
                c.sent, c.received, c.delivered, c.DroppedTotal(), c.dropped[SOCK_DROP_SENDER],
                c.dropped[SOCK_DROP_LENGTH], c.dropped[SOCK_DROP_MAGIC],
                c.dropped[SOCK_DROP_COUNTER] + c.dropped[SOCK_DROP_WINDOW], c.dropped[SOCK_DROP_MESSAGE],
                c.dropped[SOCK_DROP_QUEUE]);
  return text;
}

// Without a transport it returns false at once instead of waiting out the timeout.
bool sockWaitForData(int timeoutMs) {
  SockService& s = TheSockService();
  return s.transport && s.transport->WaitForData(timeoutMs);
}

bool sockParseAddress(const char* text, uint32_t* ip) {
  in_addr a;
  if (!text || inet_pton(AF_INET, text, &a) != 1) return false;  // literals only: no look-up
  *ip = ntohl(a.s_addr);
  return true;
}

bool sockParseAddressPort(const char* text, SockAddress* out) {
  if (!text) return false;
  const char* colon = std::strrchr(text, ':');
  if (!colon || colon - text >= 16) return false;
  char address[16];
  std::memcpy(address, text, size_t(colon - text));
  address[colon - text] = '\0';
  uint32_t ip = 0;
  long port = 0;
  if (!sockParseAddress(address, &ip) || !hostParseInt(colon + 1, 1, 65535, &port)) return false;
  *out = SockAddress{ip, uint32_t(port)};
  return true;
}

// Even a ten-digit port gives at most 26 characters plus the terminator, so the 32-byte buffers
// here suffice. Returning text lets the call sit inside a print's arguments.
char* sockFormatAddress(SockAddress a, char* text, size_t capacity) {
  std::snprintf(text, capacity, "%u.%u.%u.%u:%u", a.ip >> 24, (a.ip >> 16) & 255, (a.ip >> 8) & 255,
                a.ip & 255, a.port);
  return text;
}
