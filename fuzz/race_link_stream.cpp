// The link in-stream as the race reads it: arbitrary datagrams from the peer
// pass the socket service (its filter included) and reach the race link's
// Receive, which reads them message by message through reLinkSystem. Input:
// one byte of set-up (bit 0: connect as the leading console first; bits 1-3:
// source and target cars, 0-4), then datagrams, each a little-endian 16-bit
// length and its bytes; the race link sends after each. Ends the run: a
// message type the filter should have kept out (the game's fatal error), a
// read past the in buffer, a state outside its range. Parsed: a packet with
// the magic reached the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_fork.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_kernel.h"
#include "platform/sif/sif_iop.h"
#include "platform/sock/pf_sock.h"
#include "race/RE_LinkRaceManager.h"
#include "race/RE_LinkSystem.h"

namespace {

void RequireLink(bool condition) {
  if (!condition) std::abort();
}

const SockAddress c_linkFuzzLocal{0x7F000001, 27101};
const SockAddress c_linkFuzzPeer{0x7F000001, 27100};

// The cars' side: slave controllers read their byte and word, masters write
// a word; any checksum that sees every byte serves.
class LinkFuzzCars : public reLinkCarAccess {
 public:
  void PutLinkControllerMessage(reCar*, unsigned char index) override {
    reLinkSystem& link = *reLinkSystem::GetInstance();
    link.PutMessage(8);
    unsigned char controller = 1;
    unsigned word = 0x007F0000;
    link.PutMessageDataStream().Serialise(index);
    link.PutMessageDataStream().Serialise(controller);
    link.PutMessageDataStream().Serialise(word);
  }
  void SetTargetInputs(reCar*, uint32_t) override {}
  void UseLatestControllerInputs(reCar*) override {}
  void SetNeutralInputs(reCar*) override {}
  void GetSyncPose(const reCar*, float position[3], float orientation[4]) override {
    for (int i = 0; i < 3; ++i) position[i] = float(i);
    for (int i = 0; i < 4; ++i) orientation[i] = i == 3 ? 1.0f : 0.0f;
  }
  uint32_t GetDataChecksum(const void* data, int size, uint32_t seed) override {
    uint32_t h = seed;
    for (int i = 0; i < size; ++i) h = h * 31 + static_cast<const uint8_t*>(data)[i];
    return h;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int s_runs = 0;
  if (size < 1) return 0;
  if (++s_runs % 64 == 1) {
    sifIopReset();
    eeKernelReset();
  }
  // The link waits on profiler time: the virtual clock's fields must move it.
  const bool wasVirtual = pfCyclesIsVirtual();
  pfCyclesSetVirtual(true);
  if (!sockStart(SockConfig{SOCK_TRANSPORT_PAIR, c_linkFuzzLocal, c_linkFuzzPeer})) std::abort();
  {
    reLinkSystem link;
    LinkFuzzCars cars;
    const int count = (data[0] >> 1) & 7;
    reLinkRaceManager race(&cars);
    static uint8_t s_carBytes[4];
    for (int i = 0; i < count && i < 4; ++i) {
      race.AddSourceCar(reinterpret_cast<reCar*>(&s_carBytes[i]));
      race.AddTargetCar(reinterpret_cast<reCar*>(&s_carBytes[i]));
    }
    if (data[0] & 1) {
      // The peer's search packet, then this end's SlaveMe, then its first frame: connected.
      const uint8_t hello[] = {0xEF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 2};
      sockPairSend(hello, sizeof hello);
      race.Receive();
      race.Send();
      race.Receive();
      race.Send();
      RequireLink(link.IsConnected());
    }
    size_t at = 1;
    int packets = 0;
    while (at + 2 <= size && packets < 64) {
      const size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
      at += 2;
      const size_t n = length < size - at ? length : size - at;
      sockPairSend(data + at, uint32_t(n));
      at += n;
      ++packets;
      const uint32_t delivered = sockCounts().delivered;
      race.Receive();
      if (sockCounts().delivered != delivered) FuzzParsed();
      RequireLink(link.GetMessageDataStream().Good());
      RequireLink(link.GetState() >= reLinkSystem::State_Off && link.GetState() <= reLinkSystem::State_Connected);
      RequireLink(race.GetExchangeState() >= 0 && race.GetExchangeState() <= 2);
      race.Send();
    }
  }
  sockStop();
  pfCyclesSetVirtual(wasVirtual);
  return 0;
}
