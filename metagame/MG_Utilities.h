#pragma once
// Table helpers over the world's tables: an entry with id n sits at index n,
// and entries created by growth carry id -1 (a hole).
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "game/RE_Time.h"

class mgCarTransforms;
class mgEntrant;
class mgName;
class mgTeam;
class qlViewport;
class reCar;

namespace mgUtilities {

// World names and abbreviations are kept upper-cased.
zorString MaybeToUpperCase(const zorString& text);

template <class T>
T* Get(std::vector<T>& table, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
  T& entry = table[static_cast<size_t>(index)];
  return entry.GetID() == -1 ? nullptr : &entry;
}

// The caller has checked the id (never negative).
template <class T>
void Add(std::vector<T>& table, const T& record) {
  const size_t id = static_cast<size_t>(record.GetID());
  if (id >= table.size()) table.resize(id + 1);
  table[id] = record;
}

template <class T>
T* FindByName(std::vector<T>& table, const zorString& name, zorString (mgName::*form)() const) {
  for (T& entry : table) {
    if (entry.GetID() == -1) continue;
    if (zorStringCompareNoCase((entry.GetName().*form)().c_str(), name.c_str()) == 0) return &entry;
  }
  return nullptr;
}

template <class T>
T* FindByAbbreviation(std::vector<T>& table, const zorString& abbreviation) {
  for (T& entry : table) {
    if (entry.GetID() == -1) continue;
    if (zorStringCompareNoCase(entry.GetAbbreviation().c_str(), abbreviation.c_str()) == 0) return &entry;
  }
  return nullptr;
}

// The next real entry from the cursor on, wrapping once; the cursor moves past it.
template <class T>
T* GetValid(std::vector<T>& table, int32_t& cursor) {
  const int32_t size = static_cast<int32_t>(table.size());
  const int32_t start = cursor < 0 || cursor > size ? 0 : cursor;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t from = pass == 0 ? start : 0;
    const int32_t to = pass == 0 ? size : start;
    for (int32_t i = from; i < to; ++i) {
      if (table[static_cast<size_t>(i)].GetID() == -1) continue;
      cursor = i + 1 >= size ? 0 : i + 1;
      return &table[static_cast<size_t>(i)];
    }
  }
  return nullptr;
}

}  // namespace mgUtilities

class tjObject;

namespace mgUtilities {

// Typed reads of a world-database object's item; an item the object's type
// does not declare leaves the value as it was.
void ReadLong(const tjObject& object, const char* key, int32_t& value);
void ReadFloat(const tjObject& object, const char* key, float& value);
void ReadString(const tjObject& object, const char* key, zorString& value);
zorString ReadUpper(const tjObject& object, const char* key);

}  // namespace mgUtilities

namespace mgUtilities {

// Championship points of a finishing place (0 the winner): 10 6 4 3 2 1, then 0.
int32_t PlaceToPoints(int32_t place);
// Team-development points of a finisher's place: 3, 2, 2, then 1.
int32_t PlaceToTeamDevelopmentPoints(const mgEntrant* entrant, int32_t place);
// A team's championship points: its drivers' entrants'; 0 for a team not of
// type 0.
int32_t GetPoints(const mgTeam* team);
// The finished race's points, once per race session, then its rewards;
// fatal outside the race session.
void AwardAllPoints();
// One car's points and its team's development points.
void AwardPoints(reCar* car);

// (laps counted - 1) + distance round / the sectors' length; previous: the
// values before the latest update.
float TrackSectorsCompleted(const reCar* car, bool previous);
// Laps completed plus the position round the lap over the current track's
// reference lap; without one, by the distance round the track.
float GetNormalisedPosition(const reCar* car);
// The reference lap's pose and speed at a normalised position (null: the
// current meta-race track's lap); fatal without samples.
void ExtrapolatePlacementFromNormalisedPosition(float position, mlVector3D* at, mlQuaternion* orientation,
                                                float* speed, const mgCarTransforms* transforms);
// Negative when the car is ahead of the reference pace; a zero reference
// takes the track's reference lap at the race's pace.
reTime EstimateLapTimeDifferential(float position, const reTime& elapsed, const reTime& reference);

// mean +- (u^exponent - 1), u uniform on the replay generator, clamped.
float GenerateGaussianlikeRandomNumber(float mean, float minimum, float maximum, float exponent);

void RetireCar(reCar* car);
void TeleportCar(reCar* car, const mlVector3D& position, const mlQuaternion& orientation, bool crossedStart,
                 float rollingStartSpeed);

// Blinks n times a second while a race runs; false outside one.
bool FrequencyPhase(int32_t n);
// Immediate-mode drawing in the pixels of a viewport, or of the whole
// render surface without one.
void SetupImmediateModeRendering(const qlViewport* viewport);

}  // namespace mgUtilities

// The race's blink clock: seconds since the race started.
class utFrequencyPhaseHelper {
 public:
  explicit utFrequencyPhaseHelper(float phase = 0.0f);
  ~utFrequencyPhaseHelper();
  void AddTime(float seconds) { m_phase += seconds; }
  float GetPhase() const { return m_phase; }
  // The fraction of the phase times n, truncated: true when odd.
  bool FrequencyPhase(int32_t n) const;

  static utFrequencyPhaseHelper* s_instance;

 private:
  utFrequencyPhaseHelper(const utFrequencyPhaseHelper&) = delete;
  utFrequencyPhaseHelper& operator=(const utFrequencyPhaseHelper&) = delete;
  float m_phase;
};
