// The race over the link, its cars reached through a test double, the other
// console spoken for byte by byte at the far end of the service's pair.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/ZOR_Profiler.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_kernel.h"
#include "platform/sif/sif_iop.h"
#include "race/RE_LinkRaceManager.h"
#include "race/RE_LinkSystem.h"
#include "tests/platform/sock/sock_fixture.h"
#include "z8_fatal.h"

namespace linkracetest {

using socktest::Packet;
typedef std::vector<uint8_t> Bytes;

constexpr SockAddress c_here{0x0A000001, 5};   // follows
constexpr SockAddress c_there{0x0A000001, 7};  // leads
constexpr uint32_t c_neutral = 0x007F0000;

struct FakeCar {
  float position[3];
  float orientation[4];
  uint32_t word;    // the controller's current word
  uint32_t latest;  // a master's word from the pads
  int inputsTaken;
};

// A master writes its word behind controller byte 1; a slave reads byte and word.
class FakeAccess : public reLinkCarAccess {
 public:
  void PutLinkControllerMessage(reCar* car, unsigned char index) override {
    reLinkSystem& link = *reLinkSystem::GetInstance();
    link.PutMessage(8);
    unsigned char controller = 1;
    link.PutMessageDataStream().Serialise(index);
    link.PutMessageDataStream().Serialise(controller);
    unsigned word = Of(car).word;
    link.PutMessageDataStream().Serialise(word);
  }
  void SetTargetInputs(reCar* car, uint32_t word) override {
    Of(car).word = word;
    ++Of(car).inputsTaken;
  }
  void UseLatestControllerInputs(reCar* car) override {
    Of(car).word = Of(car).latest;
    ++commits;
  }
  void SetNeutralInputs(reCar* car) override { Of(car).word = c_neutral; }
  void GetSyncPose(const reCar* car, float position[3], float orientation[4]) override {
    const FakeCar& c = *reinterpret_cast<const FakeCar*>(car);
    std::memcpy(position, c.position, sizeof c.position);
    std::memcpy(orientation, c.orientation, sizeof c.orientation);
  }
  // FNV-1a from the seed: any checksum that sees every byte serves here.
  uint32_t GetDataChecksum(const void* data, int size, uint32_t seed) override {
    uint32_t h = seed ^ 2166136261u;
    for (int i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 16777619u;
    return h;
  }
  static FakeCar& Of(reCar* car) { return *reinterpret_cast<FakeCar*>(car); }
  int commits = 0;
};

reCar* AsCar(FakeCar& c) { return reinterpret_cast<reCar*>(&c); }

class LinkRaceTest : public testing::Test {
 protected:
  void SetUp() override {
    m_wasVirtual = pfCyclesIsVirtual();
    pfCyclesSetVirtual(true);
    sifIopReset();
    eeKernelReset();
    ASSERT_TRUE(sockStart(SockConfig{SOCK_TRANSPORT_PAIR, c_here, c_there}));
    link = new reLinkSystem;
    mine = FakeCar{{1, 2, 3}, {0, 0, 0, 1}, c_neutral, 0x00FF0F00, 0};
    theirs = FakeCar{{5, 2, 3}, {0, 0, 0, 1}, c_neutral, 0, 0};
  }
  void TearDown() override {
    delete race;
    delete link;
    sockStop();
    pfCyclesSetVirtual(m_wasVirtual);
  }
  void MakeRace(int sources, int targets) {
    race = new reLinkRaceManager(&access);
    if (sources) race->AddSourceCar(AsCar(mine));
    if (targets) race->AddTargetCar(AsCar(theirs));
  }
  Bytes Sent() {
    uint8_t b[600];
    const uint32_t n = sockPairReceive(b, sizeof b);
    return Bytes(b, b + (n < sizeof b ? n : sizeof b));
  }
  void Hear(const Packet& p) { sockPairSend(p.bytes.data(), p.Size()); }
  uint32_t Crc(const FakeCar& c) {
    const uint32_t p = access.GetDataChecksum(c.position, 12, 0);
    return access.GetDataChecksum(c.orientation, 16, p);
  }
  // The other console leads: its SlaveMe joins us; our first frame.
  void Join() {
    Hear(Packet(0, 0).U8(2).U8(3));
    race->Receive();
    ASSERT_EQ(reLinkSystem::State_Joined, link->GetState());
  }
  // The other console's race packet: its master's word for our target car 0.
  Packet Theirs(uint32_t counter, uint32_t word, uint32_t crc) {
    return Packet(counter, counter).U8(8).U8(0).U8(1).U32(word).U8(10).U32(counter).U8(11).U32(1).U32(crc);
  }

