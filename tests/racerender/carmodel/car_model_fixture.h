/*
 * Builds a complete car in code for each test and registers it under one name, so that the game's
 * own model load can run on it. SetUp installs the hooks, the region, the archive and the geometry
 * database in that order, and each must be there before a model is loaded. LoadCar only loads a
 * model, while StartCar also binds it to a new simulated car and an entrant. The fixture owns all
 * of these, so the raw pointers it hands out hold until TearDown, which drops the models first.
 */
#pragma once
// A small car built in code with the node names of the teams' cars: a body
// with wings, struts and "Bits", four wheel models (wheel node, tyre, hub),
// a half car, and the geometry record they are placed by, held in a model
// archive that serves them from memory. A started car has a simulated car
// with physics and wheel states the cases set.
#include <gtest/gtest.h>

#include <memory>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWheel.h"
#include "foundation/ZOR_MemoryManager.h"
#include "game/RE_RegionAndBroadcast.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "metagame/MG_Entrant.h"
#include "metagame/MG_Team.h"
#include "racerender/GX_CarModel.h"
#include "racerender/GX_CarWheel.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "racerender/RE_ModelArchive.h"
#include "z8_restore.h"

class CarModelArchive : public reModelArchive {
 public:
  bool EnableInGameEditing() override { return false; }
  void ApplyCarReflectionTexture(qlMeshSurface*) override {}
  void ApplyCarReflectionShader(qlMeshSurface*) override {}
  // Shared sources no car took are the test's to free.
  ~CarModelArchive() override {
    // This runs before the base destructor, so each freed source is set to null and no dangling
    // pointer is left in the list.
    for (Model& m : m_models)
      if (m.type == ModelType_NotOwned) {
        delete m.source;
        m.source = nullptr;
      }
  }
  // Keeps the tree as the source every later load clones.
  void Add(const reModelDescription& d, qlSceneNode* tree) {
    // Record may hand back a node other than the tree. No test uses that node, so it is deleted
    // here, while the tree stays with the archive and the caller must not free it.
    qlSceneNode* given = Record(d, tree, false);
    if (given != tree) delete given;
  }
};

// What the views and the race executor answer, as a case sets it.
class CarModelHooks : public reCarModelHooks {
 public:
  int GetActiveViewCount() const override { return views; }
  bool IsSubjectOfAnyView(const reCarModel* m) const override { return m == subject; }
  int GetPlayerEntrantCount() const override { return players; }
  bool IsParkedInGarage(const reCar*) const override { return parked; }
  reDisplayListManager* GetRaceDisplayListManager() const override { return lists; }
  int views = 1, players = 1;
  const reCarModel* subject = nullptr;
  bool parked = false;
  reDisplayListManager* lists = nullptr;
};

// With a null parent the mesh stays a root that the caller owns. Each element gets the default
// material and no geometry.
inline qlMeshSurface* CarMesh(const char* name, qlSceneNode* parent, const mlVector3D& at, int elements = 1) {
  qlMeshSurface* m = new qlMeshSurface();
  m->SetName(name);
  for (int i = 0; i < elements; ++i) m->AppendElement(qlMaterialDefault, nullptr);
  m->SetPosition(at);
  // Tail insertion keeps siblings in the order they are built, which is the order a tree traversal
  // meets them.
  if (parent) m->SetParent(parent, c_qlSceneNodeInsertTail);
  return m;
}

class CarModelTest : public testing::Test {
 protected:
  static constexpr const char* c_name = "TESTCAR";
  static constexpr const char* c_directory = "Teams/T03";
  static void SetUpTestSuite() { zorMemoryManager_Startup(); }

  void SetUp() override {
    // The statics are saved before anything below changes them, and TearDown puts them back once
    // the archive and database are gone.
    restore(reModelArchive::s_instance)(reCarModelGeometryInfoDatabase::s_instance)(reCar::s_allocateAllMembersAtConstruction)(
        g_qlVertexSetUseDirectNormals);
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    reCarModelHooks::Install(&hooks);
    region.reset(new reRegionAndBroadcast(nullptr));
    region->m_frameTime = 0.02f;
    archive.reset(new CarModelArchive());
    database.reset(new reCarModelGeometryInfoDatabase());
    reCarModelGeometryInfoDatabase::s_instance = database.get();
    reCarModelGeometryInfo* info = new reCarModelGeometryInfo();
    info->m_levelCount = 7;
    for (int i = 0; i < 4; ++i) info->m_wheelCentres[i] = c_centres[i];
    // The vertex counts fall evenly with the level, from 3000 at level 0 to 600 at level 6.
    for (int l = 0; l < 7; ++l) info->m_levels[l].vertexCount = 3000 - 400 * l;
    database->AddEntry(c_name, info);
    // The name, the directory and the 7 are the same values that LoadCar passes to Load.
    archive->Add(reModelDescription(c_name, c_name, c_directory, 32, 1, 7), BodyTree());
    const char* wheels[4] = {"wheel_FL", "wheel_FR", "wheel_RL", "wheel_RR"};
    for (int i = 0; i < 4; ++i) archive->Add(reModelDescription(wheels[i], "", c_directory, 0x10080, 3, 7), WheelTree(i));
    reModelDescription half("halfTESTCAR", "halfTESTCAR", c_directory, 40, 1, 0);
    archive->Add(half, HalfTree());
  }
  // Models go before the cars they were started with and before the archive they were loaded from.
  // The name registry and the node factory shut down only when no model is left.
  void TearDown() override {
    models.clear();
    cars.clear();
    archive.reset();
    database.reset();
    reCarModelHooks::Uninstall(&hooks);
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    restore.Now();
  }

