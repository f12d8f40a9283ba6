#pragma once
// What race control's core asks of the code above it: the running session,
// the race object, the rules, the AI, the pit crew, the HUD, the screens,
// the ghost cars, the views and the meta-game. Each hook is a function
// pointer that may be null; the call beside it then answers as the comment
// says (the race goes on as if that part of the game were not there).
#include <cstdint>

class mgEntrantPlaceComparator;
class mgPitStops;
class mgRaceStandings;
class reCar;
class reEntrant;

struct coRaceControlHooks {
  // ---- The current session.
  // Its place comparator; null: the lap-count comparator.
  static const mgEntrantPlaceComparator* (*s_getEntrantPlaceComparator)();
  // Its lap limit, -1 for none; null: -1.
  static int32_t (*s_getLapLimit)();
  // Whether it runs against the clock, and what is left of it; null: untimed.
  static bool (*s_isTimed)();
  static float (*s_getRemainingTime)();
  // Its id (20 the race); null: -1.
  static int32_t (*s_getSessionID)();
  // Whether it starts rolling; null: from a standing grid.
  static bool (*s_isRollingStart)();
  // Whether it plays a replay back; null: it does not.
  static bool (*s_isReplaying)();

  // ---- The race object.
  // The entrant driving a car; null: none.
  static reEntrant* (*s_getEntrant)(const reCar* car);
  // The race's standings; null: none.
  static mgRaceStandings* (*s_getStandings)();
  // Gives the car the controller of an entrant type; null: nothing.
  static void (*s_setControllerType)(reCar* car, int32_t entrantType);

  // ---- The race rules: the shortcut rule, 0 when it is on; null: off.
  static int32_t (*s_getShortCut)();

  // ---- The AI: takes a car into the pits; drives it away from its pit
  // bay. Null: nothing.
  static void (*s_doPittingForCar)(reCar* car);
  static void (*s_driveAwayFromPitBay)(reCar* car);

  // ---- The pit crew. Null: nothing.
  static void (*s_carEntersPit)(reCar* car, int32_t mode, float time);
  static void (*s_carExitsPit)(reCar* car);

  // ---- The car's heads-up display: prints a string-table key on its
  // console 0; its mode (-1 when the car has no display); null: no display.
  static void (*s_printConsole)(reCar* car, const char* key, float seconds, int32_t colour, int32_t format,
                                int32_t priority, bool flag);
  static int32_t (*s_getHudMode)(reCar* car);
  static void (*s_setHudMode)(reCar* car, int32_t mode);

  // ---- The screens: a screen by name, and the two-player pit and set-up
  // menus of a player (0 or 1). Null: nothing.
  static void (*s_goToScreen)(const char* name);
  static void (*s_setMPPitMenuMode)(int32_t player, int32_t mode);
  static void (*s_setMPCarSetUpMode)(int32_t player, int32_t mode);

  // ---- The ghost-car manager: told of laps and pit entries; the flag that
  // spoils the current lap. Null: there is no manager.
  static void (*s_ghostRegisterLap)(reCar* car, int32_t what);
  static bool (*s_ghostLapSpoiled)();
  static void (*s_setGhostLapSpoiled)(bool spoiled);

  // ---- The views: the first view following the car, -1 for none; null: -1.
  static int32_t (*s_hasView)(const reCar* car);

  // ---- The meta-game. The game type (0 time trial); null: -1.
  static int32_t (*s_getGameType)();
  // The handling mode of the player's set-up (0-2); null: 3, no preset.
  static int32_t (*s_getPlayerHandling)();
  // The current track's "ShortcutPointMax" and
  // "ShortcutPointsDeductedPerLap"; null: 0.
  static float (*s_getShortcutPointMax)();
  static float (*s_getShortcutPointsDeductedPerLap)();
  // An entrant's pit-stop plan; null: none.
  static mgPitStops* (*s_getPitStops)(const reEntrant* entrant);
  // The number of human players, and which of them (0 or 1) an entrant is;
  // null: one player, player 0.
  static int32_t (*s_getHumanPlayerCount)();
  static int32_t (*s_getPlayerIndex)(const reEntrant* entrant);

