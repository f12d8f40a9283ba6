// The VU1 programs run by MSCAL and MSCNT on hand-made data memory, their
// GIF output recorded: clipping, debug modes, lighting and particle age.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "graphics/ps2/QL_VU1_Programs.h"
#include "platform/ee/ee_gif.h"

namespace {

struct Vu1Packet {
  std::vector<uint64_t> q;  // two words a quadword
  uint32_t Nloop() const { return uint32_t(q[0] & 0x7FFF); }
  uint32_t Prim() const { return uint32_t(q[0] >> 47) & 0x7FF; }
  // Vertex k's XYZF2 of a three-register packet: x, y and the ADC bit.
  uint32_t X(uint32_t k) const { return uint32_t(q[2 * (3 + 3 * k)]) & 0xFFFF; }
  uint32_t Y(uint32_t k) const { return uint32_t(q[2 * (3 + 3 * k)] >> 32) & 0xFFFF; }
  bool Adc(uint32_t k) const { return (q[2 * (3 + 3 * k) + 1] >> 47) & 1; }
};
std::vector<Vu1Packet> g_packets;

void Record(int path, const uint64_t* data, uint32_t qwc) {
  if (path == 1) g_packets.push_back(Vu1Packet{std::vector<uint64_t>(data, data + 2 * qwc)});
}

uint32_t Vu1Bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}
void SetQuad(uint32_t qw, float x, float y, float z, float w) {
  vu1SetFloat(qw, 0, x);
  vu1SetFloat(qw, 1, y);
  vu1SetFloat(qw, 2, z);
  vu1SetFloat(qw, 3, w);
}
void SetWords(uint32_t qw, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  vu1SetWord(qw, 0, a);
  vu1SetWord(qw, 1, b);
  vu1SetWord(qw, 2, c);
  vu1SetWord(qw, 3, d);
}

constexpr uint32_t c_b = 180;
constexpr uint32_t c_stripTag1 = 0x5C << 15 | 0x30004000u;

// Programs placed in micro memory, a chain of them and batches at 180.
class Vu1ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vu1Reset();
    std::memset(vu1DataMemory(), 0, VU1_DATA_QWORDS * 16);
    g_packets.clear();
    eeSetGifSink(Record);
    m_next = 0;
    m_manager = Place("qlShaderAssembly_ShaderManager", 18);
    // Clip matrix: model = clip space; clip-to-screen: 100 pixels a unit
    // about (2048, 2048), depth 1000 about 5000.
    for (uint32_t i = 0; i < 4; ++i) SetQuad(13 + i, i == 0, i == 1, i == 2, i == 3);
    SetQuad(17, 100, 0, 0, 0);
    SetQuad(18, 0, 100, 0, 0);
    SetQuad(19, 0, 0, 1000, 0);
    SetQuad(20, 2048, 2048, 5000, 1);
    SetWords(1022, 0x8005, 0x5D << 15 | 0x3000C000u, 0x412, 0);
    SetWords(1023, 0x8000, c_stripTag1, 0x412, 0);
    // Model-to-screen registers as the clip path's product.
    vu1Registers& r = vu1Regs();
    const float m[4][4] = {{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 1000, 0}, {2048, 2048, 5000, 1}};
    std::memcpy(r.vf[1], m, sizeof m);
  }
  void TearDown() override { eeSetGifSink(nullptr); }

  uint32_t Place(const char* name, uint32_t qwords) {
    std::vector<uint32_t> image(qwords * 4);
    vu1WriteProgramImage(image.data(), qwords, name);
    const uint32_t at = m_next;
    vu1LoadMicro(at, image.data(), qwords * 2);
    m_next += qwords * 2;
    return at;
  }
  // The chain (program, context address) with a debug mode; MSCAL of the manager.
  void Chain(std::vector<std::pair<uint32_t, uint32_t>> stages, int32_t debug = 0) {
    SetWords(4, uint32_t(stages.size()), uint32_t(debug), 0, 0);
    for (size_t i = 0; i < stages.size(); ++i) SetWords(5 + uint32_t(i), stages[i].first, stages[i].second, 0, 0);
    vu1Start(m_manager, 0, 0);
  }
  // A batch of positions with colour (10, 20, 30, 128) and texture (0.5, 0.25).
  void Batch(const std::vector<std::array<float, 3>>& p) {
    SetWords(c_b, uint32_t(p.size()) | 0x8000, 0, 0, 0);
    for (size_t k = 0; k < p.size(); ++k) {
      const uint32_t v = c_b + 1 + 3 * uint32_t(k);
      SetQuad(v, 0.5f, 0.25f, 1.0f, 0);
      SetWords(v + 1, 10, 20, 30, 128);
      SetQuad(v + 2, p[k][0], p[k][1], p[k][2], 0);
    }
    vu1Continue(c_b, 0);
  }
  uint32_t Clip() { return Place("qlShaderAssembly_TransformClip_PCT", 250); }

  uint32_t m_next = 0;
  uint32_t m_manager = 0;
};

