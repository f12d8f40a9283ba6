// Stages that draw a batch more than once: a second texture pass with a
// colour multiplier, the two display fields of an interlaced frame (each
// under its own scan mask), and both together. Without clipping they
// transform the batch themselves into one packet; with clipping they run the
// following transform-and-clip stage once per pass. Either way they skip it.
#include "graphics/ps2/QL_VU1_Programs.h"

namespace {

constexpr uint32_t c_eop = 0x8000;

struct Stage {
  uint32_t b, n, ctx;
  int32_t index;
};
Stage Args() {
  const vu1Registers& r = vu1Regs();
  return {vu1Itop(), uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF, uint32_t(r.vi[c_qlVU1_ContextAddress]),
          r.vi[c_qlVU1_ShaderIndex]};
}

bool Clipping() {
  return int32_t(vu1GetWord(c_qlVU1_ClipState, 0)) > 0 || int32_t(vu1GetWord(c_qlVU1_ClipState, 1)) > 0;
}

void SkipNext(const Stage& s) { vu1Regs().vi[c_qlVU1_ShaderIndex] = s.index + 1; }

// A pass's tag at `at`: the header's count, the end bit as asked, words 1-3
// of the template.
void PassTag(uint32_t at, uint32_t header, bool last, uint32_t templ) {
  qlVU1PutTag(at, last ? header | c_eop : header & ~c_eop, templ);
}

// The field's three register set-ups (GIF tag and two A+D writes).
void PutSetups(uint32_t at, uint32_t from) {
  for (uint32_t i = 0; i < 3; ++i) qlVU1CopyQuad(at + i, from + i);
}

// One vertex of the batch as both passes need it.
struct Vertex {
  float s, t, s2, t2;
  uint32_t colour[4], colour2[4];
  qlVU1Vec p;
};
// The second pass's colours only where a pass draws them.
__attribute__((always_inline)) inline Vertex ReadVertex(uint32_t v, const qlVU1Vec* mult) {
  Vertex x;
  x.s = vu1GetFloat(v, 0);
  x.t = vu1GetFloat(v, 1);
  x.t2 = vu1GetFloat(v, 3);
  x.p = qlVU1Load(v + 2);
  x.s2 = x.p.w;
  const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vu1Quad(v + 1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(x.colour), colour);
  // Modulate, lane by lane.
  if (mult)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x.colour2),
                     qlVU1FloatToIntPacked(_mm_mul_ps(_mm_cvtepi32_ps(colour), _mm_loadu_ps(&mult->x))));
  return x;
}

// A vertex on the screen of one field: both passes of the field share it.
struct Projected {
  __m128 c;
  float q;
};
__attribute__((always_inline)) inline Projected Project(const Vertex& x, const qlVU1Rows& m) {
  const __m128 c = qlVU1TransformPacked(m, _mm_loadu_ps(&x.p.x));
  return {c, 1.0f / qlVU1LaneW(c)};
}

// Writes one pass of the projected vertex at o.
__attribute__((always_inline)) inline void WritePass(uint32_t o, const Vertex& x, const Projected& p,
                                                    bool second) {
  if (second)
    qlVU1WriteVertexPacked(o, x.s2, x.t2, p.q, x.colour2, p.c, 0);
  else
    qlVU1WriteVertexPacked(o, x.s, x.t, p.q, x.colour, p.c, 0);
}

// Second texture coordinates and modulated colours into the vertex slots.
void MoveSecondPass(const Stage& s, const qlVU1Vec& mult) {
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t v = s.b + 1 + 3 * k;
    const Vertex x = ReadVertex(v, &mult);
    vu1SetFloat(v, 0, x.s2);
    vu1SetFloat(v, 1, x.t2);
    for (int f = 0; f < 4; ++f) vu1SetWord(v + 1, f, x.colour2[f]);
  }
}

