#pragma once
// The graphics library the renderer calls (resets, waits for the field and the
// paths, default drawing and display environments, image transfers), and the
// graphics synthesiser's register structures in our own bit layouts: each
// structure is exactly the 64-bit register value, lowest field first, and may
// be copied to and from a uint64_t with memcpy.
//
// Transfers run synchronously through GIF path 3, so sceGsSyncPath finds the
// paths idle unless DMA channel 1 is held by a VIF1 stall. sceGsSyncV waits
// through eeWaitHook. None of this may be called from an interrupt handler.
#include <cstdint>

// --- Privileged (display) registers ---------------------------------------
struct sceGsPmode {
  uint64_t EN1 : 1, EN2 : 1, CRTMD : 3, MMOD : 1, AMOD : 1, SLBG : 1, ALP : 8, : 48;
};
struct sceGsSmode2 {
  uint64_t INT : 1, FFMD : 1, DPMS : 2, : 60;
};
struct sceGsDispfb {
  uint64_t FBP : 9, FBW : 6, PSM : 5, : 12, DBX : 11, DBY : 11, : 10;
};
struct sceGsDisplay {
  uint64_t DX : 12, DY : 11, MAGH : 4, MAGV : 2, : 3, DW : 12, DH : 11, : 9;
};
struct sceGsBgcolor {
  uint64_t R : 8, G : 8, B : 8, : 40;
};

// --- General (drawing) registers ------------------------------------------
struct sceGsFrame {
  uint64_t FBP : 9, : 7, FBW : 6, : 2, PSM : 6, : 2, FBMSK : 32;
};
struct sceGsZbuf {
  uint64_t ZBP : 9, : 15, PSM : 4, : 4, ZMSK : 1, : 31;
};
struct sceGsXyoffset {
  uint64_t OFX : 16, : 16, OFY : 16, : 16;
};
struct sceGsScissor {
  uint64_t SCAX0 : 11, : 5, SCAX1 : 11, : 5, SCAY0 : 11, : 5, SCAY1 : 11, : 5;
};
struct sceGsPrmodecont {
  uint64_t AC : 1, : 63;
};
struct sceGsColclamp {
  uint64_t CLAMP : 1, : 63;
};
struct sceGsDthe {
  uint64_t DTHE : 1, : 63;
};
struct sceGsTest {
  uint64_t ATE : 1, ATST : 3, AREF : 8, AFAIL : 2, DATE : 1, DATM : 1, ZTE : 1, ZTST : 2, : 45;
};
struct sceGsTex0 {
  uint64_t TBP0 : 14, TBW : 6, PSM : 6, TW : 4, TH : 4, TCC : 1, TFX : 2, CBP : 14, CPSM : 4,
      CSM : 1, CSA : 5, CLD : 3;
};
struct sceGsTex1 {
  uint64_t LCM : 1, : 1, MXL : 3, MMAG : 1, MMIN : 3, MTBA : 1, : 9, L : 2, : 11, K : 12, : 20;
};
struct sceGsClamp {
  uint64_t WMS : 2, WMT : 2, MINU : 10, MAXU : 10, MINV : 10, MAXV : 10, : 20;
};
struct sceGsAlpha {
  uint64_t A : 2, B : 2, C : 2, D : 2, : 24, FIX : 8, : 24;
};
struct sceGsBitbltbuf {
  uint64_t SBP : 14, : 2, SBW : 6, : 2, SPSM : 6, : 2, DBP : 14, : 2, DBW : 6, : 2, DPSM : 6, : 2;
};
struct sceGsTrxpos {
  uint64_t SSAX : 11, : 5, SSAY : 11, : 5, DSAX : 11, : 5, DSAY : 11, DIR : 2, : 3;
};
struct sceGsTrxreg {
  uint64_t RRW : 12, : 20, RRH : 12, : 20;
};
struct sceGsTrxdir {
  uint64_t XDIR : 2, : 62;
};

// A GIF tag: the tag word and the register list.
struct sceGifTag {
  uint64_t NLOOP : 15, EOP : 1, : 30, PRE : 1, PRIM : 11, FLG : 2, NREG : 4;
  uint64_t REGS;
};

// Privileged register addresses as the renderer writes them.
enum : uint32_t {
  GS_PRIV_PMODE = 0x12000000,
  GS_PRIV_SMODE2 = 0x12000020,
  GS_PRIV_DISPFB1 = 0x12000070,
  GS_PRIV_DISPLAY1 = 0x12000080,
  GS_PRIV_DISPFB2 = 0x12000090,
  GS_PRIV_DISPLAY2 = 0x120000A0,
  GS_PRIV_BGCOLOR = 0x120000E0,
  GS_PRIV_CSR = 0x12001000,
  GS_PRIV_IMR = 0x12001010,
};

