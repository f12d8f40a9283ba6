#pragma once
// Privileged registers of the graphics synthesiser as plain host variables.
// Writes never block; the display read circuits sample them when a picture is
// composed (gsComposePicture, gsVSync). Not thread-safe against the field
// clock's timer thread: only the game thread writes them.
//
// Fields the read circuits use:
//   PMODE    EN1 bit 0, EN2 bit 1, MMOD bit 5 (1: ALP, 0: circuit 1 pixel alpha),
//            SLBG bit 7 (1: mix circuit 1 with BGCOLOR instead of circuit 2), ALP bits 8-15
//   SMODE2   INT bit 0, FFMD bit 1 (interlaced frame mode: DH counts both fields)
//   DISPFBn  FBP bits 0-8 (pages), FBW 9-14, PSM 15-19, DBX 32-42, DBY 43-53
//   DISPLAYn DX 0-11, DY 12-22, MAGH 23-26, MAGV 27-28, DW 32-43, DH 44-54
//   CSR      SIGNAL bit 0, FINISH bit 1, VSINT bit 3, FIELD bit 13 (toggled each field)
#include <cstdint>

// CSR FIELD: toggled by every field (set: odd field).
const uint64_t GS_CSR_FIELD = uint64_t(1) << 13;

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
