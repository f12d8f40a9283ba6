#pragma once
// What the meta-game's utilities ask of the race object, its sessions and
// the replay, which live in libraries above this one. Each hook may be null;
// the call then answers as its comment says. The race installs them while
// it runs. The current session's id and replaying flag, the standings and
// the car-event and checkpoint managers come from race control's core.
#include <cstdint>

struct mgRaceHooks {
  // ---- The race object's session 20 (the race): whether the race object
  // has one (null: it has none), how often it has been started (null: 0)
  // and its points-awarded flag (null: false; setting it does nothing).
  static bool (*s_hasRaceSession)();
  static int32_t (*s_getRaceSessionStartCount)();
  static bool (*s_getRaceSessionPointsAwarded)();
  static void (*s_setRaceSessionPointsAwarded)(bool awarded);

  // ---- Whether a teleport costs the current session's zone (null: no).
  static bool (*s_hasTeleportPenalty)();

  // ---- The replay plays back; null: it does not.
  static bool (*s_isReplayPlaying)();

  // ---- A radio event for the players; null (tests): the radio manager's.
  static void (*s_playRadioEvent)(int32_t event, int32_t a, int32_t b);

  // Whether session 20 exists and has been started at least once.
  static bool RaceSessionStarted() {
    return s_hasRaceSession && s_hasRaceSession() && s_getRaceSessionStartCount && s_getRaceSessionStartCount() > 0;
  }

  // Every hook back to null (tests).
  static void Reset();
};