uint32_t Fx(float pixels) { return uint32_t(int32_t(pixels * 16.0f)); }

TEST_F(Vu1ProgramTest, FastPathWritesThePackedFormsInPlace) {
  Chain({{Clip(), 13}});
  Batch({{0.5f, -0.25f, 0.5f}, {0, 0, 1}, {1, 1, 0}});
  ASSERT_EQ(1u, g_packets.size());
  const Vu1Packet& p = g_packets[0];
  EXPECT_EQ(3u, p.Nloop());
  EXPECT_EQ(0x5Cu, p.Prim());
  EXPECT_EQ(Fx(2098), p.X(0));
  EXPECT_EQ(Fx(2023), p.Y(0));
  EXPECT_EQ(uint64_t(Fx(5500)), p.q[2 * 3 + 1] & 0xFFFFFFFF);
  EXPECT_FALSE(p.Adc(2));
  // ST times Q (Q = 1 here), RGBAQ unchanged.
  EXPECT_EQ(Vu1Bits(0.5f), uint32_t(p.q[2]));
  EXPECT_EQ(Vu1Bits(1.0f), uint32_t(p.q[3]));
  EXPECT_EQ(10u, uint32_t(p.q[4]));
  EXPECT_EQ(128u, uint32_t(p.q[5] >> 32));
}

// Two-field sprites: each field's register set-ups, then its sprites, the
// second field's through the context's own model-to-screen.
TEST_F(Vu1ProgramTest, TwoFieldSpritesSendEachFieldsSetupsThenItsSprites) {
  const uint32_t ctx = 100;
  const float second[4][4] = {{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 1000, 0}, {2056, 2052, 5000, 1}};
  for (uint32_t i = 0; i < 4; ++i) SetQuad(ctx + i, second[i][0], second[i][1], second[i][2], second[i][3]);
  for (uint32_t field = 0; field < 2; ++field) {
    const uint32_t at = ctx + 8 + 4 * field;
    SetWords(at, 0x8001, 0x10000000u, 0xE, 0);  // one A+D, end of packet
    SetWords(at + 1, 0x1000 + field, 0, 0x4C, 0);
  }
  SetQuad(ctx + 16, 10, 10, 64, 64);  // size, largest halves
  SetQuad(ctx + 17, 0, 0, 1, 0);
  SetQuad(ctx + 18, 1, 1, 1, 0);
  Chain({{Place("qlShaderAssembly_DualTransformSprite", 42), ctx}});
  SetWords(c_b, 1 | 0x8000, 0, 0, 0);
  SetQuad(c_b + 1, 1, 0, 0, 0);  // scale
  SetWords(c_b + 2, 100, 10, 5, 64);
  SetQuad(c_b + 3, 0.1f, 0.1f, 0, 0);
  vu1Continue(c_b, 0);
  ASSERT_EQ(4u, g_packets.size());
  EXPECT_EQ(0x1000u, uint32_t(g_packets[0].q[2]));
  EXPECT_EQ(0x1001u, uint32_t(g_packets[2].q[2]));
  // (0.1, 0.1) is 10 pixels from the first field's middle, the sprite 10
  // either side; the second field's middle lies 8 right and 4 down.
  const struct {
    int packet;
    float x0, y0, x1, y1;
  } c_fields[] = {{1, 2048, 2048, 2068, 2068}, {3, 2056, 2052, 2076, 2072}};
  for (const auto& f : c_fields) {
    const Vu1Packet& p = g_packets[size_t(f.packet)];
    EXPECT_EQ(2u, p.Nloop()) << f.packet;
    EXPECT_EQ(Fx(f.x0), p.X(0)) << f.packet;
    EXPECT_EQ(Fx(f.y0), p.Y(0)) << f.packet;
    EXPECT_EQ(Fx(f.x1), p.X(1)) << f.packet;
    EXPECT_EQ(Fx(f.y1), p.Y(1)) << f.packet;
    EXPECT_EQ(Vu1Bits(1.0f), uint32_t(p.q[2 * 4])) << "the far corner's texture coordinate";
    EXPECT_EQ(100u, uint32_t(p.q[4])) << "the vertex's colour";
  }
}

