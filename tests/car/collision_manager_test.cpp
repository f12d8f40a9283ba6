/*
 * Starts and stops the race's collision manager over a scratch data root and checks the materials
 * and ground it sets up. The fixture builds a small scene, writes it out and shuts the scene down,
 * so that a later load reads it from the file. Surface values then come from two text files: the
 * surface table gives each kind its friction and rebound, and the scene's .cti file gives textures
 * their kinds. Both must be in place before the call that reads them. Car materials are made in
 * two ways, through the car hooks or from the static physics database.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <list>

#include "car/PH_CollisionManager.h"
#include "car/RE_CarStaticPhysicsDatabase.h"
#include "car_fixture.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/collision_fixture.h"
#include "foundation/files/files_fixture.h"
#include "game/RE_GlobalSettings.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/scene/QL_SceneNode.h"

namespace {

// Row i has rebound raised by 0.01 * i and friction lowered by as much, so a value tells which row
// it came from: Road is row 2, counted from 0, and with a base of 0.2 has 0.22 and 0.88. rows
// mustn't exceed the name table.
std::string SurfaceFile(int rows, float rebound) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    for (int i = 0; i < rows; ++i) {
      reSurfaceTypeProperties row;
      row.name = surfaceTypePhysicsNames[i];
      row.rebound = rebound + 0.01f * float(i);
      row.friction = 0.9f - 0.01f * float(i);
      reCollisionManager::SerialiseSurfaceType(s, row);
    }
  }
  return std::string(out.Text().c_str());
}

class RaceCollisionTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    m_saved = g_globalRaceEngineSettings.m_physicsDirectory;
    g_globalRaceEngineSettings.m_physicsDirectory = "Teams/Physics/";
    plCollisionScene::Shutdown();
    plCollisionScene::Startup();
    plCollisionMaterial* road = SurfaceMaterial("Road", 8);
    SurfaceMaterial("Grass", 64);
    FlatGround(0.0f, 0.0f, 40.0f, 40.0f, 1.0f, road);
    Put("Z8_DEMO/Tracks/T/T.Col", WriteScene(true));
    plCollisionScene::Shutdown();
    Put("Z8_DEMO/Teams/Physics/surfaces.txt", SurfaceFile(13, 0.2f));
  }
  void TearDown() override {
    // A test may have shut the manager down or never started it, and Shutdown is then fatal.
    if (reCollisionManager::IsRunning()) m_manager.Shutdown();
    g_globalRaceEngineSettings.m_physicsDirectory = m_saved;
    FilesTest::TearDown();
  }
  void Start(const std::string& cti) {
    // Written first, because loading the scene also reads the .cti file of the same name.
    Put("Z8_DEMO/Tracks/T/T.cti", cti);
    m_manager.Startup();
    m_manager.LoadCollisionScene("Tracks/T/T.Col");
  }
  plCollisionMaterial* Road() { return plCollisionScene::FindSceneMaterial("Road"); }

  zorString m_saved;
  phCollisionManager m_manager;
};

TEST_F(RaceCollisionTest, StartupMakesTheRaceMaterials) {
  m_manager.Startup();
  // A negative number stands for the value of a default-made material. The mask 0x7000003 holds
  // the type bits of the player's and AI cars, 0x2 and 0x1; the ghost's 0x7000000 has neither.
  struct Row {
    const char* name;
    int type, masks;
    float friction, rebound, jiggle;
  } rows[] = {
      {"PlayerRaceCar", 0x2, 0x7000003, 0.3f, 0.05f, -1.0f},
      {"AIRaceCar", 0x1, 0x7000003, 0.3f, 0.05f, -1.0f},
      {"NetworkCar", 0x8, 0x7000003, -1.0f, -1.0f, -1.0f},
      {"GhostCar", 0x4, 0x7000000, -1.0f, -1.0f, -1.0f},
      {"CollidableEffect", 0x10, 0x7000003, 1000.0f, 0.5f, 0.01f},
      {"CarDebrisWing", 0x20, 0x7000003, 1000.0f, 0.5f, 0.01f},
      {"CarDebrisWheel", 0x20, 0x7000003, 5.0f, 1.0f, 0.01f},
      {"Signs", 0x7000003, 0x7000003, 50.0f, 0.005f, 0.5f},
  };
  const plCollisionMaterial defaults;
  for (const Row& r : rows) {
    const plCollisionMaterial* m = plCollisionManager::GetMaterial(r.name);
    ASSERT_NE(nullptr, m) << r.name;
    EXPECT_EQ(r.type, m->GetTypeAttributes()) << r.name;
    EXPECT_EQ(r.masks, m->GetTestTypeMask()) << r.name;
    EXPECT_EQ(r.masks, m->GetReactTypeMask()) << r.name;
    EXPECT_EQ(r.masks, m->GetNormaliseTypeMask()) << r.name;
    EXPECT_FLOAT_EQ(r.friction < 0 ? defaults.GetFriction() : r.friction, m->GetFriction()) << r.name;
    EXPECT_FLOAT_EQ(r.rebound < 0 ? defaults.GetRebound() : r.rebound, m->GetRebound()) << r.name;
    EXPECT_FLOAT_EQ(r.jiggle < 0 ? defaults.GetPositionJiggleReduction() : r.jiggle,
                    m->GetPositionJiggleReduction())
        << r.name;
  }
  EXPECT_FLOAT_EQ(0.15f, plCollisionManager::GetMaterial("Signs")->GetOrientationJiggleReduction());
  EXPECT_EQ(2, plCollisionManager::GetMaxSceneFacesPassCount());
  // Gravity is a speed change per frame: with no broadcast settings, -9.8 * 0.02 = -0.196.
  const float frameTime = reRegionAndBroadcast::s_instance ? reRegionAndBroadcast::s_instance->m_frameTime : 0.02f;
  EXPECT_FLOAT_EQ(-9.8f * frameTime, plCollisionManager::GetGravityAccelerationPerFrame().z);
  // The surface table from the file.
  const reSurfaceTypeProperties* road = m_manager.GetSurfaceTypeAttribues("road");
  ASSERT_NE(nullptr, road);
  EXPECT_EQ(8u, road->typeMask);
  EXPECT_FLOAT_EQ(0.22f, road->rebound);
  EXPECT_FLOAT_EQ(0.88f, road->friction);
  EXPECT_EQ(nullptr, m_manager.GetSurfaceTypeAttribues("Tarmac"));
}

TEST_F(RaceCollisionTest, ShortSurfaceFileKeepsTheDefaults) {
  Put("Z8_DEMO/Teams/Physics/surfaces.txt", SurfaceFile(3, 0.3f));
  m_manager.Startup();
  // Three rows reach as far as Road, 0.3 + 0.02; Dirt and Steel come later and keep 0.5.
  EXPECT_FLOAT_EQ(0.32f, m_manager.GetSurfaceTypeAttribues("Road")->rebound);
  EXPECT_FLOAT_EQ(0.5f, m_manager.GetSurfaceTypeAttribues("Dirt")->rebound);
  EXPECT_FLOAT_EQ(0.5f, m_manager.GetSurfaceTypeAttribues("Steel")->friction);
  m_manager.Shutdown();
  unlink((m_root + "/Z8_DEMO/Teams/Physics/surfaces.txt").c_str());
  // With no file at all Startup still succeeds, and Road goes back from 0.32 to the default.
  m_manager.Startup();
  EXPECT_FLOAT_EQ(0.5f, m_manager.GetSurfaceTypeAttribues("Road")->rebound);
}

TEST_F(RaceCollisionTest, SceneKindsAndGround) {
  Start("// texture, kinds\n\"Road\" \"Road\" \"Wet\"\n\"Grass\" \"Grass\"\n\"EOF\"\n");
  // Kinds add up as bits: Road 8 and Wet 128 make 136. Rebound and friction come from the first
  // kind alone.
  EXPECT_EQ(136, Road()->m_surfaceType);
  EXPECT_FLOAT_EQ(0.22f, Road()->GetRebound());
  EXPECT_FLOAT_EQ(0.88f, Road()->GetFriction());
  EXPECT_EQ(64, plCollisionScene::FindSceneMaterial("Grass")->m_surfaceType);
  const plCollisionMaterial* heightMap = plCollisionScene::GetHeightmapData()->GetMaterial();
  EXPECT_FLOAT_EQ(0.0f, heightMap->GetRebound());
  EXPECT_FLOAT_EQ(0.0f, heightMap->GetFriction());

  // Starts at 9 so that the zeros written on a miss show.
  mlVector3D out(9.0f, 9.0f, 9.0f);
  EXPECT_TRUE(m_manager.CalculateGroundPosition(mlVector3D(10.0f, 10.0f, 3.0f), out));
  EXPECT_FLOAT_EQ(10.0f, out.x);
  EXPECT_NEAR(1.0f, out.z, 1e-5f);
  EXPECT_FALSE(m_manager.CalculateGroundPosition(mlVector3D(500.0f, 500.0f, 3.0f), out));
  EXPECT_EQ(0.0f, out.x);
  EXPECT_EQ(0.0f, out.z);
}

TEST_F(RaceCollisionTest, SurfaceKindFileCases) {
  Start("");
  // An entry's kinds are taken in order. The first sets the rebound at once, but the surface bits
  // are stored only if the entry isn't dropped: after Grass and then TO_BE_ADDED the rebound is
  // 0.25 while the type stays 99. Kinds after TO_BE_ADDED or behind an unknown texture aren't
  // checked, so Bogus is not fatal there.
  struct Case {
    const char* what;
    const char* text;
    int surface;
    float rebound;
  } cases[] = {
      {"first kind sets rebound", "\"Road\" \"Sand\" \"Road\"\n", 40, 0.24f},
      {"dropped entry", "\"Road\" \"TO_BE_ADDED\" \"Road\"\n", 99, 0.77f},
      {"dropped after a kind", "\"Road\" \"Grass\" \"TO_BE_ADDED\" \"Bogus\"\n", 99, 0.25f},
      {"case ignored", "\"ROAD\" \"grass\"\n", 64, 0.25f},
      {"unknown texture skipped", "\"Nope\" \"Bogus\"\n\"Road\" \"Dirt\"\n", 16, 0.23f},
      {"comment at the end", "\"Road\" \"Sand\"\n// the end", 32, 0.24f},
      {"open quote ends", "\"Road\" \"Sand\"\n\"Road", 32, 0.24f},
      {"EOF ends", "\"Road\" \"Sand\"\n\"EOF\"\n\"Road\" \"Grass\"\n", 32, 0.24f},
      {"only comments", "// one\n// two\n", 99, 0.77f},
      {"kinds on the next line are not the entry's", "\"Road\" \"Pit\"\n\"Grass\" \"Steel\"\n", 2, 0.2f},
  };
  for (const Case& c : cases) {
    // Marks that no kind gives, so an entry that changes nothing is told from one that does.
    Road()->m_surfaceType = 99;
    Road()->SetRebound(0.77f);
    Put("Z8_DEMO/Tracks/T/T.cti", c.text);
    m_manager.LoadCTIFile("Tracks/T/T.Col");
    EXPECT_EQ(c.surface, Road()->m_surfaceType) << c.what;
    EXPECT_FLOAT_EQ(c.rebound, Road()->GetRebound()) << c.what;
  }
  // The last case also gave Grass a kind, Steel's bit, so the line after Road was read as an entry
  // of its own.
  EXPECT_EQ(8192, plCollisionScene::FindSceneMaterial("Grass")->m_surfaceType);
}

TEST_F(RaceCollisionTest, SurfaceKindFileMismatchesAreFatal) {
  Start("");
  Put("Z8_DEMO/Tracks/T/T.cti", "\"Road\" \"Tarmac\"\n");
  EXPECT_FATAL(m_manager.LoadCTIFile("Tracks/T/T.Col"),
                   "Error reading Tracks/T/T.cti: Surface type Tarmac is invalid!");
  // Grass is sound here; Road has no kind before the text ends, which is fatal, unlike an unknown
  // texture.
  Put("Z8_DEMO/Tracks/T/T.cti", "\"Grass\" \"Grass\"\n\"Road\"\n");
  EXPECT_FATAL(m_manager.LoadCTIFile("Tracks/T/T.Col"),
                   "Error reading Tracks/T/T.cti: No surface type found for texture Road.");
}

// Answers alike for whichever car is asked about, null included, so materials can be made without
// cars.
struct CarHooks : reCollisionCarHooks {
  int GetCarNumber(reCarPhysics*) override { return 7; }
  const reCarStaticData* GetHandling(reCarPhysics*) override { return &data; }
  reCarStaticData data;
};

TEST_F(RaceCollisionTest, CarMaterials) {
  m_manager.Startup();
  CarHooks hooks;
  hooks.data.groundCoefFric = 0.4f;
  hooks.data.groundCoefRest = 0.1f;
  // Points at a local, so it is cleared again before the test ends.
  reCollisionCarHooks::s_instance = &hooks;
  struct Case {
    const char* type;
    int attributes;
  } cases[] = {{"AIRaceCar", 1}, {"ghostcar", 4}, {"NetworkCar", 1}, {"PlayerRaceCar", 2}};
  // A network car made this way has the AI car's type 1, not the 8 of the material that Startup
  // makes.
  for (const Case& c : cases) {
    plCollisionMaterial* m = m_manager.CreateCarMaterial(c.type, "Teams/Physics/z8int", nullptr);
    // The car number, 7 from the hooks, ends the name, so cars sharing a handling and type get
    // separate names.
    EXPECT_EQ(std::string("Teams/Physics/z8int") + c.type + "7", std::string(m->GetName().c_str()));
    EXPECT_EQ(c.attributes, m->GetTypeAttributes()) << c.type;
    EXPECT_EQ(0x7000003, m->GetReactTypeMask());
    EXPECT_FLOAT_EQ(0.4f, m->GetFriction());
    EXPECT_FLOAT_EQ(0.1f, m->GetRebound());
  }
  reCollisionCarHooks::s_instance = nullptr;

  reCarStaticData a;
  FillSampleCar(a, 58);
  Put("Z8_DEMO/teams/physics/z8int.txt", WriteRecord(a));
  reCarStaticPhysicsDatabase db;
  db.SetMode(1);
  db.LoadAllCarStaticData(std::list<reCarPhysicsInfo>{reCarPhysicsInfo{"z8int", "teams/physics"}});
  plCollisionMaterial* m = m_manager.GetCarMaterial("AIRaceCar", "Teams/Physics/Z8INT");
  // The name takes the database's spelling, not the caller's, so another spelling finds the same
  // material again.
  EXPECT_EQ("teams/physics/z8intAIRaceCar", std::string(m->GetName().c_str()));
  EXPECT_FLOAT_EQ(0.4f, m->GetFriction());
  EXPECT_EQ(m, m_manager.GetCarMaterial("AIRaceCar", "teams/physics/z8int"));
  EXPECT_FATAL(m_manager.GetCarMaterial("AIRaceCar", "Teams/Physics/none"),
                   "Unable to load static physics from DB <Teams/Physics/none>");
}

TEST_F(RaceCollisionTest, StartupAndShutdownOutOfOrderAreFatal) {
  // The parentheses are escaped because the message is matched as a pattern.
  EXPECT_FATAL(m_manager.Shutdown(), "phCollisionManager::Shutdown\\(\\) -- Startup/Shutdown mismatch");
  EXPECT_FATAL(reCollisionManager::GetInstance(), "not started");
  m_manager.Startup();
  EXPECT_EQ(&m_manager, reCollisionManager::GetInstance());
  EXPECT_EQ(&m_manager, phCollisionManager::GetInstance());
  EXPECT_FATAL(m_manager.Startup(), "phCollisionManager::Startup\\(\\) -- Startup/Shutdown mismatch");
  phCollisionVisualSceneManager visual;
  EXPECT_FATAL(visual.Shutdown(), "Startup/Shutdown mismatch");
  visual.Startup();
  EXPECT_FATAL(visual.Startup(), "Startup/Shutdown mismatch");
}

TEST(CollisionVisualScene, NodesStartHiddenAndToggle) {
  phCollisionVisualSceneManager visual;
  visual.Startup();
  visual.ToggleCollisionSceneVisibility();  // nothing yet: no effect
  qlSceneNode* parent = new qlSceneNode();
  visual.CreateCollisionVisualScene(parent);
  ASSERT_NE(nullptr, visual.GetFaceNode());
  EXPECT_STREQ("CollisionFaces", visual.GetFaceNode()->GetName());
  EXPECT_STREQ("CollisionNormals", visual.GetNormalsNode()->GetName());
  EXPECT_EQ(parent, visual.GetFaceNode()->GetParent());
  EXPECT_EQ(0u, visual.GetFaceNode()->GetAttributes() & qlSceneNodeAttribute_VisibleTree);
  visual.ToggleCollisionSceneVisibility();
  EXPECT_NE(0u, visual.GetFaceNode()->GetAttributes() & qlSceneNodeAttribute_VisibleTree);
  // The two nodes are switched apart: showing the faces leaves the normals hidden.
  EXPECT_EQ(0u, visual.GetNormalsNode()->GetAttributes() & qlSceneNodeAttribute_VisibleTree);
  visual.ToggleCollisionSceneNormalsVisibility();
  EXPECT_NE(0u, visual.GetNormalsNode()->GetAttributes() & qlSceneNodeAttribute_VisibleTree);
  visual.Shutdown();
  delete parent;
}

}  // namespace
