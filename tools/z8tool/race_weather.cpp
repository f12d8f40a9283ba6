// The tools' race weather (z8_race_weather.h).
#include <cmath>
#include <cstdio>

#include "car/RE_CarPhysicsManager.h"
#include "datadict/TJ_Dictionary.h"
#include "car/RE_Car.h"
#include "environment/GX_LensFlare.h"
#include "environment/GX_Sky.h"
#include "environment/GX_Sun.h"
#include "environment/GX_WeatherScheduler.h"
#include "environment/GX_WorldEnvironment.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_String.h"
#include "game/RE_Time.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "race/RE_ReplayRandom.h"
#include "graphics/scene/QL_Camera.h"
#include "racerender/GX_TrackInfo.h"
#include "racerender/GX_TrackReflection.h"
#include "racerender/GX_TrackShaderManager.h"
#include "racerender/RE_DisplayListManager.h"
#include "racerender/RE_SceneSwitcher.h"
#include "racerender/RE_TextureArchive.h"
#include "tools/z8tool/z8_race_render.h"
#include "tools/z8tool/z8_race_weather.h"

namespace {

gxWeatherForecast* s_rwForecast = nullptr;
bool s_rwEarlyRain = false;
gxWeatherForecast* RwCurrentForecast() { return s_rwForecast; }

float RwDraw() {
  reReplayRandom* r = reReplayRandom::GetInstance();
  return r ? r->GetRandomFloat() : 0.0f;
}
int RwCoin() {
  reReplayRandom* r = reReplayRandom::GetInstance();
  return r ? int((2u * r->Advance()) / mlRandomGeneratorRange::s_maxPlusOne) : 0;
}
float RwLimit(float v, float lower, float upper) { return v < lower ? lower : (v > upper ? upper : v); }

// The car the view follows, for the road's highlight.
const reCar* s_rwViewedCar = nullptr;
bool RwViewedCarPosition(mlVector3D* position) {
  if (!s_rwViewedCar) return false;
  *position = s_rwViewedCar->GetPosition();
  return true;
}

}  // namespace

bool z8RaceWeatherParseEarlyRain(const std::string& value) {
  if (value != "on" && value != "off") return false;
  s_rwEarlyRain = value == "on";
  return true;
}

int z8WeatherTypeFromName(const std::string& name) {
  return name == "dry" ? 0 : name == "wet" ? 1 : name == "changing" ? 2 : -1;
}

void z8WeatherForecastRace(int type, const mgTrack& track, float duration, gxWeatherForecast* forecast) {
  const float* w = track.GetWeatherParameters();
  float lower = 0.0f, upper = 1.0f;
  if (type == 2 && RwDraw() > 0.5f) type = 0;
  if (type == 1) {
    lower = 0.83f;
    upper = 1.0f;
  } else if (type == 2) {
    lower = 0.0f;
    upper = 1.0f;
  } else {
    lower = 0.0f;
    upper = 0.45f;
  }
  const float sign = RwCoin() == 0 ? 1.0f : -1.0f;
  float start = RwLimit(w[0] + sign * (std::pow(RwDraw(), w[1]) - 1.0f), lower, upper);
  // The race session, the first (and only) one forecast.
  const float d = duration < 300.0f ? 300.0f : (duration > 1800.0f ? 1800.0f : duration);
  const float t = (d - 300.0f) / 1500.0f;
  const int coin = RwCoin();
  const float exponent = -1.0f + t * (w[4] + 1.0f);
  const float step = coin == 0 ? 1.0f : -1.0f;
  start = RwLimit(0.75f * (start + step * (std::pow(RwDraw(), w[1]) - 1.0f)), lower, upper);
  const float end = RwLimit(start + w[2] + (std::pow(RwDraw(), w[3]) - 1.0f), lower, upper);
  const float u = RwDraw();
  forecast->Forecast(start + (end - start) * u, start, end, exponent, duration);
}

