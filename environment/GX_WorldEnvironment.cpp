/*
 * Builds a race's sky, horizon, rain, fog and light, and drives them each frame from one weather
 * value. The engine layer owns the sun, the moon and the daylight factor; the game layer adds the
 * track's own data and the weather. Initialise loads the track info and sky schedule and makes the
 * scene nodes, and ResetWeather sets the session's weather type and wind. Update then reads the
 * weather scheduler, looks up a sky setup for that value and passes it to fog, light and sky in
 * that order. Much of the output goes to globals and to the scene's environment, which is absent
 * until the node is in a scene.
 */
#include "environment/GX_WorldEnvironment.h"

#include "environment/RE_AeroEffects.h"
#include "environment/RE_Corona.h"

#include <cmath>

#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "environment/GX_EnvironmentHooks.h"
#include "environment/GX_Sky.h"
#include "environment/RE_Rain.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"
#include "graphics/ps2/QL_Shader_Fog.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "race/RE_ReplayRandom.h"
#include "race/RE_TrackSector.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/GX_TrackReflection.h"
#include "racerender/GX_TrackShaderManager.h"
#include "racerender/RE_FullScreenEffectManager.h"
#include "racerender/RE_SceneSwitcher.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"

namespace {

const float c_weDegrees = 3.14159265358979f / 180.0f;
const qlColor c_weWhite(1.0f, 1.0f, 1.0f, 1.0f);

// Without a game config the default settings apply, so the result can be used unchecked.
const shGameConfigSetting& WeConfig() {
  static const shGameConfigSetting s_defaults;
  return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
}

// v turned about the unit axis k by a radians.
mlVector3D WeRotate(const mlVector3D& v, mlVector3D k, float a) {
  k.NormaliseSafe();
  const float c = std::cos(a), s = std::sin(a);
  return v * c + mlVectorCross(k, v) * s + k * ((k * v) * (1.0f - c));
}

// Compares red, green and blue against a step of 0.01; a change in alpha alone does not count.
bool WeDiffers(const qlColor& a, const qlColor& b) {
  return std::fabs(a.r - b.r) >= 0.01f || std::fabs(a.g - b.g) >= 0.01f || std::fabs(a.b - b.b) >= 0.01f;
}

// Adds a node to an ordered group of the race's scene switcher with the
// group's texture class current while it is made; without a switcher the
// node is made and left to its maker.
template <class Make>
qlSceneNode* WeMakeInGroup(reSceneSwitcher::Group group, int order, Make make) {
  reSceneSwitcher* switcher = reSceneSwitcher::s_instance;
  reTextureArchive* archive = reTextureArchive::s_instance;
  // Read first so that the caller's texture class can be put back after make(). The 0 only fills
  // the variable when there is no archive, and is then not used.
  const reTextureArchive::TextureClass previous =
      archive ? archive->GetClassForNewTextures() : reTextureArchive::TextureClass(0);
  if (archive && switcher) archive->SetClassForNewTextures(switcher->GetGroup(group).GetTextureClass());
  qlSceneNode* node = make();
  if (archive) archive->SetClassForNewTextures(previous);
  if (node && switcher) switcher->GetGroup(group).AddChild(node, order);
  return node;
}

// Set through SetTrackModelDirectory; while it is not empty it takes precedence over the race's
// track.
zorString s_weTrackModelDirectory;

}  // namespace

// ---------------------------------------------------------------- engine layer

reWorldEnvironment* reWorldEnvironment::s_instance = nullptr;
// Heights of the sun's unit direction, so sines of its elevation: night begins to blend in at
// about 2.9 degrees above the horizon and is complete about 4.6 degrees below it.
const float reWorldEnvironment::s_nightLightStart = 0.05f;
const float reWorldEnvironment::s_nightLightEnd = -0.08f;

