#pragma once
// What the meta-game's utilities ask of the race object, its sessions and
// the replay, which live in libraries above this one. Each hook may be null;
// the call then answers as its comment says. The race installs them while
// it runs.
#include <cstdint>

class coCarEventManager;
class mgRaceStandings;
class reCheckpointManager;

struct mgRaceHooks {
  // ---- The race object's session 20 (the race): whether the race object
  // has one (null: it has none), how often it has been started (null: 0),
  // its points-awarded flag (null: false; setting it does nothing) and
  // whether it replays (null: it does not).
  static bool (*s_hasRaceSession)();
  static int32_t (*s_getRaceSessionStartCount)();
  static bool (*s_getRaceSessionPointsAwarded)();
  static void (*s_setRaceSessionPointsAwarded)(bool awarded);
  static bool (*s_isRaceSessionReplaying)();

  // ---- The current session: its id (null: -1) and whether a teleport
  // costs its zone (null: no).
  static int32_t (*s_getCurrentSessionID)();
  static bool (*s_hasTeleportPenalty)();

  // ---- The race's standings, car-event and checkpoint managers; null:
  // none.
  static mgRaceStandings* (*s_getStandings)();
  static coCarEventManager* (*s_getCarEventManager)();
  static reCheckpointManager* (*s_getCheckpointManager)();

  // ---- The replay plays back; null: it does not.
  static bool (*s_isReplayPlaying)();

  // ---- The current meta-race's pace factors; null: 1.
  static float (*s_getRaceTimeWarp)();
  static float (*s_getTeamTimeWarp)(int32_t entrantIndex);

  // ---- A radio event for the players; null (tests): the radio manager's.
  static void (*s_playRadioEvent)(int32_t event, int32_t a, int32_t b);

  // Every hook back to null (tests).
  static void Reset();
};
