// The sky dome and its geometry, the haze and horizon ring, the sun's rail
// and drawn sun, and the lens flare, through a recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "environment/GX_LensFlare.h"
#include "environment/GX_Sky.h"
#include "environment/GX_SkyRenderStates.h"
#include "environment/GX_Sun.h"
#include "environment/GX_WorldEnvironment.h"
#include "environment/effects_device_double.h"
#include "environment/sky/sky_texture_memory.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "shell/SH_GameConfig.h"
#include "z8_restore.h"

namespace {

// The scheduler reaches the forecast through a function pointer, so it has static storage. World
// rewrites its targets on each call.
gxWeatherForecast s_skyForecast;
gxWeatherForecast* SkyTestForecast() { return &s_skyForecast; }

class SkyDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The globals are handed to restore before the lines below overwrite them. Recording them
    // afterwards would save the test's own values.
    restore(qlRenderDeviceBase::s_instance)(g_gxDoDynamicSkyGeometry)(g_gxSetSkyTexture)(g_reSunTimeOverrideEnable)(
        g_reSunTimeOverride)(g_reNorth)(shGameConfig::s_instance)(gxWeatherScheduler::s_currentForecast);
    qlRenderDeviceBase::s_instance = &device;
    shGameConfig::s_instance = nullptr;
    gxWeatherScheduler::s_currentForecast = SkyTestForecast;
  }
  // The race's environment (no track read) stepped once at weather w, its
  // sky state.
  gxWorldEnvironment& World(float w) {
    // The environment is built on first use and kept, so a later call changes the weather while
    // the time of day set by a test carries over.
    if (!world) world.reset(new gxWorldEnvironment(false));
    s_skyForecast.SetTargets({{0.0f, w}});
    world->Update();
    return *world;
  }
  SkyTextureMemory memory;
  EffectsDeviceDouble device;
  z8Restore restore;
  // Members are destroyed in reverse order, so the scene and the environment go while the device
  // and the texture memory still exist.
  std::unique_ptr<gxWorldEnvironment> world;
  qlScene scene;
};

// Colours are packed with alpha in the top byte, then red, green and blue.
uint32_t Alpha(uint32_t c) { return c >> 24; }

// ------------------------------------------------------------ dome

TEST(SkyGeometry, ADomeOfTurnedGridStripsHighestInTheMiddle) {
  gxSkyGeometry g(4, 4, 0.15f);
  g.Build(0xFF808080u);
  // A row of four cells has 2 * (4 + 1) = 10 vertices, and a strip of 10 makes 8 triangles. A row
  // index past the last strip gives 0.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(8, g.GetStripLength(k));
  EXPECT_EQ(0, g.GetStripLength(4));
  // Row 2, column 2, lower edge: the grid's centre.
  const qlPrimitiveVertex& centre = g.GetVertex(2 * 5 * 2 + 2 * 2);
  EXPECT_NEAR(0.0f, centre.x, 1e-6f);
  EXPECT_NEAR(0.15f, centre.z, 1e-6f);
  EXPECT_FLOAT_EQ(0.5f, centre.u);
  EXPECT_FLOAT_EQ(0.5f, centre.v);
  // Row 0, column 4: grid (1, -1) turned by about 25 degrees, on the rim.
  const qlPrimitiveVertex& corner = g.GetVertex(2 * 4);
  // With cos 25 about 0.906 and sin 25 about 0.422, turning (1, -1) gives x = cos - sin and y =
  // -sin - cos.
  EXPECT_NEAR(0.906f - 0.422f, corner.x, 1e-5f);
  EXPECT_NEAR(-0.422f - 0.906f, corner.y, 1e-5f);
  EXPECT_EQ(0.0f, corner.z);
  EXPECT_EQ(0xFF808080u, corner.colour);
  // Its upper partner is one grid row on.
  EXPECT_FLOAT_EQ(0.25f, g.GetVertex(2 * 4 + 1).v);

  g.UpdateVCoordAndColour(0.75f, 0xFF404040u);
  for (int k = 0; k < 4; ++k) {
    // After an update v falls from row to row, where the built dome had it rising. Row 0 runs from
    // 0.75 to 0.5 and row 3 from 0 to -0.25, so values below 0 are expected here. An upper edge
    // shares its v with the next row's lower edge, which leaves no seam.
    EXPECT_FLOAT_EQ(0.75f - k / 4.0f, g.GetVertex(10 * k + 6).v) << k;
    EXPECT_FLOAT_EQ(0.75f - (k + 1) / 4.0f, g.GetVertex(10 * k + 7).v) << k;
  }
  // Vertex 39 is the last of the 40, so the new colour has to reach the end of the mesh.
  EXPECT_EQ(0xFF404040u, g.GetVertex(39).colour);
}

