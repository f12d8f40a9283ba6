/*
 * Holds the AI's tuning values as plain globals and keeps the loaded tracks' AI data in one
 * singleton. A table pairs each file label with the address and type of its global, and the
 * snapshot, reset and serialise loops all walk that table by the same index. The built-in values
 * are copied once, before the first load can overwrite them, so a reset can bring them back.
 * Startup creates the singleton and then reads the tuning file. Track data is read from a binary
 * file or, failing that, a text one, and stays owned by its entry until it is unloaded or the
 * database is destroyed.
 */
#include "ai/RE_RacelineDatabase.h"

#include "ai/RE_AiTrackData.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"

// The initial values from here to g_reAiDriverUsingGlobalData are the built-in defaults. They are
// what TakeDefaults copies, so changing one here also changes what ResetGlobalData restores and
// what applies when the tuning file is absent.
float g_reAiDriverTargetSpeedMultiplier = 1.0f;
float g_reAiDriverTargetQuadWidth = 150.0f;
float g_reAiDriverSpeedMultiplerForTargetLine = 0.5f;
float g_reAiDriverSpeedMultiplierForChangeLaneTargetLine = 0.5f;
float g_reAiDriverMinimumDistanceToTarget = 0.0f;
float g_reAiDriverTelemetryQuadLengthFromSpeedMultiplier = 2.0f;
float g_reAiDriverSteerDampingRate = 0.8f;
// Held in radians in memory but in degrees in the file: 0.349 is written as about 20. It is the
// one value that SerialiseGlobalData converts.
float g_reAiDriverAngleDifferenceTolerance = 0.349f;
float g_reAiDriverSpeedDifferenceTolerance = 5.0f;
float g_reAiDriverBrakingSpeedDifferenceTolerance = 5.0f;
float g_reAiDriverSlipTolerance = 0.5f;
float g_reAiDriverOversteerRange = 1.0f;
float g_reAiDriverUndersteerRange = 2.0f;
float g_reAiDriverMinimumOvertakingClearance = 8.5f;
float g_reAiDriverOvertakingClearanceSpeedDifferenceMultiplier = 0.5f;
float g_reAiDriverMinimumSlowLineOvertakingClearance = 8.0f;
float g_reAiDriverSlowLineOvertakingClearanceSpeedDifferenceMultiplier = 0.05f;
float g_reAiDriverMinimumTailgatingClearance = 8.5f;
float g_reAiDriverTailgatingClearanceSpeedDifferenceMultiplier = 0.5f;
float g_reAiDriverCornerIdentificationAngle = 10.0f;
float g_reAiDriverInterpolationDamper = 0.2f;
float g_reAiDistanceToRacelineSpeedDiminisher = 0.05f;
float g_reAiDriverBrakeDodgeThreshold = 0.95f;
float g_reAiDriverTrafficQuadCorneringAngleLengthShortener = 2.0f;
float g_reAiDriverOffRacelineSpeedMultiplier = 0.9f;
float g_reAiDriverAvoidanceQueuingSpeedMultiplier = 0.9f;
float g_reAiDriverLateralClearance = 5.0f;
float g_reAiDriverSpinOutSteering = 0.3f;
float g_reAiDriverSpinOutGripLoss = 0.3f;
float g_reAiDriverNonSpinOutAccelerating = 0.2f;
float g_reAiDriverInnerQuadMininumLength = 6.0f;
float g_reAiDriverInnerProximityQuadLengthMultiplier = 0.0f;
float g_reAiDriverInnerProximityQuadWidth = 0.5f;
float g_reAiDriverOuterQuadMininumLength = 7.0f;
float g_reAiDriverOuterProximityQuadLengthMultiplier = 0.5f;
float g_reAiDriverOuterProximityQuadWidth = 4.0f;
float g_reAiDriverLateralQuadLengthSpeedMultiplier = 0.0f;
float g_reAiDriverLateralQuadLengthBehindCar = 0.0f;
float g_reAiDriverLateralProximityQuadLength = 10.0f;
float g_reAiDriverLateralProximityQuadWidth = 20.0f;
float g_reAiPredictionNumberOfFrames = 7.0f;
float g_reAiPredictionMaxAcceleration = 10.0f;
float g_reAiProximityTrackingDistance = 300.0f;
int32_t g_reAiProximityMaxOtherCars = 5;
bool g_reAiDriverUsingGlobalData = false;

