// The in-process pair: the service's end behind the RPC server, the other end
// held by a test, with faults per direction.
#include <cstring>
#include <deque>
#include <vector>

#include "platform/console/pf_console.h"
#include "platform/ee/ee_kernel.h"
#include "platform/sock/sock_internal.h"

namespace {

// The bytes are a private copy, so the sender's buffer may change once Put returns. dueField is
// the field count from which the packet may be taken.
struct PairPacket {
  std::vector<uint8_t> bytes;
  SockAddress from;
  uint32_t dueField;
};

// splitmix64: small, seeded, the same on every host.
struct Generator {
  uint64_t state = 0;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // True with probability p.
  bool Chance(double p) { return double(Next() >> 11) * (1.0 / 9007199254740992.0) < p; }
};

class Direction {
 public:
  // Takes effect with the next Put: packets already queued or held keep the due field they were
  // given, and the statistics and a pending one-shot action carry on. Setting the same seed again
  // restarts the same sequence of draws.
  void SetFaults(const SockPairFaults& faults, uint64_t seed) {
    m_faults = faults;
    m_random.state = seed;
  }
  void SetNextAction(SockPairAction action) { m_next = action; }

  // Loss wins over the other fates and returns early, so a lost packet does not release a held
  // one. Example: A is held, B is lost, C passes; the queue then holds C, A.
  void Put(SockAddress from, const void* data, uint32_t size) {
    // Every packet draws the same three numbers, so one fault never shifts
    // the draws of the others.
    bool lose = m_random.Chance(m_faults.loss);
    bool duplicate = m_random.Chance(m_faults.duplicate);
    bool hold = m_random.Chance(m_faults.reorder);
    // The one-shot action replaces all three drawn results, so a packet marked for duplication
    // cannot also be lost or held by chance. The draws above have still been made, which keeps
    // later packets on the same random numbers.
    if (m_next != SOCK_PAIR_ACTION_NONE) {
      lose = m_next == SOCK_PAIR_ACTION_DROP;
      duplicate = m_next == SOCK_PAIR_ACTION_DUPLICATE;
      hold = m_next == SOCK_PAIR_ACTION_HOLD;
      m_next = SOCK_PAIR_ACTION_NONE;
    }
    if (lose) {
      ++m_stats.lost;
      return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    PairPacket p{std::vector<uint8_t>(bytes, bytes + size), from, eeFieldCount() + m_faults.delayFields};
    // This copy is queued even when the packet is also to be held; then one copy goes now and the
    // other waits.
    if (duplicate) {
      ++m_stats.duplicated;
      Queue(p);
    }
    // There is room for one held packet, so the old one moves out before the new one may move in.
    // With A held and B to be held as well, A is queued and B waits in its place.
    const bool released = m_holding;
    PairPacket previous;
    if (released) {
      previous = std::move(m_held);
      m_holding = false;
    }
    if (hold) {
      ++m_stats.held;
      m_held = std::move(p);
      m_holding = true;
    } else {
      Queue(std::move(p));
    }
    // Queued last, which makes the reordering: A held, then B, gives B, A. A held packet with no
    // successor stays in m_held, where neither Take nor HasDue sees it.
    if (released) Queue(std::move(previous));
  }

  // The first packet if it is due.
  bool Take(PairPacket* out) {
    // The signed difference survives the wrap of the field count: due at 5 with the count at
    // 0xFFFFFFFE gives -7, not yet due. Only the front is tested, so after the delay is lowered a
    // new packet still waits behind an older one with a later due field.
    if (m_queue.empty() || int32_t(eeFieldCount() - m_queue.front().dueField) < 0) return false;
    *out = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
  }
  bool HasDue() const {
    return !m_queue.empty() && int32_t(eeFieldCount() - m_queue.front().dueField) >= 0;
  }
  const SockPairStats& Stats() const { return m_stats; }

 private:
  // A full queue refuses the newcomer and keeps what it has. Each copy is tested by itself: with
  // 63 waiting, a duplicated packet gets one copy in and counts one overflow. The held packet
  // takes no place until it is released.
  void Queue(PairPacket p) {
    if (m_queue.size() >= c_sockPairQueueLimit) {
      ++m_stats.overflow;
      return;
    }
    ++m_stats.queued;
    m_queue.push_back(std::move(p));
  }

  SockPairFaults m_faults{0, 0, 0, 0};
  Generator m_random;
  SockPairAction m_next = SOCK_PAIR_ACTION_NONE;
  std::deque<PairPacket> m_queue;
  PairPacket m_held;
  bool m_holding = false;
  SockPairStats m_stats{0, 0, 0, 0, 0};
};

class sockPair : public sockTransportBase {
 public:
  explicit sockPair(const SockConfig& config) : m_local(config.bind), m_peer(config.peer) {
    s_running = this;
  }
  ~sockPair() override {
    // Clears the pointer only if it is still this pair's, so destroying an older pair after a
    // newer one was made leaves the newer one reachable.
    if (s_running == this) s_running = nullptr;
  }

