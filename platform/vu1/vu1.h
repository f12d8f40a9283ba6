#pragma once
// Vector unit 1 of the host: 1024 quadwords of data memory, 1024 quadwords of
// micro memory loaded by VIF1 MPG, the registers the programs share, and the
// program registry.
//
// A microprogram here is a C++ routine. It is registered under a name, and its
// program image (what MPG loads into micro memory, kept in DMA memory) is a
// block of the program's stated length whose first quadword identifies the
// routine (vu1WriteProgramImage). MSCAL at an address runs the routine whose
// image lies there; the routine works on data memory, sends GIF packets with
// vu1Xgkick and returns the place where it stops, from which MSCNT continues.
// Routines run synchronously on the caller's thread (the DMA walker's); they
// must not wait. Addresses into data memory wrap at 1024 quadwords.
#include <cstdint>
#include <cstring>

enum {
  VU1_DATA_QWORDS = 1024,
  VU1_MICRO_QWORDS = 1024,
  VU1_MICRO_DWORDS = 2048,  // micro memory in 64-bit instructions (MPG, MSCAL units)
};

// Registers kept between programs (the transform rows of the context-load
// program, loop counters, the save-stack pointer ...).
struct vu1Registers {
  float vf[32][4];
  int32_t vi[16];
  float acc[4];
  float q, p, i;
};

// The registers live in one object; the programs reach them on every
// stage, so the accessor is inline.
extern vu1Registers g_vu1Regs;
inline vu1Registers& vu1Regs() { return g_vu1Regs; }

// Data memory, 1024 quadwords of four little-endian words. The programs
// touch it word by word for every vertex, so the accessors are inline.
alignas(16) extern uint32_t g_vu1Data[VU1_DATA_QWORDS * 4];

// Data memory: quadword addresses wrap at 1024.
inline uint32_t vu1GetWord(uint32_t qwAddr, int field) {
  return g_vu1Data[(qwAddr % VU1_DATA_QWORDS) * 4 + (uint32_t(field) & 3)];
}
inline void vu1SetWord(uint32_t qwAddr, int field, uint32_t value) {
  g_vu1Data[(qwAddr % VU1_DATA_QWORDS) * 4 + (uint32_t(field) & 3)] = value;
}
// The four words of a quadword (the address wrapped).
inline uint32_t* vu1Quad(uint32_t qwAddr) { return g_vu1Data + (qwAddr % VU1_DATA_QWORDS) * 4; }
inline float vu1GetFloat(uint32_t qwAddr, int field) {
  const uint32_t w = vu1GetWord(qwAddr, field);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
inline void vu1SetFloat(uint32_t qwAddr, int field, float value) {
  uint32_t w;
  std::memcpy(&w, &value, 4);
  vu1SetWord(qwAddr, field, w);
}
// Raw data memory, 16 KB, little-endian words.
uint8_t* vu1DataMemory();
// Raw micro memory, 16 KB.
const uint8_t* vu1MicroMemory();

// ITOP and TOP as VIF1 handed them to the program that is running.
extern uint32_t g_vu1Itop, g_vu1Top;
inline uint32_t vu1Itop() { return g_vu1Itop; }
inline uint32_t vu1Top() { return g_vu1Top; }

// A routine is entered at `entry` 64-bit instructions after the start of its
// image (0 for MSCAL of its start) and returns the offset where it stops,
// from which the next MSCNT continues.
typedef uint32_t (*vu1ProgramRoutine)(uint32_t entry);

// Registers a routine under a name. Registering the same routine again is
// harmless; another routine under a taken name is pfFatal.
void vu1RegisterProgram(const char* name, vu1ProgramRoutine routine);
// Fills `image` (16-byte aligned, qwords quadwords, at least 1) with the
// recognisable image of the named program.
void vu1WriteProgramImage(void* image, uint32_t qwords, const char* name);

// Static registration beside a routine.
class vu1ProgramRegistration {
 public:
  vu1ProgramRegistration(const char* name, vu1ProgramRoutine routine);
};

// Called by VIF1 (and by tests).
// MPG: writes dwords 64-bit instructions from words (two per instruction) at
// micro address dwAddr (wraps at 2048).
void vu1LoadMicro(uint32_t dwAddr, const uint32_t* words, uint32_t dwords);
// MSCAL: runs the program at dwAddr with the given ITOP and TOP.
void vu1Start(uint32_t dwAddr, uint32_t itop, uint32_t top);
// MSCNT: continues where the last program stopped.
void vu1Continue(uint32_t itop, uint32_t top);
// From inside a routine: runs the program at dwAddr as a subroutine and returns
// when it returns (where it stops is ignored).
void vu1Call(uint32_t dwAddr);
// XGKICK: sends the GIF packet at a data address to path 1 (tags up to the
// end-of-packet bit; at most the whole data memory, else pfFatal).
void vu1Xgkick(uint32_t qwAddr);
// Clears registers and the stop address; memories keep their contents.
void vu1Reset();
// Where MSCNT would continue (64-bit units).
uint32_t vu1StopAddress();
// Off: MSCAL and MSCNT set ITOP and TOP and run nothing, so a display list
// still unpacks its data and sends its direct uploads, but draws nothing and
// leaves the stop address as it was. For frames whose pixels nobody keeps
// (the race harness between its pictures); on by default.
void vu1SetPrograms(bool on);