// A const at namespace scope would normally be private to this source file. The extern
// declarations in the header included above give these external linkage, so that include has to
// stay for other files to link against them.
const float g_reAiCarLengthSquared = 100.0f;
const float g_reAiDriverAfterRaceSlowdownModifier = 4.0f;
const float g_reAiDriverBasicQueueingDriverLateralClearance = 2.0f;
const float g_reAiDriverBasicQueueingMinimumTailgatingClearance = 4.3f;
const float g_reAiDriverCornerGoForItAngleModifier = 2.0f;
const float g_reAiDriverCornerIdentificationAngleRoadWidthScaler = 1.5f;
const float g_reAiDriverGripLossTelemetryQuadLengthModifier = 0.75f;
const float g_reAiDriverMinimumSlipstreamSpeed = 40.0f;
const float g_reAiDriverOversteerMultiplier = 0.0f;
const float g_reAiDriverOversteerSpinOutBrakeModifier = 0.5f;
const float g_reAiDriverTelemetryQuadLengthModifier = 15.0f;
const float g_reAiOvertakeAnywaySlightCornerAngleSpeedThreshHold = 12.5f;
const float g_reAiPureStraightAngle = 0.65f;
const float g_reAiSlightCornerConstant = 0.395f;
const float g_reAiWinCornerSpeedIncrease = 4.0f;
// Not const, and not listed in the table below, so neither loading the tuning file nor
// ResetGlobalData touches it.
float g_reAiPredictionTCurveMultiplier = 1.0f;