z8RaceWeather::z8RaceWeather()
    : m_forecast(new gxWeatherForecast),
      m_ownScene(nullptr),
      m_environment(nullptr),
      m_lastSecond(-1),
      m_sun(nullptr),
      m_flare(nullptr),
      m_render(nullptr) {}

z8RaceWeather::~z8RaceWeather() {
  if (s_rwForecast == m_forecast.get()) {
    s_rwForecast = nullptr;
    gxWeatherScheduler::s_currentForecast = nullptr;
  }
  if (m_environment) {
    m_environment->SetParent(nullptr, c_qlSceneNodeInsertTail);
    delete m_environment;
  }
  delete m_ownScene;
  gxRoadTextureSpecularRenderBehaviour::s_getViewedCarPosition = nullptr;
  s_rwViewedCar = nullptr;
  s_rwEarlyRain = false;  // the option is the one session's
  gxWorldEnvironment::SetTrackModelDirectory(zorString());
}

bool z8RaceWeather::Start(int type, const mgTrack& track, float duration, qlScene* scene, z8RaceRender* render,
                          const reCar* subject) {
  // The databases open relative to their folder: the archive's names are
  // looked up under the current path while they load.
  bqZipFileDirectory& zip = bqZipFileDirectory::GetDirectory();
  const bool addPath = zip.AddPath();
  zip.UseCurrentPath(true);
  s_rwViewedCar = subject;
  m_render = render;
  const bool ok = Load(type, track, duration, scene, render);
  zip.UseCurrentPath(addPath);
  return ok;
}

bool z8RaceWeather::PrepareTrack(z8RaceRender* render) {
  // Loaded now rather than at the first frame: the track's preparation
  // initialises the environment from its scene.
  return z8RaceRenderLoadTrack(render) != nullptr;
}

bool z8RaceWeather::BeforeView(void*, qlCamera* camera, const qlDeviceRect& screen) {
  // Until the views draw it themselves: the wet road's reflection under
  // the view's own drawing.
  gxTrackReflection* reflection = gxTrackReflection::s_instance;
  if (!reflection) return false;
  // The harness's view draws one image a frame (no motion context), into a
  // frame of one field: the second field's lines lie below it, as the shell
  // sets them from the display's height.
  const int fieldHeight = g_qlBetwixtFieldHeight, fieldOffset = g_qlBetwixtFieldOffset;
  g_qlBetwixtFieldHeight = g_qlBetwixtFieldOffset = int(screen.y1);
  const int before = reflection->GetDrawCount();
  reflection->UpdateTexture(-1, camera, screen);
  g_qlBetwixtFieldHeight = fieldHeight;
  g_qlBetwixtFieldOffset = fieldOffset;
  return reflection->GetDrawCount() != before;
}

bool z8RaceWeather::MayReflect(void* self) {
  // The sky follows the forecast between its targets, so it never passes
  // their largest value: below the reflection's threshold, it never draws.
  const z8RaceWeather* w = static_cast<const z8RaceWeather*>(self);
  const float least = gxTrackReflection::c_minimumSkyState;
  return w->m_forecast->GetMaxValue() >= least || w->m_environment->GetSkyState() >= least;
}

