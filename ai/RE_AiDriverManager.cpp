/*
 * Owns the AI drivers and steps them frame by frame. CreateDriver enters each new driver in the
 * list and in the prediction and proximity systems, so all three work on the same pointers.
 * PreCarUpdates recounts the pit counters and refreshes both systems, and RunDriverLogic then
 * finishes BeginFrame for the whole list before the first RunFrame. Two free functions, installed
 * as hooks by the constructor, let race control reach a car's driver without knowing the manager.
 */
#include "ai/RE_AiDriverManager.h"

#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverTraits.h"
#include "ai/RE_AiPredictionSystem.h"
#include "ai/RE_AiProximitySystem.h"
#include "ai/RE_AiUtility.h"
#include "car/RE_Car.h"
#include "foundation/ZOR_Debug.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_Entrant.h"

int32_t g_reAiDriverManagerLoadBalanceAmount = 1;
reAiDriverManager* reAiDriverManager::s_instance = nullptr;

namespace {
// The pit observer hands a player's car to its AI driver through this.
void AiHookDoPittingForCar(reCar* car) {
  if (reAiDriverManager* m = reAiDriverManager::GetInstance()) m->DoPittingForCar(car);
}
// The pit observer sends a car out of its bay through this.
void AiHookDriveAwayFromPitBay(reCar* car) {
  reAiDriverManager* m = reAiDriverManager::GetInstance();
  // With no manager, or a car that has no driver, the request is dropped quietly, whereas
  // DoPittingForCar treats a missing driver as fatal.
  if (reAiDriver* d = m ? m->GetDriverOfCar(car) : nullptr) d->GetStateSpace()->DriveAwayFromPitBay();
}
}  // namespace

void reAiDriverManager::Startup() {
  // A second call keeps the existing manager and its drivers.
  if (!s_instance) s_instance = new reAiDriverManager();
}

void reAiDriverManager::ShutDown() {
  delete s_instance;
  s_instance = nullptr;
}

reAiDriverManager::reAiDriverManager()
    : m_sessionLapCount(3), m_loadBalanceCounter(0), m_frameCounter(0) {
  g_reAiDriverManagerLoadBalanceAmount = 1;
  // The angle is half of pi, a quarter turn about Z.
  g_reAiUtilitySpinLeft = mlQuaternion(mlAxis_Z, 1.5707964f);
  m_predictionSystem = new reAiPredictionSystem();
  m_proximitySystem = new reAiProximitySystem();
  for (int32_t& c : m_pitCounters) c = 0;
  coRaceControlHooks::s_doPittingForCar = AiHookDoPittingForCar;
  coRaceControlHooks::s_driveAwayFromPitBay = AiHookDriveAwayFromPitBay;
}

reAiDriverManager::~reAiDriverManager() {
  for (reAiDriver*& d : m_drivers) {
    delete d;
    d = nullptr;
  }
  delete m_predictionSystem;
  delete m_proximitySystem;
  if (s_instance == this) s_instance = nullptr;
  // Each hook is cleared only while it still points at this file's function, so one installed
  // since by other code survives.
  if (coRaceControlHooks::s_doPittingForCar == AiHookDoPittingForCar) coRaceControlHooks::s_doPittingForCar = nullptr;
  if (coRaceControlHooks::s_driveAwayFromPitBay == AiHookDriveAwayFromPitBay)
    coRaceControlHooks::s_driveAwayFromPitBay = nullptr;
}

void reAiDriverManager::CreateDriver(reCar* car, reAiStateSpace* stateSpace, const zorString& trackName,
                                     const mlVector3D& firstPosition, const mlQuaternion& firstOrientation,
                                     const mlVector3D& secondPosition, const mlQuaternion& secondOrientation,
                                     int driverID) {
  reAiDriver* d = new reAiDriver(car, stateSpace, trackName);
  stateSpace->m_firstPlacePosition = firstPosition;
  stateSpace->m_firstPlaceOrientation = firstOrientation;
  stateSpace->m_secondPlacePosition = secondPosition;
  stateSpace->m_secondPlaceOrientation = secondOrientation;
  // Without a database or a record, the driver keeps the raw traits it was constructed with.
  if (reAiDriverTraitsDatabase* traits = reAiDriverTraitsDatabase::GetInstance())
    if (const reAiDriverTraits* t = traits->GetDriverTrait(driverID)) t->PopulateRawDriverTraits(d->m_rawTraits);
  // The manager owns the driver from here and deletes it in its destructor. Its place in the list
  // also fixes its turn for heavy work.
  m_drivers.push_back(d);
  m_predictionSystem->AddDriverToPredictionSystem(d);
  m_proximitySystem->AddDriverToProximitySystem(d);
}

reAiDriver* reAiDriverManager::GetDriver(int index) const {
  return index < 0 || index >= int(m_drivers.size()) ? nullptr : m_drivers[size_t(index)];
}

reAiDriver* reAiDriverManager::GetDriverOfCar(const reCar* car) const {
  for (reAiDriver* d : m_drivers)
    if (d->GetCar() == car) return d;
  return nullptr;
}

void reAiDriverManager::PreCarUpdates() {
  for (int32_t& c : m_pitCounters) c = 0;
  for (reAiDriver* d : m_drivers) {
    if (d->GetStateSpace()->IsStoppedInPitPosition()) ++m_pitCounters[PitCounter_Stopped];
    if (d->GetStateSpace()->IsLeavingPits()) ++m_pitCounters[PitCounter_Leaving];
  }
  m_predictionSystem->UpdatePredictions();
  m_proximitySystem->Update();
}

void reAiDriverManager::RunDriverLogic() {
  const int32_t amount = g_reAiDriverManagerLoadBalanceAmount;
  for (size_t i = 0; i < m_drivers.size(); ++i) {
    // Drivers take turns by list index. With an amount of 3 and the counter at 1, drivers 1, 4 and
    // 7 do heavy work this frame, and 2, 5 and 8 the next. An amount of 1 picks every driver each
    // frame; 0 picks none, and is tested first because the remainder would divide by zero.
    m_drivers[i]->m_heavyWork = amount != 0 && m_loadBalanceCounter == int32_t(i) % amount;
    m_drivers[i]->BeginFrame();
  }
  if (amount != 0) m_loadBalanceCounter = (m_loadBalanceCounter + 1) % amount;
  for (reAiDriver* d : m_drivers) d->RunFrame();
  ++m_frameCounter;
}

void reAiDriverManager::TellAllDriversToGo() {
  for (reAiDriver* d : m_drivers) {
    d->GetStateSpace()->m_go = true;
    d->GetStateSpace()->m_pitRelease = true;
  }
}

void reAiDriverManager::DoPittingForCar(reCar* car) {
  reAiDriver* d = GetDriverOfCar(car);
  if (!d) {
    // The entrant search only supplies a number for the message, which stays -1 if no entrant has
    // this car.
    int id = -1;
    for (const reEntrant* e : reEntrant::s_idList)
      if (e && e->GetCar() == car) id = int(e->GetID());
    zorFATAL("[AI] DoPittingForCar: the car of entrant %d has no AI driver\n", id);
  }
  d->GetStateSpace()->DoPitting();
}

void reAiDriverManager::ResetAllDrivers(reAiStateSpace::ResetType type) {
  // The drivers stay in the list and keep their order; only their state and the shared counters
  // start again.
  for (reAiDriver* d : m_drivers) d->Reset(type);
  m_loadBalanceCounter = 0;
  m_frameCounter = 0;
  for (int32_t& c : m_pitCounters) c = 0;
  m_predictionSystem->Reset();
  m_proximitySystem->Reset();
}
