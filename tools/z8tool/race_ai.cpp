// z8tool race's AI drivers: the track's AI data loaded and partitioned as
// the race executor does it, a driver with the game's state space per AI car
// as the race makes it, the 6 s start hold, the pit crew's release, the
// garages, and the per-lap figures, state changes and stops of each AI car.
#include "tools/z8tool/z8_race_ai.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "ai/AI_StateSpace.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "ai/RE_AiDriverTraits.h"
#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiUtility.h"
#include "ai/RE_CarPositioner.h"
#include "ai/RE_RacelineDatabase.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneDatabase.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Team.h"
#include "race/CO_CarRaceStatus.h"
#include "car/PH_CarDamageConstruct.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_TrackSector.h"

namespace {

const float c_raceAiFrameTime = 0.02f;

struct RaceAiLap {
  int off = 0;
  float slip = 0.0f;
  int contact = 0;
  long start = 0;
};

struct RaceAiCar {
  int index = 0;
  bool off = false;  // off the road this frame
  reCar* car = nullptr;
  reAiDriver* driver = nullptr;
  float start = 0.0f;     // the track distance on the grid
  float progress = 0.0f;  // unwrapped distance from the grid
  float last = 0.0f;
  int laps = 0;
  int place = 0;
  bool touching = false;
  long finishFrame = -1;
  float best = 0.0f;
  RaceAiLap lap;
  mgEntrant* entrant = nullptr;
  int pitPlace = 0;      // the team's pit place in the pit places
  int garagePlace = 0;   // its garage, t + 24
  bool inGarage = false;
  int stoppedFrames = 0;
  float fuelIn = 0.0f;   // the tank as the car reached its bay
  bool onGrid = false;   // waiting on its grid place after the parade lap
  bool retired = false;
};

}  // namespace

struct z8RaceAi::Impl {
  std::string track;
  reTrackSectorManager* sectors = nullptr;
  reAiDataPartitionManager* partitions = nullptr;
  reCarPositioner pits;
  reCarPositioner parade;
  bool paradeStart = false;
  std::vector<RaceAiCar> cars;
  bool started = false;
  long frame = 0;
  long goFrame = -1;
  int laps = 1;
  int fuel = 0, tyreWear = 0, damage = 0;
  int eventKind = 0, eventCar = -1;  // 1 spin, 2 wall
  long eventFrame = -1;
  RaceAiCar* Find(const reCar* car) {
    for (RaceAiCar& c : cars)
      if (c.car == car) return &c;
    return nullptr;
  }
};

