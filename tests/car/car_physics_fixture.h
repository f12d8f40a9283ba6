#pragma once
// A car on flat road: the shipped vehicle source built by z8tool into a
// fresh data root, loaded as the shell preloads it, the race's collision
// manager started over a flat height-map ground, and the sample model's
// geometry for every car model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "car/PH_CollisionManager.h"
#include "car/RE_CarModelGeometry.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsInput.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_CarStaticPhysicsDatabase.h"
#include "car/RE_TrackPhysicsData.h"
#include "car_fixture.h"
#include "collision/PL_CollisionEntity.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/files/files_fixture.h"
#include "game/RE_GlobalSettings.h"
#include "tests/collision/collision_fixture.h"
#include "z8_run.h"

class SampleGeometryDatabase : public reCarPhysicsGeometryDatabase {
 public:
  SampleGeometryDatabase() : m_geometry(SampleGeometry()) {}
  const reCarPhysicsGeometry* GetCarModelGeometryInfo(const zorString&, const zorString&) override {
    return &m_geometry;
  }
  reFixedCarModelGeometry m_geometry;
};

inline const char* const c_handlingFiles[4] = {"z8beg", "z8int", "z8exp", "z8AI"};

// The physics files built from the project's vehicle description. Under
// CTest they are built once a run, by the test "z8_test_physics" that this
// program's tests require, into the folder Z8_TEST_PHYSICS names
// (tests/CMakeLists.txt); run alone, once per process.
inline const std::string& BuiltPhysicsFolder() {
  static std::string s_folder;
  if (s_folder.empty()) {
    const char* shared = std::getenv("Z8_TEST_PHYSICS");
    if (shared && *shared) return s_folder = shared;
    char pattern[] = "/tmp/z8carphysics_XXXXXX";
    if (!mkdtemp(pattern)) return s_folder;
    std::string out;
    const std::string source = std::string(Z8_SOURCE_DIR) + "/data/src/physics/vehicle.def";
    if (z8RunTool("physics-build '" + source + "' '" + pattern + "'", &out) == 0) s_folder = pattern;
  }
  return s_folder;
}

class CarPhysicsTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    const std::string& built = BuiltPhysicsFolder();
    ASSERT_FALSE(built.empty()) << "physics-build failed";
    for (const char* f : {"z8beg.txt", "z8int.txt", "z8exp.txt", "z8AI.txt", "workshopData.txt",
                          "trackPhysicsData.txt", "surfaces.txt"})
      Put(std::string("Z8_DEMO/teams/physics/") + f, ReadHostFile(built + "/" + f));
    m_savedFolder = g_globalRaceEngineSettings.m_physicsDirectory;
    g_globalRaceEngineSettings.m_physicsDirectory = "Teams/Physics/";
    reCarPhysicsGeometryDatabase::SetInstance(&m_geometry);
    m_database.reset(new reCarStaticPhysicsDatabase());
    m_database->SetMode(1);
    std::list<reCarPhysicsInfo> list;
    for (const char* n : c_handlingFiles) list.push_back(reCarPhysicsInfo{n, "teams/physics"});
    ASSERT_TRUE(m_database->LoadAllCarStaticData(list));
    m_limits.reset(new reCarPhysicsWorkshopData());
    m_limits->Load("workshopData.txt");
    m_track.reset(new reTrackPhysicsData());
    m_track->Load("trackPhysicsData.txt");
    m_manager.reset(new reCarPhysicsManager());
    m_collision.reset(new phCollisionManager());
    m_collision->Startup();
    m_road = SurfaceMaterial("Road", 8);
    FlatGround(-500.0f, -500.0f, 1500.0f, 500.0f, 0.0f, m_road);
  }
  void TearDown() override {
    m_cars.clear();
    m_workshops.clear();
    m_data.clear();
    m_collision->Shutdown();
    m_collision.reset();
    m_manager.reset();
    m_track.reset();
    m_limits.reset();
    m_database.reset();
    reCarPhysicsGeometryDatabase::SetInstance(nullptr);
    g_globalRaceEngineSettings.m_physicsDirectory = m_savedFolder;
    FilesTest::TearDown();
  }

  // A player car (AI aids for "z8AI") of preset 0-2 placed on the ground at
  // p heading along +x (turned by heading). Without the race's car array
  // every car has number 0, so a second car of a kind needs a material of
  // another kind.
  reCarPhysics* MakeCar(const char* handling, int preset = 1, mlVector3D p = mlVector3D(0.0f, 0.0f, 0.5f),
                        float heading = 0.0f, reCarPhysics** owner = nullptr,
                        const char* material = nullptr) {
    m_data.emplace_back(new reCarStaticData());
    reCarStaticData* data = m_data.back().get();
    EXPECT_TRUE(data->Load(handling, "car", "Teams/T00", true, true));
    m_workshops.emplace_back(new reCarPhysicsWorkshop());
    reCarPhysicsWorkshop* w = m_workshops.back().get();
    w->CreatePlayerHandlingSettings();
    w->SetToDefaultCarHandling(preset);
    PrepareWorkshop(w);
    m_cars.emplace_back(new reCarPhysics());
    reCarPhysics* car = m_cars.back().get();
    if (owner) *owner = car;  // the race car holds its physics before it is set up
    const bool ai = std::string(handling) == "z8AI";
    car->Initialise(data, true, material ? material : ai ? "AIRaceCar" : "PlayerRaceCar", w);
    car->Reset();
    car->EnableAIDrivingAids(ai);
    car->m_speedLimit = data->ultimateMaxSpeed;
    car->m_collisionEntity->SetPositionUpdateCallback(reCarPhysics::CollisionCallback, car);
    car->TeleportCar(p, mlQuaternion(mlAxis_Z, heading));
    car->PutOnGround();
    return car;
  }

  // As the race makes a car: mid-range performance multipliers, half a tank.
  static void PrepareWorkshop(reCarPhysicsWorkshop* w) {
    w->engineTorqueMultiplier.SetLevel(0.5f);
    w->brakeDeaccelMultiplier.SetLevel(0.5f);
    w->gripMultiplier.SetLevel(0.5f);
    w->wingLiftDragRatioMultiplier.SetLevel(0.5f);
    w->m_fuel.level = 0.5f;
  }

  // One frame as the race runs it, at the PAL frame.
  void Step(reCarPhysics* car, float dt = 0.02f) {
    car->Update(dt);
    m_collision->Update(dt);
    car->PostCollisionUpdate();
  }

  std::string m_savedFolder;
  SampleGeometryDatabase m_geometry;
  std::unique_ptr<reCarStaticPhysicsDatabase> m_database;
  std::unique_ptr<reCarPhysicsWorkshopData> m_limits;
  std::unique_ptr<reTrackPhysicsData> m_track;
  std::unique_ptr<reCarPhysicsManager> m_manager;
  std::unique_ptr<phCollisionManager> m_collision;
  plCollisionMaterial* m_road = nullptr;
  std::vector<std::unique_ptr<reCarStaticData>> m_data;
  std::vector<std::unique_ptr<reCarPhysicsWorkshop>> m_workshops;
  std::vector<std::unique_ptr<reCarPhysics>> m_cars;
};

// A car's whole saved state, and loading it back.
inline std::string SaveState(reCarPhysics* car) {
  bqBinaryGrowingOutputStream out;
  {
    bqSerialiser s(out);
    car->Serialise(s, true);
  }
  return out.Bytes();
}

inline void LoadState(reCarPhysics* car, const std::string& bytes) {
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  car->Serialise(s, true);
  ASSERT_TRUE(s.Good());
}
