// The reflections of the cars: one tinted copy of the "Car_Shadow" mesh
// per car from the "carshadow" model, coloured by the team's entry in the
// colour database, and placed each frame as the car mirrored through the
// plane under it across the car's own up axis.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_ZipWriter.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_MotionInterpolator.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_Viewport.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "racerender/GX_ModelArchive.h"
#include "racerender/GX_TrackReflection.h"
#include "tests/racerender/race_files_fixture.h"
#include "z8_restore.h"

namespace {

class CrCars : public gxReflectionOfCarsInputs {
 public:
  int GetCarCount() const override { return int(teams.size()); }
  zorString GetTeamName(int car) const override { return zorString(teams[size_t(car)]); }
  bool GetCarTransform(int car, mlTransform* t) const override {
    if (car >= int(places.size())) return false;
    *t = places[size_t(car)];
    return true;
  }
  bool IsCarModelShown(int car) const override { return shown.empty() || shown[size_t(car)]; }
  bool IsGhostCarModel(int car) const override { return !ghost.empty() && ghost[size_t(car)]; }
  bool IsGhostCarOptionOn() const override { return ghostOption; }
  int GetViewCount() const override { return views; }
  std::vector<const char*> teams;
  std::vector<mlTransform> places;
  std::vector<bool> shown, ghost;
  bool ghostOption = true;
  int views = 1;
};

class CrList : public qlDisplayList {
 public:
  void Clear() override { nodes.clear(); }
  void Add(qlSceneNode& node, const mlMatrix3x4&, uint32_t) override { nodes.push_back(&node); }
  void Render() override {}
  void Reserve(int) override {}
  void Release() override {}
  int GetNodeCount() const override { return int(nodes.size()); }
  std::vector<qlSceneNode*> nodes;
};

class CarReflections : public RaceFilesTest {
 protected:
  void SetUp() override {
    // The colour database from its text form, before the test's own disc.
    const std::string old = pfDataRoot();
    g_zorUseFinalMedia = false;  // as the disc fixture leaves it
    pfSetDataRoot((std::string(Z8_TEST_DIR) + "/data").c_str());
    bqDirectory::ResetForTesting();
    zorString message;
    ASSERT_TRUE(tjWriter::Build(zorString("effects/ReflectionOfCars.tmd"), true, &m_dictionary, &message))
        << message.c_str();
    ASSERT_TRUE(tjWriter::Build(zorString("effects/ReflectionOfCars.tdb"), true, &m_database, &message));
    tjDictionaryManager::RemoveAllDictionaries();
    pfSetDataRoot(old.c_str());
    RaceFilesTest::SetUp();
    m_restore(reModelArchive::s_instance)(gxReflectionOfCarsInputs::s_installed)(
        qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes);
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    Put("Z8_DEMO/effects/ReflectionOfCars.bmd", m_dictionary);
    Put("Z8_DEMO/effects/ReflectionOfCars.bdb", m_database);
    gxReflectionOfCarsInputs::s_installed = &m_cars;
  }
  void TearDown() override {
    tjDictionaryManager::RemoveAllDictionaries();
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    RaceFilesTest::TearDown();
  }
  // effects/carshadow.zip: a root holding the mesh "Car_Shadow" of two
  // elements, the second one red.
  void PutShadowModel() {
    qlSceneNode root;
    root.SetName("carshadow");
    qlMeshSurface* mesh = new qlMeshSurface;
    mesh->SetName("Car_Shadow");
    mesh->AppendElement(qlMaterialDefault, nullptr);
    mesh->AppendElement(qlMaterial(qlColor(0.9f, 0.2f, 0.2f, 0.3f), 0xFF000000u), nullptr);
    mesh->SetParent(&root, c_qlSceneNodeInsertTail);
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(root, true, &ok);
    ASSERT_TRUE(ok);
    bqZipWriter zip;
    zip.AddFile("carshadow.qbin", bytes.data(), bytes.size());
    Put("Z8_DEMO/effects/carshadow.zip", zip.Finish());
  }

