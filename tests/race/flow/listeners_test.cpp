// The car-event listeners: what a car's finish, a lap, a pass, a flag or a
// wrong-way spell does to the car's status, its console, the crowd, the
// radio and music calls (recorded), the views and the session state.
#include <gtest/gtest.h>

#include "environment/GX_Crowd.h"
#include "race/MG_PitStops.h"
#include "race/RE_CheckpointManager.h"
#include "race/flow/CO_CarEventListener.h"
#include "flow_fixture.h"

namespace flowtest {
namespace {

// Every recorded radio, music and checkpoint call lands here as one string, its name followed by
// its arguments, so a test compares content and order at once. The recorders installed in SetUp
// capture nothing, which is why the log lives at namespace scope and not in the fixture. It
// outlives each test and has to be cleared by hand.
std::vector<std::string> g_sounds;

class ListenerTest : public FlowTest {
 protected:
  void SetUp() override {
    g_sounds.clear();
    coListenerSounds::s_radio = [](int32_t e, int32_t a) {
      g_sounds.push_back("radio " + std::to_string(e) + " " + std::to_string(a));
    };
    coListenerSounds::s_finishMusic = [](int32_t t) { g_sounds.push_back("music " + std::to_string(t)); };
    coListenerSounds::s_checkpointSound = [] { g_sounds.push_back("checkpoint"); };
  }
  // The sound hooks are static members, so without this the recorders would still be installed
  // when a later test runs.
  void TearDown() override { coListenerSounds::Reset(); }
};

TEST_F(ListenerTest, CompleteRaceFinishesTheCarWithItsPenaltiesOnce) {
  r->MakeCars({H, A});
  // Two stop-go entries are still open when the car finishes. The finish turns them into one time
  // penalty, checked below as a total of reTime(0, 0, 50, 0).
  r->m_status[0].AddStopGo(StopGoReason_ShortcutPoints, 9);
  r->m_status[0].AddStopGo(StopGoReason_BlueFlagsIgnored, 9);
  coCarEventListener_CompleteRace l;
  l.Execute(CarEvent_RaceComplete, &r->m_cars[0], nullptr);
  EXPECT_TRUE(r->m_status[0].m_finishedRace);
  EXPECT_EQ(r->m_status[0].m_timePenalty, reTime(0, 0, 50, 0));
  EXPECT_EQ(r->m_race.asked, std::vector<std::string>{"car0 controller 1"});
  EXPECT_NE(r->m_rules.GetFirstFinisher(), nullptr);  // a human's finish starts the finish timer
  // This extra stop-go makes a second pass through the finish visible: if the listener did not
  // stop at m_finishedRace, the penalty would change and the controller would be asked for again.
  r->m_status[0].AddStopGo(StopGoReason_ShortcutPoints, 9);
  l.Execute(CarEvent_RaceComplete, &r->m_cars[0], nullptr);  // already finished: nothing more
  EXPECT_EQ(r->m_status[0].m_timePenalty, reTime(0, 0, 50, 0));
  EXPECT_EQ(r->m_race.asked.size(), 1u);
  // An AI car keeps its controller and leaves no first finisher of its own.
  l.Execute(CarEvent_RaceComplete, &r->m_cars[1], nullptr);
  EXPECT_TRUE(r->m_status[1].m_finishedRace);
  EXPECT_EQ(r->m_status[1].m_timePenalty, reTime());
  EXPECT_EQ(r->m_race.asked.size(), 1u);
}

// The lap count decides between the finish sounds (11) and the last-lap call (10), and the
// zero-based place decides the rest: with one human, places 0, 2 and 3 at the finish give music 0,
// 1 and 2. The lists are compared in order, so the music must come before the radio call.
TEST_F(ListenerTest, FinishMusicAndRadioOnTheLastLaps) {
  struct Case {
    int humans;
    int place;  // of car 0
    int laps;   // its lap count after the line
    std::vector<std::string> sounds;
  } cases[] = {
      {1, 0, 11, {"music 0", "radio 41 0"}},
      {1, 2, 11, {"music 1", "radio 41 2"}},
      {1, 3, 11, {"music 2", "radio 41 3"}},
      {2, 1, 11, {}},  // two players: the one not winning gets nothing
      {2, 0, 11, {"music 0", "radio 41 0"}},
      {1, 1, 10, {"radio 3 -1", "radio 41 1"}},  // last lap started
  };
  for (const Case& c : cases) {
    Fresh();
    // SetUp clears the log once per test only; without this each case would also see the calls of
    // the cases before it.
    g_sounds.clear();
    std::vector<reEntrant::Type> types;
    // Car 0 is human in each case, and car 1 only when the case asks for two humans; the others
    // are AI cars.
    for (int i = 0; i < 4; ++i) types.push_back(i == 0 || (c.humans == 2 && i == 1) ? H : A);
    r->MakeCars({types[0], types[1], types[2], types[3]});
    r->m_standings.AssignPlace(&r->m_entrants[0], c.place);
    // Gives cars 1 to 3 the places that car 0 leaves free, in order. With car 0 at place 2, cars 1
    // and 2 get 0 and 1, then p reaches 2 and is stepped to 3 for car 3. With car 0 at place 0,
    // the first step moves p to 1 and the cars get 1, 2 and 3.
    for (int i = 1, p = 0; i < 4; ++i, ++p) r->m_standings.AssignPlace(&r->m_entrants[i], p == c.place ? ++p : p);
    r->m_status[0].m_lapCount = c.laps;
    coCarEventListener_PitRadioSubjectCompleteLap l;
    l.Execute(CarEvent_SubjectLapCompleted, &r->m_cars[0], nullptr);
    SCOPED_TRACE(testing::Message() << c.humans << " humans, place " << c.place << ", lap count " << c.laps);
    EXPECT_EQ(g_sounds, c.sounds);
  }
}

TEST_F(ListenerTest, PitStopWarningCountsDownToThePlannedLap) {
  r->MakeCars({H});
  reCheckpointManager lines;
  reCheckpoint* line[3];
  for (int i = 0; i < 3; ++i) {
    line[i] = new reCheckpoint();
    lines.AddCheckpoint(line[i], i);
  }
  mgPitStops plan;
  plan.AddPitStop(10);
  // The hook's lambda captures nothing, so the local plan is reached through a static pointer, set
  // anew on each run.
  static mgPitStops* s_plan;
  s_plan = &plan;
  coRaceControlHooks::s_getPitStops = [](const reEntrant*) { return s_plan; };
  coCarEventListener_PitStopWarning l;
  // The stop is planned for lap 10. Lap 7 is too early, lap 8 has two laps to go, lap 9 one, and
  // lap 10 is the lap itself. Lap 11 still gets the same text as lap 10, and from lap 12 the
  // listener is silent.
  const struct {
    int lap;
    const char* text;
  } cases[] = {{7, nullptr}, {8, "KEY_PIT_LAPS"}, {9, "KEY_PIT_LAP"}, {10, "KEY_PIT_THIS_LAP"},
               {11, "KEY_PIT_THIS_LAP"}, {12, nullptr}};
  for (const auto& c : cases) {
    gxHeadsUpDisplayConsole& console = r->m_race.consoles[&r->m_cars[0]];
    // A new console drops the previous lap's message, which would otherwise be counted in this
    // case.
    console = gxHeadsUpDisplayConsole();
    r->m_status[0].m_lapCount = c.lap;
    // The middle one of three checkpoints must give no text; line[2], the last one, is where the
    // warning is due.
    r->m_status[0].m_checkpointStatus.m_current = line[1];
    l.Execute(CarEvent_Checkpoint, &r->m_cars[0], nullptr);
    EXPECT_TRUE(r->m_race.Texts(&r->m_cars[0]).empty()) << "the warning waits for the last split";
    r->m_status[0].m_checkpointStatus.m_current = line[2];
    l.Execute(CarEvent_Checkpoint, &r->m_cars[0], nullptr);
    const std::vector<std::string> texts = r->m_race.Texts(&r->m_cars[0]);
    SCOPED_TRACE(testing::Message() << "lap " << c.lap);
    if (!c.text) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], c.text);
    EXPECT_FLOAT_EQ(console.GetMessages()[0].time, 15.0f);
    EXPECT_TRUE(console.GetMessages()[0].holdUntilShown);
  }
}

