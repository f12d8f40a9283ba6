#include "gs_test_util.h"

#include "tests/z8_golden.h"

namespace gstest {

void upload(uint32_t dbp, uint32_t dbw, int psm, int x, int y, int w, int h,
            const std::vector<uint8_t>& bytes) {
  setRegs({{GS_BITBLTBUF, (uint64_t(dbp) << 32) | (uint64_t(dbw) << 48) | (uint64_t(psm) << 56)},
           {GS_TRXPOS, (uint64_t(x) << 32) | (uint64_t(y) << 48)},
           {GS_TRXREG, uint64_t(w) | (uint64_t(h) << 32)},
           {GS_TRXDIR, 0}});
  std::vector<uint8_t> padded(bytes);
  padded.resize((padded.size() + 15) / 16 * 16, 0);
  const uint32_t qwc = uint32_t(padded.size() / 16);
  std::vector<uint64_t> q(2 + size_t(qwc) * 2);
  q[0] = giftag(qwc, true, 2, 0);
  q[1] = 0;
  std::memcpy(&q[2], padded.data(), padded.size());
  gsGifWrite(3, q.data(), qwc + 1);
}

std::vector<uint8_t> download(uint32_t sbp, uint32_t sbw, int psm, int x, int y, int w, int h) {
  setRegs({{GS_BITBLTBUF, uint64_t(sbp) | (uint64_t(sbw) << 16) | (uint64_t(psm) << 24)},
           {GS_TRXPOS, uint64_t(x) | (uint64_t(y) << 16)},
           {GS_TRXREG, uint64_t(w) | (uint64_t(h) << 32)},
           {GS_TRXDIR, 1}});
  int bpp = 32;
  switch (psm) {
    case GS_PSMCT24: case GS_PSMZ24: bpp = 24; break;
    case GS_PSMCT16: case GS_PSMCT16S: case GS_PSMZ16: case GS_PSMZ16S: bpp = 16; break;
    case GS_PSMT8: case GS_PSMT8H: bpp = 8; break;
    case GS_PSMT4: case GS_PSMT4HL: case GS_PSMT4HH: bpp = 4; break;
    default: break;
  }
  const size_t bytes = (size_t(w) * size_t(h) * size_t(bpp) + 7) / 8;
  const uint32_t qwc = uint32_t((bytes + 15) / 16);
  std::vector<uint64_t> q(size_t(qwc) * 2);
  EXPECT_EQ(gsReadImage(q.data(), qwc), qwc);
  std::vector<uint8_t> out(bytes);
  std::memcpy(out.data(), q.data(), bytes);
  return out;
}

void standardSetup(int size, uint32_t clear) {
  gsReset();
  const uint32_t fbw = uint32_t((size + 63) / 64);
  setRegs({{GS_FRAME_1, frame(0, fbw, GS_PSMCT32)},
           {GS_ZBUF_1, zbuf(256, 0, false)},
           {GS_XYOFFSET_1, 0},
           {GS_SCISSOR_1, scissor(0, size - 1, 0, size - 1)},
           {GS_TEST_1, test(false, 1, 0, 0, false, false, true, 1)},
           {GS_ALPHA_1, 0x80000000A8ull},
           {GS_COLCLAMP, 1},
           {GS_PRMODECONT, 1}});
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) gsWritePixel(GS_PSMCT32, 0, fbw, x, y, clear);
}

void showFrame(int size, int psm) {
  GsPrivRegs& p = gsPriv();
  const uint32_t fbw = uint32_t((size + 63) / 64);
  p.PMODE = 0x2 | (1 << 5);  // circuit 2, ALP from the register
  p.SMODE2 = 0;
  p.DISPFB2 = uint64_t(fbw) << 9 | uint64_t(psm) << 15;
  p.DISPLAY2 = uint64_t(size * 4 - 1) << 32 | uint64_t(size - 1) << 44 | uint64_t(3) << 23;
  p.BGCOLOR = 0;
}

std::vector<uint32_t> picture(int* w, int* h) {
  std::vector<uint32_t> px(2048 * 64);
  gsComposePicture(px.data(), uint32_t(px.size()), w, h);
  px.resize(size_t(*w) * size_t(*h));
  return px;
}

void expectGolden(const char* name) {
  int w = 0, h = 0;
  const std::vector<uint32_t> px = picture(&w, &h);
  z8ExpectGolden(name, px, w, h);
}

uint32_t framePixel(int x, int y, int width) {
  return gsReadPixel(GS_PSMCT32, 0, uint32_t((width + 63) / 64), x, y);
}

}  // namespace gstest
