#pragma once
// A pit stop as a script: nine crew actors step through named states, each
// with a start and a duration worked out from the service wanted (fuel,
// tyres, wings) and the table of state durations below. The total is the
// stop's length. Slack in the durations is shuffled with the replay's
// random generator, so a replayed race repeats its stops exactly.
#include <cstdint>

class mlRandomGeneratorRange;

enum gxPitScripter_Actor : int32_t {
  PitActor_Lollipop = 0,
  PitActor_JackTeam = 1,
  PitActor_FuelTeam = 2,
  PitActor_TyreTeam0 = 3,
  PitActor_TyreTeam1 = 4,
  PitActor_TyreTeam2 = 5,
  PitActor_TyreTeam3 = 6,
  PitActor_FrontWing = 7,
  PitActor_RearWing = 8,
  PitActor_Count = 9,
};

enum gxPitScripter_ActorState : int32_t {
  FTeam_Initial = 0,
  FTeam_ApproachingCar,
  FTeam_InsertHose,
  FTeam_FillingLow,
  FTeam_FillingJackUp,
  FTeam_FillingHigh,
  FTeam_FillingJackDown,
  FTeam_FillingLow2,
  FTeam_RemoveHose,
  FTeam_BackAway,
  FTeam_Finished,
  Lolly_Initial,
  Lolly_ApproachingCar,
  Lolly_LowerPop,
  Lolly_HoldPopDown,
  Lolly_FlipPop,
  Lolly_HoldPopFlipped,
  Lolly_RaisePop,
  Lolly_BackAway,
  Lolly_Finished,
  JTeam_Initial,
  JTeam_ApproachingCar,
  JTeam_JackingUp,
  JTeam_JacksUp,
  JTeam_JackingDown,
  JTeam_BackAway,
  JTeam_Finished,
  TTeam_Initial,
  TTeam_C_ApproachingCar,
  TTeam_C_ApproachingCar2,
  TTeam_C_ChangingTyre,
  TTeam_C_BackingAway0,
  TTeam_C_BackingAway,
  TTeam_R_ApproachingCar,
  TTeam_R_ApproachingCar2,
  TTeam_R_RepairingTyre,
  TTeam_R_BackingAway0,
  TTeam_R_BackingAway,
  TTeam_Finished,
  FWing_Initial,
  FWing_Fixing,
  FWing_Finished,
  RWing_Initial,
  RWing_Fixing,
  RWing_Finished,
  PitActorState_Count,
};

struct gxPitActorStateEntry {
  int32_t state;
  float minimum;  // seconds
  float maximum;  // seconds; 1000 stands for no limit
  const char* name;
};

// Shared by every scripter; entries 3-7 (the fuel filling states) are
// rewritten while a script is built and put back by ClearScript.
extern gxPitActorStateEntry st_actorStateTable[PitActorState_Count];

// Tyre options per wheel.
enum gxPitTyreOption : int32_t { PitTyre_None = 0, PitTyre_Change = 1, PitTyre_Repair = 2 };

struct gxPitScripterOptions {
  float m_timeModifier = 0.0f;  // seconds added to the stop
  float m_fuelTime = 0.0f;      // seconds
  int32_t m_tyreOption[4] = {0, 0, 0, 0};
  bool m_wingOption[2] = {false, false};  // front, rear
  float m_frameTime = 0.0f;     // starts are rounded to whole frames
};

class gxPitScripter {
 public:
  static constexpr int c_maxEvents = 10;

  struct Event {
    float m_start;     // seconds from the start of the service
    float m_duration;  // seconds
    int32_t m_actor;
    int32_t m_state;
  };
  struct gxPitScripter_Step {
    float m_minimum;
    float m_maximum;
    float m_value;
  };

  gxPitScripter();

  // Draws from the race's replay generator; without one it is fatal. A
  // test may hand in its own.
  void SetRandom(mlRandomGeneratorRange* random) { m_random = random; }

  void CreateScript(const gxPitScripterOptions& options);
  void ClearScript();
  void CheckTables() {}

  void AddEvent(int32_t actor, int32_t state, float duration);
  void AddSequence(int32_t actor, const int32_t* states, int n, float duration);
  static void ComputeSequenceTimeRange(const int32_t* states, int n, float& minimum, float& maximum, bool combine);
  float DistributeTime(gxPitScripter_Step* steps, int n, bool extra, float time);
  void FixStartTimes(const gxPitScripterOptions& options);

  float GetTotalTime() const { return m_totalTime; }
  int GetEventCount(int actor) const { return m_eventCount[actor]; }
  const Event& GetEvent(int actor, int i) const { return m_events[actor][i]; }

 private:
  void CreateFuelOnlyScript(const gxPitScripterOptions& options);
  void CreateJackUpScript(const gxPitScripterOptions& options);
  uint32_t Draw();

  int32_t m_eventCount[PitActor_Count];
  Event m_events[PitActor_Count][c_maxEvents];
  float m_totalTime;
  mlRandomGeneratorRange* m_random;
};
