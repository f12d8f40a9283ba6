// The race frame of 22 race cars on RSM: controllers, the cars' steps, the
// collision step and the post-collision update with its sector lookups.
// The cars are carried along the sectors' middle at 40 to 61 m/s, car-car
// collisions off, one of them driving itself on full throttle from its
// ghost controller's word. Reads the built disc (Z8_DATA_ROOT, default
// build/disc).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ai/RE_CarPositioner.h"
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
#include "race/RE_TrackSector.h"
#include "tools/z8tool/z8_physics.h"

namespace {

const float c_frame = 0.02f;

const char* Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

struct Field {
  z8PhysicsPreload preload;
  z8CarModels models;
  reTrackSectorManager sectors;
  std::unique_ptr<reRaceCarLinks> links;
  phCollisionManager collision;
  reCarPhysicsManager manager;
  std::unique_ptr<reCarControllerManager> controllers;
  std::vector<std::unique_ptr<reCarPhysicsWorkshop>> workshops;
  std::vector<reCar*> cars;
  std::vector<float> distance;
  std::string error;
  bool ready = false;

  Field() {
    std::string root = Env("Z8_DATA_ROOT", "build/disc");
    char name[] = "bench_race_frame", option[] = "--data-root";
    char* args[] = {name, option, &root[0]};
    const char* rest[1];
    int restCount = 0;
    if (hostOptionsParse(3, args, rest, 1, &restCount) != HOST_OPTIONS_OK || !preload.RunFromDisc() ||
        !models.LoadFromDisc()) {
      error = "no built disc";
      return;
    }
    sectors.Startup("Tracks/RSM", nullptr);
    reCarPositioner grid;
    bqTextFileInputStream in;
    if (sectors.SectorCount() == 0 || !in.Open("Tracks/RSM/GridPosn.tcp")) {
      error = "no RSM sectors or grid on the disc";
      return;
    }
    {
      bqSerialiser s(in);
      grid.Serialise(s);
    }
    links.reset(new reRaceCarLinks(&sectors));
    collision.Startup();
    collision.LoadCollisionScene("Tracks/RSM/RSM.Col");
    manager.Startup(22, true);
    controllers.reset(new reCarControllerManager(1, 0, 22, false, 1));
    const zorString ai = "z8AI";
    for (int i = 0; i < 22; ++i) {
      reCar* car = manager.CreateCar();
      workshops.emplace_back(new reCarPhysicsWorkshop());
      reCarPhysicsWorkshop& w = *workshops.back();
      w.engineTorqueMultiplier.SetLevel(0.5f);
      w.brakeDeaccelMultiplier.SetLevel(0.5f);
      w.gripMultiplier.SetLevel(0.5f);
      w.wingLiftDragRatioMultiplier.SetLevel(0.5f);
      w.m_fuel.level = 0.5f;
      car->Initialise("z8AI", c_z8TestCarModel, "Teams/T00", reCar::DriveMode_Normal, reCar::PhysicsMode_AI, &ai,
                      false, &w);
      car->TeleportCar(grid.GetPosition(i), grid.GetOrientation(i));
      if (i == 0) {
        reGhostCarController* g = static_cast<reGhostCarController*>(controllers->GetGhostCarController(0, 0));
        g->SetControllerInputs(0x007F0000u | reCarInput_Accelerate);
        car->SetController(g);
      } else {
        car->SetController(controllers->GetAiCarController(i));
        car->SetDriveMode(reCar::DriveMode_Slave);
        car->SetCarCarCollisions(false);
      }
      cars.push_back(car);
      distance.push_back(car->m_trackDistance);
    }
    ready = true;
  }

  void Frame() {
    const float length = sectors.GetTrackLength();
    for (size_t i = 1; i < cars.size(); ++i) {
      float& d = distance[i];
      d = std::fmod(d + (40.0f + float(i)) * c_frame, length);
      const reTrackSector* s = sectors.GetSector(sectors.GetTrackSectorForWorldPosition(cars[i]->GetPosition(), cars[i]->GetSectorHint()));
      if (!s) s = sectors.GetFirstSector();
      // Walk forward to the sector holding the new distance.
      while (s && d > s->m_totalPriorSectorDistance + s->m_sectorDistance) s = sectors.GetNextTrackSector(s);
      if (!s || d < s->m_totalPriorSectorDistance) s = sectors.GetFirstSector();
      const float u = (d - s->m_totalPriorSectorDistance) / s->m_sectorDistance;
      const mlVector2D p = s->GetWorldPositionFromSectorSpacePosition(mlVector2D(u, 0.5f));
      const mlVector2D a = s->GetWorldPositionFromSectorSpacePosition(mlVector2D(0.0f, 0.5f));
      const mlVector2D b = s->GetWorldPositionFromSectorSpacePosition(mlVector2D(1.0f, 0.5f));
      mlVector3D h(b.x - a.x, b.y - a.y, 0.0f);
      h.NormaliseSafe();
      cars[i]->GetPhysics()->SetXYPositionOrientation(mlVector3D(p.x, p.y, 0.5f * (s->m_heights[0] + s->m_heights[1])), h);
    }
    controllers->Update();
    manager.Update(c_frame);
    collision.Update(c_frame);
    manager.PostCollisionUpdate();
  }

  static Field& Get() {
    static Field* s_field = new Field();  // lives to the end of the run
    return *s_field;
  }
};

void BM_RaceFrame22CarsOnRsm(benchmark::State& state) {
  Field& f = Field::Get();
  if (!f.ready) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) f.Frame();
}

}  // namespace

BENCHMARK(BM_RaceFrame22CarsOnRsm)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
