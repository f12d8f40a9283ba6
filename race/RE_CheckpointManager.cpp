/*
 * Loads the track's checkpoint lines from a database or a text stream, links them into a graph,
 * and moves a car's status along it when the car's step crosses a line. UpdateForCar normally
 * searches only around the car's m_current, so InitialiseCarZone or CalculateZone has to place the
 * car first; a hit goes through Notify to the observers. Observers must be registered before
 * InitialiseObservers hands them their lines. The manager owns the lines; links, statuses and
 * observers hold plain pointers.
 */
#include "race/RE_CheckpointManager.h"

#include <cstdlib>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_TrackSector.h"

reCheckpointManager* reCheckpointManager::s_instance = nullptr;

// Solves a0 + t*(a1 - a0) = b0 + u*(b1 - b0) in x and y. For A from (0,0) to (4,0) and B from
// (1,-1) to (1,1), det is -8, t is -2 / -8 = 0.25 and u is -4 / -8 = 0.5, so they cross.
bool LineLineIntersection2D(const mlVector3D& a0, const mlVector3D& a1, const mlVector3D& b0, const mlVector3D& b1,
                            float* t, float* u) {
  const float dax = a1.x - a0.x, day = a1.y - a0.y;
  const float dbx = b1.x - b0.x, dby = b1.y - b0.y;
  const float det = dax * -dby - -dbx * day;
  // Zero also comes from a segment of no length, so a car that has not moved crosses nothing.
  if (det == 0.0f) return false;
  const float ox = b0.x - a0.x, oy = b0.y - a0.y;
  *t = (ox * -dby - oy * -dbx) / det;
  *u = (dax * oy - day * ox) / det;
  return *t > 0.0f && *t < 1.0f && *u > 0.0f && *u < 1.0f;
}

// ---------------------------------------------------------------- reCheckpoint

reCheckpoint::reCheckpoint() : m_observerWord(0), m_sector(nullptr), m_object(nullptr) {
  m_next.reserve(2);
  m_previous.reserve(2);
}

// The sector closest to the start is the default. The end's sector replaces it only when the first
// does not contain the end and the second does contain the start. If the start has no sector,
// m_sector becomes null.
void reCheckpoint::FindTrackSector() {
  const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
  if (!sectors) return;
  const reTrackSector* a = sectors->GetClosest(m_start);
  const reTrackSector* b = sectors->GetClosest(m_end);
  m_sector = a;
  if (a && b && a != b && !a->IsInSector(mlVector2D(m_end.x, m_end.y)) &&
      b->IsInSector(mlVector2D(m_start.x, m_start.y)))
    m_sector = b;
}

namespace {

tjData* Item(const tjObject* o, const char* label) { return o ? o->GetData(zorString(label)) : nullptr; }

}  // namespace

void reCheckpoint::DataFromTrumel(reCheckpointManager& manager, const zorString& file) {
  if (tjData* d = Item(m_object, "CheckpointVersion")) {
    const int v = d->GetDataLong();
    if (v < c_version) zorFATAL("Wrong Checkpoint Version number, got %d, was expecting %d", v, int(c_version));
  }
  if (tjData* d = Item(m_object, "CheckpointStartPosition")) m_start = d->GetDataVector();
  if (tjData* d = Item(m_object, "CheckpointEndPosition")) m_end = d->GetDataVector();
  FindTrackSector();
  if (tjData* d = Item(m_object, "CheckpointObserverID")) m_observerWord = d->GetDataLong();
  int links = 0;
  if (tjData* d = Item(m_object, "CheckpointNumberOfLinks")) links = d->GetDataLong();
  // A count past the lines could only name missing ones (and a huge one
  // would spin through labels for minutes).
  if (links < 0 || links > manager.GetCheckpointCount())
    zorFATAL("reCheckpoint::DataFromTrumel -- %s: %d links for %d lines\n", file.c_str(), links,
             manager.GetCheckpointCount());
  char label[32];
  for (int i = 0; i < links; ++i) {
    std::snprintf(label, sizeof label, "CheckpointLink%d", i);
    tjData* d = Item(m_object, label);
    if (!d) continue;
    const int id = d->GetDataLong();
    reCheckpoint* next = manager.FindCheckpoint(id);
    if (!next) {
      zorTraceOutput("[Race] %s: checkpoint %d links to %d, which is no line: skipped\n", file.c_str(),
                     int(manager.FindCheckpointID(this)), id);
      continue;
    }
    AddNextLink(next);
    // The data names only the next lines; the reverse link is made here, so a line's previous list
    // is complete only after every line has been read.
    next->AddPreviousLink(this);
  }
}