// Runs the next stage with the second-pass templates in 1022 and 1023.
void RunWithSecondPassTags(const Stage& s) {
  uint32_t saved[2][4];
  for (int f = 0; f < 4; ++f) {
    saved[0][f] = vu1GetWord(c_qlVU1_PolygonTag, f);
    saved[1][f] = vu1GetWord(c_qlVU1_StripTag, f);
  }
  qlVU1CopyQuad(c_qlVU1_PolygonTag, c_qlVU1_SecondPassPolygonTag);
  qlVU1CopyQuad(c_qlVU1_StripTag, c_qlVU1_SecondPassStripTag);
  qlVU1_RunStage(s.index + 1);
  for (int f = 0; f < 4; ++f) {
    vu1SetWord(c_qlVU1_PolygonTag, f, saved[0][f]);
    vu1SetWord(c_qlVU1_StripTag, f, saved[1][f]);
  }
}

// Context: the colour multiplier.
}  // namespace

uint32_t qlVU1_DualTextureStage(uint32_t) {
  const Stage s = Args();
  const qlVU1Vec mult = qlVU1Load(s.ctx);
  if (Clipping()) {
    qlVU1_RunStage(s.index + 1);
    MoveSecondPass(s, mult);
    RunWithSecondPassTags(s);
  } else {
    const qlVU1Rows m = qlVU1LoadRows(qlVU1ModelToScreen());
    const uint32_t header = vu1GetWord(s.b, 0);
    const uint32_t second = s.b + 1 + 3 * s.n;
    PassTag(second, header, true, c_qlVU1_SecondPassStripTag);
    for (uint32_t k = 0; k < s.n; ++k) {
      const uint32_t v = s.b + 1 + 3 * k;
      const Vertex x = ReadVertex(v, &mult);
      const Projected p = Project(x, m);
      WritePass(second + 1 + 3 * k, x, p, true);
      WritePass(v, x, p, false);
    }
    PassTag(s.b, header, false, c_qlVU1_StripTag);
    vu1Xgkick(s.b);
  }
  SkipNext(s);
  return 0;
}

namespace {

// The second field's matrices in the context (0-3 model-to-screen, 4-7
// model-to-clip) change places with the first field's.
void ExchangeFields(uint32_t ctx) {
  const qlVU1Matrix screen = qlVU1ModelToScreen();
  const qlVU1Matrix clip = qlVU1LoadMatrix(c_qlVU1_ClipMatrix);
  qlVU1SetModelToScreen(qlVU1LoadMatrix(ctx));
  for (uint32_t i = 0; i < 4; ++i) {
    qlVU1CopyQuad(c_qlVU1_ClipMatrix + i, ctx + 4 + i);
    qlVU1Store(ctx + i, screen.row[i]);
    qlVU1Store(ctx + 4 + i, clip.row[i]);
  }
}

// Field set-ups at context 8 and 12; each is followed by an empty tag, so a
// send from there sets the field's registers and nothing more.
constexpr uint32_t c_firstFieldSetups = 8, c_secondFieldSetups = 12, c_dualMultiplier = 16;

void StartField(const Stage& s, uint32_t setups) {
  vu1Xgkick(s.ctx + setups);
  vu1SetWord(c_qlVU1_ClipState, 3, s.ctx + setups);
}

void EndFields(const Stage& s) {
  vu1SetWord(c_qlVU1_ClipState, 1, 0);
  vu1SetWord(c_qlVU1_ClipState, 3, 0);
  SkipNext(s);
}

void StartFieldsClipped() {
  vu1SetWord(c_qlVU1_ClipState, 1, 1);
  vu1SetWord(c_qlVU1_ClipState, 2, 1);
}

}  // namespace

