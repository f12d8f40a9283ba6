// The race harness's executor keeps the game's frame order: input, the race's
// step (skipped while paused), views, sound, scene switching, UI, then the
// drawing; and what it tells the race about its views.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "environment/RE_Rain.h"
#include "foundation/ZOR_MemoryManager.h"
#include "input/RE_RumblePack.h"
#include "race/CO_RaceControlHooks.h"
#include "racerender/RE_DisplayListManager.h"
#include "sound/race/SO_EnvironmentalSoundManager.h"
#include "tools/z8tool/z8_race_executor.h"
#include "view/RE_CameraModeContainer.h"
#include "view/game/GX_GameView.h"
#include "z8_restore.h"

namespace {

// Each test drives one z8RaceExecutor whose phases are callbacks that append a name to m_log, then
// compares the log with the order it expects. The fixture installs the callbacks before the test
// body, and a test may replace one of them afterwards. Tests that need the rumble handler or game
// views call Startup first and Shutdown at the end. The names are indexed by z8ExecPhase, so they
// must stay in that enum's order, one for each phase.
const char* const c_phaseNames[z8ExecPhase_Count] = {
    "input", "simulation", "collision", "ai", "damage", "crowd", "car-sound", "link-send", "views", "sound",
    "scene-switcher", "ui", "begin-frame", "render-views", "heads-up", "render-ui", "overlays", "end-frame"};

class FrameOrder : public testing::Test {
 protected:
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }
  FrameOrder() {
    // The flag is global to the process, so it is handed to m_restore before any frame runs.
    m_restore(xxx_doLensDrops);
    // Registered in reverse, so the order seen is the executor's own.
    for (int p = z8ExecPhase_Count - 1; p >= 0; --p)
      m_executor.SetPhase(z8ExecPhase(p), [this, p] { m_log.push_back(c_phaseNames[p]); });
  }
  // Turns phase numbers into the names the callbacks log, in the order given; the numbers are not
  // range-checked.
  std::vector<std::string> Names(std::initializer_list<int> phases) {
    std::vector<std::string> out;
    for (int p : phases) out.push_back(c_phaseNames[p]);
    return out;
  }
  // Declared first and so destroyed last, after the executor has gone.
  z8Restore m_restore;
  z8RaceExecutor m_executor;
  // Destroyed before m_executor, so whatever logs on deletion must go in an explicit Shutdown,
  // while the log still exists.
  std::vector<std::string> m_log;
};

TEST_F(FrameOrder, EveryFrameRunsThePhasesInTheGamesOrder) {
  m_executor.SetFrameLimit(2);
  m_executor.Execute();
  // Drivers decide on the post-collision state; views move after the race's
  // step; the drawing waits for the frame's slot.
  const std::vector<std::string> frame = {
      "input", "simulation", "collision", "ai", "damage", "crowd", "car-sound", "link-send", "views", "sound",
      "scene-switcher", "ui", "begin-frame", "render-views", "heads-up", "render-ui", "overlays", "end-frame"};
  std::vector<std::string> expected = frame;
  // Two frames of 18 phases make 36 entries, which shows that the order repeats.
  expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(expected, m_log);
  EXPECT_EQ(2, m_executor.GetFrameCount());
  EXPECT_EQ(1, m_executor.GetStatus());
}

TEST_F(FrameOrder, PausedFramesSkipTheRacesStepAndTheSceneSwitcher) {
  m_executor.SetFrameLimit(1);
  m_executor.SetPaused(true);
  m_executor.Execute();
  // Eight of the 18 phases drop out: the seven from simulation to link-send, and the scene
  // switcher.
  EXPECT_EQ(Names({z8ExecPhase_Input, z8ExecPhase_Views, z8ExecPhase_SoundSystem, z8ExecPhase_Ui,
                   z8ExecPhase_BeginFrame, z8ExecPhase_RenderViews, z8ExecPhase_HeadsUp, z8ExecPhase_RenderUi,
                   z8ExecPhase_Overlays, z8ExecPhase_EndFrame}),
            m_log);
}

// A pack that logs its updates and whether it is switched on.
class LoggedPack : public reRumblePack {
 public:
  // The log is borrowed and must outlive the pack, whose destructor writes to it.
  explicit LoggedPack(std::vector<std::string>* log) : m_log(log) {}
  ~LoggedPack() override { m_log->push_back("pack deleted"); }
  void Update(float) override { m_log->push_back(m_enabled ? "rumble on" : "rumble off"); }
  std::vector<std::string>* m_log;
};

