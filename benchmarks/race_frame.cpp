// The race frame of 22 race cars on RSM: controllers, the cars' steps, the
// collision step and the post-collision update with its sector lookups.
// The cars are carried along the sectors' middle at 40 to 61 m/s, car-car
// collisions off, one of them driving itself on full throttle from its
// ghost controller's word. Reads the built disc (Z8_DATA_ROOT, default
// build/disc).
// The whole race frame: z8tool race (beside this program in the build) runs
// 600 frames of 22 cars on RSM through the racing group's one view and
// prints each phase's host time a frame (the per-car lines left out: the
// harness's log, not the game's work); its counters are those, in ms,
// game-ms, the frame's own work from input to the submitted display lists,
// and beside it host-vu1-gs-ms, the host's VU1 programs and GS drawing in
// the device's frame calls.
// The race object's frame over the same field: coRace::Update with the
// quick race's session begun (its scripts, standings, state managers, rules
// and car events) stepping the controllers, the cars and the collisions.
// And over a field the race made itself: the 2002 grid's 22 entrants of the
// disc's world, each car made by coRace::AddEntrant with its AI driver,
// racing from the grid with car-car collisions (warmed up for 30 s first),
// coRace::Update running the AI drivers, collisions, scripts and managers.
// And the race standings page open over a 22-car race being simulated to
// its finish: each frame it refills its rows from the race (names, times,
// gaps, laps down, speeds) and draws the panel, headings, nine rows and
// their markers through immediate mode and the text layout onto a device
// that keeps nothing, with fonts made in memory (a glyph for every
// printable character). The budget: 0.3 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/counting_device.h"
#include "benchmarks/rsm_track.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/ps2/QLX_Font.h"
#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ingame/UI_RaceLinks.h"
#include "ingame/UI_ScreenInGameStandings.h"
#include "ai/RE_CarPositioner.h"
#include "car/PH_CollisionManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "platform/host/pf_options.h"
#include "race/RE_CarControllers.h"
#include "race/RE_CarRaceLinks.h"
#include "race/RE_TrackSector.h"
#include "ai/AI_StateSpace.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "ai/RE_AiDriverTraits.h"
#include "ai/RE_AiUtility.h"
#include "ai/RE_RacelineDatabase.h"
#include "foundation/BQ_ZipArchive.h"
#include "game/RE_GlobalSettings.h"
#include "game/race/CO_RaceWeekend.h"
#include "game/RE_Time.h"
#include "metagame/MG_Driver.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_MetaGame.h"
#include "metagame/MG_MetaGameHooks.h"
#include "metagame/MG_MetaGameManager.h"
#include "metagame/MG_Options.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_World.h"
#include "tools/z8tool/z8_physics.h"

namespace {

const float c_frame = 0.02f;

// The disc and RSM opened once a run: both fields stand on them.
benchRsmTrack& SharedTrack(std::string* error) {
  static benchRsmTrack* s_track = new benchRsmTrack();
  static std::string s_error;
  static const bool s_open = s_track->Open("bench_race_frame", &s_error);
  if (!s_open) *error = s_error;
  return *s_track;
}

// The car-physics manager, started once a run for 22 cars.
reCarPhysicsManager& SharedCars() {
  static reCarPhysicsManager* s_manager = nullptr;
  if (!s_manager) {
    s_manager = new reCarPhysicsManager();
    s_manager->Startup(22, true);
  }
  return *s_manager;
}

struct Field {
  std::string error;
  benchRsmTrack& track = SharedTrack(&error);
  reTrackSectorManager& sectors = track.sectors;
  phCollisionManager& collision = track.collision;
  reCarPhysicsManager& manager = SharedCars();
  std::unique_ptr<reCarControllerManager> controllers;
  std::vector<reCar*> cars;
  std::vector<float> distance;
  bool ready = false;

  Field() {
    s_made = this;
    if (!error.empty()) return;
    controllers.reset(new reCarControllerManager(1, 0, 22, false, 1));
    const zorString ai = "z8AI";
    for (int i = 0; i < 22; ++i) {
      reCar* car = track.MakeCar(manager, i, ai);
      if (i == 0) {
        reGhostCarController* g = static_cast<reGhostCarController*>(controllers->GetGhostCarController(0, 0));
        g->SetControllerInputs(0x007F0000u | reCarInput_Accelerate);
        car->SetController(g);
      } else {
        car->SetController(controllers->GetAiCarController(i));
        car->SetDriveMode(reCar::DriveMode_Slave);
        car->SetCarCarCollisions(false);
      }
      cars.push_back(car);
      distance.push_back(car->m_trackDistance);
    }
    ready = true;
  }

