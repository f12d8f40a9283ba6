// Full-screen effects: the lens block in both stored forms, the blur
// strengths from the camera's turn and speed, the trigger table and what
// fires it, the surfaces each effect mask makes, the depth-of-field budget,
// the polar transforms and the depth constant of a distance.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_EulerAngles.h"
#include "foundation/ML_Quaternion.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "racerender/RE_FullScreenEffectManager.h"
#include "racerender/RE_FullScreenEffectPasses.h"
#include "tests/z8_fatal.h"
#include "z8_restore.h"

namespace {

// A frame buffer without a texture: the tests need its size, bit depth, name and attached depth
// buffer, which the base class holds.
class FxFrameBuffer : public qlFrameBuffer {
 public:
  FxFrameBuffer(int w, int h, int d) : qlFrameBuffer(w, h, d) {}
  qlTexture* GetTexture() override { return nullptr; }
};

// Hands out buffers it does not own: the fixture keeps the frame alive. Both pointers start null,
// so a test that needs a frame calls UseFrame first, and any status but 1 gets null.
class FxScheme : public qlRenderScheme {
 public:
  qlFrameBuffer* GetFrameBuffer(qlFrameBufferStatus status) override { return status == 1 ? back : nullptr; }
  qlDepthBuffer* GetDepthBuffer() override { return depth; }
  qlFrameBuffer* back = nullptr;
  qlDepthBuffer* depth = nullptr;
};

// Makes frame and depth buffers of the asked kind, logs creations and
// deletions by name, and keeps render states and options.
class FxDevice : public qlRenderDeviceBase {
 public:
  qlRenderSurface* CreateRenderSurface(int w, int h, int bpp, qlRenderSurfaceType type,
                                       qlVideoObjectAllocationContext* context) override {
    // The log entry encodes the request: "512x32 24 kind 2 shared" is a 512 by 32 surface of 24
    // bits and type 2 whose context named a reference object. A null context counts as not shared.
    made.push_back(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(bpp) + " kind " +
                   std::to_string(int(type)) + (context && context->referenceObject ? " shared" : ""));
    // Any type but the depth buffer becomes a frame buffer, which makes the cast to qlFrameBuffer
    // in the surface test valid. The object lives until it comes back through DeleteRenderSurface.
    if (type == qlRenderSurfaceType_DepthBuffer) return new qlDepthBuffer(w, h, bpp);
    return new FxFrameBuffer(w, h, bpp);
  }
  void DeleteRenderSurface(qlRenderSurface* s) override {
    // The name is copied into the log before the delete, because the surface is gone afterwards.
    // The log keeps the order of deletion.
    deleted.push_back(s->GetName().c_str());
    delete s;
  }
  qlRenderScheme* GetRenderScheme() override { return scheme; }
  void SetRenderState(qlRenderState s, int v) override { states[int(s)] = v; }
  int GetRenderState(qlRenderState s) override { return states[int(s)]; }
  void SetRenderOption(qlRenderOption o, bool v) override { options[int(o)] = v; }
  bool GetRenderOption(qlRenderOption o) override { return options[int(o)]; }

  qlRenderScheme* scheme = nullptr;
  std::vector<std::string> made, deleted;
  std::map<int, int> states;
  std::map<int, bool> options;
};

class FxTest : public testing::Test {
 protected:
  void SetUp() override {
    restore(qlRenderDeviceBase::s_instance)(g_reFreeVU1PacketWords)(g_reFullScreenEffectManagerCurrentlyInFrame);
    qlRenderDeviceBase::s_instance = &device;
    scheme.reset(new FxScheme);
    device.scheme = scheme.get();
  }
  void TearDown() override {
    device.scheme = nullptr;
    scheme.reset();
  }
  void UseFrame(int bits) {
    // Replacing the frame deletes the old one, so the scheme's pointer has to be set again
    // straight after. The bit depth matters to the tests: with 16 bits depth of field gets its
    // strip buffers, with 32 it does not.
    frame.reset(new FxFrameBuffer(512, 896, bits));
    scheme->back = frame.get();
  }
  std::vector<std::string> Names(const reFullScreenEffectManager& m) {
    std::vector<std::string> out;
    for (int i = 0; i < reFullScreenEffectManager::Surface_Count; ++i)
      if (m.GetSurface(reFullScreenEffectManager::SurfaceIndex(i))) out.push_back(reFullScreenEffectManager::c_surfaceNames[i]);
    return out;
  }

