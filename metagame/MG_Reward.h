#pragma once
// What a player unlocks and the conditions that grant it: the catalogue read
// from "metagame/rewards.txt", and the sets a scenario attaches to a game or
// a race (a condition with the states of the rewards it grants).
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"
#include "game/RE_Time.h"
#include "metagame/UT_Configuration.h"

class mgReward {
 public:
  enum Type : int32_t {
    Type_Race = 0,
    Type_GalleryItem = 1,
    Type_GameType = 2,
    Type_DevelopedCars = 3,
    Type_AceDifficulty = 4,
    Type_NextLockedRace = 5,
    Type_Credits = 6,
    Type_None = 7,
  };
  static const int32_t c_noGameType = 16;

  explicit mgReward(const zorString& key);
  // The type of a name in any case; type 7 for another name.
  static Type ToType(const zorString& name);
  // The type's own name; "None" for 7.
  static const char* TypeName(int32_t type);

  int32_t m_type;
  zorString m_key;
  zorString m_raceKey;
  zorString m_galleryItemName;
  int32_t m_gameType;
  int32_t m_gameType2;
};

class mgRewardManager {
 public:
  static const char* const c_rewardsFile;

  // Reads the catalogue; fatal for a file the reader rejects or a reward
  // without its key or type. A file that does not open leaves it empty.
  mgRewardManager();
  // The same from an open serialiser (a tool's file).
  explicit mgRewardManager(bqSerialiser* s);
  ~mgRewardManager();

  // The first reward of that key (case matters), or null.
  mgReward* GetReward(const zorString& key);
  const std::vector<mgReward>& GetRewards() const { return m_rewards; }

  static mgRewardManager* s_instance;

 private:
  mgRewardManager(const mgRewardManager&) = delete;
  mgRewardManager& operator=(const mgRewardManager&) = delete;
  void Read(bqSerialiser* s);

  std::vector<mgReward> m_rewards;
};

class mgRewardState {
 public:
  mgRewardState() : m_activated(false), m_fresh(false), m_reward(nullptr) {}
  explicit mgRewardState(mgReward* reward) : m_activated(false), m_fresh(false), m_reward(reward) {}
  // Unlocking is the screens' business; activation changes nothing here.
  void ActivateReward() {}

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

  // The fields of a scenario's "RewardCondition" object that it gives.
  void Initialise(const utObject* object);
  // Tested for the first player; always true without one.
  bool Satisfied() const;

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

  void ActivateRewards() {
    for (mgRewardState& s : m_states) s.ActivateReward();
  }
  void MakeAllRewardsStale() {
    for (mgRewardState& s : m_states) s.m_fresh = false;
  }

  mgRewardCondition m_condition;
  std::vector<mgRewardState> m_states;
};

// The rewards file's one object type, "Reward", of six string fields.
class utObjectReward : public utObject {
 public:
  utObjectReward();
};
class utDictionaryRewards : public utDictionary {
 public:
  utDictionaryRewards() { Add(new utObjectReward()); }
};
class utConfigurationRewards : public utConfiguration {
 public:
  utConfigurationRewards() : utConfiguration(new utDictionaryRewards()) {}
};