// The row order is the order of the values in the file, so moving a row changes the format. The
// kind must match the real type of the variable, because the loops cast the untyped pointer on the
// strength of it alone. The row count must equal c_reAiGlobalValueCount: too many rows will not
// compile, while a missing one would leave a null name and pointer at the end for the loops to
// dereference.
const reAiGlobalValue c_reAiGlobalValues[c_reAiGlobalValueCount] = {
    {"g_reAiDriverTargetSpeedMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverTargetSpeedMultiplier},
    {"g_reAiDriverTargetQuadWidth", reAiGlobalValue::Kind_Float, &g_reAiDriverTargetQuadWidth},
    {"g_reAiDriverSpeedMultiplerForTargetLine", reAiGlobalValue::Kind_Float, &g_reAiDriverSpeedMultiplerForTargetLine},
    {"g_reAiDriverSpeedMultiplierForChangeLaneTargetLine", reAiGlobalValue::Kind_Float, &g_reAiDriverSpeedMultiplierForChangeLaneTargetLine},
    {"g_reAiDriverMinimumDistanceToTarget", reAiGlobalValue::Kind_Float, &g_reAiDriverMinimumDistanceToTarget},
    {"g_reAiDriverTelemetryQuadLengthFromSpeedMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverTelemetryQuadLengthFromSpeedMultiplier},
    {"g_reAiDriverSteerDampingRate", reAiGlobalValue::Kind_Float, &g_reAiDriverSteerDampingRate},
    {"g_reAiDriverAngleDifferenceTolerance", reAiGlobalValue::Kind_Float, &g_reAiDriverAngleDifferenceTolerance},
    {"g_reAiDriverSpeedDifferenceTolerance", reAiGlobalValue::Kind_Float, &g_reAiDriverSpeedDifferenceTolerance},
    {"g_reAiDriverBrakingSpeedDifferenceTolerance", reAiGlobalValue::Kind_Float, &g_reAiDriverBrakingSpeedDifferenceTolerance},
    {"g_reAiDriverSlipTolerance", reAiGlobalValue::Kind_Float, &g_reAiDriverSlipTolerance},
    {"g_reAiDriverOversteerRange", reAiGlobalValue::Kind_Float, &g_reAiDriverOversteerRange},
    {"g_reAiDriverUndersteerRange", reAiGlobalValue::Kind_Float, &g_reAiDriverUndersteerRange},
    {"g_reAiDriverMinimumOvertakingClearance", reAiGlobalValue::Kind_Float, &g_reAiDriverMinimumOvertakingClearance},
    {"g_reAiDriverOvertakingClearanceSpeedDifferenceMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverOvertakingClearanceSpeedDifferenceMultiplier},
    {"g_reAiDriverMinimumSlowLineOvertakingClearance", reAiGlobalValue::Kind_Float, &g_reAiDriverMinimumSlowLineOvertakingClearance},
    {"g_reAiDriverSlowLineOvertakingClearanceSpeedDifferenceMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverSlowLineOvertakingClearanceSpeedDifferenceMultiplier},
    {"g_reAiDriverMinimumTailgatingClearance", reAiGlobalValue::Kind_Float, &g_reAiDriverMinimumTailgatingClearance},
    {"g_reAiDriverTailgatingClearanceSpeedDifferenceMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverTailgatingClearanceSpeedDifferenceMultiplier},
    {"g_reAiDriverCornerIdentificationAngle", reAiGlobalValue::Kind_Float, &g_reAiDriverCornerIdentificationAngle},
    {"g_reAiDriverInterpolationDamper", reAiGlobalValue::Kind_Float, &g_reAiDriverInterpolationDamper},
    {"g_reAiDistanceToRacelineSpeedDiminisher", reAiGlobalValue::Kind_Float, &g_reAiDistanceToRacelineSpeedDiminisher},
    {"g_reAiDriverBrakeDodgeThreshold", reAiGlobalValue::Kind_Float, &g_reAiDriverBrakeDodgeThreshold},
    {"g_reAiDriverTrafficQuadCorneringAngleLengthShortener", reAiGlobalValue::Kind_Float, &g_reAiDriverTrafficQuadCorneringAngleLengthShortener},
    {"g_reAiDriverOffRacelineSpeedMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverOffRacelineSpeedMultiplier},
    {"g_reAiDriverAvoidanceQueuingSpeedMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverAvoidanceQueuingSpeedMultiplier},
    {"g_reAiDriverLateralClearance", reAiGlobalValue::Kind_Float, &g_reAiDriverLateralClearance},
    {"g_reAiDriverSpinOutSteering", reAiGlobalValue::Kind_Float, &g_reAiDriverSpinOutSteering},
    {"g_reAiDriverSpinOutGripLoss", reAiGlobalValue::Kind_Float, &g_reAiDriverSpinOutGripLoss},
    {"g_reAiDriverNonSpinOutAccelerating", reAiGlobalValue::Kind_Float, &g_reAiDriverNonSpinOutAccelerating},
    {"g_reAiDriverInnerQuadMininumLength", reAiGlobalValue::Kind_Float, &g_reAiDriverInnerQuadMininumLength},
    {"g_reAiDriverInnerProximityQuadLengthMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverInnerProximityQuadLengthMultiplier},
    {"g_reAiDriverInnerProximityQuadWidth", reAiGlobalValue::Kind_Float, &g_reAiDriverInnerProximityQuadWidth},
    {"g_reAiDriverOuterQuadMininumLength", reAiGlobalValue::Kind_Float, &g_reAiDriverOuterQuadMininumLength},
    {"g_reAiDriverOuterProximityQuadLengthMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverOuterProximityQuadLengthMultiplier},
    {"g_reAiDriverOuterProximityQuadWidth", reAiGlobalValue::Kind_Float, &g_reAiDriverOuterProximityQuadWidth},
    {"g_reAiDriverLateralQuadLengthSpeedMultiplier", reAiGlobalValue::Kind_Float, &g_reAiDriverLateralQuadLengthSpeedMultiplier},
    {"g_reAiDriverLateralQuadLengthBehindCar", reAiGlobalValue::Kind_Float, &g_reAiDriverLateralQuadLengthBehindCar},
    {"g_reAiDriverLateralProximityQuadLength", reAiGlobalValue::Kind_Float, &g_reAiDriverLateralProximityQuadLength},
    {"g_reAiDriverLateralProximityQuadWidth", reAiGlobalValue::Kind_Float, &g_reAiDriverLateralProximityQuadWidth},
    {"g_reAiPredictionNumberOfFrames", reAiGlobalValue::Kind_Float, &g_reAiPredictionNumberOfFrames},
    {"g_reAiPredictionMaxAcceleration", reAiGlobalValue::Kind_Float, &g_reAiPredictionMaxAcceleration},
    {"g_reAiProximityTrackingDistance", reAiGlobalValue::Kind_Float, &g_reAiProximityTrackingDistance},
    {"g_reAiProximityMaxOtherCars", reAiGlobalValue::Kind_Int, &g_reAiProximityMaxOtherCars},
    {"g_reAiDriverUsingGlobalData", reAiGlobalValue::Kind_Bool, &g_reAiDriverUsingGlobalData},
};

namespace {

// One saved value. Only the member that matches the row's kind carries it; the other two stay zero
// or false.
struct Default {
  float f;
  int32_t i;
  bool b;
};
// Runs parallel to c_reAiGlobalValues: s_defaults[k] belongs to row k.
Default s_defaults[c_reAiGlobalValueCount];
bool s_defaultsTaken = false;

// Copies the current globals the first time it is called and does nothing after that. Whatever the
// globals hold at that moment becomes the default, so every routine here that writes them calls
// this first. A write from elsewhere before the first call would be saved as if it were built in.
void TakeDefaults() {
  if (s_defaultsTaken) return;
  for (int k = 0; k < c_reAiGlobalValueCount; ++k) {
    const reAiGlobalValue& g = c_reAiGlobalValues[k];
    Default& d = s_defaults[k];
    d = Default{0.0f, 0, false};
    if (g.kind == reAiGlobalValue::Kind_Float) d.f = *static_cast<float*>(g.value);
    if (g.kind == reAiGlobalValue::Kind_Int) d.i = *static_cast<int32_t*>(g.value);
    if (g.kind == reAiGlobalValue::Kind_Bool) d.b = *static_cast<bool*>(g.value);
  }
  // Without this flag a later call would copy values already loaded from the file, and a reset
  // would then restore those.
  s_defaultsTaken = true;
}

}  // namespace

// If nothing has been loaded yet, TakeDefaults makes the snapshot now and the loop writes the same
// values straight back. The loaded tracks are not affected.
void reRacelineDatabase::ResetGlobalData() {
  TakeDefaults();
  for (int k = 0; k < c_reAiGlobalValueCount; ++k) {
    const reAiGlobalValue& g = c_reAiGlobalValues[k];
    if (g.kind == reAiGlobalValue::Kind_Float) *static_cast<float*>(g.value) = s_defaults[k].f;
    if (g.kind == reAiGlobalValue::Kind_Int) *static_cast<int32_t*>(g.value) = s_defaults[k].i;
    if (g.kind == reAiGlobalValue::Kind_Bool) *static_cast<bool*>(g.value) = s_defaults[k].b;
  }
}

// Reading and writing share this loop, so the two directions cannot drift apart in order or
// labels. Each value goes through a local that starts with the current one: on output the local is
// what gets written, on input the global changes only after a good read. If reading fails halfway,
// rows already read keep their new values and the remaining ones keep their old values.
void reRacelineDatabase::SerialiseGlobalData(bqSerialiser& s) {
  TakeDefaults();
  s.BeginBlock("AIDriverGlobalData");
  for (int k = 0; k < c_reAiGlobalValueCount; ++k) {
    const reAiGlobalValue& g = c_reAiGlobalValues[k];
    s.TextLabel(g.name);
    if (g.kind == reAiGlobalValue::Kind_Float) {
      float* target = static_cast<float*>(g.value);
      // The angle row is recognised by the address of its variable, not by its label, so renaming
      // the label does not disturb the conversion.
      const bool degrees = target == &g_reAiDriverAngleDifferenceTolerance;
      // Only output converts here. On input the local is about to be replaced, and the conversion
      // back to radians happens after the read: 20 in the file becomes 20 * 0.017453292, about
      // 0.349.
      float v = degrees && s.IsOutput() ? *target / c_reAiDegreesToRadians : *target;
      s.Serialise(v);
      if (s.IsInput() && s.Good()) *target = degrees ? v * c_reAiDegreesToRadians : v;
    } else if (g.kind == reAiGlobalValue::Kind_Int) {
      int32_t v = *static_cast<int32_t*>(g.value);
      s.Serialise(v);
      if (s.IsInput() && s.Good()) *static_cast<int32_t*>(g.value) = v;
    } else {
      bool v = *static_cast<bool*>(g.value);
      s.Serialise(v);
      if (s.IsInput() && s.Good()) *static_cast<bool*>(g.value) = v;
      // The text reader takes the white space after "true" or "false" with
      // the word: here that is the line end.
      if (s.IsInput() && s.IsText()) continue;
    }
    s.TextNewLine();
  }
  // The end of the block is handled only if every value went through; after a failure the
  // serialiser is left where it stopped.
  if (s.Good()) s.EndBlock();
}

// Uses no instance, so it can run again at any time to pick up an edited file. The defaults are
// taken before the early returns, so a later reset works even when no file was found.
void reRacelineDatabase::LoadGlobalData() {
  TakeDefaults();
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  // The directory comes from the global settings if they exist at the time of the call; otherwise
  // the fixed relative folder is used. The file name is appended directly, so the directory has to
  // end in a separator, as the fallback does.
  const zorString path = (settings ? settings->m_physicsDirectory : zorString("Cars\\VehiclePhysics\\")) + "GLOBALS.AI";
  bqTextFileInputStream stream(path);
  // A file that does not open is not an error: the globals simply keep the values they have.
  if (!stream.Good()) return;
  bqSerialiser s(stream);
  if (!s.Good()) return;
  SerialiseGlobalData(s);
}

// ---------------------------------------------------------------------------

reRacelineDatabaseEntry::reRacelineDatabaseEntry(const zorString& name, const zorString& secondName,
                                                 reAiTrackData* data)
    : m_name(name), m_secondName(secondName), m_trackData(data) {}

// The entry owns its track data, so pointers obtained through GetTrackData die with it.
reRacelineDatabaseEntry::~reRacelineDatabaseEntry() { delete m_trackData; }

reRacelineDatabase* reRacelineDatabase::s_instance = nullptr;

// Thirty is only reserved capacity, not a limit; the vector grows beyond it if needed.
reRacelineDatabase::reRacelineDatabase() { m_entries.reserve(30); }

reRacelineDatabase::~reRacelineDatabase() {
  for (reRacelineDatabaseEntry* e : m_entries) delete e;
}

// Any global settings that should decide the tuning file's folder must exist before this call,
// because LoadGlobalData looks them up straight away.
void reRacelineDatabase::Startup() {
  s_instance = new reRacelineDatabase();
  LoadGlobalData();
}

// Frees every loaded track through the destructor. Clearing the pointer makes a second call
// harmless and lets GetInstance return null afterwards. The tuning globals keep their values.
void reRacelineDatabase::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

void reRacelineDatabase::LoadTrackData(const zorString& name) { LoadTrackData(name, name); }

// Note the order of the arguments: the second name comes first. Only name selects the file and the
// entry; secondName is merely stored when a new entry is made, so reloading a track under a
// different secondName keeps the old one.
void reRacelineDatabase::LoadTrackData(const zorString& secondName, const zorString& name) {
  const zorString path = zorString("tracks/") + name;
  // For the name "oval" this tries tracks/oval.AIB first and opens tracks/oval.AI only if that
  // fails, so a binary file wins when both are present.
  bqStream* stream = new bqBinaryFileInputStream(path + ".AIB");
  if (!stream->Good()) {
    delete stream;
    stream = new bqTextFileInputStream(path + ".AI");
    if (!stream->Good()) {
      delete stream;
      // The stream has already been deleted here, so the code below depends on zorFATAL not
      // returning.
      zorFATAL("Failed to load raceline data for %s\n", name.c_str());
    }
  }
  // The result is carried out of the inner scope because the serialiser refers to the stream: it
  // has to be destroyed before the stream is deleted.
  bool good;
  {
    bqSerialiser s(*stream);
    reRacelineDatabaseEntry* entry = GetEntry(name);
    if (entry) {
      // Reading into the existing object keeps pointers that callers got from GetTrackData valid
      // across a reload.
      entry->m_trackData->Serialise(s);
    } else {
      reAiTrackData* data = new reAiTrackData();
      data->Serialise(s);
      m_entries.push_back(new reRacelineDatabaseEntry(name, secondName, data));
    }
    good = s.Good();
  }
  delete stream;
  if (!good) zorFATAL("Failed to load raceline data for %s\n", name.c_str());
}

// An unknown name is ignored. Erasing moves later entries down by one, so indices obtained earlier
// no longer match: after removing entry 1 of 3, the former entry 2 is entry 1.
void reRacelineDatabase::UnloadTrackData(const zorString& name) {
  const int i = GetEntryIndex(name);
  if (i < 0) return;
  delete m_entries[size_t(i)];
  m_entries.erase(m_entries.begin() + i);
}

// Returns null for a track that is not loaded, and the database keeps ownership of what it
// returns.
reAiTrackData* reRacelineDatabase::GetTrackData(const zorString& name) const {
  reRacelineDatabaseEntry* e = GetEntry(name);
  return e ? e->m_trackData : nullptr;
}

reRacelineDatabaseEntry* reRacelineDatabase::GetEntry(const zorString& name) const {
  const int i = GetEntryIndex(name);
  return i < 0 ? nullptr : m_entries[size_t(i)];
}

// Unlike the lookup by name, which returns null when nothing matches, an index out of range is
// treated as a programming error and is fatal.
reRacelineDatabaseEntry* reRacelineDatabase::GetEntry(int index) const {
  if (index < 0 || index >= GetNumberOfEntries())
    zorFATAL("reRacelineDatabase::GetEntry -- entry %d of %d\n", index, GetNumberOfEntries());
  return m_entries[size_t(index)];
}

// A linear search on the first name only; the second name is never compared. LoadTrackData adds an
// entry only when this finds none, so names stay unique and the first match is the only one.
int reRacelineDatabase::GetEntryIndex(const zorString& name) const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i]->m_name == name) return static_cast<int>(i);
  return -1;
}
