#pragma once
// The racing state with the standing start and blue flags, and the
// practice and qualifying states: sitting in the pit place and the stint.
#include <cstdint>

#include "ai/RE_AiStateSpace.h"

extern float g_z8AiLetsRaceSpeed;
extern float g_z8AiBlueFlagMinRaceSpeed;
extern float g_z8AiBlueFlagRaceSpeedDiminisher;

class aiStateSpace;

class aiDriverStateRacing : public reAiDriverStateBase {
 public:
  aiDriverStateRacing(reAiStateSpace* s, reAiDriver* d) : reAiDriverStateBase(s, d), m_phase(0), m_startCounter(0) {}
  void Initialise() override;
  void Update() override;
  void Reset() override {
    m_phase = m_startCounter = 0;
    m_byPitLane = false;
  }
  bool IsAnAllowedGraphKey(int key) const override { return m_byPitLane ? key != 2 : key != 1; }
  int GetPreferredGraphKey() const override;
  bool DoesOvertaking() const override;
  bool DoesQueuing() const override { return m_phase == 1; }
  int32_t m_phase;
  int32_t m_startCounter;
  // Set by crash recovery for a car stranded on the pit-lane side of a wall:
  // it rejoins along the pit lane, until its line is the racing line again.
  bool m_byPitLane = false;
  float m_pitLaneSpeed = -1.0f;  // read once, when first needed
};

class aiDriverStateQualifyingSittingInPit : public reAiDriverStateBase {
 public:
  aiDriverStateQualifyingSittingInPit(reAiStateSpace* s, reAiDriver* d) : reAiDriverStateBase(s, d), m_hasRun(false) {}
  void Initialise() override;
  void Update() override;
  void Reset() override { m_hasRun = false; }
  bool IsAnAllowedGraphKey(int key) const override { return key == 1; }
  int GetPreferredGraphKey() const override { return 0; }
  bool DoesOvertaking() const override { return false; }
  bool m_hasRun;
};

class aiDriverStateQualifyingDoingQualifyStint : public reAiDriverStateBase {
 public:
  aiDriverStateQualifyingDoingQualifyStint(reAiStateSpace* s, reAiDriver* d)
      : reAiDriverStateBase(s, d), m_startLap(0), m_previousLap(0) {}
  void Initialise() override;
  void Update() override;
  void Reset() override { m_startLap = m_previousLap = 0; }
  bool IsAnAllowedGraphKey(int key) const override { return key != 1; }
  int GetPreferredGraphKey() const override { return 0; }
  bool DoesOvertaking() const override;
  int32_t m_startLap;
  int32_t m_previousLap;
};

class aiDriverStatePracticingSittingInPit : public reAiDriverStateBase {
 public:
  aiDriverStatePracticingSittingInPit(reAiStateSpace* s, reAiDriver* d) : reAiDriverStateBase(s, d) {}
  void Initialise() override;
  void Update() override;
  bool IsAnAllowedGraphKey(int key) const override { return key == 1; }
  int GetPreferredGraphKey() const override { return 0; }
  bool DoesOvertaking() const override { return false; }
};

class aiDriverStatePracticingDoingStint : public reAiDriverStateBase {
 public:
  aiDriverStatePracticingDoingStint(reAiStateSpace* s, reAiDriver* d) : reAiDriverStateBase(s, d), m_startLap(0) {}
  void Initialise() override;
  void Update() override;
  bool IsAnAllowedGraphKey(int key) const override { return key != 1; }
  int GetPreferredGraphKey() const override { return 0; }
  bool DoesOvertaking() const override;
  int32_t m_startLap;
};

// Shared by the states: the race rules' overtaking ban on the driver's car,
// the sitting states' Initialise and the on-track states' Initialise.
bool aiHasOvertakingBan(const reAiDriver* driver);
void aiInitialiseSitting(reAiStateSpace* space, reAiDriver* driver);
void aiInitialiseOnTrack(reAiDriver* driver);
