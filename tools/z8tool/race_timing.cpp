// The race harness's timing (z8_race_timing.h).
#include <cstdio>
#include <cstring>
#include <sstream>

#include "car/RE_Car.h"
#include "datadict/TJ_Dictionary.h"
#include "foundation/BQ_ZipArchive.h"
#include "game/RE_Time.h"
#include "metagame/MG_Utilities.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_StateManager.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_CheckpointObserver.h"
#include "race/RE_Entrant.h"
#include "shell/SH_GameConfig.h"
#include "tools/z8tool/z8_race_timing.h"

// Reads a comma-separated list, so "cars,timing" sets two flags and clears the third. An empty
// string, an empty word between commas or an unknown word gives false; flags set before the bad
// word stay set.
bool z8RaceTimingLog::Parse(const std::string& kinds) {
  cars = timing = events = false;
  std::stringstream in(kinds);
  std::string word;
  bool any = false;
  while (std::getline(in, word, ',')) {
    if (word == "cars")
      cars = true;
    else if (word == "timing")
      timing = true;
    else if (word == "events")
      events = true;
    else
      return false;
    any = true;
  }
  return any;
}

namespace {

double RtSeconds(const reTime& t) { return double(t.TotalMilliseconds()) / 1000.0; }

}  // namespace

// Holds the state of one timed race. BeforeCars moves the cars through the checkpoints and updates
// standings, states and events; the two nested listeners bring events and state changes back to
// OnEvent and OnState, which print the log and keep the lap times. The cars, entrants, statuses
// and raceTimes vectors share one index, the car number in the printed lines.
struct z8RaceTiming::Impl {
  // Prints the car events, finishes a car's race on its race-complete event.
  class Listener : public coCarEventListener {
   public:
    explicit Listener(Impl* impl) : m_impl(impl) {}
    void Execute(mgCarEventType event, reCar* car, void* data) override { m_impl->OnEvent(event, car, data); }

   private:
    Impl* m_impl;
  };
  // Starts the lap timers at the green of a standing start, as the start
  // lights do.
  class Green : public coStateListener {
   public:
    explicit Green(Impl* impl) : m_impl(impl) {}
    void Execute(int state) override { m_impl->OnState(state); }

   private:
    Impl* m_impl;
  };

  // Both listeners keep this pointer, so an Impl must stay at one address; z8RaceTiming holds it
  // on the heap.
  Impl() : listener(this), green(this) {}

  // Gives -1 for a car that is not timed here, which the event log prints as it is.
  int IndexOf(const reCar* car) const {
    for (size_t i = 0; i < cars.size(); ++i)
      if (cars[i] == car) return int(i);
    return -1;
  }

  // The raw event is logged first, even for a car without a race status; everything after that
  // needs the status.
  void OnEvent(mgCarEventType event, reCar* car, void* data) {
    const int c = IndexOf(car);
    coCarRaceStatus* s = coGetCarRaceStatus(car);
    if (log.events) {
      // Only for this event is data read as a second car, whose index is printed too.
      if (event == CarEvent_StandingsSorted)
        std::printf("%ld event %d %d %d\n", frame, int(event), c, IndexOf(static_cast<reCar*>(data)));
      else
        std::printf("%ld event %d %d\n", frame, int(event), c);
    }
    if (!s) return;
    if (event == CarEvent_Checkpoint && log.timing) {
      const reCheckpoint* line = s->m_checkpointStatus.m_current;
      // The line's observer value 0 serves as the split number, and also as the index into
      // m_splitTimes. Zero means the line is no split, so nothing is printed.
      const int split = line ? line->GetObserverValue(0) : 0;
      if (split != 0 && !s->m_finishedRace)
        std::printf("%ld split %d %d time=%.3f\n", frame, c, split, RtSeconds(s->m_splitTimes[split]));
    } else if (event == CarEvent_LapCompleted && log.timing) {
      // raceTimes still holds the race time at the end of the previous lap: 185.5 now and 95.0
      // then make a lap of 90.5 seconds.
      const reTime lap = s->m_raceTime - raceTimes[size_t(c)];
      std::printf("%ld lap %d %d time=%.3f race=%.3f best=%.3f legal=%d\n", frame, c, int(s->m_lapCount - 1),
                  RtSeconds(lap), RtSeconds(s->m_raceTime), RtSeconds(s->m_bestLap), s->m_lastLapLegal ? 1 : 0);
    } else if (event == CarEvent_RaceComplete && !s->m_finishedRace) {
      // When race scripts are set, marking the car as finished is left to them.
      if (!scripts) s->SetFinishedRace();
      if (log.timing) std::printf("%ld finish %d place=%d\n", frame, c, standings->GetPlace(entrants[size_t(c)]) + 1);
    }
    // Stored after the lap line above has used the old value, since storing it first would make
    // every lap zero. It is done whatever the log options are, because PrintStandings measures the
    // current lap from it.
    if (event == CarEvent_LapCompleted) raceTimes[size_t(c)] = s->m_raceTime;
  }

