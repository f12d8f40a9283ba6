// The state manager and the car-event manager: dispatch order, growth,
// unsubscription (also during a walk), the odd twins for viewed cars, and
// the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_StateManager.h"
#include "z8_fatal.h"

namespace {

// Listeners in these tests assert nothing themselves; they append to two global logs, and each
// test compares a log with the exact sequence it expects, so order and repetition count as much as
// presence. The state tests share g_calls and the car-event tests share g_heard. Both outlive a
// single test, so the fixtures clear them in SetUp, and tests clear them again midway to look at
// one step alone. Listeners are registered by address and live on the test's stack beside their
// manager.
std::vector<std::string> g_calls;

class Named : public coStateListener {
 public:
  explicit Named(const char* name) : m_name(name) {}
  void Initialise() override { g_calls.push_back(std::string("init ") + m_name); }
  // Name and state run together, so listener "a" run for state 2 logs "a2"; the "init " prefix
  // keeps Initialise calls distinct.
  void Execute(int state) override { g_calls.push_back(m_name + std::to_string(state)); }
  std::string m_name;
};

// Unsubscribes another listener (and itself) the first time it runs.
class Remover : public coStateListener {
 public:
  Remover(coStateManager* m, coStateListener* other) : m_manager(m), m_other(other) {}
  void Execute(int state) override {
    g_calls.push_back("remover" + std::to_string(state));
    m_manager->Unsubscribe(state, coStateManager::OnEntry, m_other);
    m_manager->Unsubscribe(state, coStateManager::OnEntry, this);
    // Subscribing to a higher state while the walk is still inside this one makes the row grow
    // under it: from state 2 this needs list 7 in a row that had length 3.
    m_manager->Subscribe(state + 5, coStateManager::OnEntry, m_other);
  }
  coStateManager* m_manager;
  coStateListener* m_other;
};

class StateManagerTest : public testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
};

TEST_F(StateManagerTest, EntryListsRunOnceAndUpdateListsEveryUpdate) {
  coStateManager m;
  Named a("a"), b("b"), u("u");
  m.Subscribe(SessionState_Green, coStateManager::OnEntry, &a);
  m.Subscribe(SessionState_Green, coStateManager::OnEntry, &b);
  m.Subscribe(SessionState_Green, coStateManager::EveryUpdate, &u);
  m.Initialise(SessionState_None);
  // Green's listeners are initialised although the state passed is None: the call reaches
  // subscribers of both kinds, whatever state they wait for.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"init a", "init b", "init u"})) << "Initialise runs no Execute";
  g_calls.clear();
  m.Update();  // nothing subscribed to 9
  m.SetState(SessionState_Green);
  m.SetState(SessionState_Green);  // the same value again: nothing
  m.Update();
  m.Update();
  // One "a2" and "b2" despite two SetState calls, and one "u2" for each Update made after the
  // change; SetState itself does not run the update list.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a2", "b2", "u2", "u2"}));
  EXPECT_EQ(m.GetState(), 2);
}

TEST_F(StateManagerTest, RowsGrowAndUnsubscribeTakesTheFirstOfTwo) {
  coStateManager m;
  Named a("a");
  m.Subscribe(2, coStateManager::OnEntry, &a);
  // A row is as long as its highest subscribed state plus one: state 2 gives 3, state 7 gives 8.
  // The lists in between exist but are empty, and each kind has its own row.
  EXPECT_EQ(m.GetRowLength(coStateManager::OnEntry), 3);
  m.Subscribe(7, coStateManager::OnEntry, &a);
  m.Subscribe(7, coStateManager::OnEntry, &a);
  EXPECT_EQ(m.GetRowLength(coStateManager::OnEntry), 8);
  EXPECT_EQ(m.GetRowLength(coStateManager::EveryUpdate), 0);
  for (int s = 3; s <= 6; ++s) EXPECT_EQ(m.GetListenerCount(s, coStateManager::OnEntry), 0) << s;
  m.SetState(7);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a7", "a7"})) << "a listener subscribed twice runs twice";
  m.Unsubscribe(7, coStateManager::OnEntry, &a);
  EXPECT_EQ(m.GetListenerCount(7, coStateManager::OnEntry), 1);
  m.Unsubscribe(-1, coStateManager::OnEntry, &a);  // ignored
  m.Unsubscribe(40, coStateManager::OnEntry, &a);  // ignored
  m.InvokeListeners(coStateManager::OnEntry, 40);  // ignored
  EXPECT_FATAL(m.Subscribe(-1, coStateManager::OnEntry, &a), "state -1 is negative");
}

