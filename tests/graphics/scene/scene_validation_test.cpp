#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneEnvironment.h"
#include "graphics/scene/QL_Validation.h"
#include "scene_test_util.h"

namespace {

class ReportCollector : public qlValidationErrorHandlerDefault {
 public:
  void HandleSceneError(const zorString& report) override { reports.push_back(std::string(report.c_str())); }
  bool Any(const char* part) const {
    for (const std::string& r : reports)
      if (r.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> reports;
};

class ValidationTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    qlValidationManager::SetErrorHandler(&collector);
  }
  void TearDown() override {
    qlValidationManager::SetErrorHandler(nullptr);
    SceneTest::TearDown();
  }
  ReportCollector collector;
};

TEST_F(ValidationTest, SceneRootsRegisterAndMarkThemselves) {
  const int before = qlSceneManager::GetSceneCount();
  qlScene* scene = new qlScene;
  EXPECT_EQ(0x20F2u, scene->GetAttributes());
  EXPECT_NE(nullptr, scene->GetEnvironment());
  EXPECT_EQ(before + 1, qlSceneManager::GetSceneCount());
  qlSceneNode* a = new qlSceneNode;
  a->SetParent(scene, 0);
  qlSceneNode* b = new qlSceneNode;
  b->SetParent(a, 0);
  qlSceneNode* c = new qlSceneNode;
  c->SetParent(b, 0);
  EXPECT_EQ(scene, c->GetScene());
  delete scene;
  EXPECT_EQ(before, qlSceneManager::GetSceneCount());

  qlSceneNode plain;
  qlSceneNode* child = new qlSceneNode;
  child->SetParent(&plain, 0);
  EXPECT_EQ(nullptr, child->GetScene());
}

TEST_F(ValidationTest, ShutdownDeletesTheScenesLeft) {
  qlSceneManager::Startup();
  qlScene* one = new qlScene;
  qlScene* two = new qlScene;
  (new qlSceneNode)->SetParent(two, 0);
  EXPECT_GE(qlSceneManager::GetSceneCount(), 2);
  qlSceneManager::Shutdown();
  EXPECT_EQ(0, qlSceneManager::GetSceneCount());
  (void)one;
}

TEST_F(ValidationTest, CurrentScene) {
  EXPECT_EQ(nullptr, qlGetScene());
  qlScene scene;
  qlInternal_SetCurrentScene(&scene);
  EXPECT_EQ(&scene, qlGetScene());
  qlInternal_SetCurrentScene(nullptr);
}

TEST_F(ValidationTest, NodeVolumeOutsideTreeVolumeIsReportedForVisibleNodes) {
  qlSceneNode n;
  n.SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 2.0f));
  n.SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f));
  qlValidationManager::ValidateSceneGraph(&n, qlSceneValidationFlag_BoundingVolumes);
  EXPECT_TRUE(collector.reports.empty());  // not visible
  n.AddAttributes(qlSceneNodeAttribute_Visible);
  qlValidationManager::ValidateSceneGraph(&n, qlSceneValidationFlag_BoundingVolumes);
  ASSERT_EQ(1u, collector.reports.size());
  const std::string& r = collector.reports[0];
  EXPECT_NE(std::string::npos, r.find("node's bounding volume exceeds node's tree volume"));
  EXPECT_NE(std::string::npos, r.find("tree bound:     [(0.000000,0.000000,0.000000) r=1.000000]"));
  EXPECT_EQ(0u, r.find("Validating scene graph\n  qlSceneNode 0x"));  // the contexts come first
}

TEST_F(ValidationTest, DescendantVolumesAreCheckedInTheAncestorsCoordinates) {
  qlSceneNode root;
  root.SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 5.0f));
  qlSceneNode* child = new qlSceneNode;
  child->SetName("wheel");
  child->SetParent(&root, 0);
  child->SetPosition(mlVector3D(4.0f, 0.0f, 0.0f));
  child->SetBoundingVolume(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 0.5f));  // inside at 4
  child->SetBoundingVolumeTree(qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 0.5f));
  qlValidationManager::ValidateSceneGraph(&root, qlSceneValidationFlag_BoundingVolumes);
  EXPECT_TRUE(collector.reports.empty());
  child->SetPosition(mlVector3D(5.0f, 0.0f, 0.0f));  // now reaches out
  qlValidationManager::ValidateSceneGraph(&root, qlSceneValidationFlag_BoundingVolumes);
  EXPECT_TRUE(collector.Any("descendent's node bounding volume exceeds ancestor's tree volume"));
  EXPECT_TRUE(collector.Any("descendent's tree bounding volume exceeds ancestor's tree volume"));
  EXPECT_TRUE(collector.Any("qlSceneNode(\"wheel\") 0x"));
  EXPECT_TRUE(collector.Any("[(5.000000,0.000000,0.000000) r=0.500000] (in ancestor's coordinates)"));
}

