#pragma once
// The demo-disc library: the launch values the disc's menu program passes on
// the command line, and the hand-back to it when the demo ends. Main thread
// only; call sceeDemoStart once, before anything else starts.
#include <cstdint>

// Host defaults for a run without launch values: English, 4:3, a visitor
// plays, one minute without input or five minutes of play end the demo.
constexpr uint16_t c_pfDemoDefaultLanguage = 0;
constexpr uint16_t c_pfDemoDefaultAspect = 0;
constexpr uint16_t c_pfDemoDefaultPlayMode = 0;
constexpr uint16_t c_pfDemoDefaultInactivityTimeout = 60;
constexpr uint16_t c_pfDemoDefaultGamePlayTimeout = 300;

// Writes the host defaults, then, when argc is at least 6, reads argv[1] to
// argv[5] as unsigned 16-bit decimal numbers, in this order. Like the disc's
// library it checks nothing: every character counts as a digit
// (value * 10 + c - '0', wrapping at 16 bits). Null outputs are skipped.
void sceeDemoStart(int argc, char** argv, uint16_t* language, uint16_t* aspect,
                   uint16_t* playMode, uint16_t* inactivityTimeout, uint16_t* gamePlayTimeout);

// Blanks the picture and returns to the disc's menu program: here the process
// ends with status 0. Never returns.
[[noreturn]] void sceeDemoEnd(int argc, char** argv);
