#pragma once
// The demo-disc controller: the five launch values the disc's menu program
// handed over (stored by main, in this order, before anything else starts).
#include <cstdint>

class shBootStrapDemo {
 public:
  // Created on first use; destroyed at program exit.
  static shBootStrapDemo* GetInstance();

  // 0 English, 1 French, 2 German, 3 Spanish, 4 Italian, 5 Dutch,
  // 6 Portuguese, 7 Japanese.
  uint16_t m_language;
  // 0 "4:3", 1 "16:9", 2 "Full".
  uint16_t m_aspect;
  // 0 "Playable", 1 "Attract".
  uint16_t m_playMode;
  uint16_t m_inactivityTimeout;  // seconds
  uint16_t m_gamePlayTimeout;    // seconds

  virtual ~shBootStrapDemo();

 private:
  shBootStrapDemo();
  shBootStrapDemo(const shBootStrapDemo&) = delete;
  shBootStrapDemo& operator=(const shBootStrapDemo&) = delete;
};
