#pragma once
// VIF1 of the host: decodes the VIF code stream that DMA channel 1 delivers,
// unpacks vertex data into VU1 data memory, loads micro memory (MPG), starts
// VU1 programs (MSCAL, MSCNT) and passes DIRECT data to GIF path 2. VIF0 is a
// register block only (the renderer resets it and writes its ERR).
//
// Everything is synchronous: a VU1 program ends before the next code, so the
// flushes wait for nothing. A code with the interrupt bit stalls VIF1 and
// raises the VIF1 interrupt after the code; writing FBRST with STC (8) lets it
// go on. Main thread only (the DMA walker's thread).
#include <cstdint>

// Register addresses (the console's memory map).
enum : uint32_t {
  VIF0_STAT = 0x10003800,
  VIF0_FBRST = 0x10003810,
  VIF0_ERR = 0x10003820,
  VIF1_STAT = 0x10003C00,
  VIF1_FBRST = 0x10003C10,
  VIF1_ERR = 0x10003C20,
  VIF1_MARK = 0x10003C30,
  VIF1_CYCLE = 0x10003C40,
  VIF1_MODE = 0x10003C50,
  VIF1_NUM = 0x10003C60,
  VIF1_MASK = 0x10003C70,
  VIF1_CODE = 0x10003C80,
  VIF1_ITOPS = 0x10003C90,
  VIF1_BASE = 0x10003CA0,
  VIF1_OFST = 0x10003CB0,
  VIF1_TOPS = 0x10003CC0,
  VIF1_ITOP = 0x10003CD0,
  VIF1_TOP = 0x10003CE0,
  VIF1_R0 = 0x10003D00,  // R1..R3 at +0x10 each
  VIF1_C0 = 0x10003D40,  // C1..C3 at +0x10 each
};

// VIF1_STAT bits.
enum : uint32_t {
  VIF_STAT_VPS_MASK = 3u,  // 0 idle, 1 waiting for data
  VIF_STAT_MRK = 1u << 6,
  VIF_STAT_DBF = 1u << 7,
  VIF_STAT_VSS = 1u << 8,   // stalled by STP
  VIF_STAT_VFS = 1u << 9,   // stalled by FBK
  VIF_STAT_VIS = 1u << 10,  // stalled by the interrupt bit
  VIF_STAT_INT = 1u << 11,  // interrupt bit detected
  VIF_STAT_ER0 = 1u << 12,  // DMA tag in the middle of a code's data
  VIF_STAT_ER1 = 1u << 13,  // invalid code
};

// FBRST bits; ERR bits (mask the interrupt bit, tag mismatch, invalid code).
enum : uint32_t {
  VIF_FBRST_RST = 1u,
  VIF_FBRST_FBK = 2u,
  VIF_FBRST_STP = 4u,
  VIF_FBRST_STC = 8u,
  VIF_ERR_MII = 1u,
  VIF_ERR_ME0 = 2u,
  VIF_ERR_ME1 = 4u,
};

uint32_t vifReadRegister(uint32_t address);
void vifWriteRegister(uint32_t address, uint32_t value);

// Power-on state of VIF1's registers and decoder (VU1 memory is kept).
void vif1Reset();
void vif0Reset();

// DMA side. Feeds words of the stream; pos is the position of the first word
// inside its quadword (tag words arrive at 2 and 3, data from 0) and address
// its DMA address (for messages). Returns the words taken: fewer than count
// when VIF1 stalled.
uint32_t vif1Feed(const uint32_t* words, uint32_t count, uint32_t pos, uint32_t address);
// A DMA tag is about to deliver its words: flags a tag inside a code's data.
void vif1NoteDmaTag(uint32_t address);
bool vif1Stalled();

// Called when a stall is cancelled (FBRST STC), so that DMA goes on.
typedef void (*vif1ResumeHook)();
void vif1SetResumeHook(vif1ResumeHook hook);

// UNPACK through loops made per element format, mode and mask (default), or
// element by element through the general decode they must match (tests).
void vif1SetUnpackFastPaths(bool on);
