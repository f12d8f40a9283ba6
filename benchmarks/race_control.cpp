// Race control's script pass for 22 cars, per frame: the race rules (wrong
// way, blue flags, shortcuts, stop-go deadlines, catch-up, retirement and
// yellow flags) with the race's listeners subscribed, as the race runs them
// after the standings. The cars follow RSM's reference lap from the built
// disc, each a few seconds behind the one ahead and at its own pace, so the
// order changes and leaders come up to lap the back markers (blue flags);
// car 0 is a human driver, the rest AI. The budget: 0.05 ms a frame on one
// core.
//
// The race's replay, per frame: 8 recorded cars' inputs written (their words
// change every frame on every channel, and now and then a car has a pit time
// or a set-up to record), and 8 other cars played back from a committed
// recording, with the custom data of both, as the race frame calls them. The
// budget: 0.02 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarController.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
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
#include "race/RE_CarControllers.h"
#include "race/RE_Entrant.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_RaceRules.h"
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

const int c_replayCars = 8;

class BenchPad : public reCarController {
 public:
  void Update() override {}
  void PutLinkControllerMessage(unsigned char) override {}
  void OnLinkControllerMessage() override {}
  void UseLatestControllerInputs() override {}
  void Set(uint32_t word) { m_packed = word; }
};

struct Replay {
  reCarPhysicsManager physics;
  reReplayManager recorder{131072, false};
  reReplayManager player{131072, false};
  std::vector<reCar*> sources, targets;
  BenchPad pads[c_replayCars];
  reGhostCarController ghosts[c_replayCars];
  long frame = 0;
  std::string error;

  Replay() {
    benchRsmTrack& track = TheControl().track;
    if (!TheControl().error.empty()) {
      error = TheControl().error;
      return;
    }
    physics.Startup(2 * c_replayCars, true);
    const zorString ai = "z8AI";
    for (int i = 0; i < 2 * c_replayCars; ++i) {
      reCar* car = track.MakeCar(physics, i, ai);
      car->SetCarCarCollisions(false);
      if (i < c_replayCars) {
        car->SetController(&pads[i]);
        sources.push_back(car);
        recorder.AddSourceCar(car);
      } else {
        car->SetController(&ghosts[i - c_replayCars]);
        targets.push_back(car);
        player.AddTargetCar(car);
      }
    }
    // The recording to play: one as long as the buffer holds.
    recorder.StartRecording();
    while (recorder.IsRecording()) RecordFrame();
    recorder.CommitRecording();
    if (!recorder.CopyTo(&player)) error = "the recording does not fit";
    recorder.StartRecording();
    player.StartPlayback();
  }
  void RecordFrame() {
    for (int i = 0; i < c_replayCars; ++i) {
      const uint32_t f = uint32_t(frame);
      pads[i].Set((f * 7u + uint32_t(i)) << 24 | ((f + uint32_t(i) * 13u) & 0xFFu) << 16 | (f & 0x3u) << 8);
      if ((frame + i * 37) % 150 == 0) sources[size_t(i)]->m_pitTime = 2.5f + float(i);
      if ((frame + i * 91) % 700 == 0) sources[size_t(i)]->m_setupChanged = true;
    }
    recorder.Record();
    recorder.UpdateCustomData();
    recorder.UpdateCustomData();
    ++frame;
  }
  void Frame(benchmark::State& state) {
    RecordFrame();
    player.Playback();
    player.UpdateCustomData();
    player.UpdateCustomData();
    if (!recorder.IsRecording() || !player.IsPlaying()) {
      state.PauseTiming();
      recorder.StopRecording();
      recorder.CommitRecording();
      recorder.StartRecording();
      player.StopPlayback();
      player.StartPlayback();
      state.ResumeTiming();
    }
  }
};

void BM_Replay8Cars(benchmark::State& state) {
  static Replay* s_replay = new Replay();  // the field lives to the run's end
  Replay& r = *s_replay;
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) r.Frame(state);
  state.counters["bytes"] = double(r.player.GetCommittedLength());
}
BENCHMARK(BM_Replay8Cars)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
