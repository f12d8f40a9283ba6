// z8tool race's AI drivers: the track's AI data loaded and partitioned as
// the race executor does it, a driver per AI car as the race makes it, and
// the per-lap figures of each AI car.
#include "tools/z8tool/z8_race_ai.h"

#include <cmath>
#include <cstdio>
#include <vector>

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
#include "collision/PL_CollisionSceneHeightMap.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Team.h"
#include "race/CO_CarRaceStatus.h"
#include "race/RE_CarControllers.h"
#include "race/RE_TrackSector.h"

namespace {

const float c_raceAiFrameTime = 0.02f;

// The one racing state until the game's state space drives the cars: the
// racing and slow lines, the racing line preferred, overtaking and queuing.
// Standing in for the crash-recovery states, a car stuck for 1.5 s backs
// off for 2.5 s (held brake selects reverse, where it drives backwards).
class RaceAiRacingState : public reAiDriverStateBase {
 public:
  RaceAiRacingState(reAiStateSpace* space, reAiDriver* driver) : reAiDriverStateBase(space, driver) {}
  bool IsAnAllowedGraphKey(int key) const override { return key == 0 || key == 2; }
  int GetPreferredGraphKey() const override { return 0; }
  void Reset() override { m_stillFrames = m_reverseFrames = 0; }
  void Update() override {
    if (!m_stateSpace->m_go) return;
    if (m_reverseFrames > 0) {
      --m_reverseFrames;
      m_driver->m_accelerator = 0.0f;
      m_driver->m_brake = 1.0f;
      return;
    }
    m_stillFrames = m_driver->GetSpeed() < 1.0f ? m_stillFrames + 1 : 0;
    if (m_stillFrames > 75) {
      m_stillFrames = 0;
      m_reverseFrames = 125;
    }
  }

 private:
  int m_stillFrames = 0;
  int m_reverseFrames = 0;
};

class RaceAiStateSpace : public reAiStateSpace {
 public:
  ~RaceAiStateSpace() override { delete m_racing; }
  void CreateStates(reAiDriver* driver) override {
    m_driver = driver;
    m_racing = new RaceAiRacingState(this, driver);
    SetCurrentState(m_racing);
  }
  void Reset(reAiDriver* driver, ResetType type) override {
    m_driver = driver;
    m_go = false;
    m_pitRelease = false;
    m_racing->Reset();
    SetCurrentState(m_racing);
  }

 private:
  RaceAiRacingState* m_racing = nullptr;
};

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
};

}  // namespace

struct z8RaceAi::Impl {
  std::string track;
  reTrackSectorManager* sectors = nullptr;
  reAiDataPartitionManager* partitions = nullptr;
  reCarPositioner pits;
  std::vector<RaceAiCar> cars;
  bool started = false;
};

z8RaceAi::z8RaceAi() : m_impl(new Impl()), m_laps(1), m_logCar(-1) {}

z8RaceAi::~z8RaceAi() {
  reAiDriverManager::ShutDown();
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
  reRacelineDatabase::Startup();
  reAiDriverTraitsDatabase::Startup();
  reAiDriverTraitsDatabase::GetInstance()->LoadDatabase();
  reRacelineDatabase::GetInstance()->LoadTrackData(zorString(track.c_str()));
  m.partitions = new reAiDataPartitionManager(zorString(track.c_str()), zorString(track.c_str()));
  reAiDriverManager::Startup();
  return true;
}

void z8RaceAi::AddCar(int i, reCar* car, mgEntrant& entrant, reAiCarController* controller) {
  Impl& m = *m_impl;
  reAiDriverManager* manager = reAiDriverManager::GetInstance();
  entrant.SetCar(car);
  const mgTeam* team = entrant.GetTeamForPitting();
  const int pit = 2 * (team ? int(team->GetPitPositionIndex()) : 0);
  const int id = entrant.GetDriver() ? int(entrant.GetDriver()->GetID()) : -1;
  manager->CreateDriver(car, new RaceAiStateSpace(), zorString(m.track.c_str()), m.pits.GetPosition(pit),
                        m.pits.GetOrientation(pit), mlVector3D(), mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f), id);
  RaceAiCar c;
  c.index = i;
  c.car = car;
  c.driver = manager->GetDriver(manager->GetNumberOfDrivers() - 1);
  car->SetAiDriver(c.driver);
  controller->SetAiDriverInControl(c.driver);
  car->GetPhysics()->EnableAIDrivingAids(true);
  m.cars.push_back(c);
}

void z8RaceAi::Go() {
  Impl& m = *m_impl;
  reAiDriverManager* manager = reAiDriverManager::GetInstance();
  manager->ResetAllDrivers(reAiStateSpace::ResetType_Race);
  manager->m_sessionLapCount = m_laps;
  for (RaceAiCar& c : m.cars) {
    c.driver->TeleportUpdate();
    c.start = c.last = c.car->m_trackDistance;
  }
  manager->TellAllDriversToGo();
  m.started = true;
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

void z8RaceAi::Frame(long frame) {
  Impl& m = *m_impl;
  reAiDriverManager* manager = reAiDriverManager::GetInstance();
  manager->PreCarUpdates();
  manager->RunDriverLogic();
  const float length = m.sectors->GetTrackLength();
  for (RaceAiCar& c : m.cars) {
    const reCarPhysics& p = *c.car->GetPhysics();
    const plPhysicsKinematicParticle* body = p.GetParticle();
    // Off: the car's centre over no road, kerb or pit surface.
    plHeightMapResult ground;
    ground.m_surfaceType = 0;
    ground.m_areaHint = 0;
    const bool found = plCollisionScene::GetHeightMapData(ground, c.car->GetPosition(), 0);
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
                  "steer=%.3f accel=%.3f brake=%.3f line=%.2f telemetry=%d%s%s%s%s%s\n",
                  frame, c.index, double(at.x), double(at.y), double(ahead.x), double(ahead.y),
                  double(d.m_targetPoint.x), double(d.m_targetPoint.y),
                  double(c.car->GetPhysics()->GetParticle()->GetSpeed()), double(d.m_targetSpeed), double(d.m_steering),
                  double(d.m_accelerator), double(d.m_brake), double(d.m_distanceToRaceline),
                  const_cast<reAiDriver&>(d).GetTelemetryIndex(), d.m_overtaking ? " overtaking" : "",
                  d.m_queuing ? " queuing" : "", d.m_holding ? " holding" : "",
                  c.car->GetPhysics()->m_collisionInfoCount > 0 ? " contact" : "", c.off ? " off" : "");
    }
  }
}

bool z8RaceAi::Done(long frame) const {
  for (const RaceAiCar& c : m_impl->cars)
    if (c.laps < m_laps) return false;
  return true;
}

void z8RaceAi::Finish(long frame) {
  for (const RaceAiCar& c : m_impl->cars)
    std::printf("ai-result %d laps=%d best=%.2f finish=%.2f\n", c.index, c.laps < m_laps ? c.laps : m_laps, double(c.best),
                c.finishFrame >= 0 ? double(float(c.finishFrame + 1) * c_raceAiFrameTime) : -1.0);
}
