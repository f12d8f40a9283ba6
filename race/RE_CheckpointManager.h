#pragma once
// The track's invisible checkpoint lines and the per-car crossing test.
// Every race update, before the cars move, each car's last physics step (in
// plan: x, y) is tested against the lines; a crossing moves the car's
// checkpoint status onto the line and tells every observer whose slot the
// line names. Observers (the race's and the pit's) turn crossings into laps,
// splits and pit events.
//
// A line's observer word: bit k (0-6) says observer slot k sees the line;
// slot k's 3-bit value sits at bits 8+3k to 10+3k.
//
// Two data forms:
// - the database "checkpnt.tdb" (dictionary "checkpnt.tmd"): one object a
//   line, in id order, with "CheckpointVersion" (4), "CheckpointStartPosition",
//   "CheckpointEndPosition", "CheckpointObserverID", "CheckpointNumberOfLinks"
//   and "CheckpointLink0" ... (ids of the next lines);
// - the text "<model>_checkpoints.qtxt": "NumObjects:" n, then n blocks
//   "Checkpoint" of three groups (game object, line, checkpoint), written by
//   reCheckpoint::Serialise in the layout it reads.
// Bad data ends in a fatal error that names the file or the value.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class reCar;
class reCheckpointManager;
class reTrackSector;
class tjDatabase;
class tjDictionary;
class tjObject;

// Whether segment A0-A1 crosses segment B0-B1 in plan; t and u are written
// (the positions along A and B) unless the two are parallel. Touching an
// end is no crossing.
bool LineLineIntersection2D(const mlVector3D& a0, const mlVector3D& a1, const mlVector3D& b0, const mlVector3D& b1,
                            float* t, float* u);

class reCheckpoint {
 public:
  static constexpr int32_t c_version = 4;  // the lowest "CheckpointVersion" read

  reCheckpoint();
  virtual ~reCheckpoint() {}
  // The text form's block of this line (read or written); the links are
  // written as line numbers and read back by ResolveTextLinks.
  virtual void Serialise(bqSerialiser& s);

  bool HasCrossed(const mlVector3D& from, const mlVector3D& to, float* lineFraction, float* stepFraction) const {
    return LineLineIntersection2D(m_start, m_end, from, to, lineFraction, stepFraction);
  }
  // The sector holding the line (the end's when only it holds the start).
  void FindTrackSector();
  void AddNextLink(reCheckpoint* c) { m_next.push_back(c); }
  void AddPreviousLink(reCheckpoint* c) { m_previous.push_back(c); }
  void SetTrumelObject(tjObject* o) { m_object = o; }
  // Reads the attached object; a link to an id without a line is skipped.
  void DataFromTrumel(reCheckpointManager& manager, const zorString& file);

  int32_t GetObserverWord() const { return m_observerWord; }
  int32_t GetObserverValue(int key) const { return (m_observerWord >> (3 * key + 8)) & 7; }
  bool SeenBy(int key) const { return (m_observerWord >> key) & 1; }
  const reTrackSector* GetTrackSector() const { return m_sector; }
  const std::vector<reCheckpoint*>& GetNextLinks() const { return m_next; }
  const std::vector<reCheckpoint*>& GetPreviousLinks() const { return m_previous; }

  int32_t m_observerWord;
  mlVector3D m_start;
  mlVector3D m_end;
  const reTrackSector* m_sector;
  // Text form only: the line numbers (id + 1, 0 for none) read for links.
  std::vector<int32_t> m_textLinks;

 private:
  tjObject* m_object;
  std::vector<reCheckpoint*> m_next;
  std::vector<reCheckpoint*> m_previous;
};

// One car's place among the lines (carried by its race status).
class reCheckpointStatus {
 public:
  reCheckpointStatus()
      : m_noCrossing(-1), m_crossedBackwards(false), m_lapCountingStarted(false), m_current(nullptr),
        m_lastCounted(nullptr) {}
  int32_t GetLastCheckpointID() const;
  void Debug() {}

  int32_t m_noCrossing;
  bool m_crossedBackwards;
  bool m_lapCountingStarted;
  reCheckpoint* m_current;
  reCheckpoint* m_lastCounted;
};