TEST_F(SkyDeviceTest, SkyDrawsTheMainDomeOrTheMirrorOneAndNothingWhenSunny) {
  gxSky sky;
  EXPECT_EQ(&sky, gxSky::s_instance);
  EXPECT_STREQ("DynamicSky", sky.GetName());
  // The log is emptied after construction so that it holds only what Render does.
  device.log.clear();
  sky.Render();
  ASSERT_EQ(4u, device.drawn.size()) << "one strip per row";
  for (const auto& strip : device.drawn) EXPECT_EQ(10u, strip.size());
  // Strip 2, vertex 4 is the grid's centre, where the height tells which dome was drawn.
  EXPECT_NEAR(0.15f, device.drawn[2][4].z, 1e-6f) << "the main dome";
  // Comparing the whole log fixes the order as well as the values: state is set before the strips,
  // and options 7 and 15 are flipped back after them.
  EXPECT_EQ((std::vector<std::string>{"option 15 1", "state 5 0", "option 7 0", "state 23 2", "state 23 0",
                                      "texture 0 DynamicSky", "primitive 4 10", "primitive 4 10", "primitive 4 10",
                                      "primitive 4 10", "option 7 1", "state 23 0", "option 15 0"}),
            device.log);

  g_gxDoDynamicSkyGeometry = false;
  device.drawn.clear();
  sky.Render();
  EXPECT_TRUE(device.drawn.empty());
  g_gxDoDynamicSkyGeometry = true;

  shGameConfig config;
  config.m_activeSetting.m_enableSunnySky = true;
  device.log.clear();
  sky.Render();
  // The sunny setting stops Render before it touches any device state, not merely before the
  // strips.
  EXPECT_TRUE(device.log.empty());
  // Still updates its clouds.
  for (int i = 0; i < 30; ++i) sky.Update();
  EXPECT_EQ(1, sky.GetFractal().GetLineCounter());
}

TEST_F(SkyDeviceTest, SkyUpdateGreysWithTheLightAndRefreshesTheMirrorOnlyFromSixTenths) {
  gxSky sky;
  gxSkySetup setup;
  // Full rain: the environment's light at 0.8.
  ASSERT_FLOAT_EQ(0.8f, World(1.0f).GetLightIntensity());
  sky.SetSkySetup(setup, 0.59f);
  // Fifteen updates move the texture coordinate off 0. Without that, the mirror dome's unchanged v
  // could not be told from an updated one.
  for (int i = 0; i < 15; ++i) sky.Update();
  const float w = sky.GetFractal().InitialTextureCoordy();
  // A light of 0.8 gives the grey 0.8 * 255 = 204 = 0xCC in each colour channel, with alpha left
  // full.
  EXPECT_EQ(0xFFCCCCCCu, sky.GetMainDome().GetVertex(0).colour);
  EXPECT_FLOAT_EQ(w, sky.GetMainDome().GetVertex(0).v);
  EXPECT_EQ(0xFFFFFFFFu, sky.GetReflectionDome().GetVertex(0).colour) << "below 0.6: as built";
  EXPECT_FLOAT_EQ(0.0f, sky.GetReflectionDome().GetVertex(0).v);
  // The limit is inclusive, and a single update at 0.6 brings the mirror dome level with the main
  // one in both colour and coordinate.
  sky.SetSkySetup(setup, 0.6f);
  sky.Update();
  EXPECT_EQ(0xFFCCCCCCu, sky.GetReflectionDome().GetVertex(0).colour);
  EXPECT_FLOAT_EQ(sky.GetFractal().InitialTextureCoordy(), sky.GetReflectionDome().GetVertex(0).v);
  // Paused: nothing moves.
  sky.Pause(true);
  const int frames = sky.GetFractal().GetFrameCounter();
  sky.Update();
  EXPECT_EQ(frames, sky.GetFractal().GetFrameCounter());
}

// ------------------------------------------------------------ horizon