namespace {
// The harness's answers to the state space: the race object's garages and
// team mates, the meta-game's options and fuel figures.
z8RaceAi::Impl* g_raceAi = nullptr;
// The start lights' hold before the green.
const long c_raceAiStartHold = 300;
// The longest wait for a finished car to reach its garage.
const long c_raceAiGarageWait = 20000;

void RaceAiStateChanged(aiStateSpace* space, int from, int to) {
  for (RaceAiCar& c : g_raceAi->cars) {
    if (c.driver->GetStateSpace() != space) continue;
    std::printf("state %ld %d %d>%d\n", g_raceAi->frame, c.index, from, to);
    if (from == 7 && to == 8) c.fuelIn = aiStateUtility::FuelRemaining(c.car);
    if (from == 9 && to == 10) {
      const reCarRaceStatus* st = reGetCarRaceStatus(c.car);
      std::printf("pit %d %d fuel=%.2f>%.2f tyre=%d\n", c.index, st ? int(st->m_lapCount) : 0, double(c.fuelIn),
                  double(aiStateUtility::FuelRemaining(c.car)), int(c.car->GetPhysics()->m_workshop->m_tyreType));
    }
  }
}
bool RaceAiIsInGarage(const reCar* car) {
  const RaceAiCar* c = g_raceAi->Find(car);
  return c && c->inGarage;
}
void RaceAiSetInGarage(reCar* car, bool on) {
  if (RaceAiCar* c = g_raceAi->Find(car)) c->inGarage = on;
}
void RaceAiPlaceInGarage(reCar* car, bool) {
  RaceAiCar* c = g_raceAi->Find(car);
  if (!c || c->inGarage) return;
  c->inGarage = true;
  if (c->garagePlace < g_raceAi->pits.GetCount())
    car->TeleportCar(g_raceAi->pits.GetPosition(c->garagePlace), g_raceAi->pits.GetOrientation(c->garagePlace));
  std::printf("garage %d\n", c->index);
}
reCar* RaceAiTeamMate(const reCar* car) {
  const RaceAiCar* c = g_raceAi->Find(car);
  const mgTeam* team = c ? c->entrant->GetTeam() : nullptr;
  for (const RaceAiCar& o : g_raceAi->cars)
    if (team && &o != c && o.entrant->GetTeam() == team) return o.car;
  return nullptr;
}
int32_t RaceAiTeamID(const reCar* car) {
  const RaceAiCar* c = g_raceAi->Find(car);
  const mgTeam* team = c ? c->entrant->GetTeam() : nullptr;
  return team ? int32_t(team->GetID()) : -1;
}
int32_t RaceAiFuelOption() { return g_raceAi->fuel; }
int32_t RaceAiTyreWearOption() { return g_raceAi->tyreWear; }
int32_t RaceAiDamageOption() { return g_raceAi->damage; }
float RaceAiTrackKm() { return g_raceAi->sectors->GetTrackLength() * 0.001f; }
// The meta-game's figures: a lap's fuel with a 7 % margin, and the laps to
// run in fuel, capped at the tank.
float RaceAiFuelForOneLap(const reCar* car) {
  const reCarPhysicsWorkshop* w = car->GetPhysics()->m_workshop;
  const float efficiency = w ? w->GetFuelEfficiency() : 0.0f;
  return efficiency > 0.0f ? 1.07f * 1000.0f * RaceAiTrackKm() / efficiency : 0.0f;
}
float RaceAiFuelForRaceRemainder(const reCar* car) {
  const float capacity = aiStateUtility::FuelCapacity(car);
  const int32_t limit = coRaceControlHooks::GetLapLimit();
  if (limit < 0) return capacity;
  int laps = int(limit) + 1 - aiStateUtility::CurrentLap(car);
  if (laps < 0) laps = 0;
  const float fuel = float(laps) * RaceAiFuelForOneLap(car);
  return fuel < capacity ? fuel : capacity;
}
}  // namespace

z8RaceAi::z8RaceAi() : m_impl(new Impl()), m_laps(1), m_logCar(-1) {}

z8RaceAi::~z8RaceAi() {
  reAiDriverManager::ShutDown();
  if (g_raceAi == m_impl.get()) {
    aiRaceHooks::Reset();
    aiFuelHooks::Reset();
    aiStateSpace::s_stateChanged = nullptr;
    g_raceAi = nullptr;
  }
  delete m_impl->partitions;
  if (reRacelineDatabase* db = reRacelineDatabase::GetInstance()) {
    db->UnloadTrackData(zorString(m_impl->track.c_str()));
    reRacelineDatabase::Shutdown();
  }
  reAiDriverTraitsDatabase::Shutdown();
}

