// Our background models as the menus' background builds them: every model
// loads, the lamps, clock digits and cogs are where the
// builders look for them, and every camera file holds a few timed cameras.
#include <gtest/gtest.h>

#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "frontend/UI_CameraManager.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "tests/frontend/model_bg_fixture.h"
#include "tools/uibg/UB_Backgrounds.h"
#include "view/RE_CameraModeFixed.h"

namespace {

class OurBackgroundsTest : public ModelBGTest {
 protected:
  void SetUp() override {
    ModelBGTest::SetUp();
    // Meshes are made and read on the console's device.
    ps2 = new qlRenderDevice_PlayStation2;
    qlRenderDeviceBase::s_instance = ps2;
    std::string error;
    ASSERT_TRUE(ubBuildBackgrounds(&files, &error)) << error;
    // The host folders as the loaders name them.
    for (const ubFile& f : files) {
      std::string path = f.path;
      if (path.compare(0, 3, "UI/") == 0) path = "ui/" + path.substr(3);
      Put(path, f.bytes);
    }
  }
  // Elements of the tree whose diffuse colour is the colour (any element
  // for a negative red).
  static int Count(qlSceneNode* n, const qlColor& colour) {
    int count = 0;
    if (qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n))
      for (int i = 0; i < mesh->GetElementCount(); ++i) {
        const qlSurfaceProperties* p = mesh->GetElement(i).GetSurfaceProperties();
        if (!p) continue;
        const qlColor& d = p->GetMaterial().GetDiffuse();
        count += colour.r < 0.0f || (d.r == colour.r && d.g == colour.g && d.b == colour.b);
      }
    for (qlSceneNode* c = n->GetFirstChild(); c; c = c->GetNextSibling()) count += Count(c, colour);
    return count;
  }
  void TearDown() override {
    delete ps2;
    ModelBGTest::TearDown();
  }
  // The camera loader reads the archives only: the built bytes directly.
  bool Cameras(reTrackSideCameraManager& m, const std::string& file) {
    for (const ubFile& f : files)
      if (f.path.substr(3) == file.substr(3)) {
        bqTextMemoryInputStream in(f.bytes.data(), int(f.bytes.size()));
        bqSerialiser s(in);
        return m.SerialiseCameras(s);
      }
    return false;
  }
  std::vector<ubFile> files;
  qlRenderDevice_PlayStation2* ps2 = nullptr;
};

TEST_F(OurBackgroundsTest, EveryModelLoadsWithWhatItsBuilderLooksFor) {
  uiModelBG bg;
  bg.Load();
  qlSceneNode* wheel = bg.GetSlot(6).root;
  ASSERT_NE(nullptr, wheel->GetFirstChild());  // the turning hub
  const qlColor lamp(0.0f, 1.0f, 1.0f, 1.0f), any(-1.0f, -1.0f, -1.0f, 1.0f);
  EXPECT_GT(Count(bg.GetSlot(9).root, lamp), 0);
  int counters = 0;
  for (qlSceneNode* n = bg.GetSlot(4).root->GetFirstChild(); n; n = n->GetNextSibling())
    counters += dynamic_cast<uiCounterAnimation*>(n->GetRenderBehaviour()) ? 1 : 0;
  EXPECT_EQ(22, counters);
  for (int i = 0; i < uiCogModelRotater::c_pairCount; ++i) {
    EXPECT_NE(nullptr, bg.GetCogRotater().GetPair(i).first) << i;
    EXPECT_NE(nullptr, bg.GetCogRotater().GetPair(i).second) << i;
  }
  // Every model holds geometry (the cog sets six meshes each).
  for (int slot : {0, 1, 4, 5, 6, 8, 9, 10, 11}) EXPECT_GT(Count(bg.GetSlot(slot).root, any), 0) << slot;
  bg.Unload();
}

TEST_F(OurBackgroundsTest, EveryCameraFileHoldsThreeToSixTimedCameras) {
  for (const char* file :
       {"ui/pregame/backgrounds/wheel_ui.txt", "ui/pregame/backgrounds/lights.txt", "ui/pregame/backgrounds/World.txt",
        "ui/pregame/backgrounds/nums_mod.txt", "ui/pregame/backgrounds/helmet.txt", "ui/pregame/backgrounds/CogP1.txt",
        "ui/pregame/backgrounds/reef_ui.txt", "ui/pregame/backgrounds/trophy1.txt", "ui/cameras/uiCarCam.txt",
        "ui/cameras/uiCarCamMPP1.txt", "ui/cameras/uiCarCamMPP2.txt"}) {
    SCOPED_TRACE(file);
    uiCameraManager m("UICar");
    ASSERT_TRUE(Cameras(m, file));
    EXPECT_GE(m.GetCameraModeCount(), 3);
    EXPECT_LE(m.GetCameraModeCount(), 6);
    for (qlSceneNode* c = m.GetFirstChild(); c; c = c->GetNextSibling())
      if (auto* moving = dynamic_cast<reCameraModeLinearMovement*>(c)) {
        EXPECT_GE(moving->GetTimePeriod(), 4.0f);
        EXPECT_LE(moving->GetTimePeriod(), 6.0f);
      }
  }
  for (const char* file : {"ui/cameras/uiDriverSelectCam.txt", "ui/cameras/uiDriverSelectCamMPP2.txt"}) {
    uiMultiCarSelectCameraManager m("UIDriverSelect");
    EXPECT_TRUE(Cameras(m, file)) << file;
    EXPECT_EQ(3, m.GetCameraModeCount()) << file;
  }
}

}  // namespace
