// The race harness's race rules (z8_race_rules.h).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/ML_Random.h"
#include "game/PE_GamePersistence.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_FileStream.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "ai/AI_StateSpace.h"
#include "car/PH_CarDamageConstruct.h"
#include "metagame/MG_MetaGameHooks.h"
#include "metagame/MG_RaceHooks.h"
#include "view/game/GX_CameraGroups.h"
#include "race/CO_RaceHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_CarEventListenerForConsole.h"
#include "race/flow/CO_RaceRules.h"
#include "race/flow/CO_RaceScript.h"
#include "game/race/CO_RaceWeekend.h"
#include "race/CO_StateManager.h"
#include "race/flow/MG_SessionSimulator.h"
#include "shell/SH_GameConfig.h"
#include "tools/z8tool/z8_race_hud.h"
#include "tools/z8tool/z8_race_replay.h"
#include "tools/z8tool/z8_race_rules.h"
#include "tools/z8tool/z8_race_startlights.h"
#include "view/GX_HeadsUpDisplayConsole.h"

bool z8RaceRulesParse(const std::string& race, bool* quick) {
  *quick = race == "quick";
  return race == "quick" || race == "weekend";
}

namespace {

// What the harness's race and game stand-in keeps, whichever race it is.
struct RrShared {
  virtual ~RrShared() {}
  virtual coRaceHooks* Race() = 0;
  virtual coGameHooks* Game() = 0;
  // The race object: its session table and the walk between sessions.
  virtual coRace* Object() = 0;
  virtual const coRace* Object() const = 0;

  std::vector<reCar*> cars;
  reCar* subject = nullptr;
  coRaceRules* rules = nullptr;
  int32_t laps = 0;
  float frameTime = 1.0f / 50.0f;
  gxHeadsUpDisplayConsole console;  // the subject's, relayed to its HUD each frame
  bool accelerated = false;
  mgRealTimeSessionSimulator simulator;
  bool running = false;
  bool simulatedBefore[32] = {};  // as the last session stopped
  coStateManager* states = nullptr;
  reTimer sessionTimer;
  float gameplay = 65535.0f;
  std::function<void()> placeOnGrid;
  std::function<void()> afterEventsInitialise;
  coCarEventListener* printer = nullptr;
  const long* frame = nullptr;
  int32_t lights = 0;
  z8RaceStartLights* startLights = nullptr;  // the track's sets and the HUD's gantry

  long Frame() const { return frame ? *frame : -1; }
  int32_t State() const { return states ? states->GetState() : 0; }
  int32_t CurrentID() const { return const_cast<coRace*>(Object())->GetCurrentSessionID(); }
  mgSession* Session(int32_t id) const { return const_cast<coRace*>(Object())->GetSession(id); }
  mgSession* Current() const { return Session(CurrentID()); }

  // Accelerated time: the race clock's tick is the factor times the frame,
  // the cars stand and the real-time simulator drives their laps.
  bool AccelerateTime(float factor) {
    if (accelerated || !simulator.Startup()) return false;
    accelerated = true;
    if (reSimulationTime* clock = reSimulationTime::s_instance) clock->SetTickDuration(factor * frameTime);
    return true;
  }
  void Normal() {
    if (!accelerated) return;
    if (reSimulationTime* clock = reSimulationTime::s_instance) clock->SetTickDuration(frameTime);
    simulator.Shutdown();
    accelerated = false;
  }
  // The race's own scripts; a session change they ask for waits for the
  // end of the frame.
  void RunScripts() { Object()->UpdateRaceScripts(accelerated); }

  // Each session's results as it stops: 'result P C BEST' a place.
  void PrintResults() {
    const mgRaceStandings* standings = coRaceControlHooks::GetStandings();
    for (int p = 0; standings && p < standings->GetCount(); ++p) {
      const reEntrant* e = standings->GetEntrant(p);
      const coCarRaceStatus* s = coGetCarRaceStatus(e->GetCar());
      int c = 0;
      while (c < int(cars.size()) && cars[size_t(c)] != e->GetCar()) ++c;
      std::printf("result %d %d %.3f\n", p + 1, c, s ? double(s->m_bestLap.TotalMilliseconds()) / 1000.0 : 0.0);
    }
  }
  // Which sessions became simulated since the snapshot.
  void PrintSimulated(const bool (&before)[32]) {
    for (int32_t id = 0; id < 32; ++id)
      if (Session(id) && !before[id] && Session(id)->IsSimulated())
        std::printf("session %ld %d simulated\n", Frame(), int(id));
  }
  void Snapshot(bool (&out)[32]) const {
    for (int32_t id = 0; id < 32; ++id) out[id] = Session(id) && Session(id)->IsSimulated();
  }