  // True even when the faults or a full queue discard the packet: such losses show in the
  // direction's statistics, not as send errors.
  bool Send(const uint8_t* data, uint32_t size) override {
    m_directions[SOCK_PAIR_FROM_SERVICE].Put(m_local, data, size);
    return true;
  }
  bool Receive(uint8_t* data, uint32_t capacity, uint32_t* size, SockAddress* from) override {
    PairPacket p;
    if (!m_directions[SOCK_PAIR_TO_SERVICE].Take(&p)) return false;
    *size = uint32_t(p.bytes.size());
    *from = p.from;
    if (!p.bytes.empty()) std::memcpy(data, p.bytes.data(), p.bytes.size() < capacity ? p.bytes.size() : capacity);
    return true;
  }
  // Nothing moves the queue while this waits: only what is due counts.
  bool WaitForData(int) override { return m_directions[SOCK_PAIR_TO_SERVICE].HasDue(); }
  // Overflow towards the service only; packets lost through faults are not included.
  uint32_t QueueDrops() const override {
    return m_directions[SOCK_PAIR_TO_SERVICE].Stats().overflow;
  }

  Direction& Of(SockPairDirection d) { return m_directions[d == SOCK_PAIR_FROM_SERVICE ? 1 : 0]; }
  SockAddress Peer() const { return m_peer; }

  // The test functions reach the pair through here. It relies on pfFatal not returning, as
  // s_running is dereferenced right after.
  static sockPair& Running(const char* what) {
    if (!s_running) pfFatal("%s: the socket service is not running on the pair", what);
    return *s_running;
  }

 private:
  SockAddress m_local;
  SockAddress m_peer;
  Direction m_directions[2];
  static sockPair* s_running;
};

sockPair* sockPair::s_running = nullptr;

}  // namespace

sockTransportBase* sockInternal_OpenPair(const SockConfig& config) { return new sockPair(config); }

void sockPairSetFaults(SockPairDirection direction, const SockPairFaults& faults, uint64_t seed) {
  sockPair::Running("sockPairSetFaults").Of(direction).SetFaults(faults, seed);
}

void sockPairSetNextAction(SockPairDirection direction, SockPairAction action) {
  sockPair::Running("sockPairSetNextAction").Of(direction).SetNextAction(action);
}

// Stamped with the configured peer's address, so the packet passes the filter's sender check.
void sockPairSend(const void* data, uint32_t size) {
  sockPair& pair = sockPair::Running("sockPairSend");
  pair.Of(SOCK_PAIR_TO_SERVICE).Put(pair.Peer(), data, size);
}

void sockPairSendFrom(SockAddress from, const void* data, uint32_t size) {
  sockPair::Running("sockPairSendFrom").Of(SOCK_PAIR_TO_SERVICE).Put(from, data, size);
}

// The packet leaves the queue whatever the capacity: bytes past it are gone, and null data yields
// just the length. An empty packet also answers 0.
uint32_t sockPairReceive(void* data, uint32_t capacity) {
  PairPacket p;
  if (!sockPair::Running("sockPairReceive").Of(SOCK_PAIR_FROM_SERVICE).Take(&p)) return 0;
  if (!p.bytes.empty() && data)
    std::memcpy(data, p.bytes.data(), p.bytes.size() < capacity ? p.bytes.size() : capacity);
  return uint32_t(p.bytes.size());
}

SockPairStats sockPairStats(SockPairDirection direction) {
  return sockPair::Running("sockPairStats").Of(direction).Stats();
}
