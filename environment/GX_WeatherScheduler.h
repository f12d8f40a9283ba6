#pragma once
// A session's weather as one value w (0 dry and clear, 1 full rain): the
// forecast's targets from a seeded random walk, the scheduler that turns w
// into sky state, rain and wetness each frame, one lightning flash at a time
// and the track's cover map (how much rain the track's roof-overs keep off
// the viewed car). The forecast draws only from the replay generator, so a
// replay repeats it; the lightning draws from the general generator.
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class reCar;

class gxWeatherForecast {
 public:
  struct Target {
    float time;  // seconds from the session's start
    float value;
  };

  gxWeatherForecast();

  void Forecast(float start, float lower, float upper, float exponent, float duration);
  static float GenerateNextWeatherValue(float previous, float lower, float upper, float exponent);
  void NoEarlyRain();
  float GetValue(float time);
  // At the simulation clock's time (0 without a clock).
  float GetCurrentValue();
  float GetMaxValue() const;

  const std::vector<Target>& GetTargets() const { return m_targets; }
  // For tests and tools: targets as given, cursor on the first.
  void SetTargets(const std::vector<Target>& targets);
  size_t GetCursor() const { return m_cursor; }

  // The target count Forecast makes for a duration.
  static int TargetCount(float duration);

 private:
  std::vector<Target> m_targets;
  size_t m_cursor;  // index of the last segment used
};

class gxWeatherScheduler {
 public:
  gxWeatherScheduler();
  virtual ~gxWeatherScheduler();

  // w from the current session's forecast at the simulation time.
  void Update();
  void Reset() { Update(); }
  // The same step for a given w.
  void SetWeatherValue(float w);

  float GetWeatherValue() const { return m_weatherValue; }
  float GetRainIntensity() const { return m_rainIntensity; }
  float GetGroundWetness() const { return m_groundWetness; }

  // Where the current session's forecast comes from: the race installs it
  // (null: none, and w stays 0).
  static gxWeatherForecast* (*s_currentForecast)();
  static gxWeatherScheduler* s_instance;

 private:
  float m_weatherValue;
  float m_rainIntensity;
  float m_groundWetness;
  uint32_t m_reserved[4];
};

class gxLightning {
 public:
  static const int c_rows = 3;
  static const int c_columns = 32;
  static const float s_boltIntensityLookup[c_rows][c_columns];

  explicit gxLightning(float duration);

  void Activate();
  void Update();

  bool IsActive() const { return m_active; }
  float GetBrightness() const { return m_brightness; }
  float GetStrength() const { return m_strength; }
  void SetStrength(float s) { m_strength = s; }
  float GetElapsed() const { return m_elapsed; }
  // The table row the strength picks (a strength of exactly 1 takes the last).
  int Row() const;
  // 1 / field rate (1/50 without region settings).
  static float FieldTime();

 private:
  bool m_active;
  float m_brightness;
  float m_duration;
  float m_elapsed;
  float m_strength;
};

class gxCoverChecker {
 public:
  struct EffectPoint {
    float distance;
    float level;
    mlVector3D position;
  };

  static void Startup();
  static void Shutdown();
  static void LoadFxMap(const char* fileName);
  static void UnloadFxMap();
  static void Update(const reCar& car);
  // The level for a distance round the lap (enabled only).
  static void UpdateAtDistance(float distance);
  static void FindEffectPoint(float distance);
  static void SetEffectsReturnLevel(float level);
  static void Enable(bool on) { s_enabled = on; }

  // The file's body after the label: count, positions and levels; reads or
  // writes. Out-of-range counts make it not good.
  static void SerialiseFile(bqSerialiser& s, std::vector<EffectPoint>& points);
  // For tests: points with their distances given.
  static void SetPoints(const std::vector<EffectPoint>& points, float trackLength);

  static bool s_enabled;
  static int s_numberOfEffectPoints;
  static EffectPoint** s_effectPointArray;
  static int s_currentEffectPointIndex;
  static float s_returnLevel;
  static gxCoverChecker* s_instance;
  static const int c_maxEffectPoints = 65536;

 private:
  static float TrackLength();
  static float s_trackLength;  // SetPoints' length; 0 asks the sectors
};
