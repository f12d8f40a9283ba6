// Sprite stages: each vertex becomes a screen-aligned sprite of two corners,
// written after the batch under a tag of its own and sent. The smudge form
// takes one colour and shimmering screen-space texture coordinates.
#include <algorithm>

#include "graphics/ps2/QL_VU1_Programs.h"

namespace {

constexpr float c_minScreen = 1000.0f, c_maxScreen = 3000.0f, c_maxDepth = 16000000.0f;
constexpr float c_smudgeMaxHalf = 128.0f;

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

struct Sprite {
  qlVU1Vec centre;
  float halfX, halfY;
};

Sprite Project(const qlVU1Matrix& m, uint32_t v, const qlVU1Vec& size, float maxX, float maxY) {
  const qlVU1Vec p = qlVU1Load(v + 2);
  const qlVU1Vec c = qlVU1TransformPoint(m, p.x, p.y, p.z);
  const float q = 1.0f / std::max(c.w, 0.0f);
  Sprite s;
  s.centre = {Clamp(c.x * q, c_minScreen, c_maxScreen), Clamp(c.y * q, c_minScreen, c_maxScreen),
              std::min(c.z * q, c_maxDepth), 1.0f};
  const float scale = vu1GetFloat(v, 0);
  s.halfX = Clamp(scale * size.x * q, 0.0f, maxX);
  s.halfY = Clamp(scale * size.y * q, 0.0f, maxY);
  return s;
}

void Corner(uint32_t o, float s, float t, float q, const uint32_t colour[4], float x, float y, float z) {
  qlVU1WriteVertex(o, s, t, 1.0f, colour, {x, y, z, 1.0f}, 0);
  vu1SetFloat(o, 2, q);
}

// The sprites' tag after the batch: twice the header's count, its end bit.
uint32_t StartOutput(uint32_t b, uint32_t n) {
  const uint32_t out = b + 1 + 3 * n;
  const uint32_t head = vu1GetWord(b, 0);
  vu1SetWord(out, 0, head + (head & 0x7FFF));
  qlVU1CopyTagWords(out, c_qlVU1_StripTag);
  return out;
}

// The batch's sprites through m into a tag at out, sent. sprite: the
// context's three quadwords (size, the corners' texture coordinates).
void SpritesOut(uint32_t b, uint32_t n, uint32_t out, const qlVU1Matrix& m, uint32_t sprite) {
  const qlVU1Vec size = qlVU1Load(sprite), t0 = qlVU1Load(sprite + 1), t1 = qlVU1Load(sprite + 2);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t v = b + 1 + 3 * k;
    const Sprite s = Project(m, v, size, size.z, size.w);
    uint32_t colour[4];
    for (int f = 0; f < 4; ++f) colour[f] = vu1GetWord(v + 1, f);
    const uint32_t o = out + 1 + 6 * k;
    Corner(o, t0.x, t0.y, t0.z, colour, s.centre.x - s.halfX, s.centre.y - s.halfY, s.centre.z);
    Corner(o + 3, t1.x, t1.y, t1.z, colour, s.centre.x + s.halfX, s.centre.y + s.halfY, s.centre.z);
  }
  vu1Xgkick(out);
}

// Context: (size x, size y, largest half width, largest half height) and the
// texture coordinates of the two corners.
uint32_t TransformSprite(uint32_t) {
  const vu1Registers& r = vu1Regs();
  const uint32_t b = vu1Itop();
  const uint32_t n = uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF;
  const uint32_t ctx = uint32_t(r.vi[c_qlVU1_ContextAddress]);
  SpritesOut(b, n, StartOutput(b, n), qlVU1ModelToScreen(), ctx);
  return 0;
}

// Two fields: context 0-3 the second field's model-to-screen, 8 and 12 the
// fields' register set-ups (each followed by an empty tag), 16-18 the sprite
// context. Each field's set-ups go before its sprites; the second field's
// sprites follow the first's in memory.
uint32_t DualTransformSprite(uint32_t) {
  const vu1Registers& r = vu1Regs();
  const uint32_t b = vu1Itop();
  const uint32_t n = uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF;
  const uint32_t ctx = uint32_t(r.vi[c_qlVU1_ContextAddress]);
  const uint32_t first = StartOutput(b, n);
  const uint32_t second = first + 1 + 6 * n;
  qlVU1CopyQuad(second, first);
  vu1Xgkick(ctx + 8);
  SpritesOut(b, n, first, qlVU1ModelToScreen(), ctx + 16);
  vu1Xgkick(ctx + 12);
  SpritesOut(b, n, second, qlVU1LoadMatrix(ctx), ctx + 16);
  return 0;
}

// Context: (size x, size y, jitter), texture scale, texture offset, colour
// as integers.
uint32_t TransformSpriteSmudge(uint32_t) {
  const vu1Registers& r = vu1Regs();
  const uint32_t b = vu1Itop();
  const uint32_t n = uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF;
  const uint32_t ctx = uint32_t(r.vi[c_qlVU1_ContextAddress]);
  const qlVU1Vec size = qlVU1Load(ctx), scale = qlVU1Load(ctx + 1), offset = qlVU1Load(ctx + 2);
  uint32_t colour[4];
  for (int f = 0; f < 4; ++f) colour[f] = vu1GetWord(ctx + 3, f);
  const float jitter = size.z;
  const qlVU1Matrix m = qlVU1ModelToScreen();
  const uint32_t out = StartOutput(b, n);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t v = b + 1 + 3 * k;
    const Sprite s = Project(m, v, size, c_smudgeMaxHalf, c_smudgeMaxHalf);
    const float x[2] = {s.centre.x - s.halfX, s.centre.x + s.halfX};
    const float y[2] = {s.centre.y - s.halfY, s.centre.y + s.halfY};
    for (int c = 0; c < 2; ++c) {
      const float rs = qlVU1Random(), rt = qlVU1Random();
      const float u = (x[c] - (jitter * (rs - 1.5f) + offset.x)) * scale.x;
      const float t = (y[c] - (jitter * (rt - 1.5f) + offset.y)) * scale.y;
      Corner(out + 1 + 6 * k + 3 * uint32_t(c), u, t, scale.z, colour, x[c], y[c], s.centre.z);
    }
  }
  vu1Xgkick(out);
  return 0;
}

vu1ProgramRegistration s_sprite("qlShaderAssembly_TransformSprite", TransformSprite);
vu1ProgramRegistration s_dualSprite("qlShaderAssembly_DualTransformSprite", DualTransformSprite);
vu1ProgramRegistration s_smudge("qlShaderAssembly_TransformSpriteSmudge", TransformSpriteSmudge);

}  // namespace