bool z8RaceAi::Startup(const std::string& track, const std::string& folder, reTrackSectorManager* sectors) {
  Impl& m = *m_impl;
  m.track = track;
  m.sectors = sectors;
  {
    bqTextFileInputStream in;
    if (!in.Open((folder + "/PitPosn.tcp").c_str()) || !in.Good()) {
      std::fprintf(stderr, "race: no pit places in %s\n", folder.c_str());
      return false;
    }
    bqSerialiser s(in);
    m.pits.Serialise(s);
  }
  if (m.paradeStart) {
    bqTextFileInputStream in;
    if (!in.Open((folder + "/ParadePos.tcp").c_str()) || !in.Good()) {
      std::fprintf(stderr, "race: no parade places in %s\n", folder.c_str());
      return false;
    }
    bqSerialiser s(in);
    m.parade.Serialise(s);
  }
  reRacelineDatabase::Startup();
  reAiDriverTraitsDatabase::Startup();
  reAiDriverTraitsDatabase::GetInstance()->LoadDatabase();
  reRacelineDatabase::GetInstance()->LoadTrackData(zorString(track.c_str()));
  m.partitions = new reAiDataPartitionManager(zorString(track.c_str()), zorString(track.c_str()));
  reAiDriverManager::Startup();
  g_raceAi = &m;
  aiRaceHooks::s_isCarInGarage = &RaceAiIsInGarage;
  aiRaceHooks::s_setCarInGarage = &RaceAiSetInGarage;
  aiRaceHooks::s_placeCarInGarage = &RaceAiPlaceInGarage;
  aiRaceHooks::s_getTeamMateCar = &RaceAiTeamMate;
  aiRaceHooks::s_getTeamID = &RaceAiTeamID;
  aiRaceHooks::s_getFuelOption = &RaceAiFuelOption;
  aiRaceHooks::s_getTyreWearOption = &RaceAiTyreWearOption;
  aiRaceHooks::s_getDamageOption = &RaceAiDamageOption;
  aiRaceHooks::s_getTrackLengthKm = &RaceAiTrackKm;
  aiFuelHooks::s_getFuelForOneLap = &RaceAiFuelForOneLap;
  aiFuelHooks::s_getFuelForRaceRemainder = &RaceAiFuelForRaceRemainder;
  aiStateSpace::s_stateChanged = &RaceAiStateChanged;
  return true;
}

void z8RaceAi::AddCar(int i, reCar* car, mgEntrant& entrant, reAiCarController* controller) {
  Impl& m = *m_impl;
  reAiDriverManager* manager = reAiDriverManager::GetInstance();
  entrant.SetCar(car);
  const mgTeam* team = entrant.GetTeamForPitting();
  const int t = team ? int(team->GetPitPositionIndex()) : 0;
  const int pit = 2 * t;
  const int id = entrant.GetDriver() ? int(entrant.GetDriver()->GetID()) : -1;
  // The grid place (the car stands on it) as the session start writes it.
  const mlVector3D f = car->GetPhysics()->GetParticle()->GetTransform().row[0];
  manager->CreateDriver(car, new aiStateSpace(), zorString(m.track.c_str()), m.pits.GetPosition(pit),
                        m.pits.GetOrientation(pit), car->GetPosition(), mlQuaternion(mlAxis_Z, std::atan2(f.y, f.x)), id);
  RaceAiCar c;
  c.index = i;
  c.car = car;
  c.driver = manager->GetDriver(manager->GetNumberOfDrivers() - 1);
  c.entrant = &entrant;
  c.pitPlace = pit;
  c.garagePlace = t + 24;
  // The in-race options as the race activates them.
  if (reCarPhysicsWorkshop* w = car->GetPhysics()->m_workshop) {
    w->m_fuelConsumption = m.fuel != 0 ? 1 : 0;
    w->m_tyreWear = m.tyreWear != 0;
  }
  car->SetAiDriver(c.driver);
  controller->SetAiDriverInControl(c.driver);
  car->GetPhysics()->EnableAIDrivingAids(true);
  m.cars.push_back(c);
}

void z8RaceAi::Go() {
  Impl& m = *m_impl;
  reAiDriverManager* manager = reAiDriverManager::GetInstance();
  m.laps = m_laps;
  // The race's session start: its lap count first, then the reset.
  const auto savedLimit = coRaceControlHooks::s_getLapLimit;
  static int s_raceAiLaps = 0;
  s_raceAiLaps = m_laps;
  if (!savedLimit) coRaceControlHooks::s_getLapLimit = [] { return int32_t(s_raceAiLaps); };
  manager->m_sessionLapCount = m_laps;
  manager->ResetAllDrivers(m.paradeStart ? reAiStateSpace::ResetType_ParadeLap : reAiStateSpace::ResetType_Race);
  coRaceControlHooks::s_getLapLimit = savedLimit;
  if (m.paradeStart) {
    // The parade formation behind the grid, rolling at 5 m/s, each car off
    // to the grid place it stood on; no lights before a parade lap.
    for (RaceAiCar& c : m.cars) {
      const int place = int(c.entrant->GetStartingPlace());
      if (place >= 0 && place < m.parade.GetCount()) {
        c.car->TeleportCar(m.parade.GetPosition(place), m.parade.GetOrientation(place));
        plPhysicsKinematicParticle* body = c.car->GetPhysics()->GetParticle();
        body->SetVelocity(body->GetTransform().row[0] * 5.0f);
      }
      static_cast<aiStateSpace*>(c.driver->GetStateSpace())->DoWarmUpLap();
      c.driver->TeleportUpdate();
      c.start = c.last = c.car->m_trackDistance;
    }
    m.goFrame = 0;
    m.started = true;
    return;
  }
  for (RaceAiCar& c : m.cars) {
    static_cast<aiStateSpace*>(c.driver->GetStateSpace())->DoRacing();
    c.driver->TeleportUpdate();
    c.start = c.last = c.car->m_trackDistance;
    // The first lap is timed from the green, not through the hold.
    c.lap.start = c_raceAiStartHold;
  }
  m.goFrame = c_raceAiStartHold;
  m.started = true;
}

