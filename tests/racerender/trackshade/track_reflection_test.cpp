// The track reflection: its rectangles, nothing drawn below sky state 0.6,
// the blur through the host GS (the corner image shrunk and stretched over
// the view), and the team colours of the car reflections from their
// database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "platform/hostfs/pf_hostfs.h"
#include "racerender/GX_TrackReflection.h"
#include "racerender/RE_TextureRenderSurface.h"
#include "trackshade_doubles.h"
#include "z8_restore.h"

namespace {

TEST(TrackReflectionSizes, PowersOfTwoAndTheViewsRectangles) {
  const int cases[][2] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {128, 128}, {129, 256}};
  for (const auto& c : cases) EXPECT_EQ(gxNextPowerOfTwo(c[0]), c[1]) << c[0];
  struct Case {
    qlDeviceRect view;
    qlDeviceRect reflection, fraction;
  } views[] = {
      // The full screen: 128 x 112 in the corner, the whole frame covered.
      {qlDeviceRect(0, 0, 512, 448), qlDeviceRect(0, 0, 128, 112), qlDeviceRect(0, 0, 1, 1)},
      // The lower half of a split screen: its own corner, half the height.
      {qlDeviceRect(0, 224, 512, 448), qlDeviceRect(0, 224, 128, 280), qlDeviceRect(0, 0, 1, 0.5f)},
      {qlDeviceRect(256, 0, 512, 448), qlDeviceRect(256, 0, 384, 224), qlDeviceRect(0.5f, 0, 1, 1)},
  };
  for (const Case& c : views) {
    const qlDeviceRect r = gxTrackReflection::ReflectionRect(c.view);
    const qlDeviceRect f = gxTrackReflection::FractionRect(c.view, 512.0f, 448.0f);
    SCOPED_TRACE(c.view.y0 * 1000 + c.view.x0);
    EXPECT_FLOAT_EQ(r.x0, c.reflection.x0);
    EXPECT_FLOAT_EQ(r.y0, c.reflection.y0);
    EXPECT_FLOAT_EQ(r.x1, c.reflection.x1);
    EXPECT_FLOAT_EQ(r.y1, c.reflection.y1);
    EXPECT_FLOAT_EQ(f.x0, c.fraction.x0);
    EXPECT_FLOAT_EQ(f.y0, c.fraction.y0);
    EXPECT_FLOAT_EQ(f.x1, c.fraction.x1);
    EXPECT_FLOAT_EQ(f.y1, c.fraction.y1);
  }
}

// Each field's corner (128 x 112 of the buffer) as the reflection scene
// would leave it, in the view's units (the first white then black, the
// second black then white), over a grey view 512 x 448.
void DrawCorners(float secondField, float h) {
  qlRenderDeviceUtility::RenderRect(qlDeviceRect(0, 0, 512, 448), 0xFF808080u);
  qlRenderDeviceUtility::RenderRect(qlDeviceRect(0, 0, 64, h), 0xFFFFFFFFu);
  qlRenderDeviceUtility::RenderRect(qlDeviceRect(64, 0, 128, h), 0xFF000000u);
  qlRenderDeviceUtility::RenderRect(qlDeviceRect(0, secondField, 64, secondField + h), 0xFF000000u);
  qlRenderDeviceUtility::RenderRect(qlDeviceRect(64, secondField, 128, secondField + h), 0xFFFFFFFFu);
}

// After the pass, a dark grey strip over the view's right quarter halfway
// in depth: it shows only where the pass cleared the nearer depth the
// corners left behind.
constexpr int c_probeRed = 0x40;
void DrawBehindClearedDepth() {
  const int saved = g_depthConstant;
  qlPS2Internal_SetImmediateDepthConstant(0.5f);
  qlRenderDeviceUtility::RenderRect(qlDeviceRect(384, 0, 512, 448), 0xFF404040u);
  g_depthConstant = saved;
}