  // The race's session start: timer, states, car statuses, car events and
  // rules, the session's own start, then every script's. The sessions the
  // race's walk simulated on the way here are printed first.
  void BeginSession() {
    mgSession* s = Current();
    if (!s) return;
    PrintSimulated(simulatedBefore);
    sessionTimer.Stop(0.0f);
    sessionTimer.Start(0.0f);
    Race()->InitialiseStateManagers();
    // The car events' lists start empty: the harness's own logs go back in
    // first, then the printer, so a finish shows before listeners move on.
    if (coCarEventManager* events = coCarEventManager::GetInstance()) {
      events->Initialise();
      if (afterEventsInitialise) afterEventsInitialise();
      for (int e = 0; printer && e < CarEvent_Count; e += 2) events->AddListener(mgCarEventType(e), printer);
    }
    // The race's rules hold the cars since AddCar.
    if (rules) rules->Initialise();
    // A later session starts every car's race afresh.
    if (Object()->IsChangingSession())
      for (reCar* car : cars)
        if (coCarRaceStatus* status = coGetCarRaceStatus(car)) status->ResetStatus();
    bool before[32];
    Snapshot(before);
    std::printf("session %ld %d start\n", Frame(), int(CurrentID()));
    // 'tyres F C T' a car: the tyre type its set-up starts the session on.
    for (size_t c = 0; c < cars.size(); ++c) {
      const reCarPhysicsWorkshop* w = cars[c] && cars[c]->GetPhysics() ? cars[c]->GetPhysics()->m_workshop : nullptr;
      if (w) std::printf("tyres %ld %d %d\n", Frame(), int(c), int(w->m_tyreType));
    }
    s->Start();
    PrintSimulated(before);
    Object()->InitialiseRaceScripts();
    running = true;
  }
  // A mandatory session left before it finished gets its results simulated.
  void EndSession() {
    mgSession* s = Current();
    if (!s || !running) {
      Snapshot(simulatedBefore);
      return;
    }
    bool before[32];
    Snapshot(before);
    if (State() != SessionState_Finished && s->IsMandatory()) s->Simulate();
    PrintSimulated(before);
    s->Stop();
    std::printf("session %ld %d stop\n", Frame(), int(CurrentID()));
    PrintResults();
    running = false;
    Snapshot(simulatedBefore);
  }

  static int32_t (*s_previousHasView)(const reCar*);
  static RrShared* s_current;
};

int32_t (*RrShared::s_previousHasView)(const reCar*) = nullptr;
RrShared* RrShared::s_current = nullptr;

// The race object and the game as far as race control asks them, over the
// harness's cars: one view, on the subject car.
template <class Base>
class RrStandIn : public Base, public coGameHooks, public RrShared {
 public:
  coRaceHooks* Race() override { return this; }
  coGameHooks* Game() override { return this; }
  coRace* Object() override { return this; }
  const coRace* Object() const override { return this; }

