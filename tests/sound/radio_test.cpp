// Pit radio: the message queue and its removal rules, the timing of
// messages (delay, five-frame gap, play lengths), priming, and the feature off.
#include "foundation/ZOR_Profiler.h"
#include "platform/cpu/pf_cycles.h"
#include "system_fixture.h"

namespace uqtest {
namespace {

// Puts messages into the pit radio's queue and checks what is left in it, when a message starts
// and stops, and what reaches the sound module. Two clocks are involved: the time given to Update
// runs down a message's delay, while its play length is measured on the virtual cycle clock that
// Seconds moves. The gap between messages is counted in updates. SetUp switches voice-overs on
// before the facade starts, because without them the radio manager is not created, as the test at
// the end shows.
class RadioTest : public SoundSystemTest {
 public:
  void SetUp() override {
    SoundSystemTest::SetUp();
    Config().m_enableVoiceOvers = 1;
    Config().m_voiceoverBufferSize = 16384;
    m_hooks.car = reinterpret_cast<reCar*>(&m_hooks);  // a stand-in: only its presence counts
    StartFacade();
    // Kept as text, since it is used to find and to build lines of the module's log.
    m_stream = std::to_string(HandleOf(soRadioSoundManager::GetStream()));
  }
  static void Seconds(double s) { pfCyclesAdvance(uint64_t(s * c_pfCyclesPerSecond)); }
  // The queued event numbers from front to back with a space between, such as "29 5"; an empty
  // queue gives an empty string.
  static std::string Events() {
    std::string s;
    const soRadioSoundQueue& q = *soRadioSoundManager::GetQueue();
    for (int i = 0; i < q.GetCount(); ++i) s += (i ? " " : "") + std::to_string(q.Get(i).event);
    return s;
  }
  // The radio stream's items the module received since `from`.
  std::vector<std::string> StreamItems(size_t from) const {
    std::vector<std::string> v;
    for (const std::string& l : Log(from))
      if (l.compare(0, 5, "item ") == 0 && l.find("stream " + m_stream) != std::string::npos) v.push_back(l);
    return v;
  }
  std::string m_stream;
};

TEST_F(RadioTest, OnlyTheRaceStartQueuesAndTheQueueHoldsTwelve) {
  // Events 1 and 8 are left out: 1 queues the race start and 8 empties the queue. The others may
  // remove messages but must not add one.
  for (int event = 0; event < 45; ++event)
    if (event != 1 && event != 8) soRadioSoundManager::PlayEvent(event);
  EXPECT_EQ(0, soRadioSoundManager::GetQueueCount());
  // The thirteenth is dropped without an error, and entry 11 is then the last one.
  for (int i = 0; i < 13; ++i) soRadioSoundManager::PlayEvent(1, 7, 9);
  EXPECT_EQ(12, soRadioSoundManager::GetQueueCount());
  const soRadioSoundQueue::Entry& e = soRadioSoundManager::GetQueue()->Get(11);
  EXPECT_EQ("GOGOGO", std::string(e.toneName.c_str()));
  EXPECT_EQ(0.0f, e.delay);
  EXPECT_TRUE(e.removable && e.lastPart);
  // Disabled, the same event that filled the queue above adds nothing.
  soRadioSoundManager::SetEnabled(false);
  soRadioSoundManager::EmptyMessageQueue();
  soRadioSoundManager::PlayEvent(1);
  EXPECT_EQ(0, soRadioSoundManager::GetQueueCount());
  // Reading an empty queue's first entry is allowed and gives this placeholder name.
  EXPECT_EQ("No tone name specified", std::string(soRadioSoundManager::GetQueue()->Get(0).toneName.c_str()));
}

TEST_F(RadioTest, RemovalAndSafeEmptyingFollowTheRemovableAndLastPartFlags) {
  // Queues are written as events; r removable, l last part.
  struct Case {
    const char* what;
    // Event, removable, last part, in the order the queue is to hold them.
    std::vector<std::tuple<int, bool, bool>> queue;
    void (*act)();
    std::string left;
  } cases[] = {
      {"safe empty keeps up to the first removable", {{2, false, false}, {3, true, false}, {4, false, false},
                                                      {5, false, true}},
       [] { soRadioSoundManager::SafeEmptyMessageQueue(); }, "2 3"},
      {"{A removable, B, C, D} leaves {A}", {{1, true, false}, {2, false, false}, {3, false, false},
                                             {4, false, false}},
       [] { soRadioSoundManager::SafeEmptyMessageQueue(); }, "1"},
      {"nothing removable: unchanged", {{2, false, false}, {3, false, false}},
       [] { soRadioSoundManager::SafeEmptyMessageQueue(); }, "2 3"},
      {"event 8 empties safely", {{1, true, true}, {2, false, false}},
       [] { soRadioSoundManager::PlayEvent(8); }, "1"},
      {"removes through the last part", {{7, false, false}, {36, true, false}, {20, false, false},
                                         {21, false, true}, {22, false, false}},
       [] { EXPECT_TRUE(soRadioSoundManager::RemoveMessageIfPossible(36)); }, "7 22"},
      {"without a last part, to the end", {{36, true, false}, {20, false, false}},
       [] { EXPECT_TRUE(soRadioSoundManager::RemoveMessageIfPossible(36)); }, ""},
      {"the first of the event is not removable", {{36, false, true}, {36, true, true}},
       [] { EXPECT_FALSE(soRadioSoundManager::RemoveMessageIfPossible(36)); }, "36 36"},
      {"no such event", {{35, true, true}},
       [] { EXPECT_FALSE(soRadioSoundManager::RemoveMessageIfPossible(36)); }, "35"},
      {"event 36 takes 36 then 37, never the race start", {{1, true, true}, {37, true, true}, {36, true, true}},
       [] { soRadioSoundManager::PlayEvent(36); }, "1"},
      {"event 31 takes 37", {{37, true, true}, {36, true, true}}, [] { soRadioSoundManager::PlayEvent(31); },
       "36"},
      {"event 35 takes 35", {{35, true, true}, {36, true, true}}, [] { soRadioSoundManager::PlayEvent(35); },
       "36"},
  };
  // In "removes through the last part" the removal starts at the removable 36 and runs through 21,
  // the first last part, leaving 7 and 22. Only the entry it starts at has to be removable: 20 and
  // 21 are not, and still go with it.
  for (const Case& c : cases) {
    // The queue is shared by all cases, so what the one before left must go first.
    soRadioSoundManager::EmptyMessageQueue();
    for (const auto& m : c.queue)
      soRadioSoundManager::GetQueue()->Enqueue("M", std::get<0>(m), 0.0f, std::get<1>(m), std::get<2>(m));
    c.act();
    EXPECT_EQ(c.left, Events()) << c.what;
  }
}

TEST_F(RadioTest, ABadDequeueIsFatal) {
  soRadioSoundQueue q;
  q.Enqueue("A", 3, 0.0f, false, false);
  // With one entry, index 1 is the first past the end. After Dequeue(0) has emptied the queue, 0
  // itself is out of range.
  EXPECT_FATAL(q.Dequeue(1), "Array out of bounds error!!");
  EXPECT_FATAL(q.Dequeue(-1), "Array out of bounds error!!");
  q.Dequeue(0);
  EXPECT_FATAL(q.Dequeue(0), "Array out of bounds error!!");
}

TEST_F(RadioTest, MessagesWaitForTheirDelayTheGapAndTheOneBefore) {
  soRadioSoundManager::InitialiseRace();
  soRadioSoundQueue& q = *soRadioSoundManager::GetQueue();
  q.Enqueue("GOGOGO", 3, 0.1f, true, true);   // 3.5 s
  q.Enqueue("GOGOGO", 29, 0.0f, true, true);  // 2.5 s
  q.Enqueue("GOGOGO", 5, 0.0f, true, true);   // 1.5 s
  // Two updates take 0.08 s off the 0.1 s delay and the third passes it. The virtual clock does
  // not move here, so the delay depends on the time handed to Update alone.
  soRadioSoundManager::Update(0.04f);
  soRadioSoundManager::Update(0.04f);
  EXPECT_FALSE(soRadioSoundManager::IsMessagePlaying());  // 0.02 s of its delay left
  const size_t before = LogSize();
  soRadioSoundManager::Update(0.04f);
  ASSERT_TRUE(soRadioSoundManager::IsMessagePlaying());
  EXPECT_EQ(3.5f, soRadioSoundManager::GetVoiceOverLength());
  // A message leaves the queue when it starts, not when it ends, so the list holds just those
  // still waiting.
  EXPECT_EQ("29 5", Events());
  GameFrame();
  EXPECT_EQ((std::vector<std::string>{"item 53 stream " + m_stream + " flag 1 tune \"GOGOGO\"",
                                      "item 48 stream " + m_stream + " loud 1", "item 51 stream " + m_stream}),
            StreamItems(before));

  // Played out: stopped after its length, the next after the gap of five updates.
  Seconds(3.4);
  // The clock stands at 3.4 s of 3.5. These five updates add up to 0.2 s and would end the message
  // if their time counted towards its length.
  for (int i = 0; i < 5; ++i) soRadioSoundManager::Update(0.04f);
  EXPECT_TRUE(soRadioSoundManager::IsMessagePlaying());
  EXPECT_EQ("29 5", Events());
  // 3.6 s in all, past the 3.5 s length. The message still has to be stopped by an update.
  Seconds(0.2);
  soRadioSoundManager::Update(0.04f);  // stops, and the gap has passed
  EXPECT_TRUE(soRadioSoundManager::IsMessagePlaying());
  EXPECT_EQ(2.5f, soRadioSoundManager::GetVoiceOverLength());
  EXPECT_EQ("5", Events());
  // The gap holds the next one even once this one has stopped.
  Seconds(2.6);
  // The first of these stops the message, since 2.6 s is past 2.5 s, but the gap is counted from
  // the last start. Five updates are held back and the sixth starts the next message.
  for (int i = 0; i < 5; ++i) soRadioSoundManager::Update(0.04f);
  EXPECT_FALSE(soRadioSoundManager::IsMessagePlaying());
  EXPECT_EQ("5", Events());
  soRadioSoundManager::Update(0.04f);
  EXPECT_TRUE(soRadioSoundManager::IsMessagePlaying());
  EXPECT_EQ(1.5f, soRadioSoundManager::GetVoiceOverLength());
  soRadioSoundManager::UninitialiseRace();
  EXPECT_FALSE(soRadioSoundManager::IsMessagePlaying());
}

TEST_F(RadioTest, PlayTimeSurvivesTheProfilerClockWrapping) {
  soRadioSoundManager::InitialiseRace();
  // The microsecond clock wraps at 2^32: put it just before.
  pfCyclesSetVirtualCount(0);
  // Only queued here. It starts at the update after the loop, with the clock between 1 and 0.5 s
  // short of the wrap, so the 2 s step is sure to cross it.
  soRadioSoundManager::PlayEvent(1);
  while (zorProfiler::GetCurrentMicros() < 0xFFFFFFFFu - 1000000u) Seconds(0.5);
  soRadioSoundManager::Update(0.04f);
  ASSERT_TRUE(soRadioSoundManager::IsMessagePlaying());
  Seconds(2.0);  // over the wrap, within the 3.5 s
  soRadioSoundManager::Update(0.04f);
  EXPECT_TRUE(soRadioSoundManager::IsMessagePlaying());
  // 3.6 s since the start, counted across the wrap, so now the message must end.
  Seconds(1.6);
  soRadioSoundManager::Update(0.04f);
  EXPECT_FALSE(soRadioSoundManager::IsMessagePlaying());
}

TEST_F(RadioTest, PlayLengthsAndTheSilentPriming) {
  // The bound is included, so c_eventCount itself is asked for as well. An event in neither list
  // below has the length 1.5 s.
  for (int e = 0; e <= soRadioSoundManager::c_eventCount; ++e) {
    float expected = 1.5f;
    for (int l : {1, 3, 4, 8, 9, 13, 30, 34, 38}) expected = e == l ? 3.5f : expected;
    for (int l : {29, 40, 41}) expected = e == l ? 2.5f : expected;
    EXPECT_EQ(expected, soRadioSoundManager::GetPlayLength(e)) << e;
  }
  // Opening the race runs the stream once with no message queued. The loudness 0 goes out before
  // item 51, which also closes a message's start in the delay test, so the priming is not heard.
  const size_t before = LogSize();
  soRadioSoundManager::InitialiseRace();
  EXPECT_EQ((std::vector<std::string>{"item 49 stream " + m_stream + " open \"sounds\\voice\\voice.alb\"",
                                      "item 48 stream " + m_stream + " loud 0", "item 51 stream " + m_stream,
                                      "item 52 stream " + m_stream}),
            StreamItems(before));
  EXPECT_FALSE(soRadioSoundManager::IsMessagePlaying());
}

TEST_F(RadioTest, NothingHappensWithoutASubjectCar) {
  m_hooks.car = nullptr;
  soRadioSoundManager::InitialiseRace();
  soRadioSoundManager::PlayEvent(1);
  for (int i = 0; i < 10; ++i) soRadioSoundManager::Update(0.04f);
  EXPECT_FALSE(soRadioSoundManager::IsMessagePlaying());
  EXPECT_EQ(1, soRadioSoundManager::GetQueueCount());
}

// Has no SetUp of its own, so voice-overs keep the setting the base fixture gives them and the
// manager is not created.
class RadioOffTest : public SoundSystemTest {};

TEST_F(RadioOffTest, WithoutVoiceOversEveryOperationDoesNothing) {
  // With a car present, the missing feature is the one reason left for nothing to happen.
  m_hooks.car = reinterpret_cast<reCar*>(&m_hooks);
  StartFacade();
  ASSERT_FALSE(soRadioSoundManager::Exists());
  const size_t before = LogSize();
  soRadioSoundManager::InitialiseRace();
  soRadioSoundManager::PlayEvent(1);
  soRadioSoundManager::Update(0.04f);
  soRadioSoundManager::SafeEmptyMessageQueue();
  soRadioSoundManager::EmptyMessageQueue();
  soRadioSoundManager::MuteAll();
  soRadioSoundManager::RestoreAll();
  soRadioSoundManager::RescaleAll();
  soRadioSoundManager::StopAll();
  soRadioSoundManager::UninitialiseRace();
  // Without a manager this answers true, unlike a real queue that does not hold the event.
  EXPECT_TRUE(soRadioSoundManager::RemoveMessageIfPossible(36));
  EXPECT_EQ(0, soRadioSoundManager::GetQueueCount());
  EXPECT_FALSE(soRadioSoundManager::IsMessagePlaying());
  // An unchanged log shows that none of the calls above reached the sound module.
  EXPECT_EQ(before, LogSize());
}

}  // namespace
}  // namespace uqtest
