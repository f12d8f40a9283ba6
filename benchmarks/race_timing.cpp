// Race control's timing of 22 cars, per frame: the checkpoint test of every
// car (test-all mode, the configuration's default), the race and pit
// observers, the standings, the session-state and challenge managers and the
// car events, as the race runs them before the cars move. The cars circle a
// 4.5 km loop at 40 to 61 m/s a lane apart, so laps, splits, overtakes and
// finishes all happen; the loop holds the start line, two splits and pit
// lines no car crosses. The budget: 0.05 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_Time.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_StateManager.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"

namespace {

const float c_frame = 0.02f;
const float c_length = 4500.0f;
const float c_radius = c_length / 6.2831853f;
const int c_cars = 22;

mlVector3D OnLoop(float distance, float out) {
  const float a = distance / c_radius;
  return mlVector3D((c_radius + out) * std::cos(a), (c_radius + out) * std::sin(a), 0.0f);
}

class CountEvents : public coCarEventListener {
 public:
  void Execute(mgCarEventType, reCar*, void*) override { ++count; }
  long count = 0;
};

struct Race {
  reSimulationTime clock;
  reTrackSectorManager sectors;
  reCheckpointManager checkpoints;
  std::unique_ptr<coCPRaceObserver> raceObserver;
  std::unique_ptr<coCPPitObserver> pitObserver;
  coCarEventManager events;
  CountEvents counter;
  mgRaceStandings standings;
  coStateManager sessionState, challengeState;
  std::vector<std::unique_ptr<reCar>> cars;
  std::vector<std::unique_ptr<coCarRaceStatus>> statuses;
  std::vector<std::unique_ptr<reEntrant>> entrants;
  std::vector<float> distance;

  static Race* s_race;

  Race() {
    s_race = this;
    // One sector the length of the lap: the observers read only its length.
    reTrackSector* s = new reTrackSector();
    s->m_sectorDistance = c_length;
    sectors.AddTrackSector(s);
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser ser(out);
      sectors.Serialise(ser);
    }
    const float at[3] = {0.0f, 1500.0f, 3000.0f};
    for (int i = 0; i < 3; ++i) AddLine(OnLoop(at[i], -12.0f), OnLoop(at[i], 12.0f), 1 | (i << 8));
    AddLine(OnLoop(100.0f, 20.0f), OnLoop(100.0f, 28.0f), 2);
    AddLine(OnLoop(400.0f, 20.0f), OnLoop(400.0f, 28.0f), 2 | (1 << 11));
    const int links[5][2] = {{1, 3}, {2, -1}, {0, -1}, {4, -1}, {1, -1}};
    for (int i = 0; i < 5; ++i)
      for (int k : links[i])
        if (k >= 0) {
          checkpoints.GetCheckpoint(i)->AddNextLink(checkpoints.GetCheckpoint(k));
          checkpoints.GetCheckpoint(k)->AddPreviousLink(checkpoints.GetCheckpoint(i));
        }
    checkpoints.SetTestAll(true);
    raceObserver.reset(new coCPRaceObserver(&checkpoints));
    pitObserver.reset(new coCPPitObserver(&checkpoints));
    checkpoints.RegisterObserver(raceObserver.get());
    checkpoints.RegisterObserver(pitObserver.get());
    checkpoints.InitialiseObservers();
    raceObserver->m_rollingStart = true;
    coRaceControlHooks::s_getStandings = [] { return &s_race->standings; };
    coRaceControlHooks::s_getLapLimit = [] { return int32_t(1000000); };
    coRaceControlHooks::s_getEntrant = [](const reCar* car) -> reEntrant* {
      for (size_t i = 0; i < s_race->cars.size(); ++i)
        if (s_race->cars[i].get() == car) return s_race->entrants[i].get();
      return nullptr;
    };
    reEntrant::SetMaxID(c_cars);
    for (int i = 0; i < c_cars; ++i) {
      cars.emplace_back(new reCar());
      statuses.emplace_back(new coCarRaceStatus());
      entrants.emplace_back(new reEntrant(reEntrant::Type_AI, -1));
      entrants.back()->SetID(i);
      entrants.back()->SetCar(cars.back().get());
      coAttachCarRaceStatus(cars.back().get(), statuses.back().get());
      events.AddCar(cars.back().get());
      standings.Add(entrants.back().get());
      // On the grid behind the line, the fastest at the back.
      distance.push_back(c_length - 8.0f * float(i + 1) + 0.37f);
      Place(i, distance.back(), distance.back());
      checkpoints.InitialiseCarZone(cars.back().get());
    }
    for (int e = 0; e < CarEvent_Count; e += 2) events.AddListener(mgCarEventType(e), &counter);
    sessionState.Initialise(SessionState_None);
    challengeState.Initialise(ChallengeState_None);
    sessionState.SetState(SessionState_Green);
  }
  ~Race() {
    coRaceControlHooks::Reset();
    s_race = nullptr;
  }
  void AddLine(const mlVector3D& a, const mlVector3D& b, int word) {
    reCheckpoint* c = new reCheckpoint();
    c->m_start = a;
    c->m_end = b;
    c->m_observerWord = word;
    checkpoints.AddCheckpoint(c, 0);
  }
  void Place(int i, float from, float to) {
    reCar& car = *cars[size_t(i)];
    const float lane = -8.0f + 0.75f * float(i);
    car.GetPhysics()->m_lastPosition = OnLoop(from, lane);
    car.m_position = OnLoop(to, lane);
    car.m_previousTrackDistance = std::fmod(from, c_length);
    car.m_trackDistance = std::fmod(to, c_length);
  }
  // The cars' move of the last frame, then the frame's timing.
  void Frame() {
    for (int i = 0; i < c_cars; ++i) {
      const float from = distance[size_t(i)];
      distance[size_t(i)] = from + (40.0f + float(i)) * c_frame;
      Place(i, from, distance[size_t(i)]);
    }
    clock.Tick(c_frame);
    for (auto& car : cars) checkpoints.UpdateForCar(car.get());
    standings.Update();
    sessionState.Update();
    challengeState.Update();
    events.Update();
  }
};

Race* Race::s_race = nullptr;

void BM_RaceTiming22Cars(benchmark::State& state) {
  Race race;
  for (auto _ : state) race.Frame();
  state.counters["laps"] = double(race.statuses.back()->m_lapCount);
  state.counters["events"] = double(race.counter.count);
}
BENCHMARK(BM_RaceTiming22Cars)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