  void SetControllerType(reCar*, int32_t) override {}
  bool ShowRaceRules(const reCar* car) override { return car == subject; }
  // 'state F S' for each state the race is asked for.
  void SetSessionState(int32_t s) override {
    std::printf("state %ld %d\n", Frame(), int(s));
    if (states) states->SetState(s);
  }
  int32_t GetSessionState() override { return State(); }
  void PlaceCarInGarage(reCar*, bool) override {}
  // While time is accelerated only the scripts that allow it run; the
  // timing's frame runs the rest in the normal order.
  void ExecuteRaceScripts() override { RunScripts(); }
  float GetWeatherForecastMax() override { return 0.0f; }
  coCarEventManager* GetCarEventManager() override { return coCarEventManager::GetInstance(); }
  gxHeadsUpDisplayConsole* GetConsole(const reCar* car) override { return car == subject ? &console : nullptr; }
  // The demo's game-play time left, the race session's clock.
  float GetRemainingSessionTime() override {
    const float left = gameplay - float(sessionTimer.GetTime(0.0f).TotalMilliseconds()) / 1000.0f;
    return left > 0.0f ? left : 0.0f;
  }
  void StopReplayRecording(bool) override {}
  void SetCarSimulation(bool) override {}
  reTime GetSessionTimer() override { return sessionTimer.GetTime(0.0f); }
  void StopSessionTimer() override { sessionTimer.Stop(0.0f); }
  // The race's own session table, walk and pending change; the harness's
  // session start and end (their lines).
  void BeginSession() override { RrShared::BeginSession(); }
  void EndSession() override { RrShared::EndSession(); }
  coStateManager* GetSessionStateManager() override { return states; }
  void InitialiseStateManagers() override {
    if (states) states->Initialise(SessionState_None);
  }
  void PlaceAllCarsInPits() override { PlaceAllCarsOnGrid(); }
  // The race's grid placement, then 'grid P C' a car by starting place and
  // 'place F C KIND P' a car in car order.
  void PlaceAllCarsOnGrid() override {
    Base::PlaceAllCarsOnGrid();
    mgMetaGame* game = mgMetaGame::s_instance;
    for (int32_t place = 0; game && place < game->GetEntrantCount(); ++place)
      for (int32_t i = 0; i < game->GetEntrantCount() && i < int32_t(cars.size()); ++i)
        if (game->GetEntrant(i)->GetStartingPlace() == place) std::printf("grid %d %d\n", int(place + 1), int(i));
    for (int32_t i = 0; game && i < game->GetEntrantCount() && i < int32_t(cars.size()); ++i)
      std::printf("place %ld %d %d %d\n", Frame(), int(i), int(coRace::Place_Grid),
                  int(game->GetEntrant(i)->GetStartingPlace()));
    if (placeOnGrid) placeOnGrid();
  }
  // The harness has no garages or parade formation: the grid stands in.
  void PlaceAllCarsInGarage() override { PlaceAllCarsOnGrid(); }
  void PlaceAllCarsOnCustom() override { PlaceAllCarsOnGrid(); }
  void PlaceAllCarsOnParadeLap() override { PlaceAllCarsOnGrid(); }
  void SetUseCars(bool) override {}
  void StopReplayPlayback() override {}
  bool IsReplayPlaying() override { return z8RaceReplayIsPlaying(); }
  void SetStartSequence(bool) override {}
  int32_t GetDay() override { return 7; }
  int32_t GetDayTime() override { return 0; }
  void Shutdown() override {}
  void RaceShutdown() {}

