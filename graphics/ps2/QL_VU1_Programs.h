#pragma once
// The library's VU1 microprograms as C++ routines, and the helpers they share.
// Each routine is registered with the host VU1 under its program image's name
// (QL_MicroManager.h), so MSCAL and MSCNT of a placed image run it.
//
// Calling convention (every stage of a chain, and the game's own programs):
// - The shader manager starts on the draw call's MSCAL: it reads the number
//   of active shaders from quadword 4 x and sets the save-stack top to 1020.
//   On each batch's MSCNT it reads the debug mode (quadword 4 y), takes the
//   vertex count from the batch header (word 0 & 0x7FFF) and runs the chain.
// - A stage is entered with VI01 = address of vertex 0 (batch + 1), VI02 =
//   the vertex count and VI03 = its own context address. The batch address
//   is read again from ITOP before every stage, so a stage may work in place.
// - VI14 is the manager's index of the running stage; a stage that does the
//   work of the next one (dual passes, instancing) advances it to skip it.
//   A stage that runs later stages itself uses qlVU1_RunChain.
// - VI15 is the save stack's top; a push first lowers it, so the first saved
//   quadword is 1019. Stages pop what they push before returning.
// - VF01-VF04 hold the model-to-screen rows the context-load program took
//   from quadwords 0-3; they stay until the next context load.
// - VI11 is the VU's random generator (smudge sprites); it is a register,
//   so it restarts with every VU1 reset and replays repeat.
// - Batch: header at b, vertex k in b + 1 + 3k .. b + 3 + 3k (texture
//   coordinates, normal or colour, position); lines use two quadwords.
// - Output is in the GS packed forms: ST multiplied by Q with Q = 1 / w,
//   RGBAQ as integers with 128 as full, XYZF2 with x, y, z in 12.4 and the
//   fourth word's bit 15 (ADC) set on a vertex that must not close a
//   primitive. The last stage of a chain sends the batch with XGKICK.
//
// Fixed choices: 12.4 conversion multiplies by 16 and truncates toward zero;
// float-to-integer conversions truncate and saturate like the VU's FTOI (NaN
// gives 0); colours are not clamped unless stated; Q is 1 / w in single
// precision; a vertex is outside a plane when |coordinate| > |w|; every
// routine processes exactly the vertex count. All data-memory access goes
// through the host VU1's accessors, so a bad packet can only reach VU1
// memory or end in its fatal error.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/pf_quad.h"
#include "platform/vu1/vu1.h"

// Registers of the convention.
enum {
  c_qlVU1_VertexAddress = 1,  // VI01
  c_qlVU1_VertexCount = 2,    // VI02
  c_qlVU1_ContextAddress = 3, // VI03
  c_qlVU1_Random = 11,        // VI11
  c_qlVU1_ShaderCount = 12,   // VI12, set on MSCAL
  c_qlVU1_BatchCount = 13,    // VI13, the batch's vertex count
  c_qlVU1_ShaderIndex = 14,   // VI14
  c_qlVU1_StackTop = 15,      // VI15
  c_qlVU1_ModelToScreen = 1,  // VF01-VF04
};

// Data-memory addresses the programs share.
enum {
  c_qlVU1_ShaderList = 4,
  c_qlVU1_ClipMatrix = 13,
  c_qlVU1_ClipToScreen = 17,
  c_qlVU1_ClipState = 21,
  c_qlVU1_ClipTag = 22,
  c_qlVU1_WorkBuffer0 = 117,
  c_qlVU1_WorkBuffer1 = 147,
  c_qlVU1_SecondPassPolygonTag = 1020,
  c_qlVU1_SecondPassStripTag = 1021,
  c_qlVU1_PolygonTag = 1022,
  c_qlVU1_StripTag = 1023,
  c_qlVU1_StackBase = 1020,
};

struct qlVU1Vec {
  float x, y, z, w;
};

