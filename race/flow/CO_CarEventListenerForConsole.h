#pragma once
// The timing messages on a player's console: the standings, the gap to the
// car ahead (and the leader's gap back to the second), the split against
// the leader or the car's own best, and the finish notice.
#include <cstdint>

#include "race/CO_CarEventManager.h"
#include "race/CO_StateManager.h"

class coCarEventListenerForConsole : public coCarEventListener {
 public:
  // Standings are shown again only when this long has passed since the
  // previous line was crossed.
  static constexpr float c_standingsInterval = 15.0f;
  void Execute(mgCarEventType event, reCar* car, void* data) override;
};

class coRaceStateListenerForConsole : public coStateListener {
 public:
  void Execute(int state) override;
};
