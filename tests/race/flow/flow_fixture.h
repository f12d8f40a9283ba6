/*
 * Stands in for the running game, so that rules and listeners can be stepped frame by frame and
 * judged by what they ask for. Constructing a FlowRace points the global hooks at its recording
 * doubles and destroying it takes them away, so two must not be alive at once. A test calls
 * MakeCars first, sets speeds and statuses, and then steps with Frame, Run or RunUntil or calls a
 * listener itself. Requests to the race or game are mostly kept as short strings in asked, queries
 * answer from public fields set beforehand, and car events land in the EventLog.
 */
#pragma once
// A small race for the rules and listeners: a 1 km straight loop of track
// sectors, up to four cars with race statuses and entrants in standings,
// the car-event manager with a log of every event, a 60 Hz clock, and
// recording doubles of the race and game hooks (one real console per car).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsWheel.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "game/RE_Time.h"
#include "metagame/MG_Options.h"
#include "race/CO_CarEventManager.h"
#include "race/CO_CarRaceStatus.h"
#include "race/CO_RaceControlHooks.h"
#include "race/CO_RaceHooks.h"
#include "race/CO_StateManager.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "race/RE_TrackSector.h"
#include "race/flow/CO_RaceRules.h"
#include "race/flow/MG_Session.h"
#include "view/GX_HeadsUpDisplayConsole.h"
#include "z8_restore.h"

namespace flowtest {

using T = reEntrant::Type;
constexpr T H = reEntrant::Type_Player;
constexpr T A = reEntrant::Type_AI;
// Size of the car, status, entrant and speed arrays. MakeCars does not check it, so a race takes
// four cars at most.
constexpr int c_cars = 4;
constexpr float c_dt = 1.0f / 60.0f;
// Must equal the length of the sectors FlowRace builds, ten of 100 m, because Frame wraps
// distances and counts laps at this value.
constexpr float c_trackLength = 1000.0f;

// The session a recorded race reports as current while none is registered
// under its id: its queries answer from the race's fields, so a test sets
// the session's lap limit, clock and kind on the race.
template <class Race>
class FieldSession : public mgSession {
 public:
  // Binds the reference and reads nothing, as the race is still being constructed when it creates
  // this session.
  explicit FieldSession(const Race& race) : m_fields(race) {}
  bool IsTimed() const override { return m_fields.timed; }
  reTime GetTimeLimit() const override { return m_fields.timeLimit; }
  int32_t GetLapLimit() const override { return m_fields.lapLimit; }
  bool IsReplaying() const override { return m_fields.replaying; }
  // The two comparators are objects of different classes, so one arm is cast to the common base to
  // give the conditional a single type.
  const mgEntrantPlaceComparator* GetEntrantPlaceComparator() const override {
    return m_fields.bestTime ? static_cast<const mgEntrantPlaceComparator*>(&c_entrantPlaceComparatorBestTime)
                             : &c_entrantPlaceComparatorLapCount;
  }

 private:
  // A reference, so a field changed in the middle of a test shows in the next query.
  const Race& m_fields;
};

// The recorded race over any race interface (the weekend's and the quick
// race's too).
template <class Base>
class RecordingRaceT : public Base {
 public:
  FieldSession<RecordingRaceT> fieldSession{*this};
  std::vector<std::string> asked;
  // A car without an entry has no console; MakeCars makes entries for human cars.
  std::map<const reCar*, gxHeadsUpDisplayConsole> consoles;
  std::vector<reCar*> cars;
  mgRaceStandings* standings = nullptr;
  coRaceRules* rules = nullptr;
  coCarEventManager* events = nullptr;
  // As long as nothing is registered under this session id, GetCurrentSession falls back to
  // fieldSession.
  int32_t session = 20, state = 0, lapLimit = 10;
  bool showRules = true, replaying = false, timed = false, bestTime = false;
  float forecast = 0.0f, remaining = 0.0f;

