// The world environment on the demo track's own environment files (built
// here from their sources as build-data builds them), with no track
// scene given: fog, haze, light, lightning, overcast and the
// weather reset, and what race rendering reads through its link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "environment/GX_EnvironmentHooks.h"
#include "environment/GX_Sky.h"
#include "environment/GX_SkyRenderStates.h"
#include "environment/effects_device_double.h"
#include "environment/GX_WorldEnvironment.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/ML_Random.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"
#include "graphics/ps2/QL_Shader_Fog.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "platform/hostfs/pf_hostfs.h"
#include "race/RE_ReplayRandom.h"
#include "race/RE_TrackSector.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/GX_TrackReflection.h"
#include "racerender/GX_TrackShaderManager.h"
#include "racerender/RE_FullScreenEffectManager.h"
#include "racerender/RE_SceneSwitcher.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

gxWeatherForecast s_forecast;
gxWeatherForecast* WeTestForecast() { return &s_forecast; }

class WorldEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    m_restore(g_alphaShaderFogNear)(g_alphaShaderFogFar)(g_fogTypeLinear)(g_dualTextureColorMultiplier)(
        reFullScreenEffectManager::s_badWeatherDimmerIntensity)(reTrackSectorShadowIntensityMap::s_isOvercast)(
        gxWeatherScheduler::s_currentForecast)(g_zorUseFinalMedia)(g_reSunTimeOverrideEnable)(g_reSunTimeOverride)(
        g_reSunPositionOverrideEnable)(g_reSunPositionOverride);
    m_oldRoot = pfDataRoot();
    BuildDisc();
    gxWorldEnvironment::SetTrackModelDirectory("TracksP/RSM");
    gxWeatherScheduler::s_currentForecast = WeTestForecast;
    Weather(0.0f);
    m_env = new gxWorldEnvironment(false);
    m_env->SetParent(&m_scene, c_qlSceneNodeInsertTail);
    m_env->Initialise(nullptr);
  }
  void TearDown() override {
    if (m_env) {
      m_env->SetParent(nullptr, c_qlSceneNodeInsertTail);
      delete m_env;
    }
    gxWorldEnvironment::SetTrackModelDirectory(zorString());
    gxEnvironmentHooks::Reset();
    tjDictionaryManager::RemoveAllDictionaries();
    pfSetDataRoot(m_oldRoot.c_str());
    bqDirectory::ResetForTesting();
  }
  // The content's text sources in their binary form, at the game's names.
  void BuildDisc() {
    g_zorUseFinalMedia = false;
    pfSetDataRoot((std::string(Z8_SOURCE_DIR) + "/data/src/environment").c_str());
    bqDirectory::ResetForTesting();
    const struct {
      const char* source;
      const char* target;
    } files[] = {{"/skyLap.tmd", "effects/skyLap.bmd"},
                 {"/trackInfo.tmd", "effects/trackInfo.bmd"},
                 {"/RSM/trackInfo.tdb", "TracksP/RSM/effects/trackInfo.bdb"},
                 {"/RSM/skySchedule.tdb", "TracksP/RSM/schedules/skySchedule.bdb"}};
    std::string bytes[4];
    for (int i = 0; i < 4; ++i) {
      zorString message;
      ASSERT_TRUE(tjWriter::Build(zorString(files[i].source), true, &bytes[i], &message)) << message.c_str();
    }
    tjDictionaryManager::RemoveAllDictionaries();
    // One folder a case: CTest runs the cases side by side.
    const std::string base = std::string(Z8_BINARY_DIR) + "/environment_weather_disc";
    mkdir(base.c_str(), 0777);
    const std::string root = base + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const char* d : {"", "/effects", "/TracksP", "/TracksP/RSM", "/TracksP/RSM/effects", "/TracksP/RSM/schedules"})
      mkdir((root + d).c_str(), 0777);
    for (int i = 0; i < 4; ++i) std::ofstream(root + "/" + files[i].target, std::ios::binary) << bytes[i];
    pfSetDataRoot(root.c_str());
    bqDirectory::ResetForTesting();
    for (const char* name : {"effects/skyLap.bmd", "effects/trackInfo.bmd"})
      ASSERT_TRUE(tjDictionaryManager::LoadDictionary(zorString(name))) << name;
  }
  void Weather(float w) { s_forecast.SetTargets({{0.0f, w}}); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) m_env->Update();
  }
  qlSceneFog& Fog() { return m_scene.GetEnvironment()->GetFog(); }

  z8Restore m_restore;
  std::string m_oldRoot;
  qlScene m_scene;
  gxWorldEnvironment* m_env = nullptr;
  reReplayRandom m_replay;
  mlRandom m_general;
};

