#pragma once
// The weather of a race run by the tools: the session's forecast built as
// the race builds it from the weather option and the track's weather shape
// (the configuration's overrides cleared), and the world environment
// stepped on it. Shared by z8tool weather and z8tool race --weather.
#include <memory>
#include <string>

class gxSun;
class gxSunLensFlare;
class gxWeatherForecast;
class gxWorldEnvironment;
class mgTrack;
class qlCamera;
class qlDeviceRect;
class qlScene;
class qlSceneNode;
class reCar;
class reSimulationTime;
class z8RaceRender;

// "dry" 0, "wet" 1, "changing" 2; -1 for anything else.
int z8WeatherTypeFromName(const std::string& name);

// The race session's forecast over duration seconds for weather type t on
// the track (no ghost car, no earlier session), from the replay generator.
void z8WeatherForecastRace(int type, const mgTrack& track, float duration, gxWeatherForecast* forecast);

class z8RaceWeather {
 public:
  z8RaceWeather();
  ~z8RaceWeather();
  // The environment made for the track (its records from the disc, the
  // dictionaries loaded as the shell preloads them), under scene or a scene
  // of its own; initialised from the drawn track as the race's track
  // preparation does it when there are pictures (the road's passes and the
  // wet road's reflection, its cars' reflections added once the field
  // exists), else without a track scene; the forecast made and the weather
  // reset for the session. False after saying why.
  bool Start(int type, const mgTrack& track, float duration, qlScene* scene, z8RaceRender* render = nullptr,
             const reCar* subject = nullptr);
  // The drawn sky over the race's pictures: the drawn sun and its flare
  // made as the race's start-up makes them (their sprites from the disc),
  // the scene switcher's groups given their nodes, the camera's far clip
  // the track's as the view sets it; with a subject car, the camera set
  // behind it looking up towards the sun.
  void Draw(z8RaceRender* render, const reCar* subject);
  // One frame: the clock (its own when no other runs), the environment and
  // the sky dome's clouds; a "weather" line at each new whole second (with
  // prefix).
  void Frame(float frameTime, const char* prefix);
  gxWorldEnvironment* Environment() const { return m_environment; }
  gxWeatherForecast& Forecast() const { return *m_forecast; }
  float Time() const;
  // "t=%d w=.. rain=.. wet=.. sky=.. fog=.. light=.." for now.
  std::string Line() const;

 private:
  bool Load(int type, const mgTrack& track, float duration, qlScene* scene, z8RaceRender* render);
  // The drawn track loaded, its preparation initialising the environment
  // from it; false when no track scene is drawn.
  bool PrepareTrack(z8RaceRender* render);
  static bool BeforeView(void* self, qlCamera* camera, const qlDeviceRect& screen);
  static bool MayReflect(void* self);

  std::unique_ptr<gxWeatherForecast> m_forecast;
  std::unique_ptr<reSimulationTime> m_clock;
  qlScene* m_ownScene;
  gxWorldEnvironment* m_environment;
  long m_lastSecond;
  gxSun* m_sun;  // the drawn scene's
  gxSunLensFlare* m_flare;
  z8RaceRender* m_render;  // the drawn race's, when there are pictures
};

// z8tool race --weather NAME: the weather option set, the environment made
// for the race session of laps on the track (the world's) under the drawn
// scene with its sky, sun and flare (render null: a scene of its own, no
// sky drawn); the camera looks up at the sun from behind the subject when
// one is given. Null with a message when NAME is none of the three or the
// environment cannot be made. Its lines start "F weather ".
std::unique_ptr<z8RaceWeather> z8RaceWeatherStart(const std::string& name, const std::string& track, int laps,
                                                  z8RaceRender* render, const reCar* subject);
void z8RaceWeatherFrame(z8RaceWeather* weather, long frame, float frameTime);
// --early-rain on|off (default off): on, the session's forecast keeps the
// weather of its first five minutes, which the race caps short of rain.
// False for anything else.
bool z8RaceWeatherParseEarlyRain(const std::string& value);
