#pragma once
// The fixed array of race cars for the life of the game: hands cars out to
// a race, steps them before the collision step and after it, keeps the
// track wetness the car physics reads and works out the slip-stream (tow)
// of every car on the car behind. Nothing is allocated after Startup.
#include "foundation/ML_Vector.h"

class reCar;
class reCarPhysics;

struct reCarPhysicsSlipStreamList {
  reCarPhysicsSlipStreamList() : m_car(nullptr), m_previous(nullptr), m_next(nullptr) {}
  reCar* m_car;
  reCarPhysicsSlipStreamList* m_previous;
  reCarPhysicsSlipStreamList* m_next;
};

class reCarPhysicsManagerSeams;

class reCarPhysicsManager {
 public:
  reCarPhysicsManager();
  virtual ~reCarPhysicsManager();
  static reCarPhysicsManager* GetInstance() { return s_instance; }

  void Startup(int maxCars, bool allocateAll);
  void Shutdown();
  bool IsRunning() const { return m_cars != nullptr; }

  reCar* CreateCar();
  void DeleteAllCars();
  void ConvertToGhostCar(reCar* car);
  reCar* GetCar(int i) const;
  int GetNumberCars() const { return m_carCount; }
  int GetMaximumNumberCars() const { return m_maxCars; }
  int GetCarNumber(const reCarPhysics* physics) const;
  int GetSlipStreamCount() const { return m_slipStreamCount; }
  const reCarPhysicsSlipStreamList* GetSlipStreamNode(int i) const { return &m_slipStreamNodes[i]; }

  void SetWetTrack(float weather);
  float GetWetness() const { return m_wetness; }
  void SetEnabled(bool on) { m_enabled = on; }

  void Update(float dt);
  void PostCollisionUpdate();
  void UpdateSlipStreamInfomation();

 private:
  float m_frameTime;
  bool m_enabled;
  int m_carCount;
  int m_maxCars;
  reCar* m_cars;
  int m_slipStreamCount;
  reCarPhysicsSlipStreamList* m_slipStreamNodes;
  int m_slipStreamLookAhead;
  float m_wetness;
  reCarPhysicsManagerSeams* m_seams;

  static reCarPhysicsManager* s_instance;
};

float EaseInOut(float x);
float CalculateSlipStreamDistanceFactor(const reCar* follower, const reCar* other);
// The cosine of the 30 degree wake cone.
extern const float SlipStreamWakeDivergenceAngleCosine;
