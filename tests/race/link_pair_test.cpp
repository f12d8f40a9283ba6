// Two consoles racing over the link, each a process of its own (the link's
// classes are one a process) with its own service on the pair. The test
// hands each side's packets to the other in turns: one side runs a frame,
// passes what it sent, and waits on the pipe for the other's, so what each
// side sees, and when by its own virtual clock, repeats exactly. The cars
// are doubles that move by their words; both sides must see the same race.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_kernel.h"
#include "platform/sif/sif_iop.h"
#include "platform/sock/pf_sock.h"
#include "race/RE_LinkRaceManager.h"
#include "race/RE_LinkSystem.h"

namespace linkpairtest {

constexpr SockAddress c_low{0x0A000001, 5};
constexpr SockAddress c_high{0x0A000001, 7};
constexpr uint32_t c_neutral = 0x007F0000;

struct PairCar {
  float position[3];
  float orientation[4];
  uint32_t word;
  uint32_t latest;
};

class PairCars : public reLinkCarAccess {
 public:
  void PutLinkControllerMessage(reCar* car, unsigned char index) override {
    reLinkSystem& link = *reLinkSystem::GetInstance();
    link.PutMessage(8);
    unsigned char controller = 1;
    unsigned word = Of(car).word;
    link.PutMessageDataStream().Serialise(index);
    link.PutMessageDataStream().Serialise(controller);
    link.PutMessageDataStream().Serialise(word);
  }
  void SetTargetInputs(reCar* car, uint32_t word) override { Of(car).word = word; }
  void UseLatestControllerInputs(reCar* car) override { Of(car).word = Of(car).latest; }
  void SetNeutralInputs(reCar* car) override { Of(car).word = c_neutral; }
  void GetSyncPose(const reCar* car, float position[3], float orientation[4]) override {
    const PairCar& c = *reinterpret_cast<const PairCar*>(car);
    std::memcpy(position, c.position, sizeof c.position);
    std::memcpy(orientation, c.orientation, sizeof c.orientation);
  }
  uint32_t GetDataChecksum(const void* data, int size, uint32_t seed) override {
    uint32_t h = seed ^ 2166136261u;
    for (int i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 16777619u;
    return h;
  }
  static PairCar& Of(reCar* car) { return *reinterpret_cast<PairCar*>(car); }
};

// A car moves by its accelerator and steering fields.
void Drive(PairCar& c) {
  c.position[0] += float((c.word >> 8) & 15) * 0.25f;
  c.orientation[2] += (float((c.word >> 16) & 255) - 127.0f) * 0.001f;
}

struct FrameRecord {
  float lowX, highX, lowTurn, highTurn;
};

struct SideResult {
  int simulated;
  int synchronised;
  int resends;  // packets sent beyond one per frame counter
  int uiPlayer;  // the UI player the other console's command arrived as (0: none)
  FrameRecord frames[200];
};

bool WriteAll(int fd, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}
bool ReadAll(int fd, void* data, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (n) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// One console: its turns, each a frame, then its packets out and the other's in.
SideResult RunSide(bool low, int turns, bool first, int in, int out, const SockPairFaults& faults, uint64_t seed) {
  SideResult r;
  std::memset(&r, 0, sizeof r);
  pfCyclesSetVirtual(true);
  sifIopReset();
  eeKernelReset();
  sockStart(SockConfig{SOCK_TRANSPORT_PAIR, low ? c_low : c_high, low ? c_high : c_low});
  sockPairSetFaults(SOCK_PAIR_TO_SERVICE, faults, seed);
  PairCars access;
  // Both consoles start the same grid: the low console's car at 0, the other at 10.
  PairCar lowCar{{0, 0, 0}, {0, 0, 0, 1}, c_neutral, c_neutral};
  PairCar highCar{{10, 0, 0}, {0, 0, 0, 1}, c_neutral, c_neutral};
  PairCar& mine = low ? lowCar : highCar;
  PairCar& theirs = low ? highCar : lowCar;
  {
    reLinkSystem link;
    reLinkRaceManager race(&access);
    race.AddSourceCar(reinterpret_cast<reCar*>(&mine));
    race.AddTargetCar(reinterpret_cast<reCar*>(&theirs));
    uint32_t lastCounter = 0;
    auto exchange = [&](bool send) {
      if (send) {
        uint8_t buffer[512];
        std::vector<uint8_t> batch;
        for (uint32_t n = sockPairReceive(buffer, sizeof buffer); n; n = sockPairReceive(buffer, sizeof buffer)) {
          const uint32_t counter = sockGetLe32(buffer + 2);
          if (counter != 0 && counter == lastCounter) ++r.resends;
          lastCounter = counter;
          const uint8_t size[2] = {uint8_t(n), uint8_t(n >> 8)};
          batch.insert(batch.end(), size, size + 2);
          batch.insert(batch.end(), buffer, buffer + n);
        }
        const uint32_t bytes = uint32_t(batch.size());
        WriteAll(out, &bytes, 4);
        WriteAll(out, batch.data(), bytes);
        return;
      }
      uint32_t bytes = 0;
      if (!ReadAll(in, &bytes, 4)) return;
      std::vector<uint8_t> got(bytes);
      ReadAll(in, got.data(), bytes);
      for (size_t at = 0; at + 2 <= got.size();) {
        const uint32_t n = uint32_t(got[at]) | uint32_t(got[at + 1]) << 8;
        sockPairSend(&got[at + 2], n);
        at += 2 + n;
      }
    };
    for (int turn = 0; turn < turns; ++turn) {
      if (!first) exchange(false);
      eeFieldClockAdvance(2);  // a game frame's fields, as the frame loop's wait passes them
      race.Receive();
      if (race.AllowSimulate() && r.simulated < 200) {
        Drive(lowCar);
        Drive(highCar);
        r.frames[r.simulated] = FrameRecord{lowCar.position[0], highCar.position[0], lowCar.orientation[2],
                                            highCar.orientation[2]};
        ++r.simulated;
        // The pads of the frame just simulated: each console's own script.
        const uint32_t accel = low ? uint32_t(r.simulated % 16) : uint32_t((r.simulated * 7) % 16);
        const uint32_t steer = low ? uint32_t(100 + r.simulated % 50) : uint32_t(160 - r.simulated % 40);
        mine.latest = steer << 16 | accel << 8;
        if (!low && r.simulated == 5) race.SetInputToSend(0, 3, 1);
      }
      race.Send();
      if (race.IsUICommandWaiting(0)) r.uiPlayer = race.GetWaitingUIPlayer(0);
      exchange(true);
      if (first) exchange(false);
    }
    r.synchronised = race.IsSynchronised() ? 1 : 0;
  }
  sockStop();
  return r;
}

void RaceTwoConsoles(const SockPairFaults& faults, int turns, SideResult* low, SideResult* high) {
  int lowToHigh[2], highToLow[2];
  ASSERT_EQ(0, pipe(lowToHigh));
  ASSERT_EQ(0, pipe(highToLow));
  const bool wasVirtual = pfCyclesIsVirtual();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The high console; its result goes back over the pipe it sends on.
    close(lowToHigh[1]);
    close(highToLow[0]);
    const SideResult r = RunSide(false, turns, false, lowToHigh[0], highToLow[1], faults, 2);
    WriteAll(highToLow[1], &r, sizeof r);
    _exit(0);
  }
  close(lowToHigh[0]);
  close(highToLow[1]);
  *low = RunSide(true, turns, true, highToLow[0], lowToHigh[1], faults, 1);
  const bool read = ReadAll(highToLow[0], high, sizeof *high);
  close(lowToHigh[1]);
  close(highToLow[0]);
  int status = 0;
  waitpid(child, &status, 0);
  pfCyclesSetVirtual(wasVirtual);
  ASSERT_TRUE(read);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void ExpectTheSameRace(const SideResult& low, const SideResult& high, int atLeast) {
  EXPECT_GE(low.simulated, atLeast);
  EXPECT_GE(high.simulated, atLeast);
  const int n = low.simulated < high.simulated ? low.simulated : high.simulated;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(0, std::memcmp(&low.frames[i], &high.frames[i], sizeof(FrameRecord))) << "simulated frame " << i;
  }
  EXPECT_EQ(1, low.synchronised);
  EXPECT_EQ(1, high.synchronised);
  // The cars did move apart by their own scripts.
  EXPECT_NE(low.frames[n - 1].lowX, low.frames[n - 1].highX - 10.0f);
}

TEST(LinkTwoConsoles, TheSameRaceOnBothSides) {
  SideResult low, high;
  RaceTwoConsoles(SockPairFaults{0, 0, 0, 0}, 60, &low, &high);
  // Two turns of election and the first frame idle, then a frame a turn.
  EXPECT_EQ(58, low.simulated);
  ExpectTheSameRace(low, high, 50);
  EXPECT_EQ(0, low.resends + high.resends);
  EXPECT_EQ(5, low.uiPlayer);  // the other console's UI player 1
}

// Duplicated packets, and every one late by more than a wait: each side
// sends its last packet again after each wait and takes the other's repeats
// for nothing; the race is slower and the same on both sides.
TEST(LinkTwoConsoles, DuplicationAndDelayKeepBothSidesTheSame) {
  SideResult low, high;
  RaceTwoConsoles(SockPairFaults{0, 0.3, 0, 40}, 80, &low, &high);
  ExpectTheSameRace(low, high, 20);
  EXPECT_GT(low.resends + high.resends, 0);
  EXPECT_EQ(5, low.uiPlayer);
}

// Lost packets, seeded: a side that is a packet ahead has its next packet
// taken in place of the lost one, which must not cost the other side a
// frame of its inputs; both sides stay in step and see the same race.
TEST(LinkTwoConsoles, LostPacketsKeepBothSidesTheSame) {
  for (const double loss : {0.05, 0.10, 0.20}) {
    SideResult low, high;
    RaceTwoConsoles(SockPairFaults{loss, 0, 0, 0}, 160, &low, &high);
    SCOPED_TRACE(loss);
    ExpectTheSameRace(low, high, 60);
    EXPECT_GT(low.resends + high.resends, 0) << "nothing was lost";
  }
}

}  // namespace linkpairtest
