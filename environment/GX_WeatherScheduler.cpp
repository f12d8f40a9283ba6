/*
 * Turns a random walk of weather targets into rain and ground wetness, and holds two independent
 * helpers: a lightning flash and the cover level around the lap. Forecast fills the targets once;
 * after that gxWeatherScheduler::Update asks the installed s_currentForecast for the value at the
 * simulation time, and SetWeatherValue derives the rest. The lightning and the cover level do not
 * feed into w. The cover checker keeps its state in static members, so one map is loaded at a
 * time.
 */
#include "environment/GX_WeatherScheduler.h"

#include <cmath>

#include "car/RE_Car.h"
#include "environment/GX_EnvironmentHooks.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Random.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_RegionAndBroadcast.h"
#include "game/RE_Time.h"
#include "race/RE_ReplayRandom.h"
#include "race/RE_TrackSector.h"

namespace {

float GxClamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

mlRandomGeneratorRange& GxReplayRandom() {
  reReplayRandom* r = reReplayRandom::GetInstance();
  if (!r) zorFATAL("gxWeatherForecast: no replay random generator\n");
  return *r;
}

}  // namespace

// ---------------------------------------------------------------- forecast

gxWeatherForecast::gxWeatherForecast() : m_cursor(0) { m_targets.reserve(30); }

// Adds 0.012 targets per second of session and holds the count between 2 and 20: 600 seconds gives
// 5.6, cut to 5.
int gxWeatherForecast::TargetCount(float duration) {
  const float raw = -1.6f + 0.012f * duration;
  // A NaN or huge duration must not reach the integer conversion.
  if (!(raw >= 2.0f)) return 2;
  if (raw >= 21.0f) return 20;
  const int n = int(raw);
  return n < 2 ? 2 : n;
}

// Spaces n targets duration / n apart, so the last lies one step short of the end: 600 seconds
// gives 0, 120, 240, 360 and 480. GetValue holds the last value from there on.
void gxWeatherForecast::Forecast(float start, float lower, float upper, float exponent, float duration) {
  m_targets.clear();
  const int n = TargetCount(duration);
  float v = start;
  for (int k = 0; k < n; ++k) {
    m_targets.push_back(Target{float(k) * duration / float(n), v});
    // The walk goes on from the raw v, not from the smoothed value stored below. It also draws
    // once after the last target, so a changed loop shifts whatever the replay generator hands out
    // next.
    v = GenerateNextWeatherValue(v, lower, upper, exponent);
  }
  // Runs front to back in place, so each average uses a neighbour that is already smoothed: raw 0,
  // 1, 1 becomes 0, 0.5, 0.75. The first target keeps the start value.
  for (size_t k = 1; k < m_targets.size(); ++k)
    m_targets[k].value = (m_targets[k - 1].value + m_targets[k].value) / 2.0f;
  m_cursor = 0;
}

// Moves p by 1 - u1^e, up when sign is -1 and down when it is 1: e 0.5 and u1 0.25 make a step of
// 0.5. The order of the draws, and the third one that only part of the range takes, belong to the
// replay's sequence and must not change.
float gxWeatherForecast::GenerateNextWeatherValue(float p, float lower, float upper, float e) {
  mlRandomGeneratorRange& random = GxReplayRandom();
  const float u1 = random.GetRandomFloat();
  const uint32_t x2 = random.Advance();
  const float sign = (2u * x2) / mlRandomGeneratorRange::s_maxPlusOne != 0 ? -1.0f : 1.0f;
  float v = p + sign * (std::pow(u1, e) - 1.0f);
  if (v < lower)
    v = lower;
  else if (v > upper)
    v = upper;
  // Out of the drizzle band: a little rain is no weather.
  if (v >= 0.5f && v < 0.65f) {
    const float u3 = random.GetRandomFloat();
    v += u3 * 0.8f * (1.0f - v);
  }
  if (v > 0.45f && v < 0.5f) v = 0.45f;
  return v;
}