  void Frame() {
    Carry();
    controllers->Update();
    manager.Update(c_frame);
    collision.Update(c_frame);
    manager.PostCollisionUpdate();
  }

  // The computer cars carried along the sectors' middle.
  void Carry() {
    const float length = sectors.GetTrackLength();
    for (size_t i = 1; i < cars.size(); ++i) {
      float& d = distance[i];
      d = std::fmod(d + (40.0f + float(i)) * c_frame, length);
      const reTrackSector* s = sectors.GetSector(sectors.GetTrackSectorForWorldPosition(cars[i]->GetPosition(), cars[i]->GetSectorHint()));
      if (!s) s = sectors.GetFirstSector();
      // Walk forward to the sector holding the new distance.
      while (s && d > s->m_totalPriorSectorDistance + s->m_sectorDistance) s = sectors.GetNextTrackSector(s);
      if (!s || d < s->m_totalPriorSectorDistance) s = sectors.GetFirstSector();
      const float u = (d - s->m_totalPriorSectorDistance) / s->m_sectorDistance;
      const mlVector2D p = s->GetWorldPositionFromSectorSpacePosition(mlVector2D(u, 0.5f));
      const mlVector2D a = s->GetWorldPositionFromSectorSpacePosition(mlVector2D(0.0f, 0.5f));
      const mlVector2D b = s->GetWorldPositionFromSectorSpacePosition(mlVector2D(1.0f, 0.5f));
      mlVector3D h(b.x - a.x, b.y - a.y, 0.0f);
      h.NormaliseSafe();
      cars[i]->GetPhysics()->SetXYPositionOrientation(mlVector3D(p.x, p.y, 0.5f * (s->m_heights[0] + s->m_heights[1])), h);
    }
  }

  static Field& Get() {
    static Field* s_field = new Field();  // lives to the end of the run
    return *s_field;
  }
  static Field* s_made;
};
Field* Field::s_made = nullptr;

void BM_RaceFrame22CarsOnRsm(benchmark::State& state) {
  Field& f = Field::Get();
  if (!f.ready) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) f.Frame();
}

// A quick race whose cars stay where the field put them.
class BenchQuickRace : public coQuickRace {
 public:
  void PlaceAllCarsOnGrid() override {}
  void PlaceAllCarsInPits() override {}
  void PlaceAllCarsInGarage() override {}
};

void BM_RaceUpdate22CarsOnRsm(benchmark::State& state) {
  Field& f = Field::Get();
  if (!f.ready) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  static reSimulationTime* s_clock = reSimulationTime::s_instance ? nullptr : new reSimulationTime;
  (void)s_clock;
  static BenchQuickRace* s_race = nullptr;
  if (!s_race) {
    if (!mgGameModeOptions::s_instance) mgGameModeOptions::s_instance = new mgGameModeOptions;
    if (!mgUniversalOptions::s_instance) mgUniversalOptions::s_instance = new mgUniversalOptions;
    s_race = new BenchQuickRace;
    s_race->Register();
    for (reCar* car : f.cars) s_race->AddCar(car, nullptr);
    s_race->SetFirstSession(20);
    s_race->BeginSession();
  }
  const int32_t before = s_race->GetPhysicsFrames();
  for (auto _ : state) {
    f.Carry();
    s_race->Update(c_frame);
  }
  // 1: every frame ran the physics block.
  state.counters["physics"] = double(s_race->GetPhysicsFrames() - before) / double(state.iterations());
  state.counters["scripts"] = double(s_race->GetRaceScriptCount());
}

class BenchMetaGame : public mgMetaGame {
 public:
  int32_t GetType() const override { return GameType_GrandPrix; }
  void LoadRaces() override {}
};

// The race's own field: entrants from the world, cars and drivers made by
// the race, the quick race's session begun on the grid.
struct AiField {
  std::string error;
  benchRsmTrack& track = SharedTrack(&error);
  reCarPhysicsManager& manager = SharedCars();
  std::unique_ptr<reCarPhysicsWorkshopManager> workshops;
  std::unique_ptr<reCarControllerManager> controllers;
  mgWorld* world = nullptr;
  mgMetaGameManager* metaGames = nullptr;
  BenchQuickRace* race = nullptr;
  bool ready = false;