  void SetControllerType(reCar* car, int32_t type) override { asked.push_back(Name(car) + " controller " + std::to_string(type)); }
  bool ShowRaceRules(const reCar*) override { return showRules; }
  // The state is stored before the manager is told, so a listener that asks for it during the
  // change already gets the new one. Without a state manager the call is just stored and logged.
  void SetSessionState(int32_t s) override {
    state = s;
    asked.push_back("state " + std::to_string(s));
    if (stateManager) stateManager->SetState(s);
  }
  int32_t GetSessionState() override { return state; }
  void PlaceCarInGarage(reCar* car, bool) override { asked.push_back(Name(car) + " garage"); }
  void ExecuteRaceScripts() override { asked.push_back("scripts"); }
  float GetWeatherForecastMax() override { return forecast; }
  int32_t GetNumCars() override { return int32_t(cars.size()); }
  reCar* GetCar(int32_t i) override { return cars[size_t(i)]; }
  mgRaceStandings* GetStandings() override { return standings; }
  coCarEventManager* GetCarEventManager() override { return events; }
  coRaceRules* GetRaceRules() override { return rules; }
  // Looks up with find, since indexing the map would create a console for each car that is asked
  // about. AI cars get null unless a test adds an entry.
  gxHeadsUpDisplayConsole* GetConsole(const reCar* car) override {
    auto it = consoles.find(car);
    return it == consoles.end() ? nullptr : &it->second;
  }
  void AddRaceScript(coRaceScript* s) override { scripts.push_back(s); }
  // Takes out the first match and stops, as the erase shifts the indices behind it. A script that
  // is not listed changes nothing.
  void RemoveRaceScript(coRaceScript* s) override {
    for (size_t i = 0; i < scripts.size(); ++i)
      if (scripts[i] == s) {
        scripts.erase(scripts.begin() + long(i));
        break;
      }
  }
  void ClearRaceScripts() override { scripts.clear(); }
  float GetRemainingSessionTime() override { return remaining; }
  void StopReplayRecording(bool keep) override { asked.push_back(std::string("stop recording") + (keep ? " keep" : "")); }
  void SetCarSimulation(bool on) override {
    carSimulation = on;
    asked.push_back(std::string("car simulation ") + (on ? "on" : "off"));
  }
  reTime GetSessionTimer() override { return sessionTimer; }
  std::vector<coRaceScript*> scripts;
  reTime timeLimit, sessionTimer;
  bool carSimulation = false;
  void StopSessionTimer() override { asked.push_back("stop timer"); }
  void AddSession(int32_t id, mgSession* s) override { sessions[id] = s; }
  mgSession* GetSession(int32_t id) override {
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second;
  }
  // Never null. A session registered under the current id wins, and then lapLimit, timed and the
  // other session fields no longer decide the answers.
  mgSession* GetCurrentSession() override {
    mgSession* s = GetSession(session);
    return s ? s : &fieldSession;
  }
  int32_t GetCurrentSessionID() override { return session; }
  bool IsGoingBack() override { return goingBack; }
  void GoToSession(int32_t id, bool sim) override { asked.push_back("go to " + std::to_string(id) + (sim ? " simulate" : "")); }
  void FadeToSession(int32_t id, bool sim) override { asked.push_back("fade to " + std::to_string(id) + (sim ? " simulate" : "")); }
  void FadeToNextSession() override { asked.push_back("fade to next"); }
  coStateManager* GetSessionStateManager() override { return stateManager; }
  void InitialiseStateManagers() override {
    asked.push_back("initialise states");
    if (stateManager) stateManager->Initialise(SessionState_None);
  }
  void PlaceAllCarsInPits() override { asked.push_back("place pits"); }
  void PlaceAllCarsOnGrid() override { asked.push_back("place grid"); }
  void PlaceAllCarsInGarage() override { asked.push_back("place garage"); }
  void PlaceAllCarsOnCustom() override { asked.push_back("place custom"); }
  void PlaceAllCarsOnParadeLap() override { asked.push_back("place parade"); }
  void SetUseCars(bool use) override { asked.push_back(std::string("use cars ") + (use ? "on" : "off")); }
  void StopReplayPlayback() override { asked.push_back("stop playback"); }
  bool IsReplayPlaying() override { return replayPlaying; }
  void SetStartSequence(bool on) override { asked.push_back(std::string("start sequence ") + (on ? "on" : "off")); }
  int32_t GetDay() override { return 7; }
  int32_t GetDayTime() override { return 0; }
  std::map<int32_t, mgSession*> sessions;
  coStateManager* stateManager = nullptr;
  bool goingBack = false, replayPlaying = false;