  z8Restore m_restore;
  std::string m_dictionary, m_database;
  CrCars m_cars;
};

TEST_F(CarReflections, EachCarGetsATeamColouredMirrorImageUnderIt) {
  PutShadowModel();
  gxModelArchive archive;
  m_cars.teams = {"Corvane", "Halden Blue", "Nobody"};
  const float h = 0.70710678f;  // a quarter turn: cos and sin of 45 degrees
  m_cars.places = {mlTransform(mlQuaternionIdentity, mlVector3D(10, 5, 2), 1.0f),
                   mlTransform(mlQuaternion(h, 0, 0, h), mlVector3D(0, 0, 1), 1.0f),
                   // Up on two wheels: rolled about its length, its up axis along world -y.
                   mlTransform(mlQuaternion(h, h, 0, 0), mlVector3D(3, 4, 0.5f), 1.0f)};
  gxReflectionOfCars reflections;
  ASSERT_EQ(reflections.GetCarCount(), 3);
  EXPECT_EQ(archive.GetModelCount(), 0);  // the model's source is let go
  const float tints[3][3] = {{0.35f, 0.175f, 0.7f}, {0.28f, 0.84f, 0.7f}, {1.0f, 0.0f, 0.0f}};
  for (int car = 0; car < 3; ++car) {
    SCOPED_TRACE(car);
    qlSceneNodeMotionInterpolator* node = reflections.GetReflectionNode(car);
    ASSERT_NE(node, nullptr);
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node->GetTarget());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetParent(), &reflections);
    ASSERT_EQ(mesh->GetElementCount(), 2);
    const qlColor c = mesh->GetElement(1).GetSurfaceProperties()->GetMaterial().GetDiffuse();
    EXPECT_NEAR(c.r, 0.9f, 1e-6f);  // red as loaded
    EXPECT_NEAR(c.g, tints[car][0], 1e-5f);
    EXPECT_NEAR(c.b, tints[car][1], 1e-5f);
    EXPECT_NEAR(c.a, tints[car][2], 1e-5f);
    EXPECT_EQ(mesh->GetElement(0).GetSurfaceProperties()->GetMaterial().GetDiffuse(), qlColor(1, 1, 1, 1));
  }
  // The last car made is the first child.
  EXPECT_EQ(reflections.GetFirstChild(), reflections.GetReflectionNode(2)->GetTarget());

  reflections.Update();
  struct Case {
    int car;
    mlVector3D local, world;
  } cases[] = {
      {0, mlVector3D(1, 2, 3), mlVector3D(11, 7, -1)},    // under the plane z = 2
      {0, mlVector3D(0, 0, 0), mlVector3D(10, 5, 2)},     // the car's own point stays
      {1, mlVector3D(1, 0, 0.5f), mlVector3D(0, 1, 0.5f)},  // turned, then mirrored in z = 1
      {2, mlVector3D(0, 0, 1), mlVector3D(3, 4 + 1, 0.5f)},  // its up, (0, -1, 0), mirrored
      {2, mlVector3D(1, 0, 0), mlVector3D(4, 4, 0.5f)},    // along the mirror plane: unchanged
  };
  for (const Case& c : cases) {
    const mlVector3D p =
        reflections.GetReflectionNode(c.car)->GetTarget()->GetLocalToParentTransform().TransformPoint(c.local);
    SCOPED_TRACE(c.car * 100 + int(c.local.x * 10 + c.local.z));
    EXPECT_NEAR(p.x, c.world.x, 1e-4f);
    EXPECT_NEAR(p.y, c.world.y, 1e-4f);
    EXPECT_NEAR(p.z, c.world.z, 1e-4f);
  }
}

TEST_F(CarReflections, WithoutTheModelThereAreNoCarReflections) {
  gxModelArchive archive;
  m_cars.teams = {"Corvane"};
  gxReflectionOfCars reflections;
  EXPECT_EQ(reflections.GetCarCount(), 0);
  EXPECT_EQ(reflections.GetFirstChild(), nullptr);
  EXPECT_TRUE(reflections.HasTeamColours());
}

TEST_F(CarReflections, WithOneViewOnlyShownCarsAreReflected) {
  PutShadowModel();
  gxModelArchive archive;
  m_cars.teams = {"Corvane", "Corvane", "Corvane"};
  gxReflectionOfCars reflections;
  ASSERT_EQ(reflections.GetCarCount(), 3);
  qlSceneNode* mesh[3];
  for (int i = 0; i < 3; ++i) mesh[i] = reflections.GetReflectionNode(i)->GetTarget();
  reflections.AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree);

  qlScene world;
  qlCamera* camera = new qlCamera;
  camera->SetParent(&world, c_qlSceneNodeInsertTail);
  qlViewport viewport(qlDeviceRect(0, 0, 512, 448));
  CrList list;
  qlDisplayList* lists[1] = {&list};
  qlSceneTraversalInfo info(lists, 1, viewport, 0u, 0u, *camera);
  info.PushMatrix();
  m_restore(qlSceneTraversalInfo::s_current_traversal_info)(qlCullTraversalInternal::g_allInView);
  qlSceneTraversalInfo::SetTraversalInfo(info);
  qlCullTraversalInternal::g_allInView = 1;
  const struct {
    std::vector<bool> shown, ghost;
    bool ghostOption;
    int views;
    std::vector<qlSceneNode*> culled;
  } cases[] = {
      {{}, {}, true, 1, {mesh[2], mesh[1], mesh[0]}},
      {{true, false, true}, {}, true, 1, {mesh[2], mesh[0]}},
      // A ghost car's image only while the ghost car is switched on.
      {{}, {false, false, true}, false, 1, {mesh[1], mesh[0]}},
      {{}, {false, false, true}, true, 1, {mesh[2], mesh[1], mesh[0]}},
      // Split screen: every car is reflected whatever the one view saw.
      {{false, false, false}, {}, true, 2, {mesh[2], mesh[1], mesh[0]}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    m_cars.shown = c.shown;
    m_cars.ghost = c.ghost;
    m_cars.ghostOption = c.ghostOption;
    m_cars.views = c.views;
    list.Clear();
    reflections.Cull();
    // The images drawn, leaving out the group and interpolator nodes.
    std::vector<qlSceneNode*> images;
    for (qlSceneNode* node : list.nodes)
      if (node == mesh[0] || node == mesh[1] || node == mesh[2]) images.push_back(node);
    EXPECT_EQ(images, c.culled);
    for (qlSceneNode* m : mesh) EXPECT_TRUE(m->HasAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree));
  }
  camera->SetParent(nullptr, c_qlSceneNodeInsertTail);
  delete camera;
}

}  // namespace