TEST_F(FrameOrder, RumblePacksUpdateAfterTheSceneSwitcherAndGoOffOnPause) {
  m_executor.Startup();
  reRumblePackHandler* handler = m_executor.GetRumblePackHandler();
  ASSERT_NE(nullptr, handler);
  // Not deleted here: the handler's Shutdown does that, as the last expectation shows.
  LoggedPack* pack = new LoggedPack(&m_log);
  handler->AddRumblePack(pack);
  pack->EnableVibration(true);
  m_executor.SetFrameLimit(1);
  m_executor.Execute();
  // A missing name gives the log's size, so the neighbour checks below fail rather than pass by
  // accident.
  const auto at = [&](const char* name) { return std::find(m_log.begin(), m_log.end(), name) - m_log.begin(); };
  EXPECT_EQ(at("scene-switcher") + 1, at("rumble on"));
  EXPECT_EQ(at("rumble on") + 1, at("ui"));
  m_log.clear();
  m_executor.SetPaused(true);
  // The limit counts frames over all Execute calls: one has already run, so 2 allows one more and
  // a single "rumble off".
  m_executor.SetFrameLimit(2);
  m_executor.Execute();
  EXPECT_EQ(1, std::count(m_log.begin(), m_log.end(), "rumble off")) << "paused frames update, switched off";
  m_log.clear();
  m_executor.Shutdown();
  EXPECT_EQ(nullptr, m_executor.GetRumblePackHandler());
  EXPECT_EQ(std::vector<std::string>{"pack deleted"}, m_log);
}

TEST_F(FrameOrder, AFrameThatEndsTheRunInItsInputIsNotDrawn) {
  // This replaces the fixture's input callback, so it has to log "input" itself. No frame limit is
  // set; EndExecution is what stops the run.
  m_executor.SetPhase(z8ExecPhase_Input, [this] {
    m_log.push_back("input");
    if (m_executor.GetFrame() == 1) m_executor.EndExecution();
  });
  m_executor.Execute();
  // Frame 0 logs all 18 phases and frame 1 only its input, 19 entries in all; the broken-off frame
  // is not counted.
  ASSERT_EQ(size_t(z8ExecPhase_Count + 1), m_log.size());
  EXPECT_EQ("input", m_log.back());
  EXPECT_EQ(1, m_executor.GetFrameCount());
}

TEST_F(FrameOrder, ViewsFollowTheirCarsAndTellTheRaceHowManyThereAre) {
  // The list manager and cars die before the fixture's executor, hence the Shutdown at the end of
  // the test.
  reDisplayListManager lists(0, false);
  reCar car, other;
  m_executor.Startup();
  ASSERT_TRUE(m_executor.AddGameViews(2, lists, &car));
  EXPECT_FALSE(m_executor.AddGameViews(1, lists, &car)) << "two views at most";
  EXPECT_EQ(2, m_executor.GetActiveViewCount());
  // HasView gives the index of the first view following the car, or -1. Both views follow it here,
  // so the answer is 0; once view 0 changes car, it is 1.
  EXPECT_EQ(0, coRaceControlHooks::HasView(&car));
  EXPECT_EQ(-1, coRaceControlHooks::HasView(&other));
  m_executor.GetViewState(0)->SetSubjectCar(&other);
  EXPECT_EQ(1, coRaceControlHooks::HasView(&car));
  EXPECT_EQ(&other, m_executor.GetGameView(0)->GetCameraModeManager()->GetSubjectCar());
  EXPECT_TRUE(soEnvironmentSoundHooks::s_twoViewsActive());
  m_executor.SetDropFrameRain(true);
  EXPECT_TRUE(m_executor.GetDropFrameRainStrategy());
  // Reads the flag in the frame's last phase, so the log keeps its value during the frame.
  m_executor.SetPhase(z8ExecPhase_EndFrame, [this] { m_log.push_back(xxx_doLensDrops ? "drops" : "no-drops"); });
  m_executor.SetFrameLimit(1);
  m_executor.Execute();
  EXPECT_EQ("no-drops", m_log.back()) << "split screen draws no lens drops";
  const std::string lines = m_executor.ViewLines();
  EXPECT_NE(std::string::npos, lines.find("view 0 group=Racing mode=Near fov=")) << lines;
  EXPECT_NE(std::string::npos, lines.find("view 1 group=Racing")) << lines;
  m_executor.DeactivateView(1);
  EXPECT_FALSE(soEnvironmentSoundHooks::s_twoViewsActive());
  m_executor.Shutdown();
}

}  // namespace