  // The front wing, struts and Bits hang under Carbody, while RWing and Driver are its siblings.
  // Cases rely on this: what is done to the body's tree does not reach the rear wing. The tree has
  // 10 mesh elements, three of them on the body.
  static qlSceneNode* BodyTree() {
    qlSceneNode* root = new qlSceneNode();
    root->SetName("TESTCAR00");
    qlMeshSurface* body = CarMesh("Carbody", root, mlVector3D(0, 0, 0), 3);
    CarMesh("FWing", body, mlVector3D(2.2f, 0, 0.1f));
    const char* struts[4] = {"FLSus", "FRSus", "RLSus", "RRSus"};
    // A strut shares x and z with its wheel centre but sits at y 0.25 on the left and -0.25 on the
    // right, which leaves 0.72 - 0.25 = 0.47 to the wheel.
    for (int i = 0; i < 4; ++i)
      CarMesh(struts[i], body, mlVector3D(c_centres[i].x, i % 2 ? -0.25f : 0.25f, c_centres[i].z));
    CarMesh("Bits", body, mlVector3D(0.5f, 0, 0.6f));
    CarMesh("RWing", root, mlVector3D(-2.0f, 0, 0.8f));
    qlSceneNode* driver = new qlSceneNode();
    driver->SetName("Driver");
    driver->SetParent(root, c_qlSceneNodeInsertTail);
    return root;
  }
  // The tyre hangs under the wheel node, and the hub and the tread hang under the tyre. Each wheel
  // model brings 5 elements, two of them on the tyre.
  static qlSceneNode* WheelTree(int i) {
    static const char* names[4][3] = {
        {"FLWhl", "FLTyre", "FLHub"}, {"FRWhl", "FRTyre", "FRHub"}, {"RLWhl", "RLTyre", "RLHub"}, {"RRWhl", "RRTyre", "RRHub"}};
    qlSceneNode* root = new qlSceneNode();
    root->SetName("wheel_XX00");
    qlMeshSurface* wheel = CarMesh(names[i][0], root, mlVector3D(0, 0, 0));
    qlMeshSurface* tyre = CarMesh(names[i][1], wheel, mlVector3D(0, 0, 0), 2);
    CarMesh(names[i][2], tyre, mlVector3D(0, 0, 0));
    CarMesh("Dirty Tread", tyre, mlVector3D(0, 0, 0));
    return root;
  }
  static qlSceneNode* HalfTree() {
    qlSceneNode* root = CarMesh("halfTESTCAR", nullptr, mlVector3D(0, 0, 0), 2);
    return root;
  }

  gxCarModel* LoadCar() {
    models.emplace_back(new gxCarModel());
    gxCarModel* m = models.back().get();
    EXPECT_TRUE(m->Load(c_name, c_directory, "", 7));
    return m;
  }
  reCar* MakeCar() {
    // The flag is on only while this car is constructed, so that it gets all its members; other
    // cars are not affected.
    reCar::s_allocateAllMembersAtConstruction = true;
    cars.emplace_back(new reCar());
    reCar::s_allocateAllMembersAtConstruction = false;
    return cars.back().get();
  }
  // Without a team: the cases set team parameters themselves.
  mgEntrant* MakeEntrant(reEntrant::Type type) {
    // A player entrant is built through a different constructor, which takes a name and an index
    // instead of a type.
    if (type == reEntrant::Type_Player)
      entrants.emplace_back(new mgEntrant(nullptr, nullptr, "P1", 0, nullptr));
    else
      entrants.emplace_back(new mgEntrant(nullptr, nullptr, type, nullptr));
    return entrants.back().get();
  }
  // A car loaded and started for a fresh simulated car.
  gxCarModel* StartCar(reEntrant::Type type = reEntrant::Type_AI) {
    gxCarModel* m = LoadCar();
    m->Startup(MakeCar(), true, MakeEntrant(type), nullptr);
    return m;
  }

  static const mlVector3D c_centres[4];
  z8Restore restore;
  CarModelHooks hooks;
  std::unique_ptr<reRegionAndBroadcast> region;
  std::unique_ptr<CarModelArchive> archive;
  std::unique_ptr<reCarModelGeometryInfoDatabase> database;
  std::vector<std::unique_ptr<mgEntrant>> entrants;
  std::vector<std::unique_ptr<gxCarModel>> models;
  std::vector<std::unique_ptr<reCar>> cars;
};

// The order is front left, front right, rear left, rear right, with positive y on the left. The
// name arrays in the tree builders follow the same order.
inline const mlVector3D CarModelTest::c_centres[4] = {
    {1.5f, 0.72f, 0.33f}, {1.5f, -0.72f, 0.33f}, {-1.55f, 0.72f, 0.34f}, {-1.55f, -0.72f, 0.34f}};
