#pragma once
// Helpers for the GS tests: GIF packet building, a standard drawing set-up
// and golden-picture comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "platform/gs/gs_priv.h"

namespace gstest {

inline uint64_t giftag(uint32_t nloop, bool eop, int flg, int nreg, bool pre = false,
                       uint32_t prim = 0) {
  return uint64_t(nloop & 0x7FFF) | (uint64_t(eop) << 15) | (uint64_t(pre) << 46) |
         (uint64_t(prim & 0x7FF) << 47) | (uint64_t(flg & 3) << 58) | (uint64_t(nreg & 15) << 60);
}

struct Gif {
  std::vector<uint64_t> q;
  void qw(uint64_t lo, uint64_t hi) {
    q.push_back(lo);
    q.push_back(hi);
  }
  void tag(uint32_t nloop, bool eop, int flg, int nreg, uint64_t regs, bool pre = false,
           uint32_t prim = 0) {
    qw(giftag(nloop, eop, flg, nreg, pre, prim), regs);
  }
  void send(int path = 3) {
    gsGifWrite(path, q.data(), uint32_t(q.size() / 2));
    q.clear();
  }
};

// A+D writes in one PACKED packet.
inline void setRegs(std::initializer_list<std::pair<int, uint64_t>> regs, int path = 3) {
  Gif g;
  g.tag(uint32_t(regs.size()), true, 0, 1, 0xE);
  for (const auto& r : regs) g.qw(r.second, uint64_t(r.first));
  g.send(path);
}

inline uint64_t prim(int type, bool iip, bool tme, bool fge, bool abe, bool fst, int ctxt = 0) {
  return uint64_t(type) | (uint64_t(iip) << 3) | (uint64_t(tme) << 4) | (uint64_t(fge) << 5) |
         (uint64_t(abe) << 6) | (uint64_t(fst) << 8) | (uint64_t(ctxt) << 9);
}
inline uint64_t rgbaq(int r, int g, int b, int a, float q = 1.0f) {
  uint32_t qb;
  std::memcpy(&qb, &q, 4);
  return uint64_t(r & 255) | (uint64_t(g & 255) << 8) | (uint64_t(b & 255) << 16) |
         (uint64_t(a & 255) << 24) | (uint64_t(qb) << 32);
}
inline uint64_t st(float s, float t) {
  uint32_t a, b;
  std::memcpy(&a, &s, 4);
  std::memcpy(&b, &t, 4);
  return uint64_t(a) | (uint64_t(b) << 32);
}
// Pixel coordinates (whole pixels), depth z.
inline uint64_t xyz(double x, double y, uint32_t z = 0) {
  return uint64_t(int64_t(x * 16) & 0xFFFF) | (uint64_t(int64_t(y * 16) & 0xFFFF) << 16) |
         (uint64_t(z) << 32);
}
inline uint64_t uv(double u, double v) {
  return uint64_t(int64_t(u * 16) & 0x3FFF) | (uint64_t(int64_t(v * 16) & 0x3FFF) << 16);
}
inline uint64_t frame(uint32_t fbp, uint32_t fbw, int psm, uint32_t fbmsk = 0) {
  return uint64_t(fbp) | (uint64_t(fbw) << 16) | (uint64_t(psm) << 24) | (uint64_t(fbmsk) << 32);
}
inline uint64_t zbuf(uint32_t zbp, int psm, bool zmsk) {
  return uint64_t(zbp) | (uint64_t(psm & 15) << 24) | (uint64_t(zmsk) << 32);
}
inline uint64_t scissor(int x0, int x1, int y0, int y1) {
  return uint64_t(x0) | (uint64_t(x1) << 16) | (uint64_t(y0) << 32) | (uint64_t(y1) << 48);
}
inline uint64_t tex0(uint32_t tbp, uint32_t tbw, int psm, int tw, int th, bool tcc, int tfx,
                     uint32_t cbp = 0, int cpsm = 0, int csm = 0, int csa = 0, int cld = 0) {
  return uint64_t(tbp) | (uint64_t(tbw) << 14) | (uint64_t(psm) << 20) | (uint64_t(tw) << 26) |
         (uint64_t(th) << 30) | (uint64_t(tcc) << 34) | (uint64_t(tfx) << 35) |
         (uint64_t(cbp) << 37) | (uint64_t(cpsm) << 51) | (uint64_t(csm) << 55) |
         (uint64_t(csa) << 56) | (uint64_t(cld) << 61);
}
inline uint64_t test(bool ate, int atst, int aref, int afail, bool date, bool datm, bool zte,
                     int ztst) {
  return uint64_t(ate) | (uint64_t(atst) << 1) | (uint64_t(aref) << 4) | (uint64_t(afail) << 12) |
         (uint64_t(date) << 14) | (uint64_t(datm) << 15) | (uint64_t(zte) << 16) |
         (uint64_t(ztst) << 17);
}

// Host-to-local transfer of packed pixel data.
void upload(uint32_t dbp, uint32_t dbw, int psm, int x, int y, int w, int h,
            const std::vector<uint8_t>& bytes);
// Local-to-host transfer; returns the packed bytes.
std::vector<uint8_t> download(uint32_t sbp, uint32_t sbw, int psm, int x, int y, int w, int h);

// Resets the GS and sets context 1 up for a size x size CT32 frame at page 0
// (width rounded up to 64), a Z32 buffer at page 256, no offset, full scissor,
// depth test always, opaque blend; clears the frame to `clear`.
void standardSetup(int size, uint32_t clear = 0xFF000000u);
// Shows the frame of standardSetup through read circuit 2 only.
void showFrame(int size, int psm = 0);
// The composed picture.
std::vector<uint32_t> picture(int* w, int* h);

// Compares the composed picture with golden/<name>.png; with Z8_UPDATE_GOLDEN=1
// in the environment the golden is written instead.
void expectGolden(const char* name);

uint32_t framePixel(int x, int y, int width = 64);

}  // namespace gstest
