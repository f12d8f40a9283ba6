#pragma once
// What the meta-game asks of the race object and the race's game object,
// which live in libraries above this one. The race library installs one
// link for the program's life; tests install a recording one.
#include <cstdint>

#include "game/RE_Time.h"

class coRace;
class mgEntrant;

class mgRaceLink {
 public:
  virtual ~mgRaceLink() {}

  // A new race object of a race type 0-4 (time trial, weekend, challenge,
  // attract, quick race) with its sessions registered; null for another type.
  virtual coRace* CreateRace(int32_t raceType) = 0;
  virtual void DeleteRace(coRace* race) = 0;
  // The race object starts in that session with its race timer at that time.
  virtual void SetFirstSession(coRace* race, int32_t sessionID, const reTime& elapsed) = 0;
  // Whether the race's game object exists and has a race.
  virtual bool InGame() = 0;
  // The running race's current session's lap count, -1 when it is not
  // lap-limited or no race runs.
  virtual int32_t GetSessionLapLimit() = 0;

  // The entrant's car's race status starts (and resets to) that lap.
  virtual void SetStartingLap(mgEntrant* entrant, int32_t lap) = 0;

  // ---- Challenges: one script of each kind, reused by every race; a race
  // other than a challenge takes no challenge script.
  enum Script : int32_t {
    Script_StayOnTrack,
    Script_BeatTime,
    Script_CompleteLaps,
    Script_AIControlUntilStartLine,
    Script_AIControlPeriod,
    Script_FinishPlace,
    Script_RacePlace,
    Script_BeatDriver,
    Script_BeatTeamDriver0,  // four of them
    Script_TimeLimit = Script_BeatTeamDriver0 + 4,
  };
  // Adds the script to the running race.
  virtual void AddScript(Script script) = 0;
  virtual void SetAIControlPeriod(const reTime& period) = 0;
  // Places count from 0; -1: none.
  virtual void SetFinishPlaceAtMost(int32_t place) = 0;
  virtual void SetRacePlaceAtMost(int32_t place) = 0;
  virtual void SetRacePlaceBetterThan(int32_t place) = 0;
  // Script_BeatDriver or one of the team-driver scripts.
  virtual void SetBeatDriverTarget(Script script, mgEntrant* entrant) = 0;
  virtual void SetTimeLimitMinimum(const reTime& t) = 0;
  virtual void SetTimeLimitMaximum(const reTime& t) = 0;

  // ---- The running race's current session. The lap limit is a challenge
  // session's alone; another session ignores it.
  virtual void SetChallengeLapLimited(bool limited) = 0;
  virtual void SetChallengeLapLimit(int32_t laps) = 0;
  virtual void SetSessionTimeLimit(const reTime& limit) = 0;
  virtual void SetRollingStart() = 0;
  enum Ranking : int32_t { Ranking_LapCount = 0, Ranking_BestTime = 1 };
  virtual void SetRanking(Ranking ranking) = 0;

  // The link installed, or null.
  static mgRaceLink* s_instance;
};