// Once the remover has taken out b and itself, the list a, remover, b, c has shrunk to a, c. A
// walk that simply went on to index 2 would run off the end and miss c.
TEST_F(StateManagerTest, UnsubscribingDuringTheWalkSkipsNoOtherListener) {
  coStateManager m;
  Named a("a"), b("b"), c("c");
  Remover r(&m, &b);
  // a, remover, b, c: the remover takes b out; c still runs, b does not.
  for (coStateListener* l : std::vector<coStateListener*>{&a, &r, &b, &c}) m.Subscribe(2, coStateManager::OnEntry, l);
  m.SetState(2);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a2", "remover2", "c2"}));
  EXPECT_EQ(m.GetListenerCount(2, coStateManager::OnEntry), 2);
  g_calls.clear();
  m.SetState(7);  // b was subscribed to 7 during the walk (the row grew)
  EXPECT_EQ(g_calls, (std::vector<std::string>{"b7"}));
}

// Sets another state from its Execute: a nested dispatch.
class Chain : public coStateListener {
 public:
  explicit Chain(coStateManager* m) : m_manager(m) {}
  void Execute(int state) override {
    g_calls.push_back("chain" + std::to_string(state));
    // Only state 6 sets another state, so the nested call for 7 just logs and the recursion ends
    // there.
    if (state == 6) m_manager->SetState(7);
  }
  coStateManager* m_manager;
};

TEST_F(StateManagerTest, SettingAStateInsideExecuteDispatchesItFirst) {
  coStateManager m;
  Chain chain(&m);
  Named after("after");
  m.Subscribe(6, coStateManager::OnEntry, &chain);
  m.Subscribe(6, coStateManager::OnEntry, &after);
  m.Subscribe(7, coStateManager::OnEntry, &chain);
  m.SetState(6);
  // The nested SetState finishes its whole walk before the outer one resumes. "after" is therefore
  // still told 6 although GetState() already gives 7: a listener's argument is the state being
  // dispatched, not necessarily the current one.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"chain6", "chain7", "after6"}));
  EXPECT_EQ(m.GetState(), 7);
}

// ---------------------------------------------------------------- car events

struct Heard {
  // A plain int rather than the enum, so that Once can store its event with 100 added.
  int event;
  reCar* car;
  void* data;
};
// Holds bare pointers to cars and data on a test's stack, so entries mean something only until
// that test returns.
std::vector<Heard> g_heard;

class Recorder : public coCarEventListener {
 public:
  void Initialise() override { ++initialised; }
  void Execute(mgCarEventType e, reCar* car, void* data) override { g_heard.push_back(Heard{e, car, data}); }
  int initialised = 0;
};

// Removes itself when it runs.
class Once : public coCarEventListener {
 public:
  explicit Once(coCarEventManager* m) : m_manager(m) {}
  void Execute(mgCarEventType e, reCar* car, void*) override {
    // The offset tells this listener's entries from a Recorder's: event 14 is logged as 114 here
    // and as 14 there.
    g_heard.push_back(Heard{100 + e, car, nullptr});
    m_manager->RemoveListener(e, this);
  }
  coCarEventManager* m_manager;
};

reCar* g_viewed = nullptr;
// Stands in for the view lookup: 0 for the watched car, -1 for others. While g_viewed is null no
// real car matches, so no odd twin is raised.
int32_t ViewOf(const reCar* car) { return car == g_viewed ? 0 : -1; }

class CarEventTest : public testing::Test {
 protected:
  void SetUp() override {
    g_heard.clear();
    coRaceControlHooks::Reset();
    // Installed after the reset, so that the reset cannot undo it.
    coRaceControlHooks::s_hasView = &ViewOf;
  }
  void TearDown() override {
    coRaceControlHooks::Reset();
    g_viewed = nullptr;
  }
};

