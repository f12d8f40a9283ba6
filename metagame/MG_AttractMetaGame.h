#pragma once
// The self-running demonstration: an all-AI field on the attract races in
// turn, the current one kept across restarts.
#include <cstdint>

#include "car/RE_CarPhysicsWorkshop.h"
#include "metagame/MG_MetaGame.h"

class mgAttractMetaGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_Attract; }
  void Startup() override;
  void LoadRaces() override;
  void PopulateGame() override;
};

// The handling file of a handling level: "z8beg", "z8int", "z8exp", else "z8AI".
zorString GetFileNameForCarHandling(reCarHandling handling);