  // The views' own answer; without a view on it, the subject is view 0's.
  int32_t HasView(const reCar* car) override {
    const int32_t v = s_previousHasView ? s_previousHasView(car) : -1;
    return v >= 0 ? v : car == subject ? 0 : -1;
  }
  reCar* GetViewSubject(int32_t view) override { return view == 0 ? subject : nullptr; }
  void ClearViewSubject(int32_t) override {}
  void ActivateView(int32_t) override {}
  void AimHelicopterCamera(reCar*) override {}
  void SetTrackIntroCamera(int32_t, bool) override {}
  int32_t GetActiveViewCount() override { return 1; }
  void NormalTime() override { Normal(); }
  bool IsTimeAccelerated() override { return accelerated; }
  float GetFrameTime() override { return frameTime; }
  void FinishGame() override {}
  void ShowStartLights() override { z8RaceStartLightsShow(startLights); }
  // 'lights F N' as the lit count changes.
  void IlluminateStartLights(int32_t n) override {
    if (n != lights) std::printf("lights %ld %d\n", Frame(), int(n));
    lights = n;
    z8RaceStartLightsIlluminate(startLights, int(n));
  }
  void RotateOffStartLights() override { z8RaceStartLightsRotateOff(startLights); }
  void DeactivateView(int32_t) override {}
  void UnPause(int32_t, int32_t) override {}
  int32_t GetViewCount() override { return 1; }
  void SetViewSubject(int32_t, reCar*) override {}
  void SetViewPlayerIndex(int32_t, int32_t) override {}
  void SetPlayerCamera(int32_t) override {}
  void NotifyCarChanged(int32_t, reCar*) override {}
  void SetReplayCamera(int32_t) override {}
  void SetPreRaceCamera(int32_t) override {}
  bool IsPreRaceCameraDone() override { return true; }
  void SetReplayCameraMode(int32_t, int32_t) override {}
  gxHeadsUpDisplayConsole* GetHudConsole(int32_t view) override { return view == 0 ? &console : nullptr; }
};

class RrWeekend : public RrStandIn<coRaceWeekend> {
 protected:
  void RaceShutdown() override {}
};

// Prints what the rules decide about each car.
class RrPrinter : public coCarEventListener {
 public:
  std::vector<reCar*>* cars = nullptr;
  const long* frame = nullptr;
  std::map<const reCar*, long> wrongWay;  // the last frame of a car's spell
  std::map<const reCar*, int> simulatedLap;  // the last lap printed as simulated
  const bool* accelerated = nullptr;
  int IndexOf(const void* car) const {
    for (size_t i = 0; i < cars->size(); ++i)
      if ((*cars)[i] == car) return int(i);
    return -1;
  }
  void Execute(mgCarEventType event, reCar* car, void* data) override {
    const long f = *frame;
    const int c = IndexOf(car);
    const coCarRaceStatus* s = coGetCarRaceStatus(car);
    switch (event) {
      case CarEvent_WrongWay: {
        auto it = wrongWay.find(car);
        if (it == wrongWay.end() || it->second < f - 1) std::printf("%ld rule %d wrongway\n", f, c);
        wrongWay[car] = f;
        break;
      }
      case CarEvent_LapCompleted:
        if (s && accelerated && *accelerated) {
          auto it = simulatedLap.find(car);
          if (it == simulatedLap.end() || it->second != s->m_lapCount)
            std::printf("%ld sim %d %d %.3f\n", f, c, int(s->m_lapCount - 1),
                        double(s->m_lastLap.TotalMilliseconds()) / 1000.0);
          simulatedLap[car] = s->m_lapCount;
        }
        break;
      case CarEvent_OffTrack: std::printf("%ld rule %d offtrack\n", f, c); break;
      case CarEvent_BackOnTrack: std::printf("%ld rule %d ontrack\n", f, c); break;
      case CarEvent_BlueFlag: std::printf("%ld rule %d blue %d\n", f, c, IndexOf(data)); break;
      case CarEvent_BlueFlagOff: std::printf("%ld rule %d blue-off %d\n", f, c, IndexOf(data)); break;
      case CarEvent_YellowFlag: std::printf("%ld rule %d yellow\n", f, c); break;
      case CarEvent_YellowFlagOff: std::printf("%ld rule %d yellow-off\n", f, c); break;
      case CarEvent_StopGo:
        if (s && s->GetStopGoCount() > 0) {
          const coCarRaceStatus::StopGo& p = s->GetStopGo(s->GetStopGoCount() - 1);
          std::printf("%ld rule %d stopgo %d %d\n", f, c, int(p.reason), int(p.deadlineLap));
        }
        break;
      case CarEvent_Disqualification:
        if (s && !s->m_disqualifications.empty())
          std::printf("%ld rule %d dsq %d\n", f, c, int(s->m_disqualifications.front()));
        break;
      case CarEvent_RetiredCarRemoved: std::printf("%ld rule %d removed\n", f, c); break;
      case CarEvent_RaceComplete:
        if (s && s->HasRetired()) {
          std::printf("%ld rule %d retired\n", f, c);
        } else if (s) {
          const mgRaceStandings* st = coRaceControlHooks::GetStandings();
          std::printf("%ld rule %d finish %d %.3f %.3f\n", f, c,
                      st ? st->GetPlace(coRaceControlHooks::GetEntrant(car)) + 1 : 0,
                      double(s->m_raceTime.TotalMilliseconds()) / 1000.0,
                      double(s->m_timePenalty.TotalMilliseconds()) / 1000.0);
        }
        break;
      default: break;
    }
  }
};


}  // namespace

