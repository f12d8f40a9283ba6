#include "platform/graph/libgraph.h"

#include <cstring>
#include <vector>

#include "platform/console/pf_console.h"
#include "platform/dma/dma.h"
#include "platform/ee/ee_gif.h"
#include "platform/ee/ee_internal.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_priv.h"
#include "platform/vif/vif.h"

namespace {

sceGsGParam s_gparam = {SCE_GS_INTERLACE, SCE_GS_NTSC, SCE_GS_FIELD, 0x1B};

const uint32_t kMaxImageQwords = 32767;  // NLOOP of one IMAGE tag

template <typename T>
uint64_t Bits(const T& reg) {
  static_assert(sizeof(T) == 8, "register structures are 64 bits");
  uint64_t v;
  std::memcpy(&v, &reg, 8);
  return v;
}

template <typename T>
T FromBits(uint64_t v) {
  T reg;
  std::memcpy(&reg, &v, 8);
  return reg;
}

sceGifTag AdTag(uint32_t nloop, bool eop) {
  sceGifTag t;
  std::memset(&t, 0, sizeof t);
  t.NLOOP = nloop;
  t.EOP = eop;
  t.FLG = 0;
  t.NREG = 1;
  t.REGS = 0xE;  // A+D
  return t;
}

// Display magnification: the widest factor that keeps the picture within the
// 2560 video clocks of a line.
uint32_t Magh(int width) {
  if (width <= 0) return 0;
  const int m = 2560 / width;
  return uint32_t((m > 16 ? 16 : m < 1 ? 1 : m) - 1);
}

template <typename Env>
void FillDrawEnv(Env* env, int context, int16_t psm, int16_t width, int16_t height, int16_t ztest,
                 int16_t zpsm) {
  std::memset(env, 0, sizeof *env);
  const uint64_t c = uint64_t(context);
  const int bits = sceGsPsmBitsPerPixel(psm);
  const uint32_t fbw = uint32_t((width + 63) / 64);
  const uint32_t rows = bits == 16 ? 64 : 32;  // rows per 8 KB page
  const uint32_t framePages = fbw * uint32_t((height + int(rows) - 1) / int(rows));
  sceGsFrame frame = FromBits<sceGsFrame>(0);
  frame.FBW = fbw;
  frame.PSM = uint32_t(psm) & 0x3F;
  sceGsZbuf zbuf = FromBits<sceGsZbuf>(0);
  zbuf.ZBP = framePages;
  zbuf.PSM = uint32_t(zpsm) & 0xF;
  zbuf.ZMSK = ztest == 0 ? 1 : 0;
  sceGsXyoffset xy = FromBits<sceGsXyoffset>(0);
  xy.OFX = uint32_t(2048 - width / 2) << 4;
  xy.OFY = uint32_t(2048 - height / 2) << 4;
  sceGsScissor sc = FromBits<sceGsScissor>(0);
  sc.SCAX1 = uint32_t(width - 1);
  sc.SCAY1 = uint32_t(height - 1);
  sceGsTest test = FromBits<sceGsTest>(0);
  test.ZTE = 1;
  test.ZTST = ztest == 0 ? 1 : uint32_t(ztest) & 3;
  sceGsPrmodecont pm = FromBits<sceGsPrmodecont>(1);
  sceGsColclamp cc = FromBits<sceGsColclamp>(1);
  sceGsDthe dthe = FromBits<sceGsDthe>(bits == 16 ? 1 : 0);
  uint64_t* out = reinterpret_cast<uint64_t*>(env);
  const uint64_t values[8] = {Bits(frame), Bits(zbuf), Bits(xy), Bits(sc),
                              Bits(pm), Bits(cc), Bits(dthe), Bits(test)};
  const uint64_t addrs[8] = {uint64_t(GS_FRAME_1) + c, uint64_t(GS_ZBUF_1) + c,
                             uint64_t(GS_XYOFFSET_1) + c, uint64_t(GS_SCISSOR_1) + c,
                             GS_PRMODECONT, GS_COLCLAMP, GS_DTHE, uint64_t(GS_TEST_1) + c};
  for (int i = 0; i < 8; ++i) {
    out[i * 2] = values[i];
    out[i * 2 + 1] = addrs[i];
  }
}

void FillTransfer(sceGsLoadImage* p, bool toHost, int16_t bp, int16_t bw, int16_t psm, int16_t x,
                  int16_t y, int16_t width, int16_t height) {
  std::memset(p, 0, sizeof *p);
  p->giftag0 = AdTag(4, false);
  sceGsBitbltbuf bb = FromBits<sceGsBitbltbuf>(0);
  sceGsTrxpos pos = FromBits<sceGsTrxpos>(0);
  if (toHost) {
    bb.SBP = uint32_t(bp) & 0x3FFF;
    bb.SBW = uint32_t(bw) & 0x3F;
    bb.SPSM = uint32_t(psm) & 0x3F;
    pos.SSAX = uint32_t(x) & 0x7FF;
    pos.SSAY = uint32_t(y) & 0x7FF;
  } else {
    bb.DBP = uint32_t(bp) & 0x3FFF;
    bb.DBW = uint32_t(bw) & 0x3F;
    bb.DPSM = uint32_t(psm) & 0x3F;
    pos.DSAX = uint32_t(x) & 0x7FF;
    pos.DSAY = uint32_t(y) & 0x7FF;
  }
  p->bitbltbuf = bb;
  p->bitbltbufaddr = GS_BITBLTBUF;
  p->trxpos = pos;
  p->trxposaddr = GS_TRXPOS;
  sceGsTrxreg reg = FromBits<sceGsTrxreg>(0);
  reg.RRW = uint32_t(width) & 0xFFF;
  reg.RRH = uint32_t(height) & 0xFFF;
  p->trxreg = reg;
  p->trxregaddr = GS_TRXREG;
  p->trxdir = FromBits<sceGsTrxdir>(toHost ? 1 : 0);
  p->trxdiraddr = GS_TRXDIR;
  std::memset(&p->giftag1, 0, sizeof p->giftag1);
  p->giftag1.EOP = 1;
  p->giftag1.FLG = 2;  // IMAGE
}

// Bytes of the rectangle a transfer record describes, in its format.
uint32_t TransferBytes(const sceGsLoadImage* p, bool toHost) {
  const int bits = sceGsPsmBitsPerPixel(toHost ? p->bitbltbuf.SPSM : p->bitbltbuf.DPSM);
  if (bits == 0)
    pfFatal("image transfer in unknown pixel format %u",
            unsigned(toHost ? p->bitbltbuf.SPSM : p->bitbltbuf.DPSM));
  return uint32_t((uint64_t(p->trxreg.RRW) * p->trxreg.RRH * uint64_t(bits) + 7) / 8);
}

}  // namespace

