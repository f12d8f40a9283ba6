#include "shell/SH_Executor.h"

shExecutor::shExecutor() : m_started(false), m_status(Status_Running), m_frameCount(0) {}

shExecutor::~shExecutor() {}

void shExecutor::Startup() { m_started = true; }

void shExecutor::Shutdown() { m_started = false; }

// Simulate, then wait for the frame's slot, then draw: a frame that ends the
// phase is neither synchronised nor drawn.
void shExecutor::Execute() {
  m_status = Status_Running;
  m_frameCount = 0;
  if (IsExecutionFinished()) return;
  do {
    ExecuteSimulations();
    if (IsExecutionFinished()) break;
    SyncFrame();
    RenderFrame();
    ++m_frameCount;
  } while (!IsExecutionFinished());
}

int32_t shExecutor::GetFramesUntilExit() const { return 0; }

void shExecutor::RenderFrame() { RenderVersionInformation(); }

void shExecutor::ExecuteSimulations() {}

void shExecutor::SyncFrame() {}

void shExecutor::RenderVersionInformation() {}
