// The race harness's race rules (z8_race_rules.h).
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "car/RE_Car.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_FileStream.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_RaceHooks.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "race/flow/CO_CarEventListener.h"
#include "race/flow/CO_CarEventListenerForConsole.h"
#include "race/flow/CO_RaceRules.h"
#include "race/flow/CO_RaceScript.h"
#include "race/flow/MG_SessionSimulator.h"
#include "shell/SH_GameConfig.h"
#include "tools/z8tool/z8_race_hud.h"
#include "tools/z8tool/z8_race_rules.h"
#include "view/GX_HeadsUpDisplayConsole.h"

bool z8RaceRulesParse(const std::string& race, bool* quick) {
  *quick = race == "quick";
  return race == "quick" || race == "weekend";
}

namespace {

// The race object and the game as far as race control asks them, over the
// harness's cars: one view, on the subject car.
class RrStandIn : public coRaceHooks, public coGameHooks {
 public:
  std::vector<reCar*> cars;
  reCar* subject = nullptr;
  coRaceRules* rules = nullptr;
  int32_t laps = 0, state = 0;
  float frameTime = 1.0f / 50.0f;
  gxHeadsUpDisplayConsole console;  // the subject's, relayed to its HUD each frame

  void SetControllerType(reCar*, int32_t) override {}
  bool ShowRaceRules(const reCar* car) override { return car == subject; }
  void SetSessionState(int32_t s) override { state = s; }
  int32_t GetSessionState() override { return state; }
  void PlaceCarInGarage(reCar*, bool) override {}
  // While time is accelerated only the scripts that allow it run; the
  // timing's frame runs the rest in the normal order.
  void ExecuteRaceScripts() override {
    for (coRaceScript* script : std::vector<coRaceScript*>(scripts))
      if (!accelerated || script->IsAccelerationCompatible()) script->Update();
  }
  float GetWeatherForecastMax() override { return 0.0f; }
  int32_t GetNumCars() override { return int32_t(cars.size()); }
  reCar* GetCar(int32_t i) override { return cars[size_t(i)]; }
  mgRaceStandings* GetStandings() override { return coRaceControlHooks::GetStandings(); }
  coCarEventManager* GetCarEventManager() override { return coCarEventManager::GetInstance(); }
  coRaceRules* GetRaceRules() override { return rules; }
  gxHeadsUpDisplayConsole* GetConsole(const reCar* car) override { return car == subject ? &console : nullptr; }
  int32_t GetSessionID() override { return 20; }
  bool IsReplaying() override { return false; }
  int32_t GetLapLimit() override { return laps; }
  bool IsTimed() override { return false; }
  float GetRemainingTime() override { return 0.0f; }
  bool IsBestTimeSession() override { return false; }
  float GetShortcutPenaltyMultiplier() override { return Config().m_shortcutPenaltyMultiplier; }
  float GetShortcutMinimumSpeed() override { return Config().m_shortcutMinimumSpeed; }
  reTime GetTimeLimit() override { return reTime(); }
  void AddRaceScript(coRaceScript* s) override { scripts.push_back(s); }
  void RemoveRaceScript(coRaceScript* s) override { scripts.erase(std::remove(scripts.begin(), scripts.end(), s), scripts.end()); }
  void ClearRaceScripts() override { scripts.clear(); }
  float GetRemainingSessionTime() override { return 0.0f; }
  void StopReplayRecording(bool) override {}
  void SetCarSimulation(bool) override {}
  reTime GetSessionTimer() override { return reTime(); }
  void StopSessionTimer() override {}
  void AddSession(int32_t, mgSession*) override {}
  mgSession* GetSession(int32_t) override { return nullptr; }
  mgSession* GetCurrentSession() override { return nullptr; }
  int32_t GetCurrentSessionID() override { return 20; }
  bool IsGoingBack() override { return false; }
  void GoToSession(int32_t, bool) override {}
  void FadeToSession(int32_t, bool) override {}
  void FadeToNextSession() override {}
  coStateManager* GetSessionStateManager() override { return nullptr; }
  void InitialiseStateManagers() override {}
  void PlaceAllCarsInPits() override {}
  void PlaceAllCarsOnGrid() override {}
  void PlaceAllCarsInGarage() override {}
  void PlaceAllCarsOnCustom() override {}
  void PlaceAllCarsOnParadeLap() override {}
  void SetUseCars(bool) override {}
  void StopReplayPlayback() override {}
  bool IsReplayPlaying() override { return false; }
  void SetStartSequence(bool) override {}
  int32_t GetDay() override { return 7; }
  int32_t GetDayTime() override { return 0; }
  void Shutdown() override {}
  std::vector<coRaceScript*> scripts;