TEST_F(Vu1ProgramTest, FastPathDividesByW) {
  vu1Regs().vf[4][3] = 2;  // w = 2 for every point
  Chain({{Clip(), 13}});
  Batch({{1, 1, 0}, {0, 0, 0}, {0, 0, 0}});
  ASSERT_EQ(1u, g_packets.size());
  EXPECT_EQ(Fx((100 + 2048) / 2.0f), g_packets[0].X(0));
  EXPECT_EQ(Vu1Bits(0.25f), uint32_t(g_packets[0].q[2]));  // S * Q
  EXPECT_EQ(Vu1Bits(0.5f), uint32_t(g_packets[0].q[3]));   // Q
}

// One triangle through the clipping path: the strip's ADC bit, and the
// clipped fan's vertices (in pixels, about the centre).
struct TriangleCase {
  const char* name;
  std::array<float, 3> v[3];
  bool adc;
  std::vector<std::pair<float, float>> fan;
};

TEST_F(Vu1ProgramTest, ClippingPathClipsTrianglesThatStraddleTheVolume) {
  const float third = 100.0f / 3;
  const TriangleCase cases[] = {
      {"inside", {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, false, {}},
      {"beyond +x", {{2, 0, 0}, {3, 0, 0}, {2.5f, 0.5f, 0}}, true, {}},
      {"beyond one plane", {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, true, {{0, 100}, {0, 0}, {100, 0}, {100, 50}}},
      {"beyond +x and -x",
       {{-3, 0, 0}, {3, 0, 0}, {0, 0.5f, 0}},
       true,
       {{100, third}, {0, 50}, {-100, third}, {-100, 0}, {100, 0}}},
      {"outside after the passes", {{3, 0.5f, 0}, {0.5f, 3, 0}, {3, 3, 0}}, true, {}},
      {"beyond the far plane", {{0, 0, 0}, {0.5f, 0, 5}, {0, 0.5f, 0}}, true, {{10, 40}, {0, 50}, {0, 0}, {10, 0}}},
  };
  const uint32_t clip = Clip();
  for (const TriangleCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_packets.clear();
    SetWords(21, 1, 0, 0, 0);
    Chain({{clip, 13}});
    Batch({c.v[0], c.v[1], c.v[2]});
    // Clipped fans come first, each after an empty tag; the strip last.
    const size_t fans = c.fan.empty() ? 0 : 1;
    ASSERT_EQ(1 + 2 * fans, g_packets.size());
    const Vu1Packet& strip = g_packets.back();
    EXPECT_EQ(3u, strip.Nloop());
    EXPECT_FALSE(strip.Adc(0));
    EXPECT_EQ(c.adc, strip.Adc(2));
    if (!fans) continue;
    EXPECT_EQ(0u, g_packets[0].Nloop());
    const Vu1Packet& fan = g_packets[1];
    EXPECT_EQ(0x5Du, fan.Prim());
    ASSERT_EQ(c.fan.size(), fan.Nloop());
    for (uint32_t k = 0; k < fan.Nloop(); ++k) {
      EXPECT_NEAR(double(Fx(2048 + c.fan[k].first)), double(fan.X(k)), 1.0) << k;
      EXPECT_NEAR(double(Fx(2048 + c.fan[k].second)), double(fan.Y(k)), 1.0) << k;
      EXPECT_FALSE(fan.Adc(k));
    }
    // The colour survives the round trip through floats.
    EXPECT_EQ(20u, uint32_t(fan.q[4] >> 32));
  }
}

TEST_F(Vu1ProgramTest, AllInsideStripDrawsAsWithoutClipping) {
  const uint32_t clip = Clip();
  const std::vector<std::array<float, 3>> strip = {{0, 0, 0}, {0.5f, 0, 0.5f}, {0, 0.5f, 0}, {0.5f, 0.5f, -0.5f}};
  Chain({{clip, 13}});
  Batch(strip);
  SetWords(21, 1, 0, 0, 0);
  Batch(strip);
  ASSERT_EQ(2u, g_packets.size());
  EXPECT_EQ(g_packets[0].q, g_packets[1].q);
}

TEST_F(Vu1ProgramTest, FanBatchesTestTheFansTriangles) {
  // As a strip, (1, 2, 3) lies beyond +x; as a fan, (0, 2, 3) straddles it.
  SetWords(1023, 0x8000, 0x5D << 15 | 0x30004000u, 0x412, 0);
  SetWords(21, 1, 0, 0, 0);
  Chain({{Clip(), 13}});
  Batch({{0, 0, 0}, {2, 0, 0}, {3, 0.5f, 0}, {2, 1, 0}});
  ASSERT_EQ(5u, g_packets.size());  // two clipped triangles and the fan
  EXPECT_TRUE(g_packets.back().Adc(3));
}

TEST_F(Vu1ProgramTest, DebugModes) {
  struct Case {
    int32_t mode;
    size_t packets;
    uint32_t stripVertices;
  };
  // A straddling triangle with clipping on: -1 runs nothing, 1 processes
  // the batch under an empty tag, 2 draws the strip but no clipped polygon.
  const Case cases[] = {{0, 3, 3}, {-1, 0, 0}, {1, 1, 0}, {2, 1, 3}};
  const uint32_t clip = Clip();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g_packets.clear();
    SetWords(21, 1, 0, 0, 0);
    Chain({{clip, 13}}, c.mode);
    Batch({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}});
    ASSERT_EQ(c.packets, g_packets.size());
    if (c.packets) EXPECT_EQ(c.stripVertices, g_packets.back().Nloop());
  }
}