// One sequence serves reading and writing: each local holds the value to write and is overwritten
// on input, so the order of calls is the file layout. The first version read decides which of the
// later fields are expected.
void reCheckpoint::Serialise(bqSerialiser& s) {
  s.BeginBlock("Checkpoint");
  // The game-object group: only the position and the links are the line's.
  unsigned version = unsigned(c_version);
  qlSerialiseUnsignedInt(s, version, "Version:");
  zorString name = "Checkpoint";
  qlSerialise(s, name, "Name:");
  int type = 0;
  qlSerialise(s, type, "Type:");
  qlSerialise(s, m_start, "Position:");
  mlQuaternion orientation;
  qlSerialise(s, orientation, "Orientation:");
  if (version >= 4) {
    float scale = 1.0f;
    qlSerialise(s, scale, "Scale:");
  }
  if (version >= 2) {
    int count = int(m_textLinks.size());
    if (version >= 3) qlSerialise(s, count, "NumLinks:");
    s.TextLabel("LinkedTo:");
    s.TextNewLine();
    if (version >= 3) {
      if (s.IsInput()) {
        // Each word is read before the next, so a count the file cannot
        // back ends where its words do.
        m_textLinks.clear();
        for (int i = 0; i < count && s.Good(); ++i) {
          zorString word;
          s.Word(word);
          if (s.Good()) m_textLinks.push_back(word.empty() ? 0 : int32_t(std::atoi(word.c_str())));
        }
      } else {
        for (int32_t k : m_textLinks) {
          zorString word = std::to_string(k).c_str();
          s.Word(word);
        }
      }
      s.TextNewLine();
    }
  }
  // The line group.
  version = 1;
  qlSerialiseUnsignedInt(s, version, "Version:");
  // The end is stored relative to the start: a start of (10,5,0) with a finish of (2,8,0) reads
  // back as an end of (12,13,0). This relies on m_start having been read earlier in the block.
  mlVector3D finish = m_end - m_start;
  qlSerialise(s, finish, "Finish:");
  if (s.IsInput()) m_end = m_start + finish;
  // The checkpoint group.
  version = 2;
  qlSerialiseUnsignedInt(s, version, "Version:");
  int word = m_observerWord;
  qlSerialise(s, word, "LongData:");
  m_observerWord = word;
  float unused = 0.0f;
  qlSerialise(s, unused, "FloatData:");
  s.EndBlock();
}

int32_t reCheckpointStatus::GetLastCheckpointID() const {
  reCheckpointManager* m = reCheckpointManager::GetInstance();
  return m ? m->FindCheckpointID(m_current) : -1;
}

// ---------------------------------------------------------------- reCheckpointObserver

reCheckpointObserver::reCheckpointObserver(int key) : m_key(key), m_mask(0), m_checker(nullptr) {
  if (key >= 0 && key < 7) m_mask = 1u << key;
  m_checkpoints.reserve(10);
}

reCheckpointObserver::~reCheckpointObserver() { m_checker = nullptr; }

int reCheckpointObserver::GetCheckpointIndex(const reCheckpoint* c) {
  for (size_t i = 0; i < m_checkpoints.size(); ++i)
    if (m_checkpoints[i] == c) return int(i);
  return -1;
}

reCheckpoint* reCheckpointObserver::GetCheckpoint(int id) {
  return m_checker ? m_checker->FindCheckpoint(id) : nullptr;
}

reCheckpoint* reCheckpointObserver::PrevCheckpoint(const reCheckpoint* c) {
  const int i = GetCheckpointIndex(c);
  if (i < 0) return nullptr;
  return m_checkpoints[size_t(i > 0 ? i - 1 : 0)];
}

// ---------------------------------------------------------------- reCheckpointManager

reCheckpointManager::reCheckpointManager()
    : m_sectorBounded(false), m_database(nullptr), m_dictionary(nullptr), m_debug(false), m_lastID(-1),
      m_testAll(false) {
  for (reCheckpointObserver*& o : m_observers) o = nullptr;
  s_instance = this;
}