  // Cars are named by their place in the list, so the logged strings read the same in each run,
  // unlike pointers. A null or unlisted car becomes "car?".
  std::string Name(const reCar* car) const {
    for (size_t i = 0; i < cars.size(); ++i)
      if (cars[i] == car) return "car" + std::to_string(i);
    return "car?";
  }
  // Every text on a car's console, oldest first, lines joined by "|".
  std::vector<std::string> Texts(const reCar* car) {
    // Leaves the messages in the console, so a test that wants just the new ones must empty it
    // itself. A car without a console gives an empty list.
    std::vector<std::string> out;
    if (gxHeadsUpDisplayConsole* c = GetConsole(car))
      for (const gxHeadsUpDisplayConsole::Message& m : c->GetMessages()) {
        std::string t;
        for (int l = 0; l < m.lineCount; ++l) t += (l ? "|" : "") + std::string(m.lines[l].text);
        out.push_back(t);
      }
    return out;
  }
};

// Shutdown is overridden here and not in the template, so the template's other bases need not
// declare it.
class RecordingRace : public RecordingRaceT<coRaceHooks> {
 public:
  void Shutdown() override { asked.push_back("shutdown"); }
};

class RecordingGame : public coGameHooks {
 public:
  std::vector<std::string> asked;
  // Car to view index. A car has at most one view, and SetViewSubject keeps each view to one car.
  std::map<const reCar*, int32_t> views;
  int32_t activeViews = 1;
  bool accelerated = false;
  int32_t HasView(const reCar* car) override {
    auto it = views.find(car);
    return it == views.end() ? -1 : it->second;
  }
  // The reverse of HasView, by a scan of the map. The keys are const pointers, hence the cast for
  // the hook's return type.
  reCar* GetViewSubject(int32_t view) override {
    for (const auto& v : views)
      if (v.second == view) return const_cast<reCar*>(v.first);
    return nullptr;
  }
  // Logs the request and leaves views alone, so HasView goes on giving the car's view afterwards.
  void ClearViewSubject(int32_t view) override { asked.push_back("clear subject " + std::to_string(view)); }
  void ActivateView(int32_t view) override { asked.push_back("activate " + std::to_string(view)); }
  void AimHelicopterCamera(reCar*) override { asked.push_back("helicopter"); }
  void SetTrackIntroCamera(int32_t view, bool fade) override {
    asked.push_back("intro " + std::to_string(view) + (fade ? " fade" : ""));
  }
  int32_t GetActiveViewCount() override { return activeViews; }
  void NormalTime() override {
    accelerated = false;
    asked.push_back("normal time");
  }
  bool IsTimeAccelerated() override { return accelerated; }
  float GetFrameTime() override { return c_dt; }
  void FinishGame() override { asked.push_back("finish game"); }
  void ShowStartLights() override { asked.push_back("lights shown"); }
  void IlluminateStartLights(int32_t n) override { asked.push_back("lights " + std::to_string(n)); }
  void RotateOffStartLights() override { asked.push_back("lights rotate off"); }
  void DeactivateView(int32_t v) override { asked.push_back("deactivate " + std::to_string(v)); }
  void UnPause(int32_t player, int32_t reason) override {
    asked.push_back("unpause " + std::to_string(player) + " " + std::to_string(reason));
  }
  int32_t GetViewCount() override { return 2; }
  // Drops the view's earlier car before setting the new one, or GetViewSubject would find two.
  // With car 0 on view 0, giving view 0 to car 1 leaves car 0 without a view. A null car just
  // empties the view.
  void SetViewSubject(int32_t v, reCar* car) override {
    // The loop header has no increment because erase already returns the next entry.
    for (auto it = views.begin(); it != views.end();)
      it = it->second == v ? views.erase(it) : std::next(it);
    if (car) views[car] = v;
    asked.push_back("subject " + std::to_string(v) + (car ? "" : " none"));
  }
  void SetViewPlayerIndex(int32_t v, int32_t p) override {
    asked.push_back("player index " + std::to_string(v) + " " + std::to_string(p));
  }
  void SetPlayerCamera(int32_t v) override { asked.push_back("player camera " + std::to_string(v)); }
  void NotifyCarChanged(int32_t v, reCar*) override { asked.push_back("car changed " + std::to_string(v)); }
  void SetReplayCamera(int32_t v) override { asked.push_back("replay camera " + std::to_string(v)); }
  void SetPreRaceCamera(int32_t v) override { asked.push_back("pre-race camera " + std::to_string(v)); }
  bool IsPreRaceCameraDone() override { return preRaceDone; }
  void SetReplayCameraMode(int32_t v, int32_t m) override {
    asked.push_back("replay mode " + std::to_string(v) + " " + std::to_string(m));
  }
  // Null until a test fills hudConsoles. The pointer goes into the vector, so the vector must not
  // be resized while one is in use.
  gxHeadsUpDisplayConsole* GetHudConsole(int32_t v) override { return v < int32_t(hudConsoles.size()) ? &hudConsoles[size_t(v)] : nullptr; }
  std::vector<gxHeadsUpDisplayConsole> hudConsoles;
  bool preRaceDone = false;
};

class EventLog : public coCarEventListener {
 public:
  std::vector<std::pair<int, int>> events;  // event, car index
  // Must be set before the first event; FlowRace points it at the race's own list, so cars added
  // later are found too.
  std::vector<reCar*>* cars = nullptr;
  // Turns the car into its index; a null or unlisted car is logged as -1.
  void Execute(mgCarEventType e, reCar* car, void*) override {
    int c = -1;
    for (size_t i = 0; i < cars->size(); ++i)
      if ((*cars)[i] == car) c = int(i);
    events.emplace_back(int(e), c);
  }
  int Count(int event, int car) const {
    int n = 0;
    for (const auto& e : events) n += e.first == event && e.second == car;
    return n;
  }
};

// The race (one per case): car i is entrant i (types given), all on lap 2 at distance 0.
class FlowRace {
 public:
  FlowRace() {
    // Comes before the assignment below because it is handed the pointer that is still installed.
    m_restore(mgGameModeOptions::s_instance);
    mgGameModeOptions::s_instance = &m_options;
    m_options.m_rules = 2;
    m_options.m_catchupEnabled = false;
    coRaceControlHooks::Reset();
    // The hook lambdas capture nothing and find the race through s_current, so they work between
    // its setting below and the destructor. They read the fields at each call, so a test can
    // change m_pointMax or m_handling at any moment.
    coRaceControlHooks::s_getEntrant = [](const reCar* car) -> reEntrant* {
      return s_current->EntrantOf(car);
    };
    coRaceControlHooks::s_getStandings = [] { return &s_current->m_standings; };
    coRaceControlHooks::s_getShortcutPointMax = [] { return s_current->m_pointMax; };
    coRaceControlHooks::s_getPlayerHandling = [] { return s_current->m_handling; };
    s_current = this;
    for (int k = 0; k < 10; ++k) {
      reTrackSector* s = new reTrackSector();
      // Sectors lie end to end along x, 20 m wide. For k = 3 the corners run from x = 300 to 400
      // and the distance before the sector is 300.
      const float x0 = 100.0f * float(k);
      s->m_vertices[0] = mlVector2D(x0, 10.0f);
      s->m_vertices[1] = mlVector2D(x0 + 100.0f, 10.0f);
      s->m_vertices[2] = mlVector2D(x0 + 100.0f, -10.0f);
      s->m_vertices[3] = mlVector2D(x0, -10.0f);
      s->CalculateNormals();
      s->m_sectorDistance = 100.0f;
      s->m_totalPriorSectorDistance = x0;
      m_sectors.AddTrackSector(s);
    }
    {
      bqBinaryGrowingOutputStream out;
      bqSerialiser s(out);
      m_sectors.Serialise(s);
    }
    m_clock.SetTickDuration(c_dt);
    m_clock.Tick(c_dt);
    reEntrant::SetMaxID(22);
    m_log.cars = &m_race.cars;
    m_race.standings = &m_standings;
    m_race.rules = &m_rules;
    m_race.events = &m_events;
    // Installed last, when the race double already has its standings, rules and events.
    coRaceHooks::Install(&m_race);
    coGameHooks::Install(&m_game);
  }
  // The body runs before the members are destroyed, so the global hooks let go of the doubles
  // while these still exist.
  ~FlowRace() {
    coRaceHooks::Install(nullptr);
    coGameHooks::Install(nullptr);
    coRaceControlHooks::Reset();
    // The id table is static, so its slots must not keep pointing at this race's entrants.
    for (int i = 0; i < m_count; ++i) m_entrants[i].ReleaseID();
    s_current = nullptr;
  }
  // Cars of the given entrant types (0 human, 1 AI); human cars get a console.
  void MakeCars(std::initializer_list<reEntrant::Type> types) {
    for (reEntrant::Type t : types) {
      // Car, status and entrant share one index, which is also the entrant's id and the car number
      // in the logs.
      const int i = m_count++;
      m_entrants[i].SetType(t);
      m_entrants[i].SetID(i);
      m_entrants[i].SetCar(&m_cars[i]);
      coAttachCarRaceStatus(&m_cars[i], &m_status[i]);
      // The three lap counters start equal, so no lap seems to have been gained or lost before the
      // first update.
      m_status[i].m_lapCount = m_status[i].m_lapProgress = m_status[i].m_previousUpdateLapCount = 2;
      m_race.cars.push_back(&m_cars[i]);
      m_standings.Add(&m_entrants[i]);
      m_rules.AddCar(&m_cars[i]);
      m_events.AddCar(&m_cars[i]);
      // Indexing the map is enough to create the empty console.
      if (t == reEntrant::Type_Player) m_race.consoles[&m_cars[i]];
    }
    // Registers the log for the even event values. An odd one does not reach it through here, so
    // Count would stay at 0 and RunUntil would give -1.
    for (int e = 0; e < CarEvent_Count; e += 2) m_events.AddListener(mgCarEventType(e), &m_log);
  }
  reEntrant* EntrantOf(const reCar* car) {
    for (int i = 0; i < m_count; ++i)
      if (&m_cars[i] == car) return &m_entrants[i];
    return nullptr;
  }
  // Sets the previous distance too, so the jump does not look like driving. The sign of the speed
  // gives the direction along the track, while the particle gets the magnitude: at -20 the
  // distance falls by 20 m each second and the particle moves at +20. Leaving the speed out stops
  // the car.
  void Place(int i, float distance, float speed = 0.0f) {
    m_cars[i].m_trackDistance = m_cars[i].m_previousTrackDistance = distance;
    m_speed[i] = speed;
    m_cars[i].GetPhysics()->GetParticle()->SetVelocity(mlVector3D(speed < 0 ? -speed : speed, 0.0f, 0.0f));
  }
  // Goes through Place, so the previous distance is also brought up to the current one.
  void SetSpeed(int i, float speed) { Place(i, m_cars[i].m_trackDistance, speed); }
  void OffTrack(int i, bool off) {
    // All four wheels change together; a test for a car that is partly off must set its wheels one
    // by one.
    for (int w = 0; w < 4; ++w) m_cars[i].GetPhysics()->GetWheel(w)->m_surfaceType = off ? 0x401 : 0x1;
  }
  // One race update: cars move, the clock ticks, the rules run, then the
  // event manager keeps the lap counts (as the race orders them).
  void Frame() {
    for (int i = 0; i < m_count; ++i) {
      reCar& c = m_cars[i];
      // Kept from before the move. After a crossing it is larger than the new distance, as it is
      // not wrapped along with it.
      c.m_previousTrackDistance = c.m_trackDistance;
      c.m_trackDistance += m_speed[i] * c_dt;
      // At 600 m/s a car moves 10 m a frame: from 995 it reaches 1005, which becomes 5 with one
      // lap more. Backwards from 5 it reaches -5, which becomes 995 with one lap less. One wrap a
      // frame is handled.
      if (c.m_trackDistance >= c_trackLength) {
        c.m_trackDistance -= c_trackLength;
        ++m_status[i].m_lapCount;
      } else if (c.m_trackDistance < 0.0f) {
        c.m_trackDistance += c_trackLength;
        --m_status[i].m_lapCount;
      }
    }
    // Consoles age before the rules run, so a message added in this frame keeps its full time
    // until the next one.
    for (auto& c : m_race.consoles) c.second.Update(c_dt);
    m_clock.Tick(c_dt);
    ++m_frame;
    m_rules.Update();
    m_events.Update();
  }
  void Run(float seconds) {
    // Rounds to the nearest frame, since the division may come out just below a whole number: half
    // a second gives 30 frames even if the quotient is 29.99999.
    const int n = int(seconds / c_dt + 0.5f);
    for (int k = 0; k < n; ++k) Frame();
  }
  // Frames until the event is raised for the car (at most the limit), -1 if never.
  int RunUntil(int event, int car, float limitSeconds) {
    // Events from before the call do not count; one more than this is needed. The result counts
    // from 1, so an event in the first frame gives 1.
    const int before = m_log.Count(event, car);
    // Truncates where Run rounds, so a limit that divides to just under a whole number gets one
    // frame less. Leave some slack in the limit.
    for (int k = 1; k <= int(limitSeconds / c_dt); ++k) {
      Frame();
      if (m_log.Count(event, car) > before) return k;
    }
    return -1;
  }