// Caps targets before 300 seconds at 0.49, just under the 0.5 where rain intensity leaves zero.
// Stopping at the first later target relies on ascending times. Forecast clears the list, so this
// has to run after it.
void gxWeatherForecast::NoEarlyRain() {
  for (Target& t : m_targets) {
    if (!(t.time < 300.0f)) break;
    t.value = std::fmin(t.value, 0.49f);
  }
}

float gxWeatherForecast::GetValue(float time) {
  const size_t n = m_targets.size();
  if (n == 0) return 0.0f;
  if (n == 1) return m_targets[0].value;
  // The search goes on from the last segment used; only a clock that went back, or a cursor beyond
  // the list, returns it to the first target.
  if (m_cursor >= n || m_targets[m_cursor].time > time) m_cursor = 0;
  while (m_cursor + 1 < n && m_targets[m_cursor + 1].time < time) ++m_cursor;
  const Target& a = m_targets[m_cursor];
  if (m_cursor + 1 >= n) return a.value;
  const Target& b = m_targets[m_cursor + 1];
  const float span = b.time - a.time;
  // Targets that share one time, as a duration of 0 makes them, would divide by zero below.
  if (!(span > 0.0f)) return a.value;
  return a.value + (time - a.time) / span * (b.value - a.value);
}

float gxWeatherForecast::GetCurrentValue() {
  const reSimulationTime* clock = reSimulationTime::s_instance;
  return GetValue(clock ? clock->GetTime() : 0.0f);
}

float gxWeatherForecast::GetMaxValue() const {
  float best = 0.0f;
  for (const Target& t : m_targets) best = std::fmax(best, t.value);
  return best;
}

void gxWeatherForecast::SetTargets(const std::vector<Target>& targets) {
  m_targets = targets;
  m_cursor = 0;
}

// ---------------------------------------------------------------- scheduler

gxWeatherScheduler* gxWeatherScheduler::s_instance = nullptr;
gxWeatherForecast* (*gxWeatherScheduler::s_currentForecast)() = nullptr;

gxWeatherScheduler::gxWeatherScheduler()
    : m_weatherValue(0.0f), m_rainIntensity(0.0f), m_groundWetness(0.0f), m_reserved{0, 0, 0, 0} {
  s_instance = this;
}

gxWeatherScheduler::~gxWeatherScheduler() {
  if (s_instance == this) s_instance = nullptr;
}

void gxWeatherScheduler::Update() {
  gxWeatherForecast* forecast = s_currentForecast ? s_currentForecast() : nullptr;
  SetWeatherValue(forecast ? forecast->GetCurrentValue() : 0.0f);
}

// Rain rises over w 0.5 to 1 and wetness over 0.6 to 0.8, so the ground is soaked before the rain
// is at its fullest: w 0.7 gives rain 0.4 and wetness 0.5.
void gxWeatherScheduler::SetWeatherValue(float w) {
  m_weatherValue = w;
  m_rainIntensity = GxClamp01(2.0f * w - 1.0f);
  m_groundWetness = GxClamp01(5.0f * w - 3.0f);
}

// ---------------------------------------------------------------- lightning

const float gxLightning::s_boltIntensityLookup[c_rows][c_columns] = {
    {1, 0.8f, 0.7f, 0.6f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0.5f, 0.8f, 1, 0.3f, 1, 0.5f, 0.5f, 0.5f, 0.2f, 0, 0, 0, 0},
    {0.5f, 0.5f, 1, 1, 0.7f, 1, 0.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.2f, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 1, 0.8f, 0.7f, 0.6f, 0, 0, 0, 0},
    {1, 1, 0.7f, 0.6f, 0, 0, 0, 0, 0, 0, 0.7f, 0.7f, 1, 1, 0.2f, 0.2f,
     0.5f, 0.5f, 0.2f, 0.2f, 0, 0, 0, 0, 0, 0.5f, 0.5f, 1, 1, 1, 0.5f, 0.2f},
};

gxLightning::gxLightning(float duration)
    : m_active(false), m_brightness(0.0f), m_duration(duration), m_elapsed(0.0f), m_strength(0.0f) {
  if (mlRandom::s_instance) m_strength = mlRandom::s_instance->GetRandomFloat();
}

