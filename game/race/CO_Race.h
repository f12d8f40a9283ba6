#pragma once
// One race event: its session table and the moves between sessions, the
// scripts run every frame, the two state managers, the per-session replay
// seeds, the weather forecasts, the starting places and the per-car race
// status. Every race kind derives from it; the executor drives it (Startup,
// then Update once a frame). It is race control's race interface and the pit
// stops' race side, and installs itself as both while it lives.
#include <cstdint>
#include <string>
#include <vector>

#include "ai/RE_CarPositioner.h"
#include "environment/GX_WeatherScheduler.h"
#include "game/RE_Time.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceHooks.h"
#include "race/CO_StateManager.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_ReplayRandom.h"
#include "race/flow/CO_PitHooks.h"
#include "race/flow/CO_RaceRules.h"

class bqSerialiser;
class coGhostCarManager;
class gxCarModel;
class reCarPhysicsWorkshop;
class mgEntrant;
class mgMetaGame;
class mgTrack;
class reCarControllerManager;
class reReplayManager;

class coRace : public coRaceHooks, public coPitHooks {
 public:
  static constexpr int32_t c_maxCars = 22;
  static constexpr int32_t c_sessionCount = 32;
  static constexpr int32_t c_noSession = 32;
  // The pit positioner's default: two boxes a team and a garage for each
  // racing team's second driver from place 24 on.
  static constexpr int32_t c_defaultPitPlaces = 36;

  enum PlaceType : int32_t {
    Place_Grid = 0,
    Place_Pits = 1,
    Place_ParadeLap = 2,
    Place_Garage = 3,
    Place_Custom = 4,
  };

  // Installs itself as race control's race and the pit stops' race; loads
  // the track's starting places.
  coRace();
  ~coRace() override;
  coRace(const coRace&) = delete;
  coRace& operator=(const coRace&) = delete;

  static coRace* GetInstance() { return s_instance; }

  // ---- Start-up (replay seeds first, then the weather and the tyres).
  virtual void Startup();
  // Startup's first step: the 32 seeds from the general generator.
  void DrawReplaySeeds();
  uint32_t GetReplayRandomSeed(int32_t id) const;
  reReplayRandom& GetReplayRandom() { return m_replayRandom; }

  // ---- Cars, in entrant order.
  // What the race keeps of an entrant it made a car for.
  struct EntrantAttributes {
    mgEntrant* entrant = nullptr;
    reCar* car = nullptr;          // the car-physics manager's
    gxCarModel* model = nullptr;   // the car-model archive's (none without one)
    std::string modelName;         // the model it was given (the second ghost's switched)
  };
  // Makes the car of the meta-game's entrant at the index with the set-up
  // its type takes and registers it everywhere (standings, controller, car
  // events, rules). A car that cannot be made is fatal.
  void AddEntrant(int32_t index);
  // A new car for the entrant on the set-up: initialised from its handling
  // and car model, tuned from its team's development; ghosts become ghost
  // cars. Fills the attributes' car and model.
  reCar* MakeCar(mgEntrant& entrant, EntrantAttributes& attributes, int32_t index, reCarPhysicsWorkshop* setup) const;
  // The AI driver of the entrant's car (every entrant gets one, players
  // too): it starts from its team's first pit box and drives through the
  // AI controller of the index.
  void CreateAIDriverForEntrant(int32_t index);
  // A car made elsewhere, with its entrant.
  void AddCar(reCar* car, mgEntrant* entrant);
  int32_t GetNumCars() override { return int32_t(m_cars.size()); }
  reCar* GetCar(int32_t i) override;
  mgEntrant* GetEntrant(const reCar* car) const;
  coCarRaceStatus& GetCarRaceStatus(int32_t i) { return m_statuses[i]; }
  // Placed in its garage (its pit-lane flag is set too).
  bool IsInGarage(const reCar* car) const;
  void SetInGarage(const reCar* car, bool on);
  // How many cars already added use a model of that name (case ignored).
  int32_t GetCarModelCount(const char* name) const;
  // The model name an entrant's car uses: the ghost at entrant index 1
  // switches the last character between "1" and "2" so the two ghost cars
  // never share a model. A third car of one name is fatal.
  static std::string GhostModelName(const std::string& name);
  std::string ChooseCarModelName(const std::string& name, int32_t entrantIndex, int32_t entrantType) const;
  void SetControllerType(reCar* car, int32_t entrantType) override;
  bool ShowRaceRules(const reCar* car) override;