TEST_F(WorldEnvironment, ReadsTheTracksRecordAndScheduleWithNoTrackRendering) {
  const gxTrackInfo& info = gxWorldEnvironment::s_trackInfo;
  EXPECT_TRUE(info.m_loaded);
  EXPECT_EQ(info.m_farClipDistance, 2500.0f);
  EXPECT_NEAR(info.m_specularSunDirection.Magnitude(), 1.0f, 1e-5f);
  EXPECT_NEAR(info.m_sunLightDirection.Magnitude(), 1.0f, 1e-5f);
  EXPECT_GT(info.m_sunLightDirection.z, info.m_specularSunDirection.z);  // raised to the sun's height
  ASSERT_NE(m_env->GetSkySchedule(), nullptr);
  EXPECT_EQ(m_env->GetSkySchedule()->GetEntryCount(), 5);
  // Each set-up's light-cloud colour sits on the cloud gradient, between
  // the clear sky at 0 and the heavy cloud at 1.
  for (float key : {0.0f, 0.3f, 0.5f, 0.75f, 1.0f}) {
    const float index = m_env->GetSkySchedule()->SetupAt(key).m_colorIndex;
    EXPECT_GE(index, 0.0f) << key;
    EXPECT_LE(index, 1.0f) << key;
  }
  EXPECT_EQ(m_env->GetTrackShaderManager(), nullptr);
  EXPECT_EQ(m_env->GetTrackReflection(), nullptr);
  ASSERT_NE(m_env->GetLightning(), nullptr);
  // The scene light points away from the sun, at half strength.
  mlVector3D direction;
  qlColor colour;
  float f1, f2;
  m_scene.GetEnvironment()->GetLighting().GetLightState(direction, colour, f1, f2);
  EXPECT_EQ(direction, -info.m_sunLightDirection);
  EXPECT_EQ(f1, 0.5f);
  // What race rendering reads goes through the link while the node lives.
  EXPECT_EQ(reEnvironmentLink::Get(), static_cast<reEnvironmentLink*>(m_env));
  Weather(0.9f);
  m_env->ResetWeather(1, 0.2f);
  Frames(1);
  EXPECT_FLOAT_EQ(reEnvironmentLink::SkyState(), 0.9f);
  EXPECT_FLOAT_EQ(reEnvironmentLink::Wetness(), 1.0f);
  EXPECT_FALSE(reEnvironmentLink::Dry());
  delete m_env;
  m_env = nullptr;
  EXPECT_EQ(reEnvironmentLink::Get(), nullptr);
  EXPECT_EQ(reEnvironmentLink::SkyState(), 0.0f);
  EXPECT_TRUE(reEnvironmentLink::Dry());
  EXPECT_EQ(reEnvironmentLink::Daylight(), 1.0f);
  EXPECT_FALSE(gxWorldEnvironment::s_trackInfo.m_loaded);
}

TEST_F(WorldEnvironment, SkyStateDrivesOvercastReflectivityAndTheWetLook) {
  const struct {
    float w;
    bool overcast;
  } cases[] = {{0.0f, false}, {0.5f, false}, {0.51f, true}, {1.0f, true}};
  for (const auto& c : cases) {
    Weather(c.w);
    Frames(1);
    EXPECT_EQ(reTrackSectorShadowIntensityMap::s_isOvercast, c.overcast) << c.w;
    EXPECT_FLOAT_EQ(m_env->GetCarReflectivityFactor(), 1.0f - (0.8f * c.w) * (0.8f * c.w)) << c.w;
    EXPECT_FLOAT_EQ(g_dualTextureColorMultiplier.a, 1.0f - c.w) << c.w;
    // Rain dims the light by a fifth at full strength.
    const float rain = std::fmax(0.0f, 2.0f * c.w - 1.0f);
    EXPECT_FLOAT_EQ(m_env->GetLightIntensity(), 1.0f - 0.2f * rain) << c.w;
    EXPECT_NEAR(reFullScreenEffectManager::s_badWeatherDimmerIntensity, 0.2f * rain, 1e-6f) << c.w;
  }
}