  // The calls, with their answers when a hook is null.
  static const mgEntrantPlaceComparator* GetEntrantPlaceComparator();
  static int32_t GetLapLimit() { return s_getLapLimit ? s_getLapLimit() : -1; }
  static bool IsTimed() { return s_isTimed && s_isTimed(); }
  static float GetRemainingTime() { return s_getRemainingTime ? s_getRemainingTime() : 0.0f; }
  static int32_t GetSessionID() { return s_getSessionID ? s_getSessionID() : -1; }
  static bool IsRollingStart() { return s_isRollingStart && s_isRollingStart(); }
  static bool IsReplaying() { return s_isReplaying && s_isReplaying(); }
  static reEntrant* GetEntrant(const reCar* car) { return s_getEntrant ? s_getEntrant(car) : nullptr; }
  static mgRaceStandings* GetStandings() { return s_getStandings ? s_getStandings() : nullptr; }
  static void SetControllerType(reCar* car, int32_t type) {
    if (s_setControllerType) s_setControllerType(car, type);
  }
  static int32_t GetShortCut() { return s_getShortCut ? s_getShortCut() : 1; }
  static void DoPittingForCar(reCar* car) {
    if (s_doPittingForCar) s_doPittingForCar(car);
  }
  static void DriveAwayFromPitBay(reCar* car) {
    if (s_driveAwayFromPitBay) s_driveAwayFromPitBay(car);
  }
  static void CarEntersPit(reCar* car, int32_t mode, float time) {
    if (s_carEntersPit) s_carEntersPit(car, mode, time);
  }
  static void CarExitsPit(reCar* car) {
    if (s_carExitsPit) s_carExitsPit(car);
  }
  static void PrintConsole(reCar* car, const char* key, float seconds, int32_t colour, int32_t format,
                           int32_t priority, bool flag) {
    if (s_printConsole) s_printConsole(car, key, seconds, colour, format, priority, flag);
  }
  static int32_t GetHudMode(reCar* car) { return s_getHudMode ? s_getHudMode(car) : -1; }
  static void SetHudMode(reCar* car, int32_t mode) {
    if (s_setHudMode) s_setHudMode(car, mode);
  }
  static void GoToScreen(const char* name) {
    if (s_goToScreen) s_goToScreen(name);
  }
  static void SetMPPitMenuMode(int32_t player, int32_t mode) {
    if (s_setMPPitMenuMode) s_setMPPitMenuMode(player, mode);
  }
  static void SetMPCarSetUpMode(int32_t player, int32_t mode) {
    if (s_setMPCarSetUpMode) s_setMPCarSetUpMode(player, mode);
  }
  static bool GhostManagerExists() { return s_ghostRegisterLap != nullptr; }
  static void GhostRegisterLap(reCar* car, int32_t what) {
    if (s_ghostRegisterLap) s_ghostRegisterLap(car, what);
  }
  static bool GhostLapSpoiled() { return s_ghostLapSpoiled && s_ghostLapSpoiled(); }
  static void SetGhostLapSpoiled(bool spoiled) {
    if (s_setGhostLapSpoiled) s_setGhostLapSpoiled(spoiled);
  }
  static int32_t HasView(const reCar* car) { return s_hasView ? s_hasView(car) : -1; }
  static int32_t GetGameType() { return s_getGameType ? s_getGameType() : -1; }
  static int32_t GetPlayerHandling() { return s_getPlayerHandling ? s_getPlayerHandling() : 3; }
  static float GetShortcutPointMax() { return s_getShortcutPointMax ? s_getShortcutPointMax() : 0.0f; }
  static float GetShortcutPointsDeductedPerLap() {
    return s_getShortcutPointsDeductedPerLap ? s_getShortcutPointsDeductedPerLap() : 0.0f;
  }
  static mgPitStops* GetPitStops(const reEntrant* e) { return s_getPitStops ? s_getPitStops(e) : nullptr; }
  static int32_t GetHumanPlayerCount() { return s_getHumanPlayerCount ? s_getHumanPlayerCount() : 1; }
  static int32_t GetPlayerIndex(const reEntrant* e) { return s_getPlayerIndex ? s_getPlayerIndex(e) : 0; }

  // Every hook back to null (tests).
  static void Reset();
  // The meta-game's hooks alone back to null.
  static void ResetMetaGame();
};
