#pragma once
// What a player unlocks and the conditions that grant it. The catalogue and
// the tests of the conditions build on these records.
#include <cstdint>
#include <vector>

#include "game/RE_Time.h"

class mgReward;

// The catalogue of rewards; the meta-game manager owns one.
class mgRewardManager {
 public:
  virtual ~mgRewardManager() {}
};

class mgRewardState {
 public:
  mgRewardState() : m_activated(false), m_fresh(false), m_reward(nullptr) {}

  uint8_t m_activated;
  uint8_t m_fresh;  // cleared by mgRewardSet::MakeAllRewardsStale
  mgReward* m_reward;
};

class mgRewardCondition {
 public:
  mgRewardCondition()
      : m_requiredRacePlace(-1),
        m_requiredDriverStanding(-1),
        m_requiredDriverPoints(-1),
        m_requiredTeamStanding(-1),
        m_requiredTeamPoints(-1),
        m_allRacesRequired(false) {}

  int32_t m_requiredRacePlace;  // -1: no requirement
  int32_t m_requiredDriverStanding;
  int32_t m_requiredDriverPoints;
  int32_t m_requiredTeamStanding;
  int32_t m_requiredTeamPoints;
  reTime m_goalLapTime;  // zero: no requirement
  bool m_allRacesRequired;
};

class mgRewardSet {
 public:
  mgRewardSet() { m_states.reserve(1); }

  void MakeAllRewardsStale() {
    for (mgRewardState& s : m_states) s.m_fresh = false;
  }

  mgRewardCondition m_condition;
  std::vector<mgRewardState> m_states;
};
