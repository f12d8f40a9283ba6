#pragma once
// The race's one world-environment node. The engine layer keeps the time of
// day, the sun and moon, the daylight factor and the contrails' state; the
// game layer reads the track's environment record and sky schedule, steps
// the weather each frame, and drives the scene's fog and light, the
// overcast shadows and the wet look's global factors from it. Everything
// wet reads it through s_instance (or the racerender link it installs).
#include <cstdint>

#include "environment/GX_SkySchedule.h"
#include "environment/GX_Sun.h"
#include "environment/GX_WeatherScheduler.h"
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "racerender/RE_EnvironmentLink.h"
#include "racerender/RE_RenderingInfo.h"

class gxSky;
class gxTrackReflection;
class gxTrackShaderManager;
class gxTrackInfo;
class qlSceneEnvironment;
class reContrailsStateBlock;
class reHazeAndHorizon;

typedef int32_t mgWeatherType;

class reWorldEnvironment : public reUncullableNodeNoTransform {
 public:
  explicit reWorldEnvironment(bool withHaze);
  ~reWorldEnvironment() override;

  void Update() override;
  virtual float GroundWetness() const = 0;
  virtual float GetSkyState() const = 0;
  virtual bool IsDry() const { return true; }

  float GetDaylight() const { return m_daylightFactor; }
  // The state block every contrail draws with (made with the environment).
  const reContrailsStateBlock* GetContrailsStateBlock() const { return m_contrailsStateBlock; }
  // 1 - night light for a sun at height e (its direction's Z).
  static float DaylightFactorFor(float sunHeight);
  const reTimeOfDay& GetCurrentTimeOfDay() const { return m_currentTime; }
  void SetCurrentTimeOfDay(const reTimeOfDay& t) { m_currentTime = t; }
  const reTimeOfDay& GetStartTimeOfDay() const { return m_startTime; }
  int GetDayOfYear() const { return m_dayOfYear; }
  reSun* GetSun() const { return m_sun; }
  reMoon* GetMoon() const { return m_moon; }
  const reSolarReference& GetSolarReference() const { return m_solarReference; }

  static reWorldEnvironment* s_instance;
  static const float s_nightLightStart;  // g_reNightLightStart
  static const float s_nightLightEnd;    // g_reNightLightEnd

 protected:
  // The sun (its rail turning about the direction) and the moon, children
  // of this node.
  void CreateSunAndMoon(const mlVector3D& direction);
  // The engine layer's own haze band (texture "sky//japan_al"), in the
  // scene switcher's haze slot; none without a switcher.
  void CreateHaze();
  qlSceneEnvironment* SceneEnvironment() const;
  // How high the world's origin stands over the static ground (0 with none).
  static float OriginHeightAboveGround();

  reTimeOfDay m_currentTime;  // 07:00
  reTimeOfDay m_startTime;
  int32_t m_dayOfYear;
  mlVector3D m_sunAzimuth;
  mlVector3D m_sunElevationAxis;
  float m_sunElevation[2];
  reSun* m_sun;    // children: the node tree owns them
  reMoon* m_moon;
  reSolarReference m_solarReference;
  float m_daylightFactor;
  reContrailsStateBlock* m_contrailsStateBlock;  // owned
};

class gxWorldEnvironment : public reWorldEnvironment, public reEnvironmentLink {
 public:
  // The first three floats of the rain ambience: what every wet effect reads.
  struct RainLevels {
    float skyState;
    float rainIntensity;
    float groundWetness;
  };

  explicit gxWorldEnvironment(bool reducedDetail);
  ~gxWorldEnvironment() override;

  // reEnvironmentLink and the weather queries.
  void Initialise(qlSceneNode* trackRoot) override;
  float GroundWetness() const override { return m_rain.groundWetness; }
  float GetSkyState() const override { return m_rain.skyState; }
  bool IsDry() const override { return m_dry; }
  float GetRainIntensity() const override { return m_rain.rainIntensity; }
  mlVector3D GetWindDirection() const override { return m_windDirection; }
  float GetDaylightFactor() const override { return m_daylightFactor; }
  float GetCarReflectivityFactor() const override { return m_carReflectivityFactor; }
  qlSceneNode* GetSkyNode() const override;

  void Update() override;
  void ResetWeather(mgWeatherType type, float lightningProbability);
  void Pause(bool paused);

  const gxSkySetup& GetCurrentSkySetup() const { return m_currentSetup; }
  const gxWeatherScheduler& GetWeatherScheduler() const { return m_weatherScheduler; }
  gxLightning* GetLightning() const { return m_lightning; }
  gxLapScheduler<gxSkySetup>* GetSkySchedule() const { return m_skySchedule; }
  float GetLightIntensity() const { return m_lightIntensity; }
  float GetFogVisibility() const { return m_fogVisibility; }
  float GetFogMaxTransparency() const { return m_fogMaxTransparency; }
  float GetFogNearRatio() const { return m_fogNearRatio; }
  const qlColor& GetFogColor() const { return m_fogColor; }
  const qlColor& GetHazeColor() const { return m_hazeColor; }
  float GetHazeOpacity() const { return m_hazeOpacity; }
  float GetLightningProbability() const { return m_lightningProbability; }
  mgWeatherType GetWeatherType() const { return m_weatherType; }
  int GetLightningFrameCounter() const { return m_lightningFrameCounter; }
  bool IsPaused() const { return m_paused; }
  gxTrackShaderManager* GetTrackShaderManager() const { return m_trackShaderManager; }
  gxTrackReflection* GetTrackReflection() const { return m_trackReflection; }
  gxSky* GetSky() const { return m_sky; }
  reHazeAndHorizon* GetHorizon() const { return m_horizon; }

  // The track's model folder ("TracksP/RSM"): the current race's, unless
  // one is set here (tools and tests; empty clears it).
  static void SetTrackModelDirectory(const zorString& directory);
  static zorString TrackModelDirectory();

  static gxWorldEnvironment* s_instance;
  static gxTrackInfo& s_trackInfo;

 private:
  void FogStep();
  void LightingStep();
  // The drawn sky: the dome (made with the environment), the horizon band
  // (made in Initialise) and what each frame hands them.
  void CreateSky();
  void InitialiseHorizon();
  void UpdateSky();
  void UpdateHorizon();
  void PauseSky(bool paused);

  bool m_paused;
  bool m_reducedDetail;
  mlVector3D m_windDirection;
  gxSky* m_sky;  // the race scene's; ours while it has no parent
  reHazeAndHorizon* m_horizon;
  gxTrackShaderManager* m_trackShaderManager;  // owned by the scene graph
  gxTrackReflection* m_trackReflection;
  qlSceneNode* m_rainNode;
  qlSceneNode* m_rainController;
  gxLightning* m_lightning;  // owned
  float m_lightningProbability;
  bool m_fogEnabled;
  qlColor m_fogColor;
  qlColor m_hazeColor;
  float m_fogVisibility;
  float m_fogNearRatio;
  float m_fogMaxTransparency;
  float m_lastFarClip;
  float m_lastFogDensity;
  float m_hazeOpacity;
  gxLapScheduler<gxSkySetup>* m_skySchedule;  // owned
  gxSkySetup m_currentSetup;
  mgWeatherType m_weatherType;
  gxWeatherScheduler m_weatherScheduler;
  RainLevels m_rain;
  bool m_dry;
  qlColor m_lightColor;
  float m_lightIntensity;
  float m_secondLightFactor;
  float m_carReflectivityFactor;
  int m_lightningFrameCounter;
};