  AiField() {
    if (!error.empty()) return;
    // The carried field's cars go, as a race's go before the next race's.
    if (Field* carried = Field::s_made) {
      carried->ready = false;
      carried->cars.clear();
      manager.DeleteAllCars();
    }
    if (reGlobalSettings* settings = reGlobalSettings::GetInstance()) settings->m_isUsingDataArchive = true;
    mgMetaGameHooks::s_createMetaGame = [](int32_t type) -> mgMetaGame* {
      return type == mgMetaGame::GameType_GrandPrix ? new BenchMetaGame() : nullptr;
    };
    bqZipFileDirectory& zip = bqZipFileDirectory::GetDirectory();
    const bool addPath = zip.AddPath();
    zip.UseCurrentPath(true);
    world = new mgWorld();
    world->OpenZip();
    world->Startup();
    metaGames = new mgMetaGameManager();
    world->CloseZip();
    zip.UseCurrentPath(addPath);
    metaGames->ShutdownMetaGame();
    metaGames->StartupMetaGame(mgMetaGame::GameType_GrandPrix);
    mgMetaGame* game = mgMetaGame::s_instance;
    mgTrack* rsm = world->GetTrack(zorString("RSM"));
    if (!game || !rsm) {
      error = "no world or RSM on the disc";
      return;
    }
    mgRace quick(mgRace::Type_QuickRace);
    quick.SetTrack(rsm);
    game->SetCurrentMetaRace(&game->AddMetaRace(quick));
    rsm->LoadRealGrid(2002);
    for (int32_t id : rsm->GetRealGrid() ? *rsm->GetRealGrid() : std::vector<int32_t>())
      if (mgDriver* d = world->GetDriver(id))
        if (game->GetEntrantCount() < 22) game->AddEntrant(mgEntrant(d, nullptr, reEntrant::Type_AI, nullptr));
    rsm->UnloadRealGrid();
    if (game->GetEntrantCount() < 22) {
      error = "the 2002 grid of RSM enters fewer than 22 cars";
      return;
    }
    reRacelineDatabase::Startup();
    reAiDriverTraitsDatabase::Startup();
    reAiDriverTraitsDatabase::GetInstance()->LoadDatabase();
    reRacelineDatabase::GetInstance()->LoadTrackData("RSM");
    new reAiDataPartitionManager("RSM", "RSM");
    reAiDriverManager::Startup();
    reAiDriverManager* ai = reAiDriverManager::GetInstance();
    workshops.reset(new reCarPhysicsWorkshopManager(0, 22));
    controllers.reset(new reCarControllerManager(0, 0, 22, false, 0));
    if (!mgGameModeOptions::s_instance) mgGameModeOptions::s_instance = new mgGameModeOptions;
    if (!mgUniversalOptions::s_instance) mgUniversalOptions::s_instance = new mgUniversalOptions;
    race = new BenchQuickRace;
    race->Register();
    for (int32_t i = 0; i < 22; ++i) {
      game->GetEntrant(i)->SetStartingPlace(i);
      workshops->GetAIWorkshop(i)->m_fuel.level = 0.5f;
      race->AddEntrant(i);
      reCar* car = race->GetCar(i);
      car->TeleportCar(track.grid.GetPosition(i), track.grid.GetOrientation(i));
      race->CreateAIDriverForEntrant(i);
      car->GetPhysics()->EnableAIDrivingAids(true);
    }
    race->SetFirstSession(20);
    race->BeginSession();
    ai->ResetAllDrivers(reAiStateSpace::ResetType_Race);
    for (int i = 0; i < 22; ++i) ai->GetDriver(i)->TeleportUpdate();
    ai->TellAllDriversToGo();
    for (int f = 0; f < 1500; ++f) race->Update(c_frame);
    ready = true;
  }

  static AiField& Get() {
    static AiField* s_field = new AiField();  // lives to the end of the run
    return *s_field;
  }
};

// Runs after the benchmarks over the carried field, which it replaces as the
// physics' and the race's instance.
void BM_RaceUpdate22AiCarsOnRsm(benchmark::State& state) {
  static reSimulationTime* s_clock = reSimulationTime::s_instance ? nullptr : new reSimulationTime;
  (void)s_clock;
  AiField& f = AiField::Get();
  if (!f.ready) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  const int32_t before = f.race->GetPhysicsFrames();
  for (auto _ : state) f.race->Update(c_frame);
  state.counters["physics"] = double(f.race->GetPhysicsFrames() - before) / double(state.iterations());
  double speed = 0.0;
  for (int32_t i = 0; i < f.race->GetNumCars(); ++i)
    speed += double(f.race->GetCar(i)->GetPhysics()->GetParticle()->GetSpeed());
  // Mean speed in km/h: the field is racing, not parked.
  state.counters["kmh"] = 3.6 * speed / double(f.race->GetNumCars());
}

std::string ToolPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "z8tool";
  std::string path(self, size_t(n));
  path = path.substr(0, path.rfind('/'));  // build/benchmarks
  return path.substr(0, path.rfind('/')) + "/tools/z8tool";
}