// A 512 x 448 view on the host GS, its two fields stacked 224 lines apart.
// Each field's corner holds a sharp picture as the reflection scene would
// leave it (the first white then black, the second black then white); the
// rest of the frame is grey.
class TrackReflectionBlur : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    m_restore(g_qlBetwixtFieldHeight)(g_qlBetwixtFieldOffset)(g_gxReflectCars)(g_reEnableBrakeLightCoronaReflection);
    g_qlBetwixtFieldHeight = c_h / 2;
    g_qlBetwixtFieldOffset = c_h / 2;
    SelectMode(qlPS2DisplayMode_640x448_NTSC);
    UseScheme(new qlDefaultRenderScheme(c_w, c_h, 32, 24));
    m_world = new qlScene;  // scenes go before the graphics library shuts down
    m_camera = new qlCamera;
    m_camera->SetParent(m_world, c_qlSceneNodeInsertTail);
  }
  void TearDown() override {
    m_camera->SetParent(nullptr, c_qlSceneNodeInsertTail);
    delete m_camera;
    delete m_world;
    m_restore.Now();
    DisplayTest::TearDown();
  }
  // One frame: the corner picture, then the reflection's pass; the frame
  // buffer read back as 0xRRGGBB.
  std::vector<uint32_t> DrawFrame(gxTrackReflection& reflection) {
    std::vector<uint32_t> px(size_t(c_w * c_h));
    qlRenderSurface* fb = nullptr;
    Frame([&] {
      fb = scheme->GetFrameBuffer(qlFrameBufferStatus_Back);
      DrawCorners(c_h / 2, 112);
      reflection.UpdateTexture(0, m_camera, qlDeviceRect(0, 0, c_w, c_h));
      DrawBehindClearedDepth();
      EXPECT_FALSE(reflection.IsRendering());
      EXPECT_EQ(m_camera->GetParent(), m_world);  // handed back
    });
    // The frame's list reaches the GS when the frame ends.
    device->BeginFrame();
    gsFlush();
    const uint32_t bp = uint32_t(fb->GetMemoryRange().start / 256);
    for (int y = 0; y < c_h; ++y)
      for (int x = 0; x < c_w; ++x) px[size_t(x + c_w * y)] = gsReadPixel(GS_PSMCT32, bp, c_w / 64, x, y) & 0xFFFFFF;
    device->EndFrame();
    return px;
  }
  static int Red(uint32_t p) { return int(p & 0xFF); }
  // Each field's corner covers its field: its left half the left half of
  // the view, its right half the right. No grey is left anywhere.
  static void ExpectCornersSpreadOverTheirFields(const std::vector<uint32_t>& px) {
    auto at = [&](int x, int y) { return Red(px[size_t(x + c_w * y)]); };
    const struct {
      int y;
      bool whiteLeft;
    } rows[] = {{5, true}, {100, true}, {215, true}, {232, false}, {300, false}, {440, false}};
    for (const auto& r : rows) {
      SCOPED_TRACE(r.y);
      const int left = r.whiteLeft ? 0xFF : 0x00, right = 0xFF - left;
      for (int x : {4, 40, 200, 236}) EXPECT_NEAR(at(x, r.y), left, 0x10) << x;
      for (int x : {276, 320, 360}) EXPECT_NEAR(at(x, r.y), right, 0x10) << x;
      // The whole target's depth was cleared for the view's drawing.
      for (int x : {400, 500}) EXPECT_NEAR(at(x, r.y), c_probeRed, 0x10) << x;
      // Stretched eight times from 64 texels, the edge is a ramp, not a step.
      const int mid = at(256, r.y);
      EXPECT_GT(mid, 0x20);
      EXPECT_LT(mid, 0xE0);
      for (int x = 240; x < 272; ++x) {
        if (r.whiteLeft) {
          EXPECT_GE(at(x, r.y) + 2, at(x + 1, r.y)) << x;
        } else {
          EXPECT_LE(at(x, r.y), at(x + 1, r.y) + 2) << x;
        }
      }
    }
  }

  static constexpr int c_w = 512, c_h = 448;
  z8Restore m_restore;
  TsEnvironment m_weather;
  qlScene* m_world = nullptr;
  qlCamera* m_camera = nullptr;
};

