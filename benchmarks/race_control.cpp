// Race control's script pass for 22 cars, per frame: the race rules (wrong
// way, blue flags, shortcuts, stop-go deadlines, catch-up, retirement and
// yellow flags) with the race's listeners subscribed, as the race runs them
// after the standings. The cars follow RSM's reference lap from the built
// disc, each a few seconds behind the one ahead and at its own pace, so the
// order changes and leaders come up to lap the back markers (blue flags);
// car 0 is a human driver, the rest AI. The budget: 0.05 ms a frame on one
// core. Then the pit manager's update with four cars in service in two
// boxes (fuel, four tyres and a wing each; a car that is done comes in
// again): 0.01 ms a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_Time.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Options.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_PitHooks.h"
#include "race/flow/CO_PitManager.h"
#include "race/flow/CO_RaceRules.h"
#include "ai/RE_AiStateSpace.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "race/RE_ReplayRandom.h"
#include "rsm_track.h"

namespace {

const float c_frame = 0.02f;
const int c_cars = 22;

struct Control {
  benchRsmTrack track;
  std::unique_ptr<mgCarTransforms> lap;
  mgGameModeOptions options;  // full rules, catch-up on
  reSimulationTime clock;
  coCarEventManager events;
  coRaceRules rules;
  mgRaceStandings standings;
  coCarEventListener_CompleteRace completeRace;
  coCarEventListener_IllegalOvertake illegalOvertake;
  coCarEventListener_BlueFlag blueFlag;
  coCarEventListener_BlueFlagOff blueFlagOff;
  std::vector<std::unique_ptr<reCar>> cars;
  std::vector<std::unique_ptr<coCarRaceStatus>> statuses;
  std::vector<std::unique_ptr<reEntrant>> entrants;
  std::vector<float> time;  // each car's time along the reference lap
  float lapTime = 0.0f, length = 0.0f;
  std::string error;

  static Control* s_control;