  // ---- The frame.
  void Update(float frameTime) override;
  void ExecuteRaceScripts() override;
  void AddRaceScript(coRaceScript* script) override;
  void RemoveRaceScript(coRaceScript* script) override;
  void ClearRaceScripts() override { m_scripts.clear(); }
  int32_t GetRaceScriptCount() const { return int32_t(m_scripts.size()); }
  // The scripts alone (all, or those that allow accelerated time), with a
  // session change they ask for held until MakePendingSessionChange.
  void UpdateRaceScripts(bool accelerated);
  void InitialiseRaceScripts();
  void MakePendingSessionChange();

  // ---- Sessions. An id outside 0-31 given to the table is fatal.
  void AddSession(int32_t id, mgSession* session) override;
  mgSession* GetSession(int32_t id) override;
  mgSession* GetCurrentSession() override;
  int32_t GetCurrentSessionID() override { return m_currentSession; }
  int32_t GetPreviousSessionID() const { return m_previousSession; }
  int32_t GetNextSessionID(int32_t id) const;
  void SetFirstSession(int32_t id);
  // The race timer's value (the meta-race's first session elapsed time).
  void SetRaceTime(const reTime& t) { m_sessionTimer.SetTime(t, 0.0f); }
  void GoToSession(int32_t id, bool simulateSkipped) override;
  void DoGoToSession(int32_t id, bool simulateSkipped);
  void FadeToSession(int32_t id, bool simulateSkipped) override;
  void FadeToNextSession() override;
  virtual void BeginSession();
  virtual void EndSession();
  virtual void Restart();
  bool IsGoingBack() override { return m_goingBack; }
  bool IsChangingSession() const { return m_changingSession; }
  bool IsSessionRunning() const { return m_sessionRunning; }
  int32_t GetPendingSession() const { return m_pendingSession; }

  void SetSessionState(int32_t state) override { m_sessionStates.SetState(state); }
  int32_t GetSessionState() override { return m_sessionStates.GetState(); }
  coStateManager* GetSessionStateManager() override { return &m_sessionStates; }
  coStateManager* GetChallengeStateManager() override { return &m_outcomeStates; }
  void InitialiseStateManagers() override;
  virtual void InitialiseCarStatus();

  // ---- Replay: the saved form is the session id, the replay, the seed.
  // A replay whose session id is outside 0-31 or names no session is
  // refused (false) and leaves the race as it was.
  bool SerialiseReplay(bqSerialiser& s);
  void SetReplayManager(reReplayManager* replay) { m_replay = replay; }
  void StopReplayRecording(bool force) override;
  void StopReplayPlayback() override;
  // The players' and network cars become the replay's targets and play.
  virtual void StartReplayPlayback();
  reReplayManager* GetReplayManager() const { return m_replay; }
  bool IsReplayPlaying() override;
  bool IsReplayRecording() override;

  // ---- Placement.
  void LoadGridPositions();
  // The place a car takes on a positioner of that many places: grid and
  // parade lap by starting place (one without takes the highest free place
  // below the car count), pits 2t then 2t + 1, garage 2t + 1 for a team's
  // first driver and t + 24 (36 places) for its second. Free places are
  // taken as used; a place at or past the positioner's count is fatal. The
  // free-place table (null: none) has one entry per place of the positioner.
  int32_t ChoosePlace(PlaceType kind, mgEntrant* entrant, bool* freePlaces, int32_t placeCount) const;
  void PlaceCar(reCarPositioner* positioner, PlaceType kind, reCar* car, bool* freePlaces, bool teleportFlag);
  void PlaceCars(reCarPositioner* positioner, PlaceType kind);
  void PlaceAllCarsOnGrid() override { PlaceCars(&m_gridPositioner, Place_Grid); }
  void PlaceAllCarsInPits() override { PlaceCars(&m_pitPositioner, Place_Pits); }
  void PlaceAllCarsOnParadeLap() override { PlaceCars(&m_paradePositioner, Place_ParadeLap); }
  void PlaceAllCarsOnCustom() override { PlaceCars(nullptr, Place_Custom); }
  void PlaceAllCarsInGarage() override;
  void PlaceCarInGarage(reCar* car, bool teleportFlag) override;
  reCarPositioner* GetPitPositioner() override { return &m_pitPositioner; }
  reCarPositioner* GetGridPositioner() { return &m_gridPositioner; }
  reCarPositioner* GetParadePositioner() { return &m_paradePositioner; }
  // The speed a placement kind starts a car with.
  static float PlacementSpeed(PlaceType kind, const mgEntrant* entrant);

