// Race control's script pass for 22 cars, per frame, in the race's order:
// the standings, the race scripts, the session-state and challenge managers,
// the race rules (wrong way, blue flags, shortcuts, stop-go deadlines,
// catch-up, retirement and yellow flags) and the car events, with a quick
// race's session started (its scripts, state listeners and car-event
// listeners subscribed as the race session does) and its green given. The cars follow RSM's reference lap from the built
// disc, each a few seconds behind the one ahead and at its own pace, so the
// order changes and leaders come up to lap the back markers (blue flags);
// car 0 is a human driver, the rest AI. The budget: 0.06 ms a frame on one
// core.
//
// The race's replay, per frame: 8 recorded cars' inputs written (their words
// change every frame on every channel, and now and then a car has a pit time
// or a set-up to record), and 8 other cars played back from a committed
// recording, with the custom data of both, as the race frame calls them. The
// budget: 0.02 ms a frame on one core.
//
// The pit manager's update with four cars in service in two boxes (fuel,
// four tyres and a wing each; a car that is done comes in again): 0.01 ms a
// frame.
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
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "race/CO_RaceHooks.h"
#include "race/CO_StateManager.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_CarControllers.h"
#include "race/RE_Entrant.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_PitHooks.h"
#include "race/flow/CO_PitManager.h"
#include "race/flow/CO_RaceRules.h"
#include "race/flow/MG_SessionKinds.h"
#include "view/GX_HeadsUpDisplayConsole.h"
#include "ai/RE_AiStateSpace.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "race/RE_ReplayRandom.h"
#include "rsm_track.h"

namespace {

const float c_frame = 0.02f;
const int c_cars = 22;

class BenchGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_Quick; }
  void LoadRaces() override {}
};

// The race as race control asks it: the field, its managers, one session.
class BenchRace : public coRaceHooks, public coGameHooks {
 public:
  std::vector<reCar*> cars;
  mgRaceStandings* standings = nullptr;
  coCarEventManager* events = nullptr;
  coRaceRules* rules = nullptr;
  coStateManager* states = nullptr;
  mgSession* session = nullptr;
  std::vector<coRaceScript*> scripts;
  gxHeadsUpDisplayConsole console;
  reTimer timer;

  void SetControllerType(reCar*, int32_t) override {}
  bool ShowRaceRules(const reCar* car) override { return car == cars.front(); }
  void SetSessionState(int32_t s) override { states->SetState(s); }
  int32_t GetSessionState() override { return states->GetState(); }
  void PlaceCarInGarage(reCar*, bool) override {}
  void ExecuteRaceScripts() override {
    for (coRaceScript* script : scripts) script->Update();
  }
  float GetWeatherForecastMax() override { return 0.0f; }
  int32_t GetNumCars() override { return int32_t(cars.size()); }
  reCar* GetCar(int32_t i) override { return cars[size_t(i)]; }
  mgRaceStandings* GetStandings() override { return standings; }
  coCarEventManager* GetCarEventManager() override { return events; }
  coRaceRules* GetRaceRules() override { return rules; }
  gxHeadsUpDisplayConsole* GetConsole(const reCar* car) override { return car == cars.front() ? &console : nullptr; }
  void AddRaceScript(coRaceScript* s) override { scripts.push_back(s); }
  void RemoveRaceScript(coRaceScript*) override {}
  void ClearRaceScripts() override { scripts.clear(); }
  float GetRemainingSessionTime() override { return 3600.0f - timer.GetTime(0.0f).ConvertToSeconds(); }
  void StopReplayRecording(bool) override {}
  void SetCarSimulation(bool) override {}
  reTime GetSessionTimer() override { return timer.GetTime(0.0f); }
  void StopSessionTimer() override {}
  void AddSession(int32_t, mgSession*) override {}
  mgSession* GetSession(int32_t id) override { return id == 20 ? session : nullptr; }
  mgSession* GetCurrentSession() override { return session; }
  int32_t GetCurrentSessionID() override { return 20; }
  bool IsGoingBack() override { return false; }
  void GoToSession(int32_t, bool) override {}
  void FadeToSession(int32_t, bool) override {}
  void FadeToNextSession() override {}
  coStateManager* GetSessionStateManager() override { return states; }
  void InitialiseStateManagers() override { states->Initialise(SessionState_None); }
  void PlaceAllCarsInPits() override {}
  void PlaceAllCarsOnGrid() override {}
  void PlaceAllCarsInGarage() override {}
  void PlaceAllCarsOnCustom() override {}
  void PlaceAllCarsOnParadeLap() override {}
  void SetUseCars(bool) override {}
  void StopReplayPlayback() override {}
  bool IsReplayPlaying() override { return false; }
  void SetStartSequence(bool) override {}
  int32_t GetDay() override { return 7; }
  int32_t GetDayTime() override { return 0; }
  void Shutdown() override {}

