// Measuring scenes: untextured Gouraud triangles, depth tested and written;
// bilinear textured triangles with perspective ST/Q, modulated and alpha
// blended; textured sprites (bilinear, alpha blended) as text and particles
// use; and the bilinear triangles on the general pixel path.
#include "platform/gs/gs_scenes.h"

#include <cstring>

#include "platform/gs/gs.h"
#include "platform/gs/gs_state.h"

namespace gsi {

namespace {

// The packet loops rely on kCell dividing both sizes: 20 cells across and 14 down.
const int kW = kSceneWidth, kH = kSceneHeight, kCell = 32;

const char* const s_names[SCENE_COUNT] = {"gouraud", "bilinear", "sprites", "general-bilinear"};

// Words go in as low and high halves, so q must hold an even number of them when its size is
// halved into a quadword count.
struct Packet {
  std::vector<uint64_t> q;
  void qw(uint64_t lo, uint64_t hi) {
    q.push_back(lo);
    q.push_back(hi);
  }
  void ad(int reg, uint64_t v) { qw(v, uint64_t(reg)); }
};

// nloop has 15 bits, and a larger count would spill into the end-of-packet bit. The largest used
// here is 16384, for the texture.
uint64_t tag(uint32_t nloop, bool eop, int flg, int nreg, bool pre = false, uint32_t prim = 0) {
  return uint64_t(nloop) | (uint64_t(eop) << 15) | (uint64_t(pre) << 46) | (uint64_t(prim) << 47) |
         (uint64_t(flg) << 58) | (uint64_t(nreg) << 60);
}

uint32_t fbits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A strip per row of cells, vertices as VU1 output sends them (ST, RGBAQ, XYZF2).
std::vector<uint64_t> gridPacket(bool textured) {
  Packet p;
  const uint32_t prim = 4 | 8 | (textured ? 0x10 | 0x40 : 0);
  for (int y = 0; y < kH; y += kCell) {
    // Two vertices at each of 21 column edges: 42 vertices, or 40 triangles per strip.
    const int n = (kW / kCell + 1) * 2;
    p.qw(tag(uint32_t(n), true, 0, 3, true, prim), 0x412);
    for (int i = 0; i < n; ++i) {
      const int x = (i / 2) * kCell, yy = y + (i & 1) * kCell;
      // Q falls from 1 at the top to 0.5 at the bottom. S and T are multiplied by it, so the
      // division per pixel has real work yet gives back x / 256 and yy / 256.
      const float q = 1.0f / (1.0f + float(yy) / float(kH));
      p.qw(uint64_t(fbits(float(x) / 256.0f * q)) | (uint64_t(fbits(float(yy) / 256.0f * q)) << 32),
           fbits(q));
      p.qw(uint64_t(60 + (x & 127)) | (uint64_t(200 - (yy & 127)) << 32), uint64_t(128) | (96ull << 32));
      // Positions are in 1/16 pixel; the added 8 cancels the offset set in sceneSetup.
      p.qw(uint64_t(x * 16 + 8) | (uint64_t(yy * 16 + 8) << 32), uint64_t(1000 + x + yy) << 4);
    }
  }
  return p.q;
}

std::vector<uint64_t> spritePacket() {
  Packet p;
  const int n = (kW / kCell) * (kH / kCell);
  p.qw(tag(1, true, 0, 1), 0xE);
  // Written on its own because the tag that follows carries no primitive type.
  p.ad(GS_PRIM, 6 | 0x10 | 0x40 | 0x100);
  // The register list is read from its lowest digit: UV, XYZ2, UV, XYZ2, the two corners of one
  // sprite.
  p.qw(tag(uint32_t(n), true, 1, 4), 0x5353);
  for (int y = 0; y < kH; y += kCell)
    for (int x = 0; x < kW; x += kCell) {
      p.q.push_back(0);
      p.q.push_back(uint64_t(x * 16 + 8) | (uint64_t(y * 16 + 8) << 16) | (5000ull << 32));
      p.q.push_back(uint64_t(kCell * 16) | (uint64_t(kCell * 16) << 16));
      p.q.push_back(uint64_t((x + kCell) * 16 + 8) | (uint64_t((y + kCell) * 16 + 8) << 16) |
                    (5000ull << 32));
    }
  return p.q;
}

}  // namespace

const char* sceneName(int scene) { return scene >= 0 && scene < SCENE_COUNT ? s_names[scene] : nullptr; }

int sceneByName(const char* name) {
  for (int i = 0; i < SCENE_COUNT; ++i)
    if (!std::strcmp(name, s_names[i])) return i;
  return -1;
}

void sceneSetup(int scene) {
  gsReset();
  Packet p;
  // The count must match the ten register writes below.
  p.qw(tag(10, true, 0, 1), 0xE);
  p.ad(GS_FRAME_1, uint64_t(kW / 64) << 16);
  // The frame takes 10 x 14 = 140 pages, so page 150 lies past it. Depth ends at page 290, which
  // is block 9280, below the texture at block 0x2800 (10240).
  p.ad(GS_ZBUF_1, 150 | (1ull << 24));  // Z24 after the frame
  p.ad(GS_XYOFFSET_1, 8 | (8ull << 32));
  p.ad(GS_SCISSOR_1, uint64_t(kW - 1) << 16 | uint64_t(kH - 1) << 48);
  p.ad(GS_TEST_1, 0x50000);  // depth GEQUAL
  p.ad(GS_ALPHA_1, 0x44);
  p.ad(GS_COLCLAMP, 1);
  p.ad(GS_TEX1_1, (1 << 5) | (1 << 6));
  p.ad(GS_CLAMP_1, 0);
  p.ad(GS_TEX0_1, 0x2800 | (4ull << 14) | (8ull << 26) | (8ull << 30) | (1ull << 34));
  gsGifWrite(2, p.q.data(), uint32_t(p.q.size() / 2));
  // A 256 x 256 32-bit texture.
  Packet t;
  t.qw(tag(4, true, 0, 1), 0xE);
  t.ad(GS_BITBLTBUF, (0x2800ull << 32) | (4ull << 48));
  t.ad(GS_TRXPOS, 0);
  t.ad(GS_TRXREG, 256 | (256ull << 32));
  t.ad(GS_TRXDIR, 0);
  // 16384 quadwords of image data, matching the 32768 words pushed below with two texels in each.
  t.qw(tag(256 * 256 / 4, true, 2, 0), 0);
  for (int i = 0; i < 256 * 256 / 2; ++i) {
    const uint32_t a = uint32_t(i * 2), b = a + 1;
    // The multipliers scatter the colours; the bits forced on keep every texel's alpha above zero.
    t.q.push_back(uint64_t(a * 2654435761u | 0x80000000u) | (uint64_t(b * 2246822519u | 0x40000000u) << 32));
  }
  gsGifWrite(3, t.q.data(), uint32_t(t.q.size() / 2));
  // Set for each scene, so a set-up after the general one brings the fast paths back.
  setFastPaths(scene != SCENE_GENERAL_BILINEAR);
}

std::vector<uint64_t> scenePacket(int scene) {
  switch (scene) {
    case SCENE_GOURAUD: return gridPacket(false);
    case SCENE_SPRITES: return spritePacket();
    // Both bilinear scenes send the same packet; only the path chosen in sceneSetup differs.
    default: return gridPacket(true);
  }
}

void sceneDraw(const std::vector<uint64_t>& packet) {
  gsGifWrite(2, packet.data(), uint32_t(packet.size() / 2));
  gsFlush();
}

void sceneEnd() {
  setFastPaths(true);
  gsSetDrawThreads(1);
}

}  // namespace gsi
