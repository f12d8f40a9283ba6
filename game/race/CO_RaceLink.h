#pragma once
// The meta-game's link to the race objects: makes the race kind of each race
// type, keeps the challenge scripts (one of each, reused by every challenge
// race) and sets up the running race's session. Constructing one installs
// it (and destroying it puts back the one before); the program keeps one
// for its whole life (app/z8demo_main.cpp).
#include <cstdint>

#include "metagame/MG_RaceLink.h"
#include "race/flow/CO_RaceScript.h"

class coRaceLink : public mgRaceLink {
 public:
  coRaceLink();
  ~coRaceLink() override;

  coRace* CreateRace(int32_t raceType) override;
  void DeleteRace(coRace* race) override;
  void SetFirstSession(coRace* race, int32_t sessionID, const reTime& elapsed) override;
  bool InGame() override;
  int32_t GetSessionLapLimit() override;
  void SetStartingLap(mgEntrant* entrant, int32_t lap) override;

  void AddScript(Script script) override;
  void SetAIControlPeriod(const reTime& period) override { m_aiPeriod.m_period = period; }
  void SetFinishPlaceAtMost(int32_t place) override { m_finishPlace.m_worstPlace = place; }
  void SetRacePlaceAtMost(int32_t place) override { m_racePlace.m_worstPlace = place; }
  void SetRacePlaceBetterThan(int32_t place) override { m_racePlace.m_placeToBeat = place; }
  void SetBeatDriverTarget(Script script, mgEntrant* entrant) override;
  void SetTimeLimitMinimum(const reTime& t) override { m_timeLimit.m_minimum = t; }
  void SetTimeLimitMaximum(const reTime& t) override { m_timeLimit.m_maximum = t; }

  void SetChallengeLapLimited(bool limited) override;
  void SetChallengeLapLimit(int32_t laps) override;
  void SetSessionTimeLimit(const reTime& limit) override;
  void SetRollingStart() override;
  void SetRanking(Ranking ranking) override;

  coChallengeScriptStayOnTrack m_stayOnTrack;
  coChallengeScriptBeatTime m_beatTime;
  coChallengeScriptCompleteLaps m_completeLaps;
  coRaceScript_PlayerCarsAIControlledUntilStartLine m_aiUntilStartLine;
  coRaceScript_PlayerCarsAIControlPeriod m_aiPeriod;
  coChallengeScript_EntrantPlaceLogic m_finishPlace;
  coChallengeScript_EntrantPlaceLogic m_racePlace;
  coChallengeScript_BeatDriver m_beatDriver;
  coChallengeScript_BeatDriver m_beatTeamDriver[4];
  coChallengeScript_TimeLimit m_timeLimit;

 private:
  coRaceLink(const coRaceLink&) = delete;
  coRaceLink& operator=(const coRaceLink&) = delete;
  mgRaceLink* m_previous;
};
