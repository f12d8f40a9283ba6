#include "game/RE_LoadingBar.h"

#include "foundation/BQ_File.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"

reLoadingBar* reLoadingBar::s_instance = nullptr;

reLoadingBar::reLoadingBar()
    : m_active(false), m_progress(0.0f), m_lastByteCount(0), m_totalBytes(0), m_redrawStep(1) {
  s_instance = this;
}

reLoadingBar::~reLoadingBar() {
  if (m_active) reLoadingBar::Shutdown();
  if (s_instance == this) s_instance = nullptr;
}

void reLoadingBar::Startup() {
  m_active = true;
  m_progress = 0.0f;
  m_lastByteCount = 0;
  bqByteCountReset();
  bqByteCountSetCallback(FileLoadingScreenCallBack, c_bytesPerCallback);
  // The picture stays in the buffers: only the bar is redrawn over it.
  g_hackDisableClear = true;
}

void reLoadingBar::Shutdown() {
  m_active = false;
  bqByteCountSetCallback(nullptr, 5000);
  g_hackDisableClear = false;
}

void reLoadingBar::FileLoadingScreenCallBack(int32_t bytes) {
  if (s_instance) s_instance->UpdateLoadingBar(bytes);
}

void reLoadingBar::UpdateLoadingBar(int32_t bytes) {
  if (!(int64_t(bytes) - m_lastByteCount > m_redrawStep)) return;
  m_lastByteCount = bytes;
  m_progress = 100.0f * float(bytes) / float(m_totalBytes);
  // Also a total of 0 (an infinite quotient, or NaN for no bytes) shows full.
  if (!(m_progress <= 100.0f)) m_progress = 100.0f;
  Render();
  Render();
}