float gxLightning::FieldTime() {
  const reRegionAndBroadcast* region = reRegionAndBroadcast::s_instance;
  if (!region || !(region->m_frameTime > 0.0f) || !(region->m_frameRateFactor > 0.0f)) return 1.0f / 50.0f;
  return region->m_frameTime * region->m_frameRateFactor;
}

int gxLightning::Row() const {
  // The largest draw (exactly 1) would pick a fourth row the table lacks.
  const float r = 3.0f * m_strength;
  if (!(r >= 0.0f)) return 0;
  return r >= float(c_rows) ? c_rows - 1 : int(r);
}

void gxLightning::Activate() {
  m_active = true;
  m_elapsed = 0.0f;
  if (gxEnvironmentHooks::s_playThunder) gxEnvironmentHooks::s_playThunder();
}

void gxLightning::Update() {
  if (!m_active) {
    m_brightness = 0.0f;
    return;
  }
  m_elapsed += FieldTime();
  // The call that passes the duration still shows the last column; the next one sets the
  // brightness to 0.
  if (m_elapsed > m_duration) m_active = false;
  // Spreads the flash over the 32 columns: duration 1 with 0.5 elapsed gives 15.5, so column 15.
  const float at = m_duration > 0.0f ? 31.0f * m_elapsed / m_duration : 31.0f;
  const int column = !(at >= 0.0f) ? 0 : (at >= 31.0f ? 31 : int(at));
  m_brightness = s_boltIntensityLookup[Row()][column];
}

// ---------------------------------------------------------------- cover map

bool gxCoverChecker::s_enabled = false;
int gxCoverChecker::s_numberOfEffectPoints = 0;
gxCoverChecker::EffectPoint** gxCoverChecker::s_effectPointArray = nullptr;
int gxCoverChecker::s_currentEffectPointIndex = 0;
float gxCoverChecker::s_returnLevel = 0.0f;
gxCoverChecker* gxCoverChecker::s_instance = nullptr;
float gxCoverChecker::s_trackLength = 0.0f;

void gxCoverChecker::Startup() {
  if (!s_instance) s_instance = new gxCoverChecker;
}

void gxCoverChecker::Shutdown() {
  UnloadFxMap();
  delete s_instance;
  s_instance = nullptr;
}

void gxCoverChecker::SerialiseFile(bqSerialiser& s, std::vector<EffectPoint>& points) {
  s.TextLabel("NumberOfEffectPoints:");
  int count = int(points.size());
  s.Serialise(count);
  s.TextNewLine();
  // Checked before the vector is sized, so a damaged count cannot ask for a huge allocation.
  if (!s.InRange("NumberOfEffectPoints", count, 0, c_maxEffectPoints)) return;
  if (s.IsInput()) points.assign(size_t(count), EffectPoint{0.0f, 0.0f, mlVector3D()});
  for (EffectPoint& p : points) {
    s.Serialise(p.position.x);
    s.Serialise(p.position.y);
    s.Serialise(p.position.z);
    s.Serialise(p.level);
    s.TextNewLine();
    if (!s.Good()) return;
  }
}

// Unloading comes first, so each early return leaves the checker off with level 0. The points
// reach SetPoints only once the whole file has been read.
void gxCoverChecker::LoadFxMap(const char* fileName) {
  UnloadFxMap();
  bqTextFileInputStream in{zorString(fileName)};
  if (!in.Good()) return;
  std::vector<EffectPoint> points;
  {
    bqSerialiser s(in);
    SerialiseFile(s, points);
    if (!s.Good()) {
      zorTraceOutput("gxCoverChecker: %s is not a cover map; the track is open sky\n", fileName);
      return;
    }
  }
  if (points.empty()) return;
  const reTrackSectorManager* sectors = reTrackSectorManager::s_instance;
  if (!sectors || sectors->SectorCount() == 0) {
    zorTraceOutput("gxCoverChecker: no track sectors to place %s; the track is open sky\n", fileName);
    return;
  }
  // The file stores positions without distances, so the track sectors must exist before a map is
  // loaded.
  for (EffectPoint& p : points) p.distance = sectors->GetDistanceAroundTrack(p.position);
  s_trackLength = 0.0f;
  SetPoints(points, 0.0f);
}