// --- Environments ------------------------------------------------------------
// Drawing context 1 as A+D pairs (value, register address), ready to send.
struct sceGsDrawEnv1 {
  sceGsFrame frame1;
  uint64_t frame1addr;
  sceGsZbuf zbuf1;
  uint64_t zbuf1addr;
  sceGsXyoffset xyoffset1;
  uint64_t xyoffset1addr;
  sceGsScissor scissor1;
  uint64_t scissor1addr;
  sceGsPrmodecont prmodecont;
  uint64_t prmodecontaddr;
  sceGsColclamp colclamp;
  uint64_t colclampaddr;
  sceGsDthe dthe;
  uint64_t dtheaddr;
  sceGsTest test1;
  uint64_t test1addr;
};
// The same for drawing context 2.
struct sceGsDrawEnv2 {
  sceGsFrame frame2;
  uint64_t frame2addr;
  sceGsZbuf zbuf2;
  uint64_t zbuf2addr;
  sceGsXyoffset xyoffset2;
  uint64_t xyoffset2addr;
  sceGsScissor scissor2;
  uint64_t scissor2addr;
  sceGsPrmodecont prmodecont;
  uint64_t prmodecontaddr;
  sceGsColclamp colclamp;
  uint64_t colclampaddr;
  sceGsDthe dthe;
  uint64_t dtheaddr;
  sceGsTest test2;
  uint64_t test2addr;
};
// The read-circuit registers, in the order the renderer keeps them.
struct sceGsDispEnv {
  sceGsPmode pmode;
  sceGsSmode2 smode2;
  sceGsDispfb dispfb;
  sceGsDisplay display;
  sceGsBgcolor bgcolor;
};

// An image transfer: a GIF tag with the four transfer registers as A+D pairs,
// then the IMAGE tag of the data.
struct sceGsLoadImage {
  sceGifTag giftag0;
  sceGsBitbltbuf bitbltbuf;
  uint64_t bitbltbufaddr;
  sceGsTrxpos trxpos;
  uint64_t trxposaddr;
  sceGsTrxreg trxreg;
  uint64_t trxregaddr;
  sceGsTrxdir trxdir;
  uint64_t trxdiraddr;
  sceGifTag giftag1;
};
typedef sceGsLoadImage sceGsStoreImage;

struct sceGsGParam {
  int16_t interlaceMode;   // 0 non-interlaced, 1 interlaced
  int16_t outputMode;      // 2 NTSC, 3 PAL
  int16_t fieldFrameMode;  // 0 field, 1 frame
  int16_t version;         // revision of the graphics synthesiser
};

enum {
  SCE_GS_NOINTERLACE = 0,
  SCE_GS_INTERLACE = 1,
  SCE_GS_NTSC = 2,
  SCE_GS_PAL = 3,
  SCE_GS_FIELD = 0,
  SCE_GS_FRAME = 1,
};

// Resets the output for the mode (NTSC or PAL sets the field clock's rate) and
// the VIF1/GIF paths. Local memory is kept. Returns 0.
int sceGsResetGraph(int mode, int interlace, int outputMode, int fieldFrameMode);
// Resets VIF1 and the GIF paths.
void sceGsResetPath();
// 0 when DMA channel 1 and the GIF paths are idle; -1 (the time-out) when a
// VIF1 stall holds channel 1. Never waits: every transfer has ended already.
int sceGsSyncPath(int mode, uint16_t timeout);
// Waits for the start of the next field; returns 1 on an odd field, 0 on an
// even one.
int sceGsSyncV(int mode);
sceGsGParam* sceGsGetGParam();

// Default environments: a frame buffer at page 0 of the given format and size,
// the depth buffer after it (ztest 0 masks depth writes), the drawing area
// centred on 2048 in primitive coordinates, a scissor over the whole buffer.
// They return the size written in quadwords.
int sceGsSetDefDrawEnv(sceGsDrawEnv1* env, int16_t psm, int16_t width, int16_t height,
                       int16_t ztest, int16_t zpsm);
int sceGsSetDefDrawEnv2(sceGsDrawEnv2* env, int16_t psm, int16_t width, int16_t height,
                        int16_t ztest, int16_t zpsm);
// Read circuit 2 showing the buffer at page 0, magnified to the full line,
// moved by (dx, dy) display units.
void sceGsSetDefDispEnv(sceGsDispEnv* env, int16_t psm, int16_t width, int16_t height, int16_t dx,
                        int16_t dy);

// Host-to-local and local-to-host transfers of a rectangle in a format.
int sceGsSetDefLoadImage(sceGsLoadImage* lp, int16_t dbp, int16_t dbw, int16_t dpsm, int16_t x,
                         int16_t y, int16_t width, int16_t height);
// Sends the image (width x height pixels packed in the format) on path 3.
int sceGsExecLoadImage(sceGsLoadImage* lp, const void* source);
int sceGsSetDefStoreImage(sceGsStoreImage* sp, int16_t sbp, int16_t sbw, int16_t spsm, int16_t x,
                          int16_t y, int16_t width, int16_t height);
// Reads the rectangle into destination (width x height pixels packed).
int sceGsExecStoreImage(sceGsStoreImage* sp, void* destination);

// Bits per pixel of a pixel storage format (0 for an unknown one).
int sceGsPsmBitsPerPixel(int psm);

// Writes a privileged register by its address (PMODE ... IMR); CSR keeps its
// field bit and takes the other bits written. Serialised with the real-mode
// vertical blank, so the program should write display registers this way.
void sceGsWritePrivileged(uint32_t address, uint64_t value);
uint64_t sceGsReadPrivileged(uint32_t address);