reWorldEnvironment::reWorldEnvironment(bool withHaze)
    : m_currentTime(),
      m_startTime(),
      m_dayOfYear(164),
      m_sunAzimuth(0.707f, 0.707f, 0.0f),
      m_sunElevationAxis(mlVectorCross(mlVector3D(0.0f, 0.0f, 1.0f), mlVector3D(0.707f, 0.707f, 0.0f))),
      m_sunElevation{30.0f, 30.0f},
      m_sun(nullptr),
      m_moon(nullptr),
      m_solarReference(),
      m_daylightFactor(1.0f),
      m_contrailsStateBlock(nullptr) {
  s_instance = this;
  CreateSunAndMoon(WeRotate(m_sunAzimuth, m_sunElevationAxis, m_sunElevation[1] * c_weDegrees));
  if (withHaze) CreateHaze();
  m_solarReference.Update(m_dayOfYear, m_currentTime);
  // The manager is made once and shared by later environments. The post-track group's texture
  // class is current while it is made, as in WeMakeInGroup, and the former class is put back
  // afterwards.
  if (!reCoronaManager::s_instance) {
    reTextureArchive* archive = reTextureArchive::s_instance;
    reSceneSwitcher* switcher = reSceneSwitcher::s_instance;
    const reTextureArchive::TextureClass previous =
        archive ? archive->GetClassForNewTextures() : reTextureArchive::TextureClass(0);
    if (archive && switcher)
      archive->SetClassForNewTextures(switcher->GetGroup(reSceneSwitcher::Group_PostTrack).GetTextureClass());
    reCoronaManager::CreateCoronaManager();
    if (archive) archive->SetClassForNewTextures(previous);
  }
  m_contrailsStateBlock = new reContrailsStateBlock();
}

reWorldEnvironment::~reWorldEnvironment() {
  delete m_contrailsStateBlock;
  m_contrailsStateBlock = nullptr;
  if (s_instance == this) s_instance = nullptr;
}

void reWorldEnvironment::CreateSunAndMoon(const mlVector3D& direction) {
  m_sun = new reSun(direction);
  m_sun->SetParent(this, c_qlSceneNodeInsertTail);
  m_moon = new reMoon;
  m_moon->SetParent(this, c_qlSceneNodeInsertTail);
}

// Height of the collision ground at the world origin, or 0 when the height map has no answer
// there.
float reWorldEnvironment::OriginHeightAboveGround() {
  plHeightMapResult ground = {};
  return plCollisionScene::GetHeightMapData(ground, mlVector3D(0.0f, 0.0f, 0.0f), -1) ? ground.m_height : 0.0f;
}

void reWorldEnvironment::CreateHaze() {
  reSceneSwitcher* switcher = reSceneSwitcher::s_instance;
  if (!switcher) return;  // nothing would draw it
  reTextureArchive* archive = reTextureArchive::s_instance;
  qlTexture* texture = archive ? archive->GetTextureClass("sky//japan_al", reTextureArchive::TextureClass_SharedRace)
                               : nullptr;
  reHazeAndHorizon* haze = new reHazeAndHorizon(nullptr, texture, 16, 100.0f, 270.0f, 50.0f, 1500.0f, false);
  switcher->AttachSceneNode(haze, reSceneSwitcher::NodeType_HazeAndHorizon, c_qlSceneNodeInsertTail);
  // Until its first cull: it follows the camera from then on.
  haze->SetPosition(mlVector3D(0.0f, 0.0f, OriginHeightAboveGround()));
}

qlSceneEnvironment* reWorldEnvironment::SceneEnvironment() const {
  qlScene* scene = GetScene();
  return scene ? scene->GetEnvironment() : nullptr;
}

// Falls in a straight line from 1 to 0 between the two limits: e -0.015 lies halfway, 0.065 /
// 0.13, and gives 0.5.
float reWorldEnvironment::DaylightFactorFor(float e) {
  float night;
  if (e >= s_nightLightStart)
    night = 0.0f;
  else if (e < s_nightLightEnd)
    night = 1.0f;
  else
    night = (s_nightLightStart - e) / (s_nightLightStart - s_nightLightEnd);
  return 1.0f - night;
}

