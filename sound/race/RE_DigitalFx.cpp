/*
 * Varies the reverb's return level round the lap by blending between effect points. Loading a map
 * checks the points and hands them to SetEffectPoints, which stores heap copies in static state
 * used by the other methods. InitialiseRace resets the level and the current point; after that
 * each update finds the pair of points around the car's distance and sends the blended level.
 * Lookups rely on points in ascending distance, and do nothing while s_enabled is false.
 */
#include "sound/race/RE_DigitalFx.h"

#include <vector>

#include "car/RE_Car.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "race/RE_TrackSector.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_ToneLibrary.h"

reDigitalFx* reDigitalFx::s_instance = nullptr;
uqDigitalFx* reDigitalFx::s_digitalEffects = nullptr;
bool reDigitalFx::s_enabled = false;
float reDigitalFx::s_returnLevel = 0.0f;
int reDigitalFx::s_numberOfEffectPoints = 0;
reDigitalFx::EffectPoint** reDigitalFx::s_effectPointArray = nullptr;
int reDigitalFx::s_currentEffectPointIndex = 0;
float reDigitalFx::s_lapLength = 0.0f;

reDigitalFx::reDigitalFx() {
  uqAudioDeviceBase* device = uqAudioDeviceBase::s_instance;
  s_digitalEffects = device ? device->CreateDigitalFx(0) : nullptr;
  if (s_digitalEffects) s_digitalEffects->SelectEffect("Studio C");
}

reDigitalFx::~reDigitalFx() {
  UnloadFxMap();
  // The effect goes back to the device for deletion, so Shutdown belongs before the device goes;
  // otherwise the pointer is just dropped.
  if (s_digitalEffects && uqAudioDeviceBase::s_instance) uqAudioDeviceBase::s_instance->DeleteDigitalFx(s_digitalEffects);
  s_digitalEffects = nullptr;
}

void reDigitalFx::Startup() {
  if (!s_instance) s_instance = new reDigitalFx();
}

void reDigitalFx::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
  s_enabled = false;
  s_returnLevel = 0.0f;
}

bool reDigitalFx::LoadFxMap(const zorString& fileName) {
  const std::string name(fileName.c_str());
  const size_t dot = name.rfind('.');
  // Case matters, and the text after the last dot counts: a.b.bin gives bin, while BIN is refused
  // and leaves the loaded map as it was.
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  bqSetFileSources(0);  // the map lives in the data archive, and the sources stay so
  if (extension == "bin") {
    bqBinaryFileInputStream stream(fileName);
    if (!stream.Good()) return false;
    bqSerialiser s(stream);
    if (!s.Good()) return false;
    SerialiseInput(s);
    return true;
  }
  if (extension == "txt") {
    bqTextFileInputStream stream(fileName);
    if (!stream.Good()) return false;
    bqSerialiser s(stream);
    if (!s.Good()) return false;
    SerialiseInput(s);
    return true;
  }
  return false;
}

void reDigitalFx::SerialiseInput(bqSerialiser& s) {
  int count = s_numberOfEffectPoints;
  s.TextLabel("NumberOfEffectPoints:");
  s.Serialise(count);
  s.TextNewLine();
  // The same routine writes a map: one line of x, y, z, distance and level per point.
  if (!s.IsInput()) {
    for (int i = 0; i < count; ++i) {
      EffectPoint& p = *s_effectPointArray[i];
      float f[5] = {p.position.x, p.position.y, p.position.z, p.distance, p.level};
      for (float& v : f) s.Serialise(v);
      s.TextNewLine();
    }
    return;
  }
  const zorString file = s.FileName();
  const std::string fileName(file.c_str());
  if (!s.Good() || count < 0)
    zorFATAL("%s: the effect map's point count cannot be read (%d)", fileName.c_str(), count);
  // Points are read one by one: a count past the file's end stops at the
  // point that is not there, not at a huge allocation.
  std::vector<EffectPoint> points;
  const reTrackSectorManager* sectors = reTrackSectorManager::s_instance;
  for (int i = 0; i < count; ++i) {
    float f[5] = {0, 0, 0, 0, 0};
    for (float& v : f) s.Serialise(v);
    if (!s.Good()) zorFATAL("%s: the effect map ends at point %d of %d", fileName.c_str(), i, count);
    EffectPoint p;
    p.position = mlVector3D(f[0], f[1], f[2]);
    // With track sectors loaded, the distance is measured from the position and the one in the
    // file is ignored.
    p.distance = sectors && sectors->SectorCount() > 0 ? sectors->GetDistanceAroundTrack(p.position) : f[3];
    p.level = f[4];
    // The negated test also refuses NaN and equal distances, such as 100 after 100.
    if (!points.empty() && !(p.distance > points.back().distance))
      zorFATAL("%s: effect point %d lies at %f round the lap, not beyond point %d at %f", fileName.c_str(), i,
               double(p.distance), i - 1, double(points.back().distance));
    points.push_back(p);
  }
  // The old map is replaced only here, after the new points have been read.
  SetEffectPoints(points.data(), count);
  if (count == 0) s_enabled = false;
}