TEST_F(TrackReflectionBlur, BelowTheWetSkyNothingIsDrawnAtItTheCornerIsSpreadOverTheView) {
  gxTrackReflection reflection(true);
  EXPECT_EQ(gxTrackReflection::s_instance, &reflection);
  EXPECT_EQ(g_reEnableBrakeLightCoronaReflection, 0);
  ASSERT_NE(reflection.GetSmallSurface(0), nullptr);
  EXPECT_EQ(reflection.GetSmallSurface(0)->GetSize(), 64);
  EXPECT_EQ(reflection.GetSecondSurface(0)->GetSize(), 128);

  m_weather.skyState = 0.59f;
  std::vector<uint32_t> px = DrawFrame(reflection);
  EXPECT_EQ(reflection.GetDrawCount(), 0);
  EXPECT_EQ(Red(px[size_t(400 + c_w * 100)]), 0x80);  // the grey is untouched
  EXPECT_EQ(Red(px[size_t(10 + c_w * 10)]), 0xFF);
  EXPECT_EQ(Red(px[size_t(400 + c_w * 300)]), 0x80);

  // The sky joins the reflection scene for the pass and goes back after.
  qlSceneNode* sky = new qlSceneNode;
  sky->SetParent(m_world, c_qlSceneNodeInsertTail);
  sky->SetDisplayListIndex(3);
  m_weather.sky = sky;
  m_weather.skyState = 0.6f;
  px = DrawFrame(reflection);
  EXPECT_EQ(sky->GetParent(), m_world);
  EXPECT_EQ(sky->GetDisplayListIndex(), 3);
  EXPECT_EQ(reflection.GetReflectionScene()->GetFirstChild(), nullptr);
  EXPECT_EQ(reflection.GetDrawCount(), 1);
  ExpectCornersSpreadOverTheirFields(px);
  EXPECT_FALSE(reflection.IsRendering());
}

// A reflection scene drawn field by field ends on the second field's
// drawing offset, its images one field lower; the blur must still shrink
// each corner and stretch it over its own field.
class TrSecondFieldSky : public qlSceneNode {
 public:
  TrSecondFieldSky() { AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree); }
  void Render() override {
    ++renders;
    const uint64_t xy = qlRenderDevice_PlayStation2::GetGSRegister(c_xyOffset1);
    const uint64_t y = (((xy >> 32) & 0xFFFFu) - uint64_t(8 + 16 * g_qlBetwixtFieldOffset)) & 0xFFFFu;
    qlRenderDevice_PlayStation2::SetGSRegister(c_xyOffset1, (xy & ~(uint64_t(0xFFFF) << 32)) | y << 32);
  }
  static constexpr uint64_t c_xyOffset1 = 0x18;
  int renders = 0;
};

TEST_F(TrackReflectionBlur, TheSceneSecondFieldOffsetDoesNotMoveTheBlur) {
  gxTrackReflection reflection(true);
  TrSecondFieldSky* sky = new TrSecondFieldSky;
  sky->SetParent(m_world, c_qlSceneNodeInsertTail);
  m_weather.sky = sky;
  m_weather.skyState = 0.9f;
  const std::vector<uint32_t> px = DrawFrame(reflection);
  ASSERT_EQ(sky->renders, 1);
  ExpectCornersSpreadOverTheirFields(px);
}

// The game's 512 x 448 scheme (a 16-bit back buffer twice as high, 24-bit
// depth) with the rest of video memory taken, as the race's texture regions
// take it: the surfaces live in each arrangement's depth buffer, and a wet
// frame in either arrangement still blurs the first field's corner over its
// field.
class TrackReflectionSupersampled : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    m_restore(g_qlBetwixtFieldHeight)(g_qlBetwixtFieldOffset)(g_gxReflectCars)(g_reEnableBrakeLightCoronaReflection);
    g_qlBetwixtFieldHeight = g_qlBetwixtFieldOffset = c_h;
    SelectMode(EncodeDisplayMode(3, 7, 0, 0));
    m_ss = new qlSupersamplingRenderScheme(c_w, c_h, 16, 16, 24, 1.0f, 2.0f);
    UseScheme(m_ss);
    qlVideoMemoryPartition* user = g_videoMemoryUserPartition;
    // Up to the system's own textures, less what the race leaves for
    // textures loaded on demand.
    int top = 0x400000;
    for (int i = 0; i < g_videoMemorySystemPartition->GetChildCount(); ++i) {
      const qlVideoMemoryObject* o = g_videoMemorySystemPartition->GetChild(i);
      if (o != qlDefaultTextureRegion::s_instance && o->GetMemoryRange().end > o->GetMemoryRange().start)
        top = std::min(top, o->GetMemoryRange().start);
    }
    const int free = top - user->GetMemoryRangeUsed().end;
    m_filler = new qlVideoMemoryObject(user);
    m_filler->SetName("TrackTextures");
    m_filler->Allocate(free - 24576, qlVideoObjectAllocationContext());
    m_world = new qlScene;
    m_camera = new qlCamera;
    m_camera->SetParent(m_world, c_qlSceneNodeInsertTail);
  }
  void TearDown() override {
    m_camera->SetParent(nullptr, c_qlSceneNodeInsertTail);
    delete m_camera;
    delete m_world;
    delete m_filler;
    m_restore.Now();
    DisplayTest::TearDown();
  }
  static bool Inside(const qlVideoMemoryRange& r, const qlVideoMemoryObject* o) {
    return o && r.start >= o->GetMemoryRange().start && r.end <= o->GetMemoryRange().end && r.end > r.start;
  }
  static bool Apart(const qlVideoMemoryRange& r, const qlVideoMemoryObject* o) {
    return r.end <= o->GetMemoryRange().start || o->GetMemoryRange().end <= r.start;
  }

  static constexpr int c_w = 512, c_h = 448;
  z8Restore m_restore;
  TsEnvironment m_weather;
  qlSupersamplingRenderScheme* m_ss = nullptr;
  qlVideoMemoryObject* m_filler = nullptr;
  qlScene* m_world = nullptr;
  qlCamera* m_camera = nullptr;
};

