#pragma once
// The championship, a season of race weekends, and the ten challenge series
// that share its rules: each races the file of its own name.
#include <cstdint>

#include "metagame/MG_MetaGame.h"

class mgChampionshipMetaGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_Championship; }
  bool IsRaceSeries() const override { return true; }
  void Startup() override;
  void LoadRaces() override;
  // The rotation carries on from wherever it stands.
  void PopulateGame() override;
  zorString GetRaceFileName() const override { return zorString("metagame/races_cs.scn"); }
};

// The challenge series' shared post-race screen.
extern const char* const s_challengePostRaceName;

// A challenge series: its type, races file and the shared post-race screen.
template <int32_t TYPE>
class mgChallengeMetaGame : public mgChampionshipMetaGame {
 public:
  int32_t GetType() const override { return TYPE; }
  void Startup() override {
    mgChampionshipMetaGame::Startup();
    SetPostRaceScreenName(zorString(s_challengePostRaceName));
  }
  zorString GetRaceFileName() const override { return zorString(c_fileName); }
  static const char* const c_fileName;
};

typedef mgChallengeMetaGame<5> mgChallengeMetaGame_TwoContinents;
typedef mgChallengeMetaGame<6> mgChallengeMetaGame_PacificRim;
typedef mgChallengeMetaGame<7> mgChallengeMetaGame_Germany;
typedef mgChallengeMetaGame<8> mgChallengeMetaGame_Americas;
typedef mgChallengeMetaGame<9> mgChallengeMetaGame_StreetCircuit;
typedef mgChallengeMetaGame<10> mgChallengeMetaGame_WestEurope;
typedef mgChallengeMetaGame<11> mgChallengeMetaGame_Summer;
typedef mgChallengeMetaGame<12> mgChallengeMetaGame_Mediterranean;
typedef mgChallengeMetaGame<13> mgChallengeMetaGame_GreySkies;
typedef mgChallengeMetaGame<14> mgChallengeMetaGame_CentralEurope;

// The game mode of a type 0-15, as the manager builds it.
mgMetaGame* mgCreateMetaGame(int32_t type);
