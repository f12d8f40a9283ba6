/*
 * Keeps the cars in one array and takes each of them through a frame in two halves, with the
 * collision step run elsewhere in between. Update steps a car, then shifts its centre of mass and
 * scales its velocities by the car's time warp; PostCollisionUpdate undoes both, finishes the
 * car's step and then works out the tow for the whole field. The tow uses a second array of nodes
 * linked in a ring: the links follow the array order, and the sort moves car pointers between
 * nodes. Startup has to come before CreateCar, and the time warp must not change between the two
 * halves.
 */
#include "car/RE_CarPhysicsManager.h"

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_CollisionManager.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/ZOR_Debug.h"

reCarPhysicsManager* reCarPhysicsManager::s_instance = nullptr;

const float SlipStreamWakeDivergenceAngleCosine = mlCosFast(mlAngleNormalise(0.5235988f));

// What the set-up and the collision manager ask of a car's physics: the
// wetness, the pit-lane flag, the mass, fresh tyres, the car's number and
// its handling record.
class reCarPhysicsManagerSeams : public reCarPhysicsWorkshopHooks, public reCollisionCarHooks {
 public:
  explicit reCarPhysicsManagerSeams(const reCarPhysicsManager* manager) : m_manager(manager) {
    m_previousWorkshop = reCarPhysicsWorkshopHooks::s_instance;
    m_previousCollision = reCollisionCarHooks::s_instance;
    reCarPhysicsWorkshopHooks::s_instance = this;
    reCollisionCarHooks::s_instance = this;
  }
  // Puts back the hooks found at construction, but just where the slot still points here, so hooks
  // installed later by other code stay in place.
  ~reCarPhysicsManagerSeams() override {
    if (reCarPhysicsWorkshopHooks::s_instance == this) reCarPhysicsWorkshopHooks::s_instance = m_previousWorkshop;
    if (reCollisionCarHooks::s_instance == this) reCollisionCarHooks::s_instance = m_previousCollision;
  }
  float GetTrackWetness() override { return m_manager->GetWetness(); }
  bool IsInPitLane(reCarPhysics* car) override { return car->m_inPitLane; }
  void SetCarMass(reCarPhysics* car) override {
    if (car->m_staticData) car->SetCarMass();
  }
  void FitFreshTyres(reCarPhysics* car) override { car->FitFreshTyres(); }
  int GetCarNumber(reCarPhysics* car) override { return m_manager->GetCarNumber(car); }
  const reCarStaticData* GetHandling(reCarPhysics* car) override { return car->m_staticData; }

 private:
  const reCarPhysicsManager* m_manager;
  reCarPhysicsWorkshopHooks* m_previousWorkshop;
  reCollisionCarHooks* m_previousCollision;
};

reCarPhysicsManager::reCarPhysicsManager()
    : m_frameTime(0.0f),
      m_enabled(true),
      m_carCount(0),
      m_maxCars(0),
      m_cars(nullptr),
      m_slipStreamCount(0),
      m_slipStreamNodes(nullptr),
      m_slipStreamLookAhead(0),
      m_wetness(0.0f),
      m_seams(new reCarPhysicsManagerSeams(this)) {
  s_instance = this;
}

reCarPhysicsManager::~reCarPhysicsManager() {
  if (m_cars) Shutdown();
  delete m_seams;
  if (s_instance == this) s_instance = nullptr;
}

void reCarPhysicsManager::Startup(int maxCars, bool allocateAll) {
  if (m_cars) zorFATAL("reCarPhysicsManager::Startup -- Startup/Shutdown mismatch");
  m_carCount = 0;
  m_slipStreamCount = 0;
  m_slipStreamLookAhead = 0;
  m_maxCars = maxCars;
  // Set before the array is built, because the cars are constructed by the new on the next line.
  reCar::s_allocateAllMembersAtConstruction = allocateAll;
  m_cars = new reCar[size_t(maxCars > 0 ? maxCars : 0)];
  m_slipStreamNodes = new reCarPhysicsSlipStreamList[size_t(maxCars > 0 ? maxCars : 1)];
}

void reCarPhysicsManager::Shutdown() {
  if (!m_cars) zorFATAL("reCarPhysicsManager::Shutdown -- Startup/Shutdown mismatch");
  delete[] m_cars;
  m_cars = nullptr;
  delete[] m_slipStreamNodes;
  m_slipStreamNodes = nullptr;
  m_carCount = m_slipStreamCount = m_slipStreamLookAhead = 0;
}

