// A saved race replay over arbitrary bytes: the session id, the replay's
// saved form with every check a loaded replay passes, the seed; an accepted
// stream of one or two cars is then played onto two race cars of a small
// world (the project's handling built once, no ground) to its end.
#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "car/PH_CollisionManager.h"
#include "car/RE_Car.h"
#include "car/RE_CarModelGeometry.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticPhysicsDatabase.h"
#include "car/RE_TrackPhysicsData.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"
#include "game/RE_GlobalSettings.h"
#include "race/RE_CarControllers.h"
#include "race/RE_ReplayManager.h"

namespace {

// A car about 4.6 m long: wheels 0.66 m across, 3 m apart, 1.6 m track.
class ReplayFuzzGeometry : public reCarPhysicsGeometryDatabase {
 public:
  ReplayFuzzGeometry() {
    reFixedCarModelGeometry& g = m_geometry;
    g.m_centres[0] = mlVector3D(1.6f, 0.8f, 0.33f);
    g.m_centres[1] = mlVector3D(1.6f, -0.8f, 0.33f);
    g.m_centres[2] = mlVector3D(-1.4f, 0.78f, 0.34f);
    g.m_centres[3] = mlVector3D(-1.4f, -0.78f, 0.34f);
    g.m_box.min = mlVector3D(-2.4f, -0.95f, 0.0f);
    g.m_box.max = mlVector3D(2.2f, 0.95f, 1.0f);
    g.m_wheelBoxes[0].min = mlVector3D(1.29f, 0.65f, 0.0f);
    g.m_wheelBoxes[0].max = mlVector3D(1.91f, 0.95f, 0.66f);
    g.m_wheelBoxes[1] = g.m_wheelBoxes[0];
    g.m_wheelBoxes[2].min = mlVector3D(-1.74f, 0.59f, 0.0f);
    g.m_wheelBoxes[2].max = mlVector3D(-1.06f, 0.97f, 0.68f);
    g.m_wheelBoxes[3] = g.m_wheelBoxes[2];
  }
  const reCarPhysicsGeometry* GetCarModelGeometryInfo(const zorString&, const zorString&) override {
    return &m_geometry;
  }
  reFixedCarModelGeometry m_geometry;
};

class ReplayFuzzGhost : public reGhostCarController {};

// Two cars, a player's and one in AI mode (each mode its own collision
// material), made once: playback resets a car before it reads its state.
struct ReplayFuzzWorld {
  ReplayFuzzWorld() {
    root = FuzzToolFolder("replay");
    const std::string physics = root + "/Z8_DEMO/teams/physics";
    mkdir((root + "/Z8_DEMO").c_str(), 0755);
    mkdir((root + "/Z8_DEMO/teams").c_str(), 0755);
    mkdir(physics.c_str(), 0755);
    if (FuzzToolCommand({"physics-build", Z8_FUZZ_SOURCE_ROOT "/data/src/physics/vehicle.def", physics}) != 0)
      std::abort();
    Files();
    g_globalRaceEngineSettings.m_physicsDirectory = "Teams/Physics/";
    reCarPhysicsGeometryDatabase::SetInstance(&geometry);
    database.reset(new reCarStaticPhysicsDatabase());
    database->SetMode(1);
    std::list<reCarPhysicsInfo> list;
    for (const char* n : {"z8int", "z8AI"}) list.push_back(reCarPhysicsInfo{n, "teams/physics"});
    if (!database->LoadAllCarStaticData(list)) std::abort();
    limits.reset(new reCarPhysicsWorkshopData());
    limits->Load("workshopData.txt");
    track.reset(new reTrackPhysicsData());
    track->Load("trackPhysicsData.txt");
    collision.Startup();
    const zorString ai = "z8AI";
    for (int i = 0; i < 2; ++i) {
      setups[i].CreatePlayerHandlingSettings();
      setups[i].SetToDefaultCarHandling(1);
      cars[i].Initialise("z8int", "car", "Teams/T00", reCar::DriveMode_Normal,
                         i == 0 ? reCar::PhysicsMode_Player : reCar::PhysicsMode_AI, &ai, true, &setups[i]);
      cars[i].SetCarCarCollisions(false);
      cars[i].SetController(&ghosts[i]);
    }
  }
  // The handling files load as the shell preloads them, from the data
  // root's game folder.
  void Files() const {
    FuzzUseDataRoot(root);
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
  }

  std::string root;
  ReplayFuzzGeometry geometry;
  std::unique_ptr<reCarStaticPhysicsDatabase> database;
  std::unique_ptr<reCarPhysicsWorkshopData> limits;
  std::unique_ptr<reTrackPhysicsData> track;
  phCollisionManager collision;
  reCarPhysicsWorkshop setups[2];
  reCar cars[2];
  ReplayFuzzGhost ghosts[2];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  static ReplayFuzzWorld* s_world = new ReplayFuzzWorld();  // kept to the process's end
  ReplayFuzzWorld& w = *s_world;
  FuzzRun([&] {
    reReplayManager manager(131072, false);
    bqBinaryMemoryInputStream in(data, int(size));
    if (size < 4) return;
    bqSerialiser s(in);  // a stream without the serialiser's header is the reader's fatal error
    int session = 0;
    s.Serialise(session);
    manager.Serialise(s);
    unsigned seed = 0;
    s.Serialise(seed);
    if (!s.Good() || !manager.GetLoadFault().what.empty() || !manager.CanPlayback()) return;
    const int cars = manager.GetRecordedCarCount();
    if (cars < 1 || cars > 2) return;
    int sizes[2];
    for (int i = 0; i < cars; ++i) sizes[i] = reReplayManager::StateChunkSize(w.cars[i]);
    reReplayManager::Fault fault;
    if (!manager.CheckStream(sizes, cars, &fault)) return;
    for (int i = 0; i < cars; ++i) manager.AddTargetCar(&w.cars[i]);
    manager.StartPlayback();
    if (!manager.IsPlaying()) return;
    FuzzParsed();
    // Every tick the stream holds, the cars stepped as the race steps them.
    for (int tick = 0; manager.IsPlaying() && tick < 200000; ++tick) {
      manager.Playback();
      if (tick < 50)
        for (int i = 0; i < cars; ++i) w.cars[i].Update(0.02f);
      manager.UpdateCustomData();
    }
  });
  return 0;
}