void reWorldEnvironment::Update() {
  qlSceneNode::Update();  // the sun and moon move on their rails
  // With no scene environment, no sun or a sun direction of zero length, the daylight factor keeps
  // its last value.
  if (!SceneEnvironment() || !m_sun) return;
  mlVector3D d = m_sun->GetSunPosition();
  if (!d.NormaliseSafe()) return;
  m_daylightFactor = DaylightFactorFor(d.z);
}

// ---------------------------------------------------------------- game layer

gxWorldEnvironment* gxWorldEnvironment::s_instance = nullptr;
// A reference to the link's track info, not a copy: a change made through either name is seen
// through both.
gxTrackInfo& gxWorldEnvironment::s_trackInfo = reEnvironmentLink::TrackInfo();

// Passes false for the base's haze, because this class makes its own band in InitialiseHorizon.
// That has to wait for the track info, while the sky needs none and is made here.
gxWorldEnvironment::gxWorldEnvironment(bool reducedDetail)
    : reWorldEnvironment(false),
      m_paused(false),
      m_reducedDetail(reducedDetail),
      m_windDirection(1.0f, 0.0f, 0.0f),
      m_sky(nullptr),
      m_horizon(nullptr),
      m_trackShaderManager(nullptr),
      m_trackReflection(nullptr),
      m_rainNode(nullptr),
      m_rainController(nullptr),
      m_lightning(nullptr),
      m_lightningProbability(0.0f),
      m_fogEnabled(true),
      m_fogColor(c_weWhite),
      m_hazeColor(c_weWhite),
      m_fogVisibility(0.0f),
      m_fogNearRatio(0.0f),
      m_fogMaxTransparency(1.0f),
      m_lastFarClip(0.0f),
      m_lastFogDensity(0.0f),
      m_hazeOpacity(0.0f),
      m_skySchedule(nullptr),
      m_weatherType(0),
      m_rain{0.0f, 0.0f, 0.0f},
      m_dry(true),
      m_lightColor(c_weWhite),
      m_lightIntensity(1.0f),
      m_secondLightFactor(1.0f),
      m_carReflectivityFactor(1.0f),
      m_lightningFrameCounter(0) {
  s_instance = this;
  reEnvironmentLink::Install(this);
  const shGameConfigSetting& config = WeConfig();
  if (config.m_sky && !config.m_antartica) CreateSky();
}

// A parent decides ownership: nodes that have one are left to the scene and only loose ones are
// deleted. The schedule and the lightning are no scene nodes and are freed outright. Clearing
// m_loaded marks the shared track info as no longer valid for this track.
gxWorldEnvironment::~gxWorldEnvironment() {
  if (s_instance == this) s_instance = nullptr;
  reEnvironmentLink::Uninstall(this);
  s_trackInfo.m_loaded = false;
  gxCoverChecker::Shutdown();
  delete m_skySchedule;
  m_skySchedule = nullptr;
  delete m_lightning;
  m_lightning = nullptr;
  // A sky never handed to a scene is still ours.
  if (m_sky && !m_sky->GetParent()) delete m_sky;
  m_sky = nullptr;
  if (m_horizon && !m_horizon->GetParent()) delete m_horizon;
  m_horizon = nullptr;
  if (m_rainController && !m_rainController->GetParent()) delete m_rainController;
  m_rainController = nullptr;
  if (m_rainNode && !m_rainNode->GetParent()) delete m_rainNode;
  m_rainNode = nullptr;
}

void gxWorldEnvironment::SetTrackModelDirectory(const zorString& directory) { s_weTrackModelDirectory = directory; }