int sceGsPsmBitsPerPixel(int psm) {
  switch (psm) {
    case GS_PSMCT32: case GS_PSMZ32: return 32;
    case GS_PSMCT24: case GS_PSMZ24: return 24;
    case GS_PSMCT16: case GS_PSMCT16S: case GS_PSMZ16: case GS_PSMZ16S: return 16;
    case GS_PSMT8: case GS_PSMT8H: return 8;
    case GS_PSMT4: case GS_PSMT4HL: case GS_PSMT4HH: return 4;
    default: return 0;
  }
}

int sceGsResetGraph(int mode, int interlace, int outputMode, int fieldFrameMode) {
  eeNoteServiceCall();
  if (outputMode != SCE_GS_NTSC && outputMode != SCE_GS_PAL)
    pfFatal("sceGsResetGraph: output mode %d is neither NTSC (2) nor PAL (3)", outputMode);
  s_gparam.interlaceMode = int16_t(interlace ? 1 : 0);
  s_gparam.outputMode = int16_t(outputMode);
  s_gparam.fieldFrameMode = int16_t(fieldFrameMode ? 1 : 0);
  eeFieldClockSetPal(outputMode == SCE_GS_PAL);
  sceGsResetPath();
  {
    std::lock_guard<std::mutex> lock(eeGsLock());
    GsPrivRegs& r = gsPriv();
    sceGsSmode2 smode2 = FromBits<sceGsSmode2>(0);
    smode2.INT = uint32_t(s_gparam.interlaceMode);
    smode2.FFMD = uint32_t(s_gparam.fieldFrameMode);
    r.SMODE2 = Bits(smode2);
    if (mode == 0) {
      r.PMODE = 0;
      r.IMR = 0xFF00;
      r.CSR &= GS_CSR_FIELD;
    }
  }
  return 0;
}

