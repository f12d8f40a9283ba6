#pragma once
// One race car as the rest of the game sees it: its handling data, dynamics
// and input filter, the controller whose packed word drives it, and where it
// is on the track (sector, distance round, race progress in laps, shade).
// The race (a higher layer) answers the track questions through
// reCarRaceLinks and the AI driver through reCarAiDriverLink.
#include <cstdint>
#include <string>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "input/RE_RumblePack.h"

class bqSerialiser;
class reCar;
class reCarController;
class reCarPhysics;
class reCarPhysicsInput;
class reCarPhysicsWorkshop;
class reCarStaticData;
class reTrackSector;

// Where the track's sectors place a position.
struct reCarTrackPlace {
  const reTrackSector* sector = nullptr;
  float trackDistance = 0.0f;
  mlVector2D sectorPosition;
  mlVector2D sectorWorldPosition;
  float shadowIntensity = 1.0f;
};

// What the car asks of the race: installed by the race layer, absent in
// bare tools (then the car is never on a sector and on lap 1).
class reCarRaceLinks {
 public:
  virtual ~reCarRaceLinks() {}
  // The sector list position holding position, searched from hint (-1 the
  // list's end); place is filled when the answer is not -1.
  virtual int LocateCar(const mlVector3D& position, int hint, reCarTrackPlace* place) = 0;
  virtual float GetTrackLength() = 0;
  // The car's race-status lap count.
  virtual int GetLapCount(const reCar& car) = 0;
  virtual void CalculateZone(reCar& car) = 0;
  static reCarRaceLinks* s_instance;
};

// The AI driver that drives the car or assists its player.
class reCarAiDriverLink {
 public:
  virtual ~reCarAiDriverLink() {}
  virtual float GetTargetSpeed() = 0;
  virtual void SetTargetSpeed(float v) = 0;
  virtual float GetExtraLookAhead() = 0;
  virtual void SetExtraLookAhead(float metres) = 0;
  virtual int GetTelemetryIndex() = 0;
  virtual void SetTelemetryIndex(int i) = 0;
  virtual void TeleportUpdate() = 0;
  // Driving outputs read by the AI controller.
  virtual float GetSteeringOutput() = 0;
  virtual float GetThrottleOutput() = 0;
  virtual float GetBrakeOutput() = 0;
  virtual bool GetGearUpFlag() = 0;
  virtual bool GetGearDownFlag() = 0;
};

// The drawn car as the race car needs it.
class reCarDrawnModelLink {
 public:
  virtual ~reCarDrawnModelLink() {}
  // False when the model has no driver figure.
  virtual bool SetDriverToNeutralPosition() = 0;
};

class reCar : public reRumbleCarSource {
 public:
  enum DriveMode : int32_t { DriveMode_Normal = 0, DriveMode_Fly = 1, DriveMode_Disabled = 2, DriveMode_Slave = 3 };
  enum PhysicsMode : int32_t {
    PhysicsMode_Reserved0 = 0,
    PhysicsMode_AI = 1,
    PhysicsMode_Reserved2 = 2,
    PhysicsMode_Player = 3,
    PhysicsMode_None = 4,
  };
  static constexpr float c_PitTime_NotSet = -1000.0f;

  reCar();
  virtual ~reCar();
  reCar(const reCar&) = delete;
  reCar& operator=(const reCar&) = delete;

  void Initialise(const zorString& playerPhysicsName, const zorString& modelFileName, const zorString& modelDirectory,
                  DriveMode driveMode, PhysicsMode physicsMode, const zorString* aiPhysicsName, bool useGenericData,
                  reCarPhysicsWorkshop* workshop);
  void SetPhysicsMode(PhysicsMode m, reCarPhysicsWorkshop* workshop);
  void ConvertToAI(bool toAI);
  void SetController(reCarController* c);
  void SetDriveMode(DriveMode m);
  void Reset();

  void Update(float dt);
  void InputUpdate(float dt);
  void ProcessInputs(float dt);
  void UpdateSpeedLimit(float dt);
  void ForwardFacing();
  void PostCollisionUpdate();
  void UpdateTrackSector();
  void CalculateVisualZOffset();

  mlMatrix3x4 GetVisualLocalToWorldMatrix() const;
  void TeleportCar(const mlVector3D& position, const mlQuaternion& orientation);
  void TeleportUpdate();
  void InitiateRollingStart(float speed);
  void SetCarWorldCollisions(bool on) const;
  void SetCarCarCollisions(bool on) const;
  void Serialise(bqSerialiser& s);

  reCarPhysics* GetPhysics() const { return m_physics; }
  reCarPhysicsInput* GetInput() const { return m_input; }
  reCarStaticData* GetStaticData() const { return m_staticData; }
  reCarController* GetController() const { return m_controller; }
  DriveMode GetDriveMode() const { return m_driveMode; }
  PhysicsMode GetPhysicsMode() const { return m_physicsMode; }
  const reTrackSector* GetTrackSector() const { return m_trackSector; }
  int GetSectorHint() const { return m_sectorHint; }
  void SetAiDriver(reCarAiDriverLink* d) { m_aiDriver = d; }
  reCarAiDriverLink* GetAiDriver() const { return m_aiDriver; }
  void SetCarModel(reCarDrawnModelLink* m) { m_carModel = m; }
  reCarDrawnModelLink* GetCarModel() const { return m_carModel; }
  const mlVector3D& GetPosition() const { return m_position; }
  // The handling file the player physics mode loads (the one Initialise was
  // given until it is set again).
  const std::string& GetHandlingName() const { return m_playerPhysicsName; }
  void SetHandlingName(const std::string& name) { m_playerPhysicsName = name; }
  const std::string& GetModelFileName() const { return m_modelFileName; }
  const std::string& GetModelDirectory() const { return m_modelDirectory; }

  // What the rumble pack reads. Sideways is the car's y axis; a wheel slides
  // while it lays a skid, and is off the track on surface bit 0x400.
  bool GetRumblePlayerIndex(int* playerIndex) const override;
  float GetRumbleSpeed() const override;
  float GetRumbleSidewaysSpeed() const override;
  float GetRumbleEngineRPM() const override;
  void GetRumbleEngineLimits(float* first, float* second) const override;
  void GetRumbleWheel(int wheel, reRumbleWheel* out) const override;
  bool GetRumbleCollisionImpulse(float* impulse) const override;

  mlVector3D m_position;
  float m_trackDistance;
  float m_previousTrackDistance;
  float m_lapDistance;
  float m_previousLapDistance;
  mlVector2D m_sectorPosition;
  mlVector2D m_sectorWorldPosition;
  float m_shadowIntensity;
  bool m_aiResetPending;
  bool m_setupChanged;
  float m_pitTime;
  float m_visualZOffset;
  mlVector3D m_visualPosition;
  // The race's status record (opaque here; read through reCarRaceLinks).
  void* m_raceStatus;

  static bool s_allocateAllMembersAtConstruction;

 private:
  reCarPhysicsWorkshop* Setup() const;

  DriveMode m_driveMode;
  PhysicsMode m_physicsMode;
  reCarStaticData* m_staticData;
  reCarController* m_controller;
  reCarPhysics* m_physics;
  reCarPhysicsInput* m_input;
  int m_sectorHint;
  const reTrackSector* m_trackSector;
  reCarDrawnModelLink* m_carModel;
  reCarAiDriverLink* m_aiDriver;
  bool m_useGenericData;
  std::string m_playerPhysicsName;
  std::string m_aiPhysicsName;
  std::string m_modelFileName;
  std::string m_modelDirectory;
};
