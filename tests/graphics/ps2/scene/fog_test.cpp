/*
 * Follows the scene's fog from its settings to the rectangles it draws. Settings become a table of
 * 256 entries, one per depth step, with the amount of fog in the top byte and the colour below;
 * loading it into the PS2 fog turns that byte into a transparency, and the pass then covers the
 * view with it. Table tests compare entries with distances worked out from a simple depth mapping,
 * so that mapping and the depth precision must be in place before a table is generated. Pass tests
 * read the log of a recording device instead of pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/ps2/QLX_SceneFog_PS2.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "scene_render_test_util.h"
#include "tests/z8_fatal.h"

namespace {

// The amount of fog in a table entry: 0 for none, 255 for fully fogged.
uint32_t FogByte(uint32_t entry) { return entry >> 24; }

// The projection's depth precision for a scope; 24 bits, the device's
// default, again after it.
class DepthPrecision {
 public:
  explicit DepthPrecision(int bits) { qlPS2Internal_SetDepthBufferPrecision(bits); }
  // Goes back to 24 whatever was set before, so these scopes are not meant to be nested.
  ~DepthPrecision() { qlPS2Internal_SetDepthBufferPrecision(24); }
};

// Screen depth z = A / distance: depth step i stands for distance 10000 / i.
void SetDepthMapping() {
  g_ps2TransformState[0].SetIdentity();
  // 2560000 is 256 * 10000: with steps 256 deep, step i has z = 256 i and so distance 2560000 /
  // (256 i) = 10000 / i.
  g_ps2TransformState[0][3].z = 2560000.0f;
  // Cleared after SetIdentity, which leaves a 1 here. With no constant part, infinite distance
  // lands exactly on depth 0.
  g_ps2TransformState[0][2].z = 0.0f;
}

TEST(SceneEnvironment, NewSceneLightAndFog) {
  qlSceneEnvironment environment;
  mlVector3D direction;
  qlColor colour;
  float f1 = 0.0f, f2 = 0.0f;
  environment.GetLighting().GetLightState(direction, colour, f1, f2);
  EXPECT_EQ(mlVector3D(0.0f, 0.0f, -1.0f), direction);
  EXPECT_EQ(qlColor(1.0f, 1.0f, 1.0f, 1.0f), colour);
  EXPECT_EQ(0.5f, f1);
  EXPECT_EQ(0.5f, f2);
  const qlSceneFog& fog = environment.GetFog();
  EXPECT_EQ(qlFogType_None, fog.GetType());
  EXPECT_EQ(qlColor(0.5f, 0.5f, 0.5f, 1.0f), fog.GetColor());
  EXPECT_EQ(0.1f, fog.GetFogNearRatio());
  EXPECT_EQ(1000.0f, fog.GetVisibility());
  EXPECT_EQ(0.0f, fog.GetMinTransparency());
  EXPECT_EQ(1.0f, fog.GetMaxTransparency());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(qlFogRenderMode_None, fog.GetFogRenderMode(i));
  // A new fog has no table yet; it is built when a pass or an explicit update first needs it.
  EXPECT_FALSE(fog.IsFogTableValid());
  // Density is chosen so that 2% of the light is left at the visibility distance: ln(50) / 100 =
  // 0.0391.
  EXPECT_NEAR(0.0391f, qlSceneFog::ConvertVisibilityToDensity(100.0f), 1e-4f);
}

TEST(SceneEnvironment, RenderModeListIsChecked) {
  qlSceneFog fog;
  fog.SetFogRenderMode(15, qlFogRenderMode_MarkedPixels);
  EXPECT_EQ(qlFogRenderMode_MarkedPixels, fog.GetFogRenderMode(15));
  // 15 is the last valid list, so 16 is the first to be refused. Setter and getter each check the
  // index.
  EXPECT_FATAL(fog.SetFogRenderMode(16, qlFogRenderMode_Pass), "display list 16 out of range");
  EXPECT_FATAL(fog.GetFogRenderMode(-1), "display list -1 out of range");
}

// Gives each test the simple depth mapping, an open display list to write to and a cleared copy of
// the GS registers.
class FogTest : public SceneRenderTest {
 protected:
  void SetUp() override {
    SceneRenderTest::SetUp();
    SetDepthMapping();
    list = static_cast<uint32_t*>(zorInternal_OperatorNew(c_listBytes));
    qlPS2Internal_OpenDisplayList(list, c_listBytes);
    // Zeroed so that a value found here later was written during the test.
    std::memset(g_ps2GSRegisterArray, 0, sizeof(g_ps2GSRegisterArray));
  }
  void TearDown() override {
    // The list is closed before its memory is freed, so nothing is left pointing into the freed
    // block.
    qlPS2Internal_OpenDisplayList(nullptr, 0);
    zorInternal_OperatorDelete(list);
    SceneRenderTest::TearDown();
  }
  // The pass's full-view rectangles (the fog sprite, then the untouched
  // pixels' fill) among the lines of the log; other rectangles are the
  // depth copy's.
  std::vector<std::string> Passes(int size) const {
    char full[32];
    // The trailing space ends the last number, so a size of 64 does not also match 640.
    std::snprintf(full, sizeof full, "rect 0 0 %d %d ", size, size);
    std::vector<std::string> got;
    for (const std::string& l : device->log)
      if (l.compare(0, 4, "draw") == 0) {
        got.push_back(l);
      } else if (l.compare(0, std::strlen(full), full) == 0) {
        // What follows the prefix is the colour. White marks the fog sprite, and another colour
        // counts as the fill.
        got.push_back(l.substr(std::strlen(full)) == "ffffffff" ? "fog" : "fill");
      }
    return got;
  }
  static constexpr uint32_t c_listBytes = 64 * 1024;
  uint32_t* list = nullptr;
};

TEST_F(FogTest, SettersStoreOnlyChangesBeyondTheirTolerance) {
  struct Case {
    const char* what;
    std::function<void(qlSceneFog&)> set;
    std::function<float(const qlSceneFog&)> get;
    float expected;
    // Whether the change must make the built table stale. A change that is ignored has to leave
    // the table valid.
    bool invalidates;
  };
  // For instance visibility 1005 is 0.5% off the default 1000 and is dropped, so 1000 is read
  // back, while 1020 is 2% off and is stored. Minimum transparency has no such margin: even 0.001
  // counts.
  const Case cases[] = {
      {"visibility within 1%", [](qlSceneFog& f) { f.SetVisibility(1005.0f); },
       [](const qlSceneFog& f) { return f.GetVisibility(); }, 1000.0f, false},
      {"visibility beyond 1%", [](qlSceneFog& f) { f.SetVisibility(1020.0f); },
       [](const qlSceneFog& f) { return f.GetVisibility(); }, 1020.0f, true},
      {"near ratio within 1%", [](qlSceneFog& f) { f.SetFogNearRatio(0.1005f); },
       [](const qlSceneFog& f) { return f.GetFogNearRatio(); }, 0.1f, false},
      {"near ratio beyond", [](qlSceneFog& f) { f.SetFogNearRatio(0.2f); },
       [](const qlSceneFog& f) { return f.GetFogNearRatio(); }, 0.2f, true},
      {"max transparency within 1%", [](qlSceneFog& f) { f.SetMaxTransparency(0.995f); },
       [](const qlSceneFog& f) { return f.GetMaxTransparency(); }, 1.0f, false},
      {"max transparency beyond", [](qlSceneFog& f) { f.SetMaxTransparency(0.5f); },
       [](const qlSceneFog& f) { return f.GetMaxTransparency(); }, 0.5f, true},
      {"min transparency, any change", [](qlSceneFog& f) { f.SetMinTransparency(0.001f); },
       [](const qlSceneFog& f) { return f.GetMinTransparency(); }, 0.001f, true},
      {"same type", [](qlSceneFog& f) { f.SetType(qlFogType_Linear); },
       [](const qlSceneFog& f) { return float(f.GetType()); }, 1.0f, false},
      {"other type", [](qlSceneFog& f) { f.SetType(qlFogType_Exponential); },
       [](const qlSceneFog& f) { return float(f.GetType()); }, 2.0f, true},
      {"same colour", [](qlSceneFog& f) { f.SetColor(qlColor(0.5f, 0.5f, 0.5f, 1.0f)); },
       [](const qlSceneFog& f) { return f.GetColor().r; }, 0.5f, false},
      {"other colour", [](qlSceneFog& f) { f.SetColor(qlColor(0.5f, 0.5f, 0.5f, 0.9f)); },
       [](const qlSceneFog& f) { return f.GetColor().a; }, 0.9f, true},
  };
  for (const Case& c : cases) {
    qlSceneFog fog;
    fog.SetType(qlFogType_Linear);
    // The table is built up front, so only the setter under test can make it invalid. That needs a
    // fog type, since without one nothing is built.
    fog.UpdateFogTableIfNecessary();
    ASSERT_TRUE(fog.IsFogTableValid());
    c.set(fog);
    EXPECT_FLOAT_EQ(c.expected, c.get(fog)) << c.what;
    EXPECT_EQ(!c.invalidates, fog.IsFogTableValid()) << c.what;
  }
}

// Over 16-bit depth: step i stands for depth 256 i.
TEST_F(FogTest, LinearTable) {
  // With 16 bits the index is the top byte of the depth, which makes the distance of step i 10000
  // / i.
  const DepthPrecision precision(16);
  uint32_t table[256];
  qlxSceneFog_PS2::GenerateLinearFog(table, 0xFF336699u, 100.0f, 1000.0f);
  EXPECT_EQ(0u, FogByte(table[200]));   // 50: nearer than the fog's start
  EXPECT_EQ(255u, FogByte(table[5]));   // 2000: beyond its end
  EXPECT_EQ(255u, FogByte(table[10]));  // 1000
  // The transparency of 126.4 is cut to 126, and 255 - 126 = 129 is the fog left in the entry.
  EXPECT_EQ(129u, FogByte(table[18]));  // 555.6: t = 0.506, 256 (1 - t) = 126.4
  for (int i = 1; i < 256; ++i) {
    EXPECT_EQ(0x336699u, table[i] & 0xFFFFFFu);
    // A higher step is nearer to the camera, so fog may only stay equal or shrink as i grows.
    EXPECT_LE(FogByte(table[i]), FogByte(table[i - 1])) << i;
  }
}

// Step 0 stands for the infinitely far depth, so it is always fully fogged
// unless left out.
TEST_F(FogTest, ExponentialTables) {
  const DepthPrecision precision(16);
  struct Case {
    bool squared;
    // Entries below this index are left at 0, without fog or colour.
    int firstIndex;
    // Both limits act on the amount of fog: maxT 0.5 keeps the highest byte at 127, and minT 0.5
    // keeps the lowest at 127.
    float visibility, minT, maxT;
    int lowestByte, highestByte;  // -1: not pinned
  };
  // The last two cases start at index 1 because step 0 is infinitely far and would be fully fogged
  // even at a huge visibility. -1 leaves that end of the range unchecked.
  const Case cases[] = {
      {false, 0, 1000.0f, 0.0f, 1.0f, -1, 255},
      {false, 0, 1000.0f, 0.0f, 0.5f, -1, 127},  // never more than half fog
      {true, 0, 1000.0f, 0.0f, 0.5f, -1, 127},
      {false, 1, INFINITY, 0.0f, 1.0f, 0, 0},  // transparency 256 everywhere: no fog at all
      {false, 1, 1e6f, 0.5f, 1.0f, 127, -1},   // at least half fog
  };
  for (const Case& c : cases) {
    uint32_t table[256];
    if (c.squared)
      qlxSceneFog_PS2::GenerateExponential2Fog(table, 0x102030u, c.firstIndex, c.visibility, c.minT, c.maxT);
    else
      qlxSceneFog_PS2::GenerateExponentialFog(table, 0x102030u, c.firstIndex, c.visibility, c.minT, c.maxT);
    int lo = 255, hi = 0;
    // Starts at firstIndex, since a skipped entry holds 0 and would pull the lowest value down.
    for (int i = c.firstIndex; i < 256; ++i) {
      lo = std::min(lo, int(FogByte(table[i])));
      hi = std::max(hi, int(FogByte(table[i])));
      // The first generated entry has no generated neighbour before it: a skipped entry 0 holds no
      // fog while entry 1 may hold 255. The falling order is checked for the plain exponential
      // only.
      if (i > c.firstIndex && !c.squared) {
        EXPECT_LE(FogByte(table[i]), FogByte(table[i - 1])) << i;
      }
    }
    if (c.lowestByte >= 0) {
      EXPECT_EQ(c.lowestByte, lo) << c.visibility << " " << c.minT << " " << c.maxT;
    }
    if (c.highestByte >= 0) {
      EXPECT_EQ(c.highestByte, hi) << c.visibility << " " << c.minT << " " << c.maxT;
    }
  }
  uint32_t table[256];
  // Step 1 is at 10000, ten visibility distances away, where 0.02 to the tenth power leaves no
  // light. Step 10 is at 1000, where 2% of 256 is about 5, so its fog byte is near 250.
  qlxSceneFog_PS2::GenerateExponentialFog(table, 0x102030u, 1, 1000.0f, 0.0f, 1.0f);
  EXPECT_EQ(0u, table[0]);             // left without fog
  EXPECT_EQ(255u, FogByte(table[1]));  // 10000: fogged out
  EXPECT_EQ(0x102030u, table[1] & 0xFFFFFF);
  // 2% of the light left at the visibility distance (step 10).
  EXPECT_NEAR(250.0, FogByte(table[10]), 1.0);
}

// Every depth of the buffer falls in the step its index stands for: the top
// byte of 16- and 32-bit depth, and for 24-bit depth 128 steps of 512 below
// 65536, then the octaves above in wider steps, the last index holding the
// depths from 2^23. (The far steps stand for their start: their width is
// given twice.)
TEST(FogIndex, EveryDepthFallsInItsStep) {
  // The octaves from 65536 up hold 64, 32, 16, 8, 4, 2 and 1 steps, so they begin at index 128,
  // 192, 224, 240, 248, 252 and 254, and index 255 takes the rest. The cases sit on both sides of
  // these borders.
  const struct Case {
    int bits;
    uint32_t z;
    int index;
    double width;  // of its step (24-bit steps stand for their middle)
  } cases[] = {
      {16, 0, 0, 256},          {16, 511, 1, 256},          {16, 65279, 254, 256},
      {32, 0, 0, 16777216.0},   {32, 0x7FFFFFFFu, 127, 16777216.0}, {32, 0xFFFFFEFFu, 255, 16777216.0},
      {24, 1, 0, 1024},         {24, 511, 0, 1024},         {24, 512, 1, 1024},
      {24, 65535, 127, 1024},    {24, 65536, 128, 1024},     {24, 131071, 191, 1024},
      {24, 131072, 192, 4096},  {24, 262143, 223, 4096},    {24, 262144, 224, 16384},
      {24, 524288, 240, 65536}, {24, 1u << 20, 248, 262144}, {24, 1u << 21, 252, 1048576},
      {24, 1u << 22, 254, 4194304}, {24, 8388607, 254, 4194304}, {24, 8388608, 255, 8388608},
      {24, 16776959u, 255, 8388608},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.index, qlxSceneFog_PS2::IndexOfDepth(c.z, c.bits)) << c.bits << " " << c.z;
    const double at = qlxSceneFog_PS2::StepDepth(c.index, c.bits);
    // A step standing for its start may be a whole width away, one standing for its middle only
    // half. Depth 65536 has index 128 with middle 66048, 512 away and just within 1024 / 2; depth
    // 511 has index 0 with start 0, within the doubled width's half of 512.
    EXPECT_LE(std::fabs(double(c.z) - at), c.bits == 24 ? c.width / 2 : c.width) << c.bits << " " << c.z;
  }
  // Strictly rising also where 24-bit steps change from start to middle: step 127 stands for 127 *
  // 512 = 65024 and step 128 for 66048.
  for (int bits : {16, 24, 32})
    for (int i = 1; i < 256; ++i) EXPECT_LT(qlxSceneFog_PS2::StepDepth(i - 1, bits), qlxSceneFog_PS2::StepDepth(i, bits));
}

// The projection of a camera from 1 to 1000 over the 24-bit depth buffer:
// the entry a wall's depth indexes holds the linear fog of the wall's
// distance.
TEST_F(FogTest, LinearFogAtProjectedDistances) {
  // The clip distances and transforms are globals that outlive the test, so they are copied here
  // and put back at the end.
  const float savedNear = g_ps2CurrentNearClip, savedFar = g_ps2CurrentFarClip;
  mlMatrix4x4 savedTransforms[sizeof g_ps2TransformState / sizeof g_ps2TransformState[0]];
  std::memcpy(savedTransforms, g_ps2TransformState, sizeof savedTransforms);
  g_ps2CurrentNearClip = 1.0f;
  g_ps2CurrentFarClip = 1000.0f;
  // Has to come after both clip distances are set and before the mapping is read and the table
  // generated, because it replaces the mapping from SetUp.
  SetViewScreenClipMatrix();
  float a = 0.0f, b = 0.0f;
  qlxSceneFog_GetDepthMapping(&a, &b);
  uint32_t table[256];
  qlxSceneFog_PS2::GenerateLinearFog(table, 0, 100.0f, 1000.0f);
  for (const float d : {10.0f, 50.0f, 150.0f, 250.0f, 500.0f, 900.0f}) {
    // Same form as the simple mapping, but with a constant part b that is no longer zero.
    const uint32_t z = uint32_t(b + a / d);
    const float fog = float(FogByte(table[qlxSceneFog_PS2::IndexOfDepth(z, 24)])) / 255.0f;
    // Expected fog is (d - 100) / 900 held between 0 and 1: none at 10 and 50, 0.44 at 500 and
    // 0.89 at 900. The margin of 0.01 allows for a step covering a range of distances.
    EXPECT_NEAR(std::min(1.0f, std::max(0.0f, (d - 100.0f) / 900.0f)), fog, 0.01f) << d;
  }
  g_ps2CurrentNearClip = savedNear;
  g_ps2CurrentFarClip = savedFar;
  std::memcpy(g_ps2TransformState, savedTransforms, sizeof savedTransforms);
}

TEST_F(FogTest, SmoothingLeavesALinearTableAlone) {
  uint32_t table[256], smoothed[256];
  // Rising by one per entry, each value already lies midway between its neighbours, so averaging
  // has nothing to change.
  for (int i = 0; i < 256; ++i) table[i] = uint32_t(i) << 24 | 0x80FF40u;
  std::memcpy(smoothed, table, sizeof table);
  qlxSceneFog_PS2::SmoothTable(smoothed);
  EXPECT_EQ(0, std::memcmp(table, smoothed, sizeof table));

  // A step is softened over its neighbours, and the ends stay.
  for (int i = 0; i < 256; ++i) table[i] = (i < 128 ? 0u : 255u) << 24;
  // The jump lies between entries 127 and 128. Entries 126 and 129 are each two away from the
  // other side's values, so the softening must reach at least that far.
  qlxSceneFog_PS2::SmoothTable(table);
  EXPECT_EQ(0u, FogByte(table[0]));
  EXPECT_EQ(255u, FogByte(table[255]));
  EXPECT_GT(FogByte(table[126]), 0u);
  EXPECT_LT(FogByte(table[129]), 255u);
}

TEST_F(FogTest, LoadedTableHoldsTransparencies) {
  qlxSceneFog_PS2 fog;
  // The value reported before a table has been loaded.
  EXPECT_EQ(0xFFFFFFFFu, fog.GetLastFogColour());
  uint32_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint32_t(i) << 24 | 0x123456u;
  fog.SetFogTable(table);
  // Loading stores 255 minus the fog byte: entry 0 without fog becomes fully transparent at 255,
  // entry 255 becomes 0. The colour bits pass through unchanged.
  EXPECT_EQ(0xFF123456u, fog.GetPalette()[0]);
  EXPECT_EQ(0x00123456u, fog.GetPalette()[255]);
  EXPECT_EQ(0x00123456u, fog.GetLastFogColour());
}

TEST_F(FogTest, TableBuiltLazilyByType) {
  qlSceneFog fog;
  fog.SetFogRenderMode(0, qlFogRenderMode_Pass);
  fog.SetColor(qlColor(1.0f, 0.0f, 0.0f, 1.0f));
  fog.BeginFogPass(0);
  EXPECT_FALSE(fog.IsFogTableValid());  // no fog type: nothing built

  fog.SetType(qlFogType_Linear);
  fog.BeginFogPass(0);
  ASSERT_TRUE(fog.IsFogTableValid());
  uint32_t want[256];
  // Start 100 is the default near ratio 0.1 times the default visibility 1000, which is also the
  // end.
  qlxSceneFog_PS2::GenerateLinearFog(want, 0xFFFF0000u, 100.0f, 1000.0f);
  // Flipping all bits of the top byte equals 255 minus it, which turns the wanted fog into the
  // palette's transparency.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(want[i] ^ 0xFF000000u, fog.GetPS2Fog().GetPalette()[i]) << i;

  fog.SetType(qlFogType_Exponential);
  // Corresponds to passing 1 as the first index to the generator below.
  fog.SetFogFreeFirstEntry(true);
  fog.UpdateFogTableIfNecessary();
  qlxSceneFog_PS2::GenerateExponentialFog(want, 0xFFFF0000u, 1, 1000.0f, 0.0f, 1.0f);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(want[i] ^ 0xFF000000u, fog.GetPS2Fog().GetPalette()[i]) << i;
}

TEST_F(FogTest, MarkedPixelsModeWithoutFogStillMarks) {
  qlSceneFog fog;
  fog.SetFogRenderMode(3, qlFogRenderMode_MarkedPixels);
  fog.BeginFogPass(3);
  EXPECT_EQ(1u, g_ps2GSRegisterArray[0x4A]);
  fog.EndFogPass(3);  // no fog type: no pass, so no render target needed
  EXPECT_EQ(0u, g_ps2GSRegisterArray[0x4A]);
  // These two writes are the whole log: marking is switched on and off again, and no rectangle is
  // drawn.
  EXPECT_EQ((std::vector<std::string>{"state 15 ffffffff", "state 15 00ffffff"}), device->log);

  fog.SetFogRenderMode(4, qlFogRenderMode_None);
  fog.SetType(qlFogType_Linear);
  device->log.clear();
  fog.BeginFogPass(4);
  fog.EndFogPass(4);
  EXPECT_TRUE(device->log.empty());
  // A list without a fog mode does not even cause the table to be built, although the fog has a
  // type.
  EXPECT_FALSE(fog.IsFogTableValid());
}

// A 64 x 64 frame buffer that has no depth buffer until a test attaches one.
struct Target : qlFrameBuffer {
  Target() : qlFrameBuffer(64, 64, 32) {}
  qlTexture* GetTexture() override { return nullptr; }
};

TEST_F(FogTest, PassNeedsADepthBuffer) {
  qlSceneFog fog;
  // Without a type EndFogPass would skip the pass, and the check for a depth buffer would not be
  // reached.
  fog.SetType(qlFogType_Linear);
  fog.SetFogRenderMode(0, qlFogRenderMode_Pass);
  EXPECT_FATAL(fog.EndFogPass(0), "qlxSceneFog_PS2::Render\\(\\) requires a render surface with a z buffer");
  Target target;
  device->target = &target;
  EXPECT_FATAL(fog.EndFogPass(0), "requires a render surface with a z buffer");
  // The target is a local, so the device must not keep pointing at it.
  device->target = nullptr;
}

// Hands out whichever depth buffer the test puts in, null until then.
struct DepthScheme : qlRenderScheme {
  qlDepthBuffer* GetDepthBuffer() override { return depth; }
  qlDepthBuffer* depth = nullptr;
};

TEST_F(FogTest, DisplayWrapsEachFoggedListInItsPass) {
  qlDepthBuffer depth(64, 64, 16);  // the pass as one sprite a field
  Target target;
  target.SetDepthBuffer(&depth);
  DepthScheme scheme;
  // The scheme and the target share one depth buffer, which the fog is later expected to use as
  // its texture.
  scheme.depth = &depth;
  device->target = &target;
  device->scheme = &scheme;

  qlSceneFog& fog = scene->GetEnvironment()->GetFog();
  fog.SetType(qlFogType_Linear);
  fog.SetFogRenderMode(0, qlFogRenderMode_Pass);
  fog.SetFogRenderMode(1, qlFogRenderMode_MarkedPixels);
  new LoggingNode(scene, "ground", mlVector3D(50.0f, 0.0f, 0.0f), 0);
  // The last argument places this node in list 1 and the ground in list 0, so each is drawn under
  // a different fog mode.
  new LoggingNode(scene, "sky", mlVector3D(50.0f, 0.0f, 0.0f), 1);
  qlDisplayListPerNode list1(4);
  qlSceneDisplay display;
  display.SetViewport(&viewport);
  display.SetCamera(camera);
  display.SetDisplayList(1, &list1);
  // List 1 is drawn before list 0, and each list is followed by its own pass, a fog sprite and
  // then the fill. Only the list with marked pixels gets an extra fill in front.
  display.Render();

  // Before list 1 draws, the marks already in the frame are cleared.
  EXPECT_EQ((std::vector<std::string>{"fill", "draw sky", "fog", "fill", "draw ground", "fog", "fill"}), Passes(64));
  EXPECT_EQ(&depth, fog.GetPS2Fog().GetTextureBuffer());
  // The clear writes the mark bit alone; list 1's pixels were marked while
  // it drew, and only then.
  const std::vector<std::string> masks = device->Lines("state 15");
  // Guards the reads of masks[0] and masks[2] below.
  ASSERT_LE(3u, masks.size());
  EXPECT_EQ("state 15 80000000", masks[0]);
  EXPECT_EQ("state 15 ffffffff", masks[2]);  // after the clear's mask is put back
  EXPECT_NE(masks.end(), std::find(masks.begin(), masks.end(), "state 15 00ffffff"));
  EXPECT_TRUE(fog.IsFogTableValid());
  device->target = nullptr;
  device->scheme = nullptr;
}

TEST_F(FogTest, DualFieldPassCoversBothFieldImages) {
  qlDepthBuffer depth(64, 64, 16);  // the pass as one sprite a field
  Target target;
  target.SetDepthBuffer(&depth);
  device->target = &target;
  qlxSceneFog_PS2& fog = scene->GetEnvironment()->GetFog().GetPS2Fog();
  qlSceneDisplay display;
  // Half the height of the 64-line target, so one viewport covers just one of the two field
  // images.
  qlViewport half(qlDeviceRect(0.0f, 0.0f, 64.0f, 32.0f));
  display.SetViewport(&half);
  struct Case {
    // -1 stands for no separate fields, 0 and 1 for the first and second field.
    int context;
    std::vector<std::string> rects;
  };
  const Case cases[] = {
      {-1, {"rect 0 0 64 64 ffffffff", "rect 0 0 64 64 ffffffff"}},
      {0,
       {"rect 0 0 64 32 ffffffff", "rect 0 32 64 64 ffffffff", "rect 0 0 64 32 ffffffff", "rect 0 32 64 64 ffffffff"}},
      // The second field first clears the marks the first one left.
      {1,
       {"rect 0 0 64 32 3f000000", "rect 0 32 64 64 3f000000", "rect 0 0 64 32 ffffffff", "rect 0 32 64 64 ffffffff",
        "rect 0 0 64 32 ffffffff", "rect 0 32 64 64 ffffffff"}},
  };
  for (const Case& c : cases) {
    display.SetMotionContext(c.context);
    // The motion context reaches the pass through this global, so it is set just around Render and
    // cleared before the local display goes.
    g_currentSceneDisplay = &display;
    device->log.clear();
    fog.Render(false);
    g_currentSceneDisplay = nullptr;
    std::vector<std::string> got;
    // Keeps rectangles starting at x = 0 that have 64 among their coordinates; the narrower ones
    // of the depth copy drop out.
    for (const std::string& l : device->Lines("rect 0 "))
      if (l.find(" 64 ") != std::string::npos) got.push_back(l);
    EXPECT_EQ(c.rects, got) << c.context;
  }
  device->target = nullptr;
}

}  // namespace
