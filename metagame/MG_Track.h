/*
 * Describes one race track: identity, names and paths, lap data, arcade times and the time-warp
 * tables that GetTimeWarp chooses from. Trumelise supplies most values and the setters adjust a
 * few of them. Two parts are optional and owned, the reference lap and the real grid; their
 * getters return null until something is loaded. Copies duplicate both, so no two tracks share
 * them.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "game/RE_Time.h"
#include "metagame/MG_Name.h"

class bqSerialiser;
class mgCarTransforms;
class mgCountry;
class tjObject;

class mgTrack {
 public:
  static constexpr float c_maxParLapTime = 356400.0f;  // 99 hours, in seconds

  mgTrack();
  // Declaring the copy operations leaves the class without moves. A std::vector of tracks that
  // grows therefore copies its entries and destroys the old ones, and pointers to a track, its lap
  // or its grid taken before the growth are then dead.
  mgTrack(const mgTrack& o);
  mgTrack& operator=(const mgTrack& o);
  ~mgTrack();

  bool Trumelise(const tjObject& object);

  // The same -1 that the mgUtilities table helpers take for a hole, so a track keeping this id is
  // skipped by their lookups.
  static int32_t NotID() { return -1; }
  int32_t GetID() const { return m_id; }
  void SetID(int32_t id) { m_id = id; }
  const mgName& GetName() const { return m_name; }
  int32_t GetType() const { return m_type; }
  zorString GetAbbreviation() const { return m_abbreviation; }
  void SetAbbreviation(const zorString& a) { m_abbreviation = a; }
  // The abbreviation stands in when no directory was set, which is the case after Trumelise alone:
  // abbreviation ABC gives Tracks/ABC and TracksP/ABC below.
  zorString GetDirectory() const { return m_directory.empty() ? m_abbreviation : m_directory; }
  zorString GetDataDirectory() const { return zorString("Tracks/") + GetDirectory(); }
  zorString GetModelDirectory() const { return zorString("TracksP/") + GetDirectory(); }
  void SetDirectory(const zorString& d) { m_directory = d; }
  const zorString& GetFilename() const { return m_filename; }
  void SetFilename(const zorString& f) { m_filename = f; }
  mgCountry* GetCountry() const { return m_country; }
  float GetLength() const { return m_length; }
  void SetLength(float length) { m_length = length; }
  const reTime& GetParLapTime() const { return m_parLapTime; }
  int32_t GetFullRaceLapCount() const { return m_fullRaceLapCount; }
  void SetFullRaceLapCount(int32_t n) { m_fullRaceLapCount = n; }
  const zorString& GetCountryNameAdjective() const { return m_countryNameAdjective; }
  const zorString& GetCountryNameNoun() const { return m_countryNameNoun; }
  // How far the track favours the category-1 development over category 2 (0-1).
  float GetWeighting() const { return m_weighting; }
  void SetWeighting(float w) { m_weighting = w; }
  float GetShortcutPointMax() const { return m_shortcutPointMax; }
  float GetShortcutPointsDeductedPerLap() const { return m_shortcutPointsDeductedPerLap; }
  // An index outside 0 to 2 gives no extension instead of reading past the array.
  float GetArcadeTimeExtension(int i) const { return i >= 0 && i < 3 ? m_arcadeTimeExtension[i] : 0.0f; }
  float GetArcadeStartingTime() const { return m_arcadeStartingTime; }
  float GetLightningProbability() const { return m_lightningProbability; }
  float GetTimeWarpGridStart() const { return m_timeWarpGridStart; }
  float GetTimeWarpFullLengthQR() const { return m_timeWarpFullLengthQR; }
  float GetTimeWarpFullLengthGP() const { return m_timeWarpFullLengthGP; }
  // Points at the five floats inside this track, valid as long as the track itself.
  const float* GetWeatherParameters() const { return m_weather; }

  float GetTimeWarp(int32_t gameType, int32_t aiDifficulty) const;
  // Neutral factors: this and the next two give 1 whatever the arguments, so multiplying by them
  // changes nothing.
  float GetTimeWarpRaceMode(int32_t) const { return 1.0f; }
  float GetTimeWarpLapCount(int32_t, int32_t) const { return 1.0f; }
  float GetTimeMultiplier() const { return 1.0f; }
  static float GetChallengeScaleFactor(int32_t gameType);

  // The grid of the year from "<data directory>/<year>grid.txt"; a second load frees the first.
  void LoadRealGrid(int32_t year);
  // Still owned by the track. The pointer dies with the next LoadRealGrid, UnloadRealGrid or
  // assignment to this track, so fetch it again after those.
  const std::vector<int32_t>* GetRealGrid() const { return m_realGrid; }
  void UnloadRealGrid();
  // Frees the lap held before, so pointers from GetCarTransforms do not outlive this call.
  void LoadCarTransforms(bqSerialiser& s);
  mgCarTransforms* GetCarTransforms() const { return m_carTransforms; }
  // Takes ownership; the previous lap is freed.
  void SetCarTransforms(mgCarTransforms* t);
  void UnloadCarTransforms();

 private:
  // Needs both owned pointers to be null or valid on entry, and o to be another track. A new
  // member must be added to its list by hand, or copies will silently lack it.
  void CopyFrom(const mgTrack& o);

  int32_t m_id;
  mgName m_name;
  int32_t m_type;
  zorString m_abbreviation;
  zorString m_directory;
  zorString m_filename;
  mgCountry* m_country;
  float m_length;
  int32_t m_reserved;
  reTime m_parLapTime;
  // -1 until the database or the setter supplies a count.
  int32_t m_fullRaceLapCount;
  zorString m_countryNameAdjective;
  zorString m_countryNameNoun;
  float m_weighting;
  float m_shortcutPointMax;
  float m_shortcutPointsDeductedPerLap;
  mgCarTransforms* m_carTransforms;   // owned
  std::vector<int32_t>* m_realGrid;   // owned
  float m_arcadeTimeExtension[3];
  float m_arcadeStartingTime;
  float m_lightningProbability;
  float m_timeWarpQR[4];  // easy, medium, hard, ace
  // Same column order as the QR table; GetTimeWarp and the key lists in Trumelise both rely on it.
  float m_timeWarpGP[4];
  float m_timeWarpGridStart;
  float m_timeWarpFullLengthQR;
  float m_timeWarpFullLengthGP;
  float m_weather[5];
};

// Reads (or writes) the driver-id list shared by the selection order and the
// real grids. Counts beyond the file's bytes are fatal, naming the file.
void mgSerialiseDriverList(bqSerialiser& s, std::vector<int32_t>& ids, const zorString& fileName);
// Opens the file and reads the list; a missing file is fatal.
void mgReadDriverListFile(const zorString& fileName, std::vector<int32_t>& ids);
