#pragma once
// A scenario's Challenge object: before the race it sets the weather; in
// the race it turns the goals into the race's challenge scripts, adds the
// scripts that let the AI drive the players' cars, and sets the session up.
#include <cstdint>

#include "metagame/MG_ScenarioLoader.h"

class mgScenarioAspectChallenge : public mgScenarioAspect {
 public:
  // More matches of the two team goals than the four team-driver scripts
  // are passed over.
  static constexpr int32_t c_beatTeamScripts = 4;

  zorString GetTypeName() const override { return zorString("Challenge"); }
  void ApplyPreGame(const utObject* object, mgMetaGame* game) override;
  void ApplyInGame(const utObject* object) override;
};

// h, m, s from a count of seconds (truncating), no milliseconds.
reTime SecondsToTime(int32_t seconds);