TEST_F(WorldEnvironment, FogFollowsTheScheduleWithADeadBandAndHazes) {
  Weather(0.0f);
  Frames(1);
  const float clear = m_env->GetFogVisibility();
  EXPECT_EQ(clear, m_env->GetSkySchedule()->SetupAt(0.0f).m_fogVisibility);
  EXPECT_EQ(Fog().GetType(), qlFogType_Exponential2);
  EXPECT_EQ(Fog().GetVisibility(), clear);
  EXPECT_FLOAT_EQ(g_alphaShaderFogFar, 0.8f * clear);
  EXPECT_FLOAT_EQ(g_alphaShaderFogNear, 0.8f * m_env->GetFogNearRatio() * clear);
  EXPECT_EQ(g_fogTypeLinear, 0);
  // A drift of under a hundredth of a metre leaves the fog where it was.
  Weather(1e-6f);
  Frames(1);
  EXPECT_NE(m_env->GetCurrentSkySetup().m_fogVisibility, clear);
  EXPECT_EQ(m_env->GetFogVisibility(), clear);
  Weather(0.1f);
  Frames(1);
  EXPECT_FLOAT_EQ(m_env->GetFogVisibility(), m_env->GetCurrentSkySetup().m_fogVisibility);
  EXPECT_LT(m_env->GetFogVisibility(), clear);
  // The horizon's haze thickens as the fog closes in, never past 0.8.
  float last = -1.0f;
  for (float w : {0.0f, 0.5f, 1.0f}) {
    Weather(w);
    Frames(1);
    const float v = m_env->GetFogVisibility();
    const float farClip = gxWorldEnvironment::s_trackInfo.m_farClipDistance;
    const float expected = 1.0f - std::exp(-0.15f * farClip * qlSceneFog::ConvertVisibilityToDensity(v));
    EXPECT_NEAR(m_env->GetHazeOpacity(), std::fmin(expected, 0.8f), 1e-5f) << w;
    EXPECT_GT(m_env->GetHazeOpacity(), last) << w;
    last = m_env->GetHazeOpacity();
  }
}

TEST_F(WorldEnvironment, FogSwitchedOffInTheConfiguration) {
  shGameConfig config;
  config.m_activeSetting.m_enableFog = false;
  Frames(1);
  EXPECT_EQ(Fog().GetType(), qlFogType_None);
  EXPECT_EQ(g_alphaShaderFogNear, 0.0f);
  EXPECT_EQ(g_alphaShaderFogFar, 50000.0f);
  EXPECT_EQ(g_fogTypeLinear, 1);
}

TEST_F(WorldEnvironment, LightningAfter181FramesOfFullRainAndNeverWhenDry) {
  static int s_flashes;
  s_flashes = 0;
  gxEnvironmentHooks::s_playThunder = [] { ++s_flashes; };
  Weather(1.0f);
  m_env->ResetWeather(0, 1.0f);  // dry: never, whatever the odds
  Frames(400);
  EXPECT_EQ(s_flashes, 0);
  m_env->ResetWeather(1, 1.0f);
  m_general.m_state = 1;  // no draw of exactly 1 in the next few
  const int before = m_env->GetLightningFrameCounter();
  Frames(181 - before - 1);
  EXPECT_EQ(s_flashes, 0);
  Frames(1);
  EXPECT_EQ(s_flashes, 1);
  EXPECT_EQ(m_env->GetLightningFrameCounter(), 0);
  // The flash brightens the light, then the next one needs 181 more frames.
  Frames(1);
  EXPECT_GT(m_env->GetLightIntensity(), 0.8f);
  Frames(179);
  EXPECT_EQ(s_flashes, 1);
  Frames(1);
  EXPECT_EQ(s_flashes, 2);
  // Below full rain the counter waits.
  Weather(0.99f);
  const int held = m_env->GetLightningFrameCounter();
  Frames(300);
  EXPECT_EQ(m_env->GetLightningFrameCounter(), held);
  EXPECT_EQ(s_flashes, 2);
}

