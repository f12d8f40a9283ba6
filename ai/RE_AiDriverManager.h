#pragma once
// The race's AI drivers, one per entrant (players' too, so the AI can take
// any car over), with the prediction and proximity systems they share. The
// race calls PreCarUpdates and RunDriverLogic once a frame after the car
// physics; every driver senses before any driver decides.
#include <cstdint>
#include <vector>

#include "ai/RE_AiStateSpace.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class reAiDriver;
class reAiPredictionSystem;
class reAiProximitySystem;
class reCar;

// Number of frames over which the drivers' race-line searches are spread.
extern int32_t g_reAiDriverManagerLoadBalanceAmount;

class reAiDriverManager {
 public:
  enum PitCounter { PitCounter_Stopped = 0, PitCounter_DrivingAway = 1, PitCounter_Leaving = 2 };

  static void Startup();
  static void ShutDown();
  static reAiDriverManager* GetInstance() { return s_instance; }

  reAiDriverManager();
  virtual ~reAiDriverManager();

  void CreateDriver(reCar* car, reAiStateSpace* stateSpace, const zorString& trackName, const mlVector3D& firstPosition,
                    const mlQuaternion& firstOrientation, const mlVector3D& secondPosition,
                    const mlQuaternion& secondOrientation, int driverID);
  int GetNumberOfDrivers() const { return int(m_drivers.size()); }
  reAiDriver* GetDriver(int index) const;
  reAiDriver* GetDriverOfCar(const reCar* car) const;
  void PreCarUpdates();
  void RunDriverLogic();
  void TellAllDriversToGo();
  // The car must have a driver: one without is a fatal error.
  void DoPittingForCar(reCar* car);
  void ResetAllDrivers(reAiStateSpace::ResetType type);

  reAiPredictionSystem* GetPredictionSystem() const { return m_predictionSystem; }
  reAiProximitySystem* GetProximitySystem() const { return m_proximitySystem; }

  int32_t m_sessionLapCount;
  int32_t m_pitCounters[3];
  int32_t m_loadBalanceCounter;
  int32_t m_frameCounter;

 private:
  reAiDriverManager(const reAiDriverManager&) = delete;
  reAiDriverManager& operator=(const reAiDriverManager&) = delete;

  std::vector<reAiDriver*> m_drivers;
  reAiPredictionSystem* m_predictionSystem;
  reAiProximitySystem* m_proximitySystem;
  static reAiDriverManager* s_instance;
};
