/*
 * Each test starts from a track that SetUp builds in memory, serialises to a track file and loads
 * back, so drivers run on data that has been through the normal loading path. AddCar then
 * assembles one car with its workshop, controller, entrant and driver, and Step advances them all
 * by one frame. The state and state space are stubs whose public fields a test sets to steer the
 * driver's choices or reads to count calls. TearDown unpicks the pieces in an order that respects
 * the raw pointers between them.
 */
#pragma once
// AI drivers on a ring: a racing line of radius 100 round the origin with a
// slow line 4 m inside and 4 m outside it and telemetry at every racing
// node, loaded through the race-line database, over the car tests' flat
// road; cars of the AI handling, each with an AI entrant.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "ai/RE_AiPredictionSystem.h"
#include "ai/RE_AiProximitySystem.h"
#include "ai/RE_AiTrackData.h"
#include "ai/RE_RacelineDatabase.h"
#include "ai/ai_fixture.h"
#include "car/RE_Car.h"
#include "car/car_physics_fixture.h"
#include "race/RE_CarControllers.h"
#include "race/RE_Entrant.h"

// One state: the racing and slow lines, the racing line preferred.
class aiRingState : public reAiDriverStateBase {
 public:
  aiRingState(reAiStateSpace* s, reAiDriver* d) : reAiDriverStateBase(s, d) {}
  // Key 1 is refused unless allowPit is set; other keys pass, so both the racing line (0) and the
  // slow lines (2) are open by default.
  bool IsAnAllowedGraphKey(int key) const override { return key != 1 || allowPit; }
  int GetPreferredGraphKey() const override { return preferred; }
  bool FollowsRacelineGraph() const override { return followsLine; }
  bool DoesOvertaking() const override { return overtakes; }
  bool allowPit = false;
  bool overtakes = true;
  int preferred = 0;
  bool followsLine = true;
};

class aiRingStateSpace : public reAiStateSpace {
 public:
  // The space owns the state made in CreateStates; if that was never called the pointer is null
  // and the delete does nothing.
  ~aiRingStateSpace() override { delete state; }
  void CreateStates(reAiDriver* d) override {
    m_driver = d;
    state = new aiRingState(this, d);
    SetCurrentState(state);
  }
  // Clears the go and pit-release flags whatever the type, but keeps the state and its settings,
  // so a test's choices survive a reset.
  void Reset(reAiDriver* d, ResetType type) override {
    m_driver = d;
    m_go = false;
    m_pitRelease = false;
    ++resets;
  }
  bool IsStoppedInPitPosition() override { return stopped; }
  bool IsLeavingPits() override { return leaving; }
  void DoPitting() override { ++pittings; }
  aiRingState* state = nullptr;
  bool stopped = false, leaving = false;
  int resets = 0, pittings = 0;
};

// Appends a closed anticlockwise ring. Nodes already in the graph are left alone: first offsets
// the linking, so several rings can share one graph without being joined.
inline void aiAddRingLine(reHermiteCurveGraph* g, int n, float radius, int key) {
  const int first = g->GetNumberOfNodes();
  std::vector<mlVector3D> p;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * float(i) / float(n);
    p.push_back(mlVector3D(radius * std::cos(a), radius * std::sin(a), 0.0f));
  }
  // The points are all computed beforehand because a tangent needs both neighbours: it is half the
  // vector from the previous point to the next. Adding n before the modulo keeps the index from
  // going negative: for i = 0 of 48 the previous point is 47.
  for (int i = 0; i < n; ++i)
    g->AddNode(new reHermiteCurveGraphNode(p[size_t(i)], (p[size_t((i + 1) % n)] - p[size_t((i + n - 1) % n)]) * 0.5f, key));
  for (int i = 0; i < n; ++i) g->GetNode(first + i)->MakeAdjacentTo(g->GetNode(first + (i + 1) % n));
}

class AiDriverTest : public CarPhysicsTest {
 protected:
  static constexpr int c_nodes = 48;
  static constexpr float c_radius = 100.0f;

  void SetUp() override {
    CarPhysicsTest::SetUp();
    reRacelineDatabase::ResetGlobalData();
    m_savedAmount = g_reAiDriverManagerLoadBalanceAmount;
    m_savedTCurve = g_reAiPredictionTCurveMultiplier;
    reAiTrackData d;
    // The racing line must go in first: the telemetry loop below takes nodes 0 to 47 as its own,
    // and tests find the first slow line at node c_nodes.
    aiAddRingLine(d.GetRaceline(), c_nodes, c_radius, 0);
    if (m_slowLines) {
      aiAddRingLine(d.GetRaceline(), c_nodes, c_radius - 4.0f, 2);
      aiAddRingLine(d.GetRaceline(), c_nodes, c_radius + 4.0f, 2);
    }
    if (m_pitRing) aiAddRingLine(d.GetRaceline(), c_nodes, c_radius + c_pitRingOutwards, 1);
    for (int i = 0; i < c_nodes; ++i) {
      const reHermiteCurveGraphNode* n = d.GetRaceline()->GetNode(i);
      reAiTelemetryPoint* p = new reAiTelemetryPoint(n->m_point, mlVector2D(n->m_tangent.x, n->m_tangent.y), m_speed,
                                                     30.0f, reAiTelemetryPoint::QuadType_SpeedDifference);
      // Nodes on the 100 m ring are about 13.1 m apart, so spheres of 15 m radius overlap and
      // leave no gap along the line.
      p->m_triggerSphere = reAiSphere(n->m_point, 15.0f);
      d.GetTelemetry()->AddTelemetryPoint(p);
    }
    // A second pass, since each point joins its successor and the last one, 47, joins point 0 to
    // close the loop.
    for (int i = 0; i < c_nodes; ++i)
      d.GetTelemetry()->GetPoints()[size_t(i)]->JoinWith(d.GetTelemetry()->GetPoints()[size_t((i + 1) % c_nodes)]);
    Put("Z8_DEMO/tracks/RING.AI", aiWrite(true, [&](bqSerialiser& s) { d.Serialise(s); }));
    reRacelineDatabase::Startup();
    reRacelineDatabase::GetInstance()->LoadTrackData("RING");
    reAiDriverManager::Startup();
    reEntrant::SetMaxID(24);
  }
  void TearDown() override {
    // Drivers go first, while the cars they refer to still exist. Cars are detached from their
    // controllers before the manager deletes them, and the controllers and workshops are freed
    // only after that.
    reAiDriverManager::ShutDown();
    m_entrants.clear();
    for (reCar* c : m_raceCars) c->SetController(nullptr);
    // The car manager is started by the first AddCar, so a test without cars has nothing to shut
    // down.
    if (!m_raceCars.empty()) {
      m_manager->DeleteAllCars();
      m_manager->Shutdown();
    }
    m_raceCars.clear();
    m_controllers.clear();
    m_raceWorkshops.clear();
    reRacelineDatabase::Shutdown();
    reRacelineDatabase::ResetGlobalData();
    g_reAiDriverManagerLoadBalanceAmount = m_savedAmount;
    g_reAiPredictionTCurveMultiplier = m_savedTCurve;
    CarPhysicsTest::TearDown();
  }

