// z8tool race --race timetrial (z8_race_ghost.h).
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ai/AI_StateSpace.h"
#include "ai/RE_AiDriver.h"
#include "ai/RE_AiDriverManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Team.h"
#include "metagame/MG_TeamDevelopment.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_ReplayManager.h"
#include "race/flow/CO_GhostCars.h"
#include "shell/SH_GameConfig.h"
#include "tools/z8tool/z8_race_ghost.h"

namespace {

struct Pose {
  mlVector3D at;
  mlQuaternion q;
  bool operator==(const Pose& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

Pose PoseOf(const reCar& car) {
  const plPhysicsKinematicParticle* p = car.GetPhysics()->GetParticle();
  return Pose{p->GetPosition(), p->GetOrientation()};
}

// The ghost's AI driver as far as the car sees it: the target, telemetry
// place and look-ahead its state carries (the race gives every car a
// driver; the harness's AI drives only the field).
class GhostAiDriver : public reCarAiDriverLink {
 public:
  float GetTargetSpeed() override { return m_target; }
  void SetTargetSpeed(float v) override { m_target = v; }
  float GetExtraLookAhead() override { return m_lookAhead; }
  void SetExtraLookAhead(float metres) override { m_lookAhead = metres; }
  int GetTelemetryIndex() override { return m_telemetry; }
  void SetTelemetryIndex(int i) override { m_telemetry = i; }
  void TeleportUpdate() override {}
  float GetSteeringOutput() override { return 0.0f; }
  float GetThrottleOutput() override { return 0.0f; }
  float GetBrakeOutput() override { return 0.0f; }
  bool GetGearUpFlag() override { return false; }
  bool GetGearDownFlag() override { return false; }

 private:
  float m_target = 0.0f, m_lookAhead = 0.0f;
  int m_telemetry = 0;
};

bool s_timeTrial = false;
z8RaceGhost* s_current = nullptr;

}  // namespace

struct z8RaceGhost {
  reReplayManager raceReplay{131072, false};
  std::unique_ptr<coGhostCarManager> ghosts;
  reGhostCarController controller;
  GhostAiDriver driver;
  reCarPhysicsWorkshop workshop;
  reCar* car = nullptr;
  std::vector<uint8_t> kept;
  bool fresh = false;  // a new ghost since the last frame's lines
  bool shown = false;
  reTime shownAt;
  // The player's poses after each frame of the lap being recorded, those
  // of the lap the ghost replays, and how the ghost's shown frames compare.
  std::vector<Pose> poses, ghostPoses;
  size_t ghostFrame = 0, traced = 0, equal = 0;
  void (*registerLap)(reCar*, int32_t) = nullptr;