namespace {

bool RrHasOptions() { return mgGameModeOptions::s_instance || mgOptionsManager::s_instance; }

// The hooks the layers below ask about the session, as they were before the
// sessions ran (put back at the end).
struct RrSessionHooks {
  int32_t (*sessionId)() = coRaceControlHooks::s_getSessionID;
  int32_t (*lapLimit)() = coRaceControlHooks::s_getLapLimit;
  bool (*timed)() = coRaceControlHooks::s_isTimed;
  float (*remaining)() = coRaceControlHooks::s_getRemainingTime;
  bool (*rolling)() = coRaceControlHooks::s_isRollingStart;
  bool (*replaying)() = coRaceControlHooks::s_isReplaying;
  const mgEntrantPlaceComparator* (*comparator)() = coRaceControlHooks::s_getEntrantPlaceComparator;
  float (*timeLimit)() = aiRaceHooks::s_getTimeLimit;
  bool (*hasRace)() = mgRaceHooks::s_hasRaceSession;
  int32_t (*startCount)() = mgRaceHooks::s_getRaceSessionStartCount;
  bool (*awarded)() = mgRaceHooks::s_getRaceSessionPointsAwarded;
  void (*setAwarded)(bool) = mgRaceHooks::s_setRaceSessionPointsAwarded;
  bool (*teleport)() = mgRaceHooks::s_hasTeleportPenalty;
  bool (*replayPlaying)() = mgRaceHooks::s_isReplayPlaying;
  bool (*isRace)() = phCarDamageHooks::s_isRaceSession;
  void (*setRolling)() = mgMetaGameHooks::s_setRollingStart;
  bool (*cameraReplaying)() = gxCameraGroupHooks::s_isReplaying;
  // The race-lap option, which the sessions' lap limits read (set from --laps).
  int32_t lapOption = RrHasOptions() ? mgGameModeOptions::GetInstance().m_raceLapLimit : 0;

  void Restore() const {
    coRaceControlHooks::s_getSessionID = sessionId;
    coRaceControlHooks::s_getLapLimit = lapLimit;
    coRaceControlHooks::s_isTimed = timed;
    coRaceControlHooks::s_getRemainingTime = remaining;
    coRaceControlHooks::s_isRollingStart = rolling;
    coRaceControlHooks::s_isReplaying = replaying;
    coRaceControlHooks::s_getEntrantPlaceComparator = comparator;
    aiRaceHooks::s_getTimeLimit = timeLimit;
    mgRaceHooks::s_hasRaceSession = hasRace;
    mgRaceHooks::s_getRaceSessionStartCount = startCount;
    mgRaceHooks::s_getRaceSessionPointsAwarded = awarded;
    mgRaceHooks::s_setRaceSessionPointsAwarded = setAwarded;
    mgRaceHooks::s_hasTeleportPenalty = teleport;
    mgRaceHooks::s_isReplayPlaying = replayPlaying;
    phCarDamageHooks::s_isRaceSession = isRace;
    mgMetaGameHooks::s_setRollingStart = setRolling;
    gxCameraGroupHooks::s_isReplaying = cameraReplaying;
    if (RrHasOptions()) mgGameModeOptions::GetInstance().m_raceLapLimit = lapOption;
  }
};

mgSession* RrCurrent() { return RrShared::s_current ? RrShared::s_current->Current() : nullptr; }
mgSession* RrRace() { return RrShared::s_current ? RrShared::s_current->Session(20) : nullptr; }

// From here the current session answers them: its id, limits, clock, start,
// replay and place order; session 20's start count and points; whether the
// current one is the race.
void RrInstallSessionHooks() {
  coRaceControlHooks::s_getSessionID = [] { return RrShared::s_current->CurrentID(); };
  coRaceControlHooks::s_getLapLimit = [] { return RrShared::s_current->laps; };
  coRaceControlHooks::s_isTimed = [] { return RrCurrent() && RrCurrent()->IsTimed(); };
  coRaceControlHooks::s_getRemainingTime = [] { return RrShared::s_current->Race()->GetRemainingSessionTime(); };
  coRaceControlHooks::s_isRollingStart = [] { return RrCurrent() && RrCurrent()->IsRollingStart(); };
  coRaceControlHooks::s_isReplaying = [] { return RrCurrent() && RrCurrent()->IsReplaying(); };
  coRaceControlHooks::s_getEntrantPlaceComparator = []() -> const mgEntrantPlaceComparator* {
    return RrCurrent() ? RrCurrent()->GetEntrantPlaceComparator() : &c_entrantPlaceComparatorLapCount;
  };
  aiRaceHooks::s_getTimeLimit = [] {
    return RrCurrent() && RrCurrent()->IsTimed() ? float(RrCurrent()->GetTimeLimit().TotalMilliseconds()) / 1000.0f
                                                 : 0.0f;
  };
  mgRaceHooks::s_hasRaceSession = [] { return RrRace() != nullptr; };
  mgRaceHooks::s_getRaceSessionStartCount = [] { return RrRace() ? RrRace()->GetStartCount() : 0; };
  mgRaceHooks::s_getRaceSessionPointsAwarded = [] { return RrRace() && RrRace()->ArePointsAwarded(); };
  mgRaceHooks::s_setRaceSessionPointsAwarded = [](bool v) {
    if (RrRace()) RrRace()->SetPointsAwarded(v);
  };
  mgRaceHooks::s_hasTeleportPenalty = [] { return RrCurrent() && RrCurrent()->HasTeleportPenalty(); };
  mgRaceHooks::s_isReplayPlaying = [] { return z8RaceReplayIsPlaying(); };
  phCarDamageHooks::s_isRaceSession = [] {
    const mgMetaGame* game = mgMetaGame::s_instance;
    return RrShared::s_current->CurrentID() == 20 && !(game && game->GetType() == mgMetaGame::GameType_TimeTrial);
  };
  mgMetaGameHooks::s_setRollingStart = [] {
    if (RrCurrent()) RrCurrent()->SetIsRollingStart(true);
  };
  gxCameraGroupHooks::s_isReplaying = [] { return RrCurrent() && RrCurrent()->IsReplaying(); };
}

}  // namespace