TEST_F(SkyDeviceTest, HorizonBandsRingTheCameraAndRestartTheTextureEachWrap) {
  reHazeAndHorizon h(nullptr, nullptr, 16, 100.0f, 270.0f, 50.0f, 1500.0f, false);
  // The cull distance is 1.3 times the ring's radius: 1.3 * 1500 = 1950.
  EXPECT_FLOAT_EQ(1950.0f, h.GetCullDistance());
  const reHorizonHazeStream& haze = h.GetHazeStream();
  // The ring has 32 steps and a closing pair at the starting angle, so 33 pairs make 66 vertices.
  // Without the repeated pair the ring would have a gap.
  ASSERT_EQ(66, haze.GetCount());
  EXPECT_FLOAT_EQ(320.0f, haze.GetVertices()[0].z);
  EXPECT_FLOAT_EQ(50.0f, haze.GetVertices()[1].z);
  EXPECT_FLOAT_EQ(1500.0f, haze.GetVertices()[64].x) << "the ring closes at angle 0";
  EXPECT_FLOAT_EQ(0.0f, haze.GetVertices()[64].y);
  EXPECT_FLOAT_EQ(0.0033f, haze.GetVertices()[65].u);

  // du = 0.5: every second step reaches 1 and starts again from 0 on the other half.
  const reHorizonBandStream& band = h.GetBandStream();
  // Over 32 steps of 0.5 the texture wraps 16 times, and each wrap repeats one pair of vertices:
  // 16 * 2 = 32 extra.
  ASSERT_EQ(66 + 32, band.GetCount());
  const qlPrimitiveVertex* v = band.GetVertices();
  EXPECT_FLOAT_EQ(0.5f, v[0].v - 0.0f + 0.0f) << "no texture: h = 0.5, top v = h";
  EXPECT_FLOAT_EQ(50.0f, v[0].z);
  EXPECT_FLOAT_EQ(-50.0f, v[1].z);
  // Pairs 0, 1 and 2 have u = 0, 0.5 and 1. Pair 3 stands at pair 2's position with u back at 0,
  // so the strip stays joined while the texture restarts.
  EXPECT_FLOAT_EQ(1.0f, v[4].u);
  EXPECT_FLOAT_EQ(0.0f, v[6].u) << "the repeated pair restarts u";
  EXPECT_EQ(v[4].x, v[6].x);
  // With h = 0.5 the top edge has v = 0.5 + 4 * 0.5 = 2.5 on the lower half and 4 * 0.5 = 2 on the
  // upper. The halves take turns at each wrap, as vertex 12 shows.
  EXPECT_FLOAT_EQ(0.5f + 2.0f, v[6].v) << "the lower half: 0.5 + 4h";
  EXPECT_FLOAT_EQ(2.0f, v[12].v) << "then the upper half: 4h";
}

TEST_F(SkyDeviceTest, HazeOpacityBlendsTheHazeTowardsTheFog) {
  reHazeAndHorizon h(nullptr, nullptr, 16, 100.0f, 270.0f, 50.0f, 1500.0f, false);
  h.SetHazeColour(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  h.SetFogColour(qlColor(0.5f, 0.5f, 0.5f, 1.0f));
  const struct {
    float opacity;
    uint32_t haze, band1, band2;
  } cases[] = {
      {0.0f, 0xFFFFFFu, 0xFFFFFFFFu, 0xFE0C0C0Cu},  // clear air: the haze colour, fog pass only the floor
      {0.5f, 0xBFBFBFu, 0xFF7F7F7Fu, 0xFE4B4B4Bu},
      {0.8f, 0x999999u, 0xFF323232u, 0xFE727272u},
  };
  // The haze moves from white towards the 0.5 grey fog by the opacity: at 0.5 it is 0.75 * 255 =
  // 191 = 0xBF, at 0.8 it is 0.6 * 255 = 153 = 0x99.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opacity);
    h.SetHazeOpacity(c.opacity);
    device.drawn.clear();
    h.Render();
    // The three draws are the haze ring followed by two passes over the band.
    ASSERT_EQ(3u, device.drawn.size());
    EXPECT_EQ(c.haze, device.drawn[0][0].colour) << "upper haze vertex, alpha 0";
    EXPECT_EQ(0xFF000000u | c.haze, device.drawn[0][1].colour);
    EXPECT_EQ(c.band1, device.drawn[1][5].colour);
    EXPECT_EQ(c.band2, device.drawn[2][5].colour);
  }
  // States 9 and 23 are put back.
  device.states[9] = 7;
  device.states[23] = 3;
  h.Render();
  EXPECT_EQ(7, device.states[9]);
  EXPECT_EQ(3, device.states[23]);
}