// May return an empty string when there is neither an override nor a race with a track; Initialise
// then builds its paths from that.
zorString gxWorldEnvironment::TrackModelDirectory() {
  if (!s_weTrackModelDirectory.empty()) return s_weTrackModelDirectory;
  const mgRace* race = mgRace::s_instance;
  return race && race->GetTrack() ? race->GetTrack()->GetModelDirectory() : zorString();
}

qlSceneNode* gxWorldEnvironment::GetSkyNode() const { return m_sky; }

void gxWorldEnvironment::CreateSky() {
  reSceneSwitcher* switcher = reSceneSwitcher::s_instance;
  // The cast holds because the lambda makes a gxSky. Sky and horizon share this group under orders
  // 10 and 20, so the two numbers have to be kept in step.
  m_sky = static_cast<gxSky*>(WeMakeInGroup(reSceneSwitcher::Group_PreSortedTrack, 10, [] { return new gxSky; }));
  // The race scene holds it until its group takes it.
  if (switcher) m_sky->SetParent(switcher, c_qlSceneNodeInsertTail);
}

// Takes its sizes from s_trackInfo, so it must run after the track info is loaded. The band uses
// 0.9 of the far clip distance, 900 for a clip at 1000, which keeps it inside the clipped range.
void gxWorldEnvironment::InitialiseHorizon() {
  const gxTrackInfo& info = s_trackInfo;
  reHazeAndHorizon* horizon = static_cast<reHazeAndHorizon*>(WeMakeInGroup(reSceneSwitcher::Group_PreSortedTrack, 20, [&] {
    reTextureArchive* archive = reTextureArchive::s_instance;
    qlTexture* texture = archive ? archive->GetTexture("effects/horizon") : nullptr;
    // A picture the disc lacks leaves the band untextured, not the device's
    // stand-in for a missing texture.
    if (texture && !texture->IsLoaded()) texture = nullptr;
    return new reHazeAndHorizon(nullptr, texture, info.m_numberOfWraps, info.m_horizonHeight, info.m_hazeHeight,
                                info.m_horizonTop, 0.9f * info.m_farClipDistance, false);
  }));
  // Starting colours only; while fog is enabled, FogStep replaces them through UpdateHorizon.
  horizon->SetHazeColour(c_weWhite);
  horizon->SetFogColour(qlColor(0.5f, 0.5f, 0.5f, 1.0f));
  horizon->SetDisplayListIndex(3);
  horizon->SetName("Horizon");
  horizon->SetPosition(mlVector3D(0.0f, 0.0f, OriginHeightAboveGround()));
  // A second Initialise replaces the band; one never handed to a scene goes.
  if (m_horizon && !m_horizon->GetParent()) delete m_horizon;
  m_horizon = horizon;
  if (reSceneSwitcher* switcher = reSceneSwitcher::s_instance) m_horizon->SetParent(switcher, c_qlSceneNodeInsertTail);
}

void gxWorldEnvironment::UpdateSky() {
  if (m_sky) m_sky->SetSkySetup(m_currentSetup, m_rain.skyState);
}

void gxWorldEnvironment::UpdateHorizon() {
  if (!m_horizon) return;
  m_horizon->SetFogColour(m_fogColor);
  m_horizon->SetHazeColour(m_hazeColor);
  m_horizon->SetHazeOpacity(m_hazeOpacity);
}

void gxWorldEnvironment::PauseSky(bool paused) {
  if (m_sky) m_sky->Pause(paused);
}