void z8RaceAi::SessionPlaced() {
  Impl& m = *m_impl;
  reAiDriverManager* manager = reAiDriverManager::GetInstance();
  // A parade formation keeps the warm-up lap Go() gave it.
  if (!m.started || !manager || m.paradeStart) return;
  manager->m_sessionLapCount = m_laps;
  manager->ResetAllDrivers(reAiStateSpace::ResetType_Race);
  for (RaceAiCar& c : m.cars) {
    static_cast<aiStateSpace*>(c.driver->GetStateSpace())->DoRacing();
    c.driver->TeleportUpdate();
    c.start = c.last = c.car->m_trackDistance;
  }
  m.goFrame = -1;
}

// Laps done by the car: the race status's lap count, which the first
// crossing of the start line sets to lap 1; the distance run round the
// track, unwrapped from the grid, orders the places.
static int RaceAiCompletedLaps(RaceAiCar& c, float trackLength) {
  float d = c.car->m_trackDistance - c.last;
  if (d > 0.5f * trackLength) d -= trackLength;
  if (d < -0.5f * trackLength) d += trackLength;
  c.progress += d;
  c.last = c.car->m_trackDistance;
  const coCarRaceStatus* status = coGetCarRaceStatus(c.car);
  return status && status->m_lapCount > 1 ? int(status->m_lapCount - 1) : 0;
}

// The event: the car turned at rest against the race line, or nose to the
// nearest barrier, as the game teleports a car.
static void RaceAiTurnCar(z8RaceAi::Impl& m, long frame) {
  for (RaceAiCar& c : m.cars) {
    if (c.index != m.eventCar) continue;
    const mlVector3D at = c.car->GetPosition();
    const mlVector3D f = c.car->GetPhysics()->GetParticle()->GetTransform().row[0];
    float heading = std::atan2(f.y, f.x) + 3.14159265f;
    if (m.eventKind == 2) {
      float nearest = 2.0f;
      for (int k = 0; k < 72; ++k) {
        const float a = 6.2831853f * float(k) / 72.0f;
        const mlVector3D up(0.0f, 0.0f, 0.5f);
        plSceneIntersectionResult hit;
        if (plCollisionScene::GetIntersection(hit, at + up, at + up + mlVector3D(std::cos(a), std::sin(a), 0.0f) * 80.0f,
                                              0x7000000) &&
            hit.m_fraction < nearest) {
          nearest = hit.m_fraction;
          heading = a;
        }
      }
    }
    c.car->TeleportCar(at, mlQuaternion(mlAxis_Z, heading));
    std::printf("event %ld %d %s\n", frame, c.index, m.eventKind == 1 ? "spin" : "wall");
  }
}

// The ground under a point. A point on the very edge between two pieces of
// ground can fall in neither, and a car on the road then read as off it for
// a frame: such a point is looked up again a couple of centimetres aside.
static bool RaceAiGroundUnder(const mlVector3D& at, plHeightMapResult* ground) {
  static const float c_nudge = 0.02f;
  const mlVector3D aside[5] = {mlVector3D(), mlVector3D(c_nudge, 0.0f, 0.0f), mlVector3D(-c_nudge, 0.0f, 0.0f),
                               mlVector3D(0.0f, c_nudge, 0.0f), mlVector3D(0.0f, -c_nudge, 0.0f)};
  for (const mlVector3D& d : aside) {
    ground->m_surfaceType = 0;
    ground->m_areaHint = 0;
    if (plCollisionScene::GetHeightMapData(*ground, at + d, 0)) return true;
  }
  ground->m_surfaceType = 0;
  return false;
}

