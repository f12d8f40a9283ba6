// Car damage of a full field, per frame: the coordinator's update of 22
// records, first with no collision, then with one collision record a car
// that wears a wing down (hit points, deterioration, the sag, the sparks)
// without tearing it off. The budget: 0.02 ms a frame without collisions
// and 0.05 ms with one each, on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "car/PH_CarDamageConstruct.h"
#include "car/PH_Debris.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_CarWheel.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "graphics/scene/QL_SceneNode.h"

namespace {

const int c_cars = 22;

// A drawn car of bare nodes: both wings and four wheels on a motion parent.
class BenchModel : public reCarWheelModel {
 public:
  BenchModel(reCar* car, qlSceneNode* scene) : m_car(car) {
    m_node = new qlSceneNode();
    m_node->SetParent(scene, c_qlSceneNodeInsertTail);
    m_motion = new qlSceneNode();
    m_motion->SetParent(m_node, c_qlSceneNodeInsertTail);
    for (int w = 0; w < 2; ++w) {
      m_wings[w] = new qlSceneNode();
      m_wings[w]->SetPosition(mlVector3D(w == 0 ? 2.1f : -2.0f, 0.0f, w == 0 ? 0.15f : 0.9f));
      m_wings[w]->SetParent(m_motion, c_qlSceneNodeInsertTail);
    }
    for (int i = 0; i < 4; ++i) {
      qlSceneNode* n = new qlSceneNode();
      n->SetParent(m_motion, c_qlSceneNodeInsertTail);
      m_wheels[i].reset(new reCarWheel(n, this, CarWheel(i)));
    }
  }
  reCar* GetWheelCar() const override { return m_car; }
  bool GetWheelUpdateFlag() const override { return false; }
  qlSceneNode* GetDamageModelNode() override { return m_node; }
  qlSceneNode* GetDamageMotionParent() override { return m_motion; }
  qlSceneNode* GetWingNode(int w) const override { return m_wings[w]; }
  reCarWheel* GetDamageWheel(int w) const override { return m_wheels[w].get(); }
  void EmitCarbonFibre(const reCarDamageSparks& s) override { m_sparks += s.particlesPerStep; }

  long m_sparks = 0;

 private:
  reCar* m_car;
  qlSceneNode* m_node;
  qlSceneNode* m_motion;
  qlSceneNode* m_wings[2];
  std::unique_ptr<reCarWheel> m_wheels[4];
};

struct Field {
  Field() {
    debris.Startup(44, 88, nullptr);
    coordinator.reset(new phCarDamageCoordinator(phCarDamageCoordinator::DamageMode_Hard));
    coordinator->SetDamageSetting(2);
    scene.reset(new qlSceneNode());
    for (int i = 0; i < c_cars; ++i) {
      cars.emplace_back(new reCar());
      reCar* car = cars.back().get();
      reCarStaticData* d = car->GetStaticData();
      d->collisionBoxMin = mlVector3D(-2.2f, -0.9f, 0.0f);
      d->collisionBoxMax = mlVector3D(2.3f, 0.9f, 1.0f);
      d->wheels[0].centre = mlVector3D(1.6f, 0.8f, 0.33f);
      d->wheels[2].centre = mlVector3D(-1.4f, 0.78f, 0.34f);
      d->frontWheels.radius = d->rearWheels.radius = 0.33f;
      car->GetPhysics()->m_staticData = d;
      car->GetPhysics()->GetParticle()->SetPosition(mlVector3D(10.0f * float(i), 0.0f, 0.0f));
      models.emplace_back(new BenchModel(car, scene.get()));
      coordinator->Register(car, models.back().get());
    }
    coordinator->Restart();
  }
  ~Field() {
    coordinator.reset();
    models.clear();
    scene.reset();
    debris.Shutdown();
  }
  phDebrisManager debris;
  std::unique_ptr<phCarDamageCoordinator> coordinator;
  std::unique_ptr<qlSceneNode> scene;
  std::vector<std::unique_ptr<reCar>> cars;
  std::vector<std::unique_ptr<BenchModel>> models;
};

void BM_DamageWithoutCollisions(benchmark::State& state) {
  Field field;
  for (auto _ : state) field.coordinator->Update(0.02f);
}
BENCHMARK(BM_DamageWithoutCollisions)->Unit(benchmark::kMicrosecond);

void BM_DamageWithOneCollisionEach(benchmark::State& state) {
  Field field;
  reCarCollisionInfo hit;
  hit.m_impulse = 9000.0f;
  hit.m_headOnFactor = 0.05f;
  hit.m_worldCollision = true;
  hit.m_normal = mlVector3D(-1.0f, 0.0f, 0.0f);
  for (auto _ : state) {
    for (int i = 0; i < c_cars; ++i) {
      reCarPhysics* p = field.cars[size_t(i)]->GetPhysics();
      // Front and rear wings in turn, each worn down and mended before it goes.
      hit.m_localPosition = mlVector3D(i % 2 ? 2.2f : -2.1f, i % 4 < 2 ? 0.3f : -0.3f, 0.3f);
      p->m_collisionInfoCount = 1;
      p->m_collisionInfo[0] = hit;
      phCarDamageConstruct* r = field.coordinator->GetRecord(i);
      for (int w = 0; w < 2; ++w)
        if (r->GetHitPoints(phCarDamageConstruct::DamageRegion(w)) < 0.1f)
          r->SetHitPoints(phCarDamageConstruct::DamageRegion(w), 1.0f);
    }
    field.coordinator->Update(0.02f);
  }
  long sparks = 0;
  for (const auto& m : field.models) sparks += m->m_sparks;
  state.counters["sparks"] = double(sparks);
}
BENCHMARK(BM_DamageWithOneCollisionEach)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
