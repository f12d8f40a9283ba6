#pragma once
// One race of a game mode: its track, kind, first session, scenario file and
// reward. It outlives the race object the race phase runs.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "game/RE_Time.h"
#include "metagame/MG_Reward.h"

class bqSerialiser;
class coRace;
class mgTrack;
class reCar;
class reCarPhysicsWorkshop;

// A team's pace rating by team id (0 outside the world's twelve teams).
float GetTeamRating(int32_t teamID);

// Fuel for a lap of the current meta-race's track with a 7 % margin, the
// laps a full tank lasts and the fuel for the laps still to run (the tank
// when the session is not lap-limited).
float GetFuelForOneLap(const reCarPhysicsWorkshop* w);
int GetLapsWithFullFuel(const reCar* c);
float GetFuelForRaceRemainder(const reCar* c);

class mgRace {
 public:
  enum Type : int32_t {
    Type_TimeTrial = 0,
    Type_RaceWeekend = 1,
    Type_Challenge = 2,
    Type_Attract = 3,
    Type_QuickRace = 4,
    Type_None = 5,  // an empty slot
  };

  explicit mgRace(Type type = Type_None);
  // Copy construction keeps the index; neither copy takes the race object,
  // which belongs to one meta-race only.
  mgRace(const mgRace& o);
  mgRace& operator=(const mgRace& o);
  ~mgRace();

  bool SetTrack(mgTrack* track);
  mgTrack* GetTrack() const { return m_track; }
  // The key, or the track's abbreviation when none was given.
  zorString GetKey() const;
  void SetKey(const zorString& key) { m_key = key; }
  zorString GetScenarioFilename() const { return m_scenarioFilename; }
  void SetScenarioFilename(const zorString& name) { m_scenarioFilename = name; }

  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  int32_t GetIndex() const { return m_index; }
  void SetIndex(int32_t index) { m_index = index; }
  Type GetType() const { return m_type; }
  void SetType(Type type) { m_type = type; }
  int32_t GetFirstSessionID() const { return m_firstSessionID; }
  void SetFirstSessionID(int32_t id) { m_firstSessionID = id; }
  const reTime& GetFirstSessionElapsedTime() const { return m_firstSessionElapsedTime; }
  void SetFirstSessionElapsedTime(const reTime& t) { m_firstSessionElapsedTime = t; }
  mgRewardSet& GetRewardSet() { return m_rewardSet; }
  coRace* GetRaceObject() const { return m_raceObject; }
  // The race object of the race type, made through the race link on the
  // first request and started at the first session; fatal for a type
  // outside 0-4.
  coRace* GetRace();
  void DeleteRace();

  // The pace factors of the computer-driven cars: the whole field's, an
  // entrant's team's (by entrant index) and its share of the grid-start
  // spread. The session is the race object's current one.
  float GetRaceTimeWarp() const;
  float GetTeamTimeWarp(int32_t entrantIndex) const;
  float GetRaceStartTimeWarp(int32_t entrantIndex) const;

  // The "mgr" record; a track abbreviation the world lacks leaves no track.
  bool Serialise(bqSerialiser& s);

  static void SetInstance(mgRace* race) { s_instance = race; }
  static void UnsetInstance() { s_instance = nullptr; }
  static mgRace* s_instance;

 private:
  zorString m_key;
  mgTrack* m_track;
  bool m_enabled;
  int32_t m_index;
  coRace* m_raceObject;  // owned; created by the race phase's first request
  Type m_type;
  int32_t m_firstSessionID;
  reTime m_firstSessionElapsedTime;
  zorString m_scenarioFilename;
  mgRewardSet m_rewardSet;
};