  inline static FlowRace* s_current = nullptr;
  z8Restore m_restore;
  // The hooks, s_current and the log hold pointers into this object, and a copy would leave them
  // all on the original.
  FlowRace(const FlowRace&) = delete;
  FlowRace& operator=(const FlowRace&) = delete;
  mgGameModeOptions m_options;
  reSimulationTime m_clock;
  reTrackSectorManager m_sectors;
  coCarEventManager m_events;
  coRaceRules m_rules;
  mgRaceStandings m_standings;
  RecordingRace m_race;
  RecordingGame m_game;
  EventLog m_log;
  reCar m_cars[c_cars];
  coCarRaceStatus m_status[c_cars];
  reEntrant m_entrants[c_cars];
  // Signed speed along the track in metres per second, which Frame integrates. Changing it
  // directly leaves the particle's velocity as it was; SetSpeed keeps the two in step.
  float m_speed[c_cars] = {};
  int m_count = 0;
  long m_frame = 0;
  float m_pointMax = 50.0f;
  int32_t m_handling = 3;
};

// A fresh race for every case of a table.
class FlowTest : public testing::Test {
 protected:
  void Fresh() {
    // The old race must be gone before the new one is built. With the second reset alone the new
    // race would be constructed first, and the old destructor would then remove the hooks and
    // s_current it had just set.
    r.reset();
    r.reset(new FlowRace);
  }
  // Each test already starts with a race; Fresh is for the further cases within one test.
  std::unique_ptr<FlowRace> r{new FlowRace};
};

}  // namespace flowtest
