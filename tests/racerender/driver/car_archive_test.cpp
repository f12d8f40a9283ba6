// The car-model archive: one model per file name, reset on every request,
// kept when its load failed; detaching and the position rewrite.
#include <gtest/gtest.h>

#include "game/RE_GlobalSettings.h"
#include "racerender/GX_CarModelArchive.h"
#include "tests/racerender/driver/driver_fixture.h"

namespace {

// Requests car models by name from a fresh archive and checks which object comes back and in what
// state. The fixture lays the archive over DriverTest, whose model archive, geometry database and
// animation manager supply what a load needs. It is created after the base set-up and released
// before the base tear-down, so the car models go while those still exist. The tests then follow a
// model through repeated requests, a failed load, detaching from a scene and the end of the
// archive.
class CarArchiveTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    restore(hooks.players);
    carArchive.reset(new gxCarModelArchive);
  }
  void TearDown() override {
    carArchive.reset();
    DriverTest::TearDown();
  }
  std::unique_ptr<gxCarModelArchive> carArchive;
};

TEST_F(CarArchiveTest, OneModelPerFileNameResetOnEveryRequest) {
  EXPECT_EQ(gxCarModelArchive::GetInstance(), carArchive.get());
  // The figure has to be adopted before the first request, since the car is expected to come back
  // with a driver.
  manager->Adopt(DriverFigure());
  gxCarModel* m = carArchive->GetCarModel(c_name, c_directory);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->GetModel(), nullptr) << "loaded";
  EXPECT_EQ(m->GetPosition(), mlVector3D(0, 0, 0));
  ASSERT_NE(m->GetDriver(), nullptr);
  // Another directory finds the same model; a name in other case is another.
  EXPECT_EQ(carArchive->GetCarModel(c_name, "Teams/T07"), m);
  EXPECT_EQ(carArchive->GetModelCount(), 1);
  archive->Add(reModelDescription("testcar", "testcar", c_directory, 32, 1, 7), BodyTree());
  // The new name needs its own body and its own geometry entry; the entry is a copy of the first
  // car's.
  database->AddEntry("testcar", new reCarModelGeometryInfo(*database->FindEntry(c_name)));
  gxCarModel* lower = carArchive->GetCarModel("testcar", c_directory);
  EXPECT_NE(lower, m);
  EXPECT_EQ(carArchive->GetModelCount(), 2);
  // A later request resets what a race left: the cockpit view's half car.
  m->SetHalfCarEnabled(true);
  m->LoadHalfCarModel();
  m->ShowHalfCarModel(true);
  // Without this check the last expectation could pass because the half car had never been shown.
  ASSERT_TRUE(m->IsHalfCarShown());
  EXPECT_EQ(carArchive->GetCarModel(c_name, c_directory), m);
  EXPECT_FALSE(m->IsHalfCarShown());
}

TEST_F(CarArchiveTest, AModelThatDidNotLoadIsKeptAndHandedOutAgain) {
  // The name has a geometry entry but no body was added for it, so the load gets past the database
  // and fails on the model.
  database->AddEntry("NOBODY", new reCarModelGeometryInfo(*database->FindEntry(c_name)));
  // Read through the data archive, a missing body is a load that fails.
  reGlobalSettings settings;
  settings.m_isUsingDataArchive = true;
  // Both streams are caught, so the check on the name does not depend on which one carries the
  // message.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  gxCarModel* m = carArchive->GetCarModel("NOBODY", c_directory);
  const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetModel(), nullptr);
  EXPECT_NE(said.find("NOBODY"), std::string::npos) << said;
  EXPECT_EQ(carArchive->GetCarModel("NOBODY", c_directory), m);
}

TEST_F(CarArchiveTest, DetachingAndRewritingPositionsLeaveModelsWhereTheyWere) {
  gxCarModel* m = carArchive->GetCarModel(c_name, c_directory);
  m->AttachWheelsAndDriver();
  qlSceneNode scene;
  m->SetParent(&scene, c_qlSceneNodeInsertTail);
  m->SetPosition(mlVector3D(5, 6, 7));
  carArchive->DummySetPositionOnAllCars();
  EXPECT_EQ(m->GetPosition(), mlVector3D(5, 6, 7));
  for (int i = 0; i < 4; ++i) {
    // Wheels stand at their own centres, not at the origin, so a rewrite that wrote zero instead
    // of the node's present position would show here.
    EXPECT_EQ(m->GetCarWheel(i)->GetWheelNode()->GetPosition(), c_centres[i]);
    qlSceneNode* tyre = m->GetCarWheel(i)->GetSpinningMesh();
    ASSERT_NE(tyre->GetLocalToParentTransformPointer(), nullptr) << "written, so it has one now";
    EXPECT_EQ(tyre->GetPosition(), mlVector3D(0, 0, 0));
  }
  carArchive->DetachAllModels();
  EXPECT_EQ(m->GetParent(), nullptr);
  EXPECT_EQ(scene.GetFirstChild(), nullptr);
  // The second call meets models that have no parent and must change nothing.
  carArchive->DetachAllModels();
  EXPECT_EQ(m->GetParent(), nullptr);
  EXPECT_EQ(carArchive->GetModelCount(), 1) << "the models stay";
  DummySetPosition(nullptr);
}

TEST_F(CarArchiveTest, TheInstanceGoesWithTheArchive) {
  // TearDown resets the pointer again, which does nothing once it is empty.
  carArchive.reset();
  EXPECT_EQ(gxCarModelArchive::GetInstance(), nullptr);
}

}  // namespace