  void OnState(int state) {
    if (log.events && !sessionsDriveStates) std::printf("%ld state %d\n", frame, state);
    // On a rolling start the lap timers are not started here.
    if (state == SessionState_Green && !rollingStart)
      for (coCarRaceStatus* s : statuses) s->m_lapTimer.Start(0.0f);
  }

  z8RaceTimingLog log;
  std::function<void(long)> scripts;
  std::function<bool(long)> accelerated;
  bool sessionsDriveStates = false;
  // Lines printed before the first BeforeCars carry frame -1.
  long frame = -1;
  bool rollingStart = false;
  int laps = 0;
  std::vector<reCar*> cars;
  std::vector<reEntrant*> entrants;
  // The cars' race statuses: the race's where the race registered the cars,
  // else the timing's own.
  std::vector<coCarRaceStatus*> statuses;
  // The cars and the statuses vector hold pointers into this one, so it must not grow or be
  // replaced while they are in use.
  std::vector<coCarRaceStatus> ownStatuses;
  std::vector<reTime> raceTimes;
  reSimulationTime clock;
  std::unique_ptr<reCheckpointManager> checkpoints;
  std::unique_ptr<coCPRaceObserver> raceObserver;
  std::unique_ptr<coCPPitObserver> pitObserver;
  mgRaceStandings ownStandings;
  // Points at the timing's own standings until UseRaceRegistration swaps in the race's.
  mgRaceStandings* standings = &ownStandings;
  bool registered = false;  // by the race: statuses, standings, car events
  coStateManager sessionState;
  coStateManager challengeState;
  coCarEventManager events;
  Listener listener;
  Green green;
};

namespace {

// The hook functions below get no instance, so they find the timing here. Only one timing can
// answer the hooks at a time, the one whose Start last succeeded.
z8RaceTiming::Impl* s_rtCurrent = nullptr;

reEntrant* RtEntrant(const reCar* car) {
  const int i = s_rtCurrent ? s_rtCurrent->IndexOf(car) : -1;
  return i >= 0 ? s_rtCurrent->entrants[size_t(i)] : nullptr;
}
mgRaceStandings* RtStandings() { return s_rtCurrent ? s_rtCurrent->standings : nullptr; }
// Without a current timing the limit is -1.
int32_t RtLapLimit() { return s_rtCurrent ? s_rtCurrent->laps : -1; }
int32_t RtSessionID() { return 20; }
bool RtRollingStart() { return s_rtCurrent && s_rtCurrent->rollingStart; }
const mgEntrantPlaceComparator* RtComparator() { return &c_entrantPlaceComparatorLapCount; }

}  // namespace

z8RaceTiming::z8RaceTiming() : m_impl(new Impl()) {}

z8RaceTiming::~z8RaceTiming() {
  // The hooks are cleared only by the timing that they serve, so destroying an older one does not
  // cut off its successor.
  if (s_rtCurrent == m_impl.get()) {
    s_rtCurrent = nullptr;
    coRaceControlHooks::s_getEntrant = nullptr;
    coRaceControlHooks::s_getStandings = nullptr;
    coRaceControlHooks::s_getLapLimit = nullptr;
    coRaceControlHooks::s_getSessionID = nullptr;
    coRaceControlHooks::s_isRollingStart = nullptr;
    coRaceControlHooks::s_getEntrantPlaceComparator = nullptr;
  }
  // The observers were built on the checkpoint manager and registered with it; all three are
  // released here in a fixed order, the manager last.
  m_impl->raceObserver.reset();
  m_impl->pitObserver.reset();
  m_impl->checkpoints.reset();
}