reCheckpointManager::~reCheckpointManager() {
  for (reCheckpointObserver*& o : m_observers) o = nullptr;
  DeleteCheckpoints();
  delete m_database;  // destroys the objects it still holds
  m_database = nullptr;
  if (s_instance == this) s_instance = nullptr;
}

// Car statuses and observer lists still hold the old pointers afterwards, so a reload calls for
// ClearCheckpoints, InitialiseObservers and a new zone for each car. With m_lastID back at -1 the
// next automatic id is 0, the start line's.
void reCheckpointManager::DeleteCheckpoints() {
  for (auto& entry : m_checkpoints) delete entry.second;
  m_checkpoints.clear();
  m_lastID = -1;
}

bool reCheckpointManager::LoadTrumelDictionary(const zorString& name) {
  m_dictionary = tjDictionaryManager::LoadDictionary(name);
  return m_dictionary != nullptr;
}

// Opens the file before dropping the old lines, because a failed open must leave them in place.
// The first pass creates one line for each object, with ids from 0, and the second fills them in
// the same order; in a single pass a link to a later line would find no target.
bool reCheckpointManager::LoadAndInitialiseFromTrumelDB(const zorString& path) {
  if (!m_database) m_database = new tjDatabase();
  if (!m_database->Open(path, false)) {
    delete m_database;
    m_database = nullptr;
    return false;
  }
  DeleteCheckpoints();
  for (tjObject* o = m_database->GetFirstObject(); o; o = m_database->GetNextObject())
    AddCheckpoint(new reCheckpoint(), 0);
  int32_t id = 0;
  for (tjObject* o = m_database->GetFirstObject(); o; o = m_database->GetNextObject(), ++id) {
    reCheckpoint* c = FindCheckpoint(id);
    c->SetTrumelObject(o);
    c->DataFromTrumel(*this, path);
  }
  m_database->Close();
  return true;
}

bool reCheckpointManager::Load(const zorString& path) {
  bqTextFileInputStream in(path);
  if (!in.Good()) return false;
  bqSerialiser s(in);
  if (!s.Good()) return false;
  return LoadGameObjects(s, path, in.Size());
}

// Unlike the database loader this drops the old lines first, so a failed read leaves the manager
// empty. A negative byteCount turns the size check off; with 800 bytes at most 50 lines are
// accepted.
bool reCheckpointManager::LoadGameObjects(bqSerialiser& s, const zorString& name, int byteCount) {
  DeleteCheckpoints();
  int n = 0;
  s.TextLabel("NumObjects:");
  s.Serialise(n);
  s.TextNewLine();
  if (!s.Good()) return false;
  // The smallest block that can hold a line is far above 16 bytes.
  if (n < 0 || (byteCount >= 0 && n > byteCount / 16))
    zorFATAL("reCheckpointManager::Load -- %s: \"NumObjects\" %d is more than its %d bytes can hold\n",
             name.c_str(), n, byteCount);
  for (int i = 0; i < n; ++i) AddCheckpoint(new reCheckpoint(), 0);
  for (int i = 0; i < n && s.Good(); ++i) FindCheckpoint(i)->Serialise(s);
  if (!s.Good()) {
    DeleteCheckpoints();
    return false;
  }
  for (int i = 0; i < n; ++i) {
    reCheckpoint* c = FindCheckpoint(i);
    for (int32_t k : c->m_textLinks) {
      if (k == 0) continue;
      // Text numbers are ids plus one, so 3 means the line with id 2, and 0 is left free to mean
      // no link.
      reCheckpoint* next = FindCheckpoint(k - 1);
      if (!next) {
        zorTraceOutput("[Race] %s: checkpoint %d links to line %d, which is not there: skipped\n", name.c_str(), i,
                       int(k));
        continue;
      }
      c->AddNextLink(next);
      next->AddPreviousLink(c);
    }
  }
  return true;
}

// Rebuilds m_textLinks from the live links. Ids are not written and the reader numbers blocks by
// position, so the link numbers match only when the ids run from 0 without gaps.
void reCheckpointManager::SaveGameObjects(bqSerialiser& s) {
  int n = int(m_checkpoints.size());
  s.TextLabel("NumObjects:");
  s.Serialise(n);
  s.TextNewLine();
  for (auto& entry : m_checkpoints) {
    reCheckpoint* c = entry.second;
    c->m_textLinks.clear();
    for (const reCheckpoint* next : c->GetNextLinks()) c->m_textLinks.push_back(FindCheckpointID(next) + 1);
    c->Serialise(s);
  }
}