bool z8RaceWeather::Load(int type, const mgTrack& track, float duration, qlScene* scene, z8RaceRender* render) {
  // As the shell preloads them before any race.
  for (const char* name : {"effects/skyLap.bmd", "effects/trackInfo.bmd"}) {
    if (!tjDictionaryManager::LoadDictionary(zorString(name))) {
      std::fprintf(stderr, "weather: no dictionary %s on the disc\n", name);
      return false;
    }
  }
  if (!reSimulationTime::s_instance) m_clock.reset(new reSimulationTime);
  if (!scene) scene = m_ownScene = new qlScene;
  gxWorldEnvironment::SetTrackModelDirectory(track.GetModelDirectory());
  m_environment = new gxWorldEnvironment(false);
  m_environment->SetParent(scene, c_qlSceneNodeInsertTail);
  // Initialised from the drawn track's scene as the track's preparation
  // does it, else from none.
  if (!(render && PrepareTrack(render))) m_environment->Initialise(nullptr);
  if (gxTrackReflection* reflection = m_environment->GetTrackReflection()) {
    // As the race's start-up adds them once its cars exist.
    reflection->InitialisePostRaceStartup();
    z8RaceRenderSetBeforeView(render, &z8RaceWeather::BeforeView, this, &z8RaceWeather::MayReflect);
  }
  if (m_environment->GetTrackShaderManager())
    gxRoadTextureSpecularRenderBehaviour::s_getViewedCarPosition = &RwViewedCarPosition;
  z8WeatherForecastRace(type, track, duration, m_forecast.get());
  s_rwForecast = m_forecast.get();
  gxWeatherScheduler::s_currentForecast = RwCurrentForecast;
  // The session's weather reset, as the race does it at the session start.
  m_environment->ResetWeather(type, track.GetLightningProbability());
  // The race draws the whole cloud layer anew with the session's weather.
  if (gxSky* sky = m_environment->GetSky()) sky->GetTexture().RegenerateFullTexture();
  if (reCarPhysicsManager* cars = reCarPhysicsManager::GetInstance())
    cars->SetWetTrack(type == 1 ? 1.0f : type == 0 ? 0.0f : m_environment->GetSkyState());
  if (!s_rwEarlyRain) m_forecast->NoEarlyRain();
  return true;
}

float z8RaceWeather::Time() const {
  const reSimulationTime* clock = reSimulationTime::s_instance;
  return clock ? clock->GetTime() : 0.0f;
}

void z8RaceWeather::Draw(z8RaceRender* render, const reCar* subject) {
  reSceneSwitcher* switcher = reSceneSwitcher::s_instance;
  reTextureArchive* archive = reTextureArchive::s_instance;
  if (!switcher || !archive) return;
  // The drawn sun and its flare in the late-track group, their sprites
  // loaded in its texture class.
  const reTextureArchive::TextureClass previous = archive->GetClassForNewTextures();
  reOrderedGroup& late = switcher->GetGroup(reSceneSwitcher::Group_PostTrack);
  archive->SetClassForNewTextures(late.GetTextureClass());
  m_sun = new gxSun;
  m_flare = new gxSunLensFlare;
  archive->SetClassForNewTextures(previous);
  const uint32_t shown = qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree;
  m_sun->AddAttributes(shown);
  m_flare->AddAttributes(shown);
  late.AddChild(m_sun, 30);
  late.AddChild(m_flare, 31);
  for (int g = 0; g < reSceneSwitcher::Group_Count; ++g)
    switcher->GetGroup(reSceneSwitcher::Group(g)).PlaceChildren();
  // Their state blocks, as the race's optimiser pass records them.
  const bool compiling = g_ps2StateBlocksEnabled;
  g_ps2StateBlocksEnabled = true;
  qlSceneOptimiser::OptimiseTree(&switcher->GetGroup(reSceneSwitcher::Group_PreSortedTrack), 0x200);
  qlSceneOptimiser::OptimiseTree(&late, 0x200);
  g_ps2StateBlocksEnabled = compiling;
  // The view draws out to the track's far clip.
  z8RaceRenderSetFarClip(render, gxWorldEnvironment::s_trackInfo.m_farClipDistance);
  if (!subject) return;
  // From behind and above the subject, looking up along the sun's bearing
  // with a wide lens: the field low in the picture, the sun high in it.
  mlVector3D toSun = gxWorldEnvironment::s_trackInfo.m_sunLightDirection;
  const float ground = std::sqrt(toSun.x * toSun.x + toSun.y * toSun.y);
  if (ground <= 0.0f) return;
  const float yaw = std::atan2(toSun.y, toSun.x);
  const float elevation = std::atan2(toSun.z, ground);
  const mlVector3D at = subject->GetPosition();
  const mlVector3D back(-toSun.x / ground * 18.0f, -toSun.y / ground * 18.0f, 4.0f);
  // Pitched up so the sun sits some 32 degrees above the picture's middle,
  // the subject as far below it.
  const float pitch = -(elevation - 0.56f);
  z8RaceRenderPlaceCamera(render, at + back, mlQuaternion(mlAxis_Z, yaw) * mlQuaternion(mlAxis_Y, pitch), 100.0f);
}