  bool Open() {
    s_control = this;
    error.clear();
    if (!track.Open("race_control", &error)) return false;
    bqTextFileInputStream in;
    if (!in.Open("Tracks/RSM/SimulationTransforms.sim")) {
      error = "no RSM reference lap on the disc";
      return false;
    }
    lap.reset(new mgCarTransforms(180, reTime(1.0f)));
    {
      bqSerialiser s(in);
      lap->Serialise(s);
    }
    lapTime = lap->GetLapTime().ConvertToSeconds();
    length = track.sectors.GetTrackLength();
    if (lap->GetTransforms().size() < 2 || lapTime <= 0.0f || length <= 0.0f) {
      error = "RSM's reference lap is empty";
      return false;
    }
    options.m_rules = 2;
    options.m_catchupEnabled = true;
    mgGameModeOptions::s_instance = &options;
    coRaceControlHooks::s_getStandings = [] { return &s_control->standings; };
    coRaceControlHooks::s_getShortcutPointMax = [] { return 50.0f; };
    coRaceControlHooks::s_getEntrant = [](const reCar* car) -> reEntrant* {
      for (size_t i = 0; i < s_control->cars.size(); ++i)
        if (s_control->cars[i].get() == car) return s_control->entrants[i].get();
      return nullptr;
    };
    reEntrant::SetMaxID(c_cars);
    for (int i = 0; i < c_cars; ++i) {
      cars.emplace_back(new reCar());
      statuses.emplace_back(new coCarRaceStatus());
      entrants.emplace_back(new reEntrant(i == 0 ? reEntrant::Type_Player : reEntrant::Type_AI, i == 0 ? 1 : -1));
      entrants.back()->SetID(i);
      entrants.back()->SetCar(cars.back().get());
      coAttachCarRaceStatus(cars.back().get(), statuses.back().get());
      statuses.back()->m_lapCount = statuses.back()->m_previousUpdateLapCount = 1;
      events.AddCar(cars.back().get());
      standings.Add(entrants.back().get());
      rules.AddCar(cars.back().get());
      time.push_back(lapTime - 2.5f * float(i + 1));
    }
    rules.SetSessionStartSwitches(20, false, false);
    events.AddListener(CarEvent_RaceComplete, &completeRace);
    events.AddListener(CarEvent_StandingsSorted, &illegalOvertake);
    events.AddListener(CarEvent_BlueFlag, &blueFlag);
    events.AddListener(CarEvent_BlueFlagOff, &blueFlagOff);
    for (int i = 0; i < c_cars; ++i) Move(i, 0.0f);
    return true;
  }
  // Car i on along the reference lap by dt at its pace (the front cars
  // quicker, so they catch the back of the field).
  void Move(int i, float dt) {
    const std::vector<mgCarTransforms::Transform>& t = lap->GetTransforms();
    const float interval = lap->GetInterval().ConvertToSeconds();
    float& at = time[size_t(i)];
    at += dt * (1.06f - 0.006f * float(i));
    coCarRaceStatus& s = *statuses[size_t(i)];
    while (at >= lapTime) {
      at -= lapTime;
      ++s.m_lapCount;
    }
    const float k = at / interval;
    const size_t a = size_t(k) % t.size(), b = (a + 1) % t.size();
    const float f = k - std::floor(k);
    float to = t[b].sector;
    if (to < t[a].sector) to += length;
    reCar& car = *cars[size_t(i)];
    car.m_previousTrackDistance = car.m_trackDistance;
    car.m_trackDistance = std::fmod(t[a].sector + f * (to - t[a].sector), length);
    const float v = t[a].speed + f * (t[b].speed - t[a].speed);
    car.GetPhysics()->GetParticle()->SetVelocity(mlVector3D(v, 0.0f, 0.0f));
  }
  void Frame() {
    for (int i = 0; i < c_cars; ++i) Move(i, c_frame);
    clock.Tick(c_frame);
    standings.Update();
    rules.Update();
    events.Update();
  }
};

Control* Control::s_control = nullptr;

// The disc opens once a run: the field lives to the end of it.
Control& TheControl() {
  static Control* s_control = [] {
    Control* c = new Control();
    c->Open();
    return c;
  }();
  return *s_control;
}

void BM_RaceControl22Cars(benchmark::State& state) {
  Control& control = TheControl();
  if (!control.error.empty()) {
    state.SkipWithError(control.error.c_str());
    return;
  }
  long blue = 0;
  for (auto _ : state) {
    control.Frame();
    for (const auto& s : control.statuses) blue += s->m_blueFlagState == 2;
  }
  state.counters["laps"] = double(control.statuses.front()->m_lapCount);
  state.counters["blue-flag-frames"] = double(blue);
}
BENCHMARK(BM_RaceControl22Cars)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

class BenchBay : public reAiStateSpace {
 public:
  void CreateStates(reAiDriver*) override {}
  void Reset(reAiDriver*, ResetType) override {}
  bool IsStoppedInPitPosition() override { return true; }
};

struct BenchPitCar {
  reCar car;
  reCarPhysicsWorkshop workshop;
  BenchBay bay;
  reEntrant entrant{reEntrant::Type_AI, 0};
};
std::vector<BenchPitCar*>* g_benchPitCars = nullptr;

class BenchPitHooks : public coPitHooks {
 public:
  reAiStateSpace* GetAiStateSpace(const reCar* car) override {
    for (BenchPitCar* c : cars)
      if (&c->car == car) return &c->bay;
    return nullptr;
  }
  std::vector<BenchPitCar*> cars;
};

void BM_PitManagerFourCarsInService(benchmark::State& state) {
  reCar::s_allocateAllMembersAtConstruction = true;
  reReplayRandom random;
  BenchPitHooks hooks;
  coPitHooks::Install(&hooks);
  coPitManager pits;
  pits.Startup();
  std::vector<std::unique_ptr<BenchPitCar>> cars;
  g_benchPitCars = &hooks.cars;
  coRaceControlHooks::s_getEntrant = [](const reCar* car) -> reEntrant* {
    for (BenchPitCar* c : *g_benchPitCars)
      if (&c->car == car) return &c->entrant;
    return nullptr;
  };
  for (int i = 0; i < 4; ++i) {
    cars.emplace_back(new BenchPitCar());
    BenchPitCar& c = *cars.back();
    c.car.GetPhysics()->m_workshop = &c.workshop;
    c.car.GetPhysics()->m_staticData = c.car.GetStaticData();
    hooks.cars.push_back(&c);
    pits.GetPitTeam(i / 2)->SetupCarPointer(&c.car);
  }
  auto Enter = [&](BenchPitCar& c) {
    c.workshop.m_fuel.value = 10.0f;
    for (int w = 0; w < 4; ++w) c.car.GetPhysics()->GetWheel(w)->m_deterioration = 0.9f;
    c.car.GetPhysics()->m_frontWingDamage.m_deterioration = 0.9f;
    pits.CarEntersPit(&c.car, coPitTeamCoordinator::PitMode_Race, 0.0f);
  };
  for (auto& c : cars) Enter(*c);
  long stops = 0;
  for (auto _ : state) {
    pits.Update(c_frame);
    for (auto& c : cars) {
      const coPitTeamCoordinator::CarState* s = pits.GetCoordinatorOfCar(&c->car)->Find(&c->car);
      // The car as the pit menu leaves it: 60 units in.
      if (s->m_phase == 1 && s->m_subPhase == 1) c->workshop.m_fuel.value = 70.0f;
      if (s->m_phase != 4) continue;
      pits.CarExitsPit(&c->car);
      Enter(*c);
      ++stops;
    }
  }
  state.counters["stops"] = double(stops);
  state.counters["frames-per-stop"] = stops ? double(state.iterations()) * 4.0 / double(stops) : 0.0;
  pits.Shutdown();
  coPitHooks::Install(nullptr);
  coRaceControlHooks::s_getEntrant = nullptr;
}
BENCHMARK(BM_PitManagerFourCarsInService)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