TEST_F(TrackReflectionSupersampled, TheSurfacesShareTheArrangementsDepthAndTheBlurStillCoversTheField) {
  gxTrackReflection reflection(true);
  for (int a = 0; a < 2; ++a) {
    SCOPED_TRACE(a);
    ASSERT_NE(reflection.GetSmallSurface(a), nullptr);
    ASSERT_NE(reflection.GetSmallSurface(a)->GetSurface(), nullptr);
    ASSERT_NE(reflection.GetSecondSurface(a)->GetSurface(), nullptr);
    const qlVideoMemoryRange small = reflection.GetSmallSurface(a)->GetSurface()->GetMemoryRange();
    const qlVideoMemoryRange second = reflection.GetSecondSurface(a)->GetSurface()->GetMemoryRange();
    const qlDepthBuffer* depth = m_ss->GetDepthBufferForArrangement(a);
    EXPECT_TRUE(Inside(small, depth));
    EXPECT_TRUE(Inside(second, depth));
    EXPECT_TRUE(small.end <= second.start);
    // Neither the picture on show nor the back buffer is touched.
    EXPECT_TRUE(Apart(small, m_ss->GetFrameBufferForArrangement(0, 1 - a)));
    EXPECT_TRUE(Apart(second, m_ss->GetFrameBufferForArrangement(0, 1 - a)));
    EXPECT_TRUE(Apart(small, m_ss->GetFrameBufferForArrangement(1, a)));
  }
  // A later object of the partition still goes after the filler.
  qlVideoMemoryObject after(g_videoMemoryUserPartition);
  after.Allocate(256, qlVideoObjectAllocationContext());
  EXPECT_EQ(after.GetMemoryRange().start, m_filler->GetMemoryRange().end);

  m_weather.skyState = 1.0f;
  bool seen[2] = {false, false};
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    // Drawing and reading take two frames: an empty one between gives the
    // second pass the other arrangement.
    if (frame == 1) Frame(nullptr);
    seen[m_ss->GetCurrentBufferArrangementIndex() & 1] = true;
    qlRenderSurface* back = nullptr;
    Frame([&] {
      // Drawn at the scheme's own scale, (1, 2): each field's corner is
      // 128 x 112 rows of the back buffer, the second 448 rows down.
      back = m_ss->GetFrameBuffer(qlFrameBufferStatus_Back);
      DrawCorners(c_h / 2, 56);
      reflection.UpdateTexture(0, m_camera, qlDeviceRect(0, 0, c_w, c_h));
      DrawBehindClearedDepth();
    });
    device->BeginFrame();
    gsFlush();
    const uint32_t bp = uint32_t(back->GetMemoryRange().start / 256);
    auto red = [&](int x, int y) { return int(gsReadPixel(GS_PSMCT16, bp, c_w / 64, x, y) & 0x1F) << 3; };
    // Rows of the back buffer: the first field white then black, the
    // second black then white, each over its own 448 rows.
    const struct {
      int y;
      bool whiteLeft;
    } rows[] = {{5, true}, {200, true}, {440, true}, {452, false}, {700, false}, {890, false}};
    for (const auto& r : rows) {
      const int left = r.whiteLeft ? 0xF8 : 0x00, right = 0xF8 - left;
      for (int x : {4, 40, 200, 236}) EXPECT_NEAR(red(x, r.y), left, 0x18) << x << "," << r.y;
      for (int x : {276, 320, 360}) EXPECT_NEAR(red(x, r.y), right, 0x18) << x << "," << r.y;
      // The depth of both fields was cleared for the view's drawing.
      for (int x : {400, 500}) EXPECT_NEAR(red(x, r.y), c_probeRed, 0x18) << x << "," << r.y;
    }
    device->EndFrame();
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  EXPECT_EQ(reflection.GetDrawCount(), 2);
}