  z8Restore restore;
  FxDevice device;
  std::unique_ptr<FxScheme> scheme;
  std::unique_ptr<FxFrameBuffer> frame;
};

// ----------------------------------------------------------------- lens

TEST_F(FxTest, LensPropertiesRoundTripInTextAndBinaryAndRefuseOtherVersions) {
  // The spectral shift of -2 differs from the default 1, which lets the loop below tell a stored
  // value from an untouched one. The coordinates are exact binary fractions, so the position can
  // be compared for equality even after passing through text.
  reFullScreenEffect_LensProperties written(mlVector3D(1.5f, -2.0f, 30.25f), 120.0f, 640.5f, 0.75f, 3, -2);
  // Text: labels and new lines, no spectral shift.
  bqTextStringOutputStream textOut;
  {
    bqSerialiser s(textOut);
    written.Serialise(s);
  }
  const std::string text = textOut.Text();
  for (const char* label : {"LensProperties", "Version:", "FocusPosition:", "FarDepthOfFieldBegin:",
                            "FarDepthOfFieldEnd:", "FarDepthOfFieldIntensity:", "FarDepthOfFieldLayerCount:"})
    EXPECT_NE(std::string::npos, text.find(label)) << label;
  reFullScreenEffect_LensProperties fromText;
  {
    bqTextMemoryInputStream in(text.data(), int(text.size()));
    bqSerialiser s(in);
    fromText.Serialise(s);
    EXPECT_TRUE(s.Good());
  }
  // Binary: the values alone.
  bqBinaryGrowingOutputStream binOut;
  {
    bqSerialiser s(binOut);
    written.Serialise(s);
  }
  EXPECT_EQ(std::string::npos, binOut.Bytes().find("FocusPosition"));
  reFullScreenEffect_LensProperties fromBinary;
  {
    bqBinaryMemoryInputStream in(binOut.Bytes().data(), int(binOut.Bytes().size()));
    bqSerialiser s(in);
    fromBinary.Serialise(s);
    EXPECT_TRUE(s.Good());
  }
  for (const reFullScreenEffect_LensProperties* r : {&fromText, &fromBinary}) {
    EXPECT_EQ(written.m_focusPosition, r->m_focusPosition);
    EXPECT_FLOAT_EQ(120.0f, r->m_farDepthOfFieldBegin);
    EXPECT_FLOAT_EQ(640.5f, r->m_farDepthOfFieldEnd);
    EXPECT_FLOAT_EQ(0.75f, r->m_farDepthOfFieldIntensity);
    EXPECT_EQ(3, r->m_farDepthOfFieldLayerCount);
    EXPECT_EQ(1, r->m_spectralShift);  // not stored: the default stays
  }
  std::string v2 = text;
  const size_t at = v2.find("Version:");
  // The first '1' from the label onwards is the version number, ahead of the digits in values such
  // as 1.5 and 120.
  v2.replace(v2.find('1', at), 1, "2");
  EXPECT_FATAL(
      {
        bqTextMemoryInputStream in(v2.data(), int(v2.size()));
        bqSerialiser s(in);
        reFullScreenEffect_LensProperties l;
        l.Serialise(s);
      },
      "Error serialising camera lens properties. Incorrect version. Found v2, required v1");
}

// ----------------------------------------------------------------- strengths

TEST(FxStrength, BlurLevelIsThreePointThreeTimesTheNaturalLogCappedAt299) {
  // At b = 2.46 the formula gives 3.321928 x 0.90016 = 2.9903, just past the cap, so this case
  // sits where curve and cap meet. Below 1 the logarithm would be negative, and the level stays 0.
  struct {
    float b, level;
  } cases[] = {{0.5f, 0.0f}, {0.999f, 0.0f}, {1.0f, 0.0f}, {2.0f, 3.321928f * 0.6931472f},
               {2.46f, 2.99f}, {10.0f, 2.99f}};
  for (const auto& c : cases) EXPECT_NEAR(c.level, reHorizontalBlurLevelForChange(c.b), 2e-3f) << c.b;
  // Base 10 would give 1.0 at b = 2; the natural logarithm gives 2.30.
  EXPECT_GT(reHorizontalBlurLevelForChange(2.0f), 2.2f);
}

TEST(FxStrength, HighSpeedIntensityRisesAsTheSquareBetween290And330) {
  const float dt = 1.0f / 30.0f;
  // Converts km/h to metres travelled in one frame, the unit the function takes: 310 km/h is 86.1
  // m/s, or 2.87 m in 1/30 s. The intensity there is ((310 - 290) / 40) squared, 0.25.
  auto perFrame = [dt](float kph) { return kph * 1000.0f / 3600.0f * dt; };
  struct {
    float kph, intensity;
  } cases[] = {{200.0f, 0.0f}, {290.0f, 0.0f}, {310.0f, 0.25f}, {330.0f, 1.0f}, {400.0f, 1.0f}};
  for (const auto& c : cases) EXPECT_NEAR(c.intensity, reHighSpeedBlurIntensityForSpeed(perFrame(c.kph), dt), 1e-4f) << c.kph;
}

TEST_F(FxTest, TheCamerasTurnBetweenFramesSetsTheBlurLevel) {
  qlSceneDisplay display;
  qlScene scene;
  qlCamera camera;
  camera.SetParent(&scene, c_qlSceneNodeInsertTail);
  camera.SetFieldOfView(90.0f);
  display.SetCamera(&camera);
  reFullScreenEffectManager m(&display);
  m.EnableEffect(reFullScreenEffect_HorizontalBlurBetweenFrames, true);
  // Each call is one whole frame, and the manager compares its yaw with that of the call before,
  // so the order of the calls below matters.
  auto turnTo = [&](float yaw) {
    camera.SetOrientation(mlQuaternionFromEulerAngles(mlEulerAngles(0.0f, 0.0f, yaw)));
    m.BeginFrame(g_reFullScreenEffect_LensProperties_Default);
    const float level = m.GetHorizontalBlurLevel();
    m.EndFrame();
    return level;
  };
  EXPECT_EQ(0.0f, turnTo(1.0f));  // no previous frame
  // fov 90: b = 4 |d|; below 0.25 rad nothing, at 1 rad the cap.
  EXPECT_EQ(0.0f, turnTo(1.2f));
  EXPECT_NEAR(3.321928f * std::log(4.0f * 0.5f), turnTo(1.7f), 3e-3f);
  // Turning back by 1 rad counts by its size: b = 4 would give 4.61, which is cut to 2.99.
  EXPECT_FLOAT_EQ(2.99f, turnTo(0.7f));
  // Across the +-pi seam the change is normalised.
  turnTo(3.1f);
  // The new yaw is about -2.683, so the plain difference from 3.1 is -5.783. One full turn added
  // makes it 0.5 rad, which gives b = 2 and a level of about 2.30.
  EXPECT_NEAR(3.321928f * std::log(4.0f * 0.5f), turnTo(3.1f + 0.5f - 6.2831853f), 3e-3f);
}

// Flat ground whose plane lies at a set height.
class FxGround : public plCollisionSceneDatabase {
 public:
  explicit FxGround(float z) : m_z(z) {}
  bool HasHeightTest() override { return true; }
  bool GetHeightAboveGround(plHeightMapResult& r, const mlVector3D& p, int hint) override {
    // The height is signed: a point below the plane gets a negative one, which the case with the
    // ground at 12 m and the camera at 10 m relies on. The plane has no edge, so the test succeeds
    // at every position.
    r.m_height = p.z - m_z;
    r.m_normal = mlVector3D(0.0f, 0.0f, 1.0f);
    r.m_material = nullptr;
    r.m_surfaceType = 0;
    r.m_areaHint = hint;
    return true;
  }
  float m_z;
};

// The streak blur's centre follows the horizon: the point 500 m ahead
// brought down onto the ground under the camera, its angle below the view
// axis over the field of view in degrees. Without a height map the horizon
// is the view axis.
TEST_F(FxTest, TheHighSpeedBlursCentreDropsToTheGroundAheadOfTheCamera) {
  qlSceneDisplay display;
  qlScene scene;
  qlCamera camera;
  camera.SetParent(&scene, c_qlSceneNodeInsertTail);
  camera.SetFieldOfView(60.0f);
  display.SetCamera(&camera);
  // This is about 2.96 m, and 320 km/h lies inside the rise from 290 to 330, so the intensity is
  // above zero as the ASSERT_GT below requires.
  const float step = 320.0f / 3.6f / 30.0f;  // 320 km/h a frame
  struct {
    bool ground;
    float groundZ, cameraZ;
  } cases[] = {{false, 0.0f, 10.0f}, {true, 0.0f, 10.0f}, {true, 0.0f, 2.0f}, {true, 95.0f, 100.0f}, {true, 12.0f, 10.0f}};
  for (const auto& c : cases) {
    FxGround ground(c.groundZ);
    if (c.ground) plCollisionScene::RegisterDatabase(&ground);
    reFullScreenEffectManager m(&display);
    m.EnableEffect(reFullScreenEffect_HighSpeedBlur, true);
    // Speed comes from the change of position between two frames, and a new manager has no earlier
    // position, so the first frame sets the start and the second gives the speed.
    for (int frame = 0; frame < 2; ++frame) {
      camera.SetPosition(mlVector3D(step * float(frame), 0.0f, c.cameraZ));
      m.BeginFrame(g_reFullScreenEffect_LensProperties_Default);
      m.EndFrame();
    }
    // The registered ground is a local, so it is taken out before the iteration ends, and ahead of
    // ASSERT_GT, which leaves the test at once when it fails.
    if (c.ground) plCollisionScene::DeregisterDatabase(&ground);
    ASSERT_GT(m.GetHighSpeedBlurIntensity(), 0.0f);
    const float height = c.ground ? c.cameraZ - c.groundZ : 0.0f;
    // Ground above the camera lifts the horizon over the axis.
    const float want = std::atan2(height, 500.0f) / (0.017453292f * 60.0f);
    // The relative tolerance vanishes at zero, so a fixed 2e-4 is added for the case without
    // ground.
    EXPECT_NEAR(want, m.GetHighSpeedBlurCentreOffset(), 0.03f * std::fabs(want) + 2e-4f) << c.ground << " " << c.groundZ << " " << c.cameraZ;
  }
}

// ----------------------------------------------------------------- triggers

TEST_F(FxTest, TiesAreUniqueAFullTableDropsTiesAndUntyingFreesEverySlot) {
  reFullScreenEffectManager m(nullptr);
  // Counts the slots whose effect is not None, the mark of a free slot. Untying puts both numbers
  // of a slot back to None.
  auto used = [&m] {
    int n = 0;
    for (int i = 0; i < reFullScreenEffectManager::c_triggerSlotCount; ++i) {
      int e, t;
      m.GetTriggerSlot(i, e, t);
      n += e != reFullScreenEffect_None;
    }
    return n;
  };
  m.TieEffectToTrigger(reFullScreenEffect_DepthOfFieldBlur, reFullScreenEffectTrigger_DisplayList0);
  m.TieEffectToTrigger(reFullScreenEffect_DepthOfFieldBlur, reFullScreenEffectTrigger_DisplayList0);
  EXPECT_EQ(1, used());
  m.UntieEffectFromTrigger(reFullScreenEffect_HighSpeedBlur, reFullScreenEffectTrigger_EndOfFrame);  // never tied
  EXPECT_EQ(1, used());
  // 6 effects x 4 triggers = 24 distinct pairs, then repeats of the first ones.
  for (int e = 0; e < 6; ++e)
    for (int t = 0; t < 4; ++t) m.TieEffectToTrigger(reFullScreenEffectType(e), reFullScreenEffectTrigger(t));
  // The pair tied before the loop is one of the 24, so tying it again adds nothing.
  EXPECT_EQ(24, used());
  m.UntieEffectFromTrigger(reFullScreenEffect_DepthOfFieldBlur, reFullScreenEffectTrigger_DisplayList0);
  EXPECT_EQ(23, used());
  int e, t;
  m.GetTriggerSlot(0, e, t);
  EXPECT_EQ(reFullScreenEffect_None, e);
  EXPECT_EQ(reFullScreenEffectTrigger_None, t);
  // The freed first slot takes the next tie; a pair already held elsewhere does not move.
  m.TieEffectToTrigger(reFullScreenEffect_BadWeatherDimmer, reFullScreenEffectTrigger_DisplayList2);
  EXPECT_EQ(23, used());
  m.TieEffectToTrigger(reFullScreenEffect_HighSpeedBlur, reFullScreenEffectTrigger(7));
  m.GetTriggerSlot(0, e, t);
  EXPECT_EQ(reFullScreenEffect_HighSpeedBlur, e);
  EXPECT_EQ(7, t);
}

TEST_F(FxTest, AFullTableKeepsItsThirtyTwoTies) {
  reFullScreenEffectManager m(nullptr);
  // Effect numbers past the table's kinds still count as ties: fill all 32.
  for (int i = 0; i < 33; ++i) m.TieEffectToTrigger(reFullScreenEffectType(7 + i), reFullScreenEffectTrigger_EndOfFrame);
  int e, t;
  // Effects 7 to 38 fill slots 0 to 31 in order. The 33rd tie, effect 39, finds no free slot and
  // is dropped without replacing another, which the loop below checks slot by slot.
  m.GetTriggerSlot(31, e, t);
  EXPECT_EQ(7 + 31, e);
  for (int i = 0; i < 32; ++i) {
    m.GetTriggerSlot(i, e, t);
    EXPECT_NE(7 + 32, e);
  }
}

// The skipping flag serves as the sign that the effect ran: it starts false and turns true on the
// first run with this little room.
TEST_F(FxTest, EffectsFireOnTheirTriggerOnlyInsideAFrameAndOnceBuffersAreAllowed) {
  UseFrame(16);
  int room = 100000;  // below the budget: a depth-of-field run starts skipping
  static int* s_room;
  s_room = &room;
  g_reFreeVU1PacketWords = [] { return *s_room; };
  reFullScreenEffectManager m(nullptr);
  m.TieEffectToTrigger(reFullScreenEffect_DepthOfFieldBlur, reFullScreenEffectTrigger_DisplayList0);
  // The behaviours are given a trigger but no manager. They act on the one that is in its frame,
  // so outside BeginFrame and EndFrame they do nothing.
  reTriggerFullScreenEffectDisplayListBehaviour list0(reFullScreenEffectTrigger_DisplayList0);
  reTriggerFullScreenEffectDisplayListBehaviour list1(reFullScreenEffectTrigger_DisplayList1);

  m.PerformEffect(reFullScreenEffect_DepthOfFieldBlur);  // buffers not allowed yet
  EXPECT_FALSE(m.IsSkippingDepthOfField());
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  list0.PostRender();  // outside every frame
  EXPECT_FALSE(m.IsSkippingDepthOfField());
  m.BeginFrame(g_reFullScreenEffect_LensProperties_Default);
  EXPECT_EQ(&m, reGetFullScreenEffectManager());
  list1.PostRender();
  EXPECT_FALSE(m.IsSkippingDepthOfField());
  list0.PostRender();
  EXPECT_TRUE(m.IsSkippingDepthOfField());
  m.EndFrame();
  EXPECT_EQ(nullptr, reGetFullScreenEffectManager());
  EXPECT_FALSE(m.IsInFrame());
  // A trigger node fires its own number on its manager.
  m.GetTriggerNode(0)->Render();
  EXPECT_TRUE(m.IsSkippingDepthOfField());
  {
    reFullScreenEffectManager gone(nullptr);
    // EndFrame is left out so that the manager dies inside its frame; a pointer to it left in the
    // global would dangle.
    gone.BeginFrame(g_reFullScreenEffect_LensProperties_Default);
  }
  EXPECT_EQ(nullptr, g_reFullScreenEffectManagerCurrentlyInFrame);  // cleared by the destructor
}

// The decision has a memory: below 180000 free words skipping starts, from 220000 it stops, and in
// between the last decision stands. That is why 200000 appears twice in the steps with different
// answers.
TEST_F(FxTest, DepthOfFieldBudgetKeepsItsDecisionBetween180000And220000Words) {
  UseFrame(16);
  static int s_room;
  g_reFreeVU1PacketWords = [] { return s_room; };
  reFullScreenEffectManager m(nullptr);
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  // No layers: the decision alone, nothing drawn.
  m.BeginFrame(reFullScreenEffect_LensProperties(mlVector3D(), 350.0f, 1000.0f, 0.5f, 0, 1));
  m.EndFrame();
  struct {
    int room;
    bool skipping;
  } steps[] = {{200000, false}, {179999, true}, {200000, true}, {219999, true}, {220000, false}, {180000, false},
               {100, true}};
  for (const auto& s : steps) {
    s_room = s.room;
    m.PerformEffect(reFullScreenEffect_DepthOfFieldBlur);
    EXPECT_EQ(s.skipping, m.IsSkippingDepthOfField()) << s.room;
  }
}

// ----------------------------------------------------------------- surfaces

TEST_F(FxTest, EachEffectMaskMakesItsSurfacesAndTheFrameDepthDecidesTheStrips) {
  UseFrame(16);
  reFullScreenEffectManager m(nullptr);
  m.EnableEffect(reFullScreenEffect_DepthOfFieldBlur, true);
  EXPECT_TRUE(Names(m).empty());  // nothing before the context is set
  m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  EXPECT_EQ((std::vector<std::string>{"FullWidthHorizontalStripBuffer", "FullWidthHorizontalStripDepthBuffer"}), Names(m));
  EXPECT_EQ((std::vector<std::string>{"512x32 32 kind 1", "512x32 24 kind 2 shared"}), device.made);
  // The depth strip must be attached to the strip frame buffer, not just made beside it. The inner
  // cast is valid because the device here builds a real frame buffer for kind 1.
  EXPECT_EQ(m.GetSurface(reFullScreenEffectManager::Surface_FullWidthHorizontalStripDepthBuffer),
            static_cast<qlRenderSurface*>(static_cast<qlFrameBuffer*>(
                                              m.GetSurface(reFullScreenEffectManager::Surface_FullWidthHorizontalStripBuffer))
                                              ->GetDepthBuffer()));
  device.made.clear();
  m.EnableEffect(reFullScreenEffect_HorizontalBlurBetweenFrames, true);
  EXPECT_EQ((std::vector<std::string>{"256x64 32 kind 1", "256x64 32 kind 1 shared"}), device.made);
  device.made.clear();
  m.EnableEffect(reFullScreenEffect_HighSpeedBlur, true);  // one depth buffer: one effect buffer
  EXPECT_EQ((std::vector<std::string>{"512x448 32 kind 1"}), device.made);
  EXPECT_EQ(m.GetSurface(reFullScreenEffectManager::Surface_FullScreenEffectBuffer0), m.GetCurrentFullScreenOffScreenBuffer());
  // Switching an effect off frees the surfaces it alone needed, in the order compared below. The
  // two strip surfaces stay because depth of field is still on.
  m.EnableEffect(reFullScreenEffect_HighSpeedBlur, false);
  m.EnableEffect(reFullScreenEffect_HorizontalBlurBetweenFrames, false);
  EXPECT_EQ((std::vector<std::string>{"FullScreenEffectBuffer0", "HorizontalBlurBuffer1", "HorizontalBlurBuffer0"}),
            device.deleted);
  EXPECT_EQ(2u, Names(m).size());
}

TEST_F(FxTest, ADeepFrameBufferHasNoStripsAndTheDestructorFreesTheRest) {
  UseFrame(32);
  device.made.clear();
  {
    reFullScreenEffectManager m(nullptr);
    m.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
    m.EnableEffect(reFullScreenEffect_DepthOfFieldBlur, true);
    m.EnableEffect(reFullScreenEffect_SpectralShiftAndBlur, true);
    // With a 32-bit frame depth of field adds no strips, so the two blur buffers are all that both
    // effects make. The inner scope then ends the manager, and the log must show two deletions.
    EXPECT_EQ((std::vector<std::string>{"HorizontalBlurBuffer0", "HorizontalBlurBuffer1"}), Names(m));
  }
  EXPECT_EQ(2u, device.deleted.size());
}

// ----------------------------------------------------------------- the passes' maths

TEST(FxTransforms, PolarAndRectangularMapsInvertEachOtherAndShadeTheirEdges) {
  rePolarToRectangular toRect(1.0f, 0.0f, 0.0f, true);
  reRectangularToPolar toPolar(1.0f, 0.0f, 0.0f, 1.0f, true);
  struct {
    // In these coordinates u is -1 at the centre and 1 at radius 1, and v is the angle. None of
    // the points has u = -1, where all angles fall on one spot and the way back has no unique v.
    float u, v;
  } points[] = {{-0.5f, 0.25f}, {0.0f, -0.5f}, {0.6f, 0.9f}, {-0.9f, -0.75f}};
  for (const auto& p : points) {
    float x, y, u, v;
    unsigned c1, c2;
    toRect.Transform(p.u, p.v, x, y, c1);
    toPolar.Transform(x, y, u, v, c2);
    EXPECT_NEAR(p.u, u, 2e-3f) << p.u << "," << p.v;
    EXPECT_NEAR(p.v, v, 2e-3f) << p.u << "," << p.v;
    EXPECT_EQ(0xFFFFFFu, c1 & 0xFFFFFFu);
  }
  // Radius 0 is transparent, radius 1 opaque (polar source alpha 1 - (1 - r)^3).
  float x, y;
  unsigned c;
  toRect.Transform(-1.0f, 0.0f, x, y, c);
  EXPECT_EQ(0u, c >> 24);
  toRect.Transform(1.0f, 0.0f, x, y, c);
  EXPECT_EQ(255u, c >> 24);
  // The rectangular side fades out between radius 0.7 and 0.9.
  struct {
    float r;
    // At 0.8 the curve gives 1 - 0.2^3 = 0.992 and the fade is halfway, (0.9 - 0.8) / 0.2 = 0.5,
    // so the alpha is 126. At 0.5 there is no fade yet, and 0.875 gives 223.
    unsigned alpha;
  } fades[] = {{0.5f, unsigned(255 * (1 - 0.125) + 0.5)}, {0.8f, unsigned(255 * (1 - 0.008) * 0.5 + 0.5)},
               {0.95f, 0u}};
  for (const auto& f : fades) {
    toPolar.Transform(f.r, 0.0f, x, y, c);
    EXPECT_NEAR(double(f.alpha), double(c >> 24), 1.0) << f.r;
  }
  // The streak blur's alpha: 0 at the centre and from 0.9, and less below the centre.
  reRectangularToPolar_ForRadialStreakBlur streak(1.0f, 0.0f, 0.0f, 1.0f, true);
  unsigned centre, edge, above, below;
  streak.Transform(0.0f, 0.0f, x, y, centre);
  streak.Transform(0.92f, 0.0f, x, y, edge);
  // The points at -0.5 and 0.5 lie at the same radius on either side of the centre, so the factor
  // of one half between their alphas is due to the direction alone. Negative is up.
  streak.Transform(0.0f, -0.5f, x, y, above);
  streak.Transform(0.0f, 0.5f, x, y, below);
  EXPECT_EQ(0u, centre >> 24);
  EXPECT_EQ(0u, edge >> 24);
  EXPECT_NEAR(double(above >> 24) * 0.5, double(below >> 24), 1.0);
}

TEST(FxTransforms, LargeAnglesComeIntoOneTurn) {
  // 7 comes down by one turn to 0.717, and -250.5 goes up by 40 turns to 0.827. Equal sines show
  // that whole turns were taken off, with 1e-3 allowed for float error at the larger angles.
  for (float a : {0.0f, 1.0f, 7.0f, -1.0f, 100.0f, -250.5f}) {
    const float n = reLargeAngleNormalise(a);
    EXPECT_GE(n, 0.0f);
    EXPECT_LT(n, 6.2831855f);
    EXPECT_NEAR(std::sin(a), std::sin(n), 1e-3f) << a;
  }
}

TEST(FxTransforms, ADistanceBecomesTheProjectedDepthBetweenTheHardwareLimits) {
  z8Restore restore;
  restore(g_cameraToProjection);
  // z' = 8388608 + 4096 d, w = 1: a linear map for the test.
  g_cameraToProjection = mlMatrix4x4(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0), mlVector4D(0, 0, 4096, 0),
                                     mlVector4D(0, 0, 8388608, 1));
  // The depths 257 and 16776959 become 0 and 1. At 350 the map gives 8388608 + 1433600 = 9822208,
  // and (9822208 - 257) / 16776702 is about 0.585.
  const float span = 16776959.0f - 257.0f;
  EXPECT_NEAR((8388608.0f + 4096.0f * 350.0f - 257.0f) / span, reConvertDepthToDefaultImmediateDepthConstant(350.0f), 1e-6f);
  // A distance of 5000 maps to 28868608, above the upper limit, and -5000 to -12091392, below the
  // lower one.
  EXPECT_EQ(1.0f, reConvertDepthToDefaultImmediateDepthConstant(5000.0f));  // clamped
  EXPECT_EQ(0.0f, reConvertDepthToDefaultImmediateDepthConstant(-5000.0f));
}

}  // namespace