TEST_F(SkyDeviceTest, HorizonFollowsItsCameraOnTheAxesAsked) {
  qlSceneNode* root = new qlSceneNode;
  qlCamera* cameraNode = new qlCamera;
  cameraNode->SetParent(root, 0);
  qlCamera& camera = *cameraNode;
  camera.SetPosition(mlVector3D(10.0f, -20.0f, 30.0f));
  reHazeAndHorizon h(&camera, nullptr, 16, 100.0f, 270.0f, 50.0f, 1500.0f, false);
  // By default the position follows the camera on all three axes.
  h.Cull();
  EXPECT_EQ(mlVector3D(10.0f, -20.0f, 30.0f), h.GetPosition());
  h.SetPosition(mlVector3D(0.0f, 0.0f, 5.0f));
  // Leaving z out keeps the height of 5 set by hand while x and y still track the camera.
  h.SetFollow(true, true, false);
  camera.SetPosition(mlVector3D(1.0f, 2.0f, 3.0f));
  h.Cull();
  EXPECT_EQ(mlVector3D(1.0f, 2.0f, 5.0f), h.GetPosition());
  delete root;
}

// Notes the far clip it is culled with.
struct FarClipProbe : qlSceneNode {
  void Cull() override {
    // The far clip is read during the cull itself. If the node is never reached or no traversal is
    // current, seen stays at -1 and the test fails.
    if (qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info) seen = info->m_frustum.m_far;
  }
  float seen = -1.0f;
};

TEST_F(SkyDeviceTest, HorizonIsCulledOutToItsOwnDistanceAndPutsTheFarClipBack) {
  qlCamera camera;
  qlViewport viewport;
  viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, 128.0f, 128.0f));
  qlSceneTraversalInfo info(nullptr, 0, viewport, 0u, 0u, camera);
  info.m_frustum.m_far = 1500.0f;
  info.PushMatrix();
  // The traversal info is a local, so the global pointer is recorded before it is aimed at it.
  restore(qlSceneTraversalInfo::s_current_traversal_info);
  qlSceneTraversalInfo::SetTraversalInfo(info);
  reHazeAndHorizon* h = new reHazeAndHorizon(nullptr, nullptr, 16, 100.0f, 270.0f, 50.0f, 1350.0f, false);
  FarClipProbe* probe = new FarClipProbe;
  // The probe is marked visible so that the horizon's cull can pass down to it.
  probe->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);
  probe->SetParent(h, c_qlSceneNodeInsertTail);
  h->Cull();
  // The ring's own limit, 1.3 * 1350 = 1755, lies beyond the camera's 1500. Its children must see
  // the wider value, and the frustum must be back at 1500 once Cull returns.
  EXPECT_FLOAT_EQ(1.3f * 1350.0f, probe->seen);
  EXPECT_FLOAT_EQ(1500.0f, info.m_frustum.m_far);
  delete h;
}

// ------------------------------------------------------------ sun

TEST(SunRail, TurnsOnceADayFromMidnightAroundItsCentre) {
  // The arguments are the axis, the centre and the point held at midnight, which here give a
  // circle of radius 580 at height 400.
  const reSateliteRail rail(mlVector3D(0.0f, 0.0f, 1.0f), mlVector3D(0.0f, 0.0f, 400.0f),
                            mlVector3D(-580.0f, 0.0f, 400.0f));
  const struct {
    float seconds;
    mlVector3D want;
  } cases[] = {{0.0f, {-580.0f, 0.0f, 400.0f}},     {21600.0f, {0.0f, 580.0f, 400.0f}},
               {43200.0f, {580.0f, 0.0f, 400.0f}},  {64800.0f, {0.0f, -580.0f, 400.0f}},
               {86400.0f, {-580.0f, 0.0f, 400.0f}}, {129600.0f, {580.0f, 0.0f, 400.0f}}};
  // A day is 86400 seconds, so 21600 is a quarter turn, clockwise seen from above. 129600 is a day
  // and a half and matches noon, so times past one day wrap.
  for (const auto& c : cases) {
    reTimeOfDay t;
    t.seconds = c.seconds;
    const mlVector3D p = rail.PointAt(t);
    EXPECT_NEAR(c.want.x, p.x, 0.05f) << c.seconds;
    EXPECT_NEAR(c.want.y, p.y, 0.05f) << c.seconds;
    EXPECT_NEAR(c.want.z, p.z, 0.05f) << c.seconds;
  }
  reTimeOfDay split;
  split.seconds = 21000.0f;
  split.offset = 600.0f;
  // 21000 + 600 makes the quarter day of 21600 seconds, where y is at its largest.
  EXPECT_NEAR(580.0f, rail.PointAt(split).y, 0.05f) << "the offset adds to the seconds";
}