// The colour database of the car reflections, written from the text form
// beside this test into a disc of its own.
class TeamColours : public testing::Test {
 protected:
  void SetUp() override {
    m_oldRoot = pfDataRoot();
    m_restore(g_zorUseFinalMedia)(gxReflectionOfCarsInputs::s_installed);
    g_zorUseFinalMedia = false;
    pfSetDataRoot((std::string(Z8_TEST_DIR) + "/data").c_str());
    bqDirectory::ResetForTesting();
    std::string dictionary, database;
    zorString message;
    ASSERT_TRUE(tjWriter::Build(zorString("effects/ReflectionOfCars.tmd"), true, &dictionary, &message))
        << message.c_str();
    ASSERT_TRUE(tjWriter::Build(zorString("effects/ReflectionOfCars.tdb"), true, &database, &message))
        << message.c_str();
    tjDictionaryManager::RemoveAllDictionaries();
    // One folder a case: CTest runs the cases side by side.
    const std::string parent = std::string(Z8_BINARY_DIR) + "/trackshade_colours";
    mkdir(parent.c_str(), 0777);
    const std::string base = parent + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(base.c_str(), 0777);
    mkdir((base + "/effects").c_str(), 0777);
    std::ofstream(base + "/effects/ReflectionOfCars.bmd", std::ios::binary) << dictionary;
    std::ofstream(base + "/effects/ReflectionOfCars.bdb", std::ios::binary) << database;
    pfSetDataRoot(base.c_str());
    bqDirectory::ResetForTesting();
  }
  void TearDown() override {
    tjDictionaryManager::RemoveAllDictionaries();
    pfSetDataRoot(m_oldRoot.c_str());
    bqDirectory::ResetForTesting();
  }
  z8Restore m_restore;
  std::string m_oldRoot;
};

TEST_F(TeamColours, TheFirstTeamOfTheNameGivesItsColourBrightened) {
  gxReflectionOfCars cars;  // no model archive: no car reflections
  ASSERT_TRUE(cars.HasTeamColours());
  EXPECT_EQ(cars.GetCarCount(), 0);
  const struct {
    const char* team;
    qlColor colour;
  } cases[] = {
      {"Corvane", qlColor(0.7f, 0.35f, 0.175f, 0.7f)},
      {"corvane", qlColor(0.7f, 0.35f, 0.175f, 0.7f)},  // case aside; the first match wins
      {"Halden Blue", qlColor(0.14f, 0.28f, 0.84f, 0.7f)},
      // Unknown: yellow with alpha 0, so nothing is seen under the car.
      {"Halden", qlColor(1.0f, 1.0f, 0.0f, 0.0f)},
      {"", qlColor(1.0f, 1.0f, 0.0f, 0.0f)},
  };
  for (const auto& c : cases) {
    const qlColor got = cars.TeamNameToColor(zorString(c.team));
    SCOPED_TRACE(c.team);
    EXPECT_NEAR(got.r, c.colour.r, 1e-5f);
    EXPECT_NEAR(got.g, c.colour.g, 1e-5f);
    EXPECT_NEAR(got.b, c.colour.b, 1e-5f);
    EXPECT_NEAR(got.a, c.colour.a, 1e-5f);
  }
}

TEST_F(TeamColours, WithoutTheDatabaseEveryTeamIsUnseen) {
  pfSetDataRoot(Z8_BINARY_DIR);
  bqDirectory::ResetForTesting();
  gxReflectionOfCars cars;
  EXPECT_FALSE(cars.HasTeamColours());
  EXPECT_EQ(cars.TeamNameToColor(zorString("Corvane")).a, 0.0f);
}

}  // namespace