void reDigitalFx::SetEffectPoints(const EffectPoint* points, int count) {
  // Frees the old points first, so the argument must not point into the current map.
  UnloadFxMap();
  if (count <= 0) return;
  s_effectPointArray = new EffectPoint*[size_t(count)];
  for (int i = 0; i < count; ++i) s_effectPointArray[i] = new EffectPoint(points[i]);
  s_numberOfEffectPoints = count;
}

void reDigitalFx::UnloadFxMap() {
  for (int i = 0; s_effectPointArray && i < s_numberOfEffectPoints; ++i) delete s_effectPointArray[i];
  delete[] s_effectPointArray;
  // The next session's InitialiseRace must not read the freed points.
  s_effectPointArray = nullptr;
  s_numberOfEffectPoints = 0;
  s_currentEffectPointIndex = 0;
}

void reDigitalFx::InitialiseRace() {
  s_currentEffectPointIndex = 0;
  // Set directly because SetEffectsReturnLevel changes nothing while disabled.
  s_returnLevel = 0.0f;
  SetEffectsReturnLevel(0.0f);
  FindEffectPoint(0.0f);
}

void reDigitalFx::SetEffectsReturnLevel(float level) {
  if (!s_enabled) return;
  if (s_digitalEffects) s_digitalEffects->SetReturnLevel(level);
  s_returnLevel = level;
}

// Tries the track length, then the end of the last sector (900 before it plus its own 120 gives
// 1020), then s_lapLength.
float reDigitalFx::GetLapLength() {
  const reTrackSectorManager* sectors = reTrackSectorManager::s_instance;
  if (sectors && sectors->GetTrackLength() > 0.0f) return sectors->GetTrackLength();
  if (sectors && sectors->SectorCount() > 0) {
    const reTrackSector* last = sectors->Sectors().back();
    return last->m_totalPriorSectorDistance + last->m_sectorDistance;
  }
  if (s_lapLength > 0.0f) return s_lapLength;
  // No sectors (a map made in place): the last point closes the lap.
  return s_numberOfEffectPoints > 0 ? s_effectPointArray[s_numberOfEffectPoints - 1]->distance : 0.0f;
}

void reDigitalFx::Update(const reCar* car) {
  if (car) UpdateAtDistance(car->m_trackDistance);
}

void reDigitalFx::UpdateAtDistance(float d) {
  if (!s_enabled || s_numberOfEffectPoints <= 0) return;
  FindEffectPoint(d);
  const int n = s_numberOfEffectPoints;
  const EffectPoint& a = *s_effectPointArray[s_currentEffectPointIndex];
  const EffectPoint& b = *s_effectPointArray[(s_currentEffectPointIndex + 1) % n];
  float bd = b.distance;
  // The pair spans the finish line, so both distances move to one scale. With a at 900 (level
  // 0.6), b at 100 (0.2), a lap of 1000 and d = 50, b becomes 1100 and d 1050, giving 0.6 - 0.75 *
  // 0.4 = 0.3.
  if (a.distance > bd) {
    bd += GetLapLength();
    if (d < a.distance) d += GetLapLength();
  }
  const float span = bd - a.distance;
  // One point: its level everywhere.
  const float level = span > 0.0f ? a.level + (d - a.distance) / span * (b.level - a.level) : a.level;
  SetEffectsReturnLevel(level);
}

// Tries the current pair, the next, the wrap and the previous before a full scan, which suits
// distances that change little between calls.
void reDigitalFx::FindEffectPoint(float d) {
  if (!s_enabled || s_numberOfEffectPoints <= 0) return;
  const int n = s_numberOfEffectPoints;
  auto at = [](int k) { return s_effectPointArray[k]->distance; };
  auto within = [&](int k) { return d >= at(k) && d < at((k + 1) % n); };
  int c = s_currentEffectPointIndex;
  if (c < 0 || c >= n) c = 0;
  if (n == 1) {
    c = 0;
  } else if (within(c)) {
  } else if (c < n - 1 && d >= at(c + 1) && d < at((c + 2) % n)) {
    c = c + 1;
  } else if (d >= at(n - 1) || d < at(0)) {
    // Past the last point or before the first is one segment: with points at 100, 300 and 900,
    // both 950 and 50 give index 2.
    c = n - 1;
  } else if (c > 0 && d >= at(c - 1) && d < at(c)) {
    c = c - 1;
  } else {
    int found = -1;
    for (int i = 0; i < n - 1 && found < 0; ++i)
      if (d >= at(i) && d < at(i + 1)) found = i;
    // Ascending points leave no gap for a number to fall through, so NaN or unordered points lead
    // here.
    if (found < 0) zorFATAL("Couldn't find effect point at %f around track", double(d));
    c = found;
  }
  s_currentEffectPointIndex = c;
}