TEST_F(Vu1ProgramTest, DiffuseLightColoursFromTransposedNormals) {
  const uint32_t light = Place("qlShaderAssembly_LightDiffuse", 24);
  const uint32_t ctx = 53;
  SetQuad(ctx, 0, 0, 0.5f, 0.5f);          // direction x 0.5, ambient 0.5
  SetQuad(ctx + 1, 128, 64, 128, 128);     // light colour x 128
  SetQuad(ctx + 2, 1.0f, 1.0f, 0.5f, 0.5f);  // material
  SetWords(4, 1, 0, 0, 0);
  SetWords(5, light, ctx, 0, 0);
  vu1Start(m_manager, 0, 0);
  // Five vertices: normals +z, -z, +x, (0, 0.6, 0.8), and +z in the next group.
  const float nx[8] = {0, 0, 1, 0, 0, 0, 0, 0}, ny[8] = {0, 0, 0, 0.6f, 0, 0, 0, 0},
              nz[8] = {1, -1, 0, 0.8f, 1, 0, 0, 0};
  SetWords(c_b, 5 | 0x8000, 0, 0, 0);
  for (uint32_t g = 0; g < 2; ++g) {
    const uint32_t s = c_b + 2 + 12 * g;
    SetQuad(s, nx[4 * g], nx[4 * g + 1], nx[4 * g + 2], nx[4 * g + 3]);
    SetQuad(s + 3, ny[4 * g], ny[4 * g + 1], ny[4 * g + 2], ny[4 * g + 3]);
    SetQuad(s + 6, nz[4 * g], nz[4 * g + 1], nz[4 * g + 2], nz[4 * g + 3]);
    SetQuad(s + 9, 1, 1, 1, 1);
  }
  vu1Continue(c_b, 0);
  for (uint32_t k = 0; k < 5; ++k) {
    const float intensity = nx[k] * 0.0f + ny[k] * 0.0f + nz[k] * 0.5f + 0.5f;
    SCOPED_TRACE(k);
    EXPECT_EQ(uint32_t(intensity * 128.0f), vu1GetWord(c_b + 2 + 3 * k, 0));
    EXPECT_EQ(uint32_t(intensity * 64.0f), vu1GetWord(c_b + 2 + 3 * k, 1));
    EXPECT_EQ(uint32_t(intensity * 64.0f), vu1GetWord(c_b + 2 + 3 * k, 2));
    EXPECT_EQ(64u, vu1GetWord(c_b + 2 + 3 * k, 3));
  }
  EXPECT_EQ(0u, vu1GetWord(c_b + 2 + 3 * 1, 0));  // facing away: no light
  EXPECT_EQ(115u, vu1GetWord(c_b + 2 + 3 * 3, 0));  // 0.9 x 128, truncated
  // The sixth vertex's slot (past the count) is left alone.
  EXPECT_EQ(Vu1Bits(0.0f), vu1GetWord(c_b + 2 + 3 * 5, 0));
}