// Takes the next unused slot and adds the car at the end of the tow ring. The node index can lag
// behind the car index, since a ghost car keeps its slot but gives up its node.
reCar* reCarPhysicsManager::CreateCar() {
  m_carCount += 1;
  if (m_carCount > m_maxCars) zorFATAL("Max number of reCar objects exceeded.  Max = %d", m_maxCars);
  reCar* car = &m_cars[m_carCount - 1];
  reCarPhysicsSlipStreamList& node = m_slipStreamNodes[m_slipStreamCount];
  node.m_car = car;
  if (m_slipStreamCount == 0) {
    node.m_previous = node.m_next = nullptr;
  } else {
    reCarPhysicsSlipStreamList& first = m_slipStreamNodes[0];
    reCarPhysicsSlipStreamList& last = m_slipStreamNodes[m_slipStreamCount - 1];
    node.m_previous = &last;
    node.m_next = &first;
    last.m_next = &node;
    first.m_previous = &node;
  }
  m_slipStreamCount += 1;
  // One car looks at none ahead, two look at one, and three or more look at two.
  m_slipStreamLookAhead = m_carCount - 1 < 2 ? m_carCount - 1 : 2;
  return car;
}

// The arrays stay allocated. Stale nodes do no harm, because CreateCar fills in all three pointers
// again.
void reCarPhysicsManager::DeleteAllCars() {
  for (int i = 0; i < m_carCount; ++i) m_cars[i].Reset();
  m_carCount = m_slipStreamCount = m_slipStreamLookAhead = 0;
  if (reCarPhysicsWorkshopManager::s_instance) reCarPhysicsWorkshopManager::s_instance->SetUnInitialised();
}

void reCarPhysicsManager::ConvertToGhostCar(reCar* car) {
  car->SetCarCarCollisions(false);
  car->SetCarWorldCollisions(true);
  int found = -1;
  for (int i = 0; i < m_slipStreamCount; ++i)
    if (m_slipStreamNodes[i].m_car == car) found = i;
  if (found < 0) return;
  const int last = m_slipStreamCount - 1;
  // The last node's car fills the gap, so just the link between the two ends needs mending. Race
  // order may be broken here, but the next tow update sorts again.
  if (found != last) m_slipStreamNodes[found].m_car = m_slipStreamNodes[last].m_car;
  m_slipStreamNodes[last] = reCarPhysicsSlipStreamList();
  m_slipStreamCount -= 1;
  if (m_slipStreamCount == 1) {
    m_slipStreamNodes[0].m_previous = m_slipStreamNodes[0].m_next = nullptr;
  } else if (m_slipStreamCount > 1) {
    reCarPhysicsSlipStreamList& first = m_slipStreamNodes[0];
    reCarPhysicsSlipStreamList& end = m_slipStreamNodes[m_slipStreamCount - 1];
    end.m_next = &first;
    first.m_previous = &end;
  }
}

reCar* reCarPhysicsManager::GetCar(int i) const {
  if (i < 0 || i >= m_maxCars || !m_cars) zorFATAL("reCarPhysicsManager::GetCar(%d) -- no such car (%d)\n", i, m_maxCars);
  return &m_cars[i];
}

// An unknown pointer gives 0, the same answer as for the first car.
int reCarPhysicsManager::GetCarNumber(const reCarPhysics* physics) const {
  if (!m_cars) return 0;
  for (int i = 0; i < m_maxCars; ++i)
    if (m_cars[i].GetPhysics() == physics) return i;
  return 0;
}

// Dry up to 0.5 and fully wet from 0.8: 0.65 gives 0.15 * 3.3333333, a wetness of about 0.5.
void reCarPhysicsManager::SetWetTrack(float weather) { m_wetness = mlClamp((weather - 0.5f) * 3.3333333f, 0.0f, 1.0f); }

void reCarPhysicsManager::Update(float dt) {
  if (!m_enabled) return;
  m_frameTime = dt;
  for (int i = 0; i < m_carCount; ++i) {
    reCar* car = &m_cars[i];
    car->Update(dt);
    reCarPhysics* physics = car->GetPhysics();
    const reCarStaticData& d = *physics->m_staticData;
    plPhysicsKinematicParticle* p = physics->GetParticle();
    // The collision step turns the body about the middle of its box.
    p->SetCenterOfMassOffset(
        mlVector3D(d.centreOfMass.x, d.centreOfMass.y, 0.5f * (d.collisionBoxMin.z + d.collisionBoxMax.z)));
    // Each car has its own warp, so it goes into the speeds and not into a shared step length: at
    // 0.9 a car doing 50 enters the collision step at 45.
    const float w = physics->m_currentTimeWarp;
    p->SetVelocity(p->GetVelocity() * w);
    p->SetAngularVelocity(p->GetAngularVelocity() * w);
  }
}

void reCarPhysicsManager::PostCollisionUpdate() {
  if (!m_enabled) return;
  for (int i = 0; i < m_carCount; ++i) {
    reCar* car = &m_cars[i];
    reCarPhysics* physics = car->GetPhysics();
    plPhysicsKinematicParticle* p = physics->GetParticle();
    p->SetCenterOfMassOffset(physics->m_staticData->centreOfMass);
    // Must be the same nonzero value that Update multiplied by, or the speeds would drift from
    // frame to frame.
    const float w = physics->m_currentTimeWarp;
    p->SetVelocity(p->GetVelocity() * (1.0f / w));
    p->SetAngularVelocity(p->GetAngularVelocity() * (1.0f / w));
    car->PostCollisionUpdate();
  }
  UpdateSlipStreamInfomation();
}

