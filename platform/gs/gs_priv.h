#pragma once
// Privileged registers of the graphics synthesiser as plain host variables.
// Writes never block; the display read circuits sample them when a picture is
// composed. Not thread-safe against the field clock's timer thread: only the
// game thread writes them.
#include <cstdint>

struct GsPrivRegs {
  uint64_t PMODE = 0;
  uint64_t SMODE1 = 0;
  uint64_t SMODE2 = 0;
  uint64_t DISPFB1 = 0;
  uint64_t DISPLAY1 = 0;
  uint64_t DISPFB2 = 0;
  uint64_t DISPLAY2 = 0;
  uint64_t BGCOLOR = 0;  // bits 0-7 red, 8-15 green, 16-23 blue
  uint64_t CSR = 0;
  uint64_t IMR = 0;
};

// The one register block of the host's graphics synthesiser.
GsPrivRegs& gsPriv();