TEST_F(ValidationTest, TransformChecks) {
  qlSceneNode n;
  n.SetOrientation(mlQuaternion(0.05f, 1.0f, 0.0f, 0.0f));  // squared magnitude 1.0025
  qlValidationManager::ValidateSceneGraph(&n, qlSceneValidationFlag_BoundingVolumes);
  EXPECT_TRUE(collector.reports.empty());  // transforms not asked for
  qlValidationManager::ValidateSceneGraph(&n, qlSceneValidationFlag_Transforms);
  EXPECT_TRUE(collector.Any("invalid quaternion (non-normalised)"));
  EXPECT_TRUE(collector.Any("magnitude squared="));
  collector.reports.clear();
  n.SetOrientation(mlQuaternion(0.03f, 1.0f, 0.0f, 0.0f));  // 1.0009 passes
  qlValidationManager::ValidateSceneGraph(&n, qlSceneValidationFlag_Transforms);
  EXPECT_TRUE(collector.reports.empty());
  n.SetPosition(mlVector3D(NAN, 0.0f, 0.0f));
  qlValidationManager::ValidateSceneGraph(&n, qlSceneValidationFlag_Transforms);
  EXPECT_TRUE(collector.Any("vector.x invalid float"));
  EXPECT_TRUE(collector.Any("local-to-parent transform\n"));
}

TEST_F(ValidationTest, FractionsAndColours) {
  for (float bad : {1.5f, -0.1f, NAN}) {
    collector.reports.clear();
    qlValidationUtility::ValidateFraction(bad, "blend");
    EXPECT_FALSE(collector.reports.empty()) << bad;
  }
  collector.reports.clear();
  qlValidationUtility::ValidateFraction(0.0f, "blend");
  qlValidationUtility::ValidateFraction(1.0f, "blend");
  qlValidationUtility::ValidateColor(qlColor(0.0f, 0.5f, 1.0f, 1.0f), "colour");
  EXPECT_TRUE(collector.reports.empty());
  qlValidationUtility::ValidateColor(qlColor(0.0f, 2.0f, 1.0f, 1.0f), "colour");
  ASSERT_EQ(1u, collector.reports.size());
  EXPECT_NE(std::string::npos, collector.reports[0].find("colour\n  green\n    value out of range (  2.000000)"));
  EXPECT_EQ(0, g_validationContextLevel);
}

TEST_F(ValidationTest, SceneBelowAnotherNodeIsReportedWithTheStructureFlag) {
  qlSceneNode root;
  qlScene* scene = new qlScene;
  scene->SetParent(&root, 0);
  qlValidationManager::ValidateSceneGraph(&root, qlSceneValidationFlag_BoundingVolumes);
  EXPECT_FALSE(collector.Any("qlScene instance is not at root level"));
  qlValidationManager::ValidateSceneGraph(&root, qlSceneValidationFlag_Transforms);
  EXPECT_TRUE(collector.Any("qlScene instance is not at root level"));
}

TEST_F(ValidationTest, Descriptions) {
  EXPECT_EQ("<infinite>", GetBoundingVolumeDescription(qlSharedBoundingVolumeInfinite));
  EXPECT_EQ("<zero>", GetBoundingVolumeDescription(qlSharedBoundingVolumeZero));
  qlSceneNode root;
  root.SetName("car");
  qlScene* scene = new qlScene;
  scene->SetParent(&root, 0);
  EXPECT_EQ("qlSceneNode(\"car\") / qlScene / ", GetSceneNodePathString(scene));
  EXPECT_EQ("qlSceneNode(\"car\")\n  qlScene\n", qlSceneUtil::TraceSceneNodeAncestors(scene));
}

}  // namespace