// Whole quadwords move in one piece (x, y, z, w are its words in order).
static_assert(sizeof(qlVU1Vec) == 16, "a vector is one quadword");
inline qlVU1Vec qlVU1Load(uint32_t qw) {
  qlVU1Vec v;
  pfCopyQuad(&v, vu1Quad(qw));
  return v;
}
inline void qlVU1Store(uint32_t qw, const qlVU1Vec& v) { pfCopyQuad(vu1Quad(qw), &v); }
inline void qlVU1CopyQuad(uint32_t to, uint32_t from) { pfCopyQuad(vu1Quad(to), vu1Quad(from)); }
inline float qlVU1BitsToFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Four rows of a matrix (row vectors: a point times the matrix).
struct qlVU1Matrix {
  qlVU1Vec row[4];
};
inline qlVU1Matrix qlVU1LoadMatrix(uint32_t qw) {
  return {{qlVU1Load(qw), qlVU1Load(qw + 1), qlVU1Load(qw + 2), qlVU1Load(qw + 3)}};
}
qlVU1Matrix qlVU1ModelToScreen();
void qlVU1SetModelToScreen(const qlVU1Matrix& m);

// (x, y, z, 1) times m, summed row by row in order.
inline qlVU1Vec qlVU1TransformPoint(const qlVU1Matrix& m, float x, float y, float z) {
  const qlVU1Vec& a = m.row[0];
  const qlVU1Vec& b = m.row[1];
  const qlVU1Vec& c = m.row[2];
  const qlVU1Vec& d = m.row[3];
  return {x * a.x + y * b.x + z * c.x + d.x, x * a.y + y * b.y + z * c.y + d.y, x * a.z + y * b.z + z * c.z + d.z,
          x * a.w + y * b.w + z * c.w + d.w};
}
// (x, y, z, w) times m.
inline qlVU1Vec qlVU1Transform4(const qlVU1Matrix& m, const qlVU1Vec& p) {
  const qlVU1Vec& a = m.row[0];
  const qlVU1Vec& b = m.row[1];
  const qlVU1Vec& c = m.row[2];
  const qlVU1Vec& d = m.row[3];
  return {p.x * a.x + p.y * b.x + p.z * c.x + p.w * d.x, p.x * a.y + p.y * b.y + p.z * c.y + p.w * d.y,
          p.x * a.z + p.y * b.z + p.z * c.z + p.w * d.z, p.x * a.w + p.y * b.w + p.z * c.w + p.w * d.w};
}

// FTOI: truncation toward zero, saturating; NaN gives 0.
inline int32_t qlVU1FloatToInt(float f) {
  // In range first: one test for nearly every value (NaN fails it).
  if (f >= -2147483648.0f && f < 2147483648.0f) return int32_t(f);
  if (f != f) return 0;
  return f > 0 ? 2147483647 : int32_t(-2147483647 - 1);
}
inline uint32_t qlVU1Fixed4(float f) { return uint32_t(qlVU1FloatToInt(f * 16.0f)); }

// The same operations four lanes at a time (SSE2, always there on x86-64):
// each lane's products and sums are the scalar ones in the scalar order, so
// the results are bit for bit the same.
struct qlVU1Rows {
  __m128 row[4];
};
inline qlVU1Rows qlVU1LoadRows(const qlVU1Matrix& m) {
  return {{_mm_loadu_ps(&m.row[0].x), _mm_loadu_ps(&m.row[1].x), _mm_loadu_ps(&m.row[2].x),
           _mm_loadu_ps(&m.row[3].x)}};
}
inline __m128 qlVU1LoadPacked(uint32_t qw) { return _mm_loadu_ps(reinterpret_cast<const float*>(vu1Quad(qw))); }
// (p.x, p.y, p.z, 1) times m, as qlVU1TransformPoint.
inline __m128 qlVU1TransformPacked(const qlVU1Rows& m, __m128 p) {
  const __m128 x = _mm_shuffle_ps(p, p, 0x00), y = _mm_shuffle_ps(p, p, 0x55), z = _mm_shuffle_ps(p, p, 0xAA);
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m.row[0]), _mm_mul_ps(y, m.row[1])), _mm_mul_ps(z, m.row[2])),
                    m.row[3]);
}
// p times m, as qlVU1Transform4.
inline __m128 qlVU1Transform4Packed(const qlVU1Rows& m, __m128 p) {
  const __m128 x = _mm_shuffle_ps(p, p, 0x00), y = _mm_shuffle_ps(p, p, 0x55), z = _mm_shuffle_ps(p, p, 0xAA),
               w = _mm_shuffle_ps(p, p, 0xFF);
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m.row[0]), _mm_mul_ps(y, m.row[1])), _mm_mul_ps(z, m.row[2])),
                    _mm_mul_ps(w, m.row[3]));
}
inline float qlVU1LaneW(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0xFF)); }
// qlVU1FloatToInt per lane: the conversion gives 0x80000000 out of range,
// right for large negatives; large positives saturate and NaN gives 0.
inline __m128i qlVU1FloatToIntPacked(__m128 f) {
  const __m128i r = _mm_cvttps_epi32(f);
  const __m128i big = _mm_castps_si128(_mm_cmpge_ps(f, _mm_set1_ps(2147483648.0f)));
  const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(f, f));
  const __m128i sat = _mm_or_si128(_mm_andnot_si128(big, r), _mm_and_si128(big, _mm_set1_epi32(0x7FFFFFFF)));
  return _mm_andnot_si128(nan, sat);
}