uint32_t qlVU1_DualTransformStage(uint32_t) {
  const Stage s = Args();
  if (Clipping()) {
    StartFieldsClipped();
    StartField(s, c_firstFieldSetups);
    qlVU1_RunStage(s.index + 1);
    ExchangeFields(s.ctx);
    StartField(s, c_secondFieldSetups);
    qlVU1_RunStage(s.index + 1);
    ExchangeFields(s.ctx);
    EndFields(s);
    return 0;
  }
  // One packet: set-ups 1 in front of the header, field 1 in place, set-ups
  // 2 and field 2 after the batch.
  const qlVU1Rows m1 = qlVU1LoadRows(qlVU1ModelToScreen()), m2 = qlVU1LoadRows(qlVU1LoadMatrix(s.ctx));
  const uint32_t header = vu1GetWord(s.b, 0);
  const uint32_t second = s.b + 1 + 3 * s.n;
  PutSetups(s.b - 3, s.ctx + c_firstFieldSetups);
  PutSetups(second, s.ctx + c_secondFieldSetups);
  PassTag(second + 3, header, true, c_qlVU1_StripTag);
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t v = s.b + 1 + 3 * k;
    const Vertex x = ReadVertex(v, nullptr);
    WritePass(second + 4 + 3 * k, x, Project(x, m2), false);
    WritePass(v, x, Project(x, m1), false);
  }
  PassTag(s.b, header, false, c_qlVU1_StripTag);
  vu1Xgkick(s.b - 3);
  SkipNext(s);
  return 0;
}

namespace {

uint32_t DualTextureDualTransform(uint32_t) {
  const Stage s = Args();
  const qlVU1Vec mult = qlVU1Load(s.ctx + c_dualMultiplier);
  if (Clipping()) {
    // First passes of both fields, then the second passes, so the vertex
    // slots are rewritten once.
    StartFieldsClipped();
    StartField(s, c_firstFieldSetups);
    qlVU1_RunStage(s.index + 1);
    ExchangeFields(s.ctx);
    StartField(s, c_secondFieldSetups);
    qlVU1_RunStage(s.index + 1);
    MoveSecondPass(s, mult);
    RunWithSecondPassTags(s);
    ExchangeFields(s.ctx);
    StartField(s, c_firstFieldSetups);
    RunWithSecondPassTags(s);
    EndFields(s);
    return 0;
  }
  const qlVU1Rows m1 = qlVU1LoadRows(qlVU1ModelToScreen()), m2 = qlVU1LoadRows(qlVU1LoadMatrix(s.ctx));
  const uint32_t header = vu1GetWord(s.b, 0);
  const uint32_t pass2 = s.b + 1 + 3 * s.n;
  const uint32_t setups2 = pass2 + 1 + 3 * s.n;
  const uint32_t pass3 = setups2 + 3;
  const uint32_t pass4 = pass3 + 1 + 3 * s.n;
  PutSetups(s.b - 3, s.ctx + c_firstFieldSetups);
  PassTag(pass2, header, false, c_qlVU1_SecondPassStripTag);
  PutSetups(setups2, s.ctx + c_secondFieldSetups);
  PassTag(pass3, header, false, c_qlVU1_StripTag);
  PassTag(pass4, header, true, c_qlVU1_SecondPassStripTag);
  for (uint32_t k = 0; k < s.n; ++k) {
    const uint32_t v = s.b + 1 + 3 * k;
    const Vertex x = ReadVertex(v, &mult);
    const Projected p1 = Project(x, m1), p2 = Project(x, m2);
    WritePass(pass2 + 1 + 3 * k, x, p1, true);
    WritePass(pass3 + 1 + 3 * k, x, p2, false);
    WritePass(pass4 + 1 + 3 * k, x, p2, true);
    WritePass(v, x, p1, false);
  }
  PassTag(s.b, header, false, c_qlVU1_StripTag);
  vu1Xgkick(s.b - 3);
  SkipNext(s);
  return 0;
}

vu1ProgramRegistration s_dualTexture("qlShaderAssembly_DualTexture", qlVU1_DualTextureStage);
vu1ProgramRegistration s_dualTransform("qlShaderAssembly_DualTransform", qlVU1_DualTransformStage);
vu1ProgramRegistration s_both("qlShaderAssembly_DualTextureDualTransform", DualTextureDualTransform);

}  // namespace
