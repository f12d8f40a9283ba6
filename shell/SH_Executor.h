#pragma once
// shExecutor: one phase of the game (intro, front end, race, configuration
// menu) and its frame loop. The shell makes one per phase, calls Startup,
// Execute and Shutdown, and reads the status Execute left: 1 go on with the
// next phase, 2 leave the game loop. Main thread only.
#include <cstdint>

class shExecutor {
 public:
  enum Status : int32_t { Status_Running = 0, Status_Finished = 1, Status_Exit = 2 };

  shExecutor();
  virtual ~shExecutor();
  virtual void Startup();
  virtual void Execute();
  virtual void Shutdown();
  virtual int32_t GetFramesUntilExit() const;
  virtual void RenderFrame();
  virtual void ExecuteSimulations();
  virtual void SyncFrame();
  virtual void RenderVersionInformation();

  void EndExecution() { m_status = Status_Finished; }
  void ExitExecution() { m_status = Status_Exit; }
  bool IsExecutionFinished() const { return m_status != Status_Running; }
  bool IsStarted() const { return m_started; }
  int32_t GetStatus() const { return m_status; }
  int32_t GetFrameCount() const { return m_frameCount; }

 private:
  bool m_started;
  int32_t m_status;
  int32_t m_frameCount;
};