// LapCompleted is event 2 and its twin is 3. The watched car gives 2, 2, 3: the even list runs
// first, with its duplicate entry, then the odd list with the same car and data pointer.
TEST_F(CarEventTest, AViewedCarAlsoRaisesTheOddTwin) {
  coCarEventManager m;
  EXPECT_EQ(coCarEventManager::GetInstance(), &m);
  reCar watched, other;
  g_viewed = &watched;
  Recorder even, odd;
  m.AddListener(CarEvent_LapCompleted, &even);
  m.AddListener(CarEvent_LapCompleted, &even);
  m.AddListener(CarEvent_SubjectLapCompleted, &odd);
  EXPECT_EQ(even.initialised, 2) << "each AddListener initialises";
  int data = 0;
  m.ExecuteScripts(CarEvent_LapCompleted, &other, &data);
  ASSERT_EQ(g_heard.size(), 2u) << "an unwatched car: the even list only (added twice, run twice)";
  g_heard.clear();
  m.ExecuteScripts(CarEvent_LapCompleted, &watched, &data);
  ASSERT_EQ(g_heard.size(), 3u);
  EXPECT_EQ(g_heard[0].event, 2);
  EXPECT_EQ(g_heard[1].event, 2);
  EXPECT_EQ(g_heard[2].event, 3);
  EXPECT_EQ(g_heard[2].car, &watched);
  EXPECT_EQ(g_heard[2].data, &data);
  g_heard.clear();
  // Unlike the state manager's Initialise, which keeps its subscribers and calls them, this one
  // drops them.
  m.Initialise();
  m.ExecuteScripts(CarEvent_LapCompleted, &watched, nullptr);
  EXPECT_TRUE(g_heard.empty()) << "Initialise empties every list";
}

TEST_F(CarEventTest, AListenerLeavingDuringTheWalkSkipsNoOther) {
  coCarEventManager m;
  reCar car;
  Once once(&m);
  Recorder after;
  m.AddListener(CarEvent_PitEntry, &once);
  m.AddListener(CarEvent_PitEntry, &after);
  m.ExecuteScripts(CarEvent_PitEntry, &car, nullptr);
  m.ExecuteScripts(CarEvent_PitEntry, &car, nullptr);
  // The first dispatch logs 114 then 14, the second only 14, as Once has already left.
  ASSERT_EQ(g_heard.size(), 3u);
  EXPECT_EQ(g_heard[0].event, 114);
  EXPECT_EQ(g_heard[1].event, 14);
  EXPECT_EQ(g_heard[2].event, 14);
  EXPECT_EQ(m.GetListenerCount(CarEvent_PitEntry), 1);
}

TEST_F(CarEventTest, UpdateKeepsEveryCarsLapCount) {
  coCarEventManager m;
  reCar a, b;
  coCarRaceStatus sa, sb;
  coAttachCarRaceStatus(&a, &sa);
  coAttachCarRaceStatus(&b, &sb);
  m.AddCar(&a);
  m.AddCar(&b);
  sa.m_lapCount = 3;
  sb.m_lapCount = 5;
  m.Update();
  // Differing counts, 3 and 5, show that each car's own status is copied rather than one value
  // shared by both.
  EXPECT_EQ(sa.m_previousUpdateLapCount, 3);
  EXPECT_EQ(sb.m_previousUpdateLapCount, 5);
}

// The values separate the two checks: 35 is in range and fails only for being odd, while 36 is
// even and fails only on range. Odd events cannot be dispatched directly, since they are raised
// through their even partner.
TEST_F(CarEventTest, OddOrOutOfRangeEventsAreFatal) {
  coCarEventManager m;
  reCar car;
  Recorder r;
  EXPECT_FATAL(m.ExecuteScripts(CarEvent_SubjectLapCompleted, &car, nullptr), "event 3 is odd");
  EXPECT_FATAL(m.ExecuteScripts(mgCarEventType(35), &car, nullptr), "event 35 is odd");
  EXPECT_FATAL(m.ExecuteScripts(mgCarEventType(36), &car, nullptr), "event 36 is outside 0 to 35");
  EXPECT_FATAL(m.AddListener(mgCarEventType(-2), &r), "event -2 is outside 0 to 35");
  m.AddListener(mgCarEventType(35), &r);  // an odd list may be listened to
  EXPECT_EQ(m.GetListenerCount(mgCarEventType(35)), 1);
}

}  // namespace
