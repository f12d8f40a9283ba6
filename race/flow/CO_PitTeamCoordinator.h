#pragma once
// One racing team's pit box and its two cars: from the car standing in the
// box to its release, it records the car before and after the pit menu,
// plans the service, times it as a crew script, plays the script with the
// invisible crew (jacks and sounds), shows the pit time, lets a human
// shorten or lengthen the stop with the gauge game, repairs the car and
// hands it back to its driver. The pit time goes through the car's pending
// pit time so a replay repeats it.
#include <cstdint>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "race/RE_ReplayManager.h"  // g_pitMenuExited_Player1/2, which the coordinator clears
#include "race/flow/GX_PitScripter.h"

class coGolfSwingController;
class gxAnimationPitTeam;
class gxPitCameraGroup;
class gxPitHUD;
class reCar;


// The crew nobody sees: it plays a script for its jacks and sounds.
class coTelekineticPitTeam {
 public:
  coTelekineticPitTeam();
  void CreateScript(const gxPitScripterOptions& options);
  void Update(reCar* car, float time, float step);
  void ForceEndOfPit(reCar* car);
  void Reset();

  float GetJackLevel() const { return m_jackLevel; }
  const gxPitScripter& GetScript() const { return m_scripter; }
  gxPitScripter& GetScripter() { return m_scripter; }
  int GetNextEvent(int actor) const { return m_next[actor]; }

  static constexpr float c_jackHeight = 0.4f;  // metres at full lift

 private:
  int m_next[PitActor_Count];
  gxPitScripter m_scripter;
  float m_jackLevel;
};

class coPitTeamCoordinator {
 public:
  enum PitMode : int32_t {
    PitMode_None = 0,
    PitMode_Race = 1,
    PitMode_Race2 = 2,
    PitMode_ReturnPractice = 4,
    PitMode_ReturnQualifying = 5,
  };
  static constexpr float c_fuelRate = 12.0f;  // units a second
  static constexpr float c_baseModifier = 4.0f;
  static constexpr float c_defaultDuration = 11.0f;

  struct CarState {
    reCar* m_car = nullptr;
    PitMode m_mode = PitMode_None;
    int32_t m_phase = 0;
    int32_t m_subPhase = 0;
    float m_value = 0.0f;
    float m_waitingTime = 0.0f;
    // A replayed stop waiting for its recorded pit time.
    bool m_waitingForPitTime = false;
    coGolfSwingController* m_gauge = nullptr;
    gxPitHUD* m_hud = nullptr;
    gxPitCameraGroup* m_camera = nullptr;
    // Before the stop.
    float m_fuelBefore = 0.0f;
    float m_setupBefore = 0.0f;
    float m_wheelBefore[4] = {};
    float m_wingBefore[2] = {};
    float m_wearBefore[4] = {};
    // After the pit menu.
    float m_fuelAfter = 0.0f;
    float m_setupAfter = 0.0f;
    bool m_newTyresAfter = false;
    float m_wearAfter[4] = {};

    void CapturePrePitSettings();
    void CapturePostPitSettings();
    void ClearPitSettings();
    void Reset();
    float GetFuelingTime() const;
    int32_t GetPitTyreOption(int wheel) const;
    bool GetPitWingOption(int wing) const;
    void ForceEndOfPittingSequence();
  };

  coPitTeamCoordinator();
  void Reset();
  void SetupCarPointer(reCar* car);
  void CarEntersPit(reCar* car, PitMode mode, float value);
  void CarExitsPit(reCar* car);
  void Update(float dt);

  gxPitHUD* GetPitHUD(const reCar* car);
  void SetPitHUD(const reCar* car, gxPitHUD* hud);
  void SetGolfSwingController(const reCar* car, coGolfSwingController* gauge);
  void SetPitCamera(const reCar* car, gxPitCameraGroup* camera);
  bool IsReadyForGolfSwing(const reCar& car) const;
  void StartGolfSwing(CarState* state);
  void StopGolfSwing(CarState* state);

  bool IsActive() const { return m_active; }
  bool Holds(const reCar* car) const { return Find(car) != nullptr; }
  void SetBox(const mlVector3D& position, const mlQuaternion& orientation) {
    m_boxPosition = position;
    m_boxOrientation = orientation;
  }
  const mlVector3D& GetBoxPosition() const { return m_boxPosition; }
  const mlQuaternion& GetBoxOrientation() const { return m_boxOrientation; }
  float GetStopDuration() const { return m_stopDuration; }
  float GetTimeModifier() const { return m_timeModifier; }
  float GetScriptTime() const { return m_scriptTime; }
  float GetElapsedTime() const { return m_elapsedTime; }
  bool IsGolfSwingRunning() const { return m_golfSwingRunning; }
  const CarState& GetCarState(int i) const { return m_cars[i]; }
  CarState* Find(const reCar* car);
  const CarState* Find(const reCar* car) const;
  coTelekineticPitTeam& GetInvisibleCrew() { return m_invisibleCrew; }

  // Shared by every coordinator, built on first use.
  static gxPitScripter& DefaultScripter();

 private:
  void UpdateForCar(CarState& state, float dt);
  void UpdateRaceStop(CarState& state, float dt);
  void UpdatePitReturn(CarState& state);
  bool PlanService(CarState& state, float dt);
  void Release(CarState& state);

  float m_stopDuration;
  float m_timeModifier;
  float m_elapsedTime;
  float m_scriptTime;
  float m_timeScale;
  bool m_active;
  CarState m_cars[2];
  mlVector3D m_boxPosition;
  mlQuaternion m_boxOrientation;
  gxAnimationPitTeam* m_visualCrew;
  bool m_golfSwingRunning;
  coTelekineticPitTeam m_invisibleCrew;
};
