#pragma once
// The host's graphics synthesiser: 4 MB of local memory in the console's
// page/block/column arrangement, the general (drawing) registers, a software
// rasteriser, image transfers and the two display read circuits.
//
// Guarantees: every read and write stays inside local memory whatever the
// data (addresses wrap at 4 MB); drawing is integer and deterministic, so the
// same stream gives the same picture bit for bit. Everything here runs on the
// caller's thread and returns when the data has been processed (there is no
// queue: a GIF packet is drawn before gsGifWrite returns).
// Never: call from the vertical-blank handler while the game thread may be
// writing GIF data (the GS is not thread-safe); the only exception is gsVSync,
// which the field clock calls between the game thread's calls.
#include <cstdint>

enum {
  GS_LOCAL_MEMORY_BYTES = 4 * 1024 * 1024,
};

// Pixel storage formats (PSM).
enum GsPsm {
  GS_PSMCT32 = 0x00,
  GS_PSMCT24 = 0x01,
  GS_PSMCT16 = 0x02,
  GS_PSMCT16S = 0x0A,
  GS_PSMT8 = 0x13,
  GS_PSMT4 = 0x14,
  GS_PSMT8H = 0x1B,
  GS_PSMT4HL = 0x24,
  GS_PSMT4HH = 0x2C,
  GS_PSMZ32 = 0x30,
  GS_PSMZ24 = 0x31,
  GS_PSMZ16 = 0x32,
  GS_PSMZ16S = 0x3A,
};

// General register addresses (the A+D / REGLIST numbering).
enum GsReg {
  GS_PRIM = 0x00, GS_RGBAQ = 0x01, GS_ST = 0x02, GS_UV = 0x03, GS_XYZF2 = 0x04, GS_XYZ2 = 0x05,
  GS_TEX0_1 = 0x06, GS_TEX0_2 = 0x07, GS_CLAMP_1 = 0x08, GS_CLAMP_2 = 0x09, GS_FOG = 0x0A,
  GS_XYZF3 = 0x0C, GS_XYZ3 = 0x0D,
  GS_TEX1_1 = 0x14, GS_TEX1_2 = 0x15, GS_TEX2_1 = 0x16, GS_TEX2_2 = 0x17,
  GS_XYOFFSET_1 = 0x18, GS_XYOFFSET_2 = 0x19, GS_PRMODECONT = 0x1A, GS_PRMODE = 0x1B,
  GS_TEXCLUT = 0x1C, GS_SCANMSK = 0x22,
  GS_MIPTBP1_1 = 0x34, GS_MIPTBP1_2 = 0x35, GS_MIPTBP2_1 = 0x36, GS_MIPTBP2_2 = 0x37,
  GS_TEXA = 0x3B, GS_FOGCOL = 0x3D, GS_TEXFLUSH = 0x3F,
  GS_SCISSOR_1 = 0x40, GS_SCISSOR_2 = 0x41, GS_ALPHA_1 = 0x42, GS_ALPHA_2 = 0x43,
  GS_DIMX = 0x44, GS_DTHE = 0x45, GS_COLCLAMP = 0x46, GS_TEST_1 = 0x47, GS_TEST_2 = 0x48,
  GS_PABE = 0x49, GS_FBA_1 = 0x4A, GS_FBA_2 = 0x4B, GS_FRAME_1 = 0x4C, GS_FRAME_2 = 0x4D,
  GS_ZBUF_1 = 0x4E, GS_ZBUF_2 = 0x4F,
  GS_BITBLTBUF = 0x50, GS_TRXPOS = 0x51, GS_TRXREG = 0x52, GS_TRXDIR = 0x53, GS_HWREG = 0x54,
  GS_SIGNAL = 0x60, GS_FINISH = 0x61, GS_LABEL = 0x62,
};

// GIF data of `qwc` quadwords (two 64-bit words each, low word first) arriving
// on path 1 (VU1 XGKICK), 2 (VIF1 DIRECT) or 3 (GIF DMA). Each path keeps its
// own place inside a packet, so a packet may arrive over several calls. A path
// outside 1..3 is a broken contract (pfFatal).
void gsGifWrite(int path, const uint64_t* data, uint32_t qwc);

// Local-to-host transfer: after BITBLTBUF, TRXPOS, TRXREG and TRXDIR = 1 have
// been written, reads up to `qwc` quadwords of the rectangle (packed in the
// source format, row by row) into `out`. Returns the quadwords delivered; fewer
// than asked (the rest of `out` zeroed) when the rectangle is used up or no
// local-to-host transfer is active.
uint32_t gsReadImage(uint64_t* out, uint32_t qwc);

// Writes one general register as an A+D entry would (drawing kicks included).
void gsWriteRegister(int address, uint64_t value);
// The last value written to a general register (0..0x7F).
uint64_t gsReadRegister(int address);

// Power-on state: local memory and every register zero, paths idle.
void gsReset();

// Vertical blank: toggles CSR's FIELD bit and sets VSINT, composes the
// displayed picture and hands it to the chosen presenter. The field clock
// calls it once per display field.
void gsVSync();

// Raw local memory (GS_LOCAL_MEMORY_BYTES, little-endian 32-bit words), with
// all drawing so far done. Drawing after the call may be queued: call it (or
// gsFlush) again before reading what was drawn.
uint8_t* gsLocalMemory();

// Finishes queued drawing.
void gsFlush();

// PACKED vertex triples (ST, RGBAQ, XYZF2) through their own loop (default),
// or register by register through the general decode they must match (tests).
void gsSetGifFastPaths(bool on);

// Threads drawing uses (1-16), each owning a band of rows; the picture is the
// same for any count. Host option --gs-threads.
void gsSetDrawThreads(int threads);

// Drawing on (the power-on state) or off. Off, primitives still go through
// the paths and registers but draw no pixels: for a host run that never looks
// at local memory's pictures. gsReset leaves the setting as it is.
void gsSetDrawing(bool on);

// One pixel in a format, at (x, y) of a buffer starting at block `bp` with
// width `bw` (in 64-pixel units), through the console's address swizzle.
// Values are the stored bits (24-bit formats: low 24 bits; 4-bit: low nibble).
uint32_t gsReadPixel(int psm, uint32_t bp, uint32_t bw, int x, int y);
void gsWritePixel(int psm, uint32_t bp, uint32_t bw, int x, int y, uint32_t value);

// The displayed picture as the read circuits compose it from local memory and
// the privileged registers (gs_priv.h): 8-bit RGBA, row by row, top first.
// Returns false when the picture would exceed `capacity` pixels (width and
// height still set). width and height are at least 1.
bool gsComposePicture(uint32_t* rgba, uint32_t capacity, int* width, int* height);
