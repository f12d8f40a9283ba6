// Transform and clip, the last stage of every ordinary chain. The fast path
// transforms the batch in place and sends it; the clipping path writes a
// second strip beside the batch, tests each triangle against the clip
// volume and draws the triangles that straddle it as clipped fans.
#include <cmath>

#include "graphics/ps2/QL_VU1_Programs.h"

namespace {

// A vertex with this bit still joins the GS's vertex queue, so later triangles of the strip can
// use it; only the triangle it would complete is left out.
constexpr uint32_t c_adc = 0x8000;
// The work buffers lie 30 quadwords apart, room for ten vertices of three quadwords: nine corners
// and the closing copy of the first.
constexpr int c_maxPolygon = 10;  // a triangle clipped by six planes has at most nine

enum : uint32_t {
  c_outPlusX = 1,
  c_outMinusX = 2,
  c_outPlusY = 4,
  c_outMinusY = 8,
  c_outPlusZ = 16,
  c_outMinusZ = 32,
};

// The codes are bits so that a triangle's three can be combined with OR and AND. For (5, 0, -3,
// 2), x and z exceed 2, giving 1 | 32 = 33.
uint32_t Outcode(const qlVU1Vec& k) {
  const float w = std::fabs(k.w);
  uint32_t code = 0;
  if (std::fabs(k.x) > w) code |= k.x > 0 ? c_outPlusX : c_outMinusX;
  if (std::fabs(k.y) > w) code |= k.y > 0 ? c_outPlusY : c_outMinusY;
  if (std::fabs(k.z) > w) code |= k.z > 0 ? c_outPlusZ : c_outMinusZ;
  return code;
}

// Overwrites texture coordinates and positions, so the batch cannot be transformed again
// afterwards. Nothing is tested or marked with ADC here; colours stay as they are, already
// integers.
void FastPath(uint32_t b, uint32_t n) {
  const qlVU1Rows m = qlVU1LoadRows(qlVU1ModelToScreen());
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t v = b + 1 + 3 * k;
    const __m128 c = qlVU1TransformPacked(m, qlVU1LoadPacked(v + 2));
    const float q = 1.0f / qlVU1LaneW(c);
    float st[4];
    pfCopyQuad(st, vu1Quad(v));
    st[0] *= q;
    st[1] *= q;
    st[2] = q;
    pfCopyQuad(vu1Quad(v), st);
    uint32_t xyz[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(xyz),
                     qlVU1FloatToIntPacked(_mm_mul_ps(_mm_mul_ps(c, _mm_set1_ps(q)), _mm_set1_ps(16.0f))));
    xyz[3] = 0;
    pfCopyQuad(vu1Quad(v + 2), xyz);
  }
  qlVU1CopyTagWords(b, c_qlVU1_StripTag);
  vu1Xgkick(b);
}

// A clipped vertex: clip position, colour as floats, texture coordinates.
struct ClipVertex {
  qlVU1Vec pos, colour, tex;
};

void PutClip(uint32_t buffer, int i, const ClipVertex& v) {
  const uint32_t a = buffer + 3 * uint32_t(i);
  qlVU1Store(a, v.pos);
  qlVU1Store(a + 1, v.colour);
  qlVU1Store(a + 2, v.tex);
}
ClipVertex GetClip(uint32_t buffer, int i) {
  const uint32_t a = buffer + 3 * uint32_t(i);
  return {qlVU1Load(a), qlVU1Load(a + 1), qlVU1Load(a + 2)};
}

// Signed distance to plane `plane` (0 -z, 1 +z, 2 -x, 3 +x, 4 -y, 5 +y).
float Distance(const qlVU1Vec& p, int plane) {
  // Zero counts as inside. With both z planes clipped first, w is no longer negative when the side
  // planes are tested.
  switch (plane) {
    case 0: return p.w + p.z;
    case 1: return p.w - p.z;
    case 2: return p.w + p.x;
    case 3: return p.w - p.x;
    case 4: return p.w + p.y;
    default: return p.w - p.y;
  }
}

qlVU1Vec Lerp(const qlVU1Vec& a, const qlVU1Vec& b, float t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)};
}

