#include "metagame/MG_AttractMetaGame.h"

#include "metagame/MG_SingleRaceMetaGames.h"

void mgAttractMetaGame::Startup() {
  // Before any race is loaded there is none to keep.
  const int32_t current = GetMetaRaceCount() > 0 ? GetMetaRace()->GetIndex() : -1;
  mgMetaGame::Startup();
  SetCurrentMetaRace(current);
}

void mgAttractMetaGame::LoadRaces() { mgLoadRacesOnce(this, zorString("metagame/races_attract.scn")); }

// A refused driver is dropped, but refusals are counted as the quick race
// counts them, so a world short of drivers ends in its fatal error rather
// than a loop that never ends.
void mgAttractMetaGame::PopulateGame() { mgFillWithAIEntrantsFromDefaultDriver(this); }

zorString GetFileNameForCarHandling(reCarHandling handling) {
  switch (handling) {
    case 0: return zorString("z8beg");
    case 1: return zorString("z8int");
    case 2: return zorString("z8exp");
    default: return zorString("z8AI");
  }
}
