/*
 * Loads a track's database record, owns its optional reference lap and real grid, and works out
 * the time warp of a game mode. Trumelise fills the plain values; the grid and the lap arrive
 * later through their own load calls and are freed by the matching unload, by a reload or by the
 * destructor. The driver-list functions at the end do the reading for LoadRealGrid and can also
 * write such a list.
 */
#include "metagame/MG_Track.h"

#include "datadict/TJ_Object.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Serialisation.h"
#include "metagame/MG_Utilities.h"
#include "metagame/MG_World.h"

mgTrack::mgTrack()
    : m_id(NotID()),
      m_type(3),
      m_country(nullptr),
      m_length(0.0f),
      m_reserved(0),
      m_parLapTime(0, 1, 30, 0),
      m_fullRaceLapCount(-1),
      m_weighting(0.5f),
      m_shortcutPointMax(0.0f),
      m_shortcutPointsDeductedPerLap(0.0f),
      m_carTransforms(nullptr),
      m_realGrid(nullptr),
      m_arcadeTimeExtension{0.0f, 0.0f, 0.0f},
      m_arcadeStartingTime(0.0f),
      m_lightningProbability(0.2f),
      m_timeWarpQR{1.0f, 1.0f, 1.0f, 1.0f},
      m_timeWarpGP{1.0f, 1.0f, 1.0f, 1.0f},
      m_timeWarpGridStart(1.0f),
      m_timeWarpFullLengthQR(1.0f),
      m_timeWarpFullLengthGP(1.0f),
      m_weather{0.1f, -0.11f, 0.14f, -0.2f, -0.15f} {}

// The owned pointers must be null first, because CopyFrom begins by deleting whatever they point
// at.
mgTrack::mgTrack(const mgTrack& o) : m_carTransforms(nullptr), m_realGrid(nullptr) { CopyFrom(o); }

mgTrack& mgTrack::operator=(const mgTrack& o) {
  // Copying a track onto itself would free its grid and lap before they could be copied.
  if (this != &o) CopyFrom(o);
  return *this;
}

mgTrack::~mgTrack() {
  delete m_carTransforms;
  delete m_realGrid;
}

// Each copy owns its own grid and reference lap.
void mgTrack::CopyFrom(const mgTrack& o) {
  UnloadCarTransforms();
  UnloadRealGrid();
  m_id = o.m_id;
  m_name = o.m_name;
  m_type = o.m_type;
  m_abbreviation = o.m_abbreviation;
  m_directory = o.m_directory;
  m_filename = o.m_filename;
  m_country = o.m_country;
  m_length = o.m_length;
  m_reserved = o.m_reserved;
  m_parLapTime = o.m_parLapTime;
  m_fullRaceLapCount = o.m_fullRaceLapCount;
  m_countryNameAdjective = o.m_countryNameAdjective;
  m_countryNameNoun = o.m_countryNameNoun;
  m_weighting = o.m_weighting;
  m_shortcutPointMax = o.m_shortcutPointMax;
  m_shortcutPointsDeductedPerLap = o.m_shortcutPointsDeductedPerLap;
  // The unload calls above left null, so a source without a lap or grid gives a copy without one.
  if (o.m_carTransforms) m_carTransforms = new mgCarTransforms(*o.m_carTransforms);
  if (o.m_realGrid) m_realGrid = new std::vector<int32_t>(*o.m_realGrid);
  for (int i = 0; i < 3; ++i) m_arcadeTimeExtension[i] = o.m_arcadeTimeExtension[i];
  m_arcadeStartingTime = o.m_arcadeStartingTime;
  m_lightningProbability = o.m_lightningProbability;
  for (int i = 0; i < 4; ++i) {
    m_timeWarpQR[i] = o.m_timeWarpQR[i];
    m_timeWarpGP[i] = o.m_timeWarpGP[i];
  }
  m_timeWarpGridStart = o.m_timeWarpGridStart;
  m_timeWarpFullLengthQR = o.m_timeWarpFullLengthQR;
  m_timeWarpFullLengthGP = o.m_timeWarpFullLengthGP;
  for (int i = 0; i < 5; ++i) m_weather[i] = o.m_weather[i];
}