  // ---- Weather, tyres and fuel.
  void InitialiseWeather();
  void ResetWeather();
  gxWeatherForecast& GetWeatherForecast(int32_t when) { return m_forecasts[size_t(when & 3)]; }
  gxWeatherForecast* GetWeatherForecast();
  float GetWeatherForecastMax() override;
  float GetSessionDuration() const { return m_sessionDuration; }
  // What each forecast was made from (made false: the race has no session
  // of that time of day).
  struct ForecastMade {
    bool made = false;
    int32_t session = 0;
    float initial = 0.0f, low = 0.0f, high = 0.0f, exponent = 0.0f, duration = 0.0f;
  };
  const ForecastMade& GetForecastMade(int32_t when) const { return m_forecastMade[when & 3]; }
  // The weather type after the configuration's overrides (m_rain wet,
  // m_dynamicWeather changing, m_drySunnyWeather dry).
  static int32_t GetWeatherType();
  void TyreSetupForGame();
  void InitialiseCarSetup();
  void InitialiseGameOptions();
  // max(lap limit, 10) / the track's full race lap count.
  float GetFuelEfficiencyScale();

  // ---- The rest of race control's interface.
  mgRaceStandings* GetStandings() override { return &m_standings; }
  coCarEventManager* GetCarEventManager() override;
  coRaceRules* GetRaceRules() override { return &m_rules; }
  gxHeadsUpDisplayConsole* GetConsole(const reCar* car) override;
  float GetRemainingSessionTime() override;
  void SetRemainingGamePlayTime(float seconds) { m_remainingGamePlay = seconds; }
  void SetCarSimulation(bool on) override { m_carsRunning = on; }
  bool AreCarsRunning() const { return m_carsRunning; }
  reTime GetSessionTimer() override;
  void StopSessionTimer() override;
  void SetUseCars(bool use) override { m_useCars = use; }
  bool GetUseCars() const { return m_useCars; }
  void SetStartSequence(bool) override {}
  int32_t GetDay() override { return m_day; }
  int32_t GetDayTime() override { return m_timeOfDay; }
  void Shutdown() override;

  // Frames counted and what ran of the physics block, for tests and tools.
  int32_t GetPhysicsFrames() const { return m_physicsFrames; }
  const char* GetPendingPostRaceScreen() const { return m_postRaceScreen; }
  int32_t GetLastRecordedSession() const { return m_lastRecordedSession; }

  // The post-race screen a meta-game type shows when a replay ends.
  static const char* PostRaceScreenName(int32_t gameType);

 protected:
  bool m_changingSession = false;

 private:
  mgTrack* Track() const;
  void RunSessionStep(bool begin);

  std::vector<reCar*> m_cars;
  std::vector<mgEntrant*> m_entrants;
  std::vector<std::string> m_modelNames;  // each car's model, as counted for the two-car limit
  coCarRaceStatus m_statuses[c_maxCars];
  bool m_inGarage[c_maxCars] = {};
  std::vector<coRaceScript*> m_scripts;
  mgSession* m_sessions[c_sessionCount] = {};
  int32_t m_currentSession = 0;
  int32_t m_previousSession = 0;
  int32_t m_pendingSession = c_noSession;
  bool m_pendingSimulate = true;
  bool m_executingScripts = false;
  bool m_goingBack = false;
  bool m_useCars = true;
  bool m_carsRunning = true;
  bool m_sessionRunning = false;
  int32_t m_day = 7;
  int32_t m_timeOfDay = 0;
  int32_t m_linkSlaveCount = 0;
  int32_t m_lastRecordedSession = 0;
  int32_t m_physicsFrames = 0;
  const char* m_postRaceScreen = nullptr;
  int32_t m_postRaceCountdown = 0;
  float m_sessionDuration = 0.0f;
  float m_remainingGamePlay = 65535.0f;
  bool m_replayPlaying = false;
  bool m_loadingReplay = false;  // a saved replay's session is beginning
  uint32_t m_seeds[c_sessionCount] = {};
  gxWeatherForecast m_forecasts[4];
  ForecastMade m_forecastMade[4];
  reCarPositioner m_gridPositioner, m_pitPositioner, m_paradePositioner;
  mgRaceStandings m_standings;
  coRaceRules m_rules;
  coStateManager m_sessionStates;
  coStateManager m_outcomeStates;
  reReplayRandom m_replayRandom;
  reTimer m_sessionTimer;
  reReplayManager* m_replay = nullptr;  // the executor's, not owned
  coCarEventManager* m_ownEvents = nullptr;
  coRaceHooks* m_previousRace = nullptr;
  coPitHooks* m_previousPit = nullptr;
  bool (*m_previousReadReplay)(bqSerialiser&) = nullptr;
  int32_t (*m_previousShortCut)() = nullptr;

  static coRace* s_instance;
};