// Loads the track's lines, installs the hooks and sets up the session. Cars and entrants must
// match index by index. On false there is no checkpoint manager, which BeforeCars needs, and the
// hooks have not been touched.
bool z8RaceTiming::Start(const std::string& folder, const std::string& model, const std::vector<reCar*>& cars,
                         const std::vector<reEntrant*>& entrants, int laps, bool rollingStart,
                         const z8RaceTimingLog& log) {
  Impl& m = *m_impl;
  m.log = log;
  m.laps = laps;
  m.rollingStart = rollingStart;
  m.cars = cars;
  m.entrants = entrants;
  // As the race loads a track's lines: the database unless the configuration
  // asks for the text form; a failed load leaves the race without any.
  const shGameConfig* config = shGameConfig::s_instance;
  // Without a configuration the database form is used.
  const bool database = !config || config->m_activeSetting.m_loadTrumelCheckpoints;
  m.checkpoints.reset(new reCheckpointManager());
  bool loaded;
  if (database) {
    // A database opens from its own folder: the archive is searched under
    // the current path while it loads (as the world's databases are).
    bqZipFileDirectory& zip = bqZipFileDirectory::GetDirectory();
    const bool addPath = zip.AddPath();
    zip.UseCurrentPath(true);
    // The dictionary goes first, and the database is tried only if it loaded.
    loaded = m.checkpoints->LoadTrumelDictionary("checkpnt.tmd") &&
             m.checkpoints->LoadAndInitialiseFromTrumelDB(zorString((folder + "\\checkpnt.tdb").c_str()));
    // Puts back the earlier search setting whether or not the load worked, so later file lookups
    // are unaffected.
    zip.UseCurrentPath(addPath);
  } else
    loaded = m.checkpoints->Load(zorString((folder + "/" + model + "_checkpoints.qtxt").c_str()));
  // A file that loads but holds no checkpoints counts as a failure too.
  if (!loaded || m.checkpoints->GetCheckpointCount() == 0) {
    m.checkpoints.reset();
    std::fprintf(stderr, "race: no checkpoints in %s: its laps cannot be timed\n", folder.c_str());
    return false;
  }
  m.raceObserver.reset(new coCPRaceObserver(m.checkpoints.get()));
  m.pitObserver.reset(new coCPPitObserver(m.checkpoints.get()));
  m.checkpoints->RegisterObserver(m.raceObserver.get());
  m.checkpoints->RegisterObserver(m.pitObserver.get());
  m.checkpoints->SetTestAll(!config || config->m_activeSetting.m_testAllCheckpoints);

  // Set before the session is prepared, because the set-up below already asks coRaceControlHooks
  // whether the start is rolling.
  s_rtCurrent = &m;
  coRaceControlHooks::s_getEntrant = &RtEntrant;
  coRaceControlHooks::s_getStandings = &RtStandings;
  coRaceControlHooks::s_getLapLimit = &RtLapLimit;
  coRaceControlHooks::s_getSessionID = &RtSessionID;
  coRaceControlHooks::s_isRollingStart = &RtRollingStart;
  coRaceControlHooks::s_getEntrantPlaceComparator = &RtComparator;

  // The session's start: statuses reset, observers given their lines, cars
  // placed into their zones, listeners subscribed, states initialised.
  m.raceTimes.assign(cars.size(), reTime());
  m.statuses.clear();
  // A registered race has its own statuses, standings entries and car events, so the pointers are
  // only collected; adding the cars again would enter them twice.
  if (m.registered) {
    for (reCar* car : cars) m.statuses.push_back(coGetCarRaceStatus(car));
  } else {
    // Sized in one go before any address is taken, so the pointers handed out in the loop stay
    // valid.
    m.ownStatuses = std::vector<coCarRaceStatus>(cars.size());
    for (size_t i = 0; i < cars.size(); ++i) {
      coAttachCarRaceStatus(cars[i], &m.ownStatuses[i]);
      m.ownStatuses[i].ResetStatus();
      m.statuses.push_back(&m.ownStatuses[i]);
      entrants[i]->SetCar(cars[i]);
      m.events.AddCar(cars[i]);
      m.standings->Add(entrants[i]);
    }
  }
  m.checkpoints->InitialiseObservers();
  m.raceObserver->m_rollingStart = coRaceControlHooks::IsRollingStart();
  for (reCar* car : cars) m.checkpoints->InitialiseCarZone(car);
  m.events.Initialise();
  // Steps by two, so only the even event values reach the listener. SubscribeLog uses the same
  // loop, and the two should change together.
  for (int e = 0; e < CarEvent_Count; e += 2) m.events.AddListener(mgCarEventType(e), &m.listener);
  // Subscribed before the states are initialised, so the listener is in place when BeforeCars sets
  // green on frame 0.
  m.sessionState.Subscribe(SessionState_Green, coStateManager::OnEntry, &m.green);
  m.sessionState.Initialise(SessionState_None);
  m.challengeState.Initialise(ChallengeState_None);
  return true;
}

