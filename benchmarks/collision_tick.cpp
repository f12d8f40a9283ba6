// One collision step with the race's 160 entities on a generated circuit:
// 22 car boxes driving in two files along the main straight, 44 debris wing
// boxes and 88 debris wheel cylinders scattered among them, and 6 trackside
// signs. The scene comes from a ".Col" file:
//   z8tool col-build data/src/circuits/oval oval.Col
//   bench_collision_tick oval.Col [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionModelBox.h"
#include "collision/PL_CollisionProfiler.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "benchmarks/collision_scene_file.h"

namespace {

// Times the manager's collision step alone, over bodies that persist for the whole run. main loads
// the scene and builds the field once; each iteration then moves the particles off the clock and
// times one manager Tick. This step length feeds the particles, the manager's Tick and its
// per-frame gravity, so the three agree only while they share it.
const float c_dt = 1.0f / 50.0f;
const mlVector3D c_gravity(0.0f, 0.0f, -9.8f);

// The entity is created from raw pointers to the particle and path, so a Body must outlive it.
// Members are destroyed in reverse order, which frees the path before the model it was built on.
struct Body {
  std::unique_ptr<plCollisionModel> model;
  std::unique_ptr<plCollisionModelPath> path;
  plPhysicsKinematicParticle particle;
  plCollisionEntity* entity = nullptr;
};
// Held by pointer so that growing the vector never moves a Body whose particle address the manager
// was given.
std::vector<std::unique_ptr<Body>> s_bodies;

// A seeded 16-bit generator, so every run builds the same field.
unsigned s_state = 4321;
// Returns 0 to 1, both ends possible. From the seed 4321 the first state is 20176, giving about
// 0.308.
float Next() {
  s_state = (s_state * 3141u + 13867u) & 0xFFFFu;
  return float(s_state) / 65535.0f;
}

plCollisionMaterial* Material(const char* name, int type, int test) {
  plCollisionMaterial* m = plCollisionManager::CreateMaterial(zorString(name));
  m->SetTypeAttributes(type);
  m->SetTestTypeMask(test);
  return m;
}

// Takes ownership of the model. Mass, position and velocity are set before the entity is created
// from the particle.
Body& Add(plCollisionModel* model, plCollisionMaterial* m, const mlVector3D& at, float mass,
          const mlVector3D& velocity) {
  s_bodies.emplace_back(new Body);
  Body& b = *s_bodies.back();
  b.model.reset(model);
  b.path.reset(new plCollisionModelPath(model));
  b.particle.SetMass(mass);
  b.particle.SetAngularMass(mlVector3D(mass, mass, mass));
  b.particle.SetPosition(at);
  b.particle.SetVelocity(velocity);
  b.entity = plCollisionManager::CreateCollisionEntity(&b.particle, b.path.get(), m);
  return b;
}

void BuildField() {
  // 160 is the exact field: 22 cars, 44 wings, 88 wheels and 6 signs.
  plCollisionManager::Startup(160, 4000, 400, 32);
  plCollisionManager::SetPairPassCount(1);
  plCollisionManager::SetMaxSceneFacesPassCount(2);
  // A change of velocity per step, not an acceleration: 9.8 / 50 = 0.196 m/s downwards.
  plCollisionManager::SetGravityAccelerationPerFrame(c_gravity * c_dt);
  const int world = 0x7000000;
  plCollisionMaterial* cars = Material("AIRaceCar", 0x1, world | 0x1 | 0x10 | 0x20);
  // Both debris masks leave out their own type bit 0x20, so debris asks for the world and cars but
  // not for other debris.
  plCollisionMaterial* wings = Material("CarDebrisWing", 0x20, world | 0x1);
  plCollisionMaterial* wheels = Material("CarDebrisWheel", 0x20, world | 0x1);
  plCollisionMaterial* signs = Material("Signs", 0x10, 0x1);
  signs->SetNormaliseTypeMask(0);
  for (int i = 0; i < 22; ++i) {
    // i / 2 picks the row and i % 2 the file: car 5 starts at x = -72, y = -77.5. Rows are 9 m
    // apart.
    const mlVector3D at(-90.0f + 9.0f * float(i / 2), -82.5f + 5.0f * float(i % 2), 0.5f);
    Add(new plCollisionModelBox(mlVector3D(-2.25f, -0.9f, -0.5f), mlVector3D(2.25f, 0.9f, 0.5f)), cars, at, 600.0f,
        mlVector3D(55.0f + 5.0f * Next(), 0.0f, 0.0f));
  }
  for (int i = 0; i < 44; ++i) {
    const mlVector3D at(-100.0f + 220.0f * Next(), -85.0f + 10.0f * Next(), 0.3f + 2.0f * Next());
    Add(new plCollisionModelBox(mlVector3D(-0.6f, -0.2f, -0.05f), mlVector3D(0.6f, 0.2f, 0.05f)), wings, at, 8.0f,
        mlVector3D(20.0f * Next(), 4.0f * Next() - 2.0f, 0.0f));
  }
  for (int i = 0; i < 88; ++i) {
    const mlVector3D at(-100.0f + 220.0f * Next(), -85.0f + 10.0f * Next(), 0.4f + 2.0f * Next());
    Add(new plCollisionModelCylinder(0.3f, 0.33f, mlVectorY), wheels, at, 10.0f,
        mlVector3D(25.0f * Next(), 6.0f * Next() - 3.0f, 0.0f));
  }
  for (int i = 0; i < 6; ++i) {
    Body& b = Add(new plCollisionModelBox(mlVector3D(-0.1f, -1.0f, 0.0f), mlVector3D(0.1f, 1.0f, 2.0f)), signs,
                  mlVector3D(-80.0f + 40.0f * float(i), -73.0f, 0.0f), 50.0f, mlVector3D());
    // StepOwners skips bodies that are not visible, so the signs get no gravity and stay where
    // they were placed.
    b.entity->SetVisible(false);
    b.entity->SetVisibleToEntities(true);
  }
}

// The owners' part of a frame: gravity and one particle step; cars that
// reach the end of the straight go back to its start.
void StepOwners() {
  for (std::unique_ptr<Body>& b : s_bodies) {
    if (!b->entity->IsVisible()) continue;
    // Scaling by mass gives every body the same fall, and pushing at the centre of mass adds no
    // spin.
    b->particle.ApplyForceAt(c_gravity * b->particle.GetMass(), b->particle.GetWorldCenterOfMass());
    b->particle.Tick(c_dt);
    const mlVector3D p = b->particle.GetPosition();
    if (p.x > 140.0f || p.z < -5.0f) {
      // Debris wraps too. x = 141 returns to -99, while a body that only fell keeps its x; both
      // restart at z = 0.6 with their velocity untouched.
      b->particle.SetPosition(mlVector3D(p.x > 140.0f ? p.x - 240.0f : p.x, p.y, 0.6f));
      b->entity->Teleport();
    }
  }
}

// The library may call this several times while choosing an iteration count, and each call carries
// on from where the last left the bodies.
void BM_CollisionTick(benchmark::State& state) {
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StepOwners();
    state.ResumeTiming();
    plCollisionManager::Tick(c_dt);
    ++frame;
  }
  state.counters["entities"] = float(plCollisionManager::GetEntityCount());
  state.counters["pairs"] = float(plCollisionManager::GetPairCount());
  const plCollisionProfilerRecordCounter* dropped = plCollisionProfiler::GetCounter(plCollisionProfilerCounter_EventsDropped);
  state.counters["events_dropped"] = float(dropped->m_total + dropped->m_current);
  benchmark::DoNotOptimize(frame);
}
BENCHMARK(BM_CollisionTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the benchmark options it recognises, so exactly one scene path
  // must remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCENE.Col [benchmark options]\n", argv[0]);
    return 2;
  }
  if (!LoadCollisionSceneFile(argv[1])) {
    std::fprintf(stderr, "%s: %s is not a collision scene\n", argv[0], argv[1]);
    return 1;
  }
  BuildField();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The manager goes first because its entities were made from pointers into s_bodies.
  plCollisionManager::Shutdown();
  s_bodies.clear();
  plCollisionScene::Shutdown();
  return 0;
}