ClipVertex Intersect(const ClipVertex& a, const ClipVertex& b, float da, float db) {
  // One distance is negative and the other is not, so the divisor is never zero. Distances 3 and
  // -1 give |3 / -4| = 0.75, three quarters of the way from a to b.
  const float t = std::fabs(da / (db - da));
  return {Lerp(a.pos, b.pos, t), Lerp(a.colour, b.colour, t), Lerp(a.tex, b.tex, t)};
}

ClipVertex InputVertex(uint32_t v, const qlVU1Vec& clipPos) {
  ClipVertex out;
  out.pos = clipPos;
  _mm_storeu_ps(&out.colour.x, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vu1Quad(v + 1)))));
  out.tex = qlVU1Load(v);
  return out;
}

// Clips the triangle and sends it as a fan after an empty tag.
void ClipTriangle(const ClipVertex tri[3], const qlVU1Matrix& toScreen, bool send) {
  uint32_t in = c_qlVU1_WorkBuffer0, out = c_qlVU1_WorkBuffer1;
  for (int i = 0; i < 3; ++i) PutClip(in, i, tri[i]);
  // The first vertex is repeated at the end so that edge i to i + 1 also covers the closing edge.
  PutClip(in, 3, tri[0]);
  int count = 3;
  for (int plane = 0; plane < 6 && count > 0; ++plane) {
    int made = 0;
    for (int i = 0; i < count; ++i) {
      const ClipVertex a = GetClip(in, i), b = GetClip(in, i + 1);
      const float da = Distance(a.pos, plane), db = Distance(b.pos, plane);
      const bool aIn = da >= 0, bIn = db >= 0;
      // Each edge adds only its end point or its crossing, which keeps the corners in order. An
      // entering edge adds the crossing before the end point. The limit leaves the last slot for
      // the closing copy.
      if (aIn && bIn) {
        if (made < c_maxPolygon - 1) PutClip(out, made++, b);
      } else if (aIn) {
        if (made < c_maxPolygon - 1) PutClip(out, made++, Intersect(a, b, da, db));
      } else if (bIn) {
        if (made < c_maxPolygon - 1) PutClip(out, made++, Intersect(a, b, da, db));
        if (made < c_maxPolygon - 1) PutClip(out, made++, b);
      }
    }
    if (made > 0) PutClip(out, made, GetClip(out, 0));
    count = made;
    // The buffers swap after every plane, so the finished polygon is in `in` when the loop ends.
    const uint32_t t = in;
    in = out;
    out = t;
  }
  if (count < 3 || !send) return;
  const uint32_t tag = c_qlVU1_ClipTag;
  // Keeps the template's upper half, and puts the vertex count and the end bit in the lower: five
  // corners give 0x8005.
  qlVU1PutTag(tag, (vu1GetWord(c_qlVU1_PolygonTag, 0) & ~0xFFFFu) | uint32_t(count) | 0x8000u, c_qlVU1_PolygonTag);
  for (int i = 0; i < count; ++i) {
    const ClipVertex v = GetClip(in, i);
    const qlVU1Vec c = qlVU1Transform4(toScreen, v.pos);
    const float q = 1.0f / c.w;
    const uint32_t colour[4] = {uint32_t(qlVU1FloatToInt(v.colour.x)), uint32_t(qlVU1FloatToInt(v.colour.y)),
                                uint32_t(qlVU1FloatToInt(v.colour.z)), uint32_t(qlVU1FloatToInt(v.colour.w))};
    qlVU1WriteVertex(tag + 1 + 3 * uint32_t(i), v.tex.x, v.tex.y, q, colour, c, 0);
  }
  const uint32_t empty = vu1GetWord(c_qlVU1_ClipState, 3);
  vu1Xgkick(empty ? empty : uint32_t(c_qlVU1_StripTag));
  vu1Xgkick(tag);
}