bool z8RaceAi::s_pitCrewStandIn = true;

const reCarPositioner& z8RaceAi::GetPitPlaces() const { return m_impl->pits; }

void z8RaceAi::Frame(long frame) {
  Impl& m = *m_impl;
  reAiDriverManager* manager = reAiDriverManager::GetInstance();
  m.frame = frame;
  if (frame == m.goFrame) manager->TellAllDriversToGo();
  if (frame == m.eventFrame) RaceAiTurnCar(m, frame);
  manager->PreCarUpdates();
  manager->RunDriverLogic();
  // Without the race's pit crew: a serviced car is repaired and released
  // 6 s after it stopped; a finished car stays. Unrepaired, a damaged car
  // would be called in again at once, lap after lap.
  for (RaceAiCar& c : m.cars) {
    if (!s_pitCrewStandIn) break;
    aiStateSpace* space = static_cast<aiStateSpace*>(c.driver->GetStateSpace());
    const reCarRaceStatus* status = reGetCarRaceStatus(c.car);
    const bool finished = c.driver->m_finished || (status && status->m_finishedRace);
    if (space->GetCurrentStateIndex() == aiStateSpace::State_StoppedInPitBay && !finished) {
      if (++c.stoppedFrames == 300)
        if (phCarDamageCoordinator* damage = phCarDamageCoordinator::GetInstance()) damage->RepairCar(c.car);
      if (c.stoppedFrames >= 300) space->m_pitRelease = true;
    } else {
      c.stoppedFrames = 0;
    }
  }
  if (m.paradeStart) {
    for (RaceAiCar& c : m.cars) {
      aiStateSpace* space = static_cast<aiStateSpace*>(c.driver->GetStateSpace());
      if (c.onGrid || !space->IsWaitingAtGridPosition()) continue;
      c.onGrid = true;
      const mlVector3D d = c.car->GetPosition() - space->m_secondPlacePosition;
      std::printf("grid %d %.2f\n", c.index, double(std::sqrt(d.x * d.x + d.y * d.y)));
    }
  }
  const float length = m.sectors->GetTrackLength();
  for (RaceAiCar& c : m.cars) {
    const reCarPhysics& p = *c.car->GetPhysics();
    const plPhysicsKinematicParticle* body = p.GetParticle();
    // Off: the car's centre over no road, kerb or pit surface.
    plHeightMapResult ground;
    const bool found = RaceAiGroundUnder(c.car->GetPosition(), &ground);
    c.off = !found || (ground.m_surfaceType & (2 | 4 | 8)) == 0;
    if (c.off) ++c.lap.off;
    const mlVector3D& v = body->GetVelocity();
    if (body->GetSpeed() > 10.0f) {
      const mlVector3D& f = body->GetTransform().row[0];
      const float slip = float(std::fabs(std::atan2(f.x * v.y - f.y * v.x, f.x * v.x + f.y * v.y)) * 57.29577951308232);
      if (slip > c.lap.slip) c.lap.slip = slip;
    }
    const bool touching = p.m_collisionInfoCount > 0;
    if (touching && !c.touching) ++c.lap.contact;
    c.touching = touching;
    const int laps = RaceAiCompletedLaps(c, length);
    if (laps > c.laps && c.laps < m_laps) {
      const float time = float(frame + 1 - c.lap.start) * c_raceAiFrameTime;
      std::printf("ai %d %d time=%.2f off=%d slip=%.1f contact=%d\n", c.index, laps, double(time), c.lap.off,
                  double(c.lap.slip), c.lap.contact);
      if (laps > 1 && (c.best == 0.0f || time < c.best)) c.best = time;
      c.lap = RaceAiLap();
      c.lap.start = frame + 1;
      if (laps >= m_laps) c.finishFrame = frame;
    }
    c.laps = laps;
    // A lapped car takes the flag a lap short.
    const reCarRaceStatus* status = reGetCarRaceStatus(c.car);
    if (c.finishFrame < 0 && status && status->m_finishedRace) c.finishFrame = frame;
    // A car that has lost its wheels is out of the race and taken off the
    // track; it takes no flag.
    const coCarRaceStatus* race = coGetCarRaceStatus(c.car);
    if (!c.retired && race && race->HasRetired()) {
      c.retired = true;
      std::printf("retired %ld %d\n", frame, c.index);
    }
  }
  // Places on track by distance run; a place gained after lap 1 is an
  // overtake (a finished car keeps its place).
  for (RaceAiCar& c : m.cars) {
    int place = 1;
    for (const RaceAiCar& o : m.cars)
      if (&o != &c && (o.progress > c.progress || (o.progress == c.progress && o.index < c.index))) ++place;
    if (c.place != 0 && place < c.place && c.laps >= 1 && c.finishFrame < 0)
      std::printf("overtake %ld %d %d\n", frame, c.index, place);
    c.place = place;
  }
  if (m_logCar >= 0) {
    for (const RaceAiCar& c : m.cars) {
      if (c.index != m_logCar) continue;
      const reAiDriver& d = *c.driver;
      const mlVector3D& at = c.car->GetPosition();
      const mlVector3D& ahead = d.GetPredictedPosition();
      std::printf("ai-log %ld %d at=%.3f,%.3f predicted=%.2f,%.2f target=%.2f,%.2f speed=%.2f target-speed=%.2f "
                  "steer=%.3f accel=%.3f brake=%.3f line=%.2f telemetry=%d%s%s%s%s%s%s%s\n",
                  frame, c.index, double(at.x), double(at.y), double(ahead.x), double(ahead.y),
                  double(d.m_targetPoint.x), double(d.m_targetPoint.y),
                  double(c.car->GetPhysics()->GetParticle()->GetSpeed()), double(d.m_targetSpeed), double(d.m_steering),
                  double(d.m_accelerator), double(d.m_brake), double(d.m_distanceToRaceline),
                  const_cast<reAiDriver&>(d).GetTelemetryIndex(), d.m_overtaking ? " overtaking" : "",
                  d.m_queuing ? " queuing" : "", d.m_holding ? " holding" : "",
                  d.m_oversteer || d.m_spin ? " oversteer" : d.m_understeer ? " understeer" : "",
                  d.m_wrongWay ? " wrong-way" : "",
                  c.car->GetPhysics()->m_collisionInfoCount > 0 ? " contact" : "", c.off ? " off" : "");
    }
  }
}

