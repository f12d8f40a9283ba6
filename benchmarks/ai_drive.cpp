// 21 AI drivers in race traffic on RSM: the AI's two per-frame steps
// (PreCarUpdates and RunDriverLogic), timed alone, with the cars stepped by
// the physics between frames. The field starts from the grid and is warmed
// up for 30 s so the drivers sense traffic. Reads the built disc
// (Z8_DATA_ROOT, default build/disc).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/rsm_track.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "ai/RE_AiDriverTraits.h"
#include "ai/AI_StateSpace.h"
#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiUtility.h"
#include "ai/RE_CarPositioner.h"
#include "ai/RE_RacelineDatabase.h"
#include "car/PH_CollisionManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "platform/host/pf_options.h"
#include "race/RE_CarControllers.h"
#include "race/RE_CarRaceLinks.h"
#include "race/RE_Entrant.h"
#include "race/RE_ReplayRandom.h"
#include "race/RE_TrackSector.h"
#include "tools/z8tool/z8_physics.h"

namespace {

const float c_frame = 0.02f;
const int c_drivers = 21;

struct Field {
  benchRsmTrack track;
  phCollisionManager& collision = track.collision;
  reReplayRandom random;
  reCarPhysicsManager manager;
  std::unique_ptr<reCarControllerManager> controllers;
  std::vector<std::unique_ptr<reEntrant>> entrants;
  std::vector<reCar*> cars;
  std::string error;
  bool ready = false;

  Field() {
    if (!track.Open("bench_ai_drive", &error)) return;
    random.SetSeed(1);
    reRacelineDatabase::Startup();
    reAiDriverTraitsDatabase::Startup();
    reAiDriverTraitsDatabase::GetInstance()->LoadDatabase();
    reRacelineDatabase::GetInstance()->LoadTrackData("RSM");
    new reAiDataPartitionManager("RSM", "RSM");
    reAiDriverManager::Startup();
    reAiDriverManager* ai = reAiDriverManager::GetInstance();
    manager.Startup(c_drivers, true);
    controllers.reset(new reCarControllerManager(0, 0, c_drivers, false, 0));
    reEntrant::SetMaxID(c_drivers);
    const zorString aiName = "z8AI";
    for (int i = 0; i < c_drivers; ++i) {
      reCar* car = track.MakeCar(manager, i, aiName);
      reAiCarController* c = controllers->GetAiCarController(i);
      car->SetController(c);
      car->GetPhysics()->EnableAIDrivingAids(true);
      entrants.emplace_back(new reEntrant(reEntrant::Type_AI, -1));
      entrants.back()->SetCar(car);
      entrants.back()->SetID(i);
      ai->CreateDriver(car, new aiStateSpace(), "RSM", mlVector3D(), mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f),
                       mlVector3D(), mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f), i);
      reAiDriver* d = ai->GetDriver(i);
      car->SetAiDriver(d);
      c->SetAiDriverInControl(d);
      cars.push_back(car);
    }
    ai->ResetAllDrivers(reAiStateSpace::ResetType_Race);
    for (int i = 0; i < c_drivers; ++i) ai->GetDriver(i)->TeleportUpdate();
    ai->TellAllDriversToGo();
    for (int f = 0; f < 1500; ++f) {
      Physics();
      Ai();
    }
    ready = true;
  }

  void Physics() {
    controllers->Update();
    manager.Update(c_frame);
    collision.Update(c_frame);
    manager.PostCollisionUpdate();
  }
  static void Ai() {
    reAiDriverManager::GetInstance()->PreCarUpdates();
    reAiDriverManager::GetInstance()->RunDriverLogic();
  }

  static Field& Get() {
    static Field* s_field = new Field();  // lives to the end of the run
    return *s_field;
  }
};

void BM_AiDrive21DriversOnRsm(benchmark::State& state) {
  Field& f = Field::Get();
  if (!f.ready) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    f.Physics();
    const auto start = std::chrono::steady_clock::now();
    Field::Ai();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

}  // namespace

BENCHMARK(BM_AiDrive21DriversOnRsm)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