// Numeric items the object lacks keep their present values, so the constructor's defaults show
// through; texts read by ReadUpper are replaced either way. The directory, weighting and weather
// parameters are not read here and stay as they were.
bool mgTrack::Trumelise(const tjObject& object) {
  using namespace mgUtilities;
  ReadLong(object, mgSerialisation::c_id, m_id);
  const zorString name = ReadUpper(object, mgSerialisation::c_name);
  m_name = mgName(name, mgEmptyString, mgEmptyString);
  ReadLong(object, mgSerialisation::c_type, m_type);
  m_abbreviation = ReadUpper(object, mgSerialisation::c_abbreviation);
  m_filename = ReadUpper(object, "Model");
  zorString country;
  ReadString(object, mgSerialisation::c_countryAbbreviation, country);
  m_country = mgWorld::s_instance ? mgWorld::s_instance->GetCountry(country) : nullptr;
  ReadFloat(object, "Length", m_length);
  // Seeded with the present par time, so an object without the item passes the check below with
  // the value it had.
  float par = m_parLapTime.ConvertToSeconds();
  ReadFloat(object, "ParLapTime", par);
  // A lap within the 99 hours a stored time keeps; also refuses NaN.
  if (!(par >= 0.0f && par <= c_maxParLapTime))
    zorFATAL("mgTrack::Trumelise -- track ID %d: ParLapTime %g is outside 0 to %g seconds\n",
             static_cast<int>(m_id), double(par), double(c_maxParLapTime));
  m_parLapTime = reTime(par);
  ReadLong(object, "FullRaceLapCount", m_fullRaceLapCount);
  m_countryNameAdjective = ReadUpper(object, "CountryNameAdjective");
  m_countryNameNoun = ReadUpper(object, "CountryNameNoun");
  ReadFloat(object, "ShortcutPointMax", m_shortcutPointMax);
  ReadFloat(object, "ShortcutPointsDeductedPerLap", m_shortcutPointsDeductedPerLap);
  ReadFloat(object, mgSerialisation::c_arcadeTimeExtension0, m_arcadeTimeExtension[0]);
  ReadFloat(object, mgSerialisation::c_arcadeTimeExtension1, m_arcadeTimeExtension[1]);
  ReadFloat(object, mgSerialisation::c_arcadeTimeExtension2, m_arcadeTimeExtension[2]);
  ReadFloat(object, mgSerialisation::c_arcadeStartingTime, m_arcadeStartingTime);
  ReadFloat(object, "LightningProbability", m_lightningProbability);
  static const char* const qr[4] = {"TimeWarpEasyQR", "TimeWarpMediumQR", "TimeWarpHardQR", "TimeWarpAceQR"};
  static const char* const gp[4] = {"TimeWarpEasyGP", "TimeWarpMediumGP", "TimeWarpHardGP", "TimeWarpAceGP"};
  for (int i = 0; i < 4; ++i) {
    ReadFloat(object, qr[i], m_timeWarpQR[i]);
    ReadFloat(object, gp[i], m_timeWarpGP[i]);
  }
  ReadFloat(object, "TimeWarpGridStart", m_timeWarpGridStart);
  ReadFloat(object, "TimeWarpFullLengthQR", m_timeWarpFullLengthQR);
  ReadFloat(object, "TimeWarpFullLengthGP", m_timeWarpFullLengthGP);
  return true;
}

// Rises in equal steps over game types 5 to 14: type 5 gives 0.992, type 8 about 0.996 and type 14
// about 1.004. Types outside that range get 1.004.
float mgTrack::GetChallengeScaleFactor(int32_t gameType) {
  if (gameType < 5 || gameType > 14) return 1.004f;
  return 0.992f + (static_cast<float>(gameType - 5) / 9.0f) * 0.011999965f;
}