struct z8RaceRules;
static void RrStartup(z8RaceRules* r, int32_t firstSession);

struct z8RaceRules {
  std::unique_ptr<RrSessionHooks> saved;  // while the sessions run
  long seed = 0;
  std::unique_ptr<RrShared> race;
  RrPrinter printer;
  long frame = -1;
  long accelerateAt = -1;
  bool started = false;  // the field given, the hooks installed
};

z8RaceRules* z8RaceRulesCreate(bool quick, bool answers) {
  // The car events are the timing's, made first: the race registers its
  // cars with them.
  if (!coCarEventManager::GetInstance()) return nullptr;
  reReplayRandom* harnessRandom = reReplayRandom::GetInstance();
  coPitHooks* harnessPits = coPitHooks::Get();
  coRaceHooks* previousRace = coRaceHooks::Get();
  int32_t (*previousShortCut)() = coRaceControlHooks::s_getShortCut;
  bool (*previousReadReplay)(bqSerialiser&) = peReplayFiling::s_readReplay;
  z8RaceRules* r = new z8RaceRules;
  if (quick)
    r->race.reset(new RrStandIn<coQuickRace>());
  else
    r->race.reset(new RrWeekend());
  // The cars keep drawing from the harness's seeded generator; the race's
  // own serves its seeds and forecasts.
  reReplayRandom::Install(harnessRandom);
  // The pit stops keep the AI's pit places the harness gave them.
  coPitHooks::Install(harnessPits);
  // Without the race's sessions it only makes and registers the cars: the
  // layers below keep what answered them before.
  if (!answers) {
    coRaceHooks::Install(previousRace);
    coRaceControlHooks::s_getShortCut = previousShortCut;
    peReplayFiling::s_readReplay = previousReadReplay;
  }
  return r;
}

reCar* z8RaceRulesAddEntrant(z8RaceRules* r, int index) {
  if (!r) return nullptr;
  coRace* race = r->race->Object();
  race->AddEntrant(index);
  return race->GetCar(race->GetNumCars() - 1);
}

mgRaceStandings* z8RaceRulesStandings(z8RaceRules* r) { return r ? r->race->Object()->coRace::GetStandings() : nullptr; }

bool z8RaceRulesStart(z8RaceRules* r, const std::vector<reCar*>& cars, reCar* subject, int laps, float frameTime) {
  if (!r) return false;
  RrShared& race = *r->race;
  r->started = true;
  race.cars = cars;
  race.subject = subject;
  race.rules = race.Object()->coRace::GetRaceRules();
  race.laps = laps;
  race.frameTime = frameTime;
  race.frame = &r->frame;
  coRaceHooks::Install(race.Race());
  coGameHooks::Install(race.Game());
  RrShared::s_current = &race;
  RrShared::s_previousHasView = coRaceControlHooks::s_hasView;
  coRaceControlHooks::s_hasView = [](const reCar* car) { return RrShared::s_current->Game()->HasView(car); };
  // The race observer's shortcut switch is the rules' (the race answers it).
  coRaceControlHooks::s_getShortCut = [] { return int32_t(RrShared::s_current->rules->GetShortCut()); };
  r->printer.cars = &race.cars;
  r->printer.frame = &r->frame;
  r->printer.accelerated = &race.accelerated;
  return true;
}