void sceGsResetPath() {
  eeNoteServiceCall();
  vif1Reset();
}

int sceGsSyncPath(int mode, uint16_t timeout) {
  eeNoteServiceCall();
  // Transfers end before the calls that start them return; only a VIF1 stall
  // holds channel 1, and nothing but the program lifts it, so waiting would
  // not help: report the time-out at once.
  return (dmaReadRegister(D1_CHCR) & D_CHCR_STR) ? -1 : 0;
}

int sceGsSyncV(int mode) {
  eeNoteServiceCall();
  const uint32_t start = eeFieldCount();
  while (eeFieldCount() == start) eeWaitHook("sceGsSyncV");
  eeWaitDone();
  return eeFieldIsOdd() ? 1 : 0;
}

sceGsGParam* sceGsGetGParam() { return &s_gparam; }

int sceGsSetDefDrawEnv(sceGsDrawEnv1* env, int16_t psm, int16_t width, int16_t height,
                       int16_t ztest, int16_t zpsm) {
  FillDrawEnv(env, 0, psm, width, height, ztest, zpsm);
  return int(sizeof *env / 16);
}

int sceGsSetDefDrawEnv2(sceGsDrawEnv2* env, int16_t psm, int16_t width, int16_t height,
                        int16_t ztest, int16_t zpsm) {
  FillDrawEnv(env, 1, psm, width, height, ztest, zpsm);
  return int(sizeof *env / 16);
}

void sceGsSetDefDispEnv(sceGsDispEnv* env, int16_t psm, int16_t width, int16_t height, int16_t dx,
                        int16_t dy) {
  std::memset(env, 0, sizeof *env);
  const bool pal = s_gparam.outputMode == SCE_GS_PAL;
  const bool interlace = s_gparam.interlaceMode != 0;
  const bool frameMode = s_gparam.fieldFrameMode != 0;
  env->pmode.EN2 = 1;
  env->pmode.CRTMD = 1;
  env->pmode.MMOD = 1;  // blend with the ALP constant
  env->pmode.ALP = 0xFF;
  env->smode2.INT = interlace ? 1 : 0;
  env->smode2.FFMD = frameMode ? 1 : 0;
  env->dispfb.FBW = uint32_t((width + 63) / 64);
  env->dispfb.PSM = uint32_t(psm) & 0x1F;
  const uint32_t magh = Magh(width);
  // Start of the visible area in video clocks and lines for each standard.
  const int x0 = pal ? 656 : 636;
  const int y0 = (pal ? 36 : 25) * ((interlace && !frameMode) ? 2 : 1);
  env->display.DX = uint32_t(x0 + dx * int(magh + 1)) & 0xFFF;
  env->display.DY = uint32_t(y0 + dy) & 0x7FF;
  env->display.MAGH = magh;
  env->display.DW = (uint32_t(width) * (magh + 1) - 1) & 0xFFF;
  env->display.DH = (uint32_t(height) - 1) & 0x7FF;
}

int sceGsSetDefLoadImage(sceGsLoadImage* lp, int16_t dbp, int16_t dbw, int16_t dpsm, int16_t x,
                         int16_t y, int16_t width, int16_t height) {
  FillTransfer(lp, false, dbp, dbw, dpsm, x, y, width, height);
  return int(sizeof *lp / 16);
}