// Has to come before Start, which reads the registered flag to choose whose statuses to use. It
// refuses null standings, and also a race whose cars' events go to another event manager than this
// one.
bool z8RaceTiming::UseRaceRegistration(mgRaceStandings* standings) {
  Impl& m = *m_impl;
  if (!standings || coCarEventManager::GetInstance() != &m.events) return false;
  m.registered = true;
  m.standings = standings;
  return true;
}

// Runs one frame of timing and needs a successful Start. The checkpoints come before the
// standings, so places are worked out from this frame's crossings; scripts follow the state
// updates and the car events come last.
void z8RaceTiming::BeforeCars(long frame, float frameTime) {
  Impl& m = *m_impl;
  m.frame = frame;
  m.clock.Tick(frameTime);
  // Frame 0 is the green, unless the sessions set the states themselves.
  if (frame == 0 && !m.sessionsDriveStates) m.sessionState.SetState(SessionState_Green);
  // When the accelerated step returns true it replaces the rest of the frame. The frame number and
  // the clock have moved on by then.
  if (m.accelerated && m.accelerated(frame)) return;
  for (reCar* car : m.cars) m.checkpoints->UpdateForCar(car);
  m.standings->Update();
  m.sessionState.Update();
  m.challengeState.Update();
  if (m.scripts) m.scripts(frame);
  m.events.Update();
}

// Setting scripts also changes who finishes a car: OnEvent then no longer calls SetFinishedRace.
void z8RaceTiming::SetRaceScripts(std::function<void(long)> scripts) { m_impl->scripts = std::move(scripts); }

void z8RaceTiming::SetAcceleratedStep(std::function<bool(long)> step) { m_impl->accelerated = std::move(step); }

coStateManager* z8RaceTiming::GetSessionStates() { return &m_impl->sessionState; }

// When on, BeforeCars does not set green on frame 0 and OnState prints no state lines.
void z8RaceTiming::SetSessionsDriveStates(bool on) { m_impl->sessionsDriveStates = on; }

void z8RaceTiming::SubscribeLog() {
  for (int e = 0; e < CarEvent_Count; e += 2) m_impl->events.AddListener(mgCarEventType(e), &m_impl->listener);
}

bool z8RaceTiming::AllFinished() const {
  for (const coCarRaceStatus* s : m_impl->statuses)
    if (!s->m_finishedRace) return false;
  // A race without cars is not finished, so an empty list gives false.
  return !m_impl->statuses.empty();
}

void z8RaceTiming::PrintStandings() const {
  const Impl& m = *m_impl;
  if (!m.log.timing) return;
  std::printf("standings\n");
  for (int p = 0; p < m.standings->GetCount(); ++p) {
    const reEntrant* e = m.standings->GetEntrant(p);
    // Standings run in order of place, so the car's own index is looked up to reach its status and
    // lap start. The entrant's car must therefore be one that was given to Start.
    const int c = m.IndexOf(e->GetCar());
    const coCarRaceStatus& s = *m.statuses[size_t(c)];
    // The meta-game's normalised position, and the pace against the
    // reference lap over the lap being driven.
    const float position = mgUtilities::GetNormalisedPosition(e->GetCar());
    // Race time since the car last completed a lap, or since the start if it has not completed
    // one.
    const reTime intoLap = s.m_raceTime - m.raceTimes[size_t(c)];
    const reTime behind = mgUtilities::EstimateLapTimeDifferential(position, intoLap, reTime());
    // Places count from 0 and are printed from 1. The lap count includes the lap being driven, so
    // 3 prints as 2 laps, while 0 stays 0. The difference carries its sign: 1250 milliseconds
    // prints as +1.250.
    std::printf("%2d car %d entrant %d laps %d race=%.3f best=%.3f %s pos=%.4f diff=%+.3f\n", p + 1, c,
                int(e->GetID()), int(s.m_lapCount > 0 ? s.m_lapCount - 1 : 0), RtSeconds(s.m_raceTime),
                RtSeconds(s.m_bestLap), s.m_finishedRace ? "finished" : "running", double(position),
                double(behind.TotalMilliseconds()) / 1000.0);
  }
}