  reLinkSystem* link = nullptr;
  reLinkRaceManager* race = nullptr;
  FakeAccess access;
  FakeCar mine, theirs;

 private:
  bool m_wasVirtual = false;
};

TEST(LinkRaceBytes, ConversionsAcrossTheLink) {
  const struct {
    int value;
    uint8_t playerOut, inputOut;
  } out[] = {{-1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {4, 4, 4}, {5, 0, 5}, {6, 0, 6}, {7, 0, 0}, {300, 0, 0}};
  for (const auto& c : out) {
    EXPECT_EQ(c.playerOut, reLinkRaceManager::ZdPlayerToU08(c.value)) << c.value;
    EXPECT_EQ(c.inputOut, reLinkRaceManager::ZdInputToU08(c.value)) << c.value;
  }
  // The other console's players 1-4 are UI players 5-8 here.
  const int players[][2] = {{0, 0}, {1, 5}, {2, 6}, {3, 7}, {4, 8}, {5, 0}, {255, 0}};
  for (const auto& p : players) EXPECT_EQ(p[1], reLinkRaceManager::U08ToZdPlayer(uint8_t(p[0]))) << p[0];
  const int inputs[][2] = {{0, 0}, {1, 1}, {6, 6}, {7, 0}};
  for (const auto& i : inputs) EXPECT_EQ(i[1], reLinkRaceManager::U08ToZdInput(uint8_t(i[0]))) << i[0];
  EXPECT_EQ(1, reLinkRaceManager::UIMessageToU08(reLinkRaceManager::UIMessage_PauseRequest));
  EXPECT_EQ(0, reLinkRaceManager::UIMessageToU08(reLinkRaceManager::UIMessage(2)));
  EXPECT_EQ(reLinkRaceManager::UIMessage_None, reLinkRaceManager::U08ToUIMessage(2));
  EXPECT_EQ(reLinkRaceManager::UIMessage_PauseRequest, reLinkRaceManager::U08ToUIMessage(1));
}

TEST_F(LinkRaceTest, TheFirstFrameIdlesThenEachSideDrivesWithTheOthersLastWord) {
  MakeRace(1, 1);
  EXPECT_EQ(reLinkSystem::State_Searching, link->GetState());
  Join();
  EXPECT_EQ(reLinkRaceManager::Exchange_Ready, race->GetExchangeState());
  EXPECT_FALSE(race->AllowSimulate());
  race->Send();
  // Nothing was simulated: the word sent is the one the car had, not the pads'.
  EXPECT_EQ(0, access.commits);
  const Packet first = Packet(1, 0).U8(8).U8(0).U8(1).U32(c_neutral).U8(10).U32(1).U8(11).U32(1).U32(Crc(mine));
  EXPECT_EQ(first.bytes, Sent());
  EXPECT_EQ(reLinkRaceManager::Exchange_Sent, race->GetExchangeState());
  EXPECT_EQ(reLinkSystem::State_Connected, link->GetState());

  Hear(Theirs(1, 0x00AA0300, Crc(theirs)));
  race->Receive();
  EXPECT_TRUE(race->AllowSimulate());
  EXPECT_EQ(0x00AA0300u, theirs.word);
  EXPECT_EQ(1, theirs.inputsTaken);
  EXPECT_TRUE(race->IsSynchronised());
  race->Send();
  EXPECT_EQ(1, access.commits);
  EXPECT_FALSE(race->AllowSimulate());
  // The pads' word of the frame just simulated, for the next one on both sides.
  EXPECT_EQ(0x00FF0F00u, mine.word);
  // The first packet's inputs again with their frame number, then this frame's.
  const Packet second = Packet(2, 1).U8(8).U8(0).U8(1).U32(c_neutral).U8(10).U32(1).U8(8).U8(0).U8(1)
      .U32(0x00FF0F00).U8(10).U32(2).U8(11).U32(1).U32(Crc(mine));
  EXPECT_EQ(second.bytes, Sent());
}

// Their packet 2 is lost and packet 3 comes in its place: frame 2's word is
// taken from it, frame 3's is kept for the next frame, which waits for
// nothing; packet 3's checksum is of the pose after frame 2 and is compared
// then, so a good one passes and a bad one is caught.
TEST_F(LinkRaceTest, APacketLostIsMadeGoodByTheNext) {
  for (const bool goodChecksum : {true, false}) {
    SCOPED_TRACE(goodChecksum);
    if (!goodChecksum) SetUp();
    MakeRace(1, 1);
    Join();
    race->Send();
    Sent();
    Hear(Theirs(1, 0x00110000, Crc(theirs)));
    race->Receive();
    ASSERT_EQ(0x00110000u, theirs.word);
    theirs.position[0] += 1.0f;  // frame 1 simulated on both sides
    race->Send();
    Sent();
    FakeCar after = theirs;
    after.position[0] += 1.0f;
    const uint32_t crc = Crc(after) ^ (goodChecksum ? 0u : 1u);
    Hear(Packet(3, 2).U8(8).U8(0).U8(1).U32(0x00220000).U8(10).U32(2).U8(8).U8(0).U8(1).U32(0x00330000)
             .U8(10).U32(3).U8(11).U32(1).U32(crc));
    race->Receive();
    EXPECT_TRUE(race->AllowSimulate());
    EXPECT_EQ(0x00220000u, theirs.word);
    EXPECT_TRUE(race->IsSynchronised()) << "packet 3's checksum is not of this frame";
    theirs.position[0] += 1.0f;  // frame 2
    race->Send();
    Sent();
    const uint32_t field = eeFieldCount();
    race->Receive();
    EXPECT_EQ(field, eeFieldCount()) << "frame 3's inputs were here already";
    EXPECT_TRUE(race->AllowSimulate());
    EXPECT_EQ(0x00330000u, theirs.word);
    EXPECT_EQ(goodChecksum, race->IsSynchronised());
    EXPECT_EQ(3, theirs.inputsTaken);
    // Packet 4 repeats frame 3's word, which is not taken again.
    race->Send();
    Sent();
    Hear(Packet(4, 3).U8(8).U8(0).U8(1).U32(0x00330000).U8(10).U32(3).U8(8).U8(0).U8(1).U32(0x00440000)
             .U8(10).U32(4).U8(11).U32(1).U32(Crc(theirs)));
    race->Receive();
    EXPECT_EQ(0x00440000u, theirs.word);
    EXPECT_EQ(4, theirs.inputsTaken);
    TearDown();
    race = nullptr;
    link = nullptr;
  }
}

TEST_F(LinkRaceTest, AChecksumDifferenceIsKeptForTheRace) {
  MakeRace(1, 1);
  Join();
  race->Send();
  Sent();
  Hear(Theirs(1, c_neutral, Crc(theirs) ^ 1));
  race->Receive();
  EXPECT_FALSE(race->IsSynchronised());
  EXPECT_TRUE(race->AllowSimulate());  // not corrected, only reported
  race->Send();
  Hear(Theirs(2, c_neutral, Crc(theirs)));
  race->Receive();
  EXPECT_FALSE(race->IsSynchronised());
}

// The other console's packet does not come: each wait of half a second ends
// in our last packet sent again; after 60 of them the race goes on alone.
TEST_F(LinkRaceTest, ATimedOutWaitResendsAndSixtyLoseThePeer) {
  MakeRace(1, 1);
  Join();
  race->Send();
  const Bytes last = Sent();
  theirs.word = 0x00123400;
  const float start = zorProfiler::GetCurrentTime();
  for (int i = 1; i < reLinkRaceManager::c_timeoutsBeforeLost; ++i) {
    race->Receive();
    ASSERT_EQ(last, Sent()) << "wait " << i;
    ASSERT_FALSE(race->AllowSimulate());
    race->Send();  // nothing new while waiting
    ASSERT_TRUE(Sent().empty());
  }
  EXPECT_NEAR(29.5f, zorProfiler::GetCurrentTime() - start, 0.1f);
  race->Receive();
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(race->IsPeerLost());
  EXPECT_EQ(reLinkSystem::State_Off, link->GetState());
  EXPECT_FALSE(race->IsSynchronised());
  EXPECT_EQ(c_neutral, theirs.word);
  // The race goes on: every frame simulates, commits its pads, waits for nothing, sends nothing.
  const uint32_t field = eeFieldCount();
  for (int frame = 0; frame < 3; ++frame) {
    race->Receive();
    EXPECT_TRUE(race->AllowSimulate());
    race->Send();
    EXPECT_TRUE(Sent().empty());
  }
  EXPECT_EQ(field, eeFieldCount());
  EXPECT_EQ(3, access.commits);
}

TEST_F(LinkRaceTest, ALinkThatDropsThePeerEndsTheRaceExchangeAtOnce) {
  MakeRace(1, 1);
  Join();
  race->Send();
  Sent();
  link->DropConnection();
  const uint32_t field = eeFieldCount();
  race->Receive();
  EXPECT_EQ(field, eeFieldCount());
  EXPECT_TRUE(race->IsPeerLost());
  EXPECT_TRUE(race->AllowSimulate());
  EXPECT_EQ(c_neutral, theirs.word);
}

TEST_F(LinkRaceTest, AnswerAfterAResendEndsTheWait) {
  MakeRace(1, 1);
  Join();
  race->Send();
  const Bytes last = Sent();
  for (int i = 0; i < 3; ++i) {
    race->Receive();
    ASSERT_EQ(last, Sent());
  }
  Hear(Theirs(1, 0x00010000, Crc(theirs)));
  race->Receive();
  EXPECT_TRUE(race->AllowSimulate());
  EXPECT_TRUE(Sent().empty());
  race->Send();
  Sent();
  // The count of waits starts again: 59 more do not lose the peer.
  for (int i = 1; i < reLinkRaceManager::c_timeoutsBeforeLost; ++i) race->Receive();
  EXPECT_FALSE(race->IsPeerLost());
  race->Receive();
  EXPECT_TRUE(race->IsPeerLost());
}

// Message 8 for a car index with no target car here: a master's word is
// passed over, an AI's marker has nothing after it; what follows reads right.
TEST_F(LinkRaceTest, AControllerMessageWithoutATargetCar) {
  const struct {
    uint8_t index;
    bool master;
  } cases[] = {{1, true}, {3, true}, {2, false}};
  for (const auto& c : cases) {
    if (&c != cases) SetUp();
    MakeRace(1, 1);
    Join();
    race->Send();
    Sent();
    Packet p(1, 1);
    p.U8(8).U8(c.index);
    if (c.master) {
      p.U8(1).U32(0x05050505);
    } else {
      p.U8(3);
    }
    p.U8(5).U8(1).U8(4);  // the other console's UI player 1 presses input 4
    Hear(p);
    race->Receive();
    EXPECT_TRUE(race->AllowSimulate()) << int(c.index);
    EXPECT_EQ(c_neutral, theirs.word) << int(c.index);
    ASSERT_TRUE(race->IsUICommandWaiting(0)) << int(c.index);
    EXPECT_EQ(5, race->GetWaitingUIPlayer(0));
    EXPECT_FALSE(race->IsUICommandWaiting(0));
    EXPECT_EQ(4, race->GetWaitingUICommand(0));
    TearDown();
    race = nullptr;
    link = nullptr;
  }
}

// The other console's field does not match this one's: a checksum count
// other than the target cars here, an AI's marker for a target car. The rest
// of the packet still reads right, and the race is out of step.
TEST_F(LinkRaceTest, AMismatchedFieldReadsWholeAndIsOutOfStep) {
  const struct {
    const char* what;
    Packet packet;
    bool synchronised;
  } cases[] = {
      {"two checksums for one target", Packet(1, 1).U8(9).U8(11).U32(2).U32(Crc(theirs)).U32(0x9F2F2F2F), false},
      {"none for one target", Packet(1, 1).U8(9).U8(11).U32(0), false},
      {"an AI's marker for the target", Packet(1, 1).U8(8).U8(0).U8(3).U8(11).U32(1).U32(Crc(theirs)), true},
  };
  for (const auto& c : cases) {
    if (&c != cases) SetUp();
    MakeRace(1, 1);
    Join();
    race->Send();
    Sent();
    Packet p = c.packet;
    p.U8(5).U8(2).U8(6);
    Hear(p);
    race->Receive();
    EXPECT_EQ(c.synchronised, race->IsSynchronised()) << c.what;
    EXPECT_EQ(c_neutral, theirs.word) << c.what;
    EXPECT_TRUE(race->AllowSimulate()) << c.what;
    EXPECT_EQ(6, race->GetWaitingUIPlayer(1)) << c.what;
    TearDown();
    race = nullptr;
    link = nullptr;
  }
}

TEST_F(LinkRaceTest, UICommandsAndThePauseRequestCross) {
  MakeRace(0, 0);
  Join();
  race->SetInputToSend(0, 3, 1);
  race->SetInputToSend(2, 9, 7);  // out of range: both cross as 0
  race->SetInputToSend(4, 1, 1);  // no such slot
  race->SetUIMessageToSend(reLinkRaceManager::UIMessage_PauseRequest);
  race->Send();
  // No source cars: message 9 lets the other console simulate.
  EXPECT_EQ(Packet(1, 0).U8(9).U8(10).U32(1).U8(11).U32(0).U8(5).U8(1).U8(3).U8(5).U8(0).U8(0).U8(6).U8(1).bytes,
            Sent());
  // Player bytes 0 and 5 are read whole and ignored; player 4 is UI player 8.
  Hear(Packet(1, 1).U8(5).U8(0).U8(2).U8(5).U8(5).U8(2).U8(5).U8(4).U8(6).U8(6).U8(1));
  race->Receive();
  EXPECT_FALSE(race->AllowSimulate());
  EXPECT_EQ(reLinkRaceManager::Exchange_Ready, race->GetExchangeState());
  for (int slot = 0; slot < 3; ++slot) EXPECT_FALSE(race->IsUICommandWaiting(slot)) << slot;
  EXPECT_EQ(8, race->GetWaitingUIPlayer(3));
  ASSERT_TRUE(race->IsUIMessageWaiting());
  EXPECT_EQ(reLinkRaceManager::UIMessage_PauseRequest, race->PeakAtWaitingUIMessage());
  EXPECT_TRUE(race->IsUIMessageWaiting());
  EXPECT_EQ(reLinkRaceManager::UIMessage_PauseRequest, race->GetWaitingUIMessage());
  EXPECT_FALSE(race->IsUIMessageWaiting());

  // Paused: every packet carries message 6, none when nothing is pending.
  race->SetUIMode(true);
  race->Send();
  // The race packet's inputs again first; paused, a frame number alone.
  EXPECT_EQ(Packet(2, 1).U8(9).U8(10).U32(1).U8(6).U8(0).U8(10).U32(2).U8(11).U32(0).bytes, Sent());
  Hear(Packet(2, 2).U8(6).U8(0).U8(10).U32(2).U8(11).U32(0));
  race->Receive();
  EXPECT_TRUE(race->IsUIMessageWaiting());
  EXPECT_EQ(reLinkRaceManager::UIMessage_None, race->GetWaitingUIMessage());
  EXPECT_FALSE(race->AllowSimulate());
}

TEST_F(LinkRaceTest, LimitsAreFatal) {
  MakeRace(1, 1);
  EXPECT_FATAL(reLinkRaceManager second(&access), "reLinkRaceManager::reLinkRaceManager : there is one already");
  EXPECT_FATAL(
      {
        for (int i = 0; i < 4; ++i) race->AddTargetCar(AsCar(theirs));
      },
      "reLinkRaceManager::AddTargetCar : more than 4 cars");
}

}  // namespace linkracetest