TEST_F(ListenerTest, WrongWayTextEveryUpdateRadioEvery301) {
  r->MakeCars({H});
  coCarEventListener_SubjectCarGoingWrongWay l;
  // 602 updates are twice 301, so exactly two radio calls are due, while the text is asked for on
  // each update.
  for (int k = 0; k < 602; ++k) {
    r->m_race.consoles[&r->m_cars[0]].Update(c_dt);
    l.Execute(CarEvent_SubjectWrongWay, &r->m_cars[0], nullptr);
  }
  EXPECT_EQ(g_sounds, (std::vector<std::string>{"radio 9 -1", "radio 9 -1"}));
  EXPECT_EQ(r->m_race.Texts(&r->m_cars[0]).back(), "KEY_HUD_WRONGWAY");
  r->m_race.showRules = false;
  // The texts of the loop may still be on the old console, so only an empty one shows that nothing
  // is added with showRules off.
  r->m_race.consoles[&r->m_cars[0]] = gxHeadsUpDisplayConsole();
  l.Execute(CarEvent_SubjectWrongWay, &r->m_cars[0], nullptr);
  EXPECT_TRUE(r->m_race.Texts(&r->m_cars[0]).empty());
}

TEST_F(ListenerTest, PostRaceShowEndsWhenEveryPlayerHasFinished) {
  r->MakeCars({H, H, A});
  // Input ports 1 and 2 belong to m_finished[0] and m_finished[1], which are set to 0 below so
  // that the show has to wait for both players.
  r->m_entrants[0].SetInputPortID(1);
  r->m_entrants[1].SetInputPortID(2);
  coCarEventListener_AllPlayersFinishPostRaceShow l;
  // Without a meta-game every slot counts as empty: mark slots 1 and 2 as players.
  l.m_finished[0] = l.m_finished[1] = 0;
  l.Execute(CarEvent_PostRaceShowFinished, &r->m_cars[0], nullptr);
  EXPECT_EQ(r->m_race.state, 0);
  l.Execute(CarEvent_PostRaceShowFinished, &r->m_cars[1], nullptr);
  EXPECT_EQ(r->m_race.state, 8);
  // Back to 0, so that the second 8 can only come from the AI car's event.
  r->m_race.state = 0;
  l.Initialise();
  l.Execute(CarEvent_PostRaceShowFinished, &r->m_cars[2], nullptr);  // any other entrant: at once
  EXPECT_EQ(r->m_race.state, 8);
}

