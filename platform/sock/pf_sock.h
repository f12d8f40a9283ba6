#pragma once
// The socket service of the I/O processor, the game's only door to the
// network. Main thread only; nothing here blocks (sockWaitForData waits only
// as long as its caller allows).
//
// It is a resident RPC server (c_sockServerId): nothing loads it, and it
// stays through every IOP reboot. Two procedures:
// - 5, send without reply. Request: u32 socket id (c_sockSocketId), u32 size
//   (1-496), then size bytes; the caller sends roundUp(size + 8, 64) bytes.
//   A request that does not carry the size it claims, or names another
//   socket, is refused and counted; send errors are counted; the caller is
//   told nothing.
// - 6, fetch the next packet. No request; a 512-byte reply: u32 length at 0
//   (0: nothing valid waits), the sender's address words at 4 and 8, tag 0 at
//   12, the packet from 16. At most 64 datagrams are read per call; the call
//   answers at once.
// All words little-endian. Address words are (IPv4 address in host order,
// port).
//
// Every datagram passes the packet filter before the caller sees it, in this
// order: the sender is the configured peer; length 10-496 (longer ones are
// dropped whole); magic 1007; the sent counter (below); the messages, up to
// the end or a type byte 0, each of a known type with its payload whole and
// in range. A dropped packet counts against its reason; the first of each
// reason prints a console line.
//
// Counters: while the local side's last packet was connected (its sent
// counter not 0), an incoming sent counter must be ahead of the last one
// delivered (32-bit serial difference), by at most c_sockCounterWindow;
// repeats, older ones and counter 0 are dropped, and so is one further ahead
// (no peer skips that many: a stray or forged packet would otherwise make
// every real one after it look old). While the local side is not connected
// every counter passes and the mark is cleared.
//
// Transports: none (sends counted and discarded, nothing arrives), udp (one
// non-blocking socket on the configured address; IPv4 literals only, nothing
// is looked up) and pair (in-process, the other end held by a test).
#include <cstddef>
#include <cstdint>

constexpr uint32_t c_sockServerId = 0x5A38534B;
constexpr uint32_t c_sockProcedureSend = 5;
constexpr uint32_t c_sockProcedureReceive = 6;
constexpr uint32_t c_sockSocketId = 1;

// Request of procedure 5.
constexpr uint32_t c_sockRequestSocket = 0;
constexpr uint32_t c_sockRequestSize = 4;
constexpr uint32_t c_sockRequestData = 8;
// Reply of procedure 6.
constexpr uint32_t c_sockReplyBytes = 512;
constexpr uint32_t c_sockReplyLength = 0;
constexpr uint32_t c_sockReplyAddress0 = 4;
constexpr uint32_t c_sockReplyAddress1 = 8;
constexpr uint32_t c_sockReplyTag = 12;
constexpr uint32_t c_sockReplyData = 16;

// Link packets.
constexpr uint32_t c_sockPacketMin = 10;  // the header alone
constexpr uint32_t c_sockPacketMax = 496;
constexpr uint16_t c_sockLinkMagic = 1007;
constexpr int c_sockReadsPerCall = 64;
// The largest step of the sent counter that passes: one packet a frame, 17 s
// of them lost at 60 Hz.
constexpr uint32_t c_sockCounterWindow = 1024;

// Little-endian words of requests, replies and packets.
inline uint32_t sockGetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void sockPutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

struct SockAddress {
  uint32_t ip;    // IPv4 address in host order
  uint32_t port;
};
inline bool operator==(SockAddress a, SockAddress b) { return a.ip == b.ip && a.port == b.port; }

enum SockTransport {
  SOCK_TRANSPORT_NONE = 0,
  SOCK_TRANSPORT_UDP = 1,
  SOCK_TRANSPORT_PAIR = 2,
};

struct SockConfig {
  SockTransport transport;
  SockAddress bind;  // the local address (udp: the one bound; port 0 picks one)
  SockAddress peer;  // the one sender whose packets pass
};

// Why a packet was dropped; SOCK_DELIVER is not a drop.
enum SockVerdict {
  SOCK_DELIVER = 0,
  SOCK_DROP_SENDER,
  SOCK_DROP_LENGTH,
  SOCK_DROP_MAGIC,
  SOCK_DROP_COUNTER,
  SOCK_DROP_MESSAGE,
  SOCK_DROP_QUEUE,  // the receive queue was full (pair) or overflowed (udp)
  SOCK_DROP_WINDOW,  // the sent counter is more than the window ahead
  SOCK_VERDICT_COUNT
};