void BM_RaceFramePhases22CarsOneView(benchmark::State& state) {
  const char* root = std::getenv("Z8_DATA_ROOT");
  char dir[] = "/tmp/bench_race_frame_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string command = "'" + ToolPath() + "' race --data-root '" + std::string(root ? root : "build/disc") +
                              "' --track RSM --cars 22 --laps 1 --frames 600 --camera racing --video png "
                              "--pictures 599 --phase-times --log timing --out '" + dir + "' 2>/dev/null";
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
      state.SkipWithError("z8tool race did not start");
      break;
    }
    char line[256];
    bool timed = false;
    while (std::fgets(line, sizeof line, p)) {
      char name[64];
      double ms = 0.0, host = 0.0;
      long frames = 0;
      if (std::sscanf(line, "phase %63s ms=%lf", name, &ms) == 2) {
        state.counters[name] = ms;
      } else if (std::sscanf(line, "frame game-ms=%lf host-ms=%lf frames=%ld", &ms, &host, &frames) == 3) {
        state.counters["game-ms"] = ms;
        state.counters["host-vu1-gs-ms"] = host;
        state.counters["frames"] = double(frames);
        timed = true;
      }
    }
    if (pclose(p) != 0 || !timed) state.SkipWithError("z8tool race failed (Z8_DATA_ROOT: the built disc)");
  }
  std::string ignored = std::string("rm -rf '") + dir + "'";
  if (std::system(ignored.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", dir);
}

}  // namespace

namespace {

// The last lap of a 58-lap race: the first 12 finished (penalties, one a lap
// down), the others still running, one retired, one disqualified.
class BenchStandingsRace : public uiRaceLinks {
 public:
  BenchStandingsRace() {
    for (int i = 0; i < 22; ++i) {
      Entry& e = m_entries[i];
      char name[32];
      std::snprintf(name, sizeof name, "Driver Number %d", i + 1);
      e.name = name;
      e.raceTime = 5400.0f + 3.7f * float(i);
      e.bestLap = 91.0f + 0.2f * float(i);
      e.penalty = i % 5 == 3 ? 10.0f : 0.0f;
      e.lap = i == 9 ? 58 : 59;
      e.finished = i < 12;
      e.retired = i == 17;
      e.disqualified = i == 20;
      e.player = i == 14 ? 1 : 0;
    }
  }
  using Entry = uiRaceLinks::StandingsEntry;
  int32_t GetCurrentSessionID() override { return 20; }
  int32_t GetSessionLapCount() override { return 58; }
  int32_t GetCarCount() override { return 22; }
  bool GetStandingsEntry(int32_t p, Entry& e) override {
    if (p < 0 || p >= 22) return false;
    e = m_entries[p];
    return true;
  }
  int32_t GetCurrentLap() override { return 58; }
  float GetLapLength() override { return 5.1f; }
  float GetSimulationTime() override { return m_now += 1.0f / 60.0f; }
  bool FrequencyPhase(int32_t n) override { return int(m_now * float(n)) % 2 == 1; }
  bool IsTimeAccelerated() override { return true; }
  Entry m_entries[22];
  float m_now = 0.0f;
};

}  // namespace

void BM_RaceStandingsPage22Cars(benchmark::State& state) {
  bmCountingDevice device;
  qlImmediate::SetDevice(&device);
  bmSizedTexture texture{512, 256};
  qlxFont small, large;
  bmFontOnTexture(&small, &texture, 9, 17);
  bmFontOnTexture(&large, &texture, 13, 24);
  small.m_referenceCount = large.m_referenceCount = 1;
  qlxFontManager::s_font["univ14"] = &small;
  qlxFontManager::s_font["univ20"] = &large;
  BenchStandingsRace race;
  uiRaceLinks::Install(&race);
  {
    uiScreenInGameStandingsRace page;
    const zorString name("PostRaceRaceStandings");
    page.Initialise(nullptr, &name);
    page.LoadResources();
    page.ExecTransition_MoveIn();
    for (auto _ : state) {
      page.Update(1.0f / 60.0f);
      page.Render();
    }
    state.counters["drawn"] = benchmark::Counter(double(device.m_drawn) / double(state.iterations()));
  }
  uiRaceLinks::Install(nullptr);
  qlxFontManager::s_font.erase("univ14");
  qlxFontManager::s_font.erase("univ20");
  qlImmediate::SetDevice(nullptr);
}

BENCHMARK(BM_RaceFrame22CarsOnRsm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceStandingsPage22Cars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceUpdate22CarsOnRsm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceUpdate22AiCarsOnRsm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceFramePhases22CarsOneView)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