TEST_F(ListenerTest, LeadChangeStirsTheCrowd) {
  r->MakeCars({H, A});
  coCrowdExcitementManager crowd;
  z8Restore restore;
  // The crowd is a local object, so the static instance pointer must be put back before it dies.
  // restore is declared after crowd and is therefore destroyed first.
  restore(coCrowdExcitementManager::s_instance);
  coCrowdExcitementManager::s_instance = &crowd;
  coCarEventListener_LeadChange l;
  // 100 lies between the two expected results, so both directions show: an unviewed leader lowers
  // the timeout to 15, a viewed one raises it to 180.
  crowd.SetCrowdBoredomTimeout(100.0f);
  // An unviewed car takes the lead: the radio names it, boredom comes sooner.
  l.Execute(CarEvent_StandingsSorted, &r->m_cars[0], &r->m_cars[1]);
  EXPECT_EQ(g_sounds, std::vector<std::string>{"radio 36 -1"});
  EXPECT_FLOAT_EQ(crowd.GetCrowdBoredomTimeout(), 15.0f);
  EXPECT_EQ(r->m_game.asked, std::vector<std::string>{"helicopter"});
  // A viewed car takes the lead (no home driver without a meta race).
  g_sounds.clear();
  // Putting car 0 into view 0 is the only change before the same event is sent again, so the
  // different radio call and timeout come from the view alone.
  r->m_game.views[&r->m_cars[0]] = 0;
  l.Execute(CarEvent_StandingsSorted, &r->m_cars[0], &r->m_cars[1]);
  EXPECT_EQ(g_sounds, std::vector<std::string>{"radio 37 -1"});
  EXPECT_FLOAT_EQ(crowd.GetCrowdBoredomTimeout(), 180.0f);
  EXPECT_EQ(crowd.GetCrowdLevel(), 3);
}