bool z8RaceRulesBeginSessions(z8RaceRules* r, coStateManager* states, int firstSession, float gameplay,
                              std::function<void()> placeOnGrid, std::function<void()> afterEventsInitialise) {
  if (!r) return false;
  RrShared& race = *r->race;
  race.states = states;
  race.afterEventsInitialise = std::move(afterEventsInitialise);
  race.printer = &r->printer;
  race.gameplay = gameplay;
  race.placeOnGrid = std::move(placeOnGrid);
  if (coRaceWeekend* weekend = dynamic_cast<coRaceWeekend*>(race.Race())) weekend->Register();
  if (coQuickRace* quick = dynamic_cast<coQuickRace*>(race.Race())) quick->Register();
  // The first used slot at or after the id.
  int32_t id = firstSession;
  while (id < 32 && !race.Session(id)) ++id;
  if (id >= 32) {
    std::fprintf(stderr, "race: no session at or after %d\n", firstSession);
    return false;
  }
  r->frame = 0;
  RrStartup(r, id);
  r->saved.reset(new RrSessionHooks());
  if (RrHasOptions()) mgGameModeOptions::GetInstance().m_raceLapLimit = race.laps;
  RrInstallSessionHooks();
  race.BeginSession();
  // The printer runs first after each session start's emptied lists.
  return true;
}

// The race's start-up as far as the harness runs it: the general generator
// seeded as the executor will, the 32 replay seeds ('seeds S0 .. S31'), and
// the forecasts of the race's sessions ('forecast K start= low= high= exp=
// dur=' a session id).
static void RrStartup(z8RaceRules* r, int32_t firstSession) {
  coRace* race = dynamic_cast<coRace*>(r->race->Race());
  if (!race) return;
  race->SetFirstSession(firstSession);
  std::unique_ptr<mlRandom> own(mlRandom::s_instance ? nullptr : new mlRandom);
  mlRandom::s_instance->m_state = uint32_t(r->seed) & 0xFFFFu;
  race->DrawReplaySeeds();
  std::printf("seeds");
  for (int32_t id = 0; id < coRace::c_sessionCount; ++id) std::printf(" %u", race->GetReplayRandomSeed(id));
  std::printf("\n");
  race->GetReplayRandom().SetSeed(race->GetReplayRandomSeed(0));
  race->InitialiseWeather();
  for (int32_t when = 0; when < 4; ++when) {
    const coRace::ForecastMade& f = race->GetForecastMade(when);
    if (f.made)
      std::printf("forecast %d start=%.6f low=%.6f high=%.6f exp=%.6f dur=%.1f\n", int(f.session), double(f.initial),
                  double(f.low), double(f.high), double(f.exponent), double(f.duration));
  }
}

void z8RaceRulesSetSeed(z8RaceRules* r, long seed) {
  if (r) r->seed = seed;
}

void z8RaceRulesSetStartLights(z8RaceRules* r, z8RaceStartLights* lights) {
  if (r) r->race->startLights = lights;
}

void z8RaceRulesScripts(z8RaceRules* r, long frame) {
  if (!r) return;
  r->frame = frame;
  r->race->RunScripts();
  r->race->rules->Update();
}

void z8RaceRulesGoTo(z8RaceRules* r, int session) {
  if (r) r->race->Object()->GoToSession(session, true);
}

void z8RaceRulesEndFrame(z8RaceRules* r) {
  if (r) r->race->Object()->MakePendingSessionChange();
}

void z8RaceRulesEnd(z8RaceRules* r) {
  if (r) r->race->EndSession();
}

int z8RaceRulesSessionID(const z8RaceRules* r) { return r ? int(r->race->CurrentID()) : -1; }

