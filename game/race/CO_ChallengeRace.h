#pragma once
// A challenge: one driven session judged by the scenario's challenge
// scripts. Register is called once the race is built; the Race*
// operations are the race object's own.
#include <cstdint>
#include <vector>

#include "game/race/CO_Race.h"
#include "race/flow/MG_SessionKinds.h"

class mgSessionChallenge : public virtual mgSession {
 public:
  bool IsTimed() const override { return m_timed; }
  reTime GetTimeLimit() const override { return m_timeLimit; }
  void SetTimed(bool timed) override { m_timed = timed; }
  void SetTimeLimit(const reTime& t) override { m_timeLimit = t; }
  const mgEntrantPlaceComparator* GetEntrantPlaceComparator() const override { return m_comparator; }
  void SetEntrantPlaceComparator(const mgEntrantPlaceComparator* c) override { m_comparator = c; }
  bool IsRollingStart() const override { return m_rollingStart; }
  void SetIsRollingStart(bool rolling) override { m_rollingStart = rolling; }
  bool IsLapLimited() const override { return m_lapLimited; }
  int32_t GetLapLimit() const override { return m_lapLimit; }
  int32_t GetDay() const override { return 0; }

  reTime m_timeLimit;
  bool m_timed = false;
  const mgEntrantPlaceComparator* m_comparator;
  bool m_rollingStart = false;
  // Set directly by the scenario.
  bool m_lapLimited = false;
  int32_t m_lapLimit = -1;

  mgSessionChallenge();

 protected:
  void DoStart() override;
  void DoSetInitialSessionState() override;
  void DoCarPlacement() override;
  void DoStop() override;
};

class coChallengeRace : public coRace {
 public:
  // The challenge under 20, the interlude under 21, and the two outcome
  // listeners on challenge states 0 and 3 for the race's life.
  void Register();
  // Not owned: the scenario keeps its scripts.
  void AddChallengeScript(coChallengeScript* script) override { m_challengeScripts.push_back(script); }
  // The race's, then every challenge script's Initialise in order.
  void InitialiseStateManagers() override;
  // The race's, then, while the challenge is in progress, the verdict:
  // the first failing script fails it (the rest are not asked), any
  // undecided one keeps it going, else it is passed and the meta race's
  // rewards are activated.
  void Update(float dt) override;

  mgSessionChallenge m_challenge;
  mgSessionInterlude m_interlude;
  coStateListenerReportChallengeOutcome m_reportOutcome;
  coStateListenerChallengeOutcomeForUI m_outcomeForUI;
  std::vector<coChallengeScript*> m_challengeScripts;

 protected:
  // The race object's own parts (tests replace them to watch the order).
  virtual void RaceUpdate(float dt) { coRace::Update(dt); }
  virtual void RaceInitialiseStateManagers() { coRace::InitialiseStateManagers(); }
};
