/*
 * Runs damage and debris for a field of cars and prints a line when a region's hit points change
 * or its debris enters a new state other than idle. Starting builds the debris manager, the
 * coordinator and a scene root, and each car is then registered with a drawn model or a bare one
 * made here. A restart takes the baseline that later frames are compared with. Debris and
 * coordinator are stepped by separate calls. The AI hook finds the cars through one file-level
 * pointer, so only one z8RaceDamage can be served at a time.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "car/PH_CarDamageConstruct.h"
#include "car/PH_Debris.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_CarWheel.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_MotionInterpolator.h"
#include "tools/z8tool/z8_race_damage.h"

namespace {

// The drawn car where there is none: its node under the damage's own scene
// root, placed from the car each frame, with the wings and wheels hanging
// from a motion parent.
class RaceDamageBareModel : public reCarWheelModel {
 public:
  // Builds the chain scene, m_node, m_motion, with wings and wheels as children of m_motion. The
  // physics' static data is preferred and the car's own is used when that is null.
  RaceDamageBareModel(reCar* car, qlSceneNode* scene) : m_car(car) {
    m_node = new qlSceneNode();
    m_node->SetParent(scene, c_qlSceneNodeInsertTail);
    m_motion = new qlSceneNode();
    m_motion->SetParent(m_node, c_qlSceneNodeInsertTail);
    const reCarStaticData* d = car->GetPhysics()->m_staticData ? car->GetPhysics()->m_staticData : car->GetStaticData();
    // Each wing sits 0.25 inside one x end of the collision box. A box from -2.5 to 2.0 puts wing
    // 0 at 1.75 and wing 1 at -2.25.
    const mlVector3D wingAt[2] = {mlVector3D(d->collisionBoxMax.x - 0.25f, 0.0f, 0.15f),
                                  mlVector3D(d->collisionBoxMin.x + 0.25f, 0.0f, 0.85f)};
    for (int w = 0; w < 2; ++w) {
      m_wings[w] = new qlSceneNode();
      m_wings[w]->SetPosition(wingAt[w]);
      m_wings[w]->SetParent(m_motion, c_qlSceneNodeInsertTail);
    }
    for (int i = 0; i < 4; ++i) {
      m_centres[i] = d->wheels[i].centre;
      qlSceneNode* n = new qlSceneNode();
      n->SetPosition(m_centres[i]);
      n->SetParent(m_motion, c_qlSceneNodeInsertTail);
      // The wheel is given this model's address, so the model must not move; RaceDamageCar
      // therefore holds it by pointer.
      m_wheels[i].reset(new reCarWheel(n, this, CarWheel(i)));
    }
  }
  // Only the top node is moved, and the wings and wheels follow as its children. Restart and frame
  // call this before the coordinator runs, so it works from the car's current place.
  void Place() {
    const plPhysicsKinematicParticle* p = m_car->GetPhysics()->GetParticle();
    m_node->SetPosition(p->GetPosition());
    m_node->SetOrientation(p->GetOrientation());
  }
  reCar* GetWheelCar() const override { return m_car; }
  bool GetWheelUpdateFlag() const override { return false; }
  qlSceneNode* GetDamageModelNode() override { return m_node; }
  qlSceneNode* GetDamageMotionParent() override { return m_motion; }
  qlSceneNode* GetWingNode(int w) const override { return w == 0 || w == 1 ? m_wings[w] : nullptr; }
  reCarWheel* GetDamageWheel(int w) const override { return w >= 0 && w < 4 ? m_wheels[w].get() : nullptr; }
  void GetDamageWheelCentres(mlVector3D centres[4]) const override {
    for (int i = 0; i < 4; ++i) centres[i] = m_centres[i];
  }

 private:
  reCar* m_car;
  // Plain pointers: deleting the model destroys the wheels but does not delete these nodes.
  qlSceneNode* m_node;
  qlSceneNode* m_motion;
  qlSceneNode* m_wings[2];
  std::unique_ptr<reCarWheel> m_wheels[4];
  mlVector3D m_centres[4];
};

// printed holds the hit points last printed, which can lag behind the current ones; states holds
// the debris state last seen. bare is null for a car with a drawn model, and otherwise is deleted
// in z8RaceDamageStop.
struct RaceDamageCar {
  reCar* car;
  bool ai;
  RaceDamageBareModel* bare;
  float printed[phCarDamageConstruct::c_regionCount];
  int states[phCarDamageConstruct::c_regionCount];
};

std::vector<RaceDamageCar>* g_raceDamageCars = nullptr;

// A car not in the list, or a call with no list set, counts as not AI.
bool RaceDamageIsAI(const reCar* car) {
  if (g_raceDamageCars)
    for (const RaceDamageCar& c : *g_raceDamageCars)
      if (c.car == car) return c.ai;
  return false;
}

}  // namespace

// Left to the destructor, the members would go in reverse order, the scene before the coordinator,
// so z8RaceDamageStop resets them by hand.
struct z8RaceDamage {
  phDebrisManager debris;
  std::unique_ptr<phCarDamageCoordinator> coordinator;
  std::unique_ptr<qlSceneNode> scene;
  std::vector<RaceDamageCar> cars;
  bool (*savedIsAI)(const reCar*) = nullptr;
};

// Unknown text returns false and leaves setting unchanged. "on" gives 2, the same as "2", while 1
// can only be asked for by its number.
bool z8RaceDamageParse(const std::string& text, int* setting) {
  if (text == "0" || text == "off") return *setting = 0, true;
  if (text == "1") return *setting = 1, true;
  if (text == "2" || text == "on") return *setting = 2, true;
  return false;
}

z8RaceDamage* z8RaceDamageStart(int setting, int handlingPreset) {
  z8RaceDamage* d = new z8RaceDamage;
  // Two wings and four wheels for each of 22 cars.
  d->debris.Startup(44, 88, nullptr);
  d->coordinator.reset(new phCarDamageCoordinator(phCarDamageCoordinator::ModeForHandlingPreset(handlingPreset)));
  d->coordinator->SetDamageSetting(setting);
  d->scene.reset(new qlSceneNode());
  d->cars.reserve(22);
  d->savedIsAI = phCarDamageHooks::s_isAICar;
  g_raceDamageCars = &d->cars;
  phCarDamageHooks::s_isAICar = &RaceDamageIsAI;
  return d;
}

void z8RaceDamageRegister(z8RaceDamage* d, reCar* car, bool ai, reCarWheelModel* drawn) {
  if (!d) return;
  // As the race sets every car's options: damage on in the set-up, so the
  // physics keeps what damage tells it, and cars that cannot be damaged
  // cannot flip either.
  if (reCarPhysicsWorkshop* w = car->GetPhysics() ? car->GetPhysics()->m_workshop : nullptr) {
    w->m_damage = true;
    w->m_cannotFlip = d->coordinator->GetDamageSetting() == 0;
  }
  RaceDamageCar c{car, ai, nullptr, {}, {}};
  // bare is set before the push_back below copies c, so the listed entry has the pointer too.
  if (!drawn) drawn = c.bare = new RaceDamageBareModel(car, d->scene.get());
  d->cars.push_back(c);
  d->coordinator->Register(car, drawn);
}

// Registering leaves the printed values at zero, so without this baseline the first frame would
// print every region whose hit points are not zero.
void z8RaceDamageRestart(z8RaceDamage* d) {
  if (!d) return;
  for (RaceDamageCar& c : d->cars)
    if (c.bare) c.bare->Place();
  d->coordinator->Restart();
  for (RaceDamageCar& c : d->cars)
    for (int r = 0; r < phCarDamageConstruct::c_regionCount; ++r) {
      const phCarDamageConstruct* record = d->coordinator->GetCarDamageConstruct(c.car);
      c.printed[r] = record->GetHitPoints(phCarDamageConstruct::DamageRegion(r));
      c.states[r] = record->GetDebris(r) ? record->GetDebris(r)->GetState() : 0;
    }
}

void z8RaceDamageBeforeCollision(z8RaceDamage* d, float dt) {
  if (d) d->debris.Update(dt);
}

void z8RaceDamageFrame(z8RaceDamage* d, long frame, float dt) {
  if (!d) return;
  for (RaceDamageCar& c : d->cars)
    if (c.bare) c.bare->Place();
  d->coordinator->Update(dt);
  for (size_t i = 0; i < d->cars.size(); ++i) {
    RaceDamageCar& c = d->cars[i];
    const phCarDamageConstruct* record = d->coordinator->GetCarDamageConstruct(c.car);
    for (int r = 0; r < phCarDamageConstruct::c_regionCount; ++r) {
      // A change too small for the line waits until it adds up to one.
      const float hp = record->GetHitPoints(phCarDamageConstruct::DamageRegion(r));
      char now[32], was[32];
      std::snprintf(now, sizeof now, "%.3f", double(hp));
      std::snprintf(was, sizeof was, "%.3f", double(c.printed[r]));
      // Compared as text with three decimals. After 1.0 was printed, 0.9997 still reads 1.000 and
      // is held back; 0.9994 reads 0.999 and is printed.
      if (std::strcmp(now, was) != 0) {
        std::printf("%ld %d damage %d hp=%s\n", frame, int(i), r, now);
        c.printed[r] = hp;
      }
      const phDebris* piece = record->GetDebris(r);
      const int state = piece ? piece->GetState() : 0;
      // A return to idle prints nothing but is still stored below, so the next time the piece
      // leaves idle gets its own line.
      if (state != c.states[r] && state != phDebrisState_Idle)
        std::printf("%ld %d debris %d state=%d\n", frame, int(i), r, state);
      c.states[r] = state;
    }
  }
}

void z8RaceDamageStop(z8RaceDamage* d) {
  if (!d) return;
  // The records let go of their interpolators before the trees they hang in go.
  d->coordinator.reset();
  // The bare models go while the scene root still stands, so their wheels are destroyed before the
  // tree is.
  for (RaceDamageCar& c : d->cars) delete c.bare;
  d->scene.reset();
  d->debris.Shutdown();
  // The hook is put back before d is freed, because RaceDamageIsAI reads the car list inside d.
  phCarDamageHooks::s_isAICar = d->savedIsAI;
  g_raceDamageCars = nullptr;
  delete d;
}
