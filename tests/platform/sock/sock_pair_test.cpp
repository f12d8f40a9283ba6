// The pair's faults, on the service's sends (no filter on that way, so the
// test sees exactly what the pair did).
#include <algorithm>
#include <string>
#include <unistd.h>

#include "tests/platform/sock/sock_fixture.h"

namespace {

using socktest::Packet;
using socktest::PairTest;

// Sends n packets numbered 1..n from the service; returns the numbers the
// test's end receives, in order, taking them after each send when drain is set.
std::vector<uint32_t> SendNumbered(socktest::Client& client, uint32_t n, bool drain = true) {
  std::vector<uint32_t> got;
  uint8_t bytes[64];
  for (uint32_t i = 1; i <= n; ++i) {
    client.Send(Packet(i, 0).U8(10).U32(i));
    if (drain) {
      while (sockPairReceive(bytes, sizeof bytes) == 15) got.push_back(socktest::Le32(bytes + 2));
    }
  }
  while (sockPairReceive(bytes, sizeof bytes) == 15) got.push_back(socktest::Le32(bytes + 2));
  return got;
}

TEST_F(PairTest, ProbabilityFaultsRepeatBySeed) {
  struct Case {
    const char* what;
    SockPairFaults faults;
  } cases[] = {
      {"loss", {0.3, 0, 0, 0}},
      {"duplication", {0, 0.3, 0, 0}},
      {"reordering", {0, 0, 0.3, 0}},
      {"all three", {0.2, 0.2, 0.2, 0}},
  };
  // Each run on a fresh pair, so no packet held from the run before joins in.
  auto run = [this](const SockPairFaults& faults, uint64_t seed) {
    EXPECT_TRUE(sockStart(SockConfig{SOCK_TRANSPORT_PAIR, socktest::c_local, socktest::c_peer}));
    sockPairSetFaults(SOCK_PAIR_FROM_SERVICE, faults, seed);
    return SendNumbered(client, 100);
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> first = run(c.faults, 1234);
    EXPECT_EQ(first, run(c.faults, 1234)) << c.what;
    EXPECT_NE(first, run(c.faults, 99)) << c.what;

    // What the fault did to the sequence 1..100 (the last held packet may
    // still wait: at most one missing at the end).
    uint32_t repeats = 0, outOfOrder = 0;
    std::vector<int> seen(101, 0);
    for (size_t i = 0; i < first.size(); ++i) {
      ASSERT_GE(first[i], 1u);
      ASSERT_LE(first[i], 100u);
      repeats += seen[first[i]]++ > 0;
      outOfOrder += i > 0 && first[i] < first[i - 1];
    }
    const uint32_t missing = uint32_t(std::count(seen.begin() + 1, seen.end(), 0));
    if (c.faults.loss > 0) {
      EXPECT_GT(missing, 10u) << c.what;
    } else {
      EXPECT_LE(missing, 1u) << c.what;
    }
    EXPECT_EQ(c.faults.duplicate > 0, repeats > 10) << c.what << " " << repeats;
    EXPECT_EQ(c.faults.reorder > 0, outOfOrder > 10) << c.what << " " << outOfOrder;
  }
}

TEST_F(PairTest, DelayHoldsPacketsForFieldsOfTheClock) {
  sockPairSetFaults(SOCK_PAIR_FROM_SERVICE, SockPairFaults{0, 0, 0, 3}, 1);
  client.Send(Packet(1, 0).U8(10).U32(1));
  eeFieldClockAdvance(2);
  EXPECT_EQ(0u, sockPairReceive(nullptr, 0));
  eeFieldClockAdvance(1);
  EXPECT_EQ(15u, sockPairReceive(nullptr, 0));
  // Towards the service the same: nothing is there to wait for until due.
  sockPairSetFaults(SOCK_PAIR_TO_SERVICE, SockPairFaults{0, 0, 0, 2}, 1);
  const Packet p = Packet(2, 0).U8(10).U32(2);
  sockPairSend(p.bytes.data(), p.Size());
  EXPECT_FALSE(sockWaitForData(0));
  EXPECT_EQ(0u, client.Receive());
  eeFieldClockAdvance(2);
  EXPECT_TRUE(sockWaitForData(0));
  EXPECT_EQ(p.Size(), client.Receive());
}

TEST_F(PairTest, OneShotActionsTouchOnlyTheNextPacket) {
  struct Case {
    SockPairAction action;
    std::vector<uint32_t> expected;
  } cases[] = {
      {SOCK_PAIR_ACTION_NONE, {1, 2, 3}},
      {SOCK_PAIR_ACTION_DROP, {2, 3}},
      {SOCK_PAIR_ACTION_DUPLICATE, {1, 1, 2, 3}},
      {SOCK_PAIR_ACTION_HOLD, {2, 1, 3}},
  };
  for (const Case& c : cases) {
    sockPairSetNextAction(SOCK_PAIR_FROM_SERVICE, c.action);
    EXPECT_EQ(c.expected, SendNumbered(client, 3)) << int(c.action);
  }
  // A one-shot action wins over the probabilities for its packet only.
  sockPairSetFaults(SOCK_PAIR_FROM_SERVICE, SockPairFaults{1, 0, 0, 0}, 5);
  sockPairSetNextAction(SOCK_PAIR_FROM_SERVICE, SOCK_PAIR_ACTION_DUPLICATE);
  EXPECT_EQ((std::vector<uint32_t>{1, 1}), SendNumbered(client, 3));
  const SockPairStats s = sockPairStats(SOCK_PAIR_FROM_SERVICE);
  EXPECT_EQ(3u, s.lost);  // one DROP, two by probability
  EXPECT_EQ(2u, s.duplicated);
  EXPECT_EQ(1u, s.held);
}

TEST_F(PairTest, AFullQueueTowardsTheTestCountsItsOverflow) {
  EXPECT_EQ(64u, SendNumbered(client, 70, false).size());
  EXPECT_EQ(6u, sockPairStats(SOCK_PAIR_FROM_SERVICE).overflow);
}

TEST(SockPair, UseWithoutThePairIsAPlatformFatalError) {
  sockStop();
  EXPECT_EXIT(
      {
        dup2(2, 1);
        sockPairSend("x", 1);
      },
      testing::ExitedWithCode(1), "not running on the pair");
}

}  // namespace