int sceGsSetDefStoreImage(sceGsStoreImage* sp, int16_t sbp, int16_t sbw, int16_t spsm, int16_t x,
                          int16_t y, int16_t width, int16_t height) {
  FillTransfer(sp, true, sbp, sbw, spsm, x, y, width, height);
  return int(sizeof *sp / 16);
}

int sceGsExecLoadImage(sceGsLoadImage* lp, const void* source) {
  eeNoteServiceCall();
  const uint32_t bytes = TransferBytes(lp, false);
  eeGifWrite(3, reinterpret_cast<const uint64_t*>(lp), 5);
  const uint8_t* src = static_cast<const uint8_t*>(source);
  uint32_t left = bytes;
  std::vector<uint64_t> chunk;
  while (left > 0) {
    const uint32_t qwords = (left + 15) / 16;
    const uint32_t n = qwords < kMaxImageQwords ? qwords : kMaxImageQwords;
    sceGifTag tag = lp->giftag1;
    tag.NLOOP = n;
    tag.EOP = 1;
    chunk.assign(size_t(n + 1) * 2, 0);
    std::memcpy(chunk.data(), &tag, 16);
    // The caller's pixels end inside the last quadword: the rest stays zero.
    const uint32_t copy = left < n * 16 ? left : n * 16;
    std::memcpy(chunk.data() + 2, src, copy);
    eeGifWrite(3, chunk.data(), n + 1);
    src += copy;
    left -= copy;
  }
  return 0;
}

int sceGsExecStoreImage(sceGsStoreImage* sp, void* destination) {
  eeNoteServiceCall();
  const uint32_t bytes = TransferBytes(sp, true);
  eeGifWrite(3, reinterpret_cast<const uint64_t*>(sp), 5);
  const uint32_t qwords = (bytes + 15) / 16;
  std::vector<uint64_t> buffer(size_t(qwords) * 2 + 2, 0);
  {
    std::lock_guard<std::mutex> lock(eeGsLock());
    gsReadImage(buffer.data(), qwords);
  }
  std::memcpy(destination, buffer.data(), bytes);
  return 0;
}

void sceGsWritePrivileged(uint32_t address, uint64_t value) {
  std::lock_guard<std::mutex> lock(eeGsLock());
  GsPrivRegs& r = gsPriv();
  switch (address) {
    case GS_PRIV_PMODE: r.PMODE = value; return;
    case GS_PRIV_SMODE2: r.SMODE2 = value; return;
    case GS_PRIV_DISPFB1: r.DISPFB1 = value; return;
    case GS_PRIV_DISPLAY1: r.DISPLAY1 = value; return;
    case GS_PRIV_DISPFB2: r.DISPFB2 = value; return;
    case GS_PRIV_DISPLAY2: r.DISPLAY2 = value; return;
    case GS_PRIV_BGCOLOR: r.BGCOLOR = value; return;
    case GS_PRIV_CSR: r.CSR = (r.CSR & GS_CSR_FIELD) | (value & ~GS_CSR_FIELD); return;
    case GS_PRIV_IMR: r.IMR = value; return;
    default: break;
  }
  pfFatal("GS: write of unknown privileged register %08x", address);
}

uint64_t sceGsReadPrivileged(uint32_t address) {
  std::lock_guard<std::mutex> lock(eeGsLock());
  const GsPrivRegs& r = gsPriv();
  switch (address) {
    case GS_PRIV_PMODE: return r.PMODE;
    case GS_PRIV_SMODE2: return r.SMODE2;
    case GS_PRIV_DISPFB1: return r.DISPFB1;
    case GS_PRIV_DISPLAY1: return r.DISPLAY1;
    case GS_PRIV_DISPFB2: return r.DISPFB2;
    case GS_PRIV_DISPLAY2: return r.DISPLAY2;
    case GS_PRIV_BGCOLOR: return r.BGCOLOR;
    case GS_PRIV_CSR: return r.CSR;
    case GS_PRIV_IMR: return r.IMR;
    default: break;
  }
  pfFatal("GS: read of unknown privileged register %08x", address);
}