struct SockCounts {
  uint32_t sent;         // packets of procedure 5 handed on (none: discarded)
  uint32_t sendRefused;  // requests of procedure 5 refused
  uint32_t sendErrors;   // packets the transport failed to send
  uint32_t received;     // datagrams read from the transport
  uint32_t delivered;    // packets answered by procedure 6
  uint32_t dropped[SOCK_VERDICT_COUNT];  // by reason; [SOCK_DELIVER] stays 0
  uint32_t DroppedTotal() const;
};

// The filter's memory of the counters (see above).
struct SockCounterMark {
  bool localConnected;
  bool haveMark;
  uint32_t mark;  // sent counter of the last packet delivered while connected
};

// The filter on one datagram of size bytes (its whole length; data holds at
// least min(size, 512) bytes). Updates the mark when it delivers.
SockVerdict sockFilterPacket(const uint8_t* data, uint32_t size, SockAddress from, SockAddress peer,
                             SockCounterMark* mark);
// The messages of a link packet from offset 10 to the end or a type byte 0:
// their number (types written to types, at most capacity), or -1 when one is
// unknown, cut short or out of range.
int sockPacketMessageTypes(const uint8_t* data, uint32_t size, uint8_t* types, int capacity);
// Notes a packet the local side sends: its sent counter tells whether the
// local side is connected. Bytes that are not a link packet change nothing.
void sockNoteSent(const uint8_t* data, uint32_t size, SockCounterMark* mark);

// --- Host controls -----------------------------------------------------------

// The configuration the host options chose (--link, --link-bind,
// --link-port, --link-peer).
SockConfig sockOptionsConfig();
// Starts the service on config, closing what ran before and clearing the
// counts. A refused configuration prints why on stderr, leaves the service
// on transport none and returns false.
bool sockStart(const SockConfig& config);
bool sockStartFromOptions();
// Back to transport none, as before any start.
void sockStop();
SockTransport sockCurrentTransport();
// The local address words: the bound address for udp, the configured one
// otherwise.
SockAddress sockLocalAddress();
SockAddress sockPeerAddress();
SockCounts sockCounts();
// "sent S received R delivered D dropped X (sender a, length b, magic c,
// counter d, message e, queue f)", d counting the window's drops too;
// returns text.
char* sockFormatCounts(const SockCounts& counts, char* text, size_t capacity);
// Waits at most timeoutMs (0: just looks) until the transport has a datagram
// to read; true when one is there. Transport none: false at once.
bool sockWaitForData(int timeoutMs);

// Parses "A.B.C.D" (IPv4 literal) and "A.B.C.D:PORT" (port 1-65535).
bool sockParseAddress(const char* text, uint32_t* ip);
bool sockParseAddressPort(const char* text, SockAddress* out);
// "A.B.C.D:PORT"; returns text.
char* sockFormatAddress(SockAddress address, char* text, size_t capacity);

// --- The pair (transport pair, for tests) -----------------------------------
// Two directions, each a queue of at most 64 packets with its own faults:
// loss, duplication and reordering (a packet held behind the next one) by
// probability from the direction's seeded generator, a delay in fields of
// the field clock, and a one-shot action on the next packet. The same seed
// and the same calls under the virtual clock repeat bit for bit.

enum SockPairDirection {
  SOCK_PAIR_TO_SERVICE = 0,    // the test's packets on their way to the service
  SOCK_PAIR_FROM_SERVICE = 1,  // the service's packets on their way to the test
};

struct SockPairFaults {
  double loss;        // probabilities 0-1
  double duplicate;
  double reorder;
  uint32_t delayFields;
};

enum SockPairAction {
  SOCK_PAIR_ACTION_NONE = 0,
  SOCK_PAIR_ACTION_DROP,
  SOCK_PAIR_ACTION_DUPLICATE,
  SOCK_PAIR_ACTION_HOLD,  // kept back until the packet after it is queued
};

struct SockPairStats {
  uint32_t queued;      // packets put on the queue (duplicates included)
  uint32_t lost;
  uint32_t duplicated;
  uint32_t held;
  uint32_t overflow;    // packets refused by a full queue
};

constexpr uint32_t c_sockPairQueueLimit = 64;

// Platform fatal error when the pair is not the running transport.
void sockPairSetFaults(SockPairDirection direction, const SockPairFaults& faults, uint64_t seed);
void sockPairSetNextAction(SockPairDirection direction, SockPairAction action);
// The test's end: sends from the configured peer, or from another address.
void sockPairSend(const void* data, uint32_t size);
void sockPairSendFrom(SockAddress from, const void* data, uint32_t size);
// The next packet the service sent that is due; returns its whole length
// (0: none) and copies at most capacity bytes.
uint32_t sockPairReceive(void* data, uint32_t capacity);
SockPairStats sockPairStats(SockPairDirection direction);