TEST_F(WorldEnvironment, ResetWeatherSetsDryTheSkyAndANewWind) {
  const struct {
    int type;
    bool dry;
  } cases[] = {{0, true}, {2, false}, {7, false}, {0, true}, {7, true}, {1, false}};
  Weather(0.0f);  // a dry forecast does not make a changing session dry
  for (const auto& c : cases) {
    mlRandomGeneratorRange copy;
    copy.m_state = m_replay.m_state;
    const float u1 = copy.GetRandomFloat(), u2 = copy.GetRandomFloat();
    mlVector3D wind(2.0f * u1 - 1.0f, 2.0f * u2 - 1.0f, 0.0f);
    wind.Normalise();
    m_env->ResetWeather(c.type, 0.3f);
    EXPECT_EQ(m_env->IsDry(), c.dry) << c.type;
    EXPECT_EQ(m_env->GetWeatherType(), c.type);
    EXPECT_NEAR(m_env->GetWindDirection().x, wind.x, 1e-6f);
    EXPECT_NEAR(m_env->GetWindDirection().y, wind.y, 1e-6f);
    EXPECT_EQ(m_env->GetWindDirection().z, 0.0f);
  }
  Weather(0.75f);
  m_env->ResetWeather(2, 0.3f);
  EXPECT_FLOAT_EQ(m_env->GetSkyState(), 0.75f);
  EXPECT_FLOAT_EQ(m_env->GetRainIntensity(), 0.5f);
  EXPECT_FLOAT_EQ(m_env->GroundWetness(), 0.75f);
  EXPECT_EQ(m_env->GetLightningProbability(), 0.3f);
  EXPECT_EQ(m_env->GetCurrentSkySetup(), m_env->GetSkySchedule()->SetupAt(0.75f));
}

TEST_F(WorldEnvironment, PausedItHoldsItsWeather) {
  Weather(0.2f);
  Frames(1);
  m_env->Pause(true);
  Weather(0.9f);
  Frames(3);
  EXPECT_FLOAT_EQ(m_env->GetSkyState(), 0.2f);
  m_env->Pause(false);
  Frames(1);
  EXPECT_FLOAT_EQ(m_env->GetSkyState(), 0.9f);
}

TEST_F(WorldEnvironment, DaylightFromTheSunsHeight) {
  const struct {
    float e, daylight;
  } cases[] = {{0.5f, 1}, {0.05f, 1}, {0.0f, 1.0f - 0.05f / 0.13f}, {-0.08f, 0}, {-0.3f, 0}, {0.01f, 1.0f - 0.04f / 0.13f}};
  for (const auto& c : cases) EXPECT_NEAR(reWorldEnvironment::DaylightFactorFor(c.e), c.daylight, 1e-5f) << c.e;
  // The sun node's own place decides: on the horizon, then below it.
  reSun* sun = m_env->GetSun();
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->GetParent(), m_env);
  sun->SetOverridePosition(true, mlVector3D(100000.0f, 0.0f, 0.0f));
  Frames(1);
  EXPECT_NEAR(m_env->GetDaylightFactor(), 1.0f - 0.05f / 0.13f, 1e-5f);
  sun->SetOverridePosition(true, mlVector3D(0.0f, 30.0f, -100000.0f));
  Frames(1);
  EXPECT_EQ(m_env->GetDaylightFactor(), 0.0f);
  // Initialise holds the race at 14:00, whatever the clock says; the sun
  // then stands high on its rail, so it is day.
  sun->SetOverridePosition(false, mlVector3D());
  EXPECT_TRUE(g_reSunTimeOverrideEnable);
  EXPECT_EQ(g_reSunTimeOverride.Total(), 50400.0f);
  m_env->SetCurrentTimeOfDay(reTimeOfDay{0.0f, 0.0f});
  Frames(1);
  EXPECT_GT(sun->GetSunPosition().z, 0.05f * 100000.0f);
  EXPECT_EQ(m_env->GetDaylightFactor(), 1.0f);
  // Off a scene's environment the factor is left as it was.
  sun->SetOverridePosition(true, mlVector3D(0.0f, 0.0f, -1.0f));
  m_env->SetParent(nullptr, c_qlSceneNodeInsertTail);
  Frames(1);
  EXPECT_EQ(m_env->GetDaylightFactor(), 1.0f);
  m_env->SetParent(&m_scene, c_qlSceneNodeInsertTail);
}