// Every AI car has taken the flag and is in its garage (the way in is a lap
// past the line, and a car whose tank ran dry on that lap is held to 20 m/s),
// or 400 s have passed since it finished.
bool z8RaceAi::Done(long frame) const {
  if (m_impl->eventFrame > frame) return false;
  if (m_impl->paradeStart) {
    for (const RaceAiCar& c : m_impl->cars)
      if (!c.onGrid) return false;
    return true;
  }
  for (const RaceAiCar& c : m_impl->cars)
    if (!c.retired && (c.finishFrame < 0 || (!c.inGarage && frame - c.finishFrame < c_raceAiGarageWait))) return false;
  return true;
}

bool z8RaceAi::SetEvent(const std::string& kind, int car, long frame) {
  m_impl->eventKind = kind == "spin" ? 1 : kind == "wall" ? 2 : 0;
  m_impl->eventCar = car;
  m_impl->eventFrame = frame;
  return m_impl->eventKind != 0;
}

void z8RaceAi::SetParadeStart(bool on) { m_impl->paradeStart = on; }

void z8RaceAi::SetOptions(int fuel, int tyreWear, int damage) {
  m_impl->fuel = fuel;
  m_impl->tyreWear = tyreWear;
  m_impl->damage = damage;
}

void z8RaceAi::Finish(long frame) {
  for (const RaceAiCar& c : m_impl->cars)
    std::printf("ai-result %d laps=%d best=%.2f finish=%.2f\n", c.index, c.laps < m_laps ? c.laps : m_laps, double(c.best),
                c.finishFrame >= 0 ? double(float(c.finishFrame + 1) * c_raceAiFrameTime) : -1.0);
}