TEST_F(ListenerTest, IllegalOvertakeListsTheVictimAndAPassBackGivesItBack) {
  r->MakeCars({H, H});
  r->m_rules.SetStopGo(coRaceRules::StopGo_On);
  coCarEventListener_IllegalOvertake l;
  // The victim has to be moving for the pass to count: 40 is fast enough, while the 15 used
  // further down is not.
  r->m_cars[1].GetPhysics()->GetParticle()->SetVelocity(mlVector3D(40.0f, 0.0f, 0.0f));
  // Car 0 is being watched for a shortcut it began at place 1, behind car 1. With place 0 assigned
  // below it has gained the place during the shortcut, which makes the pass illegal.
  r->m_status[0].m_shortcutState = 1;
  r->m_status[0].m_placeAtShortcutStart = 1;
  r->m_standings.AssignPlace(&r->m_entrants[0], 0);
  r->m_standings.AssignPlace(&r->m_entrants[1], 1);
  l.Execute(CarEvent_StandingsSorted, &r->m_cars[0], &r->m_cars[1]);
  EXPECT_EQ(r->m_status[0].GetOvertakenCount(), 1);
  // The victim, itself under a shortcut's watch, passes back.
  r->m_status[1].m_shortcutState = 1;
  // The cars are swapped: the first is the one passing, the second the one passed. The entry
  // disappears from car 0's list, the list of the car that had gained.
  l.Execute(CarEvent_StandingsSorted, &r->m_cars[1], &r->m_cars[0]);
  EXPECT_EQ(r->m_status[0].GetOvertakenCount(), 0);
  // A slow victim, or the rule off: nothing listed.
  r->m_status[1].m_shortcutState = 0;
  r->m_cars[1].GetPhysics()->GetParticle()->SetVelocity(mlVector3D(15.0f, 0.0f, 0.0f));
  l.Execute(CarEvent_StandingsSorted, &r->m_cars[0], &r->m_cars[1]);
  EXPECT_EQ(r->m_status[0].GetOvertakenCount(), 0);
  // The speed goes back to 40 so that the rule being off is the only reason left for listing
  // nothing.
  r->m_cars[1].GetPhysics()->GetParticle()->SetVelocity(mlVector3D(40.0f, 0.0f, 0.0f));
  r->m_rules.SetStopGo(coRaceRules::StopGo_Off);
  l.Execute(CarEvent_StandingsSorted, &r->m_cars[0], &r->m_cars[1]);
  EXPECT_EQ(r->m_status[0].GetOvertakenCount(), 0);
}

// Both conditions are needed: the second case changes only the session and the third only the
// finished flag, and each leaves the view alone. The requests are compared in order: intro camera
// with a fade, subject cleared, then activation, all for view 0.
TEST_F(ListenerTest, FinishedCarsViewLeavesThePitsAfterTheRaceOnly) {
  struct Case {
    int32_t session;
    bool finished;
    std::vector<std::string> asked;
  } cases[] = {
      {20, true, {"intro 0 fade", "clear subject 0", "activate 0"}},
      {10, true, {}},
      {20, false, {}},
  };
  for (const Case& c : cases) {
    Fresh();
    r->MakeCars({H});
    r->m_race.session = c.session;
    // The car must be shown in a view for there to be a camera to move; view 0 is the number that
    // appears in the expected requests.
    r->m_game.views[&r->m_cars[0]] = 0;
    r->m_status[0].m_finishedRace = c.finished;
    coCarEventListener_KeepCameraOutOfPitsAfterRace l;
    l.Execute(CarEvent_SubjectPitEntry, &r->m_cars[0], nullptr);
    EXPECT_EQ(r->m_game.asked, c.asked) << "session " << c.session;
  }
}

}  // namespace
}  // namespace flowtest