// Order matters: the track info is loaded before the horizon, the light direction and the shader
// manager read it. The horizon, rain, lightning and schedule are replaced on a second call.
void gxWorldEnvironment::Initialise(qlSceneNode* trackRoot) {
  const shGameConfigSetting& config = WeConfig();
  gxCoverChecker::Startup();
  // Enabling alone gives no cover: UpdateAtDistance still returns early until points are loaded.
  gxCoverChecker::Enable(true);
  const zorString directory = TrackModelDirectory();
  s_trackInfo.Trumelise(directory + "\\effects\\trackInfo.bdb");
  if (config.m_enableHorizon && !config.m_antartica) InitialiseHorizon();
  g_reSunTimeOverrideEnable = true;
  g_reSunTimeOverride = reTimeOfDay{50400.0f, 0.0f};  // 14:00

  s_trackInfo.m_sunLightDirection.NormaliseSafe();
  m_lightColor = c_weWhite;
  m_lightIntensity = 0.5f;
  m_secondLightFactor = 1.0f;
  // The direction is negated here and again in LightingStep, so a change of convention has to be
  // made in both. The 0.5 intensity set here is what the scene's light keeps, since LightingStep
  // hands back the factors it reads.
  if (qlSceneEnvironment* env = SceneEnvironment())
    env->GetLighting().SetLightState(-s_trackInfo.m_sunLightDirection, m_lightColor, m_lightIntensity,
                                     m_secondLightFactor);

  // No track scene (tools, tests): no track rendering is made.
  m_trackReflection = nullptr;
  m_trackShaderManager = nullptr;
  if (trackRoot) {
    // Reduced detail drops the reflections altogether, while the shader manager is still made and
    // is told of the setting.
    if (config.m_enableTrackReflections && !m_reducedDetail) {
      m_trackReflection = new gxTrackReflection(true);
      if (reSceneSwitcher::s_instance)
        reSceneSwitcher::s_instance->AttachSceneNode(m_trackReflection, reSceneSwitcher::NodeType_TrackReflection,
                                                     c_qlSceneNodeInsertTail);
    }
    m_trackShaderManager = new gxTrackShaderManager(trackRoot, s_trackInfo.m_specularColor, m_reducedDetail);
    m_trackShaderManager->AddAttributes(qlSceneNodeAttribute_Visible);
    if (reSceneSwitcher::s_instance)
      reSceneSwitcher::s_instance->GetGroup(reSceneSwitcher::Group_PreTrack).AddChild(m_trackShaderManager, 2);
  }
  const uint32_t shown = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
  // A second Initialise makes the rain again; one never handed to a scene goes.
  if (m_rainController && !m_rainController->GetParent()) delete m_rainController;
  if (m_rainNode && !m_rainNode->GetParent()) delete m_rainNode;
  // Both rain nodes go into the post-track group under order 200, and the coronas join the same
  // group under 60.
  m_rainNode = WeMakeInGroup(reSceneSwitcher::Group_PostTrack, 200, [] { return new reRainNode; });
  m_rainController = WeMakeInGroup(reSceneSwitcher::Group_PostTrack, 200, [] { return new gxRainController; });
  if (m_rainNode) m_rainNode->AddAttributes(shown);
  if (m_rainController) m_rainController->AddAttributes(shown);
  if (reCoronaManager* coronas = reCoronaManager::s_instance)
    if (reSceneSwitcher::s_instance)
      reSceneSwitcher::s_instance->GetGroup(reSceneSwitcher::Group_PostTrack).AddChild(coronas, 60);
  if (reBrakeLightCoronaSetController* brakeLights = reGetBrakeLightController()) brakeLights->InitialiseLightTrails();

  delete m_lightning;
  // Each flash lasts one second; the new object also draws a new strength, which picks its row of
  // the brightness table.
  m_lightning = new gxLightning(1.0f);
  delete m_skySchedule;
  m_skySchedule = new gxLapScheduler<gxSkySetup>((directory + "\\schedules\\skySchedule.bdb").c_str());
  // Clears what an earlier session left in the shadow map; Update sets it again from the weather.
  reTrackSectorShadowIntensityMap::SetOverCast(false);
}