  z8RaceGhost() { controller.AddReference(); }
  bool Shown() const {
    return car->GetDriveMode() == reCar::DriveMode_Normal && ghosts->GetGhostReplay()->IsPlaying();
  }
  // The manager told of a lap; whether it kept a new ghost.
  static void RegisterLap(reCar* c, int32_t flags) {
    z8RaceGhost* g = s_current;
    // The poses of the lap that ends, should it become the ghost.
    std::vector<Pose> lap;
    lap.swap(g->poses);
    g->registerLap(c, flags);
    const reReplayManager& r = *g->ghosts->GetGhostReplay();
    std::vector<uint8_t> now(r.GetBuffer(), r.GetBuffer() + r.GetCommittedLength());
    if (now != g->kept) {
      g->kept.swap(now);
      g->fresh = true;
      g->ghostPoses.swap(lap);
    }
  }
};

bool z8RaceGhostOption(const std::string& a, const std::vector<std::string>& args, size_t* i, bool* ok) {
  if (a != "--race" || *i + 1 >= args.size() || args[*i + 1] != "timetrial") return false;
  ++*i;
  s_timeTrial = *ok = true;
  return true;
}

int z8RaceGhostCars() { return s_timeTrial ? 1 : 0; }

z8RaceGhost* z8RaceGhostStart(reCarPhysicsManager* manager, reCar* player, const mgEntrant* entrant, int playerIndex,
                              int cars, bool withReplay, bool* failed) {
  *failed = false;
  if (!s_timeTrial) return nullptr;
  // The player alone: another car's wake or touch on the kept lap is
  // nothing the ghost's replay could repeat.
  if (!player || !entrant || withReplay || cars != 1) {
    std::fprintf(stderr, "race: --race timetrial is the player alone (--player, --cars 1), with no --record or --replay\n");
    *failed = true;
    return nullptr;
  }
  std::unique_ptr<z8RaceGhost> g(new z8RaceGhost());
  // A pad script cannot lap a track: the time trial's player is driven by
  // its AI driver through the AI controller, with a player's physics (no
  // driving aids), so that its laps are what a player's inputs would make.
  if (reCarControllerManager* controllers = reCarControllerManager::GetInstance())
    if (reCarController* c = controllers->GetAiCarController(playerIndex)) player->SetController(c);
  player->GetPhysics()->EnableAIDrivingAids(false);
  // Without the aids its state space would leave a crash to the player: the
  // AI driving it backs away as an AI car does.
  if (reAiDriverManager* m = reAiDriverManager::GetInstance())
    if (reAiDriver* d = m->GetDriverOfCar(player))
      if (aiStateSpace* s = dynamic_cast<aiStateSpace*>(d->GetStateSpace())) s->m_recoversWithoutAids = true;
  // Nor spin assist: it steers the speed limit by the AI driver's target,
  // which no replay carries.
  if (reCarPhysicsWorkshop* w = player->GetPhysics()->m_workshop) w->m_spinAssist = false;
  // The ghost is made as the player's car is: its set-up, its team's
  // development, half a tank.
  reCarPhysicsWorkshop& w = g->workshop;
  w.CreatePlayerHandlingSettings();
  w.SetToDefaultCarHandling(1);
  const mgTeam* team = entrant->GetTeam();
  const float engine = team ? team->GetDevelopmentStatus().GetValueNormalised(0) : 0.5f;
  const float aero = team ? team->GetDevelopmentStatus().GetValueNormalised(2) : 0.5f;
  w.engineTorqueMultiplier.SetLevel(engine);
  w.brakeDeaccelMultiplier.SetLevel(engine);
  w.gripMultiplier.SetLevel(0.5f);
  w.wingLiftDragRatioMultiplier.SetLevel(aero);
  w.m_fuel.level = 0.5f;
  w.m_spinAssist = false;
  reCar* car = manager->CreateCar();
  if (!car) {
    *failed = true;
    return nullptr;
  }
  const zorString aiName = "z8AI";
  const bool generic = !(shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_useUniqueTeamPhysicsData);
  car->Initialise(player->GetHandlingName().c_str(), player->GetModelFileName().c_str(),
                  player->GetModelDirectory().c_str(), reCar::DriveMode_Normal, reCar::PhysicsMode_Player, &aiName,
                  generic, &w);
  car->TeleportCar(player->GetPosition(), mlQuaternion(mlAxis_Z, 0.0f));
  // Out of the slip-stream ring: no car draws on the ghost's wake, nor it on theirs.
  manager->ConvertToGhostCar(car);
  car->SetController(&g->controller);
  // Its state has the layout of the player's, AI driver's part and all.
  if (player->GetAiDriver()) car->SetAiDriver(&g->driver);
  g->car = car;
  g->ghosts.reset(new coGhostCarManager(&g->raceReplay, false));
  g->ghosts->Add(car, entrant->GetCarModelData(), nullptr);
  g->registerLap = coRaceControlHooks::s_ghostRegisterLap;
  coRaceControlHooks::s_ghostRegisterLap = &z8RaceGhost::RegisterLap;
  s_current = g.get();
  std::printf("ghost car entrant %d handling %s\n", int(entrant->GetID()), player->GetHandlingName().c_str());
  return g.release();
}

namespace {

// How many of the ghost's shown frames put it exactly where the player was
// on the kept lap.
void PrintTrace(z8RaceGhost* g, long frame) {
  std::printf("ghost-trace %ld frames=%zu equal=%zu\n", frame, g->traced, g->equal);
}

}  // namespace

void z8RaceGhostFrame(z8RaceGhost* g, long frame) {
  if (!g) return;
  const bool wasRecording = g->raceReplay.IsRecording();
  g->raceReplay.Record();
  if (wasRecording && !g->raceReplay.IsRecording()) g->raceReplay.CommitRecording();
  g->raceReplay.Playback();
  reReplayManager& ghost = *g->ghosts->GetGhostReplay();
  const bool playing = ghost.IsPlaying();
  ghost.Playback();
  // The ghost is outside the timing: the end of its lap's replay stands for
  // its crossing of the line.
  if (playing && !ghost.IsPlaying()) g->ghosts->Deactivate();
  g->raceReplay.UpdateCarSync();
  ghost.UpdateCarSync();
  if (g->fresh) std::printf("ghost %ld new\n", frame);
  g->fresh = false;
  const bool shown = g->Shown();
  // Shown again (a new activation) counts as a change too.
  const bool restarted = shown && g->shown && g->ghosts->GetGhostStartTime() != g->shownAt;
  if ((!shown && g->shown) || restarted) PrintTrace(g, frame);
  if (shown != g->shown || restarted) std::printf("ghost %ld %s\n", frame, shown ? "shown" : "hidden");
  if (shown && (!g->shown || restarted)) {
    g->shownAt = g->ghosts->GetGhostStartTime();
    g->ghostFrame = g->traced = g->equal = 0;
  }
  g->shown = shown;
}

void z8RaceGhostAfterPhysics(z8RaceGhost* g, reCar* player) {
  if (!g) return;
  if (g->raceReplay.IsRecording()) g->poses.push_back(PoseOf(*player));
  if (g->shown && g->ghostFrame < g->ghostPoses.size()) {
    ++g->traced;
    if (PoseOf(*g->car) == g->ghostPoses[g->ghostFrame++]) ++g->equal;
  }
  for (int i = 0; i < 2; ++i) {
    g->raceReplay.UpdateCustomData();
    g->ghosts->GetGhostReplay()->UpdateCustomData();
  }
}

void z8RaceGhostEnd(z8RaceGhost* g, long frame) {
  if (g && g->shown) PrintTrace(g, frame);
}

void z8RaceGhostStop(z8RaceGhost* g) {
  if (!g) return;
  if (s_current == g) s_current = nullptr;
  g->ghosts.reset();
  delete g;
}