void reCheckpointManager::SaveToTrumelDB(const zorString&) { zorFATAL("Saving should not be attempted in Retail\n"); }

// Takes ownership in both outcomes, so the caller must not use c after false. After automatic ids
// 0, 1 and 2, a line added under 7 moves m_lastID to 7 and the next automatic one gets 8.
bool reCheckpointManager::AddCheckpoint(reCheckpoint* c, int32_t id) {
  if (id == 0) {
    id = m_lastID + 1;
    m_lastID = id;
  } else if (id >= m_lastID) {
    m_lastID = id;
  }
  if (!m_checkpoints.emplace(id, c).second) {
    delete c;  // the id's old line stays
    return false;
  }
  return true;
}

reCheckpoint* reCheckpointManager::FindCheckpoint(int32_t id) const {
  auto it = m_checkpoints.find(id);
  return it == m_checkpoints.end() ? nullptr : it->second;
}

int32_t reCheckpointManager::FindCheckpointID(const reCheckpoint* c) const {
  for (const auto& entry : m_checkpoints)
    if (entry.second == c) return entry.first;
  return -1;
}

void reCheckpointManager::RegisterObserver(reCheckpointObserver* o) {
  const int key = o->ObserverKey();
  if (key < 0 || key >= 7) zorFATAL("reCheckpointManager::RegisterObserver -- observer key %d is not 0 to 6\n", key);
  if (!m_observers[key]) {
    m_observers[key] = o;
    o->SetCheckpointChecker(this);
  }
}

// Lines arrive in rising id order. The base AddCheckpoint appends, so a second call without
// ClearCheckpoints would list them twice.
void reCheckpointManager::InitialiseObservers() {
  for (auto& entry : m_checkpoints)
    for (int k = 0; k < 7; ++k)
      if (entry.second->SeenBy(k) && m_observers[k]) m_observers[k]->AddCheckpoint(entry.second);
}

void reCheckpointManager::UpdateForCar(reCar* car) {
  if (m_sectorBounded)
    SectorBoundingUpdateForCar(car);
  else
    Absolute2DUpdateForCar(car);
}

// The status is changed before the observers run, so they see the car already on line c. The
// searches return straight after this call, so one update reports at most one crossing.
void reCheckpointManager::Notify(reCheckpointStatus* status, reCheckpoint* c, bool backwards, reCar* car, float t,
                                 float u) {
  status->m_current = c;
  status->m_crossedBackwards = backwards;
  if (m_debug) status->Debug();
  NotifyObservers(c, car, t, u);
}

// Tests the current line, then its next links, then its previous ones, and stops at the first hit.
// Crossing the current line again means the car has come back over it, so that counts as
// backwards, as previous links do.
void reCheckpointManager::Absolute2DUpdateForCar(reCar* car) {
  reCarRaceStatus* race = reGetCarRaceStatus(car);
  if (!race || !car->GetPhysics()) return;
  reCheckpointStatus* status = &race->m_checkpointStatus;
  // The step runs from the present position to m_lastPosition, so the step fraction is measured
  // from where the car is now: 0.25 lies a quarter of the way towards m_lastPosition.
  const mlVector3D& from = car->GetPosition();
  const mlVector3D& to = car->GetPhysics()->m_lastPosition;
  float t = 0.0f, u = 0.0f;
  reCheckpoint* current = status->m_current;
  if (m_testAll) {
    for (auto& entry : m_checkpoints)
      if (entry.second->HasCrossed(from, to, &t, &u)) return Notify(status, entry.second, entry.second == current, car, t, u);
    status->m_noCrossing = -1;
    return;
  }
  if (!current) {
    status->m_noCrossing = -1;
    return;
  }
  if (current->HasCrossed(from, to, &t, &u)) return Notify(status, current, true, car, t, u);
  for (reCheckpoint* c : current->GetNextLinks())
    if (c->HasCrossed(from, to, &t, &u)) return Notify(status, c, false, car, t, u);
  for (reCheckpoint* c : current->GetPreviousLinks())
    if (c->HasCrossed(from, to, &t, &u)) return Notify(status, c, true, car, t, u);
  status->m_noCrossing = -1;
}