// Writes the three packed output quadwords of a vertex at o: ST from (s, t)
// times q, the colour words, and XYZF2 of the screen point c times q.
// Each quadword goes in one 16-byte store: the GIF reads the packet in 64-bit
// halves right after, and a half made of two fresh 32-bit stores waits.
inline void qlVU1WriteVertexPacked(uint32_t o, float s, float t, float q, const uint32_t colour[4], __m128 c,
                                   uint32_t fourth) {
  float st[4];
  std::memcpy(&st[3], vu1Quad(o) + 3, 4);  // the fourth word is left as it was
  st[0] = s * q;
  st[1] = t * q;
  st[2] = q;
  pfCopyQuad(vu1Quad(o), st);
  pfCopyQuad(vu1Quad(o + 1), colour);
  uint32_t xyz[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(xyz),
                   qlVU1FloatToIntPacked(_mm_mul_ps(_mm_mul_ps(c, _mm_set1_ps(q)), _mm_set1_ps(16.0f))));
  xyz[3] = fourth;
  pfCopyQuad(vu1Quad(o + 2), xyz);
}
inline void qlVU1WriteVertex(uint32_t o, float s, float t, float q, const uint32_t colour[4], const qlVU1Vec& c,
                             uint32_t fourth) {
  qlVU1WriteVertexPacked(o, s, t, q, colour, _mm_loadu_ps(&c.x), fourth);
}

// Copies words 1-3 of a tag quadword (the strip template's PRIM and
// registers), the quadword in one store.
inline void qlVU1CopyTagWords(uint32_t to, uint32_t from) {
  uint32_t w[4];
  pfCopyQuad(w, vu1Quad(from));
  w[0] = vu1GetWord(to, 0);
  pfCopyQuad(vu1Quad(to), w);
}
// A tag quadword: word 0 given, words 1-3 of the template, in one store.
inline void qlVU1PutTag(uint32_t to, uint32_t word0, uint32_t templ) {
  uint32_t w[4];
  pfCopyQuad(w, vu1Quad(templ));
  w[0] = word0;
  pfCopyQuad(vu1Quad(to), w);
}

// Save stack (VI15): push lowers the top, then stores.
void qlVU1Push(const qlVU1Vec& v);
qlVU1Vec qlVU1Pop();
void qlVU1PushWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void qlVU1PopWords(uint32_t out[4]);

// Runs the chain's stages from index `from` to the last on the current
// batch, as the shader manager does, and leaves VI14 at the end.
void qlVU1_RunChain(int from);
// Runs the stage at index `index` once (the caller keeps VI14).
void qlVU1_RunStage(int index);


// The VU's random generator: the next value in [1, 2).
float qlVU1Random();

// The library's dual-texture and dual-transform stages, for programs of the
// game that run them over their own context (at VI03, in the same layout).
uint32_t qlVU1_DualTextureStage(uint32_t entry);
uint32_t qlVU1_DualTransformStage(uint32_t entry);
