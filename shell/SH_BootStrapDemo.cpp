#include "shell/SH_BootStrapDemo.h"

shBootStrapDemo::shBootStrapDemo()
    : m_language(0), m_aspect(0), m_playMode(0), m_inactivityTimeout(0), m_gamePlayTimeout(0) {}

shBootStrapDemo::~shBootStrapDemo() {}

shBootStrapDemo* shBootStrapDemo::GetInstance() {
  static shBootStrapDemo s_controller;
  return &s_controller;
}