void z8RaceRulesAccelerateAt(z8RaceRules* r, long frame) {
  if (r) r->accelerateAt = frame;
}

bool z8RaceRulesAcceleratedStep(z8RaceRules* r, long frame) {
  if (!r) return false;
  r->frame = frame;
  if (frame == r->accelerateAt && !r->race->AccelerateTime(c_standingsAcceleration))
    std::fprintf(stderr, "race: time not accelerated at frame %ld (no lap samples)\n", frame);
  if (!r->race->accelerated) return false;
  r->race->simulator.Tick();
  return true;
}

bool z8RaceRulesAccelerated(const z8RaceRules* r) { return r && r->race->accelerated; }

void z8RaceRulesFrame(z8RaceRules* r, long frame, z8RaceHud* hud) {
  if (!r) return;
  gxHeadsUpDisplayConsole* shown = z8RaceHudConsole(hud, r->race->subject);
  for (const gxHeadsUpDisplayConsole::Message& m : r->race->console.GetMessages()) {
    // A timed session's running clock (a frame's message of priority 3,
    // every frame) is relayed but not printed.
    if (m.time <= r->race->frameTime && m.priority == gxHeadsUpDisplayConsole::Priority_3) {
      if (shown) shown->Print(m);
      continue;
    }
    std::string text;
    for (int l = 0; l < m.lineCount; ++l) text += (l ? " / " : "") + std::string(m.lines[l].text);
    std::printf("%ld console 0 \"%s\"\n", frame, text.c_str());
    if (shown) shown->Print(m);
  }
  r->race->console = gxHeadsUpDisplayConsole();
}

void z8RaceRulesStop(z8RaceRules* r) {
  if (!r) return;
  r->race->Normal();
  if (r->saved) r->saved->Restore();
  if (r->started) {
    coRaceHooks::Install(nullptr);
    coGameHooks::Install(nullptr);
    coRaceControlHooks::s_hasView = RrShared::s_previousHasView;
    coRaceControlHooks::s_getShortCut = nullptr;
    RrShared::s_current = nullptr;
  }
}

void z8RaceRulesDelete(z8RaceRules* r) {
  if (!r) return;
  delete r;
}

bool z8RaceRulesParseSimulate(const std::string& session) { return session == "qualifying"; }

bool z8RaceRulesSimulateQualifying(const std::string& folder, const std::string& trackName, int cars) {
  mgWorld* world = mgWorld::s_instance;
  mgMetaGame* game = mgMetaGame::s_instance;
  mgTrack* track = world ? world->GetTrack(zorString(trackName.c_str())) : nullptr;
  if (!game || !track) return false;
  if (!track->GetCarTransforms()) {
    bqTextFileInputStream in((folder + "/SimulationTransforms.sim").c_str());
    if (in.Good()) {
      bqSerialiser s(in);
      track->LoadCarTransforms(s);
    }
  }
  const mgCarTransforms* lap = track->GetCarTransforms();
  if (!lap || lap->GetTransforms().empty()) {
    std::fprintf(stderr, "race: %s has no reference lap to simulate qualifying on\n", trackName.c_str());
    return false;
  }
  // The session's cars stand in for the race's, which are made after the grid.
  const int n = std::min(cars, int(game->GetEntrantCount()));
  std::unique_ptr<reCar[]> stand(new reCar[size_t(n)]);
  std::unique_ptr<coCarRaceStatus[]> status(new coCarRaceStatus[size_t(n)]);
  mgRaceStandings standings;
  for (int i = 0; i < n; ++i) {
    coAttachCarRaceStatus(&stand[size_t(i)], &status[size_t(i)]);
    game->GetEntrant(i)->SetCar(&stand[size_t(i)]);
    standings.Add(game->GetEntrant(i));
  }
  mgSessionSimulator_Qualifying(&standings, track, reTime(), -1).Execute(false);
  for (int place = 0; place < standings.GetCount(); ++place) {
    const reEntrant* e = standings.GetEntrant(place);
    int c = 0;
    while (c < n && game->GetEntrant(c) != e) ++c;
    std::printf("grid %d %d %.3f\n", place + 1, c, double(status[size_t(c)].m_bestLap.TotalMilliseconds()) / 1000.0);
  }
  for (int i = 0; i < n; ++i) game->GetEntrant(i)->SetCar(nullptr);
  return true;
}