class reCheckpointObserver {
 public:
  static constexpr int c_slots = 7;
  explicit reCheckpointObserver(int key);
  virtual ~reCheckpointObserver();
  virtual void AddCheckpoint(reCheckpoint* c) { m_checkpoints.push_back(c); }
  virtual void CheckpointCrossed(reCheckpoint* c, reCar* car, float lineFraction, float stepFraction) {}
  virtual int GetNumCheckpoints() { return int(m_checkpoints.size()); }
  virtual void Reset() {}
  virtual int GetCheckpointIndex(const reCheckpoint* c);
  virtual reCheckpoint* GetCheckpoint(int id);
  virtual void SetCheckpointChecker(reCheckpointManager* m) { m_checker = m; }
  virtual reCheckpoint* GetCheckpointInVectorByIndex(int i) { return m_checkpoints[size_t(i)]; }
  virtual reCheckpoint* PrevCheckpoint(const reCheckpoint* c);
  virtual reCheckpoint* NextCheckpoint(const reCheckpoint*) { return nullptr; }

  int32_t GetMyCheckpointValue(const reCheckpoint* c) const { return c->GetObserverValue(m_key); }
  int ObserverKey() const { return m_key; }
  uint32_t GetMask() const { return m_mask; }
  // Forgets the lines (a new session's InitialiseObservers delivers them).
  void ClearCheckpoints() { m_checkpoints.clear(); }

 protected:
  int m_key;
  uint32_t m_mask;
  reCheckpointManager* m_checker;
  std::vector<reCheckpoint*> m_checkpoints;
};

class reCheckpointManager {
 public:
  // The pit-exit line, where a car in the pit lane starts its zone.
  static constexpr int32_t c_pitExitLine = 4;

  reCheckpointManager();
  ~reCheckpointManager();
  reCheckpointManager(const reCheckpointManager&) = delete;
  reCheckpointManager& operator=(const reCheckpointManager&) = delete;
  static reCheckpointManager* GetInstance() { return s_instance; }

  bool LoadTrumelDictionary(const zorString& name);
  // The database form; false (the lines kept) when it does not open.
  bool LoadAndInitialiseFromTrumelDB(const zorString& path);
  // The text form; false when it does not open. Fatal, naming the file, when
  // "NumObjects" is more than its bytes can hold.
  bool Load(const zorString& path);
  // Reads the text form from a serialiser (name for messages).
  bool LoadGameObjects(bqSerialiser& s, const zorString& name, int byteCount);
  // Writes the text form (tools).
  void SaveGameObjects(bqSerialiser& s);
  // Never saves: fatal.
  void SaveToTrumelDB(const zorString& path);

  // id 0: the next free id. A line under a taken id is deleted (false).
  bool AddCheckpoint(reCheckpoint* c, int32_t id);
  reCheckpoint* GetCheckpoint(int32_t id) const { return FindCheckpoint(id); }
  reCheckpoint* FindCheckpoint(int32_t id) const;
  int32_t FindCheckpointID(const reCheckpoint* c) const;
  int GetCheckpointCount() const { return int(m_checkpoints.size()); }
  const std::map<int32_t, reCheckpoint*>& GetCheckpoints() const { return m_checkpoints; }
  void DeleteCheckpoints();

  // The first registration of a key wins; a key of 7 or more is fatal.
  void RegisterObserver(reCheckpointObserver* o);
  reCheckpointObserver* GetObserver(int key) const { return key >= 0 && key < 7 ? m_observers[key] : nullptr; }
  void InitialiseObservers();

  void UpdateForCar(reCar* car);
  void Absolute2DUpdateForCar(reCar* car);
  void SectorBoundingUpdateForCar(reCar* car);
  reCheckpoint* CalculateZone(reCar* car);
  reCheckpoint* InitialiseCarZone(reCar* car);
  static bool CarCloseToSector(const reTrackSector* carSector, const reTrackSector* lineSector);
  void NotifyObservers(reCheckpoint* c, reCar* car, float lineFraction, float stepFraction);

  void SetTestMode(bool sectorBounded) { m_sectorBounded = sectorBounded; }
  void SetTestAll(bool on) { m_testAll = on; }
  bool GetTestAll() const { return m_testAll; }

 private:
  void Notify(reCheckpointStatus* status, reCheckpoint* c, bool backwards, reCar* car, float t, float u);

  bool m_sectorBounded;
  reCheckpointObserver* m_observers[7];
  std::map<int32_t, reCheckpoint*> m_checkpoints;
  tjDatabase* m_database;
  tjDictionary* m_dictionary;
  bool m_debug;
  int32_t m_lastID;
  bool m_testAll;
  static reCheckpointManager* s_instance;
};
