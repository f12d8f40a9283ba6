// Scenes through a scene display on the started console device, read back
// from the frame buffer as the host GS left it: a textured grid floor, and
// a wireframe grid node over it.
#include "graphics/assets/QLX_MeshPrimitives.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QLX_WireframeGrid.h"
#include "graphics/ps2/QL_SceneDisplay.h"
#include "graphics/ps2/display/display_test_util.h"
#include "graphics/scene/QL_Camera.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Viewport.h"

namespace {

constexpr int c_size = 128;

class SceneGolden : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x448_NTSC);
    UseScheme(new qlDefaultRenderScheme(c_size, c_size, 32, 24));
    scene = new qlScene;
    camera = new qlCamera;  // at the origin, looking along +X, Z up
    camera->SetParent(scene, 0);
    viewport.SetScreenRect(qlDeviceRect(0.0f, 0.0f, float(c_size), float(c_size)));
  }
  void TearDown() override {
    delete scene;
    delete checker;
    DisplayTest::TearDown();
  }
  qlTextureNative_Playstation2* Checker() {
    checker = new qlTextureNative_Playstation2(8, 8, 32);
    uint32_t* p = checker->BitmapImageData();
    for (int i = 0; i < 64; ++i) p[i] = (i % 8 < 4) == (i / 8 < 4) ? 0x80A0A0A0u : 0x80305080u;
    return checker;
  }
  // One frame of the scene; the frame buffer once the GS drew it.
  Picture Render() {
    qlSceneDisplay display;
    display.SetViewport(&viewport);
    display.SetCamera(camera);
    qlRenderSurface* target = nullptr;
    Frame([&] {
      target = device->GetRenderTarget();
      display.Render();
    });
    Frame(nullptr);
    gsFlush();
    Picture p;
    p.width = p.height = c_size;
    const uint32_t fbp = uint32_t(target->GetMemoryRange().start / 256);
    for (int y = 0; y < c_size; ++y)
      for (int x = 0; x < c_size; ++x) p.px.push_back(0xFF000000u | gsReadPixel(GS_PSMCT32, fbp, 2, x, y));
    return p;
  }

  qlScene* scene = nullptr;
  qlCamera* camera = nullptr;
  qlViewport viewport;
  qlTextureNative_Playstation2* checker = nullptr;
};

TEST_F(SceneGolden, TexturedGridFloor) {
  // An 8 x 8 grid 2 units below the eye, from 4 to 12 ahead.
  qlMeshSurface* floor = qlxMeshPrimitives::CreateGrid(4.0f, 8, 8, 0x45);
  floor->GetElement(0).GetSurfaceProperties()->SetTexture(0, Checker());
  qlSceneOptimiser::Optimise(floor, 0x2, nullptr);
  floor->SetPosition(mlVector3D(8.0f, 0.0f, -2.0f));
  floor->SetParent(scene, c_qlSceneNodeInsertTail);

  const Picture p = Render();
  // Nothing above the far edge or below the near one, the floor between.
  EXPECT_EQ(0xFF000000u, p.At(64, 20));
  EXPECT_NE(0xFF000000u, p.At(64, 80));
  EXPECT_NE(0xFF000000u, p.At(64, 92));
  EXPECT_EQ(0xFF000000u, p.At(64, 110));
  z8ExpectGolden("scene_grid_floor", p.px, p.width, p.height);
}

TEST_F(SceneGolden, WireframeGridOverTheFloor) {
  qlMeshSurface* floor = qlxMeshPrimitives::CreateGrid(4.0f, 8, 8, 0x45);
  floor->GetElement(0).GetSurfaceProperties()->SetTexture(0, Checker());
  qlSceneOptimiser::Optimise(floor, 0x2, nullptr);
  floor->SetPosition(mlVector3D(8.0f, 0.0f, -2.0f));
  floor->SetParent(scene, c_qlSceneNodeInsertTail);
  // Lines in pure red a little above the floor, a unit apart.
  qlxWireframeGrid* grid = new qlxWireframeGrid;
  grid->SetGrid(-4.0f, -4.0f, 4.0f, 4.0f, 1.0f, 1.0f, qlColor(1.0f, 0.0f, 0.0f, 1.0f));
  grid->SetPosition(mlVector3D(8.0f, 0.0f, -1.9f));
  grid->SetParent(scene, c_qlSceneNodeInsertTail);

  const Picture p = Render();
  int red = 0;
  for (uint32_t c : p.px) red += (c & 0xFF) > 0xC0 && (c >> 8 & 0xFF) < 0x40 && (c >> 16 & 0xFF) < 0x40;
  EXPECT_GT(red, 200) << "the grid's lines reach the picture";
  EXPECT_EQ(0xFF000000u, p.At(64, 20));
  z8ExpectGolden("scene_grid_wireframe", p.px, p.width, p.height);
}

}  // namespace