TEST_F(SkyDeviceTest, TheSunKeepsTheRaceTimeWhileTheMoonFollowsTheClock) {
  reSun sun(mlVector3D(0.0f, 0.3f, 1.0f));
  reMoon moon;
  EXPECT_EQ(mlVector3D(0.0f, 0.3f, 1.0f), g_reNorth);
  g_reSunTimeOverrideEnable = true;
  gxWorldEnvironment& env = World(0.0f);
  // 25200 seconds is 07:00. The overridden sun must ignore it, while the moon takes it as its
  // time.
  env.SetCurrentTimeOfDay(reTimeOfDay{25200.0f, 0.0f});
  sun.Update();
  moon.Update();
  const mlVector3D sunAtTwo = sun.GetSunPosition(), moonAtSeven = moon.GetMoonPosition();
  // The product of two vectors is their dot product, so this measures the distance from the
  // origin.
  EXPECT_NEAR(100000.0f, std::sqrt(sunAtTwo * sunAtTwo), 1.0f);
  env.SetCurrentTimeOfDay(reTimeOfDay{40000.0f, 0.0f});
  sun.Update();
  moon.Update();
  EXPECT_EQ(sunAtTwo, sun.GetSunPosition());
  EXPECT_NE(moonAtSeven, moon.GetMoonPosition());
  // With the override off the same clock time now moves the sun, which shows that the override
  // alone held it still.
  g_reSunTimeOverrideEnable = false;
  sun.Update();
  EXPECT_NE(sunAtTwo, sun.GetSunPosition());
  // At 14:00 the sun is higher than at 07:00.
  env.SetCurrentTimeOfDay(reTimeOfDay{25200.0f, 0.0f});
  sun.Update();
  EXPECT_GT(sunAtTwo.z, sun.GetSunPosition().z);
}

TEST_F(SkyDeviceTest, SunColoursFollowItsHeight) {
  gxSun sun(nullptr, nullptr, nullptr, nullptr);
  const struct {
    float z;
    uint32_t core, glare, spikes;
  } cases[] = {
      {-0.5f, 0x00000000u, 0x00000000u, 0x00000000u},  // below the ramp: transparent
      {-0.3f, 0x00000000u, 0x00000000u, 0x00000000u},
      {0.0f, 0x72E51900u, 0x6DE51900u, 0x57E51900u},
      {0.075f, 0x79F24C00u, 0x73F24C00u, 0x5CF24C00u},  // half-way to the orange stop
      {0.35f, 0x99FFFFF2u, 0x91FFFFF2u, 0x74FFFFF2u},
      {0.9f, 0x99FFFFF2u, 0x91FFFFF2u, 0x74FFFFF2u},
  };
  for (const auto& c : cases) {
    // The outputs start at 1 because the first rows expect 0. A function that left them unwritten
    // would otherwise pass.
    uint32_t core = 1, glare = 1, spikes = 1;
    sun.ComputeColors(mlVector3D(0.0f, 0.0f, c.z), &core, &glare, &spikes);
    EXPECT_EQ(c.core, core) << std::hex << c.z;
    EXPECT_EQ(c.glare, glare) << c.z;
    // From 0.35 up the colours hold, as the last two rows show. Colour is shared by all three
    // parts and only alpha differs: at full height 0x99 for the core, 0x91 for the glare and 0x74
    // for the spikes.
    EXPECT_EQ(c.spikes, spikes) << c.z;
  }
}