// Compares sectors before the segment test. The current line may lie in a sector next to the
// car's, but a linked line must lie in exactly the car's sector. m_testAll has no effect here.
void reCheckpointManager::SectorBoundingUpdateForCar(reCar* car) {
  reCarRaceStatus* race = reGetCarRaceStatus(car);
  if (!race || !car->GetPhysics()) return;
  reCheckpointStatus* status = &race->m_checkpointStatus;
  reCheckpoint* current = status->m_current;
  if (!current) return;  // nothing to bound the search by
  const reTrackSector* sector = car->GetTrackSector();
  const mlVector3D& from = car->GetPosition();
  const mlVector3D& to = car->GetPhysics()->m_lastPosition;
  float t = 0.0f, u = 0.0f;
  if (CarCloseToSector(sector, current->GetTrackSector()) && current->HasCrossed(from, to, &t, &u))
    return Notify(status, current, true, car, t, u);
  for (reCheckpoint* c : current->GetNextLinks())
    if (c->GetTrackSector() == sector && c->HasCrossed(from, to, &t, &u)) return Notify(status, c, false, car, t, u);
  for (reCheckpoint* c : current->GetPreviousLinks())
    if (c->GetTrackSector() == sector && c->HasCrossed(from, to, &t, &u)) return Notify(status, c, true, car, t, u);
}

bool reCheckpointManager::CarCloseToSector(const reTrackSector* carSector, const reTrackSector* lineSector) {
  if (carSector == lineSector) return true;
  const reTrackSectorManager* sectors = reTrackSectorManager::GetInstance();
  if (!sectors || !carSector || !lineSector) return false;
  return sectors->GetNextTrackSector(lineSector) == carSector || sectors->GetPreviousTrackSector(lineSector) == carSector;
}

void reCheckpointManager::NotifyObservers(reCheckpoint* c, reCar* car, float lineFraction, float stepFraction) {
  for (int k = 0; k < 7; ++k)
    if (c->SeenBy(k) && m_observers[k]) m_observers[k]->CheckpointCrossed(c, car, lineFraction, stepFraction);
}

// Places the car just before the line it should cross next: m_current becomes that line's first
// previous link, so the crossing is found among the next links and counts as forwards. The
// returned line is the one ahead, not the one stored.
reCheckpoint* reCheckpointManager::InitialiseCarZone(reCar* car) {
  reCarRaceStatus* race = reGetCarRaceStatus(car);
  reCheckpoint* line = nullptr;
  if (race && race->m_inPitLane) line = FindCheckpoint(c_pitExitLine);
  if (!line) line = FindCheckpoint(0);
  if (!race) return line;
  reCheckpointStatus& s = race->m_checkpointStatus;
  reCheckpoint* behind = line && !line->GetPreviousLinks().empty() ? line->GetPreviousLinks().front() : nullptr;
  s.m_current = behind;
  s.m_lastCounted = behind;
  s.m_crossedBackwards = false;
  s.m_lapCountingStarted = false;
  return line;
}

// Puts the car on the line with the highest sector index below its own: in sector 12, with lines
// in 3, 9, 12 and 20, it picks 9. A line in the car's own sector is passed over, as the index
// cannot tell whether the car is past it. Unlike InitialiseCarZone, its fallback, it returns the
// stored line and leaves m_lapCountingStarted alone.
reCheckpoint* reCheckpointManager::CalculateZone(reCar* car) {
  reCarRaceStatus* race = reGetCarRaceStatus(car);
  const reTrackSector* sector = car->GetTrackSector();
  if (!sector || !race) return InitialiseCarZone(car);
  const int s = sector->m_index;
  const int bit = race->m_inPitLane ? 1 : 0;
  reCheckpoint* best = nullptr;
  for (auto& entry : m_checkpoints) {
    reCheckpoint* c = entry.second;
    // Lines read from text have no sector: they take no part.
    if (!c->GetTrackSector() || !c->SeenBy(bit)) continue;
    const int index = c->GetTrackSector()->m_index;
    if (index < s && (!best || index > best->GetTrackSector()->m_index)) best = c;
  }
  if (!best) return InitialiseCarZone(car);
  race->m_checkpointStatus.m_current = best;
  race->m_checkpointStatus.m_lastCounted = best;
  race->m_checkpointStatus.m_crossedBackwards = false;
  return best;
}