  // The views' own answer; without a view on it, the subject is view 0's.
  int32_t HasView(const reCar* car) override {
    const int32_t v = s_previousHasView ? s_previousHasView(car) : -1;
    return v >= 0 ? v : car == subject ? 0 : -1;
  }
  static int32_t (*s_previousHasView)(const reCar*);
  static RrStandIn* s_current;
  reCar* GetViewSubject(int32_t view) override { return view == 0 ? subject : nullptr; }
  void ClearViewSubject(int32_t) override {}
  void ActivateView(int32_t) override {}
  void AimHelicopterCamera(reCar*) override {}
  void SetTrackIntroCamera(int32_t, bool) override {}
  int32_t GetActiveViewCount() override { return 1; }
  // Accelerated time: the race clock's tick is the factor times the frame,
  // the cars stand and the real-time simulator drives their laps.
  bool AccelerateTime(float factor) {
    if (accelerated || !simulator.Startup()) return false;
    accelerated = true;
    if (reSimulationTime* clock = reSimulationTime::s_instance) clock->SetTickDuration(factor * frameTime);
    return true;
  }
  void NormalTime() override {
    if (!accelerated) return;
    if (reSimulationTime* clock = reSimulationTime::s_instance) clock->SetTickDuration(frameTime);
    simulator.Shutdown();
    accelerated = false;
  }
  bool IsTimeAccelerated() override { return accelerated; }
  bool accelerated = false;
  mgRealTimeSessionSimulator simulator;
  float GetFrameTime() override { return frameTime; }
  void FinishGame() override {}
  void ShowStartLights() override {}
  void IlluminateStartLights(int32_t) override {}
  void RotateOffStartLights() override {}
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