void gxCoverChecker::SetPoints(const std::vector<EffectPoint>& points, float trackLength) {
  UnloadFxMap();
  if (points.empty()) return;
  s_effectPointArray = new EffectPoint*[points.size()];
  for (size_t i = 0; i < points.size(); ++i) s_effectPointArray[i] = new EffectPoint(points[i]);
  s_numberOfEffectPoints = int(points.size());
  s_currentEffectPointIndex = 0;
  s_trackLength = trackLength;
  s_enabled = true;
}

void gxCoverChecker::UnloadFxMap() {
  for (int i = 0; s_effectPointArray && i < s_numberOfEffectPoints; ++i) delete s_effectPointArray[i];
  delete[] s_effectPointArray;
  s_effectPointArray = nullptr;
  // Nothing may read the freed points, and the next track starts in the open.
  s_numberOfEffectPoints = 0;
  s_currentEffectPointIndex = 0;
  s_enabled = false;
  s_returnLevel = 0.0f;
}

float gxCoverChecker::TrackLength() {
  if (s_trackLength > 0.0f) return s_trackLength;
  const reTrackSectorManager* sectors = reTrackSectorManager::s_instance;
  return sectors ? sectors->GetTrackLength() : 0.0f;
}

// Picks the point at or behind d, trying the last one used, the next, the wrap from last to first
// and the previous before a full scan. Distances must ascend from index 0. The last segment is
// found by the wrap test, and so is the only segment of a one-point map. A NaN distance matches
// nothing and ends in zorFATAL.
void gxCoverChecker::FindEffectPoint(float d) {
  if (!s_enabled || s_numberOfEffectPoints <= 0) return;
  const int n = s_numberOfEffectPoints;
  auto at = [](int k) { return s_effectPointArray[k]->distance; };
  auto holds = [&](int k) { return d >= at(k) && d < at((k + 1) % n); };
  int i = s_currentEffectPointIndex;
  if (i < 0 || i >= n) i = 0;
  if (holds(i)) {
  } else if (i < n - 1 && d >= at(i + 1) && d < at((i + 2) % n)) {
    i = i + 1;
  } else if (d >= at(n - 1) || d < at(0)) {
    i = n - 1;
  } else if (i > 0 && holds(i - 1)) {
    i = i - 1;
  } else {
    int found = -1;
    for (int k = 0; k < n - 1 && found < 0; ++k)
      if (d >= at(k) && d < at(k + 1)) found = k;
    if (found < 0) zorFATAL("Couldn't find effect point at %f around track", double(d));
    i = found;
  }
  s_currentEffectPointIndex = i;
}

void gxCoverChecker::UpdateAtDistance(float d) {
  if (!s_enabled || s_numberOfEffectPoints <= 0) return;
  FindEffectPoint(d);
  const int n = s_numberOfEffectPoints;
  const EffectPoint& p = *s_effectPointArray[s_currentEffectPointIndex];
  const EffectPoint& q = *s_effectPointArray[(s_currentEffectPointIndex + 1) % n];
  float qd = q.distance;
  // The segment crosses the start line, so what lies past the line is moved up one lap. On a 5000
  // track with points at 4900 and 100, d 50 becomes 5050 and the next point 5100: 150 / 200, three
  // quarters of the way.
  if (p.distance > qd) {
    qd += TrackLength();
    if (d < p.distance) d += TrackLength();
  }
  const float span = qd - p.distance;
  // One point, or two at one place: the point's own level.
  const float level = span != 0.0f ? p.level + (d - p.distance) / span * (q.level - p.level) : p.level;
  SetEffectsReturnLevel(level);
}

void gxCoverChecker::Update(const reCar& car) { UpdateAtDistance(car.m_trackDistance); }

void gxCoverChecker::SetEffectsReturnLevel(float level) {
  if (s_enabled) s_returnLevel = level;
}