TEST_F(SkyDeviceTest, TheDrawnSunFadesWithCloudAndShowsGlareOnlyWhenSeen) {
  gxSun sun(nullptr, nullptr, nullptr, nullptr);
  sun.SetPosition(mlVector3D(0.0f, -10.0f, 0.0f));  // the spikes turn towards the camera from here
  // The sun stands against its scene's light.
  scene.GetEnvironment()->GetLighting().SetLightState(mlVector3D(0.0f, -0.6f, -0.8f), qlColor(1, 1, 1, 1), 1.0f, 1.0f);
  sun.SetParent(&scene, c_qlSceneNodeInsertTail);
  const struct {
    float skyState, visibility;
    size_t primitives;
    uint32_t coreAlpha;
  } cases[] = {
      {1.0f, 1.0f, 0, 0},         // c = 0
      {0.5f, 0.0f, 0, 0},         // c = 0.0625: below 0.1
      {0.0f, 0.0f, 1, 0x99},      // clear: the core only while unseen
      {0.2f, 0.0f, 1, 0x3E},      // c = 0.4096
      {0.0f, 1.0f, 1 + 21 + 1, 0x99},
  };
  // The table's c follows (1 - skyState)^4: 0.8^4 = 0.4096 and 0.5^4 = 0.0625. The core's alpha
  // scales with it, 0x99 * 0.4096 = 62 = 0x3E. A seen sun adds 21 spikes and then the glare to the
  // core.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skyState);
    World(c.skyState);
    sun.SetVisibility(c.visibility);
    device.drawn.clear();
    sun.Render();
    ASSERT_EQ(c.primitives, device.drawn.size());
    // When nothing is drawn there is no first primitive to inspect.
    if (!c.primitives) continue;
    const std::vector<qlPrimitiveVertex>& core = device.drawn[0];
    ASSERT_EQ(4u, core.size());
    EXPECT_EQ(c.coreAlpha, Alpha(core[0].colour));
    // Centred 2000 along the sun's direction, 150 each side.
    const float cx = (core[0].x + core[3].x) / 2, cy = (core[0].y + core[3].y) / 2, cz = (core[0].z + core[3].z) / 2;
    EXPECT_NEAR(0.0f, cx, 0.01f);
    EXPECT_NEAR(1200.0f, cy, 0.01f);
    EXPECT_NEAR(1600.0f, cz, 0.01f);
    // Vertices 0 and 3 are opposite corners, so their mean is the centre and their difference the
    // full width.
    EXPECT_NEAR(300.0f, core[3].z - core[0].z, 0.01f);
  }
  // Seen and clear: the glare is 600 each side.
  const std::vector<qlPrimitiveVertex>& glare = device.drawn.back();
  EXPECT_NEAR(1200.0f, glare[3].z - glare[0].z, 0.01f);
  EXPECT_EQ(0x91u, Alpha(glare[0].colour));
  // The spikes' inner ends carry the length factor, the outer ends fade out.
  EXPECT_EQ(uint32_t(0x74 * 0.7f), Alpha(device.drawn[1][0].colour));
  EXPECT_EQ(0u, Alpha(device.drawn[1][2].colour));

  // Culling measures nothing: the visibility goes back to 0.
  sun.Cull();
  EXPECT_EQ(0.0f, sun.GetVisibility());
}

// ------------------------------------------------------------ flare

TEST_F(SkyDeviceTest, SunFlareElementsAndTheirPlacesAlongTheLine) {
  qlTexture f0("sun_flare_0", ""), f1("sun_flare_1", "");
  gxSunLensFlare flare(&f0, &f1);
  EXPECT_STREQ("SunLensFlare", flare.GetName());
  reLensFlare& lf = flare.GetFlare();
  ASSERT_EQ(10, lf.GetFlareCount());
  EXPECT_EQ(&f1, lf.GetFlare(3).texture);
  EXPECT_EQ(&f0, lf.GetFlare(5).texture);
  EXPECT_EQ(0x600519C8u, lf.GetFlare(1).colour);
  EXPECT_FLOAT_EQ(1.2f, lf.GetFlare(9).position);
  EXPECT_FLOAT_EQ(0.1f, lf.GetFlare(9).size);

  // A light 100 px left of the centre of a 640 x 448 target.
  lf.RenderOnScreen(220.0f, 224.0f, 0.5f, 1.0f, 640.0f, 448.0f, 0.5f);
  ASSERT_EQ(10u, device.drawn.size());
  const struct {
    int element;
    float cx, halfWidth;
  } places[] = {{0, 320.0f - 40.0f, 32.0f}, {3, 320.0f + 20.0f, 32.0f}, {9, 320.0f + 120.0f, 64.0f}};
  for (const auto& p : places) {
    const std::vector<qlPrimitiveVertex>& q = device.drawn[size_t(p.element)];
    ASSERT_EQ(4u, q.size());
    EXPECT_NEAR(p.cx, (q[0].x + q[3].x) / 2, 1e-3f) << p.element;
    EXPECT_NEAR(224.0f, (q[0].y + q[3].y) / 2, 1e-3f);
    EXPECT_NEAR(2 * p.halfWidth, q[3].x - q[0].x, 1e-3f);
    EXPECT_NEAR(p.halfWidth, q[1].y - q[0].y, 1e-3f) << "k halves the height";
    // The elements are drawn at a fixed depth just under 2^24, whatever z was passed for the
    // light.
    EXPECT_FLOAT_EQ(16777200.0f, q[0].z);
  }
  EXPECT_EQ(device.Lines("primitive").front(), "primitive 10 4");
}

