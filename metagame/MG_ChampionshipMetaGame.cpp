/*
 * Ties each game type number to its mode and each challenge series to its races file. The
 * championship and the challenges share the same loading and filling code, and a series differs
 * only in its type, its file name and its post-race screen. mgCreateMetaGame turns a type number
 * into the matching object.
 */
#include "metagame/MG_ChampionshipMetaGame.h"

#include "metagame/MG_AttractMetaGame.h"
#include "metagame/MG_SingleRaceMetaGames.h"

const char* const s_challengePostRaceName = "%PostRaceZ8World";

// The template number is also the value GetType returns and the case that builds the series in
// mgCreateMetaGame, so the three must change together.
template <> const char* const mgChallengeMetaGame<5>::c_fileName = "metagame/races_challenge_twoContinents.scn";
template <> const char* const mgChallengeMetaGame<6>::c_fileName = "metagame/races_challenge_pacificRim.scn";
template <> const char* const mgChallengeMetaGame<7>::c_fileName = "metagame/races_challenge_germany.scn";
template <> const char* const mgChallengeMetaGame<8>::c_fileName = "metagame/races_challenge_americas.scn";
template <> const char* const mgChallengeMetaGame<9>::c_fileName = "metagame/races_challenge_streetCircuit.scn";
template <> const char* const mgChallengeMetaGame<10>::c_fileName = "metagame/races_challenge_westEurope.scn";
template <> const char* const mgChallengeMetaGame<11>::c_fileName = "metagame/races_challenge_summer.scn";
template <> const char* const mgChallengeMetaGame<12>::c_fileName = "metagame/races_challenge_mediterranean.scn";
template <> const char* const mgChallengeMetaGame<13>::c_fileName = "metagame/races_challenge_greySkies.scn";
template <> const char* const mgChallengeMetaGame<14>::c_fileName = "metagame/races_challenge_centralEurope.scn";

void mgChampionshipMetaGame::Startup() {
  mgMetaGame::Startup();
  // Set after the base Startup; a challenge series calls this method first and then replaces the
  // name with its own.
  SetPostRaceScreenName(zorString("%PostRaceChampionship"));
}

// The virtual GetRaceFileName picks the file: type 7 loads races_challenge_germany.scn, the
// championship itself races_cs.scn.
void mgChampionshipMetaGame::LoadRaces() { mgLoadRacesOnce(this, GetRaceFileName()); }

void mgChampionshipMetaGame::PopulateGame() { mgFillWithAIEntrants(this); }

// The object comes from new and is not kept here, so the caller takes charge of it. A type outside
// 0 to 15 gives null.
mgMetaGame* mgCreateMetaGame(int32_t type) {
  switch (type) {
    case 0: return new mgTimetrialMetaGame();
    case 1: return new mgQuickMetaGame();
    case 2: return new mgChampionshipMetaGame();
    case 3: return new mgAttractMetaGame();
    case 4: return new mgGrandPrixMetaGame();
    case 5: return new mgChallengeMetaGame_TwoContinents();
    case 6: return new mgChallengeMetaGame_PacificRim();
    case 7: return new mgChallengeMetaGame_Germany();
    case 8: return new mgChallengeMetaGame_Americas();
    case 9: return new mgChallengeMetaGame_StreetCircuit();
    case 10: return new mgChallengeMetaGame_WestEurope();
    case 11: return new mgChallengeMetaGame_Summer();
    case 12: return new mgChallengeMetaGame_Mediterranean();
    case 13: return new mgChallengeMetaGame_GreySkies();
    case 14: return new mgChallengeMetaGame_CentralEurope();
    case 15: return new mgMultiPlayerGrandPrixMetaGame();
    default: return nullptr;
  }
}
