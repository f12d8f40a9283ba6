#pragma once
// The loading bar's counting: hooks the file library's byte counter while a
// load runs and redraws the bar when enough bytes have arrived. The loading
// screen's bar derives from it and draws (Render).
#include <cstdint>

class reLoadingBar {
 public:
  reLoadingBar();
  virtual ~reLoadingBar();
  virtual void Startup();
  virtual void Shutdown();
  virtual void UpdateLoadingBar(int32_t bytes);  // bytes read since Startup
  virtual void Render() = 0;

  static void FileLoadingScreenCallBack(int32_t bytes);

  static constexpr int32_t c_bytesPerCallback = 0x20000;

  bool m_active;
  float m_progress;         // per cent, 0 to 100
  int32_t m_lastByteCount;  // at the last redraw
  int32_t m_totalBytes;     // expected; set by the loading screen
  int32_t m_redrawStep;     // bytes beyond the last redraw; set by the loading screen

  static reLoadingBar* s_instance;
};
