#pragma once
// The game modes that are one race or one weekend: the quick race, the grand
// prix, the two-player grand prix and the time trial with its ghost records.
#include <cstdint>
#include <vector>

#include "game/RE_Time.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_TimetrialGhostDatabase.h"

// Fills a meta-game's field with AI entrants from the world's driver
// rotation up to its entrant limit. Refusals (a driver already racing) are
// counted; more of them than the world has drivers is fatal.
void mgFillWithAIEntrants(mgMetaGame* game);
// The rotation moved to the world's default driver first.
void mgFillWithAIEntrantsFromDefaultDriver(mgMetaGame* game);

class mgQuickMetaGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_Quick; }
  void LoadRaces() override;
  void PopulateGame() override { mgFillWithAIEntrantsFromDefaultDriver(this); }
  zorString GetRaceFileName() const override;
};

class mgGrandPrixMetaGame : public mgQuickMetaGame {
 public:
  int32_t GetType() const override { return GameType_GrandPrix; }
  zorString GetRaceFileName() const override { return zorString("metagame/races_gp.scn"); }
};

class mgMultiPlayerGrandPrixMetaGame : public mgGrandPrixMetaGame {
 public:
  int32_t GetType() const override { return GameType_MultiPlayerGrandPrix; }
  zorString GetRaceFileName() const override { return zorString("metagame/races_mgp.scn"); }
};

class mgTimetrialMetaGame : public mgMetaGame {
 public:
  static constexpr int32_t c_ghostRecords = 18;
  mgTimetrialMetaGame();
  ~mgTimetrialMetaGame() override;

  int32_t GetType() const override { return GameType_TimeTrial; }
  void Startup() override;
  void LoadRaces() override;
  // Player 1's copy as a ghost, then the stored ghost of another team.
  void PopulateGame() override;
  zorString GetRaceFileName() const override;
  bool ArchivePlayerLapTimes() const override { return true; }

  // The current track's record was driven in this weather and the
  // auto-save facade has loaded the game's state.
  bool IsLoadableGhost();
  bool IsGhostLoaded() const { return m_ghostLoaded; }
  void SetGhostLoaded(bool loaded) { m_ghostLoaded = loaded; }
  mgTimetrialGhostDatabase* GetGhostDatabase() const { return m_ghosts; }

 private:
  mgTimetrialGhostDatabase* m_ghosts;
  bool m_ghostLoaded;
};

// Loads a game mode's races file with the world's scenario loader when it
// has no races yet.
void mgLoadRacesOnce(mgMetaGame* game, const zorString& fileName);