void z8RaceWeather::Frame(float frameTime, const char* prefix) {
  if (m_clock && reSimulationTime::s_instance == m_clock.get()) m_clock->Tick(frameTime);
  m_environment->Update();
  // The scene graph's update, for the drawn nodes with work in them.
  if (gxSky* sky = m_environment->GetSky())
    if (sky->GetParent()) sky->Update();
  if (gxTrackShaderManager* road = m_environment->GetTrackShaderManager()) {
    // Between its passes the race's display-list manager stays current (the
    // car reflection map's pass nested in the view's leaves it so): the
    // road's pass for the frame goes to its track-surface list.
    reDisplayListManager* const current = reDisplayListManager::s_instance;
    if (m_render) reDisplayListManager::s_instance = z8RaceRenderDisplayLists(m_render);
    road->Update();
    reDisplayListManager::s_instance = current;
  }
  if (gxTrackReflection* reflection = m_environment->GetTrackReflection()) reflection->Update();
  const long second = long(std::floor(Time()));
  if (second != m_lastSecond) {
    m_lastSecond = second;
    std::printf("%s%s\n", prefix, Line().c_str());
  }
}

std::string z8RaceWeather::Line() const {
  const gxWorldEnvironment& e = *m_environment;
  char b[200];
  std::snprintf(b, sizeof b, "t=%d w=%.3f rain=%.3f wet=%.3f sky=%.3f fog=%.1f light=%.3f", int(std::floor(Time())),
                double(e.GetWeatherScheduler().GetWeatherValue()), double(e.GetRainIntensity()),
                double(e.GroundWetness()), double(e.GetSkyState()), double(e.GetFogVisibility()),
                double(e.GetLightIntensity()));
  return b;
}

std::unique_ptr<z8RaceWeather> z8RaceWeatherStart(const std::string& name, const std::string& trackName, int laps,
                                                  z8RaceRender* render, const reCar* subject) {
  const int type = z8WeatherTypeFromName(name);
  mgWorld* world = mgWorld::s_instance;
  mgTrack* track = world ? world->GetTrack(zorString(trackName.c_str())) : nullptr;
  if (type < 0 || !track) {
    std::fprintf(stderr, "race: no weather %s on %s\n", name.c_str(), trackName.c_str());
    return nullptr;
  }
  // The option as the player sets it; the configuration's overrides play no
  // part in the tool's forecast.
  mgOptions::SetWeatherType(type);
  std::unique_ptr<z8RaceWeather> weather(new z8RaceWeather);
  // A lap-limited session: the par lap time a lap.
  const float duration = track->GetParLapTime().ConvertToSeconds() * float(laps);
  if (!weather->Start(type, *track, duration, z8RaceRenderScene(render), render, subject)) return nullptr;
  if (render) weather->Draw(render, subject);
  std::printf("weather %s duration %.1f lightning %.3f targets %zu max=%.3f\n", name.c_str(), double(duration),
              double(track->GetLightningProbability()), weather->Forecast().GetTargets().size(),
              double(weather->Forecast().GetMaxValue()));
  return weather;
}

void z8RaceWeatherFrame(z8RaceWeather* weather, long frame, float frameTime) {
  if (!weather) return;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%ld weather ", frame);
  weather->Frame(frameTime, prefix);
}