  int32_t HasView(const reCar* car) override { return car == cars.front() ? 0 : -1; }
  reCar* GetViewSubject(int32_t view) override { return view == 0 ? cars.front() : nullptr; }
  void ClearViewSubject(int32_t) override {}
  void ActivateView(int32_t) override {}
  void AimHelicopterCamera(reCar*) override {}
  void SetTrackIntroCamera(int32_t, bool) override {}
  int32_t GetActiveViewCount() override { return 1; }
  void NormalTime() override {}
  bool IsTimeAccelerated() override { return false; }
  float GetFrameTime() override { return c_frame; }
  void FinishGame() override {}
  void ShowStartLights() override {}
  void IlluminateStartLights(int32_t) override {}
  void RotateOffStartLights() override {}
  void DeactivateView(int32_t) override {}
  void UnPause(int32_t, int32_t) override {}
  int32_t GetViewCount() override { return 1; }
  void SetViewSubject(int32_t, reCar*) override {}
  void SetViewPlayerIndex(int32_t, int32_t) override {}
  void SetPlayerCamera(int32_t) override {}
  void NotifyCarChanged(int32_t, reCar*) override {}
  void SetReplayCamera(int32_t) override {}
  void SetPreRaceCamera(int32_t) override {}
  bool IsPreRaceCameraDone() override { return true; }
  void SetReplayCameraMode(int32_t, int32_t) override {}
  gxHeadsUpDisplayConsole* GetHudConsole(int32_t view) override { return view == 0 ? &console : nullptr; }
};

struct Control {
  benchRsmTrack track;
  std::unique_ptr<mgCarTransforms> lap;
  mgGameModeOptions options;  // full rules, catch-up on
  reSimulationTime clock;
  coCarEventManager events;
  coRaceRules rules;
  mgRaceStandings standings;
  coStateManager sessionStates, challengeStates;
  BenchGame game;
  BenchRace race;
  mgSessionQuick session;
  std::vector<std::unique_ptr<reCar>> cars;
  std::vector<std::unique_ptr<coCarRaceStatus>> statuses;
  std::vector<reEntrant*> entrants;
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
        if (s_control->cars[i].get() == car) return s_control->entrants[i];
      return nullptr;
    };
    reEntrant::SetMaxID(c_cars);
    game.SetEntrantLimit(c_cars);
    mgMetaGame::s_instance = &game;
    for (int i = 0; i < c_cars; ++i) {
      mgEntrant e;
      e.SetType(i == 0 ? reEntrant::Type_Player : reEntrant::Type_AI);
      if (i == 0) e.SetInputPortID(1);
      game.AddEntrant(e);
    }
    for (int i = 0; i < c_cars; ++i) {
      cars.emplace_back(new reCar());
      statuses.emplace_back(new coCarRaceStatus());
      entrants.push_back(game.GetEntrant(i));
      entrants.back()->SetCar(cars.back().get());
      coAttachCarRaceStatus(cars.back().get(), statuses.back().get());
      statuses.back()->m_lapCount = statuses.back()->m_previousUpdateLapCount = 1;
      events.AddCar(cars.back().get());
      standings.Add(entrants.back());
      rules.AddCar(cars.back().get());
      time.push_back(lapTime - 2.5f * float(i + 1));
    }
    for (auto& c : cars) race.cars.push_back(c.get());
    race.standings = &standings;
    race.events = &events;
    race.rules = &rules;
    race.states = &sessionStates;
    race.session = &session;
    coRaceHooks::Install(&race);
    coGameHooks::Install(&race);
    // The race session's start, then its green; blue flags and the rest
    // of the full rules on, as a weekend's race has them.
    session.SetRace(&race);
    session.Start();
    rules.SetBlueFlag(coRaceRules::BlueFlag_On);
    rules.SetShortCut(coRaceRules::ShortCut_On);
    rules.SetDisqualification(coRaceRules::Disqualification_On);
    rules.SetStopGo(coRaceRules::StopGo_On);
    challengeStates.Initialise(ChallengeState_InProgress);
    race.timer.Start(0.0f);
    // The start script's countdown is over: the green, scripts past it.
    race.scripts.erase(race.scripts.begin());
    race.SetSessionState(SessionState_Green);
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
    race.console.Update(c_frame);
    standings.Update();
    race.ExecuteRaceScripts();
    sessionStates.Update();
    challengeStates.Update();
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