// Type 1 takes the QR table, types 2 to 4 the GP table, and types 5 to 14 the GP table times the
// challenge factor. For example, type 8 with a GP entry of 1.0 gives about 0.996. Types outside 1
// to 14 are left unwarped at 1.
float mgTrack::GetTimeWarp(int32_t gameType, int32_t aiDifficulty) const {
  if (gameType >= 15 || gameType <= 0) return 1.0f;
  // Difficulties 0, 2 and 3 pick their own column; 1 and every unknown value fall to column 1,
  // medium, so the index stays within the four entries.
  const int column = aiDifficulty == 0 ? 0 : aiDifficulty == 2 ? 2 : aiDifficulty == 3 ? 3 : 1;
  if (gameType == 1) return m_timeWarpQR[column];
  if (gameType <= 4) return m_timeWarpGP[column];
  return m_timeWarpGP[column] * GetChallengeScaleFactor(gameType);
}

void mgTrack::LoadRealGrid(int32_t year) {
  UnloadRealGrid();
  m_realGrid = new std::vector<int32_t>();
  // Year 2000 in the directory ABC reads Tracks/ABC/2000grid.txt.
  mgReadDriverListFile(GetDataDirectory() + zorFormatString("/%dgrid.txt", static_cast<int>(year)), *m_realGrid);
}

void mgTrack::UnloadRealGrid() {
  delete m_realGrid;
  // Nulling the pointer lets a repeated unload, the destructor or CopyFrom delete it again without
  // effect.
  m_realGrid = nullptr;
}

void mgTrack::LoadCarTransforms(bqSerialiser& s) {
  UnloadCarTransforms();
  // Serialise needs an object to work on, so a fresh lap is put in place after the old one is
  // freed.
  m_carTransforms = new mgCarTransforms(180, reTime(1.0f));
  m_carTransforms->Serialise(s);
}

void mgTrack::SetCarTransforms(mgCarTransforms* t) {
  // Handing back the lap already held must do nothing: unloading first would free it and then
  // store the dead pointer. Passing null just drops the lap.
  if (t == m_carTransforms) return;
  UnloadCarTransforms();
  m_carTransforms = t;
}

void mgTrack::UnloadCarTransforms() {
  delete m_carTransforms;
  m_carTransforms = nullptr;
}

// One routine serves both directions, so the layout read and the layout written stay alike:
// version, count, then one id per line. On output the count comes from ids; on input the stream's
// count replaces it and ids is resized to match before the loop runs over it.
void mgSerialiseDriverList(bqSerialiser& s, std::vector<int32_t>& ids, const zorString& fileName) {
  s.BeginBlock("mgWorld::DriverSelectionOrder");
  s.TextLabel("Version");
  int version = 1;
  s.Serialise(version);
  s.TextNewLine();
  s.TextLabel("DriverCount");
  int count = static_cast<int>(ids.size());
  s.Serialise(count);
  s.TextNewLine();
  if (s.IsInput()) {
    // Each id takes at least two bytes of text: a bigger count cannot be in the file.
    const int size = s.Stream().Size();
    // Checked before the resize, so a damaged count cannot ask for a huge allocation: 5000 in a
    // stream of 300 bytes is fatal. A negative Size() switches off the upper limit but not the
    // test for a negative count.
    if (count < 0 || (size >= 0 && count > size)) {
      zorFATAL("mgWorld::SerialiseDriverSelectionMethod -- bad DriverCount %d in %s\n", count, fileName.c_str());
    }
    // Drops surplus entries the caller had; those that remain are overwritten in the loop below.
    ids.resize(static_cast<size_t>(count), 0);
  }
  for (int32_t& id : ids) {
    s.TextLabel("DriverID");
    int v = id;
    s.Serialise(v);
    // Stores the id just read; on output it puts the same value back.
    id = v;
    s.TextNewLine();
  }
  s.EndBlock();
}

void mgReadDriverListFile(const zorString& fileName, std::vector<int32_t>& ids) {
  bqTextFileInputStream stream(fileName);
  bqSerialiser s(stream);
  // Tested before any read, so a file that did not open is reported by name and not as a bad
  // count.
  if (!s.Good()) zorFATAL("mgWorld::SerialiseDriverSelectionMethod -- couldn't find %s\n", fileName.c_str());
  mgSerialiseDriverList(s, ids, fileName);
  stream.Close();
}
