// The executor's frame loop: simulate, sync, render until the status leaves 0.
#include <gtest/gtest.h>

#include <string>

#include "shell/SH_Executor.h"

namespace {

// Ends the phase (status 1 or 2) in the simulation of frame endFrame.
class ScriptedExecutor : public shExecutor {
 public:
  ScriptedExecutor(int endFrame, int status) : m_endFrame(endFrame), m_endStatus(status) {}
  void ExecuteSimulations() override {
    m_log += 'S';
    if (m_simulated++ == m_endFrame) m_endStatus == 2 ? ExitExecution() : EndExecution();
  }
  void SyncFrame() override { m_log += 'W'; }
  void RenderFrame() override {
    m_log += 'R';
    shExecutor::RenderFrame();
  }
  void RenderVersionInformation() override { m_log += 'v'; }
  std::string m_log;
  int m_simulated = 0;

 private:
  int m_endFrame;
  int m_endStatus;
};

TEST(Executor, FrameLoopEndsOnEitherStatusWithoutDrawingTheLastFrame) {
  struct Case {
    int endFrame, status;
    const char* log;
    int frames;
  } cases[] = {
      {0, 1, "S", 0},
      {0, 2, "S", 0},
      {2, 1, "SWRvSWRvS", 2},
      {2, 2, "SWRvSWRvS", 2},
  };
  for (const Case& c : cases) {
    ScriptedExecutor e(c.endFrame, c.status);
    e.Execute();
    EXPECT_EQ(c.log, e.m_log) << c.endFrame << "," << c.status;
    EXPECT_EQ(c.frames, e.GetFrameCount());
    EXPECT_EQ(c.status, e.GetStatus());
    EXPECT_TRUE(e.IsExecutionFinished());
  }
}

TEST(Executor, ExecuteAgainStartsAFreshRun) {
  ScriptedExecutor e(1, 1);
  e.Execute();
  ASSERT_EQ(1, e.GetFrameCount());
  e.m_simulated = 0;
  e.m_log.clear();
  e.Execute();
  EXPECT_EQ("SWRvS", e.m_log) << "status and frame count reset before the loop";
  EXPECT_EQ(1, e.GetFrameCount());
}

TEST(Executor, StartupAndShutdownOnlyMarkTheExecutor) {
  shExecutor e;
  EXPECT_FALSE(e.IsStarted());
  e.Startup();
  e.Startup();
  EXPECT_TRUE(e.IsStarted());
  e.Shutdown();
  EXPECT_FALSE(e.IsStarted());
  EXPECT_EQ(0, e.GetFramesUntilExit());
}

}  // namespace