TEST_F(WorldEnvironment, TheSkyTakesTheSetupTheLightAndTheTracksFarClip) {
  gxSky* sky = m_env->GetSky();
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(m_env->GetSkyNode(), sky);
  EXPECT_EQ(reEnvironmentLink::SkyNode(), sky);
  ASSERT_NE(m_env->GetHorizon(), nullptr);
  Weather(0.8f);
  Frames(1);
  EXPECT_EQ(sky->GetSkySetup(), m_env->GetCurrentSkySetup());
  EXPECT_EQ(sky->GetSkySetup(), m_env->GetSkySchedule()->SetupAt(0.8f));
  EXPECT_FLOAT_EQ(sky->GetSkyState(), 0.8f);
  // The dome greys with the environment's light (0.88 in rain of 0.6).
  sky->Update();
  EXPECT_EQ(sky->GetMainDome().GetVertex(0).colour, gxSkyPack(0.88f, 0.88f, 0.88f, 1.0f));
  // Pausing the environment pauses the clouds.
  m_env->Pause(true);
  EXPECT_TRUE(sky->IsPaused());
  m_env->Pause(false);
  EXPECT_FALSE(sky->IsPaused());
  // The dome spans the track's far clip about the camera.
  sky->Cull();
  EXPECT_EQ(sky->GetLocalToParentTransform().GetScale(), gxWorldEnvironment::s_trackInfo.m_farClipDistance);
}

TEST_F(WorldEnvironment, TheSkyDrawsTheSteepDomeInTheReflectionsMirroredPass) {
  // Kept before the device is made: making one takes the instance.
  m_restore(qlRenderDeviceBase::s_instance);
  EffectsDeviceDouble device;
  qlRenderDeviceBase::s_instance = &device;
  gxSky* sky = m_env->GetSky();
  ASSERT_NE(sky, nullptr);
  auto domeTop = [&] {
    device.drawn.clear();
    sky->Render();
    return device.drawn.size() == 4 ? device.drawn[2][4].z : -1.0f;
  };
  EXPECT_NEAR(domeTop(), 0.15f, 1e-6f) << "no reflection yet: the main dome";
  qlSceneNode track;
  qlSceneNode* road = new qlSceneNode;
  road->SetName("road");
  road->SetParent(&track, c_qlSceneNodeInsertTail);
  m_env->Initialise(&track);
  gxTrackReflection* reflection = m_env->GetTrackReflection();
  ASSERT_NE(reflection, nullptr);
  EXPECT_NEAR(domeTop(), 0.15f, 1e-6f) << "a reflection not drawing its scene: the main dome";
  reflection->SetRendering(true);
  EXPECT_NEAR(domeTop(), 1.0f, 1e-6f) << "the steeper mirror dome";
  reflection->SetRendering(false);
  EXPECT_NEAR(domeTop(), 0.15f, 1e-6f);
  // No scene switcher here: the test's to free.
  delete reflection;
  delete m_env->GetTrackShaderManager();
}

TEST_F(WorldEnvironment, TheHorizonBandTakesTheFogAndTheTracksSizes) {
  reHazeAndHorizon* horizon = m_env->GetHorizon();
  ASSERT_NE(horizon, nullptr);
  EXPECT_STREQ(horizon->GetName(), "Horizon");
  EXPECT_EQ(horizon->GetDisplayListIndex(), 3);
  const gxTrackInfo& info = gxWorldEnvironment::s_trackInfo;
  EXPECT_FLOAT_EQ(horizon->GetCullDistance(), 1.3f * 0.9f * info.m_farClipDistance);
  // The haze band's top at the track's horizon top plus its haze height.
  EXPECT_FLOAT_EQ(horizon->GetHazeStream().GetVertices()[0].z, info.m_horizonTop + info.m_hazeHeight);
  EXPECT_FLOAT_EQ(horizon->GetHazeStream().GetVertices()[0].x, 0.9f * info.m_farClipDistance);
  Weather(1.0f);
  Frames(1);
  EXPECT_EQ(horizon->GetFogColour(), m_env->GetFogColor());
  EXPECT_EQ(horizon->GetHazeColour(), m_env->GetHazeColor());
  EXPECT_EQ(horizon->GetHazeOpacity(), m_env->GetHazeOpacity());
  EXPECT_GT(horizon->GetHazeOpacity(), 0.0f);
  // No horizon picture on this disc: the band is drawn untextured, not with
  // the device's stand-in for a texture that did not load.
  EXPECT_EQ(horizon->GetTexture(), nullptr);
  {
    reTextureArchive archive;
    m_env->Initialise(nullptr);
    ASSERT_NE(m_env->GetHorizon(), nullptr);
    EXPECT_EQ(m_env->GetHorizon()->GetTexture(), nullptr);
  }
  // Switched off in the configuration, there is none.
  shGameConfig config;
  config.m_activeSetting.m_enableHorizon = false;
  config.m_activeSetting.m_sky = false;
  m_env->SetParent(nullptr, c_qlSceneNodeInsertTail);
  delete m_env;
  m_env = new gxWorldEnvironment(false);
  m_env->SetParent(&m_scene, c_qlSceneNodeInsertTail);
  m_env->Initialise(nullptr);
  EXPECT_EQ(m_env->GetHorizon(), nullptr);
  EXPECT_EQ(m_env->GetSky(), nullptr);
  Frames(1);  // and nothing is handed to either
}