void ClipPath(uint32_t b, uint32_t n, uint32_t selector) {
  // The two places do not overlap: with n = 10 the strips start at b + 31 and b + 65, and the
  // first ends at b + 61. The batch itself is only read.
  const uint32_t out = selector ? b + 5 + 6 * n : b + 1 + 3 * n;
  const int32_t debug = int32_t(vu1GetWord(c_qlVU1_ShaderList, 1));
  const bool sendPolygons = debug < 2 && !(debug & 1);
  qlVU1PutTag(out, vu1GetWord(b, 0), c_qlVU1_StripTag);
  // A fan batch's triangles share its first vertex; strips use the last three.
  const bool fan = ((vu1GetWord(c_qlVU1_StripTag, 1) >> 15) & 7) == 5;
  const qlVU1Matrix toScreen = qlVU1LoadMatrix(c_qlVU1_ClipToScreen);
  const qlVU1Rows clipRows = qlVU1LoadRows(qlVU1LoadMatrix(c_qlVU1_ClipMatrix)), toScreenRows = qlVU1LoadRows(toScreen);
  ClipVertex first{}, prev{}, prev2{};
  uint32_t codeFirst = 0, codePrev = 0, codePrev2 = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t v = b + 1 + 3 * k;
    const __m128 kcPacked = qlVU1TransformPacked(clipRows, qlVU1LoadPacked(v + 2));
    // Strip and clipped fans both reach the screen by way of clip space, so corners they share
    // land on the same pixels.
    const __m128 c = qlVU1Transform4Packed(toScreenRows, kcPacked);
    qlVU1Vec kc;
    _mm_storeu_ps(&kc.x, kcPacked);
    const float q = 1.0f / qlVU1LaneW(c);
    const uint32_t code = Outcode(kc);
    uint32_t fourth = 0;
    if (k >= 2) {
      const uint32_t ca = fan ? codeFirst : codePrev2;
      const uint32_t all = ca | codePrev | code, common = ca & codePrev & code;
      // Codes 1, 0, 0 straddle +x and are clipped; codes 1, 17, 1 share bit 1, so the whole
      // triangle lies beyond +x and is dropped. Either way the strip must not draw it.
      if (all != 0) {
        fourth = c_adc;
        if (common == 0) {
          const ClipVertex tri[3] = {fan ? first : prev2, prev, InputVertex(v, kc)};
          ClipTriangle(tri, toScreen, sendPolygons);
        }
      }
    }
    uint32_t colour[4];
    for (int f = 0; f < 4; ++f) colour[f] = vu1GetWord(v + 1, f);
    const float s = vu1GetFloat(v, 0), t = vu1GetFloat(v, 1);
    qlVU1WriteVertexPacked(out + 1 + 3 * k, s, t, q, colour, c, fourth);
    const ClipVertex cur = InputVertex(v, kc);
    if (k == 0) {
      first = cur;
      codeFirst = code;
    }
    // The older vertex must be shifted before prev is overwritten. The fans have gone out during
    // the loop, ahead of the strip.
    prev2 = prev;
    codePrev2 = codePrev;
    prev = cur;
    codePrev = code;
  }
  vu1Xgkick(out);
}

uint32_t TransformClip(uint32_t) {
  const uint32_t b = vu1Itop();
  const uint32_t n = uint32_t(vu1Regs().vi[c_qlVU1_VertexCount]) & 0x7FFF;
  // Positive as integers or as floats alike.
  const int32_t clipOn = int32_t(vu1GetWord(c_qlVU1_ClipState, 0));
  const int32_t multipass = int32_t(vu1GetWord(c_qlVU1_ClipState, 1));
  // Multipass takes the clipping path even when clipping is off. The selector flips on every run,
  // so consecutive passes write to different places; from a stored 0 the first run uses the
  // farther one.
  if (multipass > 0) {
    const uint32_t selector = vu1GetWord(c_qlVU1_ClipState, 2) ? 0u : 1u;
    vu1SetWord(c_qlVU1_ClipState, 2, selector);
    ClipPath(b, n, selector);
  } else if (clipOn > 0) {
    ClipPath(b, n, 0);
  } else {
    FastPath(b, n);
  }
  return 0;
}

vu1ProgramRegistration s_transformClip("qlShaderAssembly_TransformClip_PCT", TransformClip);

}  // namespace