// A pause stops everything here, the sun and the weather clock's reading included. The weather is
// read first, since the setup lookup and the steps after it use m_rain, and FogStep and UpdateSky
// use the setup it yields. Without a schedule the setup stays as it was.
void gxWorldEnvironment::Update() {
  if (m_paused) return;
  reWorldEnvironment::Update();
  m_weatherScheduler.Update();
  m_rain.skyState = m_weatherScheduler.GetWeatherValue();
  m_rain.rainIntensity = m_weatherScheduler.GetRainIntensity();
  m_rain.groundWetness = m_weatherScheduler.GetGroundWetness();
  if (m_skySchedule) m_currentSetup = m_skySchedule->SetupAt(m_rain.skyState);
  FogStep();
  LightingStep();
  UpdateSky();
  // Overcast begins above 0.5, the same value at which the scheduler's rain starts.
  reTrackSectorShadowIntensityMap::SetOverCast(m_rain.skyState > 0.5f);
  g_dualTextureColorMultiplier = qlColor(1.0f, 1.0f, 1.0f, 1.0f - m_rain.skyState);
  // Reflections fade with the square of the weather value: 0.5 leaves 0.84 and full rain leaves
  // 0.36.
  const float grey = 0.8f * m_rain.skyState;
  m_carReflectivityFactor = 1.0f - grey * grey;
}

void gxWorldEnvironment::FogStep() {
  const shGameConfigSetting& config = WeConfig();
  qlSceneEnvironment* env = SceneEnvironment();
  // With fog off, the alpha shaders get a linear range out to 50000 in place of the exponential
  // one, and the horizon band keeps its last colours and opacity.
  if (!(config.m_enableFog && m_fogEnabled)) {
    if (env) env->GetFog().SetType(qlFogType_None);
    g_alphaShaderFogNear = 0.0f;
    g_alphaShaderFogFar = 50000.0f;
    g_fogTypeLinear = 1;
    return;
  }
  const gxSkySetup& s = m_currentSetup;
  m_hazeColor = s.m_hazeColor;
  m_fogNearRatio = s.m_fogNearRatio;
  // A dead band: fog that drifts by less than a hundredth stays put.
  if (WeDiffers(s.m_fogColor, m_fogColor)) m_fogColor = s.m_fogColor;
  if (std::fabs(s.m_fogVisibility - m_fogVisibility) >= 0.01f) m_fogVisibility = s.m_fogVisibility;
  if (std::fabs(s.m_fogMaxTransparency - m_fogMaxTransparency) >= 0.01f)
    m_fogMaxTransparency = s.m_fogMaxTransparency;
  // Has to come after the dead band, which would otherwise put the setup's colour back.
  if (config.m_antartica) m_fogColor = c_weWhite;

  const float d = qlSceneFog::ConvertVisibilityToDensity(m_fogVisibility);
  const float c = s_trackInfo.m_farClipDistance;
  // The exponential is worked out again only when the clip distance or the density changes. The
  // starting zeros agree with the starting opacity of 0, as exp(0) gives no haze.
  if (c != m_lastFarClip || d != m_lastFogDensity) {
    // Treats 1 / e as the light that gets through to the far clip. A clip distance times density
    // of 2 gives e 1.35, so 0.74 gets through and the opacity is 0.26. The cap of 0.8 is reached
    // at a product of about 10.7.
    const float e = std::exp(0.15f * c * d);
    const float t = e > 0.0f ? 1.0f / e : 1.0f;  // NaN as well: no haze
    float opacity = 1.0f - t;
    opacity = opacity < 0.0f ? 0.0f : (opacity > 0.8f ? 0.8f : opacity);
    m_hazeOpacity = opacity;
    m_lastFarClip = c;
    m_lastFogDensity = d;
  }
  UpdateHorizon();
  if (env) {
    qlSceneFog& fog = env->GetFog();
    fog.SetColor(m_fogColor);
    fog.SetVisibility(m_fogVisibility);
    fog.SetMinTransparency(0.0f);
    fog.SetMaxTransparency(m_fogMaxTransparency);
    fog.SetFogNearRatio(m_fogNearRatio);
    fog.SetFogFreeFirstEntry(false);
    fog.SetType(qlFogType_Exponential2);
  }
  // The alpha shaders work with a near and far distance, so the range is derived from visibility:
  // 500 with a near ratio of 0.2 gives 80 to 400.
  g_alphaShaderFogNear = 0.8f * m_fogNearRatio * m_fogVisibility;
  g_alphaShaderFogFar = 0.8f * m_fogVisibility;
  g_fogTypeLinear = 0;
}