TEST_F(SkyDeviceTest, FlareDrawsOnlyNearTheScreenAndFadesWithIntensity) {
  gxSunLensFlare flare(nullptr, nullptr);
  reLensFlare& lf = flare.GetFlare();
  const struct {
    float sx, sy, z;
    bool drawn;
  } cases[] = {{-60.0f, 224.0f, 0.5f, false}, {-40.0f, 224.0f, 0.5f, true}, {320.0f, 224.0f, -0.1f, false},
               {320.0f, 500.0f, 0.5f, false}, {690.0f, 224.0f, 0.5f, true}};
  // The light may lie a little outside the target: 40 px past the left or 50 px past the right
  // edge still draws, while 60 px past the left or 52 px past the bottom does not. A negative z
  // draws nothing even at the centre.
  for (const auto& c : cases) {
    device.drawn.clear();
    lf.RenderOnScreen(c.sx, c.sy, c.z, 1.0f, 640.0f, 448.0f, 1.0f);
    EXPECT_EQ(c.drawn ? 10u : 0u, device.drawn.size()) << c.sx << " " << c.sy << " " << c.z;
  }
  // On the centre every element sits there, finite.
  device.drawn.clear();
  // Here the line from the light to the centre has no length, so the placement must not depend on
  // dividing by it.
  lf.RenderOnScreen(320.0f, 224.0f, 0.5f, 0.5f, 640.0f, 448.0f, 1.0f);
  ASSERT_EQ(10u, device.drawn.size());
  for (const auto& q : device.drawn) {
    EXPECT_FLOAT_EQ(320.0f, (q[0].x + q[3].x) / 2);
    EXPECT_FLOAT_EQ(224.0f, (q[0].y + q[3].y) / 2);
  }
  EXPECT_EQ(0x200519C8u, device.drawn[0][0].colour) << "intensity 0.5 halves 0x40";
  EXPECT_EQ(0x300519C8u, device.drawn[1][0].colour);
  EXPECT_EQ(0x10E5DD27u, device.drawn[9][0].colour);

  // The sun node shows nothing while the sun is unseen, however clear.
  gxSun sun(nullptr, nullptr, nullptr, nullptr);
  // The node is made visible first, so that an empty result comes from the unseen sun and not from
  // a hidden node.
  flare.AddAttributes(qlSceneNodeAttribute_VisibleTree);
  device.drawn.clear();
  flare.Render();
  EXPECT_TRUE(device.drawn.empty());
}

TEST_F(SkyDeviceTest, StateBlocksRecordTheirTextures) {
  qlTexture core("sun_flare_0", ""), glare("sun_glare", ""), spike("sun_spike", "");
  gxSun sun(&core, &glare, &spike, nullptr);
  qlSceneOptimiserInfo info;
  sun.Optimise(info);
  EXPECT_TRUE(device.Lines("create").empty()) << "only with flag 0x200";
  info.flags = 0x200;
  sun.Optimise(info);
  const std::vector<std::string> textures = device.Lines("texture 0");
  // One block is recorded for each texture given, in the order core, glare, spike. The fourth,
  // null texture gets none, which is why three blocks are expected below.
  EXPECT_EQ((std::vector<std::string>{"texture 0 sun_flare_0", "texture 0 sun_glare", "texture 0 sun_spike"}),
            textures);
  EXPECT_EQ(3u, device.Lines("create block").size());
}

}  // namespace
