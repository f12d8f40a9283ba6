#pragma once
// The base of every game mode: its meta-races, entrants and players, the
// drivers' and teams' standings with a tally of finishing places, the
// scenario's restrictions and the reward sets. The current mode is
// mgMetaGame::s_instance, set by the manager.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Reward.h"

class bqSerialiser;
class mgOptions;
class mgTeam;
class utConfiguration;
class utObject;

class mgMetaGame {
 public:
  enum GameType : int32_t {
    GameType_TimeTrial = 0,
    GameType_Quick = 1,
    GameType_Championship = 2,
    GameType_Attract = 3,
    GameType_GrandPrix = 4,
    GameType_FirstChallenge = 5,
    GameType_LastChallenge = 14,
    GameType_MultiPlayerGrandPrix = 15,
    GameType_None = 16,
  };

  static const int32_t c_raceSlots = 17;
  static const int32_t c_entrantSlots = 22;
  static const int32_t c_playerPorts = 8;
  static const int32_t c_places = 22;

  mgMetaGame();
  virtual ~mgMetaGame();

  virtual void Startup();
  virtual void Shutdown();
  virtual int32_t GetType() const = 0;
  virtual int32_t GetWeatherType() const;
  virtual bool IsRaceSeries() const { return false; }
  virtual bool ArchivePlayerLapTimes() const { return false; }
  virtual std::vector<mgTeam*>* GetCustomTeams() { return nullptr; }
  virtual zorString GetPostRaceScreenName() const;
  virtual void LoadRaces() = 0;
  virtual void PopulateGame() {}
  virtual zorString GetRaceFileName() const { return zorString(); }

  static bool IsChallengeMetaGame(int32_t type) { return type >= 5 && type < 15; }
  static void CreateSingletonData() {}
  static void DeleteSingletonData() {}

  int32_t GetEntrantCount() const;
  int32_t GetEntrantCount(reEntrant::Type type) const;
  int32_t GetPlayerEntrantCount() const { return GetEntrantCount(reEntrant::Type_Player); }
  mgEntrant* GetEntrant(int32_t index);
  mgEntrant* GetEntrant(const mgDriver* driver);
  mgEntrant* BeginEntrants();
  mgEntrant* EndEntrants();
  // The player entrant of an input port (0-7), or null.
  mgEntrant* GetPlayerEntrant(int32_t inputPortID);
  // False beyond the limit (and the 22 slots) or for a second non-ghost
  // entrant of one driver.
  bool AddEntrant(const mgEntrant& entrant);
  int32_t GetEntrantLimit() const;
  void SetEntrantLimit(int32_t limit);
  void AllocateEntrantIDs();
  void DeallocateEntrantIDs();

  // Fatal when the 17 slots are full.
  mgRace& AddMetaRace(const mgRace& race);
  int32_t GetMetaRaceCount() const;
  mgRace* GetMetaRace(int32_t index);
  // The current race, moved to the first available one when it is none;
  // fatal when the mode has no available race.
  mgRace* GetMetaRace();
  int32_t GetCurrentMetaRaceIndex() const;
  void SetCurrentMetaRace(int32_t index);
  void SetCurrentMetaRace(const mgRace* race);
  mgRace* GetNextAvailableMetaRace(int32_t index);
  mgRace* GetNextAvailableMetaRace();
  mgRace* GetFirstAvailableMetaRace() { return GetNextAvailableMetaRace(-1); }
  void FinaliseMetaRace(int32_t index);
  void FinaliseCurrentMetaRace();

  void UpdateStandings();
  std::vector<mgEntrant*>::iterator BeginEntrantStandings();
  std::vector<mgEntrant*>::iterator EndEntrantStandings();
  std::vector<mgTeam*>::iterator BeginTeamStandings();
  std::vector<mgTeam*>::iterator EndTeamStandings();
  void AddPlacingToTally(const mgEntrant* entrant, int32_t place);
  int32_t GetPlacingTally(const mgEntrant* entrant, int32_t place) const;

  void AddRewardSet(const mgRewardSet& set);
  mgRewardSet* GetRewardSet(int32_t index);
  int32_t GetRewardSetCount() const;

  void SetRestrictions(const utObject* restrictions);
  utObject* GetRestrictions() const;
  void ApplyRestrictions();

  void SetPostRaceScreenName(const zorString& name);
  void SetGhostControllersPerPlayer(int32_t n);
  int32_t GetGhostControllersPerPlayer() const;
  void SetLink(bool link);
  bool GetLink() const;
  void SetLocked(bool locked);
  bool IsLocked() const;
  void SetAllowAceDifficulty(bool allow);
  bool AllowAceDifficulty() const;
  void SetAllowDevelopedCars(bool allow);
  bool AllowDevelopedCars() const;
  void SetPlayerCount(int32_t n);
  int32_t GetPlayerCount() const;
  static bool IsValidPlayerCount(int32_t n) { return n >= 0 && n < 5; }
  mgOptions* GetOptions() const;

  bool LoadNormalisedEntrantPlacements(const utConfiguration* configuration);
  bool SerialiseEntrantCustomPlacements(bqSerialiser& s);
  bool Serialise(bqSerialiser& s);

  // The standings' orders.
  static bool EntrantPointComparator(const mgEntrant* a, const mgEntrant* b);
  static bool TeamPointComparator(const mgTeam* a, const mgTeam* b);

  static mgMetaGame* s_instance;

  struct InternalData;

 private:
  mgMetaGame(const mgMetaGame&) = delete;
  mgMetaGame& operator=(const mgMetaGame&) = delete;
  [[noreturn]] void NoAvailableRace(const char* where) const;
  InternalData* m_data;
};