// Computes the light intensity for the full-screen dimmer and renews the scene light's direction.
// In full rain the intensity is 0.8 and the dimmer 0.2; a flash at brightness 1 brings them to 1
// and 0 for that moment.
void gxWorldEnvironment::LightingStep() {
  float brightness = 0.0f;
  if (!m_dry && m_lightningProbability > 0.0f && m_lightning) {
    // The counter moves only in full rain and keeps its count through lighter spells. Every 181st
    // counted update makes one draw, so a probability of 0.25 averages a flash in 724 such
    // updates.
    if (m_rain.rainIntensity >= 1.0f && ++m_lightningFrameCounter >= 181) {
      m_lightningFrameCounter = 0;
      if (mlRandom::s_instance && mlRandom::s_instance->GetRandomFloat() < m_lightningProbability)
        m_lightning->Activate();
    }
    m_lightning->Update();
    brightness = m_lightning->GetBrightness();
  }
  m_lightIntensity = 1.0f - 0.2f * m_rain.rainIntensity + 0.2f * brightness;
  m_secondLightFactor = 1.0f;
  reFullScreenEffectManager::s_badWeatherDimmerIntensity = 1.0f - m_lightIntensity;
  s_trackInfo.m_sunLightDirection.NormaliseSafe();
  if (qlSceneEnvironment* env = SceneEnvironment()) {
    mlVector3D direction;
    qlColor colour;
    float f1 = 0.0f, f2 = 0.0f;
    // Read first so that colour and both factors go back unchanged; only the direction is new.
    env->GetLighting().GetLightState(direction, colour, f1, f2);
    env->GetLighting().SetLightState(-s_trackInfo.m_sunLightDirection, colour, f1, f2);
  }
}

// Type 0 rules lightning out and types 1 and 2 allow it; other types leave m_dry as it was. The
// session's forecast should be ready by now, because Reset reads it at once. Fog and light follow
// at the next Update.
void gxWorldEnvironment::ResetWeather(mgWeatherType type, float lightningProbability) {
  if (type == 0)
    m_dry = true;
  else if (type == 1 || type == 2)
    m_dry = false;
  m_weatherScheduler.Reset();
  m_rain.skyState = m_weatherScheduler.GetWeatherValue();
  m_rain.rainIntensity = m_weatherScheduler.GetRainIntensity();
  m_rain.groundWetness = m_weatherScheduler.GetGroundWetness();
  m_weatherType = type;
  m_lightningProbability = lightningProbability;
  if (m_skySchedule) m_currentSetup = m_skySchedule->SetupAt(m_rain.skyState);
  if (reReplayRandom* random = reReplayRandom::GetInstance()) {
    // Both draws come from the replay generator, so a replay gets the same wind and their number
    // and order must stay fixed. They map 0 to 1 onto -1 to 1: 0.75 and 0.5 give (0.5, 0),
    // normalised to (1, 0). A zero vector keeps the former wind.
    const float u1 = random->GetRandomFloat();
    const float u2 = random->GetRandomFloat();
    mlVector3D wind(2.0f * u1 - 1.0f, 2.0f * u2 - 1.0f, 0.0f);
    if (wind.NormaliseSafe()) m_windDirection = wind;
  }
}

// Stopping Update does not stop the sky or the rain controller, so both are told separately. The
// cast relies on m_rainController being set only from a new gxRainController.
void gxWorldEnvironment::Pause(bool paused) {
  m_paused = paused;
  PauseSky(paused);
  if (m_rainController) static_cast<gxRainController*>(m_rainController)->SetPaused(paused);
}