  static const shGameConfigSetting& Config() {
    static const shGameConfigSetting s_defaults;
    return shGameConfig::s_instance ? shGameConfig::s_instance->m_activeSetting : s_defaults;
  }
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

int32_t (*RrStandIn::s_previousHasView)(const reCar*) = nullptr;
RrStandIn* RrStandIn::s_current = nullptr;

}  // namespace

struct z8RaceRules {
  RrStandIn standIn;
  coRaceRules rules;
  RrPrinter printer;
  long frame = -1;
  coCarEventListener_UpdateLapRecords lapRecords;
  coCarEventListener_SubjectCompleteLap subjectLap;
  coCarEventListener_PitRadioSubjectCompleteLap pitRadio;
  coCarEventListener_CompleteRace completeRace;
  coCarEventListener_LeadChange leadChange;
  coCarEventListener_IllegalOvertake illegalOvertake;
  coCarEventListener_BlueFlag blueFlag;
  coCarEventListener_BlueFlagOff blueFlagOff;
  coCarEventListener_SubjectCarGoingWrongWay wrongWay;
  coCarEventListener_KeepCameraOutOfPitsAfterRace keepCamera;
  coCarEventListener_StopGo stopGo;
  coCarEventListener_Disqualification disqualification;
  coCarEventListener_PitStopWarning pitWarning;
  coCarEventListener_AllPlayersFinishPostRaceShow postRace;
  coCarEventListenerForConsole console;
  coRaceScriptFinishRace finish;
  long accelerateAt = -1;
};

z8RaceRules* z8RaceRulesStart(bool quick, const std::vector<reCar*>& cars, const std::vector<reEntrant*>&,
                              reCar* subject, int laps, float frameTime) {
  coCarEventManager* events = coCarEventManager::GetInstance();
  if (!events) return nullptr;
  z8RaceRules* r = new z8RaceRules;
  r->standIn.cars = cars;
  r->standIn.subject = subject;
  r->standIn.rules = &r->rules;
  r->standIn.laps = laps;
  r->standIn.frameTime = frameTime;
  coRaceHooks::Install(&r->standIn);
  coGameHooks::Install(&r->standIn);
  RrStandIn::s_current = &r->standIn;
  RrStandIn::s_previousHasView = coRaceControlHooks::s_hasView;
  coRaceControlHooks::s_hasView = [](const reCar* car) { return RrStandIn::s_current->HasView(car); };
  // The race observer's shortcut switch is the rules' (the race answers it).
  coRaceControlHooks::s_getShortCut = [] { return int32_t(RrStandIn::s_current->rules->GetShortCut()); };
  // The race session's start: every rule off, then the race's switches.
  r->rules.Initialise();
  for (reCar* car : cars) r->rules.AddCar(car);
  r->rules.SetSessionStartSwitches(20, quick, false);
  r->printer.cars = &r->standIn.cars;
  r->printer.frame = &r->frame;
  r->printer.accelerated = &r->standIn.accelerated;
  r->standIn.AddRaceScript(&r->finish);
  // The printer runs first, so a finish shows the time before listeners
  // move on; the race's subscriptions follow.
  for (int e = 0; e < CarEvent_Count; e += 2) events->AddListener(mgCarEventType(e), &r->printer);
  events->AddListener(CarEvent_Checkpoint, &r->console);
  events->AddListener(CarEvent_Checkpoint, &r->pitWarning);
  events->AddListener(CarEvent_LapCompleted, &r->lapRecords);
  events->AddListener(CarEvent_SubjectLapCompleted, &r->subjectLap);
  events->AddListener(CarEvent_SubjectLapCompleted, &r->pitRadio);
  events->AddListener(CarEvent_RaceComplete, &r->completeRace);
  events->AddListener(CarEvent_StandingsSorted, &r->leadChange);
  events->AddListener(CarEvent_StandingsSorted, &r->illegalOvertake);
  events->AddListener(CarEvent_BlueFlag, &r->blueFlag);
  events->AddListener(CarEvent_BlueFlagOff, &r->blueFlagOff);
  events->AddListener(CarEvent_SubjectWrongWay, &r->wrongWay);
  events->AddListener(CarEvent_SubjectPitEntry, &r->keepCamera);
  events->AddListener(CarEvent_StopGo, &r->stopGo);
  events->AddListener(CarEvent_SubjectStopGo, &r->stopGo);
  events->AddListener(CarEvent_Disqualification, &r->disqualification);
  events->AddListener(CarEvent_PostRaceShowFinished, &r->postRace);
  return r;
}

void z8RaceRulesScripts(z8RaceRules* r, long frame) {
  if (!r) return;
  r->frame = frame;
  r->standIn.ExecuteRaceScripts();
  r->rules.Update();
}

void z8RaceRulesAccelerateAt(z8RaceRules* r, long frame) {
  if (r) r->accelerateAt = frame;
}

bool z8RaceRulesAcceleratedStep(z8RaceRules* r, long frame) {
  if (!r) return false;
  r->frame = frame;
  if (frame == r->accelerateAt && !r->standIn.AccelerateTime(c_standingsAcceleration))
    std::fprintf(stderr, "race: time not accelerated at frame %ld (no lap samples)\n", frame);
  if (!r->standIn.accelerated) return false;
  r->standIn.simulator.Tick();
  return true;
}

bool z8RaceRulesAccelerated(const z8RaceRules* r) { return r && r->standIn.accelerated; }

void z8RaceRulesFrame(z8RaceRules* r, long frame, z8RaceHud* hud) {
  if (!r) return;
  gxHeadsUpDisplayConsole* shown = z8RaceHudConsole(hud, r->standIn.subject);
  for (const gxHeadsUpDisplayConsole::Message& m : r->standIn.console.GetMessages()) {
    std::string text;
    for (int l = 0; l < m.lineCount; ++l) text += (l ? " / " : "") + std::string(m.lines[l].text);
    std::printf("%ld console 0 \"%s\"\n", frame, text.c_str());
    if (shown) shown->Print(m);
  }
  r->standIn.console = gxHeadsUpDisplayConsole();
}

void z8RaceRulesStop(z8RaceRules* r) {
  if (!r) return;
  r->standIn.NormalTime();
  coRaceHooks::Install(nullptr);
  coGameHooks::Install(nullptr);
  coRaceControlHooks::s_hasView = RrStandIn::s_previousHasView;
  coRaceControlHooks::s_getShortCut = nullptr;
  RrStandIn::s_current = nullptr;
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