  // A car of the AI handling on the ring at an angle (radians), heading
  // anticlockwise, offset outwards from the racing line; with its driver.
  reAiDriver* AddCar(float angle, float outwards = 0.0f, reEntrant::Type type = reEntrant::Type_AI) {
    m_raceWorkshops.emplace_back(new reCarPhysicsWorkshop());
    reCarPhysicsWorkshop* w = m_raceWorkshops.back().get();
    PrepareWorkshop(w);
    if (m_raceCars.empty()) m_manager->Startup(26, true);
    reCar* car = m_manager->CreateCar();
    m_raceCars.push_back(car);
    const zorString ai = "z8AI";
    car->Initialise("z8AI", "car", "Teams/T00", reCar::DriveMode_Normal, reCar::PhysicsMode_AI, &ai, true, w);
    // Positive outwards widens the radius: at angle 0 with outwards 4 the car stands at x = 104, y
    // = 0, turned a quarter turn from the radius.
    const float r = c_radius + outwards;
    car->TeleportCar(mlVector3D(r * std::cos(angle), r * std::sin(angle), 0.5f),
                     mlQuaternion(mlAxis_Z, angle + 1.5707964f));
    car->GetPhysics()->EnableAIDrivingAids(true);
    m_controllers.emplace_back(new reAiCarController());
    car->SetController(m_controllers.back().get());
    m_entrants.emplace_back(new reEntrant(type, -1));
    m_entrants.back()->SetCar(car);
    m_entrants.back()->SetID(int32_t(m_entrants.size() - 1));
    reAiDriverManager* m = reAiDriverManager::GetInstance();
    m->CreateDriver(car, MakeStateSpace(), "RING", mlVector3D(), mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f),
                    mlVector3D(), mlQuaternion(1.0f, 0.0f, 0.0f, 0.0f), -1);
    // The new driver is the last in the manager, so driver k belongs to the k-th AddCar call,
    // counting from 0, as does entrant ID k.
    reAiDriver* d = m->GetDriver(m->GetNumberOfDrivers() - 1);
    car->SetAiDriver(d);
    m_controllers.back()->SetAiDriverInControl(d);
    d->TeleportUpdate();
    return d;
  }
  virtual reAiStateSpace* MakeStateSpace() { return new aiRingStateSpace(); }
  // The cast is unchecked: a fixture that overrides MakeStateSpace with an unrelated type must not
  // call this.
  static aiRingStateSpace* Space(reAiDriver* d) { return static_cast<aiRingStateSpace*>(d->GetStateSpace()); }

  // The race frame: each car from its driver's outputs, the physics and
  // collisions, then the AI.
  void Step() {
    // Controllers pass on what the drivers decided at the end of the previous Step, so a decision
    // moves the car one frame later. At 0.02 s a frame, 150 steps are 3 seconds.
    for (auto& c : m_controllers) c->Update();
    for (auto& c : m_raceCars) c->Update(0.02f);
    m_collision->Update(0.02f);
    for (auto& c : m_raceCars) c->PostCollisionUpdate();
    reAiDriverManager::GetInstance()->PreCarUpdates();
    reAiDriverManager::GetInstance()->RunDriverLogic();
  }

  // SetUp reads this and the two switches below while building the track, so a derived fixture
  // must set them before calling AiDriverTest::SetUp; later changes don't alter the loaded track.
  float m_speed = 20.0f;
  bool m_slowLines = true;
  // A pit lane (key 1) right round the ring, outside the outer slow line.
  bool m_pitRing = false;
  static constexpr float c_pitRingOutwards = 12.0f;
  int32_t m_savedAmount = 1;
  float m_savedTCurve = 1.0f;
  std::vector<std::unique_ptr<reCarPhysicsWorkshop>> m_raceWorkshops;
  // Not owned here: the car manager creates these and deletes them in TearDown.
  std::vector<reCar*> m_raceCars;
  std::vector<std::unique_ptr<reEntrant>> m_entrants;
  std::vector<std::unique_ptr<reAiCarController>> m_controllers;
};
