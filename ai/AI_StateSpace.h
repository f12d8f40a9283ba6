#pragma once
// The game's state space of one car: fourteen driver states for racing,
// practice, qualifying, the pit stop, the parade lap and crash recovery;
// which state a session starts in, when the car is called into the pits,
// its pit strategy and what the crew does to it in the bay.
#include <cstdint>

#include "ai/RE_AiStateSpace.h"
#include "ai/RE_AiUtility.h"

class reAiDriver;
class reCar;

// What the state space asks of the race object, its sessions and the
// meta-game above it. Each hook may be null; the call then answers as said.
struct aiRaceHooks {
  // The car's garage mark; null: never in its garage.
  static bool (*s_isCarInGarage)(const reCar* car);
  static void (*s_setCarInGarage)(reCar* car, bool inGarage);
  // Puts the car in its garage; null: nothing.
  static void (*s_placeCarInGarage)(reCar* car, bool flag);
  // The car of the other driver of the car's team; null: none.
  static reCar* (*s_getTeamMateCar)(const reCar* car);
  // The id of the car's team; null: -1.
  static int32_t (*s_getTeamID)(const reCar* car);
  // The session's time limit in seconds; null: 0.
  static float (*s_getTimeLimit)();
  // The meta-game's entrant count; null: the AI drivers' count.
  static int32_t (*s_getEntrantCount)();
  // The car's place in the standings (1 first); null: 0.
  static int32_t (*s_getPlace)(const reCar* car);
  // The in-race options (0 off) and the weather type (0 dry, 1 wet,
  // 2 dynamic); null: 0.
  static int32_t (*s_getFuelOption)();
  static int32_t (*s_getTyreWearOption)();
  static int32_t (*s_getDamageOption)();
  static int32_t (*s_getWeatherType)();
  // The current track's length in kilometres; null: the sectors' length.
  static float (*s_getTrackLengthKm)();
  // The race rules' overtaking ban on the car; null: none.
  static bool (*s_hasOvertakingBan)(const reCar* car);
  // The configuration switch that sends every AI car in on every lap.
  static bool s_pitEveryLap;

  static void Reset();
};

// The meta-game's fuel figures for the current track.
struct aiFuelHooks {
  // Fuel for one lap of the car's set-up; null: 0.
  static float (*s_getFuelForOneLap)(const reCar* car);
  // Fuel for the laps still to run, capped at the tank; null: the tank.
  static float (*s_getFuelForRaceRemainder)(const reCar* car);
  static void Reset();
};

// The world environment's ground wetness (0 dry to 1); null: 0.
struct aiWorldWetnessHooks {
  static float (*s_getGroundWetness)();
  static void Reset();
};

class aiStateSpace : public reAiStateSpace {
 public:
  enum State : int32_t {
    State_Racing = 0,
    State_QualifyingSittingInPit = 1,
    State_QualifyingDoingStint = 2,
    State_PractisingSittingInPit = 3,
    State_PractisingDoingStint = 4,
    State_DrivingToEnterPitLane = 5,
    State_DrivingToEnterPitBay = 6,
    State_DrivingDirectlyTowardPitBay = 7,
    State_BrakingToStopInPitBay = 8,
    State_StoppedInPitBay = 9,
    State_DrivingAwayFromPitLane = 10,
    State_DriveToGridPosition = 11,
    State_ReverseFromCrash = 12,
    State_DriveToProjectedPointAfterCrash = 13,
    State_Count = 14,
  };

  aiStateSpace();
  ~aiStateSpace() override;

  void CreateStates(reAiDriver* driver) override;
  void Reset(reAiDriver* driver, ResetType type) override;
  void ResetPitStrategy(ResetType type) override;
  void SetCurrentState(reAiDriverStateBase* state) override;
  void Update() override;
  bool IsStoppedInPitPosition() override;
  bool IsLeavingPits() override;
  void DoPitting() override;
  void DoPitStrategy() override;
  bool IsWaitingAtGridPosition() override;
  void DoWarmUpLap() override;
  void DoCarCrashHandling() override;
  bool IsHandlingCarCrash() override;
  void DriveAwayFromPitBay() override;

  void DoRacing();
  void DriveCarToPitBay();
  void StopAndWaitInPits();

  bool IsInAPitState() const;
  bool IsPittingThisLap() const;
  bool IsInGarage() const;
  reAiDriver* FindTeamMate() const;
  bool IsTeamMateInGarage() const;
  bool IsTeamMateInPits() const;
  bool IsTeamMatePittingThisLap() const;
  bool IsDamaged() const;
  void FixTheCar();
  void BlueFlagUp();
  void BlueFlagDown();

  // The index of the current state, -1 for none.
  int GetCurrentStateIndex() const { return IndexOf(m_currentState); }
  int IndexOf(const reAiDriverStateBase* state) const;
  // The state that was current before the last change (null at first).
  reAiDriverStateBase* GetPreviousState() const { return m_previousState; }
  reAiDriverStateBase* GetState(int i) const { return i >= 0 && i < State_Count ? m_states[i] : nullptr; }
  reAiDriver* GetTeamMate() const { return m_teamMate; }
  aiStateSpace* GetTeamMateSpace() const;

  reAiSphere m_crashSphere;
  int32_t m_stationaryCounter;
  reAiDriver* m_teamMate;
  float m_plannedFuel;
  // Updates after a recovery in which a contact behind the car does not
  // count it as stuck (none counts in the update that ended it): a car that
  // has backed into a wall first drives off in the state it returned to.
  int32_t m_recoveryGrace;
  static const int32_t c_recoveryGrace = 25;
  // Backwards faster than this (m/s) the car is not counted as still.
  static constexpr float c_rollingBack = 0.5f;
  // The recovery ended on a contact behind before the car had backed away
  // at all: wedged front and back, it would start again on the contact ahead
  // every other update; through the grace no contact counts.
  bool m_wedged = false;
  // A car without the AI's driving aids that its AI driver drives all the
  // same (the time trial's player): it backs away from a crash as an AI car
  // does. A player's car driven by the player never does.
  bool m_recoversWithoutAids = false;

  // Told of every change of state (the race harness prints them); null: nothing.
  static void (*s_stateChanged)(aiStateSpace* space, int from, int to);

 private:
  void DeleteStates();
  void ChooseTyres(float intermediateThreshold);
  void SetFuel(float amount);

  reAiDriverStateBase* m_states[State_Count];
  reAiDriverStateBase* m_previousState;
};

// Helpers the states share.
namespace aiStateUtility {
// The entrant's type (0 human, 1 AI), -1 without an entrant.
int EntrantType(const reAiDriver* driver);
int EntrantID(const reAiDriver* driver);
// The car's lap (race status), 0 without one.
int CurrentLap(const reCar* car);
bool FinishedRace(const reAiDriver* driver);
bool InPitLane(const reCar* car);
// Any of the driver's race-line positions starts on a node of the key.
bool AnyIndexStartsOnKey(const reAiDriver* driver, int key, bool equal);
float BodySpeed(const reCar* car);
mlVector3D CarForward(const reCar* car);
// Drive mode, collisions and time warp at once.
void SetCarMode(reCar* car, int driveMode, bool collisions, bool carCarCollisions, bool timeWarp);
// The car events and fuel the AI reads, null-safe.
float FuelRemaining(const reCar* car);
float FuelCapacity(const reCar* car);
}  // namespace aiStateUtility