TEST_F(Vu1ProgramTest, ParticleAgeWrapsAndLeavesTheAgeInMemory) {
  const uint32_t particles = Place("qlShaderAssembly_ParticlePhysics", 20);
  const uint32_t ctx = 53;
  const float k = 2.0f;
  SetQuad(ctx, 128, 100, 80, 128);
  SetQuad(ctx + 1, 0, 0, 0, 0);  // no acceleration
  SetQuad(ctx + 3, 1 / k, k, 1.0f, 0);
  SetWords(4, 1, 0, 0, 0);
  SetWords(5, particles, ctx, 0, 0);
  vu1Start(m_manager, 0, 0);
  struct Case {
    float start, time, age;
  };
  const Case cases[] = {{0.75f, 0.5f, 0.25f}, {0.25f, 0.5f, 0.75f}, {0.0f, 0.0f, 0.0f}, {0.5f, 3.25f, 0.75f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    vu1SetFloat(ctx + 2, 0, c.time);
    vu1SetFloat(ctx + 2, 1, 12582912.0f);
    vu1SetFloat(ctx + 2, 2, -12102203.0f / (1 / k));
    vu1SetFloat(ctx + 2, 3, 1065353216.0f);
    SetWords(c_b, 1 | 0x8000, 0, 0, 0);
    SetQuad(c_b + 1, 2.0f, c.start, 0, 0);  // size 2, start age
    SetQuad(c_b + 2, 1, 0, 0, 0);           // moving along +x
    SetQuad(c_b + 3, 5, 6, 7, 0);
    vu1Continue(c_b, 0);
    const float life = 2.0f * (1 - c.age);
    EXPECT_FLOAT_EQ(life, vu1GetFloat(c_b + 1, 0));
    EXPECT_EQ(c.start, vu1GetFloat(c_b + 1, 1));
    EXPECT_EQ(128u, vu1GetWord(c_b + 2, 0));
    EXPECT_EQ(uint32_t(100 * life), vu1GetWord(c_b + 2, 1));
    EXPECT_EQ(uint32_t(80 * (life * life)), vu1GetWord(c_b + 2, 2));
    // Travelled (v / k)(1 - e^(-k a)), within the power approximation.
    EXPECT_NEAR(5 + 0.5 * (1 - std::exp(-k * c.age)), vu1GetFloat(c_b + 3, 0), 0.02);
    EXPECT_EQ(6.0f, vu1GetFloat(c_b + 3, 1));
  }
}

// One stage alone on a one- or two-vertex batch whose slots the test wrote.
class Vu1StageTest : public Vu1ProgramTest {
 protected:
  void RunStage(const char* name, uint32_t qwords, uint32_t vertices) {
    const uint32_t program = Place(name, qwords);
    Chain({{program, c_ctx}});
    vu1SetWord(c_b, 0, vertices | 0x8000);
    vu1Continue(c_b, 0);
  }
  static constexpr uint32_t c_ctx = 53, c_v = c_b + 1;
};

TEST_F(Vu1StageTest, TextureTransform) {
  SetQuad(c_ctx, 2, 0.5f, 0, 0);
  SetQuad(c_ctx + 1, 0, 1, 0, 0);
  SetQuad(c_ctx + 2, 0.25f, -1, 1, 0);
  SetQuad(c_v, 1, 2, 1, 7);
  RunStage("qlShaderAssembly_TextureTransform", 23, 1);
  EXPECT_EQ(2.25f, vu1GetFloat(c_v, 0));
  EXPECT_EQ(1.5f, vu1GetFloat(c_v, 1));
  EXPECT_EQ(7.0f, vu1GetFloat(c_v, 3));
}

TEST_F(Vu1StageTest, AlphaFogLinearAndExponential) {
  struct Case {
    bool linear;
    float depth;
    uint32_t alpha, expected;
  };
  // Fog from 10 to 110: linear 0.5 at 60; exponential 1 at the eye, 1/128 at 110.
  const Case cases[] = {{true, 60, 100, 50}, {true, 0, 128, 128}, {true, 200, 128, 0},
                        {false, 0, 128, 128}, {false, 110, 128, 1}};
  const uint32_t fog = Place("qlShaderAssembly_AlphaFog", 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    if (c.linear)
      SetQuad(c_ctx, 0, 0, -0.01f, 1.1f);
    else
      SetQuad(c_ctx, 0, 0, -58720256.0f / 110, 1065353216.0f);
    SetWords(c_ctx + 1, c.linear ? 1 : 0, 0, 0, 0);
    SetWords(c_v + 1, 1, 2, 3, c.alpha);
    SetQuad(c_v + 2, 5, 5, c.depth, 0);
    Chain({{fog, c_ctx}});
    vu1SetWord(c_b, 0, 1 | 0x8000);
    vu1Continue(c_b, 0);
    EXPECT_EQ(c.expected, vu1GetWord(c_v + 1, 3));
    EXPECT_EQ(2u, vu1GetWord(c_v + 1, 1));
  }
}

TEST_F(Vu1StageTest, QuadricResponse) {
  for (uint32_t k = 0; k < 10; ++k) SetQuad(c_ctx + k, 0, 0, 0, 0);
  SetQuad(c_ctx, 10, 20, 30, 128);
  SetQuad(c_ctx + 1, 5, 0, 0, 0);   // x
  SetQuad(c_ctx + 4, 0, 3, 0, 0);   // x * x
  SetQuad(c_ctx + 9, 0, 0, 40, 0);  // y * z
  // Five vertices in transposed groups of four (the last group partial):
  // the group's normal slots hold its x, y, z and w rows.
  const float nx[5] = {1, 0, 0, 0.5f, 0}, ny[5] = {0, 0.5f, 1, 0, 0}, nz[5] = {0, 0.5f, 0, 0, 1};
  for (uint32_t g = 0; g < 5; g += 4) {
    const uint32_t slot = c_v + 3 * g + 1;
    auto row = [&](const float* v, uint32_t k) { return g + k < 5 ? v[g + k] : 0.0f; };
    SetQuad(slot, row(nx, 0), row(nx, 1), row(nx, 2), row(nx, 3));
    SetQuad(slot + 3, row(ny, 0), row(ny, 1), row(ny, 2), row(ny, 3));
    SetQuad(slot + 6, row(nz, 0), row(nz, 1), row(nz, 2), row(nz, 3));
    SetQuad(slot + 9, 1, 1, 1, 1);
  }
  RunStage("qlShaderAssembly_LightQuadric", 24, 5);
  // 10 + 5x in red, 20 + 3x² in green, 30 + 40yz in blue, 128 alpha.
  const uint32_t want[5][4] = {
      {15, 23, 30, 128}, {10, 20, 40, 128}, {10, 20, 30, 128}, {12, 20, 30, 128}, {10, 20, 30, 128}};
  for (uint32_t k = 0; k < 5; ++k)
    for (int f = 0; f < 4; ++f) EXPECT_EQ(want[k][f], vu1GetWord(c_v + 1 + 3 * k, f)) << k << f;
}

TEST_F(Vu1StageTest, TweenMovesPositionAndNormal) {
  SetQuad(c_ctx, 0.25f, 0, 0, 0);
  SetQuad(c_v + 1, 0, 0, 1, 1);
  SetQuad(c_v + 2, 1, 2, 3, 1);
  SetQuad(c_v + 61, 0, 4, 0, 0);
  SetQuad(c_v + 62, 4, 4, 4, 0);
  RunStage("qlShaderAssembly_MeshVertexTween", 12, 1);
  EXPECT_EQ(1.0f, vu1GetFloat(c_v + 1, 1));
  EXPECT_EQ(2.0f, vu1GetFloat(c_v + 2, 0));
  EXPECT_EQ(4.0f, vu1GetFloat(c_v + 2, 2));
}

TEST_F(Vu1StageTest, EnvelopeBlendsTwoBonesOverTransposedNormalsAndKeepsTheTransform) {
  // Bone 0 (context 4) moves by (10, 0, 0); bone 1 (context 0) doubles.
  for (uint32_t i = 0; i < 4; ++i) {
    SetQuad(c_ctx + i, 2.0f * (i == 0), 2.0f * (i == 1), 2.0f * (i == 2), i == 3);
    SetQuad(c_ctx + 4 + i, i == 0, i == 1, i == 2, i == 3);
  }
  vu1SetFloat(c_ctx + 7, 0, 10);
  // Two vertices, normals (0, 1, 0) and (1, 0, 0) in the group's x, y, z
  // and w rows; lanes 2 and 3 lie past the count.
  SetQuad(c_v + 1, 0, 1, 7, 8);
  SetQuad(c_v + 4, 1, 0, 7, 8);
  SetQuad(c_v + 7, 0, 0, 7, 8);
  SetQuad(c_v + 10, 1, 1, 1, 1);
  SetQuad(c_v + 2, 1, 1, 1, 9);
  SetQuad(c_v + 5, 1, 2, 3, 0);
  const uint32_t palette = c_b + 3 * 2 + 10;
  SetWords(palette, 2, 4, 0, 0);
  SetQuad(palette + 2, 0.5f, 0.5f, 0, 0);
  SetQuad(palette + 4, 0, 1, 0, 0);
  const float before = vu1Regs().vf[4][0];
  RunStage("qlShaderAssembly_MeshEnvelope", 52, 2);
  EXPECT_EQ(6.5f, vu1GetFloat(c_v + 2, 0));
  EXPECT_EQ(1.5f, vu1GetFloat(c_v + 2, 1));
  EXPECT_EQ(9.0f, vu1GetFloat(c_v + 2, 3));
  EXPECT_EQ(6.0f, vu1GetFloat(c_v + 5, 2));
  const float rows[4][4] = {{0, 2, 7, 8}, {1.5f, 0, 7, 8}, {0, 0, 7, 8}, {1, 1, 1, 1}};
  for (uint32_t r = 0; r < 4; ++r)
    for (int lane = 0; lane < 4; ++lane)
      EXPECT_EQ(rows[r][lane], vu1GetFloat(c_v + 1 + 3 * r, lane)) << "row " << r << " lane " << lane;
  EXPECT_EQ(before, vu1Regs().vf[4][0]);
}

TEST_F(Vu1StageTest, SmudgeSpritesRepeatAfterAReset) {
  const uint32_t smudge = Place("qlShaderAssembly_TransformSpriteSmudge", 31);
  SetQuad(c_ctx, 10, 10, 1.5f, 0);
  SetQuad(c_ctx + 1, 1.0f / 1024, 1.0f / 1024, 1, 0);
  SetQuad(c_ctx + 2, 2048, 2048, 1, 0);
  SetWords(c_ctx + 3, 128, 64, 32, 128);
  auto run = [&]() {
    g_packets.clear();
    Chain({{smudge, c_ctx}});
    vu1SetWord(c_b, 0, 1 | 0x8000);
    SetQuad(c_v, 1, 0, 1, 0);
    SetQuad(c_v + 2, 0.1f, 0.1f, 0, 0);
    vu1Continue(c_b, 0);
    return g_packets.at(0).q;
  };
  const std::vector<uint64_t> first = run();
  EXPECT_NE(first, run());  // the generator moved on
  const float m[4][4] = {{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 1000, 0}, {2048, 2048, 5000, 1}};
  vu1Reset();
  std::memcpy(vu1Regs().vf[1], m, sizeof m);
  EXPECT_EQ(first, run());
  // Two corners under one tag, the context's colour on both.
  EXPECT_EQ(2u, uint32_t(first[0] & 0x7FFF));
  EXPECT_EQ(64u, uint32_t(first[4] >> 32));
  EXPECT_EQ(64u, uint32_t(first[10] >> 32));
}

// FTOI as the programs use it for colours and 12.4 coordinates: truncation
// toward zero, saturation at both ends, NaN as 0.
TEST(Vu1FloatToIntTest, TruncatesAndSaturates) {
  const float below = std::nextafter(2147483648.0f, 0.0f);  // largest float under 2^31
  const struct {
    float in;
    int32_t out;
  } cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {1.99f, 1},
      {-1.99f, -1},
      {below, int32_t(below)},
      {-below, -int32_t(below)},
      {2147483648.0f, 2147483647},
      {-2147483648.0f, int32_t(-2147483647 - 1)},
      {std::nextafter(-2147483648.0f, -1e10f), int32_t(-2147483647 - 1)},
      {1e30f, 2147483647},
      {-1e30f, int32_t(-2147483647 - 1)},
      {std::numeric_limits<float>::infinity(), 2147483647},
      {-std::numeric_limits<float>::infinity(), int32_t(-2147483647 - 1)},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(qlVU1FloatToInt(c.in), c.out) << c.in;
}

}  // namespace