TEST_F(WorldEnvironment, TheTracksShaderManagerAndReflectionAreMadeForTheTrack) {
  qlSceneNode track;
  qlSceneNode* road = new qlSceneNode;
  road->SetName("road");
  road->SetParent(&track, c_qlSceneNodeInsertTail);
  m_env->Initialise(&track);
  gxTrackShaderManager* manager = m_env->GetTrackShaderManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(gxTrackShaderManager::s_instance, manager);
  EXPECT_EQ(manager->GetRoad(), road);
  EXPECT_TRUE(manager->HasAttributes(qlSceneNodeAttribute_Visible));
  EXPECT_TRUE(manager->IsSpecularEnabled());
  ASSERT_NE(m_env->GetTrackReflection(), nullptr);
  EXPECT_EQ(gxTrackReflection::s_instance, m_env->GetTrackReflection());
  // No scene switcher here: the nodes are the test's to free.
  delete manager;
  delete m_env->GetTrackReflection();
  EXPECT_EQ(gxTrackShaderManager::s_instance, nullptr);
  EXPECT_EQ(gxTrackReflection::s_instance, nullptr);
  // Reduced detail makes no reflection and leaves the road without its highlight.
  m_env->SetParent(nullptr, c_qlSceneNodeInsertTail);
  delete m_env;
  m_env = new gxWorldEnvironment(true);
  m_env->SetParent(&m_scene, c_qlSceneNodeInsertTail);
  m_env->Initialise(&track);
  EXPECT_EQ(m_env->GetTrackReflection(), nullptr);
  ASSERT_NE(m_env->GetTrackShaderManager(), nullptr);
  EXPECT_FALSE(m_env->GetTrackShaderManager()->IsSpecularEnabled());
  delete m_env->GetTrackShaderManager();
}

TEST_F(WorldEnvironment, ATrackWithoutARoadIsFatal) {
  qlSceneNode track;
  EXPECT_FATAL(m_env->Initialise(&track), "Failed to find the road node -- please update your roadTextures.txt");
}

TEST_F(WorldEnvironment, AMissingTrackRecordIsFatal) {
  gxWorldEnvironment::SetTrackModelDirectory("TracksP/NONE");
  EXPECT_FATAL(m_env->Initialise(nullptr), "Unable to import track info file TracksP/NONE");
}

// The engine layer with its own haze band: in the scene switcher's haze
// slot, 1500 out; with no switcher to draw it, none is made.
class HazyWorld : public reWorldEnvironment {
 public:
  HazyWorld() : reWorldEnvironment(true) {}
  float GroundWetness() const override { return 0.0f; }
  float GetSkyState() const override { return 0.0f; }
};

TEST(EngineWorldEnvironment, WithHazeItsBandGoesInTheSwitchersHazeSlot) {
  {
    HazyWorld none;
    EXPECT_NE(none.GetSun(), nullptr);
    EXPECT_EQ(none.GetMoon()->GetParent(), &none);
  }
  reSceneSwitcher switcher;
  HazyWorld world;
  qlSceneNode* slot = switcher.GetSlot(reSceneSwitcher::NodeType_HazeAndHorizon);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->GetName(), "Horizon");
  EXPECT_FLOAT_EQ(static_cast<reHazeAndHorizon*>(slot)->GetCullDistance(), 1.3f * 1500.0f);
  EXPECT_EQ(reWorldEnvironment::s_instance, &world);
}

}  // namespace