void reCarPhysicsManager::UpdateSlipStreamInfomation() {
  if (m_slipStreamCount < 2) {
    if (m_maxCars > 0) {
      reCarPhysics* first = m_cars[0].GetPhysics();
      if (first) {
        first->m_slipStreamAmount = 0.0f;
        first->m_slipStreamDragFactor = 1.0f;
      }
    }
    return;
  }
  // Leader first, by distance round the track; ties keep the ring's order.
  for (int i = 1; i < m_slipStreamCount; ++i) {
    reCar* car = m_slipStreamNodes[i].m_car;
    const float d = car->m_trackDistance;
    int j = i;
    while (j > 0 && m_slipStreamNodes[j - 1].m_car->m_trackDistance < d) {
      m_slipStreamNodes[j].m_car = m_slipStreamNodes[j - 1].m_car;
      --j;
    }
    m_slipStreamNodes[j].m_car = car;
  }
  for (int i = 0; i < m_slipStreamCount; ++i) {
    const reCarPhysicsSlipStreamList& node = m_slipStreamNodes[i];
    reCar* A = node.m_car;
    bool any = false;
    float bestV = 0.0f, bestF = 0.0f, bestS = 0.0f;
    // The ring makes the leader look at the last cars, which matters when it comes up to lap them.
    const reCarPhysicsSlipStreamList* ahead = node.m_previous;
    for (int k = 0; k < m_slipStreamLookAhead && ahead; ++k, ahead = ahead->m_previous) {
      const reCar* B = ahead->m_car;
      const float f = CalculateSlipStreamDistanceFactor(A, B);
      const float s = B->GetPhysics()->m_localVelocity.x * 0.012f;
      if (s > 0.0f) {
        const float v = 0.45f * f * s;
        if (!any || v > bestV) {
          any = true;
          bestV = v;
          bestF = f;
          bestS = s;
        }
      }
    }
    float amount = any ? EaseInOut(bestF) * EaseInOut(bestS < 1.0f ? bestS : 1.0f) : 0.0f;
    reCarPhysics* physics = A->GetPhysics();
    const float previous = physics->m_slipStreamAmount;
    // The tow may rise at once but falls by at most 1/90 a call, so a full tow, which leaves 45
    // percent of the drag, takes about 90 calls to fade.
    if (previous - amount > 0.011111111f) {
      amount = previous - 0.011111111f;
      if (amount < 0.0f) amount = 0.0f;
    }
    physics->m_slipStreamAmount = amount;
    physics->m_slipStreamDragFactor = 1.0f - 0.55f * amount;
  }
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1, with the upper half the mirror of the lower: 0.25 gives
// 0.09375 and 0.75 gives 0.90625.
float EaseInOut(float x) {
  if (x <= 0.5f) return x * x + 2.0f * x * x * x;
  const float y = 1.0f - x;
  return 1.0f - (y * y + 2.0f * y * y * y);
}

float CalculateSlipStreamDistanceFactor(const reCar* follower, const reCar* other) {
  const mlVector3D d = other->GetPosition() - follower->GetPosition();
  // Also covers the follower itself, which the walk reaches when the look-ahead is as large as the
  // ring.
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return 0.0f;
  const reCarPhysics* A = follower->GetPhysics();
  const reCarPhysics* B = other->GetPhysics();
  mlVector3D u = A->GetParticle()->GetVelocity();
  u.z = 0.0f;
  if (!u.NormaliseSafe()) return 0.0f;
  // A car behind the direction of travel gives no tow.
  if (d * u < 0.0f) return 0.0f;
  const float dist = d.Magnitude();
  const mlVector3D n = d * (1.0f / dist);
  float a = n * A->GetParticle()->GetTransform().row[0];
  float b = n * B->GetParticle()->GetTransform().row[0];
  if (a < 0.0f) a = 0.0f;
  if (b < 0.0f) b = 0.0f;
  const float k = SlipStreamWakeDivergenceAngleCosine;
  // Both cars must point nearly along the line between them: a * b of about 0.866 or less gives 0,
  // and 1 gives 1.
  const float c = mlClamp((a * b - k) / (1.0f - k), 0.0f, 1.0f);
  // With c at 1, a gap of 27 makes t 0.5 and the factor 0.5, and from a gap of 57 the factor is 0.
  // With c at 0.5 the same gap of 27 gives 0.25.
  float t = (c * (dist + 3.0f - 60.0f) + 60.0f) / 60.0f;
  if (t > 1.0f) t = 1.0f;
  return 1.0f - t;
}
