// Vertices per second through the VU1 programs on one thread, GIF output
// discarded (the GS is measured by gs_raster): the transform fast path, the
// clipping path on a strip half outside the view, and diffuse light followed
// by the fast path. Each iteration restores a 28-vertex batch and runs it
// with MSCNT, as one batch of a compiled packet.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/ps2/QL_VU1_Programs.h"
#include "platform/ee/ee_gif.h"

namespace {

constexpr uint32_t c_b = 180;
constexpr uint32_t c_n = 28;

void Discard(int, const uint64_t*, uint32_t) {}

void SetQuad(uint32_t qw, float x, float y, float z, float w) {
  vu1SetFloat(qw, 0, x);
  vu1SetFloat(qw, 1, y);
  vu1SetFloat(qw, 2, z);
  vu1SetFloat(qw, 3, w);
}

uint32_t Place(const char* name, uint32_t qwords, uint32_t at) {
  std::vector<uint32_t> image(qwords * 4);
  vu1WriteProgramImage(image.data(), qwords, name);
  vu1LoadMicro(at, image.data(), qwords * 2);
  return at;
}

enum Case { FAST, CLIPPING, LIT };

void Run(benchmark::State& state, Case c) {
  vu1Reset();
  std::memset(vu1DataMemory(), 0, VU1_DATA_QWORDS * 16);
  eeSetGifSink(Discard);
  const uint32_t manager = Place("qlShaderAssembly_ShaderManager", 18, 0);
  const uint32_t clip = Place("qlShaderAssembly_TransformClip_PCT", 250, 36);
  const uint32_t light = Place("qlShaderAssembly_LightDiffuse", 24, 536);
  for (uint32_t i = 0; i < 4; ++i) SetQuad(13 + i, i == 0, i == 1, i == 2, i == 3);
  SetQuad(17, 100, 0, 0, 0);
  SetQuad(18, 0, 100, 0, 0);
  SetQuad(19, 0, 0, 1000, 0);
  SetQuad(20, 2048, 2048, 5000, 1);
  const uint32_t tags[2][4] = {{0x8005, 0x5D << 15 | 0x3000C000u, 0x412, 0}, {0x8000, 0x5C << 15 | 0x30004000u, 0x412, 0}};
  for (int f = 0; f < 4; ++f) {
    vu1SetWord(1022, f, tags[0][f]);
    vu1SetWord(1023, f, tags[1][f]);
  }
  const float m[4][4] = {{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 1000, 0}, {2048, 2048, 5000, 1}};
  std::memcpy(vu1Regs().vf[1], m, sizeof m);
  vu1SetWord(21, 0, c == CLIPPING ? 1 : 0);
  SetQuad(53, 0, 0, 0.5f, 0.5f);
  SetQuad(54, 128, 128, 128, 128);
  SetQuad(55, 1, 1, 1, 1);
  vu1SetWord(4, 0, c == LIT ? 2 : 1);
  vu1SetWord(4, 1, 0);
  uint32_t entry = 5;
  if (c == LIT) {
    vu1SetWord(entry, 0, light);
    vu1SetWord(entry++, 1, 53);
  }
  vu1SetWord(entry, 0, clip);
  vu1SetWord(entry, 1, 13);
  vu1Start(manager, 0, 0);
  // A strip along x; in the clipping case it runs from inside to well
  // outside, so about half its triangles straddle or leave the volume.
  vu1SetWord(c_b, 0, c_n | 0x8000);
  const float span = c == CLIPPING ? 3.0f : 1.6f;
  for (uint32_t k = 0; k < c_n; ++k) {
    const uint32_t v = c_b + 1 + 3 * k;
    const float x = -0.8f + span * float(k / 2) / float(c_n / 2);
    SetQuad(v, float(k) * 0.1f, float(k & 1), 1.0f, 0);
    if (c == LIT) {
      const uint32_t row = k & 3;
      SetQuad(v + 1, row == 0 ? 0.6f : 0.0f, 0.0f, row == 2 ? 0.8f : 0.0f, 1.0f);
    } else {
      for (int f = 0; f < 4; ++f) vu1SetWord(v + 1, f, 100);
    }
    SetQuad(v + 2, x, (k & 1) ? 0.5f : -0.5f, 0.25f, 0);
  }
  uint8_t saved[(1 + 3 * c_n) * 16];
  std::memcpy(saved, vu1DataMemory() + c_b * 16, sizeof saved);
  for (auto _ : state) {
    std::memcpy(vu1DataMemory() + c_b * 16, saved, sizeof saved);
    vu1Continue(c_b, 0);
    benchmark::ClobberMemory();
  }
  eeSetGifSink(nullptr);
  state.SetItemsProcessed(state.iterations() * int64_t(c_n));
  state.counters["Mvertex/s"] = benchmark::Counter(double(c_n) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FastPath(benchmark::State& state) { Run(state, FAST); }
void BM_ClippingPath(benchmark::State& state) { Run(state, CLIPPING); }
void BM_LitChain(benchmark::State& state) { Run(state, LIT); }

BENCHMARK(BM_FastPath);
BENCHMARK(BM_ClippingPath);
BENCHMARK(BM_LitChain);

}  // namespace

BENCHMARK_MAIN();
